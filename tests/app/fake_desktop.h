#pragma once

// A stand-in for the desktop that records what the window shows and answers its boxes and its
// save dialog as the test says. A box is answered at once, or held open with events going on
// (as a real box is while the user reads it) until the window closes it or the test answers
// it. The record outlives the window (it is shared), so a test can read it after the window has
// gone.

#include <QEventLoop>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/desktop.h"

namespace mirrowin::test {

struct TDesktopLog {
    // Every box shown, in order.
    std::vector<TMessageBoxRequest> Boxes;
    std::vector<TSaveDialogRequest> Dialogs;
    std::vector<QString> Opened;
    // Sounds, flashes, boxes and quits in the order they happened: "sound", "flash",
    // "box:<title>", "open", "quit"; "closed:<title>" when the window closed a box itself.
    std::vector<QString> Events;
    int Quits = 0;

    // Questions for which this is true stay open, with events going on, until the window
    // closes them or the test calls AnswerHeldBox. WhileHeld runs once such a box is open,
    // from its event loop.
    std::function<bool(const TMessageBoxRequest&)> Hold;
    std::function<void(const TMessageBoxRequest&)> WhileHeld;
    // False: the window's close is recorded but the box stays open, as when the user answers
    // at the same moment.
    bool HonourClose = true;

    struct THeldBox {
        QString Title;
        QEventLoop* Loop = nullptr;
        QMessageBox::StandardButton Answer = QMessageBox::NoButton;
    };
    // The held boxes on the screen now, the innermost last.
    std::vector<THeldBox*> Held;

    // Answers the innermost held box, which is gone from the screen at once (its caller sees
    // the answer once the events in hand are done); false when none is open.
    bool AnswerHeldBox(QMessageBox::StandardButton answer) {
        if (Held.empty()) return false;
        THeldBox* box = Held.back();
        Held.pop_back();
        box->Answer = answer;
        box->Loop->exit();
        return true;
    }

    // Answers to the questions (Yes/No boxes), taken in order; without one a question is
    // answered No. An OK box is answered OK.
    std::deque<QMessageBox::StandardButton> Answers;
    // Called before a question is answered, with the box (for tests that act at that moment).
    std::function<void(const TMessageBoxRequest&)> BeforeAnswer;
    // What the save dialog returns; nothing means the user cancelled.
    std::optional<QString> SavePath;

    std::vector<QString> Titles() const {
        std::vector<QString> titles;
        for (const TMessageBoxRequest& box : Boxes) titles.push_back(box.Title);
        return titles;
    }
};

class TFakeDesktop final : public TDesktop {
  public:
    explicit TFakeDesktop(std::shared_ptr<TDesktopLog> log) : Log(std::move(log)) {}

    QMessageBox::StandardButton ShowMessageBox(QWidget*, const TMessageBoxRequest& box) override {
        Log->Boxes.push_back(box);
        Log->Events.push_back(QStringLiteral("box:") + box.Title);
        if (!box.Buttons.testFlag(QMessageBox::Yes)) return QMessageBox::Ok;
        if (Log->Hold && Log->Hold(box)) return HoldOpen(box);
        if (Log->BeforeAnswer) Log->BeforeAnswer(box);
        if (Log->Answers.empty()) return QMessageBox::No;
        const QMessageBox::StandardButton answer = Log->Answers.front();
        Log->Answers.pop_front();
        return answer;
    }
    void CloseMessageBox(QMessageBox::StandardButton answer) override {
        if (Log->Held.empty()) {
            Log->Events.push_back(QStringLiteral("closed:(no box open)"));
            return;
        }
        Log->Events.push_back(QStringLiteral("closed:") + Log->Held.back()->Title);
        if (Log->HonourClose) Log->AnswerHeldBox(answer);
    }
    std::optional<QString> AskSaveFileName(QWidget*, const TSaveDialogRequest& dialog) override {
        Log->Dialogs.push_back(dialog);
        return Log->SavePath;
    }
    void OpenFile(const QString& path) override {
        Log->Opened.push_back(path);
        Log->Events.push_back(QStringLiteral("open"));
    }
    void PlayQuestionSound() override { Log->Events.push_back(QStringLiteral("sound")); }
    void FlashTaskbarButton(QWidget*) override { Log->Events.push_back(QStringLiteral("flash")); }
    void QuitApplication() override {
        ++Log->Quits;
        Log->Events.push_back(QStringLiteral("quit"));
    }

  private:
    QMessageBox::StandardButton HoldOpen(const TMessageBoxRequest& box) {
        QEventLoop loop;
        TDesktopLog::THeldBox held{box.Title, &loop};
        Log->Held.push_back(&held);
        if (Log->WhileHeld) {
            QTimer::singleShot(0, [log = Log, box] { log->WhileHeld(box); });
        }
        // A box nobody closes fails the test rather than holding it for good.
        QTimer::singleShot(std::chrono::seconds(20), &loop, [log = Log, &held] {
            log->Events.push_back(QStringLiteral("unanswered:") + held.Title);
            std::erase(log->Held, &held);
            held.Loop->exit();
        });
        loop.exec();
        std::erase(Log->Held, &held);
        return held.Answer;
    }

    std::shared_ptr<TDesktopLog> Log;
};

}  // namespace mirrowin::test
