#!/bin/bash
# A private CUPS daemon for the printing tests: its own configuration under DIR,
# a Unix socket and a loopback port, and a cups-pdf queue "PelmoPDF" as the
# default printer whose output lands in DIR/pdf-out. Clients reach it through
# CUPS_SERVER=DIR/cups.sock.
#   cups_fixture.sh start DIR [PORT]
#   cups_fixture.sh stop DIR
set -euo pipefail
cmd=${1:?start or stop}
D=${2:?directory}
PORT=${3:-16310}
NAME=pelmotest$(echo "$D" | md5sum | cut -c1-8)

stop() {
    if [ -f "$D/cupsd.pid" ]; then
        pid=$(cat "$D/cupsd.pid")
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid"
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        fi
        rm -f "$D/cupsd.pid"
    fi
    rm -f "/etc/cups/cups-pdf-$NAME.conf"
}

if [ "$cmd" = stop ]; then
    stop
    exit 0
fi

for tool in /usr/sbin/cupsd lpadmin lpstat; do
    command -v "$tool" >/dev/null || { echo "cups_fixture: $tool is missing (packages cups, cups-client, printer-driver-cups-pdf)" >&2; exit 1; }
done
PPD=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[ -f "$PPD" ] || { echo "cups_fixture: $PPD is missing (package printer-driver-cups-pdf)" >&2; exit 1; }

stop
rm -rf "$D"
mkdir -p "$D"/{etc/ppd,spool/tmp,cache,state/certs,log,pdf-out}
cat > "$D/etc/cups-files.conf" <<CONF
ServerRoot $D/etc
RequestRoot $D/spool
TempDir $D/spool/tmp
CacheDir $D/cache
StateDir $D/state
AccessLog $D/log/access_log
ErrorLog $D/log/error_log
PageLog $D/log/page_log
User lp
Group lp
SystemGroup root lpadmin
FileDevice No
CONF
cat > "$D/etc/cupsd.conf" <<CONF
LogLevel info
Listen $D/cups.sock
Listen 127.0.0.1:$PORT
Browsing Off
DefaultAuthType Basic
WebInterface No
<Location />
  Order allow,deny
  Allow from 127.0.0.1
  Allow from @LOCAL
</Location>
<Location /admin>
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
chown -R root:lp "$D"
chmod -R g+rX "$D"
chmod 0710 "$D/spool"
chmod 1770 "$D/spool/tmp"
chown lp:lp "$D/pdf-out"
chmod 0777 "$D/pdf-out"
# cups-pdf reads /etc/cups/cups-pdf-<NAME>.conf for the device URI cups-pdf:/<NAME>.
cat > "/etc/cups/cups-pdf-$NAME.conf" <<CONF
Out $D/pdf-out
AnonDirName $D/pdf-out
UserUMask 0000
CONF
/usr/sbin/cupsd -f -c "$D/etc/cupsd.conf" -s "$D/etc/cups-files.conf" >"$D/log/cupsd.out" 2>&1 &
echo $! > "$D/cupsd.pid"
export CUPS_SERVER=$D/cups.sock
for _ in $(seq 100); do lpstat -r >/dev/null 2>&1 && break; sleep 0.1; done
lpstat -r
lpadmin -p PelmoPDF -E -v "cups-pdf:/$NAME" -P "$PPD" -D "Pelmo test PDF printer" -o PageSize=A4
lpadmin -d PelmoPDF
lpstat -d
