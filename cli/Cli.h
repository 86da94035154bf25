#pragma once
// The command-line tool `mykad`: lists the readers, or reads a card and prints it as JSON.
//
//   main(args, prog)      runs the tool on its arguments (without the program name); exit status
//
// Its options, their parser and its help: cli/CliOptions.h.
//
// Exit statuses: 0 done, 1 no readers or a failed read or photo (with --diagnose: no MyKad
// answered), 2 a usage error.

#include <string>
#include <string_view>
#include <vector>

#include "card/MyKadData.h"
#include "cli/CliOptions.h"  // IWYU pragma: export

namespace mykad {

/// Runs the tool with `args` (the words after the program name); returns the exit status.
int main(const std::vector<std::string>& args, std::string_view prog = "mykad");

}  // namespace mykad
