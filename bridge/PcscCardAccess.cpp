#include "bridge/PcscCardAccess.h"

#include "card/CauseTexts.h"
#include "card/Fields.h"
#include "card/MyKadError.h"
#include "card/Read.h"
#include "card/ReadRequest.h"
#include "card/RecordJson.h"
#include "pcsc/API.h"

namespace bridge {
namespace {

CardFault fault_of(const mykad::MyKadError& error) {
    switch (error.cause()) {
        case mykad::Cause::NoReaders:
        case mykad::Cause::ReaderNotFound:
            return {CardFault::Kind::NoReader, error.what()};
        case mykad::Cause::CardBusy:
            return {CardFault::Kind::Busy, error.what()};
        case mykad::Cause::ServiceUnavailable:
            // The card module words this after what the user sees (no readers); a page needs
            // the cause.
            return {CardFault::Kind::Unavailable, mykad::fill(mykad::SERVICE_UNAVAILABLE)};
        case mykad::Cause::Card:
        case mykad::Cause::NoCard:
        case mykad::Cause::LostContact:
            break;
    }
    return {CardFault::Kind::Refused, error.what()};
}

mykad::ReadRequest request_of(const CardQuery& query) {
    mykad::ReadRequest request;
    request.fields = query.fields;
    request.photo = query.photo;
    request.order = mykad::ReadOrder::TextFirst;
    return request;
}

std::optional<CardEvent> event_of(const pcsc::MonitorEvent& event) {
    using Kind = pcsc::MonitorEvent::Kind;
    switch (event.kind) {
        case Kind::ReaderAdded:
            return CardEvent{CardEvent::Kind::ReaderAdded, event.reader};
        case Kind::ReaderRemoved:
            return CardEvent{CardEvent::Kind::ReaderRemoved, event.reader};
        case Kind::CardInserted:
            return CardEvent{CardEvent::Kind::CardInserted, event.reader};
        case Kind::CardRemoved:
            return CardEvent{CardEvent::Kind::CardRemoved, event.reader};
        case Kind::ServiceLost:
        case Kind::ServiceRestored:
            // The monitor reports every reader gone and back around these: pages hear that.
            break;
    }
    return std::nullopt;
}

}  // namespace

PcscCardAccess::PcscCardAccess() {
    // The first look's events describe the readers as they stand; no page listens yet.
    monitor_.wait(std::chrono::seconds(2));
}

ServiceState PcscCardAccess::service() {
    // Unknown only when the first look found no answer within its bound: asking the service
    // again here would block the server's I/O thread on that same hung service.
    return monitor_.service() == pcsc::ServiceState::Running ? ServiceState::Ok
                                                             : ServiceState::Unavailable;
}

ReadersResult PcscCardAccess::readers() {
    if (service() == ServiceState::Unavailable) {
        return refuse(CardFault::Kind::Unavailable, mykad::fill(mykad::SERVICE_UNAVAILABLE));
    }
    std::vector<ReaderInfo> list;
    for (const pcsc::ReaderStatus& reader : monitor_.readers()) {
        list.push_back(
            {reader.name, reader.card_present ? CardPresence::Present : CardPresence::Absent});
    }
    return list;
}

ReadResult PcscCardAccess::read(const CardQuery& query) {
    try {
        const mykad::ReadRequest request = request_of(query);
        // The reader is chosen from a listing on the context the read then uses: one context
        // per read.
        const auto [reader, card] = mykad::read_card_from_chosen_reader(query.reader, request);
        CardRecord answer{reader.str(),
                          mykad::record_json(card.data, request.fields, mykad::JsonStyle::Compact),
                          std::nullopt};
        if (query.photo == PhotoChoice::Read && !card.data.photo_jpeg.empty()) {
            answer.photo_jpeg = card.data.photo_jpeg;
        }
        return answer;
    } catch (const mykad::MyKadError& error) {
        return tl::unexpected(fault_of(error));
    }
}

std::vector<CardEvent> PcscCardAccess::wait_events(std::chrono::milliseconds timeout) {
    std::vector<CardEvent> events;
    for (const pcsc::MonitorEvent& event : monitor_.wait(timeout)) {
        if (std::optional<CardEvent> card_event = event_of(event)) {
            events.push_back(std::move(*card_event));
        }
    }
    return events;
}

void PcscCardAccess::cancel() {
    monitor_.cancel();
}

}  // namespace bridge
