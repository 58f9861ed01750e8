#pragma once

// The progress display of the program's taskbar button, through the shell's ITaskbarList3: the
// share of the run done, the paused (yellow) state while the run waits for the site, and none
// once the run has ended. Owned by the window and used on the main thread only, which must
// have initialised COM.

#include <windows.h>
// The system's other headers need windows.h before them.
#include <shobjidl.h>

#include <cstdint>

#include "app/main_view.h"  // TTaskbarProgressState

namespace mirrowin {

class TTaskbar {
  public:
    TTaskbar() = default;
    // Uses list (it is kept with a reference of its own) instead of the shell's: for tests.
    explicit TTaskbar(ITaskbarList3* list);
    TTaskbar(const TTaskbar&) = delete;
    TTaskbar& operator=(const TTaskbar&) = delete;
    ~TTaskbar();

    // True when the interface could be had and initialised for window's button; the other
    // calls show nothing otherwise.
    bool InitializeTaskbarAPI(HWND window);

    // Shows completed/total on the button (a total of 0 or less shows nothing).
    void SetTaskbarProgressValue(std::int64_t completed, std::int64_t total);
    void SetTaskbarProgressState(TTaskbarProgressState state);

    // A progress is on the button now.
    bool ProgressShown() const noexcept { return Shown; }

  private:
    ITaskbarList3* List = nullptr;
    HWND Window = nullptr;
    bool Shown = false;
};

}  // namespace mirrowin
