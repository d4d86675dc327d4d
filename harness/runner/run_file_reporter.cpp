/*
 * Claims the output file at the start of a run, then renders, writes and commits the document at
 * its end.
 */
#include "harness/runner/run_file_reporter.hpp"

#include <utility>

namespace harness::runner {

IoResult<> RunFileReporter::claim() {
    if (file_)
        return {};
    auto created = ReplacingFile::create(path_);
    if (!created)
        return std::move(created).error();
    file_.emplace(std::move(created).value());
    return {};
}

IoResult<> RunFileReporter::on_run_start(std::uint32_t, std::size_t cases,
                                         std::optional<std::uint64_t>) {
    selected_ = cases;
    return claim();
}

IoResult<> RunFileReporter::on_run_finish(const RunSummary& summary) {
    // Does nothing when the start already claimed the file; otherwise it tries now, so file_ is
    // set below.
    HARNESS_TRY(claim());
    HARNESS_TRY(write_all(file_->fd(), document(summary, selected_)));
    return file_->commit();
}

}  // namespace harness::runner
