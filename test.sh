#!/usr/bin/env bash
# Installs what the tests need, builds the test configuration (sanitizers on)
# and runs the whole suite.
set -euo pipefail
PELMO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/common.sh
source "$PELMO_ROOT/scripts/common.sh"

# Tests also need GoogleTest, a PostgreSQL server they start themselves and the
# sqlite3 tool that looks into the embedded database; the openssl tool makes
# the certificates of the https tests and the signing tests' keys, and checks
# their signatures; lintian checks the Debian package made from the build; the
# mailbox watch's notifications are checked on a private D-Bus session bus.
ensure_packages "${PELMO_BUILD_PACKAGES[@]}" libgtest-dev postgresql sqlite3 desktop-file-utils appstream lintian libqt6svg6 poppler-utils cups cups-client printer-driver-cups-pdf libreoffice-writer-nogui openssl dbus-daemon dbus-session-bus-common clang-format-14 git
# Mail servers the tests start themselves; Postfix is installed without a system configuration.
if ! dpkg-query -W -f='${Status}' postfix 2>/dev/null | grep -q 'install ok installed'; then
    sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "postfix postfix/main_mailer_type select No configuration" | "${sudo[@]}" debconf-set-selections || true
fi
ensure_packages postfix dovecot-core dovecot-imapd dovecot-pop3d dovecot-lmtpd openssl

BUILD="$PELMO_ROOT/build-test"
configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DPELMO_SANITIZE=ON -DPELMO_TESTS=ON

cd "$BUILD"
export QT_QPA_PLATFORM=offscreen
ctest --no-tests=error --output-on-failure -j2 "$@"
