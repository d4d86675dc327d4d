#pragma once

// CapturedFd: an anonymous in-memory file that report writers can write to through a real
// ReportSink and that tests read back afterwards.

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

// A packet socket pair: every write to fd() arrives as one packet, so tests
// can tell how a writer split its output into writes.
class CapturedWrites {
  public:
    CapturedWrites() {
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_) != 0)
            throw std::runtime_error("socketpair failed");
    }
    CapturedWrites(const CapturedWrites&) = delete;
    CapturedWrites& operator=(const CapturedWrites&) = delete;
    ~CapturedWrites() {
        for (int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }

    int fd() const { return fds_[0]; }

    // Closes the writing end and returns every write made to it, in order.
    std::vector<std::string> writes() {
        if (fds_[0] >= 0)
            ::close(std::exchange(fds_[0], -1));
        std::vector<std::string> packets;
        char buffer[65536];
        for (ssize_t got; (got = ::recv(fds_[1], buffer, sizeof buffer, 0)) > 0;)
            packets.emplace_back(buffer, static_cast<std::size_t>(got));
        return packets;
    }

  private:
    int fds_[2] = {-1, -1};
};
