#pragma once

// Helpers for the pretty and terse report tests: descriptors, a stand-in for
// the run driver that feeds finished cases to a writer and keeps the RunState
// the way the driver does, a terminal description with colours, and golden
// files.

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness/core/outcome.hpp"
#include "harness/core/report_writer.hpp"
#include "harness/core/run_state.hpp"
#include "harness/terminal/terminal_description.hpp"
#include "harness/test_case.hpp"

namespace harness::console_test {

using namespace std::chrono_literals;

inline constexpr const char* kLabelTableCase = "attack_height_label_table_matches_ace";
inline constexpr const char* kEnumCase = "attack_height_matches_ace_enum";

inline TestCaseDescriptor named(std::string name, CaseKind kind = CaseKind::Integration) {
    TestCaseDescriptor descriptor;
    descriptor.name = std::move(name);
    descriptor.kind = kind;
    return descriptor;
}

inline TestCaseDescriptor ignored_case(std::string name, std::optional<std::string> message) {
    TestCaseDescriptor descriptor = named(std::move(name));
    descriptor.ignore = true;
    descriptor.ignore_message = std::move(message);
    return descriptor;
}

// One case as the driver receives it from the scheduler.
struct FinishedCase {
    TestCaseDescriptor descriptor;
    CaseOutcome outcome;
    std::optional<std::chrono::nanoseconds> exec_time;
    std::string captured_output;
};

inline FinishedCase passed(std::string name) {
    return {named(std::move(name)), CaseOutcome::passed(), {}, {}};
}

inline FinishedCase failed(std::string name, std::string output = {}) {
    return {named(std::move(name)), CaseOutcome::failed(), {}, std::move(output)};
}

inline FinishedCase over_time_limit(std::string name, std::string output = {}) {
    return {named(std::move(name)), CaseOutcome::time_limit_exceeded(), {}, std::move(output)};
}

// What the driver knows besides the cases themselves.
struct RunSetting {
    bool show_output = false;
    std::size_t filtered_out = 0;
    std::optional<std::chrono::nanoseconds> run_duration = 1ms;
    std::optional<std::size_t> case_count;  // default: the number of cases
};

inline RunSetting show_output_run() {
    RunSetting setting;
    setting.show_output = true;
    return setting;
}

inline RunSetting run_of(std::size_t case_count) {
    RunSetting setting;
    setting.case_count = case_count;
    return setting;
}

// Plays a whole run through the writer in the driver's order and returns the
// verdict of on_run_finish. Every operation must succeed.
inline bool drive_run(ReportWriter& writer, const std::vector<FinishedCase>& cases,
                      const RunSetting& setting = {},
                      std::optional<std::uint64_t> shuffle_seed = std::nullopt) {
    RunState state;
    state.show_output = setting.show_output;
    state.filtered_out = setting.filtered_out;
    state.total = setting.case_count.value_or(cases.size());
    EXPECT_TRUE(writer.on_run_start(state.total, shuffle_seed).ok());
    for (const FinishedCase& finished : cases) {
        EXPECT_TRUE(writer.on_case_start(finished.descriptor).ok());
        EXPECT_TRUE(writer
                        .on_case_result(finished.descriptor, finished.outcome, finished.exec_time,
                                        finished.captured_output, state)
                        .ok());
        // Counted as the driver counts it, after the writer has seen it.
        record_outcome(state, CompletedCase{0, finished.descriptor, finished.outcome,
                                            finished.exec_time, finished.captured_output});
    }
    state.run_duration = setting.run_duration;
    auto verdict = writer.on_run_finish(state);
    EXPECT_TRUE(verdict.ok());
    return verdict.ok() && verdict.value();
}

// A terminal description with eight colours whose sequences are easy to spot:
// Green becomes "\x1b[32m" and the reset "\x1b[0m".
inline TerminalDescription colour_terminal() {
    TerminalDescription description;
    description.names = {"test-colour"};
    description.numbers["colors"] = 8;
    description.strings["setaf"] = "\x1b[3%p1%dm";
    description.strings["setab"] = "\x1b[4%p1%dm";
    description.strings["sgr0"] = "\x1b[0m";
    return description;
}

inline std::string in_colour(int colour, std::string_view text) {
    return "\x1b[3" + std::to_string(colour) + "m" + std::string(text) + "\x1b[0m";
}

// The expected report stored under tests/data/report/.
inline std::string golden(const std::string& file) {
    std::ifstream in(std::string(HARNESS_TEST_DATA_DIR) + "/report/" + file, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing golden file " << file;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The summary line of a run with the given counts and a short duration.
inline std::string summary_line(bool ok, std::size_t passed, std::size_t failed,
                                std::size_t ignored = 0) {
    return std::string("\ntest result: ") + (ok ? "ok" : "FAILED") + ". " + std::to_string(passed) +
           " passed; " + std::to_string(failed) + " failed; " + std::to_string(ignored) +
           " ignored; 0 measured; 0 filtered out; finished in 0.00s\n\n";
}

// The write end of a pipe whose read end is closed: every write fails with
// EPIPE (SIGPIPE is ignored, as the harness does).
class ClosedPipe {
  public:
    ClosedPipe() {
        std::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        ::close(fds[0]);
        write_end_ = fds[1];
    }
    ClosedPipe(const ClosedPipe&) = delete;
    ClosedPipe& operator=(const ClosedPipe&) = delete;
    ~ClosedPipe() { ::close(write_end_); }
    int fd() const { return write_end_; }

  private:
    int write_end_ = -1;
};

}  // namespace harness::console_test
