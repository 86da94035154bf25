#pragma once
// Drives the running window program from inside its own process, as a person would: for the
// screenshot, the benchmarks and the tests of the whole program. Nothing here changes what the
// window shows; it finds widgets by their object names and button texts.
//
//   main_window()          the shown main window, or null before there is one
//   status_text(window)    the text of its status bar
//   field_text(window, key) the text of the field with that key ("nric", ...)
//   click(window, text)    clicks the button labelled `text`
//   every(ms, step)        runs `step` on the event loop until it returns true

#include <QString>
#include <functional>

class QWidget;

namespace tavrin::driver {

/// The shown top-level window holding a status bar, or null while there is none.
QWidget* main_window();

/// The text of `window`'s status bar.
QString status_text(const QWidget* window);

/// The text of `window`'s field whose key is `key`; empty when there is no such field.
QString field_text(const QWidget* window, const QString& key);

/// Clicks the push button of `window` labelled `text` (mnemonic marks aside); false when there is
/// no such button.
bool click(QWidget* window, const QString& text);

/// Runs `step` every `interval_ms` milliseconds on the event loop until it returns true.
void every(int interval_ms, std::function<bool()> step);

}  // namespace tavrin::driver
