// The taskbar button's progress: the Unity launcher-entry "Update" signal on the session bus.
// Built twice: with a private session bus that this test starts (every step is seen with the
// bar's fraction, and the display is cleared at the end), and with no session bus at all
// (MIRROWIN_TEST_NO_BUS: no taskbar progress and nothing sent).

#include <signal.h>
#include <sys/types.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/site/test_site.h"
#include "window_fixture.h"

using namespace mirrowin;
using namespace mirrowin::test;

namespace {

QString gBusAddress;

struct TUpdate {
    double Progress = -1;
    bool Visible = false;
    bool Urgent = false;
};

}  // namespace

class TTaskbarTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
#ifdef MIRROWIN_TEST_NO_BUS
    void NoSessionBusShowsAndSendsNothing();
#else
    void EveryStepIsSentAndClearedAtTheEnd();
    void ClosingDuringARunClearsTheButton();
    void WaitForTheSiteAsksForAttentionUntilItAnswers();
#endif

  public slots:
    void OnUpdate(const QString& appUri, const QVariantMap& properties, const QDBusMessage& m);

  private:
    // Runs three prefectures of two offices each and returns the bar's fraction at each step.
    std::vector<double> RunThreePrefectures(TTestWindow& w);

    TTestSite Site;
    QTemporaryDir Dir;
    std::vector<TUpdate> Updates;
    std::vector<QString> Paths;
    bool ProbeSeen = false;
};

void TTaskbarTest::initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(Dir.isValid());
    QVERIFY(Site.Start(MIRROWIN_APP_TEST_PAGES, {"--synthetic", "2"}));
}

void TTaskbarTest::OnUpdate(const QString& appUri, const QVariantMap& properties,
                            const QDBusMessage& message) {
    if (appUri == QStringLiteral("application://probe.desktop")) {
        ProbeSeen = true;
        return;
    }
    if (appUri != QStringLiteral("application://mirrowin.desktop")) return;
    Updates.push_back({properties.value(QStringLiteral("progress"), -1.0).toDouble(),
                       properties.value(QStringLiteral("progress-visible")).toBool(),
                       properties.value(QStringLiteral("urgent")).toBool()});
    Paths.push_back(message.path());
}

std::vector<double> TTaskbarTest::RunThreePrefectures(TTestWindow& w) {
    std::vector<double> fractions;
    QObject::connect(w.Frm.get(), &TFrmMain::OfficeProgressShown, [&](int done, int) {
        if (done == 1) {
            fractions.push_back(static_cast<double>(w.Frm->prgBar->value()) /
                                w.Frm->prgBar->maximum());
        }
    });
    w.TickOnly({0, 1, 2});
    w.Log->SavePath = Dir.filePath(QStringLiteral("out.csv"));
    w.Frm->btnAction->click();
    if (!QTest::qWaitFor([&] { return w.Idle(); }, 30000)) return {};
    return fractions;
}

#ifdef MIRROWIN_TEST_NO_BUS

void TTaskbarTest::NoSessionBusShowsAndSendsNothing() {
    TRunSettings settings;
    settings.BaseUrl = Site.BaseUrl();
    settings.CaFile = Site.CaFile();
    settings.PauseScale = 0;
    TTestWindow w(ToPath(Dir.path()), {}, settings);
    QVERIFY(!w.Frm->TaskbarReady);
    QVERIFY(w.Show());
    const std::vector<double> fractions = RunThreePrefectures(w);
    QCOMPARE(fractions.size(), std::size_t{3});
    QCOMPARE(w.Frm->Taskbar.SignalsSent(), 0L);
}

#else

void TTaskbarTest::EveryStepIsSentAndClearedAtTheEnd() {
    Updates.clear();
    QDBusConnection listener = QDBusConnection::connectToBus(gBusAddress, QStringLiteral("tb"));
    QVERIFY(listener.isConnected());
    QVERIFY(listener.connect(
        QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
        QStringLiteral("Update"), this, SLOT(OnUpdate(QString, QVariantMap, QDBusMessage))));

    TRunSettings settings;
    settings.BaseUrl = Site.BaseUrl();
    settings.CaFile = Site.CaFile();
    settings.PauseScale = 0;
    TTestWindow w(ToPath(Dir.path()), {}, settings);
    QVERIFY(w.Frm->TaskbarReady);
    QVERIFY(w.Show());

    // The listener's match rule is in place once a probe sent the same way comes back.
    QDBusMessage probe = QDBusMessage::createSignal(
        QStringLiteral("/probe"), QStringLiteral("com.canonical.Unity.LauncherEntry"),
        QStringLiteral("Update"));
    probe << QStringLiteral("application://probe.desktop") << QVariantMap();
    QVERIFY(QDBusConnection::sessionBus().send(probe));
    QTRY_VERIFY(ProbeSeen);

    // The share of the work done at each prefecture's first of two offices, as the bar shows it.
    const std::vector<double> fractions = RunThreePrefectures(w);
    QCOMPARE(fractions, (std::vector<double>{0.5 / 3, 1.5 / 3, 2.5 / 3}));
    // Each office's step, never back and never full before the run has ended; full as it
    // ends, then cleared.
    const std::vector<double> sent{0.0,     0.5 / 3, 1.0 / 3,       1.5 / 3,
                                   2.0 / 3, 2.5 / 3, 2999.0 / 3000, 1.0};
    QTRY_COMPARE(Updates.size(), sent.size() + 1);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        QVERIFY(Updates[i].Visible);
        QCOMPARE(Updates[i].Progress, sent[i]);
    }
    QVERIFY(!Updates.back().Visible);
    for (const QString& path : Paths) {
        QVERIFY(path.startsWith(QStringLiteral("/com/canonical/unity/launcherentry/")));
    }
    QCOMPARE(w.Frm->Taskbar.SignalsSent(), static_cast<long>(sent.size() + 1));
}

void TTaskbarTest::ClosingDuringARunClearsTheButton() {
    // The listener of the test above is still connected.
    Updates.clear();
    TRunSettings settings;
    settings.BaseUrl = Site.BaseUrl();
    settings.CaFile = Site.CaFile();
    settings.PauseScale = 0;
    auto w = std::make_unique<TTestWindow>(ToPath(Dir.path()), TRunFunction{}, settings);
    QVERIFY(w->Show());
    QObject::connect(w->Frm.get(), &TFrmMain::OfficeProgressShown, [&](int done, int) {
        if (done != 1 || w->Frm->RunStatus() != TRunStatus::Active) return;
        w->Log->Answers = {QMessageBox::Yes};
        w->Frm->close();
    });
    w->TickOnly({0, 1, 2});
    w->Log->SavePath = Dir.filePath(QStringLiteral("closed.csv"));
    w->Frm->btnAction->click();
    QTRY_COMPARE_WITH_TIMEOUT(w->Log->Quits, 1, 30000);
    w.reset();  // the program ends
    QTRY_VERIFY(!Updates.empty() && !Updates.back().Visible);
    QVERIFY(Updates.front().Visible);
}

// The site goes away after the list and two offices, for five offices' tries: while the run
// waits for it the button keeps its progress and asks for attention; when the site answers
// again it stops asking, and the run's end clears it.
void TTaskbarTest::WaitForTheSiteAsksForAttentionUntilItAnswers() {
    // The listener of the first test is still connected.
    Updates.clear();
    TTestSite site;
    QVERIFY(site.Start(MIRROWIN_APP_TEST_PAGES, {"--synthetic", "10", "--outage", "3:15r"}));
    TRunSettings settings;
    settings.BaseUrl = site.BaseUrl();
    settings.CaFile = site.CaFile();
    settings.PauseScale = 0.01;
    TTestWindow w(ToPath(Dir.path()), {}, settings);
    QVERIFY(w.Show());
    w.TickOnly({0});
    w.Log->SavePath = Dir.filePath(QStringLiteral("waited.csv"));
    w.Frm->btnAction->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.Idle(), 30000);
    QTRY_VERIFY(!Updates.empty() && !Updates.back().Visible);
    std::vector<QString> states;
    for (const TUpdate& update : Updates) {
        const QString state = !update.Visible ? QStringLiteral("none")
                              : update.Urgent ? QStringLiteral("waiting")
                                              : QStringLiteral("progress");
        if (states.empty() || states.back() != state) states.push_back(state);
    }
    QCOMPARE(states, (std::vector<QString>{QStringLiteral("progress"), QStringLiteral("waiting"),
                                           QStringLiteral("progress"), QStringLiteral("none")}));
}

#endif

int main(int argc, char* argv[]) {
#ifdef MIRROWIN_TEST_NO_BUS
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mirrowin-test-bus", 1);
    pid_t busPid = -1;
#else
    // A private session bus, so the test neither needs nor disturbs the desktop's own.
    FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!daemon) return 2;
    char address[1024] = {};
    char pidText[64] = {};
    const bool read =
        fgets(address, sizeof address, daemon) && fgets(pidText, sizeof pidText, daemon);
    pclose(daemon);
    if (!read) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return 2;
    }
    std::string trimmed(address);
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r'))
        trimmed.pop_back();
    setenv("DBUS_SESSION_BUS_ADDRESS", trimmed.c_str(), 1);
    gBusAddress = QString::fromStdString(trimmed);
    const auto busPid = static_cast<pid_t>(std::atol(pidText));
#endif
    int result = 0;
    {
        QApplication app(argc, argv);
        TTaskbarTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    if (busPid > 0) ::kill(busPid, SIGTERM);
    return result;
}

#include "taskbar_test.moc"
