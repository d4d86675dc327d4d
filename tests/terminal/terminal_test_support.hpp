#pragma once

// Helpers shared by the terminal tests: an environment guard, a temporary
// directory, and a builder for compiled descriptions byte by byte.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harness::terminal_test {

// Sets or unsets environment variables for the life of the guard and restores
// the previous values afterwards.
class EnvGuard {
  public:
    EnvGuard() = default;
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

    EnvGuard& set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
        return *this;
    }

    EnvGuard& unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
        return *this;
    }

  private:
    void remember(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "terminfo-test-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

    // Writes `bytes` to the relative path, creating the directories on the way.
    std::string write(const std::string& relative, const std::string& bytes) const {
        const auto full = path_ / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << bytes;
        return full.string();
    }

  private:
    std::filesystem::path path_;
};

// Builds a compiled description byte by byte. The section sizes of the header
// follow the content unless an override is set, so that tests can announce
// sizes that do not match.
struct DescriptionBytes {
    std::uint16_t magic = 0432;
    std::string names = "test|a test terminal";
    std::vector<std::uint8_t> booleans;
    std::vector<std::int64_t> numbers;  // written as 16 or 32 bits by the magic
    std::vector<std::uint16_t> offsets;
    std::string table;
    std::string trailer;  // bytes after the string table (an extended section)

    std::optional<std::int16_t> names_size;
    std::optional<std::int16_t> boolean_count;
    std::optional<std::int16_t> number_count;
    std::optional<std::int16_t> string_count;
    std::optional<std::int16_t> table_size;

    DescriptionBytes& flag(std::size_t index, std::uint8_t value = 1) {
        if (booleans.size() <= index)
            booleans.resize(index + 1, 0);
        booleans[index] = value;
        return *this;
    }

    DescriptionBytes& number(std::size_t index, std::int64_t value) {
        if (numbers.size() <= index)
            numbers.resize(index + 1, -1);
        numbers[index] = value;
        return *this;
    }

    DescriptionBytes& offset(std::size_t index, std::uint16_t value) {
        if (offsets.size() <= index)
            offsets.resize(index + 1, 0xFFFF);
        offsets[index] = value;
        return *this;
    }

    // Appends the value and its NUL to the table and points the entry at it.
    DescriptionBytes& string(std::size_t index, const std::string& value) {
        offset(index, static_cast<std::uint16_t>(table.size()));
        table += value;
        table += '\0';
        return *this;
    }

    std::string build() const {
        std::string out;
        const auto put16 = [&](std::int64_t value) {
            const auto bits = static_cast<std::uint16_t>(value);
            out += static_cast<char>(bits & 0xFF);
            out += static_cast<char>(bits >> 8);
        };
        const auto put32 = [&](std::int64_t value) {
            const auto bits = static_cast<std::uint32_t>(value);
            put16(bits & 0xFFFF);
            put16(bits >> 16);
        };
        const auto size_or = [](std::optional<std::int16_t> forced, std::size_t actual) {
            return forced ? static_cast<std::int64_t>(*forced) : static_cast<std::int64_t>(actual);
        };
        put16(magic);
        put16(size_or(names_size, names.size() + 1));
        put16(size_or(boolean_count, booleans.size()));
        put16(size_or(number_count, numbers.size()));
        put16(size_or(string_count, offsets.size()));
        put16(size_or(table_size, table.size()));
        out += names;
        out += '\0';
        for (std::uint8_t b : booleans)
            out += static_cast<char>(b);
        if (out.size() % 2 != 0)
            out += '\0';
        for (std::int64_t n : numbers) {
            if (magic == 01036) {
                put32(n);
            } else {
                put16(n);
            }
        }
        for (std::uint16_t o : offsets)
            put16(o);
        out += table;
        out += trailer;
        return out;
    }
};

// Runs a shell command, answering whether it exited with status 0.
inline bool run_command(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Whether the terminfo compiler `tic` is installed.
inline bool have_tic() {
    return run_command("command -v tic >/dev/null 2>&1");
}

// Compiles terminfo source text with tic into the directory tree `directory`.
inline bool compile_with_tic(const std::string& directory, const std::string& source,
                             const std::string& options = "") {
    const std::string source_path = directory + "/source.ti";
    std::ofstream(source_path, std::ios::binary) << source;
    return run_command("tic " + options + " -o '" + directory + "' '" + source_path +
                       "' >/dev/null 2>&1");
}

}  // namespace harness::terminal_test
