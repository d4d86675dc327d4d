#include "harness/platform/capture.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <streambuf>
#include <utility>

#include "harness/platform/output_file.hpp"
#include "harness/platform/running_cases.hpp"

namespace harness {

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
    return bytes_;
}

std::string CaptureBuffer::take() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    return std::exchange(bytes_, std::string{});
}

bool CaptureBuffer::closed() const {
    const std::lock_guard lock(mutex_);
    return closed_;
}

void CaptureBuffer::write_while_crashing(int fd) const noexcept {
    // try_lock is a single atomic operation in practice; nanosleep is
    // async-signal-safe. Waits at most about 50 ms for a writer to finish.
    bool locked = false;
    for (int attempt = 0; attempt < 50 && !(locked = mutex_.try_lock()); ++attempt) {
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    const char* data = bytes_.data();
    std::size_t left = bytes_.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // The lock stays taken: the process is ending, and no thread may change
    // the bytes under the reports that follow.
    (void)locked;
}

void CaptureBuffer::write_to(int fd) const {
    const std::lock_guard lock(mutex_);
    (void)write_all(fd, bytes_);
}

namespace {

// ---- The current thread's capture target ---------------------------------

// Set once the thread's slot has been destroyed at thread exit, so that
// output written by later thread-exit work goes to the real streams instead
// of touching a destroyed object. Trivially destructible on purpose.
thread_local bool t_slot_destroyed = false;

// A copy of the slot's pointer for signal handlers: trivially destructible,
// so reading it never runs thread-local initialisation.
thread_local CaptureBuffer* t_raw_target = nullptr;

struct TargetSlot {
    std::shared_ptr<CaptureBuffer> target;
    ~TargetSlot() {
        t_slot_destroyed = true;
        t_raw_target = nullptr;
    }
};

thread_local TargetSlot t_slot;

CaptureBuffer* target_for_output() {
    if (t_slot_destroyed)
        return nullptr;
    return t_slot.target.get();
}

// ---- Routing --------------------------------------------------------------

// The locks that serialise uncaptured writes to each descriptor. Never
// destroyed: threads may still print while the process exits.
struct StreamLocks {
    std::mutex out;
    std::mutex err;
};

StreamLocks& stream_locks() {
    static StreamLocks* const locks = new StreamLocks;
    return *locks;
}

// Output that cannot be written (a closed descriptor, no memory for the
// buffer) is dropped: the standard streams are shared by every thread, and a
// failure state set by one write would silence all later ones.
void route(int fd, std::string_view bytes) {
    if (CaptureBuffer* target = target_for_output()) {
        try {
            if (target->append(bytes))
                return;
        } catch (...) {
            return;
        }
        // The case that owned the buffer has ended: its threads now write to
        // the process's streams.
    }
    (void)write_standard_stream(fd, bytes);
}

// An unbuffered stream buffer that hands every write to route(). It holds no
// state that changes after construction, so any number of threads may write
// through it at once.
class RoutingStreambuf final : public std::streambuf {
  public:
    explicit RoutingStreambuf(int fd) : fd_(fd) {}

  protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof()))
            return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        route(fd_, std::string_view{&c, 1});
        return ch;
    }

    std::streamsize xsputn(const char_type* s, std::streamsize n) override {
        if (n > 0)
            route(fd_, std::string_view{s, static_cast<std::size_t>(n)});
        return n;
    }

    int sync() override { return 0; }

  private:
    const int fd_;
};

struct OriginalBuffers {
    std::streambuf* out = nullptr;
    std::streambuf* err = nullptr;
    std::streambuf* log = nullptr;
};

std::once_flag g_routing_once;
OriginalBuffers g_originals;

// ---- The fatal-failure hook ------------------------------------------------

std::atomic<std::terminate_handler> g_chained_handler{nullptr};

[[noreturn]] void flush_capture_on_terminate() noexcept {
    // Taken for good: the process is about to end, and no other thread's
    // output may interleave with the failing case's.
    StreamLocks& locks = stream_locks();
    locks.err.lock();
    locks.out.lock();
    // This report replaces the one for the SIGABRT that follows.
    mark_process_ending_reported();
    if (const std::shared_ptr<CaptureBuffer> target = take_capture_target()) {
        target->write_to(STDOUT_FILENO);
    }
    if (const std::terminate_handler previous = g_chained_handler.load())
        previous();
    std::abort();
}

}  // namespace

IoResult<> write_standard_stream(int fd, std::string_view bytes) {
    if (fd != STDOUT_FILENO && fd != STDERR_FILENO)
        return write_all(fd, bytes);
    StreamLocks& locks = stream_locks();
    const std::lock_guard lock(fd == STDOUT_FILENO ? locks.out : locks.err);
    return write_all(fd, bytes);
}

void set_capture_target(std::shared_ptr<CaptureBuffer> target) {
    if (t_slot_destroyed)
        return;
    t_raw_target = target.get();
    t_slot.target = std::move(target);
}

std::shared_ptr<CaptureBuffer> take_capture_target() {
    if (t_slot_destroyed)
        return nullptr;
    t_raw_target = nullptr;
    return std::exchange(t_slot.target, nullptr);
}

CaptureBuffer* capture_target_in_signal_handler() noexcept {
    return t_raw_target;
}

std::shared_ptr<CaptureBuffer> current_capture_target() {
    if (t_slot_destroyed)
        return nullptr;
    return t_slot.target;
}

void install_stream_routing() {
    std::call_once(g_routing_once, [] {
        // Never destroyed: static destructors flush the standard streams,
        // and detached threads may still write while the process exits.
        static auto* const out = new RoutingStreambuf(STDOUT_FILENO);
        static auto* const err = new RoutingStreambuf(STDERR_FILENO);
        static auto* const log = new RoutingStreambuf(STDERR_FILENO);
        std::cout.flush();
        g_originals.out = std::cout.rdbuf(out);
        g_originals.err = std::cerr.rdbuf(err);
        g_originals.log = std::clog.rdbuf(log);
    });
}

void restore_standard_streams() {
    if (g_originals.out == nullptr)
        return;
    std::cout.rdbuf(g_originals.out);
    std::cerr.rdbuf(g_originals.err);
    std::clog.rdbuf(g_originals.log);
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
    const std::terminate_handler previous = std::set_terminate(&flush_capture_on_terminate);
    // Installed twice (nested): keep chaining to the handler that was there
    // before the first installation, never to ourselves.
    if (previous != &flush_capture_on_terminate)
        g_chained_handler.store(previous);
    return CaptureHooks{previous};
}

CaptureHooks::CaptureHooks(CaptureHooks&& other) noexcept
    : owns_hook_(std::exchange(other.owns_hook_, false)), previous_(other.previous_) {}

CaptureHooks::~CaptureHooks() {
    if (owns_hook_)
        std::set_terminate(previous_);
}

}  // namespace harness
