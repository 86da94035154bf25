/*
 * Selects the JPN application on a card, then reads and decodes the requested files one after
 * another into a single record. read_card does that work on an open connection; the entry points
 * built on it differ in how they get the connection and how much of the result they hand back. The
 * session variants run it inside a callback and carry its result out through a captured local.
 */
#include "card/Read.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <variant>
#include <vector>

#include "card/Decode.h"
#include "card/Fields.h"
#include "card/MyKadError.h"
#include "card/Protocol.h"
#include "card/Session.h"

namespace mykad {
namespace {

/// Where a read tells why the file `file`, one whose failure leaves its fields empty, failed.
std::optional<std::string> CardRead::*failure_of(JpnFile file) {
    // Every file but Socso maps to locality_error, so another file allowed to fail without ending
    // the read needs its own case here.
    return file == JpnFile::Socso ? &CardRead::socso_error : &CardRead::locality_error;
}

/// Empties the fields of `file` that were not asked for: a read hands out only what it was asked.
void forget_unasked(JpnFile file, const FieldSet& asked, MyKadData& record) {
    // The lambda is generic because the members differ in type: = {} gives an empty string, or a
    // null age.
    for (const FieldSpec& spec : FIELD_TABLE) {
        if (spec.file == file && !asked.contains(spec)) {
            std::visit([&record](auto member) { record.*member = {}; }, spec.member);
        }
    }
}

}  // namespace

CardRead read_card(pcsc::SharedConnection& connection, const ReadRequest& request,
                   ReadObserver* observer) {
    // Stands outside the try below, so a failed selection ends the read whichever files were asked
    // for.
    select_jpn(connection);
    const std::vector<FileSpec> files = request.files();
    long total = 0;
    for (const FileSpec& file : files) {
        total += file.length;
    }
    CardRead result;
    // Taken once, so that all files are decoded against the same day even if the read passes
    // midnight.
    const auto today = local_today();
    long done = 0;  // over the files finished
    for (const FileSpec& file : files) {
        long file_done = 0;
        const auto report = [&] {
            if (observer != nullptr) {
                // A card may send more than asked; the count stops at what the read takes.
                const long counted = std::min(file_done, file.length);
                // With files of 300 and 100 bytes, a second file that brings 110 reports 100 of
                // 100 and 400 of 400, not 410.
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
            // Only the message is kept, not the cause, and the loop goes on to the next file.
            result.*failure_of(file.file) = error.what();
        }
        // Adds the full length even when the file failed part-way, so the overall count still ends
        // at total.
        done += file.length;
        if (observer != nullptr) {
            observer->on_file(file.file, result.data);
        }
    }
    return result;
}

CardRead read_card_from_reader(const std::optional<std::string>& reader_name,
                               const ReadRequest& request, ReadObserver* observer) {
    return read_card_from_chosen_reader(reader_name, request, observer).read;
}

ChosenRead read_card_from_chosen_reader(const std::optional<std::string>& reader_name,
                                        const ReadRequest& request, ReadObserver* observer) {
    CardRead result;
    pcsc::Reader reader = with_card_session(reader_name, [&](pcsc::SharedConnection& connection) {
        result = read_card(connection, request, observer);
    });
    return {std::move(reader), std::move(result)};
}

CardRead read_card_from_reader(const pcsc::Reader& reader, const ReadRequest& request,
                               ReadObserver* observer) {
    CardRead result;
    with_card_session(reader, [&](pcsc::SharedConnection& connection) {
        result = read_card(connection, request, observer);
    });
    return result;
}

MyKadData read_mykad(pcsc::SharedConnection& connection) {
    return read_card(connection, ReadRequest{}).data;
}

pcsc::SharedConnection connect_mykad(const std::optional<pcsc::Reader>& reader,
                                     const std::optional<std::string>& reader_name) {
    pcsc::Result<pcsc::Context> context = pcsc::Context::establish();
    // Must run before context is moved from below. An explicit reader wins over reader_name.
    const pcsc::Reader target = reader ? *reader : choose_reader(context, reader_name);
    pcsc::Result<pcsc::SharedConnection> connection =
        std::move(context).and_then([&](pcsc::Context open) {
            return pcsc::SharedConnection::open(std::move(open), target,
                                                pcsc::ProtocolPreference::T0T1);
        });
    if (!connection) {
        // A failed establish surfaces here too, since and_then passes its error on without calling
        // the lambda.
        throw connect_error(connection.error());
    }
    return std::move(*connection);
}

MyKadData read_mykad_from_reader(const std::optional<pcsc::Reader>& reader,
                                 const std::optional<std::string>& reader_name) {
    const CardRead read = reader ? read_card_from_reader(*reader, ReadRequest{})
                                 : read_card_from_reader(reader_name, ReadRequest{});
    // Drops socso_error and locality_error: a caller that needs them uses read_card_from_reader.
    return read.data;
}

}  // namespace mykad
