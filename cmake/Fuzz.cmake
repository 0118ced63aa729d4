# The libFuzzer harnesses for every parser of outside input.
#
# -DFUZZING=ON (with clang: CC=clang CXX=clang++) builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer and adds one fuzz_<name>
# executable per harness; scripts/fuzz.sh makes such a build and runs the
# harnesses. In the ordinary build each harness is a short CTest run instead
# (fuzz_<name>_short, 20 s), against a sanitizer build made once under
# build/fuzz; skipped when clang's fuzzer runtime is missing.

option(FUZZING "Build with ASan and UBSan and add the libFuzzer harnesses" OFF)
if(FUZZING)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "FUZZING needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "")
else()
  add_test(NAME fuzz_build
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz.sh build ${CMAKE_BINARY_DIR}/fuzz)
  set_tests_properties(fuzz_build PROPERTIES FIXTURES_SETUP fuzz_build SKIP_RETURN_CODE 77 TIMEOUT 1500)
endif()

# fuzz_harness(<name> SOURCES <files> LIBS <targets> CORPUS <dir> [MAX_LEN <bytes>] [TEST <ctest name>])
function(fuzz_harness name)
  cmake_parse_arguments(ARG "" "CORPUS;MAX_LEN;TEST" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_MAX_LEN)
    set(ARG_MAX_LEN 4096)
  endif()
  if(NOT ARG_TEST)
    set(ARG_TEST fuzz_${name}_short)
  endif()
  if(FUZZING)
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt "${name} ${ARG_CORPUS} ${ARG_MAX_LEN}\n")
  else()
    add_test(NAME ${ARG_TEST}
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz.sh run ${CMAKE_BINARY_DIR}/fuzz ${name} 20)
    set_tests_properties(${ARG_TEST} PROPERTIES FIXTURES_REQUIRED fuzz_build SKIP_RETURN_CODE 77 TIMEOUT 300)
  endif()
endfunction()
