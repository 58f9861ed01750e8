// mirrowin-cli over a long run: a site that goes away for a while, a run killed and resumed,
// a file mended, and files that --resume refuses. The waits are scaled down with the pauses.

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/cli_harness.h"

namespace mirrowin {
namespace {

using namespace clitest;

class CliLongRun : public TCliFixture {
  protected:
    // A run over prefecture 1 into file, at a hundredth of the pauses and waits.
    std::vector<std::string> Args(const fs::path& file, std::vector<std::string> more = {}) {
        return QuietArgs(file, "0.01", std::move(more));
    }
    // The file of one whole run over prefecture 1 on a site started with siteArgs, with the
    // site's address in it replaced by BASE.
    std::string ReferenceFile(std::vector<std::string> siteArgs) {
        TTestSite site;
        EXPECT_TRUE(site.Start(fs::path(MIRROWIN_TEST_PAGES_DIR) / "site", std::move(siteArgs)));
        const fs::path file = Dir / "reference.csv";
        TCliProcess cli({"-q", "--base-url", site.BaseUrl(), "--cacert", site.CaFile(),
                         "--pause-scale", "0", "-o", file.string(), "1"},
                        Dir / "reference-stderr.txt");
        EXPECT_EQ(cli.Wait(), 0);
        return Normalized(ReadFile(file), site.BaseUrl());
    }
    static std::string Normalized(std::string csv, const std::string& baseUrl) {
        return ReplaceEvery(std::move(csv), baseUrl, "BASE");
    }
    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        std::istringstream in(Site.Get("/_log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line.substr(0, line.find('\t')));
        return lines;
    }
};

// Every data row of the file, as it stands.
std::set<std::string> RowSet(const std::string& csv) {
    std::vector<std::string> rows = DataRows(csv);
    return {rows.begin(), rows.end()};
}

// Ten kills at random moments, each followed by a resume that is itself killed; a last resume
// completes the file. At no moment is a complete row lost, and the end is the file of one run.
TEST_F(CliLongRun, KilledAtRandomMomentsAndResumedGivesTheFileOfOneRun) {
    StartSite({"--synthetic", "60", "--page-size", "7"});
    const fs::path reference = Dir / "reference.csv";
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(RunCli(Args(reference)), 0) << Stderr();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    std::mt19937 random(20261213);
    std::set<std::string> seen;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TCliProcess cli(Args(Dir / "out.csv", {"--resume"}), Dir / "stderr.txt");
        std::this_thread::sleep_for(
            std::chrono::milliseconds(random() % static_cast<unsigned long>(took.count() + 1)));
        cli.Signal(SIGKILL);
        cli.Wait();
        if (!fs::exists(Dir / "out.csv") || fs::file_size(Dir / "out.csv") == 0) continue;
        const std::string csv = Csv();
        ExpectWellFormed(csv);
        const std::set<std::string> rows = RowSet(csv);
        for (const std::string& row : seen) {
            EXPECT_TRUE(rows.contains(row)) << "lost: " << NativeToUtf8(row);
        }
        // Complete rows only: a bare row may rightly be replaced.
        for (const std::string& row : rows) {
            if (!IsBareRow(row)) seen.insert(row);
        }
    }
    ASSERT_EQ(RunCli(Args(Dir / "out.csv", {"--resume"})), 0) << Stderr();
    EXPECT_EQ(Csv(), ReadFile(reference));
}

TEST_F(CliLongRun, OutageShorterThanTheLimitIsWaitedOutWithoutABareRow) {
    const std::string reference = ReferenceFile({"--synthetic", "30", "--page-size", "10"});
    // After 25 requests the site is gone for the next 18: five offices in a row fail, and the
    // first try after the first wait.
    StartSite({"--synthetic", "30", "--page-size", "10", "--outage", "25:18r"});
    std::vector<std::string> args = Args(Dir / "out.csv");
    args.erase(args.begin());  // not -q: the wait shows in the progress lines
    ASSERT_EQ(RunCli(args), 0) << Stderr();
    EXPECT_NE(Stderr().find("site not answering; next try in 1 s"), std::string::npos) << Stderr();
    EXPECT_EQ(Normalized(Csv(), Site.BaseUrl()), reference);
    // The offices of the failed streak were asked for again once the site was back.
    std::map<std::string, int> asked;
    for (const std::string& line : LogLines()) {
        if (line.find("/p/search/dtl/") != std::string::npos) ++asked[line];
    }
    int again = 0;
    for (const auto& [request, times] : asked) again += times > 1;
    EXPECT_GE(again, 5);
}

TEST_F(CliLongRun, OutageLongerThanTheLimitEndsTheRunAndResumeCompletesIt) {
    const std::string reference = ReferenceFile({"--synthetic", "30", "--page-size", "10"});
    // After 25 requests the site is gone for good.
    StartSite({"--synthetic", "30", "--page-size", "10", "--outage", "25:1000000r"});
    // One minute of waits in all, scaled.
    ASSERT_EQ(RunCli(Args(Dir / "out.csv", {"--outage-wait", "1"})), 6) << Stderr();
    EXPECT_NE(Stderr().find("run again with --resume"), std::string::npos) << Stderr();
    const std::string partial = Csv();
    ExpectWellFormed(partial);
    const std::vector<std::string> rows = DataRows(partial);
    EXPECT_GE(rows.size(), 8u);
    EXPECT_LT(rows.size(), 30u);
    for (const std::string& row : rows) EXPECT_FALSE(IsBareRow(row));
    // The site back (at another port): the run goes on where it was.
    const std::string firstBase = Site.BaseUrl();
    Site.Stop();
    StartSite({"--synthetic", "30", "--page-size", "10"});
    ASSERT_EQ(RunCli(Args(Dir / "out.csv", {"--resume"})), 0) << Stderr();
    EXPECT_EQ(Normalized(Normalized(Csv(), firstBase), Site.BaseUrl()), reference);
}

// A finished file with rows of failed fetches is mended: only those offices and the list are
// asked for again, and every other row stays as it was.
TEST_F(CliLongRun, ResumeOverAFileWithBareRowsFetchesOnlyThoseOffices) {
    // Office 3's page fails; office 7's is a "not found" page, read like any page and as empty.
    StartSite({"--synthetic", "20", "--fault", "3=500", "--fault", "7=404"});
    ASSERT_EQ(RunCli(Args(Dir / "out.csv")), 7) << Stderr();
    const std::vector<std::string> before = DataRows(Csv());
    ASSERT_EQ(before.size(), 20u);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(IsBareRow(before[i]), i == 2 || i == 6) << "row " << i + 1;
    }
    Site.Stop();
    StartSite({"--synthetic", "20"});
    ASSERT_EQ(RunCli(Args(Dir / "out.csv", {"--resume"})), 0) << Stderr();
    const std::vector<std::string> expected{
        "GET /p/search/search.htm", "GET /p/search/dtl/syn3/", "GET /p/search/zdcemaphttp.cgi",
        "GET /p/search/dtl/syn7/", "GET /p/search/zdcemaphttp.cgi"};
    const std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), expected.size()) << Site.Get("/_log");
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].rfind(expected[i], 0), 0u);
    const std::vector<std::string> after = DataRows(Csv());
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i == 2 || i == 6) {
            EXPECT_FALSE(IsBareRow(after[i])) << "row " << i + 1 << " mended";
            EXPECT_NE(after[i].find(Site.BaseUrl()), std::string::npos);
        } else {
            EXPECT_EQ(after[i], before[i]) << "row " << i + 1 << " kept as it was";
        }
    }
}

TEST_F(CliLongRun, RowsOfOfficesNoLongerListedAreKeptAtTheEnd) {
    StartSite({"--synthetic", "10"});
    ASSERT_EQ(RunCli(Args(Dir / "out.csv")), 0) << Stderr();
    const std::vector<std::string> before = DataRows(Csv());
    Site.Stop();
    // The site now lists the first eight offices and two new ones... in the order 1..8.
    StartSite({"--synthetic", "8"});
    std::vector<std::string> args = Args(Dir / "out.csv", {"--resume"});
    args.erase(args.begin());
    ASSERT_EQ(RunCli(args), 0) << Stderr();
    EXPECT_NE(Stderr().find("0 rows written, 8 rows kept"), std::string::npos) << Stderr();
    EXPECT_NE(Stderr().find("2 rows of the earlier file kept at its end: their offices are no "
                            "longer listed"),
              std::string::npos)
        << Stderr();
    EXPECT_EQ(DataRows(Csv()), before);
    EXPECT_EQ(LogLines().size(), 1u);  // the list page only
}

// A file that is not one mirrowin-cli writes is refused and left exactly as it was.
TEST_F(CliLongRun, ResumeRefusesAFileThatIsNotOurs) {
    StartSite({"--synthetic", "3"});
    ASSERT_EQ(RunCli(Args(Dir / "ours.csv")), 0) << Stderr();
    const std::string ours = ReadFile(Dir / "ours.csv");
    const std::string header = CsvHeader() + "\r\n";
    struct Case {
        const char* Name;
        std::string Content;
    } cases[] = {
        {"SomeoneElsesCsv", "id,name\r\n1,a\r\n"},
        {"HeaderInUtf8WithoutMark", NativeToUtf8(ours)},
        {"LineFeedsOnly", ReplaceEvery(ours, "\r\n", "\n")},
        {"RowOfTwentyThreeFields", header + "\"1\",\"2\",\r\n"},
        {"BytesOfNoCharacter",
         header + ReplaceEvery(DataRows(ours)[0], "syn1", "syn\x80") + "\r\n"},
        {"TextAfterTheRows", ours + "done\r\n"},
        {"BinaryFile", std::string("\x7F"
                                   "ELF\x02\x01\x01\0\0\0",
                                   10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path file = Dir / "theirs.csv";
        { std::ofstream(file, std::ios::binary) << c.Content; }
        const std::size_t asked = LogLines().size();
        EXPECT_EQ(RunCli(Args(file, {"--resume"})), 2);
        EXPECT_NE(Stderr().find("is not a CSV file written by Mirrowin"), std::string::npos)
            << Stderr();
        EXPECT_EQ(ReadFile(file), c.Content);
        EXPECT_EQ(LogLines().size(), asked);
    }
}

// UTF-8 output holds the same rows, character for character, after a byte-order mark; a file
// in UTF-8 is gone on with in UTF-8.
// The UTF-8 file of a row in code page 932: the same characters, without the comma after the
// last field, so that its rows have the header's 24 fields.
std::string Utf8Lines(const std::string& cp932) {
    return ReplaceEvery(NativeToUtf8(cp932), "\",\r\n", "\"\r\n");
}

// Whether python3's own csv module (and pandas, where it is installed) reads the UTF-8 file as
// a spreadsheet user expects: 24 fields in every row, the identifier in the first column.
bool ReadByPython(const fs::path& file, const std::string& firstId, std::string& output) {
    const fs::path script = file.parent_path() / "read.py";
    std::ofstream(script) << R"(import csv, sys
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline="")))
assert all(len(r) == 24 for r in rows), [len(r) for r in rows]
assert rows[1][0] == sys.argv[2], rows[1][0]
try:
    import pandas
except ImportError:
    sys.exit(0)
frame = pandas.read_csv(sys.argv[1], dtype=str)
assert list(frame.columns) == rows[0], list(frame.columns)
assert frame.iloc[0]["店舗ID"] == sys.argv[2], frame.iloc[0]["店舗ID"]
)";
    const fs::path out = file.parent_path() / "python.txt";
    const std::string command = "python3 '" + script.string() + "' '" + file.string() + "' '" +
                                firstId + "' >'" + out.string() + "' 2>&1";
    const bool ok = std::system(command.c_str()) == 0;
    output = ReadFile(out);
    return ok;
}

TEST_F(CliLongRun, Utf8FileHoldsTheSameRowsAndIsResumedInUtf8) {
    StartSite({"--synthetic", "12", "--fault", "5=500"});
    ASSERT_EQ(RunCli(Args(Dir / "cp932.csv")), 7) << Stderr();
    ASSERT_EQ(RunCli(Args(Dir / "utf8.csv", {"--encoding", "utf-8"})), 7) << Stderr();
    const std::string utf8 = ReadFile(Dir / "utf8.csv");
    EXPECT_EQ(utf8, "\xEF\xBB\xBF" + Utf8Lines(ReadFile(Dir / "cp932.csv")));
    EXPECT_NE(utf8.find("合成1郵便局"), std::string::npos);
    std::string python;
    EXPECT_TRUE(ReadByPython(Dir / "utf8.csv", "syn1", python)) << python;

    EXPECT_EQ(RunCli(Args(Dir / "utf8.csv", {"--resume", "--encoding", "cp932"})), 2);
    EXPECT_NE(Stderr().find("is written in utf-8"), std::string::npos) << Stderr();
    Site.Stop();
    StartSite({"--synthetic", "12"});
    ASSERT_EQ(RunCli(Args(Dir / "utf8.csv", {"--resume"})), 0) << Stderr();
    const std::string mended = ReadFile(Dir / "utf8.csv");
    ASSERT_TRUE(mended.starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(DataRows(Utf8ToNative(mended.substr(3))).size(), 12u);
    EXPECT_EQ(mended.find("\"－\",\"－\",\"－\""), std::string::npos);  // no bare row left
}

}  // namespace
}  // namespace mirrowin
