#include "cli/WaitForCard.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace mykad {
namespace {

/// Until the monitor has heard from the service once, it knows no card either way: short looks
/// then, for at most a second, so the note comes only when there is something to wait for.
/// After that only a signal or a change matters; the wait ends by itself now and then.
constexpr std::chrono::milliseconds FIRST_LOOK{50};
constexpr std::chrono::seconds FIRST_LOOKS_AT_MOST{1};
constexpr std::chrono::hours WAIT_SLICE{1};

bool card_in_chosen_reader(const std::vector<pcsc::ReaderStatus>& readers,
                           const std::optional<std::string>& reader_name) {
    if (readers.empty()) {
        return false;
    }
    if (!reader_name || reader_name->empty()) {
        return readers.front().card_present;
    }
    const auto named = std::ranges::find(readers, *reader_name, &pcsc::ReaderStatus::name);
    return named != readers.end() && named->card_present;
}

}  // namespace

bool wait_for_card(pcsc::Monitor& monitor, const std::optional<std::string>& reader_name,
                   const StopSignals& stop, std::ostream& note) {
    const auto first_looks_end = std::chrono::steady_clock::now() + FIRST_LOOKS_AT_MOST;
    const auto state_known = [&] {
        return monitor.service() != pcsc::ServiceState::Unknown ||
               std::chrono::steady_clock::now() >= first_looks_end;
    };
    bool noted = false;
    for (;;) {
        monitor.wait(noted ? std::chrono::milliseconds(WAIT_SLICE) : FIRST_LOOK);
        if (stop.received()) {
            return false;
        }
        if (card_in_chosen_reader(monitor.readers(), reader_name)) {
            return true;
        }
        if (!noted && state_known()) {
            note << "Waiting for a MyKad..." << std::endl;
            noted = true;
        }
    }
}

}  // namespace mykad
