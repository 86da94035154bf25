// Reader listing, connecting and disconnecting.

#include "pcsc/API.h"

#include <exception>
#include <iostream>

#include "pcsc/Library.h"

namespace pcsc {

namespace {

ConnectResult connect_failure(std::string message) {
    ConnectResult result;
    result.error = std::move(message);
    return result;
}

/// Splits a PC/SC multi-string ("a\0b\0\0") into readers.
std::vector<Reader> split_reader_names(const std::string& multi_string) {
    std::vector<Reader> readers;
    std::size_t start = 0;
    while (start < multi_string.size() && multi_string[start] != '\0') {
        std::size_t end = multi_string.find('\0', start);
        if (end == std::string::npos) {
            end = multi_string.size();
        }
        readers.push_back(Reader{multi_string.substr(start, end - start)});
        start = end + 1;
    }
    return readers;
}

/// Asks the service for its reader list; the PC/SC code, and the names on success.
LONG fetch_reader_names(const Library& lib, const Context& context, std::string& names) {
    // The list can grow between asking for its size and fetching it: ask again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD size = 0;
        LONG code = lib.list_readers(context.get(), nullptr, nullptr, &size);
        if (code != SCARD_S_SUCCESS) {
            return code;
        }
        names.assign(size, '\0');
        code = lib.list_readers(context.get(), nullptr, names.data(), &size);
        if (code != SCARD_E_INSUFFICIENT_BUFFER) {
            names.resize(code == SCARD_S_SUCCESS ? size : 0);
            return code;
        }
    }
    return SCARD_E_INSUFFICIENT_BUFFER;
}

ConnectResult connect_shared(const ReaderArg& reader, DWORD mask) {
    const Reader* listed = std::get_if<Reader>(&reader);
    if (!listed) {
        return connect_failure(
            "Connection error: shared mode needs a reader from list_readers, not a bare name");
    }
    auto opened = SharedConnection::open(
        listed->str(), mask == (SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1) ? ProtocolPreference::T0T1
                                                                       : ProtocolPreference::None);
    if (auto* code = std::get_if<LONG>(&opened)) {
        if (*code == SCARD_E_NO_SMARTCARD || *code == SCARD_W_REMOVED_CARD) {
            return connect_failure("No card in reader. Please insert a smart card.");
        }
        return connect_failure("Connection error: " + error_text(*code));
    }
    ConnectResult result;
    result.connection.emplace(std::move(std::get<SharedConnection>(opened)));
    return result;
}

ConnectResult connect_direct(const ReaderArg& reader, DWORD mask) {
    const Library& lib = library();
    std::optional<Context> context;  // released on every way out unless handed to the caller
    try {
        SCARDCONTEXT raw_context = 0;
        LONG code = lib.establish_context(SCARD_SCOPE_USER, nullptr, nullptr, &raw_context);
        if (raw_context != 0) {
            context.emplace(raw_context);
        }
        if (code != SCARD_S_SUCCESS) {
            return connect_failure("Context setup failed: " + error_text(code));
        }
        const std::string& name = std::holds_alternative<std::string>(reader)
                                      ? std::get<std::string>(reader)
                                      : std::get<Reader>(reader).str();
        SCARDHANDLE card = 0;
        DWORD ignored_protocol = 0;
        code = lib.connect(context->get(), name.c_str(), SCARD_SHARE_DIRECT, mask, &card,
                           &ignored_protocol);
        if (code != SCARD_S_SUCCESS) {
            return connect_failure("Failed to connect: " + error_text(code));
        }
        ConnectResult result;
        result.connection.emplace(DirectHandle(card));
        result.context = std::move(context);
        return result;
    } catch (const std::exception& error) {
        return connect_failure(std::string("Exception connecting: ") + error.what());
    }
}

}  // namespace

std::vector<Reader> list_readers() {
    const Library& lib = library();
    SCARDCONTEXT raw_context = 0;
    LONG code = lib.establish_context(SCARD_SCOPE_USER, nullptr, nullptr, &raw_context);
    Context context(raw_context);
    std::string names;
    if (code == SCARD_S_SUCCESS) {
        code = fetch_reader_names(lib, context, names);
    }
    if (code == SCARD_E_NO_READERS_AVAILABLE) {
        return {};
    }
    if (code != SCARD_S_SUCCESS) {
        std::cout << "Error listing readers: " << error_text(code) << std::endl;
        return {};
    }
    return split_reader_names(names);
}

DWORD protocol_mask(std::string_view protocol, Platform platform) {
    if (protocol == "t0t1") {
        return SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
    }
    if (protocol == "undefined") {
        return SCARD_PROTOCOL_UNDEFINED;
    }
    return platform == Platform::MacOS ? DWORD{SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1}
                                       : DWORD{SCARD_PROTOCOL_UNDEFINED};
}

ConnectResult connect_to_reader(const ReaderArg& reader, std::string_view mode,
                                std::string_view protocol) {
    if (std::holds_alternative<std::monostate>(reader)) {
        return connect_failure("Reader is None.");
    }
    DWORD mask = protocol_mask(protocol);
    if (mode == "share") {
        return connect_shared(reader, mask);
    }
    if (mode == "direct") {
        return connect_direct(reader, mask);
    }
    return connect_failure("Invalid mode: " + std::string(mode) + ". Use 'share' or 'direct'.");
}

void disconnect_reader(std::optional<Connection> connection, std::optional<Context> hcontext) {
    if (connection) {
        if (auto* shared = std::get_if<SharedConnection>(&*connection)) {
            if (auto error = shared->disconnect()) {
                std::cout << "Error disconnecting from reader: " << *error << std::endl;
            }
        } else {
            // The direct disconnect's result code is deliberately not examined.
            std::get<DirectHandle>(*connection).close();
        }
    }
    if (hcontext) {
        hcontext->close();
    }
}

}  // namespace pcsc
