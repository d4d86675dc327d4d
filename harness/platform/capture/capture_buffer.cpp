#include "harness/platform/capture/capture_buffer.hpp"

namespace harness {

bool CaptureBuffer::append(std::string_view bytes) {
    const MutexLock lock(mutex_);
    if (closed_)
        return false;
    bytes_.append(bytes);
    return true;
}

std::string CaptureBuffer::contents() const {
    const MutexLock lock(mutex_);
    return bytes_.copy();
}

std::string CaptureBuffer::take() {
    const MutexLock lock(mutex_);
    closed_ = true;
    return bytes_.take(kTakenSpare);
}

bool CaptureBuffer::closed() const {
    const MutexLock lock(mutex_);
    return closed_;
}

void CaptureBuffer::write_to(int fd) const {
    const MutexLock lock(mutex_);
    (void)bytes_.write_to(fd);
}

void CaptureBuffer::write_while_crashing(int fd) const noexcept {
    // The lock, once taken, stays taken: the process is ending, and no
    // thread may change the bytes under the reports that follow.
    (void)mutex_.lock_within_bounds();
    mutex_.assume_held();  // or read without it: the process is ending
    bytes_.write_raw_to(fd);
}

bool CaptureBuffer::write_to_unless_busy(int fd) const noexcept {
    // Another thread of the case may be appending at this moment.
    if (!mutex_.lock_within_bounds())
        return false;
    mutex_.assume_held();  // a bounded wait: may be taken against the order
    bytes_.write_raw_to(fd);
    mutex_.unlock();
    return true;
}

}  // namespace harness
