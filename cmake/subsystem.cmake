# Each subsystem folder is one object library per character width:
#   <name>_w  compiled with DRV_UNICODE=1 (goes into libkavrondelw.so)
#   <name>_a  compiled with DRV_UNICODE=0 (goes into libkavrondel.so)
# The same sources are compiled twice; nothing is copied.
set_property(GLOBAL PROPERTY KV_SUBSYSTEMS "")

function(kv_subsystem name)
  cmake_parse_arguments(KV "" "" "SOURCES;LIBS" ${ARGN})
  foreach(variant w a)
    set(t ${name}_${variant})
    add_library(${t} OBJECT ${KV_SOURCES})
    target_include_directories(${t} PUBLIC ${PROJECT_SOURCE_DIR}/libsrc ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    # Format strings are checked everywhere; a format that is not a literal
    # must come from a checked table (the trace formats of calltable.def).
    target_compile_options(${t} PRIVATE -Wformat=2)
    if(variant STREQUAL "w")
      target_compile_definitions(${t} PUBLIC DRV_UNICODE=1)
    else()
      target_compile_definitions(${t} PUBLIC DRV_UNICODE=0)
    endif()
    target_link_libraries(${t} PUBLIC esql92 PkgConfig::SQLITE3 Threads::Threads ${MD_LIB} ${CMAKE_DL_LIBS} ${KV_LIBS})
  endforeach()
  # <name>_ws: the wide objects as an archive, so that a unit test links only
  # the subsystems it needs.
  add_library(${name}_ws STATIC $<TARGET_OBJECTS:${name}_w>)
  target_link_libraries(${name}_ws PUBLIC ${name}_w)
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
    set_target_properties(${lib} PROPERTIES LINK_DEPENDS ${map})
  endforeach()
endfunction()
