/*
 * Checks that TeeReportWriter passes calls on to two writers, first then second, and how it
 * combines their results. Both fake writers append to one journal, so the order of calls across
 * the pair can be compared as a single list. A fake can be told to fail one operation or to return
 * a chosen verdict, which shows whose error stops a call and whose verdict comes back.
 */
#include "harness/report/tee_report_writer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace harness {
namespace {

// Logs "<writer>:<operation>" for every call into a shared journal; fails
// the call named `fail_on` with an error that names the writer.
class JournalWriter final : public ReportWriter {
  public:
    // The journal is held by reference, so it must be declared before the writers and outlive
    // them. By default no call fails and the verdict is true.
    JournalWriter(std::string name, std::vector<std::string>& journal,
                  std::optional<std::string> fail_on = std::nullopt, bool verdict = true)
        : name_(std::move(name)),
          journal_(journal),
          fail_on_(std::move(fail_on)),
          verdict_(verdict) {}

    IoResult<> on_discovery_start() override { return note("discovery_start"); }
    IoResult<> on_case_discovered(const TestCaseDescriptor& desc,
                                  std::string_view kind_word) override {
        return note("discovered " + desc.name + " " + std::string{kind_word});
    }
    IoResult<> on_discovery_finish(const ListingState& state) override {
        return note("discovery_finish " + std::to_string(state.tests));
    }
    IoResult<> on_run_start(std::size_t case_count,
                            std::optional<std::uint64_t> shuffle_seed) override {
        // A missing seed is logged as 0, so the journal cannot tell it from a seed of 0.
        return note("run_start " + std::to_string(case_count) + " " +
                    std::to_string(shuffle_seed.value_or(0)));
    }
    IoResult<> on_case_start(const TestCaseDescriptor& desc) override {
        return note("case_start " + desc.name);
    }
    IoResult<> on_case_timeout(const TestCaseDescriptor& desc) override {
        return note("case_timeout " + desc.name);
    }
    IoResult<> on_case_result(const TestCaseDescriptor& desc, const CaseOutcome& outcome,
                              std::optional<std::chrono::nanoseconds> exec_time,
                              std::string_view captured_output, const RunState& state) override {
        // Only the passed count is taken from the state, and a missing time is logged as 0.
        // Message "msg", 7 ns, output "out" and 3 passed give "case_result y msg 7 out 3".
        return note("case_result " + desc.name + " " + outcome.message + " " +
                    std::to_string(exec_time.value_or(std::chrono::nanoseconds{0}).count()) + " " +
                    std::string{captured_output} + " " + std::to_string(state.passed));
    }
    IoResult<bool> on_run_finish(const RunState& state) override {
        // note() carries no value, so its error is moved into the IoResult<bool> returned here. A
        // failure takes precedence over the verdict.
        auto noted = note("run_finish " + std::to_string(state.failed));
        if (!noted)
            return std::move(noted).error();
        return verdict_;
    }
    IoResult<> on_merged_doc_times(double total_seconds, double build_seconds) override {
        return note("doc_times " + std::to_string(total_seconds) + " " +
                    std::to_string(build_seconds));
    }

  private:
    IoResult<> note(std::string operation) {
        // The kind is the text before the first space: "run_start 2 42" gives "run_start". Without
        // a space, find returns npos and substr keeps the whole string. fail_on has to match this
        // logged word, so a discovered case is "discovered", not the method's name.
        const std::string kind = operation.substr(0, operation.find(' '));
        // Logged before the failure check, so a failing call still leaves its entry. The error
        // tests rely on that.
        journal_.push_back(name_ + ":" + operation);
        if (fail_on_ && *fail_on_ == kind)
            return IoError::custom(IoErrorKind::BrokenPipe, name_ + " failed");
        return {};
    }

    std::string name_;
    std::vector<std::string>& journal_;
    std::optional<std::string> fail_on_;
    bool verdict_;
};

TestCaseDescriptor descriptor(std::string name) {
    TestCaseDescriptor desc;
    desc.name = std::move(name);
    return desc;
}

TEST(TeeReportWriter, ForwardsEveryOperationWithItsArgumentsToBothInOrder) {
    std::vector<std::string> journal;
    JournalWriter first{"a", journal};
    JournalWriter second{"b", journal};
    TeeReportWriter tee{first, second};

    // The counts differ from one another, so a swapped or dropped argument would change the
    // journal text.
    RunState state;
    state.passed = 3;
    state.failed = 1;
    ListingState listing;
    listing.tests = 4;
    CaseOutcome outcome;
    outcome.message = "msg";

    ASSERT_TRUE(tee.on_discovery_start().ok());
    ASSERT_TRUE(tee.on_case_discovered(descriptor("x"), "benchmark").ok());
    ASSERT_TRUE(tee.on_discovery_finish(listing).ok());
    ASSERT_TRUE(tee.on_run_start(2, 42).ok());
    ASSERT_TRUE(tee.on_case_start(descriptor("y")).ok());
    ASSERT_TRUE(tee.on_case_timeout(descriptor("y")).ok());
    ASSERT_TRUE(
        tee.on_case_result(descriptor("y"), outcome, std::chrono::nanoseconds{7}, "out", state)
            .ok());
    ASSERT_TRUE(tee.on_merged_doc_times(1.5, 0.5).ok());
    const auto verdict = tee.on_run_finish(state);
    ASSERT_TRUE(verdict.ok());

    // Must list the calls in the order made above. std::to_string prints doubles with six
    // decimals, hence "1.500000".
    const std::vector<std::string> calls = {
        "discovery_start",
        "discovered x benchmark",
        "discovery_finish 4",
        "run_start 2 42",
        "case_start y",
        "case_timeout y",
        "case_result y msg 7 out 3",
        "doc_times 1.500000 0.500000",
        "run_finish 1",
    };
    std::vector<std::string> expected;
    // Each call becomes an "a:" entry followed directly by a "b:" entry, so nine calls give 18
    // lines. Running all of the first writer's calls before the second's would not match.
    for (const std::string& call : calls) {
        expected.push_back("a:" + call);
        expected.push_back("b:" + call);
    }
    EXPECT_EQ(journal, expected);
}

TEST(TeeReportWriter, AnErrorOfTheFirstStopsBeforeTheSecond) {
    // These strings serve both as fail_on for the first writer and as the choice of the call made
    // below.
    for (const char* operation : {"run_start", "case_result", "run_finish"}) {
        std::vector<std::string> journal;
        JournalWriter first{"a", journal, operation};
        JournalWriter second{"b", journal};
        TeeReportWriter tee{first, second};
        RunState state;
        // Any name other than the first two falls through to on_run_finish, so an operation added
        // to the list needs its own branch here.
        const bool failed =
            std::string{operation} == "run_start" ? !tee.on_run_start(1, std::nullopt).ok()
            : std::string{operation} == "case_result"
                ? !tee.on_case_result(descriptor("c"), CaseOutcome{}, std::nullopt, "", state).ok()
                : !tee.on_run_finish(state).ok();
        EXPECT_TRUE(failed) << operation;
        // One entry means the first writer logged its failing call and the second was never
        // reached. ASSERT also guards the journal[0] access that follows.
        ASSERT_EQ(journal.size(), 1U) << operation;
        EXPECT_EQ(journal[0].substr(0, 2), "a:");
    }
}

TEST(TeeReportWriter, AnErrorOfTheSecondIsReturned) {
    std::vector<std::string> journal;
    JournalWriter first{"a", journal};
    JournalWriter second{"b", journal, "run_finish"};
    TeeReportWriter tee{first, second};
    const auto verdict = tee.on_run_finish(RunState{});
    ASSERT_FALSE(verdict.ok());
    // The message carries the writer's name, which proves that the error came from the second
    // writer.
    EXPECT_EQ(verdict.error().message, "b failed");
    EXPECT_EQ(journal, (std::vector<std::string>{"a:run_finish 0", "b:run_finish 0"}));
}

TEST(TeeReportWriter, TheVerdictIsTheFirstWriters) {
    // The second writer always holds the opposite verdict, which rules out a combination of the
    // two: a logical AND would give false in the first round, and an OR would give true in the
    // second.
    for (const bool first_verdict : {true, false}) {
        std::vector<std::string> journal;
        JournalWriter first{"a", journal, std::nullopt, first_verdict};
        JournalWriter second{"b", journal, std::nullopt, !first_verdict};
        TeeReportWriter tee{first, second};
        const auto verdict = tee.on_run_finish(RunState{});
        ASSERT_TRUE(verdict.ok());
        EXPECT_EQ(verdict.value(), first_verdict);
    }
}

}  // namespace
}  // namespace harness
