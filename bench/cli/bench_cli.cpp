// bench-cli: what a whole `mykad` read costs next to the bare APDU exchange it is made of.
//
//   bench-cli [--runs N] [--mykad PATH]
//   bench-cli --replay            (the floor: used by the benchmark itself)
//   bench-cli --subsets [--runs N] [--mykad PATH]
//   bench-cli --idle-watch [--mykad PATH]
//
// Run it inside a private PC/SC stack holding the demo card:
//
//   build/pcsc-stack --card sim/demo/profile.json -- build/bench-cli
//
// Each round starts `mykad` as a whole process (its JSON and photo go to a scratch folder), then
// this program again in replay mode: a bare process that connects with pcsc-lite directly, sends
// the 67 APDUs of a full read and disconnects. The two kinds of run alternate, so both see the
// same machine. Prints the medians, their ratio and mykad's peak resident memory: figures, not
// verdicts.
//
// --subsets times `mykad --fields name,nric --no-photo` and `mykad --no-photo` against a full
// `mykad` read, round by round, and prints each as a share of the full read: meant for a card
// that answers at a real card's pace, where the files left out are what the time goes to.
//
// --idle-watch starts `mykad --watch`, lets it read the card present at start, and then
// measures the processor time it uses over 10 s of waiting for the next card.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <winscard.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Apdu = std::vector<std::uint8_t>;

/// One finished child: how long it took from fork to reaping, the processor time it used (which
/// the load of a shared machine disturbs far less), and its peak resident memory.
struct Run {
    double milliseconds = 0;
    double cpu_milliseconds = 0;
    long max_rss_kb = 0;
    int status = -1;
};

/// Every APDU of a full read of a card that answers each Read Info in full: the selection, then
/// Set Length, Select Info and Read Info for each chunk of at most 240 bytes of the five files.
std::vector<Apdu> full_read_apdus() {
    std::vector<Apdu> apdus{
        {0x00, 0xA4, 0x04, 0x00, 0x0A, 0xA0, 0x00, 0x00, 0x00, 0x74, 0x4A, 0x50, 0x4E, 0x00, 0x10}};
    const std::array<std::pair<int, int>, 5> files{
        {{1, 421}, {2, 4000}, {4, 148}, {5, 9}, {6, 10}}};
    for (const auto& [file, length] : files) {
        for (int done = 0; done < length;) {
            const int chunk = std::min(length - done, 240);
            const int offset = 3 + done;
            const auto lo = [](int value) { return static_cast<std::uint8_t>(value & 0xFF); };
            const auto hi = [](int value) {
                return static_cast<std::uint8_t>((value >> 8) & 0xFF);
            };
            apdus.push_back({0xC8, 0x32, 0x00, 0x00, 0x05, 0x08, 0x00, 0x00, lo(chunk), hi(chunk)});
            apdus.push_back({0xCC, 0x00, 0x00, 0x00, 0x08, lo(file), 0x00, 0x01, 0x00, lo(offset),
                             hi(offset), lo(chunk), hi(chunk)});
            apdus.push_back({0xCC, 0x06, 0x00, 0x00, lo(chunk)});
            done += chunk;
        }
    }
    return apdus;
}

/// The floor: a bare pcsc-lite client sending the full read's APDUs to the first reader.
int replay() {
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        std::cerr << "replay: no PC/SC context\n";
        return 1;
    }
    std::array<char, 1024> readers{};
    DWORD readers_length = readers.size();
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    if (SCardListReaders(context, nullptr, readers.data(), &readers_length) != SCARD_S_SUCCESS ||
        SCardConnect(context, readers.data(), SCARD_SHARE_SHARED,
                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol) != SCARD_S_SUCCESS) {
        std::cerr << "replay: cannot connect to the first reader's card\n";
        SCardReleaseContext(context);
        return 1;
    }
    const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T1 ? SCARD_PCI_T1 : SCARD_PCI_T0;
    int status = 0;
    for (const Apdu& apdu : full_read_apdus()) {
        std::array<BYTE, 258> response{};
        DWORD response_length = response.size();
        if (SCardTransmit(card, pci, apdu.data(), apdu.size(), nullptr, response.data(),
                          &response_length) != SCARD_S_SUCCESS ||
            response_length < 2) {
            std::cerr << "replay: a transmission failed\n";
            status = 1;
            break;
        }
    }
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    return status;
}

/// Runs `argv` with its output thrown away (unless `quiet` is off) and reaps it.
Run run_child(const std::vector<std::string>& argv, bool quiet) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    Run run;
    if (child < 0) {
        return run;
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const auto ms = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
    };
    run.cpu_milliseconds = ms(usage.ru_utime) + ms(usage.ru_stime);
    run.max_rss_kb = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// One kind of mykad run that --subsets times.
struct Subset {
    const char* what;
    std::vector<std::string> args;
    const char* goal;  // the share of a full read it should stay within
};

int subsets(const fs::path& mykad, int runs) {
    const std::vector<Subset> kinds{
        {"full read", {"--photo", "/dev/null"}, ""},
        {"--fields name,nric --no-photo", {"--fields", "name,nric", "--no-photo"}, "12%"},
        {"--no-photo", {"--no-photo"}, "18%"},
    };
    std::vector<std::vector<double>> wall(kinds.size());
    for (int round = 0; round < runs; ++round) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            std::vector<std::string> argv{mykad.string()};
            argv.insert(argv.end(), kinds[k].args.begin(), kinds[k].args.end());
            const Run run = run_child(argv, true);
            if (run.status != 0) {
                std::cerr << "bench-cli: " << kinds[k].what << " failed (" << run.status
                          << "); its output:\n";
                run_child(argv, false);
                return 1;
            }
            wall[k].push_back(run.milliseconds);
        }
    }
    const double full = median(wall[0]);
    std::printf("reads of part of the card, %d rounds (the kinds alternating)\n", runs);
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const double ms = median(wall[k]);
        std::printf("  %-32s median %8.1f ms   %5.1f%% of a full read", kinds[k].what, ms,
                    100.0 * ms / full);
        std::printf(*kinds[k].goal ? "   (goal: at most %s)\n" : "\n", kinds[k].goal);
    }
    return 0;
}

/// The processor time `pid` has used so far, from /proc.
double processor_ms(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The fields after the command name, which may hold blanks, start after its ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index == 14 || index == 15) {  // utime, stime
            ticks += std::stod(field);
        }
    }
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int idle_watch(const fs::path& mykad) {
    constexpr auto SETTLE = std::chrono::seconds(2);
    constexpr auto IDLE = std::chrono::seconds(10);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(mykad.c_str(), mykad.c_str(), "--watch", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child < 0) {
        std::perror("bench-cli: fork");
        return 1;
    }
    // Long enough for the read of the card present at start to be over.
    std::this_thread::sleep_for(SETTLE);
    const double before = processor_ms(child);
    std::this_thread::sleep_for(IDLE);
    const double used = processor_ms(child) - before;
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    std::printf("idle mykad --watch\n");
    std::printf("  processor time over %lld s of waiting: %.1f ms   (goal: about zero)\n",
                static_cast<long long>(IDLE.count()), used);
    std::printf("  ended by SIGINT with status %d\n",
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    int runs = 50;
    fs::path mykad = self.parent_path() / "mykad";
    enum class Measure { WholeRead, Subsets, IdleWatch } measure = Measure::WholeRead;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--replay") {
            return replay();
        }
        if (arg == "--subsets") {
            measure = Measure::Subsets;
        } else if (arg == "--idle-watch") {
            measure = Measure::IdleWatch;
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--mykad" && i + 1 < argc) {
            mykad = argv[++i];
        } else {
            std::cerr << "usage: bench-cli [--subsets | --idle-watch] [--runs N] [--mykad PATH]\n";
            return 2;
        }
    }
    if (measure == Measure::Subsets) {
        return subsets(mykad, runs);
    }
    if (measure == Measure::IdleWatch) {
        return idle_watch(mykad);
    }

    std::string scratch_pattern = (fs::temp_directory_path() / "bench-cli-XXXXXX").string();
    if (mkdtemp(scratch_pattern.data()) == nullptr) {
        std::perror("bench-cli: scratch folder");
        return 1;
    }
    const fs::path scratch = scratch_pattern;
    const std::vector<std::string> mykad_argv{mykad.string(), "--photo",
                                              (scratch / "photo.jpg").string()};
    const std::vector<std::string> floor_argv{self.string(), "--replay"};

    // Both must work before anything is timed; a failure shows its own message.
    if (run_child(mykad_argv, true).status != 0 || run_child(floor_argv, true).status != 0) {
        std::cerr << "bench-cli: a warm-up run failed; run again with its output:\n";
        run_child(mykad_argv, false);
        run_child(floor_argv, false);
        fs::remove_all(scratch);
        return 1;
    }

    std::vector<double> mykad_ms;
    std::vector<double> floor_ms;
    std::vector<double> mykad_cpu_ms;
    std::vector<double> floor_cpu_ms;
    long mykad_rss_kb = 0;
    long floor_rss_kb = 0;
    for (int round = 0; round < runs; ++round) {
        const Run tool = run_child(mykad_argv, true);
        const Run bare = run_child(floor_argv, true);
        if (tool.status != 0 || bare.status != 0) {
            std::cerr << "bench-cli: round " << round << " failed (mykad " << tool.status
                      << ", floor " << bare.status << ")\n";
            fs::remove_all(scratch);
            return 1;
        }
        mykad_ms.push_back(tool.milliseconds);
        floor_ms.push_back(bare.milliseconds);
        mykad_cpu_ms.push_back(tool.cpu_milliseconds);
        floor_cpu_ms.push_back(bare.cpu_milliseconds);
        mykad_rss_kb = std::max(mykad_rss_kb, tool.max_rss_kb);
        floor_rss_kb = std::max(floor_rss_kb, bare.max_rss_kb);
    }
    fs::remove_all(scratch);

    const double tool = median(mykad_ms);
    const double bare = median(floor_ms);
    std::printf("full card read as a whole process, %d rounds (mykad and floor alternating)\n",
                runs);
    std::printf("  mykad   median %7.2f ms wall %6.2f ms processor   peak memory %5.1f MB\n", tool,
                median(mykad_cpu_ms), static_cast<double>(mykad_rss_kb) / 1024.0);
    std::printf(
        "  floor   median %7.2f ms wall %6.2f ms processor   peak memory %5.1f MB   "
        "(%zu APDUs, pcsc-lite direct)\n",
        bare, median(floor_cpu_ms), static_cast<double>(floor_rss_kb) / 1024.0,
        full_read_apdus().size());
    std::printf("  ratio   %.2f wall   (goal: at most 1.2; peak memory goal: under 10 MB)\n",
                tool / bare);
    return 0;
}
