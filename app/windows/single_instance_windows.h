#pragma once

// One copy of the window at a time: the named mutex "Brindle_Search" in the session's
// namespace, created owned; a copy that finds it there already (or cannot create it) is not the
// first. The system lets the mutex go with the process that held it, however that ends, so no
// copy that crashed can keep the next one out. Main thread only.

#include <windows.h>

namespace mirrowin {

class TSingleInstance {
  public:
    TSingleInstance() = default;
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;
    ~TSingleInstance() { Release(); }

    // True when this is the only copy; the mutex is then held until Release or until this
    // object goes.
    bool Acquire();
    void Release();

  private:
    HANDLE Mutex = nullptr;
};

}  // namespace mirrowin
