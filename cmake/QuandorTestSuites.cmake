# Run by CTest in script mode, through the include file that
# cmake/Quandor.cmake writes for each test program, whenever the program is
# newer than the list made from it: lists the program's test suites
# (--gtest_list_tests) and writes one CTest test per suite, named
# <program>:<suite>, which runs the suite's tests one after another in one
# process of the program.
function(quandor_write_suites)
  # LABELS and ENVIRONMENT are lists: a one-value keyword would keep only
  # their first item (gui of gui;oracle).
  cmake_parse_arguments(A "" "PROGRAM;NAME;WORKING_DIRECTORY;OUTPUT" "LABELS;ENVIRONMENT" ${ARGN})
  execute_process(
    COMMAND "${A_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${A_WORKING_DIRECTORY}"
    TIMEOUT 120
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${A_PROGRAM} failed (${result}):\n${output}\n${errors}")
  endif()
  # Suite lines start in column 0 and end with a dot (and, for typed and
  # parameterised suites, a comment); test lines are indented.
  string(REPLACE ";" "," output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(suites "")
  foreach(line ${lines})
    if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(tests_of_${suite} 0)
    elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
      math(EXPR tests_of_${suite} "${tests_of_${suite}} + 1")
    endif()
  endforeach()
  # A suite of many tests is split into shards (GoogleTest's own sharding:
  # the suite's n-th test runs in shard n modulo the shard count), each its
  # own CTest test <program>:<suite>:<k>/<shards>, so that a long suite runs
  # on several processors and does not hold up the end of the run alone.
  set(tests_per_shard 25)
  set(script "")
  set(count 0)
  foreach(suite ${suites})
    math(EXPR shards "(${tests_of_${suite}} + ${tests_per_shard} - 1) / ${tests_per_shard}")
    if(shards LESS 2)
      set(shards 1)
    endif()
    foreach(k RANGE 1 ${shards})
      set(environment ${A_ENVIRONMENT})
      if(shards EQUAL 1)
        set(name "${A_NAME}:${suite}")
      else()
        set(name "${A_NAME}:${suite}:${k}/${shards}")
        math(EXPR index "${k} - 1")
        list(APPEND environment "GTEST_TOTAL_SHARDS=${shards}" "GTEST_SHARD_INDEX=${index}")
      endif()
      string(APPEND script
        "add_test([==[${name}]==] [==[${A_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES\n"
        "  WORKING_DIRECTORY [==[${A_WORKING_DIRECTORY}]==]\n"
        "  LABELS [==[${A_LABELS}]==]\n"
        "  ENVIRONMENT [==[${environment}]==])\n")
      if(suite MATCHES "^DISABLED_|/DISABLED_")
        string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
      endif()
    endforeach()
    math(EXPR count "${count} + 1")
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${A_PROGRAM} lists no test suite:\n${output}")
  endif()
  file(WRITE "${A_OUTPUT}" "${script}")
endfunction()
