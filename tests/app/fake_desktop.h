#pragma once

// A stand-in for the desktop that records what the window shows and answers its boxes and its
// save dialog as the test says. The record outlives the window (it is shared), so a test can
// read it after the window has gone.

#include <QMessageBox>
#include <QString>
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
    // "box:<title>", "open", "quit".
    std::vector<QString> Events;
    int Quits = 0;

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
        if (Log->BeforeAnswer) Log->BeforeAnswer(box);
        if (Log->Answers.empty()) return QMessageBox::No;
        const QMessageBox::StandardButton answer = Log->Answers.front();
        Log->Answers.pop_front();
        return answer;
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
    std::shared_ptr<TDesktopLog> Log;
};

}  // namespace mirrowin::test
