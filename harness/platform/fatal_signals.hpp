#pragma once

// Reports of the fatal signals SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT
// during a run. The handlers run on an alternate signal stack, so that a
// stack overflow is reported too; each thread that runs cases needs its own
// (AlternateSignalStack). A handler writes report_process_ending() for the
// signal, restores the default action and raises the signal again, so the
// process still ends with that signal.

#include <cstddef>
#include <memory>

namespace harness {

// Installs the handlers; installing again changes nothing.
void install_fatal_signal_handlers();

// The size of the alternate signal stack a thread needs for the handlers.
inline constexpr std::size_t kAlternateStackSize = 64 * 1024;

// An alternate signal stack for the current thread for this object's
// lifetime; the thread's previous one comes back at destruction. Without
// memory for it the thread runs without one.
class AlternateSignalStack {
  public:
    AlternateSignalStack() noexcept;
    // On memory the caller provides, which must outlive the object and hold
    // at least kAlternateStackSize bytes.
    AlternateSignalStack(void* memory, std::size_t size) noexcept;
    AlternateSignalStack(const AlternateSignalStack&) = delete;
    AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;
    ~AlternateSignalStack();

  private:
    void install(void* memory, std::size_t size) noexcept;

    std::unique_ptr<char[]> memory_;
    bool installed_ = false;
    void* previous_sp_ = nullptr;
    std::size_t previous_size_ = 0;
    int previous_flags_ = 0;
};

}  // namespace harness
