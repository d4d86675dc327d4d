/*
 * Writes byte ranges to descriptors and puts report files in place by renaming a finished
 * temporary over the target. Creation picks one of three ways to write (straight to the path, to
 * an unnamed file, or to a hidden named one), and that mode decides what commit and the destructor
 * must do later. Callers write through the descriptor in between, then commit. A descriptor of -1
 * marks an object that owns nothing, and a done flag keeps the destructor from removing a name
 * that commit has dealt with.
 */
#include "harness/platform/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace harness {

IoResult<> write_all(int fd, std::string_view bytes) {
    // A write may accept only part of the data: if 4 of 10 bytes go out, the view shrinks to the
    // other 6 and the loop goes on. An empty view succeeds without a system call.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return IoError::from_os(errno);
        }
        // Zero bytes accepted would leave the view unchanged and the loop spinning, so it ends as
        // an error.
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
        // Saved first because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        return IoError::from_os(error);
    }
    return OutputFile{fd};
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    // Without this check a self-move would close the descriptor and then keep its stale number.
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

namespace {

int open_retrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The folder of a path ("." for a bare name) and its last component.
std::pair<std::string, std::string> split_path(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    // The root keeps its slash: "/r.xml" gives "/" and "r.xml", while "out/r.xml" gives "out" and
    // "r.xml".
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A name in the target's folder that no other writer uses: the target's
// name, hidden, with this process's id and a counter.
std::string temporary_name(const std::string& target) {
    // The process id separates processes, the atomic counter threads and repeated calls: target
    // "out/r.xml" in process 42 first gives "out/.r.xml.tmp-42-0".
    static std::atomic<unsigned> counter{0};
    const auto [folder, base] = split_path(target);
    return folder + "/." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

}  // namespace

IoResult<ReplacingFile> ReplacingFile::create(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        auto direct = OutputFile::create(path);
        if (!direct)
            return std::move(direct).error();
        OutputFile file = std::move(direct).value();
        // `file` closes its own descriptor on return, so the result holds a duplicate.
        const int fd = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return IoError::from_os(errno);
        return ReplacingFile{fd, Mode::Direct, path, {}};
    }
    // A symbolic link keeps pointing where it did: the file it names is the
    // one replaced.
    std::string target = path;
    // realpath() yields null when the path does not resolve, as for a file not there yet; the path
    // then stays as given.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    // A report left by an earlier run must not pass for this run's.
    if (::unlink(target.c_str()) != 0 && errno != ENOENT)
        return IoError::from_os(errno);

    const std::string folder = split_path(target).first;
    // commit() names an unnamed file through /proc/self/fd, so without that folder a named
    // temporary is used from the start.
    if (::access("/proc/self/fd", X_OK) == 0) {
        const int fd = open_retrying(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0)
            return ReplacingFile{fd, Mode::Unnamed, std::move(target), {}};
        // These errors mean unnamed files are not supported here and lead to the named way; others
        // are reported.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return IoError::from_os(errno);
    }
    for (;;) {
        std::string temporary = temporary_name(target);
        const int fd =
            open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return ReplacingFile{fd, Mode::Named, std::move(target), std::move(temporary)};
        // O_EXCL refuses a name already taken, and the next round tries a new counter value.
        if (errno != EEXIST)
            return IoError::from_os(errno);
    }
}

// The source is left marked done, so its destructor neither closes the descriptor nor unlinks the
// temporary.
ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      mode_(other.mode_),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      done_(std::exchange(other.done_, true)) {}

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0)
        ::close(fd_);
    // An unnamed file has no name to remove; closing it is enough.
    if (!done_ && mode_ == Mode::Named)
        (void)::unlink(temporary_.c_str());
}

IoResult<> ReplacingFile::commit() {
    if (std::exchange(done_, true) || mode_ == Mode::Direct)
        return {};
    if (mode_ == Mode::Unnamed) {
        // Give the unnamed file a temporary name first: rename, unlike a
        // link, replaces a file that appeared at the target meanwhile.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (;;) {
            std::string temporary = temporary_name(target_);
            // The /proc entry is a symbolic link, so it must be followed to link the open file
            // itself.
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) ==
                0) {
                temporary_ = std::move(temporary);
                break;
            }
            if (errno != EEXIST)
                return IoError::from_os(errno);
        }
    }
    // Both modes arrive here with `temporary_` set, in the target's own folder, since rename
    // cannot cross file systems.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        (void)::unlink(temporary_.c_str());
        return IoError::from_os(error);
    }
    return {};
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    // Device and inode also match for hard links, which comparing paths would miss.
    if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    std::error_code error;
    const std::filesystem::path absolute_a =
        std::filesystem::weakly_canonical(std::filesystem::absolute(a, error), error);
    if (error)
        return a == b;
    const std::filesystem::path absolute_b =
        std::filesystem::weakly_canonical(std::filesystem::absolute(b, error), error);
    if (error)
        return a == b;
    return absolute_a == absolute_b;
}

}  // namespace harness
