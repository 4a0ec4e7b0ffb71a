# cmake -DCOMPILER=... -DINCLUDE=... -DHEADER=... -P older_standard_consumer.cmake
# Compiles a C++17 consumer of HEADER and passes when the compiler's first
# error is the engine's own, saying that it needs C++20.
string(MAKE_C_IDENTIFIER "${HEADER}" name)
set(source ${CMAKE_CURRENT_BINARY_DIR}/older_standard_consumer_${name}.cpp)
file(WRITE ${source} "#include <${HEADER}>\nint main() {}\n")
execute_process(
  COMMAND ${COMPILER} -std=c++17 -fsyntax-only -I${INCLUDE} ${source}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "${HEADER} compiled as C++17")
endif()
string(REGEX MATCH "error:[^\n]*" first "${output}")
string(FIND "${first}" "orvanta needs C++20" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the first error is not the engine's own:\n${output}")
endif()
