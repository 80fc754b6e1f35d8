# kestrovalde decode on the sample meter's reply: the JSON fields, reading
# from standard input, the table, and the exit statuses 1 and 2.
# Arguments: EMULATOR (may be empty), CLI, SAMPLE, WORK_DIR.

set(failures 0)
# check(<message> <condition>...)
macro(check message)
  if(NOT (${ARGN}))
    message(SEND_ERROR "${message}")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

# run(<prefix> <command>...): <prefix>_out, <prefix>_err, <prefix>_rc.
macro(run prefix)
  execute_process(COMMAND ${EMULATOR} ${ARGN}
                  OUTPUT_VARIABLE ${prefix}_out ERROR_VARIABLE ${prefix}_err RESULT_VARIABLE ${prefix}_rc)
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

# Invalid hex: a message on standard error, nothing on standard output, 2.
run(bad "${CLI}" decode --json "68 1G")
check("invalid hex: ${bad_rc} [${bad_out}] [${bad_err}]" bad_rc EQUAL 2 AND bad_err MATCHES "1G" AND NOT bad_out)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} check(s) failed")
endif()
