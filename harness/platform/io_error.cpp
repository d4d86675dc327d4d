/*
 * Builds I/O errors as values, from an errno number or from a kind and message the harness
 * chooses, and renders them for debugging. One switch reduces an errno to a kind, while the number
 * stays in the error, so codes that share a kind can still be told apart. A zero code means no
 * system number, and the rendering then leaves the code out.
 */
#include "harness/platform/io_error.hpp"

#include <cerrno>
#include <cstring>

namespace harness {

const char* io_error_kind_name(IoErrorKind kind) {
    switch (kind) {
        case IoErrorKind::NotFound:
            return "NotFound";
        case IoErrorKind::PermissionDenied:
            return "PermissionDenied";
        case IoErrorKind::AlreadyExists:
            return "AlreadyExists";
        case IoErrorKind::BrokenPipe:
            return "BrokenPipe";
        case IoErrorKind::WouldBlock:
            return "WouldBlock";
        case IoErrorKind::InvalidInput:
            return "InvalidInput";
        case IoErrorKind::InvalidData:
            return "InvalidData";
        case IoErrorKind::WriteZero:
            return "WriteZero";
        case IoErrorKind::Interrupted:
            return "Interrupted";
        case IoErrorKind::Unsupported:
            return "Unsupported";
        case IoErrorKind::OutOfMemory:
            return "OutOfMemory";
        case IoErrorKind::Other:
            return "Other";
    }
    // Reached only by a value that is no enumerator; without a default in the switch, a compiler
    // can warn about a kind added without a name.
    return "Other";
}

IoErrorKind io_error_kind_from_os(int errno_value) {
    switch (errno_value) {
        case ENOENT:
            return IoErrorKind::NotFound;
        case EACCES:
        case EPERM:
            return IoErrorKind::PermissionDenied;
        case EEXIST:
            return IoErrorKind::AlreadyExists;
        case EPIPE:
            return IoErrorKind::BrokenPipe;
        case EAGAIN:
            return IoErrorKind::WouldBlock;
        case EINVAL:
            return IoErrorKind::InvalidInput;
        case EINTR:
            return IoErrorKind::Interrupted;
        case ENOSYS:
        case EOPNOTSUPP:
            return IoErrorKind::Unsupported;
        case ENOMEM:
            return IoErrorKind::OutOfMemory;
        // No case gives InvalidData or WriteZero, so from_os() never yields them. An unlisted
        // number such as ENOSPC becomes Other.
        default:
            return IoErrorKind::Other;
    }
}

IoError IoError::from_os(int errno_value) {
    char buffer[256];
    // The GNU variant may return a static string instead of filling buffer.
    const char* text = strerror_r(errno_value, buffer, sizeof buffer);
    // The text is copied into the message here, while `buffer` still exists.
    return IoError{errno_value, io_error_kind_from_os(errno_value), text};
}

IoError IoError::custom(IoErrorKind kind, std::string message) {
    return IoError{0, kind, std::move(message)};
}

namespace {

// Quotes a message the way debug descriptions show text: in double quotes,
// with backslash and double quote escaped and every other byte as it is.
std::string quote_escaping_only_quote_and_backslash(const std::string& text) {
    // The text a"b comes out as "a\"b", while a newline stays raw, so the result may span lines.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

std::string IoError::debug_description() const {
    std::string out = "IoError { ";
    if (os_code != 0)
        out += "code: " + std::to_string(os_code) + ", ";
    out += "kind: ";
    out += io_error_kind_name(kind);
    out += ", message: " + quote_escaping_only_quote_and_backslash(message) + " }";
    return out;
}

}  // namespace harness
