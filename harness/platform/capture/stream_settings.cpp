// Installing the routing into std::cout, std::cerr and std::clog, giving
// them back what it left them with when a case starts, and starting afresh
// in a forked child.

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "harness/platform/capture/capture.hpp"
#include "harness/platform/capture/routing.hpp"
#include "harness/platform/capture/staging_lock.hpp"
#include "harness/platform/process_barrier.hpp"

namespace harness {

namespace {

std::once_flag g_routing_once;

// What install_stream_routing() left one standard stream with.
struct StreamSettings {
    std::ostream* stream;
    std::streambuf* buffer;
    std::ios_base::fmtflags flags;
    std::streamsize precision;
    char fill;
    std::ios_base::iostate exceptions;
    std::ostream* tie;
};

using RecordedStreams = std::array<StreamSettings, 3>;

// Set once the routing is installed; never destroyed.
std::atomic<const RecordedStreams*> g_recorded_streams{nullptr};

StreamSettings record_settings(std::ostream& stream) {
    // fill() sets the character up on its first call: done here, before any
    // case runs, so that later calls only read.
    return StreamSettings{&stream,       stream.rdbuf(),      stream.flags(), stream.precision(),
                          stream.fill(), stream.exceptions(), stream.tie()};
}

bool as_recorded(const StreamSettings& settings) noexcept {
    const std::ostream& stream = *settings.stream;
    return stream.rdbuf() == settings.buffer && stream.rdstate() == std::ios_base::goodbit &&
           stream.flags() == settings.flags && stream.width() == 0 &&
           stream.precision() == settings.precision && stream.fill() == settings.fill &&
           stream.exceptions() == settings.exceptions && stream.tie() == settings.tie;
}

// Writes only what differs. None of these calls can throw: the state is
// good before the exception mask is set, and a buffer is never null.
void restore_settings(const StreamSettings& settings) noexcept {
    std::ostream& stream = *settings.stream;
    if (stream.rdstate() != std::ios_base::goodbit)
        stream.clear();
    if (stream.exceptions() != settings.exceptions)
        stream.exceptions(settings.exceptions);
    // The buffer in place now may belong to the case that put it there and
    // be gone: it is replaced, never flushed.
    if (stream.rdbuf() != settings.buffer)
        (void)stream.rdbuf(settings.buffer);
    if (stream.flags() != settings.flags)
        (void)stream.flags(settings.flags);
    if (stream.width() != 0)
        (void)stream.width(0);
    if (stream.precision() != settings.precision)
        (void)stream.precision(settings.precision);
    if (stream.fill() != settings.fill)
        (void)stream.fill(settings.fill);
    if (stream.tie() != settings.tie)
        (void)stream.tie(settings.tie);
}

// A forked child has only the thread that called fork(). Every other thread
// of the parent is gone, also one that held a lock of the output at that
// moment, and the child can reach neither the case's capture buffer nor the
// parent's descriptors' blocks.
void reset_output_in_forked_child() noexcept {
    reset_standard_streams_in_forked_child();
    {
        const MutexLock lock(g_standard_streams_lock);
        forget_case_lines_in_forked_child();
    }
    leave_parent_output_in_forked_child();
}

}  // namespace

void install_stream_routing() {
    std::call_once(g_routing_once, [] {
        // While the process has one thread, the barrier that lets each
        // thread take its own staging lock by a mark alone is cheap to set
        // up; registering a process that already runs threads waits for
        // the kernel's grace period, several milliseconds.
        prepare_process_barrier();
        StagingLock::allow_marking_owners();
        // Never destroyed: static destructors flush the standard streams,
        // and detached threads may still write while the process exits.
        static auto* const out = new RoutingStreambuf(STDOUT_FILENO);
        static auto* const err = new RoutingStreambuf(STDERR_FILENO);
        static auto* const log = new RoutingStreambuf(STDERR_FILENO);
        std::cout.flush();
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
        std::clog.rdbuf(log);
        // Flushing std::cerr after every insertion, and std::cout before
        // every insertion into std::cerr or std::clog (their tie), would
        // deliver each piece of a line on its own; the staging delivers
        // whole lines instead, and keeps the streams in order by itself.
        std::cerr.unsetf(std::ios_base::unitbuf);
        std::cerr.tie(nullptr);
        std::clog.tie(nullptr);
        // What each case starts with (restore_standard_streams).
        static const RecordedStreams recorded{
            record_settings(std::cout), record_settings(std::cerr), record_settings(std::clog)};
        g_recorded_streams.store(&recorded, std::memory_order_release);
        // Lines still in the block reach their descriptor when the process
        // exits normally (after the exiting thread's staging was delivered:
        // thread-local objects are destroyed before exit handlers run).
        (void)std::atexit([] { flush_output_at_exit(); });
        (void)::pthread_atfork(nullptr, nullptr, &reset_output_in_forked_child);
    });
}

void restore_standard_streams() noexcept {
    const RecordedStreams* recorded = g_recorded_streams.load(std::memory_order_acquire);
    if (recorded == nullptr)
        return;
    for (const StreamSettings& settings : *recorded) {
        if (!as_recorded(settings))
            restore_settings(settings);
    }
}

}  // namespace harness
