# Runs bison on the statement grammar and fails unless it reports exactly the
# expected numbers of conflicts (bison itself pins reduce/reduce counts only
# for GLR parsers). Arguments: BISON, INPUT, OUTPUT, DEFINES, EXPECT_SR,
# EXPECT_RR.
execute_process(
  COMMAND ${BISON} -Wall --defines=${DEFINES} -o ${OUTPUT} ${INPUT}
  RESULT_VARIABLE rc
  ERROR_VARIABLE report)
set(sr 0)
set(rr 0)
if(report MATCHES "([0-9]+) shift/reduce conflict")
  set(sr ${CMAKE_MATCH_1})
endif()
if(report MATCHES "([0-9]+) reduce/reduce conflict")
  set(rr ${CMAKE_MATCH_1})
endif()
if(NOT rc EQUAL 0 OR NOT sr EQUAL EXPECT_SR OR NOT rr EQUAL EXPECT_RR)
  file(REMOVE ${OUTPUT} ${DEFINES})
  message(FATAL_ERROR "${report}\nscsql grammar: ${sr} shift/reduce and ${rr} reduce/reduce conflicts; "
                      "expected ${EXPECT_SR} and ${EXPECT_RR}")
endif()
