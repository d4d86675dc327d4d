/*
 * Small text and file helpers for the README's examples: trimming, splitting, number parsing,
 * temporary files, display width and upper-casing. The functions keep no state between calls; an
 * environment variable can change how trim() behaves. Text is handled as UTF-8 bytes, and
 * display_width() alone decodes it into code points. Bad numbers and failed reads or writes are
 * reported by exceptions.
 */
#include "text/text.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace text {

namespace {

// Four ASCII characters count as blank. The test does not use the locale, so bytes of a multi-byte
// character are not mistaken for blanks.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The README shows the failure of a trim that keeps leading blanks; with
// README_TEXT_BROKEN_TRIM set, this one has that fault, so that the check can
// produce the failure the README shows.
bool broken_trim() {
    // Asks whether the variable exists, so setting it to 0 switches the fault on as well. It is
    // looked up at each trim().
    return std::getenv("README_TEXT_BROKEN_TRIM") != nullptr;
}

// The code point at `text[at]` and its length in bytes (1 for a stray byte).
std::uint32_t decode(std::string_view text, std::size_t at, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte tells the length: 0xC0 and up two bytes, 0xE0 three, 0xF0 four. A continuation
    // byte, 0x80 to 0xBF, found in this place counts as a single stray byte.
    length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the text is taken one byte at a time, so the loop below
    // cannot read past the end.
    if (at + length > text.size())
        length = 1;
    if (length == 1)
        return lead;
    // Drops the length bits of the lead byte, then each further byte adds six bits. For E2 82 AC
    // the mask is 0x0F: 2 becomes 0x82, then 0x20AC.
    std::uint32_t code = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i)
        code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
    return code;
}

bool is_wide(std::uint32_t code) {
    return (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
           (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
           (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
           (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x1F300 && code <= 0x1F64F) ||
           (code >= 0x20000 && code <= 0x3FFFD);
}

}  // namespace

std::string trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    if (!broken_trim()) {
        while (begin < end && is_blank(text[begin]))
            ++begin;
    }
    // Stops at begin, so a text of blanks alone gives an empty string instead of running below
    // zero.
    while (end > begin && is_blank(text[end - 1]))
        --end;
    return std::string{text.substr(begin, end - begin)};
}

// Gives one part more than there are separators: "a,,b" split at a comma gives "a", an empty part
// and "b". The parts are copies and do not depend on the input staying alive.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        parts.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.emplace_back(text.substr(start));
    return parts;
}

int parse(std::string_view text) {
    // Nine digits reach at most 999999999, which fits a 32-bit int, so the loop needs no overflow
    // check. Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9)
        throw std::invalid_argument("bad input");
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            throw std::invalid_argument("bad input");
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string make_temp_dir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (unsigned attempt = 0;; ++attempt) {
        std::ostringstream name;
        name << "text-" << ::getpid() << '-' << attempt;
        const std::filesystem::path path = base / name.str();
        // False means the name is already taken, and the next attempt number is tried. Other
        // failures throw, so an unwritable directory does not loop for ever.
        if (std::filesystem::create_directory(path))
            return path.string();
    }
}

void remove_all(const std::string& path) {
    std::filesystem::remove_all(path);
}

void save(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Flushing first brings buffered write errors to light before the check; a file that failed to
    // open is caught here too.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

std::string load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

std::size_t display_width(std::string_view text) {
    std::size_t columns = 0;
    // decode() sets length in the body before the step adds it. It is at least 1, so the loop
    // moves on even over malformed bytes.
    for (std::size_t at = 0, length = 0; at < text.size(); at += length)
        columns += is_wide(decode(text, at, length)) ? 2 : 1;
    return columns;
}

bool has_locale(std::string_view) {
    return false;
}

std::string upper(std::string_view text, std::string_view) {
    std::string result;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Sharp s takes two bytes, hence the extra step past the second one. Near the end substr()
        // returns a shorter piece, which simply does not match.
        if (text.substr(at, 2) == "\xc3\x9f") {  // sharp s
            result += "SS";
            ++at;
        } else {
            const char c = text[at];
            // Changes ASCII letters alone; other bytes are copied as they are, which keeps
            // multi-byte characters whole.
            result += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    return result;
}

Index fetch_index() {
    return {};
}

}  // namespace text
