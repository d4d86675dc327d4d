#include "harness/platform/capture/case_lines.hpp"

#include <unistd.h>

#include <new>

#include "harness/platform/raw_write.hpp"

namespace harness {

namespace {

// The blocks of uncaptured cases that hold lines, in the order their first
// waiting lines came: a block is listed while it is not empty.
constinit UncapturedLines* g_first_listed HARNESS_GUARDED_BY(g_standard_streams_lock) = nullptr;
constinit UncapturedLines* g_last_listed HARNESS_GUARDED_BY(g_standard_streams_lock) = nullptr;

}  // namespace

// The parts of UncapturedLines that the standard streams' list uses.
struct CaseLinesList {
    static void enlist(UncapturedLines& lines) noexcept HARNESS_REQUIRES(g_standard_streams_lock) {
        if (lines.listed_)
            return;
        lines.listed_ = true;
        lines.previous_listed_ = g_last_listed;
        lines.next_listed_ = nullptr;
        if (g_last_listed != nullptr)
            g_last_listed->next_listed_ = &lines;
        else
            g_first_listed = &lines;
        g_last_listed = &lines;
    }

    static void delist(UncapturedLines& lines) noexcept HARNESS_REQUIRES(g_standard_streams_lock) {
        if (!lines.listed_)
            return;
        lines.listed_ = false;
        if (lines.previous_listed_ != nullptr)
            lines.previous_listed_->next_listed_ = lines.next_listed_;
        else
            g_first_listed = lines.next_listed_;
        if (lines.next_listed_ != nullptr)
            lines.next_listed_->previous_listed_ = lines.previous_listed_;
        else
            g_last_listed = lines.previous_listed_;
        lines.previous_listed_ = nullptr;
        lines.next_listed_ = nullptr;
    }

    // Writes what waits, which empties the block and takes it off the list.
    static void write(UncapturedLines& lines) noexcept
        HARNESS_REQUIRES(g_standard_streams_lock, lines.mutex_) {
        if (lines.used_ > 0)
            write_raw(lines.fd_, lines.block_, lines.used_);
        lines.used_ = 0;
        delist(lines);
    }

    // The same for a running case: a block that is at least half full is
    // written as it is, after the standard streams' block; a smaller one
    // joins the standard streams' block (its descriptor is known not to be
    // a terminal).
    static void hand_over(UncapturedLines& lines) noexcept
        HARNESS_REQUIRES(g_standard_streams_lock, lines.mutex_) {
        if (lines.used_ >= kStandardStreamsBlock / 2) {
            write_block();
            write(lines);
            return;
        }
        if (lines.used_ > 0)
            put_lines(lines.fd_, std::string_view{lines.block_, lines.used_}, false);
        lines.used_ = 0;
        delist(lines);
    }

    // Writes the lines of every listed block, oldest first; a block that
    // one of its threads holds at that moment is left to that thread, which
    // hands it over itself (it may be waiting for this very lock).
    static void write_listed() noexcept HARNESS_REQUIRES(g_standard_streams_lock) {
        UncapturedLines* next = g_first_listed;
        while (UncapturedLines* lines = next) {
            next = lines->next_listed_;
            if (!lines->mutex_.try_lock_against_order())
                continue;
            lines->mutex_.assume_held();  // only tried against the order, never waited for
            write(*lines);
            lines->mutex_.unlock();
        }
    }

    // For a process that is ending: each block's lock is waited for a
    // bounded time and then kept, so that no thread of the case adds to it.
    static void write_listed_while_crashing() noexcept HARNESS_REQUIRES(g_standard_streams_lock) {
        UncapturedLines* next = g_first_listed;
        while (UncapturedLines* lines = next) {
            next = lines->next_listed_;
            (void)lines->mutex_.lock_within_bounds();
            lines->mutex_.assume_held();  // kept, or passed by: the process is ending
            write(*lines);
        }
    }

    // In a forked child. Another thread of the parent may have been changing
    // the list at the fork, so no block's flag is trusted: the list is walked
    // by its links, which always end, and every block on it is emptied and
    // taken off.
    static void forget_listed() noexcept HARNESS_REQUIRES(g_standard_streams_lock) {
        UncapturedLines* next = g_first_listed;
        while (UncapturedLines* lines = next) {
            next = lines->next_listed_;
            lines->mutex_.assume_held();  // in a forked child, its only thread
            lines->used_ = 0;
            lines->listed_ = false;
            lines->previous_listed_ = nullptr;
            lines->next_listed_ = nullptr;
        }
        g_first_listed = nullptr;
        g_last_listed = nullptr;
    }
};

UncapturedLines::~UncapturedLines() {
    if (listed_) {
        const MutexLock streams_lock(g_standard_streams_lock);
        CaseLinesList::delist(*this);
    }
    delete[] block_;
}

void UncapturedLines::begin_block(int fd, std::string_view bytes) noexcept {
    // A long run of lines (from a thread that held its lines back) for a
    // descriptor already found to be no terminal goes out at once, after
    // what waits, without beginning a block.
    if (bytes.size() >= kBlockSize / 2 && collects(fd) && (used_ == 0 || fd == fd_)) {
        const MutexLock streams_lock(g_standard_streams_lock);
        write_lines_after_block(fd, std::string_view{block_, used_}, bytes);
        used_ = 0;
        CaseLinesList::delist(*this);
        return;
    }
    // What waits (the block is full, or the lines are for the other
    // descriptor) goes first. A terminal gets each line at once; whether the
    // descriptor is one is asked whenever a block would begin. Too long a
    // piece, or no memory for the block, goes on at once as well.
    bool waits = bytes.size() < kBlockSize && used_ > 0 && fd == fd_;
    if (!waits && bytes.size() < kBlockSize) {
        waits = ::isatty(fd) != 1;
        collects_[slot_of(fd)].store(waits, std::memory_order_relaxed);
    }
    if (waits && block_ == nullptr)
        block_ = new (std::nothrow) char[kBlockSize];
    const MutexLock streams_lock(g_standard_streams_lock);
    CaseLinesList::hand_over(*this);
    if (!waits || block_ == nullptr) {
        put_lines(fd, bytes, true);
        return;
    }
    CaseLinesList::enlist(*this);
    std::memcpy(block_ + used_, bytes.data(), bytes.size());
    fd_ = fd;
    used_ += bytes.size();
}

bool UncapturedLines::write_out() noexcept {
    return write_out_and_close(false);
}

void UncapturedLines::close() noexcept {
    (void)write_out_and_close(true);
}

bool UncapturedLines::write_out_and_close(bool close) noexcept {
    const MutexLock lock(mutex_);
    if (closed_)
        return false;
    closed_ = close;
    const MutexLock streams_lock(g_standard_streams_lock);
    write_block();
    CaseLinesList::write(*this);
    return true;
}

void flush_standard_streams() noexcept {
    const MutexLock lock(g_standard_streams_lock);
    write_block();
    CaseLinesList::write_listed();
}

void write_standard_streams_while_crashing() noexcept {
    // Another thread may be writing at this moment. The lock, once taken,
    // stays taken: the process is ending, and the reports that follow must
    // not be interleaved with other threads' lines.
    (void)g_standard_streams_lock.lock_within_bounds();
    g_standard_streams_lock.assume_held();  // kept, or passed by: the process is ending
    write_block();
    CaseLinesList::write_listed_while_crashing();
}

void write_case_lines_while_crashing() noexcept {
    CaseLinesList::write_listed_while_crashing();
}

void forget_case_lines_in_forked_child() noexcept {
    CaseLinesList::forget_listed();
}

}  // namespace harness
