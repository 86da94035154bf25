#include "window/Tavrin.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <utility>

#include "card/ReadHints.h"
#include "window/WindowHints.h"

namespace tavrin {

namespace {

QColor colour(const char* name) {
    return QColor::fromString(QLatin1String(name));
}

QPalette window_palette(const Colours& colours) {
    QPalette palette;
    palette.setColor(QPalette::Window, colour(colours.background));
    palette.setColor(QPalette::WindowText, colour(colours.text));
    palette.setColor(QPalette::Base, colour(colours.entry));
    palette.setColor(QPalette::Text, colour(colours.text));
    palette.setColor(QPalette::Button, colour(colours.button));
    palette.setColor(QPalette::ButtonText, colour(colours.text));
    if (colours.highlight != nullptr) {
        palette.setColor(QPalette::Highlight, colour(colours.highlight));
        palette.setColor(QPalette::HighlightedText, colour(colours.background));
    }
    return palette;
}

// Buttons and the drop-down in flat colours: BUTTON_BG, and ACTIVE_BG under the pointer or
// pressed (Fusion would shade the palette's button colour into a gradient instead), with 8 pixels
// beside a button's text. The drop-down's arrow is still Fusion's, drawn in the text colour. The
// focus ring is the toolkit's highlight, and in the background colour while the widget does not
// have the focus. A style sheet hands every widget it polishes the application's palette, so the
// text colour of labels and fields is given here as well.
QString window_style_sheet(const Colours& colours) {
    // Fusion draws a field's frame in a shade of the background, which black would hide: in
    // high contrast the fields get the borders' colour, and the focus ring's when focused.
    const QString field_border = colours.highlight != nullptr
                                     ? QStringLiteral(
                                           "QLineEdit { border: 1px solid %1; }"
                                           "QLineEdit:focus { border: 2px solid"
                                           " palette(highlight); }")
                                           .arg(QLatin1String(colours.border))
                                     : QString();
    return field_border +
           QStringLiteral(
               "QLabel, QLineEdit { color: %2; }"
               "QLineEdit { background-color: %4; }"
               "QPushButton { background-color: %1; color: %2; border: 1px solid %5;"
               " border-radius: 3px; padding: 4px 8px; }"
               "QComboBox { background-color: %1; color: %2; border: 1px solid %5;"
               " border-radius: 3px; padding: 3px 6px; }"
               "QPushButton:focus, QComboBox:focus { border-color: palette(highlight); }"
               "QPushButton:hover, QPushButton:pressed, QComboBox:hover, QComboBox:on"
               " { background-color: %3; color: %2; }"
               "QComboBox QAbstractItemView { background-color: %4; color: %2; }")
               .arg(QLatin1String(colours.button), QLatin1String(colours.text),
                    QLatin1String(colours.active), QLatin1String(colours.entry),
                    QLatin1String(colours.border));
}

// Tk-style outer padding: `widget` in a layout of its own with `margins` around it.
QBoxLayout* padded(QWidget* widget, QMargins margins, Qt::Alignment alignment = {}) {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    layout->addWidget(widget, 0, alignment);
    return layout;
}

// The box layout every _frame comes with.
QBoxLayout* box_of(QWidget* frame) {
    return static_cast<QBoxLayout*>(frame->layout());
}

// A field's text: none is empty, a text is itself, anything else (the age) its JSON form.
QString field_text(const nlohmann::ordered_json& value) {
    if (value.is_null()) {
        return {};
    }
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    return QString::fromStdString(value.dump());
}

}  // namespace

TavrinUI::TavrinUI(QWidget* root, std::unique_ptr<Prompts> prompts, WindowOptions options)
    : root(root), prompts_(std::move(prompts)), options_(options) {
    root->setWindowTitle(QStringLiteral("Tavrin"));
    root->setPalette(window_palette(colours_of(options_.contrast)));
    root->setAutoFillBackground(true);
    root->setStyleSheet(window_style_sheet(colours_of(options_.contrast)));

    // QIcon takes any path and stays non-null even for a missing or unreadable file, so ask an
    // image reader first.
    const QString icon_path = QStringLiteral("Vexo_Small.ico");
    if (QImageReader(icon_path).canRead()) {
        root->setWindowIcon(QIcon(icon_path));
    }

    root->resize(980, 720);
    root->setMinimumSize(820, 600);

    for (const auto& field : FIELDS) {
        field_vars.try_emplace(field.key);
    }
    _set_status([] { return tr("Insert a MyKad and click Read MyKad."); });

    _build();
    root->installEventFilter(this);

    connect(&workers, &Workers::readers_listed, this, &TavrinUI::_apply_listing);
    connect(&workers, &Workers::read_succeeded, this, [this](const mykad::CardRead& read) {
        _apply_result(read.data, notes_text(mykad::failed_files(read)));
    });
    connect(&workers, &Workers::read_failed, this, &TavrinUI::_apply_error);
    connect(&workers, &Workers::file_read, this, &TavrinUI::_apply_file);
    connect(&workers, &Workers::readers_changed, this, &TavrinUI::_readers_changed);
    connect(&workers, &Workers::card_inserted, this, &TavrinUI::_card_inserted);
    connect(&workers, &Workers::card_removed, this, &TavrinUI::_card_removed);

    // Keys rather than a button or menu: the window's layout is fixed.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_F1), QKeySequence(Qt::CTRL | Qt::Key_D)}) {
        connect(new QShortcut(key, root), &QShortcut::activated, this, &TavrinUI::show_diagnostics);
    }

    QTimer::singleShot(0, this, [this] { refresh_readers(Warn::No); });
}

TavrinUI::~TavrinUI() = default;

bool TavrinUI::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root && event->type() == QEvent::LanguageChange) {
        retranslate();
    }
    // Enter on the reader list reads the card in it, as the clerk's next step always is.
    if (watched == reader_option && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            read_card();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TavrinUI::retranslate() {
    for (const auto& apply : retranslations_) {
        apply();
    }
    status_var.set(status_text_());
    if (!_photo_image) {
        photo_label->setText(photo_text_());
    }
    _describe_photo();
}

// A screen reader says what the photo area holds: the picture, or the text shown instead.
void TavrinUI::_describe_photo() {
    if (_photo_image) {
        photo_label->setAccessibleName(tr("Photo of the card holder"));
        return;
    }
    const QString text = photo_label->text();
    photo_label->setAccessibleName(text.isEmpty() ? tr("No photo") : text);
}

void TavrinUI::_on_language(std::function<void()> apply) {
    apply();
    retranslations_.push_back(std::move(apply));
}

void TavrinUI::_set_status(Wording text) {
    status_text_ = std::move(text);
    status_var.set(status_text_());
}

void TavrinUI::show_language(Language language) {
    const QSignalBlocker blocker(language_option);
    language_option->setCurrentIndex(language_option->findData(language_code(language)));
}

QFrame* TavrinUI::_frame(QWidget* parent, FrameLook look) {
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(look.border == FrameLook::Border::Groove ? QFrame::Box | QFrame::Sunken
                                                                  : QFrame::NoFrame);
    auto* layout = new QBoxLayout(
        look.stacking == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, frame);
    layout->setContentsMargins(look.padding, look.padding, look.padding, look.padding);
    layout->setSpacing(0);
    return frame;
}

QLabel* TavrinUI::_label(QWidget* parent, Wording text, LabelLook look) {
    auto* label = new QLabel(parent);
    // Labels may show card and reader text: never let it be read as markup.
    label->setTextFormat(Qt::PlainText);
    if (text) {
        _on_language([label, text = std::move(text)] { label->setText(text()); });
    }
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setContentsMargins(look.padding_x, look.padding_y, look.padding_x, look.padding_y);
    return label;
}

QPushButton* TavrinUI::_button(QWidget* parent, const char* source,
                               const std::function<void()>& action) {
    // Fusion's own margins leave at least 8 pixels beside the text.
    auto* button = new QPushButton(parent);
    _on_language([button, source] { button->setText(tr(source)); });
    connect(button, &QPushButton::clicked, this, action);
    return button;
}

QLineEdit* TavrinUI::_entry(QWidget* parent, TextVar& var) {
    auto* entry = new QLineEdit(parent);
    entry->setReadOnly(true);
    entry->setText(var.get());
    connect(&var, &TextVar::changed, entry, [entry](const QString& text) {
        entry->setText(text);
        // Show a long value from its start, as it reads.
        entry->setCursorPosition(0);
    });
    return entry;
}

void TavrinUI::_build() {
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    outer->addLayout(padded(_build_reader_box(root), {10, 10, 10, 10}));

    QFrame* body =
        _frame(root, {.border = FrameLook::Border::None, .padding = 0, .stacking = Qt::Horizontal});
    box_of(body)->addWidget(_build_photo_box(body));
    box_of(body)->addSpacing(10);
    box_of(body)->addWidget(_build_form_box(body), 1);
    QWidget::setTabOrder(tab_chain_end_, language_option);
    outer->addLayout(padded(body, {10, 0, 10, 8}), 1);

    QLabel* status = _label(root, {}, {.padding_x = 12, .padding_y = 8});
    status->setText(status_var.get());
    status->setObjectName(QStringLiteral("status_label"));
    // A long message is cut at the window's edge instead of widening the window.
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    connect(&status_var, &TextVar::changed, status, &QLabel::setText);
    outer->addWidget(status);
}

QFrame* TavrinUI::_build_reader_box(QWidget* parent) {
    QFrame* box = _frame(parent);
    box->setObjectName(QStringLiteral("reader_box"));
    QFrame* heading =
        _frame(box, {.border = FrameLook::Border::None, .padding = 0, .stacking = Qt::Horizontal});
    heading->setObjectName(QStringLiteral("reader_heading"));
    box_of(heading)->addWidget(_label(heading, [] { return tr("Smart Card Reader"); }));
    box_of(heading)->addStretch(1);
    QLabel* language_label = _label(heading, [] { return tr("&Language:"); });
    box_of(heading)->addWidget(language_label);
    box_of(heading)->addSpacing(6);
    // Each language by its own name, so that a clerk finds it whatever the window speaks now.
    language_option = new QComboBox(heading);
    language_option->setObjectName(QStringLiteral("language_option"));
    for (const Language language : LANGUAGES) {
        language_option->addItem(language_name(language), language_code(language));
    }
    language_label->setBuddy(language_option);
    connect(language_option, &QComboBox::activated, this, [this](int index) {
        if (const auto language = language_of_code(language_option->itemData(index).toString())) {
            emit language_chosen(*language);
        }
    });
    box_of(heading)->addWidget(language_option);
    box_of(box)->addWidget(heading);
    box_of(box)->addSpacing(6);

    QFrame* row =
        _frame(box, {.border = FrameLook::Border::None, .padding = 0, .stacking = Qt::Horizontal});
    QBoxLayout* line = box_of(row);
    QLabel* reader_label = _label(row, [] { return tr("Select rea&der:"); });
    line->addWidget(reader_label);
    line->addSpacing(6 + 4);

    reader_option = new QComboBox(row);
    reader_option->setObjectName(QStringLiteral("reader_option"));
    reader_option->setMinimumContentsLength(40);
    reader_option->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    reader_option->addItem(QString());
    reader_option->installEventFilter(this);
    connect(reader_option, &QComboBox::activated, this,
            [this](int index) { reader_var.set(reader_option->itemText(index)); });
    connect(&reader_var, &TextVar::changed, reader_option, [this](const QString& name) {
        reader_option->setCurrentIndex(
            reader_option->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    });
    reader_label->setBuddy(reader_option);
    line->addWidget(reader_option, 1);
    line->addSpacing(4);

    const std::pair<const char*, std::function<void()>> buttons[] = {
        {QT_TR_NOOP("&Refresh"), [this] { refresh_readers(Warn::Yes); }},
        {QT_TR_NOOP("Read &MyKad"), [this] { read_card(); }},
        {QT_TR_NOOP("&Save Photo..."), [this] { save_photo(); }},
    };
    // The keyboard's way through the window: the reader, the buttons, then the fields as they
    // read (down the first column, then the second), and the language last.
    QWidget* previous = reader_option;
    for (const auto& [source, action] : buttons) {
        line->addSpacing(4);
        QPushButton* button = _button(row, source, action);
        QWidget::setTabOrder(previous, button);
        previous = button;
        tab_chain_end_ = button;
        line->addWidget(button);
        line->addSpacing(4);
    }
    box_of(box)->addWidget(row);
    return box;
}

QFrame* TavrinUI::_build_photo_box(QWidget* parent) {
    QFrame* box = _frame(parent);
    box->setObjectName(QStringLiteral("photo_box"));
    box_of(box)->addWidget(_label(box, [] { return tr("Photo"); }));
    box_of(box)->addSpacing(6);

    photo_label = new QLabel(box);
    photo_label->setObjectName(QStringLiteral("photo_label"));
    photo_label->setTextFormat(Qt::PlainText);
    photo_label->setAlignment(Qt::AlignCenter);
    // A reason why a photo cannot be previewed may be longer than the area is wide.
    photo_label->setWordWrap(true);
    photo_label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    photo_label->setLineWidth(1);
    photo_label->setAutoFillBackground(true);
    QPalette palette = photo_label->palette();
    palette.setColor(QPalette::Window, colour(colours_of(options_.contrast).entry));
    photo_label->setPalette(palette);
    const QFontMetrics metrics = photo_label->fontMetrics();
    const int frame = 2 * photo_label->frameWidth();
    photo_text_size_ = QSize(24 * metrics.horizontalAdvance(QLatin1Char('0')) + frame,
                             16 * metrics.lineSpacing() + frame);
    _show_photo_text([] { return tr("No photo"); });
    box_of(box)->addWidget(photo_label, 0, Qt::AlignHCenter);
    box_of(box)->addStretch(1);
    return box;
}

QFrame* TavrinUI::_build_form_box(QWidget* parent) {
    QFrame* box = _frame(parent);
    box->setObjectName(QStringLiteral("form_box"));
    box_of(box)->addWidget(_label(box, [] { return tr("JPN data"); }));
    box_of(box)->addSpacing(6);

    QFrame* grid_frame = _frame(box, {.border = FrameLook::Border::None, .padding = 0});
    auto* grid = new QGridLayout;
    grid->setSpacing(0);
    const int midpoint = static_cast<int>(FIELDS.size() + 1) / 2;
    for (int i = 0; i < static_cast<int>(FIELDS.size()); ++i) {
        const Field& field = FIELDS[static_cast<std::size_t>(i)];
        const int grid_row = i < midpoint ? i : i - midpoint;
        const int column = i < midpoint ? 0 : 2;
        QLabel* label = _label(grid_frame, [label = field.label] {
            return QCoreApplication::translate("Fields", label) + QLatin1Char(':');
        });
        grid->addLayout(padded(label, {4, 3, 6, 3}, Qt::AlignLeft), grid_row, column);
        QLineEdit* entry = _entry(grid_frame, field_vars.at(field.key));
        entry->setObjectName(QString::fromLatin1(field.key));
        label->setBuddy(entry);
        QWidget::setTabOrder(tab_chain_end_, entry);
        tab_chain_end_ = entry;
        grid->addLayout(padded(entry, {0, 3, 10, 3}), grid_row, column + 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // The rows keep their natural height from the top; the spare height goes below them.
    grid->setRowStretch(midpoint, 1);
    box_of(grid_frame)->addLayout(grid, 1);
    box_of(box)->addWidget(grid_frame, 1);
    return box;
}

void TavrinUI::_set_reader_options(const QStringList& names) {
    {
        // Rebuilding the list must not count as the user choosing an entry.
        const QSignalBlocker blocker(reader_option);
        reader_option->clear();
        reader_option->addItems(names);
    }
    if (names.isEmpty()) {
        reader_var.set(QString());
        return;
    }
    reader_var.set(names.contains(reader_var.get()) ? reader_var.get() : names.front());
}

void TavrinUI::refresh_readers(Warn warn) {
    _refreshing = true;
    refresh_warn_ = std::max(refresh_warn_, warn);
    workers.list_readers();
}

void TavrinUI::_apply_listing(const ReaderListing& listing) {
    const Warn warn = std::exchange(refresh_warn_, Warn::No);
    _refreshing = false;
    const QStringList& names = listing.names;
    _set_reader_options(names);
    // From the first list on, the list follows readers plugged in and out.
    workers.watch();
    if (!names.isEmpty()) {
        _set_status([count = static_cast<int>(names.size())] {
            return tr("%n reader(s) found. Insert a MyKad and click Read MyKad.", nullptr, count);
        });
        return;
    }
    const auto hint = [failure = listing.failure] {
        return failure ? QLatin1Char('\n') + hint_line(*failure) : QString();
    };
    _set_status(
        [hint] { return tr("No readers found. Check the ZR60X USB connection.") + hint(); });
    if (warn == Warn::Yes) {
        prompts_->show_box(
            root, BoxKind::Warning, tr("No Readers Found"),
            tr("No smart card readers found.\n\nConnect the ZR60X and click Refresh.") + hint());
    }
}

void TavrinUI::read_card(mykad::ReadOrder order) {
    if (_reading) {
        return;
    }
    const QString name = reader_var.get().trimmed();
    if (name.isEmpty()) {
        prompts_->show_box(root, BoxKind::Error, tr("Error"), tr("Please select a reader first."));
        return;
    }
    _reading = true;
    before_read_ = _shown();
    read_shown_ = false;
    removed_during_read_ = false;
    _set_status([] { return tr("Reading MyKad... keep the card still."); });

    workers.read(name.toStdString(), order);
}

void TavrinUI::_apply_result(const mykad::MyKadData& data, const QString& notes) {
    _reading = false;
    if (removed_during_read_ && options_.on_remove == OnRemove::Clear) {
        // The card was handed back before its record arrived: it is not shown.
        _clear_record();
        return;
    }
    try {
        current_data = data;
        _show_record(data);
        _show_photo(data.photo_jpeg);
        const bool preview_missing = !data.photo_jpeg.empty() && !_photo_converter;
        _set_status([nric = QString::fromStdString(data.nric), preview_missing, notes] {
            QString status = tr("Read OK — %1.").arg(nric.isEmpty() ? tr("no NRIC") : nric);
            if (preview_missing) {
                status += tr(" Photo is in memory; install %1 to preview.")
                              .arg(QLatin1String(IMAGE_SUPPORT_NAME));
            }
            return notes.isEmpty() ? status : status + QLatin1Char(' ') + notes;
        });
    } catch (const std::exception& failure) {
        _report_display_failure(failure.what());
    }
}

// The card was read, but showing it went wrong: say so instead of leaving "Reading MyKad..." up.
void TavrinUI::_report_display_failure(const char* reason) {
    const auto message = [reason = QString::fromUtf8(reason)] {
        return tr("The card was read but could not be shown: %1").arg(reason);
    };
    _set_status(message);
    prompts_->show_box(root, BoxKind::Error, tr("Read failed"), message());
}

void TavrinUI::_apply_error(const ReadFailure& failure) {
    _reading = false;
    if (read_shown_) {
        _show(before_read_);
    }
    _set_status([failure] { return failure_text(failure); });
    prompts_->show_box(root, BoxKind::Error, tr("Read failed"), status_var.get());
}

void TavrinUI::_apply_file(mykad::JpnFile file, const mykad::MyKadData& so_far) {
    if (!_reading || removed_during_read_) {
        return;
    }
    try {
        if (!read_shown_ || file == mykad::JpnFile::Photo) {
            // Never the new holder's fields beside the previous holder's photo: the area is
            // blank until the photo file is in.
            if (file == mykad::JpnFile::Photo) {
                _show_photo(so_far.photo_jpeg);
            } else {
                _show_photo_text([] { return QString(); });
            }
        }
        read_shown_ = true;
        _show_record(so_far);
    } catch (const std::exception&) {
        // Only a preview: the finished record is shown, or the failure reported, at the end.
    }
}

void TavrinUI::_show_record(const mykad::MyKadData& data) {
    const nlohmann::ordered_json dict = data.as_dict();
    for (const Field& field : FIELDS) {
        field_vars.at(field.key).set(field_text(dict.at(field.key)));
    }
}

TavrinUI::Shown TavrinUI::_shown() const {
    Shown shown;
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        shown.fields[i] = field_vars.at(FIELDS[i].key).get();
    }
    shown.photo = _photo_image;
    shown.photo_text = photo_text_;
    return shown;
}

void TavrinUI::_show(const Shown& shown) {
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        field_vars.at(FIELDS[i].key).set(shown.fields[i]);
    }
    if (!shown.photo) {
        _show_photo_text(shown.photo_text);
        return;
    }
    _photo_image = shown.photo;
    photo_label->setPixmap(*_photo_image);
    _describe_photo();
    const int frame = 2 * photo_label->frameWidth();
    photo_label->setFixedSize(_photo_image->size() + QSize(frame, frame));
}

void TavrinUI::_clear_record() {
    current_data.reset();
    for (const Field& field : FIELDS) {
        field_vars.at(field.key).set(QString());
    }
    _show_photo_text([] { return tr("No photo"); });
    before_read_ = _shown();
    _set_status([] { return tr("Card removed. Insert a MyKad."); });
}

void TavrinUI::_card_inserted(const QString& reader) {
    if (options_.on_insert == OnInsert::Read && reader == reader_var.get()) {
        read_card(mykad::ReadOrder::TextFirst);
    }
}

void TavrinUI::_card_removed(const QString& reader) {
    if (options_.on_remove != OnRemove::Clear || reader != reader_var.get()) {
        return;
    }
    if (_reading) {
        // What the read shows so far goes, and so does what a failure would bring back; the
        // status keeps the read's text until its outcome.
        Wording status = status_text_;
        _clear_record();
        _set_status(std::move(status));
        removed_during_read_ = true;
        return;
    }
    _clear_record();
}

void TavrinUI::_readers_changed(const QStringList& names) {
    QStringList listed;
    for (int i = 0; i < reader_option->count(); ++i) {
        listed.append(reader_option->itemText(i));
    }
    QStringList seen = names;
    seen.sort();
    listed.sort();
    if (seen != listed) {
        refresh_readers(Warn::No);
    }
}

void TavrinUI::_show_photo_text(Wording text) {
    _photo_image.reset();
    photo_text_ = std::move(text);
    photo_label->setText(photo_text_());  // also drops any image
    _describe_photo();
    photo_label->setFixedSize(photo_text_size_);
}

void TavrinUI::_show_photo(const pcsc::Bytes& jpeg_bytes) {
    if (jpeg_bytes.empty()) {
        _show_photo_text([] { return tr("No photo"); });
        return;
    }
    if (!_image_decoder || !_photo_converter) {
        std::tie(_image_decoder, _photo_converter) = _load_image_support();
    }
    if (!_image_decoder || !_photo_converter) {
        _show_photo_text([] {
            return tr("Photo read\n(install %1\nto preview)")
                .arg(QLatin1String(IMAGE_SUPPORT_NAME));
        });
        return;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(jpeg_bytes.data()),
                           static_cast<qsizetype>(jpeg_bytes.size()));
    auto decoded = _image_decoder(bytes, THUMBNAIL_BOX);
    if (const auto* reason = std::get_if<QString>(&decoded)) {
        _show_photo_text(
            [reason = *reason] { return tr("Photo read\n(cannot preview:\n%1)").arg(reason); });
        return;
    }
    _photo_image = _photo_converter(std::get<QImage>(decoded));
    photo_label->setPixmap(*_photo_image);
    _describe_photo();
    const int frame = 2 * photo_label->frameWidth();
    photo_label->setFixedSize(_photo_image->size() + QSize(frame, frame));
}

std::pair<ImageDecoder, PhotoConverter> TavrinUI::_load_image_support() {
    return load_jpeg_support();
}

void TavrinUI::show_diagnostics() {
    if (!diagnose_dialog_) {
        diagnose_dialog_ = new DiagnoseDialog(root);
        diagnose_dialog_->setAttribute(Qt::WA_DeleteOnClose);
    }
    diagnose_dialog_->show();
    diagnose_dialog_->raise();
    diagnose_dialog_->activateWindow();
}

void TavrinUI::save_photo() {
    if (!current_data || current_data->photo_jpeg.empty()) {
        prompts_->show_box(root, BoxKind::Information, tr("Save Photo"),
                           tr("Read a MyKad with a photo first."));
        return;
    }
    const QString path =
        prompts_->ask_save_path(root, {.title = tr("Save MyKad photo"),
                                       .suggested_name = QStringLiteral("photo.jpg"),
                                       .default_suffix = QStringLiteral("jpg"),
                                       .filters = {tr("JPEG (*.jpg)"), tr("All files (*.*)")}});
    if (path.isEmpty()) {
        return;
    }
    // A read may have finished while the dialog was open: save what is current now. The card
    // layer's refusal and a file that cannot be written both name their reason.
    try {
        current_data->save_photo(QFile::encodeName(path).toStdString());
    } catch (const std::exception& failure) {
        prompts_->show_box(root, BoxKind::Error, tr("Save Photo"),
                           QString::fromStdString(failure.what()));
        return;
    }
    _set_status([path] { return tr("Photo saved: %1").arg(path); });
}

int main(WindowOptions options) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QSettings settings(QStringLiteral("tavrin"), QStringLiteral("tavrin"));
    // In place before the window is built, which words every text as it goes.
    WindowTranslation translation(starting_language(options.language, settings, QLocale::system()));
    QWidget root;
    TavrinUI ui(&root, std::make_unique<QtPrompts>(), options);
    ui.show_language(translation.language());
    QObject::connect(&ui, &TavrinUI::language_chosen, &ui, [&](Language language) {
        translation.use(language);
        ui.show_language(translation.language());
        remember_language(settings, translation.language());
    });
    root.show();
    const int status = QApplication::exec();
    if (!ui.workers.stop(CLOSE_BOUND)) {
        // A thread is held in a PC/SC call that nothing can cut short (a stopped service, a card
        // that does not answer): end the program now rather than wait for it, and without
        // running destructors under its feet.
        std::cout.flush();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

}  // namespace tavrin
