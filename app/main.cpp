// The program's entry point: one copy at a time, the application's names, the main window
// and its event loop.

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <exception>

#include "app/frm_main.h"
#include "app/single_instance.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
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
        QMessageBox::critical(nullptr, QStringLiteral("Mirrowin"), QString::fromUtf8(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Mirrowin"), QString());
    }
    return 0;
}
