// The end of the program with a worker that outlived the window's exit wait: the process ends
// at once, with status 0, without destroying static objects under the running worker, and
// releases the single-instance lock. A worker that stopped in time lets the program end as
// usual.

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

class TProgramEndTest : public QObject {
    Q_OBJECT

  private slots:
    void WorkerLeftRunningSkipsStaticDestruction_data();
    void WorkerLeftRunningSkipsStaticDestruction();
};

void TProgramEndTest::WorkerLeftRunningSkipsStaticDestruction_data() {
    QTest::addColumn<bool>("stuck");
    QTest::newRow("worker stopped in time") << false;
    QTest::newRow("worker still inside its run") << true;
}

void TProgramEndTest::WorkerLeftRunningSkipsStaticDestruction() {
    QFETCH(bool, stuck);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent/mirrowin-test-bus"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(MIRROWIN_PROBE),
                {stuck ? QStringLiteral("stuck") : QStringLiteral("stops")});
    QVERIFY(probe.waitForFinished(60000));

    const QByteArray out = probe.readAllStandardOutput();
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    QVERIFY2(out.contains("window gone\n"), out.constData());
    QCOMPARE(out.contains("static objects destroyed"), !stuck);
    QVERIFY(!QFile::exists(
        QDir(tmp.path()).filePath(QStringLiteral("Brindle_Search-%1.lock").arg(::getuid()))));
}

QTEST_GUILESS_MAIN(TProgramEndTest)
#include "program_end_test.moc"
