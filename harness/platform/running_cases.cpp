#include "harness/platform/running_cases.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "harness/platform/capture/capture.hpp"
#include "harness/platform/fatal.hpp"
#include "harness/platform/fatal_signals.hpp"
#include "harness/platform/raw_write.hpp"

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
std::atomic<bool> g_ending_reported{false};
// Whether this thread claimed the report of the process ending.
thread_local bool t_reported_ending = false;

// ---- Async-signal-safe writing ----------------------------------------------

void raw_write(int fd, const char* text) noexcept {
    write_raw(fd, text, std::strlen(text));
}

const char* signal_name(int signal_number) noexcept {
    switch (signal_number) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "an unexpected signal";
    }
}

// The slot of the case that the current thread works for: its own, or the
// one whose buffer (or block of uncaptured lines) the thread inherited from
// the case that started it.
int current_thread_slot() noexcept {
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

// Whether `buffer` is the capture buffer of a case that runs now.
bool is_running_case_buffer(const CaptureBuffer* buffer) noexcept {
    for (const Slot& slot : g_slots) {
        if (slot.name.load() != nullptr && slot.buffer.load() == buffer)
            return true;
    }
    return false;
}

void write_case_line(const Slot& slot, const char* what) noexcept {
    const char* name = slot.name.load();
    if (name == nullptr)
        return;
    raw_write(STDERR_FILENO, "error: case '");
    write_raw(STDERR_FILENO, name, slot.name_size.load());
    raw_write(STDERR_FILENO, "' ");
    raw_write(STDERR_FILENO, what);
}

// `own`: the slot of the thread that reports, whose last output may still
// be staged rather than in its case's buffer.
void write_case_output(const Slot& slot, bool own) noexcept {
    const char* name = slot.name.load();
    const CaptureBuffer* buffer = slot.buffer.load();
    if (name == nullptr || buffer == nullptr) {
        if (own)
            write_staged_output_while_crashing();
        return;
    }
    raw_write(STDOUT_FILENO, "---- ");
    write_raw(STDOUT_FILENO, name, slot.name_size.load());
    raw_write(STDOUT_FILENO, " stdout ----\n");
    buffer->write_while_crashing(STDOUT_FILENO);
    // Other threads of the case may hold a part line in their staging.
    write_part_lines_while_crashing(buffer, nullptr);
    if (own)
        write_staged_output_while_crashing();
    raw_write(STDOUT_FILENO, "\n");
}

// ---- The exit hook ------------------------------------------------------------

void on_exit_during_run() {
    if (!run_active())
        return;
    if (report_process_ending(ProcessEnding::Exit, 0))
        std::_Exit(kFailureExitStatus);
    // This thread reported the ending already, and something it ran then
    // calls exit(): a terminate handler of the suite's own, say. The
    // process ends now, and never with the status that exit() was given.
    if (ending_reported_on_this_thread())
        std::_Exit(kFailureExitStatus);
    // Another thread reports and ends the process; wait for it.
    for (;;)
        ::pause();
}

void restore_sigpipe_in_child() {
    // The harness only ignores SIGPIPE to see write errors on its own
    // streams; programs that cases start expect the default.
    (void)std::signal(SIGPIPE, SIG_DFL);
}

std::once_flag g_process_hooks_once;

void register_process_hooks() {
    std::call_once(g_process_hooks_once, [] {
        (void)std::atexit(&on_exit_during_run);
        (void)std::at_quick_exit(&on_exit_during_run);
        (void)::pthread_atfork(nullptr, nullptr, &restore_sigpipe_in_child);
    });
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

bool report_process_ending(ProcessEnding ending, int signal_number) noexcept {
    if (g_ending_reported.exchange(true))
        return false;
    t_reported_ending = true;
    // This thread keeps the locks of the standard streams and of the
    // buffers it writes: what it prints from now on must not wait for them.
    bypass_routing_on_this_thread();
    // Lines that uncaptured cases completed before this moment would have
    // been written already had they not waited in the block.
    write_standard_streams_while_crashing();
    // Part lines of other threads that no running case captures follow.
    write_part_lines_while_crashing(nullptr, &is_running_case_buffer);
    const int own = current_thread_slot();
    if (own >= 0) {
        const Slot& slot = g_slots[static_cast<std::size_t>(own)];
        if (ending == ProcessEnding::Exit) {
            write_case_line(slot, "called exit() before it finished\n");
        } else if (ending == ProcessEnding::Terminate) {
            write_case_line(slot, "called std::terminate\n");
        } else {
            write_case_line(slot, "ended the process with signal ");
            raw_write(STDERR_FILENO, signal_name(signal_number));
            raw_write(STDERR_FILENO, "\n");
        }
    } else if (ending == ProcessEnding::Exit) {
        raw_write(STDERR_FILENO, "error: the process was told to exit during the run\n");
    } else if (ending == ProcessEnding::Terminate) {
        raw_write(STDERR_FILENO, "error: std::terminate was called during the run\n");
    } else {
        raw_write(STDERR_FILENO, "error: the process received signal ");
        raw_write(STDERR_FILENO, signal_name(signal_number));
        raw_write(STDERR_FILENO, " during the run\n");
    }
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (static_cast<int>(i) != own)
            write_case_line(g_slots[i], "was still running\n");
    }
    if (own >= 0)
        write_case_output(g_slots[static_cast<std::size_t>(own)], true);
    else
        write_staged_output_while_crashing();
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (static_cast<int>(i) != own)
            write_case_output(g_slots[i], false);
    }
    return true;
}

bool ending_reported_on_this_thread() noexcept {
    return t_reported_ending;
}

bool run_active() noexcept {
    return g_run_active.load() && g_run_pid.load() == ::getpid();
}

void leave_process_forked_by_case(bool succeeded) noexcept {
    if (!in_process_forked_by_case())
        return;
    // The child's whole lines were written as they were completed; the part
    // of a line it printed last would be lost with the process.
    write_staged_output_while_crashing();
    ::_exit(succeeded ? 0 : kFailureExitStatus);
}

bool in_process_forked_by_case() noexcept {
    const pid_t run_pid = g_run_pid.load();
    return run_pid != 0 && run_pid != ::getpid();
}

namespace {

// Set for the time a run is active to the id of its process. A program that
// a case executes in place of the harness keeps both the id and the
// environment, so a run that finds its own id there replaced a run that had
// not finished.
constexpr const char* kActiveRunVariable = "HARNESS_ACTIVE_RUN_PID";

bool replaces_an_unfinished_run() {
    const char* value = std::getenv(kActiveRunVariable);
    return value != nullptr && std::to_string(::getpid()) == value;
}

// A suite that a case of another run started as a child process inherits
// that run's environment, premature-exit file included. The file belongs to
// the outer run: the inner run neither creates nor removes it, or its normal
// end would make the outer run look finished whatever happens to it later.
bool nested_in_another_run() {
    const char* value = std::getenv(kActiveRunVariable);
    return value != nullptr && *value != '\0' && std::to_string(::getpid()) != value;
}

// A relative path is resolved against the working directory at the start, so
// that the file removed at the end is the one created, whatever directory a
// case changed to meanwhile. Left as given if the directory cannot be known.
std::string absolute_path(const std::string& path) {
    if (path.empty() || path.front() == '/')
        return path;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    return absolute.string();
}

}  // namespace

ActiveRun::ActiveRun(std::optional<std::string> premature_exit_file) {
    register_process_hooks();
    install_fatal_signal_handlers();
    if (premature_exit_file && !nested_in_another_run()) {
        premature_exit_file_ = absolute_path(*premature_exit_file);
        // The unfinished run's file stays: its end was never reached.
        keep_premature_exit_file_ = replaces_an_unfinished_run();
    }
    (void)::setenv(kActiveRunVariable, std::to_string(::getpid()).c_str(), 1);
    g_run_pid.store(::getpid());
    g_run_active.store(true);
    active_ = true;
    if (premature_exit_file_) {
        const int fd = ::open(premature_exit_file_->c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd >= 0)
            ::close(fd);
    }
}

ActiveRun::~ActiveRun() {
    finish();
}

void ActiveRun::finish() {
    if (!active_)
        return;
    active_ = false;
    g_run_active.store(false);
    (void)::unsetenv(kActiveRunVariable);
    if (premature_exit_file_ && !keep_premature_exit_file_)
        (void)::unlink(premature_exit_file_->c_str());
}

}  // namespace harness
