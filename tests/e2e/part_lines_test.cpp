// End-to-end runs of cases that print a part line (no line end) and then
// fail: the text the harness adds (a failed check, a section's "run
// failed:") starts on a line of its own, with capture on and off, also for
// a check on a thread the case started, and output that ends its lines is
// left as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/process.hpp"
#include "e2e/scratch.hpp"

namespace {

struct PartLineCase {
    std::string name;
    std::string printed;  // what the case printed, its line ended by the harness
    std::string failure;  // the harness's text after it
    bool on_stderr;       // the case printed to std::cerr
};

const std::vector<PartLineCase> kCases = {
    {"check_after_part_line", "partial\n rest\n",
     "tests/fixtures/fixture_part_lines.cpp:14: check failed: HARNESS_CHECK_EQ(1, 2)\n"
     "  left: 1\n"
     " right: 2\n",
     false},
    {"check_after_whole_line", "whole\n",
     "tests/fixtures/fixture_part_lines.cpp:20: check failed: HARNESS_CHECK_EQ(1, 2)\n"
     "  left: 1\n"
     " right: 2\n",
     false},
    {"section_after_part_line", "partial\n",
     "run failed: in a section\n"
     "  in section: first\n"
     "thread 'section_after_part_line' failed: in a section\n"
     "thrown: std::runtime_error, before any check\n",
     false},
    {"check_on_a_thread_after_part_line", "partial\n",
     "tests/fixtures/fixture_part_lines.cpp:34: check failed: HARNESS_CHECK(false)\n"
     " value: false\n",
     true},
};

// The case's output block of a captured run: what it printed up to the
// failure, then the failure's text, then the rest of what it printed.
std::string captured_block(const PartLineCase& c) {
    const std::string first_line = c.printed.substr(0, c.printed.find('\n') + 1);
    return "---- " + c.name + " stdout ----\n" + first_line + c.failure +
           c.printed.substr(first_line.size()) + "\n";
}

TEST(HarnessTextAfterPartLine, TheHarnessTextStartsALineWithCaptureOn) {
    for (const PartLineCase& c : kCases) {
        const e2e::Finished finished = e2e::run(e2e::exact_cases("fixture_part_lines", {c.name}));
        EXPECT_EQ(finished.status, 101) << c.name;
        EXPECT_NE(finished.out.find(captured_block(c)), std::string::npos) << c.name << "\n"
                                                                           << finished.out;
    }
}

TEST(HarnessTextAfterPartLine, TheHarnessTextStartsALineWithCaptureOff) {
    for (const PartLineCase& c : kCases) {
        const e2e::Finished finished =
            e2e::run(e2e::exact_cases("fixture_part_lines", {c.name}, {"--no-capture"}));
        EXPECT_EQ(finished.status, 101) << c.name;
        const std::string expected_err = c.on_stderr ? c.printed + c.failure : c.failure;
        if (e2e::kSanitized) {  // the sanitizer runtime may add its own lines
            EXPECT_NE(finished.err.find(expected_err), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(finished.err, expected_err) << c.name;
        }
        if (!c.on_stderr) {
            EXPECT_NE(finished.out.find("\n" + c.printed), std::string::npos) << c.name << "\n"
                                                                              << finished.out;
        }
    }
}

}  // namespace
