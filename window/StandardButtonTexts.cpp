// Qt's own texts that the window's boxes and dialogs show, for the languages Qt ships no
// translation of (Debian's Qt translations have no Malay): the translation tools collect them
// here into the window's catalogue, under the contexts Qt looks them up in.

#include "card/Translatable.h"

namespace tavrin {
namespace {

[[maybe_unused]] constexpr const char* QT_TEXTS[] = {
    QT_TRANSLATE_NOOP("QPlatformTheme", "OK"),
    QT_TRANSLATE_NOOP("QPlatformTheme", "Save"),
    QT_TRANSLATE_NOOP("QPlatformTheme", "Cancel"),
    QT_TRANSLATE_NOOP("QPlatformTheme", "Close"),
    QT_TRANSLATE_NOOP("QPlatformTheme", "Open"),
    QT_TRANSLATE_NOOP("QFileDialog", "Save As"),
    QT_TRANSLATE_NOOP("QFileDialog", "&Save"),
    QT_TRANSLATE_NOOP("QFileDialog", "File &name:"),
    QT_TRANSLATE_NOOP("QFileDialog", "Files of type:"),
    QT_TRANSLATE_NOOP("QFileDialog", "Look in:"),
};

}  // namespace
}  // namespace tavrin
