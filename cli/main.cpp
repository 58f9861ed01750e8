// mirrowin-cli: the headless front end. Runs the same engine as the window, shows progress on
// standard error and tells the outcome through its exit status.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/cli_options.h"
#include "cli/compare_command.h"
#include "cli/json_report.h"
#include "common/charset.h"
#include "common/files.h"
#include "mirrowin_version.h"
#include "worker/earlier_file.h"
#include "worker/prefectures.h"
#include "worker/run.h"

namespace mirrowin {
namespace {

enum TExitStatus : int {
    exitRows = 0,
    exitNoRows = 1,
    exitUsage = 2,
    exitUnreachable = 3,
    exitFileFailed = 4,  // the CSV file or the download file could not be written
    exitFailed = 5,
    exitSiteStopped = 6,
    exitInterrupted = 130,
};

using TClock = std::chrono::steady_clock;

std::string FormatElapsed(TClock::duration d) {
    long long s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

// "1 row", "2 rows".
std::string Counted(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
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
        if (!Live) PrintPrefectureLine(progress);
    }
    void ShowOfficeProgress(const TRunProgress& progress) override {
        if (Quiet) return;
        if (Live) {
            PrintLiveLine(progress);
        } else if (progress.DoneCount == progress.HitCount || progress.DoneCount % 50 == 0) {
            PrintOfficesLine(progress);
        }
    }
    void ShowSiteWait(const TRunProgress& progress, std::chrono::milliseconds nextTry) override {
        if (Quiet) return;
        // Whole seconds, rounded up: a wait is never shown as over before it is.
        const long long seconds = (nextTry.count() + 999) / 1000;
        if (Live) {
            std::fprintf(stderr, "\r\x1b[K[%d/%d] %s site not answering; next try in %lld s  %s",
                         progress.PrefectureIndex, progress.TotalAreas,
                         NativeToUtf8(progress.AreaName).c_str(), seconds, Elapsed().c_str());
            LineOpen = true;
        } else {
            std::fprintf(stderr, "  site not answering; next try in %lld s  %s\n", seconds,
                         Elapsed().c_str());
        }
        std::fflush(stderr);
    }
    void FinishRun(const TRunOutcome& outcome) override {
        Outcome = outcome;
        if (!Quiet) EndLiveLine();
    }

    TRunOutcome Outcome;
    TClock::time_point Start = TClock::now();

  private:
    std::string Elapsed() const { return FormatElapsed(TClock::now() - Start); }

    // The one line a terminal shows, rewritten in place.
    void PrintLiveLine(const TRunProgress& p) {
        constexpr int kWidth = 24;
        const int filled = p.HitCount > 0 ? kWidth * p.DoneCount / p.HitCount : 0;
        std::string bar(static_cast<std::size_t>(std::clamp(filled, 0, kWidth)), '#');
        bar.resize(kWidth, '.');
        std::fprintf(stderr, "\r\x1b[K[%d/%d] %s [%s] %d/%d offices  %s", p.PrefectureIndex,
                     p.TotalAreas, NativeToUtf8(p.AreaName).c_str(), bar.c_str(), p.DoneCount,
                     p.HitCount, Elapsed().c_str());
        std::fflush(stderr);
        LineOpen = true;
    }
    // Plain lines for a log: one as each prefecture begins, one every 50 offices.
    void PrintPrefectureLine(const TRunProgress& p) {
        std::fprintf(stderr, "prefecture %d/%d %s  %s\n", p.PrefectureIndex, p.TotalAreas,
                     NativeToUtf8(p.AreaName).c_str(), Elapsed().c_str());
        std::fflush(stderr);
    }
    void PrintOfficesLine(const TRunProgress& p) {
        std::fprintf(stderr, "  %s offices %d/%d  %s\n", NativeToUtf8(p.AreaName).c_str(),
                     p.DoneCount, p.HitCount, Elapsed().c_str());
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
// second one ends the program at once, taking the scratch folder with it; every row already
// written is complete on disk.
class TSignalWatch {
  public:
    TSignalWatch(std::stop_source stop, std::filesystem::path scratch)
        : Stop(std::move(stop)), Scratch(std::move(scratch)) {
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
            if (++Signals > 1) {
                std::error_code ignored;
                std::filesystem::remove_all(Scratch, ignored);
                _exit(exitInterrupted);
            }
            Stop.request_stop();
        }
    }

    std::stop_source Stop;
    std::filesystem::path Scratch;
    sigset_t Set{};
    std::atomic<bool> Done{false};
    std::atomic<int> Signals{0};
    std::thread Thread;
};

// The exit status of a finished run, with the messages that go with it.
int ExitStatusOf(const TRunOutcome& outcome, bool interrupted) {
    if (outcome.Error == TRunError::SiteStopped) {
        std::fprintf(stderr,
                     "mirrowin-cli: the site stopped answering; the file holds the rows so far; "
                     "run again with --resume\n");
    } else if (outcome.Error != TRunError::None) {
        std::fprintf(stderr, "mirrowin-cli: %s\n", outcome.ErrorText.c_str());
    }
    if (interrupted) return exitInterrupted;
    if (outcome.Error == TRunError::EarlierFile) return exitUsage;
    if (outcome.Error == TRunError::SiteStopped) return exitSiteStopped;
    if (outcome.Error == TRunError::CsvOpen || outcome.Error == TRunError::CsvWrite ||
        outcome.Error == TRunError::TempFile) {
        return exitFileFailed;
    }
    if (outcome.WorkerResult == kResultUnreachable) {
        std::fprintf(stderr, "mirrowin-cli: the site could not be reached\n");
        return exitUnreachable;
    }
    // An error inside the run (out of memory, a converter missing) ended it early: the file
    // holds complete rows, but not all there were to find.
    if (outcome.Error == TRunError::Internal) return exitFailed;
    // A page that could not be fetched became an emptier row (or, for a list page, a
    // prefecture that came up short). The status still says whether rows were written; the
    // warning counts the requests that failed and the rows that lack something for it: a
    // request that failed while the site was away and was asked again once it was back
    // leaves nothing lacking.
    if (outcome.RequestsFailed > 0) {
        std::fprintf(stderr, "mirrowin-cli: warning: %ld of %ld requests failed; %s incomplete\n",
                     outcome.RequestsFailed, outcome.Requests,
                     outcome.RowsIncomplete == 1
                         ? "1 row is"
                         : (std::to_string(outcome.RowsIncomplete) + " rows are").c_str());
    }
    return outcome.RowsWritten + outcome.RowsKept > 0 ? exitRows : exitNoRows;
}

// With --resume, the file to go on with is read before anything else: one that is not
// Mirrowin's is refused and left as it is, and the run keeps the file's own encoding.
bool CheckEarlierFile(const TCliOptions& options, TRunSettings& settings) {
    std::error_code ec;
    if (!options.Resume || !std::filesystem::exists(options.OutputPath, ec)) return true;
    std::string why;
    const std::optional<TEarlierFile> earlier = ReadEarlierFile(options.OutputPath, why);
    if (!earlier) {
        std::fprintf(stderr,
                     "mirrowin-cli: %s is not a CSV file written by Mirrowin (%s); it is left "
                     "as it was\n",
                     options.OutputPath.c_str(), why.c_str());
        return false;
    }
    if (earlier->Rows.empty()) return true;
    const char* named = earlier->Encoding == TCsvEncoding::Utf8 ? "utf-8" : "cp932";
    if (!options.Encoding.empty() && EncodingOf(options) != earlier->Encoding) {
        std::fprintf(stderr,
                     "mirrowin-cli: %s is written in %s; go on with it with --encoding %s or "
                     "without --encoding\n",
                     options.OutputPath.c_str(), named, named);
        return false;
    }
    settings.Encoding = earlier->Encoding;
    return true;
}

TRunSettings SettingsOf(const TCliOptions& options) {
    auto toMilliseconds = [](double seconds) {
        return std::chrono::milliseconds(std::llround(seconds * 1000));
    };
    TRunSettings settings;
    settings.BaseUrl = options.BaseUrl;
    settings.CaFile = options.CaFile;
    settings.PauseScale = options.PauseScale;
    settings.ConnectTimeout = toMilliseconds(options.ConnectTimeoutSeconds);
    settings.StallTimeout = toMilliseconds(options.StallTimeoutSeconds);
    settings.OutageLimit = toMilliseconds(options.OutageWaitMinutes * 60);
    settings.Resume = options.Resume;
    settings.Encoding = EncodingOf(options);
    return settings;
}

// The summary line, then what the file lacks: told even with -q, since it is not progress but
// the result.
void TellOutcome(const TCliOptions& options, const TRunOutcome& outcome, TClock::duration elapsed) {
    if (!options.Quiet) {
        const std::string kept =
            options.Resume ? Counted(outcome.RowsKept, "row", "rows") + " kept, " : "";
        std::fprintf(stderr, "%s written, %s%s skipped, %s failed, %s%s\n",
                     Counted(outcome.RowsWritten, "row", "rows").c_str(), kept.c_str(),
                     Counted(outcome.OfficesSkipped, "office", "offices").c_str(),
                     Counted(outcome.RequestsFailed, "request", "requests").c_str(),
                     FormatElapsed(elapsed).c_str(), outcome.Stopped ? " (stopped)" : "");
    }
    if (outcome.RowsKeptAtEnd > 0) {
        const bool whole = outcome.Error == TRunError::None && !outcome.Stopped;
        std::fprintf(stderr, "mirrowin-cli: %s of the earlier file kept at its end: %s\n",
                     Counted(outcome.RowsKeptAtEnd, "row", "rows").c_str(),
                     whole ? "their offices are no longer listed"
                           : "offices this run did not reach, or no longer listed");
    }
    for (const std::string& line : ShortfallLines(outcome)) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    for (const std::string& warning : ColumnWarnings(outcome)) {
        std::fprintf(stderr, "mirrowin-cli: warning: %s\n", warning.c_str());
    }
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
    if (options->Version) {
        std::printf("mirrowin-cli %.*s\n", static_cast<int>(kMirrowinVersion.size()),
                    kMirrowinVersion.data());
        return exitRows;
    }

    // A private folder for the run's download file, so that two runs never share it.
    std::error_code noTemp;
    std::filesystem::path tempBase = std::filesystem::temp_directory_path(noTemp);
    if (noTemp) tempBase = "/tmp";
    TPrivateFolder tempDir;
    std::vector<TPrivateFolder::TFailure> failures;
    if (!tempDir.Make({tempBase}, failures)) {
        std::fprintf(stderr, "mirrowin-cli: cannot create a temporary folder in %s: %s\n",
                     tempBase.c_str(), failures.empty() ? "" : failures.front().Reason.c_str());
        return exitFileFailed;
    }

    TRunSettings settings = SettingsOf(*options);
    if (!CheckEarlierFile(*options, settings)) return exitUsage;
    const TRunRequest request = MakeRunRequest(options->Prefectures, options->OutputPath,
                                               tempDir.Path() / "tmp.dat", settings);
    std::stop_source stop;
    TSignalWatch signals(stop, tempDir.Path());
    TCliObserver observer(options->Quiet, isatty(STDERR_FILENO) == 1);
    TWorkerStatus status;
    TRunTimes times;
    times.Started = std::chrono::system_clock::now();
    ExecuteRun(request, observer, status, stop.get_token());
    times.Ended = std::chrono::system_clock::now();

    const TRunOutcome& outcome = observer.Outcome;
    TellOutcome(*options, outcome, TClock::now() - observer.Start);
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

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "compare") {
        return mirrowin::RunCompareCommand(std::vector<std::string>(argv + 2, argv + argc));
    }
    return mirrowin::RunCli(argc, argv);
}
