#include "card/Read.h"

#include <utility>

#include "card/Decode.h"
#include "card/MyKadError.h"
#include "card/Protocol.h"

namespace mykad {
namespace {

/// A whole JPN file from its header on.
Bytes read_file(pcsc::Connection& connection, int file_no, long length) {
    return read_jpn_file(connection, file_no, FILE_HEADER, length);
}

/// A short text file that not every card answers for: any card failure leaves it empty.
std::string read_optional_text(pcsc::Connection& connection, int file_no, long length) {
    try {
        return _text(read_file(connection, file_no, length));
    } catch (const MyKadError&) {
        return {};
    }
}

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
    Personal personal = parse_personal(read_file(connection, PERSONAL_FILE, PERSONAL_LENGTH));
    Bytes photo = _extract_jpeg(read_file(connection, PHOTO_FILE, PHOTO_LENGTH));
    Address address = parse_address(read_file(connection, ADDRESS_FILE, ADDRESS_LENGTH));
    std::string socso = read_optional_text(connection, SOCSO_FILE, SOCSO_LENGTH);
    std::string locality = read_optional_text(connection, LOCALITY_FILE, LOCALITY_LENGTH);
    return build_record(std::move(personal), std::move(address), std::move(photo), std::move(socso),
                        std::move(locality));
}

MyKadData build_record(Personal personal, Address address, Bytes photo, std::string socso,
                       std::string locality) {
    return MyKadData{
        .name = std::move(personal.name),
        .gmpc_name = std::move(personal.gmpc_name),
        .kpt_name = std::move(personal.kpt_name),
        .nric = std::move(personal.nric),
        .gender = std::move(personal.gender),
        .old_ic = std::move(personal.old_ic),
        .dob = std::move(personal.dob),
        .age = personal.age,
        .birth_place = std::move(personal.birth_place),
        .date_issued = std::move(personal.date_issued),
        .citizenship = std::move(personal.citizenship),
        .race = std::move(personal.race),
        .religion = std::move(personal.religion),
        .address1 = std::move(address.address1),
        .address2 = std::move(address.address2),
        .address3 = std::move(address.address3),
        .postcode = std::move(address.postcode),
        .city = std::move(address.city),
        .state = std::move(address.state),
        .socso = std::move(socso),
        .locality = std::move(locality),
        .photo_jpeg = std::move(photo),
    };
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
