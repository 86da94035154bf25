#include "card/Read.h"

#include <utility>

#include "card/Decode.h"
#include "card/MyKadError.h"
#include "card/Protocol.h"
#include "card/Session.h"

namespace mykad {

MyKadData read_mykad(pcsc::Connection& connection) {
    select_jpn(connection);
    MyKadData record;
    const auto today = local_today();
    for (const FileSpec& file : FILE_TABLE) {
        try {
            decode_file(
                file.file,
                read_jpn_file(connection, static_cast<int>(file.file), FILE_HEADER, file.length),
                record, today);
        } catch (const MyKadError&) {
            if (file.on_failure == OnFailure::EndRead) {
                throw;
            }
        }
    }
    return record;
}

pcsc::Reader resolve_reader(const std::optional<std::string>& reader_name) {
    pcsc::ReaderList listing = pcsc::list_readers_checked();
    if (listing.error) {
        pcsc::report_listing_error(*listing.error);
    }
    const std::vector<pcsc::Reader>& readers = listing.readers;
    if (readers.empty()) {
        throw MyKadError("No smart card readers found. Plug in the ZR60X and try again.",
                         listing.error ? Cause::ServiceUnavailable : Cause::NoReaders);
    }
    if (!reader_name || reader_name->empty()) {
        return readers.front();
    }
    std::string names;
    for (const pcsc::Reader& reader : readers) {
        if (reader.str() == *reader_name) {
            return reader;
        }
        names += (names.empty() ? "" : ", ") + reader.str();
    }
    throw MyKadError("Reader \"" + *reader_name + "\" not found. Available: " + names,
                     Cause::ReaderNotFound);
}

pcsc::Connection connect_mykad(const std::optional<pcsc::Reader>& reader,
                               const std::optional<std::string>& reader_name) {
    const pcsc::Reader target = reader ? *reader : resolve_reader(reader_name);
    pcsc::ConnectResult result = pcsc::connect_to_reader(target, "share", "t0t1");
    if (!result) {
        throw connect_error(result);
    }
    return std::move(*result.connection);
}

MyKadData read_mykad_from_reader(const std::optional<pcsc::Reader>& reader,
                                 const std::optional<std::string>& reader_name) {
    std::optional<MyKadData> data;
    const auto read = [&](pcsc::Connection& connection) { data = read_mykad(connection); };
    if (reader) {
        with_card_session(*reader, read);
    } else {
        with_card_session(reader_name, read);
    }
    return std::move(*data);
}

}  // namespace mykad
