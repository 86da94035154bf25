/*
 * Turns the record a ReadController shows into a printed page, in steps that each may end the job:
 * choose the contents, choose the printer, build the page, draw it. The controller's signals drive
 * availability and the time of reading. Dialogs let the record change underneath, so availability
 * is checked again after each one and the record's data is fetched only after the last.
 */
#include "window/CopyPrinter.h"

#include <QPainter>
#include <QPrinter>
#include <QSettings>

#include "window/PrintCopy.h"

namespace tavrin {

// The controller is held by reference and must outlive this object's use of it.
CopyPrinter::CopyPrinter(const ReadController& controller, std::unique_ptr<PrintPrompts> prompts,
                         QObject* parent)
    : QObject(parent), controller_(controller), prompts_(std::move(prompts)) {
    const auto tell = [this] { emit available_changed(available()); };
    connect(&controller, &ReadController::record_shown, this, [this, tell] {
        // Set before listeners are told, so one that prints at once gets the new record's time.
        read_at_ = QDateTime::currentDateTime();
        tell();
    });
    connect(&controller, &ReadController::busy_changed, this, tell);
    connect(&controller, &ReadController::record_cleared, this, tell);
}

bool CopyPrinter::available() const {
    return controller_.record().has_value() && !controller_.reading();
}

bool CopyPrinter::still_available() {
    if (available()) {
        return true;
    }
    emit alert(BoxKind::Information, tr("Print a copy"),
               tr("The card's details are no longer shown, so nothing was printed."));
    return false;
}

void CopyPrinter::print(QWidget* parent) {
    if (!available()) {
        return;
    }
    QSettings settings(QStringLiteral("tavrin"), QStringLiteral("tavrin"));
    const std::optional<PrintChoice> choice =
        prompts_->ask_choice(parent, remembered_print_choice(settings));
    if (!choice) {
        return;
    }
    // Saved before the next check, so the ticks are kept even if the record has gone or the
    // printer dialog is cancelled.
    remember_print_choice(settings, *choice);
    if (!still_available()) {
        return;
    }

    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(copy_page_layout());
    // Follows the page layout, which carries a mode of its own and would replace this one if set
    // later.
    printer.setFullPage(true);
    printer.setDocName(tr("MyKad copy"));
    printer.setCreator(QStringLiteral("Tavrin"));
    // A cancelled dialog ends the job silently: the check that raises the alert runs only after a
    // printer was accepted.
    if (!prompts_->ask_printer(parent, printer) || !still_available()) {
        return;
    }
    // A read may have finished while a dialog was open: the copy is of what is shown now.
    const pcsc::Bytes& photo = controller_.record()->photo_jpeg;
    // The QByteArray copies the photo's bytes, so the page does not point into the controller's
    // record.
    const CopyPage page = make_copy_page(
        controller_.fields(),
        QByteArray(reinterpret_cast<const char*>(photo.data()), static_cast<qsizetype>(photo.size())),
        *choice, read_at_, QDateTime::currentDateTime());
    QPainter painter;
    if (!painter.begin(&printer)) {
        emit alert(BoxKind::Error, tr("Print a copy"),
                   tr("The copy could not be printed. Check the printer and try again."));
        return;
    }
    draw_copy_page(painter, page);
    painter.end();
}

}  // namespace tavrin
