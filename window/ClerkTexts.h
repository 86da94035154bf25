#pragma once
// What the window tells a clerk, beside the card module's catalogue (card/CauseTexts.h): a
// failure of each cause in the counter's words with the one thing to do there, and the words
// the decoders give in English that the window shows in the clerk's language. English, marked
// for Qt's translation tools; the technical text (the service's own words, the status words, a
// command) goes to the box's details instead, for whoever supports the counter.
//
//   clerk_text(cause)     one cause and one act: no command and no reader's model
//   GENDER_WORDS          the gender decoder's words (context "FieldValues"); the record and its
//                         JSON keep them as they are

#include <array>

#include "card/CauseTexts.h"
#include "card/MyKadError.h"

namespace tavrin {

/// What a clerk is told about a failure of `cause`.
const mykad::CauseText& clerk_text(mykad::Cause cause);

/// The words the card module's gender decoder gives: male, female, and none on the card.
inline constexpr std::array<const char*, 3> GENDER_WORDS{
    QT_TRANSLATE_NOOP("FieldValues", "Male"),
    QT_TRANSLATE_NOOP("FieldValues", "Female"),
    QT_TRANSLATE_NOOP("FieldValues", "Unknown"),
};

}  // namespace tavrin
