# cmake -DCOMPILER=... -DSOURCE=... -DINCLUDE=... -DCASE=... -DMESSAGE=... -P expect_compile_error.cmake
# Compiles SOURCE with CASE defined and passes when the compiler rejects it
# with MESSAGE; with CASE empty, passes when it compiles.
set(defines)
if(CASE)
  set(defines -D${CASE})
endif()
execute_process(
  COMMAND ${COMPILER} -std=c++20 -fsyntax-only -I${INCLUDE} ${defines} ${SOURCE}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT CASE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the valid configuration does not compile:\n${output}")
  endif()
  return()
endif()
if(result EQUAL 0)
  message(FATAL_ERROR "${CASE}: compiled, but should have been rejected")
endif()
string(FIND "${output}" "${MESSAGE}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${CASE}: rejected without \"${MESSAGE}\":\n${output}")
endif()
