#!/usr/bin/env bash
# `kestrovalde.exe read --cycles` under Wine on a COM1 whose device vanishes
# and comes back, as a USB adapter unplugged and plugged in again. COM1 is
# mapped to a symbolic link to the pseudo-terminal that `kestrovalde
# simulate` (the Linux build) serves. The simulator is stopped (the terminal
# hangs up) and the link removed: the polls name the port as gone. A new
# simulator comes up, the link points at its terminal, and the next polls
# read every register again.
#   vanish-through-com1.sh PREFIX MAKE_PREFIX NATIVE_TOOL TOOL_EXE
set -eu
prefix=$1 make_prefix=$2 native=$3 tool=$4
. "$(dirname "$0")/com-meters.sh"

# A simulator on a terminal of its own; its pid in $simulator, its terminal in $terminal.
start_simulator() {
  local fifo=$work/simulator-$1 fd
  mkfifo "$fifo"
  exec {fd}<>"$fifo"
  "$native" simulate --pty --baud 38400 --delay 2 --meter 12345678 >&"$fd" </dev/null &
  simulator=$!
  simulator_pids+=("$simulator")
  terminal=""
  IFS= read -r -t 20 terminal <&"$fd" || true
  exec {fd}<&-
  [ -n "$terminal" ] && [ -e "$terminal" ] || { echo "vanish: no simulator" >&2; exit 1; }
}
point_link() {
  ln -sfn "$1" "$work/link.new"
  mv -T "$work/link.new" "$work/ttyUSB0"
}

# The tool's standard error, one line at a time, until one matches $1,
# which is left in $matched.
await_line() {
  local line
  while IFS= read -r -t 60 line <&"$errors"; do
    line=${line%$'\r'}  # a Windows program's text output ends its lines in CR LF
    echo "$line" >>"$work/read.err"
    case $line in $1) matched=$line; return 0 ;; esac
  done
  echo "vanish: no line like '$1'; the tool said:" >&2
  cat "$work/read.err" >&2
  exit 1
}

# The prefix, and COM1 mapped to the link (com_meters_start maps ports to
# terminals; here the link stands between).
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
"$make_prefix" "$prefix"
work=$(mktemp -d)
trap com_meters_stop EXIT
start_simulator 1
point_link "$terminal"
wineserver -k 2>/dev/null || true
wineserver -w
wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$work/ttyUSB0" /f </dev/null \
  >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
wineserver -k
wineserver -w
# Wine's services started now, detached from the tool's output: started by
# the tool, they would keep its standard error open, and outlive the prefix's
# server when it is ended while the tool's port is gone.
wine wineboot </dev/null >/dev/null 2>&1 || true

mkfifo "$work/errors"
exec {errors}<>"$work/errors"
wine "$tool" read --port COM1 --baud 38400 --parity none --timeout 300 --json --cycles 400 \
  --interval 0.1 </dev/null >"$work/read.json" 2>&"$errors" &
reader=$!
stop_reader() {
  kill "$reader" 2>/dev/null || true
  wait "$reader" 2>/dev/null || true
  com_meters_stop
}
trap stop_reader EXIT

await_line 'poll 1/400: 56 of 56 registers delivered'
kill "$simulator"
wait "$simulator" 2>/dev/null || true
rm "$work/ttyUSB0"
await_line '*not read:*the port is gone*'
gone=$matched
await_line 'poll */400: * of 56 registers delivered'

start_simulator 2
point_link "$terminal"
await_line '*the port is back and open again'
await_line 'poll */400: 56 of 56 registers delivered'
await_line 'poll */400: 56 of 56 registers delivered'
echo "vanish: the port was gone ($gone), then read again"
