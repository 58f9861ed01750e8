#pragma once

// What the window tests share: a window on the fake desktop, shown and with its selection
// applied, in a private program folder; and a scripted stand-in for the run whose pace the test
// sets.

#include <QApplication>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "app/frm_main.h"
#include "common/files.h"
#include "fake_desktop.h"

namespace mirrowin::test {

inline std::filesystem::path ToPath(const QString& path) {
    return std::filesystem::path(path.toStdString());
}

inline std::string ReadFile(const std::filesystem::path& path) {
    return ReadWholeFile(path).value_or("");
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A window whose boxes and dialog the test answers through Log.
struct TTestWindow {
    std::shared_ptr<TDesktopLog> Log = std::make_shared<TDesktopLog>();
    std::unique_ptr<TFrmMain> Frm;

    explicit TTestWindow(const std::filesystem::path& programDir, TRunFunction run = {},
                         const TRunSettings& settings = {}) {
        Frm = std::make_unique<TFrmMain>(std::make_unique<TFakeDesktop>(Log));
        Frm->SetProgramDir(programDir);
        // No home and no XDG folders unless a test gives them: a window in installed mode
        // never reaches the real user's folders.
        Frm->SetFileEnvironment(TFileEnvironment{});
        Frm->SetRunSettings(settings);
        if (run) Frm->SetRunFunction(std::move(run));
    }

    // Shows the window, waits until it is active and its selection has been applied.
    bool Show() {
        Frm->show();
        Frm->activateWindow();
        if (!QTest::qWaitForWindowActive(Frm.get())) return false;
        QCoreApplication::processEvents();
        return true;
    }

    std::vector<int> Ticked() const {
        std::vector<int> rows;
        for (int i = 0; i < Frm->lstArea->count(); ++i) {
            if (Frm->lstArea->item(i)->checkState() == Qt::Checked) rows.push_back(i);
        }
        return rows;
    }

    void TickOnly(std::initializer_list<int> rows) {
        for (int i = 0; i < Frm->lstArea->count(); ++i) {
            Frm->lstArea->item(i)->setCheckState(Qt::Unchecked);
        }
        for (int row : rows) Frm->lstArea->item(row)->setCheckState(Qt::Checked);
    }

    bool Idle() const {
        return Frm->btnAction->isEnabled() && !Frm->btnCancel->isEnabled() &&
               Frm->lstArea->isEnabled() && Frm->chkArea->isEnabled() && Frm->prgBar->isHidden();
    }
};

// Runs an action on the main thread at the moment the worker's finish handshake reaches it,
// before the window handles it: the worker has left its run (WorkerRunning is false) and
// waits for the window. Install on the window's Worker once the run has started.
class TAtFinishHandshake final : public QObject {
  public:
    TAtFinishHandshake(TFrmMain* window, std::function<void()> action)
        : Window(window), Action(std::move(action)) {}

    bool Done = false;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Every call of the worker reaches the window as a queued call to its thread object;
        // only the last comes after the worker has lowered WorkerRunning.
        if (!Done && event->type() == QEvent::MetaCall && !Window->Status->WorkerRunning) {
            Done = true;
            Action();
        }
        return false;
    }

  private:
    TFrmMain* Window;
    std::function<void()> Action;
};

// Clicks the tick mark of a list row with the mouse, where the style draws it.
inline void ClickTickMark(QListWidget* list, int row) {
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(list->item(row));
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.font = list->font();
    option.fontMetrics = QFontMetrics(list->font());
    option.text = list->item(row)->text();
    option.checkState = list->item(row)->checkState();
    const QRect mark =
        list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, mark.center());
}

// A run whose steps the test controls: it starts, shows its progress set-up, then waits for
// Go (or for the stop request, unless IgnoreStop), then walks its prefectures and ends with
// the finish handshake (unless SkipFinish).
struct TScriptedRun {
    std::atomic<bool> Go{false};
    std::atomic<bool> IgnoreStop{false};
    std::atomic<bool> SkipFinish{false};
    std::atomic<bool> Throw{false};
    std::atomic<int> Result{kResultRows};
    std::atomic<bool> Started{false};
    std::atomic<bool> SawStop{false};
    std::atomic<bool> Finished{false};
    std::atomic<bool> OutputExistedAtStart{false};
    std::mutex SeenMutex;
    TRunRequest Seen;
    // The record the run ends with, set before it starts (WorkerResult and Stopped are the
    // run's own).
    TRunOutcome Outcome;

    static TRunFunction Function(const std::shared_ptr<TScriptedRun>& self) {
        return [self](const TRunRequest& request, TRunObserver& observer, TWorkerStatus& status,
                      std::stop_token stop) { self->Execute(request, observer, status, stop); };
    }

    void Execute(const TRunRequest& request, TRunObserver& observer, TWorkerStatus& status,
                 std::stop_token stop) {
        status.WorkerRunning = true;
        status.WorkerResult = kResultNoRows;
        {
            std::lock_guard lock(SeenMutex);
            Seen = request;
        }
        OutputExistedAtStart = std::filesystem::exists(request.OutputPath);
        Started = true;
        TRunProgress progress;
        progress.TotalAreas = static_cast<int>(request.Prefectures.size());
        observer.InitProgress(progress);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Go && !(stop.stop_requested() && !IgnoreStop) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        SawStop = stop.stop_requested();
        if (Throw) {
            Finished = true;
            throw std::runtime_error("scripted failure");
        }
        if (!SawStop) {
            for (const TPrefecturePick& prefecture : request.Prefectures) {
                ++progress.PrefectureIndex;
                progress.AreaName = prefecture.Name;
                observer.StepProgress(progress);
                observer.ShowOfficeProgress(progress);
            }
            status.WorkerResult = Result.load();
            std::ofstream(request.OutputPath, std::ios::binary) << "header\r\n";
        }
        status.WorkerRunning = false;
        TRunOutcome outcome = Outcome;
        outcome.WorkerResult = status.WorkerResult;
        outcome.Stopped = SawStop;
        if (!SkipFinish) observer.FinishRun(outcome);
        Finished = true;
    }
};

}  // namespace mirrowin::test
