/*
 * Gives a report test a folder of its own, plain file reads and writes, and a shell call that
 * collects a command's output and exit status. A test lets a reporter write into the folder and
 * then has a Python script read the file before the folder goes away.
 */
#pragma once

// A scratch folder for the runner's report files and a way to run the
// checking scripts beside these tests.

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace harness::runner::test {

class ScratchDir {
  public:
    ScratchDir() {
        // mkdtemp needs the six trailing X characters and overwrites them in place, so the pattern
        // must be a writable string.
        std::string pattern = std::filesystem::temp_directory_path() / "runner-report-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path_ = pattern;
    }
    // A copy would remove the same folder a second time, perhaps while the other is in use.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    std::string str() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// A file that can't be opened reads as an empty string.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct CommandResult {
    // Stays -1 when the command could not be started or was ended by a signal.
    int status = -1;
    std::string output;  // standard output and standard error
};

inline CommandResult run_command(const std::string& command) {
    CommandResult result;
    if (FILE* child = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        // Reads to the end before pclose, so a child with much output is not cut off.
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
            result.output.append(buffer, got);
        const int status = ::pclose(child);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return result;
}

// A script of this folder, run by python3 on the file.
inline CommandResult run_script(const std::string& script, const std::string& file) {
    // The quotes keep a path with spaces as one argument.
    return run_command("python3 '" HARNESS_SOURCE_DIR "/tests/runner/" + script + "' '" + file +
                       "'");
}

}  // namespace harness::runner::test
