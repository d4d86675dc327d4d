# harness_discover_tests(): one CTest test per case of a suite built on the
# harness.
#
#   harness_discover_tests(<target>
#                          [TEST_PREFIX <prefix>] [TEST_SUFFIX <suffix>]
#                          [EXTRA_ARGS <arg>...] [PROPERTIES <name> <value>...]
#                          [WORKING_DIRECTORY <dir>] [DISCOVERY_TIMEOUT <seconds>]
#                          [DISCOVERY_MODE POST_BUILD|PRE_TEST])
#
# The suite is asked for its cases (its JSON listing) after each build
# (POST_BUILD, the default) or when ctest starts (PRE_TEST, for builds whose
# executables cannot run on the build machine). Every case becomes the test
# <prefix><case name><suffix>, which runs `<suite> --exact <extra args> --
# <case name>`: exactly that case, whatever characters its name holds (a name
# that is not UTF-8, which no argument may hold, goes through the runner's
# filter variable). A case that ends ignored, declared so or skipped while it
# ran, is reported as skipped; a test whose run selected no case fails. The
# default mode can be set for a whole project with
# HARNESS_DISCOVER_TESTS_DISCOVERY_MODE.
include_guard(GLOBAL)

include(${CMAKE_CURRENT_LIST_DIR}/harnessQuote.cmake)

# Called once a directory that discovers tests has been read: CTest sees
# the tests of a directory only when testing is enabled there (by
# enable_testing() or include(CTest), in it or in a parent before it was
# added), and would otherwise find none of them without a word. A build
# that turned BUILD_TESTING off has chosen so and is left alone.
function(_harness_check_testing_enabled)
  if(CMAKE_TESTING_ENABLED OR (DEFINED BUILD_TESTING AND NOT BUILD_TESTING))
    return()
  endif()
  message(WARNING "harness_discover_tests: testing is not enabled in "
                  "${CMAKE_CURRENT_SOURCE_DIR}, so ctest will find none of its tests; "
                  "call enable_testing() or include(CTest) in the top-level CMakeLists.txt")
endfunction()

function(harness_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
                        "TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY;DISCOVERY_TIMEOUT;DISCOVERY_MODE"
                        "EXTRA_ARGS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "harness_discover_tests: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "harness_discover_tests: ${target} is not a target")
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 60)
  endif()
  if(NOT arg_DISCOVERY_MODE)
    if(HARNESS_DISCOVER_TESTS_DISCOVERY_MODE)
      set(arg_DISCOVERY_MODE ${HARNESS_DISCOVER_TESTS_DISCOVERY_MODE})
    else()
      set(arg_DISCOVERY_MODE POST_BUILD)
    endif()
  endif()
  if(NOT arg_DISCOVERY_MODE MATCHES "^(POST_BUILD|PRE_TEST)$")
    message(FATAL_ERROR "harness_discover_tests: unknown DISCOVERY_MODE ${arg_DISCOVERY_MODE}")
  endif()

  # A target may be discovered more than once (other prefixes or arguments).
  get_property(counter TARGET ${target} PROPERTY HARNESS_DISCOVERY_COUNTER)
  if(NOT counter)
    set(counter 0)
  endif()
  math(EXPR counter "${counter} + 1")
  set_property(TARGET ${target} PROPERTY HARNESS_DISCOVERY_COUNTER ${counter})

  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}[${counter}]")
  if(multi_config)
    set(params_file "${base}_params-$<CONFIG>.cmake")
    set(tests_file "${base}_tests-$<CONFIG>.cmake")
    set(ctest_tests_file "${base}_tests-\${CTEST_CONFIGURATION_TYPE}.cmake")
  else()
    set(params_file "${base}_params.cmake")
    set(tests_file "${base}_tests.cmake")
    set(ctest_tests_file "${tests_file}")
  endif()
  set(include_file "${base}_include.cmake")
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/harnessAddTests.cmake")
  get_property(executor TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)

  # Everything the discovery script needs, in a file it includes: lists
  # and texts keep their exact values that way.
  set(params "")
  foreach(setting IN ITEMS
          "HARNESS_EXECUTABLE;$<TARGET_FILE:${target}>"
          "HARNESS_EXECUTOR;${executor}"
          "HARNESS_WORKING_DIRECTORY;${arg_WORKING_DIRECTORY}"
          "HARNESS_TEST_PREFIX;${arg_TEST_PREFIX}"
          "HARNESS_TEST_SUFFIX;${arg_TEST_SUFFIX}"
          "HARNESS_DISCOVERY_TIMEOUT;${arg_DISCOVERY_TIMEOUT}"
          "HARNESS_CTEST_FILE;${tests_file}"
          "HARNESS_CMAKE_COMMAND;${CMAKE_COMMAND}")
    list(POP_FRONT setting name)
    _harness_quote_argument(value "${setting}")
    string(APPEND params "set(${name} ${value})\n")
  endforeach()
  _harness_quote_argument(value "${arg_EXTRA_ARGS}")
  string(APPEND params "set(HARNESS_EXTRA_ARGS ${value})\n")
  _harness_quote_argument(value "${arg_PROPERTIES}")
  string(APPEND params "set(HARNESS_TEST_PROPERTIES ${value})\n")
  file(GENERATE OUTPUT "${params_file}" CONTENT "${params}")

  if(arg_DISCOVERY_MODE STREQUAL "POST_BUILD")
    add_custom_command(TARGET ${target} POST_BUILD
                       BYPRODUCTS "${tests_file}"
                       COMMAND "${CMAKE_COMMAND}" -D "HARNESS_PARAMS_FILE=${params_file}"
                               -P "${script}"
                       VERBATIM)
    file(WRITE "${include_file}"
         "if(EXISTS \"${ctest_tests_file}\")\n"
         "  include(\"${ctest_tests_file}\")\n"
         "else()\n"
         "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
         "endif()\n")
  else()
    if(multi_config)
      set(ctest_params_file "${base}_params-\${CTEST_CONFIGURATION_TYPE}.cmake")
    else()
      set(ctest_params_file "${params_file}")
    endif()
    if(multi_config)
      set(executable_file "${base}_executable-$<CONFIG>.cmake")
      set(ctest_executable_file "${base}_executable-\${CTEST_CONFIGURATION_TYPE}.cmake")
    else()
      set(executable_file "${base}_executable.cmake")
      set(ctest_executable_file "${executable_file}")
    endif()
    file(GENERATE OUTPUT "${executable_file}"
         CONTENT "set(HARNESS_DISCOVERED_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])\n")
    file(WRITE "${include_file}"
         "include(\"${ctest_executable_file}\")\n"
         "if(EXISTS \"\${HARNESS_DISCOVERED_EXECUTABLE}\")\n"
         "  if(NOT EXISTS \"${ctest_tests_file}\" OR\n"
         "     NOT \"${ctest_tests_file}\" IS_NEWER_THAN \"\${HARNESS_DISCOVERED_EXECUTABLE}\" OR\n"
         "     NOT \"${ctest_tests_file}\" IS_NEWER_THAN \"${ctest_params_file}\")\n"
         "    set(HARNESS_PARAMS_FILE \"${ctest_params_file}\")\n"
         "    include(\"${script}\")\n"
         "  endif()\n"
         "  include(\"${ctest_tests_file}\")\n"
         "else()\n"
         "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
         "endif()\n")
  endif()

  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")

  # Testing may still be enabled further down the directory: look at its end.
  get_property(check_deferred DIRECTORY PROPERTY HARNESS_TESTING_CHECK_DEFERRED)
  if(NOT check_deferred)
    set_property(DIRECTORY PROPERTY HARNESS_TESTING_CHECK_DEFERRED TRUE)
    cmake_language(DEFER CALL _harness_check_testing_enabled)
  endif()
endfunction()
