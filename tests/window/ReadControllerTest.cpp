// The window's controller on its own, with no widget: driven through its slots, watched through
// its signals, against a private pcscd with virtual readers and our virtual MyKad.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "card/Fields.h"
#include "card/MyKadError.h"
#include "sim/Profile.h"
#include "sim/TestStack.h"
#include "window/Photo.h"
#include "window/ReadController.h"
#include "window/WindowHints.h"

namespace {

using tavrin::BoxKind;
using tavrin::ReadController;

// In milliseconds, so 15 seconds at most for each wait. The waits end as soon as their condition
// holds, so only a failing test pays the full time.
constexpr int READ_TIMEOUT_MS = 15000;
const QString READER_0 = QString::fromLatin1(sim::READER_0);
const QString READER_1 = QString::fromLatin1(sim::READER_1);

// Makes the process's one application on the first call; later calls find it and return. It is
// never deleted, so every test shares it until the process ends.
void ensure_application() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    // Has to be set before the application is built, because Qt picks its platform plugin in the
    // constructor. With "offscreen" the tests need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QGuiApplication takes argc by reference and requires it and argv to stay
    // valid for as long as the application lives, which is longer than this call.
    static int argc = 1;
    static char name[] = "read_controller_test";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

QString demo_nric() {
    return QString::fromStdString(sim::demo_profile().field("nric"));
}

/// One alert signal's arguments.
struct Alert {
    BoxKind kind;
    QString title;
    QString text;
    QString details;
};

/// A controller after its first listing, with the demo card in reader 0.
class Controller : public sim::StackTest {
  protected:
    // The application comes first: the controller's work needs an event loop to deliver its
    // signals, and QPixmap may not be used before a QGuiApplication exists.
    void SetUpWithStack() override {
        ensure_application();
        make(tavrin::load_jpeg_support);
    }

    // Destroys the controller while the rest of the fixture is still whole. Members die in reverse
    // order, so otherwise the alerts list would go first and a late alert would be pushed into a
    // dead vector.
    void TearDown() override { controller.reset(); }

    // Replaces the controller, so a test can call it again for other options or another decoder.
    // The old controller goes before the list is cleared, so none of its alerts can be counted
    // against the new one. The listing at the end runs without warnings and gives the new
    // controller its reader.
    void make(tavrin::ImageSupportLoader image_support, tavrin::WindowOptions options = {}) {
        controller.reset();
        alerts.clear();
        controller = std::make_unique<ReadController>(options, std::move(image_support));
        // The controller is the context object as well as the sender, so the connection ends with
        // it and the captured fixture pointer is not used afterwards.
        QObject::connect(controller.get(), &ReadController::alert, controller.get(),
                         [this](BoxKind kind, const QString& title, const QString& text,
                                const QString& details) {
                             alerts.push_back({kind, title, text, details});
                         });
        refresh(tavrin::Warn::No);
    }

    // Runs the event loop until the listing is done. On a timeout the ASSERT returns from this
    // helper only; the test is marked as failed, but its body goes on.
    void refresh(tavrin::Warn warn = tavrin::Warn::Yes) {
        controller->refresh_readers(warn);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->refreshing(); }, READ_TIMEOUT_MS));
    }

    void read() {
        controller->read_card();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->reading(); }, READ_TIMEOUT_MS));
    }

    std::unique_ptr<ReadController> controller;
    std::vector<Alert> alerts;
};

TEST_F(Controller, AListingChoosesAReaderByItsExactName) {
    struct Case {
        const char* what;
        QString chosen;
        bool service_up;
        QString expected;
    };
    // The first row chooses the second reader, so keeping a choice can't be mistaken for falling
    // back to the first. The last row chooses that reader again with the service down, so the
    // empty result shows that the choice is dropped.
    const Case cases[] = {
        {"still listed: kept", READER_1, true, READER_1},
        {"not listed: the first", QStringLiteral("Reader B"), true, READER_0},
        {"nothing chosen: the first", QString(), true, READER_0},
        {"names match exactly, letter case too", READER_1.toLower(), true, READER_0},
        {"no readers: none", READER_1, false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.service_up) {
            stack().stop_pcscd();
        }
        controller->choose_reader(c.chosen);
        // Attached after the choice is made, so the one signal counted below is this refresh's
        // own.
        QSignalSpy listed(controller.get(), &ReadController::readers_listed);
        // With Warn::No even the row without readers must raise no alert, which the check on
        // alerts below relies on.
        refresh(tavrin::Warn::No);
        ASSERT_EQ(listed.size(), 1);
        const QStringList names = listed[0][0].toStringList();
        EXPECT_EQ(names, c.service_up ? QStringList({READER_0, READER_1}) : QStringList());
        EXPECT_EQ(listed[0][1].toString(), c.expected);
        EXPECT_EQ(controller->reader(), c.expected);
        EXPECT_EQ(controller->readers(), names);
        EXPECT_TRUE(alerts.empty());
        // Brings the service back, so that a row which stopped it leaves nothing behind for the
        // next.
        stack().restore();
    }
}

TEST_F(Controller, AReadSaysBusyThenShowsTheRecordFieldByField) {
    // The spies go on before the read starts, since the busy signal may come from inside read_card
    // itself.
    QSignalSpy busy(controller.get(), &ReadController::busy_changed);
    QSignalSpy files(controller.get(), &ReadController::file_read);
    QSignalSpy fields(controller.get(), &ReadController::fields_shown);
    QSignalSpy shown(controller.get(), &ReadController::record_shown);
    QSignalSpy photos(controller.get(), &ReadController::photo_shown);
    controller->read_card();
    // No event loop has run yet, so this shows that read_card sets the state and the status before
    // it returns.
    EXPECT_TRUE(controller->reading());
    EXPECT_EQ(controller->status(), QStringLiteral("Reading MyKad... keep the card still."));
    // A second ask while the read runs starts nothing.
    controller->read_card();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->reading(); }, READ_TIMEOUT_MS));

    // One true and one false: a second read started by the repeated call would have added its own
    // pair.
    ASSERT_EQ(busy.size(), 2);
    EXPECT_TRUE(busy[0][0].toBool());
    EXPECT_FALSE(busy[1][0].toBool());
    EXPECT_GE(files.size(), 2) << "the fields come file by file, not only at the end";
    ASSERT_EQ(shown.size(), 1);
    ASSERT_TRUE(controller->record());
    EXPECT_EQ(controller->record()->nric, sim::demo_profile().field("nric"));

    // The last fields said are the record's, in the field table's order.
    ASSERT_FALSE(fields.isEmpty());
    const QStringList last = fields.last()[0].toStringList();
    ASSERT_EQ(last.size(), static_cast<qsizetype>(mykad::FIELD_COUNT));
    EXPECT_EQ(last, controller->fields());
    const auto dict = controller->record()->as_dict();
    for (std::size_t i = 0; i < mykad::FIELD_COUNT; ++i) {
        const auto& value = dict.at(mykad::FIELD_TABLE[i].key);
        // A null shows as empty text. A string is taken as it is, because dump() would put it in
        // JSON quotes; anything else is dumped, so a boolean true becomes "true".
        const std::string expected = value.is_null()     ? std::string()
                                     : value.is_string() ? value.get<std::string>()
                                                         : value.dump();
        EXPECT_EQ(last[static_cast<qsizetype>(i)].toStdString(), expected)
            << mykad::FIELD_TABLE[i].key;
    }
    ASSERT_FALSE(photos.isEmpty());
    ASSERT_TRUE(controller->photo());
    EXPECT_EQ(controller->photo()->size(), QSize(210, 280));
    EXPECT_EQ(controller->status(), QStringLiteral("Read OK \u2014 %1.").arg(demo_nric()));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(Controller, AFailedReadAlertsAndPutsBackThePreviousRecord) {
    read();
    const QStringList before = controller->fields();
    // Guards the comparison at the end: if the first read had shown nothing, equal but empty
    // fields would prove nothing.
    ASSERT_FALSE(before.front().isEmpty());

    // Only the card goes; the reader stays listed, so the read starts and fails with NoCard
    // instead of being refused for want of a reader.
    stack().card(0).pull();
    QSignalSpy failed(controller.get(), &ReadController::read_failed);
    read();
    ASSERT_EQ(failed.size(), 1);
    ASSERT_EQ(alerts.size(), 1U);
    EXPECT_EQ(alerts[0].kind, BoxKind::Error);
    EXPECT_EQ(alerts[0].title, QStringLiteral("Read failed"));
    // The box says the cause in the clerk's words; the card module's own are its details and
    // the status line's.
    EXPECT_EQ(alerts[0].text, tavrin::clerk_message(mykad::Cause::NoCard));
    EXPECT_EQ(alerts[0].details, failed[0][0].toString());
    EXPECT_EQ(controller->status(), alerts[0].details);
    EXPECT_EQ(controller->fields(), before);
    EXPECT_TRUE(controller->record());
    EXPECT_TRUE(controller->photo());
}

TEST_F(Controller, WithoutAReaderAReadAlertsAndStartsNothing) {
    stack().stop_pcscd();
    // Warn::Yes is what turns an empty listing into an alert; the fixture's own listing passes
    // Warn::No.
    refresh(tavrin::Warn::Yes);
    ASSERT_EQ(alerts.size(), 1U);
    EXPECT_EQ(alerts[0].kind, BoxKind::Warning);
    EXPECT_EQ(alerts[0].title, QStringLiteral("No Readers Found"));

    QSignalSpy busy(controller.get(), &ReadController::busy_changed);
    // No wait follows, because the refusal happens within the call: no busy signal is sent and the
    // alert is already there.
    controller->read_card();
    EXPECT_FALSE(controller->reading());
    EXPECT_TRUE(busy.isEmpty());
    ASSERT_EQ(alerts.size(), 2U);
    EXPECT_EQ(alerts[1].kind, BoxKind::Error);
    EXPECT_EQ(alerts[1].text, QStringLiteral("Please select a reader first."));
}

TEST_F(Controller, AFailureWhileShowingARecordDoesNotLeaveTheReadHanging) {
    // Swaps in a decoder that throws, so the card is read normally and the failure comes only when
    // its photo is to be shown.
    make([] {
        return std::pair<tavrin::ImageDecoder, tavrin::PhotoConverter>{
            [](const QByteArray&, QSize) -> tavrin::DecodedPhoto {
                throw std::runtime_error("decoder gave up");
            },
            [](const QImage& image) { return QPixmap::fromImage(image); }};
    });
    read();
    EXPECT_FALSE(controller->reading());
    EXPECT_TRUE(controller->status().contains(QStringLiteral("decoder gave up")))
        << controller->status().toStdString();
    ASSERT_EQ(alerts.size(), 1U);
    EXPECT_EQ(alerts[0].kind, BoxKind::Error);
    // The record itself was read: its photo can still be saved.
    ASSERT_TRUE(controller->record());
    EXPECT_EQ(controller->record()->nric, sim::demo_profile().field("nric"));
    // True although no picture could be decoded, so it goes by the record's photo and not by the
    // image on show.
    EXPECT_TRUE(controller->has_photo());
}

TEST_F(Controller, SavingWritesTheLastPhotoOrSaysWhyNot) {
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("photo.jpg"));
    // Before the path is asked for, and again if asked all the same.
    EXPECT_FALSE(controller->offer_photo());
    controller->save_photo(path);
    ASSERT_EQ(alerts.size(), 2U);
    for (const Alert& alert : alerts) {
        EXPECT_EQ(alert.kind, BoxKind::Information);
        EXPECT_EQ(alert.text, QStringLiteral("Read a MyKad with a photo first."));
    }
    EXPECT_FALSE(QFile::exists(path));
    alerts.clear();

    read();
    EXPECT_TRUE(controller->offer_photo());
    controller->save_photo(path);
    EXPECT_TRUE(alerts.empty());
    std::ifstream file(QFile::encodeName(path).toStdString(), std::ios::binary);
    // Stream buffer iterators copy raw bytes and skip no whitespace; the empty braces are the end
    // iterator.
    const std::vector<unsigned char> saved{std::istreambuf_iterator<char>(file), {}};
    const sim::Bytes photo = sim::demo_profile().photo;
    // Byte for byte the card's own photo, so the file is not a re-encoding of the decoded picture.
    EXPECT_EQ(saved, std::vector<unsigned char>(photo.begin(), photo.end()));
    EXPECT_EQ(controller->status(), QStringLiteral("Photo saved: %1").arg(path));

    // The folder doesn't exist, so the file can't be opened, and the alert has to name the path
    // that failed.
    const QString nowhere = temp.filePath(QStringLiteral("no-such-folder/photo.jpg"));
    controller->save_photo(nowhere);
    ASSERT_EQ(alerts.size(), 1U);
    EXPECT_EQ(alerts[0].kind, BoxKind::Error);
    EXPECT_TRUE(alerts[0].text.contains(nowhere)) << alerts[0].text.toStdString();
}

TEST_F(Controller, ATakenOutCardIsClearedOnlyWhenAskedFor) {
    for (const auto on_remove : {tavrin::OnRemove::Nothing, tavrin::OnRemove::Clear}) {
        const bool clears = on_remove == tavrin::OnRemove::Clear;
        SCOPED_TRACE(clears ? "clear on remove" : "keep");
        // Puts back the card the previous pass pulled. It comes before make() so that the new
        // controller starts with the card in place.
        stack().restore();
        make(tavrin::load_jpeg_support, {.on_remove = on_remove});
        read();
        ASSERT_TRUE(controller->record());
        // Attached before the card is pulled, so the signal can't slip by unseen.
        QSignalSpy cleared(controller.get(), &ReadController::record_cleared);
        stack().card(0).pull();
        if (clears) {
            ASSERT_TRUE(cleared.wait(READ_TIMEOUT_MS));
            EXPECT_FALSE(controller->record());
            // Clearing keeps one entry per field, each empty, and doesn't shorten the list.
            EXPECT_EQ(controller->fields(),
                      QStringList(static_cast<qsizetype>(mykad::FIELD_COUNT), QString()));
            EXPECT_FALSE(controller->photo());
            EXPECT_EQ(controller->photo_text(), QStringLiteral("No photo"));
            EXPECT_EQ(controller->status(), QStringLiteral("Card removed. Insert a MyKad."));
        } else {
            // A refresh's round trip: the removal's event has come in by then.
            refresh(tavrin::Warn::No);
            EXPECT_TRUE(cleared.isEmpty());
            EXPECT_TRUE(controller->record());
        }
    }
}

TEST_F(Controller, RetranslateSaysTheStatusAndPhotoTextAgain) {
    // Attached after the fixture's listing, so the single signals counted below come from
    // retranslate() alone. Nothing has been read, hence "No photo".
    QSignalSpy statuses(controller.get(), &ReadController::status_changed);
    QSignalSpy photo_texts(controller.get(), &ReadController::photo_text_shown);
    controller->retranslate();
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_EQ(statuses[0][0].toString(), controller->status());
    ASSERT_EQ(photo_texts.size(), 1);
    EXPECT_EQ(photo_texts[0][0].toString(), QStringLiteral("No photo"));
}

TEST_F(Controller, DiagnoseBringsTheReport) {
    QSignalSpy diagnosed(controller.get(), &ReadController::diagnosed);
    controller->diagnose();
    ASSERT_TRUE(diagnosed.wait(READ_TIMEOUT_MS));
    // The report travels as a QVariant in the spy's arguments and is taken out by its type. Its
    // text is printed if a check fails, to show what the diagnosis found.
    const auto report = diagnosed[0][0].value<tavrin::Report>();
    EXPECT_TRUE(report.text.starts_with("== Tavrin diagnostics report ==\n")) << report.text;
    EXPECT_EQ(report.exit_status, 0) << report.text;
}

}  // namespace
