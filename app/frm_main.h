#pragma once

// TFrmMain: the program's only window, as Qt shows it: the list of the 47 prefectures with a
// tick mark each, the select-all box above it, Start and Cancel, two status labels and the
// progress bar. It is a view of TMainController (app/main_controller.h), which makes every
// decision: the window builds its controls from the shared layout table, hands the controller
// the user's actions and the worker's calls, and carries out what it says. Where post.ini and
// the temporary download file are kept (beside the executable, or in the user's folders) is
// decided here, once, at their first use (app/file_locations.h).
//
// Everything here runs on the main thread. The worker's progress calls and its finish
// handshake arrive as blocking queued calls from TMyThread; the only signal back to the worker
// is its stop request. Every message box, the save dialog, the sound, the taskbar alert,
// opening the CSV file and ending the program go through TDesktop.

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "app/file_locations.h"
#include "app/main_controller.h"
#include "app/main_view.h"
#include "app/my_thread.h"
#include "app/taskbar.h"
#include "worker/run.h"

namespace mirrowin {

class TFrmMain : public QWidget, private TMainView {
    Q_OBJECT

  public:
    // desktop may be null: the real desktop is used then.
    explicit TFrmMain(std::unique_ptr<TDesktop> desktop = nullptr, QWidget* parent = nullptr);
    // Stops a worker that is still inside its run and waits for it (bounded, SetExitWait), so
    // its CSV file is closed before the program ends.
    ~TFrmMain() override;

    // Set before the window is shown.
    void SetRunSettings(const TRunSettings& settings) { Controller.SetRunSettings(settings); }
    // The folder taken for the executable's when the window decides where its files go; the
    // executable's own unless set.
    void SetProgramDir(const std::filesystem::path& dir) {
        ProgramDir = dir;
        Locations.reset();
    }
    // The variables and the install folder that decision reads; the process's own unless set.
    void SetFileEnvironment(const TFileEnvironment& env) {
        FileEnvironment = env;
        Locations.reset();
    }
    void SetRunFunction(TRunFunction run) { RunFunction = std::move(run); }
    // How long the window waits at its end for a worker still inside its run.
    void SetExitWait(std::chrono::milliseconds wait) { ExitWait = wait; }

    TFileMode FileMode() { return FileLocations().Mode; }
    // Empty when there is no place for it (installed mode without a home folder).
    std::filesystem::path IniFilePath() { return FileLocations().IniFile; }
    // In installed mode empty until a run has made the private folder.
    std::filesystem::path TempFilePath() { return Controller.TempFilePath(); }

    // The controls; each name starts with its type (label, button, check box, list, progress
    // bar).
    QLabel* lblStatus = nullptr;
    QLabel* lblStatus2 = nullptr;
    QPushButton* btnAction = nullptr;
    QPushButton* btnCancel = nullptr;
    QCheckBox* chkArea = nullptr;
    QListWidget* lstArea = nullptr;
    QProgressBar* prgBar = nullptr;

    // WorkerRunning and WorkerResult, written by the worker and read by the controller.
    const std::shared_ptr<TWorkerStatus> Status = std::make_shared<TWorkerStatus>();
    bool TaskbarReady = false;
    TTaskbar Taskbar;

    // The worker of the run the window waits for; null otherwise.
    TMyThread* Worker() const;
    TRunStatus RunStatus() const { return Controller.RunStatus; }
    // The CSV file of the current or last run.
    QString OutputPath() const;

    // The worker's calls, on the main thread while the worker waits.
    void InitProgress(TMyThread* sender, const TRunProgress& progress);
    void StepProgress(TMyThread* sender, const TRunProgress& progress);
    void ShowOfficeProgress(TMyThread* sender, const TRunProgress& progress);
    void ShowSiteWait(TMyThread* sender, const TRunProgress& progress,
                      std::chrono::milliseconds nextTry);
    void FinishRun(TMyThread* sender, const TRunOutcome& outcome);

  public slots:
    void chkAreaClick() { Controller.chkAreaClick(); }
    void lstAreaClickCheck() { Controller.lstAreaClickCheck(); }
    void btnActionClick() { Controller.btnActionClick(); }
    void btnCancelClick() { Controller.btnCancelClick(); }
    void LoadSelection() { Controller.LoadSelection(); }
    void SaveSelection() { Controller.SaveSelection(); }

  signals:
    // After ShowOfficeProgress has updated the labels.
    void OfficeProgressShown(int doneCount, int hitCount);
    // After ShowSiteWait has shown that the run waits for the site.
    void SiteWaitShown();
    // After the end of a run has been handled.
    void RunEnded(mirrowin::TRunStatus status);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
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
    void RunEndShown(TRunStatus status) override { emit RunEnded(status); }

    void CreateControls();
    QWidget* CreateControl(TControl control, const QString& caption);
    QLabel* CreateStatusLabel(const QString& caption, const QFont& labelFont);
    QListWidget* CreateAreaList();
    void FormCreate();
    QWidget* ControlOf(TControl control) const;
    void SetLabelText(QLabel* label, const QString& text);

    TMyThread* WorkerOf(TRunId id) const;
    void WorkerThreadEnded(TMyThread* thread);
    void StopWorkersBeforeExit();

    std::unique_ptr<TDesktop> Desktop;
    TMainController Controller{*this, Status};
    std::filesystem::path ProgramDir;
    TFileEnvironment FileEnvironment = TFileEnvironment::OfProcess();
    std::optional<TFileLocations> Locations;  // decided at the first use
    TRunFunction RunFunction;
    std::chrono::milliseconds ExitWait{10000};
    QMetaObject::Connection ChkAreaConnection;
    // Every worker whose thread object still exists, the current one included.
    std::vector<QPointer<TMyThread>> Workers;
    bool CursorSaved = false;
    bool SelectionLoaded = false;
};

}  // namespace mirrowin
