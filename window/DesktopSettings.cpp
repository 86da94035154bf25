#include "window/DesktopSettings.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavrin {

Contrast desktop_contrast() {
#ifdef _WIN32
    HIGHCONTRASTW setting{};
    setting.cbSize = sizeof setting;
    if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof setting, &setting, 0) != FALSE &&
        (setting.dwFlags & HCF_HIGHCONTRASTON) != 0) {
        return Contrast::High;
    }
#endif
    return Contrast::Usual;
}

QLocale desktop_locale() {
#ifdef _WIN32
    // QLocale::system() is the locale of the formats; the first of the user's preferred UI
    // languages is what Windows itself is shown in.
    const QStringList languages = QLocale::system().uiLanguages();
    if (!languages.isEmpty()) {
        return QLocale(languages.first());
    }
#endif
    return QLocale::system();
}

}  // namespace tavrin
