#!/usr/bin/env bash
# The search benchmark: each keystroke's statements on 100,000 certificates with
# 5 goods lines each, on both engines, beside sqlite3 and psql running the same
# statements; a throw-away PostgreSQL server is started for it.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/common.sh
source "$ROOT/scripts/common.sh"
ensure_packages libbenchmark-dev sqlite3
source "$ROOT/bench/benchpg.sh"
bench_with_postgres bench_search pgbench-search
PELMO_BENCH_PG=127.0.0.1:$PORT PELMO_BENCH_PSQL=$PGBIN/psql "$BUILD/bench/bench_search" "$@"
