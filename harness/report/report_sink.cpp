/*
 * Passes report bytes on to the one sink a ReportSink was built with, terminal or plain, and lets
 * colour requests through only when that sink is the terminal one.
 */
#include "harness/report/report_sink.hpp"

#include "harness/platform/capture/capture.hpp"
#include "harness/terminal/terminal_loader.hpp"

namespace harness {

IoResult<> PlainSink::write(std::string_view bytes) {
    return write_standard_stream(fd_, bytes);
}

// Nothing is buffered: every write already reached the descriptor.
IoResult<> PlainSink::flush() {
    return {};
}

IoResult<> ReportSink::write(std::string_view bytes) {
    return std::visit([&](auto& sink) { return sink.write(bytes); }, target_);
}

IoResult<> ReportSink::flush() {
    return std::visit([](auto& sink) { return sink.flush(); }, target_);
}

IoResult<bool> ReportSink::set_foreground(TerminalColour colour) {
    if (auto* sink = std::get_if<TerminalSink>(&target_))
        return sink->set_foreground(colour);
    // This false is a successful result, not an I/O error, so callers can ask for colour without
    // first checking is_terminal.
    return false;
}

IoResult<bool> ReportSink::reset_attributes() {
    if (auto* sink = std::get_if<TerminalSink>(&target_))
        return sink->reset_attributes();
    return false;
}

ReportSink make_stdout_sink() {
    // A description that cannot be loaded is not reported as an error; the report just goes out
    // uncoloured.
    if (auto description = load_terminal_description()) {
        return ReportSink::terminal(std::move(*description));
    }
    return ReportSink::plain();
}

}  // namespace harness
