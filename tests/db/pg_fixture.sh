#!/usr/bin/env bash
# Starts or stops the PostgreSQL server of the test suite: a throw-away cluster
# on loopback only, stopped by its own pg_ctl.
#   pg_fixture.sh start DIR PORT    pg_fixture.sh stop DIR
# Superuser "postgres" over the socket in DIR/sock (trust); role "pelmo" with
# password "pelmo-test" over TCP 127.0.0.1:PORT (scram), allowed to create databases.
set -euo pipefail
cmd=$1
DIR=$(realpath -m "$2")
PORT=${3:-55433}
PGBIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$PGBIN/pg_ctl" ] || { echo "PostgreSQL server binaries not found" >&2; exit 1; }

if [ "$(id -u)" -eq 0 ]; then
    id -u postgres >/dev/null 2>&1 || useradd --system --home-dir /var/lib/postgresql --shell /bin/bash postgres
    as_pg() { runuser -u postgres -- "$@"; }
    owner=postgres
else
    as_pg() { "$@"; }
    owner=$(id -un)
fi

case "$cmd" in
start)
    if [ -f "$DIR/data/postmaster.pid" ]; then
        as_pg "$PGBIN/pg_ctl" -D "$DIR/data" -m immediate stop >/dev/null 2>&1 || true
    fi
    rm -rf "$DIR"
    mkdir -p "$DIR/sock"
    echo 'pelmo-super' >"$DIR/pwfile"
    chmod 600 "$DIR/pwfile"
    chown -R "$owner" "$DIR"
    as_pg "$PGBIN/initdb" -D "$DIR/data" -U postgres -E UTF8 --locale=C.UTF-8 \
        --auth-local=trust --auth-host=scram-sha-256 --pwfile="$DIR/pwfile" >"$DIR/initdb.log"
    as_pg "$PGBIN/pg_ctl" -D "$DIR/data" -l "$DIR/server.log" -w -t 60 start \
        -o "-c listen_addresses=127.0.0.1 -c port=$PORT -c unix_socket_directories=$DIR/sock -c fsync=off -c max_connections=200" >/dev/null
    as_pg "$PGBIN/psql" -h "$DIR/sock" -p "$PORT" -U postgres -d postgres -v ON_ERROR_STOP=1 -q \
        -c "CREATE ROLE pelmo LOGIN CREATEDB PASSWORD 'pelmo-test'"
    echo "PostgreSQL up on 127.0.0.1:$PORT, socket $DIR/sock"
    ;;
stop)
    if [ -f "$DIR/data/postmaster.pid" ]; then
        as_pg "$PGBIN/pg_ctl" -D "$DIR/data" -m fast -w stop >/dev/null
    fi
    ;;
*)
    echo "usage: $0 start|stop DIR [PORT]" >&2
    exit 2
    ;;
esac
