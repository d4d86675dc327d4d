#include "harness/platform/capture.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <utility>

#include "harness/platform/output_file.hpp"

namespace harness {

// ---- The capture buffer -------------------------------------------------

void CaptureBuffer::append(std::string_view bytes) {
    const std::lock_guard lock(mutex_);
    bytes_.append(bytes);
}

std::string CaptureBuffer::contents() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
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

struct TargetSlot {
    std::shared_ptr<CaptureBuffer> target;
    ~TargetSlot() { t_slot_destroyed = true; }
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
            target->append(bytes);
        } catch (...) {
        }
        return;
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

std::once_flag g_routing_once;

// ---- The fatal-failure hook ------------------------------------------------

std::atomic<std::terminate_handler> g_chained_handler{nullptr};

[[noreturn]] void flush_capture_on_terminate() noexcept {
    // Taken for good: the process is about to end, and no other thread's
    // output may interleave with the failing case's.
    StreamLocks& locks = stream_locks();
    locks.err.lock();
    locks.out.lock();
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
    t_slot.target = std::move(target);
}

std::shared_ptr<CaptureBuffer> take_capture_target() {
    if (t_slot_destroyed)
        return nullptr;
    return std::exchange(t_slot.target, nullptr);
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
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
        std::clog.rdbuf(log);
    });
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
