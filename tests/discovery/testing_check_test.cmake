# Checks that harness_discover_tests() warns, once, when the directory it
# is called in ends without testing enabled (ctest would find none of its
# tests), and stays silent when testing is enabled below the call, in a
# parent directory, or turned off on purpose with BUILD_TESTING=OFF.
#   cmake -D HARNESS_CMAKE_DIR=<the harness's cmake folder> -D PROJECT_DIR=<testing_check>
#         -D SCRATCH_DIR=<dir> -P testing_check_test.cmake
cmake_minimum_required(VERSION 3.25)

set(warning_text "harness_discover_tests: testing is not enabled in")

function(configure label expected_warnings)
  set(build "${SCRATCH_DIR}/${label}")
  file(REMOVE_RECURSE "${build}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${PROJECT_DIR}" -B "${build}"
                          "-DHARNESS_CMAKE_DIR=${HARNESS_CMAKE_DIR}" ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "${label}: configuring failed (${status}):\n${output}")
    return()
  endif()
  string(REGEX MATCHALL "${warning_text}" warnings "${output}")
  list(LENGTH warnings count)
  if(NOT count EQUAL expected_warnings)
    message(SEND_ERROR "${label}: expected ${expected_warnings} warnings, got ${count}:\n${output}")
  endif()
endfunction()

configure(never 1 -DENABLE_TESTING=never)
configure(after 0 -DENABLE_TESTING=after)
configure(parent 0 -DENABLE_TESTING=parent)
configure(build_testing_off 0 -DENABLE_TESTING=never -DBUILD_TESTING=OFF)
