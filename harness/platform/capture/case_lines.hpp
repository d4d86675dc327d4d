#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "harness/platform/annotated_mutex.hpp"
#include "harness/platform/capture/standard_streams.hpp"
#include "harness/platform/thread_annotations.hpp"

namespace harness {

class ThreadOutput;

// The whole lines of an uncaptured case that wait to be written, for one
// descriptor at a time, in a block of the case's own. Owned jointly
// (through shared_ptr) by the case's worker and the threads the case
// starts; while it holds lines it is also on the standard streams' list of
// such blocks, which the block's destructor leaves.
class UncapturedLines {
  public:
    static constexpr std::size_t kBlockSize = 4096;

    UncapturedLines() = default;
    UncapturedLines(const UncapturedLines&) = delete;
    UncapturedLines& operator=(const UncapturedLines&) = delete;
    ~UncapturedLines();

    // Takes whole lines (or the last part of a thread's output) for
    // descriptor `fd`; false, taking nothing, once the block was closed.
    // Inline: the routing's common case is lines that fit behind those that
    // wait.
    bool append(int fd, std::string_view bytes) noexcept HARNESS_EXCLUDES(mutex_) {
        const MutexLock lock(mutex_);
        if (closed_)
            return false;
        if (used_ > 0 && fd == fd_ && bytes.size() <= kBlockSize - used_) {
            std::memcpy(block_ + used_, bytes.data(), bytes.size());
            used_ += bytes.size();
            return true;
        }
        begin_block(fd, bytes);
        return true;
    }
    // Whether the block found, when it last began, that descriptor `fd` is
    // no terminal, so that its lines wait here (a terminal gets each line
    // at once). Read without the lock, by the threads that hold the block.
    bool collects(int fd) const noexcept {
        return collects_[slot_of(fd)].load(std::memory_order_relaxed);
    }
    // Writes the waiting lines, after those in the standard streams' block,
    // and that block too; false when the block was closed.
    bool write_out() noexcept HARNESS_EXCLUDES(mutex_);
    // The same, then refuses later appends: threads the case started that
    // outlive it write straight to the standard streams.
    void close() noexcept HARNESS_EXCLUDES(mutex_);

  private:
    // The standard streams' list of blocks that hold lines.
    friend struct CaseLinesList;
    // A thread's staging lock is taken before this one (ThreadOutput).
    friend class ThreadOutput;

    // For lines that do not fit behind those that wait.
    void begin_block(int fd, std::string_view bytes) noexcept HARNESS_REQUIRES(mutex_);
    // Writes what waits; with `close`, refuses later appends. False when
    // the block was closed already.
    bool write_out_and_close(bool close) noexcept HARNESS_EXCLUDES(mutex_);

    Mutex mutex_ HARNESS_ACQUIRED_BEFORE(g_standard_streams_lock);
    // For descriptors 1 and 2 (collects()).
    std::atomic<bool> collects_[2]{false, false};
    static std::size_t slot_of(int fd) noexcept { return fd == 2 ? 1 : 0; }
    bool closed_ HARNESS_GUARDED_BY(mutex_) = false;
    int fd_ HARNESS_GUARDED_BY(mutex_) = 1;
    std::size_t used_ HARNESS_GUARDED_BY(mutex_) = 0;
    // Set up on the first line that waits.
    char* block_ HARNESS_GUARDED_BY(mutex_) = nullptr;
    bool listed_ HARNESS_GUARDED_BY(g_standard_streams_lock) = false;
    UncapturedLines* previous_listed_ HARNESS_GUARDED_BY(g_standard_streams_lock) = nullptr;
    UncapturedLines* next_listed_ HARNESS_GUARDED_BY(g_standard_streams_lock) = nullptr;
};

// Writes out the lines that wait in the standard streams' block, then those
// that wait in the blocks of uncaptured cases (each unless one of its
// threads is using it at that moment).
void flush_standard_streams() noexcept HARNESS_EXCLUDES(g_standard_streams_lock);

// The same for a process that is ending (an exit() or a fatal signal in the
// middle of a run): waits for each lock only a bounded time and then keeps
// it, so that no other thread's lines follow. Allocates nothing.
void write_standard_streams_while_crashing() noexcept;

// The same with the standard streams' lock held for good already (the
// terminate hook): the blocks of uncaptured cases, each lock waited for a
// bounded time and kept.
void write_case_lines_while_crashing() noexcept HARNESS_REQUIRES(g_standard_streams_lock);

// In a forked child: the parent writes the lines that wait in the blocks.
void forget_case_lines_in_forked_child() noexcept HARNESS_REQUIRES(g_standard_streams_lock);

}  // namespace harness
