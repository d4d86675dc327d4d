/*
 * Collects the results of a run and writes them as one JUnit XML document. on_run_start writes the
 * declaration, on_case_result only stores an entry, and on_run_finish writes the suite's opening
 * tag, the entries in the order they arrived, and the closing tags. The opening tag carries the
 * final counts, so no case element can go out before the run is over. Each piece is flushed as it
 * is written; the first sink error ends the writing and is returned, and the pieces before it stay
 * written.
 */
#include "harness/report/junit_report_writer.hpp"

#include <array>
#include <utility>

#include "harness/report/seconds_form.hpp"
#include "harness/report/xml_text.hpp"

namespace harness {

namespace {

// The encodings of the characters with the Unicode White_Space property.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Removes whole encoded characters from both ends and repeats until a full pass over the table
// removes nothing. One pass is not enough: in " \tx" the tab entry is tried while the space is
// still in front, so the tab goes in the second pass.
std::string_view trim_white_space(std::string_view text) {
    for (bool trimmed = true; trimmed && !text.empty();) {
        trimmed = false;
        for (const std::string_view space : kWhiteSpace) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                trimmed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

CaseNameParts split_unit_name(std::string_view name) {
    // Cutting at every "::" from the left and joining all parts but the last
    // again leaves everything before the last cut.
    constexpr std::string_view kSeparator = "::";
    std::size_t last_cut = std::string_view::npos;
    // The search resumes after the whole separator, so cuts never overlap: "a:::b" is cut at 1
    // into "a" and ":b", where a search from the right would cut at 2.
    for (std::size_t at = name.find(kSeparator); at != std::string_view::npos;
         at = name.find(kSeparator, at + kSeparator.size())) {
        last_cut = at;
    }
    if (last_cut == std::string_view::npos) {
        return {std::string(kRootClassName), std::string(name)};
    }
    // For "a::b::c" the last cut is 4, which gives the class "a::b" and the case "c". A name
    // ending in the separator gets an empty case name, since substr at the very end is valid.
    return {std::string(name.substr(0, last_cut)),
            std::string(name.substr(last_cut + kSeparator.size()))};
}

CaseNameParts split_doc_name(std::string_view name) {
    constexpr std::string_view kSeparator = " - ";
    // The second search starts behind the first separator, so "a - b" has one cut and is split,
    // while "a - b - c" has two and stays whole.
    const std::size_t cut = name.find(kSeparator);
    const bool one_cut = cut != std::string_view::npos &&
                         name.find(kSeparator, cut + kSeparator.size()) == std::string_view::npos;
    if (!one_cut)
        return {"doc", std::string(name)};
    // The separator takes one space on each side; trimming removes further ones, so "a  -  b" also
    // gives "a" and "b".
    return {std::string(trim_white_space(name.substr(0, cut))),
            std::string(trim_white_space(name.substr(cut + kSeparator.size())))};
}

}  // namespace

CaseNameParts split_case_name(const TestCaseDescriptor& descriptor) {
    switch (descriptor.kind) {
        case CaseKind::Unit:
            return split_unit_name(descriptor.name);
        case CaseKind::Integration:
            return {"integration", descriptor.name};
        case CaseKind::Doc:
            return split_doc_name(descriptor.name);
        case CaseKind::Unknown:
            break;
    }
    // Also the answer for a kind value outside the cases above.
    return {"unknown", descriptor.name};
}

JunitReportWriter::JunitReportWriter(ReportSink sink) : sink_(std::move(sink)) {}

IoResult<> JunitReportWriter::write_piece(std::string_view piece) {
    HARNESS_TRY(sink_.write(piece));
    return sink_.flush();
}

// The arguments are not needed, as the counts are taken from the run state at the end. No line
// feed follows the declaration, so the body continues on the same line.
IoResult<> JunitReportWriter::on_run_start(std::size_t, std::optional<std::uint64_t>) {
    return write_piece(R"(<?xml version="1.0" encoding="UTF-8"?>)");
}

// A case's element needs its outcome and time, so there is nothing to write yet.
IoResult<> JunitReportWriter::on_case_start(const TestCaseDescriptor&) {
    return {};
}

// Leaves no trace in the report; a case shows as timed out only through the outcome
// TimeLimitExceeded.
IoResult<> JunitReportWriter::on_case_timeout(const TestCaseDescriptor&) {
    return {};
}

IoResult<> JunitReportWriter::on_case_result(const TestCaseDescriptor& descriptor,
                                             const CaseOutcome& outcome,
                                             std::optional<std::chrono::nanoseconds> exec_time,
                                             std::string_view captured_output,
                                             const RunState& state) {
    // Only --show-output shows a passing case's output; the bytes are kept
    // only when they will be written.
    const bool shown = outcome.kind != CaseOutcome::Kind::Passed || state.show_output;
    // The entry is written only when the run finishes, so it keeps its own string of the output,
    // which arrives as a view. A time that was not measured becomes 0, because the time attribute
    // is written for each element.
    entries_.push_back(JunitEntry{descriptor, outcome,
                                  exec_time.value_or(std::chrono::nanoseconds{0}),
                                  shown ? std::string(captured_output) : std::string{}});
    return {};
}

IoResult<> JunitReportWriter::write_entry(const JunitEntry& entry, bool show_output) {
    using Kind = CaseOutcome::Kind;
    const Kind kind = entry.outcome.kind;
    // Ignored cases get no element; they appear only in the suite's skipped count.
    if (kind == Kind::Ignored)
        return {};

    const CaseNameParts parts = split_case_name(entry.descriptor);
    // This start is common to the kinds below, and each of them adds its time and closes the tag
    // itself. A benchmark named "a::b" of kind Unit gets the class "benchmark::a".
    std::string element = "<testcase classname=\"";
    if (kind == Kind::Benchmarked)
        element.append("benchmark::");
    element.append(encode_xml_attribute(parts.class_name));
    element.append("\" name=\"");
    element.append(encode_xml_attribute(parts.case_name));
    element.append("\" time=\"");

    // The output is element content and not an attribute value, so it is wrapped in CDATA instead
    // of being attribute-encoded.
    const auto system_out = [&]() -> IoResult<> {
        HARNESS_TRY(write_piece("<system-out>"));
        HARNESS_TRY(write_piece(wrap_in_cdata(entry.captured_output)));
        return write_piece("</system-out>");
    };

    switch (kind) {
        case Kind::Benchmarked:
            // The sum of the samples in nanoseconds, written like seconds.
            element.append(format_seconds(entry.outcome.bench.sum));
            element.append("\" />");
            return write_piece(element);
        case Kind::Passed:
            element.append(format_seconds(duration_seconds(entry.duration)));
            element.push_back('"');
            // With nothing to show, the element closes itself; otherwise it stays open for the
            // output and needs the closing tag below.
            if (entry.captured_output.empty() || !show_output) {
                element.append("/>");
                return write_piece(element);
            }
            element.push_back('>');
            HARNESS_TRY(write_piece(element));
            HARNESS_TRY(system_out());
            return write_piece("</testcase>");
        case Kind::Failed:
        case Kind::FailedWithMessage:
            element.append(format_seconds(duration_seconds(entry.duration)));
            element.append("\">");
            HARNESS_TRY(write_piece(element));
            if (kind == Kind::FailedWithMessage) {
                HARNESS_TRY(write_piece("<failure message=\"" +
                                        encode_xml_attribute(entry.outcome.message) +
                                        "\" type=\"assert\"/>"));
            } else {
                HARNESS_TRY(write_piece(R"(<failure type="assert"/>)"));
            }
            // A failed case shows its output whether or not show_output is set.
            if (!entry.captured_output.empty())
                HARNESS_TRY(system_out());
            return write_piece("</testcase>");
        // The failure type "timeout" sets this apart from an assertion failure, and captured
        // output is not written for it.
        case Kind::TimeLimitExceeded:
            element.append(format_seconds(duration_seconds(entry.duration)));
            element.append("\">");
            HARNESS_TRY(write_piece(element));
            HARNESS_TRY(write_piece(R"(<failure type="timeout"/>)"));
            return write_piece("</testcase>");
        // Already answered by the early return above.
        case Kind::Ignored:
            break;
    }
    return {};
}

IoResult<bool> JunitReportWriter::on_run_finish(const RunState& state) {
    HARNESS_TRY(write_piece("<testsuites>"));
    // The counts come from the run state, not from entries_, so skipped covers cases that have no
    // element here.
    HARNESS_TRY(
        write_piece(R"(<testsuite name="test" package="test" id="0" errors="0" failures=")" +
                    std::to_string(state.failed) + "\" tests=\"" + std::to_string(state.total) +
                    "\" skipped=\"" + std::to_string(state.ignored) + "\" >"));
    // Moves the entries out and leaves the member empty, even if a write below fails, so a later
    // finish cannot write them again.
    const std::vector<JunitEntry> entries = std::exchange(entries_, {});
    for (const JunitEntry& entry : entries) {
        HARNESS_TRY(write_entry(entry, state.show_output));
    }
    for (const std::string_view piece :
         {"<system-out/>", "<system-err/>", "</testsuite>", "</testsuites>", "\n"}) {
        HARNESS_TRY(write_piece(piece));
    }
    return state.failed == 0;
}

}  // namespace harness
