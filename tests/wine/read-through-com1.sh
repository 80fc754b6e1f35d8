#!/usr/bin/env bash
# The Windows build under Wine against the simulated meter: COM1 is mapped to
# the pseudo-terminal that `kestrovalde simulate` (the Linux build) serves.
# Then the DLL is registered, the host program reads every register through
# COM, and `kestrovalde.exe read` reads the meter once more, and then the
# whole line of three meters.
#   read-through-com1.sh PREFIX MAKE_PREFIX NATIVE_TOOL DLL HOST_EXE TOOL_EXE
# The prefix is this test's own: mapping a port takes a wineserver restart.
set -eu
prefix=$1 make_prefix=$2 native=$3 dll=$4 host=$5 tool=$6
. "$(dirname "$0")/com1-meter.sh"

com1_meter_start "$prefix" "$make_prefix" "$native"
windows_dll=$(windows_path "$dll")
run wine regsvr32 /s "$windows_dll"
KV_MODULE=$windows_dll run wine "$host"
com1_tool_read "$tool"
com1_tool_read_line "$tool"
