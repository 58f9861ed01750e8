// mirrowin-cli end to end, against the local test site.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/charset.h"
#include "tests/site/test_site.h"
#include "worker/csv_row.h"

extern char** environ;

namespace mirrowin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string ReplaceEvery(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t p = 0; (p = text.find(from, p)) != std::string::npos; p += to.size()) {
        text.replace(p, from.size(), to);
    }
    return text;
}

// A running mirrowin-cli; its standard error goes to a file.
class TCliProcess {
public:
    TCliProcess(const std::vector<std::string>& args, const fs::path& stderrFile) {
        std::vector<std::string> argv{MIRROWIN_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (posix_spawn(&Pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TCliProcess() {
        if (Pid > 0 && !Reaped) {
            kill(Pid, SIGKILL);
            Wait();
        }
    }
    void Signal(int sig) const { kill(Pid, sig); }
    // Exit status, or -1 when it did not exit by itself within the time.
    int Wait(std::chrono::seconds limit = 60s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(Pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(Pid, SIGKILL);
                waitpid(Pid, &status, 0);
                Reaped = true;
                return -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        Reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t Pid = -1;
    bool Reaped = false;
};

class CliRun : public testing::Test {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() /
              ("mirrowin-cli-test-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override {
        Site.Stop();
        fs::remove_all(Dir);
    }
    void StartSite(std::vector<std::string> args = {}) {
        ASSERT_TRUE(Site.Start(fs::path(MIRROWIN_TEST_PAGES_DIR) / "site", std::move(args)));
    }
    std::vector<std::string> SiteArgs(const std::string& scale = "0") {
        return {"--base-url", Site.BaseUrl(), "--cacert", Site.CaFile(), "--pause-scale", scale,
                "-o", (Dir / "out.csv").string()};
    }
    int RunCli(std::vector<std::string> args) {
        TCliProcess cli(args, Dir / "stderr.txt");
        return cli.Wait();
    }
    std::string Stderr() { return ReadFile(Dir / "stderr.txt"); }
    std::string Csv() { return ReadFile(Dir / "out.csv"); }

    fs::path Dir;
    TTestSite Site;
};

// Every line ends in CR LF, the first is the header and every other one a complete row of 24
// quoted fields, each followed by a comma.
void ExpectWellFormed(const std::string& csv) {
    ASSERT_GE(csv.size(), 355u);
    ASSERT_EQ(csv.substr(0, 355), CsvHeader() + "\r\n");
    ASSERT_EQ(csv.substr(csv.size() - 2), "\r\n");
    std::size_t start = 355;
    while (start < csv.size()) {
        std::size_t end = csv.find("\r\n", start);
        std::string row = csv.substr(start, end - start);
        EXPECT_EQ(row.find_first_of("\r\n"), std::string::npos);
        int fields = 0;
        std::size_t i = 0;
        bool ok = true;
        while (i < row.size() && ok) {
            ok = row[i] == '"';
            for (++i; ok && i < row.size(); ++i) {
                if (row[i] != '"') continue;
                if (i + 1 < row.size() && row[i + 1] == '"') {
                    ++i;
                    continue;
                }
                break;
            }
            ok = ok && i + 1 < row.size() && row[i] == '"' && row[i + 1] == ',';
            i += 2;
            ++fields;
        }
        EXPECT_TRUE(ok && fields == 24) << NativeToUtf8(row);
        start = end + 2;
    }
}

TEST_F(CliRun, WritesTheExactFileForSeveralPrefectures) {
    StartSite();
    std::vector<std::string> args = SiteArgs();
    args.insert(args.end(), {"47", "京都府", "1"});  // run in list order whatever the order given
    EXPECT_EQ(RunCli(args), 0) << Stderr();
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
    ASSERT_EQ(RunCli(args), 0) << Stderr();
    std::string log = Site.Get("/_log");
    std::size_t detailRequests = 0;
    for (std::size_t p = 0; (p = log.find("/p/search/dtl/", p)) != std::string::npos; ++p) {
        ++detailRequests;
    }
    // 京都府 lists three offices, one of them in 東京都; 沖縄県 reports three but links five.
    // The failing office is asked three times (two retries).
    EXPECT_EQ(detailRequests, 2u + 2u + 3u) << log;
    EXPECT_NE(Stderr().find("1 offices skipped"), std::string::npos) << Stderr();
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

TEST_F(CliRun, CtrlCLeavesAClosedFileOfCompleteRows) {
    StartSite({"--synthetic", "400"});
    std::mt19937 random(7);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::string> args = SiteArgs("0.01");
        args.push_back("1");
        TCliProcess cli(args, Dir / "stderr.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + random() % 700));
        cli.Signal(SIGINT);
        EXPECT_EQ(cli.Wait(20s), 130) << Stderr();
        std::string csv = Csv();
        ExpectWellFormed(csv);
        EXPECT_NE(Stderr().find("(stopped)"), std::string::npos) << Stderr();
    }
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
