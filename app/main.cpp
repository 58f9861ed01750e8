// The program's entry point: its command line, one copy at a time, the application's
// names, the main window and its event loop, and a safe end when a worker outlives the window.

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "app/command_line.h"
#include "app/frm_main.h"
#include "app/program_end.h"
#include "app/qt_japanese.h"
#include "app/single_instance.h"
#include "mirrowin_version.h"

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

// --version and --help are answered before the lock and the application object, so that they
// work while another copy runs and where there is no display; so is a usage error.
std::optional<int> AnswerInfoOrError(const mirrowin::TWindowCommandLine& line) {
    using EInfo = mirrowin::TWindowCommandLine::EInfo;
    if (!line.Error.empty()) {
        std::fprintf(stderr, "mirrowin: %s\n\n%s", line.Error.c_str(), mirrowin::WindowUsage());
        return 2;
    }
    if (line.Info == EInfo::None) return std::nullopt;
    if (line.Info == EInfo::Version) {
        std::printf("mirrowin %.*s\n", static_cast<int>(mirrowin::kMirrowinVersion.size()),
                    mirrowin::kMirrowinVersion.data());
    } else {
        std::fputs(mirrowin::WindowUsage(), stdout);
    }
    // An answer that could not be written (a full disk) is a failure, not silence.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "mirrowin: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    const mirrowin::TWindowCommandLine commandLine = mirrowin::ReadWindowCommandLine(argc, argv);
    if (const std::optional<int> status = AnswerInfoOrError(commandLine)) return *status;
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
    // The boxes' buttons and the save dialog speak Japanese, as the window's own texts do.
    mirrowin::InstallJapaneseTranslation(app);

    try {
        mirrowin::TFrmMain frmMain;
        frmMain.SetRunSettings(commandLine.Run);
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
