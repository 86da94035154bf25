/*
 * Looks up a failure's cause in a fixed table and hands back the text a clerk is shown for it. The
 * table is built at compile time and never changes, so a lookup allocates nothing and needs no
 * setup. The text comes back in English with its translation context, and translating it is left
 * to the caller.
 */
#include "window/ClerkTexts.h"

#include <array>

namespace tavrin {

namespace {

/// What a clerk is told of a failure, a cause per row.
struct ClerkText {
    mykad::Cause cause;
    mykad::CauseText text;
};

// QT_TRANSLATE_NOOP only marks a text for extraction and yields it unchanged. This value must
// equal the literal context in each row, or a lookup under it misses the translation.
constexpr const char* CONTEXT = "ClerkTexts";

// Cause::Card, the first row, also answers for any cause without a row of its own.
inline constexpr std::array<ClerkText, 7> CLERK_TEXTS{{
    {mykad::Cause::Card,
     {CONTEXT, QT_TRANSLATE_NOOP("ClerkTexts",
                                 "The card could not be read. Insert the MyKad again, chip facing "
                                 "down, and click Read MyKad.")}},
    {mykad::Cause::NoReaders,
     {CONTEXT, QT_TRANSLATE_NOOP("ClerkTexts",
                                 "No card reader is connected. Connect the reader and click "
                                 "Refresh.")}},
    {mykad::Cause::ReaderNotFound,
     {CONTEXT, QT_TRANSLATE_NOOP("ClerkTexts",
                                 "The chosen card reader is no longer connected. Click Refresh and "
                                 "choose a reader.")}},
    {mykad::Cause::NoCard,
     {CONTEXT, QT_TRANSLATE_NOOP("ClerkTexts",
                                 "There is no MyKad in the reader. Insert the MyKad and click Read "
                                 "MyKad.")}},
    {mykad::Cause::CardBusy,
     {CONTEXT, QT_TRANSLATE_NOOP("ClerkTexts",
                                 "Another program is using the card. Wait a moment and click Read "
                                 "MyKad again.")}},
    {mykad::Cause::ServiceUnavailable,
     {CONTEXT, QT_TRANSLATE_NOOP("ClerkTexts",
                                 "The computer's card reader service is not running. Ask your IT "
                                 "support to start it.")}},
    {mykad::Cause::LostContact,
     {CONTEXT, QT_TRANSLATE_NOOP("ClerkTexts",
                                 "The connection to the card reader was lost during the read. "
                                 "Click Read MyKad again.")}},
}};

}  // namespace

// The reference points into the static table, so it stays valid for the whole run. CardBusy, for
// example, passes four rows and returns the text of the fifth.
const mykad::CauseText& clerk_text(mykad::Cause cause) {
    for (const ClerkText& row : CLERK_TEXTS) {
        if (row.cause == cause) {
            return row.text;
        }
    }
    // The fallback goes by position, so putting another row first would change it.
    return CLERK_TEXTS.front().text;
}

}  // namespace tavrin
