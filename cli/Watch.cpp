#include "cli/Watch.h"

#include <chrono>
#include <exception>
#include <iostream>
#include <set>
#include <string>

#include "card/RecordJson.h"
#include "card/TerminalText.h"
#include "cli/CliProgress.h"
#include "cli/CliReport.h"
#include "cli/StopSignals.h"
#include "cli/WatchPhotos.h"
#include "pcsc/Monitor.h"
#include "support/Utf8Files.h"

namespace mykad {
namespace {

/// Only a signal or a change matters; the monitor's wait just ends now and then by itself.
constexpr std::chrono::hours WAIT_SLICE{1};

/// What one watch run knows between two events.
class Watcher {
  public:
    Watcher(const CliOptions& options, const ReadRequest& request, const StopSignals& stop)
        : options_(options), request_(request), stop_(stop) {}

    void handle(const pcsc::MonitorEvent& event) {
        using Kind = pcsc::MonitorEvent::Kind;
        switch (event.kind) {
            case Kind::CardInserted:
                if (watched(event.reader) && handled_.insert(event.reader).second) {
                    read(event.reader);
                }
                break;
            case Kind::CardRemoved:
            case Kind::ReaderRemoved:
                // With the service gone every reader is reported gone, and back with its card
                // once the service returns: a card that stayed in has been read already.
                if (service_ == Service::Running) {
                    handled_.erase(event.reader);
                }
                break;
            case Kind::ServiceLost:
                service_ = Service::Lost;
                break;
            case Kind::ServiceRestored:
                service_ = Service::Running;
                break;
            case Kind::ReaderAdded:
                break;
        }
    }

  private:
    bool watched(const std::string& reader) const {
        return !options_.reader || options_.reader->empty() || *options_.reader == reader;
    }

    void read(const std::string& reader) {
        CardRead read;
        try {
            CliObserver observer(&stop_);
            read = read_card_from_reader(reader, request_, &observer);
        } catch (const ReadStopped&) {
            return;
        } catch (const std::exception& error) {
            report_error(std::cerr, without_controls(reader) + ": ", error);
            return;
        }
        ++cards_read_;
        std::cout << record_json(read.data, request_.fields, JsonStyle::Compact) << '\n'
                  << std::flush;
        report_notes(std::cerr, read);
        if (options_.save_photos && request_.photo == PhotoChoice::Read) {
            const std::string path = utf8_text(
                watch_photo_path(utf8_path(*options_.save_photos), read.data.nric, cards_read_));
            // A name of our choosing, in a folder others may write to: never follow a link there.
            write_photo(std::cerr, read.data, path, Links::Replace);
        }
    }

    const CliOptions& options_;
    const ReadRequest& request_;
    const StopSignals& stop_;
    enum class Service { Running, Lost };
    Service service_ = Service::Running;
    std::set<std::string> handled_;  // readers whose present card was read (or failed)
    int cards_read_ = 0;
};

}  // namespace

int watch_cards(const CliOptions& options, const ReadRequest& request) {
    if (options.save_photos) {
        if (const auto problem = photo_folder_problem(utf8_path(*options.save_photos))) {
            std::cerr << "Error: " << *options.save_photos << ": " << *problem << '\n';
            return 1;
        }
    }
    pcsc::Monitor monitor;
    StopSignals stop([&monitor] { monitor.cancel(); });
    // A counter's clerk works from the text while the photo's many chunks come in.
    ReadRequest text_first = request;
    text_first.order = ReadOrder::TextFirst;
    Watcher watcher(options, text_first, stop);
    while (!stop.received()) {
        for (const pcsc::MonitorEvent& event : monitor.wait(WAIT_SLICE)) {
            if (stop.received()) {
                break;
            }
            watcher.handle(event);
        }
    }
    return 0;
}

}  // namespace mykad
