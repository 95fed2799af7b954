#!/bin/sh
# Debian's own checks of the package: no error may be reported. Exit 77
# (skipped) without lintian.
set -eu
deb=$1
command -v lintian >/dev/null 2>&1 || { echo "lintian is not installed: skipped"; exit 77; }
# The spelling check of the programs' strings reports at level info only, which
# never fails this, and took a third of the time.
lintian --fail-on error --no-tag-display-limit --dont-check-part binaries/spelling "$deb"
