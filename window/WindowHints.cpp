/*
 * Turns the cause and wording of a card error into the texts the window shows. failure_of copies a
 * MyKadError into a ReadFailure, from which the other functions build a message, a hint line or a
 * status text. Translated texts are looked up by say at the moment of the call, so calling again
 * after a language switch gives the new wording. failure_details bypasses say and so stays
 * English.
 */
#include "window/WindowHints.h"

#include <QCoreApplication>
#include <optional>
#include <string>
#include <string_view>

#include "window/ClerkTexts.h"

namespace tavrin {

QString say(const mykad::CauseText& text, const QStringList& args) {
    std::vector<std::string> values;
    values.reserve(static_cast<std::size_t>(args.size()));
    for (const QString& arg : args) {
        values.push_back(arg.toStdString());
    }
    // One pass, as the card module fills its English: an argument is never read for
    // placeholders of its own.
    const QString translated = QCoreApplication::translate(text.context, text.source);
    return QString::fromStdString(mykad::fill(translated.toStdString(), values));
}

ReadFailure failure_of(const mykad::MyKadError& error) {
    ReadFailure failure{.cause = error.cause(),
                        .text = error.text(),
                        .args = {},
                        .message = QString::fromStdString(error.what())};
    for (const std::string& arg : error.args()) {
        failure.args.append(QString::fromStdString(arg));
    }
    return failure;
}

QString hint_line(mykad::Cause cause) {
    const mykad::CauseText* hint = mykad::hint_text(cause);
    return hint != nullptr ? say(*hint) : QString();
}

QString failure_text(const ReadFailure& failure) {
    // A hint can follow either kind of message; a cause without one leaves the message alone, with
    // no trailing line break.
    const QString message =
        failure.text != nullptr ? say(*failure.text, failure.args) : failure.message;
    const QString hint = hint_line(failure.cause);
    return hint.isEmpty() ? message : message + QLatin1Char('\n') + hint;
}

QString clerk_message(mykad::Cause cause) {
    return say(clerk_text(cause));
}

QString failure_details(const ReadFailure& failure) {
    const std::optional<std::string_view> hint = mykad::hint_for(failure.cause);
    return hint
               ? failure.message + QLatin1Char('\n') + QString::fromUtf8(hint->data(), hint->size())
               : failure.message;
}

QString failure_status(const ReadFailure& failure) {
    const mykad::CauseText& clerk = clerk_text(failure.cause);
    // The test compares texts, not languages, so a cause the loaded catalogue does not translate
    // also falls back to failure_text.
    const QString said = say(clerk);
    // Untranslated means the window speaks English, whose status line keeps the card module's
    // own words.
    return said == QString::fromUtf8(clerk.source) ? failure_text(failure) : said;
}

QString notes_text(const std::vector<mykad::FailedFile>& files) {
    QStringList notes;
    for (const mykad::FailedFile& file : files) {
        // The note of each file passed in must be non-null; the reason fills its placeholder
        // untranslated.
        notes.append(say(*file.note, {QString::fromStdString(file.reason)}));
    }
    return notes.join(QLatin1Char(' '));
}

}  // namespace tavrin
