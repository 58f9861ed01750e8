#pragma once

// The single-instance guard: a lock file named after "Brindle_Search" in the temporary folder,
// one per user, so that each user of a machine may run one copy. A lock left behind by a copy
// that crashed is recognised as stale (its process is gone) and taken over. It needs no
// QCoreApplication, so the program takes it before anything else. Main thread only.

#include <QLockFile>
#include <QString>
#include <memory>

#include "app/window_texts.h"

namespace mirrowin {

class TSingleInstance {
  public:
    static constexpr const char* kName = kSingleInstanceName.data();

    // The lock file's path in the temporary folder.
    static QString LockFilePath();

    // True when this is the only copy; the lock is then held until Release or until this
    // object goes.
    bool Acquire();
    void Release() { Lock.reset(); }

  private:
    std::unique_ptr<QLockFile> Lock;
};

}  // namespace mirrowin
