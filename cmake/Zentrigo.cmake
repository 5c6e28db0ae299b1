# Build helpers shared by every module.

# zt_platform_family(<family> [STATIC] [DEPS <targets>...] [LIBS <libs>...])
# A library platform_<family> (alias platform::<family>) from src/*.cpp with the public
# headers in include/. A family is a shared library exporting its whole surface, as the
# designed platform's system libraries are: every deliverable of a process then shares one
# clock, one handle table and one memory table, so a block or handle made in one library
# can be used or freed in another. STATIC is for test support only.
function(zt_platform_family family)
  cmake_parse_arguments(ARG "STATIC" "" "DEPS;LIBS" ${ARGN})
  # A family's sources may stand in folders by concern below src/.
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*/*.cpp)
  if(ARG_STATIC)
    add_library(platform_${family} STATIC ${sources})
  else()
    add_library(platform_${family} SHARED ${sources})
    set_target_properties(platform_${family} PROPERTIES
      CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF OUTPUT_NAME zt${family})
  endif()
  add_library(platform::${family} ALIAS platform_${family})
  target_include_directories(platform_${family} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(platform_${family} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_LIBS})
endfunction()

# zt_test_paths(<target> NAME=value...)
# Paths a test program finds at run time through zt::testing::BuildPath, written to
# "<program>.paths" beside it; values may be generator expressions such as $<TARGET_FILE:...>.
# Compiled in, they would tie every test unit to its checkout and defeat the compiler cache.
function(zt_test_paths target)
  get_target_property(listed ${target} ZT_TEST_PATHS)
  if(NOT listed)
    file(GENERATE OUTPUT "$<TARGET_FILE:${target}>.paths"
      CONTENT "$<JOIN:$<TARGET_GENEX_EVAL:${target},$<TARGET_PROPERTY:${target},ZT_TEST_PATHS>>,\n>\n")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY ZT_TEST_PATHS ${ARGN})
endfunction()

# zt_test_batches(<out-var> <target> <sources>...)
# Test files compile in batches of eight: each batch instantiates the test framework's and the
# standard library's templates once instead of once a file, which halves the test programs' compile
# time. Each file keeps its helpers in a namespace of its own so that a batch can hold any files.
# A batch includes its files by paths relative to itself, so that its text, and with it the
# compiler cache's entry, is the same in every clone (CMake's own batches name absolute paths).
function(zt_test_batches out target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches)
  set(batches)
  set(text "")
  set(count 0)
  list(LENGTH ARGN total)
  set(seen 0)
  foreach(source IN LISTS ARGN)
    file(RELATIVE_PATH relative ${dir} ${source})
    string(APPEND text "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR seen "${seen} + 1")
    if(count EQUAL 8 OR seen EQUAL total)
      list(LENGTH batches index)
      set(batch ${dir}/batch_${index}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "${text}" @ONLY)
      list(APPEND batches ${batch})
      set(text "")
      set(count 0)
    endif()
  endforeach()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

# zt_module_tests(<module> [FOLDERS <concern>...] [LIBS <targets>...])
# One test executable <module>_tests from tests/*.cpp and tests/<concern>/*.cpp, where the tests
# mirror the concern folders of src/ (the fixtures they share stay in tests/). Suites whose name
# contains "Integration" are labelled integration, all others unit.
function(zt_module_tests module)
  if(NOT ZT_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "FOLDERS;LIBS" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  foreach(folder IN LISTS ARG_FOLDERS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/tests/${folder}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  if(NOT sources)
    return()
  endif()
  # A build that runs a few suites compiles only their files; the program stays (without
  # tests of its own) for the module's settings on it.
  if(ZT_TEST_SOURCES_MATCHING)
    list(FILTER sources INCLUDE REGEX "${ZT_TEST_SOURCES_MATCHING}")
  endif()
  set(target ${module}_tests)
  zt_test_batches(batches ${target} ${sources} ${CMAKE_SOURCE_DIR}/platform/testing/headless/headless.cpp)
  add_executable(${target} ${batches})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} platform::testing GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_FOLDERS)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
  # Where a test finds its data and may write its output: read at run time, and the output
  # folder also in the environment for the shared test support (one value: the discovery
  # script cannot carry a list in ENVIRONMENT).
  zt_test_paths(${target} TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR} TEST_BINARY_DIR=${CMAKE_CURRENT_BINARY_DIR})
  set(env "ZT_TEST_BINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}")
  gtest_discover_tests(${target}
    TEST_FILTER "-*Integration*"
    PROPERTIES LABELS unit ENVIRONMENT "${env}" TIMEOUT 300
    DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${target}
    TEST_FILTER "*Integration*"
    PROPERTIES LABELS integration ENVIRONMENT "${env}" TIMEOUT 600
    DISCOVERY_TIMEOUT 60)
endfunction()

# The version every deliverable reports unless its own record says otherwise.
set(ZT_PRODUCT_VERSION "1.0.0.0" CACHE STRING "Product version a.b.c.d written into version records")

# zt_version_record(<target> [VERSION a.b.c.d] [PRODUCT_VERSION a.b.c.d])
# Writes "<file of target>.version" beside the target's output, the record the platform's
# GetFileVersionInfo reads. VERSION defaults to ZT_PRODUCT_VERSION, PRODUCT_VERSION to VERSION.
function(zt_version_record target)
  cmake_parse_arguments(ARG "" "VERSION;PRODUCT_VERSION" "" ${ARGN})
  if(NOT ARG_VERSION)
    set(ARG_VERSION ${ZT_PRODUCT_VERSION})
  endif()
  if(NOT ARG_PRODUCT_VERSION)
    set(ARG_PRODUCT_VERSION ${ARG_VERSION})
  endif()
  foreach(v ${ARG_VERSION} ${ARG_PRODUCT_VERSION})
    if(NOT v MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
      message(FATAL_ERROR "zt_version_record(${target}): '${v}' is not a.b.c.d")
    endif()
  endforeach()
  file(GENERATE OUTPUT "$<TARGET_FILE:${target}>.version"
    CONTENT "FileVersion=${ARG_VERSION}\nProductVersion=${ARG_PRODUCT_VERSION}\n")
endfunction()
