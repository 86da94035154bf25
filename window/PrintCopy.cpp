#include "window/PrintCopy.h"

#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSysInfo>
#include <QTextOption>
#include <algorithm>
#include <cstddef>
#include <utility>

#include "card/Fields.h"
#include "tavrin/Version.h"
#include "window/Photo.h"

namespace tavrin {

namespace {

// The page's own words, in the catalogue's context "PrintCopy".
class PrintCopy {
    Q_DECLARE_TR_FUNCTIONS(PrintCopy)
};

// The page's geometry, in millimetres.
constexpr double MARGIN = 15.0;
constexpr double BAND_HEIGHT = 12.0;
constexpr double TOP_BAND = 10.0;
constexpr double BOTTOM_BAND = PAGE_MM.height() - 10.0 - BAND_HEIGHT;
constexpr double TITLE_TOP = 26.0;
constexpr double TABLE_LEFT = PHOTO_MM.right() + 8.0;
constexpr double TABLE_RIGHT = PAGE_MM.width() - MARGIN;
constexpr double LABEL_WIDTH = 40.0;
constexpr double ROW_GAP = 2.0;
// Where the lines about the copy itself begin, above the bottom band.
constexpr double FOOTER_TOP = BOTTOM_BAND - 44.0;
// The lowest the table of fields may reach: room for the purpose box above the footer.
constexpr double TABLE_LIMIT = FOOTER_TOP - 24.0;

/// The largest photo decoded for the page: the card's own, 240 by 320, is never scaled up.
constexpr QSize PRINT_PHOTO_BOX{960, 1280};

/// Whether a part of the page is drawn or only measured.
enum class Pass { Measure, Draw };

/// Millimetres on `painter`'s device, which is the whole sheet.
class Sheet {
  public:
    explicit Sheet(QPainter& painter)
        : painter_(painter),
          dots_per_mm_(painter.device()->logicalDpiX() / 25.4),
          dots_per_mm_y_(painter.device()->logicalDpiY() / 25.4) {}

    double x(double mm) const { return mm * dots_per_mm_; }
    double y(double mm) const { return mm * dots_per_mm_y_; }
    QRectF rect(double left, double top, double width, double height) const {
        return {x(left), y(top), x(width), y(height)};
    }
    QRectF rect(const QRectF& mm) const { return rect(mm.x(), mm.y(), mm.width(), mm.height()); }
    double mm_of_height(double dots) const { return dots / dots_per_mm_y_; }

    /// Draws `text` as plain text wrapped within `width` millimetres at `top`; returns its
    /// height in millimetres.
    double text(double left, double top, double width, const QString& text, const QFont& font,
                Pass pass = Pass::Draw) {
        painter_.setFont(font);
        QTextOption option(Qt::AlignLeft);
        // A name of 150 letters with no space in it still wraps inside its column.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        const QRectF box(x(left), y(top), x(width), y(PAGE_MM.height()));
        const QRectF used = painter_.boundingRect(box, text, option);
        if (pass == Pass::Draw) {
            painter_.drawText(QRectF(box.topLeft(), QSizeF(box.width(), used.height())), text,
                              option);
        }
        return mm_of_height(used.height());
    }

    QPainter& painter() { return painter_; }

  private:
    QPainter& painter_;
    double dots_per_mm_;
    double dots_per_mm_y_;
};

QFont font_of(double points, QFont::Weight weight = QFont::Normal) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QString time_text(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t"));
}

// The mark across the page from the lower left to the upper right, behind everything: hollow
// letters with a dark outline and a pale fill, so that it survives a photocopier while the data
// drawn over it stays legible.
void draw_diagonal_mark(Sheet& sheet) {
    QPainter& painter = sheet.painter();
    painter.save();
    // A little above the middle, so that its lower end stays clear of the lines about the copy.
    painter.translate(sheet.x(PAGE_MM.width() / 2), sheet.y(PAGE_MM.height() / 2 - 14));
    painter.rotate(-54.7);
    QPainterPath path;
    // A path knows no device: its letters are sized in the sheet's own dots.
    QFont font = font_of(64, QFont::Black);
    font.setPixelSize(qRound(sheet.y(64 * 25.4 / 72)));
    path.addText(0, 0, font, COPY_MARK.toString());
    const QRectF bounds = path.boundingRect();
    path.translate(-bounds.center());
    painter.setPen(QPen(QColor(0x70, 0x70, 0x70), sheet.x(0.5)));
    painter.setBrush(QColor(0xe4, 0xe4, 0xe4));
    painter.drawPath(path);
    painter.restore();
}

// A black band across the sheet with the mark in white: the part of the copy no copier loses.
void draw_band(Sheet& sheet, double top) {
    QPainter& painter = sheet.painter();
    const QRectF band = sheet.rect(0, top, PAGE_MM.width(), BAND_HEIGHT);
    painter.fillRect(band, Qt::black);
    painter.setPen(Qt::white);
    painter.setFont(font_of(16, QFont::Black));
    for (int third = 0; third < 3; ++third) {
        const QRectF part(band.left() + third * band.width() / 3, band.top(), band.width() / 3,
                          band.height());
        painter.drawText(part, Qt::AlignCenter, COPY_MARK.toString());
    }
}

void draw_photo(Sheet& sheet, const QByteArray& jpeg) {
    QPainter& painter = sheet.painter();
    const QRectF area = sheet.rect(PHOTO_MM);
    DecodedPhoto decoded = tl::unexpected(PrintCopy::tr("No photo"));
    if (!jpeg.isEmpty()) {
        if (const ImageDecoder decode = load_jpeg_support().first) {
            decoded = decode(jpeg, PRINT_PHOTO_BOX);
        } else {
            decoded = tl::unexpected(PrintCopy::tr("The photo cannot be shown on this computer."));
        }
    }
    if (decoded) {
        const QSizeF shown = QSizeF(decoded->size()).scaled(area.size(), Qt::KeepAspectRatio);
        const QRectF target(area.center() - QPointF(shown.width() / 2, shown.height() / 2),
                            shown);
        painter.fillRect(area, Qt::white);
        painter.drawImage(target, *decoded);
    } else {
        painter.fillRect(area, Qt::white);
        painter.setPen(Qt::black);
        painter.setFont(font_of(10));
        painter.drawText(area.adjusted(sheet.x(2), 0, -sheet.x(2), 0),
                         Qt::AlignCenter | Qt::TextWordWrap, decoded.error());
    }
    painter.setPen(QPen(Qt::black, sheet.x(0.3)));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
    // A photo cut out of the page still says where it came from.
    painter.setFont(font_of(9, QFont::Black));
    painter.drawText(sheet.rect(PHOTO_MM.left(), PHOTO_MM.bottom() + 1, PHOTO_MM.width(), 5),
                     Qt::AlignCenter, COPY_MARK.toString());
}

// The ticked fields, a label and its value on each row, in type of `points`; returns where the
// table ends.
double draw_fields(Sheet& sheet, const std::vector<CopyPage::Line>& fields, double points,
                   Pass pass) {
    QPainter& painter = sheet.painter();
    const QFont label_font = font_of(points * 0.86);
    const QFont value_font = font_of(points, QFont::DemiBold);
    const double value_left = TABLE_LEFT + LABEL_WIDTH;
    const double value_width = TABLE_RIGHT - value_left;
    double top = PHOTO_MM.top();
    for (const CopyPage::Line& line : fields) {
        painter.setPen(QColor(0x30, 0x30, 0x30));
        const double label_height =
            sheet.text(TABLE_LEFT, top + 0.4, LABEL_WIDTH - 2, line.label, label_font, pass);
        painter.setPen(Qt::black);
        const double value_height = sheet.text(
            value_left, top, value_width,
            line.value.isEmpty() ? QStringLiteral("\u2014") : line.value, value_font, pass);
        top += std::max(label_height, value_height) + ROW_GAP / 2;
        if (pass == Pass::Draw) {
            painter.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), sheet.x(0.2)));
            painter.drawLine(QPointF(sheet.x(TABLE_LEFT), sheet.y(top)),
                             QPointF(sheet.x(TABLE_RIGHT), sheet.y(top)));
        }
        top += ROW_GAP / 2;
    }
    if (fields.empty()) {
        painter.setPen(Qt::black);
        top += sheet.text(TABLE_LEFT, top, TABLE_RIGHT - TABLE_LEFT,
                          PrintCopy::tr("No field was chosen for this copy."), value_font, pass);
    }
    return top;
}

}  // namespace

QPageLayout copy_page_layout() {
    return {QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)};
}

CopyPage make_copy_page(const QStringList& shown, const QByteArray& photo_jpeg,
                        const PrintChoice& choice, const QDateTime& read_at,
                        const QDateTime& printed_at) {
    CopyPage page;
    for (std::size_t i = 0; i < mykad::FIELD_COUNT; ++i) {
        if (choice.ticked[i]) {
            page.fields.push_back(
                {QCoreApplication::translate("Fields", mykad::FIELD_TABLE[i].label),
                 shown.value(static_cast<qsizetype>(i))});
        }
    }
    page.photo_jpeg = photo_jpeg;
    page.purpose = choice.purpose.simplified();
    page.read_at = read_at;
    page.printed_at = printed_at;
    page.workstation = QSysInfo::machineHostName();
    page.program = QStringLiteral("Tavrin %1").arg(QLatin1String(VERSION));
    return page;
}

void draw_copy_page(QPainter& painter, const CopyPage& page) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Sheet sheet(painter);
    const double width = PAGE_MM.width() - 2 * MARGIN;

    draw_diagonal_mark(sheet);
    draw_band(sheet, TOP_BAND);
    draw_band(sheet, BOTTOM_BAND);

    painter.setPen(Qt::black);
    const double title_height = sheet.text(
        MARGIN, TITLE_TOP, width, PrintCopy::tr("MyKad details, as read from the card's chip"),
        font_of(14, QFont::Bold));
    painter.setPen(QColor(0x30, 0x30, 0x30));
    sheet.text(MARGIN, TITLE_TOP + title_height + 1, width,
               PrintCopy::tr("A copy for the record of this counter. It is not an identity document."),
               font_of(9.5));

    draw_photo(sheet, page.photo_jpeg);
    // Long values on every row (a name of 150 letters, three full address lines) take a smaller
    // type, so that the table, the purpose and the lines below it stay on the one page.
    double points = 11;
    while (points > 6.5 && draw_fields(sheet, page.fields, points, Pass::Measure) > TABLE_LIMIT) {
        points -= 0.5;
    }
    double top = std::max(draw_fields(sheet, page.fields, points, Pass::Draw), PHOTO_MM.bottom()) + 6;

    if (!page.purpose.isEmpty()) {
        painter.setPen(Qt::black);
        const QString purpose = PrintCopy::tr("For the purpose of: %1").arg(page.purpose);
        const double height = sheet.text(MARGIN + 3, top + 2.5, width - 6, purpose,
                                         font_of(12, QFont::Bold));
        painter.setPen(QPen(Qt::black, sheet.x(0.4)));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(sheet.rect(MARGIN, top, width, height + 5));
        top += height + 5;
    }

    // What the copy is: when the card was read and printed, where, and by what.
    const QString lines[] = {
        PrintCopy::tr("Card read: %1").arg(time_text(page.read_at)),
        PrintCopy::tr("Printed: %1").arg(time_text(page.printed_at)),
        PrintCopy::tr("Workstation: %1").arg(page.workstation),
        PrintCopy::tr("Program: %1").arg(page.program),
    };
    double footer = std::max(FOOTER_TOP, top + 4);
    painter.setPen(QPen(Qt::black, sheet.x(0.3)));
    painter.drawLine(QPointF(sheet.x(MARGIN), sheet.y(footer)),
                     QPointF(sheet.x(MARGIN + width), sheet.y(footer)));
    footer += 2.5;
    painter.setPen(Qt::black);
    for (const QString& line : lines) {
        footer += sheet.text(MARGIN, footer, width, line, font_of(10)) + 1;
    }
    painter.restore();
}

std::optional<QString> write_copy_pdf(const QString& path, const CopyPage& page) {
    QPdfWriter writer(path);
    writer.setPageLayout(copy_page_layout());
    writer.setResolution(600);
    writer.setCreator(QStringLiteral("Tavrin"));
    writer.setTitle(PrintCopy::tr("MyKad copy"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        return PrintCopy::tr("%1 cannot be written.").arg(path);
    }
    draw_copy_page(painter, page);
    if (!painter.end()) {
        return PrintCopy::tr("%1 cannot be written.").arg(path);
    }
    return std::nullopt;
}

}  // namespace tavrin
