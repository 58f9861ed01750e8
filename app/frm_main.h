#pragma once

// TFrmMain: the program's only window. It holds the list of the 47 prefectures with a tick
// mark each, the select-all box above it, Start and Cancel, two status labels and the
// progress bar; it starts a run on a TMyThread, shows the run's progress, stops it on request,
// finishes it with the right message, and remembers the ticked prefectures in post.ini. Where
// post.ini and the temporary download file are kept (beside the executable, or in the user's
// folders) is decided once, at their first use (app/file_locations.h).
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
#include "app/my_thread.h"
#include "app/taskbar.h"
#include "worker/run.h"

namespace mirrowin {

// RunStatus values: how the current or last run stands or ended. A run that ends by itself
// with rows keeps the value it ran with, so 0 has a name for each of the two moments.
inline constexpr unsigned kRunActive = 0;         // running, and nobody has asked it to stop
inline constexpr unsigned kRunEndedWithRows = 0;  // ended by itself after writing rows
inline constexpr unsigned kRunNoRows = 1;         // ended by itself without a row
inline constexpr unsigned kRunStopped = 2;        // the user stopped it
inline constexpr unsigned kRunFailed = 3;         // the CSV file could not be written
inline constexpr unsigned kRunClosing = 5;        // closed during the run, stop not yet sent
inline constexpr unsigned kRunClosingSent = 6;    // closed during the run, stop sent
inline constexpr unsigned kRunUnreachable = 9;    // no request got any answer

class TFrmMain : public QWidget {
    Q_OBJECT

  public:
    // desktop may be null: the real desktop is used then.
    explicit TFrmMain(std::unique_ptr<TDesktop> desktop = nullptr, QWidget* parent = nullptr);
    // Stops a worker that is still inside its run and waits for it (bounded, SetExitWait), so
    // its CSV file is closed before the program ends.
    ~TFrmMain() override;

    // Set before the window is shown.
    void SetRunSettings(const TRunSettings& settings) { RunSettings = settings; }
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

    TFileMode FileMode() const { return FileLocations().Mode; }
    // Empty when there is no place for it (installed mode without a home folder).
    std::filesystem::path IniFilePath() const { return FileLocations().IniFile; }
    // In installed mode empty until a run has made the private folder.
    std::filesystem::path TempFilePath() const;

    // The controls; each name starts with its type (label, button, check box, list, progress
    // bar).
    QLabel* lblStatus = nullptr;
    QLabel* lblStatus2 = nullptr;
    QPushButton* btnAction = nullptr;
    QPushButton* btnCancel = nullptr;
    QCheckBox* chkArea = nullptr;
    QListWidget* lstArea = nullptr;
    QProgressBar* prgBar = nullptr;

    // The worker of the current run, from Start until the run ends; null otherwise.
    QPointer<TMyThread> Worker;
    // WorkerRunning and WorkerResult, written by the worker and read here.
    std::shared_ptr<TWorkerStatus> Status = std::make_shared<TWorkerStatus>();
    bool TaskbarReady = false;
    QString OutputPath;
    unsigned RunStatus = kRunActive;
    TTaskbar Taskbar;

    // The worker's calls, on the main thread while the worker waits.
    void InitProgress(TMyThread* sender, const TRunProgress& progress);
    void StepProgress(TMyThread* sender, const TRunProgress& progress);
    void ShowOfficeProgress(TMyThread* sender, const TRunProgress& progress);
    void ShowSiteWait(TMyThread* sender, const TRunProgress& progress,
                      std::chrono::milliseconds nextTry);
    void FinishRun(TMyThread* sender, const TRunOutcome& outcome);

  public slots:
    void chkAreaClick();
    void lstAreaClickCheck();
    void btnActionClick();
    void btnCancelClick();
    void EndRun(unsigned status);
    void LoadSelection();
    void SaveSelection();

  signals:
    // After ShowOfficeProgress has updated the labels.
    void OfficeProgressShown(int doneCount, int hitCount);
    // After ShowSiteWait has shown that the run waits for the site.
    void SiteWaitShown();
    // After EndRun has handled a status.
    void RunEnded(unsigned status);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The questions asked about the run that is going on. The run may end while one is open;
    // ConcludeRun then settles it.
    enum class TRunQuestion { None, Stop, Close };

    const TFileLocations& FileLocations() const;
    void CreateControls();
    void CreateStatusLabels();
    void CreateAreaList();
    void FormCreate();
    void FormCloseQuery(bool& canClose);
    void SetStatusText(QLabel* label, const QString& text);
    void ShowBox(const QString& text, const QString& title);
    bool AskQuestion(const QString& text, const QString& title,
                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    bool AskAboutTheRun(TRunQuestion question, const QString& text, const QString& title);

    // The steps of Start.
    std::vector<int> TickedPrefectures() const;
    bool PrepareTempFolder();
    bool AskOutputPath();
    bool ClearOutputPath(bool nameExtended);
    void EnterRunningState();
    void StartWorker(const std::vector<int>& prefectures);

    // The steps of Cancel and of the run's end.
    void AskToStopTheRun();
    unsigned StatusOfRunEndedByItself() const;
    void ConcludeRun();
    void OfferToOpenTheFile();
    void ShowIdleState();

    // Start is enabled only when idle and no earlier worker is still before its handshake.
    bool HasUnfinishedWorker() const;
    void WorkerThreadEnded(TMyThread* thread);
    void StopWorkersBeforeExit();
    void LeaveSiteWait();
    void RestoreCursor();

    std::unique_ptr<TDesktop> Desktop;
    TRunSettings RunSettings;
    std::filesystem::path ProgramDir;
    TFileEnvironment FileEnvironment = TFileEnvironment::OfProcess();
    mutable std::optional<TFileLocations> Locations;  // decided at the first use
    // The temporary file's folder in installed mode, made as the first run starts and removed
    // as the window goes.
    TPrivateFolder TempFolder;
    TRunFunction RunFunction;
    std::chrono::milliseconds ExitWait{10000};
    QMetaObject::Connection ChkAreaConnection;
    // Every worker whose thread object still exists, the current one included.
    std::vector<QPointer<TMyThread>> Workers;
    QString RunErrorText;  // a failed CSV write of the run that is ending
    bool ResumeRun = false;  // the run goes on with the rows already in its file
    // The output file claimed for the run about to start (handed to it as it starts).
    std::shared_ptr<TOutputClaim> OutputClaim;
    bool CursorSaved = false;
    bool SelectionLoaded = false;
    bool Ending = false;  // EndRun has asked the program to end
    TRunQuestion OpenQuestion = TRunQuestion::None;
    // Runs concluded so far: an answer about a run whose end came while the question was open
    // no longer applies to anything.
    unsigned RunsConcluded = 0;
    // The run ended while the close question was open; its ending waits for the answer.
    bool EndingAwaitsCloseAnswer = false;
};

}  // namespace mirrowin
