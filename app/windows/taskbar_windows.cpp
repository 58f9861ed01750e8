/*
 * Holds a counted reference to the shell's taskbar list, either passed in or created on first
 * initialisation, and sends progress to the button of the window given there. InitializeTaskbarAPI
 * must come first: until it succeeds, the value and state calls do nothing. Shown follows the last
 * call the shell accepted.
 */
#include "app/windows/taskbar_windows.h"

#include <algorithm>

namespace mirrowin {

TTaskbar::TTaskbar(ITaskbarList3* list) : List(list) {
    if (List) List->AddRef();
}

TTaskbar::~TTaskbar() {
    if (List) List->Release();
}

bool TTaskbar::InitializeTaskbarAPI(HWND window) {
    Window = window;
    // An interface passed to the constructor is kept and only initialised.
    if (!List && FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_ITaskbarList3, reinterpret_cast<void**>(&List)))) {
        List = nullptr;
        return false;
    }
    if (SUCCEEDED(List->HrInit())) return true;
    List->Release();
    List = nullptr;
    return false;
}

void TTaskbar::SetTaskbarProgressValue(std::int64_t completed, std::int64_t total) {
    if (!List || total <= 0) return;
    // Clamped into range: 150 of 100 shows 100/100, and -5 of 100 shows 0/100.
    const auto done = static_cast<ULONGLONG>(std::clamp<std::int64_t>(completed, 0, total));
    if (SUCCEEDED(List->SetProgressValue(Window, done, static_cast<ULONGLONG>(total)))) {
        Shown = true;
    }
}

void TTaskbar::SetTaskbarProgressState(TTaskbarProgressState state) {
    if (!List) return;
    TBPFLAG flag = TBPF_NOPROGRESS;
    switch (state) {
        case TTaskbarProgressState::None:
            break;
        case TTaskbarProgressState::Paused:
            flag = TBPF_PAUSED;
            break;
        case TTaskbarProgressState::Normal:
            flag = TBPF_NORMAL;
            break;
    }
    // A refused call leaves Shown as it was.
    if (SUCCEEDED(List->SetProgressState(Window, flag))) Shown = flag != TBPF_NOPROGRESS;
}

}  // namespace mirrowin
