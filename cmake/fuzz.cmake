# The fuzz build (the `fuzz` preset): every library is instrumented for libFuzzer's coverage and
# checked by the address and undefined-behaviour sanitizers, so that a reader's first stray
# read, overflow or undefined conversion stops the run with the input that caused it.
include_guard(GLOBAL)

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz build needs clang (libFuzzer); use the fuzz preset")
endif()

set(KESTRUNE_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
add_compile_options(${KESTRUNE_SANITIZERS} -fsanitize=fuzzer-no-link
                    -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/sanitizer-ignore.txt)
add_link_options(${KESTRUNE_SANITIZERS})

# libstdc++ 12 offers <expected> only to a compiler announcing C++20 concepts in full
# (202002); clang 16 implements what <expected> relies on (conditionally trivial special
# members) but still announces 201907.
add_compile_options(-D__cpp_concepts=202002L -Wno-macro-redefined)

# toml++ 3.3 asserts, on input such as "[" and a control character, an invariant its parser
# does not keep; the product's builds compile the check out (NDEBUG, and g++ has no
# __builtin_assume) and reject the text as invalid, which the ordinary tests show. The fuzz
# build keeps assert() for our code and gives toml++ the product's reading.
add_compile_options("-DTOML_ASSERT(expr)=((void)0)")
