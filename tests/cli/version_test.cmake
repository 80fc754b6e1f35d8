# kestrovalde --version prints the project's version, and only that line.
# Arguments: EMULATOR (may be empty), CLI, VERSION.
execute_process(COMMAND ${EMULATOR} "${CLI}" --version
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REPLACE "\r" "" out "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kestrovalde --version exited with ${rc}: ${err}")
endif()
if(NOT out STREQUAL "kestrovalde ${VERSION}\n")
  message(FATAL_ERROR "kestrovalde --version printed [${out}], not [kestrovalde ${VERSION}]")
endif()
