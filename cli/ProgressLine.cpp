#include "cli/ProgressLine.h"

#include <string>

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

namespace mykad {

Terminal stderr_terminal() {
    return isatty(STDERR_FILENO) != 0 ? Terminal::Yes : Terminal::No;
}

ProgressLine::ProgressLine(std::ostream& out, Terminal terminal) : out_(out), terminal_(terminal) {}

ProgressLine::~ProgressLine() {
    erase();
}

void ProgressLine::show(std::string_view text) {
    if (terminal_ == Terminal::No) {
        return;
    }
    // Blanks pad over the rest of a longer line drawn before; no escape sequences, so any
    // terminal (and a Windows console without them) shows it the same.
    std::string line = "\r" + std::string(text);
    if (text.size() < shown_) {
        line += std::string(shown_ - text.size(), ' ') + "\r" + std::string(text);
    }
    out_ << line << std::flush;
    shown_ = text.size();
}

void ProgressLine::erase() {
    if (terminal_ == Terminal::No || shown_ == 0) {
        return;
    }
    out_ << '\r' << std::string(shown_, ' ') << '\r' << std::flush;
    shown_ = 0;
}

}  // namespace mykad
