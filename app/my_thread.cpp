#include "app/my_thread.h"

#include <exception>
#include <utility>

#include "app/frm_main.h"

namespace mirrowin {

TMyThread::TMyThread(TFrmMain* window, TRunRequest request, std::shared_ptr<TWorkerStatus> status,
                     TRunFunction run)
    : Window(window), Request(std::move(request)), Status(std::move(status)), Run(std::move(run)) {
    setObjectName(QStringLiteral("TMyThread"));
}

void TMyThread::RequestStop() {
    requestInterruption();
    StopSource.request_stop();
}

void TMyThread::run() {
    try {
        Run(Request, *this, *Status, StopSource.get_token());
    } catch (const std::exception& e) {
        // ExecuteRun lets nothing escape; a stand-in might. End the run as a failed one
        // through the normal handshake rather than leaving the window running.
        if (FinishSent) return;
        Status->WorkerRunning = false;
        TRunOutcome outcome;
        outcome.Error = TRunError::Internal;
        outcome.ErrorText = e.what();
        outcome.WorkerResult = Status->WorkerResult;
        FinishRun(outcome);
    }
}

void TMyThread::CallWindow(const std::function<void(TFrmMain&)>& call) {
    QMetaObject::invokeMethod(
        this,
        [this, &call] {
            if (TFrmMain* window = Window.data()) call(*window);
        },
        Qt::BlockingQueuedConnection);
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

void TMyThread::FinishRun(const TRunOutcome& outcome) {
    FinishSent = true;
    CallWindow([&](TFrmMain& w) { w.FinishRun(this, outcome); });
}

}  // namespace mirrowin
