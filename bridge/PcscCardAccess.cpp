#include "bridge/PcscCardAccess.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "card/Fields.h"
#include "card/mykad.h"
#include "pcsc/API.h"
#include "pcsc/Library.h"

namespace bridge {
namespace {

using namespace std::chrono_literals;

/// How often the reader list and card presence are looked at for events.
constexpr auto POLL_INTERVAL = 250ms;

const std::string SERVICE_UNAVAILABLE =
    "The smart-card service (pcscd) is not available. Start it and try again.";

/// Closes the card connection on every way out of a read.
class Disconnect {
  public:
    explicit Disconnect(pcsc::Connection connection) : connection_(std::move(connection)) {}
    ~Disconnect() { pcsc::disconnect_reader(std::move(connection_)); }
    Disconnect(const Disconnect&) = delete;
    Disconnect& operator=(const Disconnect&) = delete;
    pcsc::Connection& get() { return *connection_; }

  private:
    std::optional<pcsc::Connection> connection_;
};

/// Whether a read for `query` takes `file`.
bool needs(const CardQuery& query, mykad::JpnFile file) {
    if (file == mykad::JpnFile::Photo) {
        return query.photo == PhotoChoice::Read;
    }
    return std::any_of(query.fields.begin(), query.fields.end(), [file](const std::string& key) {
        const mykad::FieldSpec* spec = mykad::find_field(key);
        return spec != nullptr && spec->file == file;
    });
}

/// The files that hold the fields asked for, and no other.
mykad::MyKadData read_fields(pcsc::Connection& connection, const CardQuery& query) {
    mykad::select_jpn(connection);
    mykad::MyKadData record;
    const auto today = mykad::local_today();
    for (const mykad::FileSpec& spec : mykad::FILE_TABLE) {
        if (!needs(query, spec.file)) {
            continue;
        }
        try {
            mykad::decode_file(spec.file,
                               mykad::read_jpn_file(connection, static_cast<int>(spec.file),
                                                    mykad::FILE_HEADER, spec.length),
                               record, today);
        } catch (const mykad::MyKadError&) {
            if (spec.on_failure == mykad::OnFailure::EndRead) {
                throw;
            }
        }
    }
    return record;
}

CardFault fault_of(const std::string& message) {
    if (message.starts_with("No smart card readers found") || message.starts_with("Reader \"")) {
        return {CardFault::Kind::NoReader, message};
    }
    if (message.find("Sharing violation") != std::string::npos) {
        return {CardFault::Kind::Busy, message};
    }
    return {CardFault::Kind::Refused, message};
}

CardPresence presence(const pcsc::Reader& reader) {
    pcsc::ConnectResult result = pcsc::connect_to_reader(reader, "share", "t0t1");
    if (result) {
        pcsc::disconnect_reader(std::move(result.connection));
        return CardPresence::Present;
    }
    // Refused for any reason but an empty reader (another program holding it): a card is there.
    return result.error && result.error->starts_with("No card in reader") ? CardPresence::Absent
                                                                          : CardPresence::Present;
}

std::vector<CardEvent> changes(const std::vector<ReaderInfo>& before,
                               const std::vector<ReaderInfo>& now) {
    const auto find = [](const std::vector<ReaderInfo>& list, const std::string& name) {
        return std::find_if(list.begin(), list.end(),
                            [&](const ReaderInfo& r) { return r.name == name; });
    };
    std::vector<CardEvent> events;
    for (const ReaderInfo& old : before) {
        if (find(now, old.name) == now.end()) {
            if (old.card == CardPresence::Present) {
                events.push_back({CardEvent::Kind::CardRemoved, old.name});
            }
            events.push_back({CardEvent::Kind::ReaderRemoved, old.name});
        }
    }
    for (const ReaderInfo& reader : now) {
        const auto old = find(before, reader.name);
        if (old == before.end()) {
            events.push_back({CardEvent::Kind::ReaderAdded, reader.name});
        }
        const CardPresence was = old == before.end() ? CardPresence::Absent : old->card;
        if (was != reader.card) {
            events.push_back({reader.card == CardPresence::Present ? CardEvent::Kind::CardInserted
                                                                   : CardEvent::Kind::CardRemoved,
                              reader.name});
        }
    }
    return events;
}

}  // namespace

ServiceState PcscCardAccess::service() {
    SCARDCONTEXT handle = 0;
    const LONG code =
        pcsc::library().establish_context(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &handle);
    if (code != SCARD_S_SUCCESS) {
        return ServiceState::Unavailable;
    }
    pcsc::Context context(handle);
    return ServiceState::Ok;
}

ReadersResult PcscCardAccess::readers() {
    if (service() == ServiceState::Unavailable) {
        return CardFault{CardFault::Kind::Unavailable, SERVICE_UNAVAILABLE};
    }
    std::vector<ReaderInfo> list;
    for (const pcsc::Reader& reader : pcsc::list_readers()) {
        list.push_back({reader.str(), presence(reader)});
    }
    return list;
}

ReadResult PcscCardAccess::read(const CardQuery& query) {
    if (service() == ServiceState::Unavailable) {
        return CardFault{CardFault::Kind::Unavailable, SERVICE_UNAVAILABLE};
    }
    try {
        const pcsc::Reader reader = mykad::resolve_reader(query.reader);
        Disconnect connection(mykad::connect_mykad(reader, std::nullopt));
        const mykad::MyKadData data = read_fields(connection.get(), query);
        const nlohmann::ordered_json all = data.as_dict();
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        for (const std::string& key : query.fields) {
            record[key] = all.at(key);
        }
        CardRecord answer{reader.str(), record.dump(), std::nullopt};
        if (query.photo == PhotoChoice::Read && !data.photo_jpeg.empty()) {
            answer.photo_jpeg = data.photo_jpeg;
        }
        return answer;
    } catch (const mykad::MyKadError& error) {
        return fault_of(error.what());
    }
}

std::vector<CardEvent> PcscCardAccess::wait_events(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::vector<ReaderInfo> now;
        if (service() == ServiceState::Ok) {
            for (const pcsc::Reader& reader : pcsc::list_readers()) {
                now.push_back({reader.str(), presence(reader)});
            }
        }
        std::vector<CardEvent> events =
            changes(last_seen_.value_or(std::vector<ReaderInfo>{}), now);
        last_seen_ = std::move(now);
        if (!events.empty()) {
            return events;
        }
        std::unique_lock lock(mutex_);
        const auto until = std::min(deadline, std::chrono::steady_clock::now() + POLL_INTERVAL);
        if (wake_.wait_until(lock, until, [this] { return cancelled_; }) ||
            std::chrono::steady_clock::now() >= deadline) {
            return {};
        }
    }
}

void PcscCardAccess::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
}

}  // namespace bridge
