#pragma once

// Test helper: sends what a descriptor receives into an in-memory file for a
// while, then hands back the bytes.
//
// Uncaptured case output to a descriptor that is not a terminal waits in the
// standard streams' block until something writes it out; finish() writes it
// out first (as the end of a case or of the process would), so that it
// returns every line completed while the redirection stood. peek() does not.

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "harness/platform/capture/capture.hpp"

namespace harness::testing {

class FdRedirect {
  public:
    explicit FdRedirect(int fd) : fd_(fd) {
        file_ = ::memfd_create("fd_redirect", 0);
        saved_ = ::dup(fd_);
        ::dup2(file_, fd_);
    }
    FdRedirect(const FdRedirect&) = delete;
    FdRedirect& operator=(const FdRedirect&) = delete;
    ~FdRedirect() { (void)finish(); }

    // What the descriptor received so far, without writing anything out.
    std::string peek() const {
        std::string bytes;
        char buffer[4096];
        off_t offset = 0;
        for (;;) {
            const ssize_t n = ::pread(file_, buffer, sizeof buffer, offset);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(n));
            offset += n;
        }
        return bytes;
    }

    // Puts the descriptor back and returns everything it received.
    std::string finish() {
        if (saved_ < 0)
            return bytes_;
        harness::flush_standard_streams();
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
        bytes_ = peek();
        ::close(file_);
        return bytes_;
    }

  private:
    int fd_;
    int file_ = -1;
    int saved_ = -1;
    std::string bytes_;
};

}  // namespace harness::testing
