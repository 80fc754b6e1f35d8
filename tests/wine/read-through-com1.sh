#!/usr/bin/env bash
# The Windows build under Wine against the simulated meter: COM1 is mapped to
# the pseudo-terminal that `kestrovalde simulate` (the Linux build) serves.
# Then the DLL is registered, the host program reads every register through
# COM, and `kestrovalde.exe read` reads the meter once more.
#   read-through-com1.sh PREFIX MAKE_PREFIX NATIVE_TOOL DLL HOST_EXE TOOL_EXE
# The prefix is this test's own: mapping a port takes a wineserver restart.
set -eu
prefix=$1 make_prefix=$2 native=$3 dll=$4 host=$5 tool=$6

if [ ! -x "$native" ]; then
  echo "read-through-com1: no Linux kestrovalde at $native (build the linux preset first)" >&2
  exit 77
fi
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
"$make_prefix" "$prefix"

work=$(mktemp -d)
coproc SIMULATOR { exec "$native" simulate --pty --baud 38400 --delay 2; }
simulator_pid=$SIMULATOR_PID
cleanup() {
  kill "$simulator_pid" 2>/dev/null || true
  wait "$simulator_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The simulator's first line is the terminal it serves.
IFS= read -r -t 20 port <&"${SIMULATOR[0]}" || true
if [ -z "${port:-}" ] || [ ! -e "$port" ]; then
  echo "read-through-com1: the simulator did not start" >&2
  exit 1
fi

# The port mapping is read when wineserver starts.
wineserver -k 2>/dev/null || true
wineserver -w
wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$port" /f </dev/null >"$work/log" 2>&1
wineserver -k
wineserver -w

# Wine's output goes through files: services that a Wine process starts keep
# its output open after it has exited.
run() {
  local status=0
  "$@" </dev/null >"$work/out" 2>&1 || status=$?
  cat "$work/out"
  return "$status"
}
windows_dll=$(wine winepath -w "$dll" </dev/null 2>/dev/null | tr -d '\r')
run wine regsvr32 /s "$windows_dll"
KV_MODULE=$windows_dll run wine "$host"

status=0
wine "$tool" read --port COM1 --baud 38400 --parity none --json </dev/null >"$work/read.json" \
  2>"$work/read.err" || status=$?
cat "$work/read.err" >&2
if [ "$status" -ne 0 ]; then
  cat "$work/read.json"
  echo "read-through-com1: kestrovalde.exe read exited $status" >&2
  exit 1
fi
# Every register delivered (exit 0 says so); the second reply's values came.
for register in PARA0 PARA23 Time7; do
  grep -q "\"register\":\"$register\",\"\(value\|text\)\"" "$work/read.json" || {
    cat "$work/read.json"
    echo "read-through-com1: $register missing from the JSON" >&2
    exit 1
  }
done
grep -q '"error"' "$work/read.json" && { echo "read-through-com1: a register failed" >&2; exit 1; }
echo "kestrovalde.exe read: every register delivered"
