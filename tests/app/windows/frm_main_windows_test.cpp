// The Windows window as a view of the controller, under Wine without a display (Wine's null
// graphics driver): its controls made from the layout table at two DPIs, the user's keys on the
// list and the select-all box, every call of the worker handed to the window's thread with the
// worker waiting, what the taskbar button, the sound and the flashing button are told, the
// styles of its boxes, and a close during a run. The worker is a stand-in that makes the calls
// a run makes; the controller's own rules are tested on a fake view (tests/app).

#include "app/windows/frm_main_windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/window_layout.h"
#include "common/windows_text.h"
#include "fake_windows_desktop.h"
#include "tests/test_folder.h"
#include "worker/prefectures.h"

namespace mirrowin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TFakeDesktop;
using test::TFakeTaskbarList;
using test::TShownBox;
using Strings = std::vector<std::string>;

TRunProgress Progress(int total, int index, int done, int hits) {
    TRunProgress progress;
    progress.TotalAreas = total;
    progress.PrefectureIndex = index;
    progress.AreaName = PrefectureNames()[static_cast<std::size_t>(index - 1)];
    progress.DoneCount = done;
    progress.HitCount = hits;
    return progress;
}

TRunOutcome RowsOutcome() {
    TRunOutcome outcome;
    outcome.WorkerResult = kResultRows;
    outcome.RowsWritten = 3;
    outcome.Requests = 10;
    return outcome;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// A control's place in its window's client area.
RECT PlaceOf(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

class TWin32WindowTest : public testing::Test {
  protected:
    void SetUp() override {
        Dir = test::MakeTestFolder("win32-window");
        auto desktop = std::make_unique<TFakeDesktop>();
        Desktop = desktop.get();
        Desktop->SavePath = (Dir / "out.csv").wstring();
        Form = std::make_unique<TFrmMain>(std::move(desktop), std::make_unique<TTaskbar>(&List));
        TFileLocations where;
        where.Mode = TFileMode::Portable;
        where.IniFile = Dir / "post.ini";
        where.TempBases = {Dir / "temp"};
        Form->SetFileLocations(where);
        Form->SetRunFunction([this](const TRunRequest&, TRunObserver& observer,
                                    TWorkerStatus& status, std::stop_token stop) {
            WorkerThread = GetCurrentThreadId();
            Script(observer, status, stop);
        });
    }
    void TearDown() override {
        Form.reset();
        Pump(50ms);
        fs::remove_all(Dir);
    }

    // Creates and shows the window, and lets it apply the remembered selection.
    void Open() {
        ASSERT_TRUE(Form->Create(GetModuleHandleW(nullptr)));
        Form->Show(SW_SHOWNORMAL);
        Pump(100ms);
    }

    // Runs the window's messages as the program's loop does, until done or the time is up.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    QuitPosted = true;
                    continue;
                }
                if (Form && Form->HandleDialogKey(msg)) continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    void Pump(std::chrono::milliseconds time) {
        PumpUntil([] { return false; }, time);
    }

    // A key pressed and released on control, through the message loop.
    void Key(HWND control, WPARAM key, wchar_t character) {
        PostMessageW(control, WM_KEYDOWN, key, 1);
        if (character) PostMessageW(control, WM_CHAR, character, 1);
        PostMessageW(control, WM_KEYUP, key, 0xC0000001);
        Pump(50ms);
    }

    bool Ticked(int item) const { return ListView_GetCheckState(Form->lstArea, item) != 0; }
    int TickCount() const {
        int count = 0;
        for (int i = 0; i < kPrefectureCount; ++i) count += Ticked(i) ? 1 : 0;
        return count;
    }
    bool BoxTicked() const { return SendMessageW(Form->chkArea, BM_GETCHECK, 0, 0) == BST_CHECKED; }

    fs::path Dir;
    TFakeDesktop* Desktop = nullptr;
    TFakeTaskbarList List;
    std::unique_ptr<TFrmMain> Form;
    // What the stand-in run does, on the worker's thread.
    std::function<void(TRunObserver&, TWorkerStatus&, std::stop_token)> Script =
        [](TRunObserver&, TWorkerStatus&, std::stop_token) {};
    std::atomic<DWORD> WorkerThread{0};
    bool QuitPosted = false;
};

// ---- The controls --------------------------------------------------------------------------

TEST_F(TWin32WindowTest, IsLaidOutFromTheTableAtEachDpi) {
    Open();
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(Form->Handle(), GWL_STYLE));
    EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0u) << "neither resizable nor maximisable";
    EXPECT_EQ(TextOf(Form->Handle()), L"Mirrowin");
    for (const UINT dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        Form->ApplyDpi(dpi);
        auto scaled = [dpi](int pixels) { return MulDiv(pixels, static_cast<int>(dpi), 96); };
        RECT client{};
        GetClientRect(Form->Handle(), &client);
        EXPECT_EQ(client.right, scaled(kFormWidth));
        EXPECT_EQ(client.bottom, scaled(kFormHeight));
        for (const TControlLayout& layout : FormLayout()) {
            SCOPED_TRACE(ControlName(layout.Control));
            const bool label =
                layout.Control == TControl::lblStatus || layout.Control == TControl::lblStatus2;
            HWND control = GetDlgItem(Form->Handle(), 100 + static_cast<int>(layout.Control));
            ASSERT_NE(control, nullptr);
            const RECT place = PlaceOf(control);
            // A label reaches from the list's side to the table's right edge.
            EXPECT_EQ(place.left, label ? scaled(LabelLeftLimit()) : scaled(layout.Left));
            EXPECT_EQ(place.right,
                      label ? scaled(kLabelRightEdge) : scaled(layout.Left) + scaled(layout.Width));
            if (!label) {
                EXPECT_EQ(place.top, scaled(layout.Top));
            }
            EXPECT_EQ(Utf8FromWide(TextOf(control)),
                      layout.Control == TControl::lstArea ? "" : std::string(layout.Caption));
        }
    }
    // Tab follows the table's tab order; disabled Cancel is passed over.
    HWND focus = Form->chkArea;
    Strings order;
    for (int i = 0; i < 4; ++i) {
        focus = GetNextDlgTabItem(Form->Handle(), focus, FALSE);
        order.push_back(focus == Form->chkArea     ? "chkArea"
                        : focus == Form->lstArea   ? "lstArea"
                        : focus == Form->btnAction ? "btnAction"
                                                   : "other");
    }
    EXPECT_EQ(order, (Strings{"lstArea", "btnAction", "chkArea", "lstArea"}));
}

TEST_F(TWin32WindowTest, ListsThePrefecturesInOrder) {
    Open();
    ASSERT_EQ(ListView_GetItemCount(Form->lstArea), kPrefectureCount);
    for (int i : {0, 25, 46}) {
        wchar_t text[32] = {};
        ListView_GetItemText(Form->lstArea, i, 0, text, 32);
        EXPECT_EQ(Utf8FromWide(text), PrefectureNamesUtf8()[static_cast<std::size_t>(i)]);
    }
}

// ---- The list and the select-all box, as the user's keys and clicks work them ------------------

TEST_F(TWin32WindowTest, KeysOnTheListKeepTheSelectAllBoxTrue) {
    Open();
    // The first start: everything ticked, the list has the focus, its first item current.
    ASSERT_EQ(TickCount(), kPrefectureCount);
    ASSERT_TRUE(BoxTicked());
    ASSERT_EQ(GetFocus(), Form->lstArea);
    Key(Form->lstArea, VK_DOWN, 0);
    Key(Form->lstArea, VK_DOWN, 0);
    Key(Form->lstArea, VK_SPACE, L' ');
    EXPECT_FALSE(Ticked(2)) << "Space unticks the current item, 岩手県";
    EXPECT_EQ(TickCount(), kPrefectureCount - 1);
    EXPECT_FALSE(BoxTicked());
    Key(Form->lstArea, VK_SPACE, L' ');
    EXPECT_EQ(TickCount(), kPrefectureCount);
    EXPECT_TRUE(BoxTicked());
    // The box itself ticks or unticks every item and hands the focus back to the list.
    SetFocus(Form->chkArea);
    Key(Form->chkArea, VK_SPACE, L' ');
    EXPECT_EQ(TickCount(), 0);
    EXPECT_FALSE(BoxTicked());
    EXPECT_EQ(GetFocus(), Form->lstArea);
}

TEST_F(TWin32WindowTest, AppliesAndKeepsTheSelectionOfPostIni) {
    std::ofstream(Dir / "post.ini", std::ios::binary) << "[Config]\r\nArea=001\r\n";
    Open();
    EXPECT_EQ(TickCount(), 1);
    EXPECT_TRUE(Ticked(2));
    EXPECT_FALSE(BoxTicked());
    EXPECT_EQ(ListView_GetNextItem(Form->lstArea, -1, LVNI_SELECTED), 2) << "岩手県 is current";
    Key(Form->lstArea, VK_HOME, 0);
    Key(Form->lstArea, VK_SPACE, L' ');
    PostMessageW(Form->Handle(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return QuitPosted; }));
    EXPECT_EQ(ReadFile(Dir / "post.ini"),
              "[Config]\r\nArea=" + std::string("101") + std::string(44, '0') + "\r\n");
}

// ---- A run ----------------------------------------------------------------------------------

// Every call of the worker runs on the window's thread while the worker waits for it; the end
// of the run beeps, flashes the button and asks the completion question with No as its default.
TEST_F(TWin32WindowTest, RunHandsEveryCallToTheWindowAndWaits) {
    std::atomic<bool> finishReturned{false};
    Script = [&](TRunObserver& observer, TWorkerStatus& status, std::stop_token) {
        observer.InitProgress(Progress(2, 1, 0, 0));
        observer.StepProgress(Progress(2, 1, 0, 2));
        observer.ShowOfficeProgress(Progress(2, 1, 1, 2));
        observer.ShowSiteWait(Progress(2, 1, 1, 2), 30s);
        observer.ShowOfficeProgress(Progress(2, 1, 2, 2));
        observer.StepProgress(Progress(2, 2, 0, 0));
        observer.ShowOfficeProgress(Progress(2, 2, 0, 0));
        status.WorkerResult = kResultRows;
        status.WorkerRunning = false;
        observer.FinishRun(RowsOutcome());
        finishReturned = true;
    };
    Open();
    std::string labelDuringWait;
    bool workerWaitedForTheBox = false;
    Desktop->Answer = [&](const TShownBox& box) {
        workerWaitedForTheBox = !finishReturned;
        return box.Title == "処理確認" ? IDNO : IDOK;
    };
    SendMessageW(Form->btnAction, BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !Form->RunsEnded().empty(); }));
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(Form->btnAction) != FALSE; }));

    ASSERT_EQ(Desktop->Boxes.size(), 1u);
    const TShownBox& done = Desktop->Boxes[0];
    EXPECT_EQ(done.Title, "処理確認");
    EXPECT_EQ(done.Text, "情報の取得が完了しました。\n保存したファイルを開きますか？");
    EXPECT_EQ(done.Style, 0x40124u);
    EXPECT_EQ(done.Owner, Form->Handle());
    EXPECT_EQ(done.ThreadId, GetCurrentThreadId());
    EXPECT_NE(WorkerThread.load(), GetCurrentThreadId());
    EXPECT_TRUE(workerWaitedForTheBox);
    EXPECT_EQ(Desktop->Events, (Strings{"dialog", "sound", "flash", "box:処理確認"}));
    EXPECT_EQ(Desktop->Flashed, Form->Handle());
    // The button's progress: the share done, held (paused) while the site is away, full at the
    // end, then gone.
    EXPECT_EQ(List.Calls,
              (Strings{"init", "value 0/2000", "value 500/2000", "state paused", "state normal",
                       "value 1000/2000", "value 1999/2000", "value 2000/2000", "state none"}));
    EXPECT_EQ(List.Window, Form->Handle());
    // Idle again: the labels empty, the bar hidden, the focus back on the list.
    EXPECT_EQ(TextOf(Form->lblStatus), L"");
    EXPECT_FALSE(IsWindowVisible(Form->prgBar));
    EXPECT_FALSE(IsWindowEnabled(Form->btnCancel));
    EXPECT_EQ(GetFocus(), Form->lstArea);
}

// Closing the window during a run asks first; on Yes the run is stopped, the selection saved
// and the program ends once the worker has made its finish handshake.
TEST_F(TWin32WindowTest, CloseDuringARunStopsItAndEndsTheProgram) {
    std::atomic<bool> stopSeen{false};
    Script = [&](TRunObserver& observer, TWorkerStatus& status, std::stop_token stop) {
        observer.InitProgress(Progress(1, 1, 0, 0));
        while (!stop.stop_requested()) std::this_thread::sleep_for(5ms);
        stopSeen = true;
        status.WorkerRunning = false;
        TRunOutcome outcome;
        outcome.Stopped = true;
        observer.FinishRun(outcome);
    };
    Open();
    SendMessageW(Form->btnAction, BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(Form->btnCancel) != FALSE; }));
    EXPECT_FALSE(IsWindowEnabled(Form->lstArea));
    EXPECT_EQ(GetFocus(), Form->btnCancel) << "the keys act where the user sees";
    Desktop->Answer = [](const TShownBox& box) { return box.Title == "終了確認" ? IDYES : IDOK; };
    PostMessageW(Form->Handle(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return QuitPosted; }));
    EXPECT_TRUE(stopSeen);
    ASSERT_EQ(Desktop->Boxes.size(), 1u);
    EXPECT_EQ(Desktop->Boxes[0].Text, "取得処理の実行中ですが終了しますか？");
    EXPECT_EQ(Desktop->Boxes[0].Style, 0x40024u);
    EXPECT_EQ(ReadFile(Dir / "post.ini"), "[Config]\nArea=" + std::string(47, '1') + "\n");
    EXPECT_EQ(Form->RunsEnded(), std::vector<TRunStatus>{TRunStatus::ClosingSent});
}

// ---- The boxes --------------------------------------------------------------------------------

TEST(MessageBoxStyle, IsTheDesignsForEachKindOfBox) {
    struct TCase {
        const char* Name;
        TBox Box;
        UINT Style;
    } cases[] = {
        {"notice", {"", "Error", TBoxIcon::Information, TBoxButtons::Ok, TAnswer::Ok}, 0x40040},
        {"stop question",
         {"", "中断確認", TBoxIcon::Question, TBoxButtons::YesNo, TAnswer::Yes},
         0x40024},
        {"completion question",
         {"", "処理確認", TBoxIcon::Question, TBoxButtons::YesNo, TAnswer::No},
         0x40124},
        {"resume question",
         {"", "再開確認", TBoxIcon::Question, TBoxButtons::YesNoCancel, TAnswer::Yes},
         0x40023},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(MessageBoxStyle(c.Box), c.Style) << c.Name;
    }
    EXPECT_EQ(AnswerOfMessageBox(IDCANCEL), TAnswer::Cancel);
    EXPECT_EQ(MessageBoxResultOf(TAnswer::No), IDNO);
}

// The real desktop closes the box it shows when the run's end answers it: the controller's
// CloseBox reaches MessageBoxW's own window.
TEST(Win32Desktop, ClosesTheBoxItShows) {
    TRealDesktop desktop;
    static TRealDesktop* target = nullptr;
    target = &desktop;
    const UINT_PTR timer = SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        target->CloseMessageBox(IDNO);
    });
    ASSERT_NE(timer, 0u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(desktop.ShowMessageBox(nullptr, L"取得処理を中断します。", L"中断確認", 0x40024),
              IDNO);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // With no box open it does nothing.
    desktop.CloseMessageBox(IDNO);
}

}  // namespace
}  // namespace mirrowin
