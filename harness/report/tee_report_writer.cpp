/*
 * Fans each report event out to two writers in a fixed order. All the IoResult<> events go through
 * forward, which hands the same arguments to one writer after the other; on_run_finish does this
 * by hand because it also has a verdict to return. The class holds only two references and no
 * state of its own, so both writers must outlive it.
 */
#include "harness/report/tee_report_writer.hpp"

namespace harness {

namespace {

// Calls `operation` on both writers in turn, stopping at the first error.
template <class Operation>
IoResult<> forward(ReportWriter& first, ReportWriter& second, Operation operation) {
    // When the second writer fails, the first has already handled the event and nothing is undone,
    // so the two reports may then differ by that event.
    HARNESS_TRY(operation(first));
    return operation(second);
}

}  // namespace

IoResult<> TeeReportWriter::on_discovery_start() {
    return forward(first_, second_, [](ReportWriter& w) { return w.on_discovery_start(); });
}

IoResult<> TeeReportWriter::on_case_discovered(const TestCaseDescriptor& descriptor,
                                               std::string_view kind_word) {
    // Capturing by reference is enough here: forward runs the lambda before this method returns
    // and does not keep it.
    return forward(first_, second_,
                   [&](ReportWriter& w) { return w.on_case_discovered(descriptor, kind_word); });
}

IoResult<> TeeReportWriter::on_discovery_finish(const ListingState& state) {
    return forward(first_, second_, [&](ReportWriter& w) { return w.on_discovery_finish(state); });
}

IoResult<> TeeReportWriter::on_run_start(std::size_t case_count,
                                         std::optional<std::uint64_t> shuffle_seed) {
    return forward(first_, second_,
                   [&](ReportWriter& w) { return w.on_run_start(case_count, shuffle_seed); });
}

IoResult<> TeeReportWriter::on_case_start(const TestCaseDescriptor& descriptor) {
    return forward(first_, second_, [&](ReportWriter& w) { return w.on_case_start(descriptor); });
}

IoResult<> TeeReportWriter::on_case_timeout(const TestCaseDescriptor& descriptor) {
    return forward(first_, second_, [&](ReportWriter& w) { return w.on_case_timeout(descriptor); });
}

IoResult<> TeeReportWriter::on_case_result(const TestCaseDescriptor& descriptor,
                                           const CaseOutcome& outcome,
                                           std::optional<std::chrono::nanoseconds> exec_time,
                                           std::string_view captured_output,
                                           const RunState& state) {
    return forward(first_, second_, [&](ReportWriter& w) {
        return w.on_case_result(descriptor, outcome, exec_time, captured_output, state);
    });
}

IoResult<bool> TeeReportWriter::on_run_finish(const RunState& state) {
    // The second writer must still finish its report even when the first one's verdict is false,
    // so only an I/O error returns early. Its own verdict is dropped: with true from the first and
    // false from the second, the result is true.
    auto verdict = first_.on_run_finish(state);
    if (!verdict)
        return verdict;
    auto second = second_.on_run_finish(state);
    if (!second)
        return second;
    return verdict;
}

IoResult<> TeeReportWriter::on_merged_doc_times(double total_seconds, double build_seconds) {
    return forward(first_, second_, [&](ReportWriter& w) {
        return w.on_merged_doc_times(total_seconds, build_seconds);
    });
}

}  // namespace harness
