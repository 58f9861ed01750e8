#include "app/frm_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <stdexcept>
#include <utility>

#include "app/selection_file.h"
#include "common/charset.h"
#include "worker/output_claim.h"
#include "worker/prefectures.h"

namespace mirrowin {

namespace {

// The window's pixel layout is made for a proportional Japanese Gothic font of narrow metrics;
// IPAPGothic fits it best. Where it is missing, the next Japanese font found takes its place.
QFont JapaneseFont(int pixels) {
    QFont font;
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック"),
                      QStringLiteral("VL PGothic"), QStringLiteral("TakaoPGothic"),
                      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
                      QStringLiteral("Source Han Sans JP"), QStringLiteral("IPAGothic")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

// The prefecture list's rows are 16 pixels high, and only the user's own tick (by mouse or
// keyboard, which the view hands to its delegate) is reported: a tick set from code is not.
class TAreaListDelegate final : public QStyledItemDelegate {
  public:
    TAreaListDelegate(QObject* parent, std::function<void()> onUserTick)
        : QStyledItemDelegate(parent), OnUserTick(std::move(onUserTick)) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(16);
        return size;
    }

  protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        const QVariant before = index.data(Qt::CheckStateRole);
        const bool handled = QStyledItemDelegate::editorEvent(event, model, option, index);
        if (handled && index.data(Qt::CheckStateRole) != before) OnUserTick();
        return handled;
    }

  private:
    std::function<void()> OnUserTick;
};

const QString kTitleError = QStringLiteral("Error");
// A local failure, never the site's: the folder (and why) follows on the next lines.
const QString kTempFileFailed = QStringLiteral("一時ファイルを作成できませんでした。");

// Appends ".csv" to a path whose file name does not end in that extension, in any letter
// case; true when it did.
bool AppendCsvExtension(QString& path) {
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : fileName.mid(dot);
    if (QString::compare(extension, QStringLiteral(".CSV"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    path += QStringLiteral(".csv");
    return true;
}

std::filesystem::path ToPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString FromPath(const std::filesystem::path& path) { return QFile::decodeName(path.c_str()); }

}  // namespace

TFrmMain::TFrmMain(std::unique_ptr<TDesktop> desktop, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      Desktop(desktop ? std::move(desktop) : std::make_unique<TRealDesktop>()),
      RunFunction(ExecuteRun) {
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("Mirrowin"));
    setFont(JapaneseFont(12));
    setFixedSize(307, 235);
    move(0, 0);
    CreateControls();

    ChkAreaConnection = connect(chkArea, &QCheckBox::toggled, this, &TFrmMain::chkAreaClick);
    connect(btnAction, &QPushButton::clicked, this, &TFrmMain::btnActionClick);
    connect(btnCancel, &QPushButton::clicked, this, &TFrmMain::btnCancelClick);

    // Both labels size themselves to their text from the start.
    SetStatusText(lblStatus, lblStatus->text());
    SetStatusText(lblStatus2, lblStatus2->text());

    FormCreate();
}

void TFrmMain::CreateControls() {
    // The order of creation is the order in which overlapping controls stack; the tab order is
    // set at the end.
    CreateStatusLabels();

    btnAction = new QPushButton(QStringLiteral("取得開始 (&R)"), this);
    btnAction->setObjectName(QStringLiteral("btnAction"));
    btnAction->setGeometry(160, 30, 140, 32);

    btnCancel = new QPushButton(QStringLiteral("キャンセル (&C)"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(160, 64, 140, 32);
    btnCancel->setEnabled(false);

    chkArea = new QCheckBox(QStringLiteral(" 都道府県の選択 : "), this);
    chkArea->setObjectName(QStringLiteral("chkArea"));
    chkArea->setGeometry(11, 10, 119, 17);

    CreateAreaList();

    prgBar = new QProgressBar(this);
    prgBar->setObjectName(QStringLiteral("prgBar"));
    prgBar->setGeometry(158, 212, 143, 15);
    prgBar->setTextVisible(false);
    prgBar->setRange(0, 100);
    prgBar->setValue(0);
    prgBar->hide();

    setTabOrder(chkArea, lstArea);
    setTabOrder(lstArea, btnAction);
    setTabOrder(btnAction, btnCancel);
}

void TFrmMain::CreateStatusLabels() {
    lblStatus = new QLabel(QStringLiteral("　　"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setGeometry(283, 199, 16, 12);

    lblStatus2 = new QLabel(QStringLiteral("　　"), this);
    lblStatus2->setObjectName(QStringLiteral("lblStatus2"));
    lblStatus2->setFont(JapaneseFont(12));
    {
        QPalette black = lblStatus2->palette();
        black.setColor(QPalette::WindowText, Qt::black);
        lblStatus2->setPalette(black);
    }
    lblStatus2->setGeometry(283, 183, 16, 12);
    for (QLabel* label : {lblStatus, lblStatus2}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setTextFormat(Qt::PlainText);
    }
}

void TFrmMain::CreateAreaList() {
    lstArea = new QListWidget(this);
    lstArea->setObjectName(QStringLiteral("lstArea"));
    lstArea->setGeometry(8, 30, 145, 197);
    lstArea->setFont(JapaneseFont(13));
    lstArea->setSelectionMode(QAbstractItemView::SingleSelection);
    lstArea->setUniformItemSizes(true);
    lstArea->setItemDelegate(new TAreaListDelegate(lstArea, [this] { lstAreaClickCheck(); }));
    // The prefecture list takes no text input: keep the input method closed while it has
    // the focus.
    lstArea->setAttribute(Qt::WA_InputMethodEnabled, false);
    for (std::string_view name : PrefectureNamesUtf8()) {
        auto* item = new QListWidgetItem(
            QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), lstArea);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

TFrmMain::~TFrmMain() {
    StopWorkersBeforeExit();
    RestoreCursor();
    // A run ended by closing the window leaves no progress behind on the taskbar button.
    if (TaskbarReady && Taskbar.ProgressShown()) {
        Taskbar.SetTaskbarProgressState(TTaskbarProgressState::None);
    }
}

void TFrmMain::FormCreate() {
    TaskbarReady = false;
    TaskbarReady = Taskbar.InitializeTaskbarAPI();
}

const TFileLocations& TFrmMain::FileLocations() const {
    if (!Locations) {
        Locations = LocateFiles(
            ProgramDir.empty() ? ToPath(QCoreApplication::applicationDirPath()) : ProgramDir,
            FileEnvironment);
    }
    return *Locations;
}

std::filesystem::path TFrmMain::TempFilePath() const {
    if (FileLocations().Mode == TFileMode::Portable) return FileLocations().TempFile;
    return TempFolder.Path().empty() ? std::filesystem::path() : TempFolder.Path() / kTempFileName;
}

void TFrmMain::SetStatusText(QLabel* label, const QString& text) {
    // The label keeps its right edge at 299 and grows to the left.
    constexpr int kRightEdge = 299;
    const int width = QFontMetrics(label->font()).horizontalAdvance(text);
    label->setText(text);
    label->setGeometry(kRightEdge - width, label->y(), width, label->height());
}

void TFrmMain::ShowBox(const QString& text, const QString& title) {
    Desktop->ShowMessageBox(
        this, {text, title, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok});
}

bool TFrmMain::AskQuestion(const QString& text, const QString& title,
                           QMessageBox::StandardButton defaultButton) {
    if (defaultButton == QMessageBox::NoButton) defaultButton = QMessageBox::Yes;
    return Desktop->ShowMessageBox(this, {text, title, QMessageBox::Question,
                                          QMessageBox::Yes | QMessageBox::No, defaultButton}) ==
           QMessageBox::Yes;
}

bool TFrmMain::AskAboutTheRun(TRunQuestion question, const QString& text, const QString& title) {
    OpenQuestion = question;
    const bool yes = AskQuestion(text, title);
    OpenQuestion = TRunQuestion::None;
    return yes;
}

// ---- The selection ----------------------------------------------------------------------

void TFrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!SelectionLoaded && !event->spontaneous()) {
        SelectionLoaded = true;
        // Applied once the window is up, so that the list can take the focus.
        QMetaObject::invokeMethod(this, &TFrmMain::LoadSelection, Qt::QueuedConnection);
    }
}

void TFrmMain::chkAreaClick() {
    const Qt::CheckState state = chkArea->isChecked() ? Qt::Checked : Qt::Unchecked;
    for (int i = 0; i < lstArea->count(); ++i) lstArea->item(i)->setCheckState(state);
    if (lstArea->count() > 0) lstArea->setFocus();
}

void TFrmMain::lstAreaClickCheck() {
    bool anyUnticked = false;
    for (int i = 0; i < lstArea->count() && !anyUnticked; ++i) {
        anyUnticked = lstArea->item(i)->checkState() != Qt::Checked;
    }
    const bool wanted = !anyUnticked;
    if (chkArea->isChecked() == wanted) return;
    // Detached while the box follows the list, so that the items are not all set again.
    disconnect(ChkAreaConnection);
    chkArea->setChecked(wanted);
    ChkAreaConnection = connect(chkArea, &QCheckBox::toggled, this, &TFrmMain::chkAreaClick);
}

void TFrmMain::LoadSelection() {
    const std::filesystem::path file = IniFilePath();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        chkArea->setChecked(true);  // runs chkAreaClick: every item ticked, focus to the list
        lstArea->setCurrentRow(0);
        return;
    }
    const std::string value =
        ReadIniFileString(file, kSelectionSection, kSelectionKey).value_or(std::string());
    const auto count = static_cast<std::size_t>(lstArea->count());
    const std::vector<bool> ticked = ParseSelection(value, count);
    std::size_t tickCount = 0;
    int highlight = -1;
    for (std::size_t i = 0; i < count; ++i) {
        if (!ticked[i]) continue;
        lstArea->item(static_cast<int>(i))->setCheckState(Qt::Checked);
        ++tickCount;
        if (highlight < 0) highlight = static_cast<int>(i);
    }
    if (count > 0 && tickCount == count) {
        chkArea->setChecked(true);
        highlight = 0;
    }
    lstArea->setCurrentRow(highlight < 0 ? 0 : highlight);
}

void TFrmMain::SaveSelection() {
    const std::filesystem::path file = IniFilePath();
    if (file.empty()) return;
    std::string error;
    // Reported, but it never keeps the window from closing or the program from ending.
    auto tellFailure = [&] {
        ShowBox(QStringLiteral("都道府県の選択を保存できませんでした。\n%1\n(%2)")
                    .arg(FromPath(file), QString::fromStdString(error)),
                kTitleError);
    };
    if (FileMode() == TFileMode::Portable) {
        // The program's folder has gone since the window started: nowhere to save.
        std::error_code ec;
        if (!std::filesystem::is_directory(file.parent_path(), ec)) return;
    } else if (!MakeFolders(file.parent_path(), error)) {
        tellFailure();
        return;
    }
    std::vector<bool> ticked;
    for (int i = 0; i < lstArea->count(); ++i) {
        ticked.push_back(lstArea->item(i)->checkState() == Qt::Checked);
    }
    if (!WriteIniFileString(file, kSelectionSection, kSelectionKey, FormatSelection(ticked),
                            error)) {
        tellFailure();
    }
}

// ---- Starting, stopping and finishing a run -----------------------------------------------

bool TFrmMain::HasUnfinishedWorker() const {
    for (const QPointer<TMyThread>& worker : Workers) {
        if (worker && !worker->HandshakeMade) return true;
    }
    return false;
}

void TFrmMain::btnActionClick() {
    // One run at a time. Start is disabled while a run goes on; this also holds against a
    // call from elsewhere, before anything is asked or changed.
    if (Worker) return;
    // The ticked items are read once, here; the list stays disabled while the run goes on.
    const std::vector<int> prefectures = TickedPrefectures();
    if (prefectures.empty()) {
        ShowBox(QStringLiteral("都道府県は１つ以上を選択してください。"), kTitleError);
        return;
    }
    if (!PrepareTempFolder()) return;
    if (!AskOutputPath()) return;
    EnterRunningState();
    StartWorker(prefectures);
}

// The ticked items' numbers (1-based), in list order.
std::vector<int> TFrmMain::TickedPrefectures() const {
    std::vector<int> prefectures;
    for (int i = 0; i < lstArea->count(); ++i) {
        if (lstArea->item(i)->checkState() == Qt::Checked) prefectures.push_back(i + 1);
    }
    return prefectures;
}

// In installed mode, makes the private folder of the temporary file, or finds the one made
// before. When no folder takes it, the run cannot fetch a single page: the user is told why
// before anything is asked, and the run does not start.
bool TFrmMain::PrepareTempFolder() {
    if (FileMode() == TFileMode::Portable) return true;
    std::vector<TPrivateFolder::TFailure> failures;
    if (TempFolder.Make(FileLocations().TempBases, failures)) return true;
    QString where;
    for (const TPrivateFolder::TFailure& failure : failures) {
        where += QStringLiteral("\n%1\n(%2)")
                     .arg(FromPath(failure.Base), QString::fromStdString(failure.Reason));
    }
    if (failures.empty()) {
        where = QStringLiteral("\n(XDG_RUNTIME_DIR, XDG_CACHE_HOME and HOME are all unset)");
    }
    ShowBox(kTempFileFailed + where, kTitleError);
    return false;
}

// Asks where the CSV file goes and clears the way for it. False when the user cancels or the
// way cannot be cleared; OutputPath then holds what was chosen so far.
bool TFrmMain::AskOutputPath() {
    ResumeRun = false;
    OutputPath = QStringLiteral("郵便局一覧.csv");
    const std::optional<QString> chosen =
        Desktop->AskSaveFileName(this, {QStringLiteral("取得情報の保存先を指定してください"),
                                        QStringLiteral("CSVファイル (*.csv)"), OutputPath});
    if (!chosen || chosen->isEmpty()) return false;
    OutputPath = QFileInfo(*chosen).absoluteFilePath();
    const bool extended = AppendCsvExtension(OutputPath);
    return ClearOutputPath(extended);
}

// Claims the file at OutputPath for the run: a file that another run writes, or that is no
// file at all, is not touched. An earlier file stays as it is until the run has a row to put
// in its place, or is gone on with. The dialog has asked about the name it returned; a name it
// never saw (".csv" added) is asked about here.
bool TFrmMain::ClearOutputPath(bool nameExtended) {
    OutputClaim = std::make_shared<TOutputClaim>(ToPath(OutputPath));
    if (!OutputClaim->Usable()) {
        ShowBox(QStringLiteral("選択されたファイルが他のアプリケーションで使用中の為\n開くこと"
                               "ができませんでした。"),
                kTitleError);
        OutputClaim.reset();
        return false;
    }
    if (OutputClaim->State() == TOutputClaim::EState::Free) return true;
    const QFileInfo existing(OutputPath);
    if (nameExtended &&
        !AskQuestion(
            QStringLiteral("%1 は既に存在します。\n上書きしますか？").arg(existing.fileName()),
            QStringLiteral("上書き確認"), QMessageBox::No)) {
        OutputClaim.reset();
        return false;
    }
    // The rows of an earlier run that this file holds can be gone on with instead of
    // fetched again.
    if (OutputClaim->Earlier().Kind == TEarlierDecision::EKind::GoOn &&
        AskQuestion(QStringLiteral("前回の取得結果が残っています。\n続きから取得しますか？"),
                    QStringLiteral("再開確認"), QMessageBox::Yes)) {
        ResumeRun = true;
    }
    return true;
}

void TFrmMain::EnterRunningState() {
    RunStatus = kRunActive;
    RunErrorText.clear();
    QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    CursorSaved = true;
    chkArea->setEnabled(false);
    lstArea->setEnabled(false);
    btnAction->setEnabled(false);
    btnCancel->setEnabled(true);
    prgBar->setValue(prgBar->minimum());
    prgBar->show();
    {
        QPalette normal = lblStatus->palette();
        normal.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
        lblStatus->setPalette(normal);
    }
    SetStatusText(lblStatus, QStringLiteral("ページ情報を取得中..."));
    SetStatusText(lblStatus2, QString());
    // Shown at once, before the worker starts.
    repaint();
}

void TFrmMain::StartWorker(const std::vector<int>& prefectures) {
    TRunSettings settings = RunSettings;
    settings.Resume = ResumeRun;
    std::string error;
    std::optional<TRunRequest> made =
        MakeRunRequest(prefectures, ToPath(OutputPath), TempFilePath(), settings, error);
    // The settings were checked when the command line was read: this is a programming error.
    if (!made) throw std::invalid_argument(error);
    TRunRequest request = std::move(*made);
    request.Output = std::exchange(OutputClaim, nullptr);
    // Raised before the thread starts, so that a Cancel or a close in the moment before the
    // run begins is not taken for its end.
    Status->WorkerRunning = true;
    Status->WorkerResult = kResultNoRows;
    auto* worker = new TMyThread(this, std::move(request), Status, RunFunction);
    connect(worker, &QThread::finished, this, [this, worker] { WorkerThreadEnded(worker); });
    Worker = worker;
    Workers.emplace_back(worker);
    worker->start();
}

// Cancel, and the end of every run: the worker's finish handshake calls this too. Whether the
// worker is still inside its run tells the two apart.
void TFrmMain::btnCancelClick() {
    const bool running = Status->WorkerRunning;
    if (RunStatus == kRunActive && running) {
        AskToStopTheRun();
        return;
    }
    if (RunStatus == kRunClosing && running) {
        if (Worker) Worker->RequestStop();
        RunStatus = kRunClosingSent;
        return;
    }
    // The run has ended, by itself or after a stop request; or a stop is pending and Cancel
    // was pressed again, and the window no longer waits for the worker.
    if (RunStatus == kRunActive) RunStatus = StatusOfRunEndedByItself();
    ConcludeRun();
}

void TFrmMain::AskToStopTheRun() {
    const unsigned concluded = RunsConcluded;
    const bool yes = AskAboutTheRun(TRunQuestion::Stop,
                                    QStringLiteral("取得処理を中断します。\nよろしいですか？"),
                                    QStringLiteral("中断確認"));
    // The run may have ended while the question was open: then there is nothing to stop.
    if (!yes || RunsConcluded != concluded) return;
    RunStatus = kRunStopped;
    if (Worker) Worker->RequestStop();
}

unsigned TFrmMain::StatusOfRunEndedByItself() const {
    if (!RunErrorText.isEmpty()) return kRunFailed;
    if (Status->WorkerResult == kResultUnreachable) return kRunUnreachable;
    if (Status->WorkerResult == kResultNoRows) return kRunNoRows;
    return kRunEndedWithRows;
}

// The window is done with the run: it no longer records the worker, settles a question about
// the run that is still open, and ends the run as RunStatus says.
void TFrmMain::ConcludeRun() {
    Worker = nullptr;
    ++RunsConcluded;
    const bool programEnding = RunStatus == kRunClosing || RunStatus == kRunClosingSent;
    if (OpenQuestion == TRunQuestion::Close && !programEnding) {
        // Whether the program ends is still the user's to say; FormCloseQuery ends the run
        // once the question is answered.
        EndingAwaitsCloseAnswer = true;
        return;
    }
    if (OpenQuestion != TRunQuestion::None) {
        // The run's end has answered it: closed as if No had been pressed, before the ending
        // shows, so that no box is left open under it.
        Desktop->CloseMessageBox(QMessageBox::No);
    }
    EndRun(RunStatus);
}

void TFrmMain::RestoreCursor() {
    if (!CursorSaved) return;
    CursorSaved = false;
    QApplication::restoreOverrideCursor();
}

void TFrmMain::EndRun(unsigned status) {
    RestoreCursor();
    if (!RunErrorText.isEmpty()) {
        // A failed write is told whatever else ended the run: the file is not what the
        // user expects.
        ShowBox(RunErrorText, kTitleError);
        RunErrorText.clear();
    }
    switch (status) {
        case kRunEndedWithRows:
            OfferToOpenTheFile();
            break;
        case kRunNoRows:
            ShowBox(QStringLiteral("該当する情報は見つかりませんでした。"),
                    QStringLiteral("検索終了"));
            break;
        case kRunClosing:
        case kRunClosingSent:
            btnCancel->setEnabled(false);
            SaveSelection();
            Ending = true;
            Desktop->QuitApplication();
            emit RunEnded(status);
            return;
        case kRunUnreachable:
            ShowBox(QStringLiteral("サイトへのアクセスができませんでした。\r\n"
                                   "しばらく時間を置いてから再度実行してください。"),
                    kTitleError);
            break;
        default:
            break;
    }
    ShowIdleState();
    emit RunEnded(status);
}

void TFrmMain::OfferToOpenTheFile() {
    Desktop->PlayQuestionSound();
    Desktop->FlashTaskbarButton(window());
    if (!AskQuestion(QStringLiteral("情報の取得が完了しました。\n保存したファイルを開きますか？"),
                     QStringLiteral("処理確認"), QMessageBox::No)) {
        return;
    }
    if (QFileInfo(OutputPath).isFile()) {
        Desktop->OpenFile(OutputPath);
    } else {
        ShowBox(QStringLiteral("該当するファイルが見つかりませんでした。"), kTitleError);
    }
}

void TFrmMain::ShowIdleState() {
    if (TaskbarReady) Taskbar.SetTaskbarProgressState(TTaskbarProgressState::None);
    SetStatusText(lblStatus, QString());
    SetStatusText(lblStatus2, QString());
    prgBar->setValue(prgBar->minimum());
    prgBar->hide();
    chkArea->setEnabled(true);
    lstArea->setEnabled(true);
    // An earlier worker stopped by a second Cancel may still be finishing: Start waits for
    // its finish handshake, so that never two runs write at once.
    btnAction->setEnabled(!HasUnfinishedWorker());
    btnCancel->setEnabled(false);
}

void TFrmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The window has a fixed size: a window manager that maximises it anyway (one that
    // ignores the size hints) is answered by putting it back.
    static constexpr Qt::WindowStates kLarge{Qt::WindowMaximized | Qt::WindowFullScreen};
    if (event->type() == QEvent::WindowStateChange && (windowState() & kLarge)) {
        QMetaObject::invokeMethod(
            this, [this] { setWindowState(windowState() & ~kLarge); }, Qt::QueuedConnection);
    }
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TFrmMain::FormCloseQuery(bool& canClose) {
    if (Ending) return;
    if (!btnCancel->isEnabled()) {
        SaveSelection();
        return;
    }
    // Refused whatever the answer: the program ends through EndRun once the worker has left
    // its run.
    canClose = false;
    const bool yes =
        AskAboutTheRun(TRunQuestion::Close, QStringLiteral("取得処理の実行中ですが終了しますか？"),
                       QStringLiteral("終了確認"));
    if (std::exchange(EndingAwaitsCloseAnswer, false)) {
        // The run ended while the question was open, and its ending waited for the answer.
        if (yes) RunStatus = kRunClosing;
        EndRun(RunStatus);
        return;
    }
    // The program may have begun to end while the question was open.
    if (!yes || Ending) return;
    RunStatus = kRunClosing;
    // Called directly rather than through a click, which a disabled button would drop.
    btnCancelClick();
}

// ---- The worker's calls ------------------------------------------------------------------

void TFrmMain::InitProgress(TMyThread* sender, const TRunProgress& progress) {
    if (Ending || sender != Worker) return;
    prgBar->setValue(0);
    prgBar->setRange(0, progress.TotalAreas);
}

void TFrmMain::StepProgress(TMyThread* sender, const TRunProgress&) {
    if (Ending || sender != Worker) return;
    LeaveSiteWait();
    prgBar->setValue(prgBar->value() + 1);
    prgBar->repaint();
    if (TaskbarReady) Taskbar.SetTaskbarProgressValue(prgBar->value(), prgBar->maximum());
}

void TFrmMain::ShowOfficeProgress(TMyThread* sender, const TRunProgress& progress) {
    // A worker that a second Cancel has let go no longer owns the labels.
    if (Ending || sender != Worker) return;
    LeaveSiteWait();
    SetStatusText(lblStatus2, QString::fromStdString(NativeToUtf8(progress.AreaName)) +
                                  QStringLiteral("取得中..."));
    SetStatusText(
        lblStatus,
        QStringLiteral("郵便局情報 : %1/%2 件").arg(progress.DoneCount).arg(progress.HitCount));
    emit OfficeProgressShown(progress.DoneCount, progress.HitCount);
}

// The site does not answer and the run waits to ask it again; the labels and the taskbar
// button say so until the run goes on.
void TFrmMain::ShowSiteWait(TMyThread* sender, const TRunProgress&, std::chrono::milliseconds) {
    if (Ending || sender != Worker) return;
    SetStatusText(lblStatus2, QStringLiteral("サイト応答待ち..."));
    if (TaskbarReady) Taskbar.SetTaskbarProgressState(TTaskbarProgressState::Paused);
    emit SiteWaitShown();
}

void TFrmMain::LeaveSiteWait() {
    if (TaskbarReady && Taskbar.Paused()) {
        Taskbar.SetTaskbarProgressState(TTaskbarProgressState::Normal);
    }
}

void TFrmMain::FinishRun(TMyThread* sender, const TRunOutcome& outcome) {
    sender->HandshakeMade = true;
    if (Ending) return;
    if (outcome.Error == TRunError::SiteStopped) {
        // Not a failure of the file: the rows so far are kept, and the same file goes on.
        RunErrorText = QStringLiteral(
            "サイトが応答しなくなったため、取得を中断しました。\n"
            "同じファイルを指定して再度実行すると、続きから取得します。");
    } else if (outcome.Error == TRunError::TempFile) {
        // Named by its folder: the CSV file and the site have nothing to do with it.
        RunErrorText = kTempFileFailed + QStringLiteral("\n%1\n(%2)")
                                             .arg(FromPath(TempFilePath().parent_path()),
                                                  QString::fromStdString(outcome.ErrorText));
    } else if (outcome.Error != TRunError::None && outcome.Error != TRunError::Unreachable) {
        QString text;
        switch (outcome.Error) {
            case TRunError::CsvOpen:
                text = QStringLiteral("保存先のファイルを作成できませんでした。\n%1");
                break;
            case TRunError::CsvWrite:
                text = QStringLiteral(
                    "保存先のファイルへの書き込みに失敗しました。\n%"
                    "1\n書き込めた行までが保存されています。");
                break;
            default:
                text = QStringLiteral("取得処理の途中でエラーが発生しました。\n%1");
                break;
        }
        RunErrorText = text.arg(OutputPath);
        if (!outcome.ErrorText.empty()) {
            RunErrorText += QStringLiteral("\n(%1)").arg(QString::fromStdString(outcome.ErrorText));
        }
    }
    btnCancelClick();
}

void TFrmMain::WorkerThreadEnded(TMyThread* thread) {
    if (!thread->HandshakeMade && !Ending) {
        // The thread ended without its finish handshake: end the run as a failed one, and
        // never send a stop request to the thread that is gone.
        const bool current = Worker == thread;
        Status->WorkerRunning = false;
        if (current) {
            TRunOutcome outcome;
            outcome.Error = TRunError::Internal;
            outcome.ErrorText = "the worker ended without finishing its run";
            FinishRun(thread, outcome);
        }
    }
    thread->HandshakeMade = true;
    std::erase_if(Workers, [thread](const QPointer<TMyThread>& w) { return !w || w == thread; });
    if (Worker == thread) Worker = nullptr;
    thread->deleteLater();
    if (!btnCancel->isEnabled() && !Ending) btnAction->setEnabled(!HasUnfinishedWorker());
}

void TFrmMain::StopWorkersBeforeExit() {
    Ending = true;
    for (const QPointer<TMyThread>& worker : Workers) {
        if (!worker) continue;
        disconnect(worker, nullptr, this, nullptr);
        worker->RequestStop();
    }
    // The worker's calls into this window are answered (and ignored) while it is waited for.
    QElapsedTimer timer;
    timer.start();
    for (const QPointer<TMyThread>& worker : Workers) {
        while (worker && !worker->isFinished() && timer.elapsed() < ExitWait.count()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            worker->wait(QDeadlineTimer(20));
        }
    }
    for (const QPointer<TMyThread>& worker : Workers) {
        if (!worker) continue;
        // A worker that did not stop in time no longer reaches this window; it frees itself
        // should it still end while events are handled. The program then ends without
        // destroying what the worker still uses (EndAtOnceIfAWorkerRuns).
        connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        if (worker->isFinished()) delete worker.data();
    }
    Workers.clear();
}

}  // namespace mirrowin
