#include "app/windows/my_thread_windows.h"

#include <exception>
#include <utility>

#include "app/windows/frm_main_windows.h"

namespace mirrowin {

namespace {

// Workers whose thread has not ended, in the whole process. Trivially destructible, so it
// outlives every static object that has a destructor.
std::atomic<int> ThreadsNotEnded{0};

}  // namespace

TMyThread::TMyThread(HWND window, TRunId runId, TRunRequest request,
                     std::shared_ptr<TWorkerStatus> status, TRunFunction run)
    : RunId(runId),
      Window(window),
      Request(std::move(request)),
      Status(std::move(status)),
      Run(std::move(run)) {}

TMyThread::~TMyThread() {
    if (Thread.joinable()) Thread.join();
}

bool TMyThread::AnyThreadLeft() noexcept {
    return ThreadsNotEnded.load(std::memory_order_acquire) > 0;
}

void TMyThread::Start() {
    ThreadsNotEnded.fetch_add(1, std::memory_order_relaxed);
    State.store(threadRunning, std::memory_order_relaxed);
    Thread = std::thread([this] { Body(); });
}

void TMyThread::Body() {
    try {
        Run(Request, *this, *Status, StopSource.get_token());
    } catch (const std::exception& e) {
        if (!FinishSent) FinishRun(EscapedErrorOutcome(*Status, e.what()));
    }
    const HWND window = Window;
    const TRunId id = RunId;
    // Nothing of this object is touched after the store: the window may destroy an ended
    // worker at once.
    ThreadsNotEnded.fetch_sub(1, std::memory_order_release);
    State.store(threadEnded, std::memory_order_release);
    PostMessageW(window, kWorkerEnded, 0, static_cast<LPARAM>(id));
}

void TMyThread::CallWindow(const TWindowCall& call) {
    // SendMessageW returns once the window procedure has run the call, or at once when the
    // window is gone; what either thread wrote before is seen by the other after it.
    SendMessageW(Window, kWorkerCall, 0, reinterpret_cast<LPARAM>(&call));
}

void TMyThread::InitProgress(const TRunProgress& progress) {
    CallWindow([&](TFrmMain& w) { w.InitProgress(RunId, progress); });
}

void TMyThread::StepProgress(const TRunProgress& progress) {
    CallWindow([&](TFrmMain& w) { w.StepProgress(RunId, progress); });
}

void TMyThread::ShowOfficeProgress(const TRunProgress& progress) {
    CallWindow([&](TFrmMain& w) { w.ShowOfficeProgress(RunId, progress); });
}

void TMyThread::ShowSiteWait(const TRunProgress& progress, std::chrono::milliseconds nextTry) {
    CallWindow([&](TFrmMain& w) { w.ShowSiteWait(RunId, progress, nextTry); });
}

void TMyThread::FinishRun(const TRunOutcome& outcome) {
    FinishSent = true;
    CallWindow([&](TFrmMain& w) { w.FinishRun(RunId, outcome); });
}

}  // namespace mirrowin
