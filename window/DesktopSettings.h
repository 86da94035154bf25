#pragma once
// What the clerk has asked of every program on this desktop, which the window follows unless
// its own options say otherwise.
//
//   desktop_contrast()   High where the system's high-contrast setting is on (Windows), else Usual
//   desktop_locale()     the locale whose language the desktop speaks to the clerk

#include <QLocale>

#include "window/WindowOptions.h"

namespace tavrin {

/// High while Windows' own high-contrast setting is on; Usual elsewhere, and wherever the
/// setting cannot be read. Qt 6.4 does not report it.
Contrast desktop_contrast();

/// Windows: the display language (which may differ from the formats' locale, as in an English
/// Windows set to Malaysian dates). Elsewhere: the system locale, from the environment.
QLocale desktop_locale();

}  // namespace tavrin
