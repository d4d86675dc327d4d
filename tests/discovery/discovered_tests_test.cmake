# Checks the CTest tests that harness_discover_tests() wrote for
# fixture_names, whose case names are as hostile as names get:
#   - ctest reads the file and runs the tests: all pass, and exactly the
#     expected ones show as skipped;
#   - each test, run as written, runs exactly its own case, in every report
#     format; its skip expression matches the run exactly when the case ended
#     ignored, and its failure expression never matches;
#   - the same test with its case name altered selects no case, and its
#     failure expression then matches (and real ctest fails it);
#   - a failed run never matches the skip expression, even when the failed
#     case printed what an ignored run ends with;
#   - the properties the caller gave are kept, its expressions added.
#
#   cmake -D TESTS_FILE=<the generated CTest file> -D SUITE=<name; "name: " is
#         the test prefix>
#         -D CTEST_DIR=<the directory of that CTest file>
#         -D LOOKALIKE_SUITE=<fixture_lookalike> -D SCRATCH_DIR=<dir>
#         -D HARNESS_CMAKE_DIR=<the harness's cmake folder>
#         -P discovered_tests_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${HARNESS_CMAKE_DIR}/harnessQuote.cmake)
set(PREFIX "${SUITE}: ")

# The cases of fixture_names that end ignored (declared, or skipped at run
# time); all others pass. (Names with semicolons make no list.)
set(expected_ignored_1 "ignored [x]; \"why\"")
set(expected_ignored_2 "skips itself; \"why\"")
set(ignored_count 2)

# The test runner's settings must not reach the runs made here.
foreach(variable IN ITEMS TESTBRIDGE_TEST_ONLY TEST_TOTAL_SHARDS TEST_SHARD_INDEX XML_OUTPUT_FILE)
  unset(ENV{${variable}})
endforeach()
set(ENV{HARNESS_BOOTSTRAP} 1)
file(MAKE_DIRECTORY "${SCRATCH_DIR}")

# Read the generated tests through stand-ins for the two commands, which
# keep every argument exactly (names may hold semicolons).
set(test_count 0)
function(add_test)
  math(EXPR index "${test_count} + 1")
  set(test_count ${index} PARENT_SCOPE)
  set(test_${index}_name "${ARGV0}" PARENT_SCOPE)
  math(EXPR last "${ARGC} - 1")
  foreach(position RANGE 1 ${last})
    set(test_${index}_arg_${position} "${ARGV${position}}" PARENT_SCOPE)
  endforeach()
  set(test_${index}_argc ${last} PARENT_SCOPE)
endfunction()
function(set_tests_properties)
  if(NOT ARGV0 STREQUAL test_${test_count}_name OR NOT ARGV1 STREQUAL "PROPERTIES")
    message(FATAL_ERROR "set_tests_properties for another test than the last one added")
  endif()
  math(EXPR last "${ARGC} - 1")
  foreach(position RANGE 2 ${last} 2)
    math(EXPR value_position "${position} + 1")
    set(test_${test_count}_${ARGV${position}} "${ARGV${value_position}}" PARENT_SCOPE)
  endforeach()
endfunction()
include("${TESTS_FILE}")
if(test_count LESS 20)
  message(FATAL_ERROR "only ${test_count} tests in ${TESTS_FILE}")
endif()

# Runs `argv_prefix` (variables <argv_prefix>_1 .. _<count>) with `extra`
# inserted after --exact; sets <out>_status, <out>_hex (standard output and
# error together, in hexadecimal) and <out>_output (the same as ctest reads
# it: a CR before a line feed dropped, a last line ended).
function(run_command out argv_prefix count extra working_directory)
  set(code "execute_process(COMMAND")
  foreach(position RANGE 1 ${count})
    _harness_quote_argument(word_q "${${argv_prefix}_${position}}")
    string(APPEND code " ${word_q}")
    if("${${argv_prefix}_${position}}" STREQUAL "--exact")
      _harness_quote_each(extra_q "${extra}")
      string(APPEND code "${extra_q}")
    endif()
  endforeach()
  _harness_quote_argument(directory_q "${working_directory}")
  # Both streams into one file, read as it is (in hexadecimal) and as ctest
  # reads it: CMake, like ctest, drops the CR of a CR LF when it reads text.
  set(output_file "${SCRATCH_DIR}/output")
  string(APPEND code " WORKING_DIRECTORY ${directory_q} OUTPUT_FILE \"${output_file}\""
                     " ERROR_FILE \"${output_file}\" RESULT_VARIABLE status)")
  cmake_language(EVAL CODE "${code}")
  file(READ "${output_file}" output_hex HEX)
  file(READ "${output_file}" output)
  set(${out}_hex "${output_hex}" PARENT_SCOPE)
  set(${out}_raw "${output}" PARENT_SCOPE)
  if(NOT output STREQUAL "" AND NOT output MATCHES "\n$")
    string(APPEND output "\n")
  endif()
  set(${out}_status "${status}" PARENT_SCOPE)
  set(${out}_output "${output}" PARENT_SCOPE)
endfunction()

# Whether any expression of the list `regexes` matches `output`, as ctest
# decides it.
function(any_matches out regexes output)
  foreach(regex IN LISTS regexes)
    if(output MATCHES "${regex}")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

set(formats pretty terse json junit)
set(format_pretty "")
set(format_terse "-q")
set(format_json "-Z;unstable-options;--format;json")
set(format_junit "-Z;unstable-options;--format;junit")

string(LENGTH "${PREFIX}" prefix_length)
set(ignored_seen 0)
foreach(index RANGE 1 ${test_count})
  set(test_name "${test_${index}_name}")
  string(SUBSTRING "${test_name}" ${prefix_length} -1 case_name)
  set(skip "${test_${index}_SKIP_REGULAR_EXPRESSION}")
  set(fail "${test_${index}_FAIL_REGULAR_EXPRESSION}")
  if(skip STREQUAL "" OR fail STREQUAL "")
    message(SEND_ERROR "${test_name}: no skip or failure expression")
    continue()
  endif()
  # The caller's properties are kept, its expressions added to the others.
  if(NOT skip MATCHES ".;\\^caller's skip\\$$" OR NOT fail MATCHES ".;\\^caller's failure\\$$"
     OR NOT test_${index}_LABELS STREQUAL "fixture")
    message(SEND_ERROR "${test_name}: the caller's properties are lost")
  endif()
  set(ignored FALSE)
  set(result "ok")
  foreach(position RANGE 1 ${ignored_count})
    if(case_name STREQUAL expected_ignored_${position})
      set(ignored TRUE)
      set(result "ignored")
      math(EXPR ignored_seen "${ignored_seen} + 1")
    endif()
  endforeach()

  # The test's command with the case name altered, so that it selects none.
  # A name that is not UTF-8 is shown in the test's name with U+FFFD, and
  # the command holds its bytes in the runner's filter setting.
  set(argc ${test_${index}_argc})
  set(altered 0)
  set(case_bytes "${case_name}")
  foreach(position RANGE 1 ${argc})
    set(word "${test_${index}_arg_${position}}")
    if(word MATCHES "^TESTBRIDGE_TEST_ONLY=")
      string(SUBSTRING "${word}" 21 -1 case_bytes)
      string(APPEND word " (absent)")
      math(EXPR altered "${altered} + 1")
    elseif(word STREQUAL case_name)
      string(APPEND word " (absent)")
      math(EXPR altered "${altered} + 1")
    endif()
    set(absent_arg_${position} "${word}")
  endforeach()
  if(NOT altered EQUAL 1)
    message(SEND_ERROR "${test_name}: the case name is not one argument of the command")
  endif()

  foreach(format IN LISTS formats)
    run_command(run test_${index}_arg ${argc} "${format_${format}}"
                "${test_${index}_WORKING_DIRECTORY}")
    set(where "${test_name} (${format})")
    if(NOT run_status EQUAL 0)
      message(SEND_ERROR "${where}: status ${run_status}\n${run_raw}")
    endif()
    if(format STREQUAL "pretty")
      # Exactly one case ran, and it is this test's case (compared as
      # hexadecimal, aligned on whole bytes).
      string(HEX "\nrunning 1 test\ntest ${case_bytes} ... ${result}" expected_hex)
      string(FIND "${run_hex}" "${expected_hex}" at)
      math(EXPR odd "${at} % 2")
      if(at EQUAL -1 OR odd)
        message(SEND_ERROR "${where}: did not run exactly its case:\n${run_raw}")
      endif()
    endif()
    any_matches(skipped "${skip}" "${run_output}")
    if(NOT skipped STREQUAL ignored)
      message(SEND_ERROR "${where}: skip expression matched: ${skipped}\n${run_output}")
    endif()
    any_matches(failed "${fail}" "${run_output}")
    if(failed)
      message(SEND_ERROR "${where}: failure expression matched a run of one case\n${run_output}")
    endif()

    run_command(absent absent_arg ${argc} "${format_${format}}"
                "${test_${index}_WORKING_DIRECTORY}")
    any_matches(failed "${fail}" "${absent_output}")
    any_matches(skipped "${skip}" "${absent_output}")
    if(NOT absent_status EQUAL 0 OR NOT failed OR skipped)
      message(SEND_ERROR "${where}: a run without a case is not failed by the expression "
                         "(status ${absent_status}, failed ${failed}, skipped ${skipped})\n"
                         "${absent_output}")
    endif()
  endforeach()
endforeach()
if(NOT ignored_seen EQUAL ignored_count)
  message(SEND_ERROR "${ignored_seen} of the ${ignored_count} ignored cases have tests")
endif()

# Failed runs never show as skipped, even when the case printed an ignored
# run's ending; with its output shown as it goes, or not.
set(test_1_skip "${test_1_SKIP_REGULAR_EXPRESSION}")
set(lookalike_1 "${LOOKALIKE_SUITE}")
set(lookalike_2 "--exact")
foreach(case IN ITEMS fails_after_printing_an_ignored_ending passes_after_printing_an_ignored_ending)
  set(lookalike_3 "${case}")
  foreach(format IN LISTS formats)
    foreach(shown IN ITEMS "" "--no-capture" "--show-output")
      set(extra ${format_${format}} ${shown})
      run_command(lookalike lookalike 3 "${extra}" "${SCRATCH_DIR}")
      any_matches(skipped "${test_1_skip}" "${lookalike_output}")
      if(skipped OR lookalike_output STREQUAL "")
        message(SEND_ERROR "${case} (${format} ${shown}) shows as skipped\n${lookalike_output}")
      endif()
    endforeach()
  endforeach()
endforeach()

# Real ctest: it reads the generated file and judges the tests as expected,
# and fails a test whose run selects no case.
execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${CTEST_DIR}" -R "^${PREFIX}"
                OUTPUT_VARIABLE ctest_output ERROR_VARIABLE ctest_output
                RESULT_VARIABLE ctest_status)
string(REGEX MATCHALL "\\(Skipped\\)" skipped_lines "${ctest_output}")
list(LENGTH skipped_lines skipped_count)
if(NOT ctest_status EQUAL 0 OR NOT ctest_output MATCHES "0 tests failed out of ${test_count}\n"
   OR NOT skipped_count EQUAL ignored_count)
  message(SEND_ERROR "ctest over the generated tests (status ${ctest_status}):\n${ctest_output}")
endif()

file(MAKE_DIRECTORY "${SCRATCH_DIR}/no-case")
# The last test's command, altered as above.
_harness_quote_argument(fail_q "${test_${test_count}_FAIL_REGULAR_EXPRESSION}")
set(script "")
foreach(position RANGE 1 ${test_${test_count}_argc})
  _harness_quote_argument(word_q "${absent_arg_${position}}")
  string(APPEND script " ${word_q}")
endforeach()
file(WRITE "${SCRATCH_DIR}/no-case/CTestTestfile.cmake"
     "add_test(no_case${script})\n"
     "set_tests_properties(no_case PROPERTIES FAIL_REGULAR_EXPRESSION ${fail_q})\n")
execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${SCRATCH_DIR}/no-case"
                OUTPUT_VARIABLE ctest_output ERROR_VARIABLE ctest_output
                RESULT_VARIABLE ctest_status)
if(ctest_status EQUAL 0 OR NOT ctest_output MATCHES "0% tests passed, 1 tests failed out of 1")
  message(SEND_ERROR "ctest passed a test that selected no case:\n${ctest_output}")
endif()
