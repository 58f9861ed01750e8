// TFrmMain, its side of TMainView and of the worker: what the controller says, carried out with
// the window's controls, the desktop and the taskbar; the workers started, stopped and waited
// for.

#include <windows.h>
// The system's other headers need windows.h before them.
#include <commctrl.h>

#include <algorithm>
#include <chrono>

#include "app/windows/file_locations_windows.h"
#include "app/windows/frm_main_windows.h"
#include "common/windows_text.h"

namespace mirrowin {

// ---- Boxes and the save dialog ----------------------------------------------------------------

TAnswer TFrmMain::ShowBox(const TBox& box) {
    return AnswerOfMessageBox(Desktop->ShowMessageBox(
        Form, WideFromUtf8(box.Text), WideFromUtf8(box.Title), MessageBoxStyle(box)));
}

void TFrmMain::CloseBox(TAnswer answer) { Desktop->CloseMessageBox(MessageBoxResultOf(answer)); }

std::optional<std::filesystem::path> TFrmMain::AskSaveFileName(const TSaveDialog& dialog) {
    const std::optional<std::wstring> chosen = Desktop->AskSaveFileName(
        Form, {WideFromUtf8(dialog.Title), WideFromUtf8(dialog.FilterName),
               WideFromUtf8(dialog.FilterPattern), WideFromUtf8(dialog.FileName)});
    if (!chosen) return std::nullopt;
    return std::filesystem::path(*chosen);
}

// ---- The list and the select-all box ---------------------------------------------------------

std::vector<bool> TFrmMain::AreaTicks() const {
    std::vector<bool> ticks;
    const int count = ListView_GetItemCount(lstArea);
    for (int i = 0; i < count; ++i) ticks.push_back(ListView_GetCheckState(lstArea, i) != 0);
    return ticks;
}

void TFrmMain::SetAreaTicks(const std::vector<bool>& ticks) {
    SettingTicks = true;
    const int count = std::min(ListView_GetItemCount(lstArea), static_cast<int>(ticks.size()));
    for (int i = 0; i < count; ++i) {
        ListView_SetCheckState(lstArea, i, ticks[static_cast<std::size_t>(i)] ? TRUE : FALSE);
    }
    SettingTicks = false;
}

bool TFrmMain::AreaBoxTicked() const {
    return SendMessageW(chkArea, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// A state set from code raises no click.
void TFrmMain::SetAreaBoxTicked(bool ticked) {
    SendMessageW(chkArea, BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TFrmMain::SetCurrentArea(int index) {
    constexpr UINT kCurrent = LVIS_FOCUSED | LVIS_SELECTED;
    ListView_SetItemState(lstArea, index, kCurrent, kCurrent);
    ListView_EnsureVisible(lstArea, index, FALSE);
}

// ---- The controls ------------------------------------------------------------------------------

void TFrmMain::EnableControl(TControl control, bool enabled) {
    HWND handle = ControlOf(control);
    EnableWindow(handle, enabled ? TRUE : FALSE);
    // Disabling the control that has the focus leaves it nowhere; the first control enabled
    // after that takes it, so that the keys still act somewhere the user sees (Cancel, as a run
    // starts).
    if (enabled && GetActiveWindow() == Form && (GetFocus() == nullptr || GetFocus() == Form)) {
        SetFocus(handle);
    }
}

void TFrmMain::FocusControl(TControl control) {
    HWND handle = ControlOf(control);
    if (GetActiveWindow() == Form) {
        SetFocus(handle);
    } else {
        // Taken when the window is active again.
        FocusOnActivate = handle;
    }
    // The focus rectangle shows even when the mouse was used last: the user of the keys must
    // see where the next key acts.
    SendMessageW(Form, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

std::optional<TControl> TFrmMain::FocusedControl() const {
    if (std::optional<TControl> focused = ControlOfHandle(GetFocus())) return focused;
    return GetActiveWindow() == Form ? std::nullopt : ControlOfHandle(FocusOnActivate);
}

void TFrmMain::SetStatusText(TControl label, const std::string& text) {
    HWND handle = label == TControl::lblStatus2 ? lblStatus2 : lblStatus;
    SetWindowTextW(handle, WideFromUtf8(text).c_str());
}

void TFrmMain::SetProgress(int position, int maximum) {
    SendMessageW(prgBar, PBM_SETRANGE32, 0, maximum);
    SendMessageW(prgBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    // Drawn now: the worker's call holds the message loop up.
    UpdateWindow(prgBar);
}

void TFrmMain::ShowProgressBar(bool shown) { ShowWindow(prgBar, shown ? SW_SHOWNA : SW_HIDE); }

void TFrmMain::SetBusyCursor(bool busy) {
    if (busy == Busy) return;
    Busy = busy;
    // The cursor over the window changes now, not at the next move of the mouse.
    POINT at{};
    if (!Form || !GetCursorPos(&at)) return;
    HWND under = WindowFromPoint(at);
    if (under == Form || IsChild(Form, under)) {
        SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    }
}

void TFrmMain::RepaintNow() {
    RedrawWindow(Form, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// ---- The taskbar and the desktop ---------------------------------------------------------------

void TFrmMain::SetTaskbarProgressValue(std::int64_t completed, std::int64_t total) {
    if (TaskbarReady) Taskbar->SetTaskbarProgressValue(completed, total);
}

void TFrmMain::SetTaskbarProgressState(TTaskbarProgressState state) {
    if (TaskbarReady) Taskbar->SetTaskbarProgressState(state);
}

void TFrmMain::PlayQuestionSound() { Desktop->PlayQuestionSound(); }

void TFrmMain::FlashTaskbarButton() { Desktop->FlashTaskbarButton(Form); }

void TFrmMain::OpenFile(const std::filesystem::path& path) { Desktop->OpenFile(path.wstring()); }

void TFrmMain::QuitApplication() { PostQuitMessage(0); }

const TFileLocations& TFrmMain::FileLocations() {
    if (!Locations) Locations = LocateWindowsFiles(ProgramFolder());
    return *Locations;
}

// ---- The worker ------------------------------------------------------------------------------

void TFrmMain::StartWorker(TRunId id, TRunRequest request, std::shared_ptr<TWorkerStatus> status) {
    auto worker =
        std::make_unique<TMyThread>(Form, id, std::move(request), std::move(status), RunFunction);
    worker->Start();
    Workers.push_back(std::move(worker));
}

void TFrmMain::StopWorker(TRunId id) {
    if (TMyThread* worker = WorkerOf(id)) worker->RequestStop();
}

TMyThread* TFrmMain::WorkerOf(TRunId id) const {
    for (const std::unique_ptr<TMyThread>& worker : Workers) {
        if (worker->RunId == id) return worker.get();
    }
    return nullptr;
}

void TFrmMain::InitProgress(TRunId run, const TRunProgress& progress) {
    Controller.InitProgress(run, progress);
}

void TFrmMain::StepProgress(TRunId run, const TRunProgress& progress) {
    Controller.StepProgress(run, progress);
}

void TFrmMain::ShowOfficeProgress(TRunId run, const TRunProgress& progress) {
    Controller.ShowOfficeProgress(run, progress);
}

void TFrmMain::ShowSiteWait(TRunId run, const TRunProgress& progress,
                            std::chrono::milliseconds nextTry) {
    Controller.ShowSiteWait(run, progress, nextTry);
}

void TFrmMain::FinishRun(TRunId run, const TRunOutcome& outcome) {
    Controller.FinishRun(run, outcome);
}

void TFrmMain::WorkerThreadEnded(TRunId id) {
    Controller.WorkerThreadEnded(id);
    // Its thread has ended: destroying the worker joins it at once.
    std::erase_if(Workers, [id](const std::unique_ptr<TMyThread>& w) { return w->RunId == id; });
}

void TFrmMain::StopWorkersBeforeExit() {
    Controller.ProgramEnding();
    for (const std::unique_ptr<TMyThread>& worker : Workers) worker->RequestStop();
    // The worker's calls into this window are answered (and ignored) while it is waited for;
    // nothing else of the message queue is handled any more.
    const auto deadline = std::chrono::steady_clock::now() + ExitWait;
    auto anyLeft = [this] {
        return std::any_of(Workers.begin(), Workers.end(),
                           [](const auto& w) { return !w->Ended(); });
    };
    while (anyLeft() && std::chrono::steady_clock::now() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_SENDMESSAGE);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    for (std::unique_ptr<TMyThread>& worker : Workers) {
        // A worker that did not stop in time still uses its object: it is kept for it, and the
        // program ends without destroying what the worker uses (EndAtOnceIfAWorkerRuns).
        if (!worker->Ended()) static_cast<void>(worker.release());
    }
    Workers.clear();
}

}  // namespace mirrowin
