# Shared helpers for the folders' CMakeLists.

# quandor_test(NAME name SOURCES ... LIBS ... [LABELS gui|oracle ...])
# Test programs share one main (tests/support/test_main.cpp) that gives every
# test a registry folder of its own.
# Builds one GoogleTest executable and registers its tests with CTest.
# Tests labelled gui need a display (tools/test runs them under xvfb-run);
# tests labelled oracle call an outside program.
include(GoogleTest)
function(quandor_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} quandor_test_main GTest::gtest GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE
    QUANDOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUANDOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(labels unit)
  # A build for the windowed and oracle tests only (tools/test's second
  # build) leaves the unit test programs out: the sanitizer build runs them.
  if(NOT T_LABELS AND NOT QUANDOR_UNIT_TESTS)
    set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  if(T_LABELS)
    set(labels ${T_LABELS})
    # The sanitizer build runs only the unit tests: windowed and oracle test
    # programs are built and run by the plain build (here only on request).
    if(QUANDOR_SANITIZE)
      set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL TRUE)
      return()
    endif()
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}"
               ENVIRONMENT "QUANDOR_REGISTRY_ROOT=${PROJECT_BINARY_DIR}/test-registry/${T_NAME};QUANDOR_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# quandor_fuzzer(NAME fuzz_x SOURCES ... LIBS ...)
# In the fuzz build (clang, QUANDOR_FUZZ) this is a libFuzzer program, run by
# tools/fuzz. In every other build the same sources are linked with a replay
# driver into replay_fuzz_x, and CTest replays the corpus fuzz/corpus/x with
# it (label unit), so the sanitizer build checks every corpus with the tests.
function(quandor_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(QUANDOR_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  string(REGEX REPLACE "^fuzz_" "" corpus ${F_NAME})
  set(replay replay_${F_NAME})
  add_executable(${replay} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/support/replay_main.cpp)
  target_link_libraries(${replay} PRIVATE ${F_LIBS})
  if(NOT QUANDOR_UNIT_TESTS)
    set_target_properties(${replay} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  set(inputs)
  if(EXISTS ${PROJECT_SOURCE_DIR}/fuzz/corpus/${corpus})
    set(inputs ${PROJECT_SOURCE_DIR}/fuzz/corpus/${corpus})
  endif()
  add_test(NAME Replay.${F_NAME} COMMAND ${replay} ${inputs})
  set_tests_properties(Replay.${F_NAME} PROPERTIES
    LABELS "unit"
    ENVIRONMENT "QUANDOR_REGISTRY_ROOT=${PROJECT_BINARY_DIR}/test-registry/${replay};QUANDOR_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# quandor_bench(NAME name SOURCES ... LIBS ...)
find_package(benchmark QUIET)
function(quandor_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# Shared libraries are linked with --no-undefined so a missing symbol shows
# at build time. clang links the sanitizer runtimes into executables only,
# so the fuzz build leaves the check out.
if(QUANDOR_FUZZ)
  set(QUANDOR_NO_UNDEFINED "")
else()
  set(QUANDOR_NO_UNDEFINED "-Wl,--no-undefined")
endif()
