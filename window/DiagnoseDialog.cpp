/*
 * Shows a diagnostics report in two stages: the dialog opens with a waiting text and copying
 * disabled, then show_report puts the finished text in and enables Copy. Gathering the report
 * happens elsewhere, so the dialog can be on screen before there is a result.
 */
#include "window/DiagnoseDialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>

namespace tavrin {

DiagnoseDialog::DiagnoseDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Diagnostics report"));
    resize(720, 560);

    // A plain-text box: reader names and PC/SC texts come from outside and are never rich text.
    text_box = new QPlainTextEdit(this);
    text_box->setReadOnly(true);
    // Long lines scroll sideways instead of breaking, which with the fixed-width font keeps any
    // columns aligned.
    text_box->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_box->setPlainText(tr("Gathering the diagnostics report..."));

    copy_button = new QPushButton(tr("Copy"), this);
    // Keeps the waiting text from being copied as if it were the report.
    copy_button->setEnabled(false);
    connect(copy_button, &QPushButton::clicked, this, &DiagnoseDialog::copy);
    auto* close_button = new QPushButton(tr("Close"), this);
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(copy_button);
    buttons->addWidget(close_button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_box, 1);
    layout->addLayout(buttons);
}

// Replaces the whole text, so a later call leaves only the newer report.
void DiagnoseDialog::show_report(const Report& report) {
    text_box->setPlainText(QString::fromStdString(report.text));
    copy_button->setEnabled(true);
}

void DiagnoseDialog::copy() {
    // Takes the entire text, whatever part is selected.
    QGuiApplication::clipboard()->setText(text_box->toPlainText());
}

}  // namespace tavrin
