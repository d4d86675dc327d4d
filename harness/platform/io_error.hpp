#pragma once

#include <string>
#include <utility>
#include <variant>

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
class [[nodiscard]] IoResult {
  public:
    IoResult() requires std::is_same_v<T, std::monostate> : state_(std::in_place_index<0>) {}
    IoResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    IoResult(IoError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }

    const IoError& error() const& { return std::get<1>(state_); }
    IoError&& error() && { return std::get<1>(std::move(state_)); }

  private:
    std::variant<T, IoError> state_;
};

}  // namespace harness

// Propagates the error of an expression that yields an IoResult.
#define HARNESS_TRY_IO(expr)                                  \
    do {                                                      \
        auto harness_try_io_result_ = (expr);                 \
        if (!harness_try_io_result_.ok())                     \
            return std::move(harness_try_io_result_).error(); \
    } while (false)
