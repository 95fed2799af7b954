#!/bin/sh
# Installs the desktop integration files into a scratch prefix and checks them with
# the freedesktop validators. Exit 77 (skipped) when neither validator is present.
# Arguments: cmake program, build folder, project version.
set -eu
cmake=$1 build=$2 version=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$cmake" --install "$build" --component desktop --prefix "$tmp" >/dev/null

id=ua.pelmo.Pelmo
desktop=$tmp/share/applications/$id.desktop
meta=$tmp/share/metainfo/$id.metainfo.xml
icon=$tmp/share/icons/hicolor/scalable/apps/$id.svg
for f in "$desktop" "$meta" "$icon"; do
    [ -s "$f" ] || { echo "not installed: $f"; exit 1; }
done
grep -q "^Icon=$id\$" "$desktop" || { echo "desktop entry names another icon"; exit 1; }
grep -q "<release version=\"$version\"" "$meta" ||
    { echo "metainfo has no release $version"; exit 1; }

checked=0
if command -v desktop-file-validate >/dev/null 2>&1; then
    # Warnings count as failures too: the validator prints nothing for a clean file.
    out=$(desktop-file-validate "$desktop" 2>&1) || { echo "$out"; exit 1; }
    [ -z "$out" ] || { echo "$out"; exit 1; }
    checked=1
fi
if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --no-net --strict "$meta"
    checked=1
fi
[ "$checked" = 1 ] || { echo "no validator installed: skipped"; exit 77; }
