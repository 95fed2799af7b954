#!/usr/bin/env bash
# Builds the benchmarks (release) and runs the database benchmark on both
# engines, with a throw-away PostgreSQL server started for it.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build-bench
PGDIR=$BUILD/pgbench
PORT=${PELMO_BENCH_PORT:-55434}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELMO_BENCH=ON -DPELMO_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_db
"$ROOT/tests/db/pg_fixture.sh" start "$PGDIR" "$PORT"
trap '"$ROOT/tests/db/pg_fixture.sh" stop "$PGDIR"' EXIT
PSQL=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)/psql
if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$PSQL" -h "$PGDIR/sock" -p "$PORT" -U postgres -q -c "CREATE DATABASE bench OWNER pelmo"
else
    "$PSQL" -h "$PGDIR/sock" -p "$PORT" -U postgres -q -c "CREATE DATABASE bench OWNER pelmo"
fi
PELMO_BENCH_PG=127.0.0.1:$PORT "$BUILD/bench/bench_db" "$@"
