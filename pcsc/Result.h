#pragma once
// The layer's one result shape: a value, or the one Error (Error.h) that says why there is none.
//
//   Result<Response> answer = connection.transmit(apdu);
//   if (!answer) { answer.error().kind() ... }
//
// tl::expected (Debian's libexpected-dev) is std::expected of C++23 for C++20: the same names,
// so the move to the standard one is a change of alias only.

#include <tl/expected.hpp>

#include "pcsc/Error.h"

namespace pcsc {

template <typename T>
using Result = tl::expected<T, Error>;

/// The failure side of a Result, for `return fail(error);`.
inline tl::unexpected<Error> fail(Error error) {
    return tl::unexpected<Error>(std::move(error));
}

}  // namespace pcsc
