#include "common/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "tests/common/files_fixture.h"

namespace mirrowin {
namespace {

namespace fs = std::filesystem;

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

// The lock keeps a second run out, through a second open of the file in the same process too,
// but keeps no one from the data: it lies far beyond it.
TEST_F(ReplaceFileTest, LockKeepsOtherRunsOutButNotReadersOrWriters) {
    Write(Dir / "a.csv", "rows");
    TOsFile run;
    ASSERT_TRUE(run.Open(Dir / "a.csv", TOsFile::EOpen::ReadWrite)) << run.Error();
    ASSERT_EQ(run.TryLock(), TOsFile::ELock::Locked);
    TOsFile other;
    ASSERT_TRUE(other.Open(Dir / "a.csv", TOsFile::EOpen::ReadWrite)) << other.Error();
    EXPECT_EQ(other.TryLock(), TOsFile::ELock::Busy);
    EXPECT_EQ(other.ReadAll(), "rows");
    ASSERT_TRUE(other.SeekTo(4));
    EXPECT_TRUE(other.WriteAll(" and more")) << other.Error();
    EXPECT_EQ(run.ReadAll(), "rows and more");
    run.Close();
    EXPECT_EQ(other.TryLock(), TOsFile::ELock::Locked);
}

// Reads at an offset leave the position where writes go on, as a CSV file read back in the
// middle of a run needs.
TEST_F(ReplaceFileTest, ReadsLeaveThePositionWhereItWas) {
    TOsFile file;
    ASSERT_TRUE(file.Open(Dir / "a.txt", TOsFile::EOpen::CreateNew)) << file.Error();
    ASSERT_TRUE(file.WriteAll("abcdef"));
    ASSERT_TRUE(file.SeekTo(2));
    char two[2];
    ASSERT_TRUE(file.ReadAt(4, two, sizeof two));
    EXPECT_EQ(std::string(two, 2), "ef");
    EXPECT_EQ(file.ReadAll(), "abcdef");
    ASSERT_TRUE(file.WriteAll("X"));
    EXPECT_FALSE(file.ReadAt(5, two, sizeof two));
    ASSERT_TRUE(file.CutTo(4));
    ASSERT_TRUE(file.WriteAll("Y"));
    file.Close();
    EXPECT_EQ(Read(Dir / "a.txt"), "abXdY");
}

// A run holds its file open and locked while the new version takes its place: the path then
// holds the new version, locked in its turn and written on where it lies, and nothing is left
// beside it, whether the system can replace an open file or the run's hold had to go first.
TEST_F(ReplaceFileTest, NewVersionTakesThePlaceOfAFileTheCallerHoldsOpen) {
    Write(Dir / "a.csv", "old");
    TOsFile held;
    ASSERT_TRUE(held.Open(Dir / "a.csv", TOsFile::EOpen::ReadWrite));
    ASSERT_EQ(held.TryLock(), TOsFile::ELock::Locked);
    TFileReplacement replacement(Dir / "a.csv");
    ASSERT_TRUE(replacement.Write("new"));
    ASSERT_EQ(replacement.NewFile().TryLock(), TOsFile::ELock::Locked);
    std::optional<TOsFile> placed = replacement.CommitAndKeepOpen(&held);
    ASSERT_TRUE(placed) << replacement.Error();
    held.Close();
    EXPECT_EQ(Read(Dir / "a.csv"), "new");
    TOsFile second;
    ASSERT_TRUE(second.Open(Dir / "a.csv", TOsFile::EOpen::ReadWrite));
    EXPECT_EQ(second.TryLock(), TOsFile::ELock::Busy);
    EXPECT_TRUE(second.IsFileAt(Dir / "a.csv"));
    ASSERT_TRUE(placed->WriteAll(" and more"));
    EXPECT_EQ(Read(Dir / "a.csv"), "new and more");
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.csv"});
}

// Names are UTF-8 inside the program, whatever the system's code page: the default file name
// and a folder of Japanese name, with a replacement that a killed run left beside the file.
TEST_F(ReplaceFileTest, JapaneseNamesWorkWhateverTheCodePage) {
    const std::string name = "郵便局一覧.csv";
    const fs::path folder = Dir / PathFromUtf8("一時フォルダ");
    std::string error;
    ASSERT_TRUE(MakeFolders(folder, error)) << error;
    const fs::path file = folder / PathFromUtf8(name);
    EXPECT_EQ(PathToUtf8(file.filename()), name);
    ASSERT_TRUE(ReplaceFile(file, "old", error)) << error;
    ASSERT_TRUE(ReplaceFile(file, "new", error)) << error;
    EXPECT_EQ(Read(file), "new");
    Write(folder / PathFromUtf8("." + name + ".0a1b2c"), "left");
    RemoveStaleReplacements(file);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(PathToUtf8(entry.path().filename()));
    }
    EXPECT_EQ(names, std::vector<std::string>{name});
    TPrivateFolder scratch;
    std::vector<TPrivateFolder::TFailure> failures;
    ASSERT_TRUE(scratch.Make({folder}, failures));
    EXPECT_EQ(PathToUtf8(scratch.Path().parent_path()), PathToUtf8(folder));
}

}  // namespace
}  // namespace mirrowin
