#pragma once

// What the process knows about the cases that run right now, for the
// reports of a process that ends in the middle of a run.
//
// The table of running cases has a fixed size and is lock-free, so that a
// signal handler can read it: each slot holds a case's name, its capture
// buffer (null when capture is off) and its block of uncaptured lines (null
// when capture is on). Workers register a case for the time its body runs.
// Readers in a signal handler read the slots without synchronisation beyond
// the atomics; a slot that is being cleared at that very moment may be read
// stale, which a process about to end accepts.

#include <cstddef>
#include <string_view>

namespace harness {

class CaptureBuffer;
class UncapturedLines;

// Registers a running case for its lifetime. `name`, `buffer` and `lines`
// (the block of an uncaptured case, which threads the case starts inherit
// and by which they are known) must outlive the registration. When the
// table is full the case runs unregistered (it is then not named by the
// process-ending reports).
class RunningCaseEntry {
  public:
    RunningCaseEntry(std::string_view name, CaptureBuffer* buffer,
                     const UncapturedLines* lines = nullptr);
    RunningCaseEntry(const RunningCaseEntry&) = delete;
    RunningCaseEntry& operator=(const RunningCaseEntry&) = delete;
    ~RunningCaseEntry();

  private:
    int slot_ = -1;
};

// One running case as a reader sees it.
struct RunningCase {
    std::string_view name;  // no data() for a free slot
    const CaptureBuffer* buffer = nullptr;

    bool free() const noexcept { return name.data() == nullptr; }
};

// The number of slots, and the case in slot `index` (below that number).
std::size_t running_case_slots() noexcept;
RunningCase running_case_at(std::size_t index) noexcept;

// The slot of the case that the current thread works for: its own, or the
// one whose buffer (or block of uncaptured lines) the thread inherited from
// the case that started it; -1 for none.
int current_thread_case_slot() noexcept;

// Whether `buffer` is the capture buffer of a case that runs now.
bool is_running_case_buffer(const CaptureBuffer* buffer) noexcept;

// Marks the start (true) and the end (false) of a run in this process; the
// start records the process id.
void mark_run_active(bool active) noexcept;

// Whether a run is active in this process.
bool run_active() noexcept;

// Whether the current process is a child forked by a case during the run:
// its process id differs from the one recorded when the run started.
bool in_process_forked_by_case() noexcept;

// In a child forked by a case whose body has now returned or thrown there:
// writes the part of a line the child printed last and has not written yet,
// then ends that process at once with _exit (0 when the body succeeded,
// else 101), touching nothing else of the harness's state. Elsewhere: does
// nothing.
void leave_process_forked_by_case(bool succeeded) noexcept;

}  // namespace harness
