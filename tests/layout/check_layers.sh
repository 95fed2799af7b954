#!/bin/sh
# Dependencies between the source folders run one way:
#   app -> ui -> exchange, printing, editing -> packages, workbooks -> db -> core
#   cli -> the libraries under ui (the command line has no windows)
# A header is found by its name in the folder that holds it; an include of a
# header from a folder that is not below the includer's folder fails the test.
# One pass over all files: the owners of the headers first, then the includes.
set -eu
cd "$1"
{
    ls -1 -- */*.h
    echo "--"
    grep -H '^#include "' -- */*.h */*.cpp || true
} | awk '
BEGIN {
    ok["core"] = "core"
    ok["db"] = "core db"
    ok["workbooks"] = "core workbooks"
    ok["packages"] = "core db packages"
    ok["editing"] = "core db editing"
    ok["printing"] = "core db printing"
    ok["exchange"] = "core db packages exchange"
    ok["eds"] = "core eds"
    libs = "core db workbooks packages editing printing exchange"
    ok["ui"] = libs " ui"
    ok["app"] = libs " ui app"
    ok["cli"] = libs " cli"
    status = 0
}
$0 == "--" { includes = 1; next }
!includes {
    split($0, p, "/")
    if (!(p[2] in owner)) owner[p[2]] = p[1]
    next
}
{
    colon = index($0, ":")
    file = substr($0, 1, colon - 1)
    split(file, f, "/")
    split(substr($0, colon + 1), q, "\"")
    header = q[2]
    if (!(header in owner)) next
    if (index(" " ok[f[1]] " ", " " owner[header] " ") == 0) {
        print "src/" file " includes " header " of src/" owner[header]
        status = 1
    }
}
END { exit status }
'
