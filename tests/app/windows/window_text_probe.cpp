// Tells what the boxes of the desktop say, for tests/app/windows/drive_window.py, which cannot
// read a box's words from the X server: for each dialog window shown on the desktop (a message
// box among them), its title and the text of its static controls, in UTF-8 on standard output,
// the title and the text separated by U+001F, each box ended by U+001E.

#include <windows.h>

#include <cstdio>
#include <string>

#include "common/windows_text.h"

namespace {

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

bool HasClass(HWND window, const wchar_t* name) {
    wchar_t found[64] = {};
    return GetClassNameW(window, found, 64) > 0 && lstrcmpiW(found, name) == 0;
}

BOOL CALLBACK AddStaticText(HWND child, LPARAM text) {
    if (HasClass(child, L"Static") && IsWindowVisible(child)) {
        std::wstring& out = *reinterpret_cast<std::wstring*>(text);
        const std::wstring line = TextOf(child);
        if (!line.empty()) out += (out.empty() ? L"" : L"\n") + line;
    }
    return TRUE;
}

BOOL CALLBACK PrintBox(HWND window, LPARAM) {
    if (!IsWindowVisible(window) || !HasClass(window, L"#32770")) return TRUE;
    std::wstring text;
    EnumChildWindows(window, AddStaticText, reinterpret_cast<LPARAM>(&text));
    const std::string record =
        mirrowin::Utf8FromWide(TextOf(window)) + "\x1f" + mirrowin::Utf8FromWide(text) + "\x1e";
    std::fwrite(record.data(), 1, record.size(), stdout);
    return TRUE;
}

}  // namespace

int main() {
    EnumWindows(PrintBox, 0);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
