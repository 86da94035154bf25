#pragma once
// The window program: one window in which a clerk picks a reader, reads the MyKad in it on a
// background thread, sees its 21 fields and photo, and saves the photo as a JPEG file.
//
//   FIELDS                  the shown fields: label and record key, in display order
//   BG FG ENTRY_BG ...      the window's colours
//   TavrinUI                the window's widgets, showing what its ReadController says
//   run_window()            builds the window and runs the event loop until it is closed
//
// The program's entry (main.cpp) opens the toolkit and checks PC/SC first (Startup.h).

#include <QObject>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "card/mykad.h"
#include "window/CopyPrinter.h"
#include "window/DiagnoseDialog.h"
#include "window/Photo.h"
#include "window/Prompts.h"
#include "window/ReadController.h"
#include "window/WindowLanguage.h"
#include "window/WindowOptions.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tavrin {

/// One shown field: its label and the key of its value in MyKadData::as_dict().
struct Field {
    const char* label;  // English; translated in the context "Fields"
    const char* key;
};

/// The 21 fields in display order: the card module's field table, as the window shows it.
inline constexpr std::array<Field, mykad::FIELD_COUNT> FIELDS = [] {
    std::array<Field, mykad::FIELD_COUNT> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fields[i] = {mykad::FIELD_TABLE[i].label, mykad::FIELD_TABLE[i].key};
    }
    return fields;
}();

/// Window, frames and labels.
inline constexpr const char* BG = "#e8e8e8";
/// All text and the text cursor.
inline constexpr const char* FG = "#111111";
/// Read-only fields, the photo area and the drop-down list.
inline constexpr const char* ENTRY_BG = "#ffffff";
/// Buttons and the drop-down button.
inline constexpr const char* BUTTON_BG = "#dcdcdc";
/// A button or the drop-down button under the pointer or pressed.
inline constexpr const char* ACTIVE_BG = "#c8c8c8";

/// The colours of a look of the window.
struct Colours {
    const char* background;  // window, frames and labels
    const char* text;        // all text and the text cursor
    const char* entry;       // read-only fields, the photo area and the drop-down list
    const char* button;      // buttons and the drop-down button
    const char* active;      // a button or the drop-down button under the pointer or pressed
    const char* border;      // around buttons and the drop-down
    const char* highlight;   // the focus ring; null: the toolkit's own
};

/// The window's usual look.
inline constexpr Colours USUAL_COLOURS{BG, FG, ENTRY_BG, BUTTON_BG, ACTIVE_BG, "#a8a8a8", nullptr};

/// --high-contrast: white text on black everywhere (21:1), white borders, a yellow focus ring.
inline constexpr Colours HIGH_CONTRAST_COLOURS{"#000000", "#ffffff", "#000000", "#000000",
                                               "#1a1a1a", "#ffffff", "#ffff00"};

/// The colours of `contrast`.
constexpr const Colours& colours_of(Contrast contrast) {
    return contrast == Contrast::High ? HIGH_CONTRAST_COLOURS : USUAL_COLOURS;
}

/// Overrides for TavrinUI::frame.
struct FrameLook {
    enum class Border { Groove, None };
    Border border = Border::Groove;
    int padding = 8;  // between the border and what the frame holds, on every side
    Qt::Orientation stacking = Qt::Vertical;  // how the frame's box layout stacks its contents
};

/// Overrides for TavrinUI::label.
struct LabelLook {
    int padding_x = 0;
    int padding_y = 0;
};

/// The main window: builds its widgets on `root`, shows what its ReadController says, and hands
/// the clerk's clicks and keys to it. Boxes and the save dialog go through `prompts`.
class TavrinUI : public QObject {
    Q_OBJECT

  public:
    /// Builds the window on `root`; the reader list is filled once the event loop is idle.
    /// `image_support` is what the controller previews photos with.
    explicit TavrinUI(QWidget* root,
                      std::unique_ptr<Prompts> prompts = std::make_unique<QtPrompts>(),
                      WindowOptions options = {},
                      ImageSupportLoader image_support = load_jpeg_support);
    ~TavrinUI() override;
    TavrinUI(const TavrinUI&) = delete;
    TavrinUI& operator=(const TavrinUI&) = delete;

    /// What the window does; the window shows what it says.
    ReadController& controller() { return *controller_; }
    const ReadController& controller() const { return *controller_; }

    /// "Save Photo...": asks for a path and has the photo of the last card read written there.
    void save_photo();
    /// "Print Copy..." or Ctrl+P: the shown record on one page marked as a copy.
    CopyPrinter& copy_printer() { return *copy_printer_; }
    /// F1 or Ctrl+D: the diagnostics report in a box of its own (one at a time).
    void show_diagnostics();
    /// Shows `language` as the one chosen, without telling language_chosen().
    void show_language(Language language);
    /// Every text of the window again, in the language the application speaks now; done by
    /// itself when the window is told its language changed.
    void retranslate();

    QWidget* root;

  signals:
    /// The clerk picked `language` in the window.
    void language_chosen(tavrin::Language language);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    /// A text of the window as it is worded now: called again when the language changes.
    using Wording = std::function<QString()>;

    void build();
    QFrame* build_reader_box(QWidget* parent);
    QFrame* build_photo_box(QWidget* parent);
    QFrame* build_form_box(QWidget* parent);
    static QFrame* frame(QWidget* parent, FrameLook look = {});
    QLabel* label(QWidget* parent, Wording text, LabelLook look = {});
    /// A framed box named `name` with `title` above what it holds.
    QFrame* titled_box(QWidget* parent, const QString& name, Wording title);
    QPushButton* button(QWidget* parent, const char* source, const std::function<void()>& action);
    /// Runs `apply` now and again whenever the window is retranslated.
    void on_language(std::function<void()> apply);
    void connect_controller();

    void show_readers(const QStringList& names, const QString& chosen);
    void show_reader(const QString& name);
    void show_fields(const QStringList& values);
    void show_photo(const QPixmap& thumbnail);
    void show_photo_text(const QString& text);
    void describe_photo();

    std::unique_ptr<Prompts> prompts_;
    WindowOptions options_;
    std::unique_ptr<ReadController> controller_;
    std::unique_ptr<CopyPrinter> copy_printer_;
    QPushButton* print_button_ = nullptr;
    QComboBox* reader_option_ = nullptr;
    QComboBox* language_option_ = nullptr;
    QPushButton* read_button_ = nullptr;
    /// No list of readers has been shown yet.
    bool first_listing_ = true;
    /// The application's palette before this window put its high-contrast one in its place.
    std::optional<QPalette> palette_before_;
    QLabel* photo_label_ = nullptr;
    QLabel* status_label_ = nullptr;
    std::vector<QLineEdit*> entries_;
    QPointer<DiagnoseDialog> diagnose_dialog_;
    std::vector<std::function<void()>> retranslations_;
    /// The last widget of the keyboard's way through the window so far, while it is built.
    QWidget* tab_chain_end_ = nullptr;
    QSize photo_text_size_;
};

/// How long a closed window waits for its PC/SC threads to stop before the program ends anyway.
inline constexpr std::chrono::milliseconds CLOSE_BOUND{1000};

/// Creates the top-level window and TavrinUI on it, and runs the event loop until the window is
/// closed. Returns the event loop's exit status.
int run_window(WindowOptions options = {});

}  // namespace tavrin
