# harness_add_supervised_test(): one CTest test that runs a whole suite built
# on the harness under harness-run, the supervising runner (harness::run).
#
#   harness_add_supervised_test(<target>
#                               [NAME <test name>] [TIMEOUT <seconds>]
#                               [RETRIES <n>] [JOBS <n>] [JUNIT <file>]
#                               [ARGS <runner option>...]
#                               [SUITE_ARGS <suite argument>...]
#                               [WORKING_DIRECTORY <dir>]
#                               [PROPERTIES <name> <value>...])
#
# The test (named <target>.supervised unless NAME is given) runs
#   harness-run --junit <file> [--timeout S] [--retries N] [--jobs N]
#               <runner options> <suite> [-- <suite arguments>]
# and passes when every selected case passed: a case that crashes, calls
# exit() or hangs past TIMEOUT fails the test without ending the rest of
# the run. The JUnit document of the run goes to <file> (default:
# <test name>.junit.xml in the current binary directory), for a CI server
# to read. SUITE_ARGS select the cases as they would for the suite alone.
# Unlike harness_discover_tests(), whose tests run one case a process, all
# the suite's cases share its processes, -j at once.
include_guard(GLOBAL)

function(harness_add_supervised_test target)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
                        "NAME;TIMEOUT;RETRIES;JOBS;JUNIT;WORKING_DIRECTORY"
                        "ARGS;SUITE_ARGS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "harness_add_supervised_test: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "harness_add_supervised_test: ${target} is not a target")
  endif()
  if(NOT TARGET harness::run)
    message(FATAL_ERROR "harness_add_supervised_test: harness::run (harness-run) is not defined; "
                        "find_package(harness) or add the harness first")
  endif()
  if(NOT arg_NAME)
    set(arg_NAME "${target}.supervised")
  endif()
  if(NOT arg_JUNIT)
    set(arg_JUNIT "${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}.junit.xml")
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()

  set(command $<TARGET_FILE:harness::run> --junit "${arg_JUNIT}")
  if(DEFINED arg_TIMEOUT)
    list(APPEND command --timeout "${arg_TIMEOUT}")
  endif()
  if(DEFINED arg_RETRIES)
    list(APPEND command --retries "${arg_RETRIES}")
  endif()
  if(DEFINED arg_JOBS)
    list(APPEND command --jobs "${arg_JOBS}")
  endif()
  list(APPEND command ${arg_ARGS} $<TARGET_FILE:${target}>)
  if(arg_SUITE_ARGS)
    list(APPEND command -- ${arg_SUITE_ARGS})
  endif()
  add_test(NAME "${arg_NAME}" COMMAND ${command} WORKING_DIRECTORY "${arg_WORKING_DIRECTORY}")
  if(arg_PROPERTIES)
    set_tests_properties("${arg_NAME}" PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()
