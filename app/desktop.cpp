#include "app/desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace mirrowin {

QMessageBox::StandardButton TRealDesktop::ShowMessageBox(QWidget* owner,
                                                         const TMessageBoxRequest& box) {
    // Some texts carry CR LF line ends; a label shows a lone line feed as the line break.
    QString text = box.Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox dialog(box.Icon, box.Title, text, box.Buttons, owner);
    dialog.setTextFormat(Qt::PlainText);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (box.DefaultButton != QMessageBox::NoButton) dialog.setDefaultButton(box.DefaultButton);
    if (box.Buttons.testFlag(QMessageBox::No)) {
        dialog.setEscapeButton(QMessageBox::No);
    } else {
        dialog.setEscapeButton(QMessageBox::Ok);
    }
    const int answer = dialog.exec();
    return static_cast<QMessageBox::StandardButton>(answer);
}

std::optional<QString> TRealDesktop::AskSaveFileName(QWidget* owner,
                                                     const TSaveDialogRequest& wanted) {
    QFileDialog dialog(owner, wanted.Title, QString(), wanted.Filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog asks before overwriting (Qt's default); no default suffix is added here,
    // the window appends ".csv" itself.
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
