#pragma once
// The diagnostics report in a box of its own, over the main window, whose fixed layout it leaves
// alone: read-only plain text, a Copy button that puts the whole report on the clipboard, and
// Close. The report is gathered elsewhere (Workers::diagnose); the box shows "Gathering..." until
// it is handed the report.

#include <QDialog>

#include "window/DiagnosticsReport.h"

class QPlainTextEdit;
class QPushButton;

namespace tavrin {

class DiagnoseDialog : public QDialog {
    Q_OBJECT
  public:
    /// Shows "Gathering..." until show_report().
    explicit DiagnoseDialog(QWidget* parent);

    /// Shows `report` in place of "Gathering..." and lets it be copied.
    void show_report(const tavrin::Report& report);
    /// Puts the report on the clipboard.
    void copy();

    QPlainTextEdit* text_box = nullptr;
    QPushButton* copy_button = nullptr;
};

}  // namespace tavrin
