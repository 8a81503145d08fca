# Project-local unixODBC configuration: both drivers and two DSNs on an
# embedded database file, under <build>/odbc. Point ODBCSYSINI and ODBCINI
# there; no system file is touched.
set(KV_ODBC_DIR ${CMAKE_BINARY_DIR}/odbc)
set(KV_DRIVER_W "Brindlex Solo for Progress 11 SQL-92 (Unicode)")
set(KV_DRIVER_A "Brindlex Solo for Progress 11 SQL-92")
file(MAKE_DIRECTORY ${KV_ODBC_DIR})
file(GENERATE OUTPUT ${KV_ODBC_DIR}/odbcinst.ini CONTENT "[ODBC]
Trace = No

[${KV_DRIVER_W}]
Description = Progress SQL-92 ODBC driver, Unicode
Driver = $<TARGET_FILE:kavrondelw>
Setup = $<TARGET_FILE:kavrondelw>
FileUsage = 1
Threading = 2

[${KV_DRIVER_A}]
Description = Progress SQL-92 ODBC driver, ANSI
Driver = $<TARGET_FILE:kavrondel>
Setup = $<TARGET_FILE:kavrondel>
FileUsage = 1
Threading = 2
")
file(GENERATE OUTPUT ${KV_ODBC_DIR}/odbc.ini CONTENT "[ODBC Data Sources]
kavrondel = ${KV_DRIVER_W}
kavrondel_a = ${KV_DRIVER_A}

[kavrondel]
Driver = ${KV_DRIVER_W}
Description = Embedded demo database (Unicode driver)
DatabaseName = ${KV_ODBC_DIR}/demo.db
HostName = localhost
Port = 0

[kavrondel_a]
Driver = ${KV_DRIVER_A}
Description = Embedded demo database (ANSI driver)
DatabaseName = ${KV_ODBC_DIR}/demo.db
HostName = localhost
Port = 0
")

set(KV_LSAN_SUPP ${PROJECT_SOURCE_DIR}/tests/lsan.supp)
# Iterations per thread of the shared-connection test: fewer under the
# sanitizers, which slow it tenfold.
if(KV_SANITIZE)
  set(KV_SHARED_ITERATIONS 1000)
else()
  set(KV_SHARED_ITERATIONS 10000)
endif()
set(KV_TEST_ENV
  "ODBCSYSINI=${KV_ODBC_DIR}"
  "ODBCINI=${KV_ODBC_DIR}/odbc.ini"
  "KV_ODBC_DIR=${KV_ODBC_DIR}"
  "KV_DRIVER_W=${KV_DRIVER_W}"
  "KV_DRIVER_A=${KV_DRIVER_A}"
  "KV_LIB_W=$<TARGET_FILE:kavrondelw>"
  "KV_LIB_A=$<TARGET_FILE:kavrondel>"
  "KV_SHARED_ITERATIONS=${KV_SHARED_ITERATIONS}"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:allocator_may_return_null=1"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "LSAN_OPTIONS=suppressions=${KV_LSAN_SUPP}:print_suppressions=0")
