// Qt's own words in the window in Japanese: the boxes' buttons and the save dialog, with the
// translation the program installs, whatever the test's locale; the dialog asks nothing about
// an existing file, and Escape answers a question that can be cancelled with Cancel.

#include "app/qt_japanese.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "app/desktop.h"

using namespace mirrowin;

// Qt Test runs initTestCase before the other private slots, so each box and dialog below is built
// with the Japanese translation already installed.
class TQtJapaneseTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void BoxButtonsSpeakJapanese_data();
    void BoxButtonsSpeakJapanese();
    void SaveDialogSpeaksJapaneseAndAsksNothingAboutAFileThere();
};

void TQtJapaneseTest::initTestCase() {
    // If the translation is missing, the suite stops here with a named cause rather than failing
    // later on English button words.
    QVERIFY2(InstallJapaneseTranslation(*QCoreApplication::instance()),
             "Qt's Japanese translation (qt6-translations-l10n) is not installed");
}

// The expected answer is No when the box has no Cancel, and Cancel whenever it has one, whether
// Escape or the title bar's close button dismisses it.
void TQtJapaneseTest::BoxButtonsSpeakJapanese_data() {
    QTest::addColumn<bool>("cancel");  // the question may be cancelled
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<bool>("byClose");  // closed by the title bar's button rather than Escape
    QTest::addColumn<int>("escape");    // what that answers
    QTest::newRow("Yes/No") << false << QStringList{"はい", "いいえ"} << false
                            << int{QMessageBox::No};
    QTest::newRow("Yes/No/Cancel, Escape")
        << true << QStringList{"はい", "いいえ", "キャンセル"} << false << int{QMessageBox::Cancel};
    QTest::newRow("Yes/No/Cancel, closed")
        << true << QStringList{"はい", "いいえ", "キャンセル"} << true << int{QMessageBox::Cancel};
}

void TQtJapaneseTest::BoxButtonsSpeakJapanese() {
    QFETCH(bool, cancel);
    QFETCH(QStringList, buttons);
    QFETCH(bool, byClose);
    QFETCH(int, escape);
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    TRealDesktop desktop;
    QStringList shown;
    // ShowMessageBox blocks in the box's own event loop, so this zero-delay timer fires only once
    // the box is the active modal widget; if no box is found, nothing is recorded and the counts
    // below fail.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton* button : box->buttons()) shown << button->text();
        if (byClose) {
            box->close();
        } else {
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    QMessageBox::StandardButtons standard = QMessageBox::Yes | QMessageBox::No;
    if (cancel) standard |= QMessageBox::Cancel;
    const QMessageBox::StandardButton answer = desktop.ShowMessageBox(
        &owner, {QStringLiteral("前回の取得結果が残っています。"), QStringLiteral("再開確認"),
                 QMessageBox::Question, standard, QMessageBox::Yes});
    QCOMPARE(answer, static_cast<QMessageBox::StandardButton>(escape));
    QCOMPARE(shown.size(), buttons.size());
    for (const QString& word : buttons) {
        // filter() matches substrings, so each expected word must occur in exactly one button's
        // text, while extra characters around it are allowed.
        QVERIFY2(shown.filter(word).size() == 1, qPrintable(shown.join(QLatin1Char('|'))));
    }
}

void TQtJapaneseTest::SaveDialogSpeaksJapaneseAndAsksNothingAboutAFileThere() {
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("out.csv"));
    // An existing file at the chosen name is what would make a dialog that confirms overwrites
    // open a question box.
    std::ofstream(existing.toStdString()) << "rows";
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    TRealDesktop desktop;
    QStringList words;
    bool confirmsOverwrite = true;
    bool native = true;
    int boxesSeen = 0;
    // A box the dialog would open on top of itself is counted and closed.
    QTimer guard;
    // The guard polls every 50 ms and rejects any question box, so an overwrite prompt cannot
    // block the test; boxesSeen records that one appeared.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++boxesSeen;
            box->reject();
        }
    });
    guard.start(50);
    QTimer::singleShot(0, [&] {
        // The dialog's options and its label and button texts are read before it is accepted,
        // because accepting closes it and ends AskSaveFileName's wait.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        // A native dialog would have no Qt child widgets, so the label and button checks below
        // depend on this option being set.
        native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
        for (QLabel* label : dialog->findChildren<QLabel*>()) words << label->text();
        for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>()) {
            for (QAbstractButton* button : box->buttons()) words << button->text();
        }
        dialog->selectFile(existing);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const std::optional<QString> chosen = desktop.AskSaveFileName(
        &owner, {QStringLiteral("取得情報の保存先を指定してください"),
                 QStringLiteral("CSVファイル (*.csv)"), QStringLiteral("郵便局一覧.csv")});
    QVERIFY(!confirmsOverwrite);
    QVERIFY(!native);
    QCOMPARE(boxesSeen, 0);
    // Getting the existing path back with no box seen shows the name was accepted without any
    // overwrite question.
    QCOMPARE(chosen, std::optional<QString>(existing));
    const QString all = words.join(QLatin1Char('|'));
    for (const QString& word :
         {QStringLiteral("ファイル名"), QStringLiteral("保存"), QStringLiteral("キャンセル")}) {
        QVERIFY2(all.contains(word), qPrintable(all));
    }
    // The absence of the English label catches a dialog that is only partly translated.
    QVERIFY2(!all.contains(QStringLiteral("File name")), qPrintable(all));
}

// QTEST_MAIN creates a QApplication, which the widgets, message boxes and file dialog need.
QTEST_MAIN(TQtJapaneseTest)
#include "qt_japanese_test.moc"
