#pragma once
// The box before a copy is printed: which fields go on the page, and why the copy is made.
// Unticking what the counter does not need keeps the copy to what the law allows it to hold.

#include <QDialog>
#include <array>

#include "window/PrintChoice.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tavrin {

class PrintChoiceDialog : public QDialog {
    Q_OBJECT
  public:
    /// Shows `initial`'s ticks and purpose, in the language the application speaks now.
    PrintChoiceDialog(QWidget* parent, const PrintChoice& initial);

    /// The ticks and the purpose as the clerk left them.
    PrintChoice choice() const;

    /// One box per field, in FIELD_TABLE's order.
    std::array<QCheckBox*, mykad::FIELD_COUNT> boxes{};
    QLineEdit* purpose = nullptr;
    QPushButton* print_button = nullptr;
};

}  // namespace tavrin
