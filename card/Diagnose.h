#pragma once
// Gathers the findings of a diagnostics report from the running system (Diagnosis.h). Of a card
// it takes only the answer-to-reset and the outcome of one SELECT of the JPN application: no
// personal data, so the report can go into a public bug tracker.
//
//   diagnose(program)     the findings, for report_text() and report_exit_status()
//   build_description()   "RelWithDebInfo, GCC 12.2.0, x86_64"
//   os_description()      "Linux 6.1.0-18-amd64 x86_64, Debian GNU/Linux 12 (bookworm)"
//
// Never throws for PC/SC trouble: every failure becomes a finding.

#include <chrono>
#include <string>

#include "card/Diagnosis.h"

namespace mykad {

/// How long the report waits for a card that another program holds before it says so.
inline constexpr std::chrono::seconds DIAGNOSE_BUSY_BOUND{2};
/// How long the report waits for the readers' states.
inline constexpr std::chrono::seconds DIAGNOSE_STATUS_BOUND{3};
/// How long the report waits for the service's first answer before it says the service hangs.
inline constexpr std::chrono::seconds DIAGNOSE_SERVICE_BOUND{5};

/// The findings for a report made by `program_name` ("mykad" or "tavrin"); waits at most
/// `busy_bound` for each card another program holds and `service_bound` for the service to
/// answer at all, so a report always ends, even on a hung service.
Diagnosis diagnose(const std::string& program_name,
                   std::chrono::milliseconds busy_bound = DIAGNOSE_BUSY_BOUND,
                   std::chrono::milliseconds service_bound = DIAGNOSE_SERVICE_BOUND);

/// The build: type, compiler and architecture.
std::string build_description();

/// The system: its name, release and architecture, and the distribution where it says.
std::string os_description();

}  // namespace mykad
