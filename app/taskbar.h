#pragma once

// The progress display of the program's taskbar button. On Linux desktops this is the
// com.canonical.Unity.LauncherEntry D-Bus signal "Update", sent on the session bus for the
// program's desktop entry (mirrowin.desktop); KDE Plasma's task manager and GNOME's dash docks
// show it as a bar on the button. Owned by the window and used on the main thread only.

#include <QString>
#include <QtGlobal>

#include "app/main_view.h"  // TTaskbarProgressState

namespace mirrowin {

class TTaskbar {
  public:
    static constexpr const char* kAppUri = "application://mirrowin.desktop";
    static constexpr const char* kObjectPath = "/com/canonical/unity/launcherentry/mirrowin";
    static constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

    // True when the session bus is connected, so the progress can be shown.
    bool InitializeTaskbarAPI();

    // Shows completed/total on the button (a total of 0 or less shows nothing).
    void SetTaskbarProgressValue(qint64 completed, qint64 total);
    void SetTaskbarProgressState(TTaskbarProgressState state);

    // A progress is on the button now, and whether it asks for attention.
    bool ProgressShown() const noexcept { return Visible; }
    bool Paused() const noexcept { return Urgent; }
    // Signals put on the bus so far.
    long SignalsSent() const noexcept { return Sent; }

  private:
    void SendUpdate(double progress, bool visible, bool urgent);

    bool Ready = false;
    double Progress = 0.0;
    bool Visible = false;
    bool Urgent = false;
    long Sent = 0;
};

}  // namespace mirrowin
