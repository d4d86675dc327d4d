#include "harness/platform/capture.hpp"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>
#include <streambuf>
#include <utility>

#include "harness/platform/crash/terminate_hook.hpp"
#include "harness/platform/lendable_thread_state.hpp"
#include "harness/platform/output_file.hpp"
#include "harness/platform/raw_write.hpp"

namespace harness {

namespace {

// Takes `mutex` if it comes free within about 50 ms; never waits for good,
// since its holder may be the very thread a fatal signal interrupted. Only
// async-signal-safe calls (try_lock is one atomic operation in practice).
bool lock_within_bounds(std::mutex& mutex) noexcept {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (mutex.try_lock())
            return true;
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

}  // namespace

// ---- The capture buffer -------------------------------------------------

bool CaptureBuffer::append(std::string_view bytes) {
    const std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    bytes_.append(bytes);
    return true;
}

std::string CaptureBuffer::contents() const {
    const std::lock_guard lock(mutex_);
    return bytes_.copy();
}

std::string CaptureBuffer::take() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    return bytes_.take(kTakenSpare);
}

bool CaptureBuffer::closed() const {
    const std::lock_guard lock(mutex_);
    return closed_;
}

void CaptureBuffer::write_to(int fd) const {
    const std::lock_guard lock(mutex_);
    (void)bytes_.write_to(fd);
}

void CaptureBuffer::write_while_crashing(int fd) const noexcept {
    // The lock, once taken, stays taken: the process is ending, and no
    // thread may change the bytes under the reports that follow.
    (void)lock_within_bounds(mutex_);
    bytes_.write_raw_to(fd);
}

bool CaptureBuffer::write_to_unless_busy(int fd) const noexcept {
    // Another thread of the case may be appending at this moment.
    if (!lock_within_bounds(mutex_))
        return false;
    bytes_.write_raw_to(fd);
    mutex_.unlock();
    return true;
}

namespace {

// ---- The standard streams' block -------------------------------------------

// Uncaptured output that goes to a descriptor which is not a terminal is
// collected here, whole lines only, and written in blocks of this size (a
// write of at most this size to a pipe is never split by another writer's).
constexpr std::size_t kBlock = 4096;

// What every thread writes to file descriptors 1 and 2 goes through here,
// under one lock: whole lines of uncaptured threads (gathered into the block
// unless the descriptor is a terminal), the blocks of uncaptured cases and
// the report's pieces (which write the block out first). The block holds
// bytes for one descriptor at a time; bytes for the other one write it out
// first, so both descriptors receive their bytes in the order the lines were
// handed over. Never destroyed: threads may still print while the process
// exits.
struct StandardStreams {
    std::mutex lock;
    // Set in a forked child: whole lines are written at once, since the
    // child may end with _exit before anything writes a block out.
    bool write_at_once = false;
    int block_fd = STDOUT_FILENO;
    std::size_t block_used = 0;
    // The blocks of uncaptured cases that hold lines, in the order their
    // first waiting lines came: a block is listed while it is not empty.
    UncapturedLines* first_listed = nullptr;
    UncapturedLines* last_listed = nullptr;
    char block[kBlock];
};

StandardStreams& standard_streams() {
    static StandardStreams* const streams = new StandardStreams;
    return *streams;
}

// With the lock held. A failed write drops the bytes: case output has no
// one to report the error to, and the report finds it on its own writes.
void write_block(StandardStreams& streams) noexcept {
    if (streams.block_used == 0)
        return;
    write_raw(streams.block_fd, streams.block, streams.block_used);
    streams.block_used = 0;
}

// With the lock held: whole lines (or the last part of a thread's output)
// for descriptor 1 or 2. `may_be_terminal`: whether to ask if the
// descriptor is a terminal, which gets each line at once.
void put_lines(StandardStreams& streams, int fd, std::string_view bytes,
               bool may_be_terminal) noexcept {
    if (streams.block_used > 0 && streams.block_fd != fd)
        write_block(streams);
    if (bytes.size() > kBlock - streams.block_used) {
        write_block(streams);
        if (bytes.size() >= kBlock) {
            write_raw(fd, bytes.data(), bytes.size());
            return;
        }
    }
    // A terminal shows every line as it is completed; whether the
    // descriptor is one is asked again whenever a block would begin, since
    // it may have been redirected since.
    if (streams.write_at_once ||
        (streams.block_used == 0 && may_be_terminal && ::isatty(fd) == 1)) {
        write_raw(fd, bytes.data(), bytes.size());
        return;
    }
    std::memcpy(streams.block + streams.block_used, bytes.data(), bytes.size());
    streams.block_fd = fd;
    streams.block_used += bytes.size();
}

// Lines of an uncaptured thread whose case (if any) has no block of its own.
void write_lines(int fd, std::string_view bytes) noexcept {
    StandardStreams& streams = standard_streams();
    const std::lock_guard lock(streams.lock);
    put_lines(streams, fd, bytes, true);
}

}  // namespace

// ---- The blocks of uncaptured cases ----------------------------------------

// The parts of UncapturedLines that the standard streams use, with their
// lock held.
struct UncapturedLinesAccess {
    static void enlist(StandardStreams& streams, UncapturedLines& lines) noexcept {
        if (lines.listed_)
            return;
        lines.listed_ = true;
        lines.previous_listed_ = streams.last_listed;
        lines.next_listed_ = nullptr;
        if (streams.last_listed != nullptr)
            streams.last_listed->next_listed_ = &lines;
        else
            streams.first_listed = &lines;
        streams.last_listed = &lines;
    }

    static void delist(StandardStreams& streams, UncapturedLines& lines) noexcept {
        if (!lines.listed_)
            return;
        lines.listed_ = false;
        if (lines.previous_listed_ != nullptr)
            lines.previous_listed_->next_listed_ = lines.next_listed_;
        else
            streams.first_listed = lines.next_listed_;
        if (lines.next_listed_ != nullptr)
            lines.next_listed_->previous_listed_ = lines.previous_listed_;
        else
            streams.last_listed = lines.previous_listed_;
        lines.previous_listed_ = nullptr;
        lines.next_listed_ = nullptr;
    }

    // UncapturedLines::append, defined here so that the routing inlines the
    // common case: the lines fit behind those that wait.
    static bool append(UncapturedLines& lines, int fd, std::string_view bytes) noexcept {
        const std::lock_guard lock(lines.mutex_);
        if (lines.closed_)
            return false;
        if (lines.used_ > 0 && fd == lines.fd_ &&
            bytes.size() <= UncapturedLines::kBlockSize - lines.used_) {
            std::memcpy(lines.block_ + lines.used_, bytes.data(), bytes.size());
            lines.used_ += bytes.size();
            return true;
        }
        lines.begin_block(fd, bytes);
        return true;
    }

    // With the block's lock held too: writes what waits, which empties the
    // block and takes it off the list.
    static void write(StandardStreams& streams, UncapturedLines& lines) noexcept {
        if (lines.used_ > 0)
            write_raw(lines.fd_, lines.block_, lines.used_);
        lines.used_ = 0;
        delist(streams, lines);
    }

    // The same for a running case: a block that is at least half full is
    // written as it is, after the standard streams' block; a smaller one
    // joins the standard streams' block (its descriptor is known not to be
    // a terminal).
    static void hand_over(StandardStreams& streams, UncapturedLines& lines) noexcept {
        if (lines.used_ >= kBlock / 2) {
            write_block(streams);
            write(streams, lines);
            return;
        }
        if (lines.used_ > 0)
            put_lines(streams, lines.fd_, std::string_view{lines.block_, lines.used_}, false);
        lines.used_ = 0;
        delist(streams, lines);
    }

    // Writes the lines of every listed block, oldest first; a block that
    // one of its threads holds at that moment is left to that thread, which
    // hands it over itself (it may be waiting for this very lock).
    static void write_listed(StandardStreams& streams) noexcept {
        UncapturedLines* next = streams.first_listed;
        while (UncapturedLines* lines = next) {
            next = lines->next_listed_;
            if (!lines->mutex_.try_lock())
                continue;
            write(streams, *lines);
            lines->mutex_.unlock();
        }
    }

    // For a process that is ending: each block's lock is waited for a
    // bounded time and then kept, so that no thread of the case adds to it.
    static void write_listed_while_crashing(StandardStreams& streams) noexcept {
        UncapturedLines* next = streams.first_listed;
        while (UncapturedLines* lines = next) {
            next = lines->next_listed_;
            (void)lock_within_bounds(lines->mutex_);
            write(streams, *lines);
        }
    }

    // In a forked child: the parent writes the lines that wait.
    static void forget_listed(StandardStreams& streams) noexcept {
        while (UncapturedLines* lines = streams.first_listed) {
            lines->used_ = 0;
            delist(streams, *lines);
        }
    }
};

UncapturedLines::~UncapturedLines() {
    if (listed_) {
        StandardStreams& streams = standard_streams();
        const std::lock_guard streams_lock(streams.lock);
        UncapturedLinesAccess::delist(streams, *this);
    }
    delete[] block_;
}

bool UncapturedLines::append(int fd, std::string_view bytes) noexcept {
    return UncapturedLinesAccess::append(*this, fd, bytes);
}

void UncapturedLines::begin_block(int fd, std::string_view bytes) noexcept {
    // What waits (the block is full, or the lines are for the other
    // descriptor) goes first. A terminal gets each line at once; whether the
    // descriptor is one is asked whenever a block would begin. Too long a
    // piece, or no memory for the block, goes on at once as well.
    const bool waits = bytes.size() < kBlockSize && ((used_ > 0 && fd == fd_) || ::isatty(fd) != 1);
    if (waits && block_ == nullptr)
        block_ = new (std::nothrow) char[kBlockSize];
    StandardStreams& streams = standard_streams();
    const std::lock_guard streams_lock(streams.lock);
    UncapturedLinesAccess::hand_over(streams, *this);
    if (!waits || block_ == nullptr) {
        put_lines(streams, fd, bytes, true);
        return;
    }
    UncapturedLinesAccess::enlist(streams, *this);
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
    const std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    closed_ = close;
    StandardStreams& streams = standard_streams();
    const std::lock_guard streams_lock(streams.lock);
    write_block(streams);
    UncapturedLinesAccess::write(streams, *this);
    return true;
}

// ---- Staging -------------------------------------------------------------

namespace {

// Staged bytes beyond this are delivered even without a line end, so that a
// long line without one cannot grow the staging without bound.
constexpr std::size_t kMaxStaged = 64 * 1024;

}  // namespace

namespace {

// The thread states that have held a part line (bytes staged without a line
// end), for the paths that end the process: a thread that is still alive
// then has had no occasion to deliver them. Never destroyed: threads may
// still print while the process exits.
struct PartLines {
    std::mutex lock;
    ThreadOutput* first = nullptr;
};

void forget_part_lines_in_child() noexcept;

PartLines& part_lines() {
    static PartLines* const list = [] {
        // Held across fork() so that a child never starts with it taken; the
        // child then drops the states of threads it does not have.
        (void)::pthread_atfork([] { part_lines().lock.lock(); }, [] { part_lines().lock.unlock(); },
                               [] {
                                   forget_part_lines_in_child();
                                   part_lines().lock.unlock();
                               });
        return new PartLines;
    }();
    return *list;
}

// Holds the staging lock of a listed state for a scope. A state that was
// never listed is touched by its own thread alone and takes no lock.
class StagingGuard {
  public:
    explicit StagingGuard(ThreadOutput& out) noexcept;
    StagingGuard(const StagingGuard&) = delete;
    StagingGuard& operator=(const StagingGuard&) = delete;
    ~StagingGuard() {
        if (lock_ != nullptr)
            lock_->unlock();
    }

  private:
    std::mutex* lock_;
};

ThreadOutput* thread_output_while_crashing() noexcept;

}  // namespace

// What one thread prints goes first into its staging area, shared by the
// three standard streams, and moves on a line at a time: at the last line
// end of each write, on a flush of any of the streams, when the capture
// target changes (so at the end of every case) and when the thread ends.
// One area for all streams keeps their relative order: while captured,
// everything goes to the one buffer anyway; while not, bytes for the other
// descriptor are delivered before new bytes are staged. Defined here, in
// the class, so that the routing of every write inlines them.
struct ThreadOutputAccess {
    // ---- Entry points: each holds the staging lock of a listed state.

    static void deliver(ThreadOutput& out) noexcept {
        const StagingGuard guard{out};
        deliver_all(out);
    }

    static void stage(ThreadOutput& out, int fd, const char* data, std::size_t size) noexcept {
        {
            const StagingGuard guard{out};
            stage_unguarded(out, fd, data, size);
        }
        list_if_part_line(out);
    }

    // One character, as formatted numbers and put() arrive.
    static void stage_char(ThreadOutput& out, int fd, char c) noexcept {
        {
            const StagingGuard guard{out};
            stage_char_unguarded(out, fd, c);
        }
        list_if_part_line(out);
    }

    static void retarget(ThreadOutput& out, std::shared_ptr<CaptureBuffer> target) noexcept {
        const StagingGuard guard{out};
        deliver_all(out);
        out.target_ = std::move(target);
    }

    static std::shared_ptr<CaptureBuffer> take_target(ThreadOutput& out) noexcept {
        const StagingGuard guard{out};
        deliver_all(out);
        return std::exchange(out.target_, nullptr);
    }

    static void set_lines(ThreadOutput& out, std::shared_ptr<UncapturedLines> lines) noexcept {
        const StagingGuard guard{out};
        deliver_all(out);
        out.lines_ = std::move(lines);
    }

    static std::shared_ptr<UncapturedLines> take_lines(ThreadOutput& out) noexcept {
        const StagingGuard guard{out};
        deliver_all(out);
        return std::exchange(out.lines_, nullptr);
    }

    // ---- The list of states that have held a part line.

    // Takes a state that now holds a part line onto the list, once; after
    // this its staging changes only under its staging lock. Called with no
    // lock held: the list's lock is taken before staging locks elsewhere.
    static void list_if_part_line(ThreadOutput& out) noexcept {
        if (out.listed_ || out.staged_.empty())
            return;
        PartLines& list = part_lines();
        const std::lock_guard lock(list.lock);
        out.previous_listed_ = nullptr;
        out.next_listed_ = list.first;
        if (list.first != nullptr)
            list.first->previous_listed_ = &out;
        list.first = &out;
        out.listed_ = true;
    }

    static void delist(ThreadOutput& out) noexcept {
        if (!out.listed_)
            return;
        PartLines& list = part_lines();
        const std::lock_guard lock(list.lock);
        if (out.previous_listed_ != nullptr)
            out.previous_listed_->next_listed_ = out.next_listed_;
        else
            list.first = out.next_listed_;
        if (out.next_listed_ != nullptr)
            out.next_listed_->previous_listed_ = out.previous_listed_;
        out.listed_ = false;
    }

    // In a forked child: the listed states of other threads belong to
    // threads the child does not have; none of them is listed any more.
    static void forget_listed(PartLines& list) noexcept {
        for (ThreadOutput* out = list.first; out != nullptr;) {
            ThreadOutput* next = out->next_listed_;
            out->listed_ = false;
            out->previous_listed_ = nullptr;
            out->next_listed_ = nullptr;
            out = next;
        }
        list.first = nullptr;
    }

    // Writes the part lines of listed states other than the current
    // thread's: those staged for `target` or, without one, those of states
    // without a target or with one that `running` does not name. Each lock
    // is waited for a bounded time only; a state whose lock stays taken is
    // passed over.
    static void write_part_lines(const CaptureBuffer* target,
                                 bool (*running)(const CaptureBuffer*) noexcept) noexcept {
        PartLines& list = part_lines();
        if (!lock_within_bounds(list.lock))
            return;
        const ThreadOutput* own = thread_output_while_crashing();
        for (ThreadOutput* out = list.first; out != nullptr; out = out->next_listed_) {
            if (out == own || !lock_within_bounds(out->staging_lock_))
                continue;
            const CaptureBuffer* staged_for = out->target_.get();
            const bool wanted = target != nullptr ? staged_for == target
                                                  : staged_for == nullptr || running == nullptr ||
                                                        !running(staged_for);
            if (wanted && !out->staged_.empty()) {
                write_raw(staged_for != nullptr ? STDOUT_FILENO : out->staged_fd_,
                          out->staged_.data(), out->staged_.size());
                out->staged_.resize(0);
            }
            out->staging_lock_.unlock();
        }
        list.lock.unlock();
    }

    // ---- Unguarded: with the staging lock held, or for a state not listed.

    static void deliver_all(ThreadOutput& out) noexcept { deliver(out, out.staged_.size()); }

    // Sends the first `count` staged bytes on and keeps the rest. Output
    // that cannot be delivered (a closed descriptor, no memory for the
    // buffer) is dropped: the standard streams are shared by every thread,
    // and a failure state set by one write would silence all later ones.
    static void deliver(ThreadOutput& out, std::size_t count) noexcept {
        if (count == 0)
            return;
        send(out, std::string_view{out.staged_.data(), count});
        out.staged_.erase(0, count);
    }

    // A target whose case has ended (its buffer or block is closed) is let
    // go: this thread's output now reaches the process's streams.
    static void send(ThreadOutput& out, std::string_view bytes) noexcept {
        if (out.target_) {
            bool appended = false;
            try {
                appended = out.target_->append(bytes);
            } catch (...) {
                return;
            }
            if (appended)
                return;
            out.target_.reset();
        }
        if (out.lines_) {
            if (UncapturedLinesAccess::append(*out.lines_, out.staged_fd_, bytes))
                return;
            out.lines_.reset();
        }
        write_lines(out.staged_fd_, bytes);
    }

    // Stages a write to descriptor `fd` (1 or 2); its whole lines move on.
    static void stage_unguarded(ThreadOutput& out, int fd, const char* data,
                                std::size_t size) noexcept {
        if (!out.target_ && out.staged_fd_ != fd) {
            deliver_all(out);
            out.staged_fd_ = fd;
        }
        // memrchr: the pieces are often long runs of text without a line end.
        const void* last = ::memrchr(data, '\n', size);
        try {
            out.staged_.append(data, size);
        } catch (...) {
            // No memory for the staging: deliver what there is, unstaged.
            deliver_all(out);
            send(out, std::string_view{data, size});
            return;
        }
        if (last != nullptr)
            deliver(out, out.staged_.size() - size +
                             static_cast<std::size_t>(static_cast<const char*>(last) - data) + 1);
        else if (out.staged_.size() >= kMaxStaged)
            deliver_all(out);
    }

    static void stage_char_unguarded(ThreadOutput& out, int fd, char c) noexcept {
        if (c == '\n' || (!out.target_ && out.staged_fd_ != fd) ||
            out.staged_.size() + 1 >= kMaxStaged) {
            stage_unguarded(out, fd, &c, 1);
            return;
        }
        try {
            out.staged_.push_back(c);
        } catch (...) {
            deliver_all(out);
            send(out, std::string_view{&c, 1});
        }
    }

    // In a forked child, on the thread that forked: the capture buffer and
    // the block belong to the parent, which this process can no longer
    // reach, and what is staged is the parent's to deliver. The references
    // are abandoned, not released: releasing the last one would run the
    // destructor of an object that threads of the parent own (and whose
    // locks such a thread may have held at the fork).
    static void leave_parent_output(ThreadOutput& out) noexcept {
        new (&out.target_) std::shared_ptr<CaptureBuffer>();
        new (&out.lines_) std::shared_ptr<UncapturedLines>();
        out.staged_.resize(0);
    }

    // Writes the staged bytes to where they would have gone and forgets
    // them, without allocating or locking (for the fatal paths).
    static void write_staged_while_crashing(ThreadOutput& out) noexcept {
        // Staged bytes of a captured thread belong after its case's buffer,
        // on standard output like the rest of the case's output.
        write_raw(out.target_ ? STDOUT_FILENO : out.staged_fd_, out.staged_.data(),
                  out.staged_.size());
        // Nothing is freed or released here: this may run inside a signal
        // handler. Emptying the staging by length keeps it from being
        // written twice should the thread go on to exit normally.
        out.staged_.resize(0);
    }

    static std::mutex* staging_lock_if_listed(ThreadOutput& out) noexcept {
        return out.listed_ ? &out.staging_lock_ : nullptr;
    }
};

namespace {

StagingGuard::StagingGuard(ThreadOutput& out) noexcept
    : lock_(ThreadOutputAccess::staging_lock_if_listed(out)) {
    if (lock_ != nullptr)
        lock_->lock();
}

void forget_part_lines_in_child() noexcept {
    ThreadOutputAccess::forget_listed(part_lines());
}

}  // namespace

ThreadOutput::~ThreadOutput() {
    ThreadOutputAccess::delist(*this);
}

namespace {

// ---- The current thread's output state ---------------------------------

// What a thread's own state still stages at the thread's end is delivered
// then; output written by later thread-exit work goes to the real streams.
void deliver_at_thread_end(ThreadOutput& state) noexcept {
    ThreadOutputAccess::deliver(state);
}

using OutputState = LendableThreadState<ThreadOutput, &deliver_at_thread_end>;

ThreadOutput* thread_output() {
    return OutputState::current();
}

// The state the fatal paths may use: never one that is set up now, nor the
// thread's own once it was destroyed.
ThreadOutput* thread_output_while_crashing() noexcept {
    if (OutputState::own_destroyed())
        return nullptr;
    return OutputState::in_use();
}

}  // namespace

LentThreadOutput::LentThreadOutput(ThreadOutput& state) noexcept : state_(state) {
    if (ThreadOutput* previous = OutputState::in_use())
        ThreadOutputAccess::deliver(*previous);
    previous_ = OutputState::lend(state_);
}

LentThreadOutput::~LentThreadOutput() {
    ThreadOutputAccess::retarget(state_, nullptr);
    ThreadOutputAccess::set_lines(state_, nullptr);
    OutputState::end_loan(previous_);
}

namespace {

// ---- Routing --------------------------------------------------------------

// Set on the thread that reports a process ending (bypass_routing_on_this_thread).
thread_local bool t_bypass_routing = false;

void route(int fd, std::string_view bytes) {
    if (t_bypass_routing) {
        write_raw(fd, bytes.data(), bytes.size());
        return;
    }
    if (ThreadOutput* output = thread_output())
        ThreadOutputAccess::stage(*output, fd, bytes.data(), bytes.size());
    else
        write_lines(fd, bytes);
}

// One character, as formatted numbers and put() arrive.
void route_char(int fd, char c) {
    if (t_bypass_routing) {
        write_raw(fd, &c, 1);
        return;
    }
    if (ThreadOutput* output = thread_output())
        ThreadOutputAccess::stage_char(*output, fd, c);
    else
        write_lines(fd, std::string_view{&c, 1});
}

// An unbuffered stream buffer that hands every write to route(), which
// stages it per thread; sync() (std::flush, std::endl) delivers the calling
// thread's staging and, for an uncaptured thread, the standard streams'
// block. It holds no state that changes after construction, so
// any number of threads may write through it at once.
class RoutingStreambuf final : public std::streambuf {
  public:
    explicit RoutingStreambuf(int fd) : fd_(fd) {}

  protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof()))
            return traits_type::not_eof(ch);
        route_char(fd_, traits_type::to_char_type(ch));
        return ch;
    }

    std::streamsize xsputn(const char_type* s, std::streamsize n) override {
        if (n > 0)
            route(fd_, std::string_view{s, static_cast<std::size_t>(n)});
        return n;
    }

    int sync() override {
        flush_thread_output();
        return 0;
    }

  private:
    const int fd_;
};

std::once_flag g_routing_once;

// ---- The standard streams' settings ------------------------------------------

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
// parent's descriptors' blocks. So the child starts with a fresh lock and
// empty blocks (the lines that wait in them are the parent's to write), and
// the forking thread leaves its capture target, its case's block and its
// staging to the parent. What the child prints then reaches its own
// descriptors 1 and 2, a whole line at a time.
void reset_output_in_forked_child() noexcept {
    StandardStreams& streams = standard_streams();
    // Initialised afresh through the C library, which also tells a thread
    // sanitizer that the lock is new.
    (void)::pthread_mutex_init(streams.lock.native_handle(), nullptr);
    streams.write_at_once = true;
    streams.block_used = 0;
    UncapturedLinesAccess::forget_listed(streams);
    if (ThreadOutput* output = OutputState::in_use())
        ThreadOutputAccess::leave_parent_output(*output);
}

}  // namespace

IoResult<> write_standard_stream(int fd, std::string_view bytes) {
    if (fd != STDOUT_FILENO && fd != STDERR_FILENO)
        return write_all(fd, bytes);
    StandardStreams& streams = standard_streams();
    const std::lock_guard lock(streams.lock);
    // Case output completed before this piece goes out before it.
    write_block(streams);
    return write_all(fd, bytes);
}

void flush_standard_streams() noexcept {
    StandardStreams& streams = standard_streams();
    const std::lock_guard lock(streams.lock);
    write_block(streams);
    UncapturedLinesAccess::write_listed(streams);
}

void write_standard_streams_while_crashing() noexcept {
    StandardStreams& streams = standard_streams();
    // Another thread may be writing at this moment. The lock, once taken,
    // stays taken: the process is ending, and the reports that follow must
    // not be interleaved with other threads' lines.
    (void)lock_within_bounds(streams.lock);
    write_block(streams);
    UncapturedLinesAccess::write_listed_while_crashing(streams);
}

void set_capture_target(std::shared_ptr<CaptureBuffer> target) {
    if (ThreadOutput* output = thread_output())
        ThreadOutputAccess::retarget(*output, std::move(target));
}

std::shared_ptr<CaptureBuffer> take_capture_target() {
    ThreadOutput* output = thread_output();
    if (output == nullptr)
        return nullptr;
    return ThreadOutputAccess::take_target(*output);
}

CaptureBuffer* capture_target_in_signal_handler() noexcept {
    const ThreadOutput* output = thread_output_while_crashing();
    return output == nullptr ? nullptr : output->target().get();
}

const UncapturedLines* uncaptured_lines_in_signal_handler() noexcept {
    const ThreadOutput* output = thread_output_while_crashing();
    return output == nullptr ? nullptr : output->lines().get();
}

void bypass_routing_on_this_thread() noexcept {
    t_bypass_routing = true;
}

std::shared_ptr<CaptureBuffer> current_capture_target() {
    // Reading sets up no state: a thread without one has no target.
    if (OutputState::in_use() == nullptr)
        return nullptr;
    return OutputState::in_use()->target();
}

void set_uncaptured_lines(std::shared_ptr<UncapturedLines> lines) {
    if (ThreadOutput* output = thread_output())
        ThreadOutputAccess::set_lines(*output, std::move(lines));
}

std::shared_ptr<UncapturedLines> take_uncaptured_lines() {
    ThreadOutput* output = thread_output();
    if (output == nullptr)
        return nullptr;
    return ThreadOutputAccess::take_lines(*output);
}

std::shared_ptr<UncapturedLines> current_uncaptured_lines() {
    // Reading sets up no state: a thread without one has no block.
    if (OutputState::in_use() == nullptr)
        return nullptr;
    return OutputState::in_use()->lines();
}

void flush_thread_output() {
    if (t_bypass_routing)
        return;
    ThreadOutput* output = thread_output();
    if (output != nullptr) {
        ThreadOutputAccess::deliver(*output);
        if (output->target())
            return;
        if (output->lines() && output->lines()->write_out())
            return;
    }
    flush_standard_streams();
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

void write_part_lines_while_crashing(const CaptureBuffer* target,
                                     bool (*running)(const CaptureBuffer*) noexcept) noexcept {
    ThreadOutputAccess::write_part_lines(target, running);
}

void flush_output_at_exit() noexcept {
    // The thread that reported a process ending holds the locks, and wrote
    // all there was.
    if (t_bypass_routing)
        return;
    flush_standard_streams();
    ThreadOutputAccess::write_part_lines(nullptr, nullptr);
}

void write_staged_output_while_crashing() noexcept {
    if (ThreadOutput* output = thread_output_while_crashing())
        ThreadOutputAccess::write_staged_while_crashing(*output);
}

void install_stream_routing() {
    std::call_once(g_routing_once, [] {
        (void)standard_streams();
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

void print(std::string_view text) {
    route(STDOUT_FILENO, text);
}
void eprint(std::string_view text) {
    route(STDERR_FILENO, text);
}

CaptureHooks CaptureHooks::install() {
    install_stream_routing();
    enable_capture_inheritance();
    return CaptureHooks{install_terminate_hook()};
}

CaptureHooks::CaptureHooks(CaptureHooks&& other) noexcept
    : owns_hook_(std::exchange(other.owns_hook_, false)), previous_(other.previous_) {}

CaptureHooks::~CaptureHooks() {
    if (owns_hook_)
        std::set_terminate(previous_);
}

}  // namespace harness
