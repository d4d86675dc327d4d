#pragma once

#include <string>
#include <utility>
#include <variant>

#include "harness/platform/result.hpp"

namespace harness {

// What went wrong with an I/O operation, independent of the OS error number.
enum class IoErrorKind {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    BrokenPipe,
    WouldBlock,
    InvalidInput,
    InvalidData,
    WriteZero,
    Interrupted,
    Unsupported,
    OutOfMemory,
    Other,
};

// The name of a kind as debug descriptions show it, e.g. "BrokenPipe".
const char* io_error_kind_name(IoErrorKind kind);

// An I/O failure as a value. `os_code` is the errno value for operating
// system errors and 0 for errors the harness raises itself.
struct IoError {
    int os_code = 0;
    IoErrorKind kind = IoErrorKind::Other;
    std::string message;

    // An error from the operating system: kind and message follow from errno.
    static IoError from_os(int errno_value);
    // An error the harness raises itself, without an OS error number.
    static IoError custom(IoErrorKind kind, std::string message);

    // Structured rendering that shows code (when any), kind and message, e.g.
    // `IoError { code: 32, kind: BrokenPipe, message: "Broken pipe" }`.
    std::string debug_description() const;

    friend bool operator==(const IoError&, const IoError&) = default;
};

// Maps an errno value to its kind.
IoErrorKind io_error_kind_from_os(int errno_value);

// The result of an operation that can fail with an I/O error. `IoResult<>`
// carries no value on success.
template <class T = std::monostate>
using IoResult = Result<T, IoError>;

}  // namespace harness
