#pragma once

// What the supervising runner knows of one case once it has finished, and of
// a whole supervised run: the vocabulary between the runner's engine (which
// starts suites, reads their event streams and decides what happened) and
// its reports (terminal, plain lines, JUnit, GitHub annotations, JSON
// summary, the remembered failures). The engine fills these in; the reports
// only read them. Plain values: copied freely, owned by whoever holds them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace harness::runner {

// How one attempt at a case ended, as the runner saw it.
enum class AttemptEnding {
    passed,     // the suite reported "ok"
    failed,     // the suite reported "failed" (a check, a panic, a time limit)
    crashed,    // the case ended its suite's process (signal, exit(), terminate, early end)
    timed_out,  // the runner stopped it after --timeout
    ignored,    // the suite reported "ignored"
};

// One run of a case in one suite process.
struct Attempt {
    AttemptEnding ending = AttemptEnding::passed;
    // The text that says what went wrong: the suite's failure message, or the
    // runner's own ("crashed: SIGSEGV", "called exit(3)", "the suite's process
    // ended early", "timed out after 2 s"). Empty for a pass without message.
    std::string message;
    // Everything the case printed that the runner received (the suite's
    // captured output, or what its crash report showed for the case).
    std::string output;
    // Wall time of the attempt as the runner measured it, in seconds.
    double seconds = 0;
};

// The final word on a case: every failure counts, a pass after failed
// attempts is flaky.
enum class CaseVerdict {
    passed,
    failed,
    crashed,
    timed_out,
    flaky,  // failed at least once, then passed on a retry
    ignored,
};

// One selected case of one suite, after the runner is done with it.
struct CaseRecord {
    std::string suite;        // the suite executable as named on the command line
    std::string name;         // the case's full name, bytes as the suite lists it
    std::string source_path;  // from the suite's listing
    std::uint32_t line = 0;   // start_line from the listing
    std::string ignore_message;
    CaseVerdict verdict = CaseVerdict::passed;
    // The attempts in the order they ran; the last one decided the verdict
    // (for flaky cases, every earlier one failed). Never empty.
    std::vector<Attempt> attempts;
};

// A whole supervised run, as the summary and the machine reports need it.
struct RunSummary {
    std::vector<CaseRecord> cases;  // in the order they finished
    std::uint32_t suites = 0;
    double seconds = 0;                         // wall time of the whole run
    std::optional<std::uint64_t> shuffle_seed;  // when --shuffle was in effect
    bool interrupted = false;                   // ended by SIGINT/SIGTERM
    bool flaky_fails = false;                   // --flaky-fails
    // The cases that were running when the run was interrupted, each with
    // one attempt (ending `failed`, message "interrupted") that holds the
    // output the suite showed for it. They are not in `cases`.
    std::vector<CaseRecord> interrupted_cases;
    // Problems of a suite process that no case caused (it ended badly after
    // its run had finished, say); each makes the run fail.
    std::vector<std::string> suite_errors;
};

}  // namespace harness::runner
