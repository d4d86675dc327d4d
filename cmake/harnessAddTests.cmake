# Discovery script of harness_discover_tests(): runs a suite's JSON listing
# and writes one add_test() per case into a CTest file. Run as
# `cmake -D HARNESS_PARAMS_FILE=<file> -P harnessAddTests.cmake` after a
# build, or included by ctest with HARNESS_PARAMS_FILE set.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/harnessQuote.cmake)

# A placeholder made of `stem` and underscores that does not occur in `text`.
function(_harness_placeholder out text stem)
  _harness_absent_run(candidate "${text}" "${stem}" "_" "" "")
  set(${out} "${candidate}" PARENT_SCOPE)
endfunction()

function(_harness_add_tests)
  include("${HARNESS_PARAMS_FILE}")

  if(NOT EXISTS "${HARNESS_EXECUTABLE}")
    message(FATAL_ERROR "harness_discover_tests: the suite does not exist: ${HARNESS_EXECUTABLE}")
  endif()
  # The JSON listing needs the unstable switch. Included by ctest, this
  # script shares its environment with the tests, so the setting is undone.
  if(DEFINED ENV{HARNESS_BOOTSTRAP})
    set(bootstrap_before "$ENV{HARNESS_BOOTSTRAP}")
  endif()
  set(ENV{HARNESS_BOOTSTRAP} 1)
  execute_process(
    COMMAND ${HARNESS_EXECUTOR} "${HARNESS_EXECUTABLE}" -Z unstable-options --format json --list
    WORKING_DIRECTORY "${HARNESS_WORKING_DIRECTORY}"
    TIMEOUT ${HARNESS_DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(DEFINED bootstrap_before)
    set(ENV{HARNESS_BOOTSTRAP} "${bootstrap_before}")
  else()
    unset(ENV{HARNESS_BOOTSTRAP})
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "harness_discover_tests: listing the cases of ${HARNESS_EXECUTABLE} "
                        "failed (${status}):\n${errors}${listing}")
  endif()

  # One JSON object per line, and JSON texts hold no raw line feed. Square
  # brackets and semicolons would confuse CMake's list splitting, so they
  # stand in as placeholders while the lines are split.
  _harness_placeholder(open_mark "${listing}" "@harness_open@")
  _harness_placeholder(close_mark "${listing}" "@harness_close@")
  _harness_placeholder(semicolon_mark "${listing}" "@harness_semicolon@")
  string(REPLACE "[" "${open_mark}" listing "${listing}")
  string(REPLACE "]" "${close_mark}" listing "${listing}")
  string(REPLACE ";" "${semicolon_mark}" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")

  # What a run of exactly one case prints when that case was ignored: the
  # summary line of the console formats, or the JSON stream's last event.
  set(ignored_run
      "test result: ok\\. 0 passed. 0 failed. 1 ignored. 0 measured. "
      "\"event\": \"ok\", \"passed\": 0, \"failed\": 0, \"ignored\": 1,")
  _harness_bracket_quote(ignored_run_q "${ignored_run}")
  _harness_bracket_quote(executable_q "${HARNESS_EXECUTABLE}")
  _harness_bracket_quote(working_directory_q "${HARNESS_WORKING_DIRECTORY}")

  _harness_bracket_quote_each(executor_q "${HARNESS_EXECUTOR}")
  _harness_bracket_quote_each(extra_args_q "${HARNESS_EXTRA_ARGS}")
  _harness_bracket_quote_each(properties "${HARNESS_TEST_PROPERTIES}")
  set(command_head "${executor_q} ${executable_q} --exact${extra_args_q}")

  set(script "")
  foreach(line IN LISTS lines)
    string(REPLACE "${open_mark}" "[" line "${line}")
    string(REPLACE "${close_mark}" "]" line "${line}")
    string(REPLACE "${semicolon_mark}" ";" line "${line}")
    string(JSON event ERROR_VARIABLE no_event GET "${line}" event)
    if(no_event OR NOT event STREQUAL "discovered")
      continue()
    endif()
    string(JSON name GET "${line}" name)
    string(JSON ignored GET "${line}" ignore)

    _harness_bracket_quote(name_q "${name}")
    _harness_bracket_quote(test_q "${HARNESS_TEST_PREFIX}${name}${HARNESS_TEST_SUFFIX}")
    string(APPEND script "add_test(${test_q}${command_head} -- ${name_q})\n")
    string(APPEND script "set_tests_properties(${test_q} PROPERTIES"
                         " WORKING_DIRECTORY ${working_directory_q}")
    if(ignored)
      string(APPEND script " SKIP_REGULAR_EXPRESSION ${ignored_run_q}")
    endif()
    string(APPEND script "${properties})\n")
  endforeach()

  file(WRITE "${HARNESS_CTEST_FILE}" "${script}")
endfunction()

_harness_add_tests()
