#pragma once

// The check record of a case: what the case's failed checks left behind.
//
// Each case gets a fresh record on the thread that runs it; threads the case
// starts inherit it exactly as they inherit the capture target (see
// thread_start_hook.cpp), with or without output capture. Checks find the
// record of their case through the current thread.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace harness {

class CheckRecord {
  public:
    // Notes a failed check and returns its text preceded by the context in
    // force; the first failure's such text is the case's failure message.
    std::string add_failure(const std::string& text);

    // A text put in front of the message of a failure noted from now on,
    // e.g. "fixture set-up failed: " (empty: none).
    void set_context(std::string context);

    // The message of the first failure, if any check failed.
    std::optional<std::string> first_failure() const;
    std::size_t failure_count() const;

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> first_;
    std::string context_;
    std::size_t count_ = 0;
};

// Where a thread keeps its check record. A thread gets a slot of its own the
// first time it uses one, which the thread's end frees; the thread that runs
// a case is lent one that lives in the case's block instead
// (LentCheckRecordSlot), so that running a case neither allocates nor
// registers anything for the thread's end.
struct CheckRecordSlot {
    std::shared_ptr<CheckRecord> record;
};

// Makes `slot` the current thread's check record slot for the object's
// lifetime; at the end the slot is emptied and the previous one comes back.
class LentCheckRecordSlot {
  public:
    explicit LentCheckRecordSlot(CheckRecordSlot& slot) noexcept;
    LentCheckRecordSlot(const LentCheckRecordSlot&) = delete;
    LentCheckRecordSlot& operator=(const LentCheckRecordSlot&) = delete;
    ~LentCheckRecordSlot();

  private:
    CheckRecordSlot& slot_;
    CheckRecordSlot* previous_;
};

// Makes `record` the current thread's check record (null: none).
void set_check_record(std::shared_ptr<CheckRecord> record);

// Clears the current thread's check record and returns it.
std::shared_ptr<CheckRecord> take_check_record();

// The current thread's check record, if any.
std::shared_ptr<CheckRecord> current_check_record();

}  // namespace harness
