#include "harness/frontend/listing_driver.hpp"

#include <string_view>

#include "harness/core/run_state.hpp"
#include "harness/execution/run_plan.hpp"
#include "harness/frontend/log_file.hpp"
#include "harness/frontend/report_writer_factory.hpp"

namespace harness {

namespace {

IoResult<> list_through(const RunOptions& options, CaseRegistry cases, ReportWriter& writer) {
    ListingState state;
    auto log = open_log_file(options);
    if (!log)
        return std::move(log).error();
    state.log_sink = std::move(log).value();

    HARNESS_TRY(writer.on_discovery_start());
    // Benchmarks are listed as benchmarks whether or not --bench was given.
    for (const TestCase* test_case : select_cases(options, cases)) {
        const TestCaseDescriptor& descriptor = test_case->descriptor;
        const std::string_view kind_word = test_case->is_benchmark() ? "benchmark" : "test";
        ++(test_case->is_benchmark() ? state.benchmarks : state.tests);
        const bool ignored = reported_ignored(options, descriptor);
        if (ignored)
            ++state.ignored;
        if (ignored == descriptor.ignore) {
            HARNESS_TRY(writer.on_case_discovered(descriptor, kind_word));
        } else {
            TestCaseDescriptor listed = descriptor;
            listed.ignore = ignored;
            HARNESS_TRY(writer.on_case_discovered(listed, kind_word));
        }
        if (state.log_sink) {
            std::string line{kind_word};
            line += ' ';
            line += descriptor.name;
            line += '\n';
            HARNESS_TRY(state.log_sink->write_all(line));
        }
    }
    return writer.on_discovery_finish(state);
}

}  // namespace

IoResult<> list_cases(const RunOptions& options, CaseRegistry cases) {
    const auto writer = make_listing_writer(options, ReportSink::plain());
    return list_through(options, cases, *writer);
}

}  // namespace harness
