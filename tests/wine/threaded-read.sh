#!/usr/bin/env bash
# A threaded host under Wine: one simulated meter per ADDRESS (the Linux
# build's simulator, 115200 baud), COM1, COM2, ... mapped to them, the DLL
# registered, then the host program polls every line but the last from a
# thread and an apartment of its own; the last line's port is opened and
# closed over and over meanwhile.
#   threaded-read.sh PREFIX MAKE_PREFIX NATIVE_TOOL DLL HOST_EXE ADDRESS...
# The prefix is this test's own: mapping ports takes a wineserver restart.
set -eu
prefix=$1 make_prefix=$2 native=$3 dll=$4 host=$5
shift 5
. "$(dirname "$0")/com-meters.sh"

com_meters_start "$prefix" "$make_prefix" "$native" 115200 "$@"
windows_dll=$(windows_path "$dll")
run wine regsvr32 /s "$windows_dll"
KV_METERS="$*" KV_MODULE=$windows_dll run wine "$host"
