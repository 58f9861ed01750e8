#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "cli/console.h"
#include "common/windows_text.h"

namespace mirrowin {

namespace {

// The console the stream writes to, or nothing when it is redirected.
HANDLE ConsoleOf(std::FILE* stream) {
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    if (handle == -1 || handle == -2) return nullptr;
    DWORD mode = 0;
    const auto console = reinterpret_cast<HANDLE>(handle);
    return GetConsoleMode(console, &mode) ? console : nullptr;
}

}  // namespace

void WriteText(std::FILE* stream, std::string_view utf8) {
    const HANDLE console = ConsoleOf(stream);
    if (console == nullptr) {
        std::fwrite(utf8.data(), 1, utf8.size(), stream);
        return;
    }
    // What the C runtime holds for the stream goes first.
    std::fflush(stream);
    const std::wstring wide = WideFromUtf8(utf8);
    for (std::size_t done = 0; done < wide.size();) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + done, piece, &written, nullptr) || written == 0) {
            return;
        }
        done += written;
    }
}

bool IsLiveTerminal(std::FILE* stream) {
    const HANDLE console = ConsoleOf(stream);
    DWORD mode = 0;
    if (console == nullptr || !GetConsoleMode(console, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    // Windows 10 and later take the escape sequences once asked to; an older console would
    // show them as they are, and gets plain lines instead.
    return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace mirrowin
