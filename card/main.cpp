// The command-line tool `mykad`. See card/Cli.h.

#include <filesystem>
#include <string>
#include <vector>

#include "card/Cli.h"
#include "pcsc/Startup.h"

int main(int argc, char** argv) {
    pcsc::startup_check();
    const std::string prog =
        argc > 0 ? std::filesystem::path(argv[0]).filename().string() : std::string("mykad");
    // With argc 0 nothing is skipped, since a start at argv + 1 would lie past the end.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // A path that ends in a separator has an empty filename.
    return mykad::main(args, prog.empty() ? "mykad" : prog);
}
