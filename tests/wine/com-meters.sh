# Sourced by the Wine tests that read simulated meters on COM ports of a Wine
# prefix of their own (mapping a port takes a restart of the prefix's Wine
# server, which tests that share a prefix must not see).
#   com_meters_start PREFIX MAKE_PREFIX NATIVE_TOOL BAUD ADDRESS...
#       makes the prefix, starts one `kestrovalde simulate` of the Linux build
#       per ADDRESS (the meter's identification number, or a comma list of
#       them for a line of several meters on one port), each on a
#       pseudo-terminal of its own and answering at BAUD, and maps COM1, COM2,
#       ... to them in that order. Sets $work, a scratch folder. On exit the simulators are
#       stopped by their pids, the prefix's Wine server with wineserver -k,
#       and $work is removed. Fails when there is no Linux build: without its
#       simulator there is nothing to read.
#   run COMMAND...           runs COMMAND, its output shown after it ends
#   windows_path UNIX_PATH   the path as Windows programs in the prefix see it

simulator_pids=()

com_meters_start() {
  local prefix=$1 make_prefix=$2 native=$3 baud=$4
  shift 4
  if [ ! -x "$native" ]; then
    echo "com-meters: no Linux kestrovalde at $native (build the linux preset first," \
         "or set KV_NATIVE_TOOL)" >&2
    exit 1
  fi
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
  "$make_prefix" "$prefix"

  work=$(mktemp -d)
  trap com_meters_stop EXIT
  local ports=() address n=0 port fd meters meter
  for address in "$@"; do
    n=$((n + 1))
    meters=(--address "$address")
    if [[ $address == *,* ]]; then
      meters=()
      for meter in ${address//,/ }; do meters+=(--meter "$meter"); done
    fi
    # The simulator's first line, and the only one on its output, is the
    # terminal it serves.
    mkfifo "$work/simulator-$n"
    exec {fd}<>"$work/simulator-$n"
    "$native" simulate --pty --baud "$baud" --delay 2 "${meters[@]}" >&"$fd" </dev/null &
    simulator_pids+=("$!")
    port=""
    IFS= read -r -t 20 port <&"$fd" || true
    exec {fd}<&-
    if [ -z "$port" ] || [ ! -e "$port" ]; then
      echo "com-meters: the simulator of meter $address did not start" >&2
      exit 1
    fi
    ports+=("$port")
  done

  # The port mapping is read when wineserver starts.
  wineserver -k 2>/dev/null || true
  wineserver -w
  n=0
  for port in "${ports[@]}"; do
    n=$((n + 1))
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ /d "$port" /f </dev/null \
      >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
  done
  wineserver -k
  wineserver -w
}

com_meters_stop() {
  local pid
  for pid in "${simulator_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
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
