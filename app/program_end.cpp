/*
 * Ends the process through std::_Exit, which flushes no stream itself, when a worker thread
 * remains.
 */
#include "app/program_end.h"

#include <cstdio>
#include <cstdlib>

#include "app/my_thread.h"

namespace mirrowin {

void EndAtOnceIfAWorkerRuns(TSingleInstance& instance, int status) {
    if (!TMyThread::AnyThreadLeft()) return;
    instance.Release();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace mirrowin
