#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "harness/platform/io_error.hpp"

namespace harness {

// Writes every byte to the descriptor: retries when a signal interrupts the
// write, and fails with "failed to write whole buffer" (WriteZero) when a
// write accepts no bytes. EPIPE is an error like any other (the harness
// ignores SIGPIPE).
IoResult<> write_all(int fd, std::string_view bytes);

// A file opened for writing, closed when the object goes.
class OutputFile {
  public:
    // Creates the file if missing, truncates it if present; mode 0666 before
    // the process's file-creation mask.
    static IoResult<OutputFile> create(const std::string& path);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    IoResult<> write_all(std::string_view bytes);
    int fd() const { return fd_; }

  private:
    explicit OutputFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A report file that readers only ever see complete. It is written under a
// name of its own in the same folder (an unnamed file where the system has
// them, so a process that ends early leaves nothing behind) and renamed into
// place by commit(); any file already at the path is removed at creation, so
// a run that ends before commit() leaves no file rather than an old report.
// A file dropped without commit() is removed. A path that names something
// other than a regular file (a FIFO, a terminal) is written directly, as
// such a reader expects.
class ReplacingFile {
  public:
    static IoResult<ReplacingFile> create(const std::string& path);

    ReplacingFile(ReplacingFile&& other) noexcept;
    ReplacingFile& operator=(ReplacingFile&&) = delete;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    int fd() const { return fd_; }
    // Puts the complete file in place. Only the first call does anything.
    IoResult<> commit();

  private:
    enum class Mode { Unnamed, Named, Direct };
    ReplacingFile(int fd, Mode mode, std::string target, std::string temporary)
        : fd_(fd), mode_(mode), target_(std::move(target)), temporary_(std::move(temporary)) {}

    int fd_ = -1;
    Mode mode_ = Mode::Direct;
    std::string target_;
    // The temporary name (Named mode) while the file is not in place.
    std::string temporary_;
    bool done_ = false;
};

// Whether two paths name the same file: the same device and inode when both
// exist, otherwise the same absolute path once ".", ".." and the symbolic
// links of the part that exists are resolved.
bool same_file(const std::string& a, const std::string& b);

}  // namespace harness
