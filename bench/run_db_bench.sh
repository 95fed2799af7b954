#!/usr/bin/env bash
# Builds the benchmarks (release) and runs the database benchmark on both
# engines, with a throw-away PostgreSQL server started for it.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$ROOT/bench/benchpg.sh"
bench_with_postgres bench_db pgbench
PELMO_BENCH_PG=127.0.0.1:$PORT "$BUILD/bench/bench_db" "$@"
