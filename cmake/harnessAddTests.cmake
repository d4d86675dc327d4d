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

# The regular expressions that tell, from the output of a run of one case,
# how the run went, for the console formats, the JSON stream and the JUnit
# report. `ignored` matches a run whose one case ended ignored, declared so or
# skipped while it ran; it is anchored at the end of the output, which only
# the run's own summary reaches, so that output a case printed before it (a
# failed case's output is shown above the summary) cannot imitate it.
# `no_case` matches a run that selected no case at all. CTest splits these
# properties at semicolons and knows no escapes like \n: a `.` stands for
# each `;` of the summaries, and line feeds are written as they are.
function(_harness_run_regexes ignored no_case)
  set(not_lf "[^\n]")
  set(console_counts "\ntest result: ${not_lf}*\\. 0 passed. 0 failed.")
  # The terse format notes the ignore message of a lone ignored case after
  # the summary.
  string(CONCAT console_ignored "${console_counts} 1 ignored. 0 measured. [0-9]+ filtered out. "
                      "finished in [0-9]+\\.[0-9][0-9]s\n\n(test: ${not_lf}*\n\n)?$")
  set(json_counts "\"type\": \"suite\", \"event\": \"ok\", \"passed\": 0, \"failed\": 0,")
  string(CONCAT json_ignored "\n{ ${json_counts} \"ignored\": 1, \"measured\": 0, "
                   "\"filtered_out\": [0-9]+, \"exec_time\": ${not_lf}* }\n$")
  string(CONCAT junit_ignored "failures=\"0\" tests=\"1\" skipped=\"1\" >"
                    "<system-out/><system-err/></testsuite></testsuites>\n$")
  set(${ignored} "${console_ignored};${json_ignored};${junit_ignored}" PARENT_SCOPE)
  set(${no_case}
      "${console_counts} 0 ignored. 0 measured. "
      "${json_counts} \"ignored\": 0, \"measured\": 0,"
      "failures=\"0\" tests=\"0\" skipped=\"0\" >"
      PARENT_SCOPE)
endfunction()

# The bytes of the case names, case_<i>_bytes, from the plain listing,
# which prints each name as it is, followed by ": test" or ": benchmark" and
# a line feed, in the order of the JSON listing, then a count line. A name
# the JSON listing shows exactly is known; one that holds U+FFFD runs up to
# where the known text after it starts: the next case's entry, or the count
# line. Two such names in a row cannot be told apart. The listing is read as
# hexadecimal, since CMake drops the CR of a CR LF when it reads text.
macro(_harness_read_name_bytes)
  set(listing_file "${HARNESS_CTEST_FILE}.listing")
  execute_process(
    COMMAND ${HARNESS_EXECUTOR} "${HARNESS_EXECUTABLE}" --list
    WORKING_DIRECTORY "${HARNESS_WORKING_DIRECTORY}"
    TIMEOUT ${HARNESS_DISCOVERY_TIMEOUT}
    OUTPUT_FILE "${listing_file}"
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  file(READ "${listing_file}" plain_hex HEX)
  file(REMOVE "${listing_file}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "harness_discover_tests: listing the cases of ${HARNESS_EXECUTABLE} "
                        "failed (${status})\n${errors}")
  endif()
  # The count line: "\n" N " test" ["s"] ", " M " benchmark" ["s"] "\n", whose
  # hexadecimal form holds only the digits 0 to 7 and a to f of letters.
  string(REGEX MATCH "0a(3[0-9])+2074657374(73)?2c20(3[0-9])+2062656e63686d61726b(73)?0a$"
               count_hex "${plain_hex}")
  set(offset 0)
  foreach(index RANGE 1 ${case_count})
    set(name "${case_${index}_name}")
    string(HEX "${name}" name_hex)
    string(HEX ": ${case_${index}_kind}\n" entry_end_hex)
    string(SUBSTRING "${plain_hex}" ${offset} -1 rest)
    string(FIND "${name}" "${replacement}" at)
    if(at EQUAL -1)
      set(bytes_hex "${name_hex}")
    else()
      math(EXPR next "${index} + 1")
      if(index EQUAL case_count)
        # Up to the count line at the end.
        string(LENGTH "${rest}" length)
        string(LENGTH "${entry_end_hex}${count_hex}" after_length)
        math(EXPR length "${length} - ${after_length}")
      else()
        string(FIND "${case_${next}_name}" "${replacement}" next_at)
        if(NOT next_at EQUAL -1)
          message(FATAL_ERROR "harness_discover_tests: the names of the cases '${name}' and "
                              "'${case_${next}_name}' of ${HARNESS_EXECUTABLE} are not valid "
                              "UTF-8 and follow each other, so their bytes cannot be told apart; "
                              "rename one of them")
        endif()
        # Up to the first whole byte where the next entry starts.
        string(HEX "${case_${next}_name}: ${case_${next}_kind}\n" next_hex)
        set(length -1)
        set(searched 0)
        while(TRUE)
          string(SUBSTRING "${rest}" ${searched} -1 unsearched)
          string(FIND "${unsearched}" "${entry_end_hex}${next_hex}" found)
          if(found EQUAL -1)
            break()
          endif()
          math(EXPR found "${searched} + ${found}")
          math(EXPR odd "${found} % 2")
          if(NOT odd)
            set(length ${found})
            break()
          endif()
          math(EXPR searched "${found} + 1")
        endwhile()
      endif()
      if(length LESS 0)
        set(length 0)
      endif()
      string(SUBSTRING "${rest}" 0 ${length} bytes_hex)
    endif()
    string(LENGTH "${bytes_hex}${entry_end_hex}" entry_length)
    string(SUBSTRING "${rest}" 0 ${entry_length} entry_hex)
    if(NOT entry_hex STREQUAL "${bytes_hex}${entry_end_hex}" OR count_hex STREQUAL "")
      message(FATAL_ERROR "harness_discover_tests: the plain listing of ${HARNESS_EXECUTABLE} "
                          "does not match its JSON listing at the case '${name}'")
    endif()
    if(NOT at EQUAL -1)
      _harness_bytes_from_hex(case_${index}_bytes "${bytes_hex}")
    endif()
    math(EXPR offset "${offset} + ${entry_length}")
  endforeach()
endmacro()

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

  set(case_count 0)
  set(replaced_count 0)
  string(ASCII 239 191 189 replacement)
  foreach(line IN LISTS lines)
    string(REPLACE "${open_mark}" "[" line "${line}")
    string(REPLACE "${close_mark}" "]" line "${line}")
    string(REPLACE "${semicolon_mark}" ";" line "${line}")
    string(JSON event ERROR_VARIABLE no_event GET "${line}" event)
    if(no_event OR NOT event STREQUAL "discovered")
      continue()
    endif()
    math(EXPR case_count "${case_count} + 1")
    string(JSON case_${case_count}_name GET "${line}" name)
    string(JSON case_${case_count}_kind GET "${line}" type)
    set(case_${case_count}_bytes "${case_${case_count}_name}")
    string(FIND "${case_${case_count}_name}" "${replacement}" at)
    if(NOT at EQUAL -1)
      math(EXPR replaced_count "${replaced_count} + 1")
    endif()
  endforeach()
  # The JSON listing shows bytes that are not UTF-8 as U+FFFD; such names are
  # read again, as they are, from the plain listing.
  if(replaced_count GREATER 0)
    _harness_read_name_bytes()
  endif()

  _harness_run_regexes(ignored_run no_case_run)
  _harness_quote_argument(executable_q "${HARNESS_EXECUTABLE}")
  _harness_quote_argument(working_directory_q "${HARNESS_WORKING_DIRECTORY}")
  _harness_quote_argument(cmake_q "${HARNESS_CMAKE_COMMAND}")
  _harness_quote_each(executor_q "${HARNESS_EXECUTOR}")
  _harness_quote_each(extra_args_q "${HARNESS_EXTRA_ARGS}")
  set(suite_command "${executor_q} ${executable_q} --exact${extra_args_q}")

  # The settings of a test runner that would change which cases a run
  # selects are removed from every test's environment: ctest may itself run
  # under such a runner.
  set(environment "")
  foreach(variable IN ITEMS TESTBRIDGE_TEST_ONLY TEST_TOTAL_SHARDS TEST_SHARD_INDEX)
    list(APPEND environment "${variable}=unset:")
  endforeach()

  # The properties given by the caller; their regular expressions and
  # environment changes are added to the ones every test gets, so that they
  # can neither hide a run without a case nor a skip.
  set(caller_properties "")
  set(index 0)
  list(LENGTH HARNESS_TEST_PROPERTIES count)
  while(index LESS count)
    list(GET HARNESS_TEST_PROPERTIES ${index} word)
    math(EXPR index "${index} + 1")
    if(word MATCHES "^(SKIP_REGULAR_EXPRESSION|FAIL_REGULAR_EXPRESSION|ENVIRONMENT_MODIFICATION)$"
       AND index LESS count)
      list(GET HARNESS_TEST_PROPERTIES ${index} value)
      math(EXPR index "${index} + 1")
      if(word STREQUAL "SKIP_REGULAR_EXPRESSION")
        list(APPEND ignored_run "${value}")
      elseif(word STREQUAL "FAIL_REGULAR_EXPRESSION")
        list(APPEND no_case_run "${value}")
      else()
        list(APPEND environment "${value}")
      endif()
    else()
      _harness_quote_argument(word_q "${word}")
      string(APPEND caller_properties " ${word_q}")
    endif()
  endwhile()
  _harness_quote_argument(ignored_run_q "${ignored_run}")
  _harness_quote_argument(no_case_run_q "${no_case_run}")
  _harness_quote_argument(environment_q "${environment}")

  set(script "")
  set(index 0)
  while(index LESS case_count)
    math(EXPR index "${index} + 1")
    set(name "${case_${index}_name}")
    set(bytes "${case_${index}_bytes}")
    _harness_quote_argument(test_q "${HARNESS_TEST_PREFIX}${name}${HARNESS_TEST_SUFFIX}")
    _harness_is_valid_utf8(valid "${bytes}")
    if(valid)
      _harness_quote_argument(name_q "${bytes}")
      set(command "${suite_command} -- ${name_q}")
    else()
      # Arguments must be text, so a name that is not valid UTF-8 reaches
      # the suite as the test runner's filter setting, taken as bytes.
      _harness_quote_argument(filter_q "TESTBRIDGE_TEST_ONLY=${bytes}")
      set(command "${cmake_q} -E env ${filter_q} -- ${suite_command}")
    endif()
    string(APPEND script "add_test(${test_q} ${command})\n")
    string(APPEND script "set_tests_properties(${test_q} PROPERTIES"
                         " WORKING_DIRECTORY ${working_directory_q}"
                         " SKIP_REGULAR_EXPRESSION ${ignored_run_q}"
                         " FAIL_REGULAR_EXPRESSION ${no_case_run_q}"
                         " ENVIRONMENT_MODIFICATION ${environment_q}"
                         "${caller_properties})\n")
  endwhile()

  file(WRITE "${HARNESS_CTEST_FILE}" "${script}")
endfunction()

_harness_add_tests()
