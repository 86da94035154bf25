#pragma once
// The printed copy of a record: one A4 page that says on every part of it that it is a copy. One
// drawing serves the printer and the PDF the tests read.
//
//   CopyPage                  what the page shows, worded in the window's language
//   COPY_MARK                 the mark across the page and in its bands, the same in every language
//   PAGE_MM, PHOTO_MM         the page and where the photo sits on it, in millimetres
//   make_copy_page(...)       the page of the shown fields that the clerk kept ticked
//   draw_copy_page(p, page)   draws the page on a painter whose device is the sheet, full page
//   write_copy_pdf(path, pg)  the page as an A4 PDF file
//
// Card text is outside input: it is drawn as plain text, never read as markup.

#include <QByteArray>
#include <QDateTime>
#include <QPageLayout>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

#include "window/PrintChoice.h"

class QPainter;

namespace tavrin {

/// The mark that makes a copy unmistakable, in Malay and English at once, whatever the window
/// speaks: the person who later holds the paper may read either.
inline constexpr QStringView COPY_MARK = u"SALINAN \u2014 COPY";

/// An A4 sheet.
inline constexpr QSizeF PAGE_MM{210.0, 297.0};

/// Where the photo is drawn: the card's 3:4 picture, top left under the heading.
inline constexpr QRectF PHOTO_MM{15.0, 44.0, 45.0, 60.0};

/// An A4 sheet in portrait with no margins of its own: the drawing keeps its own.
QPageLayout copy_page_layout();

/// What one printed copy shows.
struct CopyPage {
    struct Line {
        QString label;  // in the window's language
        QString value;  // as the window shows it
    };
    std::vector<Line> fields;  // the ticked ones, in the window's order
    QByteArray photo_jpeg;     // empty: the photo area says there is none
    QString purpose;           // empty: no purpose line
    QDateTime read_at;
    QDateTime printed_at;
    QString workstation;
    QString program;  // its name and version
};

/// The page for the values the window shows (`shown`, in FIELD_TABLE's order) and the record's
/// photo, keeping the fields ticked in `choice`. Its texts are in the language the application
/// speaks now; the workstation and program are this machine's and this program's.
CopyPage make_copy_page(const QStringList& shown, const QByteArray& photo_jpeg,
                        const PrintChoice& choice, const QDateTime& read_at,
                        const QDateTime& printed_at);

/// Draws `page` with `painter`, whose device is the whole sheet (no printer margins taken off).
void draw_copy_page(QPainter& painter, const CopyPage& page);

/// Writes `page` to `path` as a one-page A4 PDF; the reason when it cannot.
std::optional<QString> write_copy_pdf(const QString& path, const CopyPage& page);

}  // namespace tavrin
