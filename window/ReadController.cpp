/*
 * Turns worker results and the clerk's acts into the window's state and announces it by signals. A
 * read goes from read_card through apply_file, for the files that come in, to apply_result or
 * apply_error, and both of these lower reading_. shown_ mirrors what is on display, while
 * before_read_ is the copy a failed read goes back to. Status and photo texts are kept as
 * functions, not strings, so that retranslate can word them again in another language.
 */
#include "window/ReadController.h"

#include <QFile>
#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "card/ReadHints.h"
#include "window/WindowHints.h"

namespace tavrin {

namespace {

// A field's text: none is empty, a text is itself, anything else (the age) its JSON form.
QString field_text(const nlohmann::ordered_json& value) {
    if (value.is_null()) {
        return {};
    }
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    // Strings are handled above because dump() would put them in JSON quotes; a number such as 34
    // comes out as plain 34.
    return QString::fromStdString(value.dump());
}

QStringList empty_fields() {
    // One empty text per field, so a cleared display has as many entries as a filled one.
    return QStringList(static_cast<qsizetype>(mykad::FIELD_COUNT), QString());
}

}  // namespace

ReadController::ReadController(WindowOptions options, ImageSupportLoader image_support,
                               QObject* parent)
    : QObject(parent), options_(options), image_support_(std::move(image_support)) {
    status_ = [] { return tr("Insert a MyKad and click Read MyKad."); };
    // Set directly, without signals: nothing can be connected to an object still under
    // construction. A view reads its first state through the getters.
    shown_ = {empty_fields(), std::nullopt, [] { return tr("No photo"); }};
    before_read_ = shown_;

    connect(&workers_, &Workers::readers_listed, this, &ReadController::apply_listing);
    connect(&workers_, &Workers::read_succeeded, this, [this](const mykad::CardRead& read) {
        apply_result(read.data, notes_text(mykad::failed_files(read)));
    });
    connect(&workers_, &Workers::read_failed, this, &ReadController::apply_error);
    connect(&workers_, &Workers::file_read, this, &ReadController::apply_file);
    connect(&workers_, &Workers::readers_changed, this, &ReadController::readers_changed);
    connect(&workers_, &Workers::card_inserted, this, &ReadController::card_inserted);
    connect(&workers_, &Workers::card_removed, this, &ReadController::card_removed);
    connect(&workers_, &Workers::diagnosed, this, &ReadController::diagnosed);
}

ReadController::~ReadController() = default;

bool ReadController::stop(std::chrono::milliseconds bound) {
    return workers_.stop(bound);
}

void ReadController::retranslate() {
    emit status_changed(status_());
    // With a thumbnail up, the text is left alone: announcing it would tell the view to show text
    // in place of the picture.
    if (!shown_.photo) {
        emit photo_text_shown(shown_.photo_text());
    }
}

void ReadController::diagnose() {
    workers_.diagnose();
}

void ReadController::set_status(Wording text) {
    status_ = std::move(text);
    emit status_changed(status_());
}

void ReadController::refresh_readers(Warn warn) {
    refreshing_ = true;
    // Relies on No being declared before Yes. If the clerk's refresh (Yes) is followed by one from
    // readers_changed (No) before the list is in, the result stays Yes and the box still comes.
    refresh_warn_ = std::max(refresh_warn_, warn);
    workers_.list_readers();
}

void ReadController::choose_reader(const QString& name) {
    reader_ = name;
    emit reader_chosen(reader_);
}

void ReadController::set_reader_options(const QStringList& names) {
    readers_ = names;
    if (names.isEmpty()) {
        reader_.clear();
    } else if (!names.contains(reader_)) {
        // A choice that is still listed is kept; otherwise the first reader takes over. With B
        // chosen and a new list of A and C, the choice becomes A.
        reader_ = names.front();
    }
    emit readers_listed(readers_, reader_);
}

void ReadController::apply_listing(const ReaderListing& listing) {
    // Takes the pending warning and resets it in one step, so a later quiet refresh does not
    // inherit it.
    const Warn warn = std::exchange(refresh_warn_, Warn::No);
    refreshing_ = false;
    const QStringList& names = listing.names;
    set_reader_options(names);
    // From the first list on, the list follows readers plugged in and out.
    workers_.watch();
    if (!names.isEmpty()) {
        set_status([count = static_cast<int>(names.size())] {
            return tr("%n reader(s) found. Insert a MyKad and click Read MyKad.", nullptr, count);
        });
        return;
    }
    // Only marked for translation here: the status translates it each time it is worded, while the
    // failure below carries the English text as its message.
    static constexpr const char* NO_READERS_STATUS =
        QT_TR_NOOP("No readers found. Check the ZR60X USB connection.");
    const std::optional<mykad::Cause> failure = listing.failure;
    if (!failure) {
        set_status([] { return tr(NO_READERS_STATUS); });
        if (warn == Warn::Yes) {
            emit alert(BoxKind::Warning, tr("No Readers Found"),
                       tr("No smart card readers found.\n\nConnect the ZR60X and click Refresh."));
        }
        return;
    }
    // The listing itself failed: the box names that one cause, not the missing readers as well.
    const ReadFailure listing_failure{.cause = *failure,
                                      .text = nullptr,
                                      .args = {},
                                      .message = QString::fromLatin1(NO_READERS_STATUS)};
    set_status([listing_failure] { return failure_status(listing_failure); });
    if (warn == Warn::Yes) {
        emit alert(BoxKind::Warning, tr("No Readers Found"), clerk_message(*failure),
                   failure_details(listing_failure));
    }
}

void ReadController::read_card(mykad::ReadOrder order) {
    if (reading_) {
        return;
    }
    const QString name = reader_.trimmed();
    if (name.isEmpty()) {
        emit alert(BoxKind::Error, tr("Error"), tr("Please select a reader first."));
        return;
    }
    reading_ = true;
    // The snapshot has to be taken before the first file arrives, because apply_file overwrites
    // shown_.
    before_read_ = shown_;
    read_shown_ = false;
    removed_during_read_ = false;
    set_status([] { return tr("Reading MyKad... keep the card still."); });
    emit busy_changed(true);

    // The outcome comes back later as a signal from the worker; until then reading_ turns further
    // calls away.
    workers_.read(name.toStdString(), order);
}

void ReadController::apply_result(const mykad::MyKadData& data, const QString& notes) {
    reading_ = false;
    emit busy_changed(false);
    if (removed_during_read_ && options_.on_remove == OnRemove::Clear) {
        // The card was handed back before its record arrived: it is not shown.
        clear_record();
        return;
    }
    try {
        record_ = data;
        show_record(data);
        show_photo(data.photo_jpeg);
        // Must come after show_photo, which may load the converter on this very call; tested
        // earlier, the first photo would be reported as lacking a preview.
        const bool preview_missing = !data.photo_jpeg.empty() && !converter_;
        // Captures copies, since the status can be worded again long after data has gone.
        set_status([nric = QString::fromStdString(data.nric), preview_missing, notes] {
            QString status = tr("Read OK — %1.").arg(nric.isEmpty() ? tr("no NRIC") : nric);
            if (preview_missing) {
                status += tr(" Photo is in memory; install %1 to preview.")
                              .arg(QLatin1String(IMAGE_SUPPORT_NAME));
            }
            return notes.isEmpty() ? status : status + QLatin1Char(' ') + notes;
        });
        emit record_shown(data);
    } catch (const std::exception& failure) {
        report_display_failure(failure.what());
    }
}

// The card was read, but showing it went wrong: say so instead of leaving "Reading MyKad..." up.
void ReadController::report_display_failure(const char* reason) {
    // Copies the reason, as the pointer belongs to an exception that is gone once the catch block
    // ends.
    const auto message = [reason = QString::fromUtf8(reason)] {
        return tr("The card was read but could not be shown: %1").arg(reason);
    };
    set_status(message);
    emit alert(BoxKind::Error, tr("Read failed"), message());
}

void ReadController::apply_error(const ReadFailure& failure) {
    reading_ = false;
    emit busy_changed(false);
    // Only a read that has put something on display needs undoing. If the card was removed
    // meanwhile, before_read_ has been emptied too, so the old record does not come back. record_
    // is untouched by a failed read.
    if (read_shown_) {
        show(before_read_);
    }
    set_status([failure] { return failure_status(failure); });
    emit read_failed(status_());
    emit alert(BoxKind::Error, tr("Read failed"), clerk_message(failure.cause),
               failure_details(failure));
}

void ReadController::apply_file(mykad::JpnFile file, const mykad::MyKadData& so_far) {
    if (!reading_ || removed_during_read_) {
        return;
    }
    try {
        // With text first, the first file blanks the photo area, later text files leave it alone,
        // and the photo file fills it.
        if (!read_shown_ || file == mykad::JpnFile::Photo) {
            // Never the new holder's fields beside the previous holder's photo: the area is
            // blank until the photo file is in.
            if (file == mykad::JpnFile::Photo) {
                show_photo(so_far.photo_jpeg);
            } else {
                show_photo_text([] { return QString(); });
            }
        }
        // Set before show_record, so that if that call throws, a failing read still restores the
        // earlier display.
        read_shown_ = true;
        show_record(so_far);
        emit file_read(file);
    } catch (const std::exception&) {
        // Only a preview: the finished record is shown, or the failure reported, at the end.
    }
}

void ReadController::show_fields(const QStringList& values) {
    shown_.fields = values;
    emit fields_shown(shown_.fields);
}

void ReadController::show_record(const mykad::MyKadData& data) {
    const nlohmann::ordered_json dict = data.as_dict();
    QStringList values;
    for (const auto& field : mykad::FIELD_TABLE) {
        // Follows FIELD_TABLE's order, not the record's. at() throws on a missing key, and as the
        // list is announced only once complete, the fields on display then stay as they were.
        values.append(field_text(dict.at(field.key)));
    }
    show_fields(values);
}

void ReadController::show(const Shown& shown) {
    show_fields(shown.fields);
    if (!shown.photo) {
        show_photo_text(shown.photo_text);
        return;
    }
    shown_.photo = shown.photo;
    emit photo_shown(*shown_.photo);
}

void ReadController::clear_record() {
    record_.reset();
    show_fields(empty_fields());
    show_photo_text([] { return tr("No photo"); });
    // Taken after the emptying, so a running read that fails later goes back to an empty display
    // and not to the removed card's record.
    before_read_ = shown_;
    set_status([] { return tr("Card removed. Insert a MyKad."); });
    emit record_cleared();
}

void ReadController::card_inserted(const QString& reader) {
    // Only the chosen reader triggers a read; a card put in while another read runs is ignored by
    // read_card.
    if (options_.on_insert == OnInsert::Read && reader == reader_) {
        read_card(mykad::ReadOrder::TextFirst);
    }
}

void ReadController::card_removed(const QString& reader) {
    if (options_.on_remove != OnRemove::Clear || reader != reader_) {
        return;
    }
    if (reading_) {
        // What the read shows so far goes, and so does what a failure would bring back; the
        // status keeps the read's text until its outcome.
        Wording status = status_;
        clear_record();
        // clear_record has just set the "Card removed" status, so the saved wording is put back
        // after it.
        set_status(std::move(status));
        // From here on apply_file drops further files and apply_result discards the record.
        removed_during_read_ = true;
        return;
    }
    clear_record();
}

void ReadController::readers_changed(const QStringList& names) {
    QStringList seen = names;
    QStringList listed = readers_;
    seen.sort();
    listed.sort();
    // Compares sorted copies, so the same readers in another order cause no new listing, and
    // readers_ keeps its own order. The refresh is quiet because nobody asked for it.
    if (seen != listed) {
        refresh_readers(Warn::No);
    }
}

void ReadController::show_photo_text(Wording text) {
    // An empty photo is what tells retranslate and show that the text is on display.
    shown_.photo.reset();
    shown_.photo_text = std::move(text);
    emit photo_text_shown(shown_.photo_text());
}

void ReadController::show_photo(const pcsc::Bytes& jpeg_bytes) {
    if (jpeg_bytes.empty()) {
        show_photo_text([] { return tr("No photo"); });
        return;
    }
    // Both halves are needed. While either is missing the loader is asked again for each photo;
    // once both are there they are kept.
    if (!decoder_ || !converter_) {
        std::tie(decoder_, converter_) = image_support_();
    }
    if (!decoder_ || !converter_) {
        show_photo_text([] {
            return tr("Photo read\n(install %1\nto preview)")
                .arg(QLatin1String(IMAGE_SUPPORT_NAME));
        });
        return;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(jpeg_bytes.data()),
                           static_cast<qsizetype>(jpeg_bytes.size()));
    const DecodedPhoto decoded = decoder_(bytes, THUMBNAIL_BOX);
    // A photo that cannot be decoded affects only the preview: the record keeps its bytes, and
    // they can still be saved.
    if (!decoded) {
        show_photo_text([reason = decoded.error()] {
            return tr("Photo read\n(cannot preview:\n%1)").arg(reason);
        });
        return;
    }
    shown_.photo = converter_(*decoded);
    emit photo_shown(*shown_.photo);
}

bool ReadController::offer_photo() {
    if (!has_photo()) {
        emit alert(BoxKind::Information, tr("Save Photo"), tr("Read a MyKad with a photo first."));
        return false;
    }
    return true;
}

void ReadController::save_photo(const QString& path) {
    if (!record_) {
        // Without a record has_photo() is false, so this call just raises the alert and its result
        // is not needed.
        offer_photo();
        return;
    }
    // A read may have finished while the path was asked for: what is current now is saved. The
    // card layer's refusal and a file that cannot be written both name their reason.
    try {
        // encodeName gives the path in the encoding the file system expects. A failure is thrown,
        // so the status below is reached only after a successful save.
        record_->save_photo(QFile::encodeName(path).toStdString());
    } catch (const std::exception& failure) {
        emit alert(BoxKind::Error, tr("Save Photo"), QString::fromStdString(failure.what()));
        return;
    }
    set_status([path] { return tr("Photo saved: %1").arg(path); });
}

}  // namespace tavrin
