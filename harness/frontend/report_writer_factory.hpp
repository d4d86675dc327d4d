#pragma once

#include <cstddef>
#include <memory>

#include "harness/core/report_writer.hpp"
#include "harness/core/run_options.hpp"
#include "harness/report/report_sink.hpp"

namespace harness {

// The run-mode writer for the settings' format, writing to `sink`.
std::unique_ptr<ReportWriter> make_report_writer(const RunSettings& settings,
                                                 std::size_t name_width, ReportSink sink);

// The run-mode writer on standard output: the terminal sink when the run
// colours and a description loads, the plain sink otherwise.
std::unique_ptr<ReportWriter> make_report_writer(const RunSettings& settings,
                                                 std::size_t name_width);

// The listing-mode writer: pretty for Pretty and Junit, terse for Terse, all
// without colour; JSON for Json.
std::unique_ptr<ReportWriter> make_listing_writer(const RunOptions& options, ReportSink sink);

}  // namespace harness
