#!/usr/bin/env bash
# The editor benchmark: saving and loading a certificate with 100 goods lines on
# both engines, with a throw-away PostgreSQL server started for it; there the
# saves run side by side with psql running the same statements, and the
# ratios are printed last. PELMO_BENCH_ROUNDS sets the side-by-side rounds.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/common.sh
source "$ROOT/scripts/common.sh"
ensure_packages libbenchmark-dev
source "$ROOT/bench/benchpg.sh"
bench_with_postgres bench_editor pgbench-editor
PELMO_BENCH_PG=127.0.0.1:$PORT PELMO_BENCH_PSQL=$PGBIN/psql "$BUILD/bench/bench_editor" "$@"
