#include "harness/platform/check_record.hpp"

#include <utility>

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

// Set once the thread's own slot has been destroyed at thread exit, so that
// a check in later thread-exit work finds no record instead of a destroyed
// object. Trivially destructible on purpose.
thread_local bool t_record_slot_destroyed = false;

// The slot the thread uses: its own once something used it, or one lent to
// it. Trivially destructible, so a thread that is lent a slot never sets up
// (nor tears down) one of its own.
thread_local CheckRecordSlot* t_slot_in_use = nullptr;

// The thread's own slot, once it was set up.
thread_local CheckRecordSlot* t_own_slot = nullptr;

struct OwnRecordSlot {
    CheckRecordSlot slot;

    OwnRecordSlot() { t_own_slot = &slot; }
    OwnRecordSlot(const OwnRecordSlot&) = delete;
    OwnRecordSlot& operator=(const OwnRecordSlot&) = delete;
    ~OwnRecordSlot() {
        t_record_slot_destroyed = true;
        if (t_slot_in_use == &slot)
            t_slot_in_use = nullptr;
    }
};

thread_local OwnRecordSlot t_record_slot;

CheckRecordSlot* record_slot() {
    if (CheckRecordSlot* slot = t_slot_in_use)
        return slot;
    if (t_record_slot_destroyed)
        return nullptr;
    t_slot_in_use = &t_record_slot.slot;
    return t_slot_in_use;
}

}  // namespace

LentCheckRecordSlot::LentCheckRecordSlot(CheckRecordSlot& slot) noexcept
    : slot_(slot), previous_(t_slot_in_use) {
    t_slot_in_use = &slot_;
}

LentCheckRecordSlot::~LentCheckRecordSlot() {
    slot_.record.reset();
    if (previous_ == t_own_slot && t_record_slot_destroyed)
        previous_ = nullptr;
    t_slot_in_use = previous_;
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
    if (t_slot_in_use == nullptr)
        return nullptr;
    return t_slot_in_use->record;
}

}  // namespace harness
