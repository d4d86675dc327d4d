/*
 * Picks the concrete report writer for a format and moves the sink into it. Run mode has two entry
 * points: the shorter one chooses a sink on standard output and delegates to the one that is given
 * a sink. Listing mode keeps a switch of its own, because it maps the formats differently and
 * works from RunOptions alone.
 */
#include "harness/frontend/report_writer_factory.hpp"

#include "harness/frontend/run_part_settings.hpp"
#include "harness/report/json_report_writer.hpp"
#include "harness/report/junit_report_writer.hpp"
#include "harness/report/pretty_report_writer.hpp"
#include "harness/report/terse_report_writer.hpp"

namespace harness {

std::unique_ptr<ReportWriter> make_report_writer(const RunSettings& settings,
                                                 std::size_t name_width, ReportSink sink) {
    // Only the pretty and terse writers take the layout; the JSON and JUnit writers get nothing
    // but the sink.
    const ConsoleLayout layout = console_layout(settings, name_width);
    switch (settings.options.format) {
        case ReportFormat::Pretty:
            return std::make_unique<PrettyReportWriter>(std::move(sink), layout);
        case ReportFormat::Terse:
            return std::make_unique<TerseReportWriter>(std::move(sink), layout);
        case ReportFormat::Json:
            return std::make_unique<JsonReportWriter>(std::move(sink));
        case ReportFormat::Junit:
            return std::make_unique<JunitReportWriter>(std::move(sink));
    }
    // Reached only when the format matches no case above. run_cases dereferences the result
    // without a test, so a new format needs its own case here.
    return nullptr;
}

std::unique_ptr<ReportWriter> make_report_writer(const RunSettings& settings,
                                                 std::size_t name_width) {
    // Only colour needs the terminal's description: without it, none is
    // looked up.
    return make_report_writer(settings, name_width,
                              settings.use_colour ? make_stdout_sink() : ReportSink::plain());
}

std::unique_ptr<ReportWriter> make_listing_writer(const RunOptions& options, ReportSink sink) {
    // No RunSettings reach this function, so the layout is fixed: width 0 asks for no name
    // padding.
    const ConsoleLayout plain_listing{
        .use_colour = false, .name_width = 0, .multithreaded = false, .timing = std::nullopt};
    switch (options.format) {
        case ReportFormat::Pretty:
        case ReportFormat::Junit:
            return std::make_unique<PrettyReportWriter>(std::move(sink), plain_listing);
        case ReportFormat::Terse:
            return std::make_unique<TerseReportWriter>(std::move(sink), plain_listing);
        case ReportFormat::Json:
            return std::make_unique<JsonReportWriter>(std::move(sink));
    }
    return nullptr;
}

}  // namespace harness
