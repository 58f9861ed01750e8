// TMainController, second part: stopping, closing and ending a run, and the worker's calls.

#include <algorithm>
#include <system_error>
#include <utility>

#include "app/main_controller.h"
#include "app/missed_report.h"
#include "app/window_texts.h"
#include "common/charset.h"

namespace mirrowin {

// Cancel, and the end of every run: the worker's finish handshake calls this too. Whether the
// worker is still inside its run tells the two apart.
void TMainController::btnCancelClick() {
    const bool running = Status->WorkerRunning;
    if (RunStatus == TRunStatus::Active && running) {
        AskToStopTheRun();
        return;
    }
    if (RunStatus == TRunStatus::Closing && running) {
        if (Worker) View.StopWorker(*Worker);
        RunStatus = TRunStatus::ClosingSent;
        return;
    }
    // The run has ended, by itself or after a stop request; or a stop is pending and Cancel
    // was pressed again, and the window no longer waits for the worker.
    if (RunStatus == TRunStatus::Active) RunStatus = StatusOfRunEndedByItself();
    ConcludeRun();
}

void TMainController::AskToStopTheRun() {
    const unsigned concluded = RunsConcluded;
    const bool yes = AskAboutTheRun(TRunQuestion::Stop, kStopQuestion, kTitleStop);
    // The run may have ended while the question was open: then there is nothing to stop.
    if (!yes || RunsConcluded != concluded) return;
    RunStatus = TRunStatus::Stopped;
    if (Worker) View.StopWorker(*Worker);
}

TRunStatus TMainController::StatusOfRunEndedByItself() const {
    if (!RunErrorText.empty()) return TRunStatus::Failed;
    if (Status->WorkerResult == kResultUnreachable) return TRunStatus::Unreachable;
    // A run that went on with a file and had nothing left to fetch still leaves rows in it.
    if (Status->WorkerResult == kResultNoRows && !RowsInFile) return TRunStatus::NoRows;
    return TRunStatus::EndedWithRows;
}

void TMainController::FormCloseQuery(bool& canClose) {
    if (Ending) return;
    if (!Running) {
        SaveSelection();
        return;
    }
    // Refused whatever the answer: the program ends through EndRun once the worker has left
    // its run.
    canClose = false;
    const bool yes = AskAboutTheRun(TRunQuestion::Close, kCloseQuestion, kTitleClose);
    if (std::exchange(EndingAwaitsCloseAnswer, false)) {
        // The run ended while the question was open, and its ending waited for the answer.
        if (yes) RunStatus = TRunStatus::Closing;
        EndRun(RunStatus);
        return;
    }
    // The program may have begun to end while the question was open.
    if (!yes || Ending) return;
    RunStatus = TRunStatus::Closing;
    btnCancelClick();
}

// The window is done with the run: it no longer waits for the worker, settles a question about
// the run that is still open, and ends the run as RunStatus says.
void TMainController::ConcludeRun() {
    Worker.reset();
    ++RunsConcluded;
    const bool programEnding =
        RunStatus == TRunStatus::Closing || RunStatus == TRunStatus::ClosingSent;
    if (OpenQuestion == TRunQuestion::Close && !programEnding) {
        // Whether the program ends is still the user's to say; FormCloseQuery ends the run
        // once the question is answered.
        EndingAwaitsCloseAnswer = true;
        return;
    }
    if (OpenQuestion != TRunQuestion::None) {
        // The run's end has answered it: closed as if No had been pressed, before the ending
        // shows, so that no box is left open under it.
        View.CloseBox(TAnswer::No);
    }
    EndRun(RunStatus);
}

void TMainController::EndRun(TRunStatus status) {
    View.SetBusyCursor(false);
    if (!RunErrorText.empty()) {
        // A failure is told whatever else ended the run: the file is not what the user
        // expects.
        ShowBox(WithMissedFacts(std::exchange(RunErrorText, {}), Missed), kTitleError);
    }
    switch (status) {
        case TRunStatus::EndedWithRows:
            OfferToOpenTheFile();
            break;
        case TRunStatus::NoRows:
            ShowWholeProgress();
            ShowBox(WithMissedFacts(std::string(kNoneFound), Missed), kTitleNoneFound);
            break;
        case TRunStatus::Closing:
        case TRunStatus::ClosingSent:
            Running = false;
            View.EnableControl(TControl::btnCancel, false);
            SaveSelection();
            Ending = true;
            View.QuitApplication();
            View.RunEndShown(status);
            return;
        case TRunStatus::Unreachable:
            ShowBox(std::string(kUnreachable), kTitleError);
            break;
        default:
            break;
    }
    Missed.clear();
    ShowIdleState();
    View.RunEndShown(status);
}

void TMainController::OfferToOpenTheFile() {
    ShowWholeProgress();
    View.PlayQuestionSound();
    View.FlashTaskbarButton();
    if (Ask(CompletionQuestionText(Missed), kTitleDone, TBoxButtons::YesNo, TAnswer::No) !=
        TAnswer::Yes) {
        return;
    }
    std::error_code ec;
    if (std::filesystem::is_regular_file(OutputPath, ec)) {
        View.OpenFile(OutputPath);
    } else {
        ShowBox(std::string(kFileNotFound), kTitleError);
    }
}

void TMainController::ShowIdleState() {
    const bool wasRunning = std::exchange(Running, false);
    View.SetTaskbarProgressState(TTaskbarProgressState::None);
    View.SetStatusText(TControl::lblStatus, std::string());
    View.SetStatusText(TControl::lblStatus2, std::string());
    View.SetProgress(0, std::max(ProgressTotal, 1));
    View.ShowProgressBar(false);
    View.EnableControl(TControl::chkArea, true);
    View.EnableControl(TControl::lstArea, true);
    // An earlier worker stopped by a second Cancel may still be finishing: Start waits for
    // its finish handshake, so that never two runs write at once.
    View.EnableControl(TControl::btnAction, !HasUnfinishedWorker());
    View.EnableControl(TControl::btnCancel, false);
    // Disabling Cancel sends the focus on to whatever comes next, unseen; it goes back where
    // it was before Start. An idle window reset once more keeps the focus where the user put
    // it.
    if (wasRunning) View.FocusControl(FocusAfterRun);
}

// ---- The worker's calls ------------------------------------------------------------------------

void TMainController::InitProgress(TRunId run, const TRunProgress& progress) {
    if (Ignored(run)) return;
    ProgressTotal = std::max(progress.TotalAreas, 0) * kProgressPerPrefecture;
    ProgressShown = -1;
    View.SetProgress(0, std::max(ProgressTotal, 1));
}

bool TMainController::StepProgress(TRunId run, const TRunProgress& progress) {
    if (Ignored(run)) return false;
    LeaveSiteWait();
    ShowProgressShare(progress);
    return true;
}

bool TMainController::ShowOfficeProgress(TRunId run, const TRunProgress& progress) {
    // A worker that a second Cancel has let go no longer owns the labels.
    if (Ignored(run)) return false;
    LeaveSiteWait();
    AreaText = AreaProgressText(NativeToUtf8(progress.AreaName));
    View.SetStatusText(TControl::lblStatus2, AreaText);
    View.SetStatusText(TControl::lblStatus,
                       OfficeProgressText(progress.DoneCount, progress.HitCount));
    TRunProgress share = progress;
    // A prefecture without offices to walk is done once it is shown.
    if (share.HitCount <= 0) share.DoneCount = share.HitCount = 1;
    ShowProgressShare(share);
    return true;
}

// The site does not answer and the run waits to ask it again; the label and the taskbar
// button say so until the run goes on.
bool TMainController::ShowSiteWait(TRunId run, const TRunProgress&, std::chrono::milliseconds) {
    if (Ignored(run)) return false;
    View.SetStatusText(TControl::lblStatus2, std::string(kSiteWait));
    SiteWaiting = true;
    View.SetTaskbarProgressState(TTaskbarProgressState::Paused);
    return true;
}

void TMainController::LeaveSiteWait() {
    if (!std::exchange(SiteWaiting, false)) return;
    View.SetStatusText(TControl::lblStatus2, AreaText);
    View.SetTaskbarProgressState(TTaskbarProgressState::Normal);
}

// The share of the run's work done: the prefectures before the current one, and of the current
// one its offices handled out of those its list reported. It never moves back (offices held
// while the site was away are taken up after later prefectures) and is full only once the run
// has ended.
void TMainController::ShowProgressShare(const TRunProgress& progress) {
    if (ProgressTotal <= 0) return;
    const int index = std::clamp(progress.PrefectureIndex, 1, std::max(progress.TotalAreas, 1));
    std::int64_t done = std::int64_t{index - 1} * kProgressPerPrefecture;
    if (progress.HitCount > 0) {
        done += std::int64_t{std::clamp(progress.DoneCount, 0, progress.HitCount)} *
                kProgressPerPrefecture / progress.HitCount;
    }
    done = std::min<std::int64_t>(done, ProgressTotal - 1);
    if (done <= ProgressShown) return;
    ProgressShown = done;
    View.SetProgress(static_cast<int>(done), ProgressTotal);
    View.SetTaskbarProgressValue(done, ProgressTotal);
}

void TMainController::ShowWholeProgress() {
    if (ProgressTotal <= 0) return;
    ProgressShown = ProgressTotal;
    View.SetProgress(ProgressTotal, ProgressTotal);
    View.SetTaskbarProgressValue(ProgressTotal, ProgressTotal);
}

void TMainController::FinishRun(TRunId run, const TRunOutcome& outcome) {
    Unfinished.erase(run);
    if (Ending) return;
    // The run no longer waits for the site, whatever its end's box says.
    if (!Ignored(run)) LeaveSiteWait();
    Missed = MissedFacts(outcome);
    RowsInFile = outcome.RowsWritten + outcome.RowsKept > 0;
    std::error_code ec;
    RunErrorText = RunErrorBoxText(outcome, OutputPath, TempFilePath().parent_path(),
                                   std::filesystem::exists(OutputPath, ec));
    btnCancelClick();
}

void TMainController::WorkerThreadEnded(TRunId run) {
    if (Unfinished.contains(run) && !Ending) {
        // The thread ended without its finish handshake: end the run as a failed one, and
        // never send a stop request to the thread that is gone.
        Status->WorkerRunning = false;
        if (Worker == run) {
            TRunOutcome outcome;
            outcome.Error = TRunError::Internal;
            outcome.ErrorText = "the worker ended without finishing its run";
            outcome.WorkerResult = Status->WorkerResult;
            FinishRun(run, outcome);
        }
    }
    Unfinished.erase(run);
    if (Worker == run) Worker.reset();
    if (!Running && !Ending) View.EnableControl(TControl::btnAction, !HasUnfinishedWorker());
}

}  // namespace mirrowin
