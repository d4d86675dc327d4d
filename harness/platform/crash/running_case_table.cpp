#include "harness/platform/crash/running_case_table.hpp"

#include <pthread.h>

#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "harness/platform/capture/capture.hpp"
#include "harness/platform/crash/process_ending.hpp"

namespace harness {

namespace {

// Room for far more cases than run at once on any machine; a case that
// finds no free slot runs unregistered.
constexpr std::size_t kSlots = 1024;

// `used` claims the slot; `name` is stored last and cleared first, so a
// reader that sees a name also sees its size and buffer.
struct Slot {
    std::atomic<bool> used{false};
    std::atomic<const char*> name{nullptr};
    std::atomic<std::size_t> name_size{0};
    std::atomic<CaptureBuffer*> buffer{nullptr};
    std::atomic<const UncapturedLines*> lines{nullptr};
};

std::array<Slot, kSlots> g_slots;

// The slot of the case that runs on this thread (-1: none). Trivially
// destructible, so a signal handler may read it.
thread_local int t_own_slot = -1;

std::atomic<bool> g_run_active{false};
std::atomic<pid_t> g_run_pid{0};

// Set in every child that fork() makes once a run was active, so that the
// end of each case learns whether it runs in such a child without asking
// the system for its process id. A child made by the clone system call
// itself, which runs no fork handlers, is not told.
std::atomic<bool> g_forked_since_run{false};

void note_fork_in_child() noexcept {
    g_forked_since_run.store(true, std::memory_order_relaxed);
}

}  // namespace

RunningCaseEntry::RunningCaseEntry(std::string_view name, CaptureBuffer* buffer,
                                   const UncapturedLines* lines) {
    for (std::size_t i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (!g_slots[i].used.compare_exchange_strong(expected, true))
            continue;
        g_slots[i].name_size.store(name.size());
        g_slots[i].buffer.store(buffer);
        g_slots[i].lines.store(lines);
        g_slots[i].name.store(name.data());
        slot_ = static_cast<int>(i);
        t_own_slot = slot_;
        return;
    }
}

RunningCaseEntry::~RunningCaseEntry() {
    if (slot_ < 0)
        return;
    Slot& slot = g_slots[static_cast<std::size_t>(slot_)];
    slot.name.store(nullptr);
    slot.buffer.store(nullptr);
    slot.lines.store(nullptr);
    slot.used.store(false);
    if (t_own_slot == slot_)
        t_own_slot = -1;
}

std::size_t running_case_slots() noexcept {
    return kSlots;
}

RunningCase running_case_at(std::size_t index) noexcept {
    const Slot& slot = g_slots[index];
    const char* name = slot.name.load();
    if (name == nullptr)
        return {};
    return {std::string_view{name, slot.name_size.load()}, slot.buffer.load()};
}

int current_thread_case_slot() noexcept {
    if (t_own_slot >= 0)
        return t_own_slot;
    const CaptureBuffer* buffer = capture_target_in_signal_handler();
    const UncapturedLines* lines = uncaptured_lines_in_signal_handler();
    if (buffer == nullptr && lines == nullptr)
        return -1;
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (g_slots[i].name.load() == nullptr)
            continue;
        if ((buffer != nullptr && g_slots[i].buffer.load() == buffer) ||
            (lines != nullptr && g_slots[i].lines.load() == lines))
            return static_cast<int>(i);
    }
    return -1;
}

bool is_running_case_buffer(const CaptureBuffer* buffer) noexcept {
    for (const Slot& slot : g_slots) {
        if (slot.name.load() != nullptr && slot.buffer.load() == buffer)
            return true;
    }
    return false;
}

void mark_run_active(bool active) noexcept {
    if (active) {
        static const bool registered = [] {
            (void)::pthread_atfork(nullptr, nullptr, &note_fork_in_child);
            return true;
        }();
        (void)registered;
        g_run_pid.store(::getpid());
    }
    g_run_active.store(active);
}

bool run_active() noexcept {
    return g_run_active.load() && g_run_pid.load() == ::getpid();
}

bool in_process_forked_by_case() noexcept {
    const pid_t run_pid = g_run_pid.load();
    return run_pid != 0 && run_pid != ::getpid();
}

void leave_process_forked_by_case(bool succeeded) noexcept {
    if (!g_forked_since_run.load(std::memory_order_relaxed) || !in_process_forked_by_case())
        return;
    // The child's whole lines were written as they were completed; the part
    // of a line it printed last would be lost with the process.
    write_staged_output_while_crashing();
    ::_exit(succeeded ? 0 : kFailureExitStatus);
}

}  // namespace harness
