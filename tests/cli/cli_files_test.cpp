// mirrowin-cli and the files it is given: one run at a time on a file, outputs that are no
// regular file, a report that would replace the CSV file, an earlier file that a run leaves
// as it was until it has a row to put in its place, and what killed runs leave behind.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/cli/cli_harness.h"

namespace mirrowin {
namespace {

using namespace clitest;

class CliFiles : public TCliFixture {
  protected:
    std::vector<std::string> Args(const fs::path& file, std::vector<std::string> more = {}) {
        return QuietArgs(file, "0", std::move(more));
    }
};

// A second run on a file that a run writes is refused at once, whatever name it gives the
// file, and writes nothing into it; the first run ends as if alone.
TEST_F(CliFiles, SecondRunOnTheSameFileIsRefusedAndTouchesNothing) {
    StartSite({"--synthetic", "40", "--slow-stations", "100"});
    TCliProcess first(Args(Dir / "out.csv"), Dir / "first.txt");
    for (int i = 0; i < 500 && DataRows(Csv()).size() < 2; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(DataRows(Csv()).size(), 2u) << ReadFile(Dir / "first.txt");
    fs::create_symlink("out.csv", Dir / "link.csv");
    for (const fs::path& name : {Dir / "out.csv", Dir / "link.csv"}) {
        for (bool resume : {false, true}) {
            SCOPED_TRACE(name.string() + (resume ? " --resume" : ""));
            EXPECT_EQ(RunCli(Args(name, resume ? std::vector<std::string>{"--resume"}
                                               : std::vector<std::string>{})),
                      2);
            EXPECT_NE(Stderr().find("is being written by another run of Mirrowin"),
                      std::string::npos)
                << Stderr();
        }
    }
    EXPECT_EQ(first.Wait(), 0) << ReadFile(Dir / "first.txt");
    const std::string csv = Csv();
    ExpectWellFormed(csv);
    EXPECT_EQ(DataRows(csv).size(), 40u);
    EXPECT_EQ(ExpectRowsOwnTheirIds(csv).size(), 40u);
}

// An output that is no regular file is refused before anything else, with or without
// --resume, and left alone: nothing is read from it or written to it, and no request is made.
TEST_F(CliFiles, OutputThatIsNoRegularFileIsRefusedAtOnce) {
    StartSite({"--synthetic", "3"});
    ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(Dir / "folder");
    for (const fs::path& output :
         {fs::path("/dev/full"), fs::path("/dev/zero"), Dir / "fifo", Dir / "folder"}) {
        for (bool resume : {false, true}) {
            SCOPED_TRACE(output.string() + (resume ? " --resume" : ""));
            EXPECT_EQ(RunCli(Args(output, resume ? std::vector<std::string>{"--resume"}
                                                 : std::vector<std::string>{}),
                             10s),
                      2);
            EXPECT_NE(Stderr().find("is not a regular file"), std::string::npos) << Stderr();
        }
    }
    EXPECT_TRUE(Site.Get("/_log").empty());
}

// The report replaces its file whole: naming the CSV file, by any name, is refused before
// the run, and the file stays as it was.
TEST_F(CliFiles, ReportNamingTheCsvFileIsRefused) {
    StartSite({"--synthetic", "3"});
    ASSERT_EQ(RunCli(Args(Dir / "out.csv")), 0) << Stderr();
    const std::string before = Csv();
    fs::create_symlink("out.csv", Dir / "report-link.json");
    for (const fs::path& report :
         {Dir / "out.csv", Dir / "report-link.json", Dir / "." / "out.csv"}) {
        SCOPED_TRACE(report.string());
        EXPECT_EQ(RunCli(Args(Dir / "out.csv", {"--resume", "--report", report.string()})), 2);
        EXPECT_NE(Stderr().find("--report names the CSV file itself"), std::string::npos)
            << Stderr();
        EXPECT_EQ(Csv(), before);
    }
}

// A site that cannot be reached, or that fails from the first request, leaves an earlier file
// exactly as it was (a new run writes its file beside it, and puts it in its place with its
// first row), with or without --resume, and says so with exit 3.
TEST_F(CliFiles, UnreachableSiteLeavesTheEarlierFileAsItWas) {
    StartSite({"--synthetic", "3"});
    ASSERT_EQ(RunCli(Args(Dir / "out.csv")), 0) << Stderr();
    const std::string before = Csv();
    const std::string base = Site.BaseUrl();
    Site.Stop();
    StartSite({"--outage", "0:1000r:503"});
    for (bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "--resume" : "new");
        std::vector<std::string> args =
            Args(Dir / "out.csv",
                 resume ? std::vector<std::string>{"--resume"} : std::vector<std::string>{});
        EXPECT_EQ(RunCli(args), 3);
        EXPECT_NE(Stderr().find("the site could not be reached: HTTP 503"), std::string::npos)
            << Stderr();
        EXPECT_EQ(Stderr().find("no longer listed"), std::string::npos) << Stderr();
        EXPECT_EQ(Csv(), before);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir)) {
        if (entry.path().filename().string().starts_with(".out.csv.")) {
            names.push_back(entry.path().filename().string());
        }
    }
    EXPECT_TRUE(names.empty()) << testing::PrintToString(names);
}

// A resume cut short after it fetched an office again leaves the office's failed row and its
// full one in the file; the next resume keeps the full row in its place and drops the other,
// without calling it an office no longer listed.
TEST_F(CliFiles, FailedRowGivesWayToTheRowFetchedAgain) {
    StartSite({"--synthetic", "5"});
    ASSERT_EQ(RunCli(Args(Dir / "reference.csv")), 0) << Stderr();
    const std::vector<std::string> rows = DataRows(ReadFile(Dir / "reference.csv"));
    ASSERT_EQ(rows.size(), 5u);
    // Office 3's row of a failed fetch in its place, and its full row appended after the rest.
    const std::vector<std::string> bare = RowFields(rows[2]);
    std::string bareRow;
    for (std::size_t c = 0; c < bare.size(); ++c) {
        const bool kept = c == 0 || c == bare.size() - 1;
        bareRow += "\"" + (kept ? bare[c] : Utf8ToNative("－")) + "\",";
    }
    std::string cut = CsvHeader() + "\r\n";
    for (std::size_t i = 0; i < rows.size(); ++i) cut += (i == 2 ? bareRow : rows[i]) + "\r\n";
    cut += rows[2] + "\r\n";
    { std::ofstream(Dir / "out.csv", std::ios::binary) << cut; }
    ASSERT_EQ(RunCli(Args(Dir / "out.csv", {"--resume"})), 0) << Stderr();
    EXPECT_EQ(Stderr().find("kept at its end"), std::string::npos) << Stderr();
    EXPECT_EQ(Csv(), ReadFile(Dir / "reference.csv"));
}

}  // namespace
}  // namespace mirrowin
