# Sourced by the Wine tests that read the simulated meter on COM1 of a Wine
# prefix of their own (mapping a port takes a restart of the prefix's Wine
# server, which tests that share a prefix must not see).
#   com1_meter_start PREFIX MAKE_PREFIX NATIVE_TOOL
#       makes the prefix, starts `kestrovalde simulate` of the Linux build on a
#       pseudo-terminal and maps COM1 to it. Sets $work, a scratch folder. On
#       exit the simulator is stopped by its pid, the prefix's Wine server
#       with wineserver -k, and $work is removed. Fails when there is no
#       Linux build: without its simulator there is nothing to read.
#   run COMMAND...           runs COMMAND, its output shown after it ends
#   windows_path UNIX_PATH   the path as Windows programs in the prefix see it
#   com1_tool_read TOOL_EXE  `kestrovalde.exe read` on COM1 delivers every
#                            register of the simulated meter

com1_meter_start() {
  local prefix=$1 make_prefix=$2 native=$3
  if [ ! -x "$native" ]; then
    echo "com1-meter: no Linux kestrovalde at $native (build the linux preset first," \
         "or set KV_NATIVE_TOOL)" >&2
    exit 1
  fi
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
  "$make_prefix" "$prefix"

  work=$(mktemp -d)
  coproc SIMULATOR { exec "$native" simulate --pty --baud 38400 --delay 2; }
  simulator_pid=$SIMULATOR_PID
  trap com1_meter_stop EXIT

  # The simulator's first line is the terminal it serves.
  local port=""
  IFS= read -r -t 20 port <&"${SIMULATOR[0]}" || true
  if [ -z "$port" ] || [ ! -e "$port" ]; then
    echo "com1-meter: the simulator did not start" >&2
    exit 1
  fi

  # The port mapping is read when wineserver starts.
  wineserver -k 2>/dev/null || true
  wineserver -w
  wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$port" /f </dev/null \
    >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
  wineserver -k
  wineserver -w
}

com1_meter_stop() {
  kill "$simulator_pid" 2>/dev/null || true
  wait "$simulator_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}

# Wine's output goes through files: services that a Wine process starts keep
# its output open after it has exited.
run() {
  local status=0
  "$@" </dev/null >"$work/out" 2>&1 || status=$?
  cat "$work/out"
  return "$status"
}

windows_path() {
  wine winepath -w "$1" </dev/null 2>/dev/null | tr -d '\r'
}

com1_tool_read() {
  local tool=$1 status=0
  wine "$tool" read --port COM1 --baud 38400 --parity none --json </dev/null \
    >"$work/read.json" 2>"$work/read.err" || status=$?
  cat "$work/read.err" >&2
  if [ "$status" -ne 0 ]; then
    cat "$work/read.json"
    echo "com1-meter: $tool read exited $status" >&2
    return 1
  fi
  # Every register delivered (exit 0 says so); the second reply's values came.
  local register
  for register in PARA0 PARA23 Time7; do
    grep -q "\"register\":\"$register\",\"\(value\|text\)\"" "$work/read.json" || {
      cat "$work/read.json"
      echo "com1-meter: $register missing from the JSON" >&2
      return 1
    }
  done
  if grep -q '"error"' "$work/read.json"; then
    echo "com1-meter: a register failed" >&2
    return 1
  fi
  echo "$tool read: every register delivered"
}
