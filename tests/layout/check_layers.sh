#!/bin/sh
# Dependencies between the source folders run one way:
#   app, cli -> exchange, printing, editing -> copies -> db -> core
# A header is found by its name in the folder that holds it; an include of a
# header from a folder that is not below the includer's folder fails the test.
set -eu
SRC=$1
allowed() {
    case $1 in
    core) echo "core" ;;
    db) echo "core db" ;;
    editing) echo "core db copies editing" ;;
    printing) echo "core db printing" ;;
    copies) echo "core db copies" ;;
    exchange) echo "core db copies exchange" ;;
    eds) echo "core eds" ;;
    app | cli) echo "core db editing printing copies exchange app cli" ;;
    *) echo "" ;;
    esac
}
status=0
for dir in "$SRC"/*/; do
    folder=$(basename "$dir")
    ok=$(allowed "$folder")
    for file in "$dir"*.h "$dir"*.cpp; do
        [ -f "$file" ] || continue
        for header in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file"); do
            owner=$(cd "$SRC" && ls -d */"$header" 2>/dev/null | head -n 1 | cut -d/ -f1)
            [ -n "$owner" ] || continue
            case " $ok " in
            *" $owner "*) ;;
            *) echo "$file includes $header of src/$owner"; status=1 ;;
            esac
        done
    done
done
exit $status
