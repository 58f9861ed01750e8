// The output file claimed before a run: what a path may be, the lock that keeps a second run
// out, and the earlier file judged once.

#include "worker/output_claim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/files.h"
#include "common/path_text.h"
#include "tests/test_folder.h"
#include "tests/test_process.h"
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
    fs::create_directory(Dir / "folder");
    Write("real.csv", "x");
    struct Case {
        fs::path Path;
        TOutputClaim::EState State;
    };
    std::vector<Case> cases = {
        {Dir / "new.csv", TOutputClaim::EState::Free},
        {Dir / "real.csv", TOutputClaim::EState::Claimed},
        {Dir / "folder", TOutputClaim::EState::NotAFile},
        {Dir / "no-folder" / "new.csv", TOutputClaim::EState::Free},
    };
    for (const fs::path& special : test::SpecialFiles(Dir)) {
        cases.push_back({special, TOutputClaim::EState::NotAFile});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(PathToUtf8(c.Path));
        TOutputClaim claim(c.Path);
        EXPECT_EQ(claim.State(), c.State) << claim.Error();
        EXPECT_EQ(claim.Error().empty(), claim.Usable());
    }
}

// One run at a time on a file, through any of its names; the claim ends with its owner.
TEST_F(OutputClaimTest, SecondClaimOnTheSameFileIsBusyUntilTheFirstGoes) {
    Write("out.csv", "x");
    fs::create_hard_link(Dir / "out.csv", Dir / "other-name.csv");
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
        names.push_back(PathToUtf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".other.csv.0a1b2c", ".out.csv.12345",
                                               ".out.csv.zzzzzz", "out.csv", "out.csv.0a1b2c"}));
}

// A new run holds the earlier file, open and locked, until its own file, locked too, has taken
// that file's place: no moment lets a second run in, and a run that never puts its file in
// place leaves the earlier one as it was.
TEST_F(OutputClaimTest, EarlierFileIsHeldUntilTheNewFileTakesItsPlace) {
    for (bool put : {false, true}) {
        SCOPED_TRACE(put ? "put in place" : "dropped");
        const fs::path path = Write("out.csv", "earlier");
        TOutputClaim claim(path);
        ASSERT_EQ(claim.State(), TOutputClaim::EState::Claimed);
        TCsvFile csv;
        ASSERT_TRUE(csv.Replace(path, TCsvEncoding::Cp932, claim.TakeFile())) << csv.Error();
        ASSERT_EQ(csv.Lock(), TOsFile::ELock::Locked);
        ASSERT_TRUE(csv.WriteHeader());
        EXPECT_EQ(TOutputClaim(path).State(), TOutputClaim::EState::Busy);
        if (put) {
            ASSERT_TRUE(csv.PutInPlace()) << csv.Error();
            EXPECT_EQ(TOutputClaim(path).State(), TOutputClaim::EState::Busy);
            ASSERT_TRUE(csv.AppendRow("\"1\","));
        }
        csv.Close();
        EXPECT_EQ(ReadWholeFile(path), put ? CsvHeader() + "\r\n\"1\",\r\n" : "earlier");
        EXPECT_EQ(TOutputClaim(path).State(), TOutputClaim::EState::Claimed);
        EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
    }
}

}  // namespace
}  // namespace mirrowin
