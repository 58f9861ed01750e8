// The program's entry point: one copy at a time, the application's names, the main window
// and its event loop, and a safe end when a worker outlives the window.

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <exception>

#include "app/frm_main.h"
#include "app/program_end.h"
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
    // Before the application object, which ends the process when it finds no display: a
    // second copy always leaves quietly with 1.
    mirrowin::TSingleInstance instance;
    if (!instance.Acquire()) return 1;  // another copy runs: show nothing
    TApplication app(argc, argv);

    QApplication::setApplicationName(QStringLiteral("mirrowin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Mirrowin"));
    // Ties the window to mirrowin.desktop, whose button shows the taskbar progress.
    QGuiApplication::setDesktopFileName(QStringLiteral("mirrowin"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("mirrowin")));
    // The boxes' buttons and the save dialog speak the user's language (はい / いいえ on a
    // Japanese desktop), as the system's own boxes do.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTranslator);
    }

    try {
        mirrowin::TFrmMain frmMain;
        frmMain.show();
        QApplication::exec();
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(QString());
    }
    mirrowin::EndAtOnceIfAWorkerRuns(instance, 0);
    return 0;
}
