#!/usr/bin/env bash
# `kestrovalde.exe set-address` under Wine commissions a meter on COM1: the
# pseudo-terminal that `kestrovalde simulate` (the Linux build) serves, two
# meters at primary addresses 0 and 5. Moving 11111111 to 7 must be confirmed
# (exit 0), after which the meter is found at 7 and still read through the
# driver; moving it to 5, where 22222222 answers, must be refused (exit 1).
#   set-address-through-com1.sh PREFIX MAKE_PREFIX NATIVE_TOOL TOOL_EXE
# The prefix is this test's own: mapping a port takes a wineserver restart.
set -eu
prefix=$1 make_prefix=$2 native=$3 tool=$4
. "$(dirname "$0")/com-meters.sh"

com_meters_start "$prefix" "$make_prefix" "$native" 38400 11111111:0,22222222:5

line=(--port COM1 --baud 38400 --parity none)

# expect STATUS EXPECTED_OUTPUT COMMAND...: the command's exit status and its
# whole output (standard output and error, carriage returns dropped).
expect() {
  local want_status=$1 want_output=$2 status=0
  shift 2
  wine "$tool" "$@" </dev/null >"$work/out" 2>&1 || status=$?
  local output
  output=$(tr -d '\r' <"$work/out")
  if [ "$status" -ne "$want_status" ] || [ "$output" != "$want_output" ]; then
    echo "set-address-through-com1: $* exited $status with:" >&2
    echo "$output" >&2
    echo "expected $want_status with:" >&2
    echo "$want_output" >&2
    exit 1
  fi
  echo "$tool $*: $output"
}

expect 0 "11111111: primary address 0 changed to 7 (confirmed: its reply at 7 names it)" \
  set-address "${line[@]}" --address 11111111 --primary 7
expect 0 "11111111: at primary address 7 already; nothing written" \
  set-address "${line[@]}" --address 11111111 --primary 7
expect 1 "kestrovalde set-address: primary address 5 is taken: meter 22222222 answers there; nothing written (--force writes it all the same)" \
  set-address "${line[@]}" --address 11111111 --primary 5

status=0
wine "$tool" read "${line[@]}" --address 11111111 --json </dev/null >"$work/read.json" \
  2>"$work/read.err" || status=$?
if [ "$status" -ne 0 ] || ! grep -q '"status":"read"' "$work/read.json"; then
  cat "$work/read.json" "$work/read.err" >&2
  echo "set-address-through-com1: read of 11111111 after the move exited $status" >&2
  exit 1
fi
echo "$tool read: 11111111 read through the driver after the move"
