// The built program's own options: --version and --help answer on standard output and end
// with 0 while another copy holds the lock and where there is no display; any other argument
// is left to Qt and ignored, so such a copy ends as a second copy does.

#include "app/command_line.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "mirrowin_version.h"

class TCommandLineTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void AnswersWithoutDisplayOrLock_data();
    void AnswersWithoutDisplayOrLock();
    void FailedWriteOfTheAnswerIsAnError();
    void UsageErrorIsRefusedBeforeAnything();
    void ReadsWhereTheRunsGo_data();
    void ReadsWhereTheRunsGo();

  private:
    // The program with its temporary folder in Tmp; on the offscreen platform, or with
    // noDisplay on X11 without a display to connect to.
    void Prepare(QProcess& process, bool noDisplay) const;

    std::unique_ptr<QTemporaryDir> Tmp;
    std::unique_ptr<QProcess> First;  // the copy that holds the lock
};

void TCommandLineTest::Prepare(QProcess& process, bool noDisplay) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), Tmp->path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Tmp->path());
    // Whichever mode a copy takes, it reads nothing of the user's own folders.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Tmp->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), Tmp->filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               noDisplay ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    if (noDisplay) {
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent/mirrowin-test-bus"));
    process.setProcessEnvironment(env);
}

void TCommandLineTest::initTestCase() {
    Tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(Tmp->isValid());
    First = std::make_unique<QProcess>();
    Prepare(*First, false);
    First->start(QStringLiteral(MIRROWIN_EXECUTABLE), {});
    QVERIFY(First->waitForStarted(10000));
    // Held once the lock file names the first copy's process.
    const QString lockPath =
        QDir(Tmp->path()).filePath(QStringLiteral("Brindle_Search-%1.lock").arg(::getuid()));
    const QByteArray pid = QByteArray::number(First->processId()) + '\n';
    QVERIFY(QTest::qWaitFor(
        [&] {
            QFile lock(lockPath);
            return lock.open(QIODevice::ReadOnly) && lock.readAll().startsWith(pid);
        },
        15000));
}

void TCommandLineTest::cleanupTestCase() {
    if (!First) return;
    First->terminate();
    if (!First->waitForFinished(10000)) First->kill();
}

void TCommandLineTest::AnswersWithoutDisplayOrLock_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");  // the whole of standard output, or its first line

    const QByteArray version =
        "mirrowin " + QByteArray::fromStdString(std::string(mirrowin::kMirrowinVersion)) + "\n";
    const QByteArray usage = "Usage: mirrowin [options] [qt-options]\n";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version;
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage;
    QTest::newRow("among Qt's options")
        << QStringList{"-style", "fusion", "--version"} << 0 << version;
    QTest::newRow("the first of both counts") << QStringList{"--help", "--version"} << 0 << usage;
    // Not an option of the program's: ignored, so this copy meets the lock and leaves.
    QTest::newRow("anything else") << QStringList{"--versions"} << 1 << QByteArray();
}

void TCommandLineTest::AnswersWithoutDisplayOrLock() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    QProcess process;
    Prepare(process, true);
    process.start(QStringLiteral(MIRROWIN_EXECUTABLE), arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QByteArray out = process.readAllStandardOutput();
    if (output.startsWith("Usage:")) {
        QVERIFY2(out.startsWith(output), out.constData());
        QVERIFY(out.contains("--version"));
    } else {
        QCOMPARE(out, output);
    }
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(First->state(), QProcess::Running);
}

void TCommandLineTest::FailedWriteOfTheAnswerIsAnError() {
    QProcess process;
    Prepare(process, true);
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(QStringLiteral(MIRROWIN_EXECUTABLE), {QStringLiteral("--version")});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(process.readAllStandardError(),
             QByteArray("mirrowin: cannot write to standard output: No space left on device\n"));
}

QTEST_GUILESS_MAIN(TCommandLineTest)
// A bad value of an option of the program's is refused with the usage text, before the lock
// and without a display, while another copy runs.
void TCommandLineTest::UsageErrorIsRefusedBeforeAnything() {
    QProcess process;
    Prepare(process, true);
    process.start(QStringLiteral(MIRROWIN_EXECUTABLE),
                  {QStringLiteral("--base-url"), QStringLiteral("http://example.org")});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 2);
    const QByteArray error = process.readAllStandardError();
    QVERIFY2(error.startsWith("mirrowin: --base-url must be https://HOST or https://HOST:PORT"),
             error.constData());
    QVERIFY(error.contains("Usage: mirrowin"));
    QCOMPARE(First->state(), QProcess::Running);
}

void TCommandLineTest::ReadsWhereTheRunsGo_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<double>("pauseScale");
    QTest::addColumn<bool>("refused");
    QTest::newRow("none: the real site at full pauses")
        << QStringList{} << QStringLiteral("https://map.japanpost.jp") << 1.0 << false;
    QTest::newRow("a local site, faster")
        << QStringList{"--base-url", "https://127.0.0.1:8443/", "--pause-scale=0"}
        << QStringLiteral("https://127.0.0.1:8443") << 0.0 << false;
    QTest::newRow("slower on the real site")
        << QStringList{"--pause-scale", "2", "-style", "fusion"}
        << QStringLiteral("https://map.japanpost.jp") << 2.0 << false;
    QTest::newRow("faster on the real site")
        << QStringList{"--pause-scale", "0.5"} << QString() << 0.0 << true;
    QTest::newRow("not https") << QStringList{"--base-url", "http://127.0.0.1"} << QString() << 0.0
                               << true;
    QTest::newRow("no value") << QStringList{"--pause-scale"} << QString() << 0.0 << true;
    QTest::newRow("no number") << QStringList{"--pause-scale", "fast"} << QString() << 0.0 << true;
    QTest::newRow("unreadable certificate")
        << QStringList{"--cacert", "/nonexistent/ca.pem"} << QString() << 0.0 << true;
}

void TCommandLineTest::ReadsWhereTheRunsGo() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, baseUrl);
    QFETCH(double, pauseScale);
    QFETCH(bool, refused);
    std::vector<std::string> owned{"mirrowin"};
    for (const QString& argument : arguments) owned.push_back(argument.toStdString());
    std::vector<const char*> argv;
    for (const std::string& argument : owned) argv.push_back(argument.c_str());
    const mirrowin::TWindowCommandLine line =
        mirrowin::ReadWindowCommandLine(static_cast<int>(argv.size()), argv.data());
    QCOMPARE(!line.Error.empty(), refused);
    if (refused) return;
    QCOMPARE(QString::fromStdString(line.Run.BaseUrl), baseUrl);
    QCOMPARE(line.Run.PauseScale, pauseScale);
}

#include "command_line_test.moc"
