#pragma once
// The window program's diagnostics report, apart from the box that shows it.
//
//   diagnostics_report()   the report as tavrin makes it, and whether a MyKad answered
//   print_diagnostics()    `tavrin --diagnose`: the report on standard output
//   DiagnoseThread         gathers the report off the GUI thread, since a card another program
//                          holds or a service that does not answer takes seconds

#include <QThread>
#include <string>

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

/// Gathers the report once, then reports it and ends.
class DiagnoseThread : public QThread {
    Q_OBJECT

  public:
    using QThread::QThread;

  signals:
    void gathered(const tavrin::Report& report);

  protected:
    void run() override;
};

}  // namespace tavrin
