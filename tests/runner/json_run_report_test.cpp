// The JSON summary of a supervised run: its exact bytes for a known run, and
// a strict JSON parser (python3, tests/runner/read_json.py) reading it back
// whatever the names hold.

#include "harness/runner/json_run_reporter.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runner/report_file_support.hpp"
#include "runner/run_records.hpp"

namespace harness::runner {
namespace {

using test::MixedRun;

TEST(JsonRunReporter, SummaryHoldsTheVerdictCountsAndEveryCase) {
    // The mixed run supplies the suites, seconds and seed; its cases are then replaced by four,
    // listed out of order.
    RunSummary summary = MixedRun{}.summary();
    summary.cases = {MixedRun{}.passed, MixedRun{}.crashed, MixedRun{}.flaky, MixedRun{}.ignored};
    // With 5 selected, 4 finished and 0 interrupted, not_run is 1. Cases come out by suite and
    // then name, so net precedes trim. The flaky case's 0.300 seconds is the sum of its attempts,
    // 0.100 and 0.200. An empty output leaves its key out, while an empty message is still
    // written.
    EXPECT_EQ(
        json_summary(summary, 5),
        "{\"passed\":false,\"interrupted\":false,\"flaky_fails\":false,\"seconds\":2.500,"
        "\"suites\":2,\"selected\":5,\"shuffle_seed\":42,"
        "\"counts\":{\"passed\":1,\"failed\":0,\"crashed\":1,\"timed_out\":0,\"flaky\":1,"
        "\"ignored\":1,\"interrupted\":0,\"not_run\":1},\"cases\":["
        "{\"suite\":\"./a\",\"name\":\"net\",\"file\":\"tests/t.cpp\",\"line\":7,"
        "\"verdict\":\"ignored\",\"seconds\":0.000,\"ignore_message\":\"needs a network\","
        "\"attempts\":[{\"ending\":\"ignored\",\"message\":\"\",\"seconds\":0.000}]},"
        "{\"suite\":\"./a\",\"name\":\"sometimes\",\"file\":\"tests/t.cpp\",\"line\":7,"
        "\"verdict\":\"flaky\",\"seconds\":0.300,\"attempts\":["
        "{\"ending\":\"failed\",\"message\":\"boom\",\"seconds\":0.100,\"output\":\"out1\\n\"},"
        "{\"ending\":\"passed\",\"message\":\"\",\"seconds\":0.200}]},"
        "{\"suite\":\"./a\",\"name\":\"trim\",\"file\":\"tests/t.cpp\",\"line\":7,"
        "\"verdict\":\"passed\",\"seconds\":0.012,\"attempts\":["
        "{\"ending\":\"passed\",\"message\":\"\",\"seconds\":0.012}]},"
        "{\"suite\":\"./b\",\"name\":\"reads\\nconfig\",\"file\":\"tests/t.cpp\",\"line\":7,"
        "\"verdict\":\"crashed\",\"seconds\":0.250,\"attempts\":["
        "{\"ending\":\"crashed\",\"message\":\"crashed: SIGSEGV\",\"seconds\":0.250,"
        "\"output\":\"half\"}]}],\"interrupted_cases\":[],\"suite_errors\":[]}\n");
}

// A missing seed must be written as null, so that a script can tell it from a seed of 0. Comparing
// just the start keeps this test apart from the layout of the cases.
TEST(JsonRunReporter, APassingRunWithoutShuffleSaysSo) {
    RunSummary summary;
    summary.cases = {MixedRun{}.passed};
    summary.suites = 1;
    EXPECT_TRUE(
        json_summary(summary, 1)
            .starts_with(
                "{\"passed\":true,\"interrupted\":false,\"flaky_fails\":false,\"seconds\":0.000,"
                "\"suites\":1,\"selected\":1,\"shuffle_seed\":null,"));
}

// The stopped cases and the suites' errors are there for scripts, and the
// run did not pass.
TEST(JsonRunReporter, InterruptedCasesAndSuiteErrorsAreListed) {
    RunSummary summary = test::interrupted_run();
    // Dropping loops leaves waits as the one stopped case.
    summary.interrupted_cases.pop_back();
    summary.suite_errors = {"the suite ./a \"x\" went wrong"};
    const std::string text = json_summary(summary, 3);
    EXPECT_TRUE(text.starts_with("{\"passed\":false,\"interrupted\":true,")) << text;
    // Of 3 selected, 1 finished and 1 was interrupted, which leaves 1 not run.
    EXPECT_NE(text.find("\"ignored\":0,\"interrupted\":1,\"not_run\":1}"), std::string::npos)
        << text;
    // The stopped case keeps its own verdict, failed, but sits in interrupted_cases and not in
    // cases. The quotes inside the suite error must be escaped to keep the string whole.
    EXPECT_TRUE(text.ends_with(
        ",\"interrupted_cases\":[{\"suite\":\"./b\",\"name\":\"waits\",\"file\":\"tests/b.cpp\","
        "\"line\":30,\"verdict\":\"failed\",\"seconds\":0.500,\"attempts\":[{\"ending\":"
        "\"failed\",\"message\":\"interrupted\",\"seconds\":0.500,\"output\":\"waiting\\n\"}]}],"
        "\"suite_errors\":[\"the suite ./a \\\"x\\\" went wrong\"]}\n"))
        << text;
}

// The name mixes a quote, a backslash, a control byte, an invalid UTF-8 byte and a valid two-byte
// letter.
TEST(JsonRunReporter, HostileBytesStayValidJson) {
    test::ScratchDir dir;
    const std::string path = dir.file("summary.json");
    RunSummary summary;
    summary.cases = {
        test::record("./s", "q\"\\ \x01 \xff \xc3\xa9 \x7f", CaseVerdict::failed,
                     {test::attempt(AttemptEnding::failed, "m\ttab", "o\x1b[0m\r\n", 0.5)})};
    summary.suites = 1;
    JsonRunReporter reporter{path};
    ASSERT_TRUE(reporter.on_run_start(1, 1, std::nullopt).ok());
    // Starting the run must not leave a file that a script could take for a finished summary.
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(reporter.on_run_finish(summary).ok());
    const test::CommandResult read = test::run_script("read_json.py", path);
    ASSERT_EQ(read.status, 0) << read.output;
    // This is the script's printout after parsing, not the file's own bytes. The invalid \xff
    // comes back as the replacement character U+FFFD, while the valid \xc3\xa9 survives as U+00E9.
    EXPECT_NE(read.output.find("\"name\": \"q\\\"\\\\ \\u0001 \\ufffd \\u00e9 \\u007f\""),
              std::string::npos)
        << read.output;
    EXPECT_NE(read.output.find("\"output\": \"o\\u001b[0m\\r\\n\""), std::string::npos)
        << read.output;
}

}  // namespace
}  // namespace harness::runner
