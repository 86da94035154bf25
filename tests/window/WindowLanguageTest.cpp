// The window's languages: which one a start picks, --lang, and what the Malay catalogue says for
// the card module's messages and the field labels, through the same calls the window makes.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <variant>

#include "card/Fields.h"
#include "card/MyKadError.h"
#include "window/WindowHints.h"
#include "window/WindowLanguage.h"
#include "window/WindowOptions.h"

namespace {

using tavrin::Language;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "window_language_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

class Languages : public testing::Test {
  protected:
    void SetUp() override { application(); }
    QSettings settings() const {
        return QSettings(dir.filePath(QStringLiteral("tavrin.ini")), QSettings::IniFormat);
    }
    QTemporaryDir dir;
};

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

TEST_F(Languages, CodesGoBothWays) {
    for (const Language language : tavrin::LANGUAGES) {
        EXPECT_EQ(tavrin::language_of_code(tavrin::language_code(language)), language);
    }
    for (const char* other : {"", "MS", "ms_MY", "malay", "de"}) {
        EXPECT_EQ(tavrin::language_of_code(QString::fromLatin1(other)), std::nullopt) << other;
    }
}

TEST_F(Languages, TheCommandLineGoesBeforeTheChoiceWhichGoesBeforeTheLocale) {
    const QLocale malay(QStringLiteral("ms_MY"));
    const QLocale english(QStringLiteral("en_GB"));
    EXPECT_EQ(tavrin::starting_language(std::nullopt, settings(), malay), Language::Malay);
    EXPECT_EQ(tavrin::starting_language(std::nullopt, settings(), english), Language::English);
    {
        QSettings store = settings();
        tavrin::remember_language(store, Language::English);
    }
    EXPECT_EQ(tavrin::starting_language(std::nullopt, settings(), malay), Language::English);
    EXPECT_EQ(tavrin::starting_language(Language::Malay, settings(), english), Language::Malay);
    {
        QSettings store = settings();
        store.setValue(QStringLiteral("language"), QStringLiteral("klingon"));
    }
    EXPECT_EQ(tavrin::starting_language(std::nullopt, settings(), malay), Language::Malay);
}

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
        const auto parsed = tavrin::parse_options(QStringList{QStringLiteral("tavrin")} + c.args);
        if (!c.language) {
            ASSERT_TRUE(std::holds_alternative<tavrin::UsageError>(parsed));
            EXPECT_TRUE(std::get<tavrin::UsageError>(parsed).text.starts_with(tavrin::USAGE));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<tavrin::WindowOptions>(parsed));
        EXPECT_EQ(std::get<tavrin::WindowOptions>(parsed).language, c.language);
    }
}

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
        {"socso", "PERKESO"},
    };
    for (const auto& [key, term] : terms) {
        EXPECT_EQ(QCoreApplication::translate("Fields", mykad::find_field(key)->label),
                  QString::fromUtf8(term))
            << key;
    }
    // Every field has a Malay label of its own.
    for (const mykad::FieldSpec& spec : mykad::FIELD_TABLE) {
        EXPECT_NE(QCoreApplication::translate("Fields", spec.label),
                  QString::fromLatin1(spec.label))
            << spec.key;
    }

    translation.use(Language::English);
    EXPECT_EQ(translation.language(), Language::English);
    EXPECT_EQ(QCoreApplication::translate("Fields", mykad::find_field("nric")->label),
              QStringLiteral("NRIC"));
}

TEST_F(Languages, CardMessagesAreTranslatedBeforeTheirArgumentsGoIn) {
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
    struct Case {
        const mykad::MyKadError* error;
        std::string malay;
    };
    const Case cases[] = {
        {&busy,
         "Program lain sedang menggunakan kad dalam \"Reader \"%2\" 0\". Tutup program itu atau "
         "tunggu sehingga ia selesai, kemudian cuba lagi."},
        {&down,
         "Tiada pembaca kad pintar dijumpai. Pasangkan ZR60X dan cuba lagi.\nPerkhidmatan PC/SC "
         "tidak berjalan atau tidak dapat dihubungi. " + start_service},
        {&lost, "Card was reset.\nHubungan dengan perkhidmatan kad pintar terputus"},
    };
    tavrin::WindowTranslation translation(Language::Malay);
    for (const Case& c : cases) {
        EXPECT_EQ(tavrin::failure_text(tavrin::failure_of(*c.error)), QString::fromStdString(c.malay));
    }
    translation.use(Language::English);
    for (const Case& c : cases) {
        const std::optional<std::string_view> hint = mykad::hint_for(c.error->cause());
        const std::string english =
            std::string(c.error->what()) + (hint ? "\n" + std::string(*hint) : "");
        EXPECT_EQ(tavrin::failure_text(tavrin::failure_of(*c.error)).toStdString(), english);
    }
}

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
