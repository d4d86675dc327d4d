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

// Set once the thread's slot has been destroyed at thread exit, so that a
// check in later thread-exit work finds no record instead of a destroyed
// object. Trivially destructible on purpose.
thread_local bool t_record_slot_destroyed = false;

struct RecordSlot {
    std::shared_ptr<CheckRecord> record;
    ~RecordSlot() { t_record_slot_destroyed = true; }
};

thread_local RecordSlot t_record_slot;

}  // namespace

void set_check_record(std::shared_ptr<CheckRecord> record) {
    if (t_record_slot_destroyed)
        return;
    t_record_slot.record = std::move(record);
}

std::shared_ptr<CheckRecord> take_check_record() {
    if (t_record_slot_destroyed)
        return nullptr;
    return std::exchange(t_record_slot.record, nullptr);
}

std::shared_ptr<CheckRecord> current_check_record() {
    if (t_record_slot_destroyed)
        return nullptr;
    return t_record_slot.record;
}

}  // namespace harness
