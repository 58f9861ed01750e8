/*
 * Finds a window's DPI and the system UI font at a given DPI. It uses user32's per-window calls
 * when they exist, and otherwise falls back to the screen's DPI and the system metrics. Scaled
 * converts layout pixels from kDesignDpi to any DPI.
 */
#include "app/windows/dpi_windows.h"

namespace mirrowin {

namespace {

// Looked up at run time, so that the program still starts on a system without them.
template <typename TFunction>
TFunction UserFunction(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    // If user32 is not loaded, the caller gets a null pointer and takes its fallback.
    if (user32 == nullptr) return nullptr;
    // Cast through a generic function pointer: GetProcAddress knows no signatures.
    return reinterpret_cast<TFunction>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}

using TGetDpiForWindow = UINT(WINAPI*)(HWND);
using TSystemParametersInfoForDpi = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);

UINT SystemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    // A failed or zero reading gives kDesignDpi, so callers never scale by zero.
    return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

}  // namespace

UINT DpiOfWindow(HWND window) {
    // Looked up once. A null result makes each call fall back to SystemDpi.
    static const auto getDpiForWindow = UserFunction<TGetDpiForWindow>("GetDpiForWindow");
    const UINT dpi = getDpiForWindow && window ? getDpiForWindow(window) : 0;
    return dpi > 0 ? dpi : SystemDpi();
}

int Scaled(int designPixels, UINT dpi) {
    // MulDiv rounds, so 12 design pixels at 144 DPI give 12*144/96 = 18.
    return MulDiv(designPixels, static_cast<int>(dpi), static_cast<int>(kDesignDpi));
}

LOGFONTW UiFont(UINT dpi) {
    static const auto forDpi =
        UserFunction<TSystemParametersInfoForDpi>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        return metrics.lfMessageFont;
    }
    // The system's metrics are at the system's DPI.
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        LOGFONTW fallback{};
        // A negative height asks for a character height of 12 design pixels, scaled to dpi.
        fallback.lfHeight = -Scaled(12, dpi);
        fallback.lfCharSet = DEFAULT_CHARSET;
        lstrcpynW(fallback.lfFaceName, L"MS Shell Dlg 2", LF_FACESIZE);
        return fallback;
    }
    LOGFONTW font = metrics.lfMessageFont;
    // Rescales from the system DPI to dpi: a height of -16 at a system DPI of 96 becomes -24 at
    // 144.
    font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(SystemDpi()));
    return font;
}

}  // namespace mirrowin
