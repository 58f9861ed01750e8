#include "common/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mirrowin {
namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mirrowin-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
    }
    void TearDown() override { fs::remove_all(Dir); }

    static void Write(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string Read(const fs::path& file) { return ReadWholeFile(file).value_or("?"); }
    // The folder's entries, so that a test sees any hidden file left behind.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path Dir;
};

TEST_F(ReplaceFileTest, NewOrOldFileGetsTheContentAndKeepsWhatTheOldOneHad) {
    struct Case {
        const char* name;
        bool existed;
        fs::perms oldMode;
        bool throughLink;
        fs::perms expectedMode;
    } cases[] = {
        // A new file gets what any new file gets: 0666 less the umask (022 here).
        {"new file", false, fs::perms::none, false, static_cast<fs::perms>(0644)},
        {"old file, owner only", true, static_cast<fs::perms>(0600), false,
         static_cast<fs::perms>(0600)},
        {"old file, read-only", true, static_cast<fs::perms>(0444), false,
         static_cast<fs::perms>(0444)},
        {"through a link", true, static_cast<fs::perms>(0640), true, static_cast<fs::perms>(0640)},
    };
    const mode_t before = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path real = Dir / "real.txt";
        const fs::path named = c.throughLink ? Dir / "named.txt" : real;
        if (c.existed) {
            Write(real, "old content, longer than the new one");
            fs::permissions(real, c.oldMode);
        }
        if (c.throughLink) fs::create_symlink("real.txt", named);

        std::string error;
        ASSERT_TRUE(ReplaceFile(named, "new", error)) << error;
        EXPECT_EQ(Read(real), "new");
        EXPECT_EQ(fs::status(real).permissions(), c.expectedMode);
        EXPECT_EQ(fs::is_symlink(named), c.throughLink);
        std::vector<std::string> expected{"real.txt"};
        if (c.throughLink) expected.insert(expected.begin(), "named.txt");
        EXPECT_EQ(Entries(), expected);
        fs::remove(real);
        fs::remove(named);
    }
    ::umask(before);
}

TEST_F(ReplaceFileTest, FailureLeavesTheOldFileAndNoNewOne) {
    std::string error;
    EXPECT_FALSE(ReplaceFile(Dir / "missing-folder" / "a.txt", "new", error));
    EXPECT_FALSE(error.empty());

    // A folder in the file's place: the new version is written, but cannot take the name.
    fs::create_directory(Dir / "a.txt");
    Write(Dir / "a.txt" / "inside", "kept");
    error.clear();
    EXPECT_FALSE(ReplaceFile(Dir / "a.txt", "new", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Read(Dir / "a.txt" / "inside"), "kept");
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.txt"});

    // A replacement dropped before it is committed leaves the old file as it was.
    Write(Dir / "b.txt", "old");
    {
        TFileReplacement replacement(Dir / "b.txt");
        ASSERT_TRUE(replacement.IsOpen()) << replacement.Error();
        EXPECT_TRUE(replacement.Write("half"));
    }
    EXPECT_EQ(Read(Dir / "b.txt"), "old");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// The private folder of a process that was killed is left behind; the next one made in the same
// place removes it, and leaves alone a folder whose process still runs, one without its owner
// file that may be in the making, and anything not named as ours.
TEST_F(ReplaceFileTest, PrivateFolderRemovesTheFoldersOfProcessesThatAreGone) {
    std::vector<TPrivateFolder::TFailure> failures;
    TPrivateFolder running;
    ASSERT_TRUE(running.Make({Dir}, failures));
    fs::create_directory(Dir / "mirrowin-killed");
    Write(Dir / "mirrowin-killed" / "owner.lock", "");
    Write(Dir / "mirrowin-killed" / "tmp.dat", "page");
    fs::create_directory(Dir / "mirrowin-making");
    fs::create_directory(Dir / "mirrowin-files-kept");
    fs::create_directory(Dir / "someone-elses");
    {
        TPrivateFolder next;
        ASSERT_TRUE(next.Make({Dir}, failures));
        EXPECT_TRUE(fs::is_directory(next.Path()));
        EXPECT_FALSE(fs::exists(Dir / "mirrowin-killed"));
        EXPECT_TRUE(fs::is_directory(running.Path()));
        EXPECT_TRUE(fs::is_directory(Dir / "mirrowin-making"));
        EXPECT_TRUE(fs::is_directory(Dir / "mirrowin-files-kept"));
        EXPECT_TRUE(fs::is_directory(Dir / "someone-elses"));
    }
    running.Remove();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"mirrowin-files-kept", "mirrowin-making",
                                                   "someone-elses"}));
}

// A new version kept open as it takes the old one's place is written on at its new name.
TEST_F(ReplaceFileTest, CommittedVersionKeptOpenIsWrittenOnInPlace) {
    Write(Dir / "a.txt", "old");
    TFileReplacement replacement(Dir / "a.txt");
    ASSERT_TRUE(replacement.Write("new"));
    EXPECT_EQ(Read(Dir / "a.txt"), "old");
    std::optional<TOsFile> file = replacement.CommitAndKeepOpen();
    ASSERT_TRUE(file) << replacement.Error();
    EXPECT_EQ(Read(Dir / "a.txt"), "new");
    ASSERT_TRUE(file->WriteAll(" and more"));
    EXPECT_EQ(Read(Dir / "a.txt"), "new and more");
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace mirrowin
