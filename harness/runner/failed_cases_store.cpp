/*
 * Stores the failed cases of a run as a text file, with a header line and then one line per case,
 * and reads them back. On the way out, save_failed_cases picks the failures from a RunSummary and
 * encode_failed_cases turns them into text; on the way in, load_failed_cases hands the file's
 * content to decode_failed_cases. The append_field and decode_field helpers must stay a matching
 * pair: they escape tabs and line feeds inside names, which leaves the raw ones free as
 * separators. A missing file loads as an empty list, but a malformed one is an error.
 */
#include "harness/runner/failed_cases_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "harness/platform/output_file.hpp"
#include "harness/runner/run_verdict.hpp"

namespace harness::runner {

namespace {

// The decoder wants this line exactly, number and line feed included. A change to the format of
// the lines needs a change here, or files in the former format would be read by the new rules.
constexpr std::string_view kHeader = "harness-run failed cases 1\n";

// The backslash is doubled, so an escape can be told from a name that holds the same characters.
// Bytes from 0x80 up are written unchanged, whether or not they form valid UTF-8.
void append_field(std::string& out, std::string_view bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xFu];
        } else {
            out += c;
        }
    }
}

std::optional<unsigned> hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    // The encoder writes lower case only; upper case digits are accepted when reading.
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

// The bytes of one escaped field; absent when an escape is malformed.
std::optional<std::string> decode_field(std::string_view field) {
    std::string out;
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] != '\\') {
            out += field[at];
            continue;
        }
        // Steps onto the character after the backslash; a backslash at the very end of the field
        // has none and is malformed.
        if (++at == field.size())
            return std::nullopt;
        switch (field[at]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 'x': {
                // `at` stands on the x and both digits must lie inside the field: in \x1b it is 1
                // and 3 is below the size 4, while \x1 has size 3 and is refused.
                if (at + 2 >= field.size())
                    return std::nullopt;
                const auto high = hex_digit(field[at + 1]);
                const auto low = hex_digit(field[at + 2]);
                if (!high || !low)
                    return std::nullopt;
                out += static_cast<char>((*high << 4) | *low);
                // Leaves `at` on the second digit, and the loop's own step then moves past it.
                at += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

IoError bad_content(std::size_t line, std::string_view what) {
    return IoError::custom(IoErrorKind::InvalidData,
                           "line " + std::to_string(line) + ": " + std::string{what});
}

// `missing` tells a file that does not exist from an empty one: both return an empty string, but
// the empty file then fails the header check.
IoResult<std::string> read_whole_file(const std::string& path, bool& missing) {
    missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            missing = true;
            return std::string{};
        }
        return IoError::from_os(errno);
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // A signal that arrives during the read is no failure, so the read is tried again.
            if (errno == EINTR)
                continue;
            // errno is saved first because close may overwrite it.
            const int error = errno;
            ::close(fd);
            return IoError::from_os(error);
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

}  // namespace

std::string failed_cases_path(const std::string& dir) {
    return dir + "/" + std::string{kFailedCasesFolder} + "/" + std::string{kFailedCasesFile};
}

// Keeps the order it is given. An empty list gives the header alone, which decodes to an empty
// list again.
std::string encode_failed_cases(const std::vector<FailedCase>& cases) {
    std::string out{kHeader};
    for (const FailedCase& failed : cases) {
        append_field(out, failed.suite);
        out += '\t';
        append_field(out, failed.name);
        out += '\n';
    }
    return out;
}

IoResult<std::vector<FailedCase>> decode_failed_cases(std::string_view content) {
    if (!content.starts_with(kHeader))
        return bad_content(1, "not a list of failed cases of harness-run");
    std::vector<FailedCase> cases;
    std::size_t line = 1;
    for (std::size_t at = kHeader.size(); at < content.size();) {
        ++line;
        const std::size_t end = content.find('\n', at);
        // The encoder ends every line, so a last line without a line feed points to a file that
        // was cut short.
        if (end == std::string_view::npos)
            return bad_content(line, "the last line does not end");
        const std::string_view text = content.substr(at, end - at);
        at = end + 1;
        const std::size_t tab = text.find('\t');
        // Exactly one tab may appear, because a tab inside a name is written as an escape. An
        // empty suite or name is accepted.
        if (tab == std::string_view::npos || text.find('\t', tab + 1) != std::string_view::npos)
            return bad_content(line, "a line must hold a suite and a name, apart by one tab");
        auto suite = decode_field(text.substr(0, tab));
        auto name = decode_field(text.substr(tab + 1));
        if (!suite || !name)
            return bad_content(line, "a malformed escape");
        cases.push_back(FailedCase{std::move(*suite), std::move(*name)});
    }
    return cases;
}

IoResult<std::vector<FailedCase>> load_failed_cases(const std::string& dir) {
    const std::string path = failed_cases_path(dir);
    bool missing = false;
    auto content = read_whole_file(path, missing);
    if (!content)
        return std::move(content).error();
    if (missing)
        return std::vector<FailedCase>{};
    auto cases = decode_failed_cases(content.value());
    if (!cases) {
        IoError error = std::move(cases).error();
        error.message = path + ": " + error.message;
        return error;
    }
    return cases;
}

IoResult<> save_failed_cases(const std::string& dir, const RunSummary& summary) {
    std::vector<FailedCase> cases;
    for (const CaseRecord& record : summary.cases)
        if (counts_as_failure(record, summary.flaky_fails))
            cases.push_back(FailedCase{record.suite, record.name});
    // unique drops only equal neighbours, so the list must be sorted first; a case recorded twice
    // is then stored once.
    std::sort(cases.begin(), cases.end());
    cases.erase(std::unique(cases.begin(), cases.end()), cases.end());

    const std::string folder = dir + "/" + std::string{kFailedCasesFolder};
    // A folder that is already there is fine. Only this last level is created, so `dir` itself
    // must exist.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        return IoError::from_os(errno);
    auto file = ReplacingFile::create(failed_cases_path(dir));
    if (!file)
        return std::move(file).error();
    // The commit comes only after all bytes are written, and a failed write returns before it. A
    // run without failures still saves the header, so the next load finds an empty list.
    HARNESS_TRY(write_all(file.value().fd(), encode_failed_cases(cases)));
    return file.value().commit();
}

}  // namespace harness::runner
