/*
 * Tests which directories are searched for a terminal description, which file is picked there, and
 * when the built-in mintty description is used instead. The fixture gives each test a cleared
 * environment, in which the test sets the variables it needs and fills temporary directories with
 * small descriptions. The name inside a description says where it was stored, so reading it back
 * after a load shows which file won. Some tests stop at the directory list or the chosen path, and
 * others go on to the loaded description.
 */
#include "harness/terminal/terminal_loader.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "harness/terminal/mintty_fallback.hpp"
#include "terminal/terminal_test_support.hpp"

namespace harness {
namespace {

using terminal_test::DescriptionBytes;
using terminal_test::EnvGuard;
using terminal_test::TempDir;

// A valid compiled description whose only name is `name`.
std::string description_named(const std::string& name) {
    // The name inside need not match the file name or TERM, which lets the tests use it as a
    // label. Indexes 13, 39, 359 and 360 are colors, sgr0, setaf and setab.
    DescriptionBytes bytes;
    bytes.names = name;
    bytes.number(13, 8)
        .string(39, "\x1b[0m")
        .string(359, "\x1b[3%p1%dm")
        .string(360, "\x1b[4%p1%dm");
    return bytes.build();
}

// A term name that no system directory holds.
constexpr const char* kTerm = "zz-harness-test-term";

// Every variable the loader reads, cleared for the test.
class LoaderTest : public ::testing::Test {
  protected:
    // HOME is pointed at an empty temporary directory, so a search through the default directories
    // cannot pick up a description from the real user's home.
    LoaderTest() {
        env_.unset("TERM").unset("TERMINFO").unset("TERMINFO_DIRS").unset("MSYSCON");
        env_.set("HOME", home_.str());
    }

    EnvGuard env_;
    TempDir home_;
};

// An empty entry stands for /usr/share/terminfo wherever it occurs, and repeats are kept: "a::b:"
// splits into "a", empty, "b" and empty, which gives that directory twice.
TEST_F(LoaderTest, DirectoriesFromTerminfoDirsReplaceTheDefaults) {
    env_.set("TERMINFO_DIRS", ":/opt/ti");
    EXPECT_EQ(terminfo_directories(), (std::vector<std::string>{"/usr/share/terminfo", "/opt/ti"}));

    env_.set("TERMINFO", "/first").set("TERMINFO_DIRS", "a::b:");
    EXPECT_EQ(terminfo_directories(),
              (std::vector<std::string>{"/first", "a", "/usr/share/terminfo", "b",
                                        "/usr/share/terminfo"}));

    // A variable that is set but empty counts as one empty entry. It is not treated as unset,
    // which would bring in the home directory and the other defaults.
    env_.unset("TERMINFO").set("TERMINFO_DIRS", "");
    EXPECT_EQ(terminfo_directories(), std::vector<std::string>{"/usr/share/terminfo"});
}

TEST_F(LoaderTest, DefaultDirectoriesStartWithTheHomeDirectory) {
    env_.set("HOME", "/home/someone");
    const std::vector<std::string> defaults = {"/etc/terminfo", "/lib/terminfo",
                                               "/usr/share/terminfo", "/boot/system/data/terminfo"};
    std::vector<std::string> expected = {"/home/someone/.terminfo"};
    expected.insert(expected.end(), defaults.begin(), defaults.end());
    EXPECT_EQ(terminfo_directories(), expected);

    // TERMINFO comes first and is taken as raw bytes; a TERMINFO_DIRS that is
    // not UTF-8 counts as unset.
    env_.set("TERMINFO", "/raw/\xff").set("TERMINFO_DIRS", "/x\xff");
    // The invalid TERMINFO_DIRS leaves the default list in force, so the earlier expectation holds
    // with just this one entry in front.
    expected.insert(expected.begin(), "/raw/\xff");
    EXPECT_EQ(terminfo_directories(), expected);
}

TEST_F(LoaderTest, AnEmptyHomeFallsBackToThePasswordDatabase) {
    env_.set("HOME", "");
    std::vector<std::string> expected;
    // Works out the expected home from the password entry of the current user. If there is no
    // entry, or its directory is empty, no home directory is expected and the list starts at
    // /etc/terminfo.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) {
        expected.push_back(std::string(entry->pw_dir) + "/.terminfo");
    }
    for (const char* dir :
         {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"}) {
        expected.emplace_back(dir);
    }
    EXPECT_EQ(terminfo_directories(), expected);
}

// The letter 'z' is 0x7a, so the file may lie in z or in 7a. The hexadecimal copy is found while
// it is alone and loses as soon as the other one exists.
TEST_F(LoaderTest, FindsTheFirstCharacterDirectoryBeforeTheHexadecimalOne) {
    TempDir dir;
    env_.set("TERMINFO", dir.str()).set("TERMINFO_DIRS", dir.str());
    const std::string hex = dir.write("7a/" + std::string(kTerm), description_named("hex"));
    EXPECT_EQ(find_description_file(kTerm), hex);
    const std::string by_char = dir.write("z/" + std::string(kTerm), description_named("char"));
    EXPECT_EQ(find_description_file(kTerm), by_char);
}

TEST_F(LoaderTest, UsesTheUtf8BytesAndTheCodePointOfANonAsciiFirstCharacter) {
    TempDir dir;
    env_.set("TERMINFO_DIRS", dir.str());
    const std::string term = "\xc3\xa9-term";  // U+00E9
    // The hexadecimal directory comes from the code point, U+00E9, and not from the first UTF-8
    // byte, which would give c3.
    const std::string hex = dir.write("e9/" + term, description_named("e"));
    EXPECT_EQ(find_description_file(term), hex);
    const std::string by_char = dir.write("\xc3\xa9/" + term, description_named("e"));
    EXPECT_EQ(find_description_file(term), by_char);

    // A character of four UTF-8 bytes gives a directory name of five digits, so the code point
    // must not be cut to 16 bits. The digits are lower case.
    const std::string astral = "\xf0\x9f\x98\x80x";  // U+1F600
    const std::string astral_path = dir.write("1f600/" + astral, description_named("smile"));
    EXPECT_EQ(find_description_file(astral), astral_path);
}

// The letter 'x' is 0x78. Nothing is stored under x, so the load has to go on to the second
// candidate in the same directory.
TEST_F(LoaderTest, LoadsADescriptionStoredOnlyUnderTheHexadecimalName) {
    TempDir dir;
    dir.write("78/xterm", description_named("hex-xterm"));
    env_.set("TERM", "xterm").set("TERMINFO_DIRS", dir.str());
    const auto description = load_terminal_description();
    ASSERT_TRUE(description.has_value());
    EXPECT_EQ(description->names, std::vector<std::string>{"hex-xterm"});
}

TEST_F(LoaderTest, SearchesTerminfoDirsInOrderAndNeverTheHomeDirectory) {
    TempDir first;
    TempDir second;
    // This copy is a decoy that stays in place throughout: once TERMINFO_DIRS is set, the home
    // directory is no longer in the list.
    home_.write(".terminfo/z/" + std::string(kTerm), description_named("from-home"));
    second.write("z/" + std::string(kTerm), description_named("from-second"));
    env_.set("TERM", kTerm).set("TERMINFO_DIRS", first.str() + ":" + second.str());
    auto description = load_terminal_description();
    ASSERT_TRUE(description.has_value());
    EXPECT_EQ(description->names, std::vector<std::string>{"from-second"});

    // The same load now gives another result within one process, so the search has to be made
    // afresh on each call.
    first.write("z/" + std::string(kTerm), description_named("from-first"));
    description = load_terminal_description();
    ASSERT_TRUE(description.has_value());
    EXPECT_EQ(description->names, std::vector<std::string>{"from-first"});

    // TERMINFO comes before every TERMINFO_DIRS entry.
    TempDir terminfo;
    terminfo.write("z/" + std::string(kTerm), description_named("from-terminfo"));
    env_.set("TERMINFO", terminfo.str());
    description = load_terminal_description();
    ASSERT_TRUE(description.has_value());
    EXPECT_EQ(description->names, std::vector<std::string>{"from-terminfo"});
}

// The counterpart of the decoy above: with TERMINFO_DIRS unset, the default list applies and the
// copy in the home directory is found.
TEST_F(LoaderTest, TheHomeTerminfoIsSearchedWithoutTerminfoDirs) {
    home_.write(".terminfo/z/" + std::string(kTerm), description_named("from-home"));
    env_.set("TERM", kTerm);
    const auto description = load_terminal_description();
    ASSERT_TRUE(description.has_value());
    EXPECT_EQ(description->names, std::vector<std::string>{"from-home"});
}

// The first candidate that exists ends the search, even when it is unusable.
TEST_F(LoaderTest, AnUnusableFirstCandidateShadowsAValidLaterOne) {
    const std::string relative = "z/" + std::string(kTerm);
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> make;
    };
    // Each entry puts something unusable where the search looks first. The corrupt file keeps 20
    // bytes, enough for the 12-byte header but not for the sections it announces. The hexadecimal
    // case shows that a bad file in 7a also hides a good one in z of the next directory.
    const Case cases[] = {
        {"empty file", [&](const TempDir& d) { d.write(relative, ""); }},
        {"corrupt file",
         [&](const TempDir& d) { d.write(relative, description_named("x").substr(0, 20)); }},
        {"45 booleans",
         [&](const TempDir& d) {
             DescriptionBytes bytes;
             bytes.booleans.assign(45, 1);
             d.write(relative, bytes.build());
         }},
        {"directory",
         [&](const TempDir& d) { std::filesystem::create_directories(d.path() / relative); }},
        {"unreadable hexadecimal candidate",
         [&](const TempDir& d) { d.write("7a/" + std::string(kTerm), "junk"); }},
        {"over 1 MiB",
         [&](const TempDir& d) {
             DescriptionBytes bytes;
             // The trailer alone is as long as the limit, so the parts before it push the file
             // over. Without the size limit the contents would be accepted.
             bytes.trailer.assign(kMaxDescriptionFileSize, 'x');  // an ignored extended part
             d.write(relative, bytes.build());
         }},
        {"FIFO",
         [&](const TempDir& d) {
             // Opening a FIFO for reading blocks while it has no writer, so a loader that opened
             // it like an ordinary file would hang here instead of failing.
             std::filesystem::create_directories(d.path() / "z");
             ASSERT_EQ(::mkfifo((d.path() / relative).c_str(), 0600), 0);
         }},
    };
    for (const Case& c : cases) {
        TempDir first;
        TempDir second;
        c.make(first);
        second.write(relative, description_named("valid"));
        env_.set("TERM", kTerm).set("TERMINFO_DIRS", first.str() + ":" + second.str());
        // The previous case left this set to "mintty.exe", which would let the fallback hide a
        // failed load.
        env_.unset("MSYSCON");
        EXPECT_FALSE(load_terminal_description().has_value()) << c.what;
        // The fallback still applies, not the later valid description.
        env_.set("MSYSCON", "mintty.exe");
        EXPECT_EQ(load_terminal_description(), mintty_fallback_description()) << c.what;
    }
}

TEST_F(LoaderTest, ADescriptionOfExactlyTheSizeLimitIsRead) {
    TempDir dir;
    DescriptionBytes bytes;
    bytes.names = "limit";
    // Measures the image without a trailer first, so that the trailer can fill the file up to
    // exactly the limit. The limit itself is still accepted, and only larger files are refused.
    const std::size_t base = bytes.build().size();
    bytes.trailer.assign(kMaxDescriptionFileSize - base, 'x');
    const std::string path = dir.write("l/limit", bytes.build());
    ASSERT_EQ(std::filesystem::file_size(path), kMaxDescriptionFileSize);
    const auto description = read_description_file(path);
    ASSERT_TRUE(description.has_value());
    EXPECT_EQ(description->names, std::vector<std::string>{"limit"});
}

// A link that leads nowhere does not exist; a linked directory does.
TEST_F(LoaderTest, FollowsSymbolicLinks) {
    TempDir first;
    TempDir second;
    TempDir target;
    std::filesystem::create_directories(first.path() / "z");
    // The target is never created, so this directory counts as having no candidate and the search
    // moves on. An existing but unusable file would have ended it.
    std::filesystem::create_symlink(first.path() / "nowhere", first.path() / "z" / kTerm);
    target.write("z/" + std::string(kTerm), description_named("linked"));
    std::filesystem::create_symlink(target.path(), second.path() / "link");
    env_.set("TERM", kTerm)
        .set("TERMINFO_DIRS", first.str() + ":" + (second.path() / "link").string());
    const auto description = load_terminal_description();
    ASSERT_TRUE(description.has_value());
    EXPECT_EQ(description->names, std::vector<std::string>{"linked"});
}

// Both the TERMINFO directory and the first TERMINFO_DIRS entry are missing, and neither ends the
// search or causes a failure.
TEST_F(LoaderTest, MissingDirectoriesAreSkipped) {
    TempDir dir;
    dir.write("z/" + std::string(kTerm), description_named("found"));
    env_.set("TERM", kTerm)
        .set("TERMINFO", dir.str() + "/missing")
        .set("TERMINFO_DIRS", "/nonexistent/terminfo:" + dir.str());
    const auto description = load_terminal_description();
    ASSERT_TRUE(description.has_value());
    EXPECT_EQ(description->names, std::vector<std::string>{"found"});
}

TEST_F(LoaderTest, TheMinttyFallbackNeedsAUsableTermAndExactlyMinttyExe) {
    // With nothing to find in the search path, a description can come only from the fallback.
    TempDir empty;
    env_.set("TERMINFO_DIRS", empty.str());
    struct Case {
        std::optional<std::string> term;
        std::optional<std::string> msyscon;
        bool fallback;
    };
    // TERM must be set and valid UTF-8 but may be empty. MSYSCON must match byte for byte, so a
    // trailing space, a missing ".exe" or upper case rules the fallback out.
    const Case cases[] = {
        {kTerm, "mintty.exe", true},         {"", "mintty.exe", true},
        {std::nullopt, "mintty.exe", false}, {"bad\xff", "mintty.exe", false},
        {kTerm, std::nullopt, false},        {kTerm, "mintty", false},
        {kTerm, "mintty.exe ", false},       {kTerm, "MINTTY.EXE", false},
    };
    for (const Case& c : cases) {
        // The casts discard the results and give both branches the type void.
        c.term ? (void)env_.set("TERM", *c.term) : (void)env_.unset("TERM");
        c.msyscon ? (void)env_.set("MSYSCON", *c.msyscon) : (void)env_.unset("MSYSCON");
        const auto description = load_terminal_description();
        EXPECT_EQ(description.has_value(), c.fallback)
            << (c.term ? *c.term : "(unset)") << " " << (c.msyscon ? *c.msyscon : "(unset)");
        // A failed EXPECT does not end the test, so the description is checked again before it is
        // dereferenced.
        if (c.fallback && description) {
            EXPECT_EQ(*description, mintty_fallback_description());
        }
    }
}

TEST_F(LoaderTest, AnUnsetOrNonUtf8TermFailsBeforeAnySearch) {
    TempDir dir;
    // The file lies exactly where a search by raw bytes would look, so the failed load shows that
    // the name itself was refused.
    dir.write("b/bad\xff", description_named("bad"));
    env_.set("TERMINFO_DIRS", dir.str()).set("TERM", "bad\xff");
    EXPECT_FALSE(load_terminal_description().has_value());
    env_.unset("TERM");
    EXPECT_FALSE(load_terminal_description().has_value());
}

// A name that is a path, or "." or "..", would leave the database: such a
// name has no description, even when the path it leads to holds one.
TEST_F(LoaderTest, ATermThatIsAPathOrAPathStepFindsNothing) {
    TempDir dir;
    // Creates db/x/x so that "x/../../../evil" really leads somewhere: from db/x it enters x,
    // climbs three levels to the directory above db, and reaches the file "evil". Without these
    // directories the name would fail simply because the path did not exist.
    dir.write("db/x/x/placeholder", "");
    dir.write("evil", description_named("outside-the-database"));
    env_.set("TERMINFO_DIRS", dir.str() + "/db");
    for (const char* term : {"../evil", "x/../../../evil", ".", "..", "/evil"}) {
        EXPECT_EQ(find_description_file(term), std::nullopt) << term;
        env_.set("TERM", term);
        EXPECT_FALSE(load_terminal_description().has_value()) << term;
    }
}

// An empty name has no first character from which to form a subdirectory, so there is no candidate
// to try.
TEST_F(LoaderTest, AnEmptyTermFindsNothing) {
    TempDir dir;
    env_.set("TERMINFO_DIRS", dir.str());
    EXPECT_EQ(find_description_file(""), std::nullopt);
}

// The maps are compared whole, so an added capability fails the test just as a missing one does.
TEST(MinttyFallback, HoldsExactlyTheBuiltInCapabilities) {
    const TerminalDescription description = mintty_fallback_description();
    EXPECT_EQ(description.names, std::vector<std::string>{"cygwin"});
    EXPECT_TRUE(description.flags.empty());
    EXPECT_EQ(description.numbers, (std::map<std::string, std::uint32_t>{{"colors", 8}}));
    EXPECT_EQ(description.strings, (std::map<std::string, std::string>{
                                       {"sgr0", "\x1b[0m"},
                                       {"bold", "\x1b[1m"},
                                       {"setaf", "\x1b[3%p1%dm"},
                                       {"setab", "\x1b[4%p1%dm"},
                                   }));
}

}  // namespace
}  // namespace harness
