#pragma once

// The window's calls out to the desktop: its message boxes, the save dialog, the question
// sound, the flashing taskbar button, opening a file with its associated program, and ending
// the application. TFrmMain makes every such call through TDesktop, so that the tests can
// answer the boxes and see what the user would have seen; TRealDesktop is what the program
// uses. All calls come from the main thread.

#include <QMessageBox>
#include <QString>
#include <optional>
#include <vector>

class QWidget;

namespace mirrowin {

// One message box as the user sees it.
struct TMessageBoxRequest {
    QString Text;
    QString Title;
    QMessageBox::Icon Icon = QMessageBox::Information;
    QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
    QMessageBox::StandardButton DefaultButton = QMessageBox::NoButton;
};

// One save dialog as the user sees it.
struct TSaveDialogRequest {
    QString Title;
    QString Filter;    // one file type: description with its pattern in parentheses
    QString FileName;  // the name offered, without a folder
};

class TDesktop {
  public:
    virtual ~TDesktop() = default;

    // Shows a modal, always-on-top box owned by owner; returns the button that closed it
    // (the Escape key and the title bar's close button answer Cancel where the box has it, else
    // No in a Yes/No box, OK in an OK box). Events go on while the box
    // is open. A key held down before the box opened answers nothing: the box ignores
    // auto-repeated key presses.
    virtual QMessageBox::StandardButton ShowMessageBox(QWidget* owner,
                                                       const TMessageBoxRequest& box) = 0;
    // Closes the innermost box that ShowMessageBox still shows, as if answer had been pressed
    // (that ShowMessageBox returns answer); nothing when no box is open.
    virtual void CloseMessageBox(QMessageBox::StandardButton answer) = 0;
    // Asks where to save; the full path chosen, or nothing when the user cancels. The dialog
    // asks nothing about an existing file: the window does, knowing what the file holds.
    virtual std::optional<QString> AskSaveFileName(QWidget* owner,
                                                   const TSaveDialogRequest& dialog) = 0;
    // Opens the file with the program the desktop associates with its type; the result is
    // not examined.
    virtual void OpenFile(const QString& path) = 0;
    virtual void PlayQuestionSound() = 0;
    // Flashes the window's taskbar button until the window is activated.
    virtual void FlashTaskbarButton(QWidget* window) = 0;
    // Stops the application's event loop; the program then ends.
    virtual void QuitApplication() = 0;
};

class TRealDesktop final : public TDesktop {
  public:
    QMessageBox::StandardButton ShowMessageBox(QWidget* owner,
                                               const TMessageBoxRequest& box) override;
    void CloseMessageBox(QMessageBox::StandardButton answer) override;
    std::optional<QString> AskSaveFileName(QWidget* owner,
                                           const TSaveDialogRequest& dialog) override;
    void OpenFile(const QString& path) override;
    void PlayQuestionSound() override;
    void FlashTaskbarButton(QWidget* window) override;
    void QuitApplication() override;

  private:
    // The boxes ShowMessageBox shows now, the innermost last.
    std::vector<QMessageBox*> OpenBoxes;
};

}  // namespace mirrowin
