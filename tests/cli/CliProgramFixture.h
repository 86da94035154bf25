#pragma once
// The mykad program run against the virtual card while a test changes the cards: a fixture with
// a folder of its own, holders that differ, and what the one-shot read says of a card.
//
//   start(args)          mykad running in the test's folder (standard error a pipe or a pty)
//   holder(n)            the demo holder with NRIC and name of its own, and no SOCSO
//   compact_record(r)    the compact JSON line watch mode should print for the card in reader r

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/Profile.h"
#include "sim/TestStack.h"
#include "tests/support/RunningProgram.h"

namespace mykad {

class CliProgram : public sim::StackTest {
  protected:
    void SetUpWithStack() override;
    void TearDown() override;

    /// mykad with `args`, running in the test's folder.
    std::unique_ptr<testing_support::RunningProgram> start(
        const std::vector<std::string>& args,
        testing_support::ErrorOutput error_output = testing_support::ErrorOutput::Pipe,
        const std::vector<std::string>& extra_env = {}) const;
    /// mykad with `args`, run to its end in the test's folder.
    testing_support::ProgramResult run(const std::vector<std::string>& args) const;

    /// The demo holder with NRIC "80010101000{n}" and name "HOLDER {n}".
    static sim::Profile holder(int n);
    /// What watch mode prints for the card now in `reader`, read here through the same stack.
    static std::string compact_record(const std::string& reader);

    std::filesystem::path dir_;
};

/// Whether `text` holds at least `count` complete lines.
bool has_lines(const std::string& text, std::size_t count);
/// The complete lines of `text`, without their line breaks.
std::vector<std::string> lines_of(const std::string& text);

/// The environment that makes mykad log its PC/SC calls by name, one a line, to `log`.
std::vector<std::string> pcsc_call_log_env(const std::filesystem::path& log);

/// How long a test waits for a program to react before it counts as a failure.
inline constexpr std::chrono::seconds REACTION{10};

}  // namespace mykad
