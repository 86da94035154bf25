// The window program's read path under faults and over many reads, on Qt's offscreen platform
// against a private pcscd with the virtual card: pcscd stopped in the middle of a read and started
// again, cards that answer garbage, and a soak of consecutive reads through "Read MyKad".

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "card/MyKadError.h"
#include "card/Read.h"
#include "sim/Profile.h"
#include "sim/TestStack.h"
#include "tests/hardening/ProcessProbes.h"
#include "tests/hardening/StackFaults.h"
#include "tests/window/ScriptedPrompts.h"
#include "window/Tavrin.h"

namespace {

using tavrin::BoxKind;
using window_test::Box;
using window_test::ScriptedPrompts;

// Far beyond any read here: a read still going then has hung.
constexpr int READ_LIMIT_MS = 20000;
constexpr int REFRESH_LIMIT_MS = 5000;

const QString TWO_READERS =
    QStringLiteral("2 reader(s) found. Insert a MyKad and click Read MyKad.");
const QString NO_READERS = QStringLiteral("No readers found. Check the ZR60X USB connection.");
/// What a clerk is told of a card that could not be read; the technical cause is in the details.
const QString CARD_NOT_READ = QStringLiteral(
    "The card could not be read. Insert the MyKad again, chip facing down, and click Read MyKad.");

/// Makes the one application of this program, on the offscreen platform unless told otherwise.
/// Never destroyed: Qt's own statics may be gone by the time ours are.
void ensure_application() {
    static int argc = 1;
    static char name[] = "hardening_window_test";
    static char* argv[] = {name, nullptr};
    static const QApplication* const application = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        return new QApplication(argc, argv);
    }();
    (void)application;
}

/// "Read OK — {nric}." for the demo card.
QString demo_read_ok() {
    return QStringLiteral("Read OK \u2014 %1.")
        .arg(QString::fromStdString(sim::demo_profile().field("nric")));
}

/// The window on its own top-level widget after its first reader refresh, with the demo card in
/// reader 0.
class WindowFaults : public sim::StackTest {
  protected:
    void SetUpWithStack() override {
        ensure_application();
        root = std::make_unique<QWidget>();
        auto recorded = std::make_unique<ScriptedPrompts>();
        prompts = recorded.get();
        ui = std::make_unique<tavrin::TavrinUI>(root.get(), std::move(recorded));
        root->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return status() == TWO_READERS; }, REFRESH_LIMIT_MS));
    }

    void TearDown() override {
        ui.reset();
        root.reset();
    }

    QString status() const { return ui->controller().status(); }
    /// The text the field of `key` shows.
    QString field(const char* key) const {
        return root->findChild<QLineEdit*>(QString::fromLatin1(key))->text();
    }

    /// Clicks the button labelled `text`.
    /// Clicks the button that reads `text`, its mnemonic's mark aside.
    void click(const QString& text) const {
        for (QPushButton* button : root->findChildren<QPushButton*>()) {
            if (QString(button->text()).remove(QLatin1Char('&')) == text) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }

    /// Clicks "Refresh" and serves the event loop until the listing it asked for is shown.
    void refresh() const {
        click(QStringLiteral("Refresh"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !ui->controller().refreshing(); }, REFRESH_LIMIT_MS));
    }

    /// Clicks "Read MyKad" and serves the event loop until the read's outcome is shown; false
    /// when it never is.
    [[nodiscard]] bool read() const {
        click(QStringLiteral("Read MyKad"));
        return QTest::qWaitFor([&] { return !ui->controller().reading(); }, READ_LIMIT_MS);
    }

    /// The read went wrong and the window says so: one "Read failed" box tells the clerk what
    /// to do about a card that could not be read, its details carry the status line's technical
    /// message, and no field shows anything.
    void expect_failure_shown(std::size_t boxes_before) const {
        ASSERT_EQ(prompts->boxes.size(), boxes_before + 1);
        const Box& box = prompts->boxes.back();
        EXPECT_EQ(box.kind, BoxKind::Error);
        EXPECT_EQ(box.title, QStringLiteral("Read failed"));
        EXPECT_EQ(box.text, CARD_NOT_READ);
        EXPECT_EQ(box.details, status());
        EXPECT_FALSE(ui->controller().record());
        for (const auto& shown : tavrin::FIELDS) {
            EXPECT_EQ(field(shown.key), QString()) << shown.key;
        }
    }

    /// The demo card is shown: its status, its fields and its thumbnail.
    void expect_demo_card_shown() const {
        const sim::Profile holder = sim::demo_profile();
        EXPECT_EQ(status(), demo_read_ok());
        EXPECT_EQ(field("name"), QString::fromStdString(holder.field("name")));
        EXPECT_EQ(field("nric"), QString::fromStdString(holder.field("nric")));
        EXPECT_EQ(field("locality"), QString::fromStdString(holder.field("locality")));
        EXPECT_TRUE(ui->controller().photo());
    }

    std::unique_ptr<QWidget> root;
    std::unique_ptr<tavrin::TavrinUI> ui;
    ScriptedPrompts* prompts = nullptr;
};

TEST_F(WindowFaults, PcscdStoppedMidReadFailsThenRefreshAndReadWork) {
    stack().card(0).set_faults(hardening::drawn_out_read());
    {
        hardening::PcscdStopper stopper(stack(), 0, hardening::STOP_AFTER_APDUS);
        ASSERT_TRUE(read()) << "the read did not end";
        ASSERT_TRUE(stopper.join()) << "the read never reached the stop";
    }
    // The box keeps the read's own failure. The status line may already have moved on to what
    // the monitor saw next: the service gone, so no readers.
    ASSERT_EQ(prompts->boxes.size(), 1U);
    EXPECT_EQ(prompts->boxes.back().kind, BoxKind::Error);
    EXPECT_EQ(prompts->boxes.back().title, QStringLiteral("Read failed"));
    // Whether the card's answer or the service went first decides which of the two the clerk
    // is told; either way the technical text is the transmission's failure.
    EXPECT_THAT(prompts->boxes.back().text.toStdString(),
                testing::AnyOf(CARD_NOT_READ.toStdString(),
                               "The connection to the card reader was lost during the read. Click "
                               "Read MyKad again."));
    EXPECT_THAT(prompts->boxes.back().details.toStdString(),
                testing::StartsWith("Transmission error: "));
    EXPECT_FALSE(ui->controller().record());

    // Refresh while pcscd is away: no readers, and a box saying so.
    refresh();
    // The service is away: its hint follows.
    EXPECT_TRUE(status().startsWith(NO_READERS + QLatin1Char('\n'))) << status().toStdString();
    EXPECT_EQ(ui->controller().reader(), QString());
    ASSERT_EQ(prompts->boxes.size(), 2U);
    EXPECT_EQ(prompts->boxes.back().title, QStringLiteral("No Readers Found"));

    stack().start_pcscd();
    stack().card(0).set_faults({});
    refresh();
    EXPECT_EQ(status(), TWO_READERS);
    EXPECT_EQ(ui->controller().reader(), QString::fromLatin1(sim::READER_0));
    ASSERT_TRUE(read()) << "the read did not end";
    expect_demo_card_shown();
    EXPECT_EQ(prompts->boxes.size(), 2U);
}

/// The text of the MyKadError a read of reader 0 through the card module raises; empty when it
/// gives a record.
QString card_module_error() {
    try {
        mykad::read_mykad_from_reader(std::nullopt, sim::READER_0);
    } catch (const mykad::MyKadError& error) {
        return QString::fromStdString(error.what());
    }
    return {};
}

TEST_F(WindowFaults, GarbageAnswersAreShownAsTheCardModuleFailsThem) {
    const std::pair<const char*, sim::Garbage> cases[] = {
        {"one byte", sim::Garbage::OneByte},
        {"status words only", sim::Garbage::StatusOnly},
        {"overlong", sim::Garbage::Overlong},
    };
    for (const auto& [what, garbage] : cases) {
        SCOPED_TRACE(what);
        sim::Faults faults;
        faults.garbage = garbage;
        stack().card(0).set_faults(faults);
        const QString expected = card_module_error();
        ASSERT_FALSE(expected.isEmpty()) << "the card module took the garbage for a record";
        const std::size_t boxes = prompts->boxes.size();
        ASSERT_TRUE(read()) << "the read did not end";
        EXPECT_EQ(status(), expected);
        expect_failure_shown(boxes);
    }
}

// APDUs of one full read of the demo card: the SELECT and 22 passes of three commands.
constexpr std::size_t FULL_READ_APDUS = 67;
constexpr int WARM_UP_READS = 3;
constexpr int SOAK_READS = 20;
// Qt's and the allocator's caches settle during the warm-up; growth beyond this is a leak.
constexpr long RSS_GROWTH_LIMIT_KIB = 2048;

TEST_F(WindowFaults, ConsecutiveReadsKeepMemoryAndDescriptorsFlat) {
    for (int i = 0; i < WARM_UP_READS; ++i) {
        ASSERT_TRUE(read()) << "the read did not end";
    }
    expect_demo_card_shown();
    stack().card(0).clear_log();
    const int descriptors = hardening::open_descriptors();
    const long rss = hardening::resident_kib();
    ASSERT_GT(rss, 0);
    for (int i = 0; i < SOAK_READS; ++i) {
        SCOPED_TRACE("read " + std::to_string(i));
        ASSERT_TRUE(read()) << "the read did not end";
        ASSERT_EQ(status(), demo_read_ok());
    }
    // Every click was a whole read of the card, not an early return.
    EXPECT_EQ(stack().card(0).log().size(), FULL_READ_APDUS * SOAK_READS);
    expect_demo_card_shown();
    EXPECT_TRUE(prompts->boxes.empty());
    EXPECT_EQ(hardening::open_descriptors(), descriptors);
    if (hardening::RESIDENT_SIZE_TELLS) {
        EXPECT_LT(hardening::resident_kib() - rss, RSS_GROWTH_LIMIT_KIB);
    }
}

}  // namespace
