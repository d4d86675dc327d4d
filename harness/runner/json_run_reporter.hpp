#pragma once

// The JSON summary of a supervised run for scripts, written when the run
// finishes: the verdict, the counts and every finished case with its
// attempts (README "Supervised runs" lists the keys). Owns its file (see RunFileReporter).

#include <string>

#include "harness/runner/run_file_reporter.hpp"

namespace harness::runner {

// The summary document, one line. `selected` is how many cases the run was
// to finish.
std::string json_summary(const RunSummary& summary, std::size_t selected);

class JsonRunReporter final : public RunFileReporter {
  public:
    using RunFileReporter::RunFileReporter;

  private:
    std::string document(const RunSummary& summary, std::size_t selected) const override;
};

}  // namespace harness::runner
