// bench-cli: what a whole `mykad` read costs next to the least a correct read must do.
//
//   bench-cli [--runs N] [--mykad PATH]
//   bench-cli --subsets [--runs N] [--mykad PATH]
//   bench-cli --idle-watch [--mykad PATH]
//
// Run it inside a private PC/SC stack holding the demo card:
//
//   build/pcsc-stack --card sim/demo/profile.json -- build/bench-cli
//
// Each round starts `mykad` as a whole process (its JSON and photo go to a scratch folder), then
// bench-floor (bench/floor/floor.c): a bare C process on pcsc-lite with one context, one
// transaction, the 67 APDUs of a full read and the photo written; then bench-floor-cxx, the same
// code built as a C++ program, whose difference from the floor is what the C++ runtime's start-up
// costs (libstdc++ loaded and relocated, its streams set up) before any code of ours runs. The
// programs alternate, so all see the same machine. Prints the medians of wall and processor
// time, mykad's ratios to both floors, the peak resident memory, and the PC/SC calls of one mykad
// read as the call-log library (tests/support/PcscCallLog.cpp) sees them: figures, not verdicts.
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

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

/// One finished child: how long it took from fork to reaping, the processor time it used (which
/// the load of a shared machine disturbs far less), and its peak resident memory.
struct Run {
    double milliseconds = 0;
    double cpu_milliseconds = 0;
    long max_rss_kb = 0;
    int status = -1;
};

/// Runs `argv` with its output thrown away (unless `quiet` is off) and `env` ("NAME=value")
/// added to its environment, and reaps it.
Run run_child(const std::vector<std::string>& argv, bool quiet,
              const std::vector<std::string>& env = {}) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        for (const std::string& entry : env) {
            putenv(const_cast<char*>(entry.c_str()));
        }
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

/// The PC/SC calls of one run of `argv`, by name, through the call-log library beside this
/// program (build/pcsc-call-log); empty when the build has none.
std::map<std::string, int> pcsc_calls(const fs::path& build, const std::vector<std::string>& argv,
                                      const fs::path& scratch) {
    const fs::path library_dir = build / "pcsc-call-log";
    std::map<std::string, int> calls;
    if (!fs::exists(library_dir / "libpcsclite.so.1")) {
        return calls;
    }
    const fs::path log = scratch / "calls.log";
    run_child(argv, true,
              {"LD_LIBRARY_PATH=" + library_dir.string(), "TAVRIN_PCSC_CALL_LOG=" + log.string()});
    std::ifstream in(log);
    for (std::string call; std::getline(in, call);) {
        ++calls[call];
    }
    return calls;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// One program of the whole-read comparison, with what it measured round by round.
struct Contender {
    const char* name;
    std::vector<std::string> argv;
    const char* what;
    std::vector<double> wall_ms = {};
    std::vector<double> cpu_ms = {};
    long rss_kb = 0;
};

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
    const auto floor_argv = [&](const char* program, const char* photo) {
        return std::vector<std::string>{(self.parent_path() / program).string(),
                                        (scratch / photo).string()};
    };
    std::vector<Contender> contenders{
        {"mykad", mykad_argv, ""},
        {"floor", floor_argv("bench-floor", "floor.jpg"),
         "(C on pcsc-lite: one context, the transaction, 67 APDUs, the photo written)"},
        {"floor++", floor_argv("bench-floor-cxx", "floor-cxx.jpg"),
         "(the same floor as a C++ program: what the C++ runtime adds before any code runs)"},
    };

    // Each must work before anything is timed; a failure shows its own message.
    for (const Contender& contender : contenders) {
        if (run_child(contender.argv, true).status != 0) {
            std::cerr << "bench-cli: a warm-up run of " << contender.name
                      << " failed; run again with its output:\n";
            run_child(contender.argv, false);
            fs::remove_all(scratch);
            return 1;
        }
    }

    for (int round = 0; round < runs; ++round) {
        for (Contender& contender : contenders) {
            const Run run = run_child(contender.argv, true);
            if (run.status != 0) {
                std::cerr << "bench-cli: round " << round << " of " << contender.name << " failed ("
                          << run.status << ")\n";
                fs::remove_all(scratch);
                return 1;
            }
            contender.wall_ms.push_back(run.milliseconds);
            contender.cpu_ms.push_back(run.cpu_milliseconds);
            contender.rss_kb = std::max(contender.rss_kb, run.max_rss_kb);
        }
    }
    const std::map<std::string, int> calls = pcsc_calls(self.parent_path(), mykad_argv, scratch);
    fs::remove_all(scratch);

    std::printf("full card read as a whole process, %d rounds (the programs alternating)\n", runs);
    for (const Contender& contender : contenders) {
        std::printf("  %-8s median %7.2f ms wall %6.2f ms processor   peak memory %5.1f MB   %s\n",
                    contender.name, median(contender.wall_ms), median(contender.cpu_ms),
                    static_cast<double>(contender.rss_kb) / 1024.0, contender.what);
    }
    const Contender& tool = contenders[0];
    for (std::size_t floor = 1; floor < contenders.size(); ++floor) {
        const Contender& bare = contenders[floor];
        std::printf(
            "  mykad / %-8s %.2f wall (goal: at most 1.05)   %.2f processor (goal: at "
            "most 1.25)\n",
            bare.name, median(tool.wall_ms) / median(bare.wall_ms),
            median(tool.cpu_ms) / median(bare.cpu_ms));
    }
    std::printf("  peak memory goal: under 10 MB\n");
    if (calls.empty()) {
        std::printf("PC/SC calls of one mykad read: no call-log library in this build\n");
    } else {
        std::printf("PC/SC calls of one mykad read (goal: one SCardEstablishContext)\n");
        for (const auto& [call, count] : calls) {
            std::printf("  %-24s %d\n", call.c_str(), count);
        }
    }
    return 0;
}
