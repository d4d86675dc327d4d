#include "harness/frontend/report_writer_factory.hpp"

#include <unistd.h>

#include "harness/frontend/command_line.hpp"
#include "harness/report/json_report_writer.hpp"
#include "harness/report/junit_report_writer.hpp"
#include "harness/report/pretty_report_writer.hpp"
#include "harness/report/terse_report_writer.hpp"

namespace harness {

bool decide_use_colour(const RunOptions& options) {
    switch (options.color) {
        case ColorMode::Always:
            return true;
        case ColorMode::Never:
            return false;
        case ColorMode::Auto:
            break;
    }
    return !options.no_capture && ::isatty(STDOUT_FILENO) == 1;
}

std::size_t effective_thread_count(const RunOptions& options) {
    return options.test_threads ? *options.test_threads : default_concurrency();
}

std::unique_ptr<ReportWriter> make_report_writer(const RunOptions& options, std::size_t name_width,
                                                 ReportSink sink) {
    // Computed before anything is printed, so that an invalid thread-count
    // setting ends the process before the report starts.
    const bool multithreaded = effective_thread_count(options) > 1;
    const bool use_colour = decide_use_colour(options);
    switch (options.format) {
        case ReportFormat::Pretty:
            return std::make_unique<PrettyReportWriter>(std::move(sink), use_colour, name_width,
                                                        multithreaded, options.timing);
        case ReportFormat::Terse:
            return std::make_unique<TerseReportWriter>(std::move(sink), use_colour, name_width,
                                                       multithreaded);
        case ReportFormat::Json:
            return std::make_unique<JsonReportWriter>(std::move(sink));
        case ReportFormat::Junit:
            return std::make_unique<JunitReportWriter>(std::move(sink));
    }
    return nullptr;
}

std::unique_ptr<ReportWriter> make_report_writer(const RunOptions& options,
                                                 std::size_t name_width) {
    return make_report_writer(options, name_width, make_stdout_sink());
}

std::unique_ptr<ReportWriter> make_listing_writer(const RunOptions& options, ReportSink sink) {
    switch (options.format) {
        case ReportFormat::Pretty:
        case ReportFormat::Junit:
            return std::make_unique<PrettyReportWriter>(std::move(sink), false, 0, false,
                                                        std::nullopt);
        case ReportFormat::Terse:
            return std::make_unique<TerseReportWriter>(std::move(sink), false, 0, false);
        case ReportFormat::Json:
            return std::make_unique<JsonReportWriter>(std::move(sink));
    }
    return nullptr;
}

}  // namespace harness
