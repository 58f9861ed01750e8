// Runs through the real engine against the local HTTPS test site: how each course of a run
// ends in the window, what the progress display shows on the way, and what the CSV file holds
// afterwards. The test acts at chosen moments from the window's own progress signal, while the
// worker waits for the window, so every course is reached the same way on every run.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "common/charset.h"
#include "tests/site/test_site.h"
#include "window_fixture.h"

using namespace mirrowin;
using namespace mirrowin::test;

namespace {

const std::filesystem::path kPages = MIRROWIN_APP_TEST_PAGES;
constexpr std::size_t kHeaderBytes = 355;  // 353 and CR LF

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The CSV file's lines, each of which must end in CR LF.
std::vector<std::string> CsvLines(const std::filesystem::path& file, bool& allCrLf) {
    const std::string content = ReadFile(file);
    std::vector<std::string> lines;
    allCrLf = content.empty() || content.ends_with("\r\n");
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        if (end == start || content[end - 1] != '\r') allCrLf = false;
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

const QString kTitleError = QStringLiteral("Error");

// The requests of the test site's /_stats.
int RequestsOf(const std::string& stats) {
    const std::size_t at = stats.find("requests ");
    return at == std::string::npos ? -1 : std::stoi(stats.substr(at + 9));
}

// What the window shows at one ShowOfficeProgress: the bar, then both labels.
QString Shown(const TFrmMain& frm) {
    return QStringLiteral("%1/%2 [%3] [%4]")
        .arg(frm.prgBar->value())
        .arg(frm.prgBar->maximum())
        .arg(frm.lblStatus2->text(), frm.lblStatus->text());
}

}  // namespace

class TFrmMainRunTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void RunOverTheSitePagesWritesTheExpectedFile();
    void ListOfSeveralPagesCountsOnAcrossItsPages();
    void ListThatGivesFewerOfficesThanReportedIsNamed();
    void CompletionWithRowsAsksAndOpens_data();
    void CompletionWithRowsAsksAndOpens();
    void ProgressFollowsThePrefectures();
    void NoRowsEndsWithItsMessage();
    void StopByTheUserKeepsTheRows();
    void CloseDuringTheRunEndsTheProgram();
    void CloseAsTheWorkerLeavesEndsTheProgram();
    void CancelTwiceLeavesTheOldWorkerToFinish();
    void ProgramEndAfterCloseAndCancelClosesTheFile();
    void UnreachableSiteEndsWithItsMessage();
    void CsvFileThatCannotBeCreatedIsReported();
    void TempFileThatCannotBeWrittenIsALocalError_data();
    void TempFileThatCannotBeWrittenIsALocalError();
    void FileWithRowsIsGoneOnWithOrStartedAnew_data();
    void FileWithRowsIsGoneOnWithOrStartedAnew();
    void SiteThatStopsAnsweringIsWaitedForThenReported();

  private:
    TTestSite Plain;  // every search finds nothing
    TTestSite Small;  // two offices per prefecture
    TTestSite Big;    // forty offices per prefecture
    std::unique_ptr<QTemporaryDir> Dir;
    std::filesystem::path DirPath() const { return ToPath(Dir->path()); }
    std::filesystem::path Out() const { return DirPath() / "out.csv"; }

    TRunSettings SettingsFor(const TTestSite& site) const {
        TRunSettings settings;
        settings.BaseUrl = site.BaseUrl();
        settings.CaFile = site.CaFile();
        settings.PauseScale = 0;
        return settings;
    }
    std::unique_ptr<TTestWindow> OpenWindow(const TRunSettings& settings) {
        auto w = std::make_unique<TTestWindow>(DirPath(), TRunFunction{}, settings);
        if (!w->Show()) return nullptr;
        w->Log->SavePath = QString::fromStdString(Out().string());
        return w;
    }
};

void TFrmMainRunTest::initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(Plain.Start(kPages));
    QVERIFY(Small.Start(kPages, {"--synthetic", "2"}));
    QVERIFY(Big.Start(kPages, {"--synthetic", "40"}));
}

void TFrmMainRunTest::init() {
    Dir = std::make_unique<QTemporaryDir>();
    QVERIFY(Dir->isValid());
}

void TFrmMainRunTest::cleanup() {
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    Dir.reset();
}

void TFrmMainRunTest::RunOverTheSitePagesWritesTheExpectedFile() {
    // The site's own pages for three prefectures: the window's run gives the file a run of
    // the engine gives, in the prefectures' list order.
    const std::filesystem::path pages = TestPagesDir() / "site";
    TTestSite site;
    QVERIFY(site.Start(pages));
    auto w = OpenWindow(SettingsFor(site));
    QVERIFY(w);
    w->TickOnly({46, 25, 0});
    w->Frm->btnAction->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->Idle(), 60000);
    QCOMPARE(w->Frm->RunStatus(), TRunStatus::EndedWithRows);
    QString expected =
        QString::fromStdString(ReadFile(pages / "expected_hokkaido_kyoto_okinawa.csv.utf8"));
    expected.replace(QStringLiteral("{{BASE}}"), QString::fromStdString(site.BaseUrl()));
    QCOMPARE(QString::fromStdString(NativeToUtf8(ReadFile(Out()))), expected);
}

void TFrmMainRunTest::ListOfSeveralPagesCountsOnAcrossItsPages() {
    // 神奈川県 lists 65 offices on three pages of the paged lists; the window shows the count
    // of the first page and counts on over the others.
    TTestSite site;
    QVERIFY(site.Start(TestPagesDir() / "paging", {"--pages", (TestPagesDir() / "site").string()}));
    auto w = OpenWindow(SettingsFor(site));
    QVERIFY(w);
    w->TickOnly({13});
    QStringList shown;
    QObject::connect(w->Frm.get(), &TFrmMain::OfficeProgressShown,
                     [&] { shown << w->Frm->lblStatus->text(); });
    w->Frm->btnAction->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->Idle(), 60000);
    QCOMPARE(w->Frm->RunStatus(), TRunStatus::EndedWithRows);
    QCOMPARE(shown.size(), 65);
    QCOMPARE(shown.at(29), QStringLiteral("郵便局情報 : 30/65 件"));
    QCOMPARE(shown.at(30), QStringLiteral("郵便局情報 : 31/65 件"));
    QCOMPARE(shown.last(), QStringLiteral("郵便局情報 : 65/65 件"));
    bool allCrLf = false;
    QCOMPARE(CsvLines(Out(), allCrLf).size(), std::size_t{66});
    QVERIFY(allCrLf);
}

void TFrmMainRunTest::ListThatGivesFewerOfficesThanReportedIsNamed() {
    // 大阪府 reports 4 offices and lists 2: its next page's link leads to another host.
    TTestSite site;
    QVERIFY(site.Start(TestPagesDir() / "paging", {"--pages", (TestPagesDir() / "site").string()}));
    auto w = OpenWindow(SettingsFor(site));
    QVERIFY(w);
    w->TickOnly({13, 26});
    w->Frm->btnAction->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->Idle(), 60000);
    QCOMPARE(w->Frm->RunStatus(), TRunStatus::EndedWithRows);
    QCOMPARE(w->Log->Titles(), std::vector<QString>{QStringLiteral("処理確認")});
    QCOMPARE(
        w->Log->Boxes[0].Text,
        QStringLiteral("情報の取得が完了しました。\nただし、次の情報は取得できませんでした。\n\n"
                       "大阪府 : サイトの件数 4 件 / 処理 2 件（次のページへのリンクがサイト"
                       "の一覧の外を指していました）\n\n保存したファイルを開きますか？"));
    QCOMPARE(w->Log->Boxes[0].DefaultButton, QMessageBox::No);
    bool allCrLf = false;
    QCOMPARE(CsvLines(Out(), allCrLf).size(), std::size_t{1 + 65 + 2});
}

void TFrmMainRunTest::CompletionWithRowsAsksAndOpens_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes opens the file") << true;
    QTest::newRow("no leaves it") << false;
}

void TFrmMainRunTest::CompletionWithRowsAsksAndOpens() {
    QFETCH(bool, yes);
    auto w = OpenWindow(SettingsFor(Small));
    QVERIFY(w);
    w->TickOnly({0, 1});
    w->Log->Answers = {yes ? QMessageBox::Yes : QMessageBox::No};
    // The file is complete and closed when the question is asked.
    std::vector<std::string> linesAtQuestion;
    bool crLfAtQuestion = false;
    w->Log->BeforeAnswer = [&](const TMessageBoxRequest&) {
        linesAtQuestion = CsvLines(Out(), crLfAtQuestion);
    };
    w->Frm->btnAction->click();
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    QTRY_VERIFY_WITH_TIMEOUT(w->Idle(), 30000);

    QCOMPARE(w->Frm->RunStatus(), TRunStatus::EndedWithRows);
    std::vector<QString> expected{"sound", "flash", "box:処理確認"};
    if (yes) expected.push_back("open");
    QCOMPARE(w->Log->Events, expected);
    QCOMPARE(w->Log->Boxes[0].DefaultButton, QMessageBox::No);
    QCOMPARE(w->Log->Opened,
             yes ? std::vector<QString>{w->Frm->OutputPath()} : std::vector<QString>{});
    QCOMPARE(linesAtQuestion.size(), std::size_t{5});  // the header and 2 + 2 rows
    QVERIFY(crLfAtQuestion);
    QVERIFY(!std::filesystem::exists(w->Frm->TempFilePath()));
    QCOMPARE(w->Frm->Status->WorkerResult.load(), kResultRows);
    QVERIFY(w->Frm->lblStatus->text().isEmpty());
    QVERIFY(w->Frm->lblStatus2->text().isEmpty());
}

void TFrmMainRunTest::ProgressFollowsThePrefectures() {
    auto w = OpenWindow(SettingsFor(Small));
    QVERIFY(w);
    w->TickOnly({0, 1, 46});
    QStringList shown;
    QObject::connect(w->Frm.get(), &TFrmMain::OfficeProgressShown, [&] {
        shown << Shown(*w->Frm);
        // Both labels keep their right edge as their text changes.
        QCOMPARE(w->Frm->lblStatus->x() + w->Frm->lblStatus->width(), 299);
        QCOMPARE(w->Frm->lblStatus2->x() + w->Frm->lblStatus2->width(), 299);
    });
    w->Frm->btnAction->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->Idle(), 30000);
    // The share of the work done, full only once the run has ended.
    const QStringList expected{
        "500/3000 [北海道取得中...] [郵便局情報 : 1/2 件]",
        "1000/3000 [北海道取得中...] [郵便局情報 : 2/2 件]",
        "1500/3000 [青森県取得中...] [郵便局情報 : 1/2 件]",
        "2000/3000 [青森県取得中...] [郵便局情報 : 2/2 件]",
        "2500/3000 [沖縄県取得中...] [郵便局情報 : 1/2 件]",
        "2999/3000 [沖縄県取得中...] [郵便局情報 : 2/2 件]",
    };
    QCOMPARE(shown, expected);
}

void TFrmMainRunTest::NoRowsEndsWithItsMessage() {
    auto w = OpenWindow(SettingsFor(Plain));
    QVERIFY(w);
    w->TickOnly({0, 12});
    QStringList shown;
    QObject::connect(w->Frm.get(), &TFrmMain::OfficeProgressShown,
                     [&] { shown << Shown(*w->Frm); });
    w->Frm->btnAction->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->Idle(), 30000);
    QCOMPARE(w->Frm->RunStatus(), TRunStatus::NoRows);
    QCOMPARE(w->Log->Titles(), std::vector<QString>{QStringLiteral("検索終了")});
    QCOMPARE(w->Log->Boxes[0].Text, QStringLiteral("該当する情報は見つかりませんでした。"));
    // A prefecture without offices shows 0/0 once, and the run goes on.
    const QStringList expected{"1000/2000 [北海道取得中...] [郵便局情報 : 0/0 件]",
                               "1999/2000 [東京都取得中...] [郵便局情報 : 0/0 件]"};
    QCOMPARE(shown, expected);
    QCOMPARE(std::filesystem::file_size(Out()), kHeaderBytes);
}

void TFrmMainRunTest::StopByTheUserKeepsTheRows() {
    auto w = OpenWindow(SettingsFor(Big));
    QVERIFY(w);
    w->TickOnly({0, 1, 2});
    QObject::connect(w->Frm.get(), &TFrmMain::OfficeProgressShown, [&](int done, int) {
        if (done != 3 || w->Frm->RunStatus() != TRunStatus::Active) return;
        w->Log->Answers = {QMessageBox::Yes};
        w->Frm->btnCancel->click();
    });
    w->Frm->btnAction->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->Idle(), 30000);
    QCOMPARE(w->Frm->RunStatus(), TRunStatus::Stopped);
    // Stopped by the user: the stop question and nothing after it.
    QCOMPARE(w->Log->Titles(), std::vector<QString>{QStringLiteral("中断確認")});
    QVERIFY(w->Log->Events.size() == 1);
    bool crLf = false;
    const std::vector<std::string> lines = CsvLines(Out(), crLf);
    QVERIFY(crLf);
    QCOMPARE(lines.size(), std::size_t{1 + 3});  // the header and the rows written so far
    QVERIFY(!std::filesystem::exists(w->Frm->TempFilePath()));
}

void TFrmMainRunTest::CloseDuringTheRunEndsTheProgram() {
    auto w = OpenWindow(SettingsFor(Big));
    QVERIFY(w);
    w->TickOnly({3, 4});
    QObject::connect(w->Frm.get(), &TFrmMain::OfficeProgressShown, [&](int done, int) {
        if (done != 2 || w->Frm->RunStatus() != TRunStatus::Active) return;
        w->Log->Answers = {QMessageBox::Yes};
        QVERIFY(!w->Frm->close());
        QCOMPARE(w->Frm->RunStatus(), TRunStatus::ClosingSent);
        QVERIFY(w->Frm->isVisible());
        QVERIFY(w->Frm->btnCancel->isEnabled());
    });
    w->Frm->btnAction->click();
    QTRY_COMPARE_WITH_TIMEOUT(w->Log->Quits, 1, 30000);
    QCOMPARE(w->Log->Titles(), std::vector<QString>{QStringLiteral("終了確認")});
    QCOMPARE(ReadFile(DirPath() / "post.ini"),
             "[Config]\nArea=00011" + std::string(42, '0') + "\n");
    bool crLf = false;
    QCOMPARE(CsvLines(Out(), crLf).size(), std::size_t{1 + 2});
    QVERIFY(crLf);
}

void TFrmMainRunTest::CloseAsTheWorkerLeavesEndsTheProgram() {
    auto w = OpenWindow(SettingsFor(Small));
    QVERIFY(w);
    w->TickOnly({0});
    w->Frm->btnAction->click();
    QVERIFY(w->Frm->Worker());
    TAtFinishHandshake atFinish(w->Frm.get(), [&] {
        w->Log->Answers = {QMessageBox::Yes};
        QVERIFY(!w->Frm->close());
    });
    w->Frm->Worker()->installEventFilter(&atFinish);
    QTRY_COMPARE_WITH_TIMEOUT(w->Log->Quits, 1, 30000);
    QVERIFY(atFinish.Done);
    QCOMPARE(w->Frm->RunStatus(), TRunStatus::Closing);
    QTRY_VERIFY(!w->Frm->Worker());
    QTest::qWait(50);
    // The handshake that followed the close neither asked nor ended anything again.
    QCOMPARE(w->Log->Quits, 1);
    QCOMPARE(w->Log->Titles(), std::vector<QString>{QStringLiteral("終了確認")});
    QVERIFY(std::filesystem::exists(DirPath() / "post.ini"));
}

void TFrmMainRunTest::CancelTwiceLeavesTheOldWorkerToFinish() {
    auto w = OpenWindow(SettingsFor(Big));
    QVERIFY(w);
    w->TickOnly({0, 1});
    std::vector<TRunStatus> ended;
    QObject::connect(w->Frm.get(), &TFrmMain::RunEnded, [&](TRunStatus s) { ended.push_back(s); });
    bool checked = false;
    QObject::connect(w->Frm.get(), &TFrmMain::OfficeProgressShown, [&](int done, int) {
        if (done != 3 || w->Frm->RunStatus() != TRunStatus::Active) return;
        w->Log->Answers = {QMessageBox::Yes};
        w->Frm->btnCancel->click();
        w->Frm->btnCancel->click();  // the worker is still inside its run (it waits here)
        QCOMPARE(ended, std::vector<TRunStatus>{TRunStatus::Stopped});
        QVERIFY(!w->Frm->Worker());
        QVERIFY(!w->Frm->btnCancel->isEnabled());
        QVERIFY(w->Frm->prgBar->isHidden());
        QVERIFY(!w->Frm->btnAction->isEnabled());
        checked = true;
    });
    w->Frm->btnAction->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->Frm->btnAction->isEnabled(), 30000);
    QVERIFY(checked);
    // The old worker's own handshake reset the idle window once more.
    QCOMPARE(ended, (std::vector<TRunStatus>{TRunStatus::Stopped, TRunStatus::Stopped}));
    QVERIFY(w->Idle());
    QCOMPARE(w->Log->Titles(), std::vector<QString>{QStringLiteral("中断確認")});
    bool crLf = false;
    QCOMPARE(CsvLines(Out(), crLf).size(), std::size_t{1 + 3});
    QVERIFY(crLf);

    // A new run can start now and ends as usual.
    w->Log->SavePath = QString::fromStdString((DirPath() / "second.csv").string());
    QObject::disconnect(w->Frm.get(), &TFrmMain::OfficeProgressShown, nullptr, nullptr);
    w->TickOnly({46});
    QTRY_VERIFY(!w->Frm->Worker());
    w->Frm->btnAction->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->Idle(), 60000);
    QCOMPARE(w->Frm->RunStatus(), TRunStatus::EndedWithRows);
    QCOMPARE(CsvLines(DirPath() / "second.csv", crLf).size(), std::size_t{1 + 40});
}

void TFrmMainRunTest::ProgramEndAfterCloseAndCancelClosesTheFile() {
    auto w = OpenWindow(SettingsFor(Big));
    QVERIFY(w);
    w->TickOnly({0, 1});
    QObject::connect(w->Frm.get(), &TFrmMain::OfficeProgressShown, [&](int done, int) {
        if (done != 3 || w->Frm->RunStatus() != TRunStatus::Active) return;
        w->Log->Answers = {QMessageBox::Yes};
        QVERIFY(!w->Frm->close());
        w->Frm->btnCancel->click();  // status 6 with the worker inside: the program ends now
        QCOMPARE(w->Log->Quits, 1);
    });
    w->Frm->btnAction->click();
    QTRY_COMPARE_WITH_TIMEOUT(w->Log->Quits, 1, 30000);
    // The window goes as the program ends; the worker is stopped and waited for first.
    w->Frm.reset();
    bool crLf = false;
    QCOMPARE(CsvLines(Out(), crLf).size(), std::size_t{1 + 3});
    QVERIFY(crLf);
    QVERIFY(!std::filesystem::exists(DirPath() / "tmp.dat"));
    QVERIFY(std::filesystem::exists(DirPath() / "post.ini"));
}

void TFrmMainRunTest::UnreachableSiteEndsWithItsMessage() {
    TRunSettings settings = SettingsFor(Plain);
    settings.BaseUrl = "https://127.0.0.1:" + std::to_string(ClosedPort());
    auto w = OpenWindow(settings);
    QVERIFY(w);
    w->TickOnly({0, 1});
    w->Frm->btnAction->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->Idle(), 30000);
    QCOMPARE(w->Frm->RunStatus(), TRunStatus::Unreachable);
    QCOMPARE(w->Log->Titles(), std::vector<QString>{QStringLiteral("Error")});
    QCOMPARE(w->Log->Boxes[0].Text,
             QStringLiteral("サイトへのアクセスができませんでした。\r\n"
                            "しばらく時間を置いてから再度実行してください。"));
}

void TFrmMainRunTest::CsvFileThatCannotBeCreatedIsReported() {
    auto w = OpenWindow(SettingsFor(Small));
    QVERIFY(w);
    w->TickOnly({0});
    w->Log->SavePath = QString::fromStdString((DirPath() / "gone" / "out.csv").string());
    w->Frm->btnAction->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->Idle(), 30000);
    // A clear message instead of the completion question or the no-information notice.
    QCOMPARE(w->Log->Titles(), std::vector<QString>{QStringLiteral("Error")});
    QVERIFY(w->Log->Boxes[0].Text.contains(QStringLiteral("作成できませんでした")));
    QVERIFY(w->Log->Boxes[0].Text.contains(w->Frm->OutputPath()));
    QVERIFY(w->Log->Events.size() == 1);
    QCOMPARE(w->Frm->RunStatus(), TRunStatus::Failed);
}

void TFrmMainRunTest::TempFileThatCannotBeWrittenIsALocalError_data() {
    QTest::addColumn<bool>("siteUp");
    QTest::newRow("the site answers") << true;
    // Nothing is sent before the temporary file is open: the site is never asked, so it is
    // not blamed either.
    QTest::newRow("nothing listens") << false;
}

void TFrmMainRunTest::TempFileThatCannotBeWrittenIsALocalError() {
    QFETCH(bool, siteUp);
    // tmp.dat is a folder that is not empty, which no file can replace, whoever runs the test.
    std::filesystem::create_directory(DirPath() / "tmp.dat");
    WriteFile(DirPath() / "tmp.dat" / "kept", "x");
    TRunSettings settings = SettingsFor(Small);
    if (!siteUp) settings.BaseUrl = "https://127.0.0.1:" + std::to_string(ClosedPort());
    auto w = OpenWindow(settings);
    QVERIFY(w);
    w->TickOnly({0, 1});
    w->Frm->btnAction->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->Idle(), 30000);
    QCOMPARE(w->Log->Titles(), std::vector<QString>{QStringLiteral("Error")});
    const QString text = w->Log->Boxes[0].Text;
    QVERIFY2(text.startsWith(QStringLiteral("一時ファイルを作成できませんでした。\n") +
                             QString::fromStdString(DirPath().string()) + QStringLiteral("\n(")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("tmp.dat: Is a directory)")), qPrintable(text));
    QCOMPARE(w->Frm->RunStatus(), TRunStatus::Failed);
    // The run ended at its first page: the CSV file holds its header only.
    QCOMPARE(std::filesystem::file_size(Out()), kHeaderBytes);
}

void TFrmMainRunTest::FileWithRowsIsGoneOnWithOrStartedAnew_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("yes goes on with the file") << int{QMessageBox::Yes};
    QTest::newRow("no starts it anew") << int{QMessageBox::No};
    QTest::newRow("cancel (Escape) backs out") << int{QMessageBox::Cancel};
}

// A file chosen that holds the rows of an earlier run: after the dialog, the window asks
// whether to go on with it. Yes keeps its complete rows and fetches no office again; No
// replaces it; Cancel, as Escape and the title bar's close button answer, starts nothing.
void TFrmMainRunTest::FileWithRowsIsGoneOnWithOrStartedAnew() {
    QFETCH(int, answer);
    const bool goOn = answer == QMessageBox::Yes;
    const bool cancel = answer == QMessageBox::Cancel;
    // The site's own office page, which fills the rows: a row of a failed fetch would be
    // fetched again.
    TTestSite site;
    QVERIFY(site.Start(TestPagesDir() / "site", {"--synthetic", "3"}));
    auto w = OpenWindow(SettingsFor(site));
    QVERIFY(w);
    w->TickOnly({0});
    w->Frm->btnAction->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->Idle(), 30000);
    const std::string earlier = ReadFile(Out());
    const std::string requestsBefore = site.Get("/_stats");

    w->Log->Boxes.clear();
    w->Log->Answers = {static_cast<QMessageBox::StandardButton>(answer), QMessageBox::No};
    w->Frm->btnAction->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->Idle(), 30000);
    std::vector<QString> titles{QStringLiteral("再開確認")};
    if (!cancel) titles.push_back(QStringLiteral("処理確認"));
    QCOMPARE(w->Log->Titles(), titles);
    QVERIFY(w->Log->Boxes[0].Text.startsWith(
        QStringLiteral("前回の取得結果が残っています。\n続きから取得しますか？\n")));
    QCOMPARE(w->Log->Boxes[0].Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(w->Log->Boxes[0].DefaultButton, QMessageBox::Yes);
    // The same rows in every case; going on asks the site for the list alone, backing out
    // asks it nothing.
    QCOMPARE(ReadFile(Out()), earlier);
    const int before = RequestsOf(requestsBefore);
    QCOMPARE(RequestsOf(site.Get("/_stats")), cancel ? before : goOn ? before + 1 : 2 * before);
    if (cancel) return;
    QCOMPARE(w->Frm->RunStatus(), TRunStatus::EndedWithRows);
}

// After the list and one office the site goes away for good: the window says it waits, then,
// the waits over (one minute in all, at a hundredth), ends the run with its box; the complete
// row is kept.
void TFrmMainRunTest::SiteThatStopsAnsweringIsWaitedForThenReported() {
    TTestSite site;
    QVERIFY(site.Start(kPages, {"--synthetic", "10", "--outage", "3:600"}));
    TRunSettings settings = SettingsFor(site);
    settings.PauseScale = 0.01;
    settings.OutageLimit = std::chrono::minutes(1);
    auto w = OpenWindow(settings);
    QVERIFY(w);
    w->TickOnly({0});
    QStringList waiting;
    QObject::connect(w->Frm.get(), &TFrmMain::SiteWaitShown,
                     [&] { waiting << w->Frm->lblStatus2->text(); });
    w->Frm->btnAction->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->Idle(), 60000);
    QVERIFY(!waiting.isEmpty());
    QCOMPARE(waiting.first(), QStringLiteral("サイト応答待ち..."));
    QCOMPARE(w->Log->Titles(), std::vector<QString>{kTitleError});
    QCOMPARE(w->Log->Boxes[0].Text,
             QStringLiteral("サイトが応答しなくなったため、取得を中断しました。\n"
                            "同じファイルを指定して再度実行すると、続きから取得します。"));
    // The offices fetched before the site went away, and none of those held back.
    bool allCrLf = false;
    const std::vector<std::string> lines = CsvLines(Out(), allCrLf);
    QVERIFY(allCrLf);
    QVERIFY(lines.size() >= 2 && lines.size() < 11);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        QVERIFY(lines[i].find("\"syn" + std::to_string(i) + "\"") == 0);
    }
}

QTEST_MAIN(TFrmMainRunTest)
#include "frm_main_run_test.moc"
