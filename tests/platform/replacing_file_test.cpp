// A report file that readers see only complete: nothing at the path until
// commit(), nothing left behind when it is dropped, and two spellings of one
// file recognised as the same.

#include "harness/platform/output_file.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace harness {
namespace {

// Gives each test a new directory of its own, so a complete listing can be compared and a leftover
// temporary file would show up as an extra name.
class ReplacingFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp() replaces the six X characters in place, so the pattern has to be a writable
        // string and holds the real directory name afterwards.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "harness-replacing-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            found.push_back(entry.path().filename().string());
        // Directory iteration has no specified order; sorting makes the comparison with a fixed
        // list stable.
        std::sort(found.begin(), found.end());
        return found;
    }
    // A file that cannot be opened reads as an empty string here, so the tests check names() as
    // well where existence matters.
    static std::string contents(const std::string& path) {
        std::ifstream in{path, std::ios::binary};
        return {std::istreambuf_iterator<char>{in}, {}};
    }

    std::string dir_;
};

TEST_F(ReplacingFileTest, AppearsOnlyOnCommitAndReplacesTheOldFile) {
    // The temporary stream closes at the end of this statement, so the old file is complete on
    // disk before create() runs.
    std::ofstream{file("report.xml")} << "old";
    auto created = ReplacingFile::create(file("report.xml"));
    ASSERT_TRUE(created.ok());
    // Moves the file out of the result, so that report is the one owner on which commit() is
    // called.
    ReplacingFile report = std::move(created).value();
    ASSERT_TRUE(write_all(report.fd(), "<new/>").ok());
    // The old report is gone at once; the new one is not there yet.
    EXPECT_EQ(names(), std::vector<std::string>{});
    ASSERT_TRUE(report.commit().ok());
    EXPECT_EQ(names(), std::vector<std::string>{"report.xml"});
    EXPECT_EQ(contents(file("report.xml")), "<new/>");
}

TEST_F(ReplacingFileTest, ADroppedFileLeavesNothing) {
    {
        // The result itself owns the file in this test. Leaving the inner scope destroys it
        // without a commit, which is the drop being tested.
        auto created = ReplacingFile::create(file("report.xml"));
        ASSERT_TRUE(created.ok());
        ASSERT_TRUE(write_all(created.value().fd(), "<half").ok());
    }
    EXPECT_EQ(names(), std::vector<std::string>{});
}

TEST_F(ReplacingFileTest, AFailedCommitIsAnErrorAndLeavesNothing) {
    // The report goes into a subdirectory so that the obstacle and a possible leftover can be
    // listed separately from dir_ itself.
    std::filesystem::create_directory(file("sub"));
    auto created = ReplacingFile::create(file("sub/report.xml"));
    ASSERT_TRUE(created.ok());
    ReplacingFile report = std::move(created).value();
    // A directory now stands where the file should go.
    std::filesystem::create_directory(file("sub/report.xml"));
    // Makes the obstacle a non-empty directory, which neither a rename nor an rmdir can clear out
    // of the way.
    std::ofstream{file("sub/report.xml/keep")} << "x";
    EXPECT_FALSE(report.commit().ok());
    EXPECT_EQ(names(), std::vector<std::string>{"sub"});
    std::vector<std::string> inside;
    for (const auto& entry : std::filesystem::directory_iterator(file("sub")))
        inside.push_back(entry.path().filename().string());
    // report is still in scope at this point, so a temporary name must already be gone when the
    // failed commit() returns, not just after the destructor.
    EXPECT_EQ(inside, std::vector<std::string>{"report.xml"});
}

TEST_F(ReplacingFileTest, AMissingFolderIsAnError) {
    const auto created = ReplacingFile::create(file("missing/report.xml"));
    ASSERT_FALSE(created.ok());
    // The error keeps the system's own code, so a caller can tell a missing folder from, say, a
    // permission problem.
    EXPECT_EQ(created.error().os_code, ENOENT);
}

TEST_F(ReplacingFileTest, SameFileSeesThroughSpellingsLinksAndMissingFiles) {
    std::filesystem::create_directory(file("sub"));
    std::ofstream{file("a")} << "";
    std::filesystem::create_symlink(file("a"), file("link"));
    // A hard link is a second name for the same inode. Resolving the path cannot reveal that,
    // unlike the symbolic link above.
    ASSERT_EQ(::link(file("a").c_str(), file("hard").c_str()), 0);
    EXPECT_TRUE(same_file(file("a"), file("sub/../a")));
    EXPECT_TRUE(same_file(file("a"), file("link")));
    EXPECT_TRUE(same_file(file("a"), file("hard")));
    // Neither spelling exists, so there is no inode to compare and the answer has to come from the
    // normalised paths.
    EXPECT_TRUE(same_file(file("new"), file("./sub/../new")));
    EXPECT_FALSE(same_file(file("a"), file("new")));
    // The last component is equal but the folders differ, so comparing bare file names would
    // wrongly match.
    EXPECT_FALSE(same_file(file("new"), file("sub/new")));
}

}  // namespace
}  // namespace harness
