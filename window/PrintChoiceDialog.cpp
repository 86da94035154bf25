/*
 * Builds one checkbox per field from a given choice, and collects the boxes and the purpose line
 * into a new choice on request. Print and Cancel only close the box with a result: nothing is
 * saved here, so keeping the choice is left to the caller. Boxes and ticks share the field's
 * index, which ties a tick to its field.
 */
#include "window/PrintChoiceDialog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tavrin {

PrintChoiceDialog::PrintChoiceDialog(QWidget* parent, const PrintChoice& initial)
    : QDialog(parent) {
    setWindowTitle(tr("Print a copy"));
    // Wide enough for the two columns of fields and the purpose to be read at a glance.
    setMinimumWidth(440);

    auto* intro = new QLabel(
        tr("Tick only the details this counter needs. The choice is kept for the next copy."),
        this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);

    // The fields in the window's two columns, so that each is where the clerk saw it.
    auto* grid = new QGridLayout;
    // Rounds up, so that an odd box goes to the left: with 5 boxes the midpoint is 3, boxes 0 to 2
    // fill the left column, and 3 and 4 take rows 0 and 1 on the right.
    const int midpoint = static_cast<int>(boxes.size() + 1) / 2;
    for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
        const auto index = static_cast<std::size_t>(i);
        auto* box = new QCheckBox(
            QCoreApplication::translate("Fields", mykad::FIELD_TABLE[index].label), this);
        box->setObjectName(QLatin1String(mykad::FIELD_TABLE[index].key));
        box->setChecked(initial.ticked[index]);
        boxes[index] = box;
        grid->addWidget(box, i < midpoint ? i : i - midpoint, i < midpoint ? 0 : 1);
    }

    auto* tick_all = new QPushButton(tr("Tick &all"), this);
    auto* untick_all = new QPushButton(tr("&Untick all"), this);
    // The connections below hold their own copies of this lambda, since the local one ends with
    // the constructor; the boxes are reached through the dialog itself.
    const auto tick_every_box = [this](bool ticked) {
        for (QCheckBox* box : boxes) {
            box->setChecked(ticked);
        }
    };
    connect(tick_all, &QPushButton::clicked, this, [tick_every_box] { tick_every_box(true); });
    connect(untick_all, &QPushButton::clicked, this, [tick_every_box] { tick_every_box(false); });
    auto* ticks = new QHBoxLayout;
    ticks->addWidget(tick_all);
    ticks->addWidget(untick_all);
    ticks->addStretch(1);

    auto* purpose_label = new QLabel(tr("Pu&rpose (optional):"), this);
    purpose = new QLineEdit(initial.purpose, this);
    purpose->setObjectName(QStringLiteral("purpose"));
    // Also cuts an initial purpose that is longer than the limit.
    purpose->setMaxLength(PURPOSE_LIMIT);
    purpose->setPlaceholderText(tr("e.g. opening a savings account"));
    purpose_label->setBuddy(purpose);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The relabelled button keeps its Ok role, so pressing it still emits accepted.
    print_button = buttons->button(QDialogButtonBox::Ok);
    print_button->setText(tr("&Print..."));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addSpacing(6);
    layout->addLayout(grid);
    layout->addLayout(ticks);
    layout->addSpacing(6);
    layout->addWidget(purpose_label);
    layout->addWidget(purpose);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    // Lets Enter in the purpose line press this button.
    print_button->setDefault(true);
    print_button->setFocus();
}

PrintChoice PrintChoiceDialog::choice() const {
    PrintChoice chosen;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        chosen.ticked[i] = boxes[i]->isChecked();
    }
    // Taken as typed; make_copy_page() tidies its spaces.
    chosen.purpose = purpose->text();
    return chosen;
}

}  // namespace tavrin
