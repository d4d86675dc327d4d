#pragma once

// The operations on a thread's output state, for the files of the capture
// folder: the staging itself (routing.cpp, the hot path) and the changes of
// target, the list of part lines and the paths of an ending process
// (thread_output.cpp).

#include <cstddef>
#include <memory>
#include <string_view>

#include "harness/platform/annotated_mutex.hpp"
#include "harness/platform/capture/thread_output.hpp"
#include "harness/platform/lendable_thread_state.hpp"
#include "harness/platform/thread_annotations.hpp"

namespace harness {

// Staged bytes beyond this are delivered even without a line end, so that a
// long line without one cannot grow the staging without bound.
inline constexpr std::size_t kMaxStaged = 64 * 1024;

struct ThreadOutputAccess {
    // Holds the staging lock of a listed state for a scope. A state that was
    // never listed is touched by its own thread alone and takes no lock. The
    // analysis cannot follow a lock taken on a condition, so it is not let
    // into the guard and sees the guard hold the lock either way.
    class HARNESS_SCOPED_CAPABILITY StagingGuard {
      public:
        explicit StagingGuard(ThreadOutput& out) noexcept
            HARNESS_ACQUIRE(out.staging_lock_) HARNESS_NO_THREAD_SAFETY_ANALYSIS
            : lock_(out.listed_ ? &out.staging_lock_ : nullptr) {
            if (lock_ != nullptr)
                lock_->lock();
        }
        StagingGuard(const StagingGuard&) = delete;
        StagingGuard& operator=(const StagingGuard&) = delete;
        ~StagingGuard() HARNESS_RELEASE() HARNESS_NO_THREAD_SAFETY_ANALYSIS {
            if (lock_ != nullptr)
                lock_->unlock();
        }

      private:
        StagingLock* lock_;
    };

    // ---- The staging (routing.cpp, the hot path). Its functions are defined
    // in the class there, so that the routing of every write inlines them.
    struct Staging;

    // Delivers everything staged, under the staging guard.
    static void deliver(ThreadOutput& out) noexcept HARNESS_EXCLUDES(out.staging_lock_);
    // The same with the guard held already.
    static void deliver_all(ThreadOutput& out) noexcept HARNESS_REQUIRES(out.staging_lock_);

    // ---- Changes of target (thread_output.cpp).

    static void retarget(ThreadOutput& out, std::shared_ptr<CaptureBuffer> target,
                         TargetWriters writers) noexcept HARNESS_EXCLUDES(out.staging_lock_);
    // The thread no longer writes to its target alone: it holds no lines
    // back from now on.
    static void write_with_others(ThreadOutput& out) noexcept {
        out.alone_ = false;
        out.holds_back_ = false;
    }
    // Hands over the whole lines held back and stops holding lines back.
    static void stop_holding_back(ThreadOutput& out) noexcept HARNESS_EXCLUDES(out.staging_lock_);
    static std::shared_ptr<CaptureBuffer> take_target(ThreadOutput& out) noexcept
        HARNESS_EXCLUDES(out.staging_lock_);
    static void set_lines(ThreadOutput& out, std::shared_ptr<UncapturedLines> lines,
                          TargetWriters writers) noexcept HARNESS_EXCLUDES(out.staging_lock_);
    static std::shared_ptr<UncapturedLines> take_lines(ThreadOutput& out) noexcept
        HARNESS_EXCLUDES(out.staging_lock_);

    // ---- The list of states that have held a part line (thread_output.cpp).

    // Takes a state that now holds a part line onto the list, once; after
    // this its staging changes only under its staging lock. Called with no
    // lock held.
    static void list_part_line(ThreadOutput& out) noexcept
        HARNESS_EXCLUDES(ThreadOutput::part_lines_lock_, out.staging_lock_);
    static void delist(ThreadOutput& out) noexcept HARNESS_EXCLUDES(ThreadOutput::part_lines_lock_);
    // In a forked child: the listed states of other threads belong to
    // threads the child does not have; none of them is listed any more.
    static void forget_listed() noexcept HARNESS_REQUIRES(ThreadOutput::part_lines_lock_);
    // The fork handlers of the list: its lock is taken in one and released in
    // the others, which the analysis cannot follow.
    static void before_fork() noexcept HARNESS_NO_THREAD_SAFETY_ANALYSIS;
    static void after_fork_in_parent() noexcept HARNESS_NO_THREAD_SAFETY_ANALYSIS;
    static void after_fork_in_child() noexcept HARNESS_NO_THREAD_SAFETY_ANALYSIS;
    static void write_part_lines(const CaptureBuffer* target,
                                 bool (*running)(const CaptureBuffer*) noexcept) noexcept;
    static void leave_parent_output(ThreadOutput& out) noexcept;
    static void write_staged_while_crashing(ThreadOutput& out) noexcept;
};

// ---- The current thread's output state.

// What a thread's own state still stages at the thread's end is delivered
// then; output written by later thread-exit work goes to the real streams.
void deliver_at_thread_end(ThreadOutput& state) noexcept;

using OutputState = LendableThreadState<ThreadOutput, &deliver_at_thread_end>;

inline ThreadOutput* thread_output() {
    return OutputState::current();
}

// The state the fatal paths may use: never one that is set up now, nor the
// thread's own once it was destroyed.
inline ThreadOutput* thread_output_while_crashing() noexcept {
    if (OutputState::own_destroyed())
        return nullptr;
    return OutputState::in_use();
}

// Whether bypass_routing_on_this_thread() was called on this thread.
bool routing_bypassed_on_this_thread() noexcept;

}  // namespace harness
