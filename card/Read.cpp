#include "card/Read.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <variant>

#include "card/Decode.h"
#include "card/Fields.h"
#include "card/MyKadError.h"
#include "card/Protocol.h"
#include "card/Session.h"

namespace mykad {
namespace {

/// Where a read tells why the file `file`, one whose failure leaves its fields empty, failed.
std::optional<std::string> CardRead::*failure_of(JpnFile file) {
    return file == JpnFile::Socso ? &CardRead::socso_error : &CardRead::locality_error;
}

/// Empties the fields of `file` that were not asked for: a read hands out only what it was asked.
void forget_unasked(JpnFile file, const FieldSet& asked, MyKadData& record) {
    for (const FieldSpec& spec : FIELD_TABLE) {
        if (spec.file == file && !asked.contains(spec)) {
            std::visit([&record](auto member) { record.*member = {}; }, spec.member);
        }
    }
}

}  // namespace

CardRead read_card(pcsc::Connection& connection, const ReadRequest& request,
                   ReadObserver* observer) {
    select_jpn(connection);
    long total = 0;
    for (const FileSpec& file : FILE_TABLE) {
        total += request.reads(file.file) ? file.length : 0;
    }
    CardRead result;
    const auto today = local_today();
    long done = 0;  // over the files finished
    for (const FileSpec& file : FILE_TABLE) {
        if (!request.reads(file.file)) {
            continue;
        }
        long file_done = 0;
        const auto report = [&] {
            if (observer != nullptr) {
                // A card may send more than asked; the count stops at what the read takes.
                const long counted = std::min(file_done, file.length);
                observer->on_progress({file.file, counted, file.length, done + counted, total});
            }
        };
        report();
        try {
            const Bytes blob = read_jpn_file(connection, static_cast<int>(file.file), FILE_HEADER,
                                             file.length, [&](long received) {
                                                 file_done += received;
                                                 report();
                                             });
            decode_file(file.file, blob, result.data, today);
            forget_unasked(file.file, request.fields, result.data);
        } catch (const MyKadError& error) {
            if (file.on_failure == OnFailure::EndRead) {
                throw;
            }
            result.*failure_of(file.file) = error.what();
        }
        done += file.length;
        if (observer != nullptr) {
            observer->on_file(file.file, result.data);
        }
    }
    return result;
}

CardRead read_card_from_reader(const std::optional<std::string>& reader_name,
                               const ReadRequest& request, ReadObserver* observer) {
    CardRead result;
    with_card_session(reader_name, [&](pcsc::Connection& connection) {
        result = read_card(connection, request, observer);
    });
    return result;
}

MyKadData read_mykad(pcsc::Connection& connection) {
    return read_card(connection, ReadRequest{}).data;
}

pcsc::Reader resolve_reader(const std::optional<std::string>& reader_name) {
    pcsc::ReaderList listing = pcsc::list_readers_checked();
    if (listing.error) {
        pcsc::report_listing_error(*listing.error);
    }
    const std::vector<pcsc::Reader>& readers = listing.readers;
    if (readers.empty()) {
        throw MyKadError(NO_READERS, {},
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
    throw MyKadError(READER_NOT_FOUND, {*reader_name, names}, Cause::ReaderNotFound);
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
