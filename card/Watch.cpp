#include "card/Watch.h"

#include <chrono>
#include <exception>
#include <iostream>
#include <set>
#include <string>
#include <system_error>

#include "card/CliProgress.h"
#include "card/CliReport.h"
#include "card/RecordJson.h"
#include "card/StopSignals.h"
#include "card/TerminalText.h"
#include "card/Utf8Files.h"
#include "card/WatchPhotos.h"
#include "pcsc/Monitor.h"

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
            save_photo(read.data);
        }
    }

    void save_photo(const MyKadData& data) const {
        if (data.photo_jpeg.empty()) {
            std::cerr << "No JPEG photo found on this card.\n";
            return;
        }
        const std::string path =
            utf8_text(watch_photo_path(utf8_path(*options_.save_photos), data.nric, cards_read_));
        try {
            // A name of our choosing, in a folder others may write to: never follow a link there.
            data.save_photo(path, Links::Replace);
        } catch (const std::system_error& error) {
            std::cerr << "Error: " << error.what() << '\n';
            return;
        }
        std::cerr << "Photo saved: " << path << '\n';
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
    Watcher watcher(options, request, stop);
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
