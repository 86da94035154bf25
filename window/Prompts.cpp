#include "window/Prompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace tavrin {

namespace {

QMessageBox::Icon icon_of(BoxKind kind) {
    switch (kind) {
        case BoxKind::Information:
            return QMessageBox::Information;
        case BoxKind::Warning:
            return QMessageBox::Warning;
        case BoxKind::Error:
            return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

/// Puts what a box says into `box`, a new one or one already open.
void fill_box(QMessageBox& box, BoxKind kind, const QString& title, const QString& text,
              const QString& details) {
    box.setIcon(icon_of(kind));
    box.setWindowTitle(title);
    box.setText(text);
    box.setDetailedText(details);
}

}  // namespace

std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, BoxKind kind, const QString& title,
                                              const QString& text, const QString& details) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setStandardButtons(QMessageBox::Ok);
    // Set before the text: with the default automatic format a reader name or card text that
    // happened to look like HTML would be rendered as markup.
    box->setTextFormat(Qt::PlainText);
    fill_box(*box, kind, title, text, details);
    box->setWindowModality(Qt::WindowModal);
    return box;
}

std::unique_ptr<QFileDialog> make_save_dialog(QWidget* parent, const SaveRequest& request) {
    auto dialog = std::make_unique<QFileDialog>(parent, request.title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(request.default_suffix);
    dialog->setNameFilters(request.filters);
    if (!request.filters.isEmpty()) {
        dialog->selectNameFilter(request.filters.front());
    }
    dialog->selectFile(request.suggested_name);
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

void QtPrompts::show_box(QWidget* parent, BoxKind kind, const QString& title, const QString& text,
                         const QString& details) {
    // Failures can come faster than anyone closes their boxes, as at a counter that reads every
    // card put in: the open box then shows the newest, where another box, each with an event
    // loop of its own, would pile up on it with every failure.
    if (open_box_) {
        fill_box(*open_box_, kind, title, text, details);
        return;
    }
    const std::unique_ptr<QMessageBox> box = make_message_box(parent, kind, title, text, details);
    open_box_ = box.get();
    box->exec();
}

QString QtPrompts::ask_save_path(QWidget* parent, const SaveRequest& request) {
    const auto dialog = make_save_dialog(parent, request);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return {};
    }
    return dialog->selectedFiles().front();
}

}  // namespace tavrin
