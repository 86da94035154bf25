#pragma once
// The card side the bridge's fuzz targets stand in front of: what they fuzz is everything before
// it (the HTTP handler, the native messaging host), so it answers at once from memory.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bridge/CardAccess.h"

namespace fuzz {

/// A card side that always has one reader with a card (its name with a quote and a line break,
/// as outside text may have), and answers reads from a record of the fields asked for; a reader
/// name of length 1 mod 3 is not found.
class StandInCard : public bridge::CardAccess {
  public:
    bridge::ServiceState service() override { return bridge::ServiceState::Ok; }
    bridge::ReadersResult readers() override {
        return std::vector<bridge::ReaderInfo>{{"Reader \"0\"\n", bridge::CardPresence::Present}};
    }
    bridge::ReadResult read(const bridge::CardQuery& query) override {
        if (query.reader && query.reader->size() % 3 == 1) {
            return bridge::refuse(bridge::CardFault::Kind::NoReader,
                                  "Reader \"" + *query.reader + "\" not found.");
        }
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        for (const std::string_view key : query.fields.keys()) {
            record[std::string(key)] = key;
        }
        return bridge::CardRecord{"Reader 0", record.dump(), std::vector<std::uint8_t>{0xFF, 0xD8}};
    }
    std::vector<bridge::CardEvent> wait_events(std::chrono::milliseconds) override { return {}; }
    void cancel() override {}
};

}  // namespace fuzz
