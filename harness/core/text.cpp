/*
 * Keeps characters in a buffer that is either null with size zero or a NUL-terminated heap block,
 * so assignment works by building or swapping whole buffers.
 */
#include "harness/text.hpp"

#include <cstring>
#include <ostream>
#include <utility>

namespace harness {

namespace {

// A fresh NUL-terminated copy of `size` characters at `text`, or nullptr
// for none.
char* copy_of(const char* text, std::size_t size) {
    if (size == 0)
        return nullptr;
    char* data = new char[size + 1];
    std::memcpy(data, text, size);
    data[size] = '\0';
    return data;
}

}  // namespace

Text::Text(std::string_view text) : data_(copy_of(text.data(), text.size())), size_(text.size()) {}

Text& Text::operator=(const Text& other) {
    // The copy is built first, so this text is unchanged if that throws; the swap then passes the
    // old buffer to the temporary, which frees it.
    if (this != &other)
        *this = Text{other};
    return *this;
}

Text& Text::operator=(Text&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
}

Text::~Text() {
    delete[] data_;
}

Text& Text::operator+=(std::string_view more) {
    if (more.empty())
        return *this;
    char* data = new char[size_ + more.size() + 1];
    if (size_ != 0)
        std::memcpy(data, data_, size_);
    std::memcpy(data + size_, more.data(), more.size());
    size_ += more.size();
    data[size_] = '\0';
    // Freed only now, since more may view this text's own characters.
    delete[] data_;
    data_ = data;
    return *this;
}

std::ostream& operator<<(std::ostream& out, const Text& text) {
    return out << text.view();
}

}  // namespace harness
