#pragma once
// The diagnostics report in a box of its own, over the main window, whose fixed layout it leaves
// alone: read-only plain text, a Copy button that puts the whole report on the clipboard, and
// Close. The report is gathered on a thread of its own, since a card another program holds or a
// service that does not answer takes seconds.
//
//   DiagnoseDialog(parent, source)   starts gathering at once; the text shows when it is done
//   diagnostics_report()             the report as tavrin makes it, and whether a MyKad answered
//   print_diagnostics()              `tavrin --diagnose`: the report on standard output

#include <QDialog>
#include <QFutureWatcher>
#include <functional>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace tavrin {

/// A report as text with the exit status of `--diagnose`.
struct Report {
    std::string text;
    int exit_status = 1;
};

/// Gathers the diagnostics report of the window program; blocks for as long as that takes.
Report diagnostics_report();

/// Prints the report on standard output; returns its exit status.
int print_diagnostics();

class DiagnoseDialog : public QDialog {
    Q_OBJECT
  public:
    /// Shows "Gathering..." and runs `source` on a worker thread; its text replaces it.
    explicit DiagnoseDialog(QWidget* parent, std::function<Report()> source = diagnostics_report);

    /// Puts the report on the clipboard.
    void copy();

    QPlainTextEdit* text_box = nullptr;
    QPushButton* copy_button = nullptr;

  private:
    QFutureWatcher<Report> watcher_;
};

}  // namespace tavrin
