// The output file claimed before a run: what a path may be, the lock that keeps a second run
// out, and the earlier file judged once.

#include "worker/output_claim.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/files.h"
#include "tests/test_folder.h"
#include "worker/csv_row.h"

namespace mirrowin {
namespace {

namespace fs = std::filesystem;

class OutputClaimTest : public testing::Test {
  protected:
    void SetUp() override { Dir = test::MakeTestFolder("claim"); }
    void TearDown() override { fs::remove_all(Dir); }
    fs::path Write(const std::string& name, const std::string& content) {
        std::ofstream(Dir / name, std::ios::binary) << content;
        return Dir / name;
    }
    fs::path Dir;
};

TEST_F(OutputClaimTest, TellsWhatThePathIsBeforeAnythingIsWritten) {
    ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(Dir / "folder");
    Write("real.csv", "x");
    fs::create_symlink("real.csv", Dir / "link.csv");
    fs::create_symlink("missing.csv", Dir / "dangling.csv");
    struct Case {
        fs::path Path;
        TOutputClaim::EState State;
    } cases[] = {
        {Dir / "new.csv", TOutputClaim::EState::Free},
        {Dir / "real.csv", TOutputClaim::EState::Claimed},
        {Dir / "link.csv", TOutputClaim::EState::Claimed},
        {Dir / "dangling.csv", TOutputClaim::EState::Free},
        {Dir / "fifo", TOutputClaim::EState::NotAFile},
        {Dir / "folder", TOutputClaim::EState::NotAFile},
        {"/dev/null", TOutputClaim::EState::NotAFile},
        {"/dev/zero", TOutputClaim::EState::NotAFile},
        {Dir / "no-folder" / "new.csv", TOutputClaim::EState::Free},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path.string());
        TOutputClaim claim(c.Path);
        EXPECT_EQ(claim.State(), c.State) << claim.Error();
        EXPECT_EQ(claim.Error().empty(), claim.Usable());
    }
}

// One run at a time on a file, through any of its names; the claim ends with its owner.
TEST_F(OutputClaimTest, SecondClaimOnTheSameFileIsBusyUntilTheFirstGoes) {
    Write("out.csv", "x");
    fs::create_symlink("out.csv", Dir / "other-name.csv");
    {
        TOutputClaim first(Dir / "out.csv");
        ASSERT_EQ(first.State(), TOutputClaim::EState::Claimed);
        TOutputClaim second(Dir / "other-name.csv");
        EXPECT_EQ(second.State(), TOutputClaim::EState::Busy);
        EXPECT_NE(second.Error().find("is being written by another run of Mirrowin"),
                  std::string::npos);
        // The file the run will write through keeps the lock when it is taken from the claim.
        TOsFile file = first.TakeFile();
        EXPECT_EQ(TOutputClaim(Dir / "out.csv").State(), TOutputClaim::EState::Busy);
    }
    EXPECT_EQ(TOutputClaim(Dir / "out.csv").State(), TOutputClaim::EState::Claimed);
    EXPECT_EQ(ReadWholeFile(Dir / "out.csv"), "x");
}

TEST_F(OutputClaimTest, JudgesTheEarlierFileOnce) {
    TOfficeRecord record;
    record[colOfficeId] = "1";
    record[colName] = "x";
    const std::string header = CsvHeader() + "\r\n";
    struct Case {
        const char* Name;
        std::string Content;
        TEarlierDecision::EKind Kind;
        std::size_t Rows;
    } cases[] = {
        {"Rows", header + ComposeRow(record) + "\r\n", TEarlierDecision::EKind::GoOn, 1},
        {"HeaderOnly", header, TEarlierDecision::EKind::StartAnew, 0},
        {"Empty", "", TEarlierDecision::EKind::StartAnew, 0},
        {"NotOurs", "a,b\r\n", TEarlierDecision::EKind::Refused, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TOutputClaim claim(Write("out.csv", c.Content));
        const TEarlierDecision& decision = claim.Earlier();
        EXPECT_EQ(decision.Kind, c.Kind);
        EXPECT_EQ(decision.Rows, c.Rows);
        EXPECT_EQ(decision.Why.empty(), c.Kind != TEarlierDecision::EKind::Refused);
        EXPECT_EQ(&claim.Earlier(), &decision);
    }
    // No file: nothing to go on with.
    TOutputClaim none(Dir / "none.csv");
    EXPECT_EQ(none.Earlier().Kind, TEarlierDecision::EKind::StartAnew);
}

// What a run killed in the middle of replacing the file left beside it goes once the file is
// claimed; files of other names stay.
TEST_F(OutputClaimTest, ClaimRemovesWhatKilledRunsLeftBesideTheFile) {
    Write("out.csv", "x");
    for (const char* name : {".out.csv.0a1b2c", ".out.csv.ffffff", ".out.csv.12345",
                             ".out.csv.zzzzzz", ".other.csv.0a1b2c", "out.csv.0a1b2c"}) {
        Write(name, "left");
    }
    TOutputClaim claim(Dir / "out.csv");
    ASSERT_EQ(claim.State(), TOutputClaim::EState::Claimed);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".other.csv.0a1b2c", ".out.csv.12345",
                                               ".out.csv.zzzzzz", "out.csv", "out.csv.0a1b2c"}));
}

}  // namespace
}  // namespace mirrowin
