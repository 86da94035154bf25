// The window's languages: which one a start picks, --lang, and what the Malay catalogue says for
// the card module's messages and the field labels, through the same calls the window makes.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "card/Decode.h"
#include "card/Fields.h"
#include "card/MyKadError.h"
#include "window/ClerkTexts.h"
#include "window/WindowHints.h"
#include "window/WindowLanguage.h"
#include "window/WindowOptions.h"

namespace {

using tavrin::Language;

// The four function-local statics are built at the first call and handed back by later ones. argc
// and argv must be static too: QCoreApplication keeps a reference to argc and the argv pointer for
// as long as it lives. An application object has to exist before the tests install a translation,
// because QCoreApplication::translate() looks through the translators installed on it.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "window_language_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// googletest builds a new fixture object for each test, so each one starts with an empty folder
// and therefore with no language stored from the test before.
class Languages : public testing::Test {
  protected:
    void SetUp() override { application(); }
    // Each call opens the same ini file anew, as a later start of the program would. QSettings
    // cannot be copied; returning the temporary by value works because it is constructed directly
    // in the caller's object.
    QSettings settings() const {
        return QSettings(dir.filePath(QStringLiteral("tavrin.ini")), QSettings::IniFormat);
    }
    // The folder and the ini file in it are deleted when this member is destroyed, so no test
    // touches the settings of the user who runs it.
    QTemporaryDir dir;
};

// The language part of the locale decides, not the territory: ms_BN gets Malay although it is not
// Malaysia, while en_MY and zh_MY get English although they are. Indonesian is a close relative of
// Malay but is a language of its own and gets English, as does the "C" locale.
TEST_F(Languages, TheLocalePicksMalayOnlyForMalay) {
    const std::pair<const char*, Language> cases[] = {
        {"ms", Language::Malay},      {"ms_MY", Language::Malay},   {"ms_BN", Language::Malay},
        {"en_MY", Language::English}, {"en_US", Language::English}, {"id_ID", Language::English},
        {"zh_MY", Language::English}, {"C", Language::English},
    };
    for (const auto& [name, language] : cases) {
        EXPECT_EQ(tavrin::language_of_locale(QLocale(QString::fromLatin1(name))), language) << name;
    }
}

// The loop over LANGUAGES turns each language into its code and back, so a language added there
// without a matching code fails here. The second list holds what must give no language: the empty
// text, the wrong case ("MS"), a whole locale name and a word that is no code.
TEST_F(Languages, CodesGoBothWays) {
    for (const Language language : tavrin::LANGUAGES) {
        EXPECT_EQ(tavrin::language_of_code(tavrin::language_code(language)), language);
    }
    for (const char* other : {"", "MS", "ms_MY", "malay", "de"}) {
        EXPECT_EQ(tavrin::language_of_code(QString::fromLatin1(other)), std::nullopt) << other;
    }
}

// The checks run from the weakest source to the strongest and depend on their order, since each
// stored value stays in the ini file for the next check. First nothing is stored and the locale
// decides, then a stored choice beats a Malay locale, then a language given on the command line
// beats that stored choice.
TEST_F(Languages, TheCommandLineGoesBeforeTheChoiceWhichGoesBeforeTheLocale) {
    const QLocale malay(QStringLiteral("ms_MY"));
    const QLocale english(QStringLiteral("en_GB"));
    EXPECT_EQ(tavrin::starting_language(std::nullopt, settings(), malay), Language::Malay);
    EXPECT_EQ(tavrin::starting_language(std::nullopt, settings(), english), Language::English);
    {
        // The block ends the life of this QSettings before the next check opens its own; its
        // destructor writes out what is still unsaved.
        QSettings store = settings();
        tavrin::remember_language(store, Language::English);
    }
    EXPECT_EQ(tavrin::starting_language(std::nullopt, settings(), malay), Language::English);
    EXPECT_EQ(tavrin::starting_language(Language::Malay, settings(), english), Language::Malay);
    {
        QSettings store = settings();
        // Replaces the stored "en" by a word that is no language code. The start must then pass
        // over it as if nothing were stored: with a Malay locale the result is Malay again, not
        // the English chosen earlier.
        store.setValue(QStringLiteral("language"), QStringLiteral("klingon"));
    }
    EXPECT_EQ(tavrin::starting_language(std::nullopt, settings(), malay), Language::Malay);
}

// Both spellings are covered, the value as the next word and the value after an equals sign. A
// missing value, an empty one and an unknown one are each a usage error and do not fall back to a
// default language.
TEST_F(Languages, LangTakesMsOrEnAfterItOrAfterAnEqualsSign) {
    struct Case {
        QStringList args;
        std::optional<Language> language;  // none: a usage error
    };
    const Case cases[] = {
        {{QStringLiteral("--lang"), QStringLiteral("ms")}, Language::Malay},
        {{QStringLiteral("--lang=en")}, Language::English},
        {{QStringLiteral("--auto-read"), QStringLiteral("--lang"), QStringLiteral("en")},
         Language::English},
        {{QStringLiteral("--lang")}, std::nullopt},
        {{QStringLiteral("--lang"), QStringLiteral("fr")}, std::nullopt},
        {{QStringLiteral("--lang=")}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        // The program's name goes in front because parse_options() is given the whole command
        // line, as QCoreApplication::arguments() would hold it.
        const auto parsed = tavrin::parse_options(QStringList{QStringLiteral("tavrin")} + c.args);
        if (!c.language) {
            // An ASSERT rather than an EXPECT: std::get on the wrong alternative throws, so the
            // next line may run only once the kind of result is known.
            ASSERT_TRUE(std::holds_alternative<tavrin::UsageError>(parsed));
            EXPECT_TRUE(std::get<tavrin::UsageError>(parsed).text.starts_with(tavrin::USAGE));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<tavrin::WindowOptions>(parsed));
        EXPECT_EQ(std::get<tavrin::WindowOptions>(parsed).language, c.language);
    }
}

// The labels are looked up through the same context, "Fields", and the same source text as the
// window uses. The English label is the key of the catalogue, so changing a label in the field
// table without changing the catalogue makes its row here fail.
TEST_F(Languages, MalayUsesTheRegistrationDepartmentsTermsAndEnglishStaysTheSource) {
    tavrin::WindowTranslation translation(Language::Malay);
    ASSERT_EQ(translation.language(), Language::Malay);
    const std::pair<const char*, const char*> terms[] = {
        {"name", "Nama"},
        {"nric", "No. Kad Pengenalan"},
        {"gender", "Jantina"},
        {"dob", "Tarikh Lahir"},
        {"age", "Umur"},
        {"birth_place", "Tempat Lahir"},
        {"date_issued", "Tarikh Dikeluarkan"},
        {"citizenship", "Warganegara"},
        {"race", "Bangsa"},
        {"religion", "Agama"},
        {"address1", "Alamat 1"},
        {"postcode", "Poskod"},
        {"city", "Bandar"},
        {"state", "Negeri"},
        {"socso", "No. PERKESO"},
        {"gmpc_name", "Nama (GMPC)"},
        {"kpt_name", "Nama (KPT)"},
    };
    for (const auto& [key, term] : terms) {
        // The pointer from find_field() is used unchecked, so each key in the list above must be
        // in the field table; a misspelt one crashes the test instead of failing it.
        EXPECT_EQ(QCoreApplication::translate("Fields", mykad::find_field(key)->label),
                  QString::fromUtf8(term))
            << key;
    }
    // Every field has a Malay label of its own.
    for (const mykad::FieldSpec& spec : mykad::FIELD_TABLE) {
        // translate() gives back the source text when it finds no translation. A result equal to
        // the label therefore means that the catalogue lacks it, and this loop finds such a gap
        // for fields the list above does not name.
        EXPECT_NE(QCoreApplication::translate("Fields", spec.label),
                  QString::fromLatin1(spec.label))
            << spec.key;
    }

    // The same object is switched instead of a second one being made, so this also shows that the
    // Malay catalogue is taken out again.
    translation.use(Language::English);
    EXPECT_EQ(translation.language(), Language::English);
    EXPECT_EQ(QCoreApplication::translate("Fields", mykad::find_field("nric")->label),
              QStringLiteral("NRIC"));
}

TEST_F(Languages, CardMessagesAreTranslatedBeforeTheirArgumentsGoIn) {
    // The reader's name contains "%2" on purpose. Were the name put in before the lookup, the
    // catalogue would not find the message; were a later argument put into the finished text, it
    // would replace the "%2" of the name. The expected text keeps it letter for letter.
    const mykad::MyKadError busy(mykad::CARD_BUSY, {"Reader \"%2\" 0"}, mykad::Cause::CardBusy);
    const mykad::MyKadError down(mykad::NO_READERS, {}, mykad::Cause::ServiceUnavailable);
    // The service's own text stays as given; its hint is translated.
    const mykad::MyKadError lost("Card was reset.", mykad::Cause::LostContact);
    // What starts the service is each system's own.
#ifdef _WIN32
    const std::string start_service = "Mulakan perkhidmatan Windows \"Smart Card\" (services.msc).";
#else
    const std::string start_service = "Pada Debian dan Ubuntu: sudo systemctl start pcscd";
#endif
    // The rows point at the three errors above instead of copying them, so those must stay alive
    // as long as the table.
    struct Case {
        const mykad::MyKadError* error;
        std::string malay;
    };
    const Case cases[] = {
        {&busy,
         "Program lain sedang menggunakan kad dalam \"Reader \"%2\" 0\". Tutup program itu atau "
         "tunggu sehingga ia selesai, kemudian cuba lagi."},
        {&down,
         "Tiada pembaca kad pintar dikesan. Sambungkan ZR60X dan cuba lagi.\nPerkhidmatan PC/SC "
         "tidak berjalan atau tidak dapat dihubungi. " + start_service},
        {&lost, "Card was reset.\nHubungan dengan perkhidmatan kad pintar terputus"},
    };
    tavrin::WindowTranslation translation(Language::Malay);
    for (const Case& c : cases) {
        // The first part is the error's message with its arguments in, and the hint of its cause,
        // if it has one, follows on a line of its own. The busy row shows a cause without a hint:
        // its text is one line.
        EXPECT_EQ(tavrin::failure_text(tavrin::failure_of(*c.error)), QString::fromStdString(c.malay));
    }
    translation.use(Language::English);
    for (const Case& c : cases) {
        // The English expectation is put together from the card module itself, what() and
        // hint_for(), rather than written out. It thus holds on each system, although the hint
        // about starting the service differs between them.
        const std::optional<std::string_view> hint = mykad::hint_for(c.error->cause());
        const std::string english =
            std::string(c.error->what()) + (hint ? "\n" + std::string(*hint) : "");
        EXPECT_EQ(tavrin::failure_text(tavrin::failure_of(*c.error)).toStdString(), english);
    }
}

// A clerk hears one cause and one thing to do, in the window's language; whoever supports the
// counter finds the card module's English in the details; the status line keeps that English in
// the English window and says the clerk's words in the Malay one.
TEST_F(Languages, AFailureIsOneCauseForTheClerkWithTheEnglishInTheDetails) {
    const mykad::MyKadError busy(mykad::CARD_BUSY, {"R0"}, mykad::Cause::CardBusy);
    const mykad::MyKadError down(mykad::NO_READERS, {}, mykad::Cause::ServiceUnavailable);
    // No cause is given here, so this is the general failure: the clerk is told that the card
    // cannot be read, while the offset and the status word are left to the details.
    const mykad::MyKadError card("Read Info failed at offset 0x00F3 (SW=6A 82)");
    const mykad::MyKadError lost("Transmission error: Card was reset.", mykad::Cause::LostContact);
    const mykad::MyKadError none(mykad::NO_CARD, {}, mykad::Cause::NoCard);
    struct Case {
        const mykad::MyKadError* error;
        const char* malay;
    };
    const Case cases[] = {
        {&busy,
         "Program lain sedang menggunakan kad. Tunggu sebentar dan klik Baca MyKad sekali "
         "lagi."},
        {&down,
         "Perkhidmatan pembaca kad pada komputer ini tidak berjalan. Minta sokongan IT anda "
         "memulakannya."},
        {&card,
         "Kad tidak dapat dibaca. Masukkan semula MyKad dengan cip menghadap ke bawah, dan "
         "klik Baca MyKad."},
        {&lost,
         "Sambungan kepada pembaca kad terputus semasa kad dibaca. Klik Baca MyKad "
         "sekali lagi."},
        {&none, "Tiada MyKad dalam pembaca. Masukkan MyKad dan klik Baca MyKad."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error->what());
        const tavrin::ReadFailure failure = tavrin::failure_of(*c.error);
        const std::optional<std::string_view> hint = mykad::hint_for(c.error->cause());
        const std::string english =
            std::string(c.error->what()) + (hint ? "\n" + std::string(*hint) : "");
        {
            // The translation lives for this block alone. Its destructor takes the Malay catalogue
            // out again, and the checks after the block rely on that to get the English texts
            // without asking for them.
            tavrin::WindowTranslation translation(Language::Malay);
            EXPECT_EQ(tavrin::clerk_message(failure.cause), QString::fromUtf8(c.malay));
            EXPECT_EQ(tavrin::failure_status(failure), QString::fromUtf8(c.malay));
            // The details stay in English even while the window is Malay, because they are meant
            // for whoever supports the counter.
            EXPECT_EQ(tavrin::failure_details(failure).toStdString(), english);
        }
        const QString clerk = tavrin::clerk_message(failure.cause);
        // With no catalogue in place the message is the source text of the cause, unchanged. In
        // the English window the status line then carries the card module's text, and so differs
        // from the clerk's message.
        EXPECT_EQ(clerk, QString::fromUtf8(tavrin::clerk_text(failure.cause).source));
        EXPECT_EQ(tavrin::failure_status(failure).toStdString(), english);
        EXPECT_EQ(tavrin::failure_details(failure).toStdString(), english);
        // One cause, one act: no command and no reader's model for the clerk.
        for (const char* technical : {"sudo", "systemctl", "pcscd", "ZR60X", "SW=", "0x"}) {
            EXPECT_FALSE(clerk.contains(QLatin1String(technical))) << technical;
        }
    }
}

TEST_F(Languages, GenderIsWordedInMalayAndStaysAsDecodedInEnglish) {
    const std::pair<const char*, const char*> words[] = {
        {"Male", "Lelaki"},
        {"Female", "Perempuan"},
        {"Unknown", "Tidak diketahui"},
    };
    // The words are the decoder's own.
    const std::uint8_t male[] = {'L'};
    // The letters on the card are L and P, not M and F. Together with the empty input below they
    // yield the three words in the order in which GENDER_WORDS holds them: male, female, unknown.
    const std::uint8_t female[] = {'P'};
    EXPECT_EQ(mykad::_gender_label(male), tavrin::GENDER_WORDS[0]);
    EXPECT_EQ(mykad::_gender_label(female), tavrin::GENDER_WORDS[1]);
    EXPECT_EQ(mykad::_gender_label({}), tavrin::GENDER_WORDS[2]);
    for (const auto& [word, malay] : words) {
        // Looks each source word of the table above up in GENDER_WORDS, so the table cannot drift
        // away from the words the decoder gives. The comparison goes through string_view because
        // two const char* would be compared by address and not by their letters.
        EXPECT_NE(std::find_if(tavrin::GENDER_WORDS.begin(), tavrin::GENDER_WORDS.end(),
                               [decoded = word](const char* w) {
                                   return std::string_view(w) == decoded;
                               }),
                  tavrin::GENDER_WORDS.end())
            << word;
    }
    tavrin::WindowTranslation translation(Language::Malay);
    for (const auto& [word, malay] : words) {
        EXPECT_EQ(QCoreApplication::translate("FieldValues", word), QString::fromUtf8(malay));
    }
    translation.use(Language::English);
    for (const auto& [word, malay] : words) {
        EXPECT_EQ(QCoreApplication::translate("FieldValues", word), QString::fromLatin1(word));
    }
}

// Both optional files fail here, which fixes the order of the notes, SOCSO before locality, and
// the single blank between them. The name of the file is translated and the reason after the colon
// is passed on as the card module gave it.
TEST_F(Languages, FailedFileNotesNameSocsoAsPerkeso) {
    mykad::CardRead read;
    read.socso_error = "Select Info failed at offset 0x0003 (SW=6A 82)";
    read.locality_error = "x";
    tavrin::WindowTranslation translation(Language::Malay);
    EXPECT_EQ(tavrin::notes_text(mykad::failed_files(read)),
              QStringLiteral("Nota: PERKESO tidak dapat dibaca: Select Info failed at offset "
                             "0x0003 (SW=6A 82) Nota: lokaliti tidak dapat dibaca: x"));
}

}  // namespace
