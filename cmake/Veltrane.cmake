# Build conventions shared by every folder.
#
#   veltrane_library(NAME [DEPS dep...] [PRIVATE_DEPS dep...] [TEST_DEPS dep...])
#     One static library from every *.cc in the calling folder except *_test.cc
#     and *_bench.cc, plus one GoogleTest binary NAME_test from the *_test.cc
#     files, registered with CTest. PRIVATE_DEPS are for a folder's internal
#     folders: linked into it, not handed on to its users.
#
# Tests find fixtures and built programs from any working directory through
# platform/testutil/paths.h; the folders are compiled into that library
# alone, so a test's own objects are alike in every checkout.

# Packages' targets are seen from every folder, so that a program linked
# whole (veltrane_link_whole) can name what its libraries link.
set(CMAKE_FIND_PACKAGE_TARGETS_GLOBAL ON)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)

# Most runs of the program are short, so loading it is most of their cost:
# each shared library adds a file to map and symbols to bind. Optimised
# builds therefore take the archives Debian ships for static linking (and
# fmt and the C++ runtime built in), leaving only the C library and a few
# small C libraries to the loader. Sanitised builds stay dynamic.
if(VELTRANE_SANITIZE)
  set(static_default OFF)
else()
  set(static_default ON)
endif()
option(VELTRANE_STATIC_DEPS "Link the libraries with static archives where they exist" ${static_default})
set(VELTRANE_FMT fmt::fmt)
if(VELTRANE_STATIC_DEPS)
  list(PREPEND CMAKE_FIND_LIBRARY_SUFFIXES .a)
  # A folder configured before static linking was chosen has found shared
  # libraries; they are looked up again wherever an archive stands beside
  # them, so that no C++ library brings a second C++ runtime in.
  get_cmake_property(cached CACHE_VARIABLES)
  foreach(var IN LISTS cached)
    get_property(type CACHE ${var} PROPERTY TYPE)
    if(type STREQUAL "FILEPATH" AND "${${var}}" MATCHES "^(.*)\\.so$")
      if(EXISTS "${CMAKE_MATCH_1}.a")
        unset(${var} CACHE)
      endif()
    endif()
  endforeach()
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  set(ZLIB_USE_STATIC_LIBS TRUE)
  set(VELTRANE_FMT fmt::fmt-header-only)
  # Every C++ library linked in comes from an archive, so the C++ runtime
  # is built in as well. ICU, the one C++ library with only a shared form
  # worth having (its data is 30 MB), is opened on first use and brings
  # the shared runtime with it then (platform/unicode/icu_api.h).
  add_link_options(-static-libstdc++ -static-libgcc)
endif()
if(NOT VELTRANE_SANITIZE)
  # Unused functions and data are dropped, so the code a run touches sits on
  # fewer pages; compact relative relocations leave fewer pages to read and
  # write at load.
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" VELTRANE_HAVE_RELR)
  add_link_options(-Wl,-O1 -Wl,--as-needed)
  # Full RELRO: every symbol is bound at load and the tables of pointers
  # the loader fills become read-only before the program runs.
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  if(VELTRANE_HAVE_RELR)
    add_link_options(-Wl,-z,pack-relative-relocs)
  endif()
endif()
if(VELTRANE_TESTS)
  find_package(GTest REQUIRED)
  enable_testing()
endif()

set(VELTRANE_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# GCC 12 warns of overlapping copies inside libstdc++'s own inlined string
# code in optimised builds, hundreds of times and never about our code (a
# false positive that GCC 13 no longer gives); only that compiler is told to
# keep quiet, so that a real warning stands out.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND VELTRANE_WARNINGS -Wno-restrict)
  # At -O2 and above it also takes members of std::optional, std::expected
  # and short strings assigned through inlined libstdc++ code for unset
  # (a known false positive of GCC 12): the optimised builds of that
  # compiler leave it out.
  list(APPEND VELTRANE_WARNINGS $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Wno-maybe-uninitialized>)
endif()
# libstdc++ 12 offers std::expected only where __cpp_concepts says 202002;
# clang 16 to 18 implement what it needs but still say 201907, so they are
# told the level they support, which lets them build with the sanitizers
# and fuzzers of their own.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 16
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options(-Wno-macro-redefined -D__cpp_concepts=202002L)
endif()
# A sanitised build must fit on a machine with little disk to spare: with
# full debug information and every test binary linking its own copy of the
# libraries under the sanitizers, it took 9 GB. So it keeps line tables only
# (enough for sanitizer reports and backtraces with file and line; pass -g for
# more), compresses them, and links each library as a shared object that the
# test binaries and tools share: about 1.4 GB. Fuzzing builds stay static.
set(VELTRANE_DEBUG_INFO "-g1" CACHE STRING "Debug-information flag for sanitised builds")
if(VELTRANE_SANITIZE AND NOT VELTRANE_FUZZ)
  set(shared_default ON)
else()
  set(shared_default OFF)
endif()
option(VELTRANE_SHARED_LIBS "Link each library as a shared object" ${shared_default})
if(VELTRANE_SANITIZE)
  set(VELTRANE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  # Unoptimised, except for fuzzing, whose harnesses must run fast. Still
  # instrumented by both sanitizers, the tree builds in a fifth less
  # compiler time than at -O1 (in batches, 3,588 CPU seconds against
  # 4,587), and the tests, whose time is mostly the sanitised program
  # starting, take no longer.
  if(VELTRANE_FUZZ)
    set(VELTRANE_SANITIZE_OPT -O1)
  else()
    set(VELTRANE_SANITIZE_OPT -O0)
  endif()
  add_compile_options(${VELTRANE_SANITIZER_FLAGS} ${VELTRANE_SANITIZE_OPT} ${VELTRANE_DEBUG_INFO} -gz)
  add_link_options(${VELTRANE_SANITIZER_FLAGS} -gz)
endif()
if(NOT CMAKE_BUILD_TYPE AND NOT VELTRANE_SANITIZE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()

set_property(GLOBAL PROPERTY VELTRANE_LIBRARIES "")

# Seconds the longest test binaries took in a run on 2 cores. CTest starts
# tests in the order of their cost, which it learns from earlier runs; a
# clean clone has none, so the longest binaries, declared late, started
# last and ran alone while the other core had nothing left to do (about two
# minutes of a CI run on 2 cores). A test not listed is taken as short.
set(VELTRANE_TEST_COSTS
  pkg_command_test=555 pkg_command_resources_workloads_test=140 pkg_command_resources_testruns_test=137
  pkg_command_resources_testcases_test=125 pkg_command_resources_trials_test=60
  pkg_command_resources_experiments_test=54 pkg_command_resources_recommendations_test=47
  pkg_command_resources_clusters_test=43 platform_yaml_test=36 pkg_command_resources_datasources_test=25
  platform_kyaml_test=25 gather_test=25 pkg_command_resources_testrunshareurl_test=23 tessold_gather_test=18)
# veltrane_test_cost(TEST): gives TEST its cost from VELTRANE_TEST_COSTS.
function(veltrane_test_cost test)
  foreach(entry ${VELTRANE_TEST_COSTS})
    if(entry MATCHES "^${test}=([0-9]+)$")
      set_tests_properties(${test} PROPERTIES COST ${CMAKE_MATCH_1})
    endif()
  endforeach()
endfunction()

# A sanitised build spends about half its time reading the same standard,
# fmt and GoogleTest headers again in every unit. There it reads them once:
# the first library and the first test binary precompile them, and every
# other library and test binary reuses their header (the flags are the same
# in all libraries, and in all test binaries, once the libraries' export
# macro, which no code reads, is dropped). Optimised and fuzzing builds are
# left as they are.
if(VELTRANE_SANITIZE AND NOT VELTRANE_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(pch_default ON)
else()
  set(pch_default OFF)
endif()
option(VELTRANE_PCH "Precompile the common headers (sanitised builds)" ${pch_default})
# Without precompiled headers a compiler cache can serve the build (ccache
# refuses a unit that reads one).
set(VELTRANE_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <expected> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <set> <span> <sstream> <string> <string_view>
  <thread> <unordered_map> <utility> <variant> <vector> <fmt/format.h>)
set_property(GLOBAL PROPERTY VELTRANE_PCH_LIBRARY "")
set_property(GLOBAL PROPERTY VELTRANE_PCH_TEST "")

# Unity builds: with VELTRANE_UNITY, a sanitised build compiles each
# library's sources, and each test binary's, in batches, one unit including
# several sources, so that the headers are read, and their inline code
# instrumented and compiled, once a batch instead of once a file. Test
# binaries take larger batches than the libraries (16 sources against 8).
# Optimised builds always compile file by file, so that what the benchmarks
# measure does not change. A file that gives a name internal linkage (an
# anonymous namespace or static) which a sibling in the same target also
# defines cannot share a batch with it; it is listed below and compiled
# alone. A new clash shows as a redefinition error in a
# Unity/unity_N_cxx.cxx unit: rename the helper, or list the file here.
# scripts/build and scripts/fuzz (CI's builds) turn it on; a tree configured
# by hand keeps one unit a file unless asked, for the quickest rebuild of one
# edit.
option(VELTRANE_UNITY "Compile each target's sources in batches (sanitised builds)" OFF)
if(NOT VELTRANE_SANITIZE)
  set(VELTRANE_UNITY OFF)
endif()
if(VELTRANE_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC warns of a class whose member's type is file-local when the class is
  # defined outside the unit's main file; in a batch, every source is.
  list(APPEND VELTRANE_WARNINGS -Wno-subobject-linkage)
endif()
set(VELTRANE_UNITY_BATCH_LIBRARY 8 CACHE STRING "Library sources per unity batch")
set(VELTRANE_UNITY_BATCH_TEST 16 CACHE STRING "Test sources per unity batch")
set(VELTRANE_UNITY_SKIP
  ambrell/pkg/command/parse_config_test.cc
  ambrell/pkg/config/file_test.cc
  ambrell/pkg/config/parse_test.cc
  ambrell/pkg/ht/error.cc
  benchvale-controller/pkg/experiment/trial_test.cc
  benchvale-sdk/pkg/command/trials.cc
  pkg/command/apply.cc
  pkg/command/auth_test.cc
  pkg/command/command_test.cc
  pkg/command/fix_test.cc
  pkg/command/internal/perftestcmd/data_sources.cc
  pkg/command/internal/perftestcmd/test_runs.cc
  pkg/command/internal/shared/output_test.cc
  pkg/command/login_test.cc
  pkg/command/patch.cc
  pkg/command/resources/recommendations/create.cc
  pkg/command/resources/workloads/bulk_edit_test.cc
  pkg/command/resources/workloads/delete.cc
  pkg/command/resources/workloads/get.cc
  pkg/command/root_test.cc
  pkg/veltrane/authorization_test.cc
  pkg/veltrane/perftest/test_runs.cc
  platform/cli/command.cc
  platform/cli/doc_markdown.cc
  platform/cli/doc_test.cc
  platform/core/duration_test.cc
  platform/core/format_float_test.cc
  platform/core/quote_test.cc
  platform/cron/describe.cc
  platform/cron/expression_test.cc
  platform/crypto/aes_gcm.cc
  platform/crypto/aes_gcm_test.cc
  platform/http/client.cc
  platform/json/reader_test.cc
  platform/yaml/fault_inputs_test.cc
  platform/yaml/roundtrip_test.cc
  tessold/pkg/jsonnet/jsonnet_reader.cc
  tessold/pkg/readers/file_reader.cc
  tessold/pkg/writer/env_writer_test.cc
  tests/fakes/service/authorization.cc
  tests/fakes/service/recommendations.cc
  veltrane-sdk/v4/pkg/model/matcher_test.cc
  veltrane-sdk/v4/pkg/model/recommendation_test.cc)

# Compiles target's sources in unity batches of its kind (LIBRARY or TEST).
function(veltrane_unity target kind)
  if(NOT VELTRANE_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
    UNITY_BUILD_BATCH_SIZE ${VELTRANE_UNITY_BATCH_${kind}})
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    if(relative IN_LIST VELTRANE_UNITY_SKIP)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Gives target the precompiled headers of its kind (LIBRARY or TEST): the
# first target of a kind makes them, the others reuse them.
function(veltrane_precompile target kind)
  if(NOT VELTRANE_PCH)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY VELTRANE_PCH_${kind})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  elseif(kind STREQUAL "TEST")
    target_precompile_headers(${target} PRIVATE ${VELTRANE_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
    set_property(GLOBAL PROPERTY VELTRANE_PCH_${kind} ${target})
  else()
    target_precompile_headers(${target} PRIVATE ${VELTRANE_PCH_HEADERS})
    set_property(GLOBAL PROPERTY VELTRANE_PCH_${kind} ${target})
  endif()
endfunction()

function(veltrane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  set(lib_sources ${all_sources})
  list(FILTER lib_sources EXCLUDE REGEX "_(test|bench)\\.cc$")
  set(test_sources ${all_sources})
  list(FILTER test_sources INCLUDE REGEX "_test\\.cc$")

  if(lib_sources)
    if(VELTRANE_SHARED_LIBS)
      add_library(${name} SHARED ${lib_sources})
    else()
      add_library(${name} STATIC ${lib_sources})
    endif()
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${VELTRANE_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${VELTRANE_FMT} Threads::Threads)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
    if(VELTRANE_SHARED_LIBS)
      set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
      veltrane_precompile(${name} LIBRARY)
    endif()
    veltrane_unity(${name} LIBRARY)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS} ${VELTRANE_FMT} Threads::Threads)
  endif()
  set_property(GLOBAL APPEND PROPERTY VELTRANE_LIBRARIES ${name})

  if(VELTRANE_TESTS AND test_sources)
    add_executable(${name}_test ${test_sources})
    set_target_properties(${name}_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_options(${name}_test PRIVATE ${VELTRANE_WARNINGS})
    target_link_libraries(${name}_test PRIVATE ${name} ${ARG_PRIVATE_DEPS} ${ARG_TEST_DEPS} platform_testutil
      GTest::gmock GTest::gtest_main)
    veltrane_precompile(${name}_test TEST)
    veltrane_unity(${name}_test TEST)
    add_test(NAME ${name}_test COMMAND ${name}_test WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties(${name}_test PROPERTIES ENVIRONMENT
      "VELTRANE_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELTRANE_BINARY_DIR=${CMAKE_BINARY_DIR};ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
    veltrane_test_cost(${name}_test)
  endif()
endfunction()

# veltrane_split_symbols(TARGET): optimised builds ship TARGET without its
# symbol table, which was a third of the file (the build keeps no other
# debug information), and keep the table beside it as TARGET.debug, linked
# by name (.gnu_debuglink): callgrind, perf and gdb still name every
# function. The table is never mapped at run time, so this changes only the
# file's size, not the start.
function(veltrane_split_symbols target)
  if(VELTRANE_SANITIZE OR VELTRANE_FUZZ OR NOT CMAKE_OBJCOPY)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
            $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

# An executable in build/bin from the given sources. WHOLE marks a program
# that the tests start thousands of times (veltrane itself): in a sanitised
# build of shared libraries it is linked from the libraries' objects instead,
# as one position-dependent executable (see veltrane_link_whole).
function(veltrane_executable name)
  cmake_parse_arguments(ARG "WHOLE" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELTRANE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  if(ARG_WHOLE AND VELTRANE_SANITIZE AND VELTRANE_SHARED_LIBS)
    # Every library must be defined first: the link is made when the top
    # folder has been read (a deferred call's arguments are read then too,
    # so the name goes in as text).
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL veltrane_link_whole [[${name}]])")
  endif()
endfunction()

# Links the program name from the objects of every project library it
# depends on, directly or not, keeping the other libraries (the system's) as
# they are. Under the sanitizers a program of some hundred shared objects
# spends most of a short run in the loader: about 0.9 s of CPU for
# `veltrane version` (built at -O1), half of it relocating pointers in the libraries' data
# (the sanitizer's descriptions of every global among them), which a
# position-dependent executable has resolved at link time: 0.3-0.4 s. The tests
# start the program some two thousand times, so this halves their CPU time.
# The objects are the ones the shared libraries are made of: nothing is
# compiled twice.
function(veltrane_link_whole name)
  get_property(project_libraries GLOBAL PROPERTY VELTRANE_LIBRARIES)
  get_target_property(queue ${name} LINK_LIBRARIES)
  set(seen "")
  set(objects "")
  set(others "")
  while(queue)
    list(POP_FRONT queue item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(NOT item IN_LIST project_libraries)
      list(APPEND others ${item})
      continue()
    endif()
    get_target_property(type ${item} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${item} INTERFACE_LINK_LIBRARIES)
    else()
      list(APPEND objects $<TARGET_OBJECTS:${item}>)
      get_target_property(deps ${item} LINK_LIBRARIES)
    endif()
    if(deps)
      list(APPEND queue ${deps})
    endif()
  endwhile()
  set_property(TARGET ${name} PROPERTY LINK_LIBRARIES ${others})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_sources(${name} PRIVATE ${objects})
  target_link_options(${name} PRIVATE -no-pie)
endfunction()
