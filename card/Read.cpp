#include "card/Read.h"

#include <utility>

#include "card/Decode.h"
#include "card/MyKadError.h"
#include "card/Protocol.h"

namespace mykad {
namespace {

/// Hands the connection to disconnect_reader on every way out of the scope.
class DisconnectOnExit {
  public:
    explicit DisconnectOnExit(pcsc::Connection connection) : connection_(std::move(connection)) {}
    ~DisconnectOnExit() { pcsc::disconnect_reader(std::move(connection_)); }
    DisconnectOnExit(const DisconnectOnExit&) = delete;
    DisconnectOnExit& operator=(const DisconnectOnExit&) = delete;

    pcsc::Connection& get() { return *connection_; }

  private:
    std::optional<pcsc::Connection> connection_;
};

}  // namespace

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
    std::vector<pcsc::Reader> readers = pcsc::list_readers();
    if (readers.empty()) {
        throw MyKadError("No smart card readers found. Plug in the ZR60X and try again.");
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
    throw MyKadError("Reader \"" + *reader_name + "\" not found. Available: " + names);
}

pcsc::Connection connect_mykad(const std::optional<pcsc::Reader>& reader,
                               const std::optional<std::string>& reader_name) {
    const pcsc::Reader target = reader ? *reader : resolve_reader(reader_name);
    pcsc::ConnectResult result = pcsc::connect_to_reader(target, "share", "t0t1");
    if (!result) {
        throw MyKadError(result.error && !result.error->empty()
                             ? *result.error
                             : "Could not connect. Insert a MyKad and try again.");
    }
    return std::move(*result.connection);
}

MyKadData read_mykad_from_reader(const std::optional<pcsc::Reader>& reader,
                                 const std::optional<std::string>& reader_name) {
    DisconnectOnExit connection(connect_mykad(reader, reader_name));
    return read_mykad(connection.get());
}

}  // namespace mykad
