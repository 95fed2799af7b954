#!/usr/bin/env bash
# The IMAP listing benchmark: the suite's mail servers started for the run,
# 1,000 unseen replies in one mailbox, our listing against curl's FETCH with
# BODY.PEEK. Needs root (the mail servers do).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/common.sh
source "$ROOT/scripts/common.sh"
ensure_packages curl # the mail servers come with the test packages (test.sh)
BUILD=$ROOT/build-bench
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELMO_BENCH=ON -DPELMO_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_imaplist
MAIL=$(mktemp -d /tmp/pelmo-imapbench-XXXXXX)
trap '"$ROOT/tests/exchange/mail_fixture.sh" stop "$MAIL"; rm -rf "$MAIL"' EXIT
"$ROOT/tests/exchange/mail_fixture.sh" start "$MAIL"
"$BUILD/bench/bench_imaplist" "$MAIL/fixture.env" box01
