#!/bin/bash
# Renders the sample certificate in print modes 1, 2 and 3 to PNG pictures:
#   tests/printing/make_pictures.sh BUILD_DIR OUT_DIR
# Needs pelmo-admin in BUILD_DIR, sqlite3 and poppler-utils (pdftoppm).
set -euo pipefail
BUILD=${1:?build dir}
OUT=${2:?output dir}
ADMIN=$BUILD/src/cli/pelmo-admin
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
export PELMO_DATA_DIR=$TMP QT_QPA_PLATFORM=offscreen
# The first run creates the embedded database with the delivered data.
"$ADMIN" print-pdf --cert 1 --out "$TMP/none.pdf" >/dev/null 2>&1 || true
sqlite3 "$TMP/certdata.db" <<'SQL'
INSERT INTO cert_client (cor_cli_id, cor_cli_name, cor_cli_adr, cor_cli_cnt_name) VALUES
 (1, 'TOV "AGRO-EXPORT UKRAINE"', '12 Khreshchatyk St, Kyiv 01001', 'UKRAINE'),
 (2, 'MUELLER HANDELS GMBH', 'Hafenstrasse 5, 20457 Hamburg', 'GERMANY');
INSERT INTO cert (cor_id, cor_type, cor_number, cor_lang, cor_cli1_id, cor_cli2_id, cor_btw1_name,
 cor_btw2_name, cor_orig_name, cor_dest_code, cor_dest_name, cor_trn_detail, cor_remarks, cor_fill_place,
 cor_fill_date, cor_fill_name, cor_iss_cust_name, cor_iss_cnt_name, cor_iss_place, cor_iss_date, cor_iss_name,
 cor_md_num, cor_md_type, cor_md_date)
VALUES (1, 1, 'UA 000123', 'EN', 1, 2, 'UKRAINE', 'EU', 'UKRAINE', 'DE', 'GERMANY',
 'BY TRUCK AA1234BB / AB5678CD', 'INVOICE 15/24 OF 01.03.2024', 'KYIV', '2024-03-15', 'O. KOVAL',
 'KYIV CUSTOMS, UA100000', 'UKRAINE', 'KYIV', '2024-03-16', 'I. PETRENKO',
 'UA100000/2024/000123', 'EK10', '2024-03-14');
INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name, cor_g_quant, cor_g_unit_name, cor_g_inv_num, cor_g_inv_date) VALUES
 (1, 1, 'WHEAT FLOUR, 1 600 BAGS OF 50 KG, MARKS: AE-1', 80000, 'kg', '15/24', '2024-03-01'),
 (1, 2, 'SUNFLOWER OIL, REFINED, 20 PALLETS', 18500.5, 'kg', '15/24', '2024-03-01');
SQL
mkdir -p "$OUT"
for mode in 1 2 3; do
    "$ADMIN" print-pdf --cert 1 --mode "$mode" --out "$TMP/mode$mode.pdf"
    pdftoppm -r 72 -png -singlefile "$TMP/mode$mode.pdf" "$OUT/print_mode$mode"
done
ls -l "$OUT"/print_mode*.png
