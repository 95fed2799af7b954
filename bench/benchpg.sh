# Sourced by the benchmark scripts that need PostgreSQL: builds the benchmark
# TARGET (release) and starts a throw-away server in build-bench/DIR with an
# empty database "bench"; the server stops when the script ends.
# Sets BUILD, PORT and PGBIN.
bench_with_postgres() {
    local target=$1 dir=$2
    BUILD=$ROOT/build-bench
    PORT=${PELMO_BENCH_PORT:-55434}
    local pgdir=$BUILD/$dir
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELMO_BENCH=ON -DPELMO_TESTS=OFF >/dev/null
    cmake --build "$BUILD" --target "$target"
    "$ROOT/tests/db/pg_fixture.sh" start "$pgdir" "$PORT"
    # shellcheck disable=SC2064 # the folder is fixed now
    trap "\"$ROOT/tests/db/pg_fixture.sh\" stop \"$pgdir\"" EXIT
    PGBIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
    local create=("$PGBIN/psql" -h "$pgdir/sock" -p "$PORT" -U postgres -q -c "CREATE DATABASE bench OWNER pelmo")
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "${create[@]}"
    else
        "${create[@]}"
    fi
}
