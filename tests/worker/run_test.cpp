#include "worker/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/charset.h"
#include "common/files.h"
#include "tests/site/test_site.h"
#include "tests/test_folder.h"
#include "worker/csv_row.h"
#include "worker/prefectures.h"

namespace mirrowin {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) { return ReadWholeFile(path).value_or(""); }

TPrefecturePick Prefecture(int number) {
    return {number, PrefectureNames()[static_cast<std::size_t>(number - 1)]};
}

// Records what the run tells its front end, and can ask it to stop or fail on cue.
class TRecorder final : public TRunObserver {
  public:
    explicit TRecorder(TWorkerStatus& status) : Status(status) {}

    void InitProgress(const TRunProgress& p) override { Calls.push_back("init " + Show(p)); }
    void StepProgress(const TRunProgress& p) override {
        Calls.push_back("step " + Show(p));
        if (ThrowOnStep) throw std::runtime_error("converter missing");
    }
    void ShowOfficeProgress(const TRunProgress& p) override {
        Calls.push_back("office " + Show(p));
        if (StopAfterOffices > 0 && p.DoneCount >= StopAfterOffices) Stop.request_stop();
    }
    void ShowSiteWait(const TRunProgress& p, std::chrono::milliseconds nextTry) override {
        Calls.push_back("wait " + Show(p) + " " + std::to_string(nextTry.count()) + " ms");
        if (StopOnWait) Stop.request_stop();
    }
    void FinishRun(const TRunOutcome& outcome) override {
        Calls.push_back("finish");
        Outcome = outcome;
        RunningAtFinish = Status.WorkerRunning;
        ++Finishes;
    }

    static std::string Show(const TRunProgress& p) {
        return std::to_string(p.PrefectureIndex) + "/" + std::to_string(p.TotalAreas) + " " +
               NativeToUtf8(p.AreaName) + " " + std::to_string(p.DoneCount) + "/" +
               std::to_string(p.HitCount);
    }

    TWorkerStatus& Status;
    std::vector<std::string> Calls;
    TRunOutcome Outcome;
    bool RunningAtFinish = true;
    int Finishes = 0;
    bool ThrowOnStep = false;
    int StopAfterOffices = 0;
    bool StopOnWait = false;
    std::stop_source Stop;
};

// The first column of every data row, in file order.
std::vector<std::string> OfficeIds(const std::string& csv) {
    std::vector<std::string> ids;
    for (std::size_t p = csv.find("\r\n"); p != std::string::npos; p = csv.find("\r\n", p + 2)) {
        if (p + 3 >= csv.size() || csv[p + 2] != '"') continue;
        std::size_t close = csv.find('"', p + 3);
        ids.push_back(csv.substr(p + 3, close - p - 3));
    }
    return ids;
}

std::vector<std::string> Syn(std::initializer_list<int> ks) {
    std::vector<std::string> ids;
    for (int k : ks) ids.push_back("syn" + std::to_string(k));
    return ids;
}

// The requests of the site's log whose path and query hold all of the given parts.
std::size_t CountRequests(const std::string& log, std::initializer_list<std::string> parts) {
    std::size_t n = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::string request = line.substr(0, line.find('\t'));
        bool all = true;
        for (const std::string& part : parts) all = all && request.find(part) != std::string::npos;
        n += all;
    }
    return n;
}

std::vector<std::string> Waits(const std::vector<std::string>& calls) {
    std::vector<std::string> waits;
    for (const std::string& call : calls) {
        if (call.starts_with("wait ")) waits.push_back(call);
    }
    return waits;
}

class RunTest : public testing::Test {
  protected:
    void SetUp() override { Dir = test::MakeTestFolder("run"); }
    void TearDown() override {
        Site.Stop();
        fs::remove_all(Dir);
    }

    void StartSite(std::vector<std::string> args = {}) {
        ASSERT_TRUE(Site.Start(fs::path(MIRROWIN_TEST_PAGES_DIR) / "site", std::move(args)));
    }

    TRunRequest Request(std::vector<TPrefecturePick> prefectures) {
        TRunRequest r;
        r.Prefectures = std::move(prefectures);
        r.OutputPath = Dir / "out.csv";
        r.TempFileName = Dir / "tmp.dat";
        r.BaseUrl = Site.BaseUrl();
        r.Download.CaFile = Site.CaFile();
        r.PauseScale = 0;
        return r;
    }

    void Run(const TRunRequest& request, TRecorder& recorder) {
        ExecuteRun(request, recorder, Status, recorder.Stop.get_token());
    }

    fs::path Dir;
    TTestSite Site;
    TWorkerStatus Status;
};

TEST_F(RunTest, ReportsProgressInOrderAndEndsWithTheFinishHandshake) {
    StartSite();
    TRecorder recorder(Status);
    TRunRequest request = Request({Prefecture(1), Prefecture(13)});
    Run(request, recorder);
    // 北海道 lists two offices; no page exists for 東京都, so it shows 0/0 once.
    std::vector<std::string> expected = {
        "init 0/2  0/0",
        "step 1/2 北海道 0/0",
        "office 1/2 北海道 1/2",
        "office 1/2 北海道 2/2",
        "step 2/2 東京都 0/0",
        "office 2/2 東京都 0/0",
        "finish",
    };
    EXPECT_EQ(recorder.Calls, expected);
    EXPECT_EQ(recorder.Outcome.WorkerResult, kResultRows);
    EXPECT_EQ(recorder.Outcome.RowsWritten, 2);
    EXPECT_FALSE(recorder.RunningAtFinish);
    EXPECT_FALSE(fs::exists(request.TempFileName));
    std::string csv = ReadFile(request.OutputPath);
    EXPECT_EQ(csv.substr(0, 355), CsvHeader() + "\r\n");
}

TEST_F(RunTest, RunThatFindsNothingLeavesTheHeaderAlone) {
    StartSite();
    TRecorder recorder(Status);
    TRunRequest request = Request({Prefecture(13)});
    Run(request, recorder);
    EXPECT_EQ(recorder.Outcome.WorkerResult, kResultNoRows);
    EXPECT_EQ(Status.WorkerResult, kResultNoRows);
    EXPECT_EQ(ReadFile(request.OutputPath), CsvHeader() + "\r\n");
    EXPECT_EQ(fs::file_size(request.OutputPath), 355u);
}

// A site that never answers, or answers nothing but 503s, was not reached: the run says so at
// once, with the reason, and an earlier file at the output path stays exactly as it was, gone
// on with or not; without one, the file holds the header.
TEST_F(RunTest, SiteNeverReachedEndsTheRunAsUnreachableAndLeavesTheEarlierFile) {
    struct Case {
        const char* Name;
        bool Refused;  // nothing listens; else every answer is a 503
        const char* Earlier;
        bool Resume;
    } cases[] = {
        {"RefusedNoFile", true, nullptr, false},
        {"RefusedEarlierFile", true, "earlier", false},
        {"ServiceUnavailableNoFile", false, nullptr, false},
        {"ServiceUnavailableEarlierFile", false, "earlier", false},
        {"ServiceUnavailableResumed", false, "resumed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartSite({"--outage", "0:1000r:503"});
        TRunRequest request = Request({Prefecture(1), Prefecture(2)});
        request.Resume = c.Resume;
        request.Download.RetryWaitScale = 0;
        if (c.Refused) Site.Stop();
        std::string earlier;
        if (c.Earlier) {
            TOfficeRecord record;
            record[colOfficeId] = c.Earlier;
            record[colName] = "x";
            earlier = CsvHeader() + "\r\n" + ComposeRow(record) + "\r\n";
            std::ofstream(request.OutputPath, std::ios::binary) << earlier;
        }
        TRecorder recorder(Status);
        Run(request, recorder);
        EXPECT_EQ(recorder.Outcome.WorkerResult, kResultUnreachable);
        EXPECT_EQ(recorder.Outcome.Error, TRunError::Unreachable);
        EXPECT_NE(recorder.Outcome.ErrorText.find("could not be reached: "), std::string::npos);
        if (!c.Refused) {
            EXPECT_NE(recorder.Outcome.ErrorText.find("HTTP 503"), std::string::npos);
        }
        EXPECT_TRUE(Waits(recorder.Calls).empty());
        EXPECT_EQ(recorder.Outcome.Prefectures.size(), 1u);  // the first request told it all
        EXPECT_EQ(recorder.Outcome.RowsKeptAtEnd, 0);
        EXPECT_EQ(ReadFile(request.OutputPath), c.Earlier ? earlier : CsvHeader() + "\r\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
        Site.Stop();
        fs::remove(request.OutputPath);
    }
}

TEST_F(RunTest, StopBeforeTheFirstPrefectureStillWritesTheHeaderAndFinishes) {
    StartSite();
    TRecorder recorder(Status);
    recorder.Stop.request_stop();
    TRunRequest request = Request({Prefecture(1)});
    request.PauseScale = 100;  // the pauses would take minutes if the stop did not cut them
    Run(request, recorder);
    EXPECT_TRUE(recorder.Outcome.Stopped);
    EXPECT_EQ(recorder.Finishes, 1);
    EXPECT_EQ(ReadFile(request.OutputPath), CsvHeader() + "\r\n");
}

TEST_F(RunTest, StopDuringAPrefectureKeepsCompleteRowsAndSkipsThePausesAtOnce) {
    StartSite({"--synthetic", "50"});
    TRecorder recorder(Status);
    recorder.StopAfterOffices = 3;
    TRunRequest request = Request({Prefecture(1), Prefecture(2)});
    request.PauseScale = 1;  // real pauses: 1.3 s for three offices, then the stop
    auto started = std::chrono::steady_clock::now();
    Run(request, recorder);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(recorder.Outcome.Stopped);
    EXPECT_EQ(recorder.Outcome.RowsWritten, 3);
    EXPECT_LT(took, std::chrono::seconds(30));  // guards against a hang, not a speed goal
    std::string csv = ReadFile(request.OutputPath);
    ASSERT_GE(csv.size(), 2u);
    EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
    std::size_t lines = 0;
    for (std::size_t p = 0; (p = csv.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
    EXPECT_EQ(lines, 4u);
    EXPECT_EQ(recorder.Calls.back(), "finish");
    // The second prefecture never starts.
    for (const std::string& call : recorder.Calls) EXPECT_EQ(call.find("2/2"), std::string::npos);
}

TEST_F(RunTest, CsvThatCannotBeCreatedEndsTheRunAsFailed) {
    StartSite();
    TRecorder recorder(Status);
    TRunRequest request = Request({Prefecture(1)});
    request.OutputPath = Dir / "no-such-folder" / "out.csv";
    Run(request, recorder);
    EXPECT_EQ(recorder.Outcome.Error, TRunError::CsvOpen);
    EXPECT_FALSE(recorder.Outcome.ErrorText.empty());
    EXPECT_EQ(recorder.Outcome.Requests, 0);
    EXPECT_EQ(recorder.Finishes, 1);
}

// An output that is no regular file would take rows into nothing (a FIFO, /dev/null), fail
// every write (/dev/full), or be read forever by a resume (/dev/zero): it is refused before
// any request, and left alone.
TEST_F(RunTest, OutputThatIsNoRegularFileIsRefusedBeforeAnyRequest) {
    StartSite();
    ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(Dir / "folder");
    fs::create_symlink("/dev/zero", Dir / "link-to-zero");
    for (const fs::path& output : {fs::path("/dev/full"), fs::path("/dev/zero"), Dir / "fifo",
                                   Dir / "folder", Dir / "link-to-zero"}) {
        for (bool resume : {false, true}) {
            SCOPED_TRACE(output.string() + (resume ? " resumed" : ""));
            TRecorder recorder(Status);
            TRunRequest request = Request({Prefecture(1)});
            request.OutputPath = output;
            request.Resume = resume;
            Run(request, recorder);
            EXPECT_EQ(recorder.Outcome.Error, TRunError::OutputRefused);
            EXPECT_NE(recorder.Outcome.ErrorText.find("is not a regular file"), std::string::npos)
                << recorder.Outcome.ErrorText;
            EXPECT_EQ(recorder.Outcome.Requests, 0);
            EXPECT_EQ(recorder.Finishes, 1);
        }
    }
    EXPECT_EQ(fs::status(Dir / "fifo").type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_empty(Dir / "folder"));
}

TEST_F(RunTest, ErrorInsideTheRunStillClosesTheFileAndFinishes) {
    StartSite();
    TRecorder recorder(Status);
    recorder.ThrowOnStep = true;
    TRunRequest request = Request({Prefecture(1)});
    Run(request, recorder);
    EXPECT_EQ(recorder.Finishes, 1);
    EXPECT_EQ(recorder.Outcome.Error, TRunError::Internal);
    EXPECT_EQ(recorder.Outcome.ErrorText, "converter missing");
    EXPECT_FALSE(recorder.RunningAtFinish);
    EXPECT_EQ(ReadFile(request.OutputPath), CsvHeader() + "\r\n");
    EXPECT_FALSE(fs::exists(request.TempFileName));
}

// ---------------------------------------------------------------------------------------------
// Lists of several pages (tests/pages/paging, over the offices of tests/pages/site)

class PagedRunTest : public RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        ASSERT_TRUE(Site.Start(fs::path(MIRROWIN_TEST_PAGES_DIR) / "paging",
                               {"--pages", (fs::path(MIRROWIN_TEST_PAGES_DIR) / "site").string()}));
    }
};

TEST_F(PagedRunTest, WalksEveryListPageInOrderAndAsksForEachOnce) {
    TRecorder recorder(Status);
    TRunRequest request = Request({Prefecture(14)});  // 神奈川県: 65 offices on pages of 30, 30, 5
    Run(request, recorder);
    std::vector<std::string> expected;
    for (int k = 1; k <= 65; ++k) expected.push_back("syn" + std::to_string(k));
    EXPECT_EQ(OfficeIds(ReadFile(request.OutputPath)), expected);

    const std::string log = Site.Get("/_log");
    EXPECT_EQ(CountRequests(log, {"/p/search/search.htm"}), 3u) << log;
    EXPECT_EQ(CountRequests(log, {"/p/search/search.htm", "page=1"}), 1u) << log;
    EXPECT_EQ(CountRequests(log, {"/p/search/search.htm", "page=2"}), 1u) << log;
    // The links' "&amp;" reach the site as "&".
    EXPECT_EQ(CountRequests(log, {"amp;"}), 0u) << log;

    ASSERT_EQ(recorder.Outcome.Prefectures.size(), 1u);
    const TPrefectureReport& prefecture = recorder.Outcome.Prefectures[0];
    EXPECT_EQ(prefecture.Number, 14);
    EXPECT_EQ(prefecture.Reported, 65);
    EXPECT_EQ(prefecture.Handled, 65);
    EXPECT_EQ(prefecture.Rows, 65);
    EXPECT_EQ(prefecture.ListPages, 3);
    EXPECT_EQ(prefecture.End, TListEnd::Complete);
    // The progress counts on over the pages against the first page's count.
    EXPECT_EQ(recorder.Calls[recorder.Calls.size() - 2], "office 1/1 神奈川県 65/65");
}

struct TPagedCase {
    const char* Name;
    int Number;
    std::vector<std::string> Ids;
    TPrefectureReport Expected;  // Number and Name not compared
};

class PagedListCases : public PagedRunTest, public testing::WithParamInterface<TPagedCase> {};

// Each list alone, so that its requests can be told apart in the site's log.
TEST_P(PagedListCases, EndsTheWalkAsTheListAllows) {
    const TPagedCase& c = GetParam();
    TRecorder recorder(Status);
    TRunRequest request = Request({Prefecture(c.Number)});
    Run(request, recorder);
    EXPECT_EQ(OfficeIds(ReadFile(request.OutputPath)), c.Ids);
    ASSERT_EQ(recorder.Outcome.Prefectures.size(), 1u);
    const TPrefectureReport& prefecture = recorder.Outcome.Prefectures[0];
    EXPECT_EQ(prefecture.Reported, c.Expected.Reported);
    EXPECT_EQ(prefecture.Handled, c.Expected.Handled);
    EXPECT_EQ(prefecture.Skipped, c.Expected.Skipped);
    EXPECT_EQ(prefecture.Rows, c.Expected.Rows);
    EXPECT_EQ(prefecture.ListPages, c.Expected.ListPages);
    EXPECT_EQ(prefecture.RequestsFailed, c.Expected.RequestsFailed);
    EXPECT_EQ(prefecture.End, c.Expected.End);
    // No list page is asked for twice (a page that fails is asked three times, its retries,
    // and the site asked once more whether it answers).
    const std::string log = Site.Get("/_log");
    const bool failed = c.Expected.End == TListEnd::PageFailed;
    EXPECT_EQ(CountRequests(log, {"/p/search/search.htm"}),
              static_cast<std::size_t>(c.Expected.ListPages + 3 * c.Expected.RequestsFailed +
                                       (failed ? 1 : 0)))
        << log;
}

TPrefectureReport Expect(int reported, int handled, int skipped, int rows, int pages, int failed,
                         TListEnd end) {
    TPrefectureReport r;
    r.Reported = reported;
    r.Handled = handled;
    r.Skipped = skipped;
    r.Rows = rows;
    r.ListPages = pages;
    r.RequestsFailed = failed;
    r.End = end;
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Paging, PagedListCases,
    testing::Values(
        // The 京都府 rule holds on every page: its office in 東京都府中市 is on page 2.
        TPagedCase{"KyotoRuleOnTheSecondPage", 26, Syn({101, 102, 103, 105}),
                   Expect(5, 5, 1, 4, 2, 0, TListEnd::Complete)},
        TPagedCase{"NextLinkToAnotherHostIsNotFollowed", 27, Syn({201, 202}),
                   Expect(4, 2, 0, 2, 1, 0, TListEnd::NextPageOffSite)},
        TPagedCase{"NextLinkBackToTheFirstPageIsNotFetchedAgain", 28, Syn({301, 302, 303, 304}),
                   Expect(6, 4, 0, 4, 2, 0, TListEnd::NextPageRepeated)},
        // Asked for again after a wait, then the site answers its first page: the page failed
        // alone.
        TPagedCase{"NextPageThatAlwaysFailsEndsTheWalk", 29, Syn({401, 402}),
                   Expect(4, 2, 0, 2, 1, 2, TListEnd::PageFailed)},
        // The count reads "1,503"; the pages hold five offices.
        TPagedCase{"CountLargerThanThePagesHold", 30, Syn({501, 502, 503, 504, 505}),
                   Expect(1503, 5, 0, 5, 2, 0, TListEnd::NoNextPage)}),
    [](const testing::TestParamInfo<TPagedCase>& tpi) { return std::string(tpi.param.Name); });

TEST_F(PagedRunTest, AFailedListPageEndsOnlyItsPrefecture) {
    TRecorder recorder(Status);
    TRunRequest request = Request({Prefecture(29), Prefecture(30)});
    Run(request, recorder);
    ASSERT_EQ(recorder.Outcome.Prefectures.size(), 2u);
    EXPECT_EQ(recorder.Outcome.Prefectures[0].End, TListEnd::PageFailed);
    EXPECT_EQ(recorder.Outcome.Prefectures[1].Rows, 5);
    EXPECT_EQ(recorder.Outcome.RequestsFailed, 2);
    EXPECT_TRUE(LacksPages(recorder.Outcome));
    EXPECT_EQ(OfficeIds(ReadFile(request.OutputPath)), Syn({401, 402, 501, 502, 503, 504, 505}));
}

TEST_F(PagedRunTest, ReadsNoMoreThanThePageLimit) {
    TRecorder recorder(Status);
    TRunRequest request = Request({Prefecture(14)});
    request.MaxListPages = 2;
    Run(request, recorder);
    ASSERT_EQ(recorder.Outcome.Prefectures.size(), 1u);
    EXPECT_EQ(recorder.Outcome.Prefectures[0].ListPages, 2);
    EXPECT_EQ(recorder.Outcome.Prefectures[0].Handled, 60);
    EXPECT_EQ(recorder.Outcome.Prefectures[0].End, TListEnd::PageLimit);
    EXPECT_EQ(CountRequests(Site.Get("/_log"), {"/p/search/search.htm"}), 2u);
}

TEST_F(PagedRunTest, StopDuringALaterPageEndsTheWalkThere) {
    TRecorder recorder(Status);
    recorder.StopAfterOffices = 31;
    TRunRequest request = Request({Prefecture(14), Prefecture(26)});
    Run(request, recorder);
    ASSERT_EQ(recorder.Outcome.Prefectures.size(), 1u);
    EXPECT_EQ(recorder.Outcome.Prefectures[0].Handled, 31);
    EXPECT_EQ(recorder.Outcome.Prefectures[0].End, TListEnd::Stopped);
    EXPECT_EQ(recorder.Outcome.RowsWritten, 31);
}

// Synthetic lists in pages over the whole country: every office exactly once, in order.
TEST_F(RunTest, EveryOfficeOfEveryPrefectureExactlyOnceOverManyPages) {
    StartSite({"--synthetic", "7", "--page-size", "3"});
    TRecorder recorder(Status);
    std::vector<TPrefecturePick> prefectures;
    for (int n = 1; n <= kPrefectureCount; ++n) prefectures.push_back(Prefecture(n));
    TRunRequest request = Request(prefectures);
    Run(request, recorder);
    EXPECT_EQ(recorder.Outcome.RowsWritten, 7 * kPrefectureCount);
    ASSERT_EQ(recorder.Outcome.Prefectures.size(), static_cast<std::size_t>(kPrefectureCount));
    for (const TPrefectureReport& prefecture : recorder.Outcome.Prefectures) {
        EXPECT_EQ(prefecture.Handled, 7) << prefecture.Number;
        EXPECT_EQ(prefecture.ListPages, 3) << prefecture.Number;
        EXPECT_EQ(prefecture.End, TListEnd::Complete) << prefecture.Number;
    }
    std::vector<std::string> ids = OfficeIds(ReadFile(request.OutputPath));
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(7 * kPrefectureCount));
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], "syn" + std::to_string(i % 7 + 1));
    EXPECT_EQ(CountRequests(Site.Get("/_log"), {"/p/search/search.htm"}),
              static_cast<std::size_t>(3 * kPrefectureCount));
}

TEST_F(RunTest, CountsTheRowsThatHoldAValueInEachColumn) {
    StartSite({"--synthetic", "4", "--fault", "2=empty"});
    TRecorder recorder(Status);
    Run(Request({Prefecture(1)}), recorder);
    const auto& filled = recorder.Outcome.ColumnsFilled;
    EXPECT_EQ(filled[colOfficeId], 4);
    EXPECT_EQ(filled[colDetailUrl], 4);
    EXPECT_EQ(filled[colName], 3);  // the empty page's row holds only its identifier and address
    EXPECT_EQ(filled[colPostHours], 3);
}

// ---------------------------------------------------------------------------------------------
// A site that stops answering

// After the list and four offices the site is gone for 18 requests: five offices in a row
// fail (three tries each), the run holds 30 s, the first of them fails once more, the run holds
// 60 s (both scaled to a hundredth) and tells its front end of each wait; once the site is
// back it fetches the offices of the failed streak again, so that no row is of a failed fetch.
TEST_F(RunTest, OutageIsWaitedOutAndShownToTheFrontEnd) {
    StartSite({"--synthetic", "20", "--outage", "9:18r"});
    TRecorder recorder(Status);
    TRunRequest request = Request({Prefecture(1)});
    request.PauseScale = 0.01;
    Run(request, recorder);
    EXPECT_EQ(recorder.Outcome.Error, TRunError::None);
    EXPECT_EQ(recorder.Outcome.RowsWritten, 20);
    EXPECT_EQ(recorder.Outcome.ColumnsFilled[colName], 20);
    const std::vector<std::string> waits = Waits(recorder.Calls);
    EXPECT_EQ(waits, (std::vector<std::string>{"wait 1/1 北海道 8/20 300 ms",
                                               "wait 1/1 北海道 8/20 600 ms"}));
    EXPECT_EQ(OfficeIds(ReadFile(request.OutputPath)).size(), 20u);
}

// The lists asked for, by their keyword, in the order of the site's log.
std::vector<std::string> ListsAskedFor(const std::string& log) {
    std::vector<std::string> lists;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("/p/search/search.htm") == std::string::npos) continue;
        const std::size_t at = line.find("keyword=");
        lists.push_back(line.substr(at + 8, line.find('&', at) - at - 8));
    }
    return lists;
}

const std::vector<std::string> kKeywords{"%CB%CC%B3%A4%C6%BB", "%C0%C4%BF%B9%B8%A9",
                                         "%B4%E4%BC%EA%B8%A9", "%B5%DC%BE%EB%B8%A9",
                                         "%BD%A9%C5%C4%B8%A9", "%BB%B3%B7%C1%B8%A9"};

// The site goes away at the third office of 北海道 and stays away for 15 requests: that
// office fails, then 青森県's list. A list page gates every office after it, so the run holds
// at once, and asks for the list again after each wait (and, when it fails again, for
// 北海道's list, to learn whether the site answers at all); once the site is back, the office
// is fetched again and 青森県's list read, and every list after it is asked for once. No
// prefecture is lost to the outage.
TEST_F(RunTest, ListPageThatFailsAsTheSiteGoesAwayHoldsTheRunUntilItIsBack) {
    StartSite({"--synthetic", "3", "--outage", "5:15r"});
    TRecorder recorder(Status);
    TRunRequest request = Request(
        {Prefecture(1), Prefecture(2), Prefecture(3), Prefecture(4), Prefecture(5), Prefecture(6)});
    request.PauseScale = 0.01;
    Run(request, recorder);
    EXPECT_EQ(recorder.Outcome.Error, TRunError::None);
    EXPECT_FALSE(Waits(recorder.Calls).empty());
    EXPECT_EQ(recorder.Outcome.RowsWritten, 18);
    EXPECT_EQ(recorder.Outcome.ColumnsFilled[colName], 18);
    EXPECT_FALSE(LacksPages(recorder.Outcome));
    ASSERT_EQ(recorder.Outcome.Prefectures.size(), 6u);
    for (const TPrefectureReport& prefecture : recorder.Outcome.Prefectures) {
        SCOPED_TRACE(NativeToUtf8(prefecture.Name));
        EXPECT_EQ(prefecture.Handled, 3);
        EXPECT_EQ(prefecture.Rows, 3);
        EXPECT_EQ(prefecture.End, TListEnd::Complete);
    }
    std::vector<std::string> lists = ListsAskedFor(Site.Get("/_log"));
    ASSERT_GE(lists.size(), 9u);
    EXPECT_EQ(lists.front(), kKeywords[0]);
    lists.erase(std::remove(lists.begin() + 1, lists.end(), kKeywords[0]), lists.end());
    const auto others = std::find_if(lists.begin() + 1, lists.end(),
                                     [](const std::string& k) { return k != kKeywords[1]; });
    EXPECT_GE(others - lists.begin(), 4);  // 青森県: three tries, then again after a wait
    EXPECT_EQ(std::vector<std::string>(others, lists.end()),
              std::vector<std::string>(kKeywords.begin() + 2, kKeywords.end()));
}

// A blip over one list page's three tries costs one wait, not a prefecture.
TEST_F(RunTest, BlipOverAListPageCostsOneWaitAndNoOffice) {
    // 北海道's list and three offices (two requests each), then 青森県's list fails three
    // times.
    StartSite({"--synthetic", "3", "--outage", "7:3r"});
    TRecorder recorder(Status);
    TRunRequest request = Request({Prefecture(1), Prefecture(2), Prefecture(3)});
    request.PauseScale = 0.01;
    Run(request, recorder);
    EXPECT_EQ(recorder.Outcome.Error, TRunError::None);
    EXPECT_EQ(Waits(recorder.Calls).size(), 1u);
    EXPECT_EQ(recorder.Outcome.RowsWritten, 9);
    EXPECT_FALSE(LacksPages(recorder.Outcome));
}

// The site goes away for good at a list page near the end: the run does not end as if the
// list had been read, but holds, and once its waits are over ends as a site that stopped
// answering, with the rows it had.
TEST_F(RunTest, SiteGoneForGoodAtAListPageEndsAsStoppedAnswering) {
    StartSite({"--synthetic", "3", "--outage", "7:1000r"});
    TRecorder recorder(Status);
    TRunRequest request = Request({Prefecture(1), Prefecture(2)});
    request.PauseScale = 0.01;
    request.Download.RetryWaitScale = 0;
    request.OutageLimit = std::chrono::minutes(2);
    Run(request, recorder);
    EXPECT_EQ(recorder.Outcome.Error, TRunError::SiteStopped);
    EXPECT_EQ(Waits(recorder.Calls).size(), 3u);  // 30 s, 60 s, then the last 30 s of two minutes
    EXPECT_EQ(OfficeIds(ReadFile(request.OutputPath)), Syn({1, 2, 3}));
    ASSERT_EQ(recorder.Outcome.Prefectures.size(), 2u);
    EXPECT_EQ(recorder.Outcome.Prefectures[1].End, TListEnd::RunFailed);
}

// The run's last requests failed: before it ends, it holds and asks again. An office that
// answers then gets its full row; one that still fails while the site answers its list gets
// the row of a failed fetch, which the report counts and a resume fetches again.
TEST_F(RunTest, LastRequestsThatFailedAreAskedForAgainBeforeTheRunEnds) {
    struct Case {
        const char* Name;
        std::vector<std::string> SiteArgs;
        long Incomplete;
    } cases[] = {
        // The last office's page fails its three tries, then the site answers again.
        {"Blip", {"--synthetic", "3", "--outage", "5:3r"}, 0},
        {"PageOfItsOwn", {"--synthetic", "3", "--fault", "3=500"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartSite(c.SiteArgs);
        TRecorder recorder(Status);
        TRunRequest request = Request({Prefecture(1)});
        request.PauseScale = 0.01;
        request.Download.RetryWaitScale = 0;
        Run(request, recorder);
        EXPECT_EQ(recorder.Outcome.Error, TRunError::None);
        EXPECT_EQ(Waits(recorder.Calls).size(), 1u);
        EXPECT_EQ(recorder.Outcome.RowsWritten, 3);
        EXPECT_EQ(recorder.Outcome.RowsIncomplete, c.Incomplete);
        EXPECT_EQ(LacksPages(recorder.Outcome), c.Incomplete > 0);
        EXPECT_EQ(recorder.Outcome.ColumnsFilled[colName], 3 - c.Incomplete);
        Site.Stop();
        fs::remove(request.OutputPath);
    }
}

// A stop while an office's stations are asked for: the office gets no row at all (a row
// without its stations would pass for complete, and no resume would mend it), and does not
// count as handled.
TEST_F(RunTest, StopDuringTheStationListWritesNoRowForThatOffice) {
    StartSite({"--synthetic", "3", "--slow-stations", "1500"});
    TRecorder recorder(Status);
    TRunRequest request = Request({Prefecture(1)});
    std::thread stopper([&] {
        // The second office's station list is under way.
        for (int i = 0; i < 600; ++i) {
            if (CountRequests(Site.Get("/_log"), {"zdcemaphttp.cgi"}) == 2) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        recorder.Stop.request_stop();
    });
    Run(request, recorder);
    stopper.join();
    EXPECT_TRUE(recorder.Outcome.Stopped);
    EXPECT_EQ(OfficeIds(ReadFile(request.OutputPath)), Syn({1}));
    EXPECT_EQ(recorder.Outcome.RowsIncomplete, 0);
    ASSERT_EQ(recorder.Outcome.Prefectures.size(), 1u);
    EXPECT_EQ(recorder.Outcome.Prefectures[0].Handled, 1);
    EXPECT_EQ(recorder.Outcome.Prefectures[0].End, TListEnd::Stopped);
}

// A stop during the wait ends the run at once, as a stop: the complete rows are kept, the
// offices held back get none.
TEST_F(RunTest, StopDuringTheWaitEndsTheRunWithTheCompleteRows) {
    StartSite({"--synthetic", "20", "--outage", "9:60"});
    TRecorder recorder(Status);
    recorder.StopOnWait = true;
    TRunRequest request = Request({Prefecture(1)});
    request.PauseScale = 1;
    request.Download.RetryWaitScale = 0.001;
    auto started = std::chrono::steady_clock::now();
    Run(request, recorder);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_TRUE(recorder.Outcome.Stopped);
    EXPECT_EQ(recorder.Outcome.Error, TRunError::None);
    EXPECT_EQ(OfficeIds(ReadFile(request.OutputPath)), Syn({1, 2, 3, 4}));
}

// Waiting is for a site that went away: one that never answered is told at once.
TEST_F(RunTest, SiteThatNeverAnsweredIsNotWaitedFor) {
    StartSite();
    TRunRequest request = Request(
        {Prefecture(1), Prefecture(2), Prefecture(3), Prefecture(4), Prefecture(5), Prefecture(6)});
    Site.Stop();
    request.Download.ConnectTimeout = std::chrono::milliseconds(2000);
    TRecorder recorder(Status);
    Run(request, recorder);
    EXPECT_TRUE(Waits(recorder.Calls).empty());
    EXPECT_EQ(recorder.Outcome.WorkerResult, kResultUnreachable);
}

}  // namespace
}  // namespace mirrowin
