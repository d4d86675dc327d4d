#include "harness/platform/fatal.hpp"

#include <unistd.h>

#include <string>

#include "harness/platform/capture/capture.hpp"
#include "harness/platform/output_file.hpp"
#include "harness/platform/thread_name.hpp"

namespace harness {

std::string fatal_failure_report(std::string_view thread_name, std::string_view message) {
    std::string report = "thread '";
    report += thread_name;
    report += "' failed: ";
    report += message;
    report += '\n';
    return report;
}

void fatal_failure(std::string_view message) {
    // Should a case's crash be reported at this moment, that report alone
    // ends the process.
    claim_ending_or_wait();
    // Lines of uncaptured cases that wait in the block go out first, and
    // part lines that threads still alive hold.
    flush_output_at_exit();
    // Standard error is the last resort: a failed write cannot be reported.
    (void)write_all(STDERR_FILENO, fatal_failure_report(current_thread_name(), message));
    exit_with_failure_status();
}

}  // namespace harness
