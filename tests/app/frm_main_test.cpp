// The Qt window without the engine: that it shows what its controller says (the layout, the
// labels, the focus, the boxes), the select-all box and the list as Qt drives them, where its
// files are, and its worker thread with a scripted stand-in for the run, so that every moment
// of the handshake can be held still. The rules themselves are tested on a fake view
// (main_controller_test.cpp).

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/window_layout.h"
#include "window_fixture.h"
#include "worker/prefectures.h"

using namespace mirrowin;
using namespace mirrowin::test;

namespace {

const QString kQuestionDone =
    QStringLiteral("情報の取得が完了しました。\n保存したファイルを開きますか？");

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
    void LabelsStayWholeUpToFiveDigits();
    void NoTaskbarProgressWithoutSessionBus();

    // The select-all box and the list.
    void SelectAllBoxTicksAndUnticksEveryItem();
    void SettingTheBoxToItsOwnStateRunsNothing();
    void UserTickKeepsTheBoxTrue_data();
    void UserTickKeepsTheBoxTrue();
    void TickFromCodeRaisesNoTickEvent();

    // The remembered selection.
    void ViewShowsTheLoadedSelection_data();
    void ViewShowsTheLoadedSelection();
    void CloseSavesTheSelection();
    void NoPlaceForTheSelectionSkipsTheSave();

    // Where the files are.
    void FilesFollowTheMode_data();
    void FilesFollowTheMode();
    void TempFolderThatCannotBeMadeKeepsTheRunFromStarting_data();
    void TempFolderThatCannotBeMadeKeepsTheRunFromStarting();

    // A run.
    void RunningStateAndBusyCursor();
    void FocusReturnsToTheListAfterARun();
    void CompletionQuestionTellsWhatTheRunMissed_data();
    void CompletionQuestionTellsWhatTheRunMissed();
    void WorkerEndingWithoutHandshakeEndsTheRun();
    void FailingRunEndsWithAnError();
    void ProgramEndWaitsForAWorkerStillRunning();
    void ProgramEndWaitIsBounded();

    // The real boxes.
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
    // Narrower than designed, so that the count label stays whole up to five digits.
    QTest::newRow("lstArea") << "lstArea" << QRect(8, 30, 120, 197);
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
    QCOMPARE(w.Frm->RunStatus(), TRunStatus::Active);
    QVERIFY(!w.Frm->Status->WorkerRunning);
    QCOMPARE(w.Frm->Status->WorkerResult.load(), 0);
    QVERIFY(w.Frm->OutputPath().isEmpty());
    QVERIFY(!w.Frm->Worker());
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

void TFrmMainTest::LabelsStayWholeUpToFiveDigits() {
    // The widest count and the longest prefecture name, clear of the list and whole.
    if (!QFontDatabase::hasFamily(QStringLiteral("IPAPGothic"))) {
        QSKIP("the layout is made for IPAPGothic's metrics (fonts-ipafont-gothic)");
    }
    auto run = std::make_shared<TScriptedRun>();
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    QVERIFY(StartScripted(w, run, {13}));
    TRunProgress progress;
    progress.TotalAreas = 1;
    progress.PrefectureIndex = 1;
    progress.AreaName = PrefectureNames()[13];  // 神奈川県
    progress.HitCount = progress.DoneCount = 99999;
    w.Frm->ShowOfficeProgress(w.Frm->Worker(), progress);
    QCOMPARE(w.Frm->lblStatus->text(), QStringLiteral("郵便局情報 : 99999/99999 件"));
    QVERIFY(LabelLeftLimit() > w.Frm->lstArea->x() + w.Frm->lstArea->width());
    for (QLabel* label : {w.Frm->lblStatus, w.Frm->lblStatus2}) {
        QCOMPARE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()));
        QCOMPARE(label->x() + label->width(), 299);
        QVERIFY2(label->x() >= LabelLeftLimit(), qPrintable(label->text()));
    }
    run->Go = true;
    QTRY_VERIFY(w.Idle());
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

void TFrmMainTest::ViewShowsTheLoadedSelection_data() {
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("ticked");  // -1: all 47
    QTest::addColumn<int>("current");
    QTest::newRow("first start, no file") << false << QByteArray() << -1 << 0;
    QTest::newRow("third only") << true << QByteArray("[Config]\nArea=001" + QByteArray(44, '0'))
                                << 2 << 2;
}

void TFrmMainTest::ViewShowsTheLoadedSelection() {
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, content);
    QFETCH(int, ticked);
    QFETCH(int, current);
    if (fileExists) WriteFile(DirPath() / "post.ini", content.toStdString());
    TTestWindow w(DirPath());
    QVERIFY(w.Show());
    QCOMPARE(w.Ticked().size(), ticked < 0 ? std::size_t{47} : std::size_t{1});
    QCOMPARE(w.Frm->chkArea->isChecked(), ticked < 0);
    QCOMPARE(w.Frm->lstArea->currentRow(), current);
    QVERIFY(w.Frm->lstArea->item(current)->isSelected());
    // The ticked box hands the focus to the list.
    if (ticked < 0) QCOMPARE(QApplication::focusWidget(), w.Frm->lstArea);
}

void TFrmMainTest::CloseSavesTheSelection() {
    TTestWindow w(DirPath());
    QVERIFY(w.Show());
    w.TickOnly({0, 12, 46});
    QVERIFY(w.Frm->close());
    QCOMPARE(ReadFile(DirPath() / "post.ini"),
             "[Config]\nArea=1000000000001" + std::string(33, '0') + "1\n");
    QVERIFY(w.Log->Boxes.empty());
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
    QVERIFY(!w.Frm->Worker());
    QVERIFY(w.Frm->TempFilePath().empty());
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
    QCOMPARE(w.Frm->RunStatus(), TRunStatus::Active);
    {
        // The ticked items were read at Start, in list order, with their numbers.
        std::lock_guard lock(run->SeenMutex);
        QCOMPARE(run->Seen.Prefectures.size(), std::size_t{3});
        QCOMPARE(run->Seen.Prefectures[1].Number, 3);
        QCOMPARE(run->Seen.TempFileName, DirPath() / "tmp.dat");
        QCOMPARE(run->Seen.BaseUrl, std::string("https://map.japanpost.jp"));
        QCOMPARE(run->Seen.PauseScale, 1.0);
    }
    QTRY_COMPARE(w.Frm->prgBar->maximum(), 3 * kProgressPerPrefecture);
    run->Go = true;
    QTRY_VERIFY(w.Idle());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(w.Frm->lblStatus->text().isEmpty());
    QVERIFY(w.Frm->lblStatus2->text().isEmpty());
    QCOMPARE(w.Frm->prgBar->value(), 0);
    QVERIFY(!w.Frm->Worker());
}

// The user's steps, by keys: only 大阪府 ticked, Alt+R, a file, the run to its end, Escape on
// the completion question; then Space. The focus is back on the list, visibly, and Space ticks
// the list's current item, not the select-all box.
void TFrmMainTest::FocusReturnsToTheListAfterARun() {
    WriteFile(DirPath() / "post.ini", "[Config]\nArea=" + std::string(26, '0') + "1\n");
    auto run = std::make_shared<TScriptedRun>();
    run->Go = true;
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    QCOMPARE(w.Frm->lstArea->currentRow(), 26);
    QCOMPARE(QApplication::focusWidget(), w.Frm->lstArea);
    w.Log->SavePath = QString::fromStdString((DirPath() / "out.csv").string());
    QTest::keyClick(w.Frm.get(), Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(run->Finished);
    QTRY_VERIFY(w.Idle());
    QCOMPARE(w.Log->Titles(), std::vector<QString>{QStringLiteral("処理確認")});
    QCOMPARE(QApplication::focusWidget(), w.Frm->lstArea);
    QVERIFY(w.Frm->testAttribute(Qt::WA_KeyboardFocusChange));
    QTest::keyClick(w.Frm->lstArea, Qt::Key_Space);
    QVERIFY(w.Ticked().empty());
    QVERIFY(!w.Frm->chkArea->isChecked());
}

void TFrmMainTest::CompletionQuestionTellsWhatTheRunMissed_data() {
    QTest::addColumn<bool>("missed");
    QTest::newRow("nothing missed: the question as it is") << false;
    QTest::newRow("a list that gave fewer offices than reported") << true;
}

void TFrmMainTest::CompletionQuestionTellsWhatTheRunMissed() {
    QFETCH(bool, missed);
    auto run = std::make_shared<TScriptedRun>();
    run->Go = true;
    if (missed) {
        TPrefectureReport osaka;
        osaka.Number = 27;
        osaka.Name = PrefectureNames()[26];
        osaka.Reported = 4;
        osaka.Handled = 2;
        osaka.ListPages = 1;
        osaka.End = TListEnd::NextPageOffSite;
        run->Outcome.Prefectures = {osaka};
    }
    run->Outcome.RowsWritten = 2;
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    QVERIFY(StartScripted(w, run, {26}));
    QTRY_VERIFY(w.Idle());
    QCOMPARE(w.Log->Events, (std::vector<QString>{"sound", "flash", "box:処理確認"}));
    const TMessageBoxRequest& question = w.Log->Boxes[0];
    QCOMPARE(question.Icon, QMessageBox::Question);
    QCOMPARE(question.Buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.DefaultButton, QMessageBox::No);
    if (!missed) {
        QCOMPARE(question.Text, kQuestionDone);
        return;
    }
    QCOMPARE(
        question.Text,
        QStringLiteral("情報の取得が完了しました。\nただし、次の情報は取得できませんでした。\n\n"
                       "大阪府 : サイトの件数 4 件 / 処理 2 件（次のページへのリンクがサイト"
                       "の一覧の外を指していました）\n\n保存したファイルを開きますか？"));
}

void TFrmMainTest::WorkerEndingWithoutHandshakeEndsTheRun() {
    auto run = std::make_shared<TScriptedRun>();
    run->SkipFinish = true;
    run->Go = true;
    TTestWindow w(DirPath(), TScriptedRun::Function(run));
    QVERIFY(w.Show());
    QVERIFY(StartScripted(w, run));
    QTRY_VERIFY(w.Idle());
    QVERIFY(!w.Frm->Worker());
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
    QCOMPARE(w.Frm->RunStatus(), TRunStatus::Failed);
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
