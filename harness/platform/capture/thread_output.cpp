#include "harness/platform/capture/thread_output.hpp"

#include <pthread.h>
#include <unistd.h>

#include <new>
#include <utility>

#include "harness/platform/capture/thread_output_access.hpp"
#include "harness/platform/raw_write.hpp"

namespace harness {

// ---- Changes of target ----------------------------------------------------

void ThreadOutputAccess::retarget(ThreadOutput& out, std::shared_ptr<CaptureBuffer> target,
                                  TargetWriters writers) noexcept {
    const StagingGuard guard{out};
    deliver_all(out);
    out.alone_ = writers == TargetWriters::ThisThreadOnly;
    out.holds_back_ = target != nullptr && out.alone_;
    out.target_ = std::move(target);
}

std::shared_ptr<CaptureBuffer> ThreadOutputAccess::take_target(ThreadOutput& out) noexcept {
    const StagingGuard guard{out};
    deliver_all(out);
    write_with_others(out);
    return std::exchange(out.target_, nullptr);
}

void ThreadOutputAccess::set_lines(ThreadOutput& out, std::shared_ptr<UncapturedLines> lines,
                                   TargetWriters writers) noexcept {
    const StagingGuard guard{out};
    deliver_all(out);
    // Lines are held back once the block has found its descriptor is no
    // terminal (Staging::send).
    out.alone_ = writers == TargetWriters::ThisThreadOnly;
    out.holds_back_ = false;
    out.lines_ = std::move(lines);
}

std::shared_ptr<UncapturedLines> ThreadOutputAccess::take_lines(ThreadOutput& out) noexcept {
    const StagingGuard guard{out};
    deliver_all(out);
    write_with_others(out);
    return std::exchange(out.lines_, nullptr);
}

// ---- The list of states that have held a part line --------------------------

// The list's lock is held across fork() so that a child never starts with it
// taken; the child then drops the states of threads it does not have.
void ThreadOutputAccess::before_fork() noexcept {
    ThreadOutput::part_lines_lock_.lock();
}
void ThreadOutputAccess::after_fork_in_parent() noexcept {
    ThreadOutput::part_lines_lock_.unlock();
}
void ThreadOutputAccess::after_fork_in_child() noexcept {
    forget_listed();
    ThreadOutput::part_lines_lock_.unlock();
}

namespace {

// Registers the fork handlers, on the first use of the list.
void use_part_lines() noexcept {
    static const bool registered = [] {
        (void)::pthread_atfork(&ThreadOutputAccess::before_fork,
                               &ThreadOutputAccess::after_fork_in_parent,
                               &ThreadOutputAccess::after_fork_in_child);
        return true;
    }();
    (void)registered;
}

}  // namespace

void ThreadOutputAccess::list_part_line(ThreadOutput& out) noexcept {
    use_part_lines();
    const MutexLock lock(ThreadOutput::part_lines_lock_);
    out.previous_listed_ = nullptr;
    out.next_listed_ = ThreadOutput::first_part_line_;
    if (ThreadOutput::first_part_line_ != nullptr)
        ThreadOutput::first_part_line_->previous_listed_ = &out;
    ThreadOutput::first_part_line_ = &out;
    out.listed_ = true;
}

void ThreadOutputAccess::delist(ThreadOutput& out) noexcept {
    if (!out.listed_)
        return;
    use_part_lines();
    const MutexLock lock(ThreadOutput::part_lines_lock_);
    if (out.previous_listed_ != nullptr)
        out.previous_listed_->next_listed_ = out.next_listed_;
    else
        ThreadOutput::first_part_line_ = out.next_listed_;
    if (out.next_listed_ != nullptr)
        out.next_listed_->previous_listed_ = out.previous_listed_;
    out.listed_ = false;
}

void ThreadOutputAccess::forget_listed() noexcept {
    for (ThreadOutput* out = ThreadOutput::first_part_line_; out != nullptr;) {
        ThreadOutput* next = out->next_listed_;
        out->listed_ = false;
        out->previous_listed_ = nullptr;
        out->next_listed_ = nullptr;
        out = next;
    }
    ThreadOutput::first_part_line_ = nullptr;
}

void ThreadOutputAccess::write_part_lines(const CaptureBuffer* target,
                                          bool (*running)(const CaptureBuffer*) noexcept) noexcept {
    use_part_lines();
    if (!ThreadOutput::part_lines_lock_.lock_within_bounds())
        return;
    ThreadOutput::part_lines_lock_.assume_held();  // a bounded wait, for an ending process
    const ThreadOutput* own = thread_output_while_crashing();
    for (ThreadOutput* out = ThreadOutput::first_part_line_; out != nullptr;
         out = out->next_listed_) {
        if (out == own || !out->staging_lock_.lock_as_other_thread_within_bounds())
            continue;
        out->staging_lock_.assume_held();  // a bounded wait, for an ending process
        const CaptureBuffer* staged_for = out->target_.get();
        const bool wanted =
            target != nullptr ? staged_for == target
                              : staged_for == nullptr || running == nullptr || !running(staged_for);
        if (wanted && !out->staged_.empty()) {
            write_raw(staged_for != nullptr ? STDOUT_FILENO : out->staged_fd_, out->staged_.data(),
                      out->staged_.size());
            out->staged_.clear();
        }
        out->staging_lock_.unlock_as_other_thread();
    }
    ThreadOutput::part_lines_lock_.unlock();
}

// In a forked child, on the thread that forked: the capture buffer and the
// block belong to the parent, which this process can no longer reach, and
// what is staged is the parent's to deliver. The references are abandoned,
// not released: releasing the last one would run the destructor of an
// object that threads of the parent own (and whose locks such a thread may
// have held at the fork).
void ThreadOutputAccess::leave_parent_output(ThreadOutput& out) noexcept {
    out.staging_lock_.assume_held();  // in a forked child, its only thread; a lock the
                                      // parent's threads held may stay taken
    new (&out.target_) std::shared_ptr<CaptureBuffer>();
    new (&out.lines_) std::shared_ptr<UncapturedLines>();
    write_with_others(out);  // the child's lines go out as they are completed
    out.staged_.clear();
}

// Writes the staged bytes to where they would have gone and forgets them,
// without allocating or locking (for the fatal paths).
void ThreadOutputAccess::write_staged_while_crashing(ThreadOutput& out) noexcept {
    out.staging_lock_.assume_held();  // on the owning thread, maybe in a signal handler:
                                      // no lock may be waited for
    // Staged bytes of a captured thread belong after its case's buffer, on
    // standard output like the rest of the case's output.
    write_raw(out.target_ ? STDOUT_FILENO : out.staged_fd_, out.staged_.data(), out.staged_.size());
    // Nothing is freed or released here: this may run inside a signal
    // handler. Emptying the staging by length keeps it from being written
    // twice should the thread go on to exit normally.
    out.staged_.clear();
}

ThreadOutput::~ThreadOutput() {
    ThreadOutputAccess::delist(*this);
}

// ---- The current thread's output state ---------------------------------

void deliver_at_thread_end(ThreadOutput& state) noexcept {
    ThreadOutputAccess::deliver(state);
}

LentThreadOutput::LentThreadOutput(ThreadOutput& state) noexcept : state_(state) {
    if (ThreadOutput* previous = OutputState::in_use())
        ThreadOutputAccess::deliver(*previous);
    previous_ = OutputState::lend(state_);
}

LentThreadOutput::~LentThreadOutput() {
    ThreadOutputAccess::retarget(state_, nullptr, TargetWriters::Several);
    ThreadOutputAccess::set_lines(state_, nullptr, TargetWriters::Several);
    OutputState::end_loan(previous_);
}

void set_capture_target(std::shared_ptr<CaptureBuffer> target, TargetWriters writers) {
    if (ThreadOutput* output = thread_output())
        ThreadOutputAccess::retarget(*output, std::move(target), writers);
}

std::shared_ptr<CaptureBuffer> take_capture_target() {
    ThreadOutput* output = thread_output();
    if (output == nullptr)
        return nullptr;
    return ThreadOutputAccess::take_target(*output);
}

std::shared_ptr<CaptureBuffer> current_capture_target() {
    // Reading sets up no state: a thread without one has no target.
    if (OutputState::in_use() == nullptr)
        return nullptr;
    return OutputState::in_use()->target();
}

void set_uncaptured_lines(std::shared_ptr<UncapturedLines> lines, TargetWriters writers) {
    if (ThreadOutput* output = thread_output())
        ThreadOutputAccess::set_lines(*output, std::move(lines), writers);
}

std::shared_ptr<UncapturedLines> take_uncaptured_lines() {
    ThreadOutput* output = thread_output();
    if (output == nullptr)
        return nullptr;
    return ThreadOutputAccess::take_lines(*output);
}

SharedOutput share_thread_output() {
    ThreadOutput* output = OutputState::in_use();
    if (output == nullptr)
        return {};
    ThreadOutputAccess::stop_holding_back(*output);
    return {output->target(), output->lines()};
}

CaptureBuffer* capture_target_in_signal_handler() noexcept {
    const ThreadOutput* output = thread_output_while_crashing();
    return output == nullptr ? nullptr : output->target().get();
}

const UncapturedLines* uncaptured_lines_in_signal_handler() noexcept {
    const ThreadOutput* output = thread_output_while_crashing();
    return output == nullptr ? nullptr : output->lines().get();
}

void write_pending_output_on_fatal_exit() noexcept {
    ThreadOutput* output = thread_output_while_crashing();
    if (output == nullptr)
        return;
    // The captured bytes first, then what was still staged: the order in
    // which they were written.
    if (const std::shared_ptr<CaptureBuffer>& target = output->target())
        (void)target->write_to_unless_busy(STDOUT_FILENO);
    ThreadOutputAccess::write_staged_while_crashing(*output);
}

void write_staged_output_while_crashing() noexcept {
    if (ThreadOutput* output = thread_output_while_crashing())
        ThreadOutputAccess::write_staged_while_crashing(*output);
}

void write_part_lines_while_crashing(const CaptureBuffer* target,
                                     bool (*running)(const CaptureBuffer*) noexcept) noexcept {
    ThreadOutputAccess::write_part_lines(target, running);
}

void flush_output_at_exit() noexcept {
    // The thread that reported a process ending holds the locks, and wrote
    // all there was.
    if (routing_bypassed_on_this_thread())
        return;
    flush_standard_streams();
    ThreadOutputAccess::write_part_lines(nullptr, nullptr);
}

void leave_parent_output_in_forked_child() noexcept {
    if (ThreadOutput* output = OutputState::in_use())
        ThreadOutputAccess::leave_parent_output(*output);
}

}  // namespace harness
