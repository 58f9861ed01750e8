#pragma once

// The program's last step, once its window has gone: how the process ends when a worker is
// still inside its run. Main thread only.

#include "app/single_instance.h"

namespace mirrowin {

// Returns when no worker thread is left. Otherwise a worker did not stop within the window's
// exit wait and still runs, using objects that a normal end of the program would destroy under
// it (the engine's and Qt's static objects, libcurl's global state); the process then ends
// here with status, without destroying them, after the lock is released and the standard
// streams are flushed. The worker's CSV file keeps every row already written: each row reaches
// the file in one write.
void EndAtOnceIfAWorkerRuns(TSingleInstance& instance, int status);

}  // namespace mirrowin
