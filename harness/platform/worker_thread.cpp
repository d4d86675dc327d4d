#include "harness/platform/worker_thread.hpp"

#include <unistd.h>

#include <algorithm>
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

// The address a worker thread returns when it ended in a fatal failure.
char g_ended_in_failure;

struct StartBlock {
    std::string name;
    WorkerThread::Main main;
};

void* worker_main(void* raw) {
    // Fatal signals, a stack overflow included, are reported on a stack of
    // the thread's own.
    const AlternateSignalStack signal_stack;
    bool failed = false;
    {
        const std::unique_ptr<StartBlock> block{static_cast<StartBlock*>(raw)};
        failed |= run_contained([&] {
                      set_current_thread_name(block->name);
                      block->main();
                  }).has_value();
    }
    failed |= run_worker_exit_steps();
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
    if (error == 0) {
        auto block = std::make_unique<StartBlock>(StartBlock{std::move(name), std::move(main)});
        error = ::pthread_create(&handle, &attributes, &worker_main, block.get());
        if (error == 0) {
            (void)block.release();  // the thread owns it now
        } else {
            main = std::move(block->main);
        }
    }
    ::pthread_attr_destroy(&attributes);
    if (error != 0)
        return SpawnError{error};
    return WorkerThread{handle};
}

WorkerThread::WorkerThread(WorkerThread&& other) noexcept
    : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
    if (this != &other) {
        if (joinable_)
            detach();
        handle_ = other.handle_;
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
    if (::pthread_join(handle_, &result) != 0)
        return false;
    return result == &g_ended_in_failure;
}

void WorkerThread::detach() {
    if (!joinable_)
        return;
    joinable_ = false;
    (void)::pthread_detach(handle_);
}

void at_worker_exit(Function<void()> step) {
    t_exit_steps.push_back(std::move(step));
}

bool run_worker_exit_steps() {
    bool failed = false;
    while (!t_exit_steps.empty()) {
        Function<void()> step = std::move(t_exit_steps.back());
        t_exit_steps.pop_back();
        failed |= run_contained(step).has_value();
    }
    return failed;
}

}  // namespace harness
