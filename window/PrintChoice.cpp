/*
 * Stores the ticks inverted, as the keys of the unticked fields, and rebuilds them by looking up
 * each field's key.
 */
#include "window/PrintChoice.h"

#include <QStringList>
#include <QVariant>

namespace tavrin {

namespace {

const QString UNTICKED_KEY = QStringLiteral("print/unticked");

}  // namespace

PrintChoice remembered_print_choice(const QSettings& settings) {
    const QStringList unticked = settings.value(UNTICKED_KEY).toStringList();
    PrintChoice choice;
    for (std::size_t i = 0; i < mykad::FIELD_COUNT; ++i) {
        // Settings without the entry give an empty list, which leaves every field ticked.
        choice.ticked[i] = !unticked.contains(QLatin1String(mykad::FIELD_TABLE[i].key));
    }
    return choice;
}

void remember_print_choice(QSettings& settings, const PrintChoice& choice) {
    QStringList unticked;
    for (std::size_t i = 0; i < mykad::FIELD_COUNT; ++i) {
        if (!choice.ticked[i]) {
            unticked.append(QLatin1String(mykad::FIELD_TABLE[i].key));
        }
    }
    // Written even when empty, so that ticking everything again replaces an older list.
    settings.setValue(UNTICKED_KEY, unticked);
}

}  // namespace tavrin
