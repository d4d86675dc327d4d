#pragma once

// What the runner's engine tells whoever shows a supervised run: a person's
// terminal, plain lines for a log, the machine-readable files. The engine
// calls these from one thread, in the order things happen; a reporter needs
// no locks. A reporter owns its own output (a sink, a file) and nothing of
// the engine's: the records it is handed are only borrowed for the call.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "harness/platform/io_error.hpp"
#include "harness/runner/case_record.hpp"

namespace harness::runner {

class RunReporter {
  public:
    virtual ~RunReporter() = default;

    // Before any case starts: how many suites and selected cases the run has,
    // and the shuffle seed when the cases are shuffled.
    virtual IoResult<> on_run_start(std::uint32_t suites, std::size_t cases,
                                    std::optional<std::uint64_t> shuffle_seed) = 0;
    // A case began an attempt in one of the suite processes.
    virtual IoResult<> on_case_start(std::string_view suite, std::string_view name) = 0;
    // The suite warned that the case has been running for over 60 s.
    virtual IoResult<> on_case_overdue(std::string_view suite, std::string_view name) = 0;
    // A failed attempt that will be retried (the case is not finished yet).
    virtual IoResult<> on_attempt_failed(const CaseRecord& so_far) = 0;
    // The case is finished: its verdict will not change.
    virtual IoResult<> on_case_finished(const CaseRecord& record) = 0;
    // Called about every 100 ms while the run goes on, for live displays;
    // `running` is how many cases run now, `longest` the one running longest.
    virtual IoResult<> on_tick(std::chrono::steady_clock::duration elapsed, std::size_t running,
                               std::string_view longest_suite, std::string_view longest_name) = 0;
    // After the last case, or after an interrupt: the whole run.
    virtual IoResult<> on_run_finish(const RunSummary& summary) = 0;
};

}  // namespace harness::runner
