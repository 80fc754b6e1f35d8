# kestrovalde decode on the sample meter's reply: the JSON fields, reading
# from standard input, the table, the records beside the registers, the
# tool's own `read --trace` read back, other tools' dumps, and the exit
# statuses 1 and 2 with their messages.
# Arguments: EMULATOR (may be empty), CLI, SAMPLE, WORK_DIR, and READ_TOOL:
# the kestrovalde whose `read --trace` of its built-in meter is decoded (the
# Linux build's under Wine, which has no built-in meter).

set(failures 0)
# check(<message> <condition>...)
macro(check message)
  if(NOT (${ARGN}))
    message(SEND_ERROR "${message}")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

# check_match(<message> <text> <regex>): a function, so that the regex
# reaches MATCHES as written (a macro would read its escapes once more).
function(check_match message text pattern)
  if(NOT text MATCHES "${pattern}")
    message(SEND_ERROR "${message}")
    math(EXPR count "${failures} + 1")
    set(failures ${count} PARENT_SCOPE)
  endif()
endfunction()

# run(<prefix> <command>...): <prefix>_out, <prefix>_err, <prefix>_rc, with
# Windows line ends made Unix ones.
macro(run prefix)
  execute_process(COMMAND ${EMULATOR} ${ARGN}
                  OUTPUT_VARIABLE ${prefix}_out ERROR_VARIABLE ${prefix}_err RESULT_VARIABLE ${prefix}_rc)
  string(REPLACE "\r" "" ${prefix}_out "${${prefix}_out}")
  string(REPLACE "\r" "" ${prefix}_err "${${prefix}_err}")
endmacro()

# run_input(<prefix> <file> <command>...): the same, <file> on standard input.
macro(run_input prefix file)
  execute_process(COMMAND ${EMULATOR} ${ARGN} INPUT_FILE "${file}"
                  OUTPUT_VARIABLE ${prefix}_out ERROR_VARIABLE ${prefix}_err RESULT_VARIABLE ${prefix}_rc)
  string(REPLACE "\r" "" ${prefix}_out "${${prefix}_out}")
  string(REPLACE "\r" "" ${prefix}_err "${${prefix}_err}")
endmacro()

macro(json_get var)
  string(JSON ${var} ERROR_VARIABLE json_error GET "${json_out}" ${ARGN})
  if(json_error)
    set(${var} "<${json_error}>")
  endif()
endmacro()

run(sample "${SAMPLE}")
string(STRIP "${sample_out}" hex)
separate_arguments(hex_bytes UNIX_COMMAND "${hex}")
list(LENGTH hex_bytes byte_count)
if(NOT byte_count EQUAL 217)
  message(FATAL_ERROR "sample reply has ${byte_count} bytes: ${sample_out} ${sample_err}")
endif()

# The JSON object of the full reply.
run(json "${CLI}" decode --json ${hex_bytes})
check("decode --json exited with ${json_rc}: ${json_err}" json_rc EQUAL 0)
set(sample_json "${json_out}")
json_get(decoded decoded)
check("decoded is ${decoded}" decoded STREQUAL ON)
string(JSON register_count ERROR_VARIABLE json_error LENGTH "${json_out}" registers)
check("${register_count} registers in ${json_out}" register_count EQUAL 24)
string(JSON date_count ERROR_VARIABLE json_error LENGTH "${json_out}" dates)
check("${date_count} dates in ${json_out}" date_count EQUAL 8)

json_get(name registers 1 register)
json_get(value registers 1 value)
json_get(factor registers 1 unitFactor)
json_get(unit registers 1 unit)
# The float 123456792 holds 123456789 kWh: its shortest text is 123456790.
check("PARA1: ${name} ${value} ${factor} ${unit}" name STREQUAL PARA1 AND value STREQUAL 123456790.0 AND factor EQUAL 1000 AND unit STREQUAL kWh)
# As written: CMake's JSON reader prints numbers with digits of its own.
check_match("PARA6 with the float's own digits: ${json_out}" "${json_out}"
            "{\"register\":\"PARA6\",\"value\":70\\.119995,")
json_get(value registers 3 value)
check("PARA3 with the float's own digits: ${value}" value STREQUAL 123456780.0)
json_get(unit registers 19 unit)
check("PARA19 has its unit: ${unit}" unit STREQUAL h)
json_get(unit registers 22 unit)
check("PARA22 has its unit: ${unit}" unit STREQUAL h)
json_get(name registers 9 register)
json_get(value registers 9 value)
json_get(unit registers 9 unit)
check("PARA9: ${name} ${value} ${unit}" name STREQUAL PARA9 AND value STREQUAL 1.25 AND unit STREQUAL "m³/h")
json_get(name registers 20 register)
json_get(value registers 20 value)
check("PARA20: ${name} ${value}" name STREQUAL PARA20 AND value STREQUAL 5)
string(JSON factor ERROR_VARIABLE json_error GET "${json_out}" registers 20 unitFactor)
check("PARA20 carries a unitFactor: ${factor}" json_error)
json_get(name dates 4 register)
json_get(text dates 4 text)
check("Time4: ${name} ${text}" name STREQUAL Time4 AND text STREQUAL "09-12-31 23:59")

# The same bytes from standard input give the same object.
file(WRITE "${WORK_DIR}/sample_reply.hex" "${sample_out}")
execute_process(COMMAND ${EMULATOR} "${CLI}" decode --json -
                INPUT_FILE "${WORK_DIR}/sample_reply.hex"
                OUTPUT_VARIABLE stdin_out ERROR_VARIABLE stdin_err RESULT_VARIABLE stdin_rc)
check("decode --json - gave ${stdin_rc}: ${stdin_out}" stdin_rc EQUAL 0 AND stdin_out STREQUAL json_out)

# The table.
run(table "${CLI}" decode ${hex_bytes})
check("decode exited with ${table_rc}" table_rc EQUAL 0)
check("no PARA1 row in ${table_out}" table_out MATCHES "PARA1 +energy +123456790 +kWh")
check("no Time4 row in ${table_out}" table_out MATCHES "Time4 +date and time +09-12-31 23:59")

# Every record, with the register the driver filled from it.
string(JSON record_count ERROR_VARIABLE json_error LENGTH "${json_out}" records)
check("${record_count} records in ${json_out}" record_count EQUAL 32)
json_get(offset records 1 offset)
json_get(quantity records 1 quantity)
json_get(unit records 1 unit)
json_get(scale records 1 scale)
json_get(value records 1 value)
json_get(filled records 1 registers 0 register)
check("energy record: ${offset} ${quantity} ${unit} ${scale} ${value} ${filled}"
      offset EQUAL 24 AND quantity STREQUAL energy AND unit STREQUAL Wh AND scale EQUAL 3 AND
      value STREQUAL 123456789000.0 AND filled STREQUAL PARA1)
json_get(dife records 5 dife 0)
json_get(subunit records 5 subunit)
check("DIFE of the 12-digit volume: ${dife} ${subunit}" dife STREQUAL 40 AND subunit EQUAL 1)
json_get(vife records 26 vife 0)
json_get(quantity records 26 quantity)
json_get(filled records 26 registers 0 register)
check("error flags record: ${vife} ${quantity} ${filled}" vife STREQUAL 17 AND quantity STREQUAL "error flags" AND filled STREQUAL PARA21)
json_get(text records 20 text)
json_get(note records 20 notes 0)
check("date and time record: ${text} ${note}" text STREQUAL "2024-01-01 13:00" AND note STREQUAL "summer time")
check_match("no energy record row in ${table_out}" "${table_out}"
            "\n24 +0E 06 +BCD 12 +instantaneous +0 +0 +0 +energy +10\\^3 +123456789000 +Wh +PARA1\n")

# A record that a pattern takes for something else is flagged.
run(sample "${SAMPLE}" fabrication-number-as-power)
separate_arguments(other_bytes UNIX_COMMAND "${sample_out}")
run(json "${CLI}" decode --json ${other_bytes})
json_get(quantity records 1 quantity)
json_get(filled records 1 registers 0 register)
json_get(problem records 1 registers 0 problem)
check("fabrication number taken as power: ${json_out}"
      json_rc EQUAL 0 AND quantity STREQUAL "fabrication number" AND filled STREQUAL PARA10 AND
      problem MATCHES "^fabrication number taken as power")
run(table "${CLI}" decode ${other_bytes})
check_match("fabrication number flagged in the table: ${table_out}" "${table_out}"
            "fabrication number +10\\^0 +12345678 +PARA10 \\(fabrication number taken as power")
run(sample "${SAMPLE}" energy-read-as-volume)
separate_arguments(other_bytes UNIX_COMMAND "${sample_out}")
run(json "${CLI}" decode --json ${other_bytes})
json_get(first records 2 registers 0 register)
json_get(second records 2 registers 1 register)
json_get(problem records 2 registers 1 problem)
check("energy read as volume: ${json_out}"
      first STREQUAL PARA1 AND second STREQUAL PARA3 AND problem STREQUAL "energy taken as volume")

# The tool's own trace read back: the reply that `read --trace` traced
# decodes into the registers that read delivered. Each trace line carries
# its time stamp and byte count, and the reply its verdict.
execute_process(COMMAND ${READ_TOOL} read --trace --json
                OUTPUT_VARIABLE read_out ERROR_FILE "${WORK_DIR}/trace.txt" RESULT_VARIABLE read_rc)
file(READ "${WORK_DIR}/trace.txt" trace)
check("read --trace exited with ${read_rc}: ${trace}" read_rc EQUAL 0)
check_match("no stamped Read Receive line with its count and verdict: ${trace}" "${trace}"
            "\n\\[ *[0-9]+ ms\\] Read Receive +\\(217 bytes\\) +68 D3 D3 68 [0-9A-F ]+ 16 \\(checksum right, meter 12345678\\)\n")
run_input(traced "${WORK_DIR}/trace.txt" "${CLI}" decode --json -)
check("decode of the trace: ${traced_rc} ${traced_err}" traced_rc EQUAL 0)
check_match("decode names the trace line it decoded: ${traced_err}" "${traced_err}"
            "^kestrovalde decode: the telegram of standard input, line [0-9]+ \\(Read Receive\\)\n$")
foreach(group registers dates)
  string(JSON count ERROR_VARIABLE json_error LENGTH "${read_out}" ${group})
  math(EXPR last "${count} - 1")
  foreach(n RANGE ${last})
    string(JSON read_entry ERROR_VARIABLE json_error GET "${read_out}" ${group} ${n})
    string(JSON decoded_entry ERROR_VARIABLE json_error GET "${traced_out}" ${group} ${n})
    check("${group} ${n}: read ${read_entry}, decode ${decoded_entry}" read_entry STREQUAL decoded_entry)
  endforeach()
endforeach()
# The same trace without stamps, counts and verdicts (as earlier versions of
# the tool wrote it), and with Windows line ends, decodes the same.
string(REPLACE "\r" "" trace "${trace}")
string(REGEX REPLACE "\n$" "" trace "${trace}")
string(REPLACE "\n" ";" trace_lines "${trace}")
set(plain "")
set(plain_lines 0)
foreach(line IN LISTS trace_lines)
  if(line MATCHES "^\\[ *[0-9]+ ms\\] ((Select|List|Read) (Send|Receive)) +\\([0-9]+ bytes?\\) +([0-9A-F ]*)")
    set(label "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_4}" bytes)
    string(APPEND plain "${label}     ${bytes}\r\n")
    math(EXPR plain_lines "${plain_lines} + 1")
  else()
    string(APPEND plain "${line}\r\n")
  endif()
endforeach()
check("${plain_lines} trace lines in ${trace}" plain_lines EQUAL 6)
file(WRITE "${WORK_DIR}/plain-trace.txt" "${plain}")
run_input(plain "${WORK_DIR}/plain-trace.txt" "${CLI}" decode --json -)
check("decode of the plain trace: ${plain_rc} ${plain_err} ${plain_out}"
      plain_rc EQUAL 0 AND plain_out STREQUAL traced_out)

# Another tool's dump: the bytes behind "Received:".
string(REPLACE ";" " " sample_hex "${hex_bytes}")
file(WRITE "${WORK_DIR}/dump.txt" "Sending: 10 5B 05 60 16\nReceived: ${sample_hex}\n")
run_input(dump "${WORK_DIR}/dump.txt" "${CLI}" decode --json -)
json_get(decoded decoded)
check("decode of a dump: ${dump_rc} ${dump_err}" dump_rc EQUAL 0 AND decoded STREQUAL ON)
string(REPLACE ";" ", 0x" comma_hex "${hex_bytes}")
run(commas "${CLI}" decode --json "0x${comma_hex}")
check("0x bytes with commas: ${commas_rc} ${commas_err}" commas_rc EQUAL 0 AND commas_out STREQUAL sample_json)

# No telegram start, and a wrong checksum: decoded false, exit status 1.
run(json "${CLI}" decode --json "00 68 E5")
json_get(decoded decoded)
string(JSON register_count ERROR_VARIABLE json_error LENGTH "${json_out}" registers)
check("no start: ${json_rc} ${json_out}" json_rc EQUAL 1 AND decoded STREQUAL OFF AND register_count EQUAL 0)
set(bad_checksum ${hex_bytes})
list(REMOVE_AT bad_checksum 215)
list(INSERT bad_checksum 215 00)
run(json "${CLI}" decode --json ${bad_checksum})
json_get(decoded decoded)
check("wrong checksum: ${json_rc} ${json_out}" json_rc EQUAL 1 AND decoded STREQUAL OFF)

# Each way a reply is refused has its reason, in JSON and in words.
run(table "${CLI}" decode ${bad_checksum})
check("wrong checksum in words: ${table_out}" table_rc EQUAL 1 AND table_out MATCHES "checksum is wrong")
list(SUBLIST hex_bytes 0 170 cut_bytes)
run(json "${CLI}" decode --json ${cut_bytes})
json_get(reason reason)
check("cut frame: ${json_rc} ${json_out}" json_rc EQUAL 1 AND reason STREQUAL "cut")
run(table "${CLI}" decode ${cut_bytes})
check("cut frame in words: ${table_out}" table_out MATCHES "announces 217 bytes, 170 are there")

# --address: the reply's fixed data header must name that meter.
run(json "${CLI}" decode --json --address 12345678 ${hex_bytes})
json_get(decoded decoded)
check("own meter: ${json_rc} ${json_out}" json_rc EQUAL 0 AND decoded STREQUAL ON)
run(json "${CLI}" decode --json --address 87654321 ${hex_bytes})
json_get(decoded decoded)
json_get(reason reason)
string(JSON register_count ERROR_VARIABLE json_error LENGTH "${json_out}" registers)
check("other meter: ${json_rc} ${json_out}"
      json_rc EQUAL 1 AND decoded STREQUAL OFF AND reason STREQUAL other-meter AND register_count EQUAL 0)
run(table "${CLI}" decode --address 87654321 ${hex_bytes})
check("other meter in words: ${table_out}" table_out MATCHES "from meter 12345678, not from meter 87654321")
run(bad "${CLI}" decode --address 1234567890 ${hex_bytes})
check("bad address: ${bad_rc} [${bad_err}]" bad_rc EQUAL 2 AND bad_err MATCHES "--address")

# The reply header, as read shows it: the fixed header of CI 72, the short
# header of CI 7A, none for CI 78.
run(json "${CLI}" decode --json ${hex_bytes})
json_get(id header identification)
json_get(manufacturer header manufacturer)
json_get(access header accessNumber)
check("fixed header in JSON: ${json_out}" id STREQUAL 12345678 AND manufacturer STREQUAL KVD AND access EQUAL 42)
run(table "${CLI}" decode ${hex_bytes})
check_match("fixed header in the table: ${table_out}" "${table_out}"
            "^Reply header: identification 12345678, manufacturer KVD, version 1, medium heat \\(outlet\\), access number 42, status 00 \\(no error\\)\n")
# The sample records behind the short header and behind no header: the
# registers are the fixed-header reply's, to the last value.
run(sample "${SAMPLE}" short-header)
separate_arguments(short_bytes UNIX_COMMAND "${sample_out}")
run(json "${CLI}" decode --json ${short_bytes})
json_get(decoded decoded)
json_get(access header accessNumber)
string(JSON id ERROR_VARIABLE id_error GET "${json_out}" header identification)
string(JSON short_registers ERROR_VARIABLE json_error GET "${json_out}" registers)
string(JSON sample_registers ERROR_VARIABLE json_error GET "${sample_json}" registers)
check("CI 7A: ${json_rc} ${json_out}" json_rc EQUAL 0 AND decoded STREQUAL ON AND access EQUAL 42 AND id_error
      AND short_registers STREQUAL sample_registers)
run(table "${CLI}" decode ${short_bytes})
check_match("short header in the table: ${table_out}" "${table_out}"
            "^Reply header: short header \\(CI 7A\\): access number 42, status 00 \\(no error\\)\n")
run(sample "${SAMPLE}" no-header)
separate_arguments(bare_bytes UNIX_COMMAND "${sample_out}")
run(json "${CLI}" decode --json --address 87654321 ${bare_bytes})
json_get(decoded decoded)
string(JSON header ERROR_VARIABLE json_error TYPE "${json_out}" header)
string(JSON bare_registers ERROR_VARIABLE json_error GET "${json_out}" registers)
check("CI 78: ${json_rc} ${json_out}" json_rc EQUAL 0 AND decoded STREQUAL ON AND header STREQUAL "NULL"
      AND bare_registers STREQUAL sample_registers)

# Telegrams that are no reply the driver reads: refused with their reason.
# refused(<name> <reason> <words regex>)
function(refused name reason words)
  run(sample "${SAMPLE}" ${name})
  separate_arguments(bytes UNIX_COMMAND "${sample_out}")
  run(json "${CLI}" decode --json ${bytes})
  json_get(decoded decoded)
  json_get(code reason)
  string(JSON count ERROR_VARIABLE json_error LENGTH "${json_out}" dates)
  check("${name}: ${json_rc} ${json_out}" json_rc EQUAL 1 AND decoded STREQUAL OFF AND code STREQUAL "${reason}"
        AND count EQUAL 0)
  run(table "${CLI}" decode ${bytes})
  check_match("${name} in words: ${table_out}" "${table_out}" "${words}")
  set(failures ${failures} PARENT_SCOPE)
endfunction()
refused(set-clock not-rsp-ud "Not decoded: the telegram is no meter's reply: its C field 53 is SND_UD \\(a master's send\\)")
refused(ci-73 unread-ci "CI field 73 \\(fixed data structure\\) opens no variable data the driver reads")
refused(ci-76 unread-ci "CI field 76 \\(variable data, most significant byte first\\)")
refused(application-error unread-ci "CI field 70 \\(application error: unimplemented CI field\\)")
run(json "${CLI}" decode --json "68 02 02 68 08 05 0D 16")
json_get(code reason)
check("L of 2: ${json_rc} ${json_out}" json_rc EQUAL 1 AND code STREQUAL no-link-fields)

# The forms people paste: a list, a list of 0x bytes, a Python bytes literal
# with printable bytes as characters, another tool's whole debug output.
string(REPLACE ";" ", " list_hex "${hex_bytes}")
run(json "${CLI}" decode --json "[${list_hex}]")
check("a [68, D3, ...] list: ${json_rc} ${json_err}" json_rc EQUAL 0 AND json_out STREQUAL sample_json)
run(json "${CLI}" decode --json "[0x${comma_hex}]")
check("a [0x68, ...] list: ${json_rc} ${json_err}" json_rc EQUAL 0 AND json_out STREQUAL sample_json)
set(literal "b'")
foreach(byte IN LISTS hex_bytes)
  math(EXPR code "0x${byte}")
  # Letters and digits as repr() writes them, the rest as \x escapes.
  if((code GREATER_EQUAL 48 AND code LESS_EQUAL 57) OR (code GREATER_EQUAL 65 AND code LESS_EQUAL 90) OR
     (code GREATER_EQUAL 97 AND code LESS_EQUAL 122))
    string(ASCII ${code} character)
    string(APPEND literal "${character}")
  else()
    string(TOLOWER "${byte}" lower)
    string(APPEND literal "\\x${lower}")
  endif()
endforeach()
string(APPEND literal "'")
check_match("the literal holds characters: ${literal}" "${literal}" "^b'h\\\\xd3\\\\xd3h")
# Not through run(): a macro would read the literal's backslashes again.
execute_process(COMMAND ${EMULATOR} "${CLI}" decode --json "${literal}"
                OUTPUT_VARIABLE json_out ERROR_VARIABLE json_err RESULT_VARIABLE json_rc)
string(REPLACE "\r" "" json_out "${json_out}")
check("a Python bytes literal: ${json_rc} ${json_err}" json_rc EQUAL 0 AND json_out STREQUAL sample_json)
file(WRITE "${WORK_DIR}/debug-output.txt"
     "Trying to connect to serial port /dev/ttyUSB0 at 2400 baud\n"
     "[2024-03-15 10:30:00] SEND (005): 10 40 05 45 16\n"
     "[2024-03-15 10:30:00] RECV (001): E5\n"
     "[2024-03-15 10:30:00] SEND (005): 10 5B 05 60 16\n"
     "[2024-03-15 10:30:01] RECV (217): ${sample_hex}\n"
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<MBusData>\n\n"
     "    <SlaveInformation>\n        <Id>12345678</Id>\n        <Manufacturer>KVD</Manufacturer>\n"
     "    </SlaveInformation>\n\n"
     "    <DataRecord id=\"0\">\n        <Value>123456</Value>\n    </DataRecord>\n</MBusData>\n")
run_input(debug "${WORK_DIR}/debug-output.txt" "${CLI}" decode --json -)
set(json_out "${debug_out}")
json_get(input input)
check("another tool's debug output: ${debug_rc} ${debug_err} ${debug_out}"
      debug_rc EQUAL 0 AND input STREQUAL "standard input, line 5 (RECV)")

# Every telegram of a paste, numbered: two replies one behind the other.
run(json "${CLI}" decode --json ${hex_bytes} ${short_bytes})
string(JSON count ERROR_VARIABLE json_error LENGTH "${json_out}" telegrams)
json_get(first telegrams 0 telegram)
json_get(second telegrams 1 telegram)
json_get(second_access telegrams 1 header accessNumber)
check("two telegrams: ${json_rc} ${json_out}" json_rc EQUAL 0 AND count EQUAL 2 AND first EQUAL 1 AND second EQUAL 2
      AND second_access EQUAL 42)
run(table "${CLI}" decode ${hex_bytes} ${short_bytes})
check_match("two telegrams in the table: ${table_out}" "${table_out}"
            "^Telegram 1 of 2, 217 bytes:\nReply header: identification 12345678.*\n\nTelegram 2 of 2, 209 bytes:\nReply header: short header")
# One of them refused: both shown, exit status 1.
run(sample "${SAMPLE}" set-clock)
separate_arguments(clock_bytes UNIX_COMMAND "${sample_out}")
run(json "${CLI}" decode --json ${hex_bytes} ${clock_bytes})
json_get(first telegrams 0 decoded)
json_get(second telegrams 1 reason)
check("a reply and a SND_UD: ${json_rc} ${json_out}" json_rc EQUAL 1 AND first STREQUAL ON AND second STREQUAL not-rsp-ud)

# A text record's JSON text carries no display quotes; an all-zero date is
# flagged.
run(json "${CLI}" decode --json "68 10 10 68 08 05 78 0D FD 11 05 31 32 48 46 57 02 6C 00 00 5B 16")
json_get(text records 0 text)
json_get(date records 1 text)
json_get(note records 1 notes 0)
check("text and empty date: ${json_rc} ${json_out}" json_rc EQUAL 0 AND text STREQUAL WFH21 AND note STREQUAL "no date")
run(table "${CLI}" decode "68 10 10 68 08 05 78 0D FD 11 05 31 32 48 46 57 02 6C 00 00 5B 16")
check_match("text in quotes in the table: ${table_out}" "${table_out}" " \"WFH21\"\n")
check_match("empty date flagged in the table: ${table_out}" "${table_out}" " 2000-00-00 \\(no date\\)")

# Invalid hex: a message on standard error, nothing on standard output, 2.
run(bad "${CLI}" decode --json "68 1G")
check("invalid hex: ${bad_rc} [${bad_out}] [${bad_err}]" bad_rc EQUAL 2 AND bad_err MATCHES "1G" AND NOT bad_out)

# bad_input(<message regex> <arguments>...): exit status 2, nothing on
# standard output, and every line of standard error starts with the command.
function(bad_input pattern)
  run(bad "${CLI}" decode ${ARGN})
  check("decode ${ARGN}: ${bad_rc} [${bad_out}] [${bad_err}]" bad_rc EQUAL 2 AND NOT bad_out)
  check_match("decode ${ARGN}: [${bad_err}] is not ${pattern}" "${bad_err}" "${pattern}")
  string(REGEX REPLACE "\n$" "" bad_lines "${bad_err}")
  string(REPLACE "\n" ";" bad_lines "${bad_lines}")
  foreach(line IN LISTS bad_lines)
    check_match("decode ${ARGN}: an error line without the command: [${line}]" "${line}" "^kestrovalde decode: ")
  endforeach()
  set(failures ${failures} PARENT_SCOPE)
endfunction()
bad_input("^kestrovalde decode: argument 1, column 5: \"G\" is not a hex digit, in \"1G\"\n$" "68 1G")
bad_input("^kestrovalde decode: argument 2, column 1: odd number of hex digits \\(3\\) in \"1F1\"\n$" 68 1F1)
bad_input("^kestrovalde decode: no telegram bytes in the input: argument 1, column 1 holds no hex bytes: \"hello\"\n$" hello)
bad_input("^kestrovalde decode: argument 1, column 1: \"0x\" is not a hex byte" 0x 68)
bad_input("--address takes the meter's secondary address" --address 12x4 ${hex_bytes})
bad_input("^kestrovalde decode: hex is required\n")
bad_input("^kestrovalde decode: The following argument was not expected: --frame\n" --frame 2 ${hex_bytes})
# A megabyte of odd hex is quoted in a few characters, not echoed.
string(REPEAT "6" 1000001 megabyte)
file(WRITE "${WORK_DIR}/megabyte.hex" "${megabyte}\n")
run_input(big "${WORK_DIR}/megabyte.hex" "${CLI}" decode -)
string(LENGTH "${big_err}" big_length)
check("odd megabyte: ${big_rc}, ${big_length} characters: ${big_err}" big_rc EQUAL 2 AND big_length LESS 200)
check_match("odd megabyte: ${big_err}" "${big_err}"
            "^kestrovalde decode: standard input, column 1: odd number of hex digits \\(1000001\\) in \"666666666666")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} check(s) failed")
endif()
