# Each subsystem folder is one object library per character width:
#   <name>_w  compiled with DRV_UNICODE=1 (goes into libkavrondelw.so)
#   <name>_a  compiled with DRV_UNICODE=0 (goes into libkavrondel.so)
# The same sources are compiled twice; nothing is copied.
#
# Layers: a subsystem sees only the headers of what it USES. Each one gets an
# include root of its own, <build>/layers/<name>, holding a link to its own
# folder and to the folders (or header sets, below) it declares; there is no
# include path to libsrc as a whole. An #include "x/y.h" of a subsystem that
# is not declared fails to build. Subsystems are folders of libsrc/, or
# folders nested in one (FOLDER scrs/sql: a library below the one of its
# parent folder); USES names a nested folder by its path.
set_property(GLOBAL PROPERTY KV_SUBSYSTEMS "")

# The contract of the operation table: what the agent sees of the driver
# core (the table, the records and value layouts that cross it, the SQLSTATE
# rows, and the handle tables and option-value records it shares with the
# core). Granted with USES contract.
set(KV_HEADERS_contract
    driver/optable.h driver/optable.def driver/dataset.h driver/sqlstate.h driver/sqlstate_rows.def
    driver/handles.h driver/optvalue.h drv_pro9/drv_pro9.h)
# What the agent sees of the cursor library proper: the start-up install
# (USES scrs_install). Its services below the agent, the dataset toolkit and
# the SQL scanner and parser, are libraries of their own (scrs/dataset,
# scrs/sql).
set(KV_HEADERS_scrs_install scrs/scr_install.h)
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
  cmake_parse_arguments(KV "" "FOLDER" "SOURCES;LIBS;USES" ${ARGN})
  if(NOT KV_FOLDER)
    set(KV_FOLDER ${name})
  endif()
  kv_layer_root(${name} ${KV_FOLDER} "${KV_USES}" root)
  foreach(variant w a)
    set(t ${name}_${variant})
    add_library(${t} OBJECT ${KV_SOURCES})
    target_include_directories(${t} PUBLIC ${root} ${CMAKE_CURRENT_BINARY_DIR})
    # Format strings are checked everywhere; a format that is not a literal
    # must come from a checked table (the trace formats of calltable.def).
    target_compile_options(${t} PRIVATE -Wformat=2)
    if(variant STREQUAL "w")
      target_compile_definitions(${t} PUBLIC DRV_UNICODE=1)
    else()
      target_compile_definitions(${t} PUBLIC DRV_UNICODE=0)
    endif()
    # Link-only: the ESQL-92 library's headers come through the layer root.
    target_link_libraries(${t} PUBLIC $<LINK_ONLY:esql92> Threads::Threads ${MD_LIB} ${CMAKE_DL_LIBS} ${KV_LIBS})
  endforeach()
  # <name>_ws: the wide objects as an archive, so that a unit test links only
  # the subsystems it needs.
  add_library(${name}_ws STATIC $<TARGET_OBJECTS:${name}_w>)
  target_link_libraries(${name}_ws PUBLIC ${name}_w esql92 PkgConfig::SQLITE3)
  set_property(GLOBAL APPEND PROPERTY KV_SUBSYSTEMS ${name})
endfunction()

# kvcore_w / kvcore_a: every subsystem's objects in one static archive, for the
# unit tests; libkavrondelw.so / libkavrondel.so: the two deliverables.
function(kv_add_deliverables)
  get_property(subs GLOBAL PROPERTY KV_SUBSYSTEMS)
  foreach(variant w a)
    set(objs "")
    foreach(s ${subs})
      list(APPEND objs $<TARGET_OBJECTS:${s}_${variant}>)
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
    foreach(s ${subs})
      add_dependencies(kvcore_${variant} ${s}_${variant})
    endforeach()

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
