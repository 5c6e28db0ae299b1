# Precompiled headers: the standard library headers (and for the test programs the test
# framework) are most of what a unit parses. Every library shares one precompiled header (the
# platform families, which export everything, one of their own) and every test program another,
# each built once by a target of its own with the same flags.
# ZT_PCH=OFF builds without them.

# zt_targets_below(<dir> <out>): every target defined in <dir> and the folders below it.
function(zt_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    zt_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# zt_precompile_headers(): call once every target exists. A precompiled header is used only by
# units compiled as its own (position-independent code for libraries, position-independent
# executables for programs) and without macros of their own that it was built with, hence
# the two owners without definitions.
function(zt_precompile_headers)
  set(pch ${CMAKE_SOURCE_DIR}/cmake/pch)
  zt_targets_below(${CMAKE_SOURCE_DIR} targets)
  add_library(zt_pch_library OBJECT EXCLUDE_FROM_ALL ${pch}/pch.cpp)
  target_precompile_headers(zt_pch_library PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${pch}/std.h>")
  # The platform families export everything: a header precompiled with hidden visibility would
  # give the C library's types in it hidden visibility inside their exported classes.
  add_library(zt_pch_exported OBJECT EXCLUDE_FROM_ALL ${pch}/pch.cpp)
  set_target_properties(zt_pch_exported PROPERTIES CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
  target_precompile_headers(zt_pch_exported PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${pch}/std.h>")
  if(TARGET GTest::gtest)
    add_executable(zt_pch_test EXCLUDE_FROM_ALL ${pch}/pch.cpp)
    target_link_libraries(zt_pch_test PRIVATE GTest::gtest)
    target_precompile_headers(zt_pch_test PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${pch}/test.h>")
  endif()
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(NOT sources)
      continue()
    endif()
    get_target_property(libs ${target} LINK_LIBRARIES)
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$" AND visibility STREQUAL "default")
      target_precompile_headers(${target} REUSE_FROM zt_pch_exported)
    elseif(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      target_precompile_headers(${target} REUSE_FROM zt_pch_library)
    elseif(type STREQUAL "EXECUTABLE" AND TARGET zt_pch_test AND libs AND "GTest::gtest" IN_LIST libs)
      target_precompile_headers(${target} REUSE_FROM zt_pch_test)
    endif()
  endforeach()
endfunction()
