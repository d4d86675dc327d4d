/*
 * Finds a suite's crash report within the raw text of its two output streams by searching for
 * lines built from the names in `running`. The find_culprit and without_known_lines functions read
 * standard error; shown_output and report_start read standard output and share header_of, so they
 * agree on what a header looks like. Matches count only at the start of a line or as a whole line,
 * so the same words further along a line are passed over.
 */
#include "harness/runner/crash_report.hpp"

#include <algorithm>

namespace harness::runner {

namespace {

bool at_line_start(std::string_view text, std::size_t at) {
    // Position 0 is tested first, because there is no character before it to look at.
    return at == 0 || text[at - 1] == '\n';
}

// The first occurrence of `piece` that starts a line, from `from`.
std::size_t find_line(std::string_view text, std::string_view piece, std::size_t from = 0) {
    // The search goes on at at + 1, not after the piece, so a match that overlaps a rejected one
    // is still found.
    for (std::size_t at = text.find(piece, from); at != std::string_view::npos;
         at = text.find(piece, at + 1)) {
        if (at_line_start(text, at))
            return at;
    }
    return std::string_view::npos;
}

// The closing words and the line feed are part of the header, so the name "a" does not match the
// header of "a b".
std::string header_of(const std::string& name) {
    return "---- " + name + " stdout ----\n";
}

// What the line after "error: case 'NAME' " says, when it says the case
// ended the process.
std::optional<std::string> ending_of(std::string_view rest) {
    // Without a line feed the line is as long as `rest`. Such a line may have been cut off, and
    // its signal name or exit code could be incomplete.
    const std::string_view line = rest.substr(0, rest.find('\n'));
    if (line.size() == rest.size())
        return std::nullopt;  // no complete line
    if (line == "called exit() before it finished")
        return std::string{"called exit()"};
    constexpr std::string_view kExit = "called exit(";
    constexpr std::string_view kExitEnd = ") before it finished";
    // The length test asks for at least one character of code, since an empty one would pass the
    // digits test below. "called exit(3) before it finished" leaves "3".
    if (line.starts_with(kExit) && line.ends_with(kExitEnd) &&
        line.size() > kExit.size() + kExitEnd.size()) {
        const std::string_view code =
            line.substr(kExit.size(), line.size() - kExit.size() - kExitEnd.size());
        if (code.find_first_not_of("0123456789") == std::string_view::npos)
            return "called exit(" + std::string{code} + ")";
    }
    if (line == "called std::terminate")
        return std::string{line};
    constexpr std::string_view kSignal = "ended the process with signal ";
    if (line.starts_with(kSignal))
        return "crashed: " + std::string{line.substr(kSignal.size())};
    // Lines such as "was still running" end here, and find_culprit then tries the next line with
    // the same name.
    return std::nullopt;
}

}  // namespace

std::optional<Culprit> find_culprit(std::string_view err, std::span<const std::string> running) {
    std::optional<Culprit> found;
    std::size_t found_at = std::string_view::npos;
    for (std::size_t i = 0; i < running.size(); ++i) {
        const std::string prefix = "error: case '" + running[i] + "' ";
        for (std::size_t at = find_line(err, prefix); at != std::string_view::npos;
             at = find_line(err, prefix, at + 1)) {
            auto what = ending_of(err.substr(at + prefix.size()));
            if (!what)
                continue;
            // The culprit's line comes first; of two names that both fit
            // there, the longer one is the whole name.
            if (at < found_at ||
                (at == found_at && found && running[i].size() > running[found->index].size())) {
                found = Culprit{i, std::move(*what)};
                found_at = at;
            }
            // Later lines of this name lie further down and cannot come before the one just
            // weighed.
            break;
        }
    }
    return found;
}

std::optional<std::string> shown_output(std::string_view report, const std::string& name,
                                        std::span<const std::string> running) {
    const std::string header = header_of(name);
    const std::size_t at = find_line(report, header);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::size_t begin = at + header.size();
    std::size_t end = report.size();
    for (const std::string& other : running) {
        // The case's own header does not end its block, so a repeat of it stays part of the
        // output.
        if (other == name)
            continue;
        const std::size_t next = find_line(report, header_of(other), begin);
        // When there is no such header, `next` is npos, the largest value, and `end` stays as it
        // is.
        end = std::min(end, next);
    }
    // Only one line feed is taken off below: a block of "hi\n\n" comes back as "hi\n", with the
    // output's own line feed kept.
    std::string_view block = report.substr(begin, end - begin);
    // Each block ends with an empty line of its own.
    if (block.ends_with('\n'))
        block.remove_suffix(1);
    return std::string{block};
}

std::string without_known_lines(std::string_view err, std::span<const std::string> running,
                                bool stopped_by_runner) {
    std::string kept;
    std::size_t at = 0;
    while (at < err.size()) {
        std::size_t end = err.find('\n', at);
        // The line keeps its line feed, so what is kept is copied byte for byte. An unfinished
        // last line matches neither test below and is kept as well.
        end = end == std::string_view::npos ? err.size() : end + 1;
        const std::string_view line = err.substr(at, end - at);
        bool known = stopped_by_runner && line.starts_with("error: the run was interrupted by ") &&
                     line.ends_with('\n');
        for (const std::string& name : running) {
            if (line == "error: case '" + name + "' was still running\n")
                known = true;
        }
        if (!known)
            kept.append(line);
        at = end;
    }
    return kept;
}

std::size_t report_start(std::string_view text, std::span<const std::string> running) {
    std::size_t first = std::string_view::npos;
    for (const std::string& name : running)
        first = std::min(first, find_line(text, header_of(name)));
    // Names without a header give npos, which loses every min, so npos is left only when no header
    // was found or `running` is empty.
    return first;
}

}  // namespace harness::runner
