// The check record slot a case's worker borrows from the case's block: what
// the thread sees while the loan stands and after it ends, and threads
// started meanwhile.

#include "harness/platform/check_record.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness/platform/capture/capture.hpp"

namespace harness {
namespace {

TEST(LentCheckRecordSlot, ReplacesTheThreadsOwnSlotAndEndsEmpty) {
    std::thread{[] {
        auto own = std::make_shared<CheckRecord>();
        auto of_case = std::make_shared<CheckRecord>();
        set_check_record(own);
        CheckRecordSlot slot;
        {
            const LentCheckRecordSlot loan{slot};
            EXPECT_EQ(current_check_record(), nullptr);
            set_check_record(of_case);
            EXPECT_EQ(slot.record, of_case);
            EXPECT_EQ(current_check_record(), of_case);
        }
        EXPECT_EQ(slot.record, nullptr);
        EXPECT_EQ(current_check_record(), own);
        EXPECT_EQ(take_check_record(), own);
        EXPECT_EQ(current_check_record(), nullptr);
    }}.join();
}

// A thread that never used a slot is lent one; after the loan, and after the
// lent slot is gone, it sets up a slot of its own.
TEST(LentCheckRecordSlot, AfterTheLoanTheThreadUsesASlotOfItsOwn) {
    std::thread{[] {
        auto record = std::make_shared<CheckRecord>();
        auto slot = std::make_unique<CheckRecordSlot>();
        {
            const LentCheckRecordSlot loan{*slot};
            set_check_record(record);
        }
        slot.reset();
        EXPECT_EQ(current_check_record(), nullptr);
        set_check_record(record);
        EXPECT_EQ(current_check_record(), record);
        set_check_record(nullptr);
    }}.join();
}

// A thread started while the slot is lent inherits the record itself: its
// failures reach the case's record after the lent slot is gone.
TEST(LentCheckRecordSlot, AThreadStartedDuringTheLoanKeepsTheRecord) {
    enable_capture_inheritance();
    auto record = std::make_shared<CheckRecord>();
    std::latch slot_gone{1};
    std::thread straggler;
    std::thread{[&] {
        auto slot = std::make_unique<CheckRecordSlot>();
        {
            const LentCheckRecordSlot loan{*slot};
            set_check_record(record);
            straggler = std::thread{[&] {
                slot_gone.wait();
                if (const std::shared_ptr<CheckRecord> inherited = current_check_record())
                    (void)inherited->add_failure("late failure");
            }};
        }
        slot.reset();
        slot_gone.count_down();
    }}.join();
    straggler.join();
    EXPECT_EQ(record->failure_count(), 1u);
    EXPECT_EQ(record->first_failure(), "late failure");
}

// Failures racing with the case's end: each is either in what close()
// decided (counted, the first one the message) or refused, never both or
// neither.
TEST(CheckRecord, EachFailureRacingWithCloseIsCountedOrRefused) {
    CheckRecord record{"racing"};
    std::atomic<std::size_t> accepted{0};
    std::latch first_noted{2};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            bool counted_down = false;
            // Until the record refuses: it closes while both threads add.
            while (record.add_failure("failure from " + std::to_string(t))) {
                ++accepted;
                if (!std::exchange(counted_down, true))
                    first_noted.count_down();
            }
        });
    }
    first_noted.wait();
    const std::optional<std::string> message = record.close();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(record.closed());
    EXPECT_EQ(record.failure_count(), accepted.load());
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(record.first_failure(), message);
    EXPECT_FALSE(record.add_failure("later"));
    EXPECT_EQ(record.failure_count(), accepted.load());
}

TEST(StrayChecks, BeforeAndAfterTheRunTheCallerReportsThem) {
    EXPECT_EQ(collect_stray_check("report\n"), StrayCheckFate::BeforeRun);
    begin_collecting_stray_checks();
    EXPECT_EQ(collect_stray_check("report\n"), StrayCheckFate::Collected);
    const StrayChecks strays = finish_collecting_stray_checks();
    EXPECT_EQ(strays.count, 1u);
    EXPECT_EQ(stray_checks_summary(strays), "report\n");
    EXPECT_EQ(collect_stray_check("report\n"), StrayCheckFate::AfterRun);
    EXPECT_EQ(finish_collecting_stray_checks().count, 0u);
}

// However many fail, memory stays bounded: the first texts are kept, the
// rest counted, and the summary says how many it leaves out.
TEST(StrayChecks, KeepTheFirstTextsAndCountTheRest) {
    struct Row {
        std::size_t failed;
        std::string last_line;
    };
    const Row rows[] = {
        {0, ""},
        {kKeptStrayChecks, "report " + std::to_string(kKeptStrayChecks - 1) + "\n"},
        {kKeptStrayChecks + 1, "error: 1 more check failed outside any running case\n"},
        {1000, "error: " + std::to_string(1000 - kKeptStrayChecks) +
                   " more checks failed outside any running case\n"},
    };
    for (const Row& row : rows) {
        begin_collecting_stray_checks();
        for (std::size_t i = 0; i < row.failed; ++i)
            EXPECT_EQ(collect_stray_check("report " + std::to_string(i) + "\n"),
                      StrayCheckFate::Collected);
        const StrayChecks strays = finish_collecting_stray_checks();
        EXPECT_EQ(strays.count, row.failed);
        ASSERT_EQ(strays.kept.size(), std::min(row.failed, kKeptStrayChecks));
        for (std::size_t i = 0; i < strays.kept.size(); ++i)
            EXPECT_EQ(strays.kept[i], "report " + std::to_string(i) + "\n");
        const std::string summary = stray_checks_summary(strays);
        EXPECT_TRUE(summary.ends_with(row.last_line)) << row.failed << "\n" << summary;
        EXPECT_EQ(summary.empty(), row.failed == 0);
        EXPECT_EQ(summary.starts_with("report 0\n"), row.failed != 0) << row.failed;
    }
}

TEST(StrayChecks, TheReportNamesTheThreadAndTheEndedCase) {
    const CheckRecord named{"parser::reads"};
    const CheckRecord unnamed;
    std::thread{[&] {
        EXPECT_EQ(stray_check_report("a.cpp:3: check failed: X", &named),
                  "error: a check failed outside any running case, on thread '<unnamed>' of case "
                  "'parser::reads', which had ended\na.cpp:3: check failed: X\n");
        EXPECT_EQ(stray_check_report("text", &unnamed),
                  "error: a check failed outside any running case, on thread '<unnamed>'\ntext\n");
        EXPECT_EQ(stray_check_report("text", nullptr),
                  "error: a check failed outside any running case, on thread '<unnamed>'\ntext\n");
    }}.join();
}

}  // namespace
}  // namespace harness
