#pragma once
// Answers the printed copy's dialogs in tests, in place of a person.

#include <gtest/gtest.h>

#include <QPrinter>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "window/PrintPrompts.h"

namespace window_test {

/// Records what each dialog was shown with and answers from a script; a dialog nobody scripted
/// is a test failure.
class ScriptedPrintPrompts : public tavrin::PrintPrompts {
  public:
    using ChoiceAnswer = std::function<std::optional<tavrin::PrintChoice>(tavrin::PrintChoice)>;
    using PrinterAnswer = std::function<bool(QPrinter&)>;

    std::optional<tavrin::PrintChoice> ask_choice(QWidget* /*parent*/,
                                                  const tavrin::PrintChoice& initial) override {
        choices_shown.push_back(initial);
        if (choice_answers.empty()) {
            ADD_FAILURE() << "unexpected choice of fields";
            return std::nullopt;
        }
        auto answer = std::move(choice_answers.front());
        choice_answers.pop_front();
        return answer(initial);
    }

    bool ask_printer(QWidget* /*parent*/, QPrinter& printer) override {
        ++printer_dialogs;
        if (printer_answers.empty()) {
            ADD_FAILURE() << "unexpected printer dialog";
            return false;
        }
        auto answer = std::move(printer_answers.front());
        printer_answers.pop_front();
        return answer(printer);
    }

    std::vector<tavrin::PrintChoice> choices_shown;
    int printer_dialogs = 0;
    std::deque<ChoiceAnswer> choice_answers;
    std::deque<PrinterAnswer> printer_answers;
};

}  // namespace window_test
