# Shared helpers for the folders' CMakeLists.

# The tests' own code is compiled without optimisation in every build type
# (the code under test keeps the build's level): it needs none, and -O0
# compiles a test in about 70% of the time of -O1 (and half that of -O2).
set(QUANDOR_TEST_COMPILE_OPTIONS -O0)

# quandor_test(NAME name SOURCES ... LIBS ... [LABELS gui|oracle ...])
# NAME is an object library with the test's sources; callers may add include
# folders, definitions, libraries and dependencies to it afterwards as to any
# target. The test programs themselves are built per area and label: at the
# end of the configuration (quandor_finish_tests) every NAME of tests/<area>/
# joins the executable tests_<area> (label unit), tests_<area>_gui,
# tests_<area>_oracle (or tests_<area>_gui_oracle for both labels), so that a
# build links tens of programs instead of hundreds. Each of them shares one
# main (tests/support/test_main.cpp) that gives every test a registry folder
# of its own, and CTest runs each test case in a process of its own.
# Tests labelled gui need a display (tools/test runs them under xvfb-run);
# tests labelled oracle call an outside program.
function(quandor_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_library(${T_NAME} OBJECT ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE
    QUANDOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUANDOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(labels unit)
  if(T_LABELS)
    set(labels ${T_LABELS})
  endif()
  # The area: the first folder below tests/ (tests/rastkit/formats/bmp is
  # in rastkit).
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*$" "" area "${rel}")
  if(area STREQUAL "" OR area MATCHES "^\\.\\.")
    get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  endif()
  # Sources of the library under test compiled into the program (for
  # example model/status.cpp) keep the library's own form: no test headers.
  foreach(src ${T_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    if(NOT abs MATCHES "^${PROJECT_SOURCE_DIR}/tests/")
      set_source_files_properties(${src} TARGET_DIRECTORY ${T_NAME}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  _quandor_test_part(${T_NAME} test "${area}" "${labels}")
endfunction()

# quandor_fuzzer(NAME fuzz_x SOURCES ... LIBS ...)
# In the fuzz build (clang, QUANDOR_FUZZ) this is a libFuzzer program, run by
# tools/fuzz (the target fuzzers builds them all). In every other build NAME
# is an object library whose entry points are renamed after the target
# (LLVMFuzzerTestOneInput becomes quandor_fuzz_one_input_fuzz_x); the targets
# are linked together with a replay driver into bin/replay_fuzz, which runs
# one target by name over files (replay_fuzz fuzz_x fuzz/corpus/x), and CTest
# replays each corpus fuzz/corpus/x as the test Replay.fuzz_x (label unit),
# so the sanitizer build checks every corpus with the tests.
function(quandor_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(QUANDOR_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    if(NOT TARGET fuzzers)
      add_custom_target(fuzzers)
    endif()
    add_dependencies(fuzzers ${F_NAME})
    return()
  endif()
  add_library(${F_NAME} OBJECT ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_compile_definitions(${F_NAME} PRIVATE
    LLVMFuzzerTestOneInput=quandor_fuzz_one_input_${F_NAME}
    LLVMFuzzerInitialize=quandor_fuzz_initialize_${F_NAME}
    LLVMFuzzerCustomMutator=quandor_fuzz_custom_mutator_${F_NAME}
    LLVMFuzzerCustomCrossOver=quandor_fuzz_custom_cross_over_${F_NAME})
  _quandor_test_part(${F_NAME} fuzz fuzz unit)
endfunction()

# Records one test or fuzz object library for quandor_finish_tests, which
# runs once at the end of the top folder's CMakeLists.txt, when every caller
# has added what it adds to its targets.
function(_quandor_test_part name kind area labels)
  set_target_properties(${name} PROPERTIES
    EXCLUDE_FROM_ALL TRUE
    QUANDOR_KIND ${kind}
    QUANDOR_AREA ${area}
    QUANDOR_LABELS "${labels}"
    QUANDOR_DIR ${CMAKE_CURRENT_BINARY_DIR})
  if(NOT QUANDOR_FUZZ AND kind STREQUAL "test")
    target_precompile_headers(${name} REUSE_FROM quandor_test_pch)
    target_compile_options(${name} PRIVATE ${QUANDOR_TEST_COMPILE_OPTIONS})
  endif()
  set_property(GLOBAL APPEND PROPERTY QUANDOR_TEST_PARTS ${name})
  get_property(scheduled GLOBAL PROPERTY QUANDOR_TESTS_SCHEDULED)
  if(NOT scheduled)
    set_property(GLOBAL PROPERTY QUANDOR_TESTS_SCHEDULED TRUE)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quandor_finish_tests)
  endif()
endfunction()

# Every library the target links, directly or through other targets.
function(_quandor_link_closure target out)
  set(seen)
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue)
  endif()
  while(queue)
    list(POP_FRONT queue item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item MATCHES "^\\$<" OR item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    list(APPEND seen ${item})
    get_target_property(more ${item} INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND queue ${more})
    endif()
    get_target_property(type ${item} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
      get_target_property(more ${item} LINK_LIBRARIES)
      if(more)
        list(APPEND queue ${more})
      endif()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Libraries built both as the shared deliverable and as a static form with
# the same symbols: one program never links both (the same globals twice).
set(QUANDOR_DUAL_LIBRARIES splinekit rastkit)

# Builds the test programs and the replay program out of the parts recorded
# by quandor_test and quandor_fuzzer. Parts of one area and label set join
# one program, except that
# - a part that links the static form of a library (splinekit_static) while
#   another part of its area links the shared one joins tests_<area>_static
#   (tests_<area>_<lib>_static when the area is not the library);
# - a part with tests/support/fail_new.cpp, which replaces the program's
#   operator new, joins tests_<area>_fail_new, so that it does not take the
#   sanitizer's own operator new from the other tests;
# - a part whose own test source replaces the global operator new (a line
#   starting "void* operator new(") is a program of its own,
#   tests_<area>_<NAME> (without NAME's own test_ and area prefixes).
function(quandor_finish_tests)
  get_property(parts GLOBAL PROPERTY QUANDOR_TEST_PARTS)
  if(QUANDOR_FUZZ OR NOT parts)
    return()
  endif()
  # First pass: the bucket (area and labels) of each part and which form of
  # the dual libraries it links.
  set(buckets)
  foreach(part ${parts})
    get_target_property(area ${part} QUANDOR_AREA)
    get_target_property(labels ${part} QUANDOR_LABELS)
    list(JOIN labels "_" labelkey)
    set(bucket "${area}__${labelkey}")
    list(APPEND buckets "${bucket}")
    set(bucket_of_${part} "${bucket}")
    _quandor_link_closure(${part} closure)
    foreach(lib ${QUANDOR_DUAL_LIBRARIES})
      set(${part}_${lib} "")
      if(${lib}_static IN_LIST closure)
        set(${part}_${lib} static)
      elseif(${lib} IN_LIST closure)
        set(${part}_${lib} shared)
        set(shared_${lib}_in_${bucket} TRUE)
      endif()
    endforeach()
  endforeach()
  # Second pass: the program of each part.
  set(programs)
  foreach(part ${parts})
    set(bucket "${bucket_of_${part}}")
    get_target_property(area ${part} QUANDOR_AREA)
    get_target_property(labels ${part} QUANDOR_LABELS)
    list(JOIN labels "_" labelkey)
    get_target_property(kind ${part} QUANDOR_KIND)
    if(kind STREQUAL "fuzz")
      set(program replay_fuzz)
    elseif(labelkey STREQUAL "unit")
      set(program tests_${area})
    else()
      set(program tests_${area}_${labelkey})
    endif()
    set(static_libs)
    foreach(lib ${QUANDOR_DUAL_LIBRARIES})
      if(${part}_${lib} STREQUAL "static" AND shared_${lib}_in_${bucket})
        list(APPEND static_libs ${lib})
      endif()
    endforeach()
    if(static_libs STREQUAL area)
      string(APPEND program "_static")
    elseif(static_libs)
      list(JOIN static_libs "_" joined)
      string(APPEND program "_${joined}_static")
    endif()
    get_target_property(sources ${part} SOURCES)
    get_target_property(dir ${part} SOURCE_DIR)
    foreach(src ${sources})
      if(src MATCHES "tests/support/fail_new\\.cpp$")
        string(APPEND program "_fail_new")
        break()
      endif()
      # A test source that replaces the global operator new itself.
      get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${dir})
      if(abs MATCHES "^${PROJECT_SOURCE_DIR}/tests/.*\\.cpp$" AND EXISTS ${abs})
        file(STRINGS ${abs} replaces REGEX "^void *\\* *operator +new *\\(")
        if(replaces)
          string(REGEX REPLACE "^tests?_" "" short ${part})
          string(REGEX REPLACE "^${area}_" "" short ${short})
          set(program tests_${area}_${short})
          break()
        endif()
      endif()
    endforeach()
    if(NOT program IN_LIST programs)
      list(APPEND programs ${program})
      set(${program}_parts)
      set(${program}_kind ${kind})
      set(${program}_area ${area})
      set(${program}_labels ${labelkey})
    endif()
    list(APPEND ${program}_parts ${part})
  endforeach()

  foreach(program ${programs})
    string(REPLACE "_" ";" labels "${${program}_labels}")
    # What this build runs: the unit tests and replays where QUANDOR_UNIT_TESTS
    # is on; the windowed and oracle tests in every build.
    set(built TRUE)
    if(labels STREQUAL "unit")
      if(NOT QUANDOR_UNIT_TESTS)
        set(built FALSE)
      endif()
    endif()
    if(${program}_kind STREQUAL "fuzz")
      _quandor_replay_program(${program} "${${program}_parts}" ${built})
    else()
      _quandor_test_program(${program} ${${program}_area} "${labels}" "${${program}_parts}" ${built})
    endif()
  endforeach()
endfunction()

function(_quandor_test_program program area labels parts built)
  add_executable(${program} $<TARGET_OBJECTS:quandor_test_main>)
  # The tests know the name of the program they are part of.
  foreach(part ${parts})
    target_compile_definitions(${part} PRIVATE QUANDOR_TEST_PROGRAM="${program}")
  endforeach()
  if(program MATCHES "_fail_new$")
    # Several parts may bring the replacement operator new; the program
    # takes it once.
    foreach(part ${parts})
      get_target_property(srcs ${part} SOURCES)
      list(FILTER srcs EXCLUDE REGEX "tests/support/fail_new\\.cpp$")
      set_property(TARGET ${part} PROPERTY SOURCES ${srcs})
    endforeach()
    target_sources(${program} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/fail_new.cpp)
    target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR})
  endif()
  if(QUANDOR_TEST_UNITY)
    _quandor_unity_parts(${program} "${parts}" parts)
  endif()
  target_link_libraries(${program} PRIVATE ${parts} GTest::gtest GTest::gmock)
  if(NOT built)
    set_target_properties(${program} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  # One CTest test per test suite (<program>:<suite>), listed when CTest
  # starts and the program is newer than its list: the suite's tests run
  # one after another in one process, so the program's start (loading and
  # the sanitizers' set-up) is paid once per suite instead of once per test.
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${program})
  set(environment "QUANDOR_REGISTRY_ROOT=${PROJECT_BINARY_DIR}/test-registry/${program};QUANDOR_BINARY_DIR=${PROJECT_BINARY_DIR}")
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT
"if(EXISTS \"$<TARGET_FILE:${program}>\")
  if(NOT EXISTS \"${base}_suites.cmake\" OR
     NOT \"${base}_suites.cmake\" IS_NEWER_THAN \"$<TARGET_FILE:${program}>\" OR
     NOT \"${base}_suites.cmake\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR
     NOT \"${base}_suites.cmake\" IS_NEWER_THAN \"${PROJECT_SOURCE_DIR}/cmake/QuandorTestSuites.cmake\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/QuandorTestSuites.cmake\")
    quandor_write_suites(
      PROGRAM [==[$<TARGET_FILE:${program}>]==]
      NAME [==[${program}]==]
      WORKING_DIRECTORY [==[${PROJECT_BINARY_DIR}/tests/${area}]==]
      OUTPUT [==[${base}_suites.cmake]==]
      LABELS [==[${labels}]==]
      ENVIRONMENT [==[${environment}]==])
  endif()
  include(\"${base}_suites.cmake\")
else()
  add_test(${program}_NOT_BUILT ${program}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()

# Parts of one program and folder whose sources compile alike (the same libraries,
# definitions, include folders and options, no source of their own form)
# are compiled together: their sources go into one object library built in
# unity batches (QUANDOR_TEST_UNITY_BATCH sources per compiler run), which
# saves parsing the same headers and compiling the same templates once per
# source. out: what the program links instead of the parts.
set(QUANDOR_TEST_UNITY_PROPERTIES LINK_LIBRARIES INTERFACE_LINK_LIBRARIES COMPILE_DEFINITIONS
  COMPILE_OPTIONS INCLUDE_DIRECTORIES COMPILE_FEATURES PRECOMPILE_HEADERS PRECOMPILE_HEADERS_REUSE_FROM
  CXX_STANDARD AUTOMOC AUTOUIC AUTORCC)
function(_quandor_unity_parts program parts out)
  set(keys)
  set(result)
  foreach(part ${parts})
    set(mergeable TRUE)
    get_target_property(sources ${part} SOURCES)
    get_target_property(dir ${part} SOURCE_DIR)
    set(abs_sources)
    foreach(src ${sources})
      get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${dir})
      if(NOT abs MATCHES "^${PROJECT_SOURCE_DIR}/tests/.*\\.cpp$")
        set(mergeable FALSE)
      endif()
      foreach(prop COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES SKIP_UNITY_BUILD_INCLUSION
                   SKIP_PRECOMPILE_HEADERS OBJECT_DEPENDS GENERATED)
        get_source_file_property(value ${abs} TARGET_DIRECTORY ${part} ${prop})
        if(value)
          set(mergeable FALSE)
        endif()
      endforeach()
      list(APPEND abs_sources ${abs})
    endforeach()
    # The merged library lives in the top folder: every imported target the
    # part links must be seen there (CMAKE_FIND_PACKAGE_TARGETS_GLOBAL).
    get_target_property(links ${part} LINK_LIBRARIES)
    foreach(item ${links})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(item MATCHES "::" AND NOT TARGET ${item})
        set(mergeable FALSE)
      endif()
    endforeach()
    if(NOT mergeable)
      list(APPEND result ${part})
      continue()
    endif()
    # Only parts of one folder share batches: files written side by side
    # know each other's names, while a batch across folders would change
    # whenever another folder gains a file.
    set(signature "SOURCE_DIR=${dir}\n")
    foreach(prop ${QUANDOR_TEST_UNITY_PROPERTIES})
      get_target_property(value ${part} ${prop})
      string(APPEND signature "${prop}=${value}\n")
    endforeach()
    string(MD5 key "${signature}")
    if(NOT key IN_LIST keys)
      list(APPEND keys ${key})
      set(first_${key} ${part})
      set(sources_${key})
      set(deps_${key})
    endif()
    list(APPEND sources_${key} ${abs_sources})
    get_target_property(deps ${part} MANUALLY_ADDED_DEPENDENCIES)
    if(deps)
      list(APPEND deps_${key} ${deps})
    endif()
  endforeach()
  set(index 0)
  foreach(key ${keys})
    math(EXPR index "${index} + 1")
    set(first ${first_${key}})
    set(merged ${program}_unity${index})
    add_library(${merged} OBJECT ${sources_${key}})
    foreach(prop ${QUANDOR_TEST_UNITY_PROPERTIES})
      get_target_property(value ${first} ${prop})
      if(NOT value)
        continue()
      elseif(prop STREQUAL "PRECOMPILE_HEADERS_REUSE_FROM")
        target_precompile_headers(${merged} REUSE_FROM ${value})
      else()
        set_property(TARGET ${merged} PROPERTY ${prop} "${value}")
      endif()
    endforeach()
    set_target_properties(${merged} PROPERTIES
      EXCLUDE_FROM_ALL TRUE
      UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${QUANDOR_TEST_UNITY_BATCH})
    if(deps_${key})
      list(REMOVE_DUPLICATES deps_${key})
      add_dependencies(${merged} ${deps_${key}})
    endif()
    list(APPEND result ${merged})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(_quandor_replay_program program parts built)
  # The table of targets: name, entry point and the optional initializer.
  set(decls "")
  set(rows "")
  foreach(part ${parts})
    string(APPEND decls
      "extern \"C\" int quandor_fuzz_one_input_${part}(const uint8_t*, size_t);\n"
      "extern \"C\" __attribute__((weak)) int quandor_fuzz_initialize_${part}(int*, char***);\n")
    string(APPEND rows
      "    {\"${part}\", quandor_fuzz_one_input_${part}, quandor_fuzz_initialize_${part}},\n")
  endforeach()
  set(table ${PROJECT_BINARY_DIR}/fuzz/${program}_targets.cpp)
  file(CONFIGURE OUTPUT ${table} CONTENT
"// Generated by cmake/Quandor.cmake: the fuzz targets linked into ${program}.
#include \"fuzz/support/replay_targets.h\"

${decls}
const ReplayTarget kReplayTargets[] = {
${rows}    {nullptr, nullptr, nullptr},
};
")
  add_executable(${program} ${PROJECT_SOURCE_DIR}/fuzz/support/replay_main.cpp ${table})
  target_link_libraries(${program} PRIVATE ${parts})
  if(NOT built)
    set_target_properties(${program} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  foreach(part ${parts})
    string(REGEX REPLACE "^fuzz_" "" corpus ${part})
    set(inputs)
    if(EXISTS ${PROJECT_SOURCE_DIR}/fuzz/corpus/${corpus})
      set(inputs ${PROJECT_SOURCE_DIR}/fuzz/corpus/${corpus})
    endif()
    get_target_property(dir ${part} QUANDOR_DIR)
    add_test(NAME Replay.${part} COMMAND ${program} ${part} ${inputs} WORKING_DIRECTORY ${dir})
    set_tests_properties(Replay.${part} PROPERTIES
      LABELS "unit"
      ENVIRONMENT "QUANDOR_REGISTRY_ROOT=${PROJECT_BINARY_DIR}/test-registry/replay_${part};QUANDOR_BINARY_DIR=${PROJECT_BINARY_DIR}")
  endforeach()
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
# so the fuzz build and clang's sanitizer build leave the check out (the
# plain build, which every change also goes through, keeps it).
if(QUANDOR_FUZZ OR (QUANDOR_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
  set(QUANDOR_NO_UNDEFINED "")
else()
  set(QUANDOR_NO_UNDEFINED "-Wl,--no-undefined")
endif()

# Unity batches for the libraries: the sources of one folder of a library
# (a target outside tests/, fuzz/ and bench/) are compiled up to
# QUANDOR_UNITY_BATCH at a time in one compiler run, which parses their
# common headers once per batch instead of once per source. Only files of
# one folder share a batch (files written side by side know each other's
# names, and a new file elsewhere never changes a batch). A source with
# properties of its own (definitions, options, include folders), a generated
# one or one marked SKIP_UNITY_BUILD_INCLUSION keeps its own compile.
# cmake/check_unity_names.py makes the batches when cmake configures, never
# putting two files together whose file-local names or macros clash, and
# checks them again before they compile whenever a source changed: an edit
# that makes two files of a batch clash fails the build naming both, rather
# than letting one file pick up the other's helper without a word.
option(QUANDOR_UNITY "Compile the library sources in unity batches, one folder at a time" ON)
set(QUANDOR_UNITY_BATCH 16 CACHE STRING "Library sources per unity batch")
if(QUANDOR_UNITY)
  find_package(Python3 COMPONENTS Interpreter)
  if(NOT Python3_Interpreter_FOUND)
    message(STATUS "No python3: the library sources are compiled one by one")
    set(QUANDOR_UNITY OFF)
  else()
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quandor_unity_libraries)
  endif()
endif()

function(_quandor_all_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _quandor_all_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(quandor_unity_libraries)
  _quandor_all_targets(${PROJECT_SOURCE_DIR} targets)
  # A source that another target compiles too (a test's own copy of a codec)
  # keeps its own compile: a program linking both copies takes the one it
  # needs from each archive, which a batch holding more would break.
  foreach(target ${targets})
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      continue()
    endif()
    foreach(src ${sources})
      if(NOT src MATCHES "\\$<")
        get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${dir})
        if(DEFINED users_of_${abs})
          set(shared_${abs} TRUE)
        endif()
        set(users_of_${abs} ${target})
      endif()
    endforeach()
  endforeach()
  set(folders "")
  set(all_sources)
  set(unity_targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(kind ${target} QUANDOR_KIND)
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT type MATCHES "^(STATIC|SHARED|OBJECT|MODULE)_LIBRARY$" OR kind OR unity
       OR dir MATCHES "^${PROJECT_SOURCE_DIR}/(tests|fuzz|bench)(/|$)")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      continue()
    endif()
    # Sources per language and folder.
    set(keys)
    foreach(src ${sources})
      if(src MATCHES "\\$<" OR NOT src MATCHES "\\.(cpp|cc|cxx|c)$")
        continue()
      endif()
      get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${dir})
      if(NOT abs MATCHES "^${PROJECT_SOURCE_DIR}/" OR abs MATCHES "^${PROJECT_BINARY_DIR}/"
         OR shared_${abs})
        continue()
      endif()
      set(own FALSE)
      foreach(prop COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                   SKIP_UNITY_BUILD_INCLUSION OBJECT_DEPENDS GENERATED)
        get_source_file_property(value ${abs} TARGET_DIRECTORY ${target} ${prop})
        if(value)
          set(own TRUE)
        endif()
      endforeach()
      if(own)
        continue()
      endif()
      get_filename_component(folder ${abs} DIRECTORY)
      file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${folder})
      get_filename_component(ext ${abs} LAST_EXT)
      string(MAKE_C_IDENTIFIER "${target}_${folder}${ext}" key)
      if(NOT key IN_LIST keys)
        list(APPEND keys ${key})
        set(files_${key})
      endif()
      list(APPEND files_${key} ${abs})
      set(target_of_${abs} ${target})
    endforeach()
    foreach(key ${keys})
      list(LENGTH files_${key} n)
      if(n LESS 2)
        continue()
      endif()
      foreach(abs ${files_${key}})
        string(APPEND folders "${key}\t${abs}\n")
        list(APPEND all_sources ${abs})
      endforeach()
      list(APPEND unity_targets ${target})
    endforeach()
  endforeach()
  if(NOT unity_targets)
    return()
  endif()
  list(REMOVE_DUPLICATES unity_targets)
  set(folder_list ${PROJECT_BINARY_DIR}/unity_folders.txt)
  set(batch_list ${PROJECT_BINARY_DIR}/unity_batches.txt)
  file(WRITE ${folder_list} "${folders}")
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/check_unity_names.py
            group ${QUANDOR_UNITY_BATCH} ${folder_list} ${batch_list}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Grouping the library sources into unity batches failed")
  endif()
  file(STRINGS ${batch_list} lines)
  foreach(line ${lines})
    string(REPLACE "\t" ";" fields "${line}")
    list(GET fields 0 batch)
    list(GET fields 1 abs)
    set_source_files_properties(${abs} TARGET_DIRECTORY ${target_of_${abs}}
      PROPERTIES UNITY_GROUP ${batch})
  endforeach()
  set_target_properties(${unity_targets} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set(stamp ${PROJECT_BINARY_DIR}/unity_batches.ok)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/check_unity_names.py check ${batch_list} ${stamp}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/check_unity_names.py ${batch_list} ${all_sources}
    COMMENT "Checking that the sources of each unity batch keep their file-local names apart"
    VERBATIM)
  add_custom_target(quandor_unity_check DEPENDS ${stamp})
  foreach(target ${unity_targets})
    add_dependencies(${target} quandor_unity_check)
  endforeach()
endfunction()
