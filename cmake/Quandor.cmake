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
  if(T_LABELS)
    set(labels ${T_LABELS})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}"
               ENVIRONMENT "QUANDOR_REGISTRY_ROOT=${PROJECT_BINARY_DIR}/test-registry/${T_NAME};QUANDOR_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# quandor_fuzzer(NAME name SOURCES ... LIBS ...)
function(quandor_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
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
