#include "card/Cli.h"

#include <exception>
#include <iostream>
#include <system_error>

#include "card/MyKadError.h"
#include "card/Read.h"
#include "card/TerminalText.h"
#include "pcsc/API.h"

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

/// Writes the photo to `path` and says so; a file not wholly written is an error.
int save_photo(const MyKadData& data, const std::string& path) {
    if (data.photo_jpeg.empty()) {
        std::cerr << "No JPEG photo found on this card.\n";
        return 0;
    }
    if (path.empty()) {
        std::cerr << "Error: Could not write the photo: --photo names no file.\n";
        return 1;
    }
    try {
        data.save_photo(path);
    } catch (const std::system_error& error) {
        std::cerr << "Error: " << error.what() << '\n';
        return 1;
    }
    std::cerr << "Photo saved: " << path << '\n';
    return 0;
}

/// Reads the card, prints the record and saves the photo.
int read_card(const CliOptions& options) {
    MyKadData data;
    try {
        data = read_mykad_from_reader(std::nullopt, options.reader);
    } catch (const std::exception& error) {
        std::cerr << "Error: " << error.what() << '\n';
        return 1;
    }
    std::cout << record_json(data) << std::flush;
    if (!std::cout) {
        std::cerr << "Error: Could not write the record to standard output.\n";
        return 1;
    }
    return save_photo(data, options.photo.value_or(DEFAULT_PHOTO));
}

}  // namespace

std::string record_json(const MyKadData& data) {
    // Card text is valid UTF-8 by construction, so a strict dump can only fail on a real bug.
    return data.as_dict().dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict) +
           '\n';
}

int main(const std::vector<std::string>& args, std::string_view prog) {
    const ParsedArgs parsed = parse_args(args);
    if (std::holds_alternative<HelpRequest>(parsed)) {
        std::cout << help_text(prog);
        return 0;
    }
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        std::cerr << usage_line(prog) << prog << ": error: " << error->message << '\n';
        return 2;
    }
    const auto& options = std::get<CliOptions>(parsed);
    return options.list_readers ? list_readers() : read_card(options);
}

}  // namespace mykad
