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
function(kestrune_collect_sources out)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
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

# kestrune_test(<name> [DEPS ...]): one GoogleTest binary of every source below the current
# folder, registered as one CTest test (one process per binary keeps wine starts few).
function(kestrune_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  kestrune_collect_sources(sources)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KESTRUNE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "KESTRUNE_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures")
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
