// The window without the engine: its layout, the select-all box and the list, the remembered
// selection, and starting, stopping and finishing a run with a scripted stand-in for the run,
// so that every moment of the handshake can be held still.

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "window_fixture.h"

using namespace mirrowin;
using namespace mirrowin::test;

namespace {

const QString kQuestionStop = QStringLiteral("取得処理を中断します。\nよろしいですか？");
const QString kQuestionClose = QStringLiteral("取得処理の実行中ですが終了しますか？");
const QString kQuestionDone =
    QStringLiteral("情報の取得が完了しました。\n保存したファイルを開きますか？");
const QString kNoneFound = QStringLiteral("該当する情報は見つかりませんでした。");

}  // namespace

class TFrmMainTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    // The layout.
    void ControlsSitWhereLaidOut_data();
    void ControlsSitWhereLaidOut();
    void WindowIsFixedAtTheTopLeft();
    void StartsIdleWithItsCaptions();
    void LabelsGrowToTheLeft();
    void NoTaskbarProgressWithoutSessionBus();

    // The select-all box and the list.
    void SelectAllBoxTicksAndUnticksEveryItem();
    void SettingTheBoxToItsOwnStateRunsNothing();
    void UserTickKeepsTheBoxTrue_data();
    void UserTickKeepsTheBoxTrue();
    void TickFromCodeRaisesNoTickEvent();

    // The remembered selection.
    void LoadSelectionApplies_data();
    void LoadSelectionApplies();
    void CloseSavesTheSelection_data();
    void CloseSavesTheSelection();
    void NothingTickedIsRememberedAsNothing();
    void FailedSaveStillCloses_data();
    void FailedSaveStillCloses();
    void NoPlaceForTheSelectionSkipsTheSave();

    // Where the files are.
    void FilesFollowTheMode_data();
    void FilesFollowTheMode();
    void TempFolderThatCannotBeMadeKeepsTheRunFromStarting_data();
    void TempFolderThatCannotBeMadeKeepsTheRunFromStarting();
    void TempFileErrorOfTheRunNamesItsFolder();

    // Start.
    void StartWithoutTickAsksForOne();
    void CancelledDialogChangesNothing();
    void OutputNameGetsCsvExtension_data();
    void OutputNameGetsCsvExtension();
    void ExistingFileIsDeletedBeforeTheRun();
    void AppendedNameAsksBeforeDeleting_data();
    void AppendedNameAsksBeforeDeleting();
    void UndeletableFileKeepsTheWindowIdle();
    void RunningStateAndBusyCursor();

    // How a run ends.
    void CompletionAsksAndOpens_data();
    void CompletionAsksAndOpens();
    void NoRowsAndUnreachableEndWithTheirMessage_data();
    void NoRowsAndUnreachableEndWithTheirMessage();
    void EarlyCancelIsNotTakenForTheEnd();
    void StopQuestionNoLetsTheRunGoOn();
    void CancelTwiceKeepsStartDisabledUntilTheHandshake();
    void WorkerEndingWithoutHandshakeEndsTheRun();
    void FailingRunEndsWithAnError();
    void CloseDuringRunNoChangesNothing();
    void CloseDuringRunYesEndsAfterTheWorker();
    void CloseAfterTheWorkerLeftItsRun();
    void ProgramEndWaitsForAWorkerStillRunning();
    void ProgramEndWaitIsBounded();

    // A question still open when the run ends by itself.
    void RunEndClosesAnOpenStopQuestion_data();
    void RunEndClosesAnOpenStopQuestion();
    void RunEndWhileTheCloseQuestionIsOpen_data();
    void RunEndWhileTheCloseQuestionIsOpen();
    void BoxIgnoresAutoRepeatedKeys_data();
    void BoxIgnoresAutoRepeatedKeys();
    void RealBoxClosedByTheWindowIsGoneAtOnce();

  private:
    std::unique_ptr<QTemporaryDir> Dir;
    std::filesystem::path DirPath() const { return ToPath(Dir->path()); }
    // XDG_CONFIG_HOME, XDG_RUNTIME_DIR, XDG_CACHE_HOME and HOME as folders in DirPath() (""
    // unset), and the install folder of the programs.
    TFileEnvironment EnvironmentIn(const QStringList& variables,
                                   const std::filesystem::path& installBinDir = {}) const;
    // Starts a run of the given rows into DirPath()/out.csv with a scripted stand-in.
    bool StartScripted(TTestWindow& w, const std::shared_ptr<TScriptedRun>& run,
                       std::initializer_list<int> rows = {0});
};

void TFrmMainTest::initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

void TFrmMainTest::init() {
    Dir = std::make_unique<QTemporaryDir>();
    QVERIFY(Dir->isValid());
}

void TFrmMainTest::cleanup() {
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    Dir.reset();
}

TFileEnvironment TFrmMainTest::EnvironmentIn(const QStringList& variables,
                                             const std::filesystem::path& installBinDir) const {
    const auto in = [&](int i) {
        return variables.at(i).isEmpty() ? std::string()
                                         : (DirPath() / variables.at(i).toStdString()).string();
    };
    TFileEnvironment env;
    env.XdgConfigHome = in(0);
    env.XdgRuntimeDir = in(1);
    env.XdgCacheHome = in(2);
    env.Home = in(3);
    env.InstallBinDir = installBinDir;
    return env;
}

bool TFrmMainTest::StartScripted(TTestWindow& w, const std::shared_ptr<TScriptedRun>& run,
                                 std::initializer_list<int> rows) {
    w.TickOnly(rows);
    w.Log->SavePath = QString::fromStdString((DirPath() / "out.csv").string());
    w.Frm->btnAction->click();
    return QTest::qWaitFor([&] { return run->Started.load(); }, 5000);
}

// ---- The layout -----------------------------------------------------------------------------

void TFrmMainTest::ControlsSitWhereLaidOut_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("chkArea") << "chkArea" << QRect(11, 10, 119, 17);
    QTest::newRow("lstArea") << "lstArea" << QRect(8, 30, 145, 197);
    QTest::newRow("btnAction") << "btnAction" << QRect(160, 30, 140, 32);
    QTest::newRow("btnCancel") << "btnCancel" << QRect(160, 64, 140, 32);
    QTest::newRow("prgBar") << "prgBar" << QRect(158, 212, 143, 15);
}

void TFrmMainTest::ControlsSitWhereLaidOut() {
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    TTestWindow w(DirPath());
    QWidget* control = w.Frm->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), rect);
}

void TFrmMainTest::WindowIsFixedAtTheTopLeft() {
    TTestWindow w(DirPath());
    QVERIFY(w.Show());
    QCOMPARE(w.Frm->windowTitle(), QStringLiteral("Mirrowin"));
    QCOMPARE(w.Frm->size(), QSize(307, 235));
    QCOMPARE(w.Frm->minimumSize(), QSize(307, 235));
    QCOMPARE(w.Frm->maximumSize(), QSize(307, 235));
    const Qt::WindowFlags flags = w.Frm->windowFlags();
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QCOMPARE(w.Frm->frameGeometry().topLeft(), QPoint(0, 0));
    // A request to maximise or resize leaves the size as it is.
    w.Frm->showMaximized();
    w.Frm->resize(600, 400);
    QCoreApplication::processEvents();
    QCOMPARE(w.Frm->size(), QSize(307, 235));

    // The fonts: 12 px for the window, 13 px with 16-px rows for the list, a
    // Japanese font (IPAPGothic where installed).
    QCOMPARE(w.Frm->font().pixelSize(), 12);
    QCOMPARE(w.Frm->lstArea->font().pixelSize(), 13);
    QCOMPARE(w.Frm->lblStatus2->font().pixelSize(), 12);
    QCOMPARE(w.Frm->lstArea->visualItemRect(w.Frm->lstArea->item(0)).height(), 16);
    if (QFontDatabase::hasFamily(QStringLiteral("IPAPGothic"))) {
        QCOMPARE(QFontInfo(w.Frm->font()).family(), QStringLiteral("IPAPGothic"));
        QCOMPARE(QFontInfo(w.Frm->lstArea->font()).family(), QStringLiteral("IPAPGothic"));
    }
    QVERIFY(QFontMetrics(w.Frm->font()).inFont(QChar(0x53D6)));  // 取
    QCOMPARE(w.Frm->lblStatus2->palette().color(QPalette::WindowText), QColor(Qt::black));
    QVERIFY(!w.Frm->lstArea->testAttribute(Qt::WA_InputMethodEnabled));
    QCOMPARE(w.Frm->lstArea->selectionMode(), QAbstractItemView::SingleSelection);

    // Tab order: chkArea, lstArea, btnAction, btnCancel (the controls that take the focus by
    // the Tab key, in the window's focus chain).
    QStringList order;
    for (QWidget* next = w.Frm->nextInFocusChain(); next != w.Frm.get();
         next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) && next->parentWidget() == w.Frm.get()) {
            order << next->objectName();
        }
    }
    // The chain is a ring: read it from chkArea on.
    const qsizetype first = order.indexOf(QStringLiteral("chkArea"));
    QVERIFY(first >= 0);
    order = order.mid(first) + order.mid(0, first);
    QCOMPARE(order, (QStringList{"chkArea", "lstArea", "btnAction", "btnCancel"}));
}

void TFrmMainTest::StartsIdleWithItsCaptions() {
    // A file that ticks nothing, so the start state is seen as it is laid out.
    WriteFile(DirPath() / "post.ini", "[Config]\nArea=\n");
    TTestWindow w(DirPath());
    QVERIFY(w.Show());
    QCOMPARE(w.Frm->chkArea->text(), QStringLiteral(" 都道府県の選択 : "));
    QCOMPARE(w.Frm->btnAction->text(), QStringLiteral("取得開始 (&R)"));
    QCOMPARE(w.Frm->btnCancel->text(), QStringLiteral("キャンセル (&C)"));
    QCOMPARE(w.Frm->lblStatus->text(), QStringLiteral("　　"));
    QCOMPARE(w.Frm->lblStatus2->text(), QStringLiteral("　　"));
    QVERIFY(w.Idle());
    QVERIFY(!w.Frm->chkArea->isChecked());
    QVERIFY(w.Ticked().empty());
    QCOMPARE(w.Frm->lstArea->count(), 47);
    QCOMPARE(w.Frm->lstArea->item(0)->text(), QStringLiteral("北海道"));
    QCOMPARE(w.Frm->lstArea->item(12)->text(), QStringLiteral("東京都"));
    QCOMPARE(w.Frm->lstArea->item(46)->text(), QStringLiteral("沖縄県"));
    QCOMPARE(w.Frm->RunStatus, 0u);
    QVERIFY(!w.Frm->Status->WorkerRunning);
    QCOMPARE(w.Frm->Status->WorkerResult.load(), 0);
    QVERIFY(w.Frm->OutputPath.isEmpty());
    QVERIFY(w.Frm->Worker.isNull());
}

void TFrmMainTest::LabelsGrowToTheLeft() {
    TTestWindow w(DirPath());
    for (QLabel* label : {w.Frm->lblStatus, w.Frm->lblStatus2}) {
        // Their right edge stays at 299 whatever the text.
        QCOMPARE(label->x() + label->width(), 299);
        QCOMPARE(label->height(), 12);
        QCOMPARE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()));
        QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    }
    QCOMPARE(w.Frm->lblStatus2->y(), 183);
    QCOMPARE(w.Frm->lblStatus->y(), 199);
}

void TFrmMainTest::NoTaskbarProgressWithoutSessionBus() {
    // The tests run with the session bus address pointing nowhere.
    TTestWindow w(DirPath());
    QVERIFY(!w.Frm->TaskbarReady);
}

// ---- The select-all box and the list -----------------------------------------------------

void TFrmMainTest::SelectAllBoxTicksAndUnticksEveryItem() {
    WriteFile(DirPath() / "post.ini", "[Config]\nArea=101\n");
    TTestWindow w(DirPath());
    QVERIFY(w.Show());
    w.Frm->btnAction->setFocus();
    QTest::mouseClick(w.Frm->chkArea, Qt::LeftButton);
    QVERIFY(w.Frm->chkArea->isChecked());
    QCOMPARE(w.Ticked().size(), std::size_t{47});
    QCOMPARE(QApplication::focusWidget(), w.Frm->lstArea);

    w.Frm->btnAction->setFocus();
    QTest::mouseClick(w.Frm->chkArea, Qt::LeftButton);
    QVERIFY(!w.Frm->chkArea->isChecked());
    QVERIFY(w.Ticked().empty());
    QCOMPARE(QApplication::focusWidget(), w.Frm->lstArea);
}

void TFrmMainTest::SettingTheBoxToItsOwnStateRunsNothing() {
    WriteFile(DirPath() / "post.ini", "[Config]\nArea=101\n");
    TTestWindow w(DirPath());
    QVERIFY(w.Show());
    w.Frm->chkArea->setChecked(false);  // already unticked: its handler must not run
    QCOMPARE(w.Ticked(), (std::vector<int>{0, 2}));
    w.Frm->chkArea->setChecked(true);  // a real change from code runs it
    QCOMPARE(w.Ticked().size(), std::size_t{47});
}

void TFrmMainTest::UserTickKeepsTheBoxTrue_data() {
    QTest::addColumn<bool>("byMouse");
    QTest::newRow("mouse") << true;
    QTest::newRow("keyboard") << false;
}

void TFrmMainTest::UserTickKeepsTheBoxTrue() {
    QFETCH(bool, byMouse);
    TTestWindow w(DirPath());  // no post.ini: every item and the box ticked
    QVERIFY(w.Show());
    QVERIFY(w.Frm->chkArea->isChecked());
    auto userTick = [&](int row) {
        w.Frm->lstArea->setCurrentRow(row);
        if (byMouse) {
            ClickTickMark(w.Frm->lstArea, row);
        } else {
            w.Frm->lstArea->setFocus();
            QTest::keyClick(w.Frm->lstArea, Qt::Key_Space);
        }
    };

    // Unticking one item unticks the box; the other 46 stay ticked.
    userTick(5);
    QCOMPARE(w.Frm->lstArea->item(5)->checkState(), Qt::Unchecked);
    QVERIFY(!w.Frm->chkArea->isChecked());
    QCOMPARE(w.Ticked().size(), std::size_t{46});

    // Ticking it again ticks the box, and no item changes.
    userTick(5);
    QVERIFY(w.Frm->chkArea->isChecked());
    QCOMPARE(w.Ticked().size(), std::size_t{47});

    // With two unticked, ticking one leaves the box unticked.
    userTick(1);
    userTick(2);
    userTick(1);
    QVERIFY(!w.Frm->chkArea->isChecked());
    QCOMPARE(w.Ticked().size(), std::size_t{46});
}

void TFrmMainTest::TickFromCodeRaisesNoTickEvent() {
    WriteFile(DirPath() / "post.ini", "[Config]\nArea=\n");
    TTestWindow w(DirPath());
    QVERIFY(w.Show());
    for (int i = 0; i < 47; ++i) w.Frm->lstArea->item(i)->setCheckState(Qt::Checked);
    QVERIFY(!w.Frm->chkArea->isChecked());
}

// ---- The remembered selection ------------------------------------------------------------

void TFrmMainTest::LoadSelectionApplies_data() {
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<int>>("ticked");  // {-1}: all 47
    QTest::addColumn<bool>("boxTicked");
    QTest::addColumn<int>("current");
    const QByteArray zeros46(46, '0');
    QTest::newRow("first start, no file") << false << QByteArray() << QList<int>{-1} << true << 0;
    QTest::newRow("first of 47") << true << QByteArray("[Config]\nArea=1" + zeros46 + "\n")
                                 << QList<int>{0} << false << 0;
    QTest::newRow("all 47") << true << QByteArray("[Config]\r\nArea=" + QByteArray(47, '1'))
                            << QList<int>{-1} << true << 0;
    QTest::newRow("third only") << true << QByteArray("[Config]\nArea=001" + QByteArray(44, '0'))
                                << QList<int>{2} << false << 2;
    QTest::newRow("single character 1")
        << true << QByteArray("[Config]\nArea=1\n") << QList<int>{0} << false << 0;
    QTest::newRow("two, the first highlighted")
        << true << QByteArray("[Config]\nArea=0000000000001000001\n") << QList<int>{12, 18} << false
        << 12;
    QTest::newRow("no section") << true << QByteArray("[Other]\nArea=111\n") << QList<int>{}
                                << false << 0;
    QTest::newRow("empty value") << true << QByteArray("[Config]\nArea=\n") << QList<int>{} << false
                                 << 0;
    QTest::newRow("empty file") << true << QByteArray() << QList<int>{} << false << 0;
    QTest::newRow("junk characters")
        << true << QByteArray("[Config]\nArea=x1y1\n") << QList<int>{1, 3} << false << 1;
}

void TFrmMainTest::LoadSelectionApplies() {
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, content);
    QFETCH(QList<int>, ticked);
    QFETCH(bool, boxTicked);
    QFETCH(int, current);
    if (fileExists) WriteFile(DirPath() / "post.ini", content.toStdString());
    TTestWindow w(DirPath());
    QVERIFY(w.Show());
    std::vector<int> expected;
    if (ticked == QList<int>{-1}) {
        for (int i = 0; i < 47; ++i) expected.push_back(i);
    } else {
        expected.assign(ticked.begin(), ticked.end());
    }
    QCOMPARE(w.Ticked(), expected);
    QCOMPARE(w.Frm->chkArea->isChecked(), boxTicked);
    QCOMPARE(w.Frm->lstArea->currentRow(), current);
    QVERIFY(w.Frm->lstArea->item(current)->isSelected());
    // Only a ticked box hands the focus to the list.
    if (boxTicked) QCOMPARE(QApplication::focusWidget(), w.Frm->lstArea);
    // Reading never writes.
    QCOMPARE(std::filesystem::exists(DirPath() / "post.ini"), fileExists);
}

void TFrmMainTest::CloseSavesTheSelection_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const QByteArray value = "1000000000001" + QByteArray(33, '0') + "1";
    QTest::newRow("new file") << QByteArray() << QByteArray("[Config]\nArea=" + value + "\n");
    QTest::newRow("other sections, keys and comments untouched")
        << QByteArray("; my notes\r\n[Window]\r\nLeft=3\r\n[Config]\r\nArea=1\r\nKeep=yes\r\n")
        << QByteArray("; my notes\r\n[Window]\r\nLeft=3\r\n[Config]\r\nArea=" + value +
                      "\r\nKeep=yes\r\n");
}

void TFrmMainTest::CloseSavesTheSelection() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    if (!before.isEmpty()) WriteFile(DirPath() / "post.ini", before.toStdString());
    TTestWindow w(DirPath());
    QVERIFY(w.Show());
    w.TickOnly({0, 12, 46});
    QVERIFY(w.Frm->close());
    QCOMPARE(QByteArray::fromStdString(ReadFile(DirPath() / "post.ini")), after);
    QVERIFY(w.Log->Boxes.empty());
}

void TFrmMainTest::NothingTickedIsRememberedAsNothing() {
    {
        TTestWindow w(DirPath());
        QVERIFY(w.Show());
        w.TickOnly({});
        QVERIFY(w.Frm->close());
    }
    QCOMPARE(ReadFile(DirPath() / "post.ini"), "[Config]\nArea=" + std::string(47, '0') + "\n");
    TTestWindow next(DirPath());
    QVERIFY(next.Show());
    QVERIFY(next.Ticked().empty());
    QVERIFY(!next.Frm->chkArea->isChecked());
}

void TFrmMainTest::FailedSaveStillCloses_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("reason");
    // post.ini is a folder: the write fails.
    QTest::newRow("portable: post.ini is a folder") << false << QString();
    // Its configuration folder cannot be made under a regular file, whoever runs the test.
    QTest::newRow("installed: no configuration folder")
        << true << QStringLiteral("(%1: Not a directory)");
}

void TFrmMainTest::FailedSaveStillCloses() {
    // The user is told, and the window closes anyway.
    QFETCH(bool, installed);
    QFETCH(QString, reason);
    WriteFile(DirPath() / "file", "x");
    std::filesystem::create_directory(DirPath() / "post.ini");
    TTestWindow w(installed ? DirPath() / "gone" : DirPath());
    w.Frm->SetFileEnvironment(EnvironmentIn({"file/config", "", "", ""}));
    QVERIFY(w.Show());
    QVERIFY(w.Frm->close());
    QVERIFY(!w.Frm->isVisible());
    QCOMPARE(w.Log->Boxes.size(), std::size_t{1});
    QCOMPARE(w.Log->Boxes[0].Title, QStringLiteral("Error"));
    QCOMPARE(w.Log->Boxes[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(w.Log->Boxes[0].Text.startsWith(
        QStringLiteral("都道府県の選択を保存できませんでした。\n") +
        QString::fromStdString(w.Frm->IniFilePath().string()) + QStringLiteral("\n")));
    QVERIFY(w.Frm->IniFilePath().filename() == "post.ini");
    if (installed) {
        QVERIFY(w.Log->Boxes[0].Text.endsWith(
            reason.arg(QString::fromStdString((DirPath() / "file/config").string()))));
    }
}

void TFrmMainTest::NoPlaceForTheSelectionSkipsTheSave() {
    // A missing program folder means installed mode; without a home folder or
    // XDG_CONFIG_HOME the selection has no place, and closing says nothing about it.
    const auto missing = DirPath() / "gone";
    TTestWindow w(missing);
    QVERIFY(w.Show());
    QCOMPARE(w.Frm->FileMode(), TFileMode::Installed);
    QVERIFY(w.Frm->IniFilePath().empty());
    QVERIFY(w.Frm->close());
    QVERIFY(w.Log->Boxes.empty());
    QVERIFY(!std::filesystem::exists(missing));
}

// ---- Where the files are -------------------------------------------------------------------

void TFrmMainTest::FilesFollowTheMode_data() {
    QTest::addColumn<QString>("program");        // the program's folder, in DirPath()
    QTest::addColumn<bool>("installFolder");     // it is the install folder of the programs
    QTest::addColumn<QStringList>("variables");  // as EnvironmentIn takes them
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("ini");       // where post.ini is read and saved
    QTest::addColumn<QString>("tempBase");  // the folder of tmp.dat, or of its private folder

    const QStringList all{"config", "run", "cache", "home"};
    QTest::newRow("portable: a writable folder")
        << "program" << false << all << false << "program/post.ini"
        << "program";
    // Writable, as /usr/bin is for root, and holding a post.ini left there: still installed.
    QTest::newRow("installed: the install folder")
        << "program" << true << all << true << "config/mirrowin/post.ini"
        << "run";
    QTest::newRow("installed: a missing folder, the folders under HOME")
        << "gone" << false << QStringList{"", "", "", "home"} << true
        << "home/.config/mirrowin/post.ini"
        << "home/.cache/mirrowin";
    QTest::newRow("installed: an unusable runtime folder gives way to the cache folder")
        << "program" << true << QStringList{"config", "file/run", "cache", ""} << true
        << "config/mirrowin/post.ini"
        << "cache/mirrowin";
}

void TFrmMainTest::FilesFollowTheMode() {
    QFETCH(QString, program);
    QFETCH(bool, installFolder);
    QFETCH(QStringList, variables);
    QFETCH(bool, installed);
    QFETCH(QString, ini);
    QFETCH(QString, tempBase);
    namespace fs = std::filesystem;
    const fs::path programDir = DirPath() / program.toStdString();
    const fs::path iniFile = DirPath() / ini.toStdString();
    const fs::path base = DirPath() / tempBase.toStdString();
    fs::create_directory(DirPath() / "program");
    WriteFile(DirPath() / "file", "x");
    // The selection is read from where the mode says; a post.ini beside an installed program
    // is not its.
    fs::create_directories(iniFile.parent_path());
    WriteFile(iniFile, "[Config]\nArea=101\n");
    const std::string stray = "[Config]\nArea=011\n";
    if (installed && fs::exists(programDir)) WriteFile(programDir / "post.ini", stray);

    auto run = std::make_shared<TScriptedRun>();
    fs::path tempFile;
    {
        TTestWindow w(programDir, TScriptedRun::Function(run));
        w.Frm->SetFileEnvironment(
            EnvironmentIn(variables, installFolder ? programDir : fs::path("/nonexistent/bin")));
        QVERIFY(w.Show());
        QCOMPARE(w.Frm->FileMode(), installed ? TFileMode::Installed : TFileMode::Portable);
        QCOMPARE(w.Ticked(), (std::vector<int>{0, 2}));

        QVERIFY(StartScripted(w, run, {1}));
        {
            std::lock_guard lock(run->SeenMutex);
            tempFile = run->Seen.TempFileName;
        }
        QCOMPARE(w.Frm->TempFilePath(), tempFile);
        QCOMPARE(tempFile.filename(), fs::path("tmp.dat"));
        if (installed) {
            // A private folder of this process, made as the run started.
            QCOMPARE(tempFile.parent_path().parent_path(), base);
            QVERIFY(tempFile.parent_path().filename().string().starts_with("mirrowin-"));
            QCOMPARE(fs::status(tempFile.parent_path()).permissions(), fs::perms::owner_all);
        } else {
            QCOMPARE(tempFile.parent_path(), base);
        }
        run->Go = true;
        QTRY_VERIFY(w.Idle());
        QVERIFY(w.Frm->close());
        QVERIFY(w.Log->Boxes.size() == 1);  // the completion question only
    }
    QCOMPARE(ReadFile(iniFile), "[Config]\nArea=01" + std::string(45, '0') + "\n");
    if (installed) {
        if (fs::exists(programDir)) QCOMPARE(ReadFile(programDir / "post.ini"), stray);
        QVERIFY(!fs::exists(DirPath() / "gone"));
        // The private folder went with the window.
        QVERIFY(!fs::exists(tempFile.parent_path()));
        QVERIFY(fs::is_directory(base));
    }
}

void TFrmMainTest::TempFolderThatCannotBeMadeKeepsTheRunFromStarting_data() {
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("where");  // what the box says after its first line; %1 DirPath()
    // No folder can be made under a regular file, whoever runs the test.
    QTest::newRow("every folder unusable")
        << QStringList{"", "file/run", "file/cache", ""}
        << QStringLiteral(
               "%1/file/run\n(Not a directory)\n%1/file/cache/mirrowin\n"
               "(%1/file/cache: Not a directory)");
    QTest::newRow("no folder at all")
        << QStringList{"", "", "", ""}
        << QStringLiteral("(XDG_RUNTIME_DIR, XDG_CACHE_HOME and HOME are all unset)");
}

void TFrmMainTest::TempFolderThatCannotBeMadeKeepsTheRunFromStarting() {
    QFETCH(QStringList, variables);
    QFETCH(QString, where);
    WriteFile(DirPath() / "file", "x");
    const auto out = DirPath() / "out.csv";
    WriteFile(out, "kept");
    auto run = std::make_shared<TScriptedRun>();
    run->Go = true;
    TTestWindow w(DirPath() / "gone", TScriptedRun::Function(run));
    w.Frm->SetFileEnvironment(EnvironmentIn(variables));
    QVERIFY(w.Show());
    w.TickOnly({0});
    w.Log->SavePath = QString::fromStdString(out.string());
    w.Frm->btnAction->click();
    // Told before anything is asked: no dialog, the old file untouched, no run, idle.
    QCOMPARE(w.Log->Titles(), std::vector<QString>{QStringLiteral("Error")});
    QCOMPARE(w.Log->Boxes[0].Text, QStringLiteral("一時ファイルを作成できませんでした。\n") +
                                       where.arg(QString::fromStdString(DirPath().string())));
    QVERIFY(w.Log->Dialogs.empty());
    QCOMPARE(ReadFile(out), std::string("kept"));
    QTest::qWait(20);
    QVERIFY(!run->Started);
    QVERIFY(w.Idle());
    QVERIFY(w.Frm->Worker.isNull());
    QVERIFY(w.Frm->TempFilePath().empty());
}

void TFrmMainTest::TempFileErrorOfTheRunNamesItsFolder() {
    // The run ends on its temporary file: the box names that file's folder, not the CSV file,
    // and no other ending (the completion question, no rows, the site) follows it.
    TTestWindow w(DirPath(), [](const TRunRequest& request, TRunObserver& observer,
                                TWorkerStatus& status, std::stop_token) {
        status.WorkerRunning = false;
        status.WorkerResult = kResultNoRows;
        TRunOutcome outcome;
        outcome.Error = TRunError::TempFile;
        outcome.ErrorText = "cannot write the download file " + request.TempFileName.string() +
                            ": No space left on device";
        observer.FinishRun(outcome);
    });
    QVERIFY(w.Show());
    w.TickOnly({0});
    w.Log->SavePath = QString::fromStdString((DirPath() / "out.csv").string());
    w.Frm->btnAction->click();
    QTRY_VERIFY(w.Idle());
    QCOMPARE(w.Log->Titles(), std::vector<QString>{QStringLiteral("Error")});
    const QString dir = QString::fromStdString(DirPath().string());
    QCOMPARE(w.Log->Boxes[0].Text,
             QStringLiteral("一時ファイルを作成できませんでした。\n%1\n(cannot write the download "
                            "file %1/tmp.dat: No space left on device)")
                 .arg(dir));
    QCOMPARE(w.Frm->RunStatus, unsigned{kRunFailed});
}

// ---- Start --------------------------------------------------------------------------------

void TFrmMainTest::StartWithoutTickAsksForOne() {
    TTestWindow w(DirPath());
    QVERIFY(w.Show());
    w.TickOnly({});
    w.Frm->btnAction->click();
    QCOMPARE(w.Log->Boxes.size(), std::size_t{1});
    const TMessageBoxRequest& box = w.Log->Boxes[0];
    QCOMPARE(box.Text, QStringLiteral("都道府県は１つ以上を選択してください。"));
    QCOMPARE(box.Title, QStringLiteral("Error"));
    QCOMPARE(box.Icon, QMessageBox::Information);
    QCOMPARE(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(w.Log->Dialogs.empty());
    QVERIFY(w.Idle());
}

void TFrmMainTest::CancelledDialogChangesNothing() {
    TTestWindow w(DirPath());
    QVERIFY(w.Show());
    w.Frm->RunStatus = 2;
    w.Log->SavePath.reset();
    w.Frm->btnAction->click();
    QCOMPARE(w.Log->Dialogs.size(), std::size_t{1});
    QCOMPARE(w.Log->Dialogs[0].Title, QStringLiteral("取得情報の保存先を指定してください"));
    QCOMPARE(w.Log->Dialogs[0].Filter, QStringLiteral("CSVファイル (*.csv)"));
    QCOMPARE(w.Log->Dialogs[0].FileName, QStringLiteral("郵便局一覧.csv"));
    QCOMPARE(w.Frm->OutputPath, QStringLiteral("郵便局一覧.csv"));
    QCOMPARE(w.Frm->RunStatus, 2u);
    QVERIFY(w.Idle());
    QVERIFY(w.Frm->Worker.isNull());
    QVERIFY(w.Log->Boxes.empty());
}

void TFrmMainTest::OutputNameGetsCsvExtension_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no extension") << "list"
                                  << "list.csv";
    QTest::newRow("csv lower") << "list.csv"
                               << "list.csv";
    QTest::newRow("csv mixed case") << "list.CsV"
                                    << "list.CsV";
    QTest::newRow("other extension") << "list.txt"
                                     << "list.txt.csv";
    QTest::newRow("dot in the folder only") << "v1.2/list"
                                            << "v1.2/list.csv";
    QTest::newRow("trailing dot") << "list."
                                  << "list..csv";
}

void TFrmMainTest::OutputNameGetsCsvExtension() {
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    std::filesystem::create_directories(DirPath() / "v1.2");
    auto run = std::make_shared<TScriptedRun>();
    run->Go = true;
    run->Result = kResultNoRows;
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    w.TickOnly({0});
    w.Log->SavePath = Dir->filePath(chosen);
    w.Frm->btnAction->click();
    QTRY_VERIFY(w.Idle());
    QCOMPARE(w.Frm->OutputPath, Dir->filePath(expected));
    std::lock_guard lock(run->SeenMutex);
    QCOMPARE(QString::fromStdString(run->Seen.OutputPath.string()), Dir->filePath(expected));
}

// An existing file is no longer deleted at Start: the run replaces it once it has a row to
// put in its place, so that a run that writes none leaves it as it was.
void TFrmMainTest::ExistingFileIsDeletedBeforeTheRun() {
    const auto out = DirPath() / "out.csv";
    WriteFile(out, "old rows");
    auto run = std::make_shared<TScriptedRun>();
    run->Go = true;
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    QVERIFY(StartScripted(w, run));
    QVERIFY(run->OutputExistedAtStart);
    QTRY_VERIFY(w.Idle());
    // The dialog itself asked about this name: no second question.
    QCOMPARE(w.Log->Titles(), std::vector<QString>{QStringLiteral("処理確認")});
}

void TFrmMainTest::AppendedNameAsksBeforeDeleting_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("no keeps the file") << false;
    QTest::newRow("yes replaces it") << true;
}

void TFrmMainTest::AppendedNameAsksBeforeDeleting() {
    QFETCH(bool, yes);
    const auto existing = DirPath() / "list.csv";
    WriteFile(existing, "precious");
    auto run = std::make_shared<TScriptedRun>();
    run->Go = true;
    run->Result = kResultNoRows;
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    w.TickOnly({0});
    w.Log->SavePath = Dir->filePath(QStringLiteral("list"));
    w.Log->Answers = {yes ? QMessageBox::Yes : QMessageBox::No};
    w.Frm->btnAction->click();
    QVERIFY(!w.Log->Boxes.empty());
    const TMessageBoxRequest& box = w.Log->Boxes[0];
    QCOMPARE(box.Title, QStringLiteral("上書き確認"));
    QCOMPARE(box.Icon, QMessageBox::Question);
    QCOMPARE(box.Buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.DefaultButton, QMessageBox::No);
    QVERIFY(box.Text.contains(QStringLiteral("list.csv")));
    if (yes) {
        QTRY_VERIFY(run->Finished);
        QVERIFY(run->OutputExistedAtStart);
    } else {
        QCOMPARE(ReadFile(existing), std::string("precious"));
        QVERIFY(!run->Started);
        QVERIFY(w.Frm->Worker.isNull());
    }
    QTRY_VERIFY(w.Idle());
}

void TFrmMainTest::UndeletableFileKeepsTheWindowIdle() {
    // A folder of the chosen name cannot be deleted: it stands for a file that cannot be
    // removed (held by another program, or in a folder the user may not change).
    std::filesystem::create_directory(DirPath() / "busy.csv");
    WriteFile(DirPath() / "busy.csv" / "x", "x");
    auto run = std::make_shared<TScriptedRun>();
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    w.TickOnly({0});
    w.Frm->RunStatus = 2;
    w.Log->SavePath = Dir->filePath(QStringLiteral("busy.csv"));
    w.Frm->btnAction->click();
    QCOMPARE(w.Log->Boxes.size(), std::size_t{1});
    QCOMPARE(
        w.Log->Boxes[0].Text,
        QStringLiteral(
            "選択されたファイルが他のアプリケーションで使用中の為\n開くことができませんでした。"));
    QCOMPARE(w.Log->Boxes[0].Title, QStringLiteral("Error"));
    QCOMPARE(w.Log->Boxes[0].Icon, QMessageBox::Information);
    QVERIFY(w.Idle());
    QVERIFY(!run->Started);
    QCOMPARE(w.Frm->RunStatus, 2u);
}

void TFrmMainTest::RunningStateAndBusyCursor() {
    auto run = std::make_shared<TScriptedRun>();
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    QVERIFY(StartScripted(w, run, {0, 2, 4}));
    QVERIFY(!w.Frm->chkArea->isEnabled());
    QVERIFY(!w.Frm->lstArea->isEnabled());
    QVERIFY(!w.Frm->btnAction->isEnabled());
    QVERIFY(w.Frm->btnCancel->isEnabled());
    QVERIFY(w.Frm->prgBar->isVisible());
    QCOMPARE(w.Frm->lblStatus->text(), QStringLiteral("ページ情報を取得中..."));
    QCOMPARE(w.Frm->lblStatus->x() + w.Frm->lblStatus->width(), 299);
    QVERIFY(w.Frm->lblStatus2->text().isEmpty());
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    QCOMPARE(w.Frm->RunStatus, 0u);
    {
        // The ticked items were read at Start, in list order, with their numbers.
        std::lock_guard lock(run->SeenMutex);
        QCOMPARE(run->Seen.Prefectures.size(), std::size_t{3});
        QCOMPARE(run->Seen.Prefectures[1].Number, 3);
        QCOMPARE(run->Seen.TempFileName, DirPath() / "tmp.dat");
        QCOMPARE(run->Seen.BaseUrl, std::string("https://map.japanpost.jp"));
        QCOMPARE(run->Seen.PauseScale, 1.0);
    }
    QTRY_COMPARE(w.Frm->prgBar->maximum(), 3);
    run->Go = true;
    QTRY_VERIFY(w.Idle());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(w.Frm->lblStatus->text().isEmpty());
    QVERIFY(w.Frm->lblStatus2->text().isEmpty());
    QCOMPARE(w.Frm->prgBar->value(), 0);
    QVERIFY(w.Frm->Worker.isNull());
}

// ---- How a run ends -----------------------------------------------------------------------

void TFrmMainTest::CompletionAsksAndOpens_data() {
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("fileGone");
    QTest::newRow("no") << false << false;
    QTest::newRow("yes opens the file") << true << false;
    QTest::newRow("yes with the file gone") << true << true;
}

void TFrmMainTest::CompletionAsksAndOpens() {
    QFETCH(bool, yes);
    QFETCH(bool, fileGone);
    auto run = std::make_shared<TScriptedRun>();
    run->Go = true;
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    w.Log->Answers = {yes ? QMessageBox::Yes : QMessageBox::No};
    w.Log->BeforeAnswer = [&](const TMessageBoxRequest&) {
        if (fileGone) std::filesystem::remove(DirPath() / "out.csv");
    };
    QVERIFY(StartScripted(w, run));
    QTRY_VERIFY(w.Idle());

    std::vector<QString> expected{"sound", "flash", "box:処理確認"};
    if (yes && !fileGone) expected.push_back("open");
    if (yes && fileGone) expected.push_back("box:Error");
    QCOMPARE(w.Log->Events, expected);
    const TMessageBoxRequest& question = w.Log->Boxes[0];
    QCOMPARE(question.Text, kQuestionDone);
    QCOMPARE(question.Icon, QMessageBox::Question);
    QCOMPARE(question.Buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.DefaultButton, QMessageBox::No);
    if (yes && !fileGone) QCOMPARE(w.Log->Opened, std::vector<QString>{w.Frm->OutputPath});
    if (fileGone) {
        QCOMPARE(w.Log->Boxes[1].Text, QStringLiteral("該当するファイルが見つかりませんでした。"));
    }
    QCOMPARE(w.Frm->RunStatus, 0u);
}

void TFrmMainTest::NoRowsAndUnreachableEndWithTheirMessage_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<unsigned>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::newRow("no rows") << kResultNoRows << 1u << kNoneFound << QStringLiteral("検索終了");
    QTest::newRow("unreachable") << kResultUnreachable << 9u
                                 << QStringLiteral(
                                        "サイトへのアクセスができませんでした。\r\n"
                                        "しばらく時間を置いてから再度実行してください。")
                                 << QStringLiteral("Error");
}

void TFrmMainTest::NoRowsAndUnreachableEndWithTheirMessage() {
    QFETCH(int, result);
    QFETCH(unsigned, status);
    QFETCH(QString, text);
    QFETCH(QString, title);
    auto run = std::make_shared<TScriptedRun>();
    run->Go = true;
    run->Result = result;
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    QVERIFY(StartScripted(w, run));
    QTRY_VERIFY(w.Idle());
    QCOMPARE(w.Log->Boxes.size(), std::size_t{1});
    QCOMPARE(w.Log->Boxes[0].Text, text);
    QCOMPARE(w.Log->Boxes[0].Title, title);
    QCOMPARE(w.Log->Boxes[0].Icon, QMessageBox::Information);
    QCOMPARE(w.Log->Boxes[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(w.Frm->RunStatus, status);
}

void TFrmMainTest::EarlyCancelIsNotTakenForTheEnd() {
    // Cancel in the moment after Start, before the run has begun: the worker is already
    // counted as inside its run, so Cancel asks, and No lets the run go on.
    auto run = std::make_shared<TScriptedRun>();
    TTestWindow w(DirPath(), [run](const TRunRequest& r, TRunObserver& o, TWorkerStatus& s,
                                   std::stop_token t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a slow thread start
        run->Execute(r, o, s, t);
    });
    QVERIFY(w.Show());
    w.TickOnly({0});
    w.Log->SavePath = Dir->filePath(QStringLiteral("out.csv"));
    w.Frm->btnAction->click();
    w.Frm->btnCancel->click();  // answered No
    QVERIFY(!run->Started);
    QCOMPARE(w.Log->Titles(), std::vector<QString>{QStringLiteral("中断確認")});
    QCOMPARE(w.Log->Boxes[0].Text, kQuestionStop);
    QCOMPARE(w.Log->Boxes[0].DefaultButton, QMessageBox::Yes);
    QVERIFY(w.Frm->btnCancel->isEnabled());
    run->Go = true;
    QTRY_VERIFY(w.Idle());
    QCOMPARE(w.Log->Titles(), (std::vector<QString>{"中断確認", "処理確認"}));
    QVERIFY(!run->SawStop);
}

void TFrmMainTest::StopQuestionNoLetsTheRunGoOn() {
    auto run = std::make_shared<TScriptedRun>();
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    QVERIFY(StartScripted(w, run));
    w.Log->Answers = {QMessageBox::No};
    w.Frm->btnCancel->click();
    QCOMPARE(w.Frm->RunStatus, 0u);
    QVERIFY(!w.Frm->Worker->StopRequested());
    w.Log->Answers = {QMessageBox::Yes};
    w.Frm->btnCancel->click();
    QCOMPARE(w.Frm->RunStatus, 2u);
    QTRY_VERIFY(w.Idle());
    QVERIFY(run->SawStop);
    // Stopped by the user: no message after the question.
    QCOMPARE(w.Log->Titles(), (std::vector<QString>{"中断確認", "中断確認"}));
}

void TFrmMainTest::CancelTwiceKeepsStartDisabledUntilTheHandshake() {
    auto run = std::make_shared<TScriptedRun>();
    run->IgnoreStop = true;
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    QVERIFY(StartScripted(w, run));
    w.Log->Answers = {QMessageBox::Yes};
    w.Frm->btnCancel->click();
    w.Frm->btnCancel->click();  // a stop is pending: the window gives up waiting
    QVERIFY(w.Frm->Worker.isNull());
    QVERIFY(!w.Frm->btnCancel->isEnabled());
    QVERIFY(w.Frm->lstArea->isEnabled());
    QVERIFY(w.Frm->prgBar->isHidden());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // The earlier worker is still inside its run: no second run may start yet.
    QVERIFY(!w.Frm->btnAction->isEnabled());
    QTest::qWait(100);
    QVERIFY(!w.Frm->btnAction->isEnabled());

    run->Go = true;
    QTRY_VERIFY(w.Frm->btnAction->isEnabled());
    QVERIFY(w.Idle());
    QCOMPARE(w.Frm->RunStatus, 2u);
    QCOMPARE(w.Log->Titles(), std::vector<QString>{QStringLiteral("中断確認")});
}

void TFrmMainTest::WorkerEndingWithoutHandshakeEndsTheRun() {
    auto run = std::make_shared<TScriptedRun>();
    run->SkipFinish = true;
    run->Go = true;
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    QVERIFY(StartScripted(w, run));
    QTRY_VERIFY(w.Idle());
    QVERIFY(w.Frm->Worker.isNull());
    QCOMPARE(w.Log->Titles().front(), QStringLiteral("Error"));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TFrmMainTest::FailingRunEndsWithAnError() {
    auto run = std::make_shared<TScriptedRun>();
    run->Throw = true;
    run->Go = true;
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    QVERIFY(StartScripted(w, run));
    QTRY_VERIFY(w.Idle());
    QCOMPARE(w.Log->Titles(), std::vector<QString>{QStringLiteral("Error")});
    QVERIFY(w.Log->Boxes[0].Text.contains(QStringLiteral("scripted failure")));
    QCOMPARE(w.Frm->RunStatus, unsigned{kRunFailed});
}

void TFrmMainTest::CloseDuringRunNoChangesNothing() {
    auto run = std::make_shared<TScriptedRun>();
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    QVERIFY(StartScripted(w, run));
    w.Log->Answers = {QMessageBox::No};
    QVERIFY(!w.Frm->close());
    QVERIFY(w.Frm->isVisible());
    QCOMPARE(w.Frm->RunStatus, 0u);
    QVERIFY(!w.Frm->Worker->StopRequested());
    QCOMPARE(w.Log->Boxes[0].Text, kQuestionClose);
    QCOMPARE(w.Log->Boxes[0].Title, QStringLiteral("終了確認"));
    QCOMPARE(w.Log->Boxes[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    run->Go = true;
    QTRY_VERIFY(w.Idle());
    QCOMPARE(w.Log->Quits, 0);
}

void TFrmMainTest::CloseDuringRunYesEndsAfterTheWorker() {
    auto run = std::make_shared<TScriptedRun>();
    run->IgnoreStop = true;
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    QVERIFY(StartScripted(w, run, {1, 3}));
    w.Log->Answers = {QMessageBox::Yes};
    QVERIFY(!w.Frm->close());
    QCOMPARE(w.Frm->RunStatus, 6u);
    QVERIFY(w.Frm->Worker->StopRequested());
    // The window stays open and running until the worker has left its run.
    QTest::qWait(100);
    QVERIFY(w.Frm->isVisible());
    QVERIFY(w.Frm->btnCancel->isEnabled());
    QCOMPARE(w.Log->Quits, 0);
    QVERIFY(!std::filesystem::exists(DirPath() / "post.ini"));

    run->Go = true;
    QTRY_COMPARE(w.Log->Quits, 1);
    QCOMPARE(ReadFile(DirPath() / "post.ini"), "[Config]\nArea=0101" + std::string(43, '0') + "\n");
    QCOMPARE(w.Log->Titles(), std::vector<QString>{QStringLiteral("終了確認")});
    QVERIFY(!w.Frm->btnCancel->isEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TFrmMainTest::CloseAfterTheWorkerLeftItsRun() {
    // The close is confirmed just as the worker has left its run (its finish handshake is
    // on its way): status 5 ends the program at once, and the late handshake changes nothing
    // more.
    auto run = std::make_shared<TScriptedRun>();
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    QVERIFY(StartScripted(w, run));
    TAtFinishHandshake atFinish(w.Frm.get(), [&] {
        w.Log->Answers = {QMessageBox::Yes};
        QVERIFY(!w.Frm->close());
        QCOMPARE(w.Frm->RunStatus, 5u);
    });
    w.Frm->Worker->installEventFilter(&atFinish);
    run->Go = true;
    QTRY_VERIFY(run->Finished);
    QVERIFY(atFinish.Done);
    QCOMPARE(w.Frm->RunStatus, 5u);
    QCOMPARE(w.Log->Quits, 1);
    QVERIFY(std::filesystem::exists(DirPath() / "post.ini"));
    QTest::qWait(50);
    QCOMPARE(w.Log->Quits, 1);
    QCOMPARE(w.Log->Titles(), std::vector<QString>{QStringLiteral("終了確認")});
}

void TFrmMainTest::ProgramEndWaitsForAWorkerStillRunning() {
    // Close, then Cancel again while the stop is pending: the program ends at once, and the
    // worker, still inside its run, is waited for before the window goes.
    auto run = std::make_shared<TScriptedRun>();
    run->IgnoreStop = true;
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    QVERIFY(StartScripted(w, run));
    w.Log->Answers = {QMessageBox::Yes};
    QVERIFY(!w.Frm->close());
    w.Frm->btnCancel->click();
    QCOMPARE(w.Log->Quits, 1);
    QVERIFY(std::filesystem::exists(DirPath() / "post.ini"));
    QVERIFY(!run->Finished);
    std::thread release([run] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run->Go = true;
    });
    w.Frm.reset();
    QVERIFY(run->Finished);
    release.join();
}

void TFrmMainTest::ProgramEndWaitIsBounded() {
    auto run = std::make_shared<TScriptedRun>();
    run->IgnoreStop = true;
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    w.Frm->SetExitWait(std::chrono::milliseconds(200));
    QVERIFY(w.Show());
    QVERIFY(StartScripted(w, run));
    QElapsedTimer timer;
    timer.start();
    w.Frm.reset();
    QVERIFY(!run->Finished);
    QVERIFY(timer.elapsed() < 5000);
    // The worker left behind finishes without a window to report to.
    run->Go = true;
    QTRY_VERIFY(run->Finished);
}

// ---- A question still open when the run ends by itself --------------------------------------

void TFrmMainTest::RunEndClosesAnOpenStopQuestion_data() {
    QTest::addColumn<bool>("honourClose");
    QTest::newRow("closed as No before the ending shows") << true;
    // The desktop leaves the box open (the user answers Yes at the very moment): the ending
    // still shows, and the late Yes stops nothing.
    QTest::newRow("a Yes given after the end does nothing") << false;
}

void TFrmMainTest::RunEndClosesAnOpenStopQuestion() {
    QFETCH(bool, honourClose);
    auto run = std::make_shared<TScriptedRun>();
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    QVERIFY(StartScripted(w, run));
    w.Log->Hold = [](const TMessageBoxRequest& box) { return box.Title == "中断確認"; };
    // The run ends by itself while the user reads the stop question.
    w.Log->WhileHeld = [&](const TMessageBoxRequest&) { run->Go = true; };
    w.Log->HonourClose = honourClose;
    std::size_t openUnderCompletion = 99;
    w.Log->BeforeAnswer = [&](const TMessageBoxRequest& box) {
        if (box.Title == "処理確認") openUnderCompletion = w.Log->Held.size();
    };
    if (!honourClose) {
        QObject::connect(w.Frm.get(), &TFrmMain::RunEnded, w.Frm.get(), [&] {
            QTimer::singleShot(0, [&] { w.Log->AnswerHeldBox(QMessageBox::Yes); });
        });
    }
    w.Frm->btnCancel->click();

    QTRY_VERIFY(w.Idle());
    QVERIFY(w.Log->Held.empty());
    QCOMPARE(w.Log->Events, (std::vector<QString>{"box:中断確認", "closed:中断確認", "sound",
                                                  "flash", "box:処理確認"}));
    if (honourClose) QCOMPARE(openUnderCompletion, std::size_t{0});
    QCOMPARE(w.Frm->RunStatus, unsigned{kRunEndedWithRows});
    QVERIFY(!run->SawStop);
    QVERIFY(w.Frm->Worker.isNull());
    QCOMPARE(w.Log->Quits, 0);
}

void TFrmMainTest::RunEndWhileTheCloseQuestionIsOpen_data() {
    QTest::addColumn<bool>("closedBefore");  // a close was confirmed earlier in the run
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("quits");
    QTest::addColumn<unsigned>("status");
    // The ending waits for the answer; a Yes ends the program.
    QTest::newRow("Yes ends the program")
        << false << int{QMessageBox::Yes} << QStringList{"box:終了確認", "quit"} << 1
        << unsigned{kRunClosing};
    QTest::newRow("No shows the ending after it")
        << false << int{QMessageBox::No}
        << QStringList{"box:終了確認", "sound", "flash", "box:処理確認"} << 0
        << unsigned{kRunEndedWithRows};
    // The program ends anyway: the question is closed, and the program ends.
    QTest::newRow("asked again after a confirmed close")
        << true << int{QMessageBox::NoButton}
        << QStringList{"box:終了確認", "box:終了確認", "closed:終了確認", "quit"} << 1
        << unsigned{kRunClosingSent};
}

void TFrmMainTest::RunEndWhileTheCloseQuestionIsOpen() {
    QFETCH(bool, closedBefore);
    QFETCH(int, answer);
    QFETCH(QStringList, events);
    QFETCH(int, quits);
    QFETCH(unsigned, status);
    auto run = std::make_shared<TScriptedRun>();
    run->IgnoreStop = closedBefore;
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    QVERIFY(StartScripted(w, run, {1, 3}));
    if (closedBefore) {
        w.Log->Answers = {QMessageBox::Yes};
        QVERIFY(!w.Frm->close());
        QCOMPARE(w.Frm->RunStatus, unsigned{kRunClosingSent});
    }
    w.Log->Hold = [](const TMessageBoxRequest& box) { return box.Title == "終了確認"; };
    bool answered = false;
    w.Log->WhileHeld = [&](const TMessageBoxRequest&) {
        run->Go = true;
        // The worker has made its finish handshake while the question is open.
        QTRY_VERIFY(run->Finished);
        if (closedBefore) return;
        // Nothing of the ending shows before the answer; the window still looks busy.
        QCOMPARE(w.Log->Events.size(), std::size_t{1});
        QVERIFY(w.Frm->btnCancel->isEnabled());
        answered = w.Log->AnswerHeldBox(static_cast<QMessageBox::StandardButton>(answer));
    };
    QVERIFY(!w.Frm->close());

    QVERIFY(answered || closedBefore);
    QVERIFY(w.Log->Held.empty());
    QCOMPARE(w.Log->Events, std::vector<QString>(events.begin(), events.end()));
    QCOMPARE(w.Log->Quits, quits);
    QCOMPARE(w.Frm->RunStatus, status);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(!w.Frm->btnCancel->isEnabled());
    if (quits > 0) {
        QCOMPARE(ReadFile(DirPath() / "post.ini"),
                 "[Config]\nArea=0101" + std::string(43, '0') + "\n");
    } else {
        QVERIFY(w.Idle());
        QVERIFY(!std::filesystem::exists(DirPath() / "post.ini"));
    }
}

void TFrmMainTest::BoxIgnoresAutoRepeatedKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("answer");  // what a fresh press of the key answers
    QTest::newRow("Return") << int{Qt::Key_Return} << "\r" << int{QMessageBox::No};
    QTest::newRow("Enter") << int{Qt::Key_Enter} << "\r" << int{QMessageBox::No};
    QTest::newRow("Space") << int{Qt::Key_Space} << " " << int{QMessageBox::No};
    QTest::newRow("Escape") << int{Qt::Key_Escape} << "" << int{QMessageBox::No};
    QTest::newRow("Y") << int{Qt::Key_Y} << "y" << int{QMessageBox::Yes};
}

void TFrmMainTest::BoxIgnoresAutoRepeatedKeys() {
    // The real box, as the completion question shows it: a key held down since the save dialog
    // sends auto-repeated presses, which must not answer it.
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(int, answer);
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    TRealDesktop desktop;
    bool stillOpenAfterRepeats = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        QWidget* target = box->focusWidget() ? box->focusWidget() : box;
        const auto code = static_cast<Qt::Key>(key);
        for (int i = 0; i < 3; ++i) {
            QTest::simulateEvent(target, true, code, {}, text, true);
            QTest::simulateEvent(target, false, code, {}, text, true);
        }
        QCoreApplication::processEvents();
        QTest::qWait(200);  // an animated click would end by now
        stillOpenAfterRepeats = box->isVisible();
        QTest::keyClick(target, code, {});
        // A box that did not take the key is closed, so that the test goes on.
        QTimer::singleShot(1000, box, [box] { box->done(QMessageBox::Cancel); });
    });
    const QMessageBox::StandardButton got = desktop.ShowMessageBox(
        &owner, {QStringLiteral("情報の取得が完了しました。\n保存したファイルを開きますか？"),
                 QStringLiteral("処理確認"), QMessageBox::Question,
                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No});
    QVERIFY(stillOpenAfterRepeats);
    QCOMPARE(got, static_cast<QMessageBox::StandardButton>(answer));
}

void TFrmMainTest::RealBoxClosedByTheWindowIsGoneAtOnce() {
    // As when the run ends under the stop question: the window closes the open box, which
    // leaves the screen at once, and shows the next box while the first one's call is still
    // on the stack; that call then returns the answer the window gave.
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    TRealDesktop desktop;
    const TMessageBoxRequest question{QStringLiteral("取得処理を中断します。\nよろしいですか？"),
                                      QStringLiteral("中断確認"), QMessageBox::Question,
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes};
    bool hiddenAtOnce = false;
    QMessageBox::StandardButton inner = QMessageBox::NoButton;
    QTimer::singleShot(0, [&] {
        auto* first = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!first) return;
        desktop.CloseMessageBox(QMessageBox::No);
        hiddenAtOnce = !first->isVisible();
        QTimer::singleShot(0, [&] { desktop.CloseMessageBox(QMessageBox::Ok); });
        inner = desktop.ShowMessageBox(&owner, {QStringLiteral("x"), QStringLiteral("y")});
    });
    QCOMPARE(desktop.ShowMessageBox(&owner, question), QMessageBox::No);
    QVERIFY(hiddenAtOnce);
    QCOMPARE(inner, QMessageBox::Ok);
    desktop.CloseMessageBox(QMessageBox::No);  // none open: nothing happens
}

QTEST_MAIN(TFrmMainTest)
#include "frm_main_test.moc"
