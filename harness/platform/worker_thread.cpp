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

#include "harness/output.hpp"
#include "harness/platform/containment.hpp"
#include "harness/platform/crash/alternate_signal_stack.hpp"
#include "harness/platform/thread_name.hpp"

namespace harness {

namespace {

thread_local std::vector<Function<void()>> t_exit_steps;
// Whether the thread registered exit steps. Trivially destructible, so that a
// thread that registers none never sets up (nor tears down) the list.
thread_local bool t_has_exit_steps = false;

// The address a worker thread returns when it ended in a fatal failure.
char g_ended_in_failure;

// Stack sizes below the platform minimum would make creation fail; sizes
// that are not whole pages are rounded up by some systems and refused by
// others.
std::size_t usable_stack_size(std::size_t requested) {
    // Both are queries of the C library; they never change while the
    // process runs.
    static const std::size_t page_size = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
    }();
    static const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    std::size_t size = std::max(requested, minimum);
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

void* WorkerThread::run(void* raw) {
    auto* start = static_cast<WorkerStart*>(raw);
    bool failed = false;
    {
        const AlternateSignalStack signal_stack{start->signal_stack_, sizeof start->signal_stack_};
        failed |= run_contained([&] {
                      set_current_thread_name(start->name_);
                      start->main_();
                  }).has_value();
        failed |= run_worker_exit_steps();
    }
    // The name lives as long as the start block, which may go as soon as
    // the thread lets go of it.
    forget_current_thread_name();
    std::shared_ptr<WorkerStart> self = std::move(start->self_);
    self.reset();
    return failed ? &g_ended_in_failure : nullptr;
}

SpawnResult WorkerThread::spawn(std::string name, std::size_t stack_size, Main& main) {
    // A block of its own that also holds the name.
    struct NamedStart {
        std::string name;
        WorkerStart start;
    };
    auto named = std::make_shared<NamedStart>();
    named->name = std::move(name);
    const std::string_view view = named->name;
    WorkerStart* const start = &named->start;
    return spawn_in(std::shared_ptr<WorkerStart>(std::move(named), start), view, stack_size, main);
}

SpawnResult WorkerThread::spawn_in(std::shared_ptr<WorkerStart> start, std::string_view name,
                                   std::size_t stack_size, Main& main) {
    if (!start)
        return spawn(std::string{name}, stack_size, main);
    pthread_attr_t attributes;
    if (const int error = ::pthread_attr_init(&attributes); error != 0)
        return SpawnError{error};
    int error = ::pthread_attr_setstacksize(&attributes, usable_stack_size(stack_size));
    pthread_t handle{};
    if (error == 0) {
        WorkerStart& block = *start;
        block.name_ = name;
        block.main_ = std::move(main);
        block.self_ = std::move(start);
        error = ::pthread_create(&handle, &attributes, &WorkerThread::run, &block);
        if (error != 0) {
            main = std::move(block.main_);
            block.self_.reset();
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
    // Not joined after all (an error): the thread lets go of its block
    // itself, as always.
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
    t_has_exit_steps = true;
}

bool worker_exit_steps_registered() noexcept {
    return t_has_exit_steps;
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
