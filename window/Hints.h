#pragma once
// The line that follows a failure's message where its cause tells the user what to do.
//
//   hint_line(cause)   the hint, or the empty text when the message says all there is

#include <QString>

#include "card/MyKadError.h"

namespace tavrin {

/// The hint for a failure of `cause`; empty when there is none.
QString hint_line(mykad::Cause cause);

/// `message`, and the hint for `cause` on a line of its own when there is one.
QString with_hint(const QString& message, mykad::Cause cause);

}  // namespace tavrin
