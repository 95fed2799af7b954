#!/usr/bin/env bash
# Builds a fuzz target with clang's libFuzzer and runs it for a while:
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# Targets are listed in fuzz/CMakeLists.txt (fuzz_xlsx, ...). The seeds of
# fuzz/corpus/<target without "fuzz_"> are copied into the build folder, where
# the inputs found are kept; crashes land in build-fuzz/crashes/<target>/.
set -euo pipefail
PELMO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/common.sh
source "$PELMO_ROOT/scripts/common.sh"

if [ $# -lt 1 ]; then
    echo "usage: $0 TARGET [SECONDS] [libFuzzer options...]" >&2
    exit 2
fi
target=$1
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))

ensure_packages "${PELMO_BUILD_PACKAGES[@]}" clang libclang-rt-14-dev

build="$PELMO_ROOT/build-fuzz"
CXX=clang++ cmake -S "$PELMO_ROOT/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "$target" --parallel "$(nproc)"

seeds="$PELMO_ROOT/fuzz/corpus/${target#fuzz_}"
corpus="$build/corpus/$target"
crashes="$build/crashes/$target"
mkdir -p "$corpus" "$crashes"
[ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
exec "$build/$target" -max_total_time="$seconds" -rss_limit_mb=2560 -timeout=20 \
    -artifact_prefix="$crashes/" "$@" "$corpus"
