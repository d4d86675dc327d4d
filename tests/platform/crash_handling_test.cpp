// The crash handling takes SIGINT and SIGTERM only while it is engaged, and
// gives them back as they were: the default action, a handler of the
// program's own, or the ignoring a process was started with, which it keeps.

#include "harness/platform/crash/crash_handling.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include "harness/platform/crash/process_ending.hpp"
#include "harness/platform/crash/running_case_table.hpp"

namespace harness {
namespace {

void programs_own_handler(int) {}

using Handler = void (*)(int);

Handler handler_of(int signal_number) {
    struct sigaction current {};
    EXPECT_EQ(::sigaction(signal_number, nullptr, &current), 0);
    return current.sa_handler;
}

void set_handler(int signal_number, Handler handler) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(signal_number, &action, nullptr), 0);
}

TEST(CrashHandling, TakesTheInterruptsForTheRunAndGivesThemBack) {
    const Handler before[] = {SIG_DFL, &programs_own_handler, SIG_IGN};
    for (const int signal_number : {SIGINT, SIGTERM}) {
        for (const Handler handler : before) {
            set_handler(signal_number, handler);
            {
                CrashHandling engaged;
                EXPECT_TRUE(run_active());
                if (handler == SIG_IGN) {
                    EXPECT_EQ(handler_of(signal_number), SIG_IGN) << signal_number;
                } else {
                    EXPECT_NE(handler_of(signal_number), handler) << signal_number;
                    EXPECT_NE(handler_of(signal_number), SIG_DFL) << signal_number;
                }
                engaged.disengage();
                EXPECT_FALSE(run_active());
                EXPECT_EQ(handler_of(signal_number), handler) << signal_number;
            }
            EXPECT_EQ(handler_of(signal_number), handler) << signal_number;
            set_handler(signal_number, SIG_DFL);
        }
    }
}

// An interrupt that reaches a process while no run is active has its default
// action: the process ends with the signal and writes no report.
TEST(CrashHandling, AnInterruptAfterTheRunEndsTheProcessWithTheSignal) {
    EXPECT_EXIT(
        {
            { CrashHandling engaged; }
            std::raise(SIGTERM);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "^$");
}

// The claim is taken once: the second asker, also the same thread, loses it,
// and only the first holds it.
TEST(CrashHandling, TheEndingIsClaimedExactlyOnce) {
    EXPECT_EXIT(
        {
            const bool first = claim_process_ending();
            const bool second = claim_process_ending();
            std::_Exit(first && !second && ending_reported_on_this_thread() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace harness
