#pragma once

// TMainView: what the main window's controller (app/main_controller.h) asks of a window that
// shows it. A window implements it with its toolkit's controls, boxes and dialog, its desktop's
// calls and its own worker thread; the controller makes every decision and the view only
// carries it out. The Qt window (app/frm_main.h) is one such view, a fake one in the tests is
// another. No toolkit here, so that every window shares the same rules.
//
// Every call comes from the main thread. ShowBox and AskSaveFileName are modal: the view's
// event loop goes on while they are open, so the worker's calls may reach the controller
// before they return.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/file_locations.h"
#include "worker/run.h"

namespace mirrowin {

// The window's controls, named as the design names them.
enum class TControl { chkArea, lstArea, btnAction, btnCancel, lblStatus2, lblStatus, prgBar };

// A box's buttons: an OK box, a Yes/No question, or a question that may also be cancelled
// (Escape and the title bar's close button then answer Cancel).
enum class TBoxButtons { Ok, YesNo, YesNoCancel };
enum class TAnswer { Ok, Yes, No, Cancel };
enum class TBoxIcon { Information, Question };

// One modal box, always on top of the other windows. Texts are UTF-8; a line ends with "\n"
// (or "\r\n", which the view shows as one line break).
struct TBox {
    std::string Text;
    std::string Title;
    TBoxIcon Icon = TBoxIcon::Information;
    TBoxButtons Buttons = TBoxButtons::Ok;
    TAnswer DefaultButton = TAnswer::Ok;
};

// The save dialog. It never asks itself before a file is overwritten: the controller asks,
// once, knowing what the file holds.
struct TSaveDialog {
    std::string Title;
    std::string FilterName;     // "CSVファイル (*.csv)"
    std::string FilterPattern;  // "*.csv"
    std::string FileName;       // the name offered, without a folder
};

enum class TTaskbarProgressState {
    None,    // no progress on the button
    Paused,  // the progress stays and the button asks for attention: the run waits for the site
    Normal,  // the progress as it stands, without asking for attention
};

// How the current or last run stands, or how it ended.
enum class TRunStatus {
    Active,         // running, and nobody has asked it to stop
    EndedWithRows,  // ended by itself after writing rows (or keeping those of an earlier file)
    NoRows,         // ended by itself without a row
    Stopped,        // the user stopped it
    Failed,         // an error ended it: its box says which
    Closing,        // the window was closed during the run; the stop is not yet sent
    ClosingSent,    // as Closing, and the stop has been sent
    Unreachable,    // no request got any answer
};

// Tells the runs of one window apart: the worker's calls carry the id of the run that makes
// them.
using TRunId = std::uint64_t;

class TMainView {
  public:
    virtual ~TMainView() = default;

    // ---- Boxes and the save dialog.
    // The button that closed the box (Escape answers Cancel where there is one, else No, else
    // OK).
    virtual TAnswer ShowBox(const TBox& box) = 0;
    // Closes the innermost box ShowBox still shows, as if answer had been pressed; nothing
    // when no box is open.
    virtual void CloseBox(TAnswer answer) = 0;
    // The path chosen, or nothing when the user cancels.
    virtual std::optional<std::filesystem::path> AskSaveFileName(const TSaveDialog& dialog) = 0;

    // ---- The prefecture list and the select-all box. Setting them from here runs no handler.
    virtual std::vector<bool> AreaTicks() const = 0;
    virtual void SetAreaTicks(const std::vector<bool>& ticks) = 0;
    virtual bool AreaBoxTicked() const = 0;
    virtual void SetAreaBoxTicked(bool ticked) = 0;
    // The list's current (highlighted) item.
    virtual void SetCurrentArea(int index) = 0;

    // ---- The controls.
    virtual void EnableControl(TControl control, bool enabled) = 0;
    // Gives control the keyboard focus and lets it show that it has it.
    virtual void FocusControl(TControl control) = 0;
    // The control of the window that has the keyboard focus, if any.
    virtual std::optional<TControl> FocusedControl() const = 0;
    // A status label's text (UTF-8); the label keeps its right edge and grows to the left.
    virtual void SetStatusText(TControl label, const std::string& text) = 0;
    // The progress bar's position out of its maximum, shown at once.
    virtual void SetProgress(int position, int maximum) = 0;
    virtual void ShowProgressBar(bool shown) = 0;
    // The busy cursor while a run goes on; false puts back the cursor from before.
    virtual void SetBusyCursor(bool busy) = 0;
    // Draws the whole window now, before the next event is handled.
    virtual void RepaintNow() = 0;

    // ---- The taskbar button (nothing where the desktop shows no progress on it).
    virtual void SetTaskbarProgressValue(std::int64_t completed, std::int64_t total) = 0;
    virtual void SetTaskbarProgressState(TTaskbarProgressState state) = 0;

    // ---- The desktop.
    virtual void PlayQuestionSound() = 0;
    virtual void FlashTaskbarButton() = 0;
    // Opens the file with the program the desktop associates with its type.
    virtual void OpenFile(const std::filesystem::path& path) = 0;
    // Ends the event loop; the program then ends.
    virtual void QuitApplication() = 0;

    // ---- Files and the worker.
    // Where post.ini and the temporary download file are kept, decided by the platform.
    virtual const TFileLocations& FileLocations() = 0;
    // Starts the run on a worker thread of its own. The worker's calls come back to the
    // controller on the main thread, with id, in the order the run makes them, the worker
    // waiting for each; WorkerThreadEnded follows once its thread has ended.
    virtual void StartWorker(TRunId id, TRunRequest request,
                             std::shared_ptr<TWorkerStatus> status) = 0;
    // Asks the run to stop at its next check; nothing for a worker that no longer exists.
    virtual void StopWorker(TRunId id) = 0;

    // Told after a run's end has been handled (for the tests that watch a window).
    virtual void RunEndShown(TRunStatus status) { (void)status; }
};

}  // namespace mirrowin
