#include "app/my_thread.h"

#include <exception>
#include <utility>

#include "app/frm_main.h"

namespace mirrowin {

namespace {

// Qt's blocking queued call orders the two threads: what the worker wrote before the call is
// read by the main thread inside it, and the worker goes on only after the call returned. Qt
// is not built for ThreadSanitizer, which cannot see that order through Qt's own futexes; in a
// ThreadSanitizer build these tell it, and they are nothing otherwise.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
void HandOver(void* token) { __tsan_release(token); }
void TakeOver(void* token) { __tsan_acquire(token); }
#else
void HandOver(void*) {}
void TakeOver(void*) {}
#endif

enum : int { threadNotStarted, threadRunning, threadEnded };

// Workers whose thread has not ended, in the whole process. Trivially destructible, so it
// outlives every static object that has a destructor.
std::atomic<int> ThreadsNotEnded{0};

// A thread's thread-local objects die after Qt's own end-of-thread work (which still reads the
// thread object, to deliver finished()), so this one marks the moment the thread is done with
// its TMyThread. Nothing may touch the object after the store.
struct TThreadEndMark {
    std::atomic<int>* State = nullptr;
    ~TThreadEndMark() {
        if (State == nullptr) return;
        ThreadsNotEnded.fetch_sub(1, std::memory_order_release);
        State->store(threadEnded, std::memory_order_release);
    }
};

}  // namespace

TMyThread::TMyThread(TFrmMain* window, TRunId runId, TRunRequest request,
                     std::shared_ptr<TWorkerStatus> status, TRunFunction run)
    : RunId(runId),
      Window(window),
      Request(std::move(request)),
      Status(std::move(status)),
      Run(std::move(run)) {
    setObjectName(QStringLiteral("TMyThread"));
    ThreadsNotEnded.fetch_add(1, std::memory_order_relaxed);
}

TMyThread::~TMyThread() {
    if (ThreadState.load(std::memory_order_acquire) == threadNotStarted && !isRunning()) {
        ThreadsNotEnded.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    // Qt counts a thread finished from the start of its end-of-thread work, and the window
    // deletes a finished worker; wait out the last microseconds before taking it apart. A
    // thread still running is left to QThread's own check.
    if (!isFinished()) return;
    while (ThreadState.load(std::memory_order_acquire) == threadRunning) {
        QThread::yieldCurrentThread();
    }
}

bool TMyThread::AnyThreadLeft() noexcept {
    return ThreadsNotEnded.load(std::memory_order_acquire) > 0;
}

void TMyThread::RequestStop() {
    requestInterruption();
    StopSource.request_stop();
}

void TMyThread::run() {
    ThreadState.store(threadRunning, std::memory_order_relaxed);
    thread_local TThreadEndMark endMark;
    endMark.State = &ThreadState;
    try {
        Run(Request, *this, *Status, StopSource.get_token());
    } catch (const std::exception& e) {
        if (!FinishSent) FinishRun(EscapedErrorOutcome(*Status, e.what()));
    }
}

void TMyThread::CallWindow(const std::function<void(TFrmMain&)>& call) {
    // By name rather than as a functor: a functor travels in an object made inside the queued
    // call, after the hand-over, where ThreadSanitizer would lose the order again.
    PendingCall = &call;
    HandOver(this);
    QMetaObject::invokeMethod(this, "RunPendingCall", Qt::BlockingQueuedConnection);
    TakeOver(this);
    PendingCall = nullptr;
}

void TMyThread::RunPendingCall() {
    TakeOver(this);
    if (TFrmMain* window = Window.data()) (*PendingCall)(*window);
    HandOver(this);
}

void TMyThread::InitProgress(const TRunProgress& progress) {
    CallWindow([&](TFrmMain& w) { w.InitProgress(this, progress); });
}

void TMyThread::StepProgress(const TRunProgress& progress) {
    CallWindow([&](TFrmMain& w) { w.StepProgress(this, progress); });
}

void TMyThread::ShowOfficeProgress(const TRunProgress& progress) {
    CallWindow([&](TFrmMain& w) { w.ShowOfficeProgress(this, progress); });
}

void TMyThread::ShowSiteWait(const TRunProgress& progress, std::chrono::milliseconds nextTry) {
    CallWindow([&](TFrmMain& w) { w.ShowSiteWait(this, progress, nextTry); });
}

void TMyThread::FinishRun(const TRunOutcome& outcome) {
    FinishSent = true;
    CallWindow([&](TFrmMain& w) { w.FinishRun(this, outcome); });
}

}  // namespace mirrowin
