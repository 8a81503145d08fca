# Each subsystem folder goes into both drivers. Its sources that name the
# character width (DRV_UNICODE) are compiled once per width, the others once
# for both:
#   <name>_c  the sources that do not name it, without DRV_UNICODE (their
#             objects go into both drivers)
#   <name>_w  the sources that name it, with DRV_UNICODE=1 (libkavrondelw.so)
#   <name>_a  the same sources with DRV_UNICODE=0 (libkavrondel.so)
# A target is made only when it has sources. Which sources name the width is
# read when the tree is configured; the shared objects are compiled with
# -Werror=undef, so a source (or a header it includes) that tests the width
# without being listed fails to build instead of silently taking one of them
# (configure again: the source then moves to <name>_w and <name>_a).
#
# Layers: a subsystem sees only the headers of what it USES. Each one gets an
# include root of its own, <build>/layers/<name>, holding a link to its own
# folder and to the folders (or header sets, below) it declares; there is no
# include path to libsrc as a whole. An #include "x/y.h" of a subsystem that
# is not declared fails to build. Subsystems are folders of libsrc/ (FOLDER
# names another folder than the subsystem's name); USES names a folder or a
# header set below.
set_property(GLOBAL PROPERTY KV_SUBSYSTEMS "")

# The contract of the operation table: what the agent sees of the driver
# core (the table, the records and value layouts that cross it, the SQLSTATE
# rows, and the handle tables and option-value records it shares with the
# core). Granted with USES contract.
set(KV_HEADERS_contract
    driver/optable.h driver/optable.def driver/dataset.h driver/sqlstate.h driver/sqlstate_rows.def
    driver/handles.h driver/optvalue.h drv_pro9/drv_pro9.h)
# What a subsystem beside the driver core sees of it: driver/driver.h (the
# handle records, handle tables, locks, the dispatcher), not connection
# set-up (driver/conn.h). Granted with USES driver_records.
set(KV_HEADERS_driver_records driver/driver.h driver/handles.h driver/calls.h driver/calltable.def)
# What the agent sees of the cursor library: the start-up install (USES
# scrs_install). The services below the agent, the dataset toolkit and the
# SQL scanner and parser, are folders of their own (libsrc/dataset,
# libsrc/sqlparse).
set(KV_HEADERS_scrs_install scrs/scr_install.h)
# What the statement layer and the driver core see of the cursor library:
# its one public header (USES scrs_api), not its records, kinds or parts.
set(KV_HEADERS_scrs_api scrs/scrs.h scrs/scr_install.h)
# The ESQL-92 client interface, as the agent sees it (USES esql92_api): the
# interface header and the bound-type rule both sides share; nothing of the
# library's inside (esql_int.h and the rest).
set(KV_HEADERS_esql92_api esql92/esql92.h esql92/bound_type.h)

# Links libsrc/<folder> into the root, making the parent folders of a nested
# one; nothing when a parent is linked already (it holds the folder).
function(kv_link_folder root folder)
  string(REPLACE "/" ";" parts ${folder})
  set(at "")
  foreach(p ${parts})
    if(at STREQUAL "")
      set(at ${p})
    else()
      set(at ${at}/${p})
    endif()
    if(IS_SYMLINK ${root}/${at})
      return()
    endif()
  endforeach()
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/libsrc/${folder} ${root}/${folder} SYMBOLIC)
endfunction()

function(kv_layer_root name folder uses out)
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  set(folders ${folder})
  set(sets "")
  foreach(u ${uses})
    if(DEFINED KV_HEADERS_${u})
      list(APPEND sets ${u})
    elseif(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/libsrc/${u})
      list(APPEND folders ${u})
    else()
      message(FATAL_ERROR "subsystem ${name} uses ${u}: neither a folder of libsrc nor a header set")
    endif()
  endforeach()
  # Outer folders first, so that a nested one inside a linked folder is
  # not linked again.
  list(SORT folders)
  foreach(f ${folders})
    kv_link_folder(${root} ${f})
  endforeach()
  foreach(s ${sets})
    foreach(h ${KV_HEADERS_${s}})
      get_filename_component(dir ${h} DIRECTORY)
      if(NOT IS_SYMLINK ${root}/${dir} AND NOT EXISTS ${root}/${h})
        file(MAKE_DIRECTORY ${root}/${dir})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/libsrc/${h} ${root}/${h} SYMBOLIC)
      endif()
    endforeach()
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

function(kv_subsystem name)
  cmake_parse_arguments(KV "" "FOLDER" "SOURCES;LIBS;USES;DEPENDS" ${ARGN})
  if(NOT KV_FOLDER)
    set(KV_FOLDER ${name})
  endif()
  kv_layer_root(${name} ${KV_FOLDER} "${KV_USES}" root)
  # Generated sources do not exist yet: they name no width.
  set(shared "")
  set(per_width "")
  foreach(src ${KV_SOURCES})
    set(hits "")
    if(EXISTS ${src})
      file(STRINGS ${src} hits REGEX "DRV_UNICODE" LIMIT_COUNT 1)
    endif()
    if(hits)
      list(APPEND per_width ${src})
    else()
      list(APPEND shared ${src})
    endif()
  endforeach()
  set(targets "")
  if(shared)
    add_library(${name}_c OBJECT ${shared})
    target_compile_options(${name}_c PRIVATE -Werror=undef)
    list(APPEND targets ${name}_c)
  endif()
  if(per_width)
    add_library(${name}_w OBJECT ${per_width})
    add_library(${name}_a OBJECT ${per_width})
    target_compile_definitions(${name}_w PUBLIC DRV_UNICODE=1)
    target_compile_definitions(${name}_a PUBLIC DRV_UNICODE=0)
    list(APPEND targets ${name}_w ${name}_a)
  endif()
  foreach(t ${targets})
    target_include_directories(${t} PUBLIC ${root} ${CMAKE_CURRENT_BINARY_DIR})
    # Format strings are checked everywhere; a format that is not a literal
    # must come from a checked table (the trace formats of calltable.def).
    target_compile_options(${t} PRIVATE -Wformat=2)
    # Link-only: the ESQL-92 library's headers come through the layer root.
    target_link_libraries(${t} PUBLIC $<LINK_ONLY:esql92> Threads::Threads ${MD_LIB} ${CMAKE_DL_LIBS} ${KV_LIBS})
    if(KV_DEPENDS)
      add_dependencies(${t} ${KV_DEPENDS})
    endif()
  endforeach()
  # The object targets of each driver: the shared ones and its width's.
  foreach(variant w a)
    set(mine "")
    if(shared)
      list(APPEND mine ${name}_c)
    endif()
    if(per_width)
      list(APPEND mine ${name}_${variant})
    endif()
    set_property(GLOBAL PROPERTY KV_OBJECTS_${name}_${variant} ${mine})
  endforeach()
  # <name>_ws: the wide driver's objects as an archive, so that a unit test
  # links only the subsystems it needs (and is compiled as the wide driver).
  get_property(wide GLOBAL PROPERTY KV_OBJECTS_${name}_w)
  set(objs "")
  foreach(t ${wide})
    list(APPEND objs $<TARGET_OBJECTS:${t}>)
  endforeach()
  add_library(${name}_ws STATIC ${objs})
  target_link_libraries(${name}_ws PUBLIC ${wide} esql92 PkgConfig::SQLITE3)
  target_compile_definitions(${name}_ws INTERFACE DRV_UNICODE=1)
  set_property(GLOBAL APPEND PROPERTY KV_SUBSYSTEMS ${name})
endfunction()

# kvcore_w / kvcore_a: every subsystem's objects in one static archive, for the
# unit tests; libkavrondelw.so / libkavrondel.so: the two deliverables.
function(kv_add_deliverables)
  get_property(subs GLOBAL PROPERTY KV_SUBSYSTEMS)
  foreach(variant w a)
    set(objs "")
    set(deps "")
    foreach(s ${subs})
      get_property(ts GLOBAL PROPERTY KV_OBJECTS_${s}_${variant})
      foreach(t ${ts})
        list(APPEND objs $<TARGET_OBJECTS:${t}>)
        list(APPEND deps ${t})
      endforeach()
    endforeach()
    add_library(kvcore_${variant} STATIC ${objs})
    target_include_directories(kvcore_${variant} PUBLIC ${PROJECT_SOURCE_DIR}/libsrc)
    if(variant STREQUAL "w")
      target_compile_definitions(kvcore_${variant} PUBLIC DRV_UNICODE=1)
      set(lib kavrondelw)
    else()
      target_compile_definitions(kvcore_${variant} PUBLIC DRV_UNICODE=0)
      set(lib kavrondel)
    endif()
    target_link_libraries(kvcore_${variant} PUBLIC esql92 PkgConfig::SQLITE3 Threads::Threads ${MD_LIB} ${CMAKE_DL_LIBS})
    add_dependencies(kvcore_${variant} ${deps})

    add_library(${lib} SHARED ${objs})
    set(map ${PROJECT_SOURCE_DIR}/libsrc/driver/exports_${variant}.map)
    target_link_libraries(${lib} PRIVATE esql92 PkgConfig::SQLITE3 Threads::Threads ${MD_LIB} ${CMAKE_DL_LIBS})
    target_link_options(${lib} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
    # libkavrondelw.so.1 -> libkavrondelw.so.1.1.0; the .so link beside them
    # is the name odbcinst.ini gives.
    set_target_properties(${lib} PROPERTIES LINK_DEPENDS ${map} VERSION ${PROJECT_VERSION}
                                            SOVERSION ${PROJECT_VERSION_MAJOR})
  endforeach()
endfunction()
