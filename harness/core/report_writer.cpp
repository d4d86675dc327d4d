/*
 * Gives report formats their fallback behaviour: the three listing callbacks share one NotFound
 * error, while the merged documentation times are accepted and dropped, so a writer may leave any
 * of them out.
 */
#include "harness/core/report_writer.hpp"

namespace harness {

namespace {

IoError listing_unsupported() {
    return IoError::custom(IoErrorKind::NotFound, "not yet implemented!");
}

}  // namespace

IoResult<> ReportWriter::on_discovery_start() {
    return listing_unsupported();
}

IoResult<> ReportWriter::on_case_discovered(const TestCaseDescriptor&, std::string_view) {
    return listing_unsupported();
}

IoResult<> ReportWriter::on_discovery_finish(const ListingState&) {
    return listing_unsupported();
}

IoResult<> ReportWriter::on_merged_doc_times(double, double) {
    return {};
}

}  // namespace harness
