/*
 * Holds one report file from its claim to its commit.
 */
#include "harness/runner/run_report_file.hpp"

#include <utility>

namespace harness::runner {

IoResult<> RunReportFile::open() {
    // A second call keeps the file already claimed, so write_and_commit can call this
    // unconditionally.
    if (file_)
        return {};
    auto created = ReplacingFile::create(path_);
    if (!created)
        return std::move(created).error();
    file_.emplace(std::move(created).value());
    return {};
}

IoResult<> RunReportFile::write_and_commit(std::string_view bytes) {
    HARNESS_TRY(open());
    HARNESS_TRY(write_all(file_->fd(), bytes));
    return file_->commit();
}

}  // namespace harness::runner
