#include "app/windows/single_instance_windows.h"

#include "app/window_texts.h"
#include "common/windows_text.h"

namespace mirrowin {

bool TSingleInstance::Acquire() {
    Release();
    const std::wstring name = WideFromUtf8(kSingleInstanceName);
    // Any error at all, the mutex already there among them, counts as another copy: a copy
    // that cannot tell stays out rather than running twice.
    SetLastError(ERROR_SUCCESS);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    if (mutex == nullptr) return false;
    if (GetLastError() != ERROR_SUCCESS) {
        CloseHandle(mutex);
        return false;
    }
    Mutex = mutex;
    return true;
}

void TSingleInstance::Release() {
    if (!Mutex) return;
    ReleaseMutex(Mutex);
    CloseHandle(Mutex);
    Mutex = nullptr;
}

}  // namespace mirrowin
