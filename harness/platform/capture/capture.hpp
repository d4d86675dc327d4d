#pragma once

// Output capture: per-thread routing of what case code prints through
// std::cout, std::cerr, std::clog and harness::print/eprint. This is the
// folder's one account of the design; the files it names hold one part each.
//
// Routing (routing.cpp, the hot path). Once installed (stream_settings.cpp),
// the three standard streams write through an unbuffered routing stream
// buffer that hands every piece to the writing thread's staging. Text written
// with printf or write(2) is never captured. While routed, std::cerr loses
// its flush-after-every-insertion flag and std::cerr and std::clog their tie
// to std::cout, which would flush every piece; each case starts with the
// streams' settings as the installation left them.
//
// Staging (thread_output.hpp). Each thread stages what it writes in one area
// shared by the three streams and delivers it a line at a time: at the last
// line end of every write, on std::flush and std::endl, when its capture
// target is set or taken (so at the end of every case), when the thread
// ends, and on the fatal-failure paths. Bytes for the other descriptor are
// delivered before new ones are staged, which keeps the two streams in
// order. A thread that leaves a part line staged is listed, so that the
// paths that end the process can write it out. The texts the harness adds
// to a case's output (a failed check, a section's failed run) end the
// writing thread's staged part line first (eprint_on_own_line), so that
// each starts a line whether captured or not; nothing else looks for a part
// line. A fatal failure's report follows a part line as it is.
//
// Capture (capture_buffer.hpp). On a thread that has a capture target the
// bytes are appended to that target, both streams into the one buffer in the
// order written.
//
// Case lines (case_lines.hpp) and standard streams (standard_streams.hpp).
// On any other thread whole lines go to file descriptor 1 or 2, so that lines
// of parallel cases never interleave inside a line. A descriptor that is a
// terminal gets each line in a write of its own. For any other, the threads
// of an uncaptured case first collect their lines in the case's own block,
// handed over when full, when a line for the other descriptor comes, on
// std::flush and std::endl, and at the case's end. Those blocks and the
// lines of all other threads meet in one shared block of 4 KiB under the
// standard streams' lock, written when full, before every report piece
// (write_standard_stream), on std::flush and std::endl, at the end of every
// uncaptured case, at exit and on the fatal-failure paths; the standard
// streams list every case block that holds lines, so that their flushes and
// the fatal paths write those too.
//
// Hooks (capture_hooks.cpp). A thread started while inheritance is on gets
// the capture target (or case block) of the thread that started it
// (thread_start_hook.cpp); how the process ends in the middle of a run is
// the crash handling's (crash/), which writes what waits here through the
// functions made for crashes (*_while_crashing).
//
// A forked child starts the routing afresh: the thread that forked has no
// capture target and nothing staged (that is the parent's), no lock is held,
// and whole lines go to the child's own descriptors 1 and 2 at once.
//
// Locks, in the order they are taken (clang's -Wthread-safety-beta checks it
// through the ACQUIRED_BEFORE/ACQUIRED_AFTER annotations):
//   1. the list of states that hold a part line (ThreadOutput)
//   2. a thread's staging lock, taken only once its state is on that list
//      (staging_lock.hpp: its owner takes it for every piece it stages, so
//      it is an atomic flag rather than a mutex)
//   3. a capture buffer's lock, or a case block's lock
//   4. the standard streams' lock
// Only two kinds of path take a lock against this order, and neither waits
// for good, so neither can deadlock: the standard streams' flush tries each
// listed case block's lock once (Mutex::try_lock_against_order; a block
// that is busy is left to its thread), and the paths of a process that is
// ending wait for each lock a bounded time (lock_within_bounds), then keep
// it or go on without it.

#include <exception>
#include <string_view>

#include "harness/platform/capture/capture_buffer.hpp"
#include "harness/platform/capture/case_lines.hpp"
#include "harness/platform/capture/standard_streams.hpp"
#include "harness/platform/capture/thread_output.hpp"

namespace harness {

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

// print() and eprint() (harness/output.hpp) write text to standard output or
// standard error through the capture routing, whether or not the standard
// streams were rerouted.

// Writes a text the harness adds to a case's output (a failed check, a
// section's failed run) to standard error through the routing, starting on a line of its
// own: a part line the current thread staged is ended first, where it was
// going (its capture target, or its stream when uncaptured). Output that
// already ends in a line end is untouched. A part line already delivered
// by std::flush, or staged by another thread, is not the thread's to end.
void eprint_on_own_line(std::string_view text);

// Delivers what the current thread staged, also a line not yet ended, to
// its capture target or stream; for a thread without a target, also writes
// out the standard streams' block.
void flush_thread_output();

// From now on, what the current thread prints goes straight to its
// descriptor, unstaged and uncaptured, taking no lock. For the thread that
// reports a process ending: it keeps the locks of the standard streams and
// of the buffers it wrote out, and a terminate handler or exit-time work
// that prints on it must not wait for them.
void bypass_routing_on_this_thread() noexcept;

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
