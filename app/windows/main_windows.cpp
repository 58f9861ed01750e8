// The Windows window's entry point: its command line, one copy at a time, COM and the common
// controls, the main window and its message loop, and a safe end when a worker outlives the
// window.

#include <windows.h>
// The system's other headers need windows.h before them.
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/window_layout.h"
#include "app/windows/frm_main_windows.h"
#include "app/windows/my_thread_windows.h"
#include "app/windows/single_instance_windows.h"
#include "common/windows_text.h"
#include "mirrowin_version.h"

namespace {

using namespace mirrowin;

// The program's arguments, UTF-8, as the system holds them (never through the ANSI code page).
std::vector<std::string> ArgumentsUtf8() {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; wide && i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
    LocalFree(wide);
    return arguments;
}

void ShowError(const std::string& text, UINT icon) {
    MessageBoxW(nullptr, WideFromUtf8(text).c_str(), WideFromUtf8(kFormCaption).c_str(),
                MB_OK | icon | MB_TOPMOST);
}

// Writes text to a standard stream the program was started with (a file or pipe it was
// redirected to, or a console); a window program started from the desktop has none, and then
// shows the text in a box. False when the stream took it not.
bool Tell(DWORD stream, const std::string& text, UINT icon) {
    HANDLE handle = GetStdHandle(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        ShowError(text, icon);
        return true;
    }
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = WideFromUtf8(text);
        DWORD written = 0;
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                             nullptr) &&
               written == wide.size();
    }
    DWORD written = 0;
    return WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// --version and --help are answered before the mutex, so that they work while another copy
// runs; so is a usage error.
std::optional<int> AnswerInfoOrError(const TWindowCommandLine& line) {
    using EInfo = TWindowCommandLine::EInfo;
    if (!line.Error.empty()) {
        Tell(STD_ERROR_HANDLE, "mirrowin: " + line.Error + "\n\n" + WindowUsage(), MB_ICONERROR);
        return 2;
    }
    if (line.Info == EInfo::None) return std::nullopt;
    const std::string answer = line.Info == EInfo::Version
                                   ? "mirrowin " + std::string(kMirrowinVersion) + "\n"
                                   : std::string(WindowUsage());
    if (Tell(STD_OUTPUT_HANDLE, answer, MB_ICONINFORMATION)) return 0;
    // An answer that could not be written (a full disk) is a failure, not silence.
    Tell(STD_ERROR_HANDLE,
         "mirrowin: cannot write to standard output: " + SystemErrorText(GetLastError()) + "\n",
         MB_ICONERROR);
    return 1;
}

int RunMessageLoop(TFrmMain& frmMain) {
    MSG msg;
    BOOL got = 0;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
        if (frmMain.HandleDialogKey(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return got == 0 ? static_cast<int>(msg.wParam) : 0;
}

// A worker that did not stop within the window's exit wait still runs, using objects that a
// normal end of the program would destroy under it: the process then ends here, without
// destroying them, after the mutex is let go. The worker's CSV file keeps every row already
// written: each row reaches the file in one write.
void EndAtOnceIfAWorkerRuns(TSingleInstance& instance, int status) {
    if (!TMyThread::AnyThreadLeft()) return;
    instance.Release();
    std::_Exit(status);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    const std::vector<std::string> arguments = ArgumentsUtf8();
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    const TWindowCommandLine commandLine =
        ReadWindowCommandLine(static_cast<int>(argv.size()), argv.data());
    if (const std::optional<int> status = AnswerInfoOrError(commandLine)) return *status;
    // Another copy runs: show nothing.
    TSingleInstance single;
    if (!single.Acquire()) return 1;

    // The taskbar's interface, the shell's file opening and the save dialog want COM in a
    // single-threaded apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    try {
        TFrmMain frmMain;
        frmMain.SetRunSettings(commandLine.Run);
        if (!frmMain.Create(instance)) {
            throw std::runtime_error("the window could not be created: " +
                                     SystemErrorText(GetLastError()));
        }
        frmMain.Show(showCommand);
        RunMessageLoop(frmMain);
    } catch (const std::exception& e) {
        ShowError(e.what(), MB_ICONERROR);
    } catch (...) {
        ShowError("", MB_ICONERROR);
    }
    EndAtOnceIfAWorkerRuns(single, 0);
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}
