/*
 * Chooses the language to start in, remembers the clerk's choice and swaps the application's
 * translator to match. The code from language_code serves both as the stored setting and as part
 * of the catalogue's resource name, so changing it affects both. WindowTranslation keeps its
 * translator and its record of the current language in step through installed_.
 */
#include "window/WindowLanguage.h"

#include <QCoreApplication>
#include <QLocale>

namespace tavrin {

namespace {

const QString SETTINGS_KEY = QStringLiteral("language");

}  // namespace

QString language_code(Language language) {
    return language == Language::Malay ? QStringLiteral("ms") : QStringLiteral("en");
}

QString language_name(Language language) {
    return language == Language::Malay ? QStringLiteral("Bahasa Melayu")
                                       : QStringLiteral("English");
}

std::optional<Language> language_of_code(QStringView code) {
    for (const Language language : LANGUAGES) {
        // The match is exact: "MS" or "ms_MY" gives no language.
        if (code == language_code(language)) {
            return language;
        }
    }
    return std::nullopt;
}

Language language_of_locale(const QLocale& locale) {
    return locale.language() == QLocale::Malay ? Language::Malay : Language::English;
}

Language starting_language(std::optional<Language> asked, const QSettings& settings,
                           const QLocale& locale) {
    if (asked) {
        return *asked;
    }
    // A value edited by hand into something else counts as no choice.
    if (const auto chosen = language_of_code(settings.value(SETTINGS_KEY).toString())) {
        return *chosen;
    }
    return language_of_locale(locale);
}

void remember_language(QSettings& settings, Language language) {
    settings.setValue(SETTINGS_KEY, language_code(language));
}

WindowTranslation::WindowTranslation(Language language) {
    use(language);
}

WindowTranslation::~WindowTranslation() {
    if (installed_) {
        QCoreApplication::removeTranslator(&translator_);
    }
}

bool WindowTranslation::use(Language language) {
    if (installed_) {
        QCoreApplication::removeTranslator(&translator_);
        installed_ = false;
    }
    // English is recorded before anything can fail, so language() is right on every early return;
    // Malay replaces it only once its catalogue is installed.
    language_ = Language::English;
    if (language == Language::English) {
        // The sources are English: removing the catalogue has told every window already.
        return true;
    }
    // For Malay the path becomes ":/i18n/tavrin_ms.qm". The old translator is already removed
    // here, so a failed load leaves the source texts showing.
    if (!translator_.load(QStringLiteral(":/i18n/tavrin_%1.qm").arg(language_code(language)))) {
        return false;
    }
    installed_ = QCoreApplication::installTranslator(&translator_);
    if (installed_) {
        language_ = language;
    }
    return installed_;
}

}  // namespace tavrin
