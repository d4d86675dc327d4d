#include "harness/platform/crash/ending_report.hpp"

#include <unistd.h>

#include <csignal>
#include <cstring>

#include "harness/platform/capture/capture.hpp"
#include "harness/platform/crash/process_ending.hpp"
#include "harness/platform/crash/running_case_table.hpp"
#include "harness/platform/raw_write.hpp"
#include "harness/platform/signal_names.hpp"

namespace harness {

namespace {

void raw_write(int fd, const char* text) noexcept {
    write_raw(fd, text, std::strlen(text));
}

void raw_write(int fd, std::string_view text) noexcept {
    write_raw(fd, text.data(), text.size());
}

// A status as exit() was given it, in decimal, without allocating.
void write_exit_status(int fd, int status) noexcept {
    char digits[12];
    std::size_t at = sizeof digits;
    // Counted in unsigned so that INT_MIN has a magnitude.
    unsigned magnitude =
        status < 0 ? 0u - static_cast<unsigned>(status) : static_cast<unsigned>(status);
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (status < 0)
        digits[--at] = '-';
    write_raw(fd, digits + at, sizeof digits - at);
}

// Only the signals the crash handling catches reach the report.
const char* reported_signal_name(int signal_number) noexcept {
    const char* name = known_signal_name(signal_number);
    return name != nullptr ? name : "an unexpected signal";
}

void write_case_line(const RunningCase& running, const char* what) noexcept {
    if (running.free())
        return;
    raw_write(STDERR_FILENO, "error: case '");
    raw_write(STDERR_FILENO, running.name);
    raw_write(STDERR_FILENO, "' ");
    raw_write(STDERR_FILENO, what);
}

// `own`: the case of the thread that reports, whose last output may still
// be staged rather than in its case's buffer.
void write_case_output(const RunningCase& running, bool own) noexcept {
    if (running.free() || running.buffer == nullptr) {
        if (own)
            write_staged_output_while_crashing();
        return;
    }
    raw_write(STDOUT_FILENO, "---- ");
    raw_write(STDOUT_FILENO, running.name);
    raw_write(STDOUT_FILENO, " stdout ----\n");
    running.buffer->write_while_crashing(STDOUT_FILENO);
    // Other threads of the case may hold a part line in their staging.
    write_part_lines_while_crashing(running.buffer, nullptr);
    if (own)
        write_staged_output_while_crashing();
    raw_write(STDOUT_FILENO, "\n");
}

// The line that names what the current thread's case did.
void write_cause(const RunningCase& own, ProcessEnding ending, int detail) noexcept {
    switch (ending) {
        case ProcessEnding::Exit:
            write_case_line(own, "called exit(");
            write_exit_status(STDERR_FILENO, detail);
            raw_write(STDERR_FILENO, ") before it finished\n");
            return;
        case ProcessEnding::QuickExit:
            write_case_line(own, "called exit() before it finished\n");
            return;
        case ProcessEnding::Terminate:
            write_case_line(own, "called std::terminate\n");
            return;
        case ProcessEnding::Signal:
        case ProcessEnding::Interrupt:
            write_case_line(own, "ended the process with signal ");
            raw_write(STDERR_FILENO, reported_signal_name(detail));
            raw_write(STDERR_FILENO, "\n");
            return;
    }
}

// The line for an ending that no running case caused.
void write_cause_outside_cases(ProcessEnding ending, int signal_number) noexcept {
    switch (ending) {
        case ProcessEnding::Exit:
        case ProcessEnding::QuickExit:
            raw_write(STDERR_FILENO, "error: the process was told to exit during the run\n");
            return;
        case ProcessEnding::Terminate:
            raw_write(STDERR_FILENO, "error: std::terminate was called during the run\n");
            return;
        case ProcessEnding::Signal:
            raw_write(STDERR_FILENO, "error: the process received signal ");
            raw_write(STDERR_FILENO, reported_signal_name(signal_number));
            raw_write(STDERR_FILENO, " during the run\n");
            return;
        case ProcessEnding::Interrupt:
            raw_write(STDERR_FILENO, "error: the run was interrupted by ");
            raw_write(STDERR_FILENO, reported_signal_name(signal_number));
            raw_write(STDERR_FILENO, "\n");
            return;
    }
}

}  // namespace

bool report_process_ending(ProcessEnding ending, int detail) noexcept {
    if (!claim_process_ending())
        return false;
    // This thread keeps the locks of the standard streams and of the
    // buffers it writes: what it prints from now on must not wait for them.
    bypass_routing_on_this_thread();
    // Lines that uncaptured cases completed before this moment would have
    // been written already had they not waited in the block.
    write_standard_streams_while_crashing();
    // Part lines of other threads that no running case captures follow.
    write_part_lines_while_crashing(nullptr, &is_running_case_buffer);
    const int own = current_thread_case_slot();
    // An interrupt comes from outside: the case whose thread happens to
    // receive it is one of those still running, not its cause.
    const int cause = ending == ProcessEnding::Interrupt ? -1 : own;
    if (cause >= 0)
        write_cause(running_case_at(static_cast<std::size_t>(cause)), ending, detail);
    else
        write_cause_outside_cases(ending, detail);
    const std::size_t slots = running_case_slots();
    for (std::size_t i = 0; i < slots; ++i) {
        if (static_cast<int>(i) != cause)
            write_case_line(running_case_at(i), "was still running\n");
    }
    if (cause >= 0)
        write_case_output(running_case_at(static_cast<std::size_t>(cause)), true);
    else if (own < 0)
        write_staged_output_while_crashing();
    for (std::size_t i = 0; i < slots; ++i) {
        if (static_cast<int>(i) != cause)
            write_case_output(running_case_at(i), static_cast<int>(i) == own);
    }
    return true;
}

}  // namespace harness
