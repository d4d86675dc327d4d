// End-to-end runs interrupted from outside by SIGINT or SIGTERM, as a
// person at a terminal or a supervising runner stops a suite: the running
// cases are named, with the output they printed so far, and the process
// ends with that very signal.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "e2e/process.hpp"
#include "e2e/scratch.hpp"

namespace {

using e2e::kSanitized;
using e2e::ScratchDir;

// Runs fixture_interrupted's `cases` and sends `signal_number` once each of
// `waiting` (cases that wait for it) is running.
e2e::Finished interrupt(int signal_number, std::vector<std::string> cases,
                        const std::vector<std::string>& waiting, std::vector<std::string> args,
                        std::vector<std::string> env = {}) {
    const ScratchDir ready;
    env.push_back("TEST_READY_DIR=" + ready.path());
    e2e::Launch launch =
        e2e::exact_cases("fixture_interrupted", std::move(cases), std::move(args), std::move(env));
    launch.timeout_seconds = 60;
    e2e::Launch::SignalWhenReady when{signal_number, {}};
    for (const std::string& name : waiting)
        when.ready_files.push_back(ready.file(name));
    launch.signal_when_ready = when;
    return e2e::run(launch);
}

void expect_error_output(const e2e::Finished& finished, const std::string& expected,
                         const std::string& label) {
    if (kSanitized) {  // the sanitizer runtime may add its own lines
        EXPECT_NE(finished.err.find(expected), std::string::npos) << label << "\n" << finished.err;
    } else {
        EXPECT_EQ(finished.err, expected) << label;
    }
}

const std::string kWaitingOutput = "before the interrupt\nfrom its thread\npart line";

// One case running: it is named, its output so far follows (with capture
// under its header, the line of the thread it started and its part line
// included; without capture, already on standard output), the report
// formats are untouched, and the process ends with the signal.
TEST(Interrupt, NamesTheRunningCaseShowsItsOutputAndEndsWithTheSignal) {
    struct Row {
        int signal_number;
        const char* signal_name;
        std::vector<std::string> args;
        std::string out;
    };
    const std::string pretty =
        "\nrunning 2 tests\ntest passes_first ... ok\n"
        "test waits_for_an_interrupt ... ";
    const std::string block = "---- waits_for_an_interrupt stdout ----\n" + kWaitingOutput + "\n";
    const std::vector<Row> rows = {
        {SIGINT, "SIGINT", {"--test-threads", "1"}, pretty + block},
        {SIGTERM, "SIGTERM", {"--test-threads", "1"}, pretty + block},
        {SIGINT, "SIGINT", {"--test-threads", "1", "--no-capture"}, pretty + kWaitingOutput},
        {SIGTERM, "SIGTERM", {"--test-threads", "1", "--no-capture"}, pretty + kWaitingOutput},
        {SIGTERM,
         "SIGTERM",
         {"--test-threads", "1", "-Z", "unstable-options", "--format", "json"},
         "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2 }\n"
         "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"passes_first\" }\n"
         "{ \"type\": \"test\", \"name\": \"passes_first\", \"event\": \"ok\" }\n"
         "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"waits_for_an_interrupt\" }\n" +
             block},
    };
    for (const Row& row : rows) {
        const std::string label =
            std::string{row.signal_name} + " " + ::testing::PrintToString(row.args);
        const e2e::Finished finished =
            interrupt(row.signal_number, {"passes_first", "waits_for_an_interrupt"},
                      {"waits_for_an_interrupt"}, row.args, {"HARNESS_BOOTSTRAP=1"});
        ASSERT_FALSE(finished.timed_out) << label;
        EXPECT_EQ(finished.signal, row.signal_number) << label << "\n" << finished.err;
        EXPECT_EQ(finished.out, row.out) << label;
        expect_error_output(finished,
                            "error: the run was interrupted by " + std::string{row.signal_name} +
                                "\nerror: case 'waits_for_an_interrupt' was still running\n",
                            label);
    }
}

// Two cases running at once: both are named, and each one's output follows
// under its header, in the same order as the names.
TEST(Interrupt, NamesEveryRunningCaseWithItsOutput) {
    for (const bool capture : {true, false}) {
        std::vector<std::string> args = {"--test-threads", "2"};
        if (!capture)
            args.push_back("--no-capture");
        const std::string label = capture ? "captured" : "uncaptured";
        const e2e::Finished finished =
            interrupt(SIGINT, {"waits_for_an_interrupt", "waits_beside_it"},
                      {"waits_for_an_interrupt", "waits_beside_it"}, args);
        ASSERT_FALSE(finished.timed_out) << label;
        EXPECT_EQ(finished.signal, SIGINT) << label << "\n" << finished.err;

        const std::string first = "error: case 'waits_for_an_interrupt' was still running\n";
        const std::string beside = "error: case 'waits_beside_it' was still running\n";
        const std::string header = "error: the run was interrupted by SIGINT\n";
        const bool in_order = finished.err.find(first) < finished.err.find(beside);
        expect_error_output(finished, header + (in_order ? first + beside : beside + first), label);
        if (capture) {
            const std::string block_first =
                "---- waits_for_an_interrupt stdout ----\n" + kWaitingOutput + "\n";
            const std::string block_beside =
                "---- waits_beside_it stdout ----\nwaiting beside it\n\n";
            EXPECT_EQ(finished.out, "\nrunning 2 tests\n" + (in_order ? block_first + block_beside
                                                                      : block_beside + block_first))
                << label;
        } else {
            // Printed as it happened: the lines of the two cases interleave
            // in any order, and the part line comes last.
            const std::string out = finished.out;
            EXPECT_EQ(out.rfind("\nrunning 2 tests\n", 0), 0U) << out;
            for (const std::string line :
                 {"before the interrupt\n", "from its thread\n", "waiting beside it\n"})
                EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
            EXPECT_EQ(out.substr(out.size() - std::string{"part line"}.size()), "part line") << out;
            EXPECT_EQ(out.size(), std::string{"\nrunning 2 tests\n"}.size() +
                                      kWaitingOutput.size() +
                                      std::string{"waiting beside it\n"}.size())
                << out;
        }
    }
}

}  // namespace
