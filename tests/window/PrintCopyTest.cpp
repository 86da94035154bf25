// "Print Copy...": the page (through QPdfWriter, read back with poppler's tools), the button and
// Ctrl+P in the window against a private pcscd with our virtual MyKad, and the real dialogs under
// Xvfb (PrintDialog.*, run by window_print_dialog_check).

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>

#include "card/Fields.h"
#include "sim/Profile.h"
#include "sim/TestStack.h"
#include "tests/support/Subprocess.h"
#include "tests/window/ScriptedPrintPrompts.h"
#include "tests/window/ScriptedPrompts.h"
#include "window/PrintChoiceDialog.h"
#include "window/PrintCopy.h"
#include "window/Tavrin.h"
#include "window/WindowLanguage.h"

namespace {

using tavrin::Language;
using tavrin::PrintChoice;
using window_test::ScriptedPrintPrompts;
using window_test::ScriptedPrompts;

// An upper bound rather than a delay: the waits that use it return as soon as their condition
// holds.
constexpr int READ_TIMEOUT_MS = 15000;

// One application for the program, on the platform the test's environment names (offscreen, or
// xcb under Xvfb), with settings in Qt's test folder rather than the user's.
void ensure_application() {
    // The QApplication constructor sets qApp, so later tests reuse the first instance; Qt allows
    // only one at a time.
    if (qApp != nullptr) {
        return;
    }
    // Comes before any settings are opened here; forget_settings() checks that it took effect.
    QStandardPaths::setTestModeEnabled(true);
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so neither may
    // be a local that goes away.
    static int argc = 1;
    static char name[] = "window_print_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

void forget_settings() {
    QSettings settings(QStringLiteral("tavrin"), QStringLiteral("tavrin"));
    // Checked before clear(): the assertion returns from this function when the path is not the
    // test one, so the user's own settings are left as they are.
    ASSERT_TRUE(settings.fileName().contains(QStringLiteral("qttest"))) << settings.fileName().toStdString();
    settings.clear();
}

// ---- Reading the PDF back ------------------------------------------------------------------

std::string run_tool(const std::vector<std::string>& argv) {
    // A tool that fails is recorded without ending the test, and the caller gets whatever was
    // printed, perhaps nothing.
    const auto result = testing_support::run_program(argv);
    EXPECT_EQ(result.exit_status, 0) << argv[0] << ": " << result.err;
    return result.out;
}

/// The text of the PDF, its ligatures ("fi" drawn as one glyph) spelt out again.
QString pdf_text(const QString& path) {
    // The "-" sends the text to standard output, where run_tool picks it up. Form KC also turns a
    // no-break space into a plain one, so searches can use ordinary text.
    return QString::fromStdString(run_tool({"/usr/bin/pdftotext", path.toStdString(), "-"}))
        .normalized(QString::NormalizationForm_KC);
}

QString pdf_info(const QString& path) {
    return QString::fromStdString(run_tool({"/usr/bin/pdfinfo", path.toStdString()}));
}

/// The first page as a picture at `dpi`.
QImage pdf_page(const QString& path, int dpi) {
    // pdftoppm appends the extension itself, and -singlefile leaves out the page number:
    // "copy.pdf" becomes "copy.pdf.page.png".
    const QString prefix = path + QStringLiteral(".page");
    run_tool({"/usr/bin/pdftoppm", "-r", std::to_string(dpi), "-png", "-singlefile",
              path.toStdString(), prefix.toStdString()});
    // A missing or unreadable file gives a null image, which the caller has to check for.
    return QImage(prefix + QStringLiteral(".png"));
}

/// One page of 210 by 297 mm (595.276 by 841.89 points), to the point: a printer's PDF rounds.
void expect_one_a4_page(const QString& path) {
    const QString info = pdf_info(path);
    // The line end after the 1 keeps a count such as 10 or 12 from passing as one page.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))))
        << info.toStdString();
    const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"))
                          .match(info);
    // Without a match both captures would be empty and read as 0, which would hide the real cause
    // behind two wrong sizes.
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    EXPECT_NEAR(size.captured(1).toDouble(), 595.276, 0.5) << info.toStdString();
    EXPECT_NEAR(size.captured(2).toDouble(), 841.89, 0.5) << info.toStdString();
}

/// The time as the page writes it, to the second.
QString shown_time(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

/// Every field's value as a text found nowhere else, with markup in it that must stay literal.
QStringList marked_values() {
    QStringList values;
    // The values follow the table's order, so index i belongs to field i. For the key "name" the
    // value is "<b>name</b>", and the tags on both sides keep one key from being found inside a
    // longer one.
    for (const auto& field : mykad::FIELD_TABLE) {
        values.append(QStringLiteral("<b>%1</b>").arg(QLatin1String(field.key)));
    }
    return values;
}

PrintChoice choice_without(const std::set<std::string>& unticked, QString purpose = {}) {
    PrintChoice choice;
    for (std::size_t i = 0; i < mykad::FIELD_COUNT; ++i) {
        // Fields are ticked unless named, and a name that matches no key has no effect.
        choice.ticked[i] = !unticked.contains(mykad::FIELD_TABLE[i].key);
    }
    choice.purpose = std::move(purpose);
    return choice;
}

QByteArray jpeg_of(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // High quality keeps the flat colours near the originals, since the photo test compares them
    // after this encoding and the page's rendering.
    EXPECT_TRUE(image.save(&buffer, "JPEG", 95));
    return bytes;
}

// Makes pages directly and writes them to a temporary folder, with no window, card or reader, so
// these tests depend on the page code and the PDF tools alone.
class CopyPdf : public ::testing::Test {
  protected:
    void SetUp() override { ensure_application(); }

    QString write(const tavrin::CopyPage& page, const QString& name) {
        const QString path = temp.filePath(name);
        // The result holds a text only on failure. The path is returned either way, so a failed
        // write also shows up in whatever reads the file next.
        const auto failure = tavrin::write_copy_pdf(path, page);
        EXPECT_FALSE(failure) << failure.value_or(QString()).toStdString();
        return path;
    }

    QTemporaryDir temp;
    // The two times differ, so a page that showed one of them twice would fail. The single digits
    // in 09:08:07 also check the zero padding.
    const QDateTime read_at{QDate(2026, 3, 4), QTime(9, 8, 7)};
    const QDateTime printed_at{QDate(2026, 3, 4), QTime(9, 15, 42)};
};

// Each case looks for every field, expecting it exactly when it is ticked, then for the mark, both
// times, the workstation and the case's own words. The lists of absent words catch labels that
// stay behind without their value, or that were left in the other language.
TEST_F(CopyPdf, HoldsTheTickedFieldsAloneTheMarkTheTimesAndWhereItWasMade) {
    struct Case {
        const char* what;
        Language language;
        std::set<std::string> unticked;
        QString purpose;
        QStringList words;      // on the page
        QStringList not_words;  // nowhere on it
    };
    const Case cases[] = {
        {"everything, in English", Language::English, {}, {},
         {QStringLiteral("Name"), QStringLiteral("Card read: "), QStringLiteral("Printed: "),
          QStringLiteral("Workstation: "), QStringLiteral("Program: Tavrin ")},
         {QStringLiteral("For the purpose of")}},
        {"what a bank needs, with its purpose", Language::English,
         {"gender", "race", "religion", "socso", "locality", "old_ic", "birth_place"},
         QStringLiteral("Opening a savings account"),
         {QStringLiteral("For the purpose of: Opening a savings account")},
         {QStringLiteral("Religion"), QStringLiteral("Race")}},
        {"in Malay, with its purpose", Language::Malay, {"religion"},
         QStringLiteral("Pembukaan akaun simpanan"),
         {QStringLiteral("Nama"), QStringLiteral("Kad dibaca: "), QStringLiteral("Dicetak: "),
          QStringLiteral("Stesen kerja: "),
          QStringLiteral("Untuk tujuan: Pembukaan akaun simpanan")},
         {QStringLiteral("Card read"), QStringLiteral("Printed"), QStringLiteral("Agama")}},
        {"no field at all", Language::English,
         [] {
             // Collected from the table rather than written out, so this case still unticks
             // everything when a field is added.
             std::set<std::string> all;
             for (const auto& field : mykad::FIELD_TABLE) {
                 all.insert(field.key);
             }
             return all;
         }(),
         {},
         {QStringLiteral("No field was chosen for this copy.")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In force from before the page is made until after it is written, so both steps run in
        // the case's language.
        tavrin::WindowTranslation translation(c.language);
        // Stops here when the language did not take effect, rather than failing later on every
        // translated word.
        ASSERT_EQ(translation.language(), c.language);
        const QStringList values = marked_values();
        // The empty second argument means no photo: this test is about the text alone.
        const tavrin::CopyPage page = tavrin::make_copy_page(
            values, {}, choice_without(c.unticked, c.purpose), read_at, printed_at);
        const QString text = pdf_text(write(page, QString::fromLatin1(c.what) + ".pdf"));
        for (std::size_t i = 0; i < mykad::FIELD_COUNT; ++i) {
            // Presence has to equal being ticked: in the Malay case "<b>religion</b>" must be
            // absent and every other value present. Finding the tags as text also shows that they
            // were not taken as markup.
            EXPECT_EQ(text.contains(values[static_cast<qsizetype>(i)]),
                      !c.unticked.contains(mykad::FIELD_TABLE[i].key))
                << mykad::FIELD_TABLE[i].key << "\n" << text.toStdString();
        }
        EXPECT_TRUE(text.contains(tavrin::COPY_MARK)) << text.toStdString();
        EXPECT_TRUE(text.contains(shown_time(read_at))) << text.toStdString();
        EXPECT_TRUE(text.contains(shown_time(printed_at))) << text.toStdString();
        EXPECT_TRUE(text.contains(page.workstation)) << text.toStdString();
        for (const QString& word : c.words) {
            EXPECT_TRUE(text.contains(word)) << word.toStdString() << "\n" << text.toStdString();
        }
        for (const QString& word : c.not_words) {
            EXPECT_FALSE(text.contains(word)) << word.toStdString() << "\n" << text.toStdString();
        }
    }
}

// Paints a picture with a different colour in each quarter, prints it, turns the page back into
// dots and checks the colours at known places. A photo that is mirrored, turned, moved or scaled
// wrongly puts a wrong colour under at least one point.
TEST_F(CopyPdf, ShowsThePhotoInItsPlace) {
    // The card's 240 by 320 picture in four colours, a quarter each.
    QImage photo(240, 320, QImage::Format_RGB32);
    const QColor quarters[2][2] = {{QColor(200, 30, 30), QColor(30, 160, 40)},
                                   {QColor(40, 60, 200), QColor(230, 200, 40)}};
    QPainter painter(&photo);
    // Each quarter is 120 by 160, so the one at row 1, column 1 starts at (120, 160).
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            painter.fillRect(column * 120, row * 160, 120, 160, quarters[row][column]);
        }
    }
    // Painting has to be finished before the image is encoded below.
    painter.end();
    const tavrin::CopyPage page =
        tavrin::make_copy_page(marked_values(), jpeg_of(photo), {}, read_at, printed_at);
    const QString path = write(page, QStringLiteral("photo.pdf"));

    constexpr int DPI = 100;
    const QImage sheet = pdf_page(path, DPI);
    ASSERT_FALSE(sheet.isNull());
    // Turns millimetres on the page into dots of the picture: 210 mm at 100 dpi is 826.8, rounded
    // to 827.
    const auto dots = [](double mm) { return qRound(mm * DPI / 25.4); };
    // One dot of slack, because the renderer may round a partial dot either way.
    EXPECT_NEAR(sheet.width(), tavrin::PAGE_MM.width() * DPI / 25.4, 1);
    EXPECT_NEAR(sheet.height(), tavrin::PAGE_MM.height() * DPI / 25.4, 1);
    const QRectF& area = tavrin::PHOTO_MM;
    // JPEG and rendering shift colours a little, so each channel may be off by up to 39. Any two
    // of the four colours differ by at least 160 in some channel, so they cannot be confused.
    const auto near = [](QColor seen, QColor expected) {
        return std::abs(seen.red() - expected.red()) < 40 &&
               std::abs(seen.green() - expected.green()) < 40 &&
               std::abs(seen.blue() - expected.blue()) < 40;
    };
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            // A point well inside each quarter, and a second near its outer corner.
            for (const double inset : {0.25, 0.06}) {
                // Insets count from the outer edge: 0.06 gives 6 % of the width in the left column
                // and 94 % in the right one. The points near the corners notice a photo that is
                // too small or shifted, which the inner ones could miss.
                const double fx = column == 0 ? inset : 1 - inset;
                const double fy = row == 0 ? inset : 1 - inset;
                const QPoint at(dots(area.left() + fx * area.width()),
                                dots(area.top() + fy * area.height()));
                const QColor seen = sheet.pixelColor(at);
                EXPECT_TRUE(near(seen, quarters[row][column]))
                    << row << "," << column << " at " << inset << ": " << seen.name().toStdString();
            }
        }
    }
    // Beside the photo the sheet is bare.
    const QColor beside = sheet.pixelColor(dots(area.left() / 2), dots(area.center().y()));
    // Compared exactly, without the tolerance used above, since nothing should be drawn here at
    // all.
    EXPECT_EQ(beside, QColor(Qt::white)) << beside.name().toStdString();
}

TEST_F(CopyPdf, TheLongestCardStillFitsOneA4Page) {
    QStringList values;
    for (const auto& field : mykad::FIELD_TABLE) {
        // A field cut from a fixed slice is filled to its full length. One without a slice, or
        // whose slice runs to the end of the file, has no such limit and gets 40 characters.
        const int length = field.slice && field.slice->length != mykad::REST_OF_FILE
                               ? static_cast<int>(field.slice->length)
                               : 40;
        // W, like the M of the purpose below, is among the widest letters of a proportional font,
        // so real text of the same length takes less room.
        values.append(QString(length, QLatin1Char('W')));
    }
    // Labels differ in length between the languages, so the fit is checked in both.
    for (const Language language : {Language::English, Language::Malay}) {
        tavrin::WindowTranslation translation(language);
        const tavrin::CopyPage page = tavrin::make_copy_page(
            values, {}, choice_without({}, QString(tavrin::PURPOSE_LIMIT, QLatin1Char('M'))),
            read_at, printed_at);
        // The language's number in the name keeps the second file from replacing the first.
        const QString path = write(page, QStringLiteral("longest-%1.pdf").arg(int(language)));
        expect_one_a4_page(path);
        // The last line of the page is still on it.
        EXPECT_TRUE(pdf_text(path).contains(page.program));
    }
}

// ---- The window ----------------------------------------------------------------------------

/// The window on its own top-level widget with the demo card in reader 0, its boxes and
/// printing dialogs answered by scripts.
class PrintWindow : public sim::StackTest {
  protected:
    // Remembered ticks from an earlier test would change what the dialog offers first, so the
    // settings are cleared before a window is made.
    void SetUpWithStack() override {
        ensure_application();
        forget_settings();
    }

    void TearDown() override {
        // The window object was built on root's widget, so it goes first. The scripts were handed
        // over to it, so `prompts` and `print_prompts` must not be used after this.
        ui.reset();
        root.reset();
    }

    void make_window(tavrin::WindowOptions options = {}) {
        root = std::make_unique<QWidget>();
        auto scripted = std::make_unique<ScriptedPrompts>();
        // Taken before the move: the window then owns the script, while the test goes on setting
        // answers and reading records through this pointer.
        prompts = scripted.get();
        ui = std::make_unique<tavrin::TavrinUI>(root.get(), std::move(scripted), options);
        auto print_scripted = std::make_unique<ScriptedPrintPrompts>();
        print_prompts = print_scripted.get();
        // Replaces the real print dialogs before anything can open one, which would leave the test
        // waiting for a user.
        ui->copy_printer().use_prompts(std::move(print_scripted));
        root->show();
        // The reader turns up some time after construction, and qWaitFor keeps the event loop
        // running meanwhile. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ui->controller().reader().isEmpty(); },
                                    READ_TIMEOUT_MS));
    }

    // Compares the text without its mnemonic mark, so "Read &MyKad" is found as "Read MyKad". The
    // names asked for are English, so a button has to be looked up before the language is
    // switched.
    QPushButton* button(const QString& text) const {
        for (QPushButton* candidate : root->findChildren<QPushButton*>()) {
            if (QString(candidate->text()).remove(QLatin1Char('&')) == text) {
                return candidate;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    QPushButton* print_button() const { return button(QStringLiteral("Print Copy...")); }

    void read() {
        button(QStringLiteral("Read MyKad"))->click();
        // Reading also ends when it fails, so the record is checked separately afterwards.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ui->controller().reading(); }, READ_TIMEOUT_MS));
        ASSERT_TRUE(ui->controller().record());
    }

    /// Ctrl+P, as the key would trigger it: the offscreen platform activates no window, and Qt
    /// hands keys to no shortcut outside the active one.
    void press_ctrl_p() {
        for (QShortcut* shortcut : root->findChildren<QShortcut*>()) {
            if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_P)) {
                // Emitting the signal goes around Qt's own matching of context and focus, so the
                // context is checked here instead.
                EXPECT_EQ(shortcut->context(), Qt::WindowShortcut);
                // The signal reaches the handler whatever the button's state, so the tests can
                // show that the handler itself does nothing when there is no record.
                emit shortcut->activated();
                return;
            }
        }
        ADD_FAILURE() << "no Ctrl+P";
    }

    QString demo(const char* key) const {
        // The expected values come from the sim's demo profile, so the tests do not repeat the
        // card's data.
        return QString::fromStdString(sim::demo_profile().field(key));
    }

    std::unique_ptr<QWidget> root;
    std::unique_ptr<tavrin::TavrinUI> ui;
    ScriptedPrompts* prompts = nullptr;
    ScriptedPrintPrompts* print_prompts = nullptr;
    QTemporaryDir temp;
};

/// The mnemonic letters of the window's labels and buttons.
std::vector<QChar> mnemonics(QWidget* root) {
    std::vector<QChar> letters;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
        } else if (auto* push = qobject_cast<QPushButton*>(widget)) {
            text = push->text();
        }
        // Takes the letter after the first mark, in upper case so that "&p" and "&P" count as the
        // same key: "Read &MyKad" gives M. Other widgets leave the text empty and add nothing.
        const qsizetype mark = text.indexOf(QLatin1Char('&'));
        if (mark >= 0 && mark + 1 < text.size()) {
            letters.push_back(text[mark + 1].toUpper());
        }
    }
    return letters;
}

TEST_F(PrintWindow, TheFourthButtonOfTheRowHasAMnemonicOfItsOwnInEitherLanguage) {
    make_window();
    QPushButton* print = print_button();
    ASSERT_NE(print, nullptr);
    QStringList row;
    QLayout* line = print->parentWidget()->layout();
    // The layout's own order is the order on screen, which a search through the children would not
    // promise. Items that are not buttons, such as spacers, fail the cast and are left out.
    for (int i = 0; i < line->count(); ++i) {
        if (auto* pushed = qobject_cast<QPushButton*>(line->itemAt(i)->widget())) {
            row.append(pushed->text());
        }
    }
    EXPECT_EQ(row, (QStringList{QStringLiteral("&Refresh"), QStringLiteral("Read &MyKad"),
                                QStringLiteral("&Save Photo..."), QStringLiteral("&Print Copy...")}));

    const std::map<Language, QString> texts{{Language::English, QStringLiteral("&Print Copy...")},
                                            {Language::Malay, QStringLiteral("&Cetak Salinan...")}};
    tavrin::WindowTranslation translation;
    for (const auto& [language, text] : texts) {
        ASSERT_TRUE(translation.use(language));
        // Delivers the language-change events still queued, so the widgets have taken their new
        // texts before these are read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        EXPECT_EQ(print->text(), text);
        std::vector<QChar> letters = mnemonics(root.get());
        // Sorted, equal letters stand side by side, so one pass finds a repeat: C, M, C becomes C,
        // C, M.
        std::sort(letters.begin(), letters.end());
        EXPECT_EQ(std::adjacent_find(letters.begin(), letters.end()), letters.end())
            << QString(letters.data(), static_cast<qsizetype>(letters.size())).toStdString();
    }
}

// Follows one copy from the shortcut to the finished PDF, then opens the choice again to see what
// was kept. Answers are queued before each key press, because the results are checked as soon as
// press_ctrl_p() returns.
TEST_F(PrintWindow, CtrlPPrintsTheTickedFieldsAndTheTicksAreRemembered) {
    make_window();
    // Nothing to print before a card is read: the button is off and Ctrl+P asks nothing.
    EXPECT_FALSE(print_button()->isEnabled());
    press_ctrl_p();
    EXPECT_TRUE(print_prompts->choices_shown.empty());

    read();
    EXPECT_TRUE(print_button()->isEnabled());
    const QString pdf = temp.filePath(QStringLiteral("copy.pdf"));
    print_prompts->choice_answers.emplace_back([](PrintChoice choice) {
        choice.ticked[3] = false;   // nric
        choice.ticked[13] = false;  // address1
        choice.purpose = QStringLiteral("Opening an account");
        return choice;
    });
    print_prompts->printer_answers.emplace_back([&](QPrinter& printer) {
        // Checks that A4 was set before the printer dialog is shown, not only after it.
        EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A4);
        printer.setOutputFileName(pdf);  // what the dialog's "Print to File (PDF)" does
        // True stands for accepting the dialog, so the copy goes to the file named above.
        return true;
    });
    press_ctrl_p();
    ASSERT_EQ(print_prompts->choices_shown.size(), 1U);
    for (const bool ticked : print_prompts->choices_shown[0].ticked) {
        EXPECT_TRUE(ticked);  // all at first
    }
    ASSERT_EQ(print_prompts->printer_dialogs, 1);
    // No message box, so the window reported no trouble with the printing.
    EXPECT_TRUE(prompts->boxes.empty());

    expect_one_a4_page(pdf);
    const QString text = pdf_text(pdf);
    // Ties the bare numbers 3 and 13 to the fields they stand for: if the table's order changes,
    // the test stops here instead of checking the wrong fields.
    ASSERT_EQ(std::string(mykad::FIELD_TABLE[3].key), "nric");
    ASSERT_EQ(std::string(mykad::FIELD_TABLE[13].key), "address1");
    // Two fields left ticked must be on the page and the two unticked ones must not, which shows
    // that the choice reached the page rather than just the dialog.
    EXPECT_TRUE(text.contains(demo("name"))) << text.toStdString();
    EXPECT_TRUE(text.contains(demo("city"))) << text.toStdString();
    EXPECT_FALSE(text.contains(demo("nric"))) << text.toStdString();
    EXPECT_FALSE(text.contains(demo("address1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("For the purpose of: Opening an account")));
    EXPECT_TRUE(text.contains(tavrin::COPY_MARK));

    // The next copy starts from the same ticks, with no purpose: that was the last copy's alone.
    print_prompts->choice_answers.emplace_back([](const PrintChoice&) { return std::nullopt; });
    press_ctrl_p();
    ASSERT_EQ(print_prompts->choices_shown.size(), 2U);
    const PrintChoice& again = print_prompts->choices_shown[1];
    for (std::size_t i = 0; i < mykad::FIELD_COUNT; ++i) {
        // Only 3 and 13 stay unticked, the two taken off in the first round.
        EXPECT_EQ(again.ticked[i], i != 3 && i != 13) << mykad::FIELD_TABLE[i].key;
    }
    EXPECT_TRUE(again.purpose.isEmpty());
    EXPECT_EQ(print_prompts->printer_dialogs, 1);  // cancelled: no printer asked for
}

TEST_F(PrintWindow, ARecordClearedOnRemovalCannotBePrinted) {
    // Clear makes the window drop the record once the card is gone, and this test depends on that.
    make_window({.on_remove = tavrin::OnRemove::Clear});
    read();
    ASSERT_TRUE(print_button()->isEnabled());
    stack().card(0).pull();
    // The removal is noticed in the background, so the test waits for its effect before looking at
    // the button.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ui->controller().record(); }, READ_TIMEOUT_MS));
    EXPECT_FALSE(print_button()->isEnabled());
    press_ctrl_p();
    // click() does nothing on a disabled button, while the shortcut above reaches its handler;
    // both ways in have to stay quiet.
    print_button()->click();
    EXPECT_TRUE(print_prompts->choices_shown.empty());

    // Taken out while the clerk ticks the fields: no printer is asked for, and a box says why.
    stack().card(0).insert(sim::demo_profile());
    read();
    print_prompts->choice_answers.emplace_back([&](PrintChoice choice) {
        stack().card(0).pull();
        // Waiting inside the answer runs the event loop as an open dialog would, so the removal
        // reaches the window before the choice is returned.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !ui->controller().record(); }, READ_TIMEOUT_MS));
        // The choice is still accepted, so the record has to be checked again after the dialog,
        // not just before it.
        return choice;
    });
    print_button()->click();
    EXPECT_EQ(print_prompts->choices_shown.size(), 1U);
    EXPECT_EQ(print_prompts->printer_dialogs, 0);
    ASSERT_EQ(prompts->boxes.size(), 1U);
    EXPECT_EQ(prompts->boxes[0].text,
              QStringLiteral("The card's details are no longer shown, so nothing was printed."));
}

// ---- The real dialogs, under Xvfb ----------------------------------------------------------

/// Acts on each modal dialog as it opens, until `acts` are used up or time runs out.
class ModalScript : public QObject {
  public:
    using Act = std::function<void(QWidget* dialog)>;

    explicit ModalScript(std::deque<Act> acts) : acts_(std::move(acts)) {
        // A modal dialog holds up the test's own code but keeps the event loop running, so the
        // script has to act from a timer.
        connect(&timer_, &QTimer::timeout, this, &ModalScript::poll);
        timer_.start(50);
        // One limit of 20 seconds for the whole script, counted from its construction and not from
        // each dialog.
        deadline_.start();
    }

    bool done() const { return acts_.empty(); }

  private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (deadline_.hasExpired(20000)) {
            ADD_FAILURE() << "a dialog did not open";
            acts_.clear();
            if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                // Closing a dialog that is still open lets the blocked call return, so the test
                // ends with a failure instead of hanging.
                dialog->reject();
            }
        }
        // The timer fires every 50 ms, so the same dialog is met many times; comparing with last_
        // gives it one act only.
        if (acts_.empty() || modal == nullptr || modal == last_ || !modal->isVisible()) {
            return;
        }
        // The dialog is remembered and the act taken off the queue before it runs, because the act
        // may run events of its own and so enter poll() again.
        last_ = modal;
        auto act = std::move(acts_.front());
        acts_.pop_front();
        act(modal);
        if (acts_.empty()) {
            timer_.stop();
        }
    }

    std::deque<Act> acts_;
    QTimer timer_;
    QElapsedTimer deadline_;
    // A QPointer turns null when its dialog is destroyed, so a later dialog at the same address is
    // not mistaken for the old one.
    QPointer<QWidget> last_;
};

// A suite name of its own lets the tests that need a display be picked by filter.
class PrintDialog : public PrintWindow {};

TEST_F(PrintDialog, TheRealDialogsOpenInTheWindowsLanguageAndTheCopyIsCancelledInThePrinterDialog) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        GTEST_SKIP() << "needs a display: run under Xvfb with QT_QPA_PLATFORM=xcb";
    }
    make_window();
    // Puts the real dialogs in place of the script that make_window() installed, so
    // `print_prompts` is of no use from here on.
    ui->copy_printer().use_prompts(std::make_unique<tavrin::QtPrintPrompts>());
    read();
    QPushButton* print = print_button();  // found by its English text
    ASSERT_NE(print, nullptr);

    struct Case {
        Language language;
        QString choice_title;
        QString print_button;  // the printer dialog's, Qt's own text from our catalogue
    };
    const Case cases[] = {
        {Language::English, QStringLiteral("Print a copy"), QStringLiteral("&Print")},
        {Language::Malay, QStringLiteral("Cetak salinan"), QStringLiteral("&Cetak")},
    };
    tavrin::WindowTranslation translation;
    for (const Case& c : cases) {
        SCOPED_TRACE(tavrin::language_code(c.language).toStdString());
        ASSERT_TRUE(translation.use(c.language));
        QString choice_title;
        QStringList printer_buttons;
        int boxes_ticked = 0;
        // Has to exist before the click below, which does not return while a dialog is open. The
        // acts run in order, first for the choice of fields, then for the printer.
        ModalScript script({
            [&](QWidget* modal) {
                auto* choice = qobject_cast<tavrin::PrintChoiceDialog*>(modal);
                // A failed ASSERT leaves just this act; the dialog then stays open until the
                // script's time limit rejects it.
                ASSERT_NE(choice, nullptr) << modal->metaObject()->className();
                choice_title = choice->windowTitle();
                // Counted before the dialog is accepted, to show that each field starts out ticked
                // in both rounds.
                boxes_ticked = static_cast<int>(std::count_if(
                    choice->boxes.begin(), choice->boxes.end(),
                    [](const QCheckBox* box) { return box->isChecked(); }));
                choice->purpose->setText(QStringLiteral("Test"));
                choice->print_button->click();
            },
            [&](QWidget* modal) {
                auto* printer = qobject_cast<QPrintDialog*>(modal);
                ASSERT_NE(printer, nullptr) << modal->metaObject()->className();
                for (const QPushButton* button : printer->findChildren<QPushButton*>()) {
                    // The texts are copied out now because the dialog is closed below, before they
                    // are compared.
                    printer_buttons.append(button->text());
                }
                // Escape rejects the dialog, so nothing is sent to a printer.
                QTest::keyClick(printer, Qt::Key_Escape);
            },
        });
        // Returns after both dialogs have closed, so what the acts collected can be checked
        // directly.
        print->click();
        EXPECT_TRUE(script.done());
        EXPECT_EQ(choice_title, c.choice_title);
        EXPECT_EQ(boxes_ticked, static_cast<int>(mykad::FIELD_COUNT));
        EXPECT_TRUE(printer_buttons.contains(c.print_button)) << printer_buttons.join(u',').toStdString();
        // Cancelling in the printer dialog is not an error, so no box may appear.
        EXPECT_TRUE(prompts->boxes.empty());
        // No dialog may be left open, or the next round's script would act on it.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(print->isEnabled());
    }
}

}  // namespace
