#include "worker/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/charset.h"
#include "tests/site/test_site.h"
#include "worker/csv_row.h"
#include "worker/prefectures.h"

namespace mirrowin {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TAreaPick Area(int number) {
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
    void FinishRun(const TRunOutcome& outcome) override {
        Calls.push_back("finish");
        Outcome = outcome;
        RunningAtFinish = Status.WorkerRunning;
        ++Finishes;
    }

    static std::string Show(const TRunProgress& p) {
        return std::to_string(p.AreaIndex) + "/" + std::to_string(p.TotalAreas) + " " +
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
    std::stop_source Stop;
};

class RunTest : public testing::Test {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("mirrowin-run-test-" + std::to_string(::getpid()) +
                                           "-" + testing::UnitTest::GetInstance()
                                                     ->current_test_info()
                                                     ->name());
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

    TRunRequest Request(std::vector<TAreaPick> areas) {
        TRunRequest r;
        r.Areas = std::move(areas);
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
    TRunRequest request = Request({Area(1), Area(13)});
    Run(request, recorder);
    // 北海道 lists two offices; no page exists for 東京都, so it shows 0/0 once.
    std::vector<std::string> expected = {
        "init 0/2  0/0",         "step 1/2 北海道 0/0",   "office 1/2 北海道 1/2",
        "office 1/2 北海道 2/2", "step 2/2 東京都 0/0", "office 2/2 東京都 0/0",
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
    TRunRequest request = Request({Area(13)});
    Run(request, recorder);
    EXPECT_EQ(recorder.Outcome.WorkerResult, kResultNoRows);
    EXPECT_EQ(Status.WorkerResult, kResultNoRows);
    EXPECT_EQ(ReadFile(request.OutputPath), CsvHeader() + "\r\n");
    EXPECT_EQ(fs::file_size(request.OutputPath), 355u);
}

TEST_F(RunTest, UnreachableSiteGivesResultNine) {
    StartSite();
    TRunRequest request = Request({Area(1), Area(2)});
    Site.Stop();  // nothing listens on the port any more
    request.Download.ConnectTimeout = std::chrono::milliseconds(2000);
    TRecorder recorder(Status);
    Run(request, recorder);
    EXPECT_EQ(recorder.Outcome.WorkerResult, kResultUnreachable);
    EXPECT_EQ(recorder.Outcome.Error, TRunError::None);
    EXPECT_EQ(ReadFile(request.OutputPath), CsvHeader() + "\r\n");
}

TEST_F(RunTest, StopBeforeTheFirstPrefectureStillWritesTheHeaderAndFinishes) {
    StartSite();
    TRecorder recorder(Status);
    recorder.Stop.request_stop();
    TRunRequest request = Request({Area(1)});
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
    TRunRequest request = Request({Area(1), Area(2)});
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
    TRunRequest request = Request({Area(1)});
    request.OutputPath = Dir / "no-such-folder" / "out.csv";
    Run(request, recorder);
    EXPECT_EQ(recorder.Outcome.Error, TRunError::CsvOpen);
    EXPECT_FALSE(recorder.Outcome.ErrorText.empty());
    EXPECT_EQ(recorder.Outcome.Requests, 0);
    EXPECT_EQ(recorder.Finishes, 1);
}

TEST_F(RunTest, FullDiskStopsTheRunAndSaysSo) {
    StartSite();
    TRecorder recorder(Status);
    TRunRequest request = Request({Area(1), Area(26)});
    request.OutputPath = "/dev/full";  // every write fails with "no space left"
    Run(request, recorder);
    EXPECT_EQ(recorder.Outcome.Error, TRunError::CsvWrite);
    EXPECT_EQ(recorder.Outcome.RowsWritten, 0);
    EXPECT_EQ(Status.WorkerResult, kResultNoRows);
    // It stops at the first failed write instead of harvesting on into nothing.
    EXPECT_LE(recorder.Outcome.Requests, 1);
}

TEST_F(RunTest, ErrorInsideTheRunStillClosesTheFileAndFinishes) {
    StartSite();
    TRecorder recorder(Status);
    recorder.ThrowOnStep = true;
    TRunRequest request = Request({Area(1)});
    Run(request, recorder);
    EXPECT_EQ(recorder.Finishes, 1);
    EXPECT_EQ(recorder.Outcome.Error, TRunError::Internal);
    EXPECT_EQ(recorder.Outcome.ErrorText, "converter missing");
    EXPECT_FALSE(recorder.RunningAtFinish);
    EXPECT_EQ(ReadFile(request.OutputPath), CsvHeader() + "\r\n");
    EXPECT_FALSE(fs::exists(request.TempFileName));
}

}  // namespace
}  // namespace mirrowin
