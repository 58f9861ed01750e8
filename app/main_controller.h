#pragma once

// TMainController: the main window's rules without a toolkit. It holds the run's life (Start,
// the questions about the file, the running state, the stop and close questions, the end of
// every run with its box), the progress display, the select-all box and the list, and post.ini's
// load and save; a window (TMainView) shows what it says and hands it the user's actions and
// the worker's calls. One controller per window; everything here runs on the main thread.
//
// The end of every run goes through btnCancelClick, the worker's finish handshake as well as
// the user's click: whether the worker is still inside its run tells the two apart.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/main_view.h"
#include "common/files.h"
#include "worker/output_claim.h"
#include "worker/run.h"
#include "worker/run_settings.h"

namespace mirrowin {

// Progress units per prefecture: the bar and the taskbar button show the share of the run's
// work done, the current prefecture's offices counted out of those its list reported.
inline constexpr int kProgressPerPrefecture = 1000;

// The output path with ".csv" after it unless its file name ends in that extension, in any
// letter case: list.txt becomes list.txt.csv.
std::filesystem::path WithCsvExtension(const std::filesystem::path& path);

// The end of a run whose function threw (ExecuteRun lets nothing escape; a stand-in might),
// for the worker thread to finish it through the normal handshake rather than leave the window
// running: lowers WorkerRunning, as the run does before its end.
TRunOutcome EscapedErrorOutcome(TWorkerStatus& status, const char* what);

class TMainController {
  public:
    TMainController(TMainView& view, std::shared_ptr<TWorkerStatus> status);
    TMainController(const TMainController&) = delete;
    TMainController& operator=(const TMainController&) = delete;

    void SetRunSettings(const TRunSettings& settings) { RunSettings = settings; }

    // ---- The user's actions, as the window's handlers hand them over.
    void chkAreaClick();
    void lstAreaClickCheck();
    void btnActionClick();
    void btnCancelClick();
    // canClose is true on entry; false refuses the close.
    void FormCloseQuery(bool& canClose);
    void LoadSelection();
    void SaveSelection();

    // ---- The worker's calls, in the order its run makes them. A call of a run that the
    // window no longer waits for (a second Cancel let it go) changes nothing; the progress
    // calls say whether they were shown.
    void InitProgress(TRunId run, const TRunProgress& progress);
    bool StepProgress(TRunId run, const TRunProgress& progress);
    bool ShowOfficeProgress(TRunId run, const TRunProgress& progress);
    bool ShowSiteWait(TRunId run, const TRunProgress& progress, std::chrono::milliseconds nextTry);
    void FinishRun(TRunId run, const TRunOutcome& outcome);
    // The worker's thread has ended. Without its finish handshake the run ends as a failed one.
    void WorkerThreadEnded(TRunId run);

    // The window is going: nothing more is shown, asked or started.
    void ProgramEnding() { Ending = true; }
    bool IsEnding() const noexcept { return Ending; }

    // The temporary download file of the runs; where it has no fixed place, empty until a run
    // has made its private folder.
    std::filesystem::path TempFilePath();

    // How the current or last run stands; kept between runs until the next Start.
    TRunStatus RunStatus = TRunStatus::Active;
    // The run the window waits for, from Start until its end is handled.
    std::optional<TRunId> Worker;
    // The CSV file of the current or last run (the default name until a path is chosen).
    std::filesystem::path OutputPath;
    // Shared with each run's worker, which writes it.
    const std::shared_ptr<TWorkerStatus> Status;
    // A run may start: no earlier worker is still before its finish handshake.
    bool HasUnfinishedWorker() const { return !Unfinished.empty(); }

    void EndRun(TRunStatus status);

  private:
    // The questions asked about the run that is going on. The run may end while one is open;
    // ConcludeRun then settles it.
    enum class TRunQuestion { None, Stop, Close };

    TAnswer Ask(std::string text, std::string_view title, TBoxButtons buttons,
                TAnswer defaultButton);
    void ShowBox(std::string text, std::string_view title);
    bool AskAboutTheRun(TRunQuestion question, std::string_view text, std::string_view title);
    bool Ignored(TRunId run) const { return Ending || !Worker || *Worker != run; }

    // The steps of Start.
    std::vector<int> TickedPrefectures() const;
    bool PrepareTempFolder();
    bool AskOutputPath();
    bool ClaimOutputPath();
    bool AskAboutEarlierFile();
    void EnterRunningState();
    void StartWorker(const std::vector<int>& prefectures);

    // The steps of Cancel and of the run's end.
    void AskToStopTheRun();
    TRunStatus StatusOfRunEndedByItself() const;
    void ConcludeRun();
    void OfferToOpenTheFile();
    void ShowIdleState();
    void ShowProgressShare(const TRunProgress& progress);
    void ShowWholeProgress();
    void LeaveSiteWait();

    TMainView& View;
    TRunSettings RunSettings;
    // The temporary file's private folder where it has no fixed place, made as the first run
    // starts and removed with the controller.
    TPrivateFolder TempFolder;
    TRunId LastRun = 0;
    // Runs started whose worker has not yet made its finish handshake.
    std::set<TRunId> Unfinished;
    // The output file claimed for the run about to start (handed to it as it starts).
    std::shared_ptr<TOutputClaim> OutputClaim;
    bool ResumeRun = false;           // the run goes on with the rows already in its file
    std::string RunErrorText;         // the box of an error that ended the run
    std::vector<std::string> Missed;  // what the run that is ending missed
    // The run that is ending kept or wrote rows.
    bool RowsInFile = false;
    int ProgressTotal = 0;            // the bar's maximum during the run
    std::int64_t ProgressShown = -1;  // the share last shown
    bool SiteWaiting = false;
    std::string AreaText;  // what the prefecture label says when the run does not wait
    bool Running = false;  // the controls are in the running state (Cancel enabled)
    bool Ending = false;   // the program is ending
    // Where the focus goes back to once the run is over.
    TControl FocusAfterRun = TControl::lstArea;
    TRunQuestion OpenQuestion = TRunQuestion::None;
    // Runs concluded so far: an answer about a run whose end came while the question was open
    // no longer applies to anything.
    unsigned RunsConcluded = 0;
    // The run ended while the close question was open; its ending waits for the answer.
    bool EndingAwaitsCloseAnswer = false;
};

}  // namespace mirrowin
