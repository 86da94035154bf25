// mykad-bridge: serves the card in this computer's reader to allowed web pages over HTTP on the
// loopback addresses. See bridge/http/Server.h and the README.

#include <boost/system/system_error.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "bridge/PcscCardAccess.h"
#include "bridge/http/ListenFault.h"
#include "bridge/http/Server.h"
#include "bridge/policy/BridgeOptions.h"
#include "bridge/policy/Config.h"
#include "bridge/policy/ConfigPlaces.h"
#include "pcsc/Diagnostics.h"
#include "pcsc/LibraryStartup.h"
#include "support/Console.h"
#include "tavrin/Version.h"

int main(int argc, char** argv) {
    // The log and the ready line are the same bytes on every system.
    mykad::use_utf8_streams();
    const std::string prog = mykad::program_stem(argc, argv, "mykad-bridge");
    const bridge::ParsedOptions parsed = bridge::parse_options(mykad::utf8_arguments(argc, argv));
    if (std::holds_alternative<bridge::HelpRequest>(parsed)) {
        std::cout << bridge::help_text(prog);
        return 0;
    }
    if (std::holds_alternative<bridge::VersionRequest>(parsed)) {
        std::cout << "mykad-bridge " << tavrin::VERSION << '\n';
        return 0;
    }
    if (const auto* usage = std::get_if<bridge::UsageError>(&parsed)) {
        std::cerr << bridge::help_text(prog).substr(0, bridge::help_text(prog).find('\n') + 1)
                  << prog << ": error: " << usage->message << '\n';
        return 2;
    }
    const auto& options = std::get<bridge::Options>(parsed);

    auto loaded = bridge::load_config(options.config);
    if (!loaded) {
        std::cerr << prog << ": " << loaded.error() << '\n';
        return 1;
    }
    const auto& [config, note] = *loaded;
    std::cerr << note << '\n';

    pcsc::startup_check();
    // The PC/SC layer's own diagnostics belong with the log, not with the ready line.
    pcsc::set_diagnostic_stream(std::cerr);
    bridge::PcscCardAccess card;
    const auto log = [](std::string_view line) { std::cerr << line << '\n'; };
    bridge::Policy policy = bridge::make_policy(options, config);
    const std::uint16_t port = policy.port;
    try {
        bridge::Server server(std::move(policy), card, bridge::Limits{}, log);
        std::cout << "Listening on http://127.0.0.1:" << server.port() << std::endl;
        server.run(bridge::Signals::Handle);
    } catch (const std::system_error& error) {
        std::cerr << prog << ": cannot listen: " << error.what() << '\n';
        return 1;
    } catch (const boost::system::system_error& error) {  // Asio's, not a std::system_error
        std::cerr << prog << ": " << bridge::listen_fault(error.code(), port) << '\n';
        return 1;
    }
    return 0;
}
