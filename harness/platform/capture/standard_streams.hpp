#pragma once

// The process's descriptors 1 and 2 as every thread writes them: one lock,
// and one shared block where whole lines of uncaptured output wait.

#include <cstddef>
#include <string_view>

#include "harness/platform/annotated_mutex.hpp"
#include "harness/platform/io_error.hpp"
#include "harness/platform/thread_annotations.hpp"

namespace harness {

// Everything that reaches descriptor 1 or 2 through the harness goes out
// under this lock: whole lines of uncaptured threads, the blocks of
// uncaptured cases and the report's pieces. Last in the lock order; never
// destroyed.
extern Mutex g_standard_streams_lock;

// The shared block's size: a write of at most this size to a pipe is never
// split by another writer's.
inline constexpr std::size_t kStandardStreamsBlock = 4096;

// Writes bytes to a descriptor. Standard output and standard error are
// written under the standard streams' lock, which the fatal-failure hook
// takes for good, so report pieces never interleave with case output, and
// after the case lines that wait in the shared block; other descriptors are
// written directly.
IoResult<> write_standard_stream(int fd, std::string_view bytes)
    HARNESS_EXCLUDES(g_standard_streams_lock);

// Writes out the shared block. A failed write drops the bytes: case output
// has no one to report the error to, and the report finds it on its own
// writes.
void write_block() noexcept HARNESS_REQUIRES(g_standard_streams_lock);

// Whole lines (or the last part of a thread's output) for descriptor 1 or
// 2, into the shared block or, for a terminal or too long a piece, written
// at once. `may_be_terminal`: whether to ask if the descriptor is a
// terminal.
void put_lines(int fd, std::string_view bytes, bool may_be_terminal) noexcept
    HARNESS_REQUIRES(g_standard_streams_lock);

// Lines that waited in a case's block followed by a long run of lines, for
// a descriptor known to be no terminal: written at once, after the shared
// block, in one write where they can be.
void write_lines_after_block(int fd, std::string_view waited, std::string_view lines) noexcept
    HARNESS_REQUIRES(g_standard_streams_lock);

// put_lines under the lock, for a thread whose case (if any) has no block of
// its own.
void write_lines(int fd, std::string_view bytes) noexcept HARNESS_EXCLUDES(g_standard_streams_lock);

// In a forked child: a fresh lock, an empty block (its lines are the
// parent's to write), and whole lines written at once from now on, since
// the child may end with _exit before anything writes a block out.
void reset_standard_streams_in_forked_child() noexcept;

}  // namespace harness
