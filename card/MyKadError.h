#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "card/Cause.h"  // IWYU pragma: export
#include "card/CauseTexts.h"

namespace mykad {

/// The card layer's one failure: a message the window shows and the command-line tool prints
/// behind "Error: ", with its cause. A message worded in the catalogue (CauseTexts.h) keeps its
/// text and arguments, so that a front end can say it in the clerk's language; one that is the
/// PC/SC service's or the card protocol's own text has none.
class MyKadError : public std::runtime_error {
  public:
    explicit MyKadError(const std::string& message, Cause cause = Cause::Card)
        : std::runtime_error(message), cause_(cause) {}

    MyKadError(const CauseText& text, std::vector<std::string> args, Cause cause)
        : std::runtime_error(fill(text, args)),
          cause_(cause),
          text_(&text),
          args_(std::move(args)) {}

    Cause cause() const noexcept { return cause_; }

    /// The catalogue's text of the message; null when the message is not one of its own.
    const CauseText* text() const noexcept { return text_; }
    /// The arguments of text(), in order.
    const std::vector<std::string>& args() const noexcept { return args_; }

  private:
    Cause cause_;
    const CauseText* text_ = nullptr;
    std::vector<std::string> args_;
};

}  // namespace mykad
