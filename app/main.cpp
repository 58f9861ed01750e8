// The program's entry point: one copy at a time, the application's names, the main window
// and its event loop.

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <exception>

#include "app/frm_main.h"
#include "app/single_instance.h"

namespace {

void ShowError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Mirrowin"), text, QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
}

// An error raised inside an event handler is shown, and the event loop goes on.
class TApplication final : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            ShowError(QString::fromUtf8(e.what()));
        } catch (...) {
            ShowError(QString());
        }
        return false;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    TApplication app(argc, argv);
    mirrowin::TSingleInstance instance;
    if (!instance.Acquire()) return 1;  // another copy runs: show nothing

    QApplication::setApplicationName(QStringLiteral("mirrowin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Mirrowin"));
    // Ties the window to mirrowin.desktop, whose button shows the taskbar progress.
    QGuiApplication::setDesktopFileName(QStringLiteral("mirrowin"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("mirrowin")));

    try {
        mirrowin::TFrmMain frmMain;
        frmMain.show();
        QApplication::exec();
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(QString());
    }
    return 0;
}
