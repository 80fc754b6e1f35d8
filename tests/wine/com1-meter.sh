# Sourced by the Wine tests that read the simulated meter on COM1 of a Wine
# prefix of their own; com-meters.sh does the work.
#   com1_meter_start PREFIX MAKE_PREFIX NATIVE_TOOL
#       makes the prefix, starts `kestrovalde simulate` of the Linux build on a
#       pseudo-terminal, a line of three meters at 38400 baud (12345678,
#       23456789 and 34567890 at primary addresses 1 to 3), and maps COM1 to
#       it. Sets $work, a scratch folder. On exit the simulator is stopped by
#       its pid, the prefix's Wine server with wineserver -k, and $work is
#       removed. Fails when there is no Linux build: without its simulator
#       there is nothing to read.
#   run COMMAND...           runs COMMAND, its output shown after it ends
#   windows_path UNIX_PATH   the path as Windows programs in the prefix see it
#   com1_tool_read TOOL_EXE  `kestrovalde.exe read` on COM1 delivers every
#                            register of the simulated meter
#   com1_tool_read_line TOOL_EXE
#                            `kestrovalde.exe read` of all three meters at
#                            once delivers every register of each

. "$(dirname "${BASH_SOURCE[0]}")/com-meters.sh"

com1_meter_start() {
  com_meters_start "$1" "$2" "$3" 38400 12345678,23456789,34567890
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

com1_tool_read_line() {
  local tool=$1 status=0 address
  wine "$tool" read --port COM1 --baud 38400 --parity none --json \
    --address 12345678,23456789 --address 34567890 </dev/null \
    >"$work/line.json" 2>"$work/line.err" || status=$?
  cat "$work/line.err" >&2
  if [ "$status" -ne 0 ]; then
    cat "$work/line.json"
    echo "com1-meter: $tool read of the line exited $status" >&2
    return 1
  fi
  for address in 12345678 23456789 34567890; do
    # Each meter's object: its address, the poll, its reply's header naming it, its registers.
    grep -q "^{\"address\":\"$address\",\"poll\":1,\"time\":\"[-0-9T:.]*Z\",\"header\":{\"identification\":\"$address\",[^}]*},\"status\":\"read\",\"registers\":\[{\"register\":\"PARA0\",\"value\"" "$work/line.json" || {
      cat "$work/line.json"
      echo "com1-meter: no poll of meter $address in the JSON" >&2
      return 1
    }
  done
  if grep -q '"error"' "$work/line.json"; then
    echo "com1-meter: a register of the line failed" >&2
    return 1
  fi
  echo "$tool read: every register of the three meters delivered"
}
