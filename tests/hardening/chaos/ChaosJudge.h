#pragma once
// What the chaos soak makes of what the programs printed, saved and answered: each thing that did
// not hold becomes a finding, a line of its own.
//
//   Findings                  the findings so far
//   window_report(out)        the window helper's lines, parsed
//   judge_watch(...)          the watch's records: each traced to its card, whole
//   judge_stays(...)          each good card left in: read once, announced once, shown
//   judge_photos(...)         every photo in the folder whole and its card's
//   judge_reads(...)          every read posted to the bridge answered, with a card's own data
//   judge_growth(...)         no program grown after the warm-up beyond the allowance

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/Profile.h"
#include "tests/hardening/ProcessProbes.h"
#include "tests/hardening/chaos/BridgeClients.h"
#include "tests/hardening/chaos/ChaosCards.h"

namespace chaos {

/// The soak's findings: each a line saying what did not hold.
class Findings {
  public:
    void add(const std::string& finding) { findings_.push_back(finding); }
    bool empty() const { return findings_.empty(); }
    const std::vector<std::string>& all() const { return findings_; }
    /// Each finding as a line "FAULT: ..." on standard output.
    void print() const;

  private:
    std::vector<std::string> findings_;
};

/// The window helper's lines: what the window showed and how it answered.
struct WindowReport {
    std::set<std::string> shown;  // NRIC texts, digits only
    std::string last;             // the NRIC field's text at the end
    std::vector<std::string> faults;
    std::string polls;
    std::optional<pid_t> window_pid;
    std::optional<pid_t> helper_pid;
    std::optional<std::string> ended;
};

WindowReport window_report(const std::string& out);

/// The cards inserted, by NRIC.
using Profiles = std::map<std::string, sim::Profile>;

/// What the watch printed: how often each NRIC was read, and its error lines.
struct WatchReport {
    std::map<std::string, int> reads;
    int errors = 0;
};

WatchReport judge_watch(const std::string& out, const std::string& err, const Profiles& profiles,
                        Findings& findings);

/// The number of stays judged: good cards left in for a read.
int judge_stays(const std::vector<Stay>& stays, const WatchReport& watch,
                const std::vector<StreamEvent>& events, const WindowReport& window,
                Findings& findings);

/// The number of files in `photos`.
int judge_photos(const std::filesystem::path& photos, const std::vector<Stay>& stays,
                 const Profiles& profiles, Findings& findings);

/// How many answers of each status (0: none in time).
std::map<int, int> judge_reads(const std::vector<ReadAnswer>& answers, const Profiles& profiles,
                               Findings& findings);

void judge_growth(const std::string& name, const hardening::ProcessFigures& warm,
                  const hardening::ProcessFigures& end, Findings& findings);

}  // namespace chaos
