#pragma once

#include <cstdint>
#include <string_view>

#include "harness/platform/io_error.hpp"
#include "harness/terminal/terminal_colour.hpp"
#include "harness/terminal/terminal_description.hpp"

namespace harness {

// Standard output (or another descriptor) plus a loaded terminal description:
// writes bytes unchanged and turns colour requests into the sequences the
// description prescribes.
class TerminalSink {
  public:
    explicit TerminalSink(TerminalDescription description, int fd = 1);

    IoResult<> write(std::string_view bytes);
    IoResult<> flush();

    // Writes the "setaf" sequence for the colour when the terminal has it and
    // the colour is below colour_count(); answers whether anything was written.
    IoResult<bool> set_foreground(TerminalColour colour);
    // Writes the first of "sgr0", "sgr", "op" that the description has.
    IoResult<bool> reset_attributes();

    // "colors" when the description has both "setaf" and "setab", else 0.
    std::uint32_t colour_count() const { return colour_count_; }
    const TerminalDescription& description() const { return description_; }

  private:
    TerminalDescription description_;
    int fd_;
    std::uint32_t colour_count_;
};

}  // namespace harness
