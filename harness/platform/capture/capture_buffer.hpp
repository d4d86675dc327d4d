#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "harness/platform/annotated_mutex.hpp"
#include "harness/platform/block_bytes.hpp"
#include "harness/platform/thread_annotations.hpp"

namespace harness {

class ThreadOutput;

// The captured output of one case. Owned jointly (through shared_ptr) by the
// case's worker thread and every thread the case starts; appends and copies
// are serialised.
class CaptureBuffer {
  public:
    // Appends unless the buffer was closed; false when it was, so that the
    // caller can send the bytes elsewhere.
    bool append(std::string_view bytes) HARNESS_EXCLUDES(mutex_);
    // A copy of every byte appended so far.
    std::string contents() const HARNESS_EXCLUDES(mutex_);
    // Room left after the bytes take() hands over: a failure message the run
    // adds as a note line then does not copy them again.
    static constexpr std::size_t kTakenSpare = 4096;
    // Closes the buffer and hands over its bytes, copied once into one
    // string while the blocks that held them are given back. Later
    // appends are refused: threads that inherited the buffer from a case
    // that has ended write to the real streams instead.
    std::string take() HARNESS_EXCLUDES(mutex_);
    // Whether take() was called.
    bool closed() const HARNESS_EXCLUDES(mutex_);
    // Writes every byte appended so far to a file descriptor without copying
    // them (for the terminate handler, which must not allocate).
    void write_to(int fd) const HARNESS_EXCLUDES(mutex_);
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
    // A thread's staging lock is taken before this one (ThreadOutput).
    friend class ThreadOutput;

    mutable Mutex mutex_;
    BlockBytes bytes_ HARNESS_GUARDED_BY(mutex_);
    bool closed_ HARNESS_GUARDED_BY(mutex_) = false;
};

}  // namespace harness
