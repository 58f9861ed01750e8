// mirrowin-cli: the headless front end. Runs the same engine as the window, shows progress on
// standard error and tells the outcome through its exit status.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/cli_options.h"
#include "cli/run_report.h"
#include "common/charset.h"
#include "worker/prefectures.h"
#include "worker/run.h"

namespace mirrowin {
namespace {

enum TExitStatus : int {
    exitRows = 0,
    exitNoRows = 1,
    exitUsage = 2,
    exitUnreachable = 3,
    exitCsvFailed = 4,
    exitFailed = 5,
    exitInterrupted = 130,
};

using TClock = std::chrono::steady_clock;

std::string FormatElapsed(TClock::duration d) {
    long long s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

// Progress on standard error: a live line on a terminal, plain lines otherwise.
class TCliObserver final : public TRunObserver {
  public:
    TCliObserver(bool quiet, bool live) : Quiet(quiet), Live(live) {}

    void InitProgress(const TRunProgress& progress) override {
        Start = TClock::now();
        (void)progress;
    }
    void StepProgress(const TRunProgress& progress) override {
        if (Quiet) return;
        EndLiveLine();
        if (!Live) Print(progress, "prefecture");
    }
    void ShowOfficeProgress(const TRunProgress& progress) override {
        if (Quiet) return;
        if (Live) {
            Print(progress, "");
        } else if (progress.DoneCount == progress.HitCount || progress.DoneCount % 50 == 0) {
            Print(progress, "offices");
        }
    }
    void FinishRun(const TRunOutcome& outcome) override {
        Outcome = outcome;
        if (!Quiet) EndLiveLine();
    }

    TRunOutcome Outcome;
    TClock::time_point Start = TClock::now();

  private:
    void Print(const TRunProgress& p, const char* what) {
        std::string name = NativeToUtf8(p.AreaName);
        std::string elapsed = FormatElapsed(TClock::now() - Start);
        if (Live) {
            int width = 24;
            int filled = p.HitCount > 0 ? width * p.DoneCount / p.HitCount : 0;
            std::string bar(static_cast<std::size_t>(filled), '#');
            bar.resize(static_cast<std::size_t>(width), '.');
            std::fprintf(stderr, "\r\x1b[K[%d/%d] %s [%s] %d/%d offices  %s", p.AreaIndex,
                         p.TotalAreas, name.c_str(), bar.c_str(), p.DoneCount, p.HitCount,
                         elapsed.c_str());
            LineOpen = true;
        } else if (std::string_view(what) == "prefecture") {
            std::fprintf(stderr, "prefecture %d/%d %s  %s\n", p.AreaIndex, p.TotalAreas,
                         name.c_str(), elapsed.c_str());
        } else {
            std::fprintf(stderr, "  %s offices %d/%d  %s\n", name.c_str(), p.DoneCount, p.HitCount,
                         elapsed.c_str());
        }
        std::fflush(stderr);
    }
    void EndLiveLine() {
        if (LineOpen) std::fputc('\n', stderr);
        LineOpen = false;
    }

    bool Quiet;
    bool Live;
    bool LineOpen = false;
};

// Ctrl-C (or SIGTERM) asks the run to stop: it closes the CSV file after the row in hand. A
// second one ends the program at once; every row already written is complete on disk.
class TSignalWatch {
  public:
    explicit TSignalWatch(std::stop_source stop) : Stop(std::move(stop)) {
        sigemptyset(&Set);
        sigaddset(&Set, SIGINT);
        sigaddset(&Set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &Set, nullptr);
        Thread = std::thread([this] { Watch(); });
    }
    ~TSignalWatch() {
        Done = true;
        Thread.join();
    }
    bool Interrupted() const { return Signals > 0; }

  private:
    void Watch() {
        timespec tick{0, 100'000'000};
        while (!Done) {
            if (sigtimedwait(&Set, nullptr, &tick) < 0) continue;
            if (++Signals > 1) _exit(exitInterrupted);
            Stop.request_stop();
        }
    }

    std::stop_source Stop;
    sigset_t Set{};
    std::atomic<bool> Done{false};
    std::atomic<int> Signals{0};
    std::thread Thread;
};

// A private folder for the run's download file, so that two runs never share it.
class TPrivateTempDir {
  public:
    TPrivateTempDir() {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string pattern = (base / "mirrowin-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) Path = pattern;
    }
    ~TPrivateTempDir() {
        std::error_code ec;
        if (!Path.empty()) std::filesystem::remove_all(Path, ec);
    }
    const std::filesystem::path& Get() const { return Path; }

  private:
    std::filesystem::path Path;
};

// The exit status of a finished run, with the messages that go with it.
int ExitStatusOf(const TRunOutcome& outcome, bool interrupted) {
    if (outcome.Error != TRunError::None) {
        std::fprintf(stderr, "mirrowin-cli: %s\n", outcome.ErrorText.c_str());
    }
    if (interrupted) return exitInterrupted;
    if (outcome.Error == TRunError::CsvOpen || outcome.Error == TRunError::CsvWrite) {
        return exitCsvFailed;
    }
    if (outcome.WorkerResult == kResultUnreachable) {
        std::fprintf(stderr, "mirrowin-cli: the site could not be reached\n");
        return exitUnreachable;
    }
    // An error inside the run (out of memory, a converter missing) ended it early: the file
    // holds complete rows, but not all there were to find.
    if (outcome.Error == TRunError::Internal) return exitFailed;
    // A page that could not be fetched became an emptier row (or, for a list page, a
    // prefecture without rows). The status still says whether rows were written; the warning
    // says how many requests were lost.
    if (outcome.RequestsFailed > 0) {
        std::fprintf(stderr,
                     "mirrowin-cli: warning: %ld of %ld requests failed; the rows of their "
                     "offices are incomplete\n",
                     outcome.RequestsFailed, outcome.Requests);
    }
    return outcome.RowsWritten > 0 ? exitRows : exitNoRows;
}

int RunCli(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    std::optional<TCliOptions> options = ParseCliOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "mirrowin-cli: %s\n\n%s", error.c_str(), CliUsage());
        return exitUsage;
    }
    if (options->Help) {
        std::fputs(CliUsage(), stdout);
        return exitRows;
    }

    TPrivateTempDir tempDir;
    if (tempDir.Get().empty()) {
        std::fprintf(stderr, "mirrowin-cli: cannot create a temporary folder\n");
        return exitCsvFailed;
    }

    TRunRequest request;
    for (int n : options->Prefectures) {
        request.Areas.push_back({n, PrefectureNames()[static_cast<std::size_t>(n - 1)]});
    }
    request.OutputPath = options->OutputPath;
    request.TempFileName = tempDir.Get() / "tmp.dat";
    request.BaseUrl = options->BaseUrl;
    request.Download.CaFile = options->CaFile;
    request.PauseScale = options->PauseScale;
    auto toMilliseconds = [](double seconds) {
        return std::chrono::milliseconds(std::llround(seconds * 1000));
    };
    request.Download.ConnectTimeout = toMilliseconds(options->ConnectTimeoutSeconds);
    request.Download.StallTimeout = toMilliseconds(options->StallTimeoutSeconds);

    std::stop_source stop;
    TSignalWatch signals(stop);
    TCliObserver observer(options->Quiet, isatty(STDERR_FILENO) == 1);
    TWorkerStatus status;
    TRunTimes times;
    times.Started = std::chrono::system_clock::now();
    ExecuteRun(request, observer, status, stop.get_token());
    times.Ended = std::chrono::system_clock::now();

    const TRunOutcome& outcome = observer.Outcome;
    if (!options->Quiet) {
        std::fprintf(stderr, "%ld rows written, %ld offices skipped, %ld requests failed, %s%s\n",
                     outcome.RowsWritten, outcome.OfficesSkipped, outcome.RequestsFailed,
                     FormatElapsed(TClock::now() - observer.Start).c_str(),
                     outcome.Stopped ? " (stopped)" : "");
    }
    // What the file lacks is told even with -q: it is not progress but the result.
    for (const std::string& line : ShortfallLines(outcome)) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    for (const std::string& warning : ColumnWarnings(outcome)) {
        std::fprintf(stderr, "mirrowin-cli: warning: %s\n", warning.c_str());
    }
    const int exitStatus = ExitStatusOf(outcome, signals.Interrupted());
    if (!options->ReportPath.empty()) {
        std::string reportError;
        if (!WriteRunReport(options->ReportPath,
                            RunReportJson(*options, outcome, times, exitStatus), reportError)) {
            std::fprintf(stderr, "mirrowin-cli: cannot write the report %s: %s\n",
                         options->ReportPath.c_str(), reportError.c_str());
        }
    }
    return exitStatus;
}

}  // namespace
}  // namespace mirrowin

int main(int argc, char** argv) { return mirrowin::RunCli(argc, argv); }
