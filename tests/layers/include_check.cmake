# Compiles a file that includes HEADER with ROOT as the only project include
# directory; fails when the header cannot be found (or does not compile).
file(WRITE ${OUT} "#include \"${HEADER}\"\n")
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -DDRV_UNICODE=1 -I${ROOT} ${OUT}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${HEADER} not available from ${ROOT}")
endif()
