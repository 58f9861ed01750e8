// mirrowin-cli end to end, against the local test site.

#include <random>
#include <string>
#include <vector>

#include "mirrowin_version.h"
#include "tests/cli/cli_harness.h"

namespace mirrowin {
namespace {

using namespace clitest;

using CliRun = TCliFixture;

TEST_F(CliRun, WritesTheExactFileForSeveralPrefectures) {
    StartSite();
    std::vector<std::string> args = SiteArgs();
    args.insert(args.end(), {"47", "京都府", "1"});  // run in list order whatever the order given
    // 沖縄県 lists an office whose page always fails: its row is that of a failed fetch, and
    // the run ends as one whose file lacks a page, which a resume would fetch.
    EXPECT_EQ(RunCli(args), 7) << Stderr();
    EXPECT_NE(Stderr().find("warning: 1 of"), std::string::npos) << Stderr();
    std::string expected = ReadFile(fs::path(MIRROWIN_TEST_PAGES_DIR) / "site" /
                                    "expected_hokkaido_kyoto_okinawa.csv.utf8");
    ASSERT_FALSE(expected.empty());
    expected = Utf8ToNative(ReplaceEvery(expected, "{{BASE}}", Site.BaseUrl()));
    std::string csv = Csv();
    EXPECT_EQ(NativeToUtf8(csv), NativeToUtf8(expected));
    EXPECT_EQ(csv, expected);  // byte for byte: code page 932, CR LF, no byte-order mark
    ExpectWellFormed(csv);
}

TEST_F(CliRun, SkipsKyotoListingsInTokyoWithoutFetchingThemAndHandlesOnlyTheCountedLinks) {
    StartSite();
    std::vector<std::string> args = SiteArgs();
    args.insert(args.end(), {"26", "47"});
    ASSERT_EQ(RunCli(args), 7) << Stderr();
    std::string log = Site.Get("/_log");
    std::size_t detailRequests = 0;
    for (std::size_t p = 0; (p = log.find("/p/search/dtl/", p)) != std::string::npos; ++p) {
        ++detailRequests;
    }
    // 京都府 lists three offices, one of them in 東京都; 沖縄県 reports three but links five.
    // The failing office is asked three times (two retries).
    EXPECT_EQ(detailRequests, 2u + 2u + 3u) << log;
    EXPECT_NE(Stderr().find("1 office skipped"), std::string::npos) << Stderr();
}

TEST_F(CliRun, ExitStatusTellsTheOutcome) {
    StartSite();
    std::vector<std::string> args = SiteArgs();
    args.push_back("13");  // no office listed for 東京都 on the test site
    EXPECT_EQ(RunCli(args), 1) << Stderr();
    EXPECT_EQ(Csv(), CsvHeader() + "\r\n");

    EXPECT_EQ(RunCli({"--pause-scale", "0", "1"}), 2);  // refused before any request
    EXPECT_NE(Stderr().find("loopback"), std::string::npos);
    EXPECT_EQ(RunCli({"-o", (Dir / "x.csv").string()}), 2);
    EXPECT_FALSE(fs::exists(Dir / "x.csv"));

    args = SiteArgs();
    args[args.size() - 1] = (Dir / "missing-folder" / "out.csv").string();
    args.push_back("1");
    EXPECT_EQ(RunCli(args), 4) << Stderr();

    std::string base = Site.BaseUrl();
    Site.Stop();
    args = SiteArgs();
    args[1] = base;  // the same address, now closed
    args.push_back("1");
    EXPECT_EQ(RunCli(args), 3) << Stderr();
}

// Twenty Ctrl-C at random moments, from the program's start to the middle of the run: in a
// download, in a pause, between rows.
TEST_F(CliRun, CtrlCLeavesAClosedFileOfCompleteRows) {
    StartSite({"--synthetic", "300"});
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove(Dir / "out.csv");
        std::vector<std::string> args = SiteArgs("0.01");
        args.push_back("1");
        TCliProcess cli(args, Dir / "stderr.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 2000));
        cli.Signal(SIGINT);
        EXPECT_EQ(cli.Wait(20s), 130) << Stderr();
        if (!fs::exists(Dir / "out.csv")) {
            // Only a signal before the program took charge of it ends it without a file.
            EXPECT_EQ(Stderr().find("prefecture"), std::string::npos) << Stderr();
            continue;
        }
        std::string csv = Csv();
        ExpectWellFormed(csv);
        // The rows are the first offices of the list, in order, each whole and its own.
        std::size_t rows = DataRows(csv).size();
        auto byK = ExpectRowsOwnTheirIds(csv);
        EXPECT_EQ(byK.size(), rows);
        if (!byK.empty()) {
            EXPECT_EQ(byK.rbegin()->first, static_cast<int>(rows));
        }
        EXPECT_NE(Stderr().find("(stopped)"), std::string::npos) << Stderr();
    }
}

// A second signal ends the program at once, and its private download folder goes with it.
TEST_F(CliRun, SecondSignalQuitsAtOnceAndLeavesNoScratchFolder) {
    StartSite({"--synthetic", "300"});
    const fs::path scratch = Dir / "scratch";
    fs::create_directories(scratch);
    ASSERT_EQ(::setenv("TMPDIR", scratch.c_str(), 1), 0);
    std::vector<std::string> args = SiteArgs("1");
    args.push_back("1");
    TCliProcess cli(args, Dir / "stderr.txt");
    ::unsetenv("TMPDIR");
    // Once the run is under way, two different signals at once, so that the second is there
    // before the first has been acted on.
    for (int waited = 0; Stderr().find("prefecture") == std::string::npos && waited < 200;
         ++waited) {
        std::this_thread::sleep_for(50ms);
    }
    cli.Signal(SIGINT);
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.Wait(20s), 130) << Stderr();
    EXPECT_TRUE(fs::is_empty(scratch));
    ExpectWellFormed(Csv());
}

TEST_F(CliRun, VersionIsTheBuildsOwn) {
    FILE* out = ::popen(MIRROWIN_CLI_PATH " --version", "r");
    ASSERT_NE(out, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    EXPECT_EQ(::pclose(out), 0);
    EXPECT_EQ(std::string(line), "mirrowin-cli " + std::string(kMirrowinVersion) + "\n");
}

TEST_F(CliRun, ProgressLinesAndSummaryGoToStandardError) {
    StartSite();
    std::vector<std::string> args = SiteArgs();
    args.push_back("1");
    ASSERT_EQ(RunCli(args), 0);
    std::string err = Stderr();
    EXPECT_NE(err.find("prefecture 1/1 北海道"), std::string::npos) << err;
    EXPECT_NE(err.find("offices 2/2"), std::string::npos) << err;
    EXPECT_NE(err.find("2 rows written, 0 offices skipped, 0 requests failed"), std::string::npos)
        << err;

    args.insert(args.begin(), "-q");
    ASSERT_EQ(RunCli(args), 0);
    EXPECT_EQ(Stderr(), "");
}

}  // namespace
}  // namespace mirrowin
