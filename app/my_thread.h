#pragma once

// TMyThread: the worker of one run. It runs the engine's ExecuteRun on its own thread and
// hands each of the run's progress calls and its finish handshake to the window on the main
// thread as a blocking queued call, so the run waits until the window has shown it. The stop
// request is the thread's interruption request together with a std::stop_source whose token
// the run polls.
//
// Created, started and stopped on the main thread by TFrmMain; the window deletes it once its
// thread has ended. Whoever waits for the thread on the main thread must keep processing
// events meanwhile, or the run's next call would never be answered.

#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>

#include "app/main_view.h"
#include "worker/run.h"

namespace mirrowin {

class TFrmMain;

// The run's body: ExecuteRun, or a stand-in in tests.
using TRunFunction =
    std::function<void(const TRunRequest&, TRunObserver&, TWorkerStatus&, std::stop_token)>;

class TMyThread final : public QThread, private TRunObserver {
    Q_OBJECT

  public:
    TMyThread(TFrmMain* window, TRunId runId, TRunRequest request,
              std::shared_ptr<TWorkerStatus> status, TRunFunction run);
    // Waits, if the thread has begun to end, until it has ended for good.
    ~TMyThread() override;

    // True while any worker of the process has a thread that has not ended (a worker created
    // and never started counts until it is deleted). Any thread.
    static bool AnyThreadLeft() noexcept;

    // Main thread: asks the run to stop at its next check.
    void RequestStop();
    bool StopRequested() const noexcept { return StopSource.stop_requested(); }

    // The run this worker carries out, as the window's controller knows it.
    const TRunId RunId;

  protected:
    void run() override;

  private:
    // TRunObserver, called on the worker thread.
    void InitProgress(const TRunProgress& progress) override;
    void StepProgress(const TRunProgress& progress) override;
    void ShowOfficeProgress(const TRunProgress& progress) override;
    void ShowSiteWait(const TRunProgress& progress, std::chrono::milliseconds nextTry) override;
    void FinishRun(const TRunOutcome& outcome) override;

    // Runs call on the main thread with the window, if it still exists, and waits for it.
    void CallWindow(const std::function<void(TFrmMain&)>& call);
    // Main thread: the call that CallWindow hands over, invoked by name.
    Q_INVOKABLE void RunPendingCall();
    const std::function<void(TFrmMain&)>* PendingCall = nullptr;
    // Set by the worker thread as it starts and, last of all, as it has ended.
    std::atomic<int> ThreadState{0};

    QPointer<TFrmMain> Window;
    TRunRequest Request;
    std::shared_ptr<TWorkerStatus> Status;
    TRunFunction Run;
    std::stop_source StopSource;
    bool FinishSent = false;  // worker thread only
};

}  // namespace mirrowin
