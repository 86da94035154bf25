// Reader listing, connecting and disconnecting.

#include "pcsc/API.h"

#include <exception>

#include "pcsc/Diagnostics.h"
#include "pcsc/Library.h"

namespace pcsc {

namespace {

// Builds a result that holds no connection. The cause stays empty for failures without a PC/SC
// error behind them, such as a bad mode or a bare reader name.
ConnectResult connect_failure(std::string message, std::optional<Error> cause = std::nullopt) {
    ConnectResult result;
    result.error = std::move(message);
    result.cause = std::move(cause);
    return result;
}

// Opens the card through SharedConnection, which takes a preference and not a mask: exactly T0 and
// T1 together becomes T0T1, and any other mask becomes None.
ConnectResult connect_shared(const ReaderArg& reader, unsigned long mask) {
    const Reader* listed = std::get_if<Reader>(&reader);
    if (!listed) {
        return connect_failure(
            "Connection error: shared mode needs a reader from list_readers, not a bare name");
    }
    // The context moves into the connection, so result.context stays empty in shared mode. An
    // error from either step lands in the one check below.
    auto opened = Context::establish().and_then([&](Context context) {
        return SharedConnection::open(std::move(context), *listed,
                                      mask == (SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1)
                                          ? ProtocolPreference::T0T1
                                          : ProtocolPreference::None);
    });
    if (!opened) {
        return connect_failure(shared_connect_message(opened.error()), opened.error());
    }
    ConnectResult result;
    result.connection.emplace(std::move(*opened));
    return result;
}

// Connects with the raw library calls and returns the context beside the connection, so the caller
// has two things to hand to disconnect_reader. Both a bare name and a listed Reader are accepted.
ConnectResult connect_direct(const ReaderArg& reader, unsigned long mask) {
    const Library& lib = library();
    std::optional<Context> context;  // released on every way out unless handed to the caller
    try {
        SCARDCONTEXT raw_context = 0;
        LONG code = lib.establish_context(SCARD_SCOPE_USER, nullptr, nullptr, &raw_context);
        // Wrapped before the code is checked, so a handle that was set despite a failing code is
        // released too.
        if (raw_context != 0) {
            context.emplace(static_cast<Handle>(raw_context));
        }
        if (code != SCARD_S_SUCCESS) {
            Error error = error_from_code(code);
            return connect_failure("Context setup failed: " + error.text, error);
        }
        // connect_to_reader has already turned away the empty variant, so what is not a string
        // here is a Reader.
        const std::string& name = std::holds_alternative<std::string>(reader)
                                      ? std::get<std::string>(reader)
                                      : std::get<Reader>(reader).str();
        SCARDHANDLE card = 0;
        DWORD ignored_protocol = 0;
        code = lib.connect(raw_context, name.c_str(), SCARD_SHARE_DIRECT, static_cast<DWORD>(mask),
                           &card, &ignored_protocol);
        if (code != SCARD_S_SUCCESS) {
            Error error = error_from_code(code);
            return connect_failure("Failed to connect: " + error.text, error);
        }
        ConnectResult result;
        result.connection.emplace(DirectHandle(static_cast<Handle>(card)));
        result.context = std::move(context);
        return result;
    } catch (const std::exception& error) {
        // Exceptions end as an ordinary failure, with a message but no cause.
        return connect_failure(std::string("Exception connecting: ") + error.what());
    }
}

}  // namespace

bool no_reader_plugged_in(const Error& error) {
#ifdef _WIN32
    // Windows stops its Smart Card service when the last reader goes, and starts it for the next.
    return error.code == SCARD_E_NO_SERVICE;
#else
    (void)error;
    // Off Windows a missing service is not taken for an empty list, so it reaches the caller as an
    // error.
    return false;
#endif
}

// An empty list without an error means that no reader is plugged in; an empty list with an error
// means that the listing itself failed.
ReaderList list_readers_checked() {
    auto readers =
        Context::establish().and_then([](Context context) { return context.list_readers(); });
    if (!readers) {
        if (no_reader_plugged_in(readers.error())) {
            return {};
        }
        return ReaderList{{}, readers.error()};
    }
    return ReaderList{std::move(*readers), std::nullopt};
}

void report_listing_error(const Error& error) {
    print_diagnostic("Error listing readers: " + error.text);
}

// The error is only printed: a caller who must tell a failed listing from an empty one needs
// list_readers_checked.
std::vector<Reader> list_readers() {
    ReaderList listing = list_readers_checked();
    if (listing.error) {
        report_listing_error(*listing.error);
    }
    // A member is not moved implicitly on return; without std::move the vector would be copied.
    return std::move(listing.readers);
}

std::string shared_connect_message(const Error& error) {
    if (error.kind() == ErrorKind::NoCard) {
        return "No card in reader. Please insert a smart card.";
    }
    return "Connection error: " + error.text;
}

// A protocol other than the two named ones falls through to the platform's default. On macOS that
// is T0 | T1 = 1 | 2 = 3, which connect_shared turns into T0T1; elsewhere it is 0, which becomes
// None.
unsigned long protocol_mask(std::string_view protocol, Platform platform) {
    if (protocol == "t0t1") {
        return SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
    }
    if (protocol == "undefined") {
        return SCARD_PROTOCOL_UNDEFINED;
    }
    return platform == Platform::MacOS ? DWORD{SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1}
                                       : DWORD{SCARD_PROTOCOL_UNDEFINED};
}

// The reader and the mode are both checked before a context is established, so a bad argument
// leaves nothing to release.
ConnectResult connect_to_reader(const ReaderArg& reader, std::string_view mode,
                                std::string_view protocol) {
    if (std::holds_alternative<std::monostate>(reader)) {
        return connect_failure("Reader is None.");
    }
    unsigned long mask = protocol_mask(protocol);
    if (mode == "share") {
        return connect_shared(reader, mask);
    }
    if (mode == "direct") {
        return connect_direct(reader, mask);
    }
    return connect_failure("Invalid mode: " + std::string(mode) + ". Use 'share' or 'direct'.");
}

// The connection goes before the context, because a card handle belongs to the context it was
// opened in. Either may be empty and is then skipped.
void disconnect_reader(std::optional<Connection> connection, std::optional<Context> hcontext) {
    if (connection) {
        if (auto* shared = std::get_if<SharedConnection>(&*connection)) {
            // A failed disconnect is printed and not returned, and the context below is still
            // closed.
            if (auto done = shared->disconnect(); !done) {
                print_diagnostic("Error disconnecting from reader: " + done.error().text);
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
