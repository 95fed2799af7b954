#!/bin/sh
# The Debian package of the build under test, for the tests that run the
# programs from it:
#   deb_fixture.sh pack DIR CPACK BUILD   packs BUILD's install rules (nothing is
#                                         rebuilt) into DIR/out and unpacks it into DIR/root
#   deb_fixture.sh clean DIR              removes DIR
set -eu
action=$1 dir=$2

case $action in
pack)
    cpack=$3 build=$4
    rm -rf "$dir"
    mkdir -p "$dir/out"
    "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$dir/out" >"$dir/cpack.log" 2>&1 ||
        { cat "$dir/cpack.log"; exit 1; }
    set -- "$dir"/out/pelmo_*.deb
    [ $# -eq 1 ] && [ -f "$1" ] || { echo "no package made"; cat "$dir/cpack.log"; exit 1; }
    ln -s "$(basename "$1")" "$dir/out/pelmo.deb"
    dpkg-deb -x "$1" "$dir/root"
    rm -rf "$dir/out/_CPack_Packages"
    echo "packed and unpacked: $1"
    ;;
clean)
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 pack DIR CPACK BUILD | clean DIR" >&2
    exit 2
    ;;
esac
