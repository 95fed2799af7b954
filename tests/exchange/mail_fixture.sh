#!/usr/bin/env bash
# Starts or stops the mail servers of the test suite: Postfix (SMTP) and Dovecot
# (IMAP, POP3, LMTP delivery into Maildirs), all state in DIR, listening on one
# loopback address of their own (127.0.0.N, the first one free) so the standard
# ports can be used without meeting any other server.
#   mail_fixture.sh start DIR     mail_fixture.sh stop DIR
# DIR/fixture.env tells the tests the address, ports, users and CA file:
#   SMTPS 465 (TLS from the first byte, login required), submission 587
#   (STARTTLS, login required), 2465 (TLS with a certificate for another host
#   name), plain SMTP 2525; IMAPS 993, POP3S 995 (10993, 10995 when a server of
#   the system holds those on every address); LMTP 2424 inside.
# Users box01..box40@example.test, password "secret". Needs root; without it
# nothing starts and the tests that need the servers skip.
set -euo pipefail
cmd=$1
BASE=$(realpath -m "$2")
DOM=example.test
PW=secret
PORTS=(465 587 2465 2525 2424)

alive() { [ -r "/proc/$1/stat" ] && [ "$(sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f1)" != Z ]; }

stop_servers() {
    local pids=() name f pid
    for name in postfix dovecot; do
        f=$BASE/pids/$name.pid
        [ -f "$f" ] || continue
        pid=$(cat "$f")
        rm -f "$f"
        # only the master this fixture started (the PID may have been reused)
        if alive "$pid" && grep -qaE "postfix/sbin/master|dovecot" "/proc/$pid/cmdline"; then
            kill -TERM "$pid" && pids+=("$pid")
        fi
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 100); do alive "$pid" || break; sleep 0.05; done
        alive "$pid" && kill -KILL "$pid"
    done
    return 0
}

# A server in a session of its own that keeps no descriptor of whoever ran this:
# a lock its runner holds (this fixture's, or one around the whole suite) would
# otherwise stay held for as long as the server lives.
start_detached() { # PIDFILE LOG COMMAND...
    local pidfile=$1 log=$2
    shift 2
    setsid bash -c 'echo $$ >"$0"; for f in /proc/$$/fd/*; do f=${f##*/}; [ "$f" -gt 2 ] && eval "exec $f>&-"; done; exec "$@"' \
        "$pidfile" "$@" </dev/null >>"$log" 2>&1 &
}

port_taken() { # address port
    (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null && return 0
    ss -Hltn "sport = :$2" 2>/dev/null | awk '{print $4}' | grep -qE "^(0\.0\.0\.0|\*|\[::\]|$1):$2$"
}

case "$cmd" in
stop)
    stop_servers
    exit 0
    ;;
start) ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac

[ -d "$BASE/pids" ] && stop_servers
rm -rf "$BASE"
mkdir -p "$BASE"
if [ "$(id -u)" != 0 ] || [ ! -x /usr/sbin/dovecot ] || [ ! -x /usr/lib/postfix/sbin/master ]; then
    echo "mail servers not started (needs root, postfix and dovecot); mail tests will skip"
    exit 0
fi
T0=$(date +%s.%N)
trap 'echo "start failed, see $BASE/log" >&2; stop_servers' ERR
# Suites of several checkouts may start at once: one at a time picks its
# address and binds it, so two never take the same free address.
# The servers are started without the lock's descriptor: they would hold it while they run.
exec 9>/tmp/pelmo-mail-fixture.lock
flock -w 120 9

ADDR=
for n in $(seq 20 250); do
    a=127.0.0.$n busy=
    for p in "${PORTS[@]}"; do port_taken "$a" "$p" && { busy=1; break; }; done
    [ -z "$busy" ] && { ADDR=$a; break; }
done
[ -n "$ADDR" ] || { echo "no free loopback address for the mail servers" >&2; false; }
IMAPS=993 POP3S=995
port_taken "$ADDR" 993 && IMAPS=10993
port_taken "$ADDR" 995 && POP3S=10995

MUID=$(id -u nobody) MGID=$(id -g nobody) # Dovecot refuses mailboxes of uid 0
mkdir -p "$BASE"/{tls,log,pids,run,mail,postfix,postfix-spool}
chmod 755 "$BASE"
cd "$BASE"

# A throw-away CA, the server's certificate (the address and mail.pelmo.test)
# and one for another host name.
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Pelmo test CA" -keyout tls/ca.key -out tls/ca.crt \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
for cert in server:"DNS:mail.pelmo.test,IP:$ADDR" other:"DNS:other.pelmo.test"; do
    name=${cert%%:*} san=${cert#*:}
    openssl req -newkey rsa:2048 -nodes -subj "/CN=${name}.pelmo.test" -keyout "tls/$name.key" -out "tls/$name.csr" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$san" >"tls/$name.ext"
    openssl x509 -req -in "tls/$name.csr" -CA tls/ca.crt -CAkey tls/ca.key -CAcreateserial -days 30 \
        -extfile "tls/$name.ext" -out "tls/$name.crt" 2>/dev/null
done
chmod 600 tls/*.key
chmod 644 tls/ca.crt

USERS=()
for i in $(seq -w 1 40); do USERS+=("box$i"); done
: >users
for u in "${USERS[@]}"; do
    mkdir -p "mail/$u/Maildir"/{cur,new,tmp}
    printf '%s:{PLAIN}%s:%s:%s::%s::\n' "$u" "$PW" "$MUID" "$MGID" "$BASE/mail/$u" >>users
done
chown -R "$MUID:$MGID" mail
chown root:dovecot users
chmod 640 users

cat >dovecot.conf <<CONF
base_dir = $BASE/run/
state_dir = $BASE/run/state
instance_name = pelmo-mail-$(basename "$BASE")
protocols = imap pop3 lmtp
listen = $ADDR
log_path = $BASE/log/dovecot.log
ssl = required
ssl_cert = <$BASE/tls/server.crt
ssl_key = <$BASE/tls/server.key
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
mail_location = maildir:~/Maildir
CONF
blk() { printf '%s {\n' "$1"; shift; printf '%s\n' "$@" | sed 's/; */\n/g'; printf '}\n'; }
{
    blk passdb "driver = passwd-file" "args = username_format=%n $BASE/users"
    blk userdb "driver = passwd-file" "args = username_format=%n $BASE/users"
    blk "namespace inbox" "inbox = yes" "separator = /"
    blk "service imap-login" "inet_listener imap {; port = 0; }" "inet_listener imaps {; port = $IMAPS; ssl = yes; }"
    blk "service pop3-login" "inet_listener pop3 {; port = 0; }" "inet_listener pop3s {; port = $POP3S; ssl = yes; }"
    blk "service lmtp" "inet_listener lmtp {; address = $ADDR; port = 2424; }"
    blk "service auth" "unix_listener auth-postfix {; mode = 0666; }"
    blk "service anvil" "unix_listener anvil-auth-penalty {; mode = 0; }"
    blk "protocol lmtp" "ssl = no"
} >>dovecot.conf
start_detached "$BASE/pids/dovecot.pid" log/dovecot.stderr /usr/sbin/dovecot -F -c "$BASE/dovecot.conf"

VMAP=$(printf '%s@'"$DOM"'=ok, ' "${USERS[@]}")
cat >postfix/main.cf <<CONF
compatibility_level = 3.6
queue_directory = $BASE/postfix-spool
data_directory = $BASE/postfix-data
meta_directory = /etc/postfix
maillog_file = $BASE/log/postfix.log
maillog_file_prefixes = $BASE/log
myhostname = mail.pelmo.test
mydestination =
inet_interfaces = all
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
alias_maps =
default_transport = error:no outbound mail from the test servers
relay_transport = error:no outbound mail from the test servers
virtual_mailbox_domains = $DOM
virtual_mailbox_maps = inline:{ ${VMAP%, } }
virtual_transport = lmtp:inet:$ADDR:2424
smtpd_tls_cert_file = $BASE/tls/server.crt
smtpd_tls_key_file = $BASE/tls/server.key
smtpd_tls_security_level = may
smtpd_tls_mandatory_protocols = >=TLSv1.2
smtpd_sasl_type = dovecot
smtpd_sasl_path = $BASE/run/auth-postfix
smtpd_sasl_auth_enable = yes
smtpd_error_sleep_time = 0
smtpd_soft_error_limit = 1000
smtpd_hard_error_limit = 1000
CONF
cat >postfix/master.cf <<CONF
$ADDR:2525 inet n - n - - smtpd -o smtpd_tls_security_level=none
$ADDR:587 inet n - n - - smtpd -o smtpd_tls_security_level=encrypt -o smtpd_tls_auth_only=yes
  -o smtpd_client_restrictions=permit_sasl_authenticated,reject
$ADDR:465 inet n - n - - smtpd -o smtpd_tls_wrappermode=yes
  -o smtpd_client_restrictions=permit_sasl_authenticated,reject
$ADDR:2465 inet n - n - - smtpd -o smtpd_tls_wrappermode=yes
  -o smtpd_tls_cert_file=$BASE/tls/other.crt -o smtpd_tls_key_file=$BASE/tls/other.key
CONF
for s in "pickup unix n - n 60 1 pickup" "cleanup unix n - n - 0 cleanup" "qmgr unix n - n 300 1 qmgr" \
    "tlsmgr unix - - n 1000? 1 tlsmgr" "rewrite unix - - n - - trivial-rewrite" "bounce unix - - n - 0 bounce" \
    "defer unix - - n - 0 bounce" "trace unix - - n - 0 bounce" "verify unix - - n - 1 verify" \
    "flush unix n - n 1000? 0 flush" "proxymap unix - - n - - proxymap" "showq unix n - n - - showq" \
    "error unix - - n - - error" "retry unix - - n - - error" "discard unix - - n - - discard" \
    "lmtp unix - - n - - lmtp" "anvil unix - - n - 1 anvil" "scache unix - - n - 1 scache" \
    "postlog unix-dgram n - n - 1 postlogd"; do echo "$s" >>postfix/master.cf; done
touch -d "@$(($(date +%s) - 10))" postfix/*.cf # else master re-reads main.cf while its time is "now"
Q=postfix-spool
for d in active bounce corrupt defer deferred flush hold incoming private saved trace; do
    install -d -o postfix -g root -m 700 $Q/$d
done
install -d -o postfix -g postdrop -m 730 $Q/maildrop
install -d -o postfix -g postdrop -m 710 $Q/public
install -d -o root -g root -m 755 $Q/pid
install -d -o postfix -g root -m 700 postfix-data
for _ in $(seq 300); do [ -S run/auth-postfix ] && break; sleep 0.02; done # smtpd needs it
[ -S run/auth-postfix ] || { echo "dovecot did not start" >&2; false; }
start_detached "$BASE/pids/postfix.pid" log/postfix.stderr /usr/lib/postfix/sbin/master -c "$BASE/postfix" -s

# Ready: a banner on the plain ports, a TCP accept on the TLS ones.
for p in 2525 587 2424 465 2465 $IMAPS $POP3S; do
    r=
    for _ in $(seq 300); do
        r=$(timeout 2 bash -c "exec 3<>/dev/tcp/$ADDR/$p; case $p in 2525|587|2424) head -c3 <&3;; *) echo ok;; esac" 2>/dev/null || true)
        [ -n "$r" ] && break
        sleep 0.05
    done
    [ -n "$r" ] || { echo "port $ADDR:$p not up" >&2; false; }
done
trap - ERR
cat >fixture.env <<ENV
MAIL_ADDR=$ADDR
MAIL_DOMAIN=$DOM
MAIL_PASSWORD=$PW
MAIL_CA=$BASE/tls/ca.crt
MAIL_ROOT=$BASE/mail
MAIL_IMAPS=$IMAPS
MAIL_POP3S=$POP3S
ENV
exec 9>&-
echo "mail servers up on $ADDR in $(awk "BEGIN{printf \"%.2f\", $(date +%s.%N)-$T0}") s"
