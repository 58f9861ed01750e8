#include "app/desktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QKeyEvent>
#include <QUrl>

namespace mirrowin {

namespace {

// Swallows the auto-repeated presses of a key aimed at one box. A key still held down when the
// box opens (Enter, from the save dialog just before) would otherwise answer it at once, before
// the user has seen it; only a fresh press answers.
class TAutoRepeatGuard final : public QObject {
  public:
    explicit TAutoRepeatGuard(QWidget* box) : Box(box) {}

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
            type != QEvent::ShortcutOverride) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(receiver);
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat() || !widget || widget->window() != Box) {
            return false;
        }
        // Taking the override keeps the key from firing a button's shortcut as well.
        if (type == QEvent::ShortcutOverride) event->accept();
        return true;
    }

  private:
    QWidget* Box;
};

}  // namespace

QMessageBox::StandardButton TRealDesktop::ShowMessageBox(QWidget* owner,
                                                         const TMessageBoxRequest& box) {
    // Some texts carry CR LF line ends; a label shows a lone line feed as the line break.
    QString text = box.Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox dialog(box.Icon, box.Title, text, box.Buttons, owner);
    dialog.setTextFormat(Qt::PlainText);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (box.DefaultButton != QMessageBox::NoButton) dialog.setDefaultButton(box.DefaultButton);
    if (box.Buttons.testFlag(QMessageBox::Cancel)) {
        dialog.setEscapeButton(QMessageBox::Cancel);
    } else if (box.Buttons.testFlag(QMessageBox::No)) {
        dialog.setEscapeButton(QMessageBox::No);
    } else {
        dialog.setEscapeButton(QMessageBox::Ok);
    }
    TAutoRepeatGuard guard(&dialog);
    QCoreApplication::instance()->installEventFilter(&guard);
    OpenBoxes.push_back(&dialog);
    const int answer = dialog.exec();
    std::erase(OpenBoxes, &dialog);
    return static_cast<QMessageBox::StandardButton>(answer);
}

void TRealDesktop::CloseMessageBox(QMessageBox::StandardButton answer) {
    if (OpenBoxes.empty()) return;
    QMessageBox* box = OpenBoxes.back();
    if (QAbstractButton* button = box->button(answer)) {
        button->click();
    } else {
        box->done(answer);
    }
}

std::optional<QString> TRealDesktop::AskSaveFileName(QWidget* owner,
                                                     const TSaveDialogRequest& wanted) {
    QFileDialog dialog(owner, wanted.Title, QString(), wanted.Filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog, which speaks Japanese with Qt's translation whatever the desktop's
    // language. It asks nothing before overwriting: the window asks one question, knowing
    // whether the file can be gone on with. No default suffix is added here either; the window
    // appends ".csv" itself.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.selectFile(wanted.FileName);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first();
}

void TRealDesktop::OpenFile(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void TRealDesktop::PlayQuestionSound() { QApplication::beep(); }

void TRealDesktop::FlashTaskbarButton(QWidget* window) { QApplication::alert(window, 0); }

void TRealDesktop::QuitApplication() { QCoreApplication::quit(); }

}  // namespace mirrowin
