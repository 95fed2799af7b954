#!/usr/bin/env bash
# The import benchmark: reading a 10,000-row .xlsx with Pelmo's reader, side by
# side with LibreOffice's headless conversion of the same file to CSV (each as
# a whole process, several runs, alternating), then the in-process figures.
# Needs python3-xlsxwriter and libreoffice-calc-nogui.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/common.sh
source "$ROOT/scripts/common.sh"
ensure_packages python3-xlsxwriter libreoffice-calc-nogui libbenchmark-dev
BUILD=$ROOT/build-bench
RUNS=${RUNS:-5}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELMO_BENCH=ON -DPELMO_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_xlsload xlsx2csv

WORK=$BUILD/xlsxbench
mkdir -p "$WORK"
FILE=$WORK/goods10000.xlsx
[ -f "$FILE" ] || /usr/bin/python3 "$ROOT/bench/make_xlsx_bench.py" "$FILE" 10000
PROFILE="file://$WORK/lo-profile"
# UTF-8, cells as shown: the same CSV as Pelmo's reader writes.
CSV='csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true'
export LC_ALL=C.UTF-8
# LibreOffice's first start sets up its profile: not counted.
soffice -env:UserInstallation="$PROFILE" --headless --convert-to "$CSV" --outdir "$WORK" "$FILE" >/dev/null 2>&1

seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -n 1; }
ours=() theirs=()
for _ in $(seq "$RUNS"); do
    ours+=("$(seconds "$BUILD/bench/xlsx2csv" "$FILE")")
    theirs+=("$(seconds soffice -env:UserInstallation="$PROFILE" --headless --convert-to "$CSV" --outdir "$WORK" "$FILE")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mo=$(median "${ours[@]}")
mt=$(median "${theirs[@]}")
echo "Pelmo reader to CSV:      median ${mo} s (${ours[*]})"
echo "LibreOffice --convert-to: median ${mt} s (${theirs[*]})"
awk -v a="$mo" -v b="$mt" 'BEGIN { if (a > 0) printf "LibreOffice / Pelmo: %.1fx\n", b / a }'
if cmp -s <("$BUILD/bench/xlsx2csv" "$FILE") "$WORK/goods10000.csv"; then
    echo "both CSV files are the same"
else
    echo "the CSV files differ"
fi
PELMO_BENCH_XLSX=$FILE "$BUILD/bench/bench_xlsload" "$@"
