/*
 * Runs one card diagnosis and derives both the text and the exit status from it, for the command
 * line and the gathering thread alike.
 */
#include "window/DiagnosticsReport.h"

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

void DiagnoseThread::run() {
    emit gathered(diagnostics_report());
}

}  // namespace tavrin
