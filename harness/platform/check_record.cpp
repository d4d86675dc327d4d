/*
 * Keeps each case's failures in a mutex-guarded record, lets a thread reach its record through a
 * slot of its own or a lent one, and gathers failures that no open record took in one process-wide
 * collection. A check offers its text to add_failure; when that returns nothing,
 * report_stray_check turns the text into a report and either stores it or ends the process. The
 * collection accepts reports between begin_collecting_stray_checks and
 * finish_collecting_stray_checks, and its phase changes under the same lock as its contents.
 */
#include "harness/platform/check_record.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "harness/platform/capture/capture.hpp"
#include "harness/platform/crash/process_ending.hpp"
#include "harness/platform/lendable_thread_state.hpp"
#include "harness/platform/thread_name.hpp"

namespace harness {

std::optional<std::string> CheckRecord::add_failure(const std::string& text) {
    const std::lock_guard lock(mutex_);
    if (closed_)
        return std::nullopt;
    ++count_;
    // The context is joined as it stands, with no separator added: "fixture set-up failed: " and
    // "x == 1" give "fixture set-up failed: x == 1".
    std::string in_context = context_ + text;
    // Later failures raise the count but leave this text alone, so the case's message stays that
    // of the first one.
    if (!first_)
        first_ = in_context;
    return in_context;
}

void CheckRecord::set_context(std::string context) {
    const std::lock_guard lock(mutex_);
    context_ = std::move(context);
}

std::optional<std::string> CheckRecord::close() {
    const std::lock_guard lock(mutex_);
    // Set under the lock add_failure takes, so a failure waiting for that lock finds the record
    // closed. Closing again is harmless and returns the same message.
    closed_ = true;
    return first_;
}

bool CheckRecord::closed() const {
    const std::lock_guard lock(mutex_);
    return closed_;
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
    // The slot's storage belongs to someone else and can outlast the loan; without this reset it
    // would keep the record alive until then.
    slot_.record.reset();
    RecordSlotState::end_loan(previous_);
}

void set_check_record(std::shared_ptr<CheckRecord> record) {
    // With no slot to be had, the record is dropped and the thread goes on without one.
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
    // Returns a shared owner, so the record outlives a later change of the slot for as long as the
    // caller holds it.
    return RecordSlotState::in_use()->record;
}

namespace {

enum class StrayPhase { BeforeRun, Collecting, AfterRun };

// The mutex guards both the phase and what was collected, so a report cannot be added once
// finish_collecting_stray_checks has taken the contents.
struct StrayCollection {
    std::mutex mutex;
    StrayPhase phase = StrayPhase::BeforeRun;
    StrayChecks collected;
};

// Never destroyed: threads may still check while the process ends.
StrayCollection& stray_collection() {
    static auto* collection = new StrayCollection;
    return *collection;
}

}  // namespace

std::string stray_check_report(std::string_view text, const CheckRecord* record) {
    std::string report = "error: a check failed outside any running case, on thread '";
    report += current_thread_name();
    report += '\'';
    // A null record and a record without a name both leave the heading at the thread's name.
    if (record != nullptr && !record->case_name().empty()) {
        report += " of case '";
        report += record->case_name();
        report += "', which had ended";
    }
    report += '\n';
    report += text;
    report += '\n';
    return report;
}

void begin_collecting_stray_checks() {
    StrayCollection& collection = stray_collection();
    const std::lock_guard lock(collection.mutex);
    collection.phase = StrayPhase::Collecting;
    // Drops whatever an earlier collection left, so the count starts at 0 again.
    collection.collected = {};
}

StrayCheckFate collect_stray_check(std::string_view report) {
    StrayCollection& collection = stray_collection();
    const std::lock_guard lock(collection.mutex);
    switch (collection.phase) {
        case StrayPhase::BeforeRun:
            return StrayCheckFate::BeforeRun;
        case StrayPhase::AfterRun:
            return StrayCheckFate::AfterRun;
        case StrayPhase::Collecting:
            break;
    }
    // Counting goes on when keeping the text fails: the run fails either way.
    ++collection.collected.count;
    // With ten texts kept, an eleventh report raises the count to 11 and leaves the list at ten.
    if (collection.collected.kept.size() < kKeptStrayChecks) {
        try {
            collection.collected.kept.emplace_back(report);
        } catch (const std::bad_alloc&) {
        }
    }
    return StrayCheckFate::Collected;
}

void end_process_for_stray_check(std::string_view report) {
    claim_ending_or_wait();
    std::fflush(nullptr);
    (void)write_standard_stream(2, report);
    exit_with_failure_status();
}

void report_stray_check(std::string_view text, const CheckRecord* record) {
    const std::string report = stray_check_report(text, record);
    // The collection's lock is already released when the process is ended here.
    if (collect_stray_check(report) != StrayCheckFate::Collected)
        end_process_for_stray_check(report);
}

StrayChecks finish_collecting_stray_checks() {
    StrayCollection& collection = stray_collection();
    const std::lock_guard lock(collection.mutex);
    collection.phase = StrayPhase::AfterRun;
    return std::exchange(collection.collected, {});
}

std::string stray_checks_summary(const StrayChecks& strays) {
    std::string summary;
    for (const std::string& report : strays.kept)
        summary += report;
    // A count of 12 with 10 kept adds "2 more checks", 11 adds "1 more check". Texts lost to a
    // failed allocation are included in the difference.
    if (strays.count > strays.kept.size()) {
        const std::size_t more = strays.count - strays.kept.size();
        summary += "error: " + std::to_string(more) + " more check" + (more == 1 ? "" : "s") +
                   " failed outside any running case\n";
    }
    return summary;
}

}  // namespace harness
