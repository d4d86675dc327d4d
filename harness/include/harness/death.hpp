#pragma once

// Death checks: that a statement ends the process. Include this header
// beside "harness/harness.hpp" where a suite uses them.
//
//     HARNESS_CHECK_DEATH(statement)                   ends by a signal or a non-zero status
//     HARNESS_CHECK_DEATH(statement, "pattern")        ... and its standard error matches
//     HARNESS_CHECK_EXIT(statement, status [, "pattern"])    calls exit(status)
//     HARNESS_CHECK_SIGNAL(statement, signal [, "pattern"])  ends by that signal
//     HARNESS_REQUIRE_DEATH, _EXIT, _SIGNAL            on failure: end the case at once
//
// The statement never runs in the process that runs the cases. The check
// starts this executable afresh (/proc/self/exe, with the arguments and
// environment it was started with) to run only the current case; there the
// case runs again from its start, the checks and statements before this
// one included (earlier death checks pass without starting anything), and
// at this check the statement runs. The check judges how that process
// ended. A pattern is an ECMAScript regular expression searched for
// (std::regex_search) in everything the process wrote to its standard
// error; what the statement's own thread prints there goes to it at once,
// unbuffered. The process's output never reaches this run's output or report;
// it makes no core dump, and after 60 seconds (HARNESS_DEATH_CHECK_TIMEOUT,
// in seconds) it is killed and the check fails.
//
// A case with death checks must therefore take the same path each time it
// runs, up to its last death check. A failed death check reads as any
// failed check does, followed by how the process ended and the last lines
// of its standard error:
//
//     src/parse_test.cpp:12: check failed: HARNESS_CHECK_EXIT(parse("@"), 2)
//       ended: exit status 1
//      stderr: bad input: '@'
//
// "ended:" reads "returned normally", "threw an exception", "exit status N",
// "signal SIGSEGV", "still running after N s, killed", or tells why the
// process did not get as far as the check.
//
// Bodies: harness/core/death_check.cpp

#include "harness/check.hpp"

namespace harness::detail {

enum class DeathExpectation { AnyDeath, ExitStatus, Signal };

// One death check as the macro sees it.
struct DeathCheck {
    const char* file;
    int line;
    const char* check;
    bool require;
    DeathExpectation expectation;
    int expected;         // the exit status or signal number
    const char* pattern;  // null: none
};

// Out of line. In the process that runs the cases: runs the check's fresh
// process, judges it (a failed check is reported as any other) and returns
// false. In the fresh process, at the check it was started for: returns
// true, and the statement runs next.
bool death_statement_runs_here(const DeathCheck& check);

// In the fresh process, once the statement is over: tells the check how
// (returned, or `threw`) and ends the process.
[[noreturn]] void death_statement_survived(bool threw);

inline const char* death_pattern() {
    return nullptr;
}
inline const char* death_pattern(const char* pattern) {
    return pattern;
}

}  // namespace harness::detail

// The statement in the fresh process; an exception it throws is one way of
// surviving. Without exceptions there is nothing to catch.
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
#define HARNESS_DETAIL_DEATH_STATEMENT(statement)                   \
    do {                                                            \
        bool harness_threw = false;                                 \
        try {                                                       \
            statement;                                              \
        } catch (...) {                                             \
            harness_threw = true;                                   \
        }                                                           \
        ::harness::detail::death_statement_survived(harness_threw); \
    } while (false)
#else
#define HARNESS_DETAIL_DEATH_STATEMENT(statement)           \
    do {                                                    \
        statement;                                          \
        ::harness::detail::death_statement_survived(false); \
    } while (false)
#endif

#define HARNESS_DETAIL_DEATH(require, check, expectation, expected, statement, ...) \
    do {                                                                            \
        if (::harness::detail::death_statement_runs_here(                           \
                {HARNESS_CHECK_FILE, __LINE__, check, require,                      \
                 ::harness::detail::DeathExpectation::expectation, expected,        \
                 ::harness::detail::death_pattern(__VA_ARGS__)}))                   \
            HARNESS_DETAIL_DEATH_STATEMENT(statement);                              \
    } while (false)

#define HARNESS_DETAIL_DEATH_ANY(require, check, statement, ...) \
    HARNESS_DETAIL_DEATH(require, check, AnyDeath, 0, statement __VA_OPT__(, ) __VA_ARGS__)
#define HARNESS_DETAIL_DEATH_AS(require, check, expectation, statement, expected, ...) \
    HARNESS_DETAIL_DEATH(require, check, expectation, expected,                        \
                         statement __VA_OPT__(, ) __VA_ARGS__)

#define HARNESS_CHECK_DEATH(...) \
    HARNESS_DETAIL_DEATH_ANY(false, "HARNESS_CHECK_DEATH(" #__VA_ARGS__ ")", __VA_ARGS__)
#define HARNESS_REQUIRE_DEATH(...) \
    HARNESS_DETAIL_DEATH_ANY(true, "HARNESS_REQUIRE_DEATH(" #__VA_ARGS__ ")", __VA_ARGS__)
#define HARNESS_CHECK_EXIT(...) \
    HARNESS_DETAIL_DEATH_AS(false, "HARNESS_CHECK_EXIT(" #__VA_ARGS__ ")", ExitStatus, __VA_ARGS__)
#define HARNESS_REQUIRE_EXIT(...) \
    HARNESS_DETAIL_DEATH_AS(true, "HARNESS_REQUIRE_EXIT(" #__VA_ARGS__ ")", ExitStatus, __VA_ARGS__)
#define HARNESS_CHECK_SIGNAL(...) \
    HARNESS_DETAIL_DEATH_AS(false, "HARNESS_CHECK_SIGNAL(" #__VA_ARGS__ ")", Signal, __VA_ARGS__)
#define HARNESS_REQUIRE_SIGNAL(...) \
    HARNESS_DETAIL_DEATH_AS(true, "HARNESS_REQUIRE_SIGNAL(" #__VA_ARGS__ ")", Signal, __VA_ARGS__)
