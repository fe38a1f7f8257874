# Shared settings and helper functions of the Kestrune build.
include_guard(GLOBAL)

set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

option(KESTRUNE_BUILD_TESTS "Build the GoogleTest suites" ON)
if(WIN32)
  # Debian ships no mingw build of Google Benchmark.
  option(KESTRUNE_BUILD_BENCHMARKS "Build the Google Benchmark programs" OFF)
else()
  option(KESTRUNE_BUILD_BENCHMARKS "Build the Google Benchmark programs" ON)
endif()

find_program(KESTRUNE_CCACHE ccache)
if(KESTRUNE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KESTRUNE_CCACHE})
endif()

# Designated initializers that leave members to their defaults are idiomatic here; g++ 12
# would warn about each of them.
set(KESTRUNE_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

# Header-only third-party libraries. For the mingw build the system include folder must never
# be on the include path (glibc headers would shadow mingw's), so a folder of links to just the
# libraries we use stands in for it.
if(CMAKE_CROSSCOMPILING)
  set(KESTRUNE_SYSDEPS ${CMAKE_BINARY_DIR}/sysdeps/include)
  file(MAKE_DIRECTORY ${KESTRUNE_SYSDEPS})
  foreach(dep IN ITEMS nlohmann toml++ spdlog fmt)
    if(EXISTS /usr/include/${dep} AND NOT EXISTS ${KESTRUNE_SYSDEPS}/${dep})
      file(CREATE_LINK /usr/include/${dep} ${KESTRUNE_SYSDEPS}/${dep} SYMBOLIC)
    endif()
  endforeach()
  if(EXISTS /usr/include/eigen3/Eigen AND NOT EXISTS ${KESTRUNE_SYSDEPS}/Eigen)
    file(CREATE_LINK /usr/include/eigen3/Eigen ${KESTRUNE_SYSDEPS}/Eigen SYMBOLIC)
  endif()
endif()

# toml++'s parser is compiled once, into this library, rather than in every file that includes
# <toml++/toml.h> (as a header-only library it was most of such a file's compile time).
add_library(kestrune_tomlplusplus STATIC ${CMAKE_CURRENT_LIST_DIR}/toml_implementation.cpp)
target_compile_definitions(kestrune_tomlplusplus PUBLIC TOML_HEADER_ONLY=0 TOML_EXCEPTIONS=1)
add_library(kestrune_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
  target_include_directories(kestrune_tomlplusplus SYSTEM PUBLIC ${KESTRUNE_SYSDEPS})
  target_include_directories(kestrune_json SYSTEM INTERFACE ${KESTRUNE_SYSDEPS})
endif()

# Sources of the current folder and its subfolders, with the OS seam files of the other
# platform left out: *_win32.cpp are Windows-only, *_posix.cpp Linux-only. Portable code never
# selects a platform with #ifdef; the seam files do it by their names.
function(kestrune_drop_other_platform list_var)
  set(sources ${${list_var}})
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  set(${list_var} ${sources} PARENT_SCOPE)
endfunction()

function(kestrune_collect_sources out)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  kestrune_drop_other_platform(sources)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# kestrune_library(<name> [DEPS ...] [PRIVATE_DEPS ...] [EXCLUDE <regex>])
# A static library made of every source below the current folder.
function(kestrune_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS;PRIVATE_DEPS" ${ARGN})
  kestrune_collect_sources(sources)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT sources)
    # Headers only, so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KESTRUNE_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# kestrune_program(<name> SOURCES ... [DEPS ...]): a program, placed in build/<preset>/.
function(kestrune_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KESTRUNE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# Keeping the build fast, a rule of thumb (a fresh `make test`, both presets, 2 cores, cold
# compiler cache: 20 minutes or less):
# - A file costs what it includes and instantiates. Keep heavy headers (GoogleMock,
#   nlohmann-json, toml++, <windows.h>, Eigen, HTTP and TLS libraries) out of headers that many
#   files include: include them in the .cpp that needs them, behind a narrow header of our own.
# - Test code is a large share of the build. Fixtures and fakes that several test files use go in a .cpp
#   of a support library (kestrune_test_support), compiled once, not in inline header code; new
#   test files join their binary's batches by themselves if they keep the rules below.
# - Add test files to the existing binary of their library rather than new binaries: each binary
#   is one more link and, on Windows, one more wine start.
# - To see where time goes: build from clean and sort the `.ninja_log` of build/<preset> by
#   duration; look into a slow unit with -ftime-report or -H.

# Test code is built cheaper than the product, in both presets: the libraries and programs keep
# the preset's flags, while test sources, their support libraries and GoogleTest itself compile
# at -Og, and on Linux with line tables only. The optimiser and full debug information made up
# two thirds of a test file's compile time, and the tests spend their time in the libraries.
# (-O0 is no cheaper here, and with mingw it leaves std::type_info::operator== defined twice.)
if(WIN32)
  # A batch of test files has more sections than a plain COFF object may hold.
  set(kestrune_test_options -Og -Wa,-mbig-obj)
else()
  set(kestrune_test_options -Og -g1)
endif()
set(KESTRUNE_TEST_COMPILE_OPTIONS ${kestrune_test_options} CACHE STRING
    "Options that test code compiles with, after the preset's own")

# Test sources compile in batches (unity builds): one translation unit includes several test
# files, so that GoogleTest, GoogleMock, the standard library and our headers are parsed, and
# their templates instantiated and compiled, once per batch instead of once per file. With
# KESTRUNE_TEST_BATCH_SIZE=1 every file compiles alone, as it must also do.
set(KESTRUNE_TEST_BATCH_SIZE 8 CACHE STRING "Test sources per translation unit (1: no batches)")

# Rules for the test sources of one binary, which share translation units:
# - Every test file must compile alone: include what it uses, rely on no other file's
#   declarations or `using`s.
# - File-local names (anonymous namespace, `static`) must be unique within the test binary, not
#   just the batch: batches are cut in path order, so a new file moves later files into other
#   batches. Name helpers for what they do rather than `items`/`Fixture`/`texts`, or move one
#   that several files need into a support header or file. A clash is a loud "redefinition of"
#   or "ambiguous" error "In file included from .../<binary>_batches/all.cpp" (the clash check
#   below, run by `make test`) or ".../batch_N.cpp".
# - Files that include OS headers (the seam files, *_win32.cpp / *_posix.cpp) compile alone:
#   <windows.h> and its macros stay out of the portable files.

# Applies the test build options to a target of test code (a test binary, a test support
# library, GoogleTest itself).
function(kestrune_test_code_options target)
  target_compile_options(${target} PRIVATE ${KESTRUNE_TEST_COMPILE_OPTIONS})
endfunction()

# kestrune_test_batches(<target> <out> <whole> <sources...>): the sources, with the portable
# ones replaced by generated batch files that include KESTRUNE_TEST_BATCH_SIZE of them each, and
# in <whole> a file that includes all of them (for the clash check below; empty when they fit in
# one batch). The generated files include the sources by their path in the repository (found through
# the repository root on the include path), so that the compiler cache shares them between
# clones.
function(kestrune_test_batches target out whole)
  set(alone)
  set(portable)
  foreach(source IN LISTS ARGN)
    if(source MATCHES "_(win32|posix)\\.cpp$")
      list(APPEND alone ${source})
    else()
      list(APPEND portable ${source})
    endif()
  endforeach()
  list(SORT portable)
  list(LENGTH portable count)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches)
  set(generated)
  set(${whole} "" PARENT_SCOPE)
  # A binary whose portable sources fit in one batch needs no check: its one batch is the check.
  if(count GREATER_EQUAL 2 AND (count GREATER KESTRUNE_TEST_BATCH_SIZE
                                OR KESTRUNE_TEST_BATCH_SIZE LESS_EQUAL 1))
    set(includes)
    foreach(source IN LISTS portable)
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
      string(APPEND includes "#include \"${relative}\"\n")
    endforeach()
    set(file ${folder}/all.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT
"// Every portable test source of ${target} in one translation unit, for the clash check of
// kestrune_test (cmake/kestrune.cmake): a name defined twice here is a file-local name that two
// of these files share, which they must not.
${includes}" @ONLY)
    list(APPEND generated ${file})
    set(${whole} ${file} PARENT_SCOPE)
  endif()
  if(count LESS_EQUAL 1 OR KESTRUNE_TEST_BATCH_SIZE LESS_EQUAL 1)
    set(result ${ARGN})
  else()
    set(result ${alone})
    set(content)
    set(in_batch 0)
    set(batch 0)
    set(done 0)
    foreach(source IN LISTS portable)
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
      string(APPEND content "#include \"${relative}\"\n")
      math(EXPR in_batch "${in_batch} + 1")
      math(EXPR done "${done} + 1")
      if(in_batch EQUAL KESTRUNE_TEST_BATCH_SIZE OR done EQUAL count)
        set(file ${folder}/batch_${batch}.cpp)
        # file(CONFIGURE) rewrites the file only when its text changes, so an unchanged batch
        # is not rebuilt after a new test file joins another one.
        file(CONFIGURE OUTPUT ${file} CONTENT
"// Test sources of ${target} compiled as one translation unit, generated by
// kestrune_test_batches (cmake/kestrune.cmake), whose comments give the rules: a name
// defined twice here means two of these files define the same file-local helper.
${content}" @ONLY)
        list(APPEND result ${file})
        list(APPEND generated ${file})
        set(content)
        set(in_batch 0)
        math(EXPR batch "${batch} + 1")
      endif()
    endforeach()
  endif()
  # Files of an earlier configuration that are no longer generated.
  file(GLOB stale ${folder}/*.cpp)
  foreach(file IN LISTS stale)
    if(NOT file IN_LIST generated)
      file(REMOVE ${file})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The clash check, `cmake --build --preset linux --target kestrune_test_clash_check` (a phase of
# `make test`): each test binary's portable sources compiled as one unit, syntax only, with the
# binary's own flags. Two files whose file-local names clash may sit in different batches
# today and meet in one after any new file; the check finds them at once, for the front end's
# cost only (10-20 s of CPU for the largest binaries).
if(NOT TARGET kestrune_test_clash_check)
  add_custom_target(kestrune_test_clash_check)
endif()

# kestrune_test(<name> [DEPS ...]): one GoogleTest binary of every source below the current
# folder, registered as one CTest test (one process per binary keeps wine starts few).
function(kestrune_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  kestrune_collect_sources(sources)
  if(NOT sources)
    return()
  endif()
  kestrune_test_batches(${name} sources whole ${sources})
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KESTRUNE_WARNINGS})
  kestrune_test_code_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock_main)
  if(whole)
    # It takes the binary's flags as they are once every folder has added its own.
    add_library(${name}_clash_check OBJECT EXCLUDE_FROM_ALL ${whole})
    target_include_directories(${name}_clash_check PRIVATE
                               $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name}_clash_check PRIVATE
                               $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_compile_options(${name}_clash_check PRIVATE
                           $<TARGET_PROPERTY:${name},COMPILE_OPTIONS> -fsyntax-only)
    add_dependencies(kestrune_test_clash_check ${name}_clash_check)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "KESTRUNE_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures")
endfunction()

# kestrune_test_support(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...]): a static library of
# test code shared by several test binaries, built with the test options; seam files of the
# other platform among SOURCES are left out by their names.
function(kestrune_test_support name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  kestrune_drop_other_platform(ARG_SOURCES)
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KESTRUNE_WARNINGS})
  kestrune_test_code_options(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# kestrune_benchmark(<name> [DEPS ...]): a Google Benchmark program of every source below the
# current folder, placed in build/<preset>/bench/.
function(kestrune_benchmark name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  kestrune_collect_sources(sources)
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KESTRUNE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
