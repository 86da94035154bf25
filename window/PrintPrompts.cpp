/*
 * Asks a printed copy's two questions in modal dialogs and turns each outcome into a return value.
 * Both calls block in exec(), and the printer dialog works on the caller's QPrinter itself.
 */
#include "window/PrintPrompts.h"

#include <QPrintDialog>
#include <QPrinter>

#include "window/PrintChoiceDialog.h"

namespace tavrin {

std::optional<PrintChoice> QtPrintPrompts::ask_choice(QWidget* parent,
                                                      const PrintChoice& initial) {
    PrintChoiceDialog dialog(parent, initial);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.choice();
}

bool QtPrintPrompts::ask_printer(QWidget* parent, QPrinter& printer) {
    return make_print_dialog(parent, printer)->exec() == QDialog::Accepted;
}

std::unique_ptr<QPrintDialog> make_print_dialog(QWidget* parent, QPrinter& printer) {
    auto dialog = std::make_unique<QPrintDialog>(&printer, parent);
    // setOptions replaces the whole option set, so options not named here, such as the page range,
    // are off.
    dialog->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

}  // namespace tavrin
