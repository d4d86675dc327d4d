/*
 * Holds one 64-bit seed for the process behind double-checked locking: once the flag is up,
 * readers skip the mutex. set_run_seed has to run before other threads ask, because that fast path
 * reads the plain integer without the lock.
 */
#include "harness/platform/run_seed.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>

namespace harness {

namespace {

// The process's one seed: written once, under the lock, then only read.
std::mutex g_seed_mutex;
std::atomic<bool> g_seed_fixed{false};
std::uint64_t g_seed = 0;

std::uint64_t draw_seed() {
    std::random_device device;
    const std::uint64_t high = device();
    const std::uint64_t low = device();
    const auto now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15U;
    const auto pid = static_cast<std::uint64_t>(::getpid());
    // The two draws fill the upper and lower halves: 1 and 2 give 0x100000002. Time and process id
    // are mixed in on top.
    return ((high << 32U) ^ low) ^ (now * kGolden) ^ pid;
}

}  // namespace

std::uint64_t run_seed_of_process() {
    if (g_seed_fixed.load(std::memory_order_acquire))
        return g_seed;
    const std::lock_guard<std::mutex> lock{g_seed_mutex};
    // Another thread may have drawn while this one waited for the lock.
    if (!g_seed_fixed.load(std::memory_order_relaxed)) {
        g_seed = draw_seed();
        g_seed_fixed.store(true, std::memory_order_release);
    }
    return g_seed;
}

void set_run_seed(std::uint64_t seed) {
    const std::lock_guard<std::mutex> lock{g_seed_mutex};
    g_seed = seed;
    g_seed_fixed.store(true, std::memory_order_release);
}

}  // namespace harness
