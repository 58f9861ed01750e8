#include <windows.h>

#include <atomic>
#include <mutex>
#include <system_error>

#include "cli/interrupt.h"

namespace mirrowin {

namespace {

// The console calls its handler on a thread of its own, at any moment: what the handler needs
// is kept here, for the one watch there is at a time, and read under the lock.
struct TWatchState {
    std::mutex Guard;
    bool Active = false;
    std::stop_source Stop;
    std::filesystem::path Scratch;
    int ExitStatus = 0;
    std::atomic<int> Interrupts{0};
};

TWatchState& State() {
    static TWatchState state;
    return state;
}

// Ctrl-C, and Ctrl-Break (what a program or a service manager sends to end a console program),
// as SIGINT and SIGTERM on Linux. Closing the console, logging off and shutting down are left
// to the system, which ends the program: every row written is on the disk already.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    TWatchState& state = State();
    std::lock_guard lock(state.Guard);
    // After the watch, until the program ends, as on Linux where the signals stay blocked: the
    // closing lines and the report are written whole, and the run's status is the program's.
    if (!state.Active) return TRUE;
    if (++state.Interrupts > 1) {
        std::error_code ignored;
        std::filesystem::remove_all(state.Scratch, ignored);
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(state.ExitStatus));
    }
    state.Stop.request_stop();
    return TRUE;
}

}  // namespace

struct TInterruptWatch::TImpl {};

TInterruptWatch::TInterruptWatch(std::stop_source stop, std::filesystem::path scratch,
                                 int exitStatus) {
    TWatchState& state = State();
    {
        std::lock_guard lock(state.Guard);
        state.Stop = std::move(stop);
        state.Scratch = std::move(scratch);
        state.ExitStatus = exitStatus;
        state.Interrupts = 0;
        state.Active = true;
    }
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

// The handler stays: an interrupt after the watch is let pass.
TInterruptWatch::~TInterruptWatch() {
    TWatchState& state = State();
    std::lock_guard lock(state.Guard);
    state.Active = false;
}

bool TInterruptWatch::Interrupted() const { return State().Interrupts > 0; }

}  // namespace mirrowin
