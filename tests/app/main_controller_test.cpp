// The main window's rules on a window without a toolkit: each question's text, buttons and
// default, what follows each answer, and the boxes, progress, focus and selection that each
// course of a run leaves. The test plays the worker: it calls the controller as the worker's
// calls and its finish handshake would.

#include "app/main_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/selection_file.h"
#include "app/window_texts.h"
#include "common/files.h"
#include "fake_view.h"
#include "prefecture_report.h"
#include "tests/test_folder.h"
#include "worker/csv_file.h"
#include "worker/csv_row.h"
#include "worker/prefectures.h"

namespace mirrowin {
namespace {

namespace fs = std::filesystem;
using test::TFakeView;
using test::Prefecture;
using Events = std::vector<std::string>;

const std::string kDone = "情報の取得が完了しました。\n保存したファイルを開きますか？";

// Stands in "" when ReadWholeFile gives no value, so a missing or unreadable file compares as
// empty; the empty-file case therefore cannot tell "kept empty" from "gone" by content alone.
std::string ReadFile(const fs::path& path) { return ReadWholeFile(path).value_or(""); }

// Binary mode writes each byte as given, so "\r\n" row ends reach the disk unchanged on every
// platform and the line-end checks in the existing-file cases see exactly what was built.
void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A file a finished run wrote: its header and n complete rows.
std::string EarlierFile(int n) {
    // The header line is built for the CP932 encoding and ended with CRLF, and each row is ended
    // with CRLF as well, so the file matches what a finished run leaves.
    std::string file = HeaderLineOf(TCsvEncoding::Cp932) + "\r\n";
    for (int i = 1; i <= n; ++i) {
        // Only the id, name, address and detail URL columns are filled; the rest keep their
        // defaults. The ids and URLs are numbered from 1, so two rows give id1 and id2.
        TOfficeRecord record;
        record[colOfficeId] = "id" + std::to_string(i);
        record[colName] = "office";
        record[colAddress] = "address";
        record[colDetailUrl] = "https://example.org/" + std::to_string(i);
        file += ComposeRow(record) + "\r\n";
    }
    return file;
}

// The same file as an editor that changed its line ends to LF leaves it.
std::string WithLfLineEnds(std::string file) {
    // Drops every '\r' wherever it stands, so CRLF becomes LF; an EarlierFile with no '\r' inside
    // its fields changes only at its line ends.
    std::string out;
    for (char c : file) {
        if (c != '\r') out += c;
    }
    return out;
}

// A run that wrote rows with a success result; the request count is only derived from the rows,
// e.g. 3 rows give 3 * 3 + 1 = 10 requests, so the ending text has a nonzero count to show.
TRunOutcome RowsOutcome(long rows = 3) {
    TRunOutcome outcome;
    outcome.WorkerResult = kResultRows;
    outcome.RowsWritten = rows;
    outcome.Requests = rows * 3 + 1;
    return outcome;
}

class TMainControllerTest : public testing::Test {
  protected:
    // Each test starts from a fresh folder, in portable mode with the settings and temporary files
    // at fixed places in it. The fake dialog answers with out.csv, one prefecture is ticked so
    // Start has work, and the focus is on the list.
    void SetUp() override {
        Dir = test::MakeTestFolder("controller");
        View.Locations.Mode = TFileMode::Portable;
        View.Locations.IniFile = Dir / "post.ini";
        View.Locations.TempFile = Dir / "tmp.dat";
        View.SavePath = Out();
        View.Ticks[0] = true;
        View.Focused = TControl::lstArea;
    }
    // Removes the whole folder, including files and folders a test made under it.
    void TearDown() override { fs::remove_all(Dir); }

    fs::path Out() const { return Dir / "out.csv"; }

    // Presses Start: the id of the run it started, or 0 when none started.
    TRunId Start() {
        // The count is taken before the click so a run started by this press is told apart from
        // runs left from earlier presses in the same test.
        const std::size_t before = View.Started.size();
        C.btnActionClick();
        // The tests treat 0 as "no run started", so a returned id is only checked for being
        // nonzero.
        return View.Started.size() > before ? View.Started.back().Id : 0;
    }
    // The worker leaves its run and makes its finish handshake; then its thread ends.
    void Finish(TRunId run, const TRunOutcome& outcome) {
        // The running flag is cleared and the result stored before the handshake, in the order the
        // worker leaves its run and then reports; the close tests show the controller decides
        // differently when this flag is still set.
        Status->WorkerRunning = false;
        Status->WorkerResult = outcome.WorkerResult;
        C.FinishRun(run, outcome);
        // The thread's end comes last, after the handshake, as a worker that ends normally reports
        // it.
        C.WorkerThreadEnded(run);
    }
    // What happened since Start.
    Events After(const std::string& event) const {
        // Finds the first occurrence only; when the event never happened the result is empty, so
        // any expected list that is not empty fails.
        const auto at = std::find(View.Events.begin(), View.Events.end(), event);
        return at == View.Events.end() ? Events{} : Events(at + 1, View.Events.end());
    }

    fs::path Dir;
    TFakeView View;
    // Shared between the test, which plays the worker by setting its fields, and the controller,
    // which reads them.
    std::shared_ptr<TWorkerStatus> Status = std::make_shared<TWorkerStatus>();
    // Declared after View and Status so both are built before the controller that is given them.
    TMainController C{View, Status};
};

// ---- Start -------------------------------------------------------------------------------

TEST_F(TMainControllerTest, StartWithoutATickAsksForOneAndOpensNoDialog) {
    // Every prefecture unticked, the one SetUp ticked included.
    View.Ticks.assign(kPrefectureCount, false);
    EXPECT_EQ(Start(), 0u);
    // Only the error box is recorded: no save dialog was shown and no run started.
    EXPECT_EQ(View.Events, Events{"box:Error"});
    EXPECT_EQ(View.Boxes[0].Text, "都道府県は１つ以上を選択してください。");
    EXPECT_EQ(View.Boxes[0].Icon, TBoxIcon::Information);
    EXPECT_EQ(View.Boxes[0].Buttons, TBoxButtons::Ok);
    EXPECT_TRUE(View.Idle());
}

TEST_F(TMainControllerTest, CancelledDialogLeavesAllButTheOfferedName) {
    // Set beforehand so the test shows that backing out of the dialog leaves the status as it was
    // rather than resetting it.
    C.RunStatus = TRunStatus::Stopped;
    // No path from the fake dialog, as when the user cancels it.
    View.SavePath.reset();
    EXPECT_EQ(Start(), 0u);
    ASSERT_EQ(View.Dialogs.size(), 1u);
    EXPECT_EQ(View.Dialogs[0].Title, "取得情報の保存先を指定してください");
    EXPECT_EQ(View.Dialogs[0].FilterName, "CSVファイル (*.csv)");
    EXPECT_EQ(View.Dialogs[0].FilterPattern, "*.csv");
    EXPECT_EQ(View.Dialogs[0].FileName, "郵便局一覧.csv");
    // The offered default name stays in OutputPath even though no file was chosen.
    EXPECT_EQ(PathText(C.OutputPath), "郵便局一覧.csv");
    EXPECT_EQ(C.RunStatus, TRunStatus::Stopped);
    EXPECT_TRUE(View.Boxes.empty());
    EXPECT_TRUE(View.Idle());
}

TEST(WithCsvExtension, AppendsItUnlessTheNameEndsInIt) {
    // The check ignores case (list.CsV stays), looks only at the final name (the dot in v1.2 does
    // not count), keeps ".csv" as a whole name, and appends to a trailing dot, giving "list..csv".
    const std::pair<const char*, const char*> cases[] = {
        {"list", "list.csv"},         {"list.csv", "list.csv"},       {"list.CsV", "list.CsV"},
        {"list.txt", "list.txt.csv"}, {"v1.2/list", "v1.2/list.csv"}, {"list.", "list..csv"},
        {"a/.csv", "a/.csv"},
    };
    for (const auto& [chosen, expected] : cases) {
        EXPECT_EQ(WithCsvExtension(chosen), fs::path(expected)) << chosen;
    }
}

TEST_F(TMainControllerTest, RunGetsTheTickedPrefecturesAndTheExtendedName) {
    View.Ticks.assign(kPrefectureCount, false);
    // Ticks are 0-based rows; the request carries 1-based prefecture numbers, so rows 0, 2 and 46
    // become numbers 1, 3 and 47, and the last entry's name is that of row 46.
    View.Ticks[0] = View.Ticks[2] = View.Ticks[46] = true;
    View.SavePath = Dir / "list.txt";
    ASSERT_NE(Start(), 0u);
    const TRunRequest& request = View.Started[0].Request;
    ASSERT_EQ(request.Prefectures.size(), 3u);
    EXPECT_EQ(request.Prefectures[1].Number, 3);
    EXPECT_EQ(request.Prefectures[2].Name, PrefectureNames()[46]);
    // The chosen name list.txt does not end in .csv, so the run writes to list.txt.csv.
    EXPECT_EQ(request.OutputPath, Dir / "list.txt.csv");
    EXPECT_EQ(request.TempFileName, Dir / "tmp.dat");
    EXPECT_TRUE(request.Output);
    EXPECT_FALSE(request.Resume);
    EXPECT_TRUE(Status->WorkerRunning);
}

// Where the temporary file has no fixed place (the Windows window keeps it in a private folder
// in either mode), each run's file is in the folder made for the first run, whatever the mode.
TEST_F(TMainControllerTest, TempFileWithoutAFixedPlaceGoesIntoOnePrivateFolder) {
    for (TFileMode mode : {TFileMode::Portable, TFileMode::Installed}) {
        SCOPED_TRACE(mode == TFileMode::Portable ? "portable" : "installed");
        // A new controller for each mode, so the private folder made under the first mode is not
        // carried over to the second.
        TMainController controller{View, Status};
        View.Locations.Mode = mode;
        // No fixed temporary file: the controller has to make its own folder under one of
        // TempBases.
        View.Locations.TempFile.clear();
        View.Locations.TempBases = {Dir / "temp"};
        View.Started.clear();
        std::vector<fs::path> temps;
        for (int run = 0; run < 2; ++run) {
            controller.btnActionClick();
            ASSERT_EQ(View.Started.size(), static_cast<std::size_t>(run + 1));
            temps.push_back(View.Started.back().Request.TempFileName);
            // The worker's part of Finish, done by hand because the fixture's Finish calls the
            // fixture's controller, not this one.
            Status->WorkerRunning = false;
            controller.FinishRun(View.Started.back().Id, RowsOutcome());
            controller.WorkerThreadEnded(View.Started.back().Id);
        }
        // Two levels up from the file is the base, so the file sits in exactly one folder made
        // inside it.
        EXPECT_EQ(temps[0].parent_path().parent_path(), Dir / "temp");
        EXPECT_EQ(temps[0].filename(), "tmp.dat");
        // The second run reuses the first run's path rather than making a new folder.
        EXPECT_EQ(temps[1], temps[0]);
        EXPECT_EQ(controller.TempFilePath(), temps[0]);
        // The folder exists on disk after the runs, not just in the path.
        EXPECT_TRUE(fs::is_directory(temps[0].parent_path()));
    }
}

// ---- The one question about a file that is there already ---------------------------------

enum class TFileThere { None, Empty, HeaderOnly, Rows, RowsWithLf, Folder };

// One row of the existing-file table: what is at the output path, the answer the fake view gives,
// the single box expected (empty title for no box), and whether a run starts and resumes.
struct TExistingFileCase {
    const char* Name;
    TFileThere There;
    TAnswer Answer;
    // The question (or box) asked; no title: none.
    std::string Title;
    TBoxButtons Buttons;
    TAnswer Default;
    std::string Text;
    bool Starts;
    bool Resume;
};

// Google Test prints a parameter with PrintTo when a case fails; only the name is printed, which
// is also the name of the generated test.
void PrintTo(const TExistingFileCase& c, std::ostream* os) { *os << c.Name; }

class TExistingFileTest : public TMainControllerTest,
                          public testing::WithParamInterface<TExistingFileCase> {};

const std::string kResume =
    "前回の取得結果が残っています。\n続きから取得しますか？\n\n"
    "「いいえ」: ファイルを置き換えて、最初から取得します。\n"
    "「キャンセル」: 取得を始めません。ファイルはそのまま残ります。";
const std::string kOverwrite = "out.csv は既に存在します。\n上書きしますか？";
const std::string kRefused =
    "out.csv は Mirrowin が書き出した CSV ファイルではないため、続きから取得できません。\n"
    "(1 行目が Mirrowin の CSV ファイルの見出し行ではありません)\n\n"
    "上書きして最初から取得しますか？";
// Short names so each table row fits the case on a few lines.
constexpr auto kYesNo = TBoxButtons::YesNo;
constexpr auto kOk = TBoxButtons::Ok;
constexpr auto kYes = TAnswer::Yes;
constexpr auto kNo = TAnswer::No;
constexpr auto kCancel = TAnswer::Cancel;

INSTANTIATE_TEST_SUITE_P(
    Cases, TExistingFileTest,
    testing::Values(TExistingFileCase{"NoFileAsksNothing", TFileThere::None, kNo, "", kOk, kNo, "",
                                      true, false},
                    TExistingFileCase{"EmptyFileNoKeepsIt", TFileThere::Empty, kNo, "上書き確認",
                                      kYesNo, kNo, kOverwrite, false, false},
                    TExistingFileCase{"HeaderOnlyYesReplacesIt", TFileThere::HeaderOnly, kYes,
                                      "上書き確認", kYesNo, kNo, kOverwrite, true, false},
                    TExistingFileCase{"RowsYesGoesOn", TFileThere::Rows, kYes, "再開確認",
                                      TBoxButtons::YesNoCancel, kYes, kResume, true, true},
                    TExistingFileCase{"RowsNoStartsAnew", TFileThere::Rows, kNo, "再開確認",
                                      TBoxButtons::YesNoCancel, kYes, kResume, true, false},
                    // Escape and the title bar's close button answer Cancel: Start backs out.
                    TExistingFileCase{"RowsCancelBacksOut", TFileThere::Rows, kCancel, "再開確認",
                                      TBoxButtons::YesNoCancel, kYes, kResume, false, false},
                    TExistingFileCase{"LfFileSaysWhyAndNoKeepsIt", TFileThere::RowsWithLf, kNo,
                                      "上書き確認", kYesNo, kNo, kRefused, false, false},
                    TExistingFileCase{"LfFileYesReplacesIt", TFileThere::RowsWithLf, kYes,
                                      "上書き確認", kYesNo, kNo, kRefused, true, false},
                    TExistingFileCase{"FolderIsRefused", TFileThere::Folder, kNo, "Error", kOk,
                                      TAnswer::Ok,
                                      "選択されたファイルが他のアプリケーションで使用中の為\n"
                                      "開くことができませんでした。",
                                      false, false}),
    [](const testing::TestParamInfo<TExistingFileCase>& param) { return param.param.Name; });

TEST_P(TExistingFileTest, OneQuestionDecides) {
    const TExistingFileCase& c = GetParam();
    std::string content;
    switch (c.There) {
        case TFileThere::None:
            break;
        case TFileThere::Empty:
            // The empty file is written here because the write below is skipped for empty content.
            WriteFile(Out(), "");
            break;
        case TFileThere::HeaderOnly:
            content = EarlierFile(0);
            break;
        case TFileThere::Rows:
            content = EarlierFile(2);
            break;
        case TFileThere::RowsWithLf:
            content = WithLfLineEnds(EarlierFile(2));
            break;
        case TFileThere::Folder:
            fs::create_directory(Out());
            break;
    }
    // Skipped for None and Folder, which must not get a file, and for Empty, already written
    // above.
    if (!content.empty()) WriteFile(Out(), content);
    View.Answers = {c.Answer};

    const TRunId run = Start();

    EXPECT_EQ(run != 0, c.Starts);
    if (c.Title.empty()) {
        EXPECT_TRUE(View.Boxes.empty());
    } else {
        // Exactly one box, so no case asks a second question after its answer.
        ASSERT_EQ(View.Titles(), std::vector<std::string>{c.Title});
        const TBox& box = View.Boxes[0];
        EXPECT_EQ(box.Text, c.Text);
        EXPECT_EQ(box.Buttons, c.Buttons);
        EXPECT_EQ(box.DefaultButton, c.Default);
        // An Ok-only box carries the information icon; every question with Yes/No buttons carries
        // the question icon.
        EXPECT_EQ(box.Icon, c.Buttons == kOk ? TBoxIcon::Information : TBoxIcon::Question);
    }
    if (c.Starts) {
        EXPECT_EQ(View.Started[0].Request.Resume, c.Resume);
        EXPECT_FALSE(View.Idle());
    } else {
        // Backed out: nothing touched, and the window as it was.
        EXPECT_TRUE(View.Idle());
        EXPECT_FALSE(C.Worker);
        // The folder case is left out: there is no file content to compare with.
        if (c.There != TFileThere::Folder) {
            // Backing out leaves the earlier file byte for byte as it was, so nothing was
            // truncated or replaced before the question was answered.
            EXPECT_EQ(ReadFile(Out()), content);
        }
    }
}

// ---- Stopping and closing ----------------------------------------------------------------

TEST_F(TMainControllerTest, StopQuestionNoLetsTheRunGoOnAndYesEndsItWithoutAWord) {
    const TRunId run = Start();
    ASSERT_NE(run, 0u);
    // The fake view hands out queued answers, one for each box.
    View.Answers = {kNo};
    C.btnCancelClick();
    // No keeps the run active and sends no stop, so the worker carries on.
    EXPECT_EQ(C.RunStatus, TRunStatus::Active);
    EXPECT_TRUE(View.Stops.empty());
    ASSERT_EQ(View.Boxes.size(), 1u);
    EXPECT_EQ(View.Boxes[0].Text, "取得処理を中断します。\nよろしいですか？");
    EXPECT_EQ(View.Boxes[0].Title, "中断確認");
    EXPECT_EQ(View.Boxes[0].Buttons, kYesNo);
    EXPECT_EQ(View.Boxes[0].DefaultButton, kYes);

    View.Answers = {kYes};
    C.btnCancelClick();
    EXPECT_EQ(C.RunStatus, TRunStatus::Stopped);
    EXPECT_EQ(View.Stops, std::vector<TRunId>{run});
    TRunOutcome stopped = RowsOutcome();
    stopped.Stopped = true;
    Finish(run, stopped);
    // A stopped run ends with no box of its own: after the two stop questions come only the stop,
    // the focus going back to the list, and the end.
    EXPECT_EQ(After("start"),
              (Events{"box:中断確認", "box:中断確認", "stop", "focus:lstArea", "ended"}));
    EXPECT_TRUE(View.Idle());
    EXPECT_FALSE(C.Worker);
}

// Cancel in the moment after Start, before the run has begun: the worker already counts as
// inside its run, so Cancel asks instead of taking it for the run's end.
TEST_F(TMainControllerTest, CancelBeforeTheRunBeganAsks) {
    ASSERT_NE(Start(), 0u);
    C.btnCancelClick();
    EXPECT_EQ(View.Titles(), std::vector<std::string>{"中断確認"});
    EXPECT_FALSE(View.Idle());
}

TEST_F(TMainControllerTest, CancelTwiceLetsTheWorkerGoAndStartWaitsForItsHandshake) {
    const TRunId run = Start();
    View.Answers = {kYes};
    C.btnCancelClick();
    // The second press finds a stop already requested and asks no more; the box count checked
    // below stays at one.
    C.btnCancelClick();  // the stop is pending: the window gives up waiting
    EXPECT_FALSE(C.Worker);
    // The window goes idle without the worker's handshake, and records the ending as Stopped.
    EXPECT_EQ(View.Ended, std::vector<TRunStatus>{TRunStatus::Stopped});
    EXPECT_FALSE(View.Enabled[TControl::btnCancel]);
    EXPECT_TRUE(View.Enabled[TControl::lstArea]);
    EXPECT_FALSE(View.BarShown);
    EXPECT_FALSE(View.Busy);
    // The earlier worker is still inside its run: no second run may start yet.
    EXPECT_FALSE(View.Enabled[TControl::btnAction]);
    EXPECT_EQ(Start(), 0u);
    // Its progress no longer shows.
    TRunProgress progress;
    progress.HitCount = 5;
    // Progress for a run the window has let go is refused: the false tells the caller it was not
    // shown.
    EXPECT_FALSE(C.ShowOfficeProgress(run, progress));

    View.Focused = TControl::chkArea;  // the user has moved on
    TRunOutcome stopped = RowsOutcome();
    stopped.Stopped = true;
    Finish(run, stopped);
    // Its handshake resets the idle window once more, and leaves the focus where it is.
    EXPECT_EQ(View.Ended, (std::vector<TRunStatus>{TRunStatus::Stopped, TRunStatus::Stopped}));
    EXPECT_TRUE(View.Idle());
    // The late handshake does not move the focus the user has since placed elsewhere.
    EXPECT_EQ(View.Focused, TControl::chkArea);
    EXPECT_EQ(View.Titles(), std::vector<std::string>{"中断確認"});
    // Once the handshake is in, a new run can start.
    EXPECT_NE(Start(), 0u);
}

TEST_F(TMainControllerTest, CloseWhileIdleSavesTheSelectionAndCloses) {
    bool canClose = true;
    C.FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    // The Area value has one character for each of the 47 prefectures, '1' for ticked; SetUp
    // ticked only the first, so one '1' and 46 zeros.
    EXPECT_EQ(ReadFile(Dir / "post.ini"), "[Config]\nArea=1" + std::string(46, '0') + "\n");
    EXPECT_TRUE(View.Boxes.empty());
}

TEST_F(TMainControllerTest, CloseDuringTheRunNoChangesNothing) {
    ASSERT_NE(Start(), 0u);
    bool canClose = true;
    C.FormCloseQuery(canClose);
    // No cancels the close while the run goes on, and neither the settings file nor the worker is
    // touched.
    EXPECT_FALSE(canClose);
    EXPECT_EQ(View.Boxes[0].Text, "取得処理の実行中ですが終了しますか？");
    EXPECT_EQ(View.Boxes[0].Title, "終了確認");
    EXPECT_EQ(View.Boxes[0].Buttons, kYesNo);
    EXPECT_EQ(C.RunStatus, TRunStatus::Active);
    EXPECT_TRUE(View.Stops.empty());
    EXPECT_FALSE(fs::exists(Dir / "post.ini"));
}

TEST_F(TMainControllerTest, CloseDuringTheRunYesEndsTheProgramOnceTheWorkerHasStopped) {
    View.Ticks[3] = true;
    // Two ticks, rows 0 and 3, so the saved value below shows the selection of this run.
    const TRunId run = Start();
    View.Answers = {kYes};
    bool canClose = true;
    C.FormCloseQuery(canClose);
    EXPECT_FALSE(canClose);
    // ClosingSent: the stop has been sent and the window is waiting for the worker to leave before
    // it quits.
    EXPECT_EQ(C.RunStatus, TRunStatus::ClosingSent);
    EXPECT_EQ(View.Stops, std::vector<TRunId>{run});
    // The window stays open and running until the worker has left its run.
    EXPECT_EQ(View.Quits, 0);
    EXPECT_TRUE(View.Enabled[TControl::btnCancel]);
    EXPECT_FALSE(fs::exists(Dir / "post.ini"));

    TRunOutcome stopped = RowsOutcome();
    stopped.Stopped = true;
    Finish(run, stopped);
    EXPECT_EQ(View.Quits, 1);
    // The selection is saved only when the program really ends: 1 at rows 0 and 3, then zeros to
    // 47 characters.
    EXPECT_EQ(ReadFile(Dir / "post.ini"), "[Config]\nArea=1001" + std::string(43, '0') + "\n");
    EXPECT_EQ(View.Titles(), std::vector<std::string>{"終了確認"});
    // The window is reset as it ends, so Cancel is off and the busy state cleared.
    EXPECT_FALSE(View.Enabled[TControl::btnCancel]);
    EXPECT_FALSE(View.Busy);
    // Nothing more is asked, closed or started.
    canClose = true;
    // After the quit a further close goes through at once, with no second question.
    C.FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    EXPECT_EQ(View.Boxes.size(), 1u);
}

// The close is confirmed just as the worker has left its run, its handshake on its way: the
// program ends at once, and the late handshake changes nothing more.
TEST_F(TMainControllerTest, CloseAsTheWorkerLeavesEndsAtOnce) {
    const TRunId run = Start();
    // The worker has already left its run, but its handshake has not yet come in.
    Status->WorkerRunning = false;
    View.Answers = {kYes};
    bool canClose = true;
    C.FormCloseQuery(canClose);
    // Closing, not ClosingSent: with no worker inside its run there is nothing to stop, so the
    // window quits and saves at once.
    EXPECT_EQ(C.RunStatus, TRunStatus::Closing);
    EXPECT_EQ(View.Quits, 1);
    EXPECT_TRUE(fs::exists(Dir / "post.ini"));
    // The late handshake neither quits a second time nor shows an ending box.
    Finish(run, RowsOutcome());
    EXPECT_EQ(View.Quits, 1);
    EXPECT_EQ(View.Titles(), std::vector<std::string>{"終了確認"});
}

// ---- A question still open when the run ends by itself -------------------------------------

TEST_F(TMainControllerTest, RunEndClosesTheOpenStopQuestionBeforeItsEnding) {
    // Runs once with the fake view closing the open box as the controller asks, and once with the
    // box ignoring that and taking the queued Yes as if both happened at once.
    for (bool honourClose : {true, false}) {
        SCOPED_TRACE(honourClose ? "closed as No" : "a Yes given at the same moment");
        TFakeView view;
        view.Locations = View.Locations;
        view.SavePath = Out();
        view.Ticks[0] = true;
        view.HonourClose = honourClose;
        auto status = std::make_shared<TWorkerStatus>();
        // A controller and view of its own for each pass, so events and answers from the first
        // pass do not leak into the second.
        TMainController c(view, status);
        c.btnActionClick();
        ASSERT_EQ(view.Started.size(), 1u);
        // The completion question, asked while the stop question is still open, gets No; a
        // stop question left open gets a late Yes.
        view.Answers = {kNo, kYes};
        // Runs while the stop question is on screen: the worker leaves and makes its handshake
        // then.
        view.WhileOpen["中断確認"] = [&] {
            status->WorkerRunning = false;
            c.FinishRun(view.Started[0].Id, RowsOutcome());
        };
        c.btnCancelClick();
        EXPECT_EQ(view.Events.back(), "ended");
        // The slice skips the two events before the stop question and the focus and end events at
        // the back, leaving the close of the stop question, the sound and flash, and the
        // completion question.
        EXPECT_EQ(std::vector<std::string>(view.Events.begin() + 2, view.Events.end() - 2),
                  (Events{"box:中断確認", "closed:中断確認", "sound", "flash", "box:処理確認"}));
        // The run counts as ending with rows, not as stopped, since it ended by itself before any
        // stop.
        EXPECT_EQ(c.RunStatus, TRunStatus::EndedWithRows);
        // The answer no longer applies to anything: nothing is stopped.
        EXPECT_TRUE(view.Stops.empty());
        EXPECT_TRUE(view.Idle());
        EXPECT_EQ(view.Quits, 0);
    }
}

TEST_F(TMainControllerTest, RunEndWhileTheCloseQuestionIsOpenWaitsForTheAnswer) {
    // Each answer to the close question, with the events it leaves after that box and the number
    // of quits.
    struct TCase {
        const char* Name;
        TAnswer Answer;
        Events Then;
        int Quits;
    } cases[] = {
        {"Yes ends the program", kYes, {"quit", "ended"}, 1},
        {"No shows the ending after it",
         kNo,
         {"sound", "flash", "box:処理確認", "focus:lstArea", "ended"},
         0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeView view;
        view.Locations = View.Locations;
        view.SavePath = Out();
        view.Ticks[1] = true;
        auto status = std::make_shared<TWorkerStatus>();
        TMainController controller(view, status);
        controller.btnActionClick();
        view.Answers = {c.Answer};
        // The handshake arrives while the close question is open; the checks inside show the
        // ending is held back until it is answered.
        view.WhileOpen["終了確認"] = [&] {
            status->WorkerRunning = false;
            controller.FinishRun(view.Started[0].Id, RowsOutcome());
            // Nothing of the ending shows before the answer; the window still looks busy.
            EXPECT_EQ(view.Events.back(), "box:終了確認");
            EXPECT_TRUE(view.Enabled[TControl::btnCancel]);
        };
        bool canClose = true;
        controller.FormCloseQuery(canClose);
        EXPECT_FALSE(canClose);
        Events then(std::find(view.Events.begin(), view.Events.end(), "box:終了確認") + 1,
                    view.Events.end());
        EXPECT_EQ(then, c.Then);
        EXPECT_EQ(view.Quits, c.Quits);
        // The selection file is written exactly when the program quits.
        EXPECT_EQ(fs::exists(Dir / "post.ini"), c.Quits > 0);
        // Removed so the next case starts without a settings file in the shared folder.
        fs::remove(Dir / "post.ini");
        EXPECT_FALSE(view.Busy);
    }
}

// A close was confirmed earlier in the run; the user asks again and the run ends meanwhile:
// the program ends anyway, closing the question.
TEST_F(TMainControllerTest, RunEndClosesACloseQuestionAskedAgain) {
    const TRunId run = Start();
    View.Answers = {kYes};
    bool canClose = true;
    C.FormCloseQuery(canClose);
    ASSERT_EQ(C.RunStatus, TRunStatus::ClosingSent);
    // A second close question while ClosingSent; the handshake arrives while it is open.
    View.WhileOpen["終了確認"] = [&] { Finish(run, RowsOutcome()); };
    C.FormCloseQuery(canClose);
    EXPECT_EQ(After("start"),
              (Events{"box:終了確認", "stop", "box:終了確認", "closed:終了確認", "quit", "ended"}));
    EXPECT_EQ(View.Quits, 1);
}

// ---- How a run ends ------------------------------------------------------------------------

struct TEndCase {
    const char* Name;
    TRunOutcome Outcome;
    bool OutputThere;  // a file is at the output path when the run ends
    Events Then;       // after the handshake
    TRunStatus Status;
    std::string Text;  // the first box's
};

void PrintTo(const TEndCase& c, std::ostream* os) { *os << c.Name; }

class TRunEndTest : public TMainControllerTest, public testing::WithParamInterface<TEndCase> {};

// Copies the outcome and applies the change, so a table row can build a variant of a base outcome
// inline.
TRunOutcome With(TRunOutcome outcome, const std::function<void(TRunOutcome&)>& change) {
    change(outcome);
    return outcome;
}

const std::string kShortOsaka =
    "大阪府 : サイトの件数 4 件 / 処理 2 件（次のページへのリンクがサイトの一覧の外を指していま"
    "した）";

INSTANTIATE_TEST_SUITE_P(
    Cases, TRunEndTest,
    testing::Values(
        TEndCase{"RowsNothingMissed", RowsOutcome(), true,
                 Events{"sound", "flash", "box:処理確認", "focus:lstArea", "ended"},
                 TRunStatus::EndedWithRows, kDone},
        TEndCase{"RowsWithMissedOffices",
                 With(RowsOutcome(30),
                      [](TRunOutcome& o) {
                          // Prefecture 23 got all 26 of its 26 offices and is not listed;
                          // prefecture 27 got 2 of 4 with its list cut off, and its 4 and 2 appear
                          // in kShortOsaka.
                          o.Prefectures = {Prefecture(23, 26, 26, TListEnd::Complete),
                                           Prefecture(27, 4, 2, TListEnd::NextPageOffSite)};
                          o.RequestsFailed = 3;
                          o.Requests = 120;
                          o.RowsIncomplete = 2;
                          // Every column is filled in all 30 rows except services, filled in none,
                          // so the text adds a line about that column being blank in all 30 rows.
                          o.ColumnsFilled.fill(30);
                          o.ColumnsFilled[colServices] = 0;
                      }),
                 true, Events{"sound", "flash", "box:処理確認", "focus:lstArea", "ended"},
                 TRunStatus::EndedWithRows,
                 "情報の取得が完了しました。\nただし、次の情報は取得できませんでした。\n\n" +
                     kShortOsaka +
                     "\n取得に失敗したリクエスト : 120 件中 3 件（情報が欠けている行 : 2 行）"
                     "\n「取り扱いサービス」が全 30 行で空欄です（サイトのページが変わった可能性"
                     "があります）\n欠けている情報は、同じファイルを指定して再度実行し、続きから"
                     "取得すると取得できます。\n\n保存したファイルを開きますか？"},
        // A file gone on with that had nothing left to fetch still holds its rows.
        TEndCase{"KeptRowsOnly", With(TRunOutcome{}, [](TRunOutcome& o) { o.RowsKept = 5; }), true,
                 Events{"sound", "flash", "box:処理確認", "focus:lstArea", "ended"},
                 TRunStatus::EndedWithRows, kDone},
        TEndCase{"NoRows", TRunOutcome{}, true, Events{"box:検索終了", "focus:lstArea", "ended"},
                 TRunStatus::NoRows, "該当する情報は見つかりませんでした。"},
        TEndCase{"NoRowsWithListsNotFetched",
                 With(TRunOutcome{},
                      [](TRunOutcome& o) {
                          // Prefecture 1 whose list page failed is named even though nothing was
                          // found.
                          o.Prefectures = {Prefecture(1, 0, 0, TListEnd::PageFailed, 0)};
                      }),
                 true, Events{"box:検索終了", "focus:lstArea", "ended"}, TRunStatus::NoRows,
                 "該当する情報は見つかりませんでした。\n\n取得できなかった情報:\n北海道 : "
                 "一覧を取得できませんでした"},
        TEndCase{"Unreachable",
                 With(TRunOutcome{},
                      [](TRunOutcome& o) {
                          o.WorkerResult = kResultUnreachable;
                          o.Error = TRunError::Unreachable;
                          o.ErrorText = "Could not connect to server";
                      }),
                 true, Events{"box:Error", "focus:lstArea", "ended"}, TRunStatus::Unreachable,
                 "サイトへのアクセスができませんでした。\r\nしばらく時間を置いてから再度実行してく"
                 "ださい。"},
        // What the ending explains (the list it cut short) is left out; what it does not is
        // told.
        TEndCase{"SiteStopped",
                 With(RowsOutcome(),
                      [](TRunOutcome& o) {
                          o.Error = TRunError::SiteStopped;
                          // Prefecture 1 stopped at 8 of 10 and is listed; prefecture 2 ended by
                          // the run's failure is left out, as the leading sentence already covers
                          // it.
                          o.Prefectures = {Prefecture(1, 10, 8, TListEnd::NoNextPage),
                                           Prefecture(2, 40, 3, TListEnd::RunFailed)};
                      }),
                 true, Events{"box:Error", "focus:lstArea", "ended"}, TRunStatus::Failed,
                 "サイトが応答しなくなったため、取得を中断しました。\n同じファイルを指定して再度"
                 "実行すると、続きから取得します。\n\n取得できなかった情報:\n北海道 : サイトの"
                 "件数 10 件 / 処理 8 件（一覧のページが途中で終わりました）"},
        TEndCase{"CsvWriteKeepsTheRowsWritten",
                 With(RowsOutcome(),
                      [](TRunOutcome& o) {
                          o.Error = TRunError::CsvWrite;
                          o.ErrorText = "cannot write out.csv: No space left on device";
                      }),
                 true, Events{"box:Error", "focus:lstArea", "ended"}, TRunStatus::Failed,
                 "保存先のファイルへの書き込みに失敗しました。\n{OUT}\n書き込めた行までが保存さ"
                 "れています。\n(cannot write out.csv: No space left on device)"},
        // The file deleted during the run: the box says so instead of promising the rows.
        TEndCase{"CsvWriteOfADeletedFile",
                 With(RowsOutcome(),
                      [](TRunOutcome& o) {
                          o.Error = TRunError::CsvWrite;
                          o.ErrorText = "cannot write out.csv: the file was deleted during the run";
                      }),
                 false, Events{"box:Error", "focus:lstArea", "ended"}, TRunStatus::Failed,
                 "保存先のファイルへの書き込みに失敗しました。\n{OUT}\nファイルが取得中に削除また"
                 "は移動されたため、書き込んだ行は保存されていません。\n(cannot write out.csv: "
                 "the file was deleted during the run)"},
        // Named by its folder: the CSV file and the site have nothing to do with it.
        TEndCase{"TempFileNamesItsFolder",
                 With(TRunOutcome{},
                      [](TRunOutcome& o) {
                          o.Error = TRunError::TempFile;
                          o.ErrorText = "cannot write the download file: No space left on device";
                      }),
                 true, Events{"box:Error", "focus:lstArea", "ended"}, TRunStatus::Failed,
                 "一時ファイルを作成できませんでした。\n{DIR}\n(cannot write the download file: "
                 "No space left on device)"}),
    [](const testing::TestParamInfo<TEndCase>& param) { return param.param.Name; });

TEST_P(TRunEndTest, EndsWithItsBox) {
    const TEndCase& c = GetParam();
    const TRunId run = Start();
    ASSERT_NE(run, 0u);
    // The fake worker writes nothing, so the file the case expects is written here before the
    // handshake.
    if (c.OutputThere) WriteFile(Out(), "rows");
    Finish(run, c.Outcome);
    EXPECT_EQ(After("start"), c.Then);
    EXPECT_EQ(C.RunStatus, c.Status);
    ASSERT_FALSE(View.Boxes.empty());
    std::string text = c.Text;
    // The paths are filled in here because Dir differs from run to run.
    if (auto at = text.find("{OUT}"); at != std::string::npos) text.replace(at, 5, Out().string());
    if (auto at = text.find("{DIR}"); at != std::string::npos) text.replace(at, 5, Dir.string());
    EXPECT_EQ(View.Boxes[0].Text, text);
    const bool question = View.Boxes[0].Title == "処理確認";
    // The completion question defaults to No, so a stray Enter does not open the file; every other
    // box has only Ok.
    EXPECT_EQ(View.Boxes[0].DefaultButton, question ? kNo : TAnswer::Ok);
    EXPECT_TRUE(View.Idle());
    EXPECT_FALSE(C.Worker);
    // The taskbar button loses its progress once the run has ended, whatever the ending.
    EXPECT_EQ(View.TaskbarStates.back(), TTaskbarProgressState::None);
}

TEST_F(TMainControllerTest, CompletionYesOpensTheFileOrSaysItIsGone) {
    for (bool fileThere : {true, false}) {
        SCOPED_TRACE(fileThere ? "the file is there" : "the file is gone");
        // Events from the first pass are cleared so After finds this pass's completion box.
        View.Events.clear();
        View.Answers = {kYes};
        const TRunId run = Start();
        if (fileThere) WriteFile(Out(), "rows");
        Finish(run, RowsOutcome());
        if (fileThere) {
            EXPECT_EQ(After("box:処理確認"), (Events{"open", "focus:lstArea", "ended"}));
            EXPECT_EQ(View.Opened.back(), Out());
        } else {
            EXPECT_EQ(After("box:処理確認"), (Events{"box:Error", "focus:lstArea", "ended"}));
            EXPECT_EQ(View.Boxes.back().Text, "該当するファイルが見つかりませんでした。");
        }
        // Removed so the second pass finds no file.
        fs::remove(Out());
    }
}

TEST_F(TMainControllerTest, WorkerThatEndsWithoutItsHandshakeEndsTheRunAsFailed) {
    const TRunId run = Start();
    // The thread ends with no handshake before it, as a worker that died in its run.
    C.WorkerThreadEnded(run);
    EXPECT_EQ(C.RunStatus, TRunStatus::Failed);
    EXPECT_EQ(View.Titles(), std::vector<std::string>{"Error"});
    EXPECT_NE(View.Boxes[0].Text.find("the worker ended without finishing its run"),
              std::string::npos);
    EXPECT_TRUE(View.Idle());
    // No stop request for a thread that is gone.
    EXPECT_TRUE(View.Stops.empty());
}

// ---- Focus, progress and labels --------------------------------------------------------------

TEST_F(TMainControllerTest, FocusGoesBackWhereItWasBeforeStart) {
    // Each pair is the focus before Start and the control expected to hold it after the run ends.
    const std::pair<std::optional<TControl>, TControl> cases[] = {
        {TControl::lstArea, TControl::lstArea},
        // Start pressed by a click or its key holds the focus itself: the list gets it, as
        // the window's start-up gives it.
        {TControl::btnAction, TControl::lstArea},
        {std::nullopt, TControl::lstArea},
        {TControl::chkArea, TControl::chkArea},
    };
    for (const auto& [before, after] : cases) {
        View.Focused = before;
        View.Events.clear();
        const TRunId run = Start();
        // Disabling the controls moves the focus on, as a toolkit does.
        View.Focused = TControl::btnCancel;
        Finish(run, RowsOutcome());
        EXPECT_EQ(View.Focused, after);
        // The focus is restored after the completion question and before the end.
        EXPECT_EQ(After("box:処理確認"),
                  (Events{std::string("focus:") + ControlName(after), "ended"}));
    }
}

TEST_F(TMainControllerTest, ProgressShowsTheShareOfWorkDoneAndIsFullOnlyAtTheEnd) {
    const TRunId run = Start();
    TRunProgress p;
    // Each prefecture is given 1000 steps, so 3 prefectures make a bar of 3000.
    p.TotalAreas = 3;
    C.InitProgress(run, p);
    auto step = [&](int index) {
        p.PrefectureIndex = index;
        p.HitCount = p.DoneCount = 0;
        C.StepProgress(run, p);
    };
    auto office = [&](int done, int hit) {
        p.DoneCount = done;
        p.HitCount = hit;
        C.ShowOfficeProgress(run, p);
    };
    step(1);
    office(1, 2);
    office(2, 2);
    step(2);
    // A prefecture with no offices counts as done once reported, so the bar jumps from 1000 to
    // 2000.
    office(0, 0);  // no office reported: done once shown
    step(3);
    // In prefecture 3 the position is 2000 plus the share done: 1 of 4 gives 2250 and 3 of 4 gives
    // 2750.
    office(1, 4);
    office(3, 4);
    // Offices held while the site was away, taken up later: the bar never moves back.
    p.PrefectureIndex = 1;
    // Prefecture 1 at 2 of 2 would mean 1000, below the bar's 2750, so no new value is shown.
    office(2, 2);
    p.PrefectureIndex = 3;
    // Prefecture 3 at 4 of 4 would fill the bar to 3000, but it stops at 2999 until the run has
    // ended.
    office(4, 4);
    EXPECT_EQ(View.Bar,
              (std::vector<std::string>{"0/1", "0/3000", "0/3000", "500/3000", "1000/3000",
                                        "2000/3000", "2250/3000", "2750/3000", "2999/3000"}));
    EXPECT_EQ(View.TaskbarValues.back(), (std::pair<std::int64_t, std::int64_t>{2999, 3000}));
    EXPECT_EQ(View.TaskbarValues.size(), 7u);
    Finish(run, RowsOutcome());
    // Full as the run has ended, while the completion question is asked; then reset.
    EXPECT_EQ(View.Bar[View.Bar.size() - 2], "3000/3000");
    EXPECT_EQ(View.Bar.back(), "0/3000");
    EXPECT_EQ(View.TaskbarValues.back(), (std::pair<std::int64_t, std::int64_t>{3000, 3000}));
}

TEST_F(TMainControllerTest, ProgressOfOnePrefectureIsNotFullAtItsStart) {
    const TRunId run = Start();
    TRunProgress p;
    p.TotalAreas = 1;
    p.PrefectureIndex = 1;
    p.AreaName = PrefectureNames()[0];
    C.InitProgress(run, p);
    C.StepProgress(run, p);
    p.HitCount = 1503;
    p.DoneCount = 18;
    C.ShowOfficeProgress(run, p);
    // 18 of 1503 offices on a bar of 1000 gives 18 * 1000 / 1503 = 11.97, shown as 11: the share
    // is rounded down, so it reaches the end only when all are done.
    EXPECT_EQ(View.Bar.back(), "11/1000");
    EXPECT_EQ(View.Labels[TControl::lblStatus2], "北海道取得中...");
    EXPECT_EQ(View.Labels[TControl::lblStatus], "郵便局情報 : 18/1503 件");
}

TEST_F(TMainControllerTest, WaitForTheSitePausesTheTaskbarButtonUntilTheRunGoesOn) {
    const TRunId run = Start();
    TRunProgress p;
    p.TotalAreas = 1;
    p.PrefectureIndex = 1;
    p.AreaName = PrefectureNames()[0];
    p.HitCount = 10;
    C.InitProgress(run, p);
    C.ShowOfficeProgress(run, p);
    // True while the run is still the window's, as for the other progress calls.
    EXPECT_TRUE(C.ShowSiteWait(run, p, std::chrono::seconds(30)));
    EXPECT_EQ(View.Labels[TControl::lblStatus2], "サイト応答待ち...");
    EXPECT_EQ(View.TaskbarStates.back(), TTaskbarProgressState::Paused);
    p.DoneCount = 1;
    // Progress after the wait puts the prefecture's label back and the taskbar out of its paused
    // state.
    C.ShowOfficeProgress(run, p);
    EXPECT_EQ(View.TaskbarStates.back(), TTaskbarProgressState::Normal);
    EXPECT_EQ(View.Labels[TControl::lblStatus2], "北海道取得中...");
    // The run ends while it waits: the question no longer shows it waiting.
    C.ShowSiteWait(run, p, std::chrono::seconds(30));
    std::string labelAtTheQuestion;
    // Captured while the completion question is open, not after the reset that follows it.
    View.WhileOpen["処理確認"] = [&] { labelAtTheQuestion = View.Labels[TControl::lblStatus2]; };
    Finish(run, RowsOutcome());
    EXPECT_EQ(labelAtTheQuestion, "北海道取得中...");
}

TEST_F(TMainControllerTest, RunningStateAndItsEnd) {
    ASSERT_NE(Start(), 0u);
    EXPECT_FALSE(View.Enabled[TControl::chkArea]);
    EXPECT_FALSE(View.Enabled[TControl::lstArea]);
    EXPECT_FALSE(View.Enabled[TControl::btnAction]);
    EXPECT_TRUE(View.Enabled[TControl::btnCancel]);
    EXPECT_TRUE(View.BarShown);
    EXPECT_TRUE(View.Busy);
    EXPECT_EQ(View.Labels[TControl::lblStatus], "ページ情報を取得中...");
    EXPECT_EQ(View.Labels[TControl::lblStatus2], "");
    EXPECT_EQ(C.RunStatus, TRunStatus::Active);
    Finish(View.Started[0].Id, RowsOutcome());
    EXPECT_TRUE(View.Idle());
    EXPECT_EQ(View.Labels[TControl::lblStatus], "");
    EXPECT_EQ(View.Labels[TControl::lblStatus2], "");
    // After the end the labels are emptied and the bar is back at 0.
    EXPECT_EQ(View.Position, 0);
}

// ---- The remembered selection ----------------------------------------------------------------

struct TLoadCase {
    const char* Name;
    // Each case writes its settings file, loads it into a new view and controller, and checks the
    // ticks, the select-all box, the current row and the focus.
    std::optional<std::string> File;  // nothing: no post.ini
    std::vector<int> Ticked;          // {-1}: all 47
    bool BoxTicked;
    int Current;
};

TEST_F(TMainControllerTest, LoadSelectionApplies) {
    const std::string zeros46(46, '0');
    // Exactly as big as a settings file may be, and one byte more: a broken file, as one that
    // cannot be read is, without reading it.
    std::string atTheLimit = "[Config]\nArea=1\n;";
    // Padding with a comment line brings the file to exactly kMaxIniFileBytes, which is still
    // read; one byte more is treated like a file that cannot be read, leaving nothing ticked.
    atTheLimit += std::string(kMaxIniFileBytes - atTheLimit.size(), 'x');
    const TLoadCase cases[] = {
        {"first start, no file", std::nullopt, {-1}, true, 0},
        {"first of 47", "[Config]\nArea=1" + zeros46 + "\n", {0}, false, 0},
        {"all 47", "[Config]\r\nArea=" + std::string(47, '1'), {-1}, true, 0},
        {"third only", "[Config]\nArea=001" + std::string(44, '0'), {2}, false, 2},
        {"single character 1", "[Config]\nArea=1\n", {0}, false, 0},
        {"two, the first highlighted", "[Config]\nArea=0000000000001000001\n", {12, 18}, false, 12},
        {"no section", "[Other]\nArea=111\n", {}, false, 0},
        {"empty value", "[Config]\nArea=\n", {}, false, 0},
        {"empty file", "", {}, false, 0},
        {"junk characters", "[Config]\nArea=x1y1\n", {1, 3}, false, 1},
        {"at the size limit", atTheLimit, {0}, false, 0},
        {"one byte over the limit", atTheLimit + "x", {}, false, 0},
    };
    for (const TLoadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove(Dir / "post.ini");
        if (c.File) WriteFile(Dir / "post.ini", *c.File);
        TFakeView view;
        view.Locations = View.Locations;
        TMainController controller(view, Status);
        controller.LoadSelection();
        // Starts all true only for the {-1} marker; otherwise all false, with the listed rows
        // ticked below.
        std::vector<bool> expected(kPrefectureCount, c.Ticked == std::vector<int>{-1});
        for (int row : c.Ticked) {
            if (row >= 0) expected[static_cast<std::size_t>(row)] = true;
        }
        EXPECT_EQ(view.Ticks, expected);
        EXPECT_EQ(view.BoxTicked, c.BoxTicked);
        EXPECT_EQ(view.CurrentArea, c.Current);
        // The keys act from the list, whatever was ticked.
        EXPECT_EQ(view.Focused, TControl::lstArea);
        // Reading never writes.
        EXPECT_EQ(fs::exists(Dir / "post.ini"), c.File.has_value());
        if (c.File) {
            EXPECT_EQ(ReadFile(Dir / "post.ini"), *c.File);
        }
    }
}

TEST_F(TMainControllerTest, SelectAllBoxTicksEveryItemAndTheListKeepsItTrue) {
    View.BoxTicked = true;
    // Ticking the box ticks every row and gives the list the focus.
    C.chkAreaClick();
    EXPECT_EQ(View.Ticks, std::vector<bool>(kPrefectureCount, true));
    EXPECT_EQ(View.Focused, TControl::lstArea);
    View.Ticks[5] = false;
    // A row unticked in the list clears the box; ticked again so all 47 are ticked, the box is
    // ticked once more.
    C.lstAreaClickCheck();
    EXPECT_FALSE(View.BoxTicked);
    EXPECT_EQ(std::count(View.Ticks.begin(), View.Ticks.end(), true), 46);
    View.Ticks[5] = true;
    C.lstAreaClickCheck();
    EXPECT_TRUE(View.BoxTicked);
}

TEST_F(TMainControllerTest, SaveSelectionWritesOnlyItsLine) {
    // Rows 0, 12 and 46 ticked: a '1', 11 zeros, a '1', 33 zeros and a final '1', 47 characters in
    // all.
    const std::string value = "1000000000001" + std::string(33, '0') + "1";
    const std::pair<std::string, std::string> cases[] = {
        {"", "[Config]\nArea=" + value + "\n"},
        {"; my notes\r\n[Window]\r\nLeft=3\r\n[Config]\r\nArea=1\r\nKeep=yes\r\n",
         "; my notes\r\n[Window]\r\nLeft=3\r\n[Config]\r\nArea=" + value + "\r\nKeep=yes\r\n"},
    };
    View.Ticks.assign(kPrefectureCount, false);
    View.Ticks[0] = View.Ticks[12] = View.Ticks[46] = true;
    for (const auto& [before, after] : cases) {
        fs::remove(Dir / "post.ini");
        if (!before.empty()) WriteFile(Dir / "post.ini", before);
        C.SaveSelection();
        EXPECT_EQ(ReadFile(Dir / "post.ini"), after);
    }
    fs::remove(Dir / "post.ini");
    View.Ticks.assign(kPrefectureCount, false);
    C.SaveSelection();
    // With nothing ticked the value is 47 zeros; saving still writes and asks nothing.
    EXPECT_EQ(ReadFile(Dir / "post.ini"), "[Config]\nArea=" + std::string(47, '0') + "\n");
    EXPECT_TRUE(View.Boxes.empty());
}

TEST_F(TMainControllerTest, FailedSaveIsToldAndTheWindowStillCloses) {
    struct TCase {
        const char* Name;
        std::function<void()> Prepare;
        // Each case makes the settings file impossible to save in its own way; the box must start
        // with the fixed sentence and the file's path and end with the reason.
        std::string Reason;  // the end of the box's text
    } cases[] = {
        {"post.ini is a folder", [&] { fs::create_directory(Dir / "post.ini"); },
         "(cannot read " + (Dir / "post.ini").string() + ": it is not a regular file)"},
        // Read at all, the file would cost memory; written over, it would lose what it holds.
        {"post.ini is too big to be one",
         [&] { WriteFile(Dir / "post.ini", std::string(kMaxIniFileBytes + 1, ';')); },
         "(cannot read " + (Dir / "post.ini").string() + ": it is larger than 65536 bytes)"},
        {"installed: no configuration folder",
         [&] {
             // A regular file where a folder must be, so the configuration folder under it cannot
             // be made.
             WriteFile(Dir / "file", "x");
             View.Locations.Mode = TFileMode::Installed;
             View.Locations.IniFile = Dir / "file" / "config" / "mirrowin" / "post.ini";
         },
         "(" + (Dir / "file" / "config").string() + ": Not a directory)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Dir / "post.ini");
        View.Boxes.clear();
        c.Prepare();
        // The size before the close, for a regular file only, to show the too-big file was left
        // whole.
        const std::uintmax_t size =
            fs::is_regular_file(Dir / "post.ini") ? fs::file_size(Dir / "post.ini") : 0;
        bool canClose = true;
        C.FormCloseQuery(canClose);
        // A failed save is reported but does not keep the window from closing.
        EXPECT_TRUE(canClose);
        ASSERT_EQ(View.Titles(), std::vector<std::string>{"Error"});
        const std::string& text = View.Boxes[0].Text;
        EXPECT_EQ(text.rfind("都道府県の選択を保存できませんでした。\n" +
                                 View.Locations.IniFile.string() + "\n",
                             0),
                  0u)
            << text;
        EXPECT_TRUE(text.ends_with(c.Reason)) << text;
        if (size > 0) {
            EXPECT_EQ(fs::file_size(Dir / "post.ini"), size);
        }
    }
}

TEST_F(TMainControllerTest, NoPlaceForTheSelectionSkipsTheSaveSilently) {
    const std::pair<TFileMode, fs::path> cases[] = {
        // Installed mode without a home folder or XDG_CONFIG_HOME.
        {TFileMode::Installed, fs::path()},
        // The program's folder has gone since the window started.
        {TFileMode::Portable, Dir / "gone" / "post.ini"},
    };
    for (const auto& [mode, ini] : cases) {
        View.Locations.Mode = mode;
        // An empty path, or one under a folder that no longer exists: the close goes through with
        // no box and no folder made.
        View.Locations.IniFile = ini;
        bool canClose = true;
        C.FormCloseQuery(canClose);
        EXPECT_TRUE(canClose);
        EXPECT_TRUE(View.Boxes.empty());
        EXPECT_FALSE(fs::exists(Dir / "gone"));
    }
}

TEST_F(TMainControllerTest, TempFolderThatCannotBeMadeKeepsTheRunFromStarting) {
    WriteFile(Dir / "file", "x");
    // Written beforehand to show the failed Start leaves the output file untouched.
    WriteFile(Out(), "kept");
    View.Locations.Mode = TFileMode::Installed;
    View.Locations.IniFile.clear();
    View.Locations.TempFile.clear();
    // The box lists each base tried with its own reason; with no bases it names the three
    // environment variables instead.
    const std::pair<std::vector<fs::path>, std::string> cases[] = {
        // No folder can be made under a regular file, whoever runs the test.
        {{Dir / "file" / "run", Dir / "file" / "cache"},
         "\n" + (Dir / "file" / "run").string() + "\n(Not a directory)\n" +
             (Dir / "file" / "cache").string() + "\n(Not a directory)"},
        {{}, "\n(XDG_RUNTIME_DIR, XDG_CACHE_HOME and HOME are all unset)"},
    };
    for (const auto& [bases, where] : cases) {
        View.Boxes.clear();
        View.Locations.TempBases = bases;
        // Told before anything is asked: no dialog, the old file untouched, no run.
        EXPECT_EQ(Start(), 0u);
        ASSERT_EQ(View.Titles(), std::vector<std::string>{"Error"});
        EXPECT_EQ(View.Boxes[0].Text, "一時ファイルを作成できませんでした。" + where);
        EXPECT_TRUE(View.Dialogs.empty());
        EXPECT_EQ(ReadFile(Out()), "kept");
        EXPECT_TRUE(View.Idle());
        // No path is kept, so the next Start tries the folders again.
        EXPECT_TRUE(C.TempFilePath().empty());
    }
}

}  // namespace
}  // namespace mirrowin
