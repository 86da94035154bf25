#include "cli/Cli.h"

#include <exception>
#include <iostream>

#include "card/Diagnose.h"
#include "card/MyKadError.h"
#include "card/Read.h"
#include "card/ReadRequest.h"
#include "card/RecordJson.h"
#include "card/TerminalText.h"
#include "cli/CliProgress.h"
#include "cli/CliReport.h"
#include "cli/StopSignals.h"
#include "cli/WaitForCard.h"
#include "cli/Watch.h"
#include "pcsc/API.h"
#include "pcsc/Diagnostics.h"
#include "pcsc/Monitor.h"
#include "tavrin/Version.h"

namespace mykad {
namespace {

constexpr const char* DEFAULT_PHOTO = "photo.jpg";

/// Lists the readers, numbered from 1, their names safe for a terminal; status 1 when there is
/// none.
int list_readers() {
    const std::vector<pcsc::Reader> readers = pcsc::list_readers();
    if (readers.empty()) {
        std::cout << "No smart card readers found.\n";
        return 1;
    }
    for (std::size_t i = 0; i < readers.size(); ++i) {
        std::cout << i + 1 << ": " << without_controls(readers[i].str()) << '\n';
    }
    return 0;
}

/// Prints the diagnostics report; status 0 when a MyKad answered.
int print_diagnosis(std::string_view prog) {
    const Diagnosis diagnosis = diagnose(std::string(prog));
    std::cout << report_text(diagnosis) << std::flush;
    return report_exit_status(diagnosis);
}

/// What a read asks for: the --fields keys, and the photo unless --no-photo (in watch mode only
/// with --save-photos).
ReadRequest request_for(const CliOptions& options) {
    const bool photo = options.photo_choice == PhotoChoice::Read &&
                       (options.mode != Mode::Watch || options.save_photos.has_value());
    return ReadRequest{.fields = options.fields,
                       .photo = photo ? PhotoChoice::Read : PhotoChoice::Skip};
}

/// Reads the card, prints the record and the notes, and saves the photo. A stop signal (when
/// `stop` is given) ends the read with its status and nothing on standard output.
int read_card(const CliOptions& options, const ReadRequest& request, const StopSignals* stop) {
    CardRead read;
    try {
        CliObserver observer(stop);
        read = read_card_from_reader(options.reader, request, &observer);
    } catch (const ReadStopped&) {
        return exit_status_for(*stop->received());
    } catch (const std::exception& error) {
        report_error(std::cerr, "", error);
        return 1;
    }
    if (stop != nullptr && stop->received()) {
        return exit_status_for(*stop->received());
    }
    std::cout << record_json(read.data, request.fields) << std::flush;
    if (!std::cout) {
        std::cerr << "Error: Could not write the record to standard output.\n";
        return 1;
    }
    report_notes(std::cerr, read);
    if (request.photo == PhotoChoice::Skip) {
        return 0;
    }
    const std::string path = options.photo.value_or(DEFAULT_PHOTO);
    if (path.empty() && !read.data.photo_jpeg.empty()) {
        std::cerr << "Error: Could not write the photo: --photo names no file.\n";
        return 1;
    }
    return write_photo(std::cerr, read.data, path);
}

/// mykad --wait: the one read, once the chosen reader holds a card.
int wait_and_read(const CliOptions& options, const ReadRequest& request) {
    pcsc::Monitor monitor;
    StopSignals stop([&monitor] { monitor.cancel(); });
    if (!wait_for_card(monitor, options.reader, stop, std::cerr)) {
        return exit_status_for(*stop.received());
    }
    return read_card(options, request, &stop);
}

}  // namespace

int main(const std::vector<std::string>& args, std::string_view prog) {
    const ParsedArgs parsed = parse_args(args);
    if (std::holds_alternative<HelpRequest>(parsed)) {
        std::cout << help_text(prog);
        return 0;
    }
    if (std::holds_alternative<VersionRequest>(parsed)) {
        std::cout << version_line(prog);
        return 0;
    }
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        std::cerr << usage_line(prog) << prog << ": error: " << error->message << '\n';
        return 2;
    }
    const auto& options = std::get<CliOptions>(parsed);
    if (options.diagnose) {
        return print_diagnosis(prog);
    }
    if (options.list_readers) {
        return list_readers();
    }
    // Standard output carries the record alone, so the layer's diagnostics go with the errors.
    pcsc::set_diagnostic_stream(std::cerr);
    const ReadRequest request = request_for(options);
    switch (options.mode) {
        case Mode::Once:
            return read_card(options, request, nullptr);
        case Mode::Wait:
            return wait_and_read(options, request);
        case Mode::Watch:
            return watch_cards(options, request);
    }
    return 1;
}

}  // namespace mykad
