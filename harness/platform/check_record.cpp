#include "harness/platform/check_record.hpp"

#include <utility>

#include "harness/platform/lendable_thread_state.hpp"

namespace harness {

std::string CheckRecord::add_failure(const std::string& text) {
    const std::lock_guard lock(mutex_);
    ++count_;
    std::string in_context = context_ + text;
    if (!first_)
        first_ = in_context;
    return in_context;
}

void CheckRecord::set_context(std::string context) {
    const std::lock_guard lock(mutex_);
    context_ = std::move(context);
}

std::optional<std::string> CheckRecord::first_failure() const {
    const std::lock_guard lock(mutex_);
    return first_;
}

std::size_t CheckRecord::failure_count() const {
    const std::lock_guard lock(mutex_);
    return count_;
}

namespace {

// A thread's own slot needs nothing done at the thread's end but freeing.
void release_at_thread_end(CheckRecordSlot&) noexcept {}

using RecordSlotState = LendableThreadState<CheckRecordSlot, &release_at_thread_end>;

CheckRecordSlot* record_slot() {
    return RecordSlotState::current();
}

}  // namespace

LentCheckRecordSlot::LentCheckRecordSlot(CheckRecordSlot& slot) noexcept
    : slot_(slot), previous_(RecordSlotState::lend(slot)) {}

LentCheckRecordSlot::~LentCheckRecordSlot() {
    slot_.record.reset();
    RecordSlotState::end_loan(previous_);
}

void set_check_record(std::shared_ptr<CheckRecord> record) {
    if (CheckRecordSlot* slot = record_slot())
        slot->record = std::move(record);
}

std::shared_ptr<CheckRecord> take_check_record() {
    CheckRecordSlot* slot = record_slot();
    if (slot == nullptr)
        return nullptr;
    return std::exchange(slot->record, nullptr);
}

std::shared_ptr<CheckRecord> current_check_record() {
    // Reading sets up no slot: a thread without one has no record.
    if (RecordSlotState::in_use() == nullptr)
        return nullptr;
    return RecordSlotState::in_use()->record;
}

}  // namespace harness
