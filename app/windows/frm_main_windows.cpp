#include "app/windows/frm_main_windows.h"

#include <commctrl.h>

#include <exception>
#include <utility>

#include "app/window_layout.h"
#include "app/windows/dpi_windows.h"
#include "common/windows_text.h"

namespace mirrowin {

namespace {

constexpr const wchar_t* kWindowClass = L"TFrmMain";

// Not resizable, no maximise button.
constexpr DWORD kFormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

void ShowHandlerError(HWND owner, const char* what) {
    MessageBoxW(owner, WideFromUtf8(what).c_str(), WideFromUtf8(kFormCaption).c_str(),
                MB_OK | MB_ICONERROR | MB_TOPMOST);
}

}  // namespace

TFrmMain::TFrmMain(std::unique_ptr<TDesktop> desktop, std::unique_ptr<TTaskbar> taskbar)
    : Desktop(desktop ? std::move(desktop) : std::make_unique<TRealDesktop>()),
      Taskbar(taskbar ? std::move(taskbar) : std::make_unique<TTaskbar>()),
      RunFunction(ExecuteRun) {}

TFrmMain::~TFrmMain() {
    StopWorkersBeforeExit();
    SetBusyCursor(false);
    // A run ended by closing the window leaves no progress behind on the taskbar button.
    if (TaskbarReady && Taskbar->ProgressShown()) {
        Taskbar->SetTaskbarProgressState(TTaskbarProgressState::None);
    }
    if (Form) DestroyWindow(Form);
    if (FormFont) DeleteObject(FormFont);
    if (ListFont) DeleteObject(ListFont);
}

bool TFrmMain::Create(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    if (!GetClassInfoExW(instance, kWindowClass, &windowClass)) {
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = kWindowClass;
        if (!RegisterClassExW(&windowClass)) return false;
    }
    // At the top left of the screen, as designed; sized for its DPI once it exists.
    Form = CreateWindowExW(0, kWindowClass, WideFromUtf8(kFormCaption).c_str(), kFormStyle, 0, 0,
                           kFormWidth, kFormHeight, nullptr, nullptr, instance, this);
    if (!Form) return false;
    CreateControls(instance);
    ApplyDpi(DpiOfWindow(Form));
    // The taskbar's progress whenever the shell offers it.
    TaskbarReady = Taskbar->InitializeTaskbarAPI(Form);
    return true;
}

void TFrmMain::Show(int showCommand) {
    ShowWindow(Form, showCommand);
    UpdateWindow(Form);
    if (!SelectionPosted) {
        SelectionPosted = true;
        // Applied once the window is up, so that the list can take the focus.
        PostMessageW(Form, WM_LOADAREA, 0, 0);
    }
}

bool TFrmMain::HandleDialogKey(MSG& msg) { return Form && IsDialogMessageW(Form, &msg); }

LRESULT CALLBACK TFrmMain::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<TFrmMain*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->Form = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TFrmMain*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    // An error inside a handler is shown, and the message loop goes on: nothing may unwind
    // through the system's frames.
    try {
        return self->HandleMessage(message, wParam, lParam);
    } catch (const std::exception& e) {
        ShowHandlerError(window, e.what());
    } catch (...) {
        ShowHandlerError(window, "");
    }
    return 0;
}

LRESULT TFrmMain::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (HandleCommand(wParam, lParam)) return 0;
            break;
        case WM_NOTIFY:
            HandleNotify(*reinterpret_cast<const NMHDR*>(lParam));
            return 0;
        case WM_CTLCOLORSTATIC:
            if (auto brush =
                    ColourLabel(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam))) {
                return brush;
            }
            break;
        case WM_CLOSE:
            HandleClose();
            return 0;
        case WM_ACTIVATE:
            HandleActivate(wParam);
            return 0;
        case WM_SETCURSOR:
            if (HandleSetCursor()) return TRUE;
            break;
        case WM_DPICHANGED: {
            const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(Form, nullptr, suggested.left, suggested.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            ApplyDpi(HIWORD(wParam));
            return 0;
        }
        case WM_SETTINGCHANGE:
            // The user changed the system's fonts.
            if (wParam == SPI_SETNONCLIENTMETRICS) ApplyDpi(LayoutDpi);
            break;
        case WM_LOADAREA:
            Controller.LoadSelection();
            return 0;
        case kWorkerCall:
            (*reinterpret_cast<const TWindowCall*>(lParam))(*this);
            return 0;
        case kWorkerEnded:
            WorkerThreadEnded(static_cast<TRunId>(lParam));
            return 0;
        default:
            break;
    }
    return DefWindowProcW(Form, message, wParam, lParam);
}

bool TFrmMain::HandleCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) != BN_CLICKED) return false;
    const auto control = reinterpret_cast<HWND>(lParam);
    if (control == btnAction) {
        Controller.btnActionClick();
    } else if (control == btnCancel) {
        Controller.btnCancelClick();
    } else if (control == chkArea) {
        // The box has ticked or unticked itself by the time it tells.
        Controller.chkAreaClick();
    } else {
        // Enter and Escape (IDOK, IDCANCEL) mean nothing to this window.
        return control == nullptr;
    }
    return true;
}

// Only the user's own tick (by mouse or keyboard) is handed on: ticks set from code are not.
void TFrmMain::HandleNotify(const NMHDR& header) {
    if (header.hwndFrom != lstArea || header.code != LVN_ITEMCHANGED || SettingTicks) return;
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    if (!(change.uChanged & LVIF_STATE)) return;
    if (((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK) == 0) return;
    // An item's first state image is set as it is added; that is no tick.
    if ((change.uOldState & LVIS_STATEIMAGEMASK) == 0) return;
    Controller.lstAreaClickCheck();
}

// The labels on the window's face; the prefecture's label in fixed black.
LRESULT TFrmMain::ColourLabel(HDC dc, HWND control) {
    if (control != lblStatus && control != lblStatus2) return 0;
    SetTextColor(dc, control == lblStatus2 ? RGB(0, 0, 0) : GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void TFrmMain::HandleClose() {
    bool canClose = true;
    Controller.FormCloseQuery(canClose);
    // The window itself goes with this object, once the message loop has ended.
    if (canClose) QuitApplication();
}

// The focus goes back to the control that had it when the window was last left, as in a
// dialog: the list, after a box has been answered.
void TFrmMain::HandleActivate(WPARAM wParam) {
    if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focused = GetFocus();
        if (ControlOfHandle(focused)) FocusOnActivate = focused;
        return;
    }
    if (HIWORD(wParam) != 0) return;  // minimised
    HWND target = FocusOnActivate;
    if (!target || !IsWindowEnabled(target)) target = GetNextDlgTabItem(Form, nullptr, FALSE);
    if (target) SetFocus(target);
}

bool TFrmMain::HandleSetCursor() {
    if (!Busy) return false;
    SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_APPSTARTING)));
    return true;
}

}  // namespace mirrowin
