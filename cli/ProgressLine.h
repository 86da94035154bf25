#pragma once
// A one-line progress indicator for a terminal, redrawn in place and erased when done.
//
//   ProgressLine line(std::cerr, Terminal::Yes)   (Terminal::No: it prints nothing at all)
//   line.show("Reading photo: 960/4011 bytes")    draws the line over the last one
//   line.erase()                                  blanks it; the destructor does too
//   stderr_terminal()                             whether standard error is a terminal

#include <cstddef>
#include <ostream>
#include <string_view>

namespace mykad {

/// Whether an output is a terminal, where a line can be redrawn in place.
enum class Terminal { Yes, No };

/// Whether standard error is a terminal.
Terminal stderr_terminal();

class ProgressLine {
  public:
    ProgressLine(std::ostream& out, Terminal terminal);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    /// Draws `text` in place of the line shown before.
    void show(std::string_view text);
    /// Blanks the line and puts the cursor back at its start, so the next output starts clean.
    void erase();

  private:
    std::ostream& out_;
    Terminal terminal_;
    std::size_t shown_ = 0;  // the width of what is on the line now
};

}  // namespace mykad
