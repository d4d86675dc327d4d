#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "harness/platform/io_error.hpp"
#include "harness/terminal/terminal_sink.hpp"

namespace harness {

// Standard output without colour support.
class PlainSink {
  public:
    explicit PlainSink(int fd = 1) : fd_(fd) {}

    IoResult<> write(std::string_view bytes);
    IoResult<> flush();

  private:
    int fd_;
};

// Where every report writer writes: the plain sink, or the terminal sink when
// a terminal description could be loaded. Only the terminal sink can colour.
class ReportSink {
  public:
    static ReportSink plain(int fd = 1) { return ReportSink{PlainSink{fd}}; }
    static ReportSink terminal(TerminalDescription description, int fd = 1) {
        return ReportSink{TerminalSink{std::move(description), fd}};
    }

    IoResult<> write(std::string_view bytes);
    IoResult<> flush();

    bool is_terminal() const { return target_.index() == 1; }
    // Terminal sink only; the plain sink writes nothing and answers false.
    IoResult<bool> set_foreground(TerminalColour colour);
    IoResult<bool> reset_attributes();

  private:
    explicit ReportSink(PlainSink sink) : target_(sink) {}
    explicit ReportSink(TerminalSink sink) : target_(std::move(sink)) {}

    std::variant<PlainSink, TerminalSink> target_;
};

// The sink the drivers use for standard output: the terminal sink when
// load_terminal_description succeeds, otherwise the plain sink.
ReportSink make_stdout_sink();

}  // namespace harness
