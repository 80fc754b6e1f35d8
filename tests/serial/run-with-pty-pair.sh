#!/usr/bin/env bash
# Runs a Windows serial test under Wine with COM1 and COM2 mapped to the two
# ends of a pseudo-terminal pair that socat joins: what the port under test
# writes to COM1 comes out of COM2, where the test plays the far end.
#   run-with-pty-pair.sh PREFIX MAKE_PREFIX_SCRIPT TEST_EXE [ARGS...]
# The prefix is this suite's own: mapping a port takes a wineserver restart.
set -eu
prefix=$1
make_prefix=$2
shift 2

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
"$make_prefix" "$prefix"

dir=$(mktemp -d)
coproc SOCAT { exec socat -d -d "pty,raw,echo=0,link=$dir/port" "pty,raw,echo=0,link=$dir/peer" 2>&1; }
socat_pid=$SOCAT_PID
cleanup() {
  kill "$socat_pid" 2>/dev/null || true
  wait "$socat_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

# socat says when both ends are open; read its log until then.
started=no
while IFS= read -r -t 20 line <&"${SOCAT[0]}"; do
  case $line in *"starting data transfer loop"*) started=yes; break ;; esac
done
if [ "$started" != yes ] || [ ! -e "$dir/port" ] || [ ! -e "$dir/peer" ]; then
  echo "run-with-pty-pair: socat did not open the pseudo-terminals" >&2
  exit 1
fi

# The mapping is read when wineserver starts: stop the running one first.
wineserver -k 2>/dev/null || true
wineserver -w
wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$dir/port" /f >/dev/null
wine reg add 'HKLM\Software\Wine\Ports' /v COM2 /t REG_SZ /d "$dir/peer" /f >/dev/null
wineserver -k
wineserver -w

status=0
KV_SERIAL_PORT='\\.\COM1' KV_SERIAL_PEER='\\.\COM2' wine "$@" || status=$?
exit "$status"
