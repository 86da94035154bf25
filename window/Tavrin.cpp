#include "window/Tavrin.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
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
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <utility>

#include "window/ClerkTexts.h"
#include "window/DesktopSettings.h"
#include "window/FormGrid.h"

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
        // What the toolkit draws beyond the window's own widgets: boxes, the save dialog's
        // lists and headers, tooltips, and every state of each, in the same two colours.
        for (const QPalette::ColorRole text :
             {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText,
              QPalette::ToolTipText, QPalette::PlaceholderText, QPalette::Light,
              QPalette::Midlight}) {
            palette.setColor(text, colour(colours.text));
        }
        for (const QPalette::ColorRole ground :
             {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button,
              QPalette::ToolTipBase, QPalette::Dark, QPalette::Mid, QPalette::Shadow}) {
            palette.setColor(ground, colour(colours.background));
        }
        palette.setColor(QPalette::Link, colour(colours.highlight));
        palette.setColor(QPalette::LinkVisited, colour(colours.highlight));
        // A disabled text stays readable: the same white, told apart by the box around it.
        for (const QPalette::ColorRole text :
             {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            palette.setColor(QPalette::Disabled, text, colour(colours.text));
        }
        palette.setColor(QPalette::Disabled, QPalette::Highlight, colour(colours.highlight));
        palette.setColor(QPalette::Disabled, QPalette::HighlightedText, colour(colours.background));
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
    // The focus ring there is two pixels of the highlight, and selected text is drawn in the
    // highlight's colours wherever it is.
    const QString field_border =
        colours.highlight != nullptr
            ? QStringLiteral(
                  "QLineEdit { border: 1px solid %1; }"
                  "QLineEdit:focus, QPushButton:focus, QComboBox:focus"
                  " { border: 2px solid %2; }"
                  "* { selection-background-color: %2; selection-color: %3; }")
                  .arg(QLatin1String(colours.border), QLatin1String(colours.highlight),
                       QLatin1String(colours.background))
            : QString();
    return QStringLiteral(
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
                    QLatin1String(colours.border)) +
           field_border;
}

// The widest a field's label grows before it wraps: room for a long word such as
// "Dikeluarkan:", so that the values beside the labels keep theirs.
int label_width_limit(const QLabel& label) {
    return 13 * label.fontMetrics().averageCharWidth();
}

// The narrowest a field's label may be squeezed: its text on one line when that is within the
// limit, else the limit or its longest word, so that it wraps onto two lines at most. Below
// that a layout at the window's smallest size would cut the label off.
int label_width_floor(const QLabel& label) {
    const QFontMetrics metrics = label.fontMetrics();
    const QString text = label.text();
    int longest_word = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        longest_word = std::max(longest_word, metrics.horizontalAdvance(word));
    }
    const int limit = std::max(label_width_limit(label), longest_word);
    return std::min(metrics.horizontalAdvance(text), limit) + 1;
}

// The width a line edit has for its text: inside its frame and margins, less the two pixels
// Qt keeps on each side of the text.
int text_room(const QLineEdit& entry) {
    QStyleOptionFrame option;
    option.initFrom(&entry);
    option.rect = entry.rect();
    option.lineWidth =
        entry.hasFrame() ? entry.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &entry)
                         : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents =
        entry.style()->subElementRect(QStyle::SE_LineEditContents, &option, &entry);
    const QMargins margins = entry.textMargins();
    constexpr int QT_TEXT_MARGIN = 2;
    return contents.width() - margins.left() - margins.right() - 2 * QT_TEXT_MARGIN;
}

// A value wider than its field is there whole in the field's tooltip and for a screen reader;
// a value that fits needs neither.
void describe_fit(QLineEdit& entry) {
    const QString text = entry.text();
    const bool fits = entry.fontMetrics().horizontalAdvance(text) <= text_room(entry);
    // Card text is outside input: escaped, and rich text only so that the escape is read.
    entry.setToolTip(fits ? QString() : QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped()));
    entry.setAccessibleDescription(fits ? QString() : text);
}

// A value the decoders word in English (the gender decoder's words), in the language the window
// speaks now.
QString shown_value(std::size_t field, const QString& value) {
    if (mykad::FIELD_TABLE[field].decoder != mykad::Decoder::Gender) {
        return value;
    }
    for (const char* word : GENDER_WORDS) {
        if (value == QLatin1String(word)) {
            return QCoreApplication::translate("FieldValues", word);
        }
    }
    return value;
}

// Whether `event` would change what a closed drop-down shows without its list being opened:
// the wheel, the arrow and paging keys, and typing the start of an entry.
bool changes_closed_choice(const QComboBox& combo, const QEvent& event) {
    if (event.type() == QEvent::Wheel) {
        return true;
    }
    if (event.type() != QEvent::KeyPress || combo.view()->isVisible()) {
        return false;
    }
    const auto& key = static_cast<const QKeyEvent&>(event);
    if (key.modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) {
        return false;  // Alt+Down opens the list; the others are the window's shortcuts
    }
    switch (key.key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            return true;
        case Qt::Key_Space:
            return false;  // opens the list
        default:
            return !key.text().isEmpty() && key.text().front().isPrint();
    }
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

}  // namespace

TavrinUI::TavrinUI(QWidget* root, std::unique_ptr<Prompts> prompts, WindowOptions options,
                   ImageSupportLoader image_support)
    : root(root),
      prompts_(std::move(prompts)),
      options_(options),
      controller_(std::make_unique<ReadController>(options, std::move(image_support))),
      copy_printer_(std::make_unique<CopyPrinter>(*controller_)) {
    root->setWindowTitle(QStringLiteral("Tavrin"));
    if (options_.contrast == Contrast::High) {
        // The boxes and the save dialog are windows of their own, and the style sheet hands
        // every widget the application's palette: the high-contrast colours are the
        // application's for as long as this window lives.
        palette_before_ = QApplication::palette();
        QApplication::setPalette(window_palette(colours_of(options_.contrast)));
    }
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

    build();
    root->installEventFilter(this);
    connect_controller();

    // Keys rather than a button or menu: the window's layout is fixed.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_F1), QKeySequence(Qt::CTRL | Qt::Key_D)}) {
        connect(new QShortcut(key, root), &QShortcut::activated, this, &TavrinUI::show_diagnostics);
    }
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), root), &QShortcut::activated, this,
            [this] { copy_printer_->print(this->root); });

    // The clerk's first step: choosing the reader, or reading once one is listed.
    reader_option_->setFocus();
    QTimer::singleShot(0, controller_.get(), [this] { controller_->refresh_readers(Warn::No); });
}

TavrinUI::~TavrinUI() {
    if (palette_before_) {
        QApplication::setPalette(*palette_before_);
    }
}

void TavrinUI::connect_controller() {
    ReadController* controller = controller_.get();
    connect(controller, &ReadController::readers_listed, this, &TavrinUI::show_readers);
    connect(controller, &ReadController::reader_chosen, this, &TavrinUI::show_reader);
    connect(controller, &ReadController::status_changed, status_label_, &QLabel::setText);
    connect(controller, &ReadController::fields_shown, this, &TavrinUI::show_fields);
    connect(controller, &ReadController::photo_shown, this, &TavrinUI::show_photo);
    connect(controller, &ReadController::photo_text_shown, this, &TavrinUI::show_photo_text);
    connect(
        controller, &ReadController::alert, this,
        [this](BoxKind kind, const QString& title, const QString& text, const QString& details) {
            prompts_->show_box(root, kind, title, text, details);
        });
    connect(copy_printer_.get(), &CopyPrinter::alert, this,
            [this](BoxKind kind, const QString& title, const QString& text) {
                prompts_->show_box(root, kind, title, text, QString());
            });
    connect(copy_printer_.get(), &CopyPrinter::available_changed, print_button_,
            &QPushButton::setEnabled);
    connect(controller, &ReadController::diagnosed, this, [this](const Report& report) {
        if (diagnose_dialog_) {
            diagnose_dialog_->show_report(report);
        }
    });
}

bool TavrinUI::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root && event->type() == QEvent::LanguageChange) {
        retranslate();
    }
    if (event->type() == QEvent::Resize) {
        if (auto* entry = qobject_cast<QLineEdit*>(watched)) {
            describe_fit(*entry);
        }
    }
    if (watched == language_option_ && changes_closed_choice(*language_option_, *event)) {
        // The whole window's language is changed only by opening the list and picking.
        return true;
    }
    // Enter on the reader list reads the card in it, as the clerk's next step always is.
    if (watched == reader_option_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            controller_->read_card();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TavrinUI::retranslate() {
    for (const auto& apply : retranslations_) {
        apply();
    }
    controller_->retranslate();
    show_fields(controller_->fields());
    describe_photo();
}

// A screen reader says what the photo area holds: the picture, or the text shown instead.
void TavrinUI::describe_photo() {
    if (!photo_label_->pixmap().isNull()) {
        photo_label_->setAccessibleName(tr("Photo of the card holder"));
        return;
    }
    const QString text = photo_label_->text();
    photo_label_->setAccessibleName(text.isEmpty() ? tr("No photo") : text);
}

void TavrinUI::on_language(std::function<void()> apply) {
    apply();
    retranslations_.push_back(std::move(apply));
}

void TavrinUI::show_language(Language language) {
    const QSignalBlocker blocker(language_option_);
    language_option_->setCurrentIndex(language_option_->findData(language_code(language)));
}

QFrame* TavrinUI::frame(QWidget* parent, FrameLook look) {
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(look.border == FrameLook::Border::Groove ? QFrame::Box | QFrame::Sunken
                                                                  : QFrame::NoFrame);
    auto* layout = new QBoxLayout(
        look.stacking == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, frame);
    layout->setContentsMargins(look.padding, look.padding, look.padding, look.padding);
    layout->setSpacing(0);
    return frame;
}

QFrame* TavrinUI::titled_box(QWidget* parent, const QString& name, Wording title) {
    QFrame* box = frame(parent);
    box->setObjectName(name);
    box_of(box)->addWidget(label(box, std::move(title)));
    box_of(box)->addSpacing(6);
    return box;
}

QLabel* TavrinUI::label(QWidget* parent, Wording text, LabelLook look) {
    auto* label = new QLabel(parent);
    // Labels may show card and reader text: never let it be read as markup.
    label->setTextFormat(Qt::PlainText);
    if (text) {
        on_language([label, text = std::move(text)] { label->setText(text()); });
    }
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setContentsMargins(look.padding_x, look.padding_y, look.padding_x, look.padding_y);
    return label;
}

QPushButton* TavrinUI::button(QWidget* parent, const char* source,
                              const std::function<void()>& action) {
    // Fusion's own margins leave at least 8 pixels beside the text.
    auto* button = new QPushButton(parent);
    on_language([button, source] { button->setText(tr(source)); });
    connect(button, &QPushButton::clicked, this, action);
    return button;
}

void TavrinUI::build() {
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    outer->addLayout(padded(build_reader_box(root), {10, 10, 10, 10}));

    QFrame* body =
        frame(root, {.border = FrameLook::Border::None, .padding = 0, .stacking = Qt::Horizontal});
    box_of(body)->addWidget(build_photo_box(body));
    box_of(body)->addSpacing(10);
    box_of(body)->addWidget(build_form_box(body), 1);
    QWidget::setTabOrder(tab_chain_end_, language_option_);
    outer->addLayout(padded(body, {10, 0, 10, 8}), 1);

    status_label_ = label(root, {}, {.padding_x = 12, .padding_y = 8});
    status_label_->setText(controller_->status());
    status_label_->setObjectName(QStringLiteral("status_label"));
    // A long message is cut at the window's edge instead of widening the window.
    status_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    outer->addWidget(status_label_);
}

QFrame* TavrinUI::build_reader_box(QWidget* parent) {
    QFrame* box = frame(parent);
    box->setObjectName(QStringLiteral("reader_box"));
    QFrame* heading =
        frame(box, {.border = FrameLook::Border::None, .padding = 0, .stacking = Qt::Horizontal});
    heading->setObjectName(QStringLiteral("reader_heading"));
    box_of(heading)->addWidget(label(heading, [] { return tr("Smart Card Reader"); }));
    box_of(heading)->addStretch(1);
    QLabel* language_label = label(heading, [] { return tr("&Language:"); });
    box_of(heading)->addWidget(language_label);
    box_of(heading)->addSpacing(6);
    // Each language by its own name, so that a clerk finds it whatever the window speaks now.
    language_option_ = new QComboBox(heading);
    language_option_->setObjectName(QStringLiteral("language_option"));
    for (const Language language : LANGUAGES) {
        language_option_->addItem(language_name(language), language_code(language));
    }
    language_label->setBuddy(language_option_);
    language_option_->installEventFilter(this);
    connect(language_option_, &QComboBox::activated, this, [this](int index) {
        if (const auto language = language_of_code(language_option_->itemData(index).toString())) {
            emit language_chosen(*language);
        }
    });
    box_of(heading)->addWidget(language_option_);
    box_of(box)->addWidget(heading);
    box_of(box)->addSpacing(6);

    QFrame* row =
        frame(box, {.border = FrameLook::Border::None, .padding = 0, .stacking = Qt::Horizontal});
    QBoxLayout* line = box_of(row);
    QLabel* reader_label = label(row, [] { return tr("Select rea&der:"); });
    line->addWidget(reader_label);
    line->addSpacing(6 + 4);

    reader_option_ = new QComboBox(row);
    reader_option_->setObjectName(QStringLiteral("reader_option"));
    reader_option_->setMinimumContentsLength(40);
    reader_option_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    reader_option_->addItem(QString());
    reader_option_->installEventFilter(this);
    connect(reader_option_, &QComboBox::activated, this,
            [this](int index) { controller_->choose_reader(reader_option_->itemText(index)); });
    reader_label->setBuddy(reader_option_);
    line->addWidget(reader_option_, 1);
    line->addSpacing(4);

    const std::pair<const char*, std::function<void()>> buttons[] = {
        {QT_TR_NOOP("&Refresh"), [this] { controller_->refresh_readers(Warn::Yes); }},
        {QT_TR_NOOP("Read &MyKad"), [this] { controller_->read_card(); }},
        {QT_TR_NOOP("&Save Photo..."), [this] { save_photo(); }},
        {QT_TR_NOOP("&Print Copy..."), [this] { copy_printer_->print(root); }},
    };
    // The keyboard's way through the window: the reader, the buttons, then the fields as they
    // read (down the first column, then the second), and the language last.
    QWidget* previous = reader_option_;
    for (const auto& [source, action] : buttons) {
        line->addSpacing(4);
        QPushButton* pushed = button(row, source, action);
        if (&source == &buttons[1].first) {  // Read MyKad
            read_button_ = pushed;
        }
        QWidget::setTabOrder(previous, pushed);
        previous = pushed;
        tab_chain_end_ = pushed;
        line->addWidget(pushed);
        line->addSpacing(4);
    }
    // The last button prints a copy, only while there is a record to print.
    print_button_ = static_cast<QPushButton*>(previous);
    print_button_->setEnabled(copy_printer_->available());
    box_of(box)->addWidget(row);
    return box;
}

QFrame* TavrinUI::build_photo_box(QWidget* parent) {
    QFrame* box = titled_box(parent, QStringLiteral("photo_box"), [] { return tr("Photo"); });

    photo_label_ = new QLabel(box);
    photo_label_->setObjectName(QStringLiteral("photo_label"));
    photo_label_->setTextFormat(Qt::PlainText);
    photo_label_->setAlignment(Qt::AlignCenter);
    // A reason why a photo cannot be previewed may be longer than the area is wide.
    photo_label_->setWordWrap(true);
    photo_label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    photo_label_->setLineWidth(1);
    photo_label_->setAutoFillBackground(true);
    QPalette palette = photo_label_->palette();
    palette.setColor(QPalette::Window, colour(colours_of(options_.contrast).entry));
    photo_label_->setPalette(palette);
    const QFontMetrics metrics = photo_label_->fontMetrics();
    const int frame = 2 * photo_label_->frameWidth();
    photo_text_size_ = QSize(24 * metrics.horizontalAdvance(QLatin1Char('0')) + frame,
                             16 * metrics.lineSpacing() + frame);
    show_photo_text(controller_->photo_text());
    box_of(box)->addWidget(photo_label_, 0, Qt::AlignHCenter);
    box_of(box)->addStretch(1);
    return box;
}

QFrame* TavrinUI::build_form_box(QWidget* parent) {
    QFrame* box = titled_box(parent, QStringLiteral("form_box"), [] { return tr("JPN data"); });

    QFrame* grid_frame = frame(box, {.border = FrameLook::Border::None, .padding = 0});
    auto* grid = new QGridLayout;
    grid->setSpacing(0);
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        const Field& field = FIELDS[i];
        const FormCell cell = FORM_CELLS[i];
        QLabel* field_label = label(grid_frame, [source = field.label] {
            return QCoreApplication::translate("Fields", source) + QLatin1Char(':');
        });
        // A long label takes a second line rather than the room of the values beside it; with
        // no padding above and below, two lines take no more height than a field's row.
        field_label->setWordWrap(true);
        on_language([field_label] {
            const int floor = label_width_floor(*field_label);
            field_label->setMinimumWidth(floor);
            field_label->setMaximumWidth(std::max(floor, label_width_limit(*field_label)));
        });
        grid->addLayout(padded(field_label, {4, 0, 6, 0}, Qt::AlignLeft), cell.row, cell.column);
        auto* entry = new QLineEdit(grid_frame);
        entry->setReadOnly(true);
        entry->setObjectName(QString::fromLatin1(field.key));
        entry->installEventFilter(this);
        entries_.push_back(entry);
        field_label->setBuddy(entry);
        QWidget::setTabOrder(tab_chain_end_, entry);
        tab_chain_end_ = entry;
        grid->addLayout(padded(entry, {0, 3, 10, 3}), cell.row, cell.column + 1, 1, cell.span);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // The rows keep their natural height from the top; the spare height goes below them.
    grid->setRowStretch(FORM_ROWS, 1);
    box_of(grid_frame)->addLayout(grid, 1);
    box_of(box)->addWidget(grid_frame, 1);
    return box;
}

void TavrinUI::show_readers(const QStringList& names, const QString& chosen) {
    {
        // Rebuilding the list must not count as the user choosing an entry.
        const QSignalBlocker blocker(reader_option_);
        reader_option_->clear();
        reader_option_->addItems(names);
    }
    show_reader(chosen);
    // Once, at the first list: later lists come while the clerk is somewhere else.
    if (std::exchange(first_listing_, false) && !names.isEmpty() &&
        (root->focusWidget() == nullptr || root->focusWidget() == reader_option_)) {
        read_button_->setFocus();
    }
}

void TavrinUI::show_reader(const QString& name) {
    reader_option_->setCurrentIndex(
        reader_option_->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

void TavrinUI::show_fields(const QStringList& values) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        entries_[i]->setText(shown_value(i, values.value(static_cast<qsizetype>(i))));
        // Show a long value from its start, as it reads.
        entries_[i]->setCursorPosition(0);
        describe_fit(*entries_[i]);
    }
}

void TavrinUI::show_photo_text(const QString& text) {
    photo_label_->setText(text);  // also drops any image
    describe_photo();
    photo_label_->setFixedSize(photo_text_size_);
}

void TavrinUI::show_photo(const QPixmap& thumbnail) {
    photo_label_->setPixmap(thumbnail);
    describe_photo();
    const int frame = 2 * photo_label_->frameWidth();
    photo_label_->setFixedSize(thumbnail.size() + QSize(frame, frame));
}

void TavrinUI::show_diagnostics() {
    if (!diagnose_dialog_) {
        diagnose_dialog_ = new DiagnoseDialog(root);
        diagnose_dialog_->setAttribute(Qt::WA_DeleteOnClose);
        controller_->diagnose();
    }
    diagnose_dialog_->show();
    diagnose_dialog_->raise();
    diagnose_dialog_->activateWindow();
}

void TavrinUI::save_photo() {
    if (!controller_->offer_photo()) {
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
    // A read may have finished while the dialog was open: the controller saves what is current.
    controller_->save_photo(path);
}

int run_window(WindowOptions options) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QSettings settings(QStringLiteral("tavrin"), QStringLiteral("tavrin"));
    // In place before the window is built, which words every text as it goes.
    WindowTranslation translation(starting_language(options.language, settings, desktop_locale()));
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
    if (!ui.controller().stop(CLOSE_BOUND)) {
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
