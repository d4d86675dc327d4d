#pragma once

#include <exception>
#include <string>

namespace harness {

// The harness's own fatal failure: thrown by fail() and contained to the case
// like any other exception, with its message as the payload text.
class Failure : public std::exception {
  public:
    explicit Failure(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }

  private:
    std::string message_;
};

// Ends the current case in a fatal failure with the given message.
[[noreturn]] inline void fail(std::string message) {
    throw Failure(std::move(message));
}

// What skip() throws. Deliberately not a std::exception, so that a case's own
// handlers for std::exception let it pass.
struct CaseSkipped {
    std::string reason;
};

// Ends the current case as ignored, with `reason` shown as a declared
// ignore's reason is. Call it on the case's own thread.
[[noreturn]] inline void skip(std::string reason) {
    throw CaseSkipped{std::move(reason)};
}

}  // namespace harness
