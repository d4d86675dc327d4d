#pragma once

// A memory barrier on every thread of the process at once, issued by one of
// them (Linux membarrier(2)). It lets a lock that is nearly always taken by
// one thread cost that thread plain loads and stores: the rare other taker
// pays for the ordering instead (StagingLock). Global state of the platform
// layer: which kind of barrier this process may issue, found out once.

namespace harness {

// Finds out which barrier the kernel offers and registers this process for
// the cheap one. Call once while the process has one thread (the set-up of
// the output routing does); later calls do nothing. Without it, or where
// the kernel offers none, process_barrier_available() is false.
void prepare_process_barrier() noexcept;

// Whether issue_process_barrier() works in this process. Read on hot paths:
// one relaxed load.
bool process_barrier_available() noexcept;

// Every thread of the process has passed a full memory barrier by the time
// this returns: a store made before the call is seen by each thread's loads
// after that point, and each thread's stores before it are seen by the
// caller. False when no barrier could be issued. Async-signal-safe (one
// system call).
bool issue_process_barrier() noexcept;

}  // namespace harness
