#pragma once

// The JUnit XML document of a whole supervised run, written when the run
// finishes: a <testsuite> per suite, a <testcase> per finished case with
// name, classname (the suite), file, line and time; <failure> for failed,
// crashed and timed-out cases (type "failed", "crashed", "timed out"), the
// earlier failed attempts of such a case as <rerunFailure>; <skipped> for
// ignored cases; each failed attempt of a flaky case as <flakyFailure>, the
// convention of CI servers that read rerun reports. Every element that an
// attempt gives carries its output in <system-out>. Owns its file (see RunFileReporter).

#include <string>

#include "harness/runner/run_file_reporter.hpp"

namespace harness::runner {

// The document for the run, complete.
std::string junit_document(const RunSummary& summary);

class JunitRunReporter final : public RunFileReporter {
  public:
    using RunFileReporter::RunFileReporter;

  private:
    std::string document(const RunSummary& summary, std::size_t selected) const override;
};

}  // namespace harness::runner
