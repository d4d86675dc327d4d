#pragma once

// The pieces the two console reports (pretty and terse) have in common: the
// emission of text to the report sink, with or without colour, the sections of
// captured output, the summary line, and the fixed texts both print.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "harness/core/run_options.hpp"
#include "harness/core/run_state.hpp"
#include "harness/platform/io_error.hpp"
#include "harness/registration.hpp"
#include "harness/report/report_sink.hpp"
#include "harness/report/seconds_form.hpp"
#include "harness/terminal/terminal_colour.hpp"

namespace harness {

// How a console report (pretty or terse) lays out its lines.
struct ConsoleLayout {
    // Colour the outcome words (only a terminal sink can).
    bool use_colour = false;
    // The width to which names carrying the pad-right mark are padded.
    std::size_t name_width = 0;
    // Cases run concurrently: a case's label moves from its start to its
    // result, so that lines of concurrent cases never mix.
    bool multithreaded = false;
    // Present when execution times are measured (the pretty report shows
    // them); absent in listing mode.
    std::optional<TimingOptions> timing;
};

// A console report's sink together with its colour decision. Every emission
// writes one piece and flushes it at once, so the report advances live; the
// first I/O error ends the emission and is returned, and whatever was written
// before stays written.
class ConsoleOutput {
  public:
    ConsoleOutput(ReportSink sink, bool use_colour);

    // Whether emit_coloured colours: colour is on and the sink is a terminal.
    bool colours() const { return use_colour_ && sink_.is_terminal(); }

    // The text, then a flush.
    IoResult<> emit_plain(std::string_view text);
    // The case's label (see case_label), built without a string of its own.
    IoResult<> emit_case_label(const TestCaseDescriptor& descriptor, std::size_t name_width);
    // An empty buffer for a line to put together and emit: reused from line
    // to line, so that report lines need no memory once it has grown.
    std::string& line_buffer() {
        line_.clear();
        return line_;
    }
    // The text enclosed in the colour and the attribute reset when colour is
    // on and the sink is a terminal; otherwise exactly emit_plain.
    IoResult<> emit_coloured(std::string_view text, TerminalColour colour);
    // " <S.SSSs>", in red at or above the critical limit of the case's kind,
    // in yellow at or above its warn limit (colour only when colour is on).
    IoResult<> emit_time_suffix(std::chrono::nanoseconds exec_time, CaseKind kind,
                                const TimingOptions& timing);
    // "\n<title>:\n", the captured output of the entries that have any, the
    // header again, then the names of all entries sorted by bytes.
    IoResult<> write_section(std::string_view title, std::span<const CaseRecord> entries);
    // "\ntest result: ok. 2 passed; ...; finished in 0.00s\n\n".
    IoResult<> write_summary_line(const RunState& state);

  private:
    ReportSink sink_;
    bool use_colour_;
    std::string line_;
};

// The mode marker of a case label: none for an ignored case; otherwise the
// first that applies of "should panic" (a fatal failure is expected),
// "compile fail" (expects_build_failure) and "compile" (build_only); empty
// when none applies.
std::string_view mode_marker(const TestCaseDescriptor& descriptor);

// "test <name> ... " or "test <name> - <marker> ... ", the name padded to
// `name_width` when it carries the pad-right mark.
std::string case_label(const TestCaseDescriptor& descriptor, std::size_t name_width);
// The same, appended to `out`.
void append_case_label(std::string& out, const TestCaseDescriptor& descriptor,
                       std::size_t name_width);

// "\nrunning <n> test(s)[ (shuffle seed: <seed>)]\n".
std::string run_header(std::size_t case_count, std::optional<std::uint64_t> shuffle_seed);

// "<name>: <kind word>\n", one line of a listing.
std::string discovered_case_line(const TestCaseDescriptor& descriptor, std::string_view kind_word);

// "test <name> has been running for over 60 seconds\n".
std::string case_timeout_line(const TestCaseDescriptor& descriptor);

// " <S.SSSs>" for an execution time, three decimals.
std::string time_suffix(std::chrono::nanoseconds exec_time);
// The same, appended to `out`.
void append_time_suffix(std::string& out, std::chrono::nanoseconds exec_time);

// The colour of the time suffix under the limits of the case's kind: Red at
// or above the critical limit, Yellow at or above the warn limit, else none.
std::optional<TerminalColour> time_suffix_colour(std::chrono::nanoseconds exec_time, CaseKind kind,
                                                 const TimingOptions& timing);

// The value in fixed-point notation with exactly `decimals` digits after the
// point, correctly rounded ("nan" and "inf" for those values). `decimals` is
// at most 64.
std::string fixed_decimal(double value, int decimals);
// The same, appended to `out` (nothing when it cannot be written).
void append_fixed_decimal(std::string& out, double value, int decimals);

}  // namespace harness
