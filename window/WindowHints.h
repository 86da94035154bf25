#pragma once
// The card module's messages in the clerk's language: a failure worded in the card module's
// catalogue (card/CauseTexts.h) is translated first and its arguments (reader names, the
// service's own text, card text) filled in after, untranslated. A message that is the PC/SC
// service's or the card protocol's own text stays as it was given; its hint line is translated.
//
//   say(text, args)          one catalogue text, translated and filled
//   ReadFailure              a failed read as the window keeps it, to say in any language
//   failure_of(error)        the failure of a card-module error
//   failure_text(failure)    its message, and its hint on a line of its own where there is one
//   clerk_message(cause)     the failure as a clerk is told it, in the language spoken now
//   failure_details(f)       the message and hint in English, for whoever supports the counter
//   failure_status(failure)  the status line's text: the message and hint in English, the
//                            clerk's words in any other language
//   notes_text(files)        the notes of the optional files whose read failed, blanks between

#include <QString>
#include <QStringList>
#include <vector>

#include "card/CauseTexts.h"
#include "card/MyKadError.h"
#include "card/ReadHints.h"

namespace tavrin {

/// Said when a read ends in something that is no MyKadError.
inline constexpr mykad::CauseText UNKNOWN_FAILURE{
    "WindowHints", QT_TRANSLATE_NOOP("WindowHints", "The read failed for an unknown reason.")};

/// `text` in the language the application speaks now, with `args` in place.
QString say(const mykad::CauseText& text, const QStringList& args = {});

/// A failed read.
struct ReadFailure {
    mykad::Cause cause = mykad::Cause::Card;
    /// The catalogue's wording of the message; null when `message` is not one of its own.
    const mykad::CauseText* text = &UNKNOWN_FAILURE;
    QStringList args;
    /// The message as the card module raised it, in English.
    QString message;
};

/// The failure `error` stands for.
ReadFailure failure_of(const mykad::MyKadError& error);

/// The message of `failure` in the language spoken now, with its hint line.
QString failure_text(const ReadFailure& failure);

/// What a clerk is told about a failure of `cause`, in the language spoken now.
QString clerk_message(mykad::Cause cause);

/// The technical text of `failure`: its message and hint as the card module words them, in
/// English whatever the window speaks, for whoever supports the counter.
QString failure_details(const ReadFailure& failure);

/// What the status line says about `failure`: in English the message and hint the card module
/// words, in a language the catalogue speaks the clerk's words of its cause.
QString failure_status(const ReadFailure& failure);

/// The hint line for `cause` in the language spoken now; empty when there is none.
QString hint_line(mykad::Cause cause);

/// The notes of `files`, in the language spoken now, separated by blanks.
QString notes_text(const std::vector<mykad::FailedFile>& files);

}  // namespace tavrin
