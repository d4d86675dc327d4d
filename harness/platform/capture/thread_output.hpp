#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "harness/platform/annotated_mutex.hpp"
#include "harness/platform/capture/capture_buffer.hpp"
#include "harness/platform/capture/case_lines.hpp"
#include "harness/platform/capture/staged_bytes.hpp"
#include "harness/platform/capture/staging_lock.hpp"
#include "harness/platform/thread_annotations.hpp"

namespace harness {

// The output state of one thread: its capture target, the block where its
// uncaptured lines wait, and the bytes it staged and has not delivered yet.
// Owned by its thread: a thread sets one of its own up the first time it
// prints or is given a target, which the thread's end delivers and frees;
// the thread that runs a case is lent one that lives in the case's block
// (LentThreadOutput). Only the owning thread changes it, except that the
// paths of an ending process write out and forget the part lines of listed
// states. Used by the routing alone.
class ThreadOutput {
  public:
    ThreadOutput() = default;
    ThreadOutput(const ThreadOutput&) = delete;
    ThreadOutput& operator=(const ThreadOutput&) = delete;
    ~ThreadOutput();

    // The capture target (null: none) and, while there is none, the block
    // where the thread's whole lines wait (null: none, they go to the
    // standard streams). Read without the lock: meant for the owning thread,
    // the only one that changes them.
    const std::shared_ptr<CaptureBuffer>& target() const HARNESS_NO_THREAD_SAFETY_ANALYSIS {
        return target_;
    }
    const std::shared_ptr<UncapturedLines>& lines() const HARNESS_NO_THREAD_SAFETY_ANALYSIS {
        return lines_;
    }

  private:
    friend struct ThreadOutputAccess;

    // Guards the list of states that have held a part line (bytes staged
    // without a line end), which the paths that end the process write out.
    static constinit inline Mutex part_lines_lock_{};
    static constinit inline ThreadOutput* first_part_line_ HARNESS_GUARDED_BY(part_lines_lock_) =
        nullptr;

    // Taken only once the state is listed (StagingGuard): before that, the
    // owning thread alone touches the state.
    StagingLock staging_lock_ HARNESS_ACQUIRED_AFTER(part_lines_lock_)
        HARNESS_ACQUIRED_BEFORE(CaptureBuffer::mutex_, UncapturedLines::mutex_);
    std::shared_ptr<CaptureBuffer> target_ HARNESS_GUARDED_BY(staging_lock_);
    std::shared_ptr<UncapturedLines> lines_ HARNESS_GUARDED_BY(staging_lock_);
    StagedBytes staged_ HARNESS_GUARDED_BY(staging_lock_);
    // Where `staged_` goes when not captured.
    int staged_fd_ HARNESS_GUARDED_BY(staging_lock_) = 1;
    bool listed_ = false;  // changed by the owning thread alone
    // Whether the thread is the only one writing to its capture target or
    // block of uncaptured lines, and whether its whole lines therefore wait
    // in the staging (kHeldBack) instead of going on one at a time: no other
    // thread's lines can come between them. Uncaptured lines are held back
    // only for a descriptor that the block found is no terminal, which
    // shows every line as it is completed. Changed by the owning thread
    // alone.
    bool alone_ = false;
    bool holds_back_ = false;
    ThreadOutput* previous_listed_ HARNESS_GUARDED_BY(part_lines_lock_) = nullptr;
    ThreadOutput* next_listed_ HARNESS_GUARDED_BY(part_lines_lock_) = nullptr;
};

// Makes `state` the current thread's output state for the object's
// lifetime. What the thread staged in its previous state is delivered
// first; at the end, what `state` still holds is delivered, its target is
// dropped and the previous state comes back.
class LentThreadOutput {
  public:
    explicit LentThreadOutput(ThreadOutput& state) noexcept;
    LentThreadOutput(const LentThreadOutput&) = delete;
    LentThreadOutput& operator=(const LentThreadOutput&) = delete;
    ~LentThreadOutput();

  private:
    ThreadOutput& state_;
    ThreadOutput* previous_;
};

// Who writes to a capture target (or a block of uncaptured lines). A thread
// that writes to one alone lets its whole lines wait in its staging and
// hands them over a few KiB at a time; it goes back to handing over every
// line once it shares the target (share_thread_output).
enum class TargetWriters { Several, ThisThreadOnly };

// A thread that writes to its target alone hands its whole lines over once
// this many bytes are staged (and at every flush, change of target and
// thread end): the output of a case that prints a few pages goes on in one
// piece.
inline constexpr std::size_t kHeldBack = 16 * 1024;

// Makes `target` the current thread's capture target (null: none). What the
// thread staged before goes to the previous target (or stream) first.
void set_capture_target(std::shared_ptr<CaptureBuffer> target,
                        TargetWriters writers = TargetWriters::Several);

// Clears the current thread's capture target and returns it, after
// delivering what the thread staged for it.
std::shared_ptr<CaptureBuffer> take_capture_target();

// The current thread's capture target, if any.
std::shared_ptr<CaptureBuffer> current_capture_target();

// Makes `lines` the block where the current thread's whole lines wait while
// it has no capture target (null: none). What the thread staged before is
// delivered first.
void set_uncaptured_lines(std::shared_ptr<UncapturedLines> lines,
                          TargetWriters writers = TargetWriters::Several);

// Clears the current thread's block, after delivering what the thread
// staged, and returns it.
std::shared_ptr<UncapturedLines> take_uncaptured_lines();

// What a thread about to start another shares with it: its capture target
// and its block of uncaptured lines (each null: none). The whole lines the
// current thread holds back are handed over first, and from now on it
// hands over every line, so that the lines of both arrive in the order they
// were written.
struct SharedOutput {
    std::shared_ptr<CaptureBuffer> target;
    std::shared_ptr<UncapturedLines> lines;
};
SharedOutput share_thread_output();

// The current thread's capture target as a plain pointer, readable from a
// signal handler (no allocation, no lock; null when there is none).
CaptureBuffer* capture_target_in_signal_handler() noexcept;

// The same for the current thread's block of uncaptured lines.
const UncapturedLines* uncaptured_lines_in_signal_handler() noexcept;

// For paths that end the process: writes what the current thread's output
// would have become, without allocating or blocking for good. When the
// thread has a capture target, the target's bytes and then the thread's
// staged bytes go to standard output; otherwise the staged bytes go to their
// stream. The terminate hook calls it with the standard streams' lock
// held; a fatal-signal handler may call it as it is (it uses only write(2),
// nanosleep(2) and a try-lock, all async-signal-safe in effect).
void write_pending_output_on_fatal_exit() noexcept;

// Writes only the current thread's staged bytes, not yet delivered: to
// standard output when the thread is captured (they follow its case's
// buffer), else to their stream. Async-signal-safe, allocates nothing; for
// the reports of a process that is ending by a signal or exit().
void write_staged_output_while_crashing() noexcept;

// Writes the part lines (bytes staged without a line end) that threads
// other than the current one still hold, and forgets them: those staged for
// capture target `target`, to standard output (they follow its bytes); with
// a null `target`, those of threads without a target, or whose target
// `running` (when given) says belongs to no running case, each to where it
// would have gone. Each lock is waited for a bounded time only, and a
// thread that keeps its own is passed over. Allocates nothing; for the
// reports of a process that is ending.
void write_part_lines_while_crashing(const CaptureBuffer* target,
                                     bool (*running)(const CaptureBuffer*) noexcept) noexcept;

// For a process that exits (the end of the run, an exit with a failure):
// writes the lines that wait in blocks (flush_standard_streams), then every
// part line that other threads still hold. Nothing on the thread that
// reported a process ending, which wrote all there was.
void flush_output_at_exit() noexcept;

// In a forked child, on the thread that forked: the capture target, the
// block and what is staged are the parent's, and are left to it.
void leave_parent_output_in_forked_child() noexcept;

}  // namespace harness
