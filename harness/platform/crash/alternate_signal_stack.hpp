#pragma once

// The alternate signal stack on which the crash handlers run, so that a
// stack overflow is reported too; each thread that runs cases needs its own.

#include <cstddef>

namespace harness {

// The size of the alternate signal stack a thread needs for the handlers.
inline constexpr std::size_t kAlternateStackSize = 64 * 1024;

// An alternate signal stack for the current thread for this object's
// lifetime; the thread's previous one comes back at destruction. Without
// memory for it the thread runs without one. Owns the memory it allocates,
// never the memory a caller provides.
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

    char* owned_memory_ = nullptr;
    bool installed_ = false;
    void* previous_sp_ = nullptr;
    std::size_t previous_size_ = 0;
    int previous_flags_ = 0;
};

}  // namespace harness
