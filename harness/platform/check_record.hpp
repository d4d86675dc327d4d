#pragma once

// The check record of a case: what the case's failed checks left behind.
//
// Each case gets a fresh record on the thread that runs it; threads the case
// starts inherit it exactly as they inherit the capture target (see
// capture/thread_start_hook.cpp), with or without output capture. Checks find the
// record of their case through the current thread.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harness {

class CheckRecord {
  public:
    CheckRecord() = default;
    // A record for the case named `case_name`, which stray-check reports
    // name as the case whose threads are involved.
    explicit CheckRecord(std::string case_name) : case_name_(std::move(case_name)) {}

    // Notes a failed check and returns its text preceded by the context in
    // force; the first failure's such text is the case's failure message.
    // Once the record was closed, notes nothing and returns nothing: the
    // case's outcome is decided, and the caller must report the failure as a
    // stray check instead.
    std::optional<std::string> add_failure(const std::string& text);

    // A text put in front of the message of a failure noted from now on,
    // e.g. "fixture set-up failed: " (empty: none).
    void set_context(std::string context);

    // Closes the record when the case's outcome is decided and returns the
    // message of its first failure, if any. Every failure noted before the
    // record closed is in what this returns; every later one is refused, so
    // none falls between the two.
    std::optional<std::string> close();
    bool closed() const;

    // The message of the first failure, if any check failed.
    std::optional<std::string> first_failure() const;
    std::size_t failure_count() const;
    // The name given at construction (empty: none).
    const std::string& case_name() const { return case_name_; }

    // Counts the death checks the case reaches: 0 for the first call, then
    // 1, and so on, whichever of the case's threads calls.
    std::size_t next_death_check() { return death_checks_.fetch_add(1); }

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> first_;
    std::string context_;
    std::size_t count_ = 0;
    bool closed_ = false;
    const std::string case_name_;
    std::atomic<std::size_t> death_checks_{0};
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

// ---- Stray checks ---------------------------------------------------------
//
// A check that fails where no running case can own it: on a thread whose
// case has ended (a thread the case left behind, or a process-wide worker
// that some library started from within a case), or on a thread that never
// belonged to a case. Such a failure must neither disappear nor be written
// into the middle of the report. While a run is collecting them, stray
// checks are kept (a count of all, the texts of the first
// kKeptStrayChecks) and reported on standard error when the run ends, which
// then fails; before and after that, the caller reports each at once.

// How many stray checks keep their texts; the rest are only counted.
inline constexpr std::size_t kKeptStrayChecks = 10;

// The report of one stray check: a heading that names the current thread and
// the case whose record it holds (`record`, null: none), then `text` and a
// newline.
//   "error: a check failed outside any running case, on thread 'T'\n"
//   "error: a check failed outside any running case, on thread 'T' of case
//    'C', which had ended\n"
std::string stray_check_report(std::string_view text, const CheckRecord* record);

// Starts collecting stray checks for the run.
void begin_collecting_stray_checks();

// Where a stray check went.
enum class StrayCheckFate {
    Collected,  // kept (or counted) for the report at the end of the run
    BeforeRun,  // no run has begun collecting: the caller reports it
    AfterRun,   // the run's collection is over: the caller reports it
};

// Keeps `report` (a stray_check_report) for the end of the run, when the run
// is collecting.
StrayCheckFate collect_stray_check(std::string_view report);

// For a stray check that no run collects: writes `report` to standard error
// (after what waits in the standard streams) and ends the process with
// status 101.
[[noreturn]] void end_process_for_stray_check(std::string_view report);

// Collects the stray check `text` (reported as stray_check_report does), or
// when no run collects, ends the process with its report as above.
void report_stray_check(std::string_view text, const CheckRecord* record);

// What a run collected.
struct StrayChecks {
    std::size_t count = 0;
    std::vector<std::string> kept;  // the first reports, in arrival order
};

// Ends the collection and hands over what it holds; stray checks from now on
// are AfterRun.
StrayChecks finish_collecting_stray_checks();

// The text that reports what a run collected: the kept reports, then, when
// some were only counted,
//   "error: N more checks failed outside any running case\n".
// Empty when nothing was collected.
std::string stray_checks_summary(const StrayChecks& strays);

}  // namespace harness
