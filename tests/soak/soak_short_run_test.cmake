# kestrovalde soak over 30 transactions with a fault every 5: exit status 0,
# and the report's figures: every transaction done, faults injected, no wrong
# value, as many open descriptors at the end as at the start.
# Argument: CLI.

set(failures 0)
# check(<message> <condition>...)
macro(check message)
  if(NOT (${ARGN}))
    message(SEND_ERROR "${message}")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

macro(json_get var)
  string(JSON ${var} ERROR_VARIABLE json_error GET "${soak_out}" ${ARGN})
  if(json_error)
    set(${var} "<${json_error}>")
  endif()
endmacro()

# The time limit only keeps a hung line from holding the test until its
# time-out; the run takes about 15 s.
execute_process(COMMAND "${CLI}" soak --transactions 30 --fault-every 5 --time-limit 150 --json
                OUTPUT_VARIABLE soak_out ERROR_VARIABLE soak_err RESULT_VARIABLE soak_rc)
check("soak exited with ${soak_rc}: ${soak_err}\n${soak_out}" soak_rc EQUAL 0)

json_get(transactions transactions)
json_get(completed completed)
check("${transactions} transactions, completed ${completed}"
      transactions GREATER_EQUAL 30 AND completed STREQUAL ON)
json_get(faults faultsInjected)
check("${faults} faults injected" faults GREATER_EQUAL 4)
json_get(wrong wrongValues)
check("${wrong} wrong values" wrong EQUAL 0)
json_get(reads registerReads)
json_get(delivered delivered)
json_get(failed failedReads)
math(EXPR counted "${delivered} + ${failed}")
check("${reads} reads, ${delivered} delivered, ${failed} failed" reads EQUAL counted AND delivered GREATER 0)
json_get(fd_start openDescriptors start)
json_get(fd_end openDescriptors end)
check("open descriptors ${fd_start} at the start, ${fd_end} at the end"
      fd_start GREATER 0 AND fd_start EQUAL fd_end)
json_get(fd_before openDescriptors beforeOpen)
json_get(fd_after openDescriptors afterClose)
check("open descriptors ${fd_before} before opening, ${fd_after} after closing"
      fd_before GREATER 0 AND fd_before EQUAL fd_after)
json_get(rss_start residentKib start)
json_get(rss_end residentKib end)
check("resident memory ${rss_start} KiB at the start, ${rss_end} KiB at the end"
      rss_start GREATER 0 AND rss_end GREATER 0)
json_get(passed passed)
check("passed is ${passed}" passed STREQUAL ON)

# A fault kind the simulator does not know is refused.
execute_process(COMMAND "${CLI}" soak --transactions 1 --faults thunder
                OUTPUT_VARIABLE bad_out ERROR_VARIABLE bad_err RESULT_VARIABLE bad_rc)
check("an unknown fault kind exited with ${bad_rc}: ${bad_err}" bad_rc EQUAL 2)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} checks failed")
endif()
