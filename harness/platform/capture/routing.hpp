#pragma once

#include <ios>
#include <streambuf>

namespace harness {

// The stream buffer that std::cout, std::cerr and std::clog write through
// once routed: unbuffered, it hands every write to the writing thread's
// staging; sync() (std::flush, std::endl) delivers the calling thread's
// staging and, for an uncaptured thread, the standard streams' block. It
// holds no state that changes after construction, so any number of threads
// may write through it at once. Owned by install_stream_routing(), which
// never destroys it.
class RoutingStreambuf final : public std::streambuf {
  public:
    explicit RoutingStreambuf(int fd) : fd_(fd) {}

  protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char_type* s, std::streamsize n) override;
    int sync() override;

  private:
    const int fd_;
};

}  // namespace harness
