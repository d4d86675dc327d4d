#include "harness/runner/reporter_factory.hpp"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "harness/runner/github_run_reporter.hpp"
#include "harness/runner/json_run_reporter.hpp"
#include "harness/runner/junit_run_reporter.hpp"
#include "harness/runner/plain_run_reporter.hpp"
#include "harness/runner/terminal_run_reporter.hpp"
#include "report/capture_sink.hpp"
#include "runner/report_file_support.hpp"
#include "runner/run_records.hpp"
#include "terminal/terminal_test_support.hpp"

namespace harness::runner {
namespace {

std::vector<std::string> kinds(const std::vector<std::unique_ptr<RunReporter>>& reporters) {
    std::vector<std::string> names;
    for (const auto& reporter : reporters) {
        // typeid gives the dynamic type for a reference to a polymorphic object; on the smart
        // pointer it would give the pointer's type. The comparisons below match the exact class,
        // so a derived reporter would show up as "?".
        const RunReporter& r = *reporter;
        if (typeid(r) == typeid(TerminalRunReporter))
            names.push_back("terminal");
        else if (typeid(r) == typeid(PlainRunReporter))
            names.push_back("plain");
        else if (typeid(r) == typeid(GithubRunReporter))
            names.push_back("github");
        else if (typeid(r) == typeid(JunitRunReporter))
            names.push_back("junit");
        else if (typeid(r) == typeid(JsonRunReporter))
            names.push_back("json");
        else
            names.push_back("?");
    }
    return names;
}

TEST(ReporterFactory, ConsoleReportFirstThenWhatTheOptionsAskFor) {
    terminal_test::EnvGuard env;
    // With TERM unset, the terminal reporter below can be chosen on is_terminal alone.
    env.unset("TERM");
    ReporterOptions options;
    EXPECT_EQ(kinds(make_reporters(options)), (std::vector<std::string>{"plain"}));
    options.is_terminal = true;
    options.github = true;
    // The reporters are made but no run is started on them, so the folder need not exist.
    options.junit_path = "/nowhere/j.xml";
    options.json_path = "/nowhere/s.json";
    EXPECT_EQ(kinds(make_reporters(options)),
              (std::vector<std::string>{"terminal", "github", "junit", "json"}));
}

// The console report of one failed case through the factory, on a captured
// descriptor, with TERM naming a made-up terminal with colours.
std::string console_of(ReporterOptions options) {
    // The description is written to a folder of its own, so the expected colour bytes don't depend
    // on the terminals installed on the machine.
    terminal_test::TempDir terminfo;
    terminal_test::DescriptionBytes bytes;
    bytes.names = "runnerterm|a terminal for the runner tests";
    bytes.number(13, 8);                // colors
    bytes.string(39, "\x1b[0m");        // sgr0
    bytes.string(359, "\x1b[3%p1%dm");  // setaf
    bytes.string(360, "\x1b[4%p1%dm");  // setab
    // A terminfo folder keeps entries under the first letter of their name, here r.
    terminfo.write("r/runnerterm", bytes.build());
    terminal_test::EnvGuard env;
    // TERMINFO leads the lookup to the made-up entry, and this has to be in place before the
    // reporters are made.
    env.set("TERM", "runnerterm").set("TERMINFO", terminfo.str()).unset("TERMINFO_DIRS");

    CapturedFd out;
    // Replaces whatever descriptor the caller's options held; they were passed by value, so the
    // caller's copy is untouched.
    options.fd = out.fd();
    auto reporters = make_reporters(options);
    for (const auto& reporter : reporters)
        EXPECT_TRUE(reporter->on_case_finished(test::MixedRun{}.timed_out).ok());
    // Read while the reporters are still alive, so the text must have been written by the call
    // itself and not by a destructor.
    return out.contents();
}

TEST(ReporterFactory, ColourFollowsTheColorOption) {
    // Red is colour 1, which the setaf string above turns into "\x1b[31m"; sgr0 ends it. The
    // colour covers the verdict word and its padding space, and the rest of the text equals the
    // plain form.
    const std::string coloured =
        "\x1b[31mTIMEOUT \x1b[0m./b waits (1.000 s)\n  timed out after 1 s\n";
    const std::string plain = "TIMEOUT ./b waits (1.000 s)\n  timed out after 1 s\n";
    // Auto follows is_terminal, while Always and Never are each tried against the opposite
    // terminal state to show that they override it.
    const struct {
        ColorMode mode;
        bool is_terminal;
        std::string expected;
    } cases[] = {
        {ColorMode::Auto, false, plain},
        {ColorMode::Auto, true, coloured},
        {ColorMode::Always, false, coloured},
        {ColorMode::Never, true, plain},
    };
    for (const auto& c : cases) {
        ReporterOptions options;
        options.color = c.mode;
        options.is_terminal = c.is_terminal;
        EXPECT_EQ(console_of(options), c.expected)
            << static_cast<int>(c.mode) << " terminal=" << c.is_terminal;
    }
}

// Both reporters write to the same descriptor, so the console text must be out before the
// annotation starts or the two would mix.
TEST(ReporterFactory, GithubLinesFollowTheConsoleReport) {
    ReporterOptions options;
    options.color = ColorMode::Never;
    options.github = true;
    EXPECT_EQ(console_of(options),
              "TIMEOUT ./b waits (1.000 s)\n  timed out after 1 s\n"
              "::error file=tests/t.cpp,line=7,title=waits::timed out after 1 s\n");
}

// The match is case-sensitive and on the whole value: "TRUE" and "1" don't count, and an empty
// value acts like an unset one.
TEST(ReporterFactory, GithubActionsIsRequestedOnlyByExactlyTrue) {
    terminal_test::EnvGuard env;
    for (const auto& [value, requested] : std::vector<std::pair<const char*, bool>>{
             {"true", true}, {"false", false}, {"TRUE", false}, {"1", false}, {"", false}}) {
        env.set("GITHUB_ACTIONS", value);
        EXPECT_EQ(github_actions_requested(), requested) << value;
    }
    env.unset("GITHUB_ACTIONS");
    EXPECT_FALSE(github_actions_requested());
}

// Records the calls it gets; fails the ones it is told to.
class CallLog final : public RunReporter {
  public:
    CallLog(std::vector<std::string>& log, std::string name, bool fail)
        : log_(log), name_(std::move(name)), fail_(fail) {}

    IoResult<> on_run_start(std::uint32_t, std::size_t, std::optional<std::uint64_t>) override {
        return note("start");
    }
    IoResult<> on_case_start(std::string_view, std::string_view) override { return note("case"); }
    IoResult<> on_case_overdue(std::string_view, std::string_view) override {
        return note("overdue");
    }
    IoResult<> on_attempt_failed(const CaseRecord&) override { return note("attempt"); }
    IoResult<> on_case_finished(const CaseRecord&) override { return note("finished"); }
    IoResult<> on_tick(std::chrono::steady_clock::duration, std::size_t, std::string_view,
                       std::string_view) override {
        return note("tick");
    }
    IoResult<> on_run_finish(const RunSummary&) override { return note("finish"); }

  private:
    IoResult<> note(const std::string& call) {
        // Logged before the failure is decided, so the log also shows calls that answered with an
        // error.
        log_.push_back(name_ + " " + call);
        if (fail_)
            return IoError::custom(IoErrorKind::BrokenPipe, name_ + " broke");
        return {};
    }

    // Shared by the reporters of a test, so that their calls land in one sequence. The vector must
    // outlive them.
    std::vector<std::string>& log_;
    std::string name_;
    bool fail_;
};

TEST(ReporterGroup, EveryReporterGetsEveryCallAndTheFirstErrorIsAnswered) {
    std::vector<std::string> log;
    std::vector<std::unique_ptr<RunReporter>> reporters;
    reporters.push_back(std::make_unique<CallLog>(log, "a", false));
    // Two reporters fail, so the answer shows which error wins: b's, as the first in order.
    reporters.push_back(std::make_unique<CallLog>(log, "b", true));
    reporters.push_back(std::make_unique<CallLog>(log, "c", true));
    ReporterGroup group{std::move(reporters)};
    const IoResult<> finished = group.on_run_finish(RunSummary{});
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error().message, "b broke");
    // An earlier failure does not take a reporter out of the group; b and c are called again and
    // the error is answered again.
    EXPECT_FALSE(group.on_tick({}, 0, "", "").ok());
    // The entries for c prove that the group goes on after b has failed.
    EXPECT_EQ(log, (std::vector<std::string>{"a finish", "b finish", "c finish", "a tick", "b tick",
                                             "c tick"}));
}

}  // namespace
}  // namespace harness::runner
