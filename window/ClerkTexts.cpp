#include "window/ClerkTexts.h"

namespace tavrin {

namespace {

inline constexpr mykad::CauseText CLERK_CARD{
    "ClerkTexts",
    QT_TRANSLATE_NOOP("ClerkTexts",
                      "The card could not be read. Insert the MyKad again, chip facing down, "
                      "and click Read MyKad.")};
inline constexpr mykad::CauseText CLERK_NO_READERS{
    "ClerkTexts", QT_TRANSLATE_NOOP("ClerkTexts",
                                    "No card reader is connected. Connect the "
                                    "reader and click Refresh.")};
inline constexpr mykad::CauseText CLERK_READER_NOT_FOUND{
    "ClerkTexts",
    QT_TRANSLATE_NOOP("ClerkTexts",
                      "The chosen card reader is no longer connected. Click Refresh and choose a "
                      "reader.")};
inline constexpr mykad::CauseText CLERK_NO_CARD{
    "ClerkTexts", QT_TRANSLATE_NOOP("ClerkTexts",
                                    "There is no MyKad in the reader. Insert the "
                                    "MyKad and click Read MyKad.")};
inline constexpr mykad::CauseText CLERK_CARD_BUSY{
    "ClerkTexts",
    QT_TRANSLATE_NOOP("ClerkTexts",
                      "Another program is using the card. Wait a moment and click Read MyKad "
                      "again.")};
inline constexpr mykad::CauseText CLERK_SERVICE_UNAVAILABLE{
    "ClerkTexts",
    QT_TRANSLATE_NOOP("ClerkTexts",
                      "The computer's card reader service is not running. Ask your IT support to "
                      "start it.")};
inline constexpr mykad::CauseText CLERK_LOST_CONTACT{
    "ClerkTexts",
    QT_TRANSLATE_NOOP("ClerkTexts",
                      "The connection to the card reader was lost during the read. Click Read "
                      "MyKad again.")};

}  // namespace

const mykad::CauseText& clerk_text(mykad::Cause cause) {
    switch (cause) {
        case mykad::Cause::NoReaders:
            return CLERK_NO_READERS;
        case mykad::Cause::ReaderNotFound:
            return CLERK_READER_NOT_FOUND;
        case mykad::Cause::NoCard:
            return CLERK_NO_CARD;
        case mykad::Cause::CardBusy:
            return CLERK_CARD_BUSY;
        case mykad::Cause::ServiceUnavailable:
            return CLERK_SERVICE_UNAVAILABLE;
        case mykad::Cause::LostContact:
            return CLERK_LOST_CONTACT;
        case mykad::Cause::Card:
            break;
    }
    return CLERK_CARD;
}

}  // namespace tavrin
