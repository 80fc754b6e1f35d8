#!/usr/bin/env bash
# `kestrovalde.exe scan` under Wine finds the meters of a line on COM1: the
# pseudo-terminal that `kestrovalde simulate` (the Linux build) serves, four
# meters with hostile numbers (two sharing seven digits, 00000000 and
# 99999999). It must list exactly those four; a COM port that does not exist
# must end it with status 1 and the reason, and a tcp:// gateway with
# status 2 and the way Windows reaches one.
#   scan-through-com1.sh PREFIX MAKE_PREFIX NATIVE_TOOL TOOL_EXE
# The prefix is this test's own: mapping a port takes a wineserver restart.
set -eu
prefix=$1 make_prefix=$2 native=$3 tool=$4
. "$(dirname "$0")/com-meters.sh"

com_meters_start "$prefix" "$make_prefix" "$native" 38400 12345670,12345671,00000000,99999999

status=0
wine "$tool" scan --port COM1 --baud 38400 --parity none --json </dev/null \
  >"$work/scan.json" 2>"$work/scan.err" || status=$?
cat "$work/scan.err" >&2
if [ "$status" -ne 0 ]; then
  cat "$work/scan.json"
  echo "scan-through-com1: $tool scan exited $status" >&2
  exit 1
fi
found=$(grep -o '"address":"[0-9A-F]*"' "$work/scan.json" | tr '\n' ' ')
expected='"address":"00000000C42E0104" "address":"12345670C42E0104" '
expected+='"address":"12345671C42E0104" "address":"99999999C42E0104" '
if [ "$found" != "$expected" ]; then
  cat "$work/scan.json"
  echo "scan-through-com1: found $found, expected $expected" >&2
  exit 1
fi
echo "$tool scan: the four meters on COM1, and no other"

status=0
wine "$tool" scan --port COM200 --json </dev/null >"$work/none.json" 2>"$work/none.err" || status=$?
if [ "$status" -ne 1 ] || ! grep -q "cannot open COM200: .*COM200 does not exist on this computer (Windows error" "$work/none.err"; then
  cat "$work/none.err"
  echo "scan-through-com1: COM200 gave status $status" >&2
  exit 1
fi
echo "$tool scan: COM200 $(cat "$work/none.err")"

# A TCP gateway is a COM port of its maker's driver on Windows: tcp:// is
# refused as an argument (status 2), with the way to reach one.
for command in scan read; do
  status=0
  wine "$tool" "$command" --port tcp://127.0.0.1:10001 </dev/null >/dev/null \
    2>"$work/tcp.err" || status=$?
  if [ "$status" -ne 2 ] || ! grep -q "virtual COM port driver" "$work/tcp.err"; then
    cat "$work/tcp.err"
    echo "scan-through-com1: $command --port tcp://... gave status $status" >&2
    exit 1
  fi
done
echo "$tool: tcp:// $(cat "$work/tcp.err")"
