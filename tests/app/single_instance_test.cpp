// The built program, started twice: the second copy shows nothing and exits with code 1 while
// the first runs, even where it finds no display; a lock left behind by a copy that was killed
// does not keep the next one out.

#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

class TSingleInstanceTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void SecondCopyExitsWithCodeOne_data();
    void SecondCopyExitsWithCodeOne();
    void LockOfAKilledCopyIsTakenOver();
    void UnreadableOldLockIsTakenOver();

  private:
    // Starts the program with its temporary folder in Tmp, on the offscreen platform or, with
    // noDisplay, on X11 without a display to connect to; the caller owns the process.
    QProcess* Start(bool noDisplay = false);
    bool WaitForLock(QProcess* owner);
    QString LockPath() const;

    std::unique_ptr<QTemporaryDir> Tmp;
    std::vector<std::unique_ptr<QProcess>> Processes;
};

void TSingleInstanceTest::init() {
    for (auto& p : Processes) {
        p->kill();
        p->waitForFinished(5000);
    }
    Processes.clear();
    Tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(Tmp->isValid());
}

QProcess* TSingleInstanceTest::Start(bool noDisplay) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), Tmp->path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               noDisplay ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    if (noDisplay) {
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Tmp->path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent/mirrowin-test-bus"));
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(MIRROWIN_EXECUTABLE), {});
    Processes.push_back(std::move(process));
    return Processes.back().get();
}

QString TSingleInstanceTest::LockPath() const {
    return QDir(Tmp->path()).filePath(QStringLiteral("Brindle_Search-%1.lock").arg(::getuid()));
}

bool TSingleInstanceTest::WaitForLock(QProcess* owner) {
    // Held once the file names the owner's process.
    const QByteArray pid = QByteArray::number(owner->processId()) + '\n';
    return QTest::qWaitFor(
        [&] {
            QFile lock(LockPath());
            return lock.open(QIODevice::ReadOnly) && lock.readAll().startsWith(pid) &&
                   owner->state() == QProcess::Running;
        },
        15000);
}

void TSingleInstanceTest::SecondCopyExitsWithCodeOne_data() {
    QTest::addColumn<bool>("noDisplay");
    QTest::newRow("with a display") << false;
    // Qt would end the process itself when it finds no display; the lock comes first.
    QTest::newRow("without a display") << true;
}

void TSingleInstanceTest::SecondCopyExitsWithCodeOne() {
    QFETCH(bool, noDisplay);
    QProcess* first = Start();
    QVERIFY(first->waitForStarted(10000));
    QVERIFY(WaitForLock(first));

    QProcess* second = Start(noDisplay);
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 1);
    QCOMPARE(second->readAllStandardOutput(), QByteArray());
    QCOMPARE(second->readAllStandardError(), QByteArray());

    // The first is unaffected.
    QTest::qWait(300);
    QCOMPARE(first->state(), QProcess::Running);
    first->terminate();
    QVERIFY(first->waitForFinished(10000));
}

void TSingleInstanceTest::LockOfAKilledCopyIsTakenOver() {
    QProcess* crashed = Start();
    QVERIFY(crashed->waitForStarted(10000));
    QVERIFY(WaitForLock(crashed));
    crashed->kill();
    QVERIFY(crashed->waitForFinished(10000));

    QProcess* next = Start();
    QVERIFY(next->waitForStarted(10000));
    // It takes the lock over and runs: the old lock was stale.
    QVERIFY(WaitForLock(next));
    QCOMPARE(next->state(), QProcess::Running);
    next->terminate();
    QVERIFY(next->waitForFinished(10000));
}

void TSingleInstanceTest::UnreadableOldLockIsTakenOver() {
    // An empty lock file, as a copy that died while making it leaves, keeps nobody out for
    // good once it has stayed unreadable for a while.
    QFile lock(LockPath());
    QVERIFY(lock.open(QIODevice::WriteOnly));
    QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                             QFileDevice::FileModificationTime));
    lock.close();

    QProcess* next = Start();
    QVERIFY(next->waitForStarted(10000));
    QVERIFY(WaitForLock(next));
    QCOMPARE(next->state(), QProcess::Running);
    next->terminate();
    QVERIFY(next->waitForFinished(10000));
}

QTEST_GUILESS_MAIN(TSingleInstanceTest)
#include "single_instance_test.moc"
