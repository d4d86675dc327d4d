/*
 * Checks the reader of compiled terminal descriptions with hand-built images of known content,
 * with images broken in one way each, and with real files written by tic or installed on the
 * machine. A test fills in a DescriptionBytes, turns it into bytes with build(), and passes these
 * to accepted() or rejection_of(). The tests on real files also go through
 * read_description_file(), and they skip when tic, the system library or installed descriptions
 * are absent.
 */
#include "harness/terminal/compiled_description.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>

#include "harness/terminal/terminal_loader.hpp"
#include "terminal/terminal_test_support.hpp"
#include "terminal/terminfo_oracle.hpp"

namespace harness {
namespace {

using terminal_test::DescriptionBytes;

// Numbers and strings are indexed separately: 13 is a position in the number list, while 39, 359
// and 360 are positions in the string list.
constexpr std::size_t kColors = 13;
constexpr std::size_t kSgr0 = 39;
constexpr std::size_t kSetaf = 359;
constexpr std::size_t kSetab = 360;

// A rejection is recorded as a failure together with its reason, and the test then goes on with an
// empty description instead of touching a result that holds no value.
TerminalDescription accepted(const std::string& bytes) {
    auto result = read_compiled_description(bytes);
    if (!result) {
        ADD_FAILURE() << "rejected: " << rejection_reason(result.error());
        return {};
    }
    return std::move(result).value();
}

// Accepted bytes give nullopt, so a comparison with an expected reason also fails when a broken
// image is let through.
std::optional<DescriptionRejection> rejection_of(const std::string& bytes) {
    const auto result = read_compiled_description(bytes);
    if (!result)
        return result.error();
    return std::nullopt;
}

TEST(CompiledDescription, ReadsTheLegacyFormat) {
    DescriptionBytes bytes;
    bytes.names = "xt|xterm-ish|An Example";
    // Index 1 is "am". The values 0, 2 and 0xFE leave no entry at all, rather than an entry that
    // is false.
    bytes.flag(1).flag(2, 0).flag(3, 2).flag(4, 0xFE);  // only the 1 counts
    // The -1 at index 2 is the absent marker, so that number must be missing from the result.
    bytes.number(0, 80).number(2, -1).number(kColors, 256).number(14, -2);
    // The two special offsets differ: 0xFFFE, given to setaf here, yields an entry with an empty
    // string, while 0xFFFF, given to index 1 below, yields no entry.
    bytes.string(kSgr0, "\x1b[m").offset(kSetaf, 0xFFFE).string(kSetab, "\x1b[4%p1%dm");
    bytes.offset(1, 0xFFFF);

    TerminalDescription expected;
    expected.names = {"xt", "xterm-ish", "An Example"};
    expected.flags = {{"am", true}};
    // A 16-bit number other than the absent marker is stored unsigned, so the
    // cancelled marker -2 reads as 65534.
    expected.numbers = {{"cols", 80}, {"colors", 256}, {"pairs", 65534}};
    expected.strings = {{"sgr0", "\x1b[m"}, {"setaf", ""}, {"setab", "\x1b[4%p1%dm"}};
    EXPECT_EQ(accepted(bytes.build()), expected);
}

// Magic 01036 selects 32-bit numbers, so 0xFFFF, which means absent in the 16-bit format, is here
// the plain value 65535. Only -1 in full width, 0xFFFFFFFF, is left out.
TEST(CompiledDescription, ReadsTheExtendedNumberFormat) {
    DescriptionBytes bytes;
    bytes.magic = 01036;
    bytes.names = "big";
    bytes.number(0, 0x7FFF).number(1, 0xFFFF).number(2, -1).number(kColors, 0x1000000);
    bytes.number(14, 0xFFFFFFFE);
    const TerminalDescription description = accepted(bytes.build());
    const std::map<std::string, std::uint32_t> expected = {
        {"cols", 0x7FFF}, {"it", 0xFFFF}, {"colors", 0x1000000}, {"pairs", 0xFFFFFFFE}};
    EXPECT_EQ(description.numbers, expected);
    EXPECT_EQ(description.names, std::vector<std::string>{"big"});
}

// The numbers start on an even byte: a NUL follows the booleans exactly when
// the names and booleans together have an odd length.
TEST(CompiledDescription, AlignsTheNumbersAfterAnOddNamesAndBooleansLength) {
    struct Case {
        std::string names;
        std::size_t booleans;
    };
    // The closing NUL counts as part of the names. "ab" takes 3 bytes, so with no booleans the
    // length is odd and a padding byte follows; with one boolean it is 4 and none does. "abcd"
    // with 2 booleans gives 5 + 2 = 7, padded, and "a" with 44 gives 2 + 44 = 46, not padded.
    for (const Case& c : {Case{"ab", 0}, Case{"ab", 1}, Case{"abc", 0}, Case{"abc", 1},
                          Case{"abcd", 2}, Case{"a", 44}}) {
        DescriptionBytes bytes;
        bytes.names = c.names;
        bytes.booleans.assign(c.booleans, 1);
        // The two bytes of 0x1234 differ, so a reader that takes the padding byte as data gets
        // 0x3400 instead. The string lies behind the numbers and shows that the later sections are
        // found as well.
        bytes.number(0, 0x1234).string(0, "x");
        const TerminalDescription description = accepted(bytes.build());
        EXPECT_EQ(description.numbers.at("cols"), 0x1234u) << c.names << " " << c.booleans;
        EXPECT_EQ(description.strings.at("cbt"), "x") << c.names << " " << c.booleans;
        EXPECT_EQ(description.flags.size(), c.booleans);
    }
}

// Only -1 has this meaning for the booleans, numbers, strings and table; -2 and below are rejected
// in the cases further down. The names size is left alone here because -1 is not accepted for it.
TEST(CompiledDescription, SizesOfMinusOneCountAsEmptySections) {
    DescriptionBytes bytes;
    bytes.names = "x";
    bytes.boolean_count = -1;
    bytes.number_count = -1;
    bytes.string_count = -1;
    bytes.table_size = -1;
    const TerminalDescription description = accepted(bytes.build());
    EXPECT_EQ(description.names, std::vector<std::string>{"x"});
    EXPECT_TRUE(description.flags.empty());
    EXPECT_TRUE(description.numbers.empty());
    EXPECT_TRUE(description.strings.empty());
}

// These are the largest counts the reader takes, and one more of any kind is rejected below.
// "box1" and "OTkn" are the last string and the last number, so finding them shows that the lists
// are read to their ends.
TEST(CompiledDescription, AcceptsExactlyTheStandardCounts) {
    DescriptionBytes bytes;
    bytes.booleans.assign(44, 1);
    bytes.numbers.assign(39, 7);
    // The cancelled marker gives each string an entry without needing any bytes in the string
    // table.
    bytes.offsets.assign(414, 0xFFFE);
    const TerminalDescription description = accepted(bytes.build());
    EXPECT_EQ(description.flags.size(), 44u);
    EXPECT_EQ(description.numbers.size(), 39u);
    EXPECT_EQ(description.strings.size(), 414u);
    EXPECT_EQ(description.strings.at("box1"), "");
    EXPECT_EQ(description.numbers.at("OTkn"), 7u);
}

// Both images are the same up to the end of the string table and differ only in the trailer, so
// equal results show that the trailing bytes have no influence.
TEST(CompiledDescription, IgnoresAnExtendedSectionAfterTheStringTable) {
    DescriptionBytes bytes;
    bytes.string(kSgr0, "\x1b[0m");
    static constexpr char kExtended[] = "\x01\x00\x02\x00\xff\xff garbage";
    // The text contains NUL bytes, so its length has to be passed explicitly. Subtracting 1 drops
    // only the NUL that ends the literal.
    bytes.trailer = std::string(kExtended, sizeof kExtended - 1);
    DescriptionBytes plain = bytes;
    plain.trailer.clear();
    EXPECT_EQ(accepted(bytes.build()), accepted(plain.build()));
}

// The names are split at each '|' without dropping anything, so a trailing '|' adds an empty last
// name. Empty names still have their closing NUL, which makes the section 1 byte long and keeps it
// apart from the size 0 that is rejected.
TEST(CompiledDescription, AnEmptyNameAndEmptyPiecesAreKept) {
    DescriptionBytes bytes;
    bytes.names = "";
    EXPECT_EQ(accepted(bytes.build()).names, std::vector<std::string>{""});
    bytes.names = "a||b|";
    EXPECT_EQ(accepted(bytes.build()).names, (std::vector<std::string>{"a", "", "b", ""}));
}

TEST(CompiledDescription, ANamesSectionWithMultibyteUtf8IsAccepted) {
    DescriptionBytes bytes;
    bytes.names = "\xc3\xa9t\xc3\xa9|\xe2\x82\xac";
    EXPECT_EQ(accepted(bytes.build()).names,
              (std::vector<std::string>{"\xc3\xa9t\xc3\xa9", "\xe2\x82\xac"}));
}

// One way to break an image: `change` edits the parts before they are built, and `what` labels the
// case in a failure message.
struct RejectionCase {
    const char* what;
    std::function<void(DescriptionBytes&)> change;
    DescriptionRejection expected;
};

class Rejection : public ::testing::TestWithParam<RejectionCase> {};

// Each case starts from the same contents, with one flag, one number and two strings, so the
// expected reason comes from the edit alone. The parts are edited before build(), which lets a
// header field disagree with the data it describes.
TEST_P(Rejection, IsReported) {
    DescriptionBytes bytes;
    bytes.flag(0).number(kColors, 8).string(kSgr0, "\x1b[m").string(kSetaf, "\x1b[3%p1%dm");
    GetParam().change(bytes);
    EXPECT_EQ(rejection_of(bytes.build()), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    CompiledDescription, Rejection,
    ::testing::Values(
        RejectionCase{"screen dump magic", [](auto& b) { b.magic = 0433; },
                      DescriptionRejection::BadMagic},
        RejectionCase{"byte-swapped magic", [](auto& b) { b.magic = 0x1A01; },
                      DescriptionRejection::BadMagic},
        RejectionCase{"names size -2", [](auto& b) { b.names_size = -2; },
                      DescriptionRejection::NegativeSectionSize},
        RejectionCase{"boolean count -2", [](auto& b) { b.boolean_count = -2; },
                      DescriptionRejection::NegativeSectionSize},
        RejectionCase{"number count -3", [](auto& b) { b.number_count = -3; },
                      DescriptionRejection::NegativeSectionSize},
        RejectionCase{"string count -32768", [](auto& b) { b.string_count = -32768; },
                      DescriptionRejection::NegativeSectionSize},
        RejectionCase{"table size -2", [](auto& b) { b.table_size = -2; },
                      DescriptionRejection::NegativeSectionSize},
        RejectionCase{"names size 0", [](auto& b) { b.names_size = 0; },
                      DescriptionRejection::EmptyNames},
        RejectionCase{"names size -1", [](auto& b) { b.names_size = -1; },
                      DescriptionRejection::EmptyNames},
        RejectionCase{"45 booleans", [](auto& b) { b.booleans.assign(45, 0); },
                      DescriptionRejection::TooManyBooleans},
        RejectionCase{"40 numbers", [](auto& b) { b.numbers.assign(40, -1); },
                      DescriptionRejection::TooManyNumbers},
        RejectionCase{"415 strings", [](auto& b) { b.offsets.resize(415, 0xFFFF); },
                      DescriptionRejection::TooManyStrings},
        RejectionCase{"table one byte longer than the file",
                      [](auto& b) { b.table_size = static_cast<std::int16_t>(b.table.size() + 1); },
                      DescriptionRejection::Truncated},
        RejectionCase{"string offsets announced beyond the file",
                      [](auto& b) {
                          // The count is within the limit of 414, but that many offsets need 828
                          // bytes, more than the image has left. With a table size of 0, the
                          // offsets alone run past the end.
                          b.string_count = 414;
                          b.table_size = 0;
                      },
                      DescriptionRejection::Truncated},
        RejectionCase{"names without final NUL",
                      [](auto& b) { b.names_size = static_cast<std::int16_t>(b.names.size()); },
                      DescriptionRejection::NamesNotTerminated},
        RejectionCase{"names not UTF-8", [](auto& b) { b.names = "bad\xff|name"; },
                      DescriptionRejection::NamesNotUtf8},
        RejectionCase{"names with a truncated sequence", [](auto& b) { b.names = "x\xe2\x82"; },
                      DescriptionRejection::NamesNotUtf8},
        RejectionCase{"offset equal to the table size",
                      [](auto& b) { b.offset(1, static_cast<std::uint16_t>(b.table.size())); },
                      DescriptionRejection::StringOutsideTable},
        RejectionCase{"offset 0x8000", [](auto& b) { b.offset(1, 0x8000); },
                      DescriptionRejection::StringOutsideTable},
        RejectionCase{"offset 0xFFFD", [](auto& b) { b.offset(1, 0xFFFD); },
                      DescriptionRejection::StringOutsideTable},
        RejectionCase{"last string without NUL", [](auto& b) { b.table.pop_back(); },
                      DescriptionRejection::StringNotTerminated},
        RejectionCase{"string ending exactly at the table end",
                      [](auto& b) {
                          // The offset itself is valid, since the appended text makes the table
                          // longer, but that text has no NUL before the table ends.
                          b.offset(2, static_cast<std::uint16_t>(b.table.size()));
                          b.table += "abc";
                      },
                      DescriptionRejection::StringNotTerminated}));

// Each cut must be reported as Truncated and as nothing else, so the length has to be checked
// before the contents are judged. With just the last byte gone, for example, the final string has
// also lost its NUL, yet StringNotTerminated would be the wrong answer.
TEST(CompiledDescription, EveryShortenedFileIsRejectedAsTruncated) {
    DescriptionBytes bytes;
    bytes.magic = 01036;
    bytes.flag(0).number(kColors, 8).string(kSgr0, "\x1b[m").string(kSetaf, "\x1b[3%p1%dm");
    const std::string full = bytes.build();
    // Shows that the uncut image is valid, so the rejections in the loop come from the missing
    // bytes.
    accepted(full);
    for (std::size_t length = 0; length < full.size(); ++length) {
        // A copy of exactly `length` bytes, so that a read past it is caught.
        const std::string prefix = full.substr(0, length);
        EXPECT_EQ(rejection_of(prefix), DescriptionRejection::Truncated) << length;
    }
}

// Files written by tic from a tiny source, in both formats.
TEST(CompiledDescription, ReadsWhatTicWrites) {
    if (!terminal_test::have_tic())
        GTEST_SKIP() << "tic is not installed";
    terminal_test::TempDir dir;
    ASSERT_TRUE(terminal_test::compile_with_tic(
        dir.str(),
        "small|small test terminal,\n"
        "\tam, xenl, cols#80, colors#8, it#8,\n"
        "\tsgr0=\\E[0m, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, bel=^G,\n"
        "wide|colourful test terminal,\n"
        "\tbce, colors#16777216, pairs#65536,\n"
        "\top=\\E[39;49m, setaf=\\E[38;2;%p1%dm,\n"));

    // tic puts each entry in a directory named after its first character, so "small" lies in s and
    // "wide" in w.
    const std::string small_path = dir.str() + "/s/small";
    std::ifstream small_file(small_path, std::ios::binary);
    const std::string small_bytes{std::istreambuf_iterator<char>(small_file), {}};
    ASSERT_GE(small_bytes.size(), 2u);
    // The magic is stored low byte first: 0432 is 0x011A, which gives the bytes 1A 01.
    EXPECT_EQ(small_bytes.substr(0, 2), std::string("\x1a\x01", 2));  // 0432

    TerminalDescription small;
    small.names = {"small", "small test terminal"};
    small.flags = {{"am", true}, {"xenl", true}};
    small.numbers = {{"cols", 80}, {"colors", 8}, {"it", 8}};
    small.strings = {
        {"sgr0", "\x1b[0m"}, {"setaf", "\x1b[3%p1%dm"}, {"setab", "\x1b[4%p1%dm"}, {"bel", "\x07"}};
    EXPECT_EQ(accepted(small_bytes), small);

    // The values 16777216 and 65536 do not fit in 16 bits, so tic has to write this entry with
    // 32-bit numbers. It is also read by path, which covers the file reader along with the parser.
    const auto wide = read_description_file(dir.str() + "/w/wide");
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(wide->names, (std::vector<std::string>{"wide", "colourful test terminal"}));
    EXPECT_EQ(wide->numbers,
              (std::map<std::string, std::uint32_t>{{"colors", 16777216}, {"pairs", 65536}}));
    EXPECT_EQ(wide->flags, (std::map<std::string, bool>{{"bce", true}}));
    EXPECT_EQ(wide->strings, (std::map<std::string, std::string>{{"op", "\x1b[39;49m"},
                                                                 {"setaf", "\x1b[38;2;%p1%dm"}}));
}

// Collects files exactly one directory below a root. In /usr/share/terminfo/x/xterm the directory
// x has depth 0 and the file has depth 1. A description present under two roots is listed twice.
std::vector<std::filesystem::path> installed_descriptions() {
    std::vector<std::filesystem::path> files;
    for (const char* root : {"/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo"}) {
        std::error_code error;
        // The constructor and increment() both report through the error code instead of throwing.
        // A root that does not exist is passed over, and an error midway ends that root but keeps
        // the files already found.
        for (auto it = std::filesystem::recursive_directory_iterator(root, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file() && it.depth() == 1)
                files.push_back(it->path());
        }
    }
    return files;
}

template <class Ours, class Theirs>
std::string shown(const Ours& value) {
    std::ostringstream out;
    // The quotes make an empty string visible as "", and the list of permitted differences matches
    // on exactly that text.
    if constexpr (std::is_same_v<Ours, std::string>) {
        out << '"' << value << '"';
    } else {
        out << value;
    }
    return out.str();
}

// Records every capability whose value differs between the two maps ("lines"
// and "cols" aside: the library takes them from the window size when it can).
template <class Ours, class Theirs>
void expect_same_entries(const std::map<std::string, Ours>& ours,
                         const std::map<std::string, Theirs>& theirs, const std::string& file,
                         std::vector<std::string>& differences) {
    // The names of both sides are merged first, so a capability that only one side has is reported
    // too.
    std::set<std::string> names;
    for (const auto& entry : ours)
        names.insert(entry.first);
    for (const auto& entry : theirs)
        names.insert(entry.first);
    for (const std::string& name : names) {
        if (name == "lines" || name == "cols")
            continue;
        const auto a = ours.find(name);
        const auto b = theirs.find(name);
        // Both lookups are checked before either is dereferenced, and the cast brings our value to
        // the type used on the library side.
        const bool same =
            a != ours.end() && b != theirs.end() && static_cast<Theirs>(a->second) == b->second;
        if (same)
            continue;
        // The test below recognises permitted differences by the end of this text, from "ours"
        // onwards, so the wording here and there must change together.
        differences.push_back(file + " " + name + ": ours " +
                              (a == ours.end() ? "absent" : shown<Ours, Theirs>(a->second)) +
                              ", library " +
                              (b == theirs.end() ? "absent" : shown<Theirs, Theirs>(b->second)));
    }
}

// Every installed description is accepted and holds what the system library
// reads from it ("lines" and "cols" aside: the library takes them from the
// window size when it can).
TEST(CompiledDescription, AgreesWithTheSystemLibraryOnEveryInstalledDescription) {
    if (!terminfo_oracle::available())
        GTEST_SKIP() << "no system terminfo library";
    const auto files = installed_descriptions();
    if (files.empty())
        GTEST_SKIP() << "no installed descriptions";
    std::size_t compared = 0;
    std::vector<std::string> differences;
    for (const auto& file : files) {
        const std::string term = file.filename().string();
        const auto ours = read_description_file(file.string());
        // Stops the whole test at the first description that is refused, since `ours` is
        // dereferenced below.
        ASSERT_TRUE(ours.has_value()) << file;
        // The library is given a root and a name: /usr/share/terminfo/x/xterm becomes the root
        // /usr/share/terminfo, two levels up, and the term "xterm".
        const auto theirs = terminfo_oracle::load(file.parent_path().parent_path().string(), term);
        if (!theirs)
            continue;
        // Counts towards the final check that more than nine tenths of the files were compared.
        // With 100 files, 90 is too few because 900 is not greater than 900, while 91 is enough.
        ++compared;
        // Flags have no permitted differences, so they are compared directly instead of being
        // collected.
        EXPECT_EQ(ours->flags, theirs->flags) << file;
        expect_same_entries(ours->numbers, theirs->numbers, file.string(), differences);
        expect_same_entries(ours->strings, theirs->strings, file.string(), differences);
    }
    // Prints the permitted differences as well, so the output shows them even when the test
    // passes.
    for (const std::string& difference : differences)
        std::cout << difference << "\n";
    // The library reads the cancelled marker -2 as absent; here a 16-bit -2 is
    // the number 65534 (a 32-bit one 4294967294) and a string offset 0xFFFE an empty string. Any
    // other difference is a fault.
    for (const std::string& difference : differences) {
        EXPECT_TRUE(difference.ends_with("ours 65534, library absent") ||
                    difference.ends_with("ours 4294967294, library absent") ||
                    difference.ends_with("ours \"\", library absent"))
            << difference;
    }
    // The library refuses a few generic descriptions (the "gn" flag).
    EXPECT_GT(compared * 10, files.size() * 9);
}

}  // namespace
}  // namespace harness
