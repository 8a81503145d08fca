# cmake --install [--prefix P]: both drivers, stripped, with their versioned
# SONAME (libkavrondelw.so.1 -> libkavrondelw.so.1.x.y, and the .so that
# odbcinst.ini names), in <prefix>/<KV_INSTALL_DRIVERDIR>; and the template
# <prefix>/<datadir>/kavrondel/odbcinst.ini naming them where they were put,
# for odbcinst -i -d -f. Every file goes into install_manifest.txt of the
# build directory (the README's Uninstall removes what it lists).
include(GNUInstallDirs)
set(KV_INSTALL_DRIVERDIR "${CMAKE_INSTALL_LIBDIR}/odbc" CACHE STRING
    "Folder of the installed drivers, relative to the install prefix (or absolute)")
option(KV_INSTALL_STRIP "cmake --install strips the drivers" ON)

if(KV_INSTALL_STRIP)
  install(CODE "set(CMAKE_INSTALL_DO_STRIP 1)")
endif()
install(TARGETS kavrondelw kavrondel LIBRARY DESTINATION ${KV_INSTALL_DRIVERDIR})

# The template is written when installing: only then is the prefix known
# (cmake --install --prefix). Paths in it are final ones, without DESTDIR.
set(kv_template "${CMAKE_INSTALL_DATADIR}/kavrondel/odbcinst.ini")
install(CODE "
  set(KV_DRIVER_W [[${KV_DRIVER_W}]])
  set(KV_DRIVER_A [[${KV_DRIVER_A}]])
  set(kv_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(kv_dir [[${KV_INSTALL_DRIVERDIR}]])
  set(kv_out [[${kv_template}]])
  cmake_path(ABSOLUTE_PATH kv_prefix NORMALIZE)
  cmake_path(ABSOLUTE_PATH kv_dir BASE_DIRECTORY \"\${kv_prefix}\" NORMALIZE)
  cmake_path(ABSOLUTE_PATH kv_out BASE_DIRECTORY \"\${kv_prefix}\" NORMALIZE)
  set(KV_DRIVER_PATH_W \"\${kv_dir}/$<TARGET_LINKER_FILE_NAME:kavrondelw>\")
  set(KV_DRIVER_PATH_A \"\${kv_dir}/$<TARGET_LINKER_FILE_NAME:kavrondel>\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${kv_out}\")
  configure_file([[${CMAKE_CURRENT_LIST_DIR}/odbcinst.ini.in]] \"\$ENV{DESTDIR}\${kv_out}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}\${kv_out}\")
")
