#include "harness/runner/failed_cases_store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace harness::runner {

namespace {

// Each entry is the suite and the name, each followed by a NUL byte, so any
// bytes but NUL survive.
std::string folder_of(const std::string& directory) {
    return directory + "/.harness-run";
}

std::string file_of(const std::string& directory) {
    return folder_of(directory) + "/failed-cases";
}

}  // namespace

std::vector<FailedCase> load_failed_cases(const std::string& directory) {
    std::ifstream in{file_of(directory), std::ios::binary};
    const std::string bytes{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    std::vector<FailedCase> failed;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t suite_end = bytes.find('\0', at);
        if (suite_end == std::string::npos)
            break;
        const std::size_t name_end = bytes.find('\0', suite_end + 1);
        if (name_end == std::string::npos)
            break;
        failed.push_back({bytes.substr(at, suite_end - at),
                          bytes.substr(suite_end + 1, name_end - suite_end - 1)});
        at = name_end + 1;
    }
    return failed;
}

IoResult<> save_failed_cases(const std::string& directory, const std::vector<FailedCase>& failed) {
    if (failed.empty()) {
        if (std::remove(file_of(directory).c_str()) != 0 && errno != ENOENT)
            return IoError::from_os(errno);
        return {};
    }
    if (::mkdir(folder_of(directory).c_str(), 0777) != 0 && errno != EEXIST)
        return IoError::from_os(errno);
    std::string bytes;
    for (const FailedCase& one : failed) {
        bytes += one.suite;
        bytes.push_back('\0');
        bytes += one.name;
        bytes.push_back('\0');
    }
    std::ofstream out{file_of(directory), std::ios::binary | std::ios::trunc};
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        return IoError::custom(IoErrorKind::Other, "cannot write " + file_of(directory));
    return {};
}

}  // namespace harness::runner
