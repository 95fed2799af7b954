#!/usr/bin/python3
"""Write data/refdata/earth.tsv (country directory 100) from Debian's iso-codes.

Needs the iso-codes package: the JSON list of ISO 3166-1 and its gettext
catalogues (domain "iso_3166-1") for Russian and Ukrainian names.

    /usr/bin/python3 data/tools/gen_earth.py [--iso-json FILE] [--localedir DIR] [--out FILE]

Standard library only; the output is sorted by a2code and byte-for-byte
reproducible for one iso-codes version.
"""

import argparse
import gettext
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.dirname(HERE)

COLUMNS = ["a2code", "a3code", "NAME_EN", "NAME_RU", "NAME_UK"]

# Groups that box 2 of the certificate names besides single countries. They
# are not ISO countries, so they carry no alpha-3 code. "EF", "EU" and "ME" are
# the country picker's default short list.
GROUPS = [
    ("EU", "", "EUROPEAN UNION", "Европейский союз", "Європейський Союз"),
    ("EF", "", "EFTA", "ЕАСТ", "ЄАВТ"),
]

REQUIRED = ("EU", "EF", "ME", "UA")

# Used only where the catalogue has no translation (iso-codes 4.15 lacks the
# Russian name of TR since its English name became "Türkiye").
MISSING_TRANSLATIONS = {
    ("ru", "TR"): "Турция",
}


def escape(value):
    return value.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def catalogue(localedir, lang):
    try:
        return gettext.translation("iso_3166-1", localedir=localedir, languages=[lang])
    except OSError:
        sys.exit(f"gen_earth: no {lang} catalogue for iso_3166-1 under {localedir}")


def translate(cat, lang, code, name):
    # An untranslated entry comes back unchanged: take our own name for it
    # if we have one, else keep the English name.
    text = cat.gettext(name).strip()
    if not text or text == name:
        return MISSING_TRANSLATIONS.get((lang, code), name)
    return text


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--iso-json", default="/usr/share/iso-codes/json/iso_3166-1.json")
    ap.add_argument("--localedir", default="/usr/share/locale")
    ap.add_argument("--out", default=os.path.join(DATA, "refdata", "earth.tsv"))
    args = ap.parse_args()

    with open(args.iso_json, encoding="utf-8") as f:
        countries = json.load(f)["3166-1"]
    ru = catalogue(args.localedir, "ru")
    uk = catalogue(args.localedir, "uk")

    rows = {}
    for c in countries:
        name = c["name"].strip()
        code = c["alpha_2"]
        rows[code] = (code, c["alpha_3"], name.upper(),
                      translate(ru, "ru", code, name), translate(uk, "uk", code, name))
    for g in GROUPS:
        if g[0] in rows:
            sys.exit(f"gen_earth: group code {g[0]} clashes with an ISO country")
        rows[g[0]] = g
    missing = [code for code in REQUIRED if code not in rows]
    if missing:
        sys.exit("gen_earth: missing " + ", ".join(missing))

    tmp = args.out + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write("\t".join(COLUMNS) + "\n")
        for code in sorted(rows):
            f.write("\t".join(escape(v) for v in rows[code]) + "\n")
    os.replace(tmp, args.out)
    print(f"{args.out}: {len(rows)} rows")


if __name__ == "__main__":
    main()
