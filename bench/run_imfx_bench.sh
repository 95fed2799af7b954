#!/usr/bin/env bash
# The package benchmark: building and importing a package with 20 MB of page
# images, side by side in one run with zip -6 and unzip of the package's members.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/common.sh
source "$ROOT/scripts/common.sh"
ensure_packages zip unzip libbenchmark-dev
BUILD=$ROOT/build-bench
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELMO_BENCH=ON -DPELMO_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_imfx
RUNS=${RUNS:-7} "$BUILD/bench/bench_imfx"
