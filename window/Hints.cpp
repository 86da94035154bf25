/*
 * Looks up the advice for a failure's cause and adds it below the message.
 */
#include "window/Hints.h"

#include "card/ReadHints.h"

namespace tavrin {

QString hint_line(mykad::Cause cause) {
    const std::optional<std::string_view> hint = mykad::hint_for(cause);
    // The length is passed along because a string_view need not end in a null.
    return hint ? QString::fromUtf8(hint->data(), static_cast<qsizetype>(hint->size())) : QString();
}

QString with_hint(const QString& message, mykad::Cause cause) {
    const QString hint = hint_line(cause);
    return hint.isEmpty() ? message : message + QLatin1Char('\n') + hint;
}

}  // namespace tavrin
