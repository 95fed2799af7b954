#!/bin/sh
# Every C++ file under version control follows .clang-format as clang-format 14 reads it;
# another version formats some constructs differently, so the check insists on 14.
set -eu
ROOT=$1
FORMAT=${CLANG_FORMAT:-clang-format-14}
command -v "$FORMAT" >/dev/null || { echo "$FORMAT is not installed"; exit 1; }
cd "$ROOT"
files=$(git ls-files '*.cpp' '*.h')
[ -n "$files" ] || { echo "no sources found under $ROOT"; exit 1; }
# --dry-run -Werror names each file and line that would change.
echo "$files" | xargs "$FORMAT" --dry-run -Werror
