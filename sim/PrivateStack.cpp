#include "sim/PrivateStack.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "sim/VirtualCard.h"

namespace sim {

namespace {

constexpr const char* PCSCD_RUN_DIR = "/run/pcscd";
constexpr const char* PCSC_DRIVER_DIR = "/usr/lib/pcsc/drivers";  // pcscd's USB drop folder
constexpr const char* SYSTEM_VPCD_DRIVER = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
constexpr const char* PRIVATE_VPCD_DRIVER = "/run/pcscd/libifdvpcd.so";
constexpr auto START_TIMEOUT = std::chrono::seconds(10);
constexpr auto STOP_TIMEOUT = std::chrono::seconds(3);
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(10);

std::string errno_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Brings the loopback interface of the (new) network namespace up: vpcd listens on it.
std::optional<std::string> loopback_up() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return errno_text("socket");
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::optional<std::string> error;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) < 0) {
        error = errno_text("reading the flags of lo");
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) < 0) {
            error = errno_text("bringing lo up");
        }
    }
    ::close(fd);
    return error;
}

// A whole file, or nothing when it cannot be read.
std::optional<std::string> read_file(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        return std::nullopt;
    }
    if (!file.is_open()) {
        return std::nullopt;
    }
    return content;
}

// The reader config for one vpcd driver: two readers, on VPCD_PORT and the port after it.
std::string vpcd_config() {
    std::ostringstream text;
    text << std::hex << std::uppercase;
    text << "FRIENDLYNAME \"Virtual PCD\"\n"
         << "DEVICENAME   /dev/null:0x" << VPCD_PORT << "\n"
         << "LIBPATH      " << PRIVATE_VPCD_DRIVER << "\n"
         << "CHANNELID    0x" << VPCD_PORT << "\n";
    return text.str();
}

/// Writes `text` into the file at `path` (a /proc control file); the reason on failure.
std::optional<std::string> write_control(const char* path, const std::string& text) {
    std::ofstream file(path);
    if (!(file << text << std::flush)) {
        return errno_text(std::string("cannot write ") + path);
    }
    return std::nullopt;
}

/// The first line of a /proc/sys setting, or empty when the system has no such setting.
std::string sysctl(const char* path) {
    std::ifstream file(path);
    std::string value;
    std::getline(file, value);
    return value;
}

/// Why this system refuses a user namespace to a user who is not root.
std::string user_namespaces_off_reason() {
    if (sysctl("/proc/sys/kernel/unprivileged_userns_clone") == "0") {
        return "unprivileged user namespaces are off (kernel.unprivileged_userns_clone = 0); "
               "run as root, or enable them with: sudo sysctl kernel.unprivileged_userns_clone=1";
    }
    if (sysctl("/proc/sys/user/max_user_namespaces") == "0") {
        return "user namespaces are off (user.max_user_namespaces = 0); run as root, or enable "
               "them with: sudo sysctl user.max_user_namespaces=10000";
    }
    if (sysctl("/proc/sys/kernel/apparmor_restrict_unprivileged_userns") == "1") {
        return "AppArmor refuses unprivileged user namespaces "
               "(kernel.apparmor_restrict_unprivileged_userns = 1); run as root";
    }
    return errno_text("this system refuses a user namespace (unshare CLONE_NEWUSER)") +
           "; run as root";
}

/// A user who is not root becomes root of a user namespace of their own, mapped to themselves,
/// which gives the rights to make the mount and network namespaces below and nothing outside.
std::optional<std::string> enter_user_namespace() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER) != 0) {
        return user_namespaces_off_reason();
    }
    if (auto error = write_control("/proc/self/setgroups", "deny")) {
        return error;
    }
    if (auto error = write_control("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")) {
        return error;
    }
    return write_control("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

}  // namespace

std::optional<std::string> enter_private_namespaces() {
    const bool as_user = ::geteuid() != 0;
    if (as_user) {
        if (auto error = enter_user_namespace()) {
            return error;
        }
    }
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        return errno_text("cannot create mount and network namespaces (unshare)") +
               (errno == EPERM ? " (needs root or CAP_SYS_ADMIN)" : "");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return errno_text("cannot make / private");
    }
    if (auto error = loopback_up()) {
        return error;
    }
    // Read before the mounts below hide it; a stack made inside another one finds only that
    // stack's private copy.
    auto driver = read_file(SYSTEM_VPCD_DRIVER);
    if (!driver) {
        driver = read_file(PRIVATE_VPCD_DRIVER);
    }
    if (!driver) {
        return std::string("cannot read the vpcd reader driver ") + SYSTEM_VPCD_DRIVER +
               " (is vsmartcard-vpcd installed?)";
    }
    if (::mkdir(PCSCD_RUN_DIR, 0755) != 0 && errno != EEXIST) {
        // A user namespace may not write into the real root's /run: where pcscd has not made
        // its folder there, a private /run (seen only inside these namespaces) takes it.
        if (!as_user || ::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0 ||
            ::mkdir(PCSCD_RUN_DIR, 0755) != 0) {
            return errno_text(std::string("cannot create ") + PCSCD_RUN_DIR);
        }
    }
    if (::mount("tmpfs", PCSCD_RUN_DIR, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
        return errno_text(std::string("cannot mount a tmpfs on ") + PCSCD_RUN_DIR);
    }
    // pcscd also serves every USB reader whose driver it finds in its drop folder: a reader
    // plugged into a developer's machine would join our list and change its order. Keep a
    // private copy of the vpcd driver and hide the drop folder behind an empty tmpfs.
    {
        std::ofstream copy(PRIVATE_VPCD_DRIVER, std::ios::binary);
        copy.write(driver->data(), static_cast<std::streamsize>(driver->size()));
        if (!copy.flush()) {
            return errno_text(std::string("cannot write ") + PRIVATE_VPCD_DRIVER);
        }
    }
    if (::mount("tmpfs", PCSC_DRIVER_DIR, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
        return errno_text(std::string("cannot mount a tmpfs on ") + PCSC_DRIVER_DIR);
    }
    return std::nullopt;
}

PrivateStack::PrivateStack(Readers readers) {
    // Inside the private tmpfs, the folder goes with the namespace even if we are killed.
    std::string pattern = std::string(PCSCD_RUN_DIR) + "/stack-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(
            errno_text("cannot create a folder in " + std::string(PCSCD_RUN_DIR)));
    }
    dir_ = pattern;
    try {
        std::filesystem::create_directory(dir_ / "conf");
        start_pcscd(readers);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        throw;
    }
}

PrivateStack::~PrivateStack() {
    stop_pcscd();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void PrivateStack::stop_pcscd() {
    if (pid_ < 0) {
        return;
    }
    thaw_pcscd();  // a frozen pcscd would not see the SIGTERM
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + STOP_TIMEOUT;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    pid_ = -1;
}

void PrivateStack::start_pcscd(Readers readers) {
    stop_pcscd();
    const std::filesystem::path conf = dir_ / "conf" / "vpcd";
    if (readers == Readers::Two) {
        std::ofstream(conf) << vpcd_config();
    } else {
        std::filesystem::remove(conf);
    }
    readers_ = readers;

    const std::string conf_dir = (dir_ / "conf").string();
    const std::string log_path = (dir_ / "pcscd.log").string();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error(errno_text("cannot start pcscd (fork)"));
    }
    if (pid == 0) {
        // pcscd must not outlive us, however we end.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int null = ::open("/dev/null", O_RDONLY);
        if (log < 0 || null < 0) {
            ::_exit(127);
        }
        ::dup2(null, STDIN_FILENO);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::execlp("pcscd", "pcscd", "--foreground", "--config", conf_dir.c_str(), nullptr);
        const std::string failed = errno_text("cannot run pcscd") + "\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, failed.data(), failed.size());
        ::_exit(127);
    }
    pid_ = pid;

    const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
    while (!readers_listed(readers)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("pcscd exited at start-up; its output:\n" + log());
        }
        if (std::chrono::steady_clock::now() > deadline) {
            stop_pcscd();
            throw std::runtime_error("pcscd did not list its readers in time; its output:\n" +
                                     log());
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

void PrivateStack::restart(Readers readers) {
    start_pcscd(readers);
}

void PrivateStack::freeze_pcscd() {
    if (pid_ >= 0 && ::kill(pid_, SIGSTOP) == 0) {
        frozen_ = true;
    }
}

void PrivateStack::thaw_pcscd() {
    if (pid_ >= 0 && frozen_) {
        ::kill(pid_, SIGCONT);
    }
    frozen_ = false;
}

bool PrivateStack::running() const {
    return pid_ >= 0;
}

Readers PrivateStack::readers() const {
    return readers_;
}

const std::filesystem::path& PrivateStack::dir() const {
    return dir_;
}

std::string PrivateStack::log() const {
    std::ifstream in(dir_ / "pcscd.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace sim
