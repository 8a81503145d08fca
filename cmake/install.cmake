# cmake --install [--prefix P]: both drivers, stripped, with their versioned
# SONAME (libkavrondelw.so.1 -> libkavrondelw.so.1.x.y, and the .so that
# odbcinst.ini names), in <prefix>/<KV_DRIVERDIR>; the template
# <prefix>/<datadir>/kavrondel/odbcinst.ini naming them where they were put,
# for odbcinst -i -d -f; and beside it the script uninstall with its record
# install_manifest.txt: every file that any install under this prefix put in
# place, and the folders those installs made. Each install adds to the record
# (install_manifest.txt of the build directory lists the last install only),
# so the script removes what every install left, older versions' drivers
# included, and then those folders when they are empty.
include(GNUInstallDirs)
# A tree configured when the default was written into the cache holds it as
# its value (lib/odbc, or the library folder's odbc): that is no choice of
# the user's, so it is dropped and the default below applies.
get_property(kv_help CACHE KV_INSTALL_DRIVERDIR PROPERTY HELPSTRING)
if(kv_help STREQUAL "Folder of the installed drivers, relative to the install prefix (or absolute)"
   AND (KV_INSTALL_DRIVERDIR STREQUAL "lib/odbc" OR KV_INSTALL_DRIVERDIR STREQUAL "${CMAKE_INSTALL_LIBDIR}/odbc"))
  unset(KV_INSTALL_DRIVERDIR CACHE)
endif()
set(KV_INSTALL_DRIVERDIR "" CACHE STRING
    "Folder of the installed drivers, relative to the install prefix (or absolute); empty: <libdir>/odbc")
# The default follows the library folder of the prefix the tree is configured
# for (lib/x86_64-linux-gnu on Debian for /usr), also when the prefix changes
# at a later configure.
if(KV_INSTALL_DRIVERDIR STREQUAL "")
  set(KV_DRIVERDIR "${CMAKE_INSTALL_LIBDIR}/odbc")
else()
  set(KV_DRIVERDIR "${KV_INSTALL_DRIVERDIR}")
endif()
option(KV_INSTALL_STRIP "cmake --install strips the drivers" ON)

set(kv_share "${CMAKE_INSTALL_DATADIR}/kavrondel")

# First, before anything is put in place: the folders this install makes,
# from each folder it writes into up to the first that exists (the prefix
# itself is not one of them). Paths are final ones, without DESTDIR. A staged
# install (DESTDIR) cannot tell which: its staging folder starts empty, while
# on the system the package goes to lib/, share/ and the driver folder are
# there already, shared with other packages. It records as made only the
# project's own folder, share/kavrondel.
install(CODE "
  set(kv_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  cmake_path(ABSOLUTE_PATH kv_prefix NORMALIZE)
  set(kv_made \"\")
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    foreach(kv_dir [[${KV_DRIVERDIR}]] [[${kv_share}]])
      cmake_path(ABSOLUTE_PATH kv_dir BASE_DIRECTORY \"\${kv_prefix}\" NORMALIZE)
      string(REGEX REPLACE \"(.)/$\" \"\\\\1\" kv_dir \"\${kv_dir}\")
      while(NOT EXISTS \"\${kv_dir}\" AND NOT kv_dir STREQUAL kv_prefix AND NOT kv_dir STREQUAL \"/\")
        list(APPEND kv_made \"\${kv_dir}/\")
        cmake_path(GET kv_dir PARENT_PATH kv_dir)
      endwhile()
    endforeach()
  else()
    set(kv_dir [[${kv_share}]])
    cmake_path(ABSOLUTE_PATH kv_dir BASE_DIRECTORY \"\${kv_prefix}\" NORMALIZE)
    string(REGEX REPLACE \"(.)/$\" \"\\\\1\" kv_dir \"\${kv_dir}\")
    list(APPEND kv_made \"\${kv_dir}/\")
  endif()
")

if(KV_INSTALL_STRIP)
  install(CODE "set(CMAKE_INSTALL_DO_STRIP 1)")
endif()
install(TARGETS kavrondelw kavrondel LIBRARY DESTINATION ${KV_DRIVERDIR})

# The template is written when installing: only then is the prefix known
# (cmake --install --prefix). Paths in it are final ones, without DESTDIR.
set(kv_template "${kv_share}/odbcinst.ini")
install(CODE "
  set(KV_DRIVER_W [[${KV_DRIVER_W}]])
  set(KV_DRIVER_A [[${KV_DRIVER_A}]])
  set(kv_dir [[${KV_DRIVERDIR}]])
  set(kv_out [[${kv_template}]])
  cmake_path(ABSOLUTE_PATH kv_dir BASE_DIRECTORY \"\${kv_prefix}\" NORMALIZE)
  cmake_path(ABSOLUTE_PATH kv_out BASE_DIRECTORY \"\${kv_prefix}\" NORMALIZE)
  set(KV_DRIVER_PATH_W \"\${kv_dir}/$<TARGET_LINKER_FILE_NAME:kavrondelw>\")
  set(KV_DRIVER_PATH_A \"\${kv_dir}/$<TARGET_LINKER_FILE_NAME:kavrondel>\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${kv_out}\")
  configure_file([[${CMAKE_CURRENT_LIST_DIR}/odbcinst.ini.in]] \"\$ENV{DESTDIR}\${kv_out}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${kv_out}\")
")

install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/uninstall.sh DESTINATION ${kv_share} RENAME uninstall)

# Last: the record, what it held before and what this install put in place
# (the record itself included) and made, one final path a line, folders
# ending in "/".
set(kv_record "${kv_share}/install_manifest.txt")
install(CODE "
  set(kv_out [[${kv_record}]])
  cmake_path(ABSOLUTE_PATH kv_out BASE_DIRECTORY \"\${kv_prefix}\" NORMALIZE)
  set(kv_file \"\$ENV{DESTDIR}\${kv_out}\")
  set(kv_lines \"\")
  if(EXISTS \"\${kv_file}\")
    file(STRINGS \"\${kv_file}\" kv_lines REGEX \"^[^#]\")
  endif()
  # CMake lists installed files by their final paths; one that carries
  # DESTDIR loses it here.
  set(kv_staged \"\$ENV{DESTDIR}\")
  string(LENGTH \"\${kv_staged}\" kv_n)
  foreach(kv_path \${CMAKE_INSTALL_MANIFEST_FILES})
    string(FIND \"\${kv_path}\" \"\${kv_staged}/\" kv_at)
    if(kv_n GREATER 0 AND kv_at EQUAL 0)
      string(SUBSTRING \"\${kv_path}\" \${kv_n} -1 kv_path)
    endif()
    list(APPEND kv_lines \"\${kv_path}\")
  endforeach()
  list(APPEND kv_lines \"\${kv_out}\" \${kv_made})
  list(REMOVE_DUPLICATES kv_lines)
  list(SORT kv_lines)
  list(JOIN kv_lines \"\\n\" kv_text)
  message(STATUS \"Installing: \${kv_file}\")
  file(WRITE \"\${kv_file}\" \"# Written by cmake --install: what the installs under this prefix put in place
# and the folders they made (ending in /); the script uninstall beside it
# removes them.
\${kv_text}
\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${kv_out}\")
")
