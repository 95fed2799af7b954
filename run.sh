#!/usr/bin/env bash
# Installs what the program needs, builds the release configuration and starts
# the program on its embedded database.
set -euo pipefail
PELMO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/common.sh
source "$PELMO_ROOT/scripts/common.sh"

ensure_packages "${PELMO_BUILD_PACKAGES[@]}"

BUILD="$PELMO_ROOT/build-run"
configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=Release -DPELMO_TESTS=OFF

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    cat >&2 <<'MSG'
Pelmo is built, but there is no display to show it on (DISPLAY and WAYLAND_DISPLAY are empty).
Run it from a desktop session, or in a virtual display:
    sudo apt-get install xvfb xauth && xvfb-run -a ./run.sh
MSG
    exit 2
fi
exec "$BUILD/src/app/pelmo" "$@"
