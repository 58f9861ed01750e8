#pragma once

// The Windows window's calls out to the system: its message boxes, the save dialog, the question
// sound, the flashing taskbar button and opening a file with its associated program. TFrmMain
// makes every such call through TDesktop, so that the tests can answer the boxes and see what
// the user would have seen (the very styles and words MessageBoxW gets); TRealDesktop is what
// the program uses. All calls come from the main thread, all text is UTF-16 here.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "app/main_view.h"

namespace mirrowin {

// MessageBoxW's style for a box of the controller: always on top, its icon, its buttons and
// its default button. An OK notice is 0x40040, a question 0x40024, the completion question
// (No by default) 0x40124.
UINT MessageBoxStyle(const TBox& box);

// The answer of a MessageBoxW result (IDYES, ...); Escape or the close button give IDCANCEL
// (or IDOK in an OK box).
TAnswer AnswerOfMessageBox(int result);

// MessageBoxW's result for an answer.
int MessageBoxResultOf(TAnswer answer);

// The save dialog as Windows gets it.
struct TSaveDialogRequest {
    std::wstring Title;
    std::wstring FilterName;
    std::wstring FilterPattern;
    std::wstring FileName;  // the name offered, without a folder
};

class TDesktop {
  public:
    virtual ~TDesktop() = default;

    // A modal box owned by owner; MessageBoxW's result. The window's messages go on while it
    // is open, the worker's calls among them.
    virtual int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& title,
                               UINT style) = 0;
    // Closes the innermost box ShowMessageBox still shows, as if the button result had been
    // pressed; nothing when no box is open.
    virtual void CloseMessageBox(int result) = 0;
    // The full path chosen, or nothing when the user cancels. The dialog asks nothing about an
    // existing file: the controller asks, knowing what the file holds.
    virtual std::optional<std::wstring> AskSaveFileName(HWND owner,
                                                        const TSaveDialogRequest& dialog) = 0;
    // Opens the file with the program the shell associates with its type; the result is not
    // examined.
    virtual void OpenFile(const std::wstring& path) = 0;
    virtual void PlayQuestionSound() = 0;
    // Flashes the caption and the taskbar button until the window comes to the foreground.
    virtual void FlashTaskbarButton(HWND window) = 0;
};

class TRealDesktop final : public TDesktop {
  public:
    int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& title,
                       UINT style) override;
    void CloseMessageBox(int result) override;
    std::optional<std::wstring> AskSaveFileName(HWND owner,
                                                const TSaveDialogRequest& dialog) override;
    void OpenFile(const std::wstring& path) override;
    void PlayQuestionSound() override;
    void FlashTaskbarButton(HWND window) override;

  private:
    static LRESULT CALLBACK WatchForBox(int code, WPARAM wParam, LPARAM lParam);

    // The boxes ShowMessageBox shows now, the innermost last: the box's window once it has
    // shown, and the result it is to close with should CloseMessageBox come before that.
    struct TOpenBox {
        HWND Box = nullptr;
        int CloseWith = 0;
    };
    std::vector<TOpenBox> OpenBoxes;
};

}  // namespace mirrowin
