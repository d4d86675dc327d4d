/*
 * Finds the compiled description of the terminal named in the environment and parses it. The name
 * is turned into two relative paths, which are tried in each database directory in order, and the
 * first existing path is opened, read within a size limit and handed to the parser. Each step
 * signals failure with an empty optional and no reason. A file that exists but is rejected does
 * not send the search on to later directories; only the built-in mintty description is considered
 * after that.
 */
#include "harness/terminal/terminal_loader.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "harness/platform/environment.hpp"
#include "harness/platform/environment_names.hpp"
#include "harness/platform/utf8.hpp"
#include "harness/terminal/compiled_description.hpp"
#include "harness/terminal/mintty_fallback.hpp"

namespace harness {

namespace {

constexpr const char* kSystemDirectory = "/usr/share/terminfo";

// The home directory from the password database entry of the real user.
std::optional<std::string> password_database_home() {
    // sysconf returns -1 when it has no suggestion, so a fixed starting size is used then.
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : 4096;
    for (;;) {
        std::string buffer(size, '\0');
        passwd entry{};
        passwd* found = nullptr;
        const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small. Doubling stops once the size reaches 1 MiB, after
        // which the same error falls through to the failure below.
        if (rc == ERANGE && size < 1024 * 1024) {
            size *= 2;
            continue;
        }
        // A user without an entry is reported as rc 0 with a null result, so both must be checked.
        if (rc != 0 || found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] == '\0') {
            return std::nullopt;
        }
        // pw_dir points into the local buffer, so the text is copied before the buffer goes away.
        return std::string(entry.pw_dir);
    }
}

std::optional<std::string> home_directory() {
    // An empty HOME counts as unset and falls back to the password database.
    if (auto home = read_environment_bytes(kHomeVar); home && !home->empty())
        return home;
    return password_database_home();
}

std::string join(std::string_view directory, std::string_view name) {
    std::string path(directory);
    // Avoids a doubled slash, and keeps an empty directory from turning the name into a path from
    // the root.
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    return path;
}

// Whether a status query succeeds for the path, following symbolic links: a
// link that leads nowhere does not count as existing.
bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// The first character of `text` as its UTF-8 bytes and its code point.
struct FirstCharacter {
    std::string_view bytes;
    std::uint32_t code_point;
};

std::optional<FirstCharacter> first_character(std::string_view text) {
    const std::size_t length = utf8_sequence_length(text);
    if (length == 0)
        return std::nullopt;
    const std::string_view bytes = text.substr(0, length);
    const auto lead = static_cast<unsigned char>(bytes[0]);
    // For a two-byte sequence the mask is 0x7F >> 2 = 0x1F. The bytes C3 A9 give 3 from the lead,
    // then 3 << 6 | 0x29 = 233 (0xE9).
    std::uint32_t code_point =
        length == 1 ? lead : lead & (0x7Fu >> length);  // payload bits of the lead byte
    for (std::size_t i = 1; i < length; ++i) {
        code_point = code_point << 6 | (static_cast<unsigned char>(bytes[i]) & 0x3Fu);
    }
    return FirstCharacter{bytes, code_point};
}

std::string lowercase_hex(std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // The body runs once even for 0, giving "0". There is no padding or prefix: 'x' is 120 and
    // gives "78".
    do {
        out.insert(out.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value != 0);
    return out;
}

// The whole content of an open descriptor, if it is a regular file of at
// most kMaxDescriptionFileSize bytes.
std::optional<std::string> read_regular_file(int fd) {
    struct stat status {};
    // Tests the open descriptor, not the path, so the object checked is the one that is read.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal is repeated, not treated as a failure.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Checked after each chunk, so a file that grows while being read can't pass the limit by
        // more than one buffer. Exactly the limit is accepted.
        if (bytes.size() > kMaxDescriptionFileSize)
            return std::nullopt;
    }
}

}  // namespace

std::vector<std::string> terminfo_directories() {
    std::vector<std::string> directories;
    // Goes first whichever list follows. An empty value would be listed too, but stat fails on an
    // empty path, so the search skips it.
    if (auto terminfo = read_environment_bytes(kTerminfoVar))
        directories.push_back(std::move(*terminfo));

    // When set, this list replaces the home and standard directories instead of adding to them.
    if (const auto dirs = read_environment_text(kTerminfoDirsVar)) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t colon = dirs->find(':', start);
            const std::string piece =
                dirs->substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            // An empty piece stands for the system directory: "/a::/b" gives /a,
            // /usr/share/terminfo and /b.
            directories.push_back(piece.empty() ? kSystemDirectory : piece);
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
        return directories;
    }

    if (const auto home = home_directory())
        directories.push_back(join(*home, ".terminfo"));
    directories.emplace_back("/etc/terminfo");
    directories.emplace_back("/lib/terminfo");
    directories.emplace_back(kSystemDirectory);
    directories.emplace_back("/boot/system/data/terminfo");
    return directories;
}

std::optional<std::string> find_description_file(std::string_view term) {
    // A name that is a path or a path step would leave the database
    // directories; such a name has no description.
    if (term.find('/') != std::string_view::npos || term == "." || term == "..")
        return std::nullopt;
    const auto first = first_character(term);
    if (!first)
        return std::nullopt;
    const std::string by_character = join(first->bytes, term);
    // For "xterm" the two candidates are "x/xterm" and "78/xterm".
    const std::string by_hex = join(lowercase_hex(first->code_point), term);
    for (const std::string& directory : terminfo_directories()) {
        if (!exists(directory))
            continue;
        // Both layouts are tried in one directory before the next, so directory order outranks
        // layout.
        for (const std::string* candidate : {&by_character, &by_hex}) {
            std::string path = join(directory, *candidate);
            if (exists(path))
                return path;
        }
    }
    return std::nullopt;
}

std::optional<TerminalDescription> read_description_file(const std::string& path) {
    // Non-blocking, so that a FIFO or device in the database cannot hang the
    // open; such objects are then refused as not regular files.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // The content is held in memory before the descriptor is closed, and the close precedes the
    // returns below, so none of them leaks it.
    const std::optional<std::string> bytes = read_regular_file(fd);
    ::close(fd);
    if (!bytes)
        return std::nullopt;
    auto result = read_compiled_description(*bytes);
    if (!result)
        return std::nullopt;
    return std::move(result).value();
}

std::optional<TerminalDescription> load_terminal_description() {
    // Without TERM nothing is loaded, not even the mintty fallback.
    const auto term = read_environment_text(kTermVar);
    if (!term)
        return std::nullopt;
    // A missing file and an unreadable or rejected one both continue to the fallback check.
    if (const auto path = find_description_file(*term)) {
        if (auto description = read_description_file(*path))
            return description;
    }
    // An unset variable is an empty optional, which compares unequal to the name.
    if (read_environment_text(kMsysConsoleVar) == "mintty.exe")
        return mintty_fallback_description();
    return std::nullopt;
}

}  // namespace harness
