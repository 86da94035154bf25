#pragma once
// The language the window speaks: English, its source, or Bahasa Malaysia from its own catalogue
// (window/translations/tavrin_ms.ts, built into the program's resources).
//
//   Language                       the languages the window has
//   language_code / language_name  "en" or "ms"; the language's name in itself, for the choice
//   language_of_code(code)         the language of "en" or "ms", or none
//   language_of_locale(locale)     Malay for a Malay locale (ms, ms_MY, ...), English otherwise
//   starting_language(...)         --lang first, then the clerk's remembered choice, then the
//   locale remember_language(settings, l) keeps the clerk's choice for the next start
//   WindowTranslation              puts the catalogue of a language into the application

#include <QSettings>
#include <QString>
#include <QStringView>
#include <QTranslator>
#include <array>
#include <optional>

class QLocale;

namespace tavrin {

enum class Language { English, Malay };

/// Every language the window has, in the order the choice lists them.
inline constexpr std::array<Language, 2> LANGUAGES{Language::English, Language::Malay};

/// "en" or "ms".
QString language_code(Language language);

/// The language's name in itself ("English", "Bahasa Melayu"): a clerk finds it whatever the
/// window speaks now.
QString language_name(Language language);

/// The language of "en" or "ms"; none for any other word.
std::optional<Language> language_of_code(QStringView code);

/// Malay for a locale whose language is Malay; English for every other.
Language language_of_locale(const QLocale& locale);

/// The language to start in: `asked` on the command line, else the one remembered in
/// `settings`, else the locale's.
Language starting_language(std::optional<Language> asked, const QSettings& settings,
                           const QLocale& locale);

/// Keeps `language` in `settings` as the clerk's choice.
void remember_language(QSettings& settings, Language language);

/// The window's catalogue of one language, in the application for as long as this lives.
class WindowTranslation {
  public:
    explicit WindowTranslation(Language language = Language::English);
    ~WindowTranslation();
    WindowTranslation(const WindowTranslation&) = delete;
    WindowTranslation& operator=(const WindowTranslation&) = delete;

    /// Puts the catalogue of `language` in place of the one before; every window is told, and
    /// shows its texts again. False when the catalogue cannot be loaded: the texts stay English.
    bool use(Language language);

    /// The language the texts are shown in.
    Language language() const { return language_; }

  private:
    QTranslator translator_;
    Language language_ = Language::English;
    bool installed_ = false;
};

}  // namespace tavrin
