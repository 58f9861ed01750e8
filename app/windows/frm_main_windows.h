#pragma once

// TFrmMain: the program's only window on Windows, a native Win32 window: the list of the 47
// prefectures with a tick box each, the select-all box above it, Start and Cancel, two status
// labels and the progress bar, laid out from the shared layout table at the DPI of the monitor
// the window is on, in the system's UI font. It is a view of TMainController
// (app/main_controller.h), which makes every decision, as the Qt window is on Linux: the window
// hands the controller the user's actions and the worker's calls and carries out what it says.
// Where post.ini and the temporary download file are kept is decided once, at their first use
// (app/windows/file_locations_windows.h).
//
// Everything here runs on the main thread. The worker's calls arrive as messages sent by
// TMyThread and run in the window procedure, in whichever message loop runs (the program's, or
// that of a box or dialog the window has open); the only signal back to the worker is its stop
// request. Boxes, the save dialog, the sound, the flashing button and opening the CSV file go
// through TDesktop, the taskbar button's progress through TTaskbar.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/file_locations.h"
#include "app/main_controller.h"
#include "app/main_view.h"
#include "app/windows/desktop_windows.h"
#include "app/windows/my_thread_windows.h"
#include "app/windows/taskbar_windows.h"
#include "worker/run.h"

namespace mirrowin {

// The window's private message that applies the remembered selection once the window shows:
// the system's first private message number plus 100.
inline constexpr UINT WM_LOADAREA = WM_USER + 100;

class TFrmMain final : private TMainView {
  public:
    // desktop and taskbar may be null: the real ones are used then.
    explicit TFrmMain(std::unique_ptr<TDesktop> desktop = nullptr,
                      std::unique_ptr<TTaskbar> taskbar = nullptr);
    TFrmMain(const TFrmMain&) = delete;
    TFrmMain& operator=(const TFrmMain&) = delete;
    // Stops the workers still inside their run and waits for them (bounded, SetExitWait), so
    // their CSV files are closed, then destroys the window.
    ~TFrmMain() override;

    // Creates the window and its controls, hidden; false when the system refused.
    bool Create(HINSTANCE instance);
    // Shows the window; the remembered selection is applied as it first shows.
    void Show(int showCommand);
    HWND Handle() const noexcept { return Form; }
    // The keyboard's dialog keys (Tab, Alt+R, Alt+C, Space on the select-all box) for msg;
    // true when it was handled so. For the message loop, before TranslateMessage.
    bool HandleDialogKey(MSG& msg);

    // Set before the window is created.
    void SetRunSettings(const TRunSettings& settings) { Controller.SetRunSettings(settings); }
    void SetRunFunction(TRunFunction run) { RunFunction = std::move(run); }
    // Where post.ini and the temporary file go, instead of what the program's folder says.
    void SetFileLocations(TFileLocations where) { Locations = std::move(where); }
    // How long the window waits at its end for a worker still inside its run.
    void SetExitWait(std::chrono::milliseconds wait) { ExitWait = wait; }

    // The controls, named as the design names them.
    HWND lblStatus = nullptr;
    HWND lblStatus2 = nullptr;
    HWND btnAction = nullptr;
    HWND btnCancel = nullptr;
    HWND chkArea = nullptr;
    HWND lstArea = nullptr;
    HWND prgBar = nullptr;

    // WorkerRunning and WorkerResult, written by the worker and read by the controller.
    const std::shared_ptr<TWorkerStatus> Status = std::make_shared<TWorkerStatus>();
    bool TaskbarReady = false;

    TRunStatus RunStatus() const { return Controller.RunStatus; }
    std::filesystem::path OutputPath() const { return Controller.OutputPath; }
    std::filesystem::path TempFilePath() { return Controller.TempFilePath(); }
    // The DPI the window is laid out for now.
    UINT Dpi() const noexcept { return LayoutDpi; }
    // Lays the window out again for dpi, as a move to a monitor of that DPI does.
    void ApplyDpi(UINT dpi);

    // The worker's calls, on the main thread while the worker waits.
    void InitProgress(TRunId run, const TRunProgress& progress);
    void StepProgress(TRunId run, const TRunProgress& progress);
    void ShowOfficeProgress(TRunId run, const TRunProgress& progress);
    void ShowSiteWait(TRunId run, const TRunProgress& progress, std::chrono::milliseconds nextTry);
    void FinishRun(TRunId run, const TRunOutcome& outcome);

    // The runs whose end has been handled so far, with how each ended (for the tests).
    const std::vector<TRunStatus>& RunsEnded() const noexcept { return EndedRuns; }

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    bool HandleCommand(WPARAM wParam, LPARAM lParam);
    void HandleNotify(const NMHDR& header);
    LRESULT ColourLabel(HDC dc, HWND control);
    void HandleClose();
    void HandleActivate(WPARAM wParam);
    bool HandleSetCursor();

    // TMainView.
    TAnswer ShowBox(const TBox& box) override;
    void CloseBox(TAnswer answer) override;
    std::optional<std::filesystem::path> AskSaveFileName(const TSaveDialog& dialog) override;
    std::vector<bool> AreaTicks() const override;
    void SetAreaTicks(const std::vector<bool>& ticks) override;
    bool AreaBoxTicked() const override;
    void SetAreaBoxTicked(bool ticked) override;
    void SetCurrentArea(int index) override;
    void EnableControl(TControl control, bool enabled) override;
    void FocusControl(TControl control) override;
    std::optional<TControl> FocusedControl() const override;
    void SetStatusText(TControl label, const std::string& text) override;
    void SetProgress(int position, int maximum) override;
    void ShowProgressBar(bool shown) override;
    void SetBusyCursor(bool busy) override;
    void RepaintNow() override;
    void SetTaskbarProgressValue(std::int64_t completed, std::int64_t total) override;
    void SetTaskbarProgressState(TTaskbarProgressState state) override;
    void PlayQuestionSound() override;
    void FlashTaskbarButton() override;
    void OpenFile(const std::filesystem::path& path) override;
    void QuitApplication() override;
    const TFileLocations& FileLocations() override;
    void StartWorker(TRunId id, TRunRequest request,
                     std::shared_ptr<TWorkerStatus> status) override;
    void StopWorker(TRunId id) override;
    void RunEndShown(TRunStatus status) override { EndedRuns.push_back(status); }

    // The controls (app/windows/frm_main_controls_windows.cpp).
    void CreateControls(HINSTANCE instance);
    HWND CreateControl(HINSTANCE instance, TControl control, const std::wstring& caption);
    void FillAreaList();
    void StackInTabOrder();
    void MakeFonts(UINT dpi);
    void PlaceControls(UINT dpi);
    void PlaceLabel(HWND label);
    HWND ControlOf(TControl control) const;
    std::optional<TControl> ControlOfHandle(HWND handle) const;
    void MoveFocusOffDisabled(HWND control);

    void WorkerThreadEnded(TRunId id);
    TMyThread* WorkerOf(TRunId id) const;
    void StopWorkersBeforeExit();

    std::unique_ptr<TDesktop> Desktop;
    std::unique_ptr<TTaskbar> Taskbar;
    TMainController Controller{*this, Status};
    std::optional<TFileLocations> Locations;  // decided at the first use
    TRunFunction RunFunction;
    std::chrono::milliseconds ExitWait{10000};
    HWND Form = nullptr;
    UINT LayoutDpi = 96;
    HFONT FormFont = nullptr;
    HFONT ListFont = nullptr;
    // The list's ticks are being set from code: the list's notices are not the user's.
    bool SettingTicks = false;
    bool Busy = false;
    bool SelectionPosted = false;
    // The control that had the focus when the window was last deactivated.
    HWND FocusOnActivate = nullptr;
    // Every worker whose thread object still exists, the current one included.
    std::vector<std::unique_ptr<TMyThread>> Workers;
    std::vector<TRunStatus> EndedRuns;
};

}  // namespace mirrowin
