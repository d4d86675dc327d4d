#pragma once

#include <exception>
#include <string_view>

#include "harness/text.hpp"

namespace harness {

// The harness's own fatal failure: thrown by fail() and contained to the case
// like any other exception, with its message as the payload text.
class Failure : public std::exception {
  public:
    explicit Failure(std::string_view message) : message_(message) {}
    const char* what() const noexcept override { return message_.c_str(); }
    std::string_view message() const { return message_.view(); }

  private:
    Text message_;
};

// Ends the current case in a fatal failure with the given message.
[[noreturn]] inline void fail(std::string_view message) {
    throw Failure(message);
}

// What skip() throws. Deliberately not a std::exception, so that a case's own
// handlers for std::exception let it pass.
struct CaseSkipped {
    Text reason;
};

// Ends the current case as ignored, with `reason` shown as a declared
// ignore's reason is. Call it on the case's own thread.
[[noreturn]] inline void skip(std::string_view reason) {
    throw CaseSkipped{Text{reason}};
}

}  // namespace harness
