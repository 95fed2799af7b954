#!/bin/sh
# Widgets live in ui only.
#   check_widgets.sh probes COMPILE_COMMANDS LIB...  a widget header compiles with
#       ui's settings and fails with each other library's (they link no QtWidgets)
#   check_widgets.sh needed PROGRAM                  the program needs no widget library
set -u
mode=$1
shift
status=0
case $mode in
probes)
    db=$1
    shift
    for lib in "$@"; do
        # The probe's entry: its folder on one line, its command on the next.
        probe="/widgetprobe_$lib.dir/layout/widgetprobe.cpp.o"
        cmd=$(grep -A1 '"directory"' "$db" | grep -F "$probe" |
            sed 's/^ *"command": "//; s/",\{0,1\} *$//; s/\\\(.\)/\1/g')
        dir=$(grep -B1 -F "$probe" "$db" | sed -n 's/^ *"directory": "\(.*\)",$/\1/p')
        if [ -z "$cmd" ] || [ -z "$dir" ]; then
            echo "no compile command for widgetprobe_$lib in $db"
            status=1
            continue
        fi
        out=$(cd "$dir" && eval "$cmd -fsyntax-only" 2>&1)
        rc=$?
        if [ "$lib" = ui ]; then
            [ $rc -eq 0 ] || { echo "ui: the widget header does not compile:"; echo "$out"; status=1; }
        elif [ $rc -eq 0 ]; then
            echo "$lib: a widget header compiles: the library reaches QtWidgets"
            status=1
        elif ! echo "$out" | grep -q "QWidget: No such file"; then
            echo "$lib: the probe failed for another reason:"
            echo "$out"
            status=1
        fi
    done
    ;;
needed)
    needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    if ! echo "$needed" | grep -q '^libQt6Core\.so'; then
        echo "cannot read the libraries $1 needs:"
        echo "$needed"
        status=1
    fi
    if echo "$needed" | grep -E '^libQt6(Widgets|PrintSupport)\.so'; then
        echo "$1 needs a widget library"
        status=1
    fi
    ;;
esac
exit $status
