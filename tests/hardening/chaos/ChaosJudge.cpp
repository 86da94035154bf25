/*
 * Turns the raw output of a soak's programs into findings by holding it against the cards the
 * driver recorded. judge_watch has to run before judge_stays, which takes its read counts by NRIC,
 * and window_report supplies the NRICs the window showed. The judges of photos, bridge reads and
 * growth depend on neither. A check that fails adds a line to the caller's Findings and the
 * judging goes on, so one run can report several faults. The returned counts are for the soak's
 * summary and decide nothing by themselves.
 */
#include "tests/hardening/chaos/ChaosJudge.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sim/PrivateStack.h"

namespace chaos {

namespace fs = std::filesystem;

namespace {

/// Growth allowed from the end of the warm-up to the end of the run.
struct Allowance {
    // A limit is the growth that still passes, since judge_growth compares with a strict
    // greater-than: from 12 descriptors, 15 passes and 16 is a finding.
    int descriptors = 3;
    int sockets = 2;
    int threads = 2;
    // The larger of the two memory limits applies. 6144 KiB is 10 percent of 61440 KiB, so the
    // percentage takes over only for a program above that size at the warm-up.
    long rss_kib = 6144;
    int rss_percent = 10;
};

// Lets the window's formatted text match the profiles' keys: "900101-10-0001" becomes
// "900101100001", and an empty field stays empty.
std::string digits_of(const std::string& text) {
    std::string digits;
    std::copy_if(text.begin(), text.end(), std::back_inserter(digits),
                 [](char c) { return c >= '0' && c <= '9'; });
    return digits;
}

std::string whole_file(const fs::path& path) {
    // Binary mode keeps the bytes as they are on disk, which the photo comparison needs. A file
    // that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A last line without a newline is kept too, and a closing newline adds no empty line after
    // it.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

void Findings::print() const {
    for (const std::string& finding : findings_) {
        std::cout << "FAULT: " << finding << "\n";
    }
}

// Reads the lines in order, so the last "nric " line decides `last`, while `shown` collects them
// all. Lines with any other start are skipped. The soak also calls this while the window runs, to
// wait for "started" and "ended", so those fields stay unset until their lines come.
WindowReport window_report(const std::string& out) {
    WindowReport report;
    for (const std::string& line : lines_of(out)) {
        if (line.starts_with("nric ")) {
            report.last = line.substr(5);
            report.shown.insert(digits_of(report.last));
        } else if (line.starts_with("slow ") || line.starts_with("failed ")) {
            report.faults.push_back(line);
        } else if (line.starts_with("polls ")) {
            report.polls = line.substr(6);
        } else if (line.starts_with("started ")) {
            std::istringstream numbers(line.substr(8));
            pid_t window = 0;
            pid_t helper = 0;
            // Both ids are set or neither: a line with one number leaves the report as if the
            // window had not started.
            if (numbers >> window >> helper) {
                report.window_pid = window;
                report.helper_pid = helper;
            }
        } else if (line.starts_with("ended ")) {
            report.ended = line.substr(6);
        }
    }
    return report;
}

WatchReport judge_watch(const std::string& out, const std::string& err, const Profiles& profiles,
                        Findings& findings) {
    WatchReport report;
    // What the watch printed: each record's NRIC, with the rest of its card's record.
    for (const std::string& line : lines_of(out)) {
        // With exceptions off, broken JSON gives a discarded value, which is no object and so ends
        // in the "no record" finding instead of stopping the judgement.
        const auto record = nlohmann::json::parse(line, nullptr, false);
        // The key must be known to exist before `record["nric"]`, because indexing a const object
        // by a missing key is undefined.
        if (record.is_object() && record.contains("nric") && record["nric"].is_string()) {
            const std::string nric = record["nric"];
            // Counted before the lookup, so a read of an unknown NRIC is in the totals as well as
            // in the findings.
            ++report.reads[nric];
            const auto profile = profiles.find(nric);
            if (profile == profiles.end()) {
                findings.add("mykad --watch read NRIC " + nric + ", of no card inserted");
            } else if (record.value("name", "") != profile->second.field("name") ||
                       record.value("address1", "") != profile->second.field("address1")) {
                findings.add("mykad --watch mixed another card into the record of " + nric + ": " +
                             line);
            }
        } else {
            findings.add("mykad --watch printed a line that is no record: " + line);
        }
    }
    for (const std::string& line : lines_of(err)) {
        // An error line only raises the count; it is no finding.
        report.errors += line.starts_with("Error: ") ? 1 : 0;
    }

    return report;
}

int judge_stays(const std::vector<Stay>& stays, const WatchReport& watch,
                const std::vector<StreamEvent>& events, const WindowReport& window,
                Findings& findings) {
    // Every good card left in: read once, announced once, shown.
    int judged = 0;
    for (const Stay& stay : stays) {
        const int reads = watch.reads.contains(stay.nric) ? watch.reads.at(stay.nric) : 0;
        // A restarted service shows a card still in as a card put back: read again, rightly.
        if (reads > 1 && stay.kind != Kind::ServiceMidRead) {
            findings.add("the watch read card " + stay.nric + " (" + kind_name(stay.kind) + ") " +
                         std::to_string(reads) + " times");
        }
        // The repeat check above covers hostile and briefly inserted cards too. What follows
        // demands a read, so it holds only for good cards left in.
        if (stay.kind != Kind::Good) {
            continue;
        }
        ++judged;
        if (reads == 0) {
            findings.add("the watch never read card " + stay.nric);
        }
        // An event is tied to a stay by reader and time, both ends included: for a stay from 0 to
        // 6 s, an insertion at 7 s does not count.
        const auto announced =
            std::count_if(events.begin(), events.end(), [&](const StreamEvent& e) {
                return e.name == "card-inserted" &&
                       e.reader == (stay.slot == 0 ? sim::READER_0 : sim::READER_1) &&
                       e.at >= stay.in && e.at <= stay.out;
            });
        if (announced != 1) {
            findings.add("card " + stay.nric + " was announced " + std::to_string(announced) +
                         " times on the event stream");
        }
        // The window reads the reader chosen in it: the first.
        if (stay.slot == 0 && !window.shown.contains(stay.nric)) {
            findings.add("the window never showed card " + stay.nric);
        }
    }

    return judged;
}

int judge_photos(const fs::path& photos, const std::vector<Stay>& stays, const Profiles& profiles,
                 Findings& findings) {
    // Every photo whole and its card's.
    int photo_files = 0;
    for (const auto& entry : fs::directory_iterator(photos)) {
        ++photo_files;
        const std::string name = entry.path().filename();
        const std::string nric = entry.path().stem();
        const auto profile = profiles.find(nric);
        // An unfinished file such as ".tmp-900101100001.jpg" ends here: its extension is right,
        // but its stem is no NRIC.
        if (entry.path().extension() != ".jpg" || profile == profiles.end()) {
            findings.add("a photo of no card inserted: " + name);
            continue;
        }
        const std::string bytes = whole_file(entry.path());
        if (bytes != std::string(profile->second.photo.begin(), profile->second.photo.end())) {
            findings.add("photo " + name + " (" + std::to_string(bytes.size()) +
                         " bytes) is not its card's (" +
                         std::to_string(profile->second.photo.size()) + " bytes)");
        }
    }
    for (const Stay& stay : stays) {
        // Existence is enough here, as the loop above has already compared the contents of each
        // file present.
        if (stay.kind == Kind::Good && !fs::exists(photos / (stay.nric + ".jpg"))) {
            findings.add("no photo saved for card " + stay.nric);
        }
    }

    return photo_files;
}

std::map<int, int> judge_reads(const std::vector<ReadAnswer>& answers, const Profiles& profiles,
                               Findings& findings) {
    // The bridge's reads: an answer to each, and only NRICs of cards there were.
    std::map<int, int> statuses;
    for (const ReadAnswer& answer : answers) {
        ++statuses[answer.status];
        // The order matters: `profiles.at` in the last branch would throw for an unknown NRIC,
        // which the branch before it catches. Statuses other than 0 and 200 are only counted.
        if (answer.status == 0) {
            findings.add("a read posted to the bridge got no answer: " + answer.error);
        } else if (answer.status == 200 && !profiles.contains(answer.nric)) {
            findings.add("the bridge answered a read with NRIC '" + answer.nric +
                         "', of no card inserted");
        } else if (answer.status == 200 && profiles.at(answer.nric).field("name") != answer.name) {
            findings.add("the bridge answered a read of " + answer.nric + " with the name '" +
                         answer.name + "'");
        }
    }
    return statuses;
}

void judge_growth(const std::string& name, const hardening::ProcessFigures& warm,
                  const hardening::ProcessFigures& end, Findings& findings) {
    const Allowance allow;
    if (end.descriptors > warm.descriptors + allow.descriptors) {
        findings.add(name + ": descriptors grew from " + std::to_string(warm.descriptors) + " to " +
                     std::to_string(end.descriptors));
    }
    if (end.sockets > warm.sockets + allow.sockets) {
        findings.add(name + ": sockets (connections) grew from " + std::to_string(warm.sockets) +
                     " to " + std::to_string(end.sockets));
    }
    if (end.threads > warm.threads + allow.threads) {
        findings.add(name + ": threads grew from " + std::to_string(warm.threads) + " to " +
                     std::to_string(end.threads));
    }
    // Multiplying before dividing keeps the integer percentage exact to a KiB. From 36000 KiB, 10
    // percent is 3600, so 6144 applies and the limit is 42144 KiB.
    const long rss_allowed = std::max(allow.rss_kib, warm.rss_kib * allow.rss_percent / 100);
    if (hardening::RESIDENT_SIZE_TELLS && end.rss_kib > warm.rss_kib + rss_allowed) {
        findings.add(name + ": VmRSS grew from " + std::to_string(warm.rss_kib) + " KiB to " +
                     std::to_string(end.rss_kib) + " KiB");
    }
}

}  // namespace chaos
