#pragma once

// A window without a toolkit for the controller's tests: it records what the controller shows,
// answers its questions and its save dialog as the test says, and starts no thread; the test
// plays the worker by calling the controller as the worker's calls would. A question may be
// held "open" while the test acts (the run ends, the user closes the window), as the user's
// reading time lets that happen in a real window.

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/main_view.h"
#include "app/window_layout.h"
#include "worker/prefectures.h"

namespace mirrowin::test {

class TFakeView final : public TMainView {
  public:
    // What happened, in order: "box:<title>", "closed:<title>", "dialog", "sound", "flash",
    // "open", "quit", "start", "stop", "focus:<control>", "ended".
    std::vector<std::string> Events;
    std::vector<TBox> Boxes;
    std::vector<TSaveDialog> Dialogs;
    // Answers to the questions, in order; without one a question is answered No. An OK box is
    // answered OK.
    std::deque<TAnswer> Answers;
    // Run (once) while the question of that title is open, before it is answered.
    std::map<std::string, std::function<void()>> WhileOpen;
    // False: the controller's CloseBox is recorded, but the box keeps the user's answer, as
    // when the user answers at the same moment.
    bool HonourClose = true;
    // What the save dialog returns; nothing: the user cancels.
    std::optional<std::filesystem::path> SavePath;

    std::vector<bool> Ticks = std::vector<bool>(kPrefectureCount, false);
    bool BoxTicked = false;
    int CurrentArea = -1;
    std::map<TControl, bool> Enabled{{TControl::chkArea, true},   {TControl::lstArea, true},
                                     {TControl::btnAction, true}, {TControl::btnCancel, false},
                                     {TControl::lblStatus, true}, {TControl::lblStatus2, true},
                                     {TControl::prgBar, true}};
    std::optional<TControl> Focused;
    std::map<TControl, std::string> Labels;
    int Position = 0;
    int Maximum = 1;
    // Every position the bar showed, as "position/maximum".
    std::vector<std::string> Bar;
    bool BarShown = false;
    bool Busy = false;
    std::vector<std::pair<std::int64_t, std::int64_t>> TaskbarValues;
    std::vector<TTaskbarProgressState> TaskbarStates;
    std::vector<std::filesystem::path> Opened;
    int Quits = 0;
    TFileLocations Locations;

    struct TStarted {
        TRunId Id = 0;
        TRunRequest Request;
    };
    std::vector<TStarted> Started;
    std::vector<TRunId> Stops;
    std::vector<TRunStatus> Ended;

    bool Idle() const {
        return Enabled.at(TControl::chkArea) && Enabled.at(TControl::lstArea) &&
               Enabled.at(TControl::btnAction) && !Enabled.at(TControl::btnCancel) && !BarShown &&
               !Busy;
    }
    std::vector<std::string> Titles() const {
        std::vector<std::string> titles;
        for (const TBox& box : Boxes) titles.push_back(box.Title);
        return titles;
    }

    TAnswer ShowBox(const TBox& box) override {
        Boxes.push_back(box);
        Events.push_back("box:" + box.Title);
        if (box.Buttons == TBoxButtons::Ok) return TAnswer::Ok;
        std::optional<TAnswer> closedWith;
        Open.push_back({box.Title, &closedWith});
        if (auto act = WhileOpen.extract(box.Title)) act.mapped()();
        Open.pop_back();
        if (closedWith && HonourClose) return *closedWith;
        if (Answers.empty()) return TAnswer::No;
        const TAnswer answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    void CloseBox(TAnswer answer) override {
        if (Open.empty()) {
            Events.push_back("closed:(no box open)");
            return;
        }
        Events.push_back("closed:" + Open.back().first);
        *Open.back().second = answer;
    }
    std::optional<std::filesystem::path> AskSaveFileName(const TSaveDialog& dialog) override {
        Dialogs.push_back(dialog);
        Events.push_back("dialog");
        return SavePath;
    }

    std::vector<bool> AreaTicks() const override { return Ticks; }
    void SetAreaTicks(const std::vector<bool>& ticks) override { Ticks = ticks; }
    bool AreaBoxTicked() const override { return BoxTicked; }
    void SetAreaBoxTicked(bool ticked) override { BoxTicked = ticked; }
    void SetCurrentArea(int index) override { CurrentArea = index; }

    void EnableControl(TControl control, bool enabled) override { Enabled[control] = enabled; }
    void FocusControl(TControl control) override {
        Focused = control;
        Events.push_back(std::string("focus:") + ControlName(control));
    }
    std::optional<TControl> FocusedControl() const override { return Focused; }
    void SetStatusText(TControl label, const std::string& text) override { Labels[label] = text; }
    void SetProgress(int position, int maximum) override {
        Position = position;
        Maximum = maximum;
        Bar.push_back(std::to_string(position) + "/" + std::to_string(maximum));
    }
    void ShowProgressBar(bool shown) override { BarShown = shown; }
    void SetBusyCursor(bool busy) override { Busy = busy; }
    void RepaintNow() override {}
    void SetTaskbarProgressValue(std::int64_t completed, std::int64_t total) override {
        TaskbarValues.emplace_back(completed, total);
    }
    void SetTaskbarProgressState(TTaskbarProgressState state) override {
        TaskbarStates.push_back(state);
    }

    void PlayQuestionSound() override { Events.push_back("sound"); }
    void FlashTaskbarButton() override { Events.push_back("flash"); }
    void OpenFile(const std::filesystem::path& path) override {
        Opened.push_back(path);
        Events.push_back("open");
    }
    void QuitApplication() override {
        ++Quits;
        Events.push_back("quit");
    }

    const TFileLocations& FileLocations() override { return Locations; }
    void StartWorker(TRunId id, TRunRequest request, std::shared_ptr<TWorkerStatus>) override {
        Started.push_back({id, std::move(request)});
        Events.push_back("start");
    }
    void StopWorker(TRunId id) override {
        Stops.push_back(id);
        Events.push_back("stop");
    }
    void RunEndShown(TRunStatus status) override {
        Ended.push_back(status);
        Events.push_back("ended");
    }

  private:
    // The questions open now, the innermost last, with where CloseBox puts its answer.
    std::vector<std::pair<std::string, std::optional<TAnswer>*>> Open;
};

}  // namespace mirrowin::test
