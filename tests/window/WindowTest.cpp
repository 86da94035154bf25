// The window program on Qt's offscreen platform, against a private pcscd with virtual readers and
// our virtual MyKad.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTreeView>
#include <QGridLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "card/Fields.h"
#include "card/Protocol.h"
#include "sim/Profile.h"
#include "sim/TestStack.h"
#include "tests/support/Subprocess.h"
#include "tests/window/ScriptedPrompts.h"
#include "window/DiagnoseDialog.h"
#include "window/Photo.h"
#include "window/Tavrin.h"
#include "window/WindowLanguage.h"
#include "window/WindowOptions.h"
#include "window/WindowStartup.h"

namespace {

using tavrin::BoxKind;
using tavrin::TavrinUI;
using window_test::Box;
using window_test::ScriptedPrompts;

// Built by joining string literals at compile time, so TAVRIN_BUILD_DIR must be defined as a
// quoted string. The tests of the whole program start these files as processes of their own.
const std::string TAVRIN = TAVRIN_BUILD_DIR "/tavrin";
const std::string CLOSE_PROBE = TAVRIN_BUILD_DIR "/tavrin-close-probe";
const std::string PAUSED_SERVICE_PROBE = TAVRIN_BUILD_DIR "/tavrin-paused-service-probe";
const QString READING = QStringLiteral("Reading MyKad... keep the card still.");
const QString TWO_READERS =
    QStringLiteral("2 reader(s) found. Insert a MyKad and click Read MyKad.");
const QString NO_READERS = QStringLiteral("No readers found. Check the ZR60X USB connection.");
// An upper bound, not a delay: qWaitFor() returns as soon as its condition holds, so a passing
// test does not pay for a generous limit.
constexpr int READ_TIMEOUT_MS = 15000;

// ---- The application and its image plugins -------------------------------------------------

QStringList& plugin_paths() {
    static QStringList paths;
    return paths;
}

// One QApplication for the whole program, started without Qt's plugin folders so that the first
// test finds no JPEG support; with_image_plugins() gives them back for good (Qt never forgets a
// plugin it has seen).
void ensure_application() {
    // qApp is set for as long as an application exists, so the fixtures can call this before each
    // test and get the one object. It is created with new and not deleted, and thus outlives the
    // widgets of the last test.
    if (qApp != nullptr) {
        return;
    }
    // The application picks its platform plugin while it is being constructed, so the variable
    // must be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "window_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    // The order matters twice. The application is built first, while Qt can still find the
    // platform plugin in its folders; then the list is saved before the next line empties it, as
    // nothing else remembers it.
    plugin_paths() = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
}

void with_image_plugins() {
    QCoreApplication::setLibraryPaths(plugin_paths());
}

// ---- Card data -----------------------------------------------------------------------------

/// A JPEG quality low enough for a photo of any size here to fit the card's photo file.
constexpr int SMALL = 10;

// A plain ground with a second colour in the middle, so that the picture is not one flat area. The
// default quality, -1, leaves the choice to Qt. Writing JPEG needs Qt's plugin: a test must call
// with_image_plugins() before it calls this.
QByteArray jpeg_of_size(int width, int height, int quality = -1) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    QPainter painter(&image);
    painter.fillRect(width / 4, height / 4, width / 2, height / 2, QColor(220, 170, 130));
    // The painter has to let go of the image before the image is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPEG", quality));
    return bytes;
}

/// A field of the demo card holder, by its key.
QString demo(std::string_view key) {
    return QString::fromStdString(sim::demo_profile().field(key));
}

/// "Read OK — {nric}." for the demo card.
QString demo_read_ok() {
    return QStringLiteral("Read OK \u2014 %1.").arg(demo("nric"));
}

pcsc::Bytes bytes_of(const QByteArray& data) {
    return {data.begin(), data.end()};
}

// Reads in binary, so the comparison with the card's bytes is exact. A file that cannot be opened
// gives an empty vector, which then fails against the photo expected.
std::vector<char> file_bytes(const QString& path) {
    std::ifstream file(QFile::encodeName(path).toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::vector<char> chars_of(const sim::Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// ---- The fixture ---------------------------------------------------------------------------

/// The window on its own top-level widget, after its first reader refresh, with the demo card in
/// reader 0.
class Window : public sim::StackTest {
  protected:
    void SetUpWithStack() override {
        ensure_application();
        make_window();
    }

    // The UI was built on the root widget, so it goes first; the other order would leave it
    // pointing at a widget already gone.
    void TearDown() override {
        ui.reset();
        root.reset();
    }

    // May be called again within a test, to get a window that starts under other conditions, such
    // as no readers. Each call also starts with new scripted prompts, so the boxes, requests and
    // answers recorded before are gone.
    void make_window() {
        ui.reset();
        root = std::make_unique<QWidget>();
        auto scripted = std::make_unique<ScriptedPrompts>();
        // The UI takes ownership of the prompts, so the plain pointer is kept before the move. It
        // is valid until that UI is destroyed.
        prompts = scripted.get();
        ui = std::make_unique<TavrinUI>(root.get(), std::move(scripted));
        root->show();
        // The first listing of readers runs after the constructor has returned. Its end shows in
        // the status, which then no longer reads as it did at the start; without this wait a test
        // could click before any reader is listed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return status() != initial_status; }, 5000));
    }

    QString status() const { return ui->controller().status(); }
    // Reads the label on the screen, where status() asks the controller. Tests compare the two to
    // show that the window passes on what the controller says.
    QString status_shown() const {
        return root->findChild<QLabel*>(QStringLiteral("status_label"))->text();
    }
    // The value the controller holds, as opposed to field_shown(), which reads the widget. The
    // place of the key in FIELDS is the index into the controller's list, so the two must keep the
    // same order. The comparison through string_view looks at the letters, not at the pointers.
    QString field(const char* key) const {
        const auto& fields = tavrin::FIELDS;
        const auto at = std::find_if(fields.begin(), fields.end(), [key](const auto& f) {
            return std::string_view(f.key) == key;
        });
        EXPECT_NE(at, fields.end()) << key;
        return ui->controller().fields().value(std::distance(fields.begin(), at));
    }
    QComboBox* reader_option() const {
        return root->findChild<QComboBox*>(QStringLiteral("reader_option"));
    }
    QLabel* photo_label() const { return root->findChild<QLabel*>(QStringLiteral("photo_label")); }
    /// The thumbnail the photo area shows; null when it shows a text.
    QPixmap thumbnail() const { return photo_label()->pixmap(); }
    QString reader() const { return ui->controller().reader(); }
    bool reading() const { return ui->controller().reading(); }
    // Each field's line edit carries the field's key as its object name. A key without such a
    // widget gives a null pointer here, so pass keys from FIELDS.
    QString field_shown(const char* key) const {
        return root->findChild<QLineEdit*>(QString::fromLatin1(key))->text();
    }

    /// The button that reads `text`, its mnemonic's mark aside.
    QPushButton* button(const QString& text) const {
        for (QPushButton* candidate : root->findChildren<QPushButton*>()) {
            if (QString(candidate->text()).remove(QLatin1Char('&')) == text) {
                return candidate;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }

    /// Clicks "Refresh" and waits until the listing it asked for is shown.
    void refresh() {
        button(QStringLiteral("Refresh"))->click();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !ui->controller().refreshing(); }, READ_TIMEOUT_MS));
    }

    /// Clicks "Read MyKad" and waits until the read's outcome is shown.
    void read() {
        button(QStringLiteral("Read MyKad"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reading(); }, READ_TIMEOUT_MS));
    }

    void use_profile(const sim::Profile& profile) { stack().card(0).set_profile(profile); }

    /// Reads the demo card with `photo` as its photo, as the photo area then shows it.
    void show_photo_of_card(const pcsc::Bytes& photo) {
        sim::Profile profile = sim::demo_profile();
        ASSERT_LE(photo.size(), 4000U) << "more than the card's photo file holds";
        profile.photo = {photo.begin(), photo.end()};
        use_profile(profile);
        read();
        ASSERT_TRUE(prompts->boxes.empty());
    }

    // Setting the index from code does not emit activated(), which Qt keeps for a choice by the
    // user. The signal is therefore emitted by hand, as a click in the list would do.
    void choose_reader(int index) {
        reader_option()->setCurrentIndex(index);
        emit reader_option()->activated(index);
    }

    const QString initial_status = QStringLiteral("Insert a MyKad and click Read MyKad.");
    // Declared before the UI, so that it is destroyed after it: members go in the reverse of their
    // order here.
    std::unique_ptr<QWidget> root;
    std::unique_ptr<TavrinUI> ui;
    ScriptedPrompts* prompts = nullptr;
    QTemporaryDir temp;
};

// Runs first: no test before it has brought Qt's image plugins in.
TEST_F(Window, PhotoWithoutJpegSupportIsKeptAndPreviewedOnceTheSupportIsThere) {
    // Skips rather than fails, because the state this test needs cannot be had again in this
    // process once the plugin has been loaded.
    if (QImageReader::supportedImageFormats().contains("jpeg")) {
        GTEST_SKIP() << "Qt's JPEG plugin was loaded by an earlier test; run this test first";
    }
    // The read itself must succeed without JPEG support: the fields are filled and the status
    // reports a good read, with a remark about the preview added at its end.
    read();
    EXPECT_EQ(photo_label()->text(), QStringLiteral("Photo read\n(install Qt JPEG plugin\nto "
                                                    "preview)"));
    EXPECT_TRUE(thumbnail().isNull());
    EXPECT_TRUE(photo_label()->pixmap().isNull());
    EXPECT_EQ(
        status(),
        demo_read_ok() + QStringLiteral(" Photo is in memory; install Qt JPEG plugin to preview."));
    EXPECT_EQ(field("name"), demo("name"));

    // The photo is in memory and can be saved all the same.
    const QString path = temp.filePath(QStringLiteral("kept.jpg"));
    // Each entry is a function that stands in for one save dialog and returns the path chosen
    // there. The bytes saved are compared with those on the card, which shows that the photo is
    // written as it was read, without being decoded and encoded again.
    prompts->answers.emplace_back([path] { return path; });
    button(QStringLiteral("Save Photo..."))->click();
    EXPECT_EQ(file_bytes(path), chars_of(sim::demo_profile().photo));

    // The next photo tries the plugin again.
    with_image_plugins();
    read();
    ASSERT_FALSE(thumbnail().isNull());
    // The demo photo is 240 x 320 and the box 220 x 280. The height needs the smaller factor, 280
    // / 320 = 0.875, against 220 / 240 = 0.917 for the width, and 240 x 0.875 = 210.
    EXPECT_EQ(thumbnail().size(), QSize(210, 280));
    EXPECT_EQ(status(), demo_read_ok());
}

// ---- Layout --------------------------------------------------------------------------------

struct Cell {
    int row;
    int column;
    int span = 1;
};

/// Where the label and the field of `key` sit in the form grid.
std::pair<Cell, Cell> cells_of(QWidget* root, const char* label_text, const char* key) {
    auto* entry = root->findChild<QLineEdit*>(QString::fromLatin1(key));
    auto* grid = root->findChild<QGridLayout*>();
    if (entry == nullptr || grid == nullptr) {
        ADD_FAILURE() << "no form grid holding " << key;
        return {};
    }
    Cell label_cell{-1, -1};
    Cell entry_cell{-1, -1};
    for (int i = 0; i < grid->count(); ++i) {
        QLayoutItem* item = grid->itemAt(i);
        // A grid cell may hold a nested layout instead of a widget; its first widget then stands
        // for the cell.
        QWidget* widget = item->layout() ? item->layout()->itemAt(0)->widget() : item->widget();
        int row = 0;
        int column = 0;
        int row_span = 0;
        int column_span = 0;
        grid->getItemPosition(i, &row, &column, &row_span, &column_span);
        if (widget == entry) {
            entry_cell = {row, column, column_span};
        }
        auto* label = qobject_cast<QLabel*>(widget);
        if (label != nullptr && label->text() == QString::fromLatin1(label_text)) {
            label_cell = {row, column};
        }
    }
    return {label_cell, entry_cell};
}

// The grid has four columns: a label and a field on the left (0 and 1), the same on the right (2
// and 3). A field of the whole width starts in column 1 and takes three columns. NRIC in row 3 and
// birth place in the same row show that the two halves run side by side, and address 1 in row 8
// that the whole width is taken again below them.
TEST_F(Window, NamesAndAddressesTakeTheWholeWidthAndTheRestTwoColumnsInCardOrder) {
    struct Case {
        const char* label;
        const char* key;
        Cell label_cell;  // its span: the columns the field takes
    };
    const Case cases[] = {
        {"Name:", "name", {0, 0, 3}},
        {"KPT name:", "kpt_name", {2, 0, 3}},
        {"NRIC:", "nric", {3, 0, 1}},
        {"Age:", "age", {7, 0, 1}},
        {"Birth place:", "birth_place", {3, 2, 1}},
        {"Religion:", "religion", {7, 2, 1}},
        {"Address 1:", "address1", {8, 0, 3}},
        {"Address 3:", "address3", {10, 0, 3}},
        {"Postcode:", "postcode", {11, 0, 1}},
        {"State:", "state", {13, 0, 1}},
        {"SOCSO:", "socso", {11, 2, 1}},
        {"Locality:", "locality", {12, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto [label_cell, entry_cell] = cells_of(root.get(), c.label, c.key);
        EXPECT_EQ(label_cell.row, c.label_cell.row);
        EXPECT_EQ(label_cell.column, c.label_cell.column);
        EXPECT_EQ(entry_cell.row, c.label_cell.row);
        EXPECT_EQ(entry_cell.column, c.label_cell.column + 1);
        EXPECT_EQ(entry_cell.span, c.label_cell.span);
    }
    // Counts the line edits of the whole window, so a field added, dropped or made twice is
    // noticed even when no row above names it.
    EXPECT_EQ(root->findChildren<QLineEdit*>().size(), 21);
}

TEST_F(Window, WindowStartsWithItsTitleSizesAndEmptyPhoto) {
    EXPECT_EQ(root->windowTitle(), QStringLiteral("Tavrin"));
    EXPECT_EQ(root->size(), QSize(980, 720));
    EXPECT_EQ(root->minimumSize(), QSize(820, 600));
    EXPECT_EQ(photo_label()->text(), QStringLiteral("No photo"));
    const QFontMetrics metrics = photo_label()->fontMetrics();
    // The empty photo area is measured in characters and lines of its own font, not in pixels, so
    // the check holds whatever font the machine has.
    EXPECT_GE(photo_label()->width(), 24 * metrics.horizontalAdvance(QLatin1Char('0')));
    EXPECT_GE(photo_label()->height(), 16 * metrics.lineSpacing());
    for (const auto& field : tavrin::FIELDS) {
        EXPECT_TRUE(root->findChild<QLineEdit*>(QString::fromLatin1(field.key))->isReadOnly())
            << field.key;
    }
}

/// Where each widget of the main window stands, by its place among them.
std::vector<QRect> layout_of(QWidget* root) {
    std::vector<QRect> places;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (widget->window() == root) {
            places.push_back(QRect(widget->mapTo(root, QPoint(0, 0)), widget->size()));
        }
    }
    return places;
}

/// The window's shortcut for `key`, or null.
QShortcut* shortcut_for(QWidget* root, const QKeySequence& key) {
    for (QShortcut* shortcut : root->findChildren<QShortcut*>()) {
        if (shortcut->key() == key) {
            return shortcut;
        }
    }
    return nullptr;
}

// Goes through the whole life of the dialog once per key: opened, filled, copied, closed and
// deleted. The second round also shows that the window can open it again.
TEST_F(Window, F1AndCtrlDShowTheDiagnosticsReportReadOnlyWithCopyAndKeepTheLayout) {
    const std::vector<QRect> layout = layout_of(root.get());
    for (const QKeySequence& key : {QKeySequence(Qt::Key_F1), QKeySequence(Qt::CTRL | Qt::Key_D)}) {
        // The offscreen platform activates no window, and Qt hands keys to no shortcut outside
        // the active one: the key's shortcut is triggered as the key would.
        QShortcut* shortcut = shortcut_for(root.get(), key);
        ASSERT_NE(shortcut, nullptr) << key.toString().toStdString();
        EXPECT_EQ(shortcut->context(), Qt::WindowShortcut);
        emit shortcut->activated();
        // A QPointer becomes null when its object is deleted. That lets the wait further down see
        // the dialog's deletion, and not just its closing, without touching freed memory. It must
        // be gone before the next round, or findChild() could find the old dialog.
        QPointer<tavrin::DiagnoseDialog> dialog = root->findChild<tavrin::DiagnoseDialog*>();
        ASSERT_NE(dialog, nullptr);
        // The report is made while the dialog is already open, and the copy button is enabled once
        // it is complete. Reading the text before that could give a part of it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->copy_button->isEnabled(); }, 15000));
        const QString text = dialog->text_box->toPlainText();
        EXPECT_TRUE(text.startsWith(QStringLiteral("== Tavrin diagnostics report ==\n")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\ntavrin "))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("JPN application: answered its SELECT (a MyKad)")))
            << text.toStdString();
        EXPECT_TRUE(dialog->text_box->isReadOnly());

        dialog->copy_button->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), text);

        dialog->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000));
        EXPECT_EQ(layout_of(root.get()), layout);
        EXPECT_EQ(root->size(), QSize(980, 720));
    }
}

// The child process gets a platform that does not exist and an empty DISPLAY, so no QApplication
// could start in it. A report and status 0 thus show that --diagnose is answered without one. The
// fixture supplies the service and the card that the report describes.
TEST_F(Window, TavrinDiagnosePrintsTheReportWithoutADisplay) {
    testing_support::RunOptions options;
    options.extra_env = {"QT_QPA_PLATFORM=no-such-platform", "DISPLAY="};
    const testing_support::ProgramResult result =
        testing_support::run_program({TAVRIN, "--diagnose"}, options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("== Tavrin diagnostics report ==\n")) << result.out;
    EXPECT_NE(result.out.find("JPN application: answered its SELECT (a MyKad)"), std::string::npos)
        << result.out;
}

TEST_F(Window, BoxesKeepTheirMargins) {
    // Gives the geometry in the coordinates of the box's parent. The lambda after it maps the
    // corner to the root, which makes positions in different parents comparable.
    const auto box = [&](const char* name) {
        return root->findChild<QFrame*>(QString::fromLatin1(name))->geometry();
    };
    const auto at = [&](const char* name) {
        auto* frame = root->findChild<QFrame*>(QString::fromLatin1(name));
        return frame->mapTo(root.get(), QPoint(0, 0));
    };
    const QRect reader_box = box("reader_box");
    const QPoint photo_box = at("photo_box");
    const QPoint form_box = at("form_box");
    const QRect status_bar = root->findChild<QLabel*>(QStringLiteral("status_label"))->geometry();

    EXPECT_EQ(reader_box.topLeft(), QPoint(10, 10));
    // QRect::right() is the last pixel inside, x + width - 1. With a window 980 wide and a margin
    // of 10 the last pixel of the box is 980 - 1 - 10 = 969. bottom() counts the same way, hence
    // the + 1 in the lines below.
    EXPECT_EQ(reader_box.right(), root->width() - 1 - 10);
    EXPECT_EQ(photo_box, QPoint(10, reader_box.bottom() + 1 + 10));
    EXPECT_EQ(form_box.x(), photo_box.x() + box("photo_box").width() + 10);
    EXPECT_EQ(form_box.x() + box("form_box").width(), root->width() - 10);
    EXPECT_EQ(photo_box.y() + box("photo_box").height() + 8, status_bar.top());
    EXPECT_EQ(box("photo_box").height(), box("form_box").height());

    // Inside a box: the border, then 8 pixels, then the heading's line (the heading, and the
    // language choice at its end); 6 more below it.
    auto* reader = root->findChild<QFrame*>(QStringLiteral("reader_box"));
    const QPoint inside(reader->frameWidth() + 8, reader->frameWidth() + 8);
    auto* heading_line = reader->findChild<QFrame*>(QStringLiteral("reader_heading"));
    ASSERT_NE(heading_line, nullptr);
    EXPECT_EQ(heading_line->pos(), inside);
    EXPECT_EQ(reader_option()->mapTo(reader, QPoint(0, 0)).y(),
              heading_line->geometry().bottom() + 1 + 6);
    // Counted, so that a missing heading fails: the check inside the loop alone would pass when no
    // label matched.
    int headings = 0;
    for (QLabel* heading : reader->findChildren<QLabel*>()) {
        if (heading->text() == QStringLiteral("Smart Card Reader")) {
            ++headings;
            EXPECT_EQ(heading->mapTo(reader, QPoint(0, 0)).x(), inside.x());
        }
    }
    EXPECT_EQ(headings, 1);
}

// The window grows by 400 in width and by 200 in height. The widths are compared with those taken
// before, not with fixed numbers, so the test does not depend on the font. A pixel of tolerance
// covers the rounding when an odd width is shared.
TEST_F(Window, SpareWidthGoesToTheFieldsEquallyAndSpareHeightBelowTheRows) {
    auto* name = root->findChild<QLineEdit*>(QStringLiteral("name"));
    auto* race = root->findChild<QLineEdit*>(QStringLiteral("race"));
    auto* citizenship = root->findChild<QLineEdit*>(QStringLiteral("citizenship"));
    const QRect name_before = name->geometry();
    auto* nric = root->findChild<QLineEdit*>(QStringLiteral("nric"));
    const int half_width = race->width();
    EXPECT_NEAR(nric->width(), half_width, 1);
    const int citizenship_y = citizenship->y();
    const int combo_width = reader_option()->width();
    const int photo_box_width = photo_label()->parentWidget()->width();

    root->resize(1380, 920);
    // The layout takes the new size now rather than when the event loop next runs.
    root->layout()->activate();

    // The two columns share the spare width; a field as wide as the form takes both shares.
    EXPECT_NEAR(name->width(), name_before.width() + 400, 1);
    for (QLineEdit* entry : {race, citizenship, nric}) {
        SCOPED_TRACE(entry->objectName().toStdString());
        EXPECT_NEAR(entry->width(), half_width + 200, 1);
    }
    EXPECT_EQ(name->x(), name_before.x());  // the label column keeps its width
    EXPECT_EQ(name->y(), name_before.y());
    EXPECT_EQ(citizenship->y(), citizenship_y);
    EXPECT_EQ(reader_option()->width(), combo_width + 400);
    EXPECT_EQ(photo_label()->parentWidget()->width(), photo_box_width);
    // The status bar stays along the bottom edge.
    auto* status_label = root->findChild<QLabel*>(QStringLiteral("status_label"));
    EXPECT_EQ(status_label->geometry().bottom(), root->height() - 1);
}

TEST_F(Window, ButtonsTakeTheActiveColourUnderThePointer) {
    QPushButton* refresh = button(QStringLiteral("Refresh"));
    const auto background = [refresh] {
        const QImage image = refresh->grab().toImage();
        // Four pixels from the left edge at half height: inside the border and before the text, so
        // it is the ground that is sampled.
        return image.pixelColor(4, image.height() / 2).name();
    };
    EXPECT_EQ(background(), QLatin1String(tavrin::BUTTON_BG));
    QTest::mouseMove(refresh, refresh->rect().center());
    // The colour changes when the button has handled the pointer's arrival and is drawn again, so
    // it is waited for instead of being read at once.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return background() == QLatin1String(tavrin::ACTIVE_BG); }, 2000))
        << background().toStdString();
    // The pointer leaves the button first, so that the colour below is due to the button being
    // held down and not to the pointer resting on it.
    QTest::mouseMove(root.get(), QPoint(1, 1));
    refresh->setDown(true);
    EXPECT_EQ(background(), QLatin1String(tavrin::ACTIVE_BG));
}

// The darkest pixel of `widget` as it draws itself: the core of its text, where it has any.
std::string darkest_pixel(QWidget* widget, QRect area = {}) {
    const QImage image = widget->grab().toImage();
    if (area.isNull()) {
        area = image.rect();
    }
    QColor darkest = Qt::white;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.lightness() < darkest.lightness()) {
                darkest = pixel;
            }
        }
    }
    return darkest.name().toStdString();
}

TEST_F(Window, EveryTextIsDrawnInTheForegroundColour) {
    // The name field must hold a text to be measured, hence the read.
    read();
    QLabel* heading = nullptr;
    QLabel* field_label = nullptr;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("JPN data")) {
            heading = label;
        } else if (label->text() == QStringLiteral("Name:")) {
            field_label = label;
        }
    }
    ASSERT_NE(heading, nullptr);
    ASSERT_NE(field_label, nullptr);
    const std::pair<const char*, QWidget*> texts[] = {
        {"heading", heading},
        {"field label", field_label},
        {"status bar", root->findChild<QLabel*>(QStringLiteral("status_label"))},
        {"read-only field", root->findChild<QLineEdit*>(QStringLiteral("name"))},
        {"drop-down", reader_option()},
        {"button", button(QStringLiteral("Refresh"))},
    };
    for (const auto& [what, widget] : texts) {
        SCOPED_TRACE(what);
        ASSERT_NE(widget, nullptr);
        // Equality, not a limit: a text drawn in another colour fails, and so does any other part
        // of the widget, such as a frame or an arrow, that is darker than the text colour.
        EXPECT_EQ(darkest_pixel(widget), tavrin::FG);
    }
}

TEST_F(Window, TheDropDownIsFlatInTheButtonColoursAndKeepsItsArrow) {
    QComboBox* combo = reader_option();
    const auto background = [combo] {
        const QImage image = combo->grab().toImage();
        return image.pixelColor(4, image.height() / 2).name().toStdString();
    };
    // Flat: the same colour near the top and the bottom edge, no gradient.
    const QImage image = combo->grab().toImage();
    EXPECT_EQ(image.pixelColor(4, 3).name().toStdString(), tavrin::BUTTON_BG);
    EXPECT_EQ(image.pixelColor(4, image.height() - 4).name().toStdString(), tavrin::BUTTON_BG);
    EXPECT_EQ(background(), tavrin::BUTTON_BG);
    // The arrow, in the rightmost 24 pixels, is drawn dark on the button.
    const QRect arrow(image.width() - 24, 2, 20, image.height() - 4);
    EXPECT_LT(QColor::fromString(QString::fromStdString(darkest_pixel(combo, arrow))).lightness(),
              128);

    QTest::mouseMove(combo, combo->rect().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return background() == tavrin::ACTIVE_BG; }, 2000))
        << background();
}

// ---- Languages -----------------------------------------------------------------------------

/// The letters of every mnemonic of `root`'s buttons and labels, in the order of the widgets,
/// upper case.
QString mnemonics(QWidget* root) {
    QString letters;
    const auto add = [&](const QString& text) {
        const qsizetype mark = text.indexOf(QLatin1Char('&'));
        if (mark >= 0 && mark + 1 < text.size()) {
            letters += text[mark + 1].toUpper();
        }
    };
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            add(label->text());
        } else if (auto* push = qobject_cast<QPushButton*>(widget)) {
            add(push->text());
        }
    }
    return letters;
}

/// The text of every shown label and button of `root`, by widget.
std::map<QWidget*, QString> shown_texts(QWidget* root) {
    std::map<QWidget*, QString> texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) {
            texts[label] = label->text();
        }
    }
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->isVisible()) {
            texts[button] = button->text();
        }
    }
    return texts;
}

TEST_F(Window, ChoosingMalayRewordsEveryTextButTheCardsAndEnglishBringsItBack) {
    // With the picture shown, the photo area has no text and stays out of the comparison of texts
    // below.
    with_image_plugins();
    read();
    ASSERT_EQ(status(), demo_read_ok());
    tavrin::WindowTranslation translation;
    // The window reports the choice and leaves the change of catalogue to whoever listens; here
    // the test does that part. Without this connection the choice would change no text.
    QObject::connect(ui.get(), &TavrinUI::language_chosen, ui.get(),
                     [&](tavrin::Language language) { translation.use(language); });
    const std::map<QWidget*, QString> english = shown_texts(root.get());
    const QString name = field_shown("name");

    auto* language = root->findChild<QComboBox*>(QStringLiteral("language_option"));
    ASSERT_NE(language, nullptr);
    // Found by the code stored with the entry rather than by its place or its wording in the list.
    const int malay = language->findData(QStringLiteral("ms"));
    language->setCurrentIndex(malay);
    // setCurrentIndex() alone does not count as a choice by the user, so the signal is emitted by
    // hand.
    emit language->activated(malay);
    // Qt posts the news of a new translation to every window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    ASSERT_EQ(translation.language(), tavrin::Language::Malay);

    // The status is a whole sentence with the card's number in it. It is worded anew from its
    // parts, since a finished English text could not be translated any more.
    EXPECT_EQ(status(), QStringLiteral("Kad berjaya dibaca — %1.").arg(demo("nric")));
    EXPECT_EQ(status_shown(), status());
    EXPECT_EQ(field_shown("name"), name);
    const std::map<QWidget*, QString> malay_texts = shown_texts(root.get());
    // Checked before the loop: at() throws for a widget that no longer shows a text.
    ASSERT_EQ(malay_texts.size(), english.size());
    for (const auto& [widget, text] : english) {
        // The photo area shows the picture, not a text; every text the window words changes.
        EXPECT_NE(malay_texts.at(widget), text) << text.toStdString();
    }
    auto* nric = root->findChild<QLineEdit*>(QStringLiteral("nric"));
    const auto labels = root->findChildren<QLabel*>();
    const auto nric_label = std::find_if(labels.begin(), labels.end(),
                                         [&](QLabel* label) { return label->buddy() == nric; });
    ASSERT_NE(nric_label, labels.end());
    EXPECT_EQ((*nric_label)->text(), QStringLiteral("No. Kad Pengenalan:"));
    for (const char* text : {"Muat Semula", "Baca MyKad", "Simpan Foto..."}) {
        EXPECT_NE(button(QString::fromUtf8(text)), nullptr);
    }

    // Six letters, each used once, so no two controls answer to the same Alt key. The English set
    // further down is free of doubles too: two letters come from labels, then R, M, S and P from
    // the four buttons.
    EXPECT_EQ(mnemonics(root.get()), QStringLiteral("APUBSC"));
    const auto photo = photo_label()->accessibleName();
    EXPECT_EQ(photo, QStringLiteral("Foto pemegang kad"));

    const int english_index = language->findData(QStringLiteral("en"));
    language->setCurrentIndex(english_index);
    emit language->activated(english_index);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    // The maps are compared with their keys, so besides the wording this shows that the widgets
    // are the same ones and were not built again.
    EXPECT_EQ(shown_texts(root.get()), english);
    EXPECT_EQ(status(), demo_read_ok());
    EXPECT_EQ(mnemonics(root.get()), QStringLiteral("LDRMSP"));
    EXPECT_EQ(photo_label()->accessibleName(), QStringLiteral("Photo of the card holder"));
}

// Follows Qt's ring of focus from the reader list until it comes round again, passing over widgets
// that the Tab key does not reach. The buttons have no object name and are listed by their text,
// mark included; a stop with no name must therefore be a button.
TEST_F(Window, TheKeyboardGoesReaderButtonsFieldsInReadingOrderThenLanguage) {
    std::vector<QString> order;
    QWidget* widget = reader_option();
    do {
        order.push_back(widget->objectName().isEmpty()
                            ? QString(qobject_cast<QPushButton*>(widget)->text())
                            : widget->objectName());
        widget = widget->nextInFocusChain();
        while (widget != reader_option() && !(widget->focusPolicy() & Qt::TabFocus)) {
            widget = widget->nextInFocusChain();
        }
    } while (widget != reader_option() && order.size() < 100);
    std::vector<QString> expected{QStringLiteral("reader_option"), QStringLiteral("&Refresh"),
                                  QStringLiteral("Read &MyKad"), QStringLiteral("&Save Photo..."),
                                  QStringLiteral("&Print Copy...")};
    for (const auto& field : tavrin::FIELDS) {
        expected.push_back(QString::fromLatin1(field.key));
    }
    expected.push_back(QStringLiteral("language_option"));
    EXPECT_EQ(order, expected);
}

TEST_F(Window, EnterOnTheReaderListReadsTheCard) {
    with_image_plugins();
    reader_option()->setFocus();
    QTest::keyClick(reader_option(), Qt::Key_Return);
    // The key is delivered within keyClick(), and no event loop runs between it and this line. The
    // read has therefore been started by the key itself.
    EXPECT_EQ(status(), READING);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reading(); }, READ_TIMEOUT_MS));
    EXPECT_EQ(status(), demo_read_ok());
    EXPECT_EQ(field_shown("nric"), demo("nric"));
}

// A screen reader gets the accessible name. It must follow the content, because a picture by
// itself has no text to read out.
TEST_F(Window, ThePhotoAreaSaysWhatItHolds) {
    EXPECT_EQ(photo_label()->accessibleName(), QStringLiteral("No photo"));
    with_image_plugins();
    read();
    EXPECT_EQ(photo_label()->accessibleName(), QStringLiteral("Photo of the card holder"));
}

/// WCAG's contrast ratio of two colours.
double contrast_ratio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](double c) {
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(Window, HighContrastGivesEveryTextSevenToOneAndTheUsualLookStays) {
    const QPalette usual = root->palette();
    EXPECT_EQ(usual.color(QPalette::Window), QColor::fromString(QLatin1String(tavrin::BG)));
    EXPECT_EQ(usual.color(QPalette::WindowText), QColor::fromString(QLatin1String(tavrin::FG)));

    // The options are given at construction, so a second window is built. Its prompts are not
    // kept, and the fixture's pointer still names those of the old window: it must not be used in
    // the rest of this test.
    ui.reset();
    root = std::make_unique<QWidget>();
    ui = std::make_unique<TavrinUI>(root.get(), std::make_unique<ScriptedPrompts>(),
                                    tavrin::WindowOptions{.contrast = tavrin::Contrast::High});
    const QPalette high = root->palette();
    // Each pair is a text role with the role painted behind it. The pairs matter, not the single
    // colours: a change to either side has to keep the ratio.
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::WindowText, QPalette::Window},
        {QPalette::Text, QPalette::Base},
        {QPalette::ButtonText, QPalette::Button},
        {QPalette::HighlightedText, QPalette::Highlight},
    };
    for (const auto& [text, background] : pairs) {
        EXPECT_GE(contrast_ratio(high.color(text), high.color(background)), 7.0)
            << text << " on " << background;
    }
    // The colour of a button under the pointer is not a role of the palette, so the loop above
    // does not cover it.
    const QColor active = QColor::fromString(QLatin1String(tavrin::HIGH_CONTRAST_COLOURS.active));
    EXPECT_GE(contrast_ratio(high.color(QPalette::ButtonText), active), 7.0);
    // What is drawn, not only the palette: a field is black inside, as the window is.
    auto* field = root->findChild<QLineEdit*>(QStringLiteral("nric"));
    const QImage drawn = field->grab().toImage();
    // No card has been read, so the field is empty and its middle pixel is the ground.
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(Qt::black));
}

// ---- Nothing cut off -----------------------------------------------------------------------

/// A card whose every text field is as long as the field table lets it be, in wide capitals.
sim::Profile longest_profile() {
    sim::Profile profile = sim::demo_profile();
    for (const mykad::FieldSpec& spec : mykad::FIELD_TABLE) {
        if (spec.decoder != mykad::Decoder::Text || !spec.slice) {
            continue;
        }
        // A field that runs to the end of its file has no length of its own. It gets what is left
        // after its start: in a file of 100 bytes, one that starts at 40 would get 60.
        const long length = spec.slice->length == mykad::REST_OF_FILE
                                ? mykad::file_spec(spec.file).length - spec.slice->offset
                                : spec.slice->length;
        std::string text;
        for (long i = 0; i < length; ++i) {
            text += i % 2 == 0 ? 'W' : 'M';
        }
        profile.fields[spec.key] = text;
    }
    // The decoder turns P into "Female", the longer of the two words, and its Malay form is longer
    // still.
    profile.fields["gender"] = "P";
    return profile;
}

/// Whether `entry` shows its whole text: with the cursor at its end, the text has not been
/// scrolled to bring the end into view.
bool shows_whole(QLineEdit* entry) {
    const auto cursor_x = [entry](qsizetype position) {
        entry->setCursorPosition(static_cast<int>(position));
        entry->grab();  // the line edit works out its scroll as it paints
        return entry->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
    };
    const int end = cursor_x(entry->text().size());
    const int start = cursor_x(0);
    return end - start >= entry->fontMetrics().horizontalAdvance(entry->text());
}

/// The label whose buddy is `entry`.
QLabel* label_of(const QWidget* root, const QWidget* entry) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->buddy() == entry) {
            return label;
        }
    }
    return nullptr;
}

/// Whether `label` draws its whole text: wrapped at the width it has, every line fits both its
/// width and its height.
bool shows_whole(const QLabel* label) {
    const QRect room = label->contentsRect();
    const QRect needed = label->fontMetrics().boundingRect(
        room, static_cast<int>(label->alignment()) | Qt::TextWordWrap, label->text());
    return needed.width() <= room.width() && needed.height() <= room.height();
}

TEST_F(Window, NoValueIsCutOffAtTheSmallestOrFirstSizeInEitherLanguage) {
    struct Card {
        const char* what;
        sim::Profile profile;
        bool all_fit;  // else: a value that cannot fit is whole in its tooltip and description
    };
    const Card cards[] = {
        {"the demo card", sim::demo_profile(), true},
        {"a card of the longest fields", longest_profile(), false},
    };
    for (const Card& card : cards) {
        SCOPED_TRACE(card.what);
        // The window back in English, as the last language's catalogue went.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        use_profile(card.profile);
        read();
        ASSERT_TRUE(prompts->boxes.empty());
        for (const tavrin::Language language : tavrin::LANGUAGES) {
            // Lives for one round of the loop, so a catalogue is gone before the next one is
            // installed.
            const tavrin::WindowTranslation translation(language);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
            for (const QSize size : {root->minimumSize(), QSize(980, 720)}) {
                SCOPED_TRACE(tavrin::language_code(language).toStdString() + " " +
                             std::to_string(size.width()));
                root->resize(size);
                root->layout()->activate();
                // A window can refuse a size below what its layout needs. Without this check the
                // fields would be measured at another size than the trace says.
                ASSERT_EQ(root->size(), size);
                int cut = 0;
                for (const auto& field : tavrin::FIELDS) {
                    auto* entry = root->findChild<QLineEdit*>(QString::fromLatin1(field.key));
                    const QString text = entry->text();
                    EXPECT_FALSE(text.isEmpty()) << field.key;
                    const QLabel* label = label_of(root.get(), entry);
                    ASSERT_NE(label, nullptr) << field.key;
                    EXPECT_TRUE(shows_whole(label))
                        << field.key << ": " << label->text().toStdString() << " in "
                        << label->contentsRect().width() << " x "
                        << label->contentsRect().height();
                    if (shows_whole(entry)) {
                        // A value shown whole must not be repeated in a tooltip or a description.
                        // Both are also checked as the window changes size, so a hint set while
                        // the field was narrow has to be taken back once it is wide enough.
                        EXPECT_EQ(entry->toolTip(), QString()) << field.key;
                        EXPECT_EQ(entry->accessibleDescription(), QString()) << field.key;
                        continue;
                    }
                    ++cut;
                    EXPECT_FALSE(card.all_fit)
                        << field.key << " shows only part of " << text.toStdString();
                    // The description holds the plain text. The tooltip is compared with the
                    // escaped form, since Qt may take a tooltip for rich text and a value with <
                    // or & in it would otherwise be shown wrongly.
                    EXPECT_EQ(entry->accessibleDescription(), text) << field.key;
                    EXPECT_TRUE(entry->toolTip().contains(text.toHtmlEscaped())) << field.key;
                }
                // A field that cannot show its value whole is as wide as the form allows.
                if (!card.all_fit) {
                    // Makes sure that the longest card does what it is there for: if every value
                    // fitted, the branch for cut values would not have been tested.
                    EXPECT_GT(cut, 0);
                    auto* name = root->findChild<QLineEdit*>(QStringLiteral("name"));
                    auto* religion = root->findChild<QLineEdit*>(QStringLiteral("religion"));
                    // Religion stands in the right-hand column and the name spans both, so equal
                    // right edges show that the name reaches the end of the form.
                    EXPECT_EQ(name->geometry().right(), religion->geometry().right());
                }
            }
        }
    }
}

TEST_F(Window, GenderIsShownInTheWindowsLanguageWhileTheRecordKeepsTheDecodedWord) {
    read();
    EXPECT_EQ(field_shown("gender"), QStringLiteral("Male"));
    tavrin::WindowTranslation translation(tavrin::Language::Malay);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    EXPECT_EQ(field_shown("gender"), QStringLiteral("Lelaki"));
    // The translation is put on at the widget alone. The record keeps the decoder's word, so what
    // is built on the record does not change with the window's language.
    EXPECT_EQ(field("gender"), QStringLiteral("Male"));

    const auto gender = static_cast<qsizetype>(mykad::field_index(*mykad::find_field("gender")));
    const std::pair<const char*, const char*> words[] = {
        {"Female", "Perempuan"},
        {"Unknown", "Tidak diketahui"},
        {"X", "X"},  // a letter the card should not hold is shown as it is
    };
    for (const auto& [decoded, malay] : words) {
        // A full list of empty values with just the gender filled in, since the receiver goes by
        // position.
        QStringList values(static_cast<qsizetype>(mykad::FIELD_COUNT));
        values[gender] = QString::fromLatin1(decoded);
        // Emitting the controller's signal by hand puts values on the screen that no card has to
        // supply. They do not enter the controller, which is why the change back to English below
        // shows "Male" again, from the card that was read.
        emit ui->controller().fields_shown(values);
        EXPECT_EQ(field_shown("gender"), QString::fromUtf8(malay));
    }
    translation.use(tavrin::Language::English);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    EXPECT_EQ(field_shown("gender"), QStringLiteral("Male"));
}

// ---- Focus and keys ------------------------------------------------------------------------

TEST_F(Window, FocusStartsOnReadMyKadWhenAReaderIsListedAndOnTheListOtherwise) {
    EXPECT_EQ(root->focusWidget(), button(QStringLiteral("Read MyKad")));
    stack().stop_pcscd();
    stack().start_pcscd(sim::Readers::None);
    make_window();
    EXPECT_EQ(root->focusWidget(), reader_option());
}

// A drop-down normally changes its entry at a turn of the wheel or a key while it is closed. Here
// that would change the whole window's language by accident, so the closed list must ignore both.
TEST_F(Window, TheLanguageChangesOnlyWhenPickedFromItsOpenList) {
    auto* language = root->findChild<QComboBox*>(QStringLiteral("language_option"));
    ASSERT_NE(language, nullptr);
    std::vector<tavrin::Language> chosen;
    QObject::connect(ui.get(), &TavrinUI::language_chosen, ui.get(),
                     [&](tavrin::Language picked) { chosen.push_back(picked); });
    language->setFocus();
    const int before = language->currentIndex();
    // One notch in each direction. The current entry may be the first or the last, and then a turn
    // one way would change nothing in any case. The keys below come in opposite pairs for the same
    // reason.
    for (const int delta : {-120, 120}) {
        const QPointF at(5, 5);
        QWheelEvent wheel(at, language->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(language, &wheel);
    }
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_Home, Qt::Key_PageDown,
                              Qt::Key_PageUp, Qt::Key_Right, Qt::Key_Left}) {
        QTest::keyClick(language, key);
    }
    QTest::keyClicks(language, QStringLiteral("BE"));  // the start of each language's name
    EXPECT_EQ(language->currentIndex(), before);
    EXPECT_TRUE(chosen.empty());

    // With the list open a choice counts: the entry is made current in the view and confirmed with
    // Return. Exactly one signal must come out, as two would switch the language twice.
    language->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return language->view()->isVisible(); }, 2000));
    const QModelIndex malay = language->model()->index(language->findData(QStringLiteral("ms")), 0);
    language->view()->setCurrentIndex(malay);
    QTest::keyClick(language->view(), Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 1U);
    EXPECT_EQ(chosen[0], tavrin::Language::Malay);
}

// ---- High contrast -------------------------------------------------------------------------

/// The colour most of `image` is drawn in, and its contrast with the colour drawn most against
/// it (among those of more than a few pixels, not the edges' blend): for a text, what is behind
/// it and the core of its letters.
std::pair<QColor, double> ground_and_ink_contrast(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    const auto most = [](const std::map<QRgb, int>& of) {
        return std::max_element(of.begin(), of.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; });
    };
    const QColor ground = QColor::fromRgb(most(counts)->first);
    double best = 1.0;
    for (const auto& [rgb, count] : counts) {
        if (count >= 3) {
            best = std::max(best, contrast_ratio(ground, QColor::fromRgb(rgb)));
        }
    }
    return {ground, best};
}

/// What `widget` draws, its text against what is behind it, at 7:1 at least.
void expect_readable(QWidget* widget, const std::string& what, QRect area = {}) {
    SCOPED_TRACE(what);
    QImage image = widget->grab().toImage();
    if (!area.isNull()) {
        image = image.copy(area);
    }
    const auto [ground, contrast] = ground_and_ink_contrast(image);
    EXPECT_GE(contrast, 7.0) << "on " << ground.name().toStdString();
}

/// Every text `window` shows: labels, buttons, fields, drop-downs, headers and lists.
void expect_every_text_readable(QWidget* window, const std::string& what) {
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->width() < 4 || widget->height() < 4) {
            continue;
        }
        const std::string name = what + " " + widget->metaObject()->className() + " " +
                                 widget->objectName().toStdString();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!label->text().isEmpty()) {
                expect_readable(label, name + " " + label->text().toStdString());
            }
        } else if (auto* push = qobject_cast<QPushButton*>(widget)) {
            expect_readable(push, name + " " + push->text().toStdString());
        } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            expect_readable(header, name);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            // Each entry's name, past its icon.
            const QModelIndex first = view->model()->index(0, 0, view->rootIndex());
            if (first.isValid()) {
                // visualRect() counts from the viewport while the image is that of the whole view,
                // so the viewport's place is added. The left edge then moves past the icon, whose
                // colours would otherwise count as text.
                QRect item = view->visualRect(first).translated(view->viewport()->pos());
                item.setLeft(item.left() + view->iconSize().width() + 6);
                expect_readable(view, name + " " + first.data().toString().toStdString(), item);
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && !edit->text().isEmpty()) {
            expect_readable(edit, name + " " + edit->text().toStdString());
        }
    }
}

class HighContrastWindow : public Window {
  protected:
    // Replaces the plain window's set-up and does not call it, since the contrast is given to the
    // constructor. It also activates the window and waits for that: a widget has the focus, and
    // draws its ring, only in the active window.
    void SetUpWithStack() override {
        ensure_application();
        ui.reset();
        root = std::make_unique<QWidget>();
        auto scripted = std::make_unique<ScriptedPrompts>();
        prompts = scripted.get();
        ui = std::make_unique<TavrinUI>(root.get(), std::move(scripted),
                                        tavrin::WindowOptions{.contrast = tavrin::Contrast::High});
        root->show();
        root->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return status() != initial_status; }, 5000));
    }
};

const QColor HIGH_CONTRAST_RING =
    QColor::fromString(QLatin1String(tavrin::HIGH_CONTRAST_COLOURS.highlight));

TEST_F(HighContrastWindow, SelectedTextIsDrawnAtSevenToOne) {
    read();
    auto* nric = root->findChild<QLineEdit*>(QStringLiteral("nric"));
    nric->setFocus();
    nric->selectAll();
    const QFontMetrics metrics = nric->fontMetrics();
    const QImage drawn = nric->grab().toImage();
    // The selection: where the text is, inside the frame.
    const QRect selected(6, 4, metrics.horizontalAdvance(nric->text()) - 4, drawn.height() - 8);
    const auto [ground, contrast] = ground_and_ink_contrast(drawn.copy(selected));
    EXPECT_EQ(ground, HIGH_CONTRAST_RING);
    EXPECT_GE(contrast, 7.0);
}

TEST_F(HighContrastWindow, TheFocusRingIsYellowAndTwoPixelsWide) {
    const QColor window_ground =
        QColor::fromString(QLatin1String(tavrin::HIGH_CONTRAST_COLOURS.background));
    // The ring is seen against the window around it, so its colour has to stand out from that
    // ground before its width means anything.
    ASSERT_GE(contrast_ratio(HIGH_CONTRAST_RING, window_ground), 7.0);
    auto* language = root->findChild<QComboBox*>(QStringLiteral("language_option"));
    const std::pair<const char*, QWidget*> focusable[] = {
        {"button", button(QStringLiteral("Refresh"))},
        {"drop-down", language},
        {"field", root->findChild<QLineEdit*>(QStringLiteral("nric"))},
    };
    for (const auto& [what, widget] : focusable) {
        SCOPED_TRACE(what);
        widget->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([focused = widget] { return focused->hasFocus(); }, 2000));
        const QImage drawn = widget->grab().toImage();
        const int middle = drawn.height() / 2;
        // The first two and the last two pixels of the row at half height: the ring must be there
        // on both sides and at least 2 pixels wide.
        for (const int x : {0, 1, drawn.width() - 2, drawn.width() - 1}) {
            EXPECT_EQ(drawn.pixelColor(x, middle), HIGH_CONTRAST_RING) << "x " << x;
        }
    }
}

// Covers what a palette can easily miss: the disabled state, the windows that open over the main
// one, and dialogs that Qt builds from its own widgets.
TEST_F(HighContrastWindow, DisabledButtonsTheDropDownsListBoxesAndTheSaveDialogAreReadable) {
    QPushButton* refresh = button(QStringLiteral("Refresh"));
    refresh->setEnabled(false);
    expect_readable(refresh, "disabled button");
    // Enabled again at once; the button was disabled for the measurement alone.
    refresh->setEnabled(true);

    QComboBox* readers = reader_option();
    readers->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return readers->view()->isVisible(); }, 2000));
    QAbstractItemView* list = readers->view();
    expect_readable(list->viewport(), "drop-down list");
    // The current entry is drawn in the colours of a selection. In the measurement of the whole
    // list it could be outweighed by the other entries, so it is measured alone.
    expect_readable(list->viewport(), "drop-down's chosen entry",
                    list->visualRect(list->currentIndex()));
    readers->hidePopup();

    tavrin::WindowTranslation translation(tavrin::Language::Malay);
    // The last argument fills the details, which give the box further widgets. They are then
    // checked along with its text and icon.
    const auto box = tavrin::make_message_box(
        root.get(), BoxKind::Error, QStringLiteral("Gagal membaca kad"),
        QStringLiteral("Tiada MyKad dalam pembaca."), QStringLiteral("No card in reader."));
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    expect_every_text_readable(box.get(), "box");
    box->close();

    const auto dialog =
        tavrin::make_save_dialog(root.get(), {.title = QStringLiteral("Simpan foto MyKad"),
                                              .suggested_name = QStringLiteral("photo.jpg"),
                                              .default_suffix = QStringLiteral("jpg"),
                                              .filters = {QStringLiteral("JPEG (*.jpg)")}});
    dialog->setDirectory(temp.path());
    // Gives the file list an entry: with an empty folder the check would find no valid first row
    // and skip the list.
    QFile(temp.filePath(QStringLiteral("earlier.jpg"))).open(QIODevice::WriteOnly);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    QTest::qWait(300);  // the file list is filled from a thread of its own
    expect_every_text_readable(dialog.get(), "save dialog");
    dialog->close();
}

// ---- Reader list ---------------------------------------------------------------------------

TEST_F(Window, FirstRefreshSelectsTheFirstReaderWithoutABox) {
    EXPECT_EQ(status(), TWO_READERS);
    EXPECT_EQ(status_shown(), TWO_READERS);
    EXPECT_EQ(reader(), QString::fromLatin1(sim::READER_0));
    EXPECT_EQ(reader_option()->count(), 2);
    EXPECT_EQ(reader_option()->currentText(), QString::fromLatin1(sim::READER_0));
    EXPECT_TRUE(prompts->boxes.empty());
}

// The same empty listing is treated in two ways. At the start nobody asked, so the status alone
// says it; after a click on "Refresh" the clerk is waiting for an answer and gets a box.
TEST_F(Window, NoReadersAtStartIsQuietButRefreshWarns) {
    stack().stop_pcscd();
    stack().start_pcscd(sim::Readers::None);
    make_window();
    EXPECT_EQ(status(), NO_READERS);
    EXPECT_TRUE(prompts->boxes.empty());
    EXPECT_EQ(reader(), QString());
    EXPECT_EQ(reader_option()->count(), 0);

    refresh();
    ASSERT_EQ(prompts->boxes.size(), 1U);
    EXPECT_EQ(prompts->boxes[0].kind, BoxKind::Warning);
    EXPECT_EQ(prompts->boxes[0].title, QStringLiteral("No Readers Found"));
    EXPECT_EQ(
        prompts->boxes[0].text,
        QStringLiteral("No smart card readers found.\n\nConnect the ZR60X and click Refresh."));

    // Without a reader "Read MyKad" asks for one and starts nothing.
    button(QStringLiteral("Read MyKad"))->click();
    // The request is turned down before anything starts: no read is running and the status still
    // speaks of the missing readers.
    EXPECT_FALSE(reading());
    ASSERT_EQ(prompts->boxes.size(), 2U);
    EXPECT_EQ(prompts->boxes[1].kind, BoxKind::Error);
    EXPECT_EQ(prompts->boxes[1].title, QStringLiteral("Error"));
    EXPECT_EQ(prompts->boxes[1].text, QStringLiteral("Please select a reader first."));
    EXPECT_EQ(status(), NO_READERS);
}

TEST_F(Window, RefreshKeepsAChoiceThatIsStillListed) {
    choose_reader(1);
    EXPECT_EQ(reader(), QString::fromLatin1(sim::READER_1));
    refresh();
    EXPECT_EQ(reader(), QString::fromLatin1(sim::READER_1));
    EXPECT_EQ(reader_option()->currentText(), QString::fromLatin1(sim::READER_1));
    EXPECT_EQ(status(), TWO_READERS);
    EXPECT_TRUE(prompts->boxes.empty());

    // The readers gone and back: the choice falls back to the first.
    stack().stop_pcscd();
    // With the service stopped the list is empty, and the choice is dropped with it instead of
    // being remembered. The status starts with the usual sentence and has the hint about the
    // service behind it, hence the comparison of its beginning.
    refresh();
    EXPECT_EQ(reader(), QString());
    EXPECT_TRUE(status().startsWith(NO_READERS)) << status().toStdString();
    stack().start_pcscd();
    refresh();
    EXPECT_EQ(reader(), QString::fromLatin1(sim::READER_0));
}

// ---- Reading -------------------------------------------------------------------------------

TEST_F(Window, FullReadFillsEveryFieldAndShowsTheThumbnail) {
    with_image_plugins();
    // Clicked directly and not through read(), which would return after the read: the lines below
    // look at the window while it is under way.
    button(QStringLiteral("Read MyKad"))->click();
    // The status is set, and shown, before the card is read.
    EXPECT_TRUE(reading());
    EXPECT_EQ(status_shown(), READING);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reading(); }, READ_TIMEOUT_MS));

    ASSERT_TRUE(ui->controller().record());
    const auto dict = ui->controller().record()->as_dict();
    for (const auto& f : tavrin::FIELDS) {
        SCOPED_TRACE(f.key);
        const auto& value = dict.at(f.key);
        // A text is taken as it is; another kind of value is compared by its JSON form, so a
        // number 7 would be expected as "7". dump() on a text would add quotation marks.
        const std::string expected = value.is_string() ? value.get<std::string>() : value.dump();
        EXPECT_EQ(field(f.key).toStdString(), expected);
        EXPECT_EQ(field_shown(f.key), field(f.key));
    }
    EXPECT_EQ(field("name"), demo("name"));
    // Latin-1 on the card, shown as the same letters.
    EXPECT_EQ(field("address2"), demo("address2"));
    EXPECT_TRUE(field("address2").contains(QChar(0xE9)));
    EXPECT_EQ(field("locality"), demo("locality"));
    // Just its presence is asked for here, as no age is stored in the demo profile to compare
    // with; the loop above has compared it with the record.
    EXPECT_FALSE(field("age").isEmpty());
    EXPECT_EQ(status(), demo_read_ok());
    EXPECT_EQ(status_shown(), status());

    // The 240 x 320 photo, shrunk to fit 220 x 280 with its proportions kept.
    ASSERT_FALSE(thumbnail().isNull());
    EXPECT_EQ(thumbnail().size(), QSize(210, 280));
    EXPECT_EQ(photo_label()->pixmap().size(), QSize(210, 280));
    EXPECT_TRUE(photo_label()->text().isEmpty());
    EXPECT_TRUE(prompts->boxes.empty());
}

TEST_F(Window, DoubleClickStartsOneReadOnly) {
    // What the card has received so far is forgotten, so that the count below is that of the two
    // clicks.
    stack().card(0).clear_log();
    QPushButton* read_button = button(QStringLiteral("Read MyKad"));
    read_button->click();
    read_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reading(); }, READ_TIMEOUT_MS));
    int selects = 0;
    for (const auto& apdu : stack().card(0).log()) {
        // The second byte of an APDU is its instruction, and 0xA4 is SELECT. A read sends one
        // SELECT, so two would show that the second click had started a read of its own. The
        // length is checked first because the byte might not be there.
        selects += apdu.size() > 1 && apdu[1] == 0xA4 ? 1 : 0;
    }
    EXPECT_EQ(selects, 1);
    EXPECT_TRUE(prompts->boxes.empty());
    EXPECT_EQ(status(), demo_read_ok());
}

// A failed read must leave the window as it was: fields, preview and also the photo kept for
// saving. What is saved at the end is the first card's photo, although the last read failed.
TEST_F(Window, FailedReadKeepsThePreviousCardAndItsPhoto) {
    with_image_plugins();
    read();
    const QString name = field("name");
    ASSERT_FALSE(name.isEmpty());

    stack().card(0).pull();
    read();
    ASSERT_EQ(prompts->boxes.size(), 1U);
    EXPECT_EQ(prompts->boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(prompts->boxes[0].title, QStringLiteral("Read failed"));
    // The clerk is told the one cause and what to do; the card module's words wait in the
    // details, and are the status line's.
    EXPECT_EQ(prompts->boxes[0].text,
              QStringLiteral("There is no MyKad in the reader. Insert the MyKad and click Read "
                             "MyKad."));
    EXPECT_EQ(status(), prompts->boxes[0].details);
    EXPECT_EQ(status(), QStringLiteral("No card in reader. Please insert a smart card."));
    EXPECT_EQ(field("name"), name);
    EXPECT_FALSE(thumbnail().isNull());
    EXPECT_FALSE(photo_label()->pixmap().isNull());

    const QString path = temp.filePath(QStringLiteral("previous.jpg"));
    prompts->answers.emplace_back([path] { return path; });
    button(QStringLiteral("Save Photo..."))->click();
    EXPECT_EQ(file_bytes(path), chars_of(sim::demo_profile().photo));
    EXPECT_EQ(status(), QStringLiteral("Photo saved: %1").arg(path));
    // Still the one box of the failed read: saving adds none when it works.
    EXPECT_EQ(prompts->boxes.size(), 1U);
}

TEST_F(Window, ReaderGoneSinceTheRefreshFailsWithTheListedReaders) {
    // A name with markup: reader text is shown literally in the status and the box.
    const QString gone = QStringLiteral("<b>Gone</b> reader");
    // Set on the controller directly, because the list offers no reader that is not there. This is
    // the state of a window whose reader was unplugged after the last listing.
    ui->controller().choose_reader(gone);
    read();
    ASSERT_EQ(prompts->boxes.size(), 1U);
    // The three arguments go in with a single call, so a % in a reader's name would not be taken
    // for a place to fill.
    const QString expected =
        QStringLiteral("Reader \"%1\" not found. Available: %2, %3")
            .arg(gone, QLatin1String(sim::READER_0), QLatin1String(sim::READER_1));
    EXPECT_EQ(prompts->boxes[0].text,
              QStringLiteral("The chosen card reader is no longer connected. Click Refresh and "
                             "choose a reader."));
    EXPECT_EQ(prompts->boxes[0].details, expected);
    EXPECT_EQ(status_shown(), expected);
    EXPECT_EQ(root->findChild<QLabel*>(QStringLiteral("status_label"))->textFormat(),
              Qt::PlainText);
}

struct CardCase {
    const char* what;
    // Changes a fresh copy of the demo card, so each row differs from a complete card in one
    // thing.
    std::function<void(sim::Profile&)> change;
    QString status;
    // "*" stands for any age that is not empty, and an empty text means that the field must be
    // empty. The age itself depends on the day the test runs.
    QString age;
    // Empty when a thumbnail is expected; otherwise the beginning of the text that the photo area
    // shows in its place.
    QString photo_text;
};

// None of these cards is a failure: no box appears and the name is shown each time. Without a date
// of birth there is no age, without an NRIC the status says so, and a photo that cannot be decoded
// is still reported as read.
TEST_F(Window, CardsWithMissingPartsShowWhatTheyHave) {
    with_image_plugins();
    const QString ok = demo_read_ok();
    const CardCase cases[] = {
        {"no NRIC", [](sim::Profile& p) { p.fields.erase("nric"); },
         QStringLiteral("Read OK \u2014 no NRIC."), QStringLiteral("*"), QString()},
        {"no date of birth", [](sim::Profile& p) { p.fields.erase("dob"); }, ok, QString(),
         QString()},
        {"no photo", [](sim::Profile& p) { p.photo.clear(); }, ok, QStringLiteral("*"),
         QStringLiteral("No photo")},
        {"photo that does not decode",
         [](sim::Profile& p) {
             p.photo = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'n', 'o', 't',  ' ', 'a',
                        ' ',  'p',  'i',  'c',  't',  'u',  'r', 'e', 0xFF, 0xD9};
         },
         ok, QStringLiteral("*"), QStringLiteral("Photo read\n(cannot preview:")},
    };
    for (const CardCase& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Profile profile = sim::demo_profile();
        c.change(profile);
        use_profile(profile);
        read();
        EXPECT_TRUE(prompts->boxes.empty());
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(field("name"), demo("name"));
        if (c.age == QStringLiteral("*")) {
            EXPECT_FALSE(field("age").isEmpty());
        } else {
            EXPECT_EQ(field("age"), c.age);
        }
        if (c.photo_text.isEmpty()) {
            EXPECT_FALSE(thumbnail().isNull());
        } else {
            EXPECT_TRUE(thumbnail().isNull());
            EXPECT_TRUE(photo_label()->text().startsWith(c.photo_text))
                << photo_label()->text().toStdString();
            EXPECT_TRUE(photo_label()->pixmap().isNull());
        }
    }
}

TEST_F(Window, MarkupOnTheCardIsShownLiterally) {
    sim::Profile profile = sim::demo_profile();
    // The value also contains "&amp;", which would turn into & if the text were read as markup. A
    // label left at Qt's automatic format would take such a text for rich text, so the loop below
    // asks each label for plain text, whatever it holds now.
    profile.fields["name"] = "<b>ALI</b> &amp; <i>ABU</i>";
    profile.fields["nric"] = "<i>8507</i>";
    use_profile(profile);
    read();
    EXPECT_EQ(field_shown("name"), QStringLiteral("<b>ALI</b> &amp; <i>ABU</i>"));
    EXPECT_EQ(status_shown(), QStringLiteral("Read OK \u2014 <i>8507</i>."));
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    const auto box = tavrin::make_message_box(
        root.get(), BoxKind::Error, QStringLiteral("Read failed"), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QStringLiteral("<b>x</b>"));
}

/// The message boxes open over `parent`.
std::vector<QMessageBox*> open_boxes(QWidget* parent) {
    std::vector<QMessageBox*> open;
    for (QMessageBox* box : parent->findChildren<QMessageBox*>()) {
        if (box->isVisible()) {
            open.push_back(box);
        }
    }
    return open;
}

// Uses the real prompts instead of the scripted ones; the local name hides the fixture's. Control
// runs as follows: the first show_box() waits in an event loop of its own, the timer fires inside
// it, and the second show_box() puts its text into the open box and returns at once. Accepting
// that box then ends the first call.
TEST_F(Window, AFailureWhileABoxIsOpenIsShownInThatBoxNotInAnother) {
    tavrin::QtPrompts prompts;
    // Closes whatever boxes are still open after a while, so that a box opened over the other
    // fails the checks below rather than waiting for a click forever.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [this] {
        for (QMessageBox* box : open_boxes(root.get())) {
            box->reject();
        }
    });
    watchdog.start(5000);
    bool second_returned = false;
    // Set up before the first box is shown, because the call that shows it does not return until
    // it is closed. A timer of 0 runs as soon as that box's event loop starts.
    QTimer::singleShot(0, root.get(), [&] {
        prompts.show_box(root.get(), BoxKind::Error, QStringLiteral("Read failed"),
                         QStringLiteral("second"), QStringLiteral("SW=6A 82"));
        second_returned = true;
        const std::vector<QMessageBox*> boxes = open_boxes(root.get());
        // A failed ASSERT leaves the lambda alone, with the box still open; the watchdog then
        // closes it, so that the outer call can return.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]->text(), QStringLiteral("second"));
        EXPECT_EQ(boxes[0]->detailedText(), QStringLiteral("SW=6A 82"));
        EXPECT_EQ(boxes[0]->windowTitle(), QStringLiteral("Read failed"));
        EXPECT_EQ(boxes[0]->icon(), QMessageBox::Critical);
        EXPECT_EQ(boxes[0]->textFormat(), Qt::PlainText);
        // Ends the event loop of the first show_box(), which is still waiting below.
        boxes[0]->accept();
    });
    prompts.show_box(root.get(), BoxKind::Warning, QStringLiteral("No Readers Found"),
                     QStringLiteral("first"), QString());
    EXPECT_TRUE(second_returned);

    // Once it is closed, the next failure opens a box of its own again.
    bool third_shown = false;
    // The same arrangement for a box of its own. That it holds the third text shows that the
    // prompts did not go on writing into the closed one.
    QTimer::singleShot(0, root.get(), [&] {
        const std::vector<QMessageBox*> boxes = open_boxes(root.get());
        ASSERT_EQ(boxes.size(), 1u);
        third_shown = boxes[0]->text() == QStringLiteral("third");
        boxes[0]->accept();
    });
    prompts.show_box(root.get(), BoxKind::Error, QStringLiteral("Read failed"),
                     QStringLiteral("third"), QString());
    EXPECT_TRUE(third_shown);
}

// ---- Progressive display -------------------------------------------------------------------

/// APDUs of a read up to and including the whole of `last`: the SELECT, then three per chunk.
int apdus_through(mykad::JpnFile last) {
    int apdus = 1;
    for (const mykad::FileSpec& spec : mykad::FILE_TABLE) {
        // Rounds up to whole chunks. If a file had 300 bytes and a chunk 200, (300 + 200 - 1) /
        // 200 = 2 chunks would be needed, that is 6 APDUs.
        apdus += 3 * static_cast<int>((spec.length + mykad::CHUNK_SIZE - 1) / mykad::CHUNK_SIZE);
        if (spec.file == last) {
            break;
        }
    }
    return apdus;
}

/// What the fields and the photo area show.
struct Display {
    std::vector<QString> fields;
    QString photo_text;
    std::optional<QSize> photo_size;
    bool operator==(const Display&) const = default;
};

TEST_F(Window, FieldsAppearFileByFileAndAFailedReadPutsBackWhatWasShown) {
    with_image_plugins();
    const auto display = [&] {
        Display shown{{}, photo_label()->text(), std::nullopt};
        for (const auto& f : tavrin::FIELDS) {
            shown.fields.push_back(field_shown(f.key));
        }
        if (!thumbnail().isNull()) {
            shown.photo_size = thumbnail().size();
        }
        return shown;
    };
    // The two rounds differ in what has to come back: the earlier card with its photo, or an empty
    // window without a record.
    for (const bool earlier_card : {true, false}) {
        SCOPED_TRACE(earlier_card ? "after a good read" : "in a fresh window");
        use_profile(sim::demo_profile());
        // A new window also brings new prompts, so the count of one box below holds in both
        // rounds.
        make_window();
        if (earlier_card) {
            read();
            ASSERT_EQ(status(), demo_read_ok());
        }
        const Display before = display();

        sim::Profile next = sim::demo_profile();
        next.fields["name"] = "NEXT HOLDER";
        // Smaller than the box, so it is shown at 60 x 80. That tells it apart from the demo
        // photo's 210 x 280 and shows that the new picture has arrived.
        const QByteArray photo = jpeg_of_size(60, 80);
        next.photo = {photo.begin(), photo.end()};
        use_profile(next);
        // The card goes quiet once the photo file is in: the read waits in the address file.
        sim::Faults faults;
        // With the count ending exactly after the photo, the first request for the next file stays
        // unanswered. The window thus stops in a known state for as long as the checks need.
        faults.mute_after = apdus_through(mykad::JpnFile::Photo);
        stack().card(0).set_faults(faults);
        QStringList statuses;
        QObject::connect(&ui->controller(), &tavrin::ReadController::status_changed, root.get(),
                         [&](const QString& text) { statuses.append(text); });

        button(QStringLiteral("Read MyKad"))->click();
        // A null pixmap has the size 0 x 0, so the condition also holds off while the area shows a
        // text.
        EXPECT_TRUE(QTest::qWaitFor([&] { return thumbnail().size() == QSize(60, 80); }, 5000))
            << "the photo file came in but its photo was not shown";
        EXPECT_EQ(field_shown("name"), QStringLiteral("NEXT HOLDER"));
        EXPECT_EQ(field_shown("nric"), demo("nric"));
        EXPECT_FALSE(field_shown("age").isEmpty());
        // Not read yet: empty, never the earlier card's.
        EXPECT_EQ(field_shown("address1"), QString());
        EXPECT_EQ(field_shown("locality"), QString());
        EXPECT_EQ(status_shown(), READING);
        EXPECT_TRUE(reading());

        // Taking the card out ends the wait for its answer and makes the read fail.
        stack().card(0).pull();  // the read fails
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reading(); }, READ_TIMEOUT_MS));
        ASSERT_EQ(prompts->boxes.size(), 1U);
        // Just two changes of status in the whole read, its start and its failure: the files that
        // came in between are shown without touching the status.
        EXPECT_EQ(statuses, (QStringList{READING, prompts->boxes[0].details}));
        EXPECT_EQ(display(), before);
        EXPECT_EQ(ui->controller().record().has_value(), earlier_card);
        // The next round needs a card that is in the reader and answers again.
        stack().restore();
    }
}

// ---- Counter workflow ---------------------------------------------------------------------

const QString SERVICE_HINT = QStringLiteral(
    "The PC/SC service is not running or not reachable. On Debian and Ubuntu: sudo systemctl start "
    "pcscd");

/// The window made with `options`, after its first reader refresh.
class CounterWindow : public Window {
  protected:
    // Unlike make_window() it does not wait for the first listing. With auto-read the status may
    // move on to a read at once, so each test waits for the status it expects. The UI goes before
    // its root, and the prompts pointer is renewed.
    void make_counter_window(tavrin::WindowOptions options) {
        ui.reset();
        root = std::make_unique<QWidget>();
        auto scripted = std::make_unique<ScriptedPrompts>();
        prompts = scripted.get();
        ui = std::make_unique<TavrinUI>(root.get(), std::move(scripted), options);
        root->show();
    }

    /// Waits until the status reads `text`.
    [[nodiscard]] bool status_becomes(const QString& text) const {
        return QTest::qWaitFor([&] { return status() == text; }, READ_TIMEOUT_MS);
    }
};

TEST_F(CounterWindow, AutoReadReadsEachCardPutIntoTheChosenReader) {
    make_counter_window({.on_insert = tavrin::OnInsert::Read});
    // The card already in the chosen reader at start is read as if just put in.
    ASSERT_TRUE(status_becomes(demo_read_ok())) << status().toStdString();
    EXPECT_EQ(field("name"), demo("name"));

    // A card put into the other reader is left alone; the next one in the chosen reader is read.
    sim::Profile other = sim::demo_profile();
    other.fields["name"] = "OTHER READER";
    // The other reader gets its card first, so the window has had the occasion to read it by the
    // time the chosen reader's next card is done.
    stack().card(1).insert(other);
    stack().card(0).pull();
    sim::Profile next = sim::demo_profile();
    next.fields["name"] = "NEXT HOLDER";
    // A number other than the demo card's gives a different status. With the same one the wait
    // below would be over at once, on the status left by the first read.
    next.fields["nric"] = "010203040506";
    stack().card(0).insert(next);
    ASSERT_TRUE(status_becomes(QStringLiteral("Read OK \u2014 010203040506.")))
        << status().toStdString();
    EXPECT_EQ(field("name"), QStringLiteral("NEXT HOLDER"));
    // Not a single command reached the other card: it was left alone, not read and then discarded.
    EXPECT_TRUE(stack().card(1).log().empty());
    EXPECT_TRUE(prompts->boxes.empty());
}

TEST_F(CounterWindow, ClearOnRemoveEmptiesTheWindowWhenTheCardIsTakenOut) {
    with_image_plugins();
    make_counter_window({.on_remove = tavrin::OnRemove::Clear});
    // Waits for the listing, since a reader must be chosen before "Read MyKad" can start a read.
    ASSERT_TRUE(status_becomes(TWO_READERS));
    read();
    ASSERT_EQ(status(), demo_read_ok());
    ASSERT_FALSE(thumbnail().isNull());

    stack().card(0).pull();
    ASSERT_TRUE(status_becomes(QStringLiteral("Card removed. Insert a MyKad.")))
        << status().toStdString();
    // After the removal nothing of the card holder may stay, neither on the screen nor in the
    // record nor in the photo kept for saving; the click on "Save Photo..." checks the last of
    // these.
    for (const auto& f : tavrin::FIELDS) {
        EXPECT_EQ(field_shown(f.key), QString()) << f.key;
    }
    EXPECT_EQ(photo_label()->text(), QStringLiteral("No photo"));
    EXPECT_TRUE(thumbnail().isNull());
    EXPECT_FALSE(ui->controller().record());
    EXPECT_TRUE(prompts->boxes.empty());
    // Nothing left to save.
    button(QStringLiteral("Save Photo..."))->click();
    ASSERT_EQ(prompts->boxes.size(), 1U);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Read a MyKad with a photo first."));
}

// The default is to leave the card on the screen after it was taken out, so that the clerk can go
// on copying from it.
TEST_F(Window, WithoutOptionsInsertionAndRemovalChangeNothing) {
    read();
    stack().card(0).pull();
    sim::Profile next = sim::demo_profile();
    next.fields["name"] = "NEXT HOLDER";
    stack().card(0).insert(next);
    // A refresh's round trip: the events of the pull and the insertion have come in by then.
    refresh();
    EXPECT_EQ(field("name"), demo("name"));
    EXPECT_TRUE(ui->controller().record());
    // The status is the one the refresh has set. Had the new card been read, it would report that
    // read, and the name would be the new holder's.
    EXPECT_EQ(status(), TWO_READERS);
}

// No button is clicked here: the window notices by itself that the service has stopped and come
// back. Because nobody asked, it reports the empty list in the status and opens no box.
TEST_F(Window, ReaderListFollowsTheServiceAndItsReadersWithoutABox) {
    choose_reader(1);
    stack().stop_pcscd();
    stack().start_pcscd(sim::Readers::None);
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == NO_READERS; }, READ_TIMEOUT_MS))
        << status().toStdString();
    EXPECT_EQ(reader_option()->count(), 0);
    EXPECT_EQ(reader(), QString());

    stack().start_pcscd(sim::Readers::Two);
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == TWO_READERS; }, READ_TIMEOUT_MS))
        << status().toStdString();
    // The second reader had been chosen, but that choice went with the empty list, so the first
    // one is taken when the readers return.
    EXPECT_EQ(reader(), QString::fromLatin1(sim::READER_0));
    EXPECT_TRUE(prompts->boxes.empty());
}

// The status and the details both hold the sentence about the readers, a line break and then the
// hint, so the reason is still to be seen after the box was closed.
TEST_F(Window, NoServiceIsNamedInTheStatusAndTheBox) {
    stack().stop_pcscd();
    refresh();
    EXPECT_EQ(status(), NO_READERS + QLatin1Char('\n') + SERVICE_HINT);
    ASSERT_EQ(prompts->boxes.size(), 1U);
    EXPECT_EQ(prompts->boxes[0].title, QStringLiteral("No Readers Found"));
    // One cause, and no command, for the clerk; the command is in the details.
    EXPECT_EQ(prompts->boxes[0].text,
              QStringLiteral("The computer's card reader service is not running. Ask your IT "
                             "support to start it."));
    EXPECT_EQ(prompts->boxes[0].details, NO_READERS + QLatin1Char('\n') + SERVICE_HINT);
}

// These two files are optional: a refusal does not make the read fail, it adds a note behind the
// good result. The last row marks the limit of that, since a SOCSO number that is blank on the
// card was read correctly and earns no note.
TEST_F(Window, AFailedSocsoOrLocalityReadIsNotedAfterReadOk) {
    struct Case {
        const char* what;
        sim::Faults faults;
        std::string socso;
        QString note;  // the status after "Read OK — {nric}."; a leading blank
    };
    sim::Faults socso_refused;
    socso_refused.select_info_refused =
        sim::Refusal{{.file = 5, .offset = std::nullopt}, {0x6A, 0x82}};
    sim::Faults locality_refused;
    locality_refused.select_info_refused =
        sim::Refusal{{.file = 6, .offset = std::nullopt}, {0x6A, 0x82}};
    const Case cases[] = {
        {"SOCSO refused", socso_refused, sim::demo_profile().field("socso"),
         QStringLiteral(" Note: SOCSO could not be read: ")},
        {"locality refused", locality_refused, sim::demo_profile().field("socso"),
         QStringLiteral(" Note: locality could not be read: ")},
        {"blank SOCSO", {}, std::string(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Profile profile = sim::demo_profile();
        profile.fields["socso"] = c.socso;
        use_profile(profile);
        stack().card(0).set_faults(c.faults);
        read();
        EXPECT_TRUE(prompts->boxes.empty());
        if (c.note.isEmpty()) {
            EXPECT_EQ(status(), demo_read_ok());
        } else {
            EXPECT_TRUE(status().startsWith(demo_read_ok() + c.note)) << status().toStdString();
            // The reason follows: the card module's message.
            EXPECT_GT(status().size(), (demo_read_ok() + c.note).size());
        }
    }
}

// ---- The thumbnail -------------------------------------------------------------------------

TEST_F(Window, ThumbnailFitsTheBoxWithoutEverGrowing) {
    with_image_plugins();
    struct Case {
        QSize photo;
        QSize shown;
    };
    // One factor is used for both sides, the smaller of 220 / width and 280 / height, and at most
    // 1. For 600 x 300 it is 220 / 600, which gives 220 x 110. For 100 x 400 it is 280 / 400 =
    // 0.7, which gives 70 x 280. For 100 x 120 it would be above 1, so the photo keeps its size.
    const Case cases[] = {
        {{330, 420}, {220, 280}},  // half again the box
        {{600, 300}, {220, 110}},  // wide
        {{100, 400}, {70, 280}},   // tall
        {{100, 120}, {100, 120}},  // small: its own size
        {{220, 280}, {220, 280}},  // exactly the box
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1x%2").arg(c.photo.width()).arg(c.photo.height()).toStdString());
        show_photo_of_card(bytes_of(jpeg_of_size(c.photo.width(), c.photo.height(), SMALL)));
        ASSERT_FALSE(thumbnail().isNull());
        EXPECT_EQ(thumbnail().size(), c.shown);
        // The area itself shrinks to the picture, without an empty margin around it.
        EXPECT_EQ(photo_label()->contentsRect().size(), c.shown);
    }
    // Back to text: the area takes its text size again.
    show_photo_of_card({});
    EXPECT_EQ(photo_label()->text(), QStringLiteral("No photo"));
    EXPECT_GE(photo_label()->height(), 16 * photo_label()->fontMetrics().lineSpacing());
}

// `jpeg` with a baseline frame header that declares `size`, whatever the scan data holds.
QByteArray declaring(QByteArray jpeg, QSize size) {
    // FF C0, then the header's length (2 bytes), precision (1), height (2) and width (2).
    const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    // indexOf() gives -1 when there is no baseline header, and the writes below would then hit the
    // wrong bytes.
    EXPECT_GT(frame, 0);
    jpeg[frame + 5] = static_cast<char>(size.height() >> 8);
    jpeg[frame + 6] = static_cast<char>(size.height() & 0xFF);
    jpeg[frame + 7] = static_cast<char>(size.width() >> 8);
    jpeg[frame + 8] = static_cast<char>(size.width() & 0xFF);
    return jpeg;
}

// Memory for a picture is claimed by its declared size, not by the size of the file: 45000 x 45000
// pixels of 4 bytes would need about 8 GB. The declared size must therefore be looked at before
// decoding. Either side above 4000 is refused, and 4000 itself is allowed.
TEST_F(Window, APhotoDeclaringAHugeSizeIsNeverDecoded) {
    with_image_plugins();
    struct Case {
        QSize declared;
        bool previewed;
    };
    const Case cases[] = {
        {{45000, 45000}, false},
        {{4001, 320}, false},
        {{240, 4001}, false},
        {{4000, 4000}, true},  // the bound itself is still shown
    };
    const auto [decoder, converter] = tavrin::load_jpeg_support();
    ASSERT_TRUE(decoder);
    for (const Case& c : cases) {
        const QString size =
            QStringLiteral("%1 x %2").arg(c.declared.width()).arg(c.declared.height());
        SCOPED_TRACE(size.toStdString());
        const QByteArray jpeg = declaring(jpeg_of_size(240, 320, SMALL), c.declared);
        ASSERT_LT(jpeg.size(), 8 * 1024);
        QByteArray header = jpeg;
        QBuffer buffer(&header);
        buffer.open(QIODevice::ReadOnly);
        // Makes sure that Qt reads the altered header as meant; otherwise the rows below could
        // pass for another reason.
        ASSERT_EQ(QImageReader(&buffer, "jpeg").size(), c.declared);

        // The decoder answers from the header alone: no image of any size comes back.
        const auto decoded = decoder(jpeg, tavrin::THUMBNAIL_BOX);
        show_photo_of_card(bytes_of(jpeg));
        if (c.previewed) {
            ASSERT_TRUE(decoded.has_value());
            // 4000 x 4000 has to fit 220 x 280, so the width decides and the result is 220 x 220.
            EXPECT_EQ(decoded->size(),
                      tavrin::fit_within(c.declared, tavrin::THUMBNAIL_BOX));
            EXPECT_FALSE(thumbnail().isNull());
            continue;
        }
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error(), size + QStringLiteral(" pixels is too large"));
        EXPECT_TRUE(thumbnail().isNull());
        EXPECT_TRUE(photo_label()->pixmap().isNull());
        // The reason from the decoder is put into the text shown, so the clerk sees that a photo
        // was read and why there is no preview.
        EXPECT_EQ(
            photo_label()->text(),
            QStringLiteral("Photo read\n(cannot preview:\n%1 pixels is too large)").arg(size));
    }
}

// ---- Saving --------------------------------------------------------------------------------

TEST_F(Window, NothingToSaveSaysSoWithoutADialog) {
    button(QStringLiteral("Save Photo..."))->click();
    ASSERT_EQ(prompts->boxes.size(), 1U);
    EXPECT_EQ(prompts->boxes[0].kind, BoxKind::Information);
    EXPECT_EQ(prompts->boxes[0].title, QStringLiteral("Save Photo"));
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Read a MyKad with a photo first."));
    // The answer comes before a dialog is opened: nobody has to choose a file name for a photo
    // that does not exist.
    EXPECT_TRUE(prompts->requests.empty());
}

TEST_F(Window, SaveDialogOffersJpegAndCancelIsSilent) {
    read();
    const QString before = status();
    // An empty path is what a cancelled dialog returns. It must cause neither a box nor a change
    // of status.
    prompts->answers.emplace_back([] { return QString(); });
    button(QStringLiteral("Save Photo..."))->click();
    ASSERT_EQ(prompts->requests.size(), 1U);
    const tavrin::SaveRequest& request = prompts->requests[0];
    EXPECT_EQ(request.title, QStringLiteral("Save MyKad photo"));
    EXPECT_EQ(request.suggested_name, QStringLiteral("photo.jpg"));
    EXPECT_EQ(request.default_suffix, QStringLiteral("jpg"));
    EXPECT_EQ(request.filters,
              (QStringList{QStringLiteral("JPEG (*.jpg)"), QStringLiteral("All files (*.*)")}));
    EXPECT_TRUE(prompts->boxes.empty());
    EXPECT_EQ(status(), before);

    // The real dialog is built from the same request.
    const auto dialog = tavrin::make_save_dialog(root.get(), request);
    EXPECT_EQ(dialog->windowTitle(), request.title);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("jpg"));
    EXPECT_EQ(dialog->nameFilters(), request.filters);
    EXPECT_EQ(dialog->selectedNameFilter(), request.filters.front());
}

// Debian ships no Malay catalogue for Qt itself: the save dialog's own words come from ours.
TEST_F(Window, TheSaveDialogSpeaksMalayInAMalayWindow) {
    const tavrin::WindowTranslation translation(tavrin::Language::Malay);
    const tavrin::SaveRequest request{.title = QStringLiteral("Simpan foto MyKad"),
                                      .suggested_name = QStringLiteral("photo.jpg"),
                                      .default_suffix = QStringLiteral("jpg"),
                                      .filters = {QStringLiteral("JPEG (*.jpg)")}};
    const auto dialog = tavrin::make_save_dialog(root.get(), request);
    QStringList labels;
    // The dialog's parts can be searched like this because it is built from Qt's own widgets and
    // is not the desktop's dialog.
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        labels << label->text();
    }
    for (const char* malay : {"Simpan dalam:", "&Nama fail:", "Jenis fail:"}) {
        EXPECT_TRUE(labels.contains(QString::fromUtf8(malay))) << malay << " in "
                                                               << labels.join(u'|').toStdString();
    }
    const auto* view = dialog->findChild<QTreeView*>();
    ASSERT_NE(view, nullptr);
    QStringList headers;
    for (int column = 0; column < view->model()->columnCount(); ++column) {
        headers << view->model()->headerData(column, Qt::Horizontal).toString();
    }
    EXPECT_EQ(headers.value(0), QStringLiteral("Nama")) << headers.join(u'|').toStdString();
    // The remaining columns are checked by what they must not say, so each one left in English is
    // found.
    for (const QString& header : headers) {
        EXPECT_FALSE(header == QStringLiteral("Name") || header == QStringLiteral("Size") ||
                     header == QStringLiteral("Type") || header == QStringLiteral("Date Modified"))
            << header.toStdString();
    }
    QStringList buttons;
    for (const QPushButton* button : dialog->findChildren<QPushButton*>()) {
        buttons << button->text();
    }
    EXPECT_TRUE(buttons.contains(QStringLiteral("&Simpan"))) << buttons.join(u'|').toStdString();
    // Names the English word that must be gone; the Malay wording of that button is left open.
    EXPECT_FALSE(buttons.contains(QStringLiteral("Cancel"))) << buttons.join(u'|').toStdString();
}

TEST_F(Window, UnwritablePathGivesABoxAndNoSavedStatus) {
    read();
    const QString before = status();
    // The folder does not exist, so the file cannot be created, whatever rights the user running
    // the test has.
    const QString path = temp.filePath(QStringLiteral("no-such-folder/photo.jpg"));
    prompts->answers.emplace_back([path] { return path; });
    button(QStringLiteral("Save Photo..."))->click();
    ASSERT_EQ(prompts->boxes.size(), 1U);
    EXPECT_EQ(prompts->boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(prompts->boxes[0].title, QStringLiteral("Save Photo"));
    EXPECT_TRUE(prompts->boxes[0].text.contains(path)) << prompts->boxes[0].text.toStdString();
    EXPECT_EQ(status(), before);
    EXPECT_FALSE(QFile::exists(path));
}

// The photo is taken when the dialog has been answered, not when it was opened. A read that ends
// in between therefore replaces what is saved, or leaves nothing to save, in which case no file
// may appear with the earlier card's photo.
TEST_F(Window, ReadFinishingDuringTheSaveDialogDecidesWhatIsSaved) {
    with_image_plugins();
    struct Case {
        const char* what;
        sim::Bytes new_photo;
    };
    const QByteArray other = jpeg_of_size(60, 80);
    const Case cases[] = {
        {"the new card has a photo", {other.begin(), other.end()}},
        {"the new card has none", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use_profile(sim::demo_profile());
        read();  // the demo card, with its photo
        // Starts each round with no boxes, so that the count below belongs to this round.
        prompts->boxes.clear();
        sim::Profile next = sim::demo_profile();
        next.photo = c.new_photo;
        // A path of its own for each row: with a shared one, the file saved in the first row would
        // still be there when the second asks that none exists.
        const QString path = temp.filePath(QString::fromLatin1(c.what) + QStringLiteral(".jpg"));
        // Runs inside the click on "Save Photo...", in place of the dialog. The references it
        // holds stay valid because the click is finished before this round of the loop ends.
        prompts->answers.emplace_back([&] {
            // While the dialog is open, a read of the next card completes.
            use_profile(next);
            read();
            return path;
        });
        button(QStringLiteral("Save Photo..."))->click();
        if (c.new_photo.empty()) {
            ASSERT_EQ(prompts->boxes.size(), 1U);
            EXPECT_EQ(prompts->boxes[0].title, QStringLiteral("Save Photo"));
            EXPECT_EQ(prompts->boxes[0].text,
                      QStringLiteral("No JPEG photo was read from the card."));
            EXPECT_FALSE(QFile::exists(path));
        } else {
            EXPECT_TRUE(prompts->boxes.empty());
            EXPECT_EQ(file_bytes(path), chars_of(c.new_photo));
        }
    }
}

// ---- The program ---------------------------------------------------------------------------

TEST_F(Window, IconIsTakenFromTheWorkingFolderWhenThere) {
    with_image_plugins();
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(temp.path()));
    make_window();
    EXPECT_TRUE(root->windowIcon().isNull());

    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::darkGreen);
    ASSERT_TRUE(icon.save(QStringLiteral("Vexo_Small.ico"), "ICO"));
    make_window();
    EXPECT_FALSE(root->windowIcon().isNull());

    // A file that is no icon at all is ignored just as silently.
    QFile junk(QStringLiteral("Vexo_Small.ico"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write("not an icon");
    junk.close();
    make_window();
    EXPECT_TRUE(root->windowIcon().isNull());
    // The working folder belongs to the whole process, and the temporary one is deleted after this
    // test; those that follow must not be left in it.
    QDir::setCurrent(previous);
}

// Without a display Qt ends the process with an abort. The program has to notice the trouble
// first, print a hint and exit with status 1. The rows tell apart what the user can do: install a
// package, or start the program where there is a display.
TEST(Startup, WithoutADisplayThePogramHintsAndExitsInsteadOfAborting) {
    using tavrin::ToolkitTrouble;
    struct Case {
        std::vector<std::string> env;
        ToolkitTrouble trouble;
        const char* says;
    };
    // The desktop plugin is installed here (script/bootstrap's Qt packages): only a platform that
    // is not is a package to install; otherwise it is the display that is missing.
    const Case cases[] = {
        {{"QT_QPA_PLATFORM=no-such-platform"}, ToolkitTrouble::NotInstalled, "apt-get install"},
        {{"QT_QPA_PLATFORM=xcb", "DISPLAY=:97"}, ToolkitTrouble::NoDisplay, "No display found."},
        {{"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="},
         ToolkitTrouble::NoDisplay,
         "No display found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.front());
        testing_support::RunOptions options;
        options.extra_env = c.env;
        const auto result = testing_support::run_program({TAVRIN}, options);
        EXPECT_EQ(result.exit_status, 1) << result.err;
        // The whole output is compared, so nothing else may be printed. It goes to a pipe here,
        // and the request to press Enter that a terminal gets is absent.
        EXPECT_EQ(result.out, tavrin::toolkit_hint(pcsc::Platform::Linux, c.trouble) + "\n");
        EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;
    }
    // Where just the display is missing, advice to install a package would send the user the wrong
    // way.
    EXPECT_EQ(
        tavrin::toolkit_hint(pcsc::Platform::Linux, ToolkitTrouble::NoDisplay).find("apt-get"),
        std::string::npos);
}

TEST(Startup, OnATerminalTheHintWaitsForEnter) {
    int master = -1;
    // A pseudo-terminal gives the child a terminal for its input and output, which is what makes
    // it wait for Enter. The test holds the other end, reads what is printed there and types into
    // it.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    // The child does nothing but set the variable and become the program. Should that fail it
    // leaves through _exit(), which runs none of the handlers inherited from the test process.
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "no-such-platform", 1);
        execl(TAVRIN.c_str(), TAVRIN.c_str(), nullptr);
        _exit(127);
    }
    std::string seen;
    char buffer[512];
    // A terminal hands the output over in pieces of any length, so they are collected until the
    // prompt is complete. When the child ends without it, read() returns 0 or an error and the
    // loop stops; the check below then shows what was seen.
    while (!seen.ends_with("Press Enter to exit...")) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(seen.ends_with("Press Enter to exit...")) << seen;
    int status = 0;
    // With WNOHANG the call does not wait, and 0 means that the child is still running. The line
    // break sent next is the Enter it waits for, and the second waitpid() then collects its exit
    // status.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);  // still waiting
    ASSERT_EQ(write(master, "\n", 1), 1);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    close(master);
}

// The variable is set to "1" only when it is missing. A value that is there stays, the empty one
// included: set but empty is still the user's choice.
TEST(Startup, DeprecationSilencerLeavesAGivenValueAlone) {
    struct Case {
        std::optional<const char*> before;
        const char* after;
    };
    const Case cases[] = {{std::nullopt, "1"}, {"0", "0"}, {"", ""}};
    for (const Case& c : cases) {
        if (c.before) {
            setenv("TK_SILENCE_DEPRECATION", *c.before, 1);
        } else {
            unsetenv("TK_SILENCE_DEPRECATION");
        }
        tavrin::silence_deprecation();
        const char* value = std::getenv("TK_SILENCE_DEPRECATION");
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, c.after);
    }
    // The environment belongs to the whole process, and programs started by later tests would
    // inherit the value.
    unsetenv("TK_SILENCE_DEPRECATION");
}

// For tests that start a program of its own: they need the service and the card, but no window in
// this process.
class Program : public sim::StackTest {};

TEST_F(Program, ClosingTheWindowDuringAReadEndsTheProgramAtOnce) {
    testing_support::RunOptions options;
    options.extra_env = {"QT_QPA_PLATFORM=offscreen"};
    // A window that does not close would keep the child running for good, so the limit turns that
    // into a failure. The probe's output names the status at the time of closing, which shows that
    // a read was really under way.
    options.timeout = std::chrono::seconds(20);
    const auto result = testing_support::run_program({CLOSE_PROBE}, options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "closed while: " + READING.toStdString() + "\n");
}

// A card that stops answering holds the read forever: closing the window must not wait for it.
TEST_F(Program, ClosingTheWindowWhileACardHangsEndsTheProgram) {
    sim::Faults mute;
    // The card answers nothing from the first command on.
    mute.mute_after = 0;
    stack().card(0).set_faults(mute);
    testing_support::RunOptions options;
    options.extra_env = {"QT_QPA_PLATFORM=offscreen"};
    options.timeout = std::chrono::seconds(20);
    // Closed once the read has had time to reach the card and wait on it.
    const auto result = testing_support::run_program({CLOSE_PROBE, "500"}, options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "closed while: " + READING.toStdString() + "\n");
    // The read did reach the card, which never answered it.
    EXPECT_FALSE(stack().card(0).log().empty());
    // Pulling the card frees the reader that pcscd is still waiting on.
    stack().card(0).pull();
}

// A frozen pcscd holds every PC/SC call made to it, and nothing can cancel them: the window goes
// on painting and closes all the same.
TEST_F(Program, WindowPaintsAndClosesWhilePcscdIsFrozen) {
    testing_support::RunOptions options;
    options.extra_env = {"QT_QPA_PLATFORM=offscreen"};
    options.timeout = std::chrono::seconds(20);
    // Frozen just before the child starts and thawed as soon as it has ended, ahead of the checks,
    // so that a failing one cannot leave the service frozen for the clean-up.
    stack().freeze_pcscd();
    const auto result = testing_support::run_program({PAUSED_SERVICE_PROBE}, options);
    stack().thaw_pcscd();
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // Neither the first listing nor the one of the Refresh click came back.
    EXPECT_EQ(result.out, "painted 980x720 while: Insert a MyKad and click Read MyKad.\n");
}

TEST(Options, UnknownWordsGetTheUsageAndStatus2) {
    // The word that is not understood stands last in each row, which lets the loop build the
    // expected message from back(). The second row shows that a valid option before it does not
    // save the command line, and that even --help is answered as an unknown word.
    const std::vector<std::vector<std::string>> command_lines = {
        {TAVRIN, "--help"},
        {TAVRIN, "--auto-read", "--bogus"},
        {TAVRIN, "card.json"},
    };
    for (const auto& command_line : command_lines) {
        SCOPED_TRACE(command_line.back());
        testing_support::RunOptions options;
        options.extra_env = {"QT_QPA_PLATFORM=offscreen"};
        const auto result = testing_support::run_program(command_line, options);
        EXPECT_EQ(result.exit_status, 2);
        // The usage goes to the error stream, so a script that reads the output gets nothing from
        // a mistaken call.
        EXPECT_EQ(result.out, "");
        // After whatever Qt itself says about the environment.
        const std::string usage = std::string(tavrin::USAGE) +
                                  "tavrin: error: unrecognized arguments: " + command_line.back() +
                                  "\n";
        EXPECT_TRUE(result.err.ends_with(usage)) << result.err;
    }
}

}  // namespace
