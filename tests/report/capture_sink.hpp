#pragma once

// An anonymous in-memory file that report writers can write to through a real
// ReportSink and that tests read back afterwards.

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>

// Kept in the global namespace so tests in any namespace find it by its plain
// name.
class CapturedFd {
  public:
    CapturedFd() : fd_(::memfd_create("captured_report", MFD_CLOEXEC)) {
        if (fd_ < 0)
            throw std::runtime_error("memfd_create failed");
    }
    CapturedFd(const CapturedFd&) = delete;
    CapturedFd& operator=(const CapturedFd&) = delete;
    CapturedFd(CapturedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    CapturedFd& operator=(CapturedFd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~CapturedFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    int fd() const { return fd_; }

    // Everything written so far, from the first byte (independent of the
    // descriptor's current offset).
    std::string contents() const {
        std::string out;
        char buffer[4096];
        off_t offset = 0;
        for (;;) {
            const ssize_t got = ::pread(fd_, buffer, sizeof buffer, offset);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw std::runtime_error("pread failed");
            }
            if (got == 0)
                return out;
            out.append(buffer, static_cast<std::size_t>(got));
            offset += got;
        }
    }

  private:
    int fd_;
};
