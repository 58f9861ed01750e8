#pragma once

// TMyThread: the worker of one run in the Windows window. It runs the engine's ExecuteRun on a
// thread of its own and hands each of the run's progress calls and its finish handshake to the
// window with SendMessageW, so the run waits until the window has shown it: the window
// procedure runs the call on the main thread, in its message loop or in the loop of any modal
// box or dialog it has open. When the thread has ended it posts kWorkerEnded to the window.
// The stop request is a std::stop_source whose token the run polls; no std::stop_callback is
// ever registered (with GCC 12's libstdc++ on MinGW, destroying one while the stop request runs
// it can wait forever).
//
// Created, started, stopped and joined on the main thread by TFrmMain. Whoever waits there for
// the thread must keep answering sent messages meanwhile, or the run's next call would never
// return.

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "app/main_view.h"
#include "worker/run.h"

namespace mirrowin {

class TFrmMain;

// The run's body: ExecuteRun, or a stand-in in tests.
using TRunFunction =
    std::function<void(const TRunRequest&, TRunObserver&, TWorkerStatus&, std::stop_token)>;

// A call of the worker for the window: lParam points to the std::function<void(TFrmMain&)> to
// run, wParam is 0.
inline constexpr UINT kWorkerCall = WM_APP + 1;
// A worker's thread has ended: lParam is its TRunId.
inline constexpr UINT kWorkerEnded = WM_APP + 2;

using TWindowCall = std::function<void(TFrmMain&)>;

class TMyThread final : private TRunObserver {
  public:
    TMyThread(HWND window, TRunId runId, TRunRequest request, std::shared_ptr<TWorkerStatus> status,
              TRunFunction run);
    TMyThread(const TMyThread&) = delete;
    TMyThread& operator=(const TMyThread&) = delete;
    // Joins the thread. Only for a worker whose thread has ended or never started: one that
    // still runs uses this object, and its owner keeps the object alive for it (the program then
    // ends without destroying it, see EndAtOnceIfAWorkerRuns).
    ~TMyThread();

    // True while any worker of the process has a thread that has not ended. Any thread.
    static bool AnyThreadLeft() noexcept;

    void Start();
    // Asks the run to stop at its next check.
    void RequestStop() { StopSource.request_stop(); }
    // The thread's body has returned (its kWorkerEnded is posted), or it never started.
    bool Ended() const noexcept { return State.load(std::memory_order_acquire) != threadRunning; }

    // The run this worker carries out, as the window's controller knows it.
    const TRunId RunId;

  private:
    enum : int { threadNotStarted, threadRunning, threadEnded };

    void Body();
    // TRunObserver, called on the worker thread.
    void InitProgress(const TRunProgress& progress) override;
    void StepProgress(const TRunProgress& progress) override;
    void ShowOfficeProgress(const TRunProgress& progress) override;
    void ShowSiteWait(const TRunProgress& progress, std::chrono::milliseconds nextTry) override;
    void FinishRun(const TRunOutcome& outcome) override;
    // Runs call on the main thread with the window, if it still exists, and waits for it.
    void CallWindow(const TWindowCall& call);

    HWND Window;
    TRunRequest Request;
    std::shared_ptr<TWorkerStatus> Status;
    TRunFunction Run;
    std::stop_source StopSource;
    std::thread Thread;
    std::atomic<int> State{threadNotStarted};
    bool FinishSent = false;  // worker thread only
};

}  // namespace mirrowin
