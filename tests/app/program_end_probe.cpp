// Ends as mirrowin's main does, after a run that is still on when the window goes: it opens the
// window on the tests' desktop, starts a run into $TMPDIR/out.csv and leaves. With "stuck" the
// run ignores the stop request, else it stops at once. Prints "window gone" once the window has
// gone, and "static objects destroyed" when the process destroys its static objects.

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <string_view>

#include "app/program_end.h"
#include "app/single_instance.h"
#include "window_fixture.h"

namespace {

struct TStaticMark {
    ~TStaticMark() {
        std::puts("static objects destroyed");
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    using namespace mirrowin;
    using namespace mirrowin::test;
    const bool stuck = argc > 1 && std::string_view(argv[1]) == "stuck";
    TSingleInstance instance;
    if (!instance.Acquire()) return 1;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    static TStaticMark mark;

    auto run = std::make_shared<TScriptedRun>();
    run->IgnoreStop = stuck;
    {
        TTestWindow w(ToPath(QDir::tempPath()), TScriptedRun::Function(run));
        w.Frm->SetExitWait(std::chrono::milliseconds(300));
        if (!w.Show()) return 2;
        w.TickOnly({0});
        w.Log->SavePath = QDir(QDir::tempPath()).filePath(QStringLiteral("out.csv"));
        w.Frm->btnAction->click();
        if (!QTest::qWaitFor([&] { return run->Started.load(); }, 10000)) return 3;
    }
    std::puts("window gone");
    std::fflush(stdout);
    EndAtOnceIfAWorkerRuns(instance, 0);
    return 0;
}
