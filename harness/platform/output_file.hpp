#pragma once

#include <string>
#include <string_view>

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

}  // namespace harness
