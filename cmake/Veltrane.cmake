# Build conventions shared by every folder.
#
#   veltrane_library(NAME [DEPS dep...])
#     One static library from every *.cc in the calling folder except *_test.cc
#     and *_bench.cc, plus one GoogleTest binary NAME_test from the *_test.cc
#     files, registered with CTest.
#
# Tests get VELTRANE_SOURCE_DIR and VELTRANE_BINARY_DIR as compile definitions
# so that fixtures and built programs can be found from any working directory.

find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
if(VELTRANE_TESTS)
  find_package(GTest REQUIRED)
  enable_testing()
endif()

set(VELTRANE_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(VELTRANE_SANITIZE)
  set(VELTRANE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  add_compile_options(${VELTRANE_SANITIZER_FLAGS} -O1 -g)
  add_link_options(${VELTRANE_SANITIZER_FLAGS})
endif()
if(NOT CMAKE_BUILD_TYPE AND NOT VELTRANE_SANITIZE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()

set_property(GLOBAL PROPERTY VELTRANE_LIBRARIES "")

function(veltrane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  set(lib_sources ${all_sources})
  list(FILTER lib_sources EXCLUDE REGEX "_(test|bench)\\.cc$")
  set(test_sources ${all_sources})
  list(FILTER test_sources INCLUDE REGEX "_test\\.cc$")

  if(lib_sources)
    add_library(${name} STATIC ${lib_sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${VELTRANE_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} fmt::fmt Threads::Threads)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} fmt::fmt Threads::Threads)
  endif()
  set_property(GLOBAL APPEND PROPERTY VELTRANE_LIBRARIES ${name})

  if(VELTRANE_TESTS AND test_sources)
    add_executable(${name}_test ${test_sources})
    set_target_properties(${name}_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_options(${name}_test PRIVATE ${VELTRANE_WARNINGS})
    target_compile_definitions(${name}_test PRIVATE
      VELTRANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VELTRANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    target_link_libraries(${name}_test PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    add_test(NAME ${name}_test COMMAND ${name}_test WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties(${name}_test PROPERTIES ENVIRONMENT
      "VELTRANE_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELTRANE_BINARY_DIR=${CMAKE_BINARY_DIR};ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
  endif()
endfunction()

# An executable in build/bin from the given sources.
function(veltrane_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELTRANE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()
