/*
 * Maps signal numbers to text in two layers. The lower one returns string literals, whose pointers
 * stay valid for the whole process; the upper one builds a std::string, which may allocate, so it
 * does not belong in a signal handler.
 */
#include "harness/platform/signal_names.hpp"

#include <csignal>
#include <string>

namespace harness {

const char* known_signal_name(int signal_number) noexcept {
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
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGKILL:
            return "SIGKILL";
        case SIGQUIT:
            return "SIGQUIT";
        case SIGPIPE:
            return "SIGPIPE";
        case SIGHUP:
            return "SIGHUP";
        case SIGTRAP:
            return "SIGTRAP";
        case SIGSYS:
            return "SIGSYS";
        case SIGXCPU:
            return "SIGXCPU";
        default:
            // Null rather than a placeholder text lets the caller choose its own fallback.
            return nullptr;
    }
}

std::string signal_name(int signal_number) {
    if (const char* name = known_signal_name(signal_number))
        return name;
    // Keeps the number visible: 64 becomes "signal 64".
    return "signal " + std::to_string(signal_number);
}

}  // namespace harness
