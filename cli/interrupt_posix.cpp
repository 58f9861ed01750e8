/*
 * Catches SIGINT and SIGTERM with a watcher thread: the first requests a stop on the run's
 * stop_source, a second removes the scratch folder and ends the process. The watch lasts until
 * destruction joins the thread.
 */
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "cli/interrupt.h"

namespace mirrowin {

// The signals are blocked in every thread and taken by one thread of its own, so that no
// handler runs in the middle of the run's work.
struct TInterruptWatch::TImpl {
    TImpl(std::stop_source stop, std::filesystem::path scratch, int exitStatus)
        : Stop(std::move(stop)), Scratch(std::move(scratch)), ExitStatus(exitStatus) {
        sigemptyset(&Set);
        sigaddset(&Set, SIGINT);
        sigaddset(&Set, SIGTERM);
        // The mask is set before the thread starts, so the watcher inherits it and sigtimedwait
        // takes each pending signal.
        pthread_sigmask(SIG_BLOCK, &Set, nullptr);
        Thread = std::thread([this] { Watch(); });
    }
    ~TImpl() {
        Done = true;
        Thread.join();
    }

    void Watch() {
        // The 100 ms timeout lets the loop see Done, so the destructor waits at most about that
        // long; a timeout returns -1 and just loops.
        timespec tick{0, 100'000'000};
        while (!Done) {
            if (sigtimedwait(&Set, nullptr, &tick) < 0) continue;
            if (++Signals > 1) {
                std::error_code ignored;
                std::filesystem::remove_all(Scratch, ignored);
                // _exit runs no destructors or atexit handlers and flushes no stdio buffers.
                _exit(ExitStatus);
            }
            Stop.request_stop();
        }
    }

    std::stop_source Stop;
    std::filesystem::path Scratch;
    int ExitStatus;
    sigset_t Set{};
    std::atomic<bool> Done{false};
    std::atomic<int> Signals{0};
    std::thread Thread;
};

TInterruptWatch::TInterruptWatch(std::stop_source stop, std::filesystem::path scratch,
                                 int exitStatus)
    : Impl(std::make_unique<TImpl>(std::move(stop), std::move(scratch), exitStatus)) {}

TInterruptWatch::~TInterruptWatch() = default;

bool TInterruptWatch::Interrupted() const { return Impl->Signals > 0; }

}  // namespace mirrowin
