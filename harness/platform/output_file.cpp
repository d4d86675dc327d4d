#include "harness/platform/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace harness {

IoResult<> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return IoError::from_os(errno);
        }
        if (written == 0) {
            return IoError::custom(IoErrorKind::WriteZero, "failed to write whole buffer");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

IoResult<OutputFile> OutputFile::create(const std::string& path) {
    int fd;
    // Non-blocking, so that a FIFO without a reader fails at once (ENXIO)
    // instead of waiting forever; writes then block again as usual.
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return IoError::from_os(errno);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int error = errno;
        ::close(fd);
        return IoError::from_os(error);
    }
    return OutputFile{fd};
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

IoResult<> OutputFile::write_all(std::string_view bytes) {
    return harness::write_all(fd_, bytes);
}

}  // namespace harness
