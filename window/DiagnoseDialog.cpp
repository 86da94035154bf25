#include "window/DiagnoseDialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>
#include <iostream>

#include "card/Diagnose.h"

namespace tavrin {

Report diagnostics_report() {
    const mykad::Diagnosis diagnosis = mykad::diagnose("tavrin");
    return {mykad::report_text(diagnosis), mykad::report_exit_status(diagnosis)};
}

int print_diagnostics() {
    const Report report = diagnostics_report();
    std::cout << report.text << std::flush;
    return report.exit_status;
}

DiagnoseDialog::DiagnoseDialog(QWidget* parent, std::function<Report()> source) : QDialog(parent) {
    setWindowTitle(tr("Diagnostics report"));
    resize(720, 560);

    // A plain-text box: reader names and PC/SC texts come from outside and are never rich text.
    text_box = new QPlainTextEdit(this);
    text_box->setReadOnly(true);
    text_box->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_box->setPlainText(tr("Gathering the diagnostics report..."));

    copy_button = new QPushButton(tr("Copy"), this);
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

    connect(&watcher_, &QFutureWatcher<Report>::finished, this, [this] {
        text_box->setPlainText(QString::fromStdString(watcher_.result().text));
        copy_button->setEnabled(true);
    });
    // The global pool's threads are waited for when the application ends, so a report still
    // being gathered then never outlives what it reports to; a closed box just drops it.
    watcher_.setFuture(QtConcurrent::run(std::move(source)));
}

void DiagnoseDialog::copy() {
    QGuiApplication::clipboard()->setText(text_box->toPlainText());
}

}  // namespace tavrin
