#pragma once

// Stand-ins for the Windows window's tests: a desktop that records the boxes, dialogs and calls
// the window makes (the very styles and words MessageBoxW would get) and answers them as the test
// says, and an ITaskbarList3 that records what the taskbar button would show.

#include <windows.h>
// The system's other headers need windows.h before them.
#include <shobjidl.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/windows/desktop_windows.h"
#include "common/windows_text.h"

namespace mirrowin::test {

struct TShownBox {
    std::string Text;   // UTF-8
    std::string Title;  // UTF-8
    UINT Style = 0;
    HWND Owner = nullptr;
    DWORD ThreadId = 0;  // the thread that showed it
};

class TFakeDesktop final : public TDesktop {
  public:
    // What happened, in order: "box:<title>", "closed", "dialog", "sound", "flash", "open".
    std::vector<std::string> Events;
    std::vector<TShownBox> Boxes;
    std::vector<TSaveDialogRequest> Dialogs;
    std::vector<std::wstring> Opened;
    // Answers each box as it opens (it may act first, as a user reading it would); without
    // it a question is answered No and a notice OK.
    std::function<int(const TShownBox&)> Answer;
    // What the save dialog returns; nothing: the user cancels.
    std::optional<std::wstring> SavePath;

    std::vector<std::string> Titles() const {
        std::vector<std::string> titles;
        for (const TShownBox& box : Boxes) titles.push_back(box.Title);
        return titles;
    }

    int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& title,
                       UINT style) override {
        const TShownBox box{Utf8FromWide(text), Utf8FromWide(title), style, owner,
                            GetCurrentThreadId()};
        Boxes.push_back(box);
        Events.push_back("box:" + box.Title);
        ClosedWith.push_back(0);
        int answer = Answer ? Answer(box) : ((style & MB_TYPEMASK) == MB_OK ? IDOK : IDNO);
        if (ClosedWith.back() != 0) answer = ClosedWith.back();
        ClosedWith.pop_back();
        return answer;
    }
    void CloseMessageBox(int result) override {
        Events.push_back("closed");
        if (!ClosedWith.empty()) ClosedWith.back() = result;
    }
    std::optional<std::wstring> AskSaveFileName(HWND, const TSaveDialogRequest& dialog) override {
        Dialogs.push_back(dialog);
        Events.push_back("dialog");
        return SavePath;
    }
    void OpenFile(const std::wstring& path) override {
        Opened.push_back(path);
        Events.push_back("open");
    }
    void PlayQuestionSound() override { Events.push_back("sound"); }
    void FlashTaskbarButton(HWND window) override {
        Flashed = window;
        Events.push_back("flash");
    }

    HWND Flashed = nullptr;

  private:
    // For each box open now, the result CloseMessageBox gave it (0: none).
    std::vector<int> ClosedWith;
};

// What the taskbar button shows, one entry a call: "init", "value <done>/<total>",
// "state none|normal|paused".
class TFakeTaskbarList final : public ITaskbarList3 {
  public:
    std::vector<std::string> Calls;
    HWND Window = nullptr;  // the window of the last call

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++References; }
    ULONG STDMETHODCALLTYPE Release() override { return --References; }
    HRESULT STDMETHODCALLTYPE HrInit() override {
        Calls.push_back("init");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND hwnd, ULONGLONG done,
                                               ULONGLONG total) override {
        Window = hwnd;
        Calls.push_back("value " + std::to_string(done) + "/" + std::to_string(total));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND hwnd, TBPFLAG flags) override {
        Window = hwnd;
        Calls.push_back(std::string("state ") + (flags == TBPF_NOPROGRESS ? "none"
                                                 : flags == TBPF_PAUSED   ? "paused"
                                                 : flags == TBPF_NORMAL   ? "normal"
                                                                          : "other"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return S_OK; }

    ULONG References = 1;  // the test's own
};

}  // namespace mirrowin::test
