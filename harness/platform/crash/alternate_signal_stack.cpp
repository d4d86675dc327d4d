/*
 * Gives the current thread a separate stack for signal handlers and puts the earlier one back at
 * destruction. Both constructors go through install(). The object must be destroyed on the thread
 * that made it, since sigaltstack acts per thread.
 */
#include "harness/platform/crash/alternate_signal_stack.hpp"

#include <algorithm>
#include <csignal>
#include <new>

namespace harness {

AlternateSignalStack::AlternateSignalStack() noexcept {
    // MINSIGSTKSZ may be a run-time query (a long) on newer systems.
    const long minimum = MINSIGSTKSZ;
    // With a minimum of 2048 the size stays 65536; a larger minimum wins, because sigaltstack
    // refuses a smaller stack.
    const std::size_t size =
        std::max(kAlternateStackSize, minimum > 0 ? static_cast<std::size_t>(minimum) : 0);
    owned_memory_ = new (std::nothrow) char[size];
    if (owned_memory_ == nullptr)
        return;
    install(owned_memory_, size);
    if (!installed_) {
        delete[] owned_memory_;
        owned_memory_ = nullptr;
    }
}

AlternateSignalStack::AlternateSignalStack(void* memory, std::size_t size) noexcept {
    const long minimum = MINSIGSTKSZ;
    if (memory == nullptr || (minimum > 0 && size < static_cast<std::size_t>(minimum)))
        return;
    install(memory, size);
}

void AlternateSignalStack::install(void* memory, std::size_t size) noexcept {
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    stack.ss_flags = 0;
    stack_t previous{};
    if (::sigaltstack(&stack, &previous) != 0)
        return;
    installed_ = true;
    previous_sp_ = previous.ss_sp;
    previous_size_ = previous.ss_size;
    // Only SS_DISABLE is kept: it tells the destructor whether there was a stack to give back.
    previous_flags_ = previous.ss_flags & SS_DISABLE;
}

AlternateSignalStack::~AlternateSignalStack() {
    if (installed_) {
        // The thread's previous stack comes back (a sanitizer runtime may
        // own it and free it when the thread ends).
        stack_t previous{};
        previous.ss_sp = previous_sp_;
        previous.ss_size = previous_size_;
        previous.ss_flags = previous_flags_;
        if (previous_flags_ & SS_DISABLE) {
            previous.ss_sp = nullptr;
            previous.ss_size = 0;
        }
        (void)::sigaltstack(&previous, nullptr);
    }
    // Comes after the switch back, so that no handler starts on freed memory; null when the caller
    // provided the memory.
    delete[] owned_memory_;
}

}  // namespace harness
