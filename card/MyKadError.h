#pragma once

#include <stdexcept>

namespace mykad {

/// The card layer's one failure: a message the window shows word for word and the command-line
/// tool behind "Error: ".
class MyKadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace mykad
