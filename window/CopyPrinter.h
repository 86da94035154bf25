#pragma once
// "Print Copy...": the record the window shows, on paper or in a PDF, as a page that says it is a
// copy. It asks what to print and where through its PrintPrompts, and prints only while a
// record is shown and no read is changing it.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>

#include "window/BoxKind.h"
#include "window/PrintPrompts.h"
#include "window/ReadController.h"

class QWidget;

namespace tavrin {

class CopyPrinter : public QObject {
    Q_OBJECT
  public:
    /// Prints what `controller` shows, asking through `prompts`.
    explicit CopyPrinter(const ReadController& controller,
                         std::unique_ptr<PrintPrompts> prompts = std::make_unique<QtPrintPrompts>(),
                         QObject* parent = nullptr);

    /// Whether there is a record to print: one is shown and no read is running.
    bool available() const;
    /// Asks what to print and where, over `parent`, and prints it. The ticks are remembered in
    /// the program's settings.
    void print(QWidget* parent);
    /// Asks through `prompts` from now on.
    void use_prompts(std::unique_ptr<PrintPrompts> prompts) { prompts_ = std::move(prompts); }

  signals:
    /// available() is now `available`.
    void available_changed(bool available);
    /// Something the clerk must acknowledge, in a box of `kind`.
    void alert(tavrin::BoxKind kind, const QString& title, const QString& text);

  private:
    /// Says why nothing is printed when the record went away while a dialog was open.
    bool still_available();

    const ReadController& controller_;
    std::unique_ptr<PrintPrompts> prompts_;
    /// When the shown record was read.
    QDateTime read_at_;
};

}  // namespace tavrin
