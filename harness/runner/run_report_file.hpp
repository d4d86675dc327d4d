#pragma once

// A machine report of a supervised run (JUnit, JSON summary): its file is
// claimed when the run starts, so that a path that cannot be written fails
// the run before any case runs and an old report there is gone, and it
// appears only once complete, when the run has finished. Owns the file.

#include <optional>
#include <string>
#include <string_view>

#include "harness/platform/io_error.hpp"
#include "harness/platform/output_file.hpp"

namespace harness::runner {

class RunReportFile {
  public:
    explicit RunReportFile(std::string path) : path_(std::move(path)) {}

    // Creates the file's temporary (see ReplacingFile).
    IoResult<> open();
    // Writes the whole report and puts the file in place; opens it first
    // when open() was never called.
    IoResult<> write_and_commit(std::string_view bytes);

  private:
    std::string path_;
    std::optional<ReplacingFile> file_;
};

}  // namespace harness::runner
