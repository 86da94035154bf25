// pcsc-stack: runs one command inside a private PC/SC stack (our own pcscd with two virtual
// readers, optionally a virtual MyKad in the first), and always takes the stack down after it.
//
//   pcsc-stack [--card PROFILE.json [--real-speed [--fidi F/D] [--clock MHZ]]]
//              [--readers none|two] -- COMMAND [ARGS...]
//
// The command (or anyone) can unplug and plug back the readers while it runs: SIGUSR1 restarts
// pcscd with no reader, as a computer whose last reader was pulled out; SIGUSR2 restarts it with
// the readers, and the card back in the first. SIGHUP takes the card out of its reader, as a
// clerk hands it back; SIGUSR2 puts it in again.
//
// Exit status: the command's own (128 + N when signal N ended it); 77 when the stack cannot be
// made here (no namespaces for this user, pcscd missing); 2 for a usage error; 1 for a bad profile
// or a command that cannot be run.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "sim/PrivateStack.h"
#include "sim/Profile.h"
#include "sim/T0Timing.h"
#include "sim/VirtualCard.h"

namespace {

constexpr int EXIT_UNAVAILABLE = 77;
constexpr int EXIT_USAGE = 2;

constexpr const char* USAGE =
    "usage: pcsc-stack [--card PROFILE.json [--real-speed [--fidi F/D] [--clock MHZ]]]\n"
    "                  [--readers none|two] -- COMMAND [ARGS...]\n"
    "Runs COMMAND inside a private PC/SC stack: its own pcscd with the readers \"Virtual PCD 00 "
    "00\"\nand \"Virtual PCD 00 01\" (--readers two, the default) or none, and with --card a "
    "virtual\nMyKad holding PROFILE.json in the first reader. Needs root, or a system that allows\n"
    "unprivileged user namespaces.\n"
    "--real-speed makes the card answer at the pace of a real T=0 card, at Fi/Di F/D (default\n"
    "372/1) and a clock of MHZ (default 3.57); --fidi and --clock imply it.\n";

struct Options {
    std::optional<std::string> card;
    std::optional<sim::LineSpeed> speed;  // none: the card answers at once
    sim::Readers readers = sim::Readers::Two;
    std::vector<std::string> command;
};

[[noreturn]] void usage_error(const std::string& message) {
    std::cerr << "pcsc-stack: " << message << "\n" << USAGE;
    std::exit(EXIT_USAGE);
}

Options parse(int argc, char** argv) {
    Options options;
    bool real_speed = false;
    std::string fidi = "372/1";
    std::string clock_mhz = "3.57";
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "-h" || arg == "--help") {
            std::cout << USAGE;
            std::exit(0);
        }
        const bool takes_value =
            arg == "--card" || arg == "--readers" || arg == "--fidi" || arg == "--clock";
        if (takes_value && i + 1 >= argc) {
            usage_error(arg + " needs a value");
        }
        if (arg == "--card") {
            options.card = argv[++i];
        } else if (arg == "--real-speed") {
            real_speed = true;
        } else if (arg == "--fidi") {
            fidi = argv[++i];
            real_speed = true;
        } else if (arg == "--clock") {
            clock_mhz = argv[++i];
            real_speed = true;
        } else if (arg == "--readers") {
            const std::string value = argv[++i];
            if (value != "none" && value != "two") {
                usage_error("--readers takes none or two, not " + value);
            }
            options.readers = value == "none" ? sim::Readers::None : sim::Readers::Two;
        } else {
            usage_error("unknown option " + arg);
        }
    }
    options.command.assign(argv + i, argv + argc);
    if (options.command.empty()) {
        usage_error("no command given");
    }
    if (options.card && options.readers == sim::Readers::None) {
        usage_error("--card needs a reader to go into (--readers two)");
    }
    if (real_speed) {
        if (!options.card) {
            usage_error("--real-speed needs a card (--card)");
        }
        auto speed = sim::parse_line_speed(fidi, clock_mhz);
        if (!speed) {
            usage_error(speed.error());
        }
        options.speed = *speed;
    }
    return options;
}

[[noreturn]] void unavailable(const std::string& reason) {
    std::cerr << "pcsc-stack: private PC/SC stack unavailable: " << reason << "\n";
    std::exit(EXIT_UNAVAILABLE);
}

// Runs the command with the signals we wait for unblocked again; returns its pid.
pid_t spawn(const std::vector<std::string>& command, const sigset_t& original_mask) {
    std::vector<char*> args;
    args.reserve(command.size() + 1);
    for (const std::string& arg : command) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::sigprocmask(SIG_SETMASK, &original_mask, nullptr);
        ::execvp(args[0], args.data());
        const std::string message =
            "pcsc-stack: cannot run " + command[0] + ": " + std::strerror(errno) + "\n";
        [[maybe_unused]] const auto written =
            ::write(STDERR_FILENO, message.data(), message.size());
        ::_exit(127);
    }
    return pid;
}

/// What SIGUSR1, SIGUSR2 and SIGHUP change.
struct Plugging {
    sim::PrivateStack& stack;
    sim::VirtualCard* card;  // null without --card
    const sim::Profile* profile;
};

void replug(const Plugging& plugging, int signal) {
    try {
        if (signal == SIGHUP) {
            if (plugging.card != nullptr && plugging.card->inserted()) {
                plugging.card->pull();
            }
        } else if (signal == SIGUSR1) {
            if (plugging.card != nullptr) {
                plugging.card->disconnect();
            }
            plugging.stack.start_pcscd(sim::Readers::None);
        } else {
            plugging.stack.start_pcscd(sim::Readers::Two);
            if (plugging.card != nullptr) {
                plugging.card->insert(*plugging.profile);
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "pcsc-stack: " << e.what() << "\n";
    }
}

// Waits for the command to end, passing on a SIGTERM (or a SIGINT someone sent us rather than
// the terminal, which signals the command itself); a second one kills it.
int wait_for(pid_t child, const sigset_t& waited, const Plugging& plugging) {
    bool asked_to_stop = false;
    while (true) {
        siginfo_t info{};
        if (::sigwaitinfo(&waited, &info) < 0) {
            continue;
        }
        if (info.si_signo == SIGUSR1 || info.si_signo == SIGUSR2 || info.si_signo == SIGHUP) {
            replug(plugging, info.si_signo);
            continue;
        }
        if (info.si_signo != SIGCHLD) {
            const bool from_terminal = info.si_signo == SIGINT && info.si_code == SI_KERNEL;
            if (asked_to_stop) {
                ::kill(child, SIGKILL);
            } else if (!from_terminal) {
                ::kill(child, info.si_signo);
            }
            asked_to_stop = true;
            continue;
        }
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::optional<sim::Profile> profile;
    if (options.card) {
        try {
            profile = sim::load_profile(*options.card);
        } catch (const std::exception& e) {
            std::cerr << "pcsc-stack: " << e.what() << "\n";
            return 1;
        }
    }

    // Blocked before any thread exists, so only sigwaitinfo below ever sees them.
    sigset_t waited;
    sigset_t original;
    sigemptyset(&waited);
    sigaddset(&waited, SIGINT);
    sigaddset(&waited, SIGTERM);
    sigaddset(&waited, SIGCHLD);
    sigaddset(&waited, SIGUSR1);
    sigaddset(&waited, SIGUSR2);
    sigaddset(&waited, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &waited, &original);

    if (auto error = sim::enter_private_namespaces()) {
        unavailable(*error);
    }
    std::optional<sim::PrivateStack> stack;
    std::optional<sim::VirtualCard> card;
    try {
        stack.emplace(options.readers);
        if (profile) {
            card.emplace(sim::VPCD_PORT, sim::READER_0);
            card->set_line_speed(options.speed);
            card->insert(*profile);
        }
    } catch (const std::exception& e) {
        card.reset();
        stack.reset();
        unavailable(e.what());
    }
    const pid_t child = spawn(options.command, original);
    if (child < 0) {
        std::cerr << "pcsc-stack: cannot start " << options.command[0] << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }
    return wait_for(child, waited,
                    Plugging{*stack, card ? &*card : nullptr, profile ? &*profile : nullptr});
}
