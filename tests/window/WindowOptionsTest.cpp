// The window's options: the command line, and what the desktop asks of every program (Windows'
// high-contrast setting). No display and no PC/SC: this program also runs under Wine.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <variant>

#ifdef _WIN32
#include <windows.h>
#endif

#include "window/DesktopSettings.h"
#include "window/WindowOptions.h"

namespace {

// The whole options object is compared, not just the flag a row is about, so an option that also
// changed another one would fail. Members left out of a row's initializer keep their defaults; the
// first row, without arguments, checks those defaults alone.
TEST(Options, KnownOptionsAreTakenInAnyOrder) {
    using tavrin::Contrast;
    using tavrin::OnInsert;
    using tavrin::OnRemove;
    struct Case {
        QStringList args;
        tavrin::WindowOptions expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{QStringLiteral("--auto-read")}, {.on_insert = OnInsert::Read}},
        {{QStringLiteral("--clear-on-remove")}, {.on_remove = OnRemove::Clear}},
        {{QStringLiteral("--clear-on-remove"), QStringLiteral("--auto-read")},
         {.on_insert = OnInsert::Read, .on_remove = OnRemove::Clear}},
        {{QStringLiteral("--high-contrast"), QStringLiteral("--auto-read")},
         {.on_insert = OnInsert::Read, .contrast = Contrast::High}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const auto parsed = tavrin::parse_options(QStringList{QStringLiteral("tavrin")} + c.args);
        // std::get below throws on a usage error, so the kind of result is settled first.
        ASSERT_TRUE(std::holds_alternative<tavrin::WindowOptions>(parsed));
        EXPECT_EQ(std::get<tavrin::WindowOptions>(parsed), c.expected);
    }
}

#ifdef _WIN32
// Windows' high-contrast setting, turned on and off as Settings does it, for this test alone.
class SystemHighContrast {
  public:
    explicit SystemHighContrast(bool on) {
        // Windows reads cbSize to learn which structure it is given and refuses the call when it
        // is not set, so it must be filled in before the setting is asked for.
        before_.cbSize = sizeof before_;
        saved_ = SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof before_, &before_, 0) != FALSE;
        // Starts from a copy of what was there, so that the one flag changes and the other flags
        // and the colour scheme stay as the user had them.
        HIGHCONTRASTW wanted = before_;
        wanted.dwFlags = on ? (wanted.dwFlags | HCF_HIGHCONTRASTON)
                            : (wanted.dwFlags & ~static_cast<DWORD>(HCF_HIGHCONTRASTON));
        // The && keeps the setting untouched when it could not be read: without a saved state the
        // destructor would have nothing to put back. The last argument, 0, neither stores the
        // change in the user's profile nor broadcasts it.
        set_ = saved_ && SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof wanted, &wanted, 0) != FALSE;
    }
    ~SystemHighContrast() {
        if (set_) {
            SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof before_, &before_, 0);
        }
    }
    // A copy would put the old setting back a second time, perhaps over a newer one.
    SystemHighContrast(const SystemHighContrast&) = delete;
    SystemHighContrast& operator=(const SystemHighContrast&) = delete;
    bool set() const { return set_; }

  private:
    HIGHCONTRASTW before_{};
    bool saved_ = false;
    bool set_ = false;
};

TEST(Desktop, WindowsHighContrastTurnsOnTheWindowsOwn) {
    // Both directions are tried, since the machine may start with either. The setting is restored
    // at the end of each round, before the next one saves it again.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        const SystemHighContrast setting(on);
        if (!setting.set()) {
            GTEST_SKIP() << "this system cannot change its high-contrast setting";
        }
        EXPECT_EQ(tavrin::desktop_contrast(),
                  on ? tavrin::Contrast::High : tavrin::Contrast::Usual);
    }
}
#endif

}  // namespace
