# Compiles one-line sources with a layer's include path:
#   cmake -DCXX=<compiler> -DCASES=<layer_cases.cmake> -DWORK_DIR=<dir> -P check_layer_includes.cmake
# CASES calls check_layer(<layer> <seen header> <unseen header> <include dirs>).

# Compiles `#include "<header>"`; the compiler's result and diagnostics.
function(compile_include layer header dirs result_var errors_var)
  set(flags -std=c++20 -fsyntax-only)
  foreach(dir ${dirs})
    list(APPEND flags "-I${dir}")
  endforeach()
  string(MAKE_C_IDENTIFIER "${layer}_${header}" name)
  set(source "${WORK_DIR}/${name}.cpp")
  file(WRITE "${source}" "#include \"${header}\"\n")
  execute_process(COMMAND "${CXX}" ${flags} "${source}"
                  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  set(${result_var} "${result}" PARENT_SCOPE)
  set(${errors_var} "${errors}" PARENT_SCOPE)
endfunction()

function(check_layer layer seen unseen dirs)
  compile_include(${layer} "${seen}" "${dirs}" result errors)
  if(NOT result EQUAL 0)
    message(SEND_ERROR "${layer} does not compile its own ${seen}:\n${errors}")
  endif()
  compile_include(${layer} "${unseen}" "${dirs}" result errors)
  string(REPLACE "." "\\." pattern "${unseen}")
  if(result EQUAL 0)
    message(SEND_ERROR "${layer} compiles ${unseen}, which it must not see")
  elseif(NOT errors MATCHES "${pattern}.*(No such file|not found)")
    message(SEND_ERROR "${layer} fails on ${unseen} for another reason than a missing header:\n${errors}")
  else()
    message(STATUS "${layer}: ${seen} compiles, ${unseen} is not found")
  endif()
endfunction()

include("${CASES}")
