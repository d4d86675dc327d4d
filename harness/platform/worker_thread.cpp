#include "harness/platform/worker_thread.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "harness/platform/containment.hpp"
#include "harness/platform/fatal_signals.hpp"
#include "harness/platform/thread_name.hpp"

namespace harness {

namespace {

thread_local std::vector<Function<void()>> t_exit_steps;
// Whether the thread registered exit steps. Trivially destructible, so that a
// thread that registers none never sets up (nor tears down) the list.
thread_local bool t_has_exit_steps = false;

// The address a worker thread returns when it ended in a fatal failure.
char g_ended_in_failure;

}  // namespace

// Made on the starting thread; freed there after the join, or by the thread
// itself when it was detached (whichever of the two lets go last frees it),
// so that a joined worker never frees memory of its own.
struct WorkerStart {
    WorkerStart(std::string thread_name, WorkerThread::Main&& thread_main)
        : name(std::move(thread_name)), main(std::move(thread_main)) {}

    std::string name;
    WorkerThread::Main main;
    std::atomic<bool> released{false};
    // The thread's alternate signal stack, on which fatal signals, a stack
    // overflow included, are reported. Left uninitialised: its pages are
    // touched only if a signal arrives.
    alignas(16) char signal_stack[kAlternateStackSize];
};

namespace {

void release(WorkerStart* start) {
    if (start->released.exchange(true, std::memory_order_acq_rel))
        delete start;
}

void* worker_main(void* raw) {
    auto* start = static_cast<WorkerStart*>(raw);
    bool failed = false;
    {
        const AlternateSignalStack signal_stack{start->signal_stack, sizeof start->signal_stack};
        failed |= run_contained([&] {
                      set_current_thread_name(start->name);
                      start->main();
                  }).has_value();
        failed |= run_worker_exit_steps();
    }
    // The name lives in the start block, which may go as soon as it is
    // released.
    forget_current_thread_name();
    release(start);
    return failed ? &g_ended_in_failure : nullptr;
}

// Stack sizes below the platform minimum would make creation fail; sizes
// that are not whole pages are rounded up by some systems and refused by
// others.
std::size_t usable_stack_size(std::size_t requested) {
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t page_size = page > 0 ? static_cast<std::size_t>(page) : 4096;
    std::size_t size = std::max(requested, static_cast<std::size_t>(PTHREAD_STACK_MIN));
    const std::size_t rest = size % page_size;
    if (rest != 0) {
        if (size > SIZE_MAX - (page_size - rest))
            return size - rest;
        size += page_size - rest;
    }
    return size;
}

}  // namespace

bool SpawnError::is_temporary() const {
    return os_code == EAGAIN;
}

std::string SpawnError::description() const {
    char buffer[256];
    // The GNU strerror_r returns the text, which may not be in `buffer`.
    return ::strerror_r(os_code, buffer, sizeof buffer);
}

SpawnResult WorkerThread::spawn(std::string name, std::size_t stack_size, Main& main) {
    pthread_attr_t attributes;
    if (const int error = ::pthread_attr_init(&attributes); error != 0)
        return SpawnError{error};
    int error = ::pthread_attr_setstacksize(&attributes, usable_stack_size(stack_size));
    pthread_t handle{};
    WorkerStart* start = nullptr;
    if (error == 0) {
        start = new WorkerStart{std::move(name), std::move(main)};
        error = ::pthread_create(&handle, &attributes, &worker_main, start);
        if (error != 0) {
            main = std::move(start->main);
            delete start;
        }
    }
    ::pthread_attr_destroy(&attributes);
    if (error != 0)
        return SpawnError{error};
    return WorkerThread{handle, start};
}

WorkerThread::WorkerThread(WorkerThread&& other) noexcept
    : handle_(other.handle_),
      start_(std::exchange(other.start_, nullptr)),
      joinable_(std::exchange(other.joinable_, false)) {}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
    if (this != &other) {
        if (joinable_)
            detach();
        handle_ = other.handle_;
        start_ = std::exchange(other.start_, nullptr);
        joinable_ = std::exchange(other.joinable_, false);
    }
    return *this;
}

WorkerThread::~WorkerThread() {
    if (joinable_)
        detach();
}

bool WorkerThread::join() {
    if (!joinable_)
        return false;
    joinable_ = false;
    void* result = nullptr;
    const int error = ::pthread_join(handle_, &result);
    if (error != 0) {
        // Not joined after all: the thread frees its block itself.
        release(std::exchange(start_, nullptr));
        return false;
    }
    delete std::exchange(start_, nullptr);
    return result == &g_ended_in_failure;
}

void WorkerThread::detach() {
    if (!joinable_)
        return;
    joinable_ = false;
    (void)::pthread_detach(handle_);
    release(std::exchange(start_, nullptr));
}

void at_worker_exit(Function<void()> step) {
    t_exit_steps.push_back(std::move(step));
    t_has_exit_steps = true;
}

bool run_worker_exit_steps() {
    bool failed = false;
    if (!t_has_exit_steps)
        return false;
    while (!t_exit_steps.empty()) {
        Function<void()> step = std::move(t_exit_steps.back());
        t_exit_steps.pop_back();
        failed |= run_contained(step).has_value();
    }
    return failed;
}

}  // namespace harness
