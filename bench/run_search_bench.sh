#!/usr/bin/env bash
# The search benchmark: each keystroke's statements on 100,000 certificates with
# 5 goods lines each, on both engines, beside sqlite3 and psql running the same
# statements; a throw-away PostgreSQL server is started for it.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/common.sh
source "$ROOT/scripts/common.sh"
ensure_packages libbenchmark-dev sqlite3
BUILD=$ROOT/build-bench
PGDIR=$BUILD/pgbench-search
PORT=${PELMO_BENCH_PORT:-55434}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELMO_BENCH=ON -DPELMO_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_search
"$ROOT/tests/db/pg_fixture.sh" start "$PGDIR" "$PORT"
trap '"$ROOT/tests/db/pg_fixture.sh" stop "$PGDIR"' EXIT
PGBIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$PGBIN/psql" -h "$PGDIR/sock" -p "$PORT" -U postgres -q -c "CREATE DATABASE bench OWNER pelmo"
else
    "$PGBIN/psql" -h "$PGDIR/sock" -p "$PORT" -U postgres -q -c "CREATE DATABASE bench OWNER pelmo"
fi
PELMO_BENCH_PG=127.0.0.1:$PORT PELMO_BENCH_PSQL=$PGBIN/psql "$BUILD/bench/bench_search" "$@"
