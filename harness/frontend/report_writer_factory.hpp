#pragma once

#include <cstddef>
#include <memory>

#include "harness/frontend/report_writer.hpp"
#include "harness/frontend/run_options.hpp"
#include "harness/report/report_sink.hpp"

namespace harness {

// Colour for run-mode console writers: Always, Never, or (Auto) when output
// is captured and standard output is a terminal.
bool decide_use_colour(const RunOptions& options);

// The effective thread count: --test-threads, else default_concurrency().
std::size_t effective_thread_count(const RunOptions& options);

// The run-mode writer for the options' format, writing to `sink`.
std::unique_ptr<ReportWriter> make_report_writer(const RunOptions& options, std::size_t name_width,
                                                 ReportSink sink);

// The run-mode writer on standard output (terminal sink when a description
// loads, plain sink otherwise).
std::unique_ptr<ReportWriter> make_report_writer(const RunOptions& options, std::size_t name_width);

// The listing-mode writer: pretty for Pretty and Junit, terse for Terse, all
// without colour; JSON for Json.
std::unique_ptr<ReportWriter> make_listing_writer(const RunOptions& options, ReportSink sink);

}  // namespace harness
