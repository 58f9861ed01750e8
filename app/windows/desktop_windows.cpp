#include "app/windows/desktop_windows.h"

#include <commdlg.h>
#include <shellapi.h>

namespace mirrowin {

namespace {

// The desktop whose box the hook of this thread watches for.
thread_local TRealDesktop* Watching = nullptr;

// Room for the longest path Windows takes.
constexpr DWORD kPathBuffer = 32768;

// The message box's own window: the dialog class.
bool IsDialogWindow(HWND window) {
    wchar_t name[16] = {};
    return GetClassNameW(window, name, 16) > 0 && lstrcmpW(name, L"#32770") == 0;
}

}  // namespace

UINT MessageBoxStyle(const TBox& box) {
    UINT style = MB_TOPMOST;
    style |= box.Icon == TBoxIcon::Question ? MB_ICONQUESTION : MB_ICONINFORMATION;
    switch (box.Buttons) {
        case TBoxButtons::Ok:
            style |= MB_OK;
            break;
        case TBoxButtons::YesNo:
            style |= MB_YESNO;
            if (box.DefaultButton == TAnswer::No) style |= MB_DEFBUTTON2;
            break;
        case TBoxButtons::YesNoCancel:
            style |= MB_YESNOCANCEL;
            if (box.DefaultButton == TAnswer::No) style |= MB_DEFBUTTON2;
            if (box.DefaultButton == TAnswer::Cancel) style |= MB_DEFBUTTON3;
            break;
    }
    return style;
}

TAnswer AnswerOfMessageBox(int result) {
    switch (result) {
        case IDYES:
            return TAnswer::Yes;
        case IDNO:
            return TAnswer::No;
        case IDCANCEL:
            return TAnswer::Cancel;
        default:
            return TAnswer::Ok;
    }
}

int MessageBoxResultOf(TAnswer answer) {
    switch (answer) {
        case TAnswer::Yes:
            return IDYES;
        case TAnswer::No:
            return IDNO;
        case TAnswer::Cancel:
            return IDCANCEL;
        case TAnswer::Ok:
            break;
    }
    return IDOK;
}

// Learns the window of the box that was opened last, as it is made (whether or not it becomes
// the active window: the program may not be in the foreground), so that CloseMessageBox can
// close it.
LRESULT CALLBACK TRealDesktop::WatchForBox(int code, WPARAM wParam, LPARAM lParam) {
    TRealDesktop* desktop = Watching;
    if (code == HCBT_CREATEWND && desktop && !desktop->OpenBoxes.empty()) {
        TOpenBox& open = desktop->OpenBoxes.back();
        const auto window = reinterpret_cast<HWND>(wParam);
        const auto* made = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
        if (!open.Box && !(made->lpcs->style & WS_CHILD) && IsDialogWindow(window)) {
            open.Box = window;
            if (open.CloseWith != 0) {
                PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(open.CloseWith), 0);
            }
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

int TRealDesktop::ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& title,
                                 UINT style) {
    OpenBoxes.push_back({});
    TRealDesktop* const outer = Watching;
    Watching = this;
    HHOOK hook = SetWindowsHookExW(WH_CBT, WatchForBox, nullptr, GetCurrentThreadId());
    const int result = MessageBoxW(owner, text.c_str(), title.c_str(), style);
    if (hook) UnhookWindowsHookEx(hook);
    Watching = outer;
    const int closedWith = OpenBoxes.back().CloseWith;
    OpenBoxes.pop_back();
    // A box closed by CloseMessageBox answers what it was told, even if the user's key came
    // first.
    return closedWith != 0 ? closedWith : result;
}

void TRealDesktop::CloseMessageBox(int result) {
    if (OpenBoxes.empty()) return;
    TOpenBox& open = OpenBoxes.back();
    open.CloseWith = result;
    // The box's own handling of a button ends it with that result.
    if (open.Box) PostMessageW(open.Box, WM_COMMAND, static_cast<WPARAM>(result), 0);
}

std::optional<std::wstring> TRealDesktop::AskSaveFileName(HWND owner,
                                                          const TSaveDialogRequest& dialog) {
    std::wstring file(kPathBuffer, L'\0');
    dialog.FileName.copy(file.data(),
                         std::min<std::size_t>(dialog.FileName.size(), kPathBuffer - 1));
    // One file type: its description and its pattern, each ended by a null, then one more.
    std::wstring filter = dialog.FilterName + L'\0' + dialog.FilterPattern + L'\0';
    OPENFILENAMEW request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = owner;
    request.lpstrFilter = filter.c_str();
    request.nFilterIndex = 1;
    request.lpstrFile = file.data();
    request.nMaxFile = kPathBuffer;
    request.lpstrTitle = dialog.Title.c_str();
    // No overwrite prompt and no default extension: the controller asks and appends ".csv".
    // The process's current folder stays where it was.
    request.Flags =
        OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&request)) return std::nullopt;
    file.resize(wcsnlen(file.c_str(), kPathBuffer));
    if (file.empty()) return std::nullopt;
    return file;
}

void TRealDesktop::OpenFile(const std::wstring& path) {
    ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TRealDesktop::PlayQuestionSound() { MessageBeep(MB_ICONQUESTION); }

void TRealDesktop::FlashTaskbarButton(HWND window) {
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = window;
    flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    flash.uCount = 30;
    flash.dwTimeout = 700;
    FlashWindowEx(&flash);
}

}  // namespace mirrowin
