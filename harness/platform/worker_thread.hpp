#pragma once

// Threads that the harness creates to run cases: named, with a chosen stack
// size, telling a temporary refusal apart from other failures, and reporting
// at join whether the thread ended in a fatal failure.

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "harness/function.hpp"
#include "harness/platform/crash/alternate_signal_stack.hpp"
#include "harness/platform/result.hpp"

namespace harness {

// Why a thread could not be created.
struct SpawnError {
    int os_code = 0;

    // The system refused for lack of resources at the moment (EAGAIN); trying
    // again later, or doing the work on the current thread, may succeed.
    bool is_temporary() const;
    // The system's description of the error, e.g. "Invalid argument".
    std::string description() const;
};

class WorkerThread;

// What a worker thread uses while it runs: the function it runs, its name
// and its alternate signal stack. The code that starts the thread provides
// it, as a part of a block of its own that a shared pointer owns (see
// WorkerThread::spawn_in), so that starting a thread needs no memory of its
// own; the thread keeps the block alive until its very last step.
class WorkerStart {
  public:
    WorkerStart() = default;
    WorkerStart(const WorkerStart&) = delete;
    WorkerStart& operator=(const WorkerStart&) = delete;

  private:
    friend class WorkerThread;

    std::string_view name_;
    std::function<void()> main_;
    // The thread's own reference to the block, set before it starts and let
    // go as the last thing it does.
    std::shared_ptr<WorkerStart> self_;
    // Left uninitialised: its pages are touched only if a signal arrives.
    alignas(16) char signal_stack_[kAlternateStackSize];
};

// A thread whose name and stack size were chosen, or why it was refused.
using SpawnResult = Result<WorkerThread, SpawnError>;

class WorkerThread {
  public:
    using Main = std::function<void()>;

    // Starts a thread that records `name` as its full name
    // (set_current_thread_name), has at least `stack_size` bytes of stack
    // (raised to the platform's minimum) and runs `main`, then its exit steps.
    // `main` is taken over only when the thread starts; after a refusal it is
    // left as it was, so that the caller can still run it itself.
    static SpawnResult spawn(std::string name, std::size_t stack_size, Main& main);

    // The same in a start block the caller provides: `name` must stay valid
    // as long as the block. Without a block (null) one is made.
    static SpawnResult spawn_in(std::shared_ptr<WorkerStart> start, std::string_view name,
                                std::size_t stack_size, Main& main);

    WorkerThread(WorkerThread&& other) noexcept;
    WorkerThread& operator=(WorkerThread&& other) noexcept;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    // A thread that was neither joined nor detached is detached: it goes on
    // alone and lets go of its start block when it ends.
    ~WorkerThread();

    bool joinable() const { return joinable_; }

    // Waits for the thread to end. True when it ended in a fatal failure:
    // `main` or one of its exit steps (at_worker_exit) let an exception
    // escape. Each such failure was reported on the thread's standard error.
    [[nodiscard]] bool join();

    void detach();

  private:
    static void* run(void* start);

    explicit WorkerThread(pthread_t handle) : handle_(handle), joinable_(true) {}

    pthread_t handle_{};
    bool joinable_ = false;
};

// How the scheduler creates worker threads (as WorkerThread::spawn_in does);
// tests substitute refusals.
using SpawnWorker =
    std::function<SpawnResult(std::shared_ptr<WorkerStart> start, std::string_view name,
                              std::size_t stack_size, WorkerThread::Main& main)>;

// at_worker_exit() (harness/output.hpp) registers a step to run when the
// current worker thread ends, after its main function returned (so after a
// case handed over its result). Steps run in reverse order of registration,
// each in a containment boundary; one that fails makes the thread end in a
// fatal failure. This is the clean-up that case code may attach to the
// thread the harness created for it.

// Runs and clears the current thread's exit steps as described above; true
// when one of them failed. Worker threads call it when they end; code that
// runs a case on a thread of its own calls it after the case.
bool run_worker_exit_steps();

// Whether the current thread registered exit steps (that may not have run
// yet), without setting up the list of them.
bool worker_exit_steps_registered() noexcept;

}  // namespace harness
