#pragma once
// The questions a printed copy asks: what goes on it, then which printer.
//
//   PrintPrompts              what the window asks through; tests answer in place of a person
//   QtPrintPrompts            the real thing: PrintChoiceDialog, then QPrintDialog
//   make_print_dialog(...)    the printer dialog QtPrintPrompts shows

#include <QString>
#include <memory>
#include <optional>

#include "window/PrintChoice.h"

class QPrintDialog;
class QPrinter;
class QWidget;

namespace tavrin {

/// The modal dialogs of a printed copy. Each call returns once the clerk has answered.
class PrintPrompts {
  public:
    virtual ~PrintPrompts() = default;

    /// Asks which fields to print and why, starting from `initial`; none when the clerk cancels.
    virtual std::optional<PrintChoice> ask_choice(QWidget* parent, const PrintChoice& initial) = 0;

    /// Lets the clerk set up `printer` (a file among the choices); false when they cancel.
    virtual bool ask_printer(QWidget* parent, QPrinter& printer) = 0;
};

/// PrintPrompts as the clerk sees them.
class QtPrintPrompts final : public PrintPrompts {
  public:
    std::optional<PrintChoice> ask_choice(QWidget* parent, const PrintChoice& initial) override;
    bool ask_printer(QWidget* parent, QPrinter& printer) override;
};

/// The printer dialog, modal to `parent`: the printer, or a PDF file, its paper and copies. A
/// copy is one page, so there is no range to pick.
std::unique_ptr<QPrintDialog> make_print_dialog(QWidget* parent, QPrinter& printer);

}  // namespace tavrin
