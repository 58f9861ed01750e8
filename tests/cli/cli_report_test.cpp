// What mirrowin-cli tells about a run that could not collect everything: the prefectures whose
// list pages gave fewer offices than they report, the columns no row holds, and --report.

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/cli_harness.h"

namespace mirrowin {
namespace {

using namespace clitest;
using json = nlohmann::json;

class CliReport : public TCliFixture {
  protected:
    // The paged lists of tests/pages/paging over the offices of tests/pages/site.
    void StartPagedSite() {
        ASSERT_TRUE(Site.Start(fs::path(MIRROWIN_TEST_PAGES_DIR) / "paging",
                               {"--pages", (fs::path(MIRROWIN_TEST_PAGES_DIR) / "site").string()}));
    }
    json Report() { return json::parse(ReadFile(Dir / "report.json")); }
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(CliReport, NamesEachPrefectureThatGaveFewerOfficesThanItReports) {
    StartPagedSite();
    std::vector<std::string> args = SiteArgs();
    args.insert(args.end(), {"-q", "--report", (Dir / "report.json").string(), "14", "26", "27",
                             "28", "29", "30"});
    ASSERT_EQ(RunCli(args), 7) << Stderr();
    // Told even with -q, after the run; the failed list page is also counted as a failed request
    // (twice: it is asked for again after a wait, before the run takes it for failed alone).
    EXPECT_EQ(Lines(Stderr()),
              (std::vector<std::string>{
                  "大阪府: 4 reported, 2 handled; the next page's link leads off the site's list",
                  "兵庫県: 6 reported, 4 handled; the next page's link leads back to a page "
                  "already read",
                  "奈良県: 4 reported, 2 handled; a list page could not be fetched",
                  "和歌山県: 1503 reported, 5 handled; the list pages ended early",
                  "mirrowin-cli: warning: 2 of 178 requests failed; 0 rows are incomplete",
                  "mirrowin-cli: the file is incomplete: the list of 奈良県 could not be read to "
                  "its end; run again with --resume to fetch what is missing",
              }));
    EXPECT_EQ(DataRows(Csv()).size(), 65u + 4u + 2u + 4u + 2u + 5u);

    const json report = Report();
    EXPECT_EQ(report["run"]["exit_status"], 7);
    EXPECT_EQ(report["run"]["options"]["prefectures"], json({14, 26, 27, 28, 29, 30}));
    EXPECT_EQ(report["run"]["rows_written"], 82);
    EXPECT_EQ(report["run"]["requests_failed"], 2);
    EXPECT_LE(report["run"]["started"].get<std::string>(),
              report["run"]["ended"].get<std::string>());
    struct Expected {
        const char* name;
        int reported, handled, skipped, rows, pages, failed;
        const char* ended;
    } expected[] = {
        {"神奈川県", 65, 65, 0, 65, 3, 0, "complete"},
        {"京都府", 5, 5, 1, 4, 2, 0, "complete"},
        {"大阪府", 4, 2, 0, 2, 1, 0, "next_page_off_site"},
        {"兵庫県", 6, 4, 0, 4, 2, 0, "next_page_repeated"},
        {"奈良県", 4, 2, 0, 2, 1, 2, "page_failed"},
        {"和歌山県", 1503, 5, 0, 5, 2, 0, "no_next_page"},
    };
    ASSERT_EQ(report["prefectures"].size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const json& p = report["prefectures"][i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(p["name"], e.name);
        EXPECT_EQ(p["reported"], e.reported);
        EXPECT_EQ(p["handled"], e.handled);
        EXPECT_EQ(p["skipped"], e.skipped);
        EXPECT_EQ(p["rows"], e.rows);
        EXPECT_EQ(p["list_pages"], e.pages);
        EXPECT_EQ(p["requests_failed"], e.failed);
        EXPECT_EQ(p["shortfall"], e.reported - e.handled);
        EXPECT_EQ(p["ended"], e.ended);
    }
    // Every column of every row holds a value on these pages.
    ASSERT_EQ(report["columns"].size(), 24u);
    EXPECT_EQ(report["columns"][12]["name"], "取り扱いサービス");
    for (const json& column : report["columns"]) EXPECT_EQ(column["rows_with_value"], 82);
    EXPECT_TRUE(report["warnings"].empty());
}

// A list whose first page fails for good, while the rest of the site answers, gets a line of
// its own: it reports no count, and lacks every office. The run holds once, asks for the page
// again, and then asks the site for the last list it read, which tells that the page failed
// alone; the file lacks a list, which a resume would read.
TEST_F(CliReport, NamesAPrefectureWhoseListCouldNotBeFetched) {
    StartSite({"--synthetic", "1", "--list-fault", "青森県"});
    std::vector<std::string> args = SiteArgs();
    args.insert(args.end(), {"-q", "1", "2", "3"});
    ASSERT_EQ(RunCli(args), 7) << Stderr();
    EXPECT_EQ(Lines(Stderr()),
              (std::vector<std::string>{
                  "青森県: the list could not be fetched",
                  "mirrowin-cli: warning: 2 of 9 requests failed; 0 rows are incomplete",
                  "mirrowin-cli: the file is incomplete: the list of 青森県 could not be read to "
                  "its end; run again with --resume to fetch what is missing",
              }));
    EXPECT_EQ(DataRows(Csv()).size(), 2u);
}

// A blip over a list page's tries costs a wait, not a prefecture: the run holds and reads the
// list once the site answers again.
TEST_F(CliReport, BlipOverAListPageLosesNoPrefecture) {
    // 北海道: the list, one office's page and its stations; then 青森県's list fails three
    // times, and is read after the wait.
    StartSite({"--synthetic", "1", "--outage", "3:3r"});
    std::vector<std::string> args = SiteArgs();
    args.insert(args.end(), {"-q", "1", "2", "3"});
    ASSERT_EQ(RunCli(args), 0) << Stderr();
    EXPECT_EQ(Lines(Stderr()),
              (std::vector<std::string>{
                  "mirrowin-cli: warning: 1 of 10 requests failed; 0 rows are incomplete",
              }));
    EXPECT_EQ(DataRows(Csv()).size(), 3u);
}

// Offices whose pages come back empty give rows without the columns every office page fills;
// in a run long enough to tell, each such column is named.
TEST_F(CliReport, WarnsOfColumnsEmptyInEveryRowOfALongEnoughRun) {
    const std::set<std::string> everyOfficeFills{
        "郵便局名称",         "郵便番号",          "住所",
        "電話番号1",          "取り扱いサービス",  "郵便窓口営業時間",
        "緯度（世界測地系）", "経度（世界測地系）"};
    for (int offices : {19, 20}) {
        SCOPED_TRACE(offices);
        Site.Stop();
        StartSite({"--synthetic", std::to_string(offices), "--fault", "all=empty"});
        std::vector<std::string> args = SiteArgs();
        args.insert(args.end(), {"-q", "--report", (Dir / "report.json").string(), "1"});
        ASSERT_EQ(RunCli(args), 0) << Stderr();
        std::set<std::string> warned;
        for (const std::string& line : Lines(Stderr())) {
            const std::string prefix = "mirrowin-cli: warning: ";
            const std::string suffix = " is empty in all " + std::to_string(offices) +
                                       " rows; the site's pages may have changed";
            ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
            ASSERT_GT(line.size(), prefix.size() + suffix.size()) << line;
            ASSERT_EQ(line.substr(line.size() - suffix.size()), suffix) << line;
            warned.insert(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
        }
        const json report = Report();
        std::set<std::string> reported;
        for (const json& w : report["warnings"]) reported.insert(w["name"].get<std::string>());
        if (offices < 20) {
            EXPECT_TRUE(warned.empty());
        } else {
            EXPECT_EQ(warned, everyOfficeFills);
        }
        EXPECT_EQ(reported, warned);
    }
}

TEST_F(CliReport, ReportOfAStoppedRunHoldsItsStatus) {
    StartSite({"--synthetic", "300"});
    std::vector<std::string> args = SiteArgs("0.01");
    args.insert(args.end(), {"--report", (Dir / "report.json").string(), "1"});
    TCliProcess cli(args, Dir / "stderr.txt");
    std::this_thread::sleep_for(1s);
    cli.Signal(SIGINT);
    ASSERT_EQ(cli.Wait(20s), 130) << Stderr();
    const json report = Report();
    EXPECT_EQ(report["run"]["exit_status"], 130);
    EXPECT_EQ(report["run"]["stopped"], true);
    ASSERT_EQ(report["prefectures"].size(), 1u);
    EXPECT_EQ(report["prefectures"][0]["ended"], "stopped");
    EXPECT_EQ(report["prefectures"][0]["reported"], 300);
    EXPECT_EQ(report["prefectures"][0]["handled"], report["run"]["rows_written"]);
}

}  // namespace
}  // namespace mirrowin
