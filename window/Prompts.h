#pragma once
// The modal questions the window puts to the user: message boxes and the save-file dialog.
//
//   Prompts                       what the window asks through; tests answer in place of a person
//   QtPrompts                     the real thing: QMessageBox and QFileDialog, modal to the window
//   make_message_box(...)         the box QtPrompts shows, with its text always taken literally
//   make_save_dialog(...)         the save dialog QtPrompts shows
//
// Every box can carry card or reader text, which is outside input: the boxes never read it as
// markup.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include "window/BoxKind.h"

class QFileDialog;
class QMessageBox;
class QWidget;

namespace tavrin {

/// What the save-file dialog offers.
struct SaveRequest {
    QString title;
    QString suggested_name;
    QString default_suffix;  // without the dot
    QStringList filters;     // "JPEG (*.jpg)" form, the first one chosen at first
};

/// The window's modal boxes and dialogs. Each call returns once the user has answered.
class Prompts {
  public:
    virtual ~Prompts() = default;

    /// Shows a modal box over `parent` and waits until it is closed; `details`, where there are
    /// any, are what a supporter needs and wait behind the box's Show Details button. While a
    /// box is open, the open one shows this instead, and the call returns at once.
    virtual void show_box(QWidget* parent, BoxKind kind, const QString& title, const QString& text,
                          const QString& details) = 0;

    /// Asks for a file to save to; the empty text when the user cancels.
    virtual QString ask_save_path(QWidget* parent, const SaveRequest& request) = 0;
};

/// Prompts as the user sees them: QMessageBox and QFileDialog.
class QtPrompts final : public Prompts {
  public:
    void show_box(QWidget* parent, BoxKind kind, const QString& title, const QString& text,
                  const QString& details) override;
    QString ask_save_path(QWidget* parent, const SaveRequest& request) override;

  private:
    QPointer<QMessageBox> open_box_;
};

/// The message box QtPrompts shows; its text is plain text, never rich text.
std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, BoxKind kind, const QString& title,
                                              const QString& text, const QString& details = {});

/// The save dialog QtPrompts shows, modal to `parent`.
std::unique_ptr<QFileDialog> make_save_dialog(QWidget* parent, const SaveRequest& request);

}  // namespace tavrin
