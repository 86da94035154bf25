#pragma once
// The window program: one window in which a clerk picks a reader, reads the MyKad in it on a
// background thread, sees its 21 fields and photo, and saves the photo as a JPEG file.
//
//   FIELDS                  the shown fields: label and record key, in display order
//   BG FG ENTRY_BG ...      the window's colours
//   TavrinUI                the window object: layout, reader list, read, display, save
//   main()                  builds the window and runs the event loop until it is closed
//
// The program's entry (main.cpp) opens the toolkit and checks PC/SC first (Startup.h).

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "card/mykad.h"
#include "window/DiagnoseDialog.h"
#include "window/ListingThread.h"
#include "window/Photo.h"
#include "window/Prompts.h"
#include "window/TextVar.h"
#include "window/WindowHints.h"
#include "window/WindowLanguage.h"
#include "window/WindowOptions.h"
#include "window/Workers.h"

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

/// Whether refresh_readers shows a box when it finds no readers.
enum class Warn { No, Yes };

/// Overrides for TavrinUI::_frame.
struct FrameLook {
    enum class Border { Groove, None };
    Border border = Border::Groove;
    int padding = 8;  // between the border and what the frame holds, on every side
    Qt::Orientation stacking = Qt::Vertical;  // how the frame's box layout stacks its contents
};

/// Overrides for TavrinUI::_label.
struct LabelLook {
    int padding_x = 0;
    int padding_y = 0;
};

/// The main window's object: builds the window on `root` and carries out its actions.
///
/// Everything here runs on the GUI thread. Every PC/SC call, the reader listing included, runs on
/// a thread of `workers`, whose reports come back to this thread as signals.
class TavrinUI : public QObject {
    Q_OBJECT

  public:
    /// Builds the window on `root`; the reader list is filled once the event loop is idle.
    /// `prompts` shows the modal boxes and the save dialog.
    explicit TavrinUI(QWidget* root,
                      std::unique_ptr<Prompts> prompts = std::make_unique<QtPrompts>(),
                      WindowOptions options = {});
    /// Waits for the threads still running (see Workers); the program's main() stops them first
    /// with a short bound.
    ~TavrinUI() override;
    TavrinUI(const TavrinUI&) = delete;
    TavrinUI& operator=(const TavrinUI&) = delete;

    /// Lists the readers into the drop-down, on a thread of its own; once the list is in, with
    /// Warn::Yes a box says when there are none.
    void refresh_readers(Warn warn = Warn::Yes);
    /// "Read MyKad": reads the card in the chosen reader on a background thread, in the card's
    /// order; a read on insertion takes the text first.
    void read_card(mykad::ReadOrder order = mykad::ReadOrder::Card);
    /// "Save Photo...": asks for a path and writes the photo of the last card read there.
    void save_photo();
    /// F1 or Ctrl+D: the diagnostics report in a box of its own (one at a time).
    void show_diagnostics();
    /// Shows `language` as the one chosen, without telling language_chosen().
    void show_language(Language language);
    /// Every text of the window again, in the language the application speaks now; done by
    /// itself when the window is told its language changed.
    void retranslate();

    QWidget* root;
    TextVar reader_var;
    TextVar status_var;
    std::map<std::string, TextVar, std::less<>> field_vars;
    QComboBox* reader_option = nullptr;
    QComboBox* language_option = nullptr;
    QLabel* photo_label = nullptr;
    std::optional<mykad::MyKadData> current_data;

    // The window's internal state and steps, open to the tests.
    std::optional<QPixmap> _photo_image;
    bool _reading = false;
    /// A refresh was asked for and its list is not in yet.
    bool _refreshing = false;
    Workers workers;
    ImageDecoder _image_decoder;
    PhotoConverter _photo_converter;

    /// Fills the drop-down with `names`, keeping the chosen reader when it is still listed.
    void _set_reader_options(const QStringList& names);
    /// Shows a listing that a refresh asked for: the drop-down, the status and, when the
    /// refresh warns, the box.
    void _apply_listing(const ReaderListing& listing);
    /// Shows a read record: its fields, its photo and "Read OK — {nric}.", followed by `notes`
    /// (say, about a file whose read failed) when there are any.
    void _apply_result(const mykad::MyKadData& data, const QString& notes = {});
    /// Shows a failed read in the status line and a "Read failed" box; the fields and the photo
    /// area go back to what they showed before the read.
    void _apply_error(const ReadFailure& failure);
    /// Shows what a read in progress has so far, once `file` has come in: every field as far
    /// as it is read (the rest empty), and the photo once its file is in. The status stays.
    void _apply_file(mykad::JpnFile file, const mykad::MyKadData& so_far);
    /// A card went into `reader`: with OnInsert::Read, read it when it is the chosen reader.
    void _card_inserted(const QString& reader);
    /// The card left `reader`: with OnRemove::Clear, when it is the chosen reader, empty the
    /// fields and the photo, drop the record and say so.
    void _card_removed(const QString& reader);
    /// Readers were plugged or unplugged: when the list differs from the drop-down's, refresh
    /// it as a refresh without a box would.
    void _readers_changed(const QStringList& names);
    /// Shows the thumbnail of `jpeg_bytes`, or a text saying why there is none.
    void _show_photo(const pcsc::Bytes& jpeg_bytes);
    /// The JPEG decoder and converter, or two empty handles when Qt cannot read JPEG.
    static std::pair<ImageDecoder, PhotoConverter> _load_image_support();

  signals:
    /// The clerk picked `language` in the window.
    void language_chosen(tavrin::Language language);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    /// A text of the window as it is worded now: called again when the language changes.
    using Wording = std::function<QString()>;

    /// What the fields and the photo area show, to go back to when a read fails.
    struct Shown {
        std::array<QString, FIELDS.size()> fields;
        std::optional<QPixmap> photo;
        Wording photo_text;
    };
    Shown _shown() const;
    void _show(const Shown& shown);
    void _show_record(const mykad::MyKadData& data);
    void _clear_record();

    void _build();
    QFrame* _build_reader_box(QWidget* parent);
    QFrame* _build_photo_box(QWidget* parent);
    QFrame* _build_form_box(QWidget* parent);
    static QFrame* _frame(QWidget* parent, FrameLook look = {});
    QLabel* _label(QWidget* parent, Wording text, LabelLook look = {});
    QPushButton* _button(QWidget* parent, const char* source, const std::function<void()>& action);
    /// Runs `apply` now and again whenever the window is retranslated.
    void _on_language(std::function<void()> apply);
    /// Sets the status line to `text`, worded again when the language changes.
    void _set_status(Wording text);
    static QLineEdit* _entry(QWidget* parent, TextVar& var);

    void _show_photo_text(Wording text);
    void _describe_photo();
    void _report_display_failure(const char* reason);

    std::unique_ptr<Prompts> prompts_;
    WindowOptions options_;
    /// What was shown when the running read started (or emptied since, by a card's removal).
    Shown before_read_;
    /// Whether the running read has shown any of its files yet.
    bool read_shown_ = false;
    /// The chosen reader's card was taken out while the running read went on.
    bool removed_during_read_ = false;
    /// The strongest warning any refresh asked for since the last listing was shown.
    Warn refresh_warn_ = Warn::No;
    QPointer<DiagnoseDialog> diagnose_dialog_;
    std::vector<std::function<void()>> retranslations_;
    Wording status_text_;
    Wording photo_text_;
    /// The last widget of the keyboard's way through the window so far, while it is built.
    QWidget* tab_chain_end_ = nullptr;
    QSize photo_text_size_;
};

/// How long a closed window waits for its PC/SC threads to stop before the program ends anyway.
inline constexpr std::chrono::milliseconds CLOSE_BOUND{1000};

/// Creates the top-level window and TavrinUI on it, and runs the event loop until the window is
/// closed. Returns the event loop's exit status.
int main(WindowOptions options = {});

}  // namespace tavrin
