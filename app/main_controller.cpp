#include "app/main_controller.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "app/missed_report.h"
#include "app/selection_file.h"
#include "app/window_texts.h"
#include "common/charset.h"
#include "common/text.h"
#include "worker/run_request.h"

namespace mirrowin {

TRunOutcome EscapedErrorOutcome(TWorkerStatus& status, const char* what) {
    status.WorkerRunning = false;
    TRunOutcome outcome;
    outcome.Error = TRunError::Internal;
    outcome.ErrorText = what;
    outcome.WorkerResult = status.WorkerResult;
    return outcome;
}

std::filesystem::path WithCsvExtension(const std::filesystem::path& path) {
    const std::string name = PathText(path.filename());
    const std::size_t dot = name.rfind('.');
    const std::string_view extension =
        dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot);
    if (EqualsNoCase(extension, ".csv")) return path;
    std::filesystem::path extended = path;
    extended += ".csv";
    return extended;
}

TMainController::TMainController(TMainView& view, std::shared_ptr<TWorkerStatus> status)
    : Status(std::move(status)), View(view) {}

TAnswer TMainController::Ask(std::string text, std::string_view title, TBoxButtons buttons,
                             TAnswer defaultButton) {
    return View.ShowBox(
        {std::move(text), std::string(title), TBoxIcon::Question, buttons, defaultButton});
}

void TMainController::ShowBox(std::string text, std::string_view title) {
    View.ShowBox(
        {std::move(text), std::string(title), TBoxIcon::Information, TBoxButtons::Ok, TAnswer::Ok});
}

bool TMainController::AskAboutTheRun(TRunQuestion question, std::string_view text,
                                     std::string_view title) {
    OpenQuestion = question;
    const bool yes =
        Ask(std::string(text), title, TBoxButtons::YesNo, TAnswer::Yes) == TAnswer::Yes;
    OpenQuestion = TRunQuestion::None;
    return yes;
}

std::filesystem::path TMainController::TempFilePath() {
    const TFileLocations& where = View.FileLocations();
    if (!where.TempFile.empty()) return where.TempFile;
    return TempFolder.Path().empty() ? std::filesystem::path() : TempFolder.Path() / kTempFileName;
}

// ---- The select-all box, the list and the remembered selection ------------------------------

void TMainController::chkAreaClick() {
    std::vector<bool> ticks = View.AreaTicks();
    std::fill(ticks.begin(), ticks.end(), View.AreaBoxTicked());
    View.SetAreaTicks(ticks);
    if (!ticks.empty()) View.FocusControl(TControl::lstArea);
}

// Keeps the select-all box true to the list without touching the items.
void TMainController::lstAreaClickCheck() {
    const std::vector<bool> ticks = View.AreaTicks();
    const bool all = std::find(ticks.begin(), ticks.end(), false) == ticks.end();
    if (View.AreaBoxTicked() != all) View.SetAreaBoxTicked(all);
}

void TMainController::LoadSelection() {
    // Ticking the box from here runs its handler, as a user's click would.
    auto tickTheBox = [this] {
        if (View.AreaBoxTicked()) return;
        View.SetAreaBoxTicked(true);
        chkAreaClick();
    };
    const std::filesystem::path file = View.FileLocations().IniFile;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        // The first use: every prefecture.
        tickTheBox();
        View.SetCurrentArea(0);
        return;
    }
    std::vector<bool> ticks = View.AreaTicks();
    const std::vector<bool> remembered = ParseSelection(
        ReadIniFileString(file, kSelectionSection, kSelectionKey).value_or(std::string()),
        ticks.size());
    std::size_t count = 0;
    int highlight = -1;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        if (!remembered[i]) continue;
        ticks[i] = true;
        ++count;
        if (highlight < 0) highlight = static_cast<int>(i);
    }
    View.SetAreaTicks(ticks);
    if (!ticks.empty() && count == ticks.size()) {
        tickTheBox();
        highlight = 0;
    }
    View.SetCurrentArea(std::max(highlight, 0));
    // The list is where the keys act from the start, whatever was ticked: Space then ticks
    // the item the user sees highlighted.
    if (!ticks.empty()) View.FocusControl(TControl::lstArea);
}

void TMainController::SaveSelection() {
    const TFileLocations& where = View.FileLocations();
    const std::filesystem::path file = where.IniFile;
    if (file.empty()) return;
    std::string error;
    if (where.Mode == TFileMode::Portable) {
        // The program's folder has gone since the window started: nowhere to save.
        std::error_code ec;
        if (!std::filesystem::is_directory(file.parent_path(), ec)) return;
    } else if (!MakeFolders(file.parent_path(), error)) {
        ShowBox(SelectionNotSavedText(file, error), kTitleError);
        return;
    }
    // Told, but it never keeps the window from closing or the program from ending.
    if (!WriteIniFileString(file, kSelectionSection, kSelectionKey,
                            FormatSelection(View.AreaTicks()), error)) {
        ShowBox(SelectionNotSavedText(file, error), kTitleError);
    }
}

// ---- Start ------------------------------------------------------------------------------------

void TMainController::btnActionClick() {
    // One run at a time, and never a second worker before the earlier one's finish handshake:
    // Start is disabled then, and this holds against a call from elsewhere too.
    if (Worker || Running || Ending || HasUnfinishedWorker()) return;
    // The ticked items are read once, here; the list stays disabled while the run goes on.
    const std::vector<int> prefectures = TickedPrefectures();
    if (prefectures.empty()) {
        ShowBox(std::string(kNoAreaTicked), kTitleError);
        return;
    }
    // The focus comes back where it was, so that a key pressed after the run acts where the
    // user sees it. Start itself hands it to the list, as the window's start-up does.
    FocusAfterRun =
        View.FocusedControl() == TControl::chkArea ? TControl::chkArea : TControl::lstArea;
    if (!PrepareTempFolder() || !AskOutputPath()) return;
    EnterRunningState();
    StartWorker(prefectures);
}

// The ticked items' numbers (1-based), in list order.
std::vector<int> TMainController::TickedPrefectures() const {
    const std::vector<bool> ticks = View.AreaTicks();
    std::vector<int> prefectures;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        if (ticks[i]) prefectures.push_back(static_cast<int>(i) + 1);
    }
    return prefectures;
}

// Where the temporary file has no fixed place (installed mode, and every mode on Windows), makes
// its private folder, or finds the one made before. When no folder takes it, the run cannot
// fetch a single page: the user is told why before anything is asked, and the run does not
// start.
bool TMainController::PrepareTempFolder() {
    const TFileLocations& where = View.FileLocations();
    if (!where.TempFile.empty()) return true;
    std::vector<TPrivateFolder::TFailure> failures;
    if (TempFolder.Make(where.TempBases, failures)) return true;
    ShowBox(TempFolderFailedText(failures), kTitleError);
    return false;
}

// Asks where the CSV file goes and claims it. False when the user cancels or backs out, or
// the file cannot be used; OutputPath then holds what was chosen so far.
bool TMainController::AskOutputPath() {
    ResumeRun = false;
    OutputPath = Utf8Path(kDefaultOutputName);
    const std::optional<std::filesystem::path> chosen =
        View.AskSaveFileName({std::string(kSaveDialogTitle), std::string(kCsvFilterName),
                              std::string(kCsvFilterPattern), PathText(OutputPath)});
    if (!chosen || chosen->empty()) return false;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(*chosen, ec);
    OutputPath = WithCsvExtension(ec ? *chosen : full);
    return ClaimOutputPath();
}

// Claims the file at OutputPath for the run: a file that another run writes, or that is no
// file at all, is not touched. An earlier file stays as it is until the run has a row to put
// in its place, or is gone on with.
bool TMainController::ClaimOutputPath() {
    OutputClaim = std::make_shared<TOutputClaim>(OutputPath);
    bool go = OutputClaim->Usable();
    if (!go) {
        ShowBox(std::string(kFileInUse), kTitleError);
    } else if (OutputClaim->State() == TOutputClaim::EState::Claimed) {
        go = AskAboutEarlierFile();
    }
    if (!go) OutputClaim.reset();
    return go;
}

// The one question about a file that is there already, asked knowing what it holds (the save
// dialog asks nothing): go on with its rows, or replace it. Every answer but a plain Yes to
// replacing, or Yes or No to going on, leaves Start and the file untouched.
bool TMainController::AskAboutEarlierFile() {
    const TEarlierDecision& earlier = OutputClaim->Earlier();
    switch (earlier.Kind) {
        case TEarlierDecision::EKind::GoOn: {
            const TAnswer answer =
                Ask(ResumeQuestion(), kTitleResume, TBoxButtons::YesNoCancel, TAnswer::Yes);
            ResumeRun = answer == TAnswer::Yes;
            return answer == TAnswer::Yes || answer == TAnswer::No;
        }
        case TEarlierDecision::EKind::Refused:
            return Ask(RefusedFileQuestion(OutputPath, earlier.Why), kTitleOverwrite,
                       TBoxButtons::YesNo, TAnswer::No) == TAnswer::Yes;
        case TEarlierDecision::EKind::StartAnew:
            break;
    }
    return Ask(OverwriteQuestion(OutputPath), kTitleOverwrite, TBoxButtons::YesNo, TAnswer::No) ==
           TAnswer::Yes;
}

void TMainController::EnterRunningState() {
    RunStatus = TRunStatus::Active;
    RunErrorText.clear();
    Missed.clear();
    RowsInFile = false;
    ProgressTotal = 0;
    ProgressShown = -1;
    SiteWaiting = false;
    AreaText.clear();
    Running = true;
    View.SetBusyCursor(true);
    View.EnableControl(TControl::chkArea, false);
    View.EnableControl(TControl::lstArea, false);
    View.EnableControl(TControl::btnAction, false);
    View.EnableControl(TControl::btnCancel, true);
    View.SetProgress(0, 1);
    View.ShowProgressBar(true);
    View.SetStatusText(TControl::lblStatus, std::string(kFetchingPages));
    View.SetStatusText(TControl::lblStatus2, std::string());
    // Shown at once, before the worker starts.
    View.RepaintNow();
}

void TMainController::StartWorker(const std::vector<int>& prefectures) {
    TRunSettings settings = RunSettings;
    settings.Resume = ResumeRun;
    std::string error;
    std::optional<TRunRequest> made =
        MakeRunRequest(prefectures, OutputPath, TempFilePath(), settings, error);
    if (!made) {
        // The settings were checked as the command line was read; should they be refused
        // anyway, the run ends at once with the reason.
        OutputClaim.reset();
        RunErrorText = error;
        RunStatus = TRunStatus::Failed;
        EndRun(RunStatus);
        return;
    }
    made->Output = std::exchange(OutputClaim, nullptr);
    // Raised before the thread starts, so that a Cancel or a close in the moment before the
    // run begins is not taken for its end.
    Status->WorkerRunning = true;
    Status->WorkerResult = kResultNoRows;
    const TRunId run = ++LastRun;
    Worker = run;
    Unfinished.insert(run);
    View.StartWorker(run, std::move(*made), Status);
}

}  // namespace mirrowin
