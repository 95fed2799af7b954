# Shared by run.sh and test.sh: Debian packages and the CMake build.
# shellcheck shell=bash

# What every build needs (dpkg-dev and file: `cpack -G DEB` computes the package's
# dependencies with them).
PELMO_BUILD_PACKAGES=(
    g++ cmake ninja-build ccache pkg-config dpkg-dev file
    qt6-base-dev qt6-svg-dev qt6-translations-l10n libqt6svg6 libgl-dev
    libpugixml-dev libssl-dev libavahi-client-dev zlib1g-dev libcurl4-gnutls-dev
    libsqlite3-dev libpq-dev
    libzip-dev zipcmp zipmerge ziptool
    libetpan-dev libgnutls28-dev libsasl2-modules
    libqt6sql6-sqlite libqt6sql6-psql
    libpoppler-qt6-dev qt6-image-formats-plugins
    fonts-dejavu-core fonts-liberation2
)

# Installs the packages that are missing: apt-get update once, then install,
# waiting for a dpkg lock held by someone else.
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "Нужны пакеты / потрібні пакети: ${missing[*]} (нет sudo / немає sudo)" >&2
            return 1
        fi
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
}

# configure_and_build <build dir> <cmake args...>
configure_and_build() {
    local dir=$1
    shift
    cmake -S "$PELMO_ROOT" -B "$dir" -G Ninja "$@"
    cmake --build "$dir" --parallel "$(nproc)"
}
