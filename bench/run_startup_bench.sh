#!/usr/bin/env bash
# Start-up on 100,000 certificates beside the reference (an empty main window
# and the list's first-page query), in this process and in fresh processes,
# with the peak memory of 100,000 against 1,000 certificates.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build-bench
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELMO_BENCH=ON -DPELMO_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_startup
"$BUILD/bench/bench_startup" "$@"
