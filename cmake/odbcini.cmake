# Project-local unixODBC configuration: both drivers and two DSNs on an
# embedded database file, under <build>/odbc. The build owns these two files
# and writes them again at every configure; a user's own data sources live in
# files of the user's (~/.odbc.ini, or the file ODBCINI names). No system
# file is touched.
set(KV_ODBC_DIR ${CMAKE_BINARY_DIR}/odbc)
set(KV_DRIVER_W "Brindlex Solo for Progress 11 SQL-92 (Unicode)")
set(KV_DRIVER_A "Brindlex Solo for Progress 11 SQL-92")
file(MAKE_DIRECTORY ${KV_ODBC_DIR})
set(kv_owned "# Written by the build at every configure: changes made here are lost.
# Data sources of your own go in ~/.odbc.ini or in a file of yours that
# ODBCINI names; see README.md, Configuration.
")
# The drivers' sections come from the template that cmake --install puts in
# place; here they name the libraries of this build.
set(KV_DRIVER_PATH_W "$<TARGET_LINKER_FILE:kavrondelw>")
set(KV_DRIVER_PATH_A "$<TARGET_LINKER_FILE:kavrondel>")
configure_file(${CMAKE_CURRENT_LIST_DIR}/odbcinst.ini.in ${CMAKE_BINARY_DIR}/odbcinst.ini.build @ONLY)
file(READ ${CMAKE_BINARY_DIR}/odbcinst.ini.build kv_drivers)
# Its comment is about the installed template.
string(REGEX REPLACE "#[^\n]*\n" "" kv_drivers "${kv_drivers}")
string(STRIP "${kv_drivers}" kv_drivers)
file(GENERATE OUTPUT ${KV_ODBC_DIR}/odbcinst.ini CONTENT "${kv_owned}
[ODBC]
Trace = No

${kv_drivers}")
file(GENERATE OUTPUT ${KV_ODBC_DIR}/odbc.ini CONTENT "${kv_owned}
[ODBC Data Sources]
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
# Where the test set-up makes the locale with a decimal comma
# (tests/setup/make_locale.sh, the test "test_locale").
set(KV_LOCPATH ${CMAKE_BINARY_DIR}/tests/locale)
# intercept_tls_get_addr=0: the sanitizer runtime's record of dynamic TLS
# blocks (those of a library loaded with dlopen, as unixODBC loads the
# driver) can hold a stale block in a process whose threads came and went,
# and the leak check at exit then stops with "Tracer caught signal 11" (seen
# in the processes that several-process tests start). Leaks are still found;
# only those dynamic TLS blocks are not scanned for pointers.
set(KV_TEST_ENV
  "ODBCSYSINI=${KV_ODBC_DIR}"
  "ODBCINI=${KV_ODBC_DIR}/odbc.ini"
  "KV_ODBC_DIR=${KV_ODBC_DIR}"
  "KV_DRIVER_W=${KV_DRIVER_W}"
  "KV_DRIVER_A=${KV_DRIVER_A}"
  "KV_LIB_W=$<TARGET_LINKER_FILE:kavrondelw>"
  "KV_LIB_A=$<TARGET_LINKER_FILE:kavrondel>"
  "KV_SHARED_ITERATIONS=${KV_SHARED_ITERATIONS}"
  "KV_LOCPATH=${KV_LOCPATH}"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:allocator_may_return_null=1:intercept_tls_get_addr=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "LSAN_OPTIONS=suppressions=${KV_LSAN_SUPP}:print_suppressions=0")
