/*
 * Writes the readable report of a test run to a sink: case labels, time suffixes, titled sections
 * with captured output, and the closing summary. Output passes through the plain and coloured
 * emitters, which flush after each piece, so the text appears in the order of the calls. The free
 * functions in the second half build the texts without touching the sink, and where a text has
 * both an append form and a string form, the string form wraps the append form.
 */
#include "harness/report/console_output.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/platform/saturating_duration.hpp"
#include "harness/platform/utf8.hpp"

namespace harness {

ConsoleOutput::ConsoleOutput(ReportSink sink, bool use_colour)
    : sink_(std::move(sink)), use_colour_(use_colour) {}

IoResult<> ConsoleOutput::emit_plain(std::string_view text) {
    HARNESS_TRY(sink_.write(text));
    // A case label ends without a newline, so a sink that buffers by line could hold it back while
    // the case runs if it were not flushed here.
    return sink_.flush();
}

IoResult<> ConsoleOutput::emit_case_label(const TestCaseDescriptor& descriptor,
                                          std::size_t name_width) {
    std::string& label = line_buffer();
    append_case_label(label, descriptor, name_width);
    return emit_plain(label);
}

IoResult<> ConsoleOutput::emit_coloured(std::string_view text, TerminalColour colour) {
    if (!colours())
        return emit_plain(text);
    // The colour is set as a state of the sink around the write, so it has to be reset before any
    // other text follows.
    HARNESS_TRY(sink_.set_foreground(colour));
    HARNESS_TRY(sink_.write(text));
    HARNESS_TRY(sink_.reset_attributes());
    return sink_.flush();
}

IoResult<> ConsoleOutput::emit_time_suffix(std::chrono::nanoseconds exec_time, CaseKind kind,
                                           const TimingOptions& timing) {
    const std::string text = time_suffix(exec_time);
    if (use_colour_) {
        // A time below both limits has no colour and falls through to the plain form.
        if (const auto colour = time_suffix_colour(exec_time, kind, timing)) {
            return emit_coloured(text, *colour);
        }
    }
    return emit_plain(text);
}

namespace {

// Captured output beyond this many bytes is written without being copied.
constexpr std::size_t kLargeOutput = std::size_t{1} << 20;

// Where to end the next piece of a large output: about `size` bytes in, just
// before a byte that cannot continue a UTF-8 sequence, so that each piece
// decodes exactly as it would as part of the whole.
std::size_t piece_end(std::string_view bytes, std::size_t size) {
    // On non-empty input the result is at least 1 as long as `size` is not 0, which is what lets
    // the loop over the pieces finish. A long run of continuation bytes is taken whole, so a piece
    // may be larger than `size`.
    std::size_t end = std::min(size, bytes.size());
    while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0xC0u) == 0x80u)
        ++end;
    return end;
}

}  // namespace

// Prints the title twice: first above the captured output of the entries that have any, then above
// the sorted names of all entries. With no entries both headings still appear, with nothing under
// them.
IoResult<> ConsoleOutput::write_section(std::string_view title,
                                        std::span<const CaseRecord> entries) {
    std::string header;
    // The 3 extra bytes are the leading newline and the ":\n" after the title.
    header.reserve(title.size() + 3);
    header.append("\n").append(title).append(":\n");
    HARNESS_TRY(emit_plain(header));

    // The captured output of all entries goes out as one piece, unless it is
    // so large that a second copy of it would matter: then piece by piece,
    // valid text without any copy.
    std::size_t total = 0;
    for (const CaseRecord& entry : entries)
        total += entry.captured_output.size();
    // Only output bytes count towards the limit, not the headings. A total of exactly 1 MiB still
    // goes out as one block.
    if (total > kLargeOutput) {
        // The total is above zero here, so at least one entry follows this blank line; the other
        // branch has to check for that first.
        HARNESS_TRY(emit_plain("\n"));
        for (const CaseRecord& entry : entries) {
            if (entry.captured_output.empty())
                continue;
            HARNESS_TRY(emit_plain("---- " + entry.descriptor.name + " stdout ----\n"));
            if (is_valid_utf8(entry.captured_output)) {
                HARNESS_TRY(emit_plain(entry.captured_output));
            } else {
                // Decoded a piece at a time: a decoded copy of the whole
                // would hold the output twice.
                std::string_view rest = entry.captured_output;
                while (!rest.empty()) {
                    const std::size_t end = piece_end(rest, kLargeOutput);
                    HARNESS_TRY(emit_plain(decode_utf8_lossy(rest.substr(0, end))));
                    rest.remove_prefix(end);
                }
            }
            HARNESS_TRY(emit_plain("\n"));
        }
    } else {
        std::string block;
        for (const CaseRecord& entry : entries) {
            if (entry.captured_output.empty())
                continue;
            block.append("---- ").append(entry.descriptor.name).append(" stdout ----\n");
            block.append(decode_utf8_lossy(entry.captured_output));
            block.append("\n");
        }
        // When no entry captured anything, the blank line is dropped along with the block.
        if (!block.empty()) {
            HARNESS_TRY(emit_plain("\n"));
            HARNESS_TRY(emit_plain(block));
        }
    }

    HARNESS_TRY(emit_plain(header));

    // The views point into the entries' own names, so sorting moves only the views and leaves the
    // records in their order. Entries with the same name are each listed.
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const CaseRecord& entry : entries)
        names.push_back(entry.descriptor.name);
    // string_view compares through char_traits<char>, which orders bytes as
    // unsigned values: a plain byte order.
    std::stable_sort(names.begin(), names.end());
    for (const std::string_view name : names) {
        std::string line;
        line.reserve(name.size() + 5);
        line.append("    ").append(name).append("\n");
        HARNESS_TRY(emit_plain(line));
    }
    return {};
}

IoResult<> ConsoleOutput::write_summary_line(const RunState& state) {
    // Only failures decide the verdict: a run in which every case was ignored or filtered out is
    // still "ok".
    const bool ok = state.failed == 0;
    std::string counts = ". " + std::to_string(state.passed) + " passed; " +
                         std::to_string(state.failed) + " failed; " +
                         std::to_string(state.ignored) + " ignored; " +
                         std::to_string(state.measured) + " measured; " +
                         std::to_string(state.filtered_out) + " filtered out";
    // Without a measured duration this part is left out; 1.234 seconds reads "; finished in
    // 1.23s".
    if (state.run_duration)
        counts += "; finished in " + fixed_decimal(duration_seconds(*state.run_duration), 2) + "s";
    if (!colours()) {
        // Without colour the line is one piece.
        std::string& line = line_buffer();
        line.append("\ntest result: ").append(ok ? "ok" : "FAILED").append(counts).append("\n\n");
        return emit_plain(line);
    }
    // The verdict needs a colour of its own, so the line goes out in four pieces. Their text must
    // stay the same as the single line built above.
    HARNESS_TRY(emit_plain("\ntest result: "));
    if (ok) {
        HARNESS_TRY(emit_coloured("ok", TerminalColour::Green));
    } else {
        HARNESS_TRY(emit_coloured("FAILED", TerminalColour::Red));
    }
    HARNESS_TRY(emit_plain(counts));
    return emit_plain("\n\n");
}

// The order of the tests is the precedence: an ignored case shows no marker whatever else is set,
// an expected panic wins over the build markers, and "compile fail" wins over "compile".
std::string_view mode_marker(const TestCaseDescriptor& descriptor) {
    if (descriptor.ignore)
        return {};
    if (descriptor.panic_expectation.kind != PanicExpectation::Kind::No)
        return "should panic";
    if (descriptor.expects_build_failure)
        return "compile fail";
    if (descriptor.build_only)
        return "compile";
    return {};
}

std::string case_label(const TestCaseDescriptor& descriptor, std::size_t name_width) {
    std::string label;
    append_case_label(label, descriptor, name_width);
    return label;
}

void append_case_label(std::string& out, const TestCaseDescriptor& descriptor,
                       std::size_t name_width) {
    out.append("test ").append(descriptor.name);
    // The size check also keeps the unsigned subtraction from wrapping for names longer than the
    // column. Width is counted in bytes: "a::b" with a width of 6 gets two spaces.
    if (descriptor.pad_right && descriptor.name.size() < name_width)
        out.append(name_width - descriptor.name.size(), ' ');
    // The marker comes after the padding and is not part of the width.
    if (const std::string_view marker = mode_marker(descriptor); !marker.empty())
        out.append(" - ").append(marker);
    out.append(" ... ");
}

std::string run_header(std::size_t case_count, std::optional<std::uint64_t> shuffle_seed) {
    std::string header = "\nrunning " + std::to_string(case_count);
    // Only a count of exactly 1 is singular; an empty run reads "running 0 tests".
    header.append(case_count == 1 ? " test" : " tests");
    if (shuffle_seed) {
        header.append(" (shuffle seed: ").append(std::to_string(*shuffle_seed)).append(")");
    }
    header.append("\n");
    return header;
}

std::string discovered_case_line(const TestCaseDescriptor& descriptor, std::string_view kind_word) {
    std::string line = descriptor.name;
    line.append(": ").append(kind_word).append("\n");
    return line;
}

// The 60 seconds are fixed text; nothing here measures the time or reads a limit.
std::string case_timeout_line(const TestCaseDescriptor& descriptor) {
    return "test " + descriptor.name + " has been running for over 60 seconds\n";
}

std::string time_suffix(std::chrono::nanoseconds exec_time) {
    std::string suffix;
    append_time_suffix(suffix, exec_time);
    return suffix;
}

// The leading space sets the suffix off from the text before it: 1.5 seconds gives " <1.500s>".
void append_time_suffix(std::string& out, std::chrono::nanoseconds exec_time) {
    out.append(" <");
    append_fixed_decimal(out, duration_seconds(exec_time), 3);
    out.append("s>");
}

std::optional<TerminalColour> time_suffix_colour(std::chrono::nanoseconds exec_time, CaseKind kind,
                                                 const TimingOptions& timing) {
    const TimeLimit limit = time_limit_for(timing, kind);
    // The critical limit is tested first, since a time that reaches it normally reaches the
    // warning limit too. Both limits are inclusive: with 1 s and 2 s, exactly 1 s is yellow and
    // exactly 2 s is red.
    if (exec_time >= saturating_nanoseconds(limit.critical))
        return TerminalColour::Red;
    if (exec_time >= saturating_nanoseconds(limit.warn))
        return TerminalColour::Yellow;
    return std::nullopt;
}

std::string fixed_decimal(double value, int decimals) {
    std::string text;
    append_fixed_decimal(text, value, decimals);
    return text;
}

void append_fixed_decimal(std::string& out, double value, int decimals) {
    // Room for the sign, the 309 integer digits of the largest double, the
    // point and up to 64 decimals (the callers ask for 2 or 3).
    char buffer[400];
    // std::to_chars ignores the locale, so the decimal separator is always a point, and it writes
    // no terminating NUL; the returned end marks the length.
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // If the number does not fit in the buffer, `out` is left unchanged.
    if (error == std::errc{})
        out.append(buffer, end);
}

}  // namespace harness
