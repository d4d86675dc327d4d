/*
 * Drives a TerminalSink with small terminal descriptions and compares the bytes that reach a file
 * descriptor with the expected escape sequences. The usual path is a description from with() or
 * the mintty fallback, a sink on the write end of a Pipe, some calls, then drain(). Results carry
 * two answers: ok() tells whether expansion and writing succeeded, value() whether the description
 * offered a sequence to use.
 */
#include "harness/terminal/terminal_sink.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "harness/terminal/mintty_fallback.hpp"

namespace harness {
namespace {

// The read and write ends of a pipe; what the sink writes is read back whole.
class Pipe {
  public:
    // The read end is non-blocking so that drain() can stop at an empty pipe while the write end
    // is still open.
    Pipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0)
            std::abort();
        ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }

    int write_end() const { return fds_[1]; }

    std::string drain() {
        std::string out;
        char buffer[4096];
        for (;;) {
            // An empty pipe gives -1 with EAGAIN, which ends the loop just as end of file would.
            const ssize_t n = ::read(fds_[0], buffer, sizeof buffer);
            if (n <= 0)
                return out;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }

  private:
    int fds_[2];
};

TerminalDescription with(std::map<std::string, std::uint32_t> numbers,
                         std::map<std::string, std::string> strings) {
    TerminalDescription description;
    description.names = {"test"};
    description.numbers = std::move(numbers);
    description.strings = std::move(strings);
    return description;
}

// %p1 pushes the first parameter and %d prints it, so colour 1 expands to ESC "[31m".
const std::string kSetaf = "\x1b[3%p1%dm";
const std::string kSetab = "\x1b[4%p1%dm";

TEST(TerminalSink, ColourCountNeedsColorsSetafAndSetab) {
    struct Case {
        const char* what;
        TerminalDescription description;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"all three", with({{"colors", 8}}, {{"setaf", kSetaf}, {"setab", kSetab}}), 8},
        {"256", with({{"colors", 256}}, {{"setaf", kSetaf}, {"setab", kSetab}}), 256},
        {"empty setab counts as present", with({{"colors", 8}}, {{"setaf", kSetaf}, {"setab", ""}}),
         8},
        {"no setab", with({{"colors", 8}}, {{"setaf", kSetaf}}), 0},
        {"no setaf", with({{"colors", 8}}, {{"setab", kSetab}}), 0},
        {"no colors", with({}, {{"setaf", kSetaf}, {"setab", kSetab}}), 0},
        {"mintty fallback", mintty_fallback_description(), 8},
    };
    for (const Case& c : cases) {
        // Descriptor -1 is enough because only the count is asked for and nothing is written.
        EXPECT_EQ(TerminalSink(c.description, -1).colour_count(), c.expected) << c.what;
    }
}

TEST(TerminalSink, WritesBytesUnchanged) {
    Pipe pipe;
    TerminalSink sink(mintty_fallback_description(), pipe.write_end());
    // The length is given because the text holds a NUL: without it the string would end after the
    // first 4 of its 7 bytes.
    const std::string bytes("ok \x1b\0\xff\n", 7);
    ASSERT_TRUE(sink.write(bytes).ok());
    ASSERT_TRUE(sink.flush().ok());
    EXPECT_EQ(pipe.drain(), bytes);
}

// The mintty fallback gives "ok" in green as ESC "[32m" "ok" ESC "[0m".
TEST(TerminalSink, TheMinttyFallbackColoursWithAnsiSequences) {
    Pipe pipe;
    TerminalSink sink(mintty_fallback_description(), pipe.write_end());
    auto coloured = sink.set_foreground(TerminalColour::Green);
    ASSERT_TRUE(coloured.ok());
    EXPECT_TRUE(coloured.value());
    ASSERT_TRUE(sink.write("ok").ok());
    auto reset = sink.reset_attributes();
    ASSERT_TRUE(reset.ok());
    EXPECT_TRUE(reset.value());
    // There is no flush() before this drain, so the bytes must already have reached the pipe when
    // the calls return.
    EXPECT_EQ(pipe.drain(), "\x1b[32mok\x1b[0m");
}

TEST(TerminalSink, ShowsOnlyColoursBelowTheColourCount) {
    Pipe pipe;
    TerminalSink sink(with({{"colors", 2}}, {{"setaf", kSetaf}, {"setab", kSetab}}),
                      pipe.write_end());
    struct Case {
        TerminalColour colour;
        bool shown;
        const char* bytes;
    };
    // With 2 colours the highest index shown is 1: Red (1) passes and Green (2) is refused. A
    // refusal is still ok(), with value() false and no bytes.
    for (const Case& c :
         {Case{TerminalColour::Red, true, "\x1b[31m"}, Case{TerminalColour::Green, false, ""},
          Case{TerminalColour::Yellow, false, ""}, Case{TerminalColour::Cyan, false, ""}}) {
        const auto result = sink.set_foreground(c.colour);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.value(), c.shown) << static_cast<int>(c.colour);
        EXPECT_EQ(pipe.drain(), c.bytes) << static_cast<int>(c.colour);
    }

    // The other side of the limit: Cyan is index 6, the highest that 7 colours allow.
    TerminalSink seven(with({{"colors", 7}}, {{"setaf", kSetaf}, {"setab", kSetab}}),
                       pipe.write_end());
    ASSERT_TRUE(seven.set_foreground(TerminalColour::Cyan).ok());
    EXPECT_EQ(pipe.drain(), "\x1b[36m");
}

// Without "setab" no colour is shown, yet "sgr0" still follows every word.
TEST(TerminalSink, SetafWithoutSetabShowsNoColourButStillResets) {
    Pipe pipe;
    TerminalSink sink(with({{"colors", 8}}, {{"setaf", kSetaf}, {"sgr0", "\x1b[m"}}),
                      pipe.write_end());
    const auto coloured = sink.set_foreground(TerminalColour::Red);
    ASSERT_TRUE(coloured.ok());
    EXPECT_FALSE(coloured.value());
    const auto reset = sink.reset_attributes();
    ASSERT_TRUE(reset.ok());
    EXPECT_TRUE(reset.value());
    EXPECT_EQ(pipe.drain(), "\x1b[m");
}

TEST(TerminalSink, ResetUsesTheFirstOfSgr0SgrAndOp) {
    // With all nine parameters 0 the %p1 and %p6 tests add nothing and the %p9 test takes its %e
    // branch, which gives ESC "[0m" followed by 0x0f.
    const std::string sgr = "\x1b[0%?%p1%t;7%;%?%p6%t;1%;m%?%p9%t\x0e%e\x0f%;";
    struct Case {
        const char* what;
        std::map<std::string, std::string> strings;
        bool written;
        std::string bytes;
    };
    const Case cases[] = {
        {"all three", {{"sgr0", "A"}, {"sgr", sgr}, {"op", "C"}}, true, "A"},
        {"empty sgr0 is still the first", {{"sgr0", ""}, {"sgr", sgr}}, true, ""},
        {"sgr with no parameters", {{"sgr", sgr}, {"op", "C"}}, true, "\x1b[0m\x0f"},
        {"op alone", {{"op", "\x1b[39;49m"}}, true, "\x1b[39;49m"},
        {"none", {{"setaf", kSetaf}, {"bold", "B"}}, false, ""},
    };
    for (const Case& c : cases) {
        Pipe pipe;
        TerminalSink sink(with({}, c.strings), pipe.write_end());
        const auto result = sink.reset_attributes();
        ASSERT_TRUE(result.ok()) << c.what;
        // value() tells whether one of the three strings was present, not whether bytes came out:
        // an empty sgr0 gives true and keeps sgr from being tried.
        EXPECT_EQ(result.value(), c.written) << c.what;
        EXPECT_EQ(pipe.drain(), c.bytes) << c.what;
    }
}

TEST(TerminalSink, AFailedExpansionIsInvalidDataAndWritesNothing) {
    Pipe pipe;
    TerminalSink sink(
        with({{"colors", 8}}, {{"setaf", "\x1b[3%p1%l"}, {"setab", kSetab}, {"sgr0", "\x1b[%d"}}),
        pipe.write_end());

    // %p1 pushes a number where %l needs a string, so setaf fails; in sgr0 %d pops a stack on
    // which nothing was pushed.
    const auto coloured = sink.set_foreground(TerminalColour::Red);
    ASSERT_FALSE(coloured.ok());
    EXPECT_EQ(coloured.error(),
              IoError::custom(IoErrorKind::InvalidData, "a non-str was used with %l"));

    const auto reset = sink.reset_attributes();
    ASSERT_FALSE(reset.ok());
    EXPECT_EQ(reset.error(), IoError::custom(IoErrorKind::InvalidData, "stack is empty"));
    // Both strings start with literal text before the failing operator, so expansion must finish
    // before anything is written.
    EXPECT_EQ(pipe.drain(), "");
}

TEST(TerminalSink, AWriteErrorIsReturnedUnchanged) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);  // a descriptor number that is no longer open
    ::close(fds[0]);
    // Nothing may open a descriptor between the close and the last call, since the system could
    // hand out this number again and the writes would then reach it.
    TerminalSink sink(mintty_fallback_description(), fds[1]);
    const auto coloured = sink.set_foreground(TerminalColour::Red);
    ASSERT_FALSE(coloured.ok());
    EXPECT_EQ(coloured.error(), IoError::from_os(EBADF));
    const auto reset = sink.reset_attributes();
    ASSERT_FALSE(reset.ok());
    EXPECT_EQ(reset.error(), IoError::from_os(EBADF));
    EXPECT_EQ(sink.write("x").error(), IoError::from_os(EBADF));
}

}  // namespace
}  // namespace harness
