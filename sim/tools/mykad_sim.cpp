// mykad-sim: a virtual MyKad in a vpcd reader of an already running pcscd, until killed.
//
//   mykad-sim --profile FILE [--port N] [--slot 0|1] [--real-speed [--fidi F/D] [--clock MHZ]]
//
// The card holds the profile's data; slot 1 uses the port after N (vpcd's second reader). With
// --real-speed it answers at the pace of a real T=0 card (by default Fi/Di 372/1 at 3.57 MHz).

#include <signal.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>

#include "sim/Profile.h"
#include "sim/T0Timing.h"
#include "sim/VirtualCard.h"

namespace {

constexpr const char* USAGE =
    "usage: mykad-sim --profile FILE [--port N] [--slot 0|1]\n"
    "                 [--real-speed [--fidi F/D] [--clock MHZ]]\n"
    "Puts a virtual MyKad holding the profile FILE into the vpcd reader of a running pcscd\n"
    "(127.0.0.1:N, default 35963, plus one for slot 1) and serves it until killed.\n"
    "--real-speed answers at the pace of a real T=0 card, at Fi/Di F/D (default 372/1) and a\n"
    "clock of MHZ (default 3.57); --fidi and --clock imply it.\n";

// Exits with 2, while failures once the card is being set up or served return 1.
[[noreturn]] void usage_error(const std::string& message) {
    std::cerr << "mykad-sim: " << message << "\n" << USAGE;
    std::exit(2);
}

// Accepts the text only if std::stoi used all of it and the value is in range: "12x" stops after 2
// of 3 characters and is refused. Text that is no number, or too big for an int, throws and ends
// in the same usage error, which does not return.
int number(const std::string& option, const std::string& text, int low, int high) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == text.size() && value >= low && value <= high) {
            return value;
        }
    } catch (const std::exception&) {
    }
    usage_error(option + " takes a number from " + std::to_string(low) + " to " +
                std::to_string(high) + ", not " + text);
}

}  // namespace

int main(int argc, char** argv) {
    std::string profile_path;
    int port = sim::VPCD_PORT;
    int slot = 0;
    bool real_speed = false;
    std::string fidi = "372/1";
    std::string clock_mhz = "3.57";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << USAGE;
            return 0;
        }
        if (arg == "--real-speed") {
            real_speed = true;
            continue;
        }
        const bool takes_value = arg == "--profile" || arg == "--port" || arg == "--slot" ||
                                 arg == "--fidi" || arg == "--clock";
        if (!takes_value) {
            usage_error("unknown option " + arg);
        }
        if (i + 1 >= argc) {
            usage_error(arg + " needs a value");
        }
        // Takes the next argument whatever it looks like, so `--profile --port` names a file
        // called "--port".
        const std::string value = argv[++i];
        if (arg == "--profile") {
            profile_path = value;
        } else if (arg == "--port") {
            // Stops at 65534 so that slot 1, one port higher, still fits in 16 bits (65534 + 1 =
            // 65535).
            port = number(arg, value, 1, 65534);
        } else if (arg == "--slot") {
            slot = number(arg, value, 0, 1);
        } else if (arg == "--fidi") {
            fidi = value;
            real_speed = true;
        } else {
            clock_mhz = value;
            real_speed = true;
        }
    }
    if (profile_path.empty()) {
        usage_error("--profile is required");
    }
    std::optional<sim::LineSpeed> speed;
    // Parsed before the card exists, so a bad speed ends the program without touching the reader.
    // Without a speed the card answers at once.
    if (real_speed) {
        auto parsed = sim::parse_line_speed(fidi, clock_mhz);
        if (!parsed) {
            usage_error(parsed.error());
        }
        speed = *parsed;
    }

    // Blocked before the card starts its serving thread, which inherits the mask. SIGINT and
    // SIGTERM then stay pending for sigtimedwait below instead of killing the process, and the
    // card's destructor gets to close the connection and join the thread.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &stop, nullptr);

    try {
        // The empty reader name makes insert() skip its waits for PC/SC. With the default port,
        // slot 1 connects to 35963 + 1 = 35964.
        sim::VirtualCard card(static_cast<std::uint16_t>(port + slot), "");
        // Set before the insertion so that the first command is already answered at this pace.
        card.set_line_speed(speed);
        card.insert(sim::load_profile(profile_path));
        std::cerr << "mykad-sim: card inserted at 127.0.0.1:" << port + slot << "\n";
        const timespec tick{0, 200'000'000};
        // Returns the signal's number when one arrives, which ends the loop and exits with 0. It
        // returns -1 after each 0.2 s without one, and the body then checks whether the driver has
        // dropped the connection.
        while (::sigtimedwait(&stop, nullptr, &tick) < 0) {
            if (!card.inserted()) {
                std::cerr << "mykad-sim: the reader closed the connection\n";
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "mykad-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
