// The thread-start hook of output capture: threads that a case starts inherit
// the case's capture target (or the block where its uncaptured lines wait)
// and its check record.
//
// std::thread offers no hook of its own, so this file interposes
// pthread_create, which std::thread, std::jthread and every other way of
// starting a thread end in. Defining the symbol in the program makes the
// dynamic linker bind every caller (libstdc++ included) to it. The wrapper
// does one thing: when inheritance is on and the starting thread has a
// capture target, a block of uncaptured lines or a check record, it starts
// the new thread in a trampoline that sets them and then calls the original
// start routine. Nothing else is copied. The trampoline also ends the
// thread's function where a harness::Failure (a failed REQUIRE, fail())
// reaches it, and charges the failure to the case.

#include <dlfcn.h>
#include <pthread.h>
#include <threads.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "harness/failure.hpp"
#include "harness/output.hpp"
#include "harness/platform/capture/capture.hpp"
#include "harness/platform/check_record.hpp"
#include "harness/platform/fatal.hpp"
#include "harness/platform/thread_name.hpp"

using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// clang's statically linked sanitizer runtimes define their interceptor under
// this name and pthread_create only as a weak alias that this file overrides;
// calling the interceptor keeps the sanitizer informed of new threads. In
// other builds the symbol is absent and the weak reference is null.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*),
                                            void*) __attribute__((weak));

// In a statically linked program there is no next definition for dlsym to
// find: the C library's own pthread_create is a weak alias of this
// function, which the definition below replaces. The weak reference is null
// in dynamically linked programs (the shared C library does not export it).
extern "C" int __pthread_create_2_1(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));

namespace {

// A weak reference alone does not pull the C library's thread-creation
// object out of a static archive. thrd_create, public in both the shared
// and the static library, needs that object, so referring to it brings
// __pthread_create_2_1 into statically linked programs.
[[gnu::used]] int (*const g_keep_thread_creation)(thrd_t*, thrd_start_t, void*) = &thrd_create;

std::atomic<bool> g_inheritance{false};

// The implementation that this wrapper stands in front of. With shared
// sanitizer runtimes (g++), the next definition after the program is the
// sanitizer's interceptor, which is what must be called.
PthreadCreate next_pthread_create() {
    if (&__interceptor_pthread_create != nullptr)
        return &__interceptor_pthread_create;
    if (&__pthread_create_2_1 != nullptr)
        return &__pthread_create_2_1;
    static const PthreadCreate next = [] {
        void* symbol = ::dlsym(RTLD_NEXT, "pthread_create");
        PthreadCreate function = nullptr;
        std::memcpy(&function, &symbol, sizeof function);
        return function;
    }();
    return next;
}

struct Trampoline {
    void* (*start)(void*);
    void* arg;
    std::shared_ptr<harness::CaptureBuffer> target;
    std::shared_ptr<harness::UncapturedLines> lines;
    std::shared_ptr<harness::CheckRecord> record;
};

// A REQUIRE or fail() whose failure reached the start of a thread that a
// case started: the thread's function has ended, and the case fails with
// the failure's text, shown in its output as a contained failure's is. A
// failed REQUIRE recorded itself; a fail() is recorded here. When the case
// has ended (or the thread belongs to none), it is a stray check instead.
void settle_thread_failure(const harness::Failure& failure) {
    const std::string_view message = failure.message();
    if (const auto* check = dynamic_cast<const harness::detail::CheckFailure*>(&failure)) {
        if (check->shown() == harness::detail::CheckFailure::Shown::ByItsReport)
            harness::eprint(harness::fatal_failure_report(harness::current_thread_name(), message));
        return;
    }
    const std::shared_ptr<harness::CheckRecord> record = harness::current_check_record();
    if (record && record->add_failure(std::string{message})) {
        harness::eprint(harness::fatal_failure_report(harness::current_thread_name(), message));
        return;
    }
    harness::report_stray_check(message, record.get());
}

// Runs on the new thread. Not noexcept: thread cancellation and pthread_exit
// unwind through it; only the harness's own failure stops here, any other
// exception goes on to std::terminate as on any thread.
void* trampoline_main(void* raw) {
    void* (*start)(void*) = nullptr;
    void* arg = nullptr;
    {
        const std::unique_ptr<Trampoline> trampoline{static_cast<Trampoline*>(raw)};
        start = trampoline->start;
        arg = trampoline->arg;
        harness::set_capture_target(std::move(trampoline->target));
        if (trampoline->lines)
            harness::set_uncaptured_lines(std::move(trampoline->lines));
        harness::set_check_record(std::move(trampoline->record));
    }
    try {
        return start(arg);
    } catch (const harness::Failure& failure) {
        settle_thread_failure(failure);
    }
    return nullptr;
}

}  // namespace

// Defined here, beside the wrapper, so that a program which turns inheritance
// on always links the wrapper in.
void harness::enable_capture_inheritance() {
    g_inheritance.store(true, std::memory_order_release);
}

bool harness::capture_inheritance_enabled() {
    return g_inheritance.load(std::memory_order_acquire);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept {
    const PthreadCreate next = next_pthread_create();
    if (next == nullptr)
        return ENOSYS;
    if (!harness::capture_inheritance_enabled())
        return next(thread, attr, start, arg);
    auto [target, lines] = harness::share_thread_output();
    std::shared_ptr<harness::CheckRecord> record = harness::current_check_record();
    if (!target && !lines && !record)
        return next(thread, attr, start, arg);

    auto* trampoline = new (std::nothrow)
        Trampoline{start, arg, std::move(target), std::move(lines), std::move(record)};
    if (trampoline == nullptr)
        return EAGAIN;
    const int result = next(thread, attr, &trampoline_main, trampoline);
    if (result != 0)
        delete trampoline;
    return result;
}
