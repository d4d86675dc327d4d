#pragma once

// The owned text the public functions hand back.
//
// Bodies: harness/core/text.cpp

#include <cstddef>
#include <iosfwd>
#include <string_view>

namespace harness {

// An owned piece of text: what the harness's public functions hand back
// (failure messages, the text of a checked value). It converts to
// std::string_view, so `std::string{text}` and comparisons with strings
// work; keeping std::string out of the public headers keeps a suite's
// sources quick to compile.
class Text {
  public:
    Text() noexcept = default;
    Text(std::string_view text);
    Text(const char* text) : Text(std::string_view{text}) {}
    Text(const Text& other) : Text(other.view()) {}
    Text(Text&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    Text& operator=(const Text& other);
    Text& operator=(Text&& other) noexcept;
    ~Text();

    std::string_view view() const noexcept { return {c_str(), size_}; }
    operator std::string_view() const noexcept { return view(); }
    // The text followed by a NUL; "" when empty.
    const char* c_str() const noexcept { return data_ != nullptr ? data_ : ""; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    Text& operator+=(std::string_view more);

    friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const Text& a, const char* b) noexcept {
        return a.view() == std::string_view{b};
    }

  private:
    char* data_ = nullptr;  // size_ characters and a NUL, or nullptr when empty
    std::size_t size_ = 0;
};

std::ostream& operator<<(std::ostream& out, const Text& text);

}  // namespace harness
