#pragma once
// What the front ends say about a failed read, its cause and its optional files, worded once.
// Each text is English, marked for Qt's translation tools (context "CauseTexts"), with %1, %2
// where its arguments go: a front end translates the text first and fills the arguments after,
// so a translation may put them where its language wants them. The command-line tool and the
// bridge print the English as it stands, through fill().
//
//   CauseText                     one text: its translation context and its English source
//   NO_READERS, CARD_BUSY, ...    the texts the card module's failures are worded in
//   SERVICE_UNAVAILABLE           the bridge's answer when the service is away (English only)
//   hint_text(cause)              the line that follows a failure of that cause, or null
//   service_down_hint(platform)   the ServiceUnavailable hint of each system
//   note_text(file)               "Note: SOCSO could not be read: %1" and likewise for locality
//   fill(text, args)              the English text with its arguments in place

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "card/Cause.h"
#include "card/Translatable.h"
#include "pcsc/System.h"

namespace mykad {

enum class JpnFile;

/// One text of the catalogue.
struct CauseText {
    const char* context;
    const char* source;  // English, with %1, %2 for the arguments
};

// Failures of a read, with the cause they are raised with.
/// NoReaders, or ServiceUnavailable when the listing itself failed.
inline constexpr CauseText NO_READERS{
    "CauseTexts",
    QT_TRANSLATE_NOOP("CauseTexts",
                      "No smart card readers found. Plug in the ZR60X and try again.")};
/// ReaderNotFound: %1 the name asked for, %2 the readers there are, separated by ", ".
inline constexpr CauseText READER_NOT_FOUND{
    "CauseTexts", QT_TRANSLATE_NOOP("CauseTexts", "Reader \"%1\" not found. Available: %2")};
/// NoCard.
inline constexpr CauseText NO_CARD{
    "CauseTexts",
    QT_TRANSLATE_NOOP("CauseTexts", "No card in reader. Please insert a smart card.")};
/// CardBusy: %1 the reader.
inline constexpr CauseText CARD_BUSY{
    "CauseTexts",
    QT_TRANSLATE_NOOP("CauseTexts",
                      "Another program is using the card in \"%1\". Close that program or wait "
                      "until it has finished, then try again.")};
/// A connection that failed without a text of the service's.
inline constexpr CauseText COULD_NOT_CONNECT{
    "CauseTexts",
    QT_TRANSLATE_NOOP("CauseTexts", "Could not connect. Insert a MyKad and try again.")};
/// The start of the transaction failed: %1 the service's own text, which stays as it is.
inline constexpr CauseText CONNECTION_ERROR{
    "CauseTexts", QT_TRANSLATE_NOOP("CauseTexts", "Connection error: %1")};
/// A card without the MyKad application: %1 the status words.
inline constexpr CauseText NOT_A_MYKAD{
    "CauseTexts", QT_TRANSLATE_NOOP("CauseTexts",
                                    "Not a readable MyKad JPN application (SW=%1). Insert a MyKad "
                                    "contact-side down.")};

// The hint lines.
/// ServiceUnavailable, on Linux.
inline constexpr CauseText SERVICE_DOWN_HINT{
    "CauseTexts",
    QT_TRANSLATE_NOOP("CauseTexts",
                      "The PC/SC service is not running or not reachable. On Debian and Ubuntu: "
                      "sudo systemctl start pcscd")};
/// ServiceUnavailable, on Windows.
inline constexpr CauseText SERVICE_DOWN_HINT_WINDOWS{
    "CauseTexts",
    QT_TRANSLATE_NOOP("CauseTexts",
                      "The PC/SC service is not running or not reachable. Start the Windows "
                      "service \"Smart Card\" (services.msc).")};
/// ServiceUnavailable, on macOS.
inline constexpr CauseText SERVICE_DOWN_HINT_MACOS{
    "CauseTexts",
    QT_TRANSLATE_NOOP("CauseTexts",
                      "The PC/SC service is not running or not reachable. Unplug the reader and "
                      "plug it in again: macOS starts its smart-card service for a reader it "
                      "sees.")};
/// LostContact.
inline constexpr CauseText LOST_CONTACT_HINT{
    "CauseTexts", QT_TRANSLATE_NOOP("CauseTexts", "Lost contact with the smart-card service")};

/// ServiceUnavailable, as the bridge tells a web page: a page needs the cause, where a clerk
/// is told what to do. The bridge stays English, so this one is not marked for translation.
inline constexpr CauseText SERVICE_UNAVAILABLE{
    "CauseTexts", "The smart-card service (pcscd) is not available. Start it and try again."};

// The notes on optional files whose read failed: %1 the reason.
inline constexpr CauseText SOCSO_NOTE{
    "CauseTexts", QT_TRANSLATE_NOOP("CauseTexts", "Note: SOCSO could not be read: %1")};
inline constexpr CauseText LOCALITY_NOTE{
    "CauseTexts", QT_TRANSLATE_NOOP("CauseTexts", "Note: locality could not be read: %1")};

/// The hint for a failure of `cause` on this system; null when the message says all there is.
const CauseText* hint_text(Cause cause);

/// The ServiceUnavailable hint for `platform`: each system starts its service its own way.
const CauseText& service_down_hint(pcsc::Platform platform);

/// The note for an optional file whose read failed; null for a file whose failure ends the read.
const CauseText* note_text(JpnFile file);

/// `text` with %1, %2, ... replaced by `args` in one pass (an argument's own "%2" stays as it
/// is); a placeholder without an argument stays as written.
std::string fill(std::string_view text, const std::vector<std::string>& args);

/// The English of `text` with `args` in place.
std::string fill(const CauseText& text, const std::vector<std::string>& args = {});

}  // namespace mykad
