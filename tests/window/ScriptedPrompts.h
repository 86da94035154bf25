#pragma once
// Answers the window's modal boxes and save dialog in tests, in place of a person.

#include <gtest/gtest.h>

#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "window/Prompts.h"

namespace window_test {

/// One modal box the window showed.
struct Box {
    tavrin::BoxKind kind;
    QString title;
    QString text;
    QString details;
};

/// Records every box and answers every save dialog from a script; a dialog nobody scripted is a
/// test failure.
class ScriptedPrompts : public tavrin::Prompts {
  public:
    void show_box(QWidget* /*parent*/, tavrin::BoxKind kind, const QString& title,
                  const QString& text, const QString& details) override {
        boxes.push_back({kind, title, text, details});
    }

    QString ask_save_path(QWidget* /*parent*/, const tavrin::SaveRequest& request) override {
        requests.push_back(request);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected save dialog";
            return {};
        }
        auto answer = std::move(answers.front());
        answers.pop_front();
        return answer();
    }

    std::vector<Box> boxes;
    std::vector<tavrin::SaveRequest> requests;
    std::deque<std::function<QString()>> answers;
};

}  // namespace window_test
