#pragma once
// What the window does, without the window: the reader list, the read and its outcome, the
// photo's preview and its saving, and the counter's auto-read and clear-on-remove. It knows no
// widget; it says what to show by signals and takes the clerk's acts as slots, so any view (or a
// test) drives it the same way.
//
//   ReadController          owns the PC/SC workers and the state of the window
//   Warn                    whether a refresh that finds no readers asks for a box
//
// Everything here runs on the GUI thread; every PC/SC call runs on a thread of its Workers.

#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "card/mykad.h"
#include "window/BoxKind.h"
#include "window/Photo.h"
#include "window/WindowOptions.h"
#include "window/Workers.h"

namespace tavrin {

/// Whether a refresh shows a box when it finds no readers.
enum class Warn { No, Yes };

/// The image support a controller previews photos with, asked again while it is missing.
using ImageSupportLoader = std::function<std::pair<ImageDecoder, PhotoConverter>()>;

/// The window's state and actions, apart from its widgets.
class ReadController : public QObject {
    Q_OBJECT

  public:
    /// `options` chooses what a card put in or taken out does; `image_support` gives the photo
    /// preview its decoder, asked for each photo until it gives one.
    explicit ReadController(WindowOptions options = {},
                            ImageSupportLoader image_support = load_jpeg_support,
                            QObject* parent = nullptr);
    /// Waits for the threads still running (see Workers).
    ~ReadController() override;
    ReadController(const ReadController&) = delete;
    ReadController& operator=(const ReadController&) = delete;

    /// The readers of the last listing, in its order.
    const QStringList& readers() const { return readers_; }
    /// The chosen reader's name; empty when there is none.
    const QString& reader() const { return reader_; }
    /// Whether a read is running.
    bool reading() const { return reading_; }
    /// Whether a refresh was asked for and its list is not in yet.
    bool refreshing() const { return refreshing_; }
    /// The record of the last card read, until a removal clears it.
    const std::optional<mykad::MyKadData>& record() const { return record_; }
    /// Whether there is a photo to save.
    bool has_photo() const { return record_ && !record_->photo_jpeg.empty(); }
    /// has_photo(), and when there is none an alert that says so: asked before a path is.
    bool offer_photo();
    /// The status line's text, in the language the application speaks now.
    QString status() const { return status_(); }
    /// The fields' texts in the order of FIELD_TABLE.
    const QStringList& fields() const { return shown_.fields; }
    /// The photo's thumbnail; none while the area shows a text instead.
    const std::optional<QPixmap>& photo() const { return shown_.photo; }
    /// What the photo area says when it shows no thumbnail.
    QString photo_text() const { return shown_.photo_text(); }

    /// Asks every PC/SC thread to stop and waits at most `bound`; false when one still runs.
    bool stop(std::chrono::milliseconds bound);

  public slots:
    /// Lists the readers on a thread of its own; once the list is in, with Warn::Yes an alert
    /// says when there are none.
    void refresh_readers(tavrin::Warn warn = Warn::Yes);
    /// The clerk chose the reader named `name`.
    void choose_reader(const QString& name);
    /// Reads the card in the chosen reader; a read on insertion takes the text first. Does
    /// nothing while a read runs.
    void read_card(mykad::ReadOrder order = mykad::ReadOrder::Card);
    /// Writes the photo of the last card read to `path`.
    void save_photo(const QString& path);
    /// Says the status and the photo area's text again, in the language spoken now.
    void retranslate();
    /// Gathers the diagnostics report off this thread; diagnosed() brings it.
    void diagnose();

  signals:
    /// A listing came in: the readers and the one chosen among them.
    void readers_listed(const QStringList& names, const QString& chosen);
    /// The chosen reader is now `name`.
    void reader_chosen(const QString& name);
    /// The status line now says `text`.
    void status_changed(const QString& text);
    /// A read started (true) or ended (false).
    void busy_changed(bool reading);
    /// The fields now hold `values`, in the order of FIELD_TABLE.
    void fields_shown(const QStringList& values);
    /// The photo area now shows `thumbnail`.
    void photo_shown(const QPixmap& thumbnail);
    /// The photo area now shows `text` instead of a thumbnail.
    void photo_text_shown(const QString& text);
    /// A file of the running read came in and is shown.
    void file_read(mykad::JpnFile file);
    /// A read ended with `record`, now shown.
    void record_shown(const mykad::MyKadData& record);
    /// A read failed; `message` is also the status.
    void read_failed(const QString& message);
    /// The card left the chosen reader and its record is gone.
    void record_cleared();
    /// Something the clerk must acknowledge, in a box of `kind`; `details` in English for
    /// whoever supports the counter, where there are any.
    void alert(tavrin::BoxKind kind, const QString& title, const QString& text,
               const QString& details = QString());
    /// The diagnostics report asked for is gathered.
    void diagnosed(const tavrin::Report& report);

  private:
    /// A text as it is worded now: called again when the language changes.
    using Wording = std::function<QString()>;

    /// What the fields and the photo area show.
    struct Shown {
        QStringList fields;
        std::optional<QPixmap> photo;
        Wording photo_text;
    };

    void apply_listing(const ReaderListing& listing);
    void set_reader_options(const QStringList& names);
    void apply_result(const mykad::MyKadData& data, const QString& notes);
    void apply_error(const ReadFailure& failure);
    void apply_file(mykad::JpnFile file, const mykad::MyKadData& so_far);
    void card_inserted(const QString& reader);
    void card_removed(const QString& reader);
    void readers_changed(const QStringList& names);

    void set_status(Wording text);
    void show(const Shown& shown);
    void show_fields(const QStringList& values);
    void show_record(const mykad::MyKadData& data);
    void show_photo(const pcsc::Bytes& jpeg_bytes);
    void show_photo_text(Wording text);
    void clear_record();
    void report_display_failure(const char* reason);

    WindowOptions options_;
    ImageSupportLoader image_support_;
    ImageDecoder decoder_;
    PhotoConverter converter_;
    Workers workers_;

    QStringList readers_;
    QString reader_;
    bool reading_ = false;
    bool refreshing_ = false;
    /// The strongest warning any refresh asked for since the last listing was shown.
    Warn refresh_warn_ = Warn::No;
    std::optional<mykad::MyKadData> record_;
    Wording status_;
    Shown shown_;
    /// What was shown when the running read started (or emptied since, by a card's removal).
    Shown before_read_;
    /// Whether the running read has shown any of its files yet.
    bool read_shown_ = false;
    /// The chosen reader's card was taken out while the running read went on.
    bool removed_during_read_ = false;
};

}  // namespace tavrin
