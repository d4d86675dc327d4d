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

}  // namespace harness
