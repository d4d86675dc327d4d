#include "harness/platform/process_barrier.hpp"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace harness {

namespace {

enum class Barrier : int { Unknown, None, PrivateExpedited, Global };

// Written by prepare_process_barrier() alone, once.
constinit std::atomic<Barrier> g_barrier{Barrier::Unknown};

long membarrier(int command) noexcept {
    return ::syscall(SYS_membarrier, command, 0, 0);
}

// A thread sanitizer cannot see the order a process-wide barrier gives, and
// would report every access it orders as a race: such builds use none.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSanitizingThreads = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kSanitizingThreads = true;
#else
constexpr bool kSanitizingThreads = false;
#endif
#else
constexpr bool kSanitizingThreads = false;
#endif

}  // namespace

void prepare_process_barrier() noexcept {
    if (g_barrier.load(std::memory_order_relaxed) != Barrier::Unknown)
        return;
    Barrier barrier = Barrier::None;
    const long offered = kSanitizingThreads ? -1 : membarrier(MEMBARRIER_CMD_QUERY);
    if (offered > 0) {
        if ((offered & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
            membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0)
            barrier = Barrier::PrivateExpedited;
        else if ((offered & MEMBARRIER_CMD_GLOBAL) != 0)
            barrier = Barrier::Global;
    }
    g_barrier.store(barrier, std::memory_order_release);
}

bool process_barrier_available() noexcept {
    const Barrier barrier = g_barrier.load(std::memory_order_relaxed);
    return barrier == Barrier::PrivateExpedited || barrier == Barrier::Global;
}

bool issue_process_barrier() noexcept {
    switch (g_barrier.load(std::memory_order_acquire)) {
        case Barrier::PrivateExpedited:
            // A forked child is not registered; the slower global barrier
            // covers it.
            if (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
                return true;
            return membarrier(MEMBARRIER_CMD_GLOBAL) == 0;
        case Barrier::Global:
            return membarrier(MEMBARRIER_CMD_GLOBAL) == 0;
        case Barrier::Unknown:
        case Barrier::None:
            break;
    }
    return false;
}

}  // namespace harness
