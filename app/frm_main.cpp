/*
 * The main window, built from a layout table, serves as the controller's view. It turns the
 * controller's plain requests (boxes, ticks, label texts, progress, focus) into Qt calls, making
 * desktop calls through TDesktop. It starts worker threads and forwards their calls to the
 * controller tagged with each thread's run id. Controls are created in table order and then
 * chained in tab order. The saved selection is loaded once the window first shows, closing is put
 * to the controller, and destruction stops the workers before the window goes.
 */
#include "app/frm_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <algorithm>
#include <utility>

#include "app/window_layout.h"
#include "worker/prefectures.h"

namespace mirrowin {

namespace {

// The window's pixel layout is made for a proportional Japanese Gothic font of narrow metrics;
// IPAPGothic fits it best. Where it is missing, the next Japanese font found takes its place.
QFont JapaneseFont(int pixels) {
    QFont font;
    // An ordered fallback list: the first family installed wins, and the sans-serif hint applies
    // when none is.
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック"),
                      QStringLiteral("VL PGothic"), QStringLiteral("TakaoPGothic"),
                      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
                      QStringLiteral("Source Han Sans JP"), QStringLiteral("IPAGothic")});
    font.setStyleHint(QFont::SansSerif);
    // Pixel size, not point size, so the text keeps matching the pixel geometry of the layout
    // table.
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
        // Only the height is fixed; the width still comes from the base delegate.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(kListItemHeight);
        return size;
    }

  protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // The check state is compared before and after the base handling, so a handled event that
        // leaves the tick unchanged reports nothing. setCheckState from code never passes through
        // here.
        const QVariant before = index.data(Qt::CheckStateRole);
        const bool handled = QStyledItemDelegate::editorEvent(event, model, option, index);
        if (handled && index.data(Qt::CheckStateRole) != before) OnUserTick();
        return handled;
    }

  private:
    std::function<void()> OnUserTick;
};

QString FromUtf8(std::string_view text) {
    // The length is passed explicitly because a string_view need not end in a zero.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::filesystem::path ToPath(const QString& path) {
    // The local file-name encoding is used both ways, so a path's bytes survive the trip through
    // QString.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString FromPath(const std::filesystem::path& path) { return QFile::decodeName(path.c_str()); }

QMessageBox::StandardButton ButtonOf(TAnswer answer) {
    switch (answer) {
        case TAnswer::Yes:
            return QMessageBox::Yes;
        case TAnswer::No:
            return QMessageBox::No;
        case TAnswer::Cancel:
            return QMessageBox::Cancel;
        case TAnswer::Ok:
            break;
    }
    return QMessageBox::Ok;
}

// Any other button, NoButton included, answers Ok.
TAnswer AnswerOf(QMessageBox::StandardButton button) {
    switch (button) {
        case QMessageBox::Yes:
            return TAnswer::Yes;
        case QMessageBox::No:
            return TAnswer::No;
        case QMessageBox::Cancel:
            return TAnswer::Cancel;
        default:
            return TAnswer::Ok;
    }
}

QMessageBox::StandardButtons ButtonsOf(TBoxButtons buttons) {
    switch (buttons) {
        case TBoxButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case TBoxButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case TBoxButtons::Ok:
            break;
    }
    return QMessageBox::Ok;
}

}  // namespace

TFrmMain::TFrmMain(std::unique_ptr<TDesktop> desktop, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      Desktop(desktop ? std::move(desktop) : std::make_unique<TRealDesktop>()),
      RunFunction(ExecuteRun) {
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(FromUtf8(kFormCaption));
    setFont(JapaneseFont(kFormFontPixels));
    setFixedSize(kFormWidth, kFormHeight);
    move(0, 0);
    // The controls must exist before the connects below, which use their pointers.
    CreateControls();

    // The handle is kept so that SetAreaBoxTicked can detach and reattach this one connection.
    ChkAreaConnection = connect(chkArea, &QCheckBox::toggled, this, &TFrmMain::chkAreaClick);
    connect(btnAction, &QPushButton::clicked, this, &TFrmMain::btnActionClick);
    connect(btnCancel, &QPushButton::clicked, this, &TFrmMain::btnCancelClick);

    // Both labels size themselves to their text from the start.
    SetLabelText(lblStatus, lblStatus->text());
    SetLabelText(lblStatus2, lblStatus2->text());

    FormCreate();
}

void TFrmMain::CreateControls() {
    // The table's order is the order of creation, in which overlapping controls stack.
    for (const TControlLayout& layout : FormLayout()) {
        QWidget* control = CreateControl(layout.Control, FromUtf8(layout.Caption));
        control->setGeometry(layout.Left, layout.Top, layout.Width, layout.Height);
    }
    // Entries with a negative TabOrder stay out of the chain. Example: orders 2, 0, 1 sort to 0,
    // 1, 2 and give two setTabOrder calls, first to second and second to third.
    std::vector<TControlLayout> byTab;
    for (const TControlLayout& layout : FormLayout()) {
        if (layout.TabOrder >= 0) byTab.push_back(layout);
    }
    std::sort(byTab.begin(), byTab.end(),
              [](const auto& a, const auto& b) { return a.TabOrder < b.TabOrder; });
    for (std::size_t i = 1; i < byTab.size(); ++i) {
        setTabOrder(ControlOf(byTab[i - 1].Control), ControlOf(byTab[i].Control));
    }
}

QWidget* TFrmMain::CreateControl(TControl control, const QString& caption) {
    QWidget* widget = nullptr;
    // Each case also stores the widget in its member, which ControlOf and the view methods read.
    switch (control) {
        case TControl::lblStatus:
            widget = lblStatus = CreateStatusLabel(caption, font());
            break;
        case TControl::lblStatus2:
            // A font of its own, in fixed black.
            widget = lblStatus2 = CreateStatusLabel(caption, JapaneseFont(kFormFontPixels));
            {
                QPalette black = lblStatus2->palette();
                black.setColor(QPalette::WindowText, Qt::black);
                lblStatus2->setPalette(black);
            }
            break;
        case TControl::btnAction:
            widget = btnAction = new QPushButton(caption, this);
            break;
        case TControl::btnCancel:
            widget = btnCancel = new QPushButton(caption, this);
            // Cancel starts disabled.
            btnCancel->setEnabled(false);
            break;
        case TControl::chkArea:
            widget = chkArea = new QCheckBox(caption, this);
            break;
        case TControl::lstArea:
            widget = lstArea = CreateAreaList();
            break;
        case TControl::prgBar:
            widget = prgBar = new QProgressBar(this);
            prgBar->setTextVisible(false);
            // An empty bar, hidden until ShowProgressBar shows it.
            prgBar->setRange(0, 1);
            prgBar->setValue(0);
            prgBar->hide();
            break;
    }
    // The name comes from the control's table entry, so the widget can be found by that name.
    widget->setObjectName(QString::fromLatin1(ControlName(control)));
    return widget;
}

QLabel* TFrmMain::CreateStatusLabel(const QString& caption, const QFont& labelFont) {
    auto* label = new QLabel(caption, this);
    label->setFont(labelFont);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Plain text, so a status text is never read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QListWidget* TFrmMain::CreateAreaList() {
    auto* list = new QListWidget(this);
    list->setFont(JapaneseFont(kListFontPixels));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformItemSizes(true);
    // The delegate is a child of the list and is deleted with it; the list is a child of this
    // window, so the captured this outlives the callback.
    list->setItemDelegate(new TAreaListDelegate(list, [this] { lstAreaClickCheck(); }));
    // The prefecture list takes no text input: keep the input method closed while it has
    // the focus.
    list->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Rows follow PrefectureNamesUtf8, so a row index is the index AreaTicks and SetAreaTicks use.
    for (std::string_view name : PrefectureNamesUtf8()) {
        auto* item = new QListWidgetItem(FromUtf8(name), list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    return list;
}

QWidget* TFrmMain::ControlOf(TControl control) const {
    switch (control) {
        case TControl::chkArea:
            return chkArea;
        case TControl::lstArea:
            return lstArea;
        case TControl::btnAction:
            return btnAction;
        case TControl::btnCancel:
            return btnCancel;
        case TControl::lblStatus2:
            return lblStatus2;
        case TControl::lblStatus:
            return lblStatus;
        case TControl::prgBar:
            break;
    }
    // prgBar is also the answer for any value not listed above.
    return prgBar;
}

TFrmMain::~TFrmMain() {
    // Workers are stopped first because they call into this window.
    StopWorkersBeforeExit();
    SetBusyCursor(false);
    // A run ended by closing the window leaves no progress behind on the taskbar button.
    if (TaskbarReady && Taskbar.ProgressShown()) {
        Taskbar.SetTaskbarProgressState(TTaskbarProgressState::None);
    }
}

void TFrmMain::FormCreate() {
    TaskbarReady = false;
    // Taskbar calls are made only when this initialization succeeds; TaskbarReady gates them all.
    TaskbarReady = Taskbar.InitializeTaskbarAPI();
}

const TFileLocations& TFrmMain::FileLocations() {
    // Located once on first use and cached; an empty ProgramDir means the executable's folder, and
    // later changes to ProgramDir or FileEnvironment are not seen.
    if (!Locations) {
        Locations = LocateFiles(
            ProgramDir.empty() ? ToPath(QCoreApplication::applicationDirPath()) : ProgramDir,
            FileEnvironment);
    }
    return *Locations;
}

TMyThread* TFrmMain::Worker() const {
    // Null when there is no current run or its thread is no longer listed.
    return Controller.Worker ? WorkerOf(*Controller.Worker) : nullptr;
}

QString TFrmMain::OutputPath() const { return FromPath(Controller.OutputPath); }

void TFrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring the window;
    // only the first show made by the program loads. The flag is set before queueing, so the load
    // is queued once.
    if (!SelectionLoaded && !event->spontaneous()) {
        SelectionLoaded = true;
        // Applied once the window is up, so that the list can take the focus.
        QMetaObject::invokeMethod(this, &TFrmMain::LoadSelection, Qt::QueuedConnection);
    }
}

void TFrmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The window has a fixed size: a window manager that maximises it anyway (one that
    // ignores the size hints) is answered by putting it back.
    static constexpr Qt::WindowStates kLarge{Qt::WindowMaximized | Qt::WindowFullScreen};
    if (event->type() == QEvent::WindowStateChange && (windowState() & kLarge)) {
        // Queued, so the state is changed after this change event has returned.
        QMetaObject::invokeMethod(
            this, [this] { setWindowState(windowState() & ~kLarge); }, Qt::QueuedConnection);
    }
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    // The controller may clear canClose; the close is then ignored and the window stays.
    Controller.FormCloseQuery(canClose);
    if (canClose) {
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- TMainView ---------------------------------------------------------------------------

TAnswer TFrmMain::ShowBox(const TBox& box) {
    const TMessageBoxRequest request{
        FromUtf8(box.Text), FromUtf8(box.Title),
        box.Icon == TBoxIcon::Question ? QMessageBox::Question : QMessageBox::Information,
        ButtonsOf(box.Buttons), ButtonOf(box.DefaultButton)};
    return AnswerOf(Desktop->ShowMessageBox(this, request));
}

void TFrmMain::CloseBox(TAnswer answer) { Desktop->CloseMessageBox(ButtonOf(answer)); }

std::optional<std::filesystem::path> TFrmMain::AskSaveFileName(const TSaveDialog& dialog) {
    const std::optional<QString> chosen = Desktop->AskSaveFileName(
        this, {FromUtf8(dialog.Title), FromUtf8(dialog.FilterName), FromUtf8(dialog.FileName)});
    if (!chosen) return std::nullopt;
    return ToPath(*chosen);
}

std::vector<bool> TFrmMain::AreaTicks() const {
    std::vector<bool> ticks;
    for (int i = 0; i < lstArea->count(); ++i) {
        // One entry per row, in list order.
        ticks.push_back(lstArea->item(i)->checkState() == Qt::Checked);
    }
    return ticks;
}

void TFrmMain::SetAreaTicks(const std::vector<bool>& ticks) {
    // Set from code, which the list does not report as a user's tick.
    for (int i = 0; i < lstArea->count() && i < static_cast<int>(ticks.size()); ++i) {
        lstArea->item(i)->setCheckState(ticks[static_cast<std::size_t>(i)] ? Qt::Checked
                                                                           : Qt::Unchecked);
    }
}

bool TFrmMain::AreaBoxTicked() const { return chkArea->isChecked(); }

void TFrmMain::SetAreaBoxTicked(bool ticked) {
    // Detached while the box is set, so that its handler does not run.
    disconnect(ChkAreaConnection);
    chkArea->setChecked(ticked);
    ChkAreaConnection = connect(chkArea, &QCheckBox::toggled, this, &TFrmMain::chkAreaClick);
}

void TFrmMain::SetCurrentArea(int index) { lstArea->setCurrentRow(index); }

void TFrmMain::EnableControl(TControl control, bool enabled) {
    ControlOf(control)->setEnabled(enabled);
}

void TFrmMain::FocusControl(TControl control) {
    ControlOf(control)->setFocus(Qt::OtherFocusReason);
    // Styles draw the focus frame only once the keyboard has moved the focus; the user of the
    // keys must see where the next key acts.
    setAttribute(Qt::WA_KeyboardFocusChange, true);
}

std::optional<TControl> TFrmMain::FocusedControl() const {
    const QWidget* focused = focusWidget();
    for (TControl control : {TControl::chkArea, TControl::lstArea, TControl::btnAction,
                             TControl::btnCancel, TControl::prgBar}) {
        // Labels are not in this list, so focus on a label, or no focus, gives nothing.
        if (focused && focused == ControlOf(control)) return control;
    }
    return std::nullopt;
}

void TFrmMain::SetStatusText(TControl label, const std::string& text) {
    // Any label other than lblStatus2 means lblStatus.
    SetLabelText(label == TControl::lblStatus2 ? lblStatus2 : lblStatus, FromUtf8(text));
}

void TFrmMain::SetLabelText(QLabel* label, const QString& text) {
    // The label keeps its right edge and grows to the left.
    const int width = QFontMetrics(label->font()).horizontalAdvance(text);
    label->setText(text);
    label->setGeometry(kLabelRightEdge - width, label->y(), width, label->height());
}

void TFrmMain::SetProgress(int position, int maximum) {
    // The range is set before the value, so a value beyond the old maximum is not refused by the
    // bar.
    prgBar->setRange(0, maximum);
    prgBar->setValue(position);
    // Drawn now, without waiting for the event loop, which the worker's call holds up.
    prgBar->repaint();
}

void TFrmMain::ShowProgressBar(bool shown) { prgBar->setVisible(shown); }

void TFrmMain::SetBusyCursor(bool busy) {
    // CursorSaved keeps override pushes and restores paired; repeating a state does nothing, so
    // the call in the destructor is harmless when no cursor was set.
    if (busy == CursorSaved) return;
    CursorSaved = busy;
    if (busy) {
        QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void TFrmMain::RepaintNow() { repaint(); }

void TFrmMain::SetTaskbarProgressValue(std::int64_t completed, std::int64_t total) {
    // Both taskbar calls are dropped when initialization failed.
    if (TaskbarReady) Taskbar.SetTaskbarProgressValue(completed, total);
}

void TFrmMain::SetTaskbarProgressState(TTaskbarProgressState state) {
    if (TaskbarReady) Taskbar.SetTaskbarProgressState(state);
}

void TFrmMain::PlayQuestionSound() { Desktop->PlayQuestionSound(); }

void TFrmMain::FlashTaskbarButton() { Desktop->FlashTaskbarButton(window()); }

void TFrmMain::OpenFile(const std::filesystem::path& path) { Desktop->OpenFile(FromPath(path)); }

void TFrmMain::QuitApplication() { Desktop->QuitApplication(); }

// ---- The worker -----------------------------------------------------------------------------

void TFrmMain::StartWorker(TRunId id, TRunRequest request, std::shared_ptr<TWorkerStatus> status) {
    auto* worker = new TMyThread(this, id, std::move(request), std::move(status), RunFunction);
    // The window is the connection's context, so WorkerThreadEnded is not called once the window
    // is gone.
    connect(worker, &QThread::finished, this, [this, worker] { WorkerThreadEnded(worker); });
    // QPointer entries become null when a thread object is deleted.
    Workers.emplace_back(worker);
    worker->start();
}

void TFrmMain::StopWorker(TRunId id) {
    // An unknown or already removed id does nothing.
    if (TMyThread* worker = WorkerOf(id)) worker->RequestStop();
}

TMyThread* TFrmMain::WorkerOf(TRunId id) const {
    for (const QPointer<TMyThread>& worker : Workers) {
        if (worker && worker->RunId == id) return worker.data();
    }
    return nullptr;
}

// Each worker call goes on with its sender's run id, from which the controller tells the runs
// apart.
void TFrmMain::InitProgress(TMyThread* sender, const TRunProgress& progress) {
    Controller.InitProgress(sender->RunId, progress);
}

void TFrmMain::StepProgress(TMyThread* sender, const TRunProgress& progress) {
    Controller.StepProgress(sender->RunId, progress);
}

void TFrmMain::ShowOfficeProgress(TMyThread* sender, const TRunProgress& progress) {
    // The signal is emitted only when the controller reports the progress as shown.
    if (Controller.ShowOfficeProgress(sender->RunId, progress)) {
        emit OfficeProgressShown(progress.DoneCount, progress.HitCount);
    }
}

void TFrmMain::ShowSiteWait(TMyThread* sender, const TRunProgress& progress,
                            std::chrono::milliseconds nextTry) {
    if (Controller.ShowSiteWait(sender->RunId, progress, nextTry)) emit SiteWaitShown();
}

void TFrmMain::FinishRun(TMyThread* sender, const TRunOutcome& outcome) {
    Controller.FinishRun(sender->RunId, outcome);
}

void TFrmMain::WorkerThreadEnded(TMyThread* thread) {
    // The controller hears first; then this entry and any null ones leave the list. deleteLater is
    // used because this runs inside the thread's finished signal.
    Controller.WorkerThreadEnded(thread->RunId);
    std::erase_if(Workers, [thread](const QPointer<TMyThread>& w) { return !w || w == thread; });
    thread->deleteLater();
}

void TFrmMain::StopWorkersBeforeExit() {
    // The controller is told before any stop request.
    Controller.ProgramEnding();
    for (const QPointer<TMyThread>& worker : Workers) {
        if (!worker) continue;
        // Cuts every connection from the worker to this window, the finished handler included, so
        // WorkerThreadEnded no longer runs.
        disconnect(worker, nullptr, this, nullptr);
        // All are asked to stop before any is waited for, so they stop at the same time.
        worker->RequestStop();
    }
    // The worker's calls into this window are answered (and ignored) while it is waited for.
    QElapsedTimer timer;
    timer.start();
    for (const QPointer<TMyThread>& worker : Workers) {
        // One timer serves all workers, so ExitWait bounds the total wait. Example: with 3000 ms,
        // if the first worker takes 2500, the second gets 500. Each slice handles events for 20 ms
        // and then waits 20 ms on the thread.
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
        // Finished threads are deleted now; the others get the deleteLater connection above.
        if (worker->isFinished()) delete worker.data();
    }
    Workers.clear();
}

}  // namespace mirrowin
