#include "window/Hints.h"

namespace tavrin {

QString hint_line(mykad::Cause cause) {
    switch (cause) {
        case mykad::Cause::ServiceUnavailable:
            return QStringLiteral(
                "The PC/SC service is not running or not reachable. On Debian and Ubuntu: sudo "
                "systemctl start pcscd");
        case mykad::Cause::LostContact:
            return QStringLiteral("Lost contact with the smart-card service");
        default:
            return {};
    }
}

QString with_hint(const QString& message, mykad::Cause cause) {
    const QString hint = hint_line(cause);
    return hint.isEmpty() ? message : message + QLatin1Char('\n') + hint;
}

}  // namespace tavrin
