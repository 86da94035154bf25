/*
 * Picks one reader from a listing or throws a MyKadError, so callers always get a listed reader.
 * The context overload only makes the listing; a context that failed to open passes its error on
 * as a failed listing.
 */
#include "card/ReaderChoice.h"

#include "card/CauseTexts.h"
#include "card/MyKadError.h"
#include "pcsc/API.h"

namespace mykad {

pcsc::Reader choose_reader(const pcsc::Result<std::vector<pcsc::Reader>>& listing,
                           const std::optional<std::string>& reader_name) {
    // Having no reader plugged in can also arrive as an error; it is not reported and keeps the
    // NoReaders cause, though the message is the same.
    const bool service_fault = !listing && !pcsc::no_reader_plugged_in(listing.error());
    if (service_fault) {
        pcsc::report_listing_error(listing.error());
    }
    if (!listing || listing->empty()) {
        throw MyKadError(NO_READERS, {},
                         service_fault ? Cause::ServiceUnavailable : Cause::NoReaders);
    }
    const std::vector<pcsc::Reader>& readers = *listing;
    if (!reader_name || reader_name->empty()) {
        return readers.front();
    }
    std::string names;
    for (const pcsc::Reader& reader : readers) {
        if (reader.str() == *reader_name) {
            return reader;
        }
        // Names gather until a match returns, so the error below lists every reader.
        names += (names.empty() ? "" : ", ") + reader.str();
    }
    throw MyKadError(READER_NOT_FOUND, {*reader_name, names}, Cause::ReaderNotFound);
}

pcsc::Reader choose_reader(const pcsc::Result<pcsc::Context>& context,
                           const std::optional<std::string>& reader_name) {
    return choose_reader(
        context.and_then([](const pcsc::Context& open) { return open.list_readers(); }),
        reader_name);
}

}  // namespace mykad
