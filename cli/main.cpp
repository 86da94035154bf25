// The command-line tool `mykad`. See cli/Cli.h.

#include "cli/Cli.h"
#include "pcsc/LibraryStartup.h"
#include "support/Console.h"

int main(int argc, char** argv) {
    mykad::use_utf8_streams();
    pcsc::startup_check();
    return mykad::main(mykad::utf8_arguments(argc, argv), mykad::program_stem(argc, argv, "mykad"));
}
