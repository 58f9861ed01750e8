#pragma once

// The window's pixels at the DPI of the monitor it is on. The manifest makes the program
// per-monitor DPI aware, so Windows draws nothing of it scaled up (text stays sharp at 150 %)
// and the window lays itself out again whenever its DPI changes. The per-window calls came with
// Windows 10 (1607); an earlier system gets the system's DPI and its own metrics. Main thread.

#include <windows.h>

namespace mirrowin {

// The DPI the layout table is made for.
inline constexpr UINT kDesignDpi = 96;

// The DPI the window is shown at now.
UINT DpiOfWindow(HWND window);

// A length of the layout table at dpi.
int Scaled(int designPixels, UINT dpi);

// The system's UI font (the one its message boxes use) at dpi, as the user has set it.
LOGFONTW UiFont(UINT dpi);

}  // namespace mirrowin
