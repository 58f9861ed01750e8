// mirrowin-cli against a site, a network and a disk that misbehave. Whatever happens, the run
// ends, the CSV file is closed and holds only complete rows of 24 fields, no office's values
// stand under another office's identifier, and the exit status says how the run went.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/cli/cli_harness.h"

namespace mirrowin {
namespace {

using namespace clitest;

// The filled columns of office k's row; none when it has no row.
std::vector<int> CleanColumns(const std::map<int, std::vector<std::string>>& byK, int k) {
    auto it = byK.find(k);
    return it == byK.end() ? std::vector<int>{} : FilledColumns(it->second);
}

// One office of four misbehaves; the others must come out as if nothing had happened.
struct TOfficeFault {
    const char* Name;
    const char* Fault;  // the site's --fault kind for office 2
    int ExitStatus;
    enum { Bare, Whole, Part } Row2;
};

void PrintTo(const TOfficeFault& fault, std::ostream* out) { *out << fault.Name; }

class OneOfficeFault : public TCliFixture, public testing::WithParamInterface<TOfficeFault> {};

TEST_P(OneOfficeFault, EndsWithAWellFormedFileAndATruthfulStatus) {
    const TOfficeFault& fault = GetParam();
    StartSite({"--synthetic", "4", "--fault", std::string("2=") + fault.Fault});
    std::vector<std::string> args = SiteArgs();
    args.insert(args.end(), {"--stall-timeout", "0.5", "1"});
    EXPECT_EQ(RunCli(args), fault.ExitStatus) << Stderr();

    std::string csv = Csv();
    ExpectWellFormed(csv);
    auto byK = ExpectRowsOwnTheirIds(csv);
    ASSERT_EQ(byK.size(), 4u) << Stderr();
    std::vector<int> whole = CleanColumns(byK, 1);
    EXPECT_GT(whole.size(), 15u);
    EXPECT_EQ(CleanColumns(byK, 3), whole);
    EXPECT_EQ(CleanColumns(byK, 4), whole);
    std::vector<int> row2 = CleanColumns(byK, 2);
    switch (fault.Row2) {
        case TOfficeFault::Bare:
            EXPECT_EQ(row2, kBareRow);
            break;
        case TOfficeFault::Whole:
            EXPECT_EQ(row2, whole);
            break;
        case TOfficeFault::Part:
            // What survives of a damaged page is the office's own (checked above).
            EXPECT_TRUE(std::includes(whole.begin(), whole.end(), row2.begin(), row2.end()));
            EXPECT_GT(row2.size(), kBareRow.size());
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OneOfficeFault,
    testing::Values(
        // Failures that retries cannot mend leave the office a bare row, and the file lacks
        // its page: a run with rows, which a resume would complete.
        TOfficeFault{"Status500", "500", 7, TOfficeFault::Bare},
        TOfficeFault{"ConnectionReset", "reset", 7, TOfficeFault::Bare},
        TOfficeFault{"HangingAnswer", "hang", 7, TOfficeFault::Bare},
        // A 0-byte page is the site's answer: an empty row, not a failure.
        TOfficeFault{"ZeroByteAnswer", "empty", 0, TOfficeFault::Bare},
        TOfficeFault{"Status500Once", "500once", 0, TOfficeFault::Whole},
        // Zero bytes cut the page's 1000-byte pieces; invalid EUC-JP becomes "?".
        TOfficeFault{"ZeroBytesInPage", "zeros", 0, TOfficeFault::Part},
        TOfficeFault{"InvalidEucJp", "badeuc", 0, TOfficeFault::Part},
        TOfficeFault{"FiftyMegabytePage", "big:50", 0, TOfficeFault::Whole},
        TOfficeFault{"TenMegabyteLine", "line:10", 0, TOfficeFault::Whole}),
    [](const testing::TestParamInfo<TOfficeFault>& param) { return param.param.Name; });

using CliFaults = TCliFixture;

// Four offices in a row whose pages fail, short of an outage, and the last requests of the
// run: before it ends, the run holds, finds the site answering its list, and asks for them
// again; they fail again, so they failed alone, and each gets the row of a failed fetch.
TEST_F(CliFaults, OfficePagesFailingWith500GiveBareRowsAndAWarning) {
    StartSite({"--synthetic", "4", "--fault", "all=500"});
    std::vector<std::string> args = SiteArgs();
    args.push_back("1");
    EXPECT_EQ(RunCli(args), 7) << Stderr();
    std::string csv = Csv();
    ExpectWellFormed(csv);
    auto byK = ExpectRowsOwnTheirIds(csv);
    ASSERT_EQ(byK.size(), 4u);
    for (const auto& [k, fields] : byK) EXPECT_EQ(FilledColumns(fields), kBareRow) << k;
    EXPECT_NE(Stderr().find("8 of 10 requests failed; 4 rows are incomplete"), std::string::npos)
        << Stderr();
    EXPECT_NE(Stderr().find("site not answering"), std::string::npos) << Stderr();
    // Each page was tried three times, twice, and no station list was asked for without
    // coordinates: the list, 4 x 3 tries, the list again, 4 x 3 tries.
    std::string log = Site.Get("/_stats");
    EXPECT_NE(log.find("requests 26"), std::string::npos) << log;
}

TEST_F(CliFaults, ServerStoppingInTheMiddleOfARunEndsItWithTheCompleteRows) {
    // The list, then four offices (page and stations each); the fifth office's page finds the
    // server gone, and so does everything after it. The run waits for the site (the waits cut
    // to nothing), gives up, and keeps the complete rows only.
    StartSite({"--synthetic", "10", "--stop-after", "9"});
    std::vector<std::string> args = SiteArgs();
    args.insert(args.end(), {"1", "2"});
    EXPECT_EQ(RunCli(args), 6) << Stderr();
    EXPECT_NE(Stderr().find("the site stopped answering; the file holds the rows so far; run "
                            "again with --resume"),
              std::string::npos)
        << Stderr();
    std::string csv = Csv();
    ExpectWellFormed(csv);
    auto byK = ExpectRowsOwnTheirIds(csv);
    ASSERT_EQ(byK.size(), 4u);
    ASSERT_EQ(DataRows(csv).size(), 4u);
    std::vector<int> whole = FilledColumns(byK[1]);
    EXPECT_GT(whole.size(), 15u);
    for (int k = 2; k <= 4; ++k) EXPECT_EQ(FilledColumns(byK[k]), whole) << k;
}

TEST_F(CliFaults, SiteThatNeverCompletesTheHandshakeIsGivenUpAfterTheConnectTimeout) {
    // A socket that listens but is never served: connections open and the TLS handshake
    // waits forever.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    StartSite();  // only for its certificate
    std::vector<std::string> args = SiteArgs();
    args[1] = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    args.insert(args.end(), {"--connect-timeout", "0.5", "1"});
    // Three tries of half a second; the default of 30 s would outlast the wait.
    EXPECT_EQ(RunCli(args, 30s), 3) << Stderr();
    EXPECT_EQ(Csv(), CsvHeader() + "\r\n");
    ::close(listener);
}

// A tmpfs of a few pages for the output: the disk fills in the middle of the run.
class CliFullDisk : public TCliFixture {
  protected:
    void SetUp() override {
        TCliFixture::SetUp();
        Mount = Dir / "small-disk";
        fs::create_directories(Mount);
        if (::mount("tmpfs", Mount.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=32k") != 0) {
            int error = errno;
            Mount.clear();
            GTEST_SKIP() << "cannot mount a 32 KiB tmpfs for the full-disk test ("
                         << std::strerror(error) << "); it needs root, as in CI";
        }
    }
    void TearDown() override {
        if (!Mount.empty()) ::umount2(Mount.c_str(), MNT_DETACH);
        TCliFixture::TearDown();
    }
    fs::path Mount;
};

TEST_F(CliFullDisk, ReportsTheFailureAndKeepsEveryCompleteRow) {
    StartSite({"--synthetic", "200"});
    std::vector<std::string> args = SiteArgs();
    fs::path out = Mount / "out.csv";
    args[args.size() - 1] = out.string();
    args.push_back("1");
    EXPECT_EQ(RunCli(args), 4) << Stderr();
    EXPECT_NE(Stderr().find(std::strerror(ENOSPC)), std::string::npos) << Stderr();
    std::string csv = ReadFile(out);
    EXPECT_LE(csv.size(), 32u * 1024);
    ExpectWellFormed(csv);
    // Every office that fitted, in order, none cut short.
    auto byK = ExpectRowsOwnTheirIds(csv);
    std::size_t rows = DataRows(csv).size();
    EXPECT_GT(rows, 10u);
    EXPECT_LT(rows, 200u);
    EXPECT_EQ(byK.size(), rows);
    std::vector<int> whole = FilledColumns(byK[1]);
    for (const auto& [k, fields] : byK) EXPECT_EQ(FilledColumns(fields), whole) << k;
}

TEST_F(CliFaults, OutputFolderRemovedDuringTheRunEndsItWithTheFailure) {
    StartSite({"--synthetic", "300"});
    fs::path folder = Dir / "out";
    fs::create_directories(folder);
    std::vector<std::string> args = SiteArgs("0.01");
    args[args.size() - 1] = (folder / "out.csv").string();
    args.push_back("1");
    TCliProcess cli(args, Dir / "stderr.txt");
    // Wait for a few rows, then take the folder away.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    auto size = [&] {
        std::error_code ec;
        std::uintmax_t bytes = fs::file_size(folder / "out.csv", ec);
        return ec ? 0 : bytes;
    };
    while (size() < 2000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    fs::remove_all(folder);
    EXPECT_EQ(cli.Wait(), 4) << Stderr();
    EXPECT_NE(Stderr().find("deleted during the run"), std::string::npos) << Stderr();
    // It ended at the next row, not after the whole list (601 requests).
    std::string stats = Site.Get("/_stats");
    int requests = 0;
    ASSERT_EQ(std::sscanf(stats.c_str(), "connections %*d requests %d", &requests), 1) << stats;
    EXPECT_LT(requests, 400) << stats;
}

}  // namespace
}  // namespace mirrowin
