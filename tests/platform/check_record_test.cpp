// The check record slot a case's worker borrows from the case's block: what
// the thread sees while the loan stands and after it ends, and threads
// started meanwhile.

#include "harness/platform/check_record.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>

#include "harness/platform/capture.hpp"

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

}  // namespace
}  // namespace harness
