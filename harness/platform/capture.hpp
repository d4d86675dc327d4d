#pragma once

// Output capture: per-thread redirection of what case code prints through
// std::cout, std::cerr, std::clog and harness::print/eprint.
//
// Once routing is installed, the three standard streams write through a
// routing buffer. Each thread stages what it writes in one area shared by
// the three streams and delivers it a line at a time: at the last line end
// of every write, on std::flush and std::endl, when its capture target is
// set or taken (so at the end of every case), when the thread ends, and on
// the fatal-failure path. On a thread that has a capture target the bytes
// are appended to that target, both streams into the one buffer in the
// order written; on any other thread whole lines go to file descriptor 1 or
// 2, so that lines of parallel cases never interleave inside a line (bytes
// for the other descriptor are delivered before new ones are staged, which
// keeps the two streams in order). A descriptor that is a terminal gets each
// line in a write of its own. For any other, the threads of an uncaptured
// case first collect their lines in the case's own block (UncapturedLines),
// handed over when full and at the case's end; those blocks and the lines of
// all other threads meet in one shared block of 4 KiB, written when full,
// before every report piece (write_standard_stream), on std::flush and
// std::endl, at the end of every uncaptured case, at exit and on the
// fatal-failure paths. While routed,
// std::cerr loses its flush-after-every-insertion flag and std::cerr and
// std::clog their tie to std::cout, which would flush every piece. Text written with
// printf or write(2) is never captured. In a forked child the routing starts
// afresh: the thread that forked has no capture target and nothing staged
// (that is the parent's), no lock is held, and whole lines go to the child's
// own descriptors 1 and 2 at once.

#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "harness/platform/block_bytes.hpp"
#include "harness/platform/io_error.hpp"

namespace harness {

// The captured output of one case. Shared by the case's worker thread and
// every thread the case starts; appends and copies are serialised.
class CaptureBuffer {
  public:
    // Appends unless the buffer was closed; false when it was, so that the
    // caller can send the bytes elsewhere.
    bool append(std::string_view bytes);
    // A copy of every byte appended so far.
    std::string contents() const;
    // Room left after the bytes take() hands over: a failure message the run
    // adds as a note line then does not copy them again.
    static constexpr std::size_t kTakenSpare = 4096;
    // Closes the buffer and hands over its bytes, copied once into one
    // string while the blocks that held them are given back. Later
    // appends are refused: threads that inherited the buffer from a case
    // that has ended write to the real streams instead.
    std::string take();
    // Whether take() was called.
    bool closed() const;
    // Writes every byte appended so far to a file descriptor without copying
    // them (for the terminate handler, which must not allocate).
    void write_to(int fd) const;
    // The same for a fatal path: tries the lock for a bounded time and writes
    // nothing (returning false) when another thread keeps holding it.
    // Allocates nothing; safe in a signal handler.
    bool write_to_unless_busy(int fd) const noexcept;
    // The same for a signal handler that ends the process: uses only
    // async-signal-safe calls. The lock is tried for a short while; if
    // another thread keeps holding it (or the interrupted thread itself
    // holds it), the bytes are read without it, which the process that is
    // about to end can afford.
    void write_while_crashing(int fd) const noexcept;

  private:
    mutable std::mutex mutex_;
    BlockBytes bytes_;
    bool closed_ = false;
};

// The whole lines of an uncaptured case that wait to be written: the lines
// its threads completed for one descriptor at a time, collected in a block of
// the case's own, so that parallel cases do not meet on every line. The
// block is handed to the standard streams (under their lock, in one write or
// one copy) when it is full, when a line for the other descriptor comes, on
// std::flush and std::endl, and when the case ends; the standard streams
// know every block that holds lines, so that their flushes and the fatal
// paths write those too. A descriptor that is a terminal gets each line at
// once instead. Shared by the case's worker and the threads the case starts.
class UncapturedLines {
  public:
    UncapturedLines() = default;
    UncapturedLines(const UncapturedLines&) = delete;
    UncapturedLines& operator=(const UncapturedLines&) = delete;
    ~UncapturedLines();

    // Takes whole lines (or the last part of a thread's output) for
    // descriptor `fd`; false, taking nothing, once the block was closed.
    bool append(int fd, std::string_view bytes) noexcept;
    // Writes the waiting lines, after those in the standard streams' block,
    // and that block too; false when the block was closed.
    bool write_out() noexcept;
    // The same, then refuses later appends: threads the case started that
    // outlive it write straight to the standard streams.
    void close() noexcept;

  private:
    friend struct UncapturedLinesAccess;

    static constexpr std::size_t kBlockSize = 4096;

    // With the lock held, for lines that do not fit behind those that wait.
    void begin_block(int fd, std::string_view bytes) noexcept;
    // Writes what waits; with `close`, refuses later appends. False when
    // the block was closed already.
    bool write_out_and_close(bool close) noexcept;

    std::mutex mutex_;
    bool closed_ = false;
    int fd_ = 1;
    std::size_t used_ = 0;
    char* block_ = nullptr;  // set up on the first line that waits
    // The standard streams' list of blocks that may hold lines; guarded by
    // their lock.
    bool listed_ = false;
    UncapturedLines* previous_listed_ = nullptr;
    UncapturedLines* next_listed_ = nullptr;
};

// The output state of one thread: its capture target and the bytes it staged
// and has not delivered yet. A thread gets one of its own the first time it
// prints or is given a target, which the thread's end delivers and frees;
// the thread that runs a case is lent one that lives in the case's block
// instead (LentThreadOutput), so that running a case neither allocates nor
// registers anything for the thread's end. Used by the routing alone.
class ThreadOutput {
  public:
    ThreadOutput() = default;
    ThreadOutput(const ThreadOutput&) = delete;
    ThreadOutput& operator=(const ThreadOutput&) = delete;
    ~ThreadOutput();

    // The capture target (null: none) and, while there is none, the block
    // where the thread's whole lines wait (null: none, they go to the
    // standard streams).
    const std::shared_ptr<CaptureBuffer>& target() const { return target_; }
    const std::shared_ptr<UncapturedLines>& lines() const { return lines_; }

  private:
    friend struct ThreadOutputAccess;

    std::shared_ptr<CaptureBuffer> target_;
    std::shared_ptr<UncapturedLines> lines_;
    std::string staged_;
    int staged_fd_ = 1;  // where `staged_` goes when not captured
    // Once the thread leaves a part line staged, the state is listed among
    // those whose part lines the paths that end the process write out (a
    // thread still alive then has had no occasion to deliver them). From
    // then on its staging and targets change only under `staging_lock_`.
    std::mutex staging_lock_;
    bool listed_ = false;  // changed by the owning thread alone
    ThreadOutput* previous_listed_ = nullptr;
    ThreadOutput* next_listed_ = nullptr;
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

// Makes `target` the current thread's capture target (null: none). What the
// thread staged before goes to the previous target (or stream) first.
void set_capture_target(std::shared_ptr<CaptureBuffer> target);

// Clears the current thread's capture target and returns it, after
// delivering what the thread staged for it.
std::shared_ptr<CaptureBuffer> take_capture_target();

// Makes `lines` the block where the current thread's whole lines wait while
// it has no capture target (null: none). What the thread staged before is
// delivered first.
void set_uncaptured_lines(std::shared_ptr<UncapturedLines> lines);

// Clears the current thread's block, after delivering what the thread
// staged, and returns it.
std::shared_ptr<UncapturedLines> take_uncaptured_lines();

// The current thread's block, if any.
std::shared_ptr<UncapturedLines> current_uncaptured_lines();

// Delivers what the current thread staged, also a line not yet ended, to
// its capture target or stream; for a thread without a target, also writes
// out the standard streams' block.
void flush_thread_output();

// Writes out the lines that wait in the standard streams' block, then those
// that wait in the blocks of uncaptured cases (each unless one of its
// threads is using it at that moment).
void flush_standard_streams() noexcept;

// The same for a process that is ending (an exit() or a fatal signal in the
// middle of a run): waits for each lock only a bounded time and then keeps
// it, so that no other thread's lines follow. Allocates nothing.
void write_standard_streams_while_crashing() noexcept;

// For paths that end the process: writes what the current thread's output
// would have become, without allocating or blocking for good. When the
// thread has a capture target, the target's bytes and then the thread's
// staged bytes go to standard output; otherwise the staged bytes go to their
// stream. The terminate hook below calls it with the standard stream locks
// held; a fatal-signal handler may call it as it is (it uses only write(2),
// sched_yield(2) and a try-lock, all async-signal-safe in effect).
void write_pending_output_on_fatal_exit() noexcept;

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

// Writes only the current thread's staged bytes, not yet delivered: to
// standard output when the thread is captured (they follow its case's
// buffer), else to their stream. Async-signal-safe, allocates nothing; for
// the reports of a process that is ending by a signal or exit().
void write_staged_output_while_crashing() noexcept;

// From now on, what the current thread prints goes straight to its
// descriptor, unstaged and uncaptured, taking no lock. For the thread that
// reports a process ending: it keeps the locks of the standard streams and
// of the buffers it wrote out, and a terminate handler or exit-time work
// that prints on it must not wait for them.
void bypass_routing_on_this_thread() noexcept;

// The current thread's capture target, if any.
std::shared_ptr<CaptureBuffer> current_capture_target();

// The current thread's capture target as a plain pointer, readable from a
// signal handler (no allocation, no lock; null when there is none).
CaptureBuffer* capture_target_in_signal_handler() noexcept;

// The same for the current thread's block of uncaptured lines.
const UncapturedLines* uncaptured_lines_in_signal_handler() noexcept;

// Points std::cout, std::cerr and std::clog at the routing buffers. Safe to
// call more than once; the first call must happen before any thread other
// than the caller writes to those streams.
void install_stream_routing();

// Gives std::cout, std::cerr and std::clog back what install_stream_routing()
// left them with, where a case changed it: the routing buffer (a case may
// have put in a buffer of its own, and with libstdc++ turning off
// sync_with_stdio puts in new ones), a good state, the exception mask, the
// formatting flags, width, precision and fill character, and the tie. Called
// when a case starts, while other cases may be printing through the same
// streams: it only reads as long as nothing differs, and writes only what
// differs. Does nothing before the routing is installed.
void restore_standard_streams() noexcept;

// Writes bytes to a descriptor. Standard output and standard error are
// written under the same lock as uncaptured case output, which the
// fatal-failure hook takes for good, so report pieces never interleave with
// either, and after the case lines that wait in the standard streams' block;
// other descriptors are written directly.
IoResult<> write_standard_stream(int fd, std::string_view bytes);

// Writes text to standard output or standard error through the capture
// routing, whether or not the standard streams were rerouted.
void print(std::string_view text);
void eprint(std::string_view text);

// The two hooks of a run with output capture, installed together:
// - thread start: a thread started by any thread gets the capture target of
//   the thread that started it (works for std::thread, std::jthread and
//   anything else that ends in pthread_create);
// - fatal failure: the std::terminate handler of crash/terminate_hook.hpp,
//   which reports the case that called it and the others still running,
//   with the output of each, then runs the previous handler.
// Destroying the object removes the fatal-failure hook (the previous handler
// comes back); the thread-start hook stays registered for the rest of the
// process.
class CaptureHooks {
  public:
    [[nodiscard]] static CaptureHooks install();

    CaptureHooks(CaptureHooks&& other) noexcept;
    CaptureHooks& operator=(CaptureHooks&&) = delete;
    CaptureHooks(const CaptureHooks&) = delete;
    CaptureHooks& operator=(const CaptureHooks&) = delete;
    ~CaptureHooks();

  private:
    explicit CaptureHooks(std::terminate_handler previous) : previous_(previous) {}

    bool owns_hook_ = true;
    std::terminate_handler previous_;
};

// Turns on the thread-start hook alone (CaptureHooks::install does this too).
void enable_capture_inheritance();

// Whether threads started now inherit capture targets.
bool capture_inheritance_enabled();

}  // namespace harness
