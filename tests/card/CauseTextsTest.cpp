// The catalogue of what front ends say about a failed read: its English stays what the tool and
// the window have always printed, and fill() puts arguments in the way QString::arg does.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "card/CauseTexts.h"
#include "card/Fields.h"
#include "card/MyKadError.h"
#include "card/ReadHints.h"

namespace {

// `args` are numbered from 1: args[0] replaces %1.
struct FillCase {
    const char* text;
    std::vector<std::string> args;
    const char* filled;
};

class FillTest : public testing::TestWithParam<FillCase> {};

TEST_P(FillTest, PutsEachArgumentInItsPlace) {
    EXPECT_EQ(mykad::fill(GetParam().text, GetParam().args), GetParam().filled);
}

// Placeholders go by number, not by position, and may repeat. One with no argument stays in the
// text as it is, as does a percent sign without a usable number, so "missing %2" with a single
// argument comes back unchanged. An extra argument is ignored: "ends in %" is given "x" and does
// not use it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillTest,
    testing::Values(FillCase{"no arguments", {}, "no arguments"},
                    FillCase{"in \"%1\".", {"Reader 0"}, "in \"Reader 0\"."},
                    FillCase{"%2 before %1", {"one", "two"}, "two before one"},
                    // An argument is never read again: a reader named "%2" stays itself.
                    FillCase{"\"%1\" and %2", {"%2", "x"}, "\"%2\" and x"},
                    FillCase{"%1%1", {"ab"}, "abab"}, FillCase{"missing %2", {"one"}, "missing %2"},
                    FillCase{"100% sure, %1", {"yes"}, "100% sure, yes"},
                    FillCase{"ends in %", {"x"}, "ends in %"},
                    FillCase{"%0 is no placeholder", {"x"}, "%0 is no placeholder"}));

// The English a clerk and a script have always seen, byte for byte.
struct WordingCase {
    // Points at the catalogue entry itself, because the test compares addresses as well as words.
    const mykad::CauseText* text;
    std::vector<std::string> args;
    const char* english;
};

class WordingTest : public testing::TestWithParam<WordingCase> {};

// Takes each entry through both ways to its English: fill() directly, and a MyKadError built from
// the same text and arguments. The two must agree byte for byte. The error is built with
// Cause::Card in every row, whichever entry it carries.
TEST_P(WordingTest, EnglishIsUnchanged) {
    const WordingCase& c = GetParam();
    EXPECT_STREQ(c.text->context, "CauseTexts");
    EXPECT_EQ(mykad::fill(*c.text, c.args), c.english);
    const mykad::MyKadError error(*c.text, c.args, mykad::Cause::Card);
    EXPECT_STREQ(error.what(), c.english);
    // Compares pointers: the error must refer to the catalogue entry, not to a copy, so that a
    // front end can tell which text it was given. The arguments are kept apart from the text for
    // the same reason, and come back unfilled.
    EXPECT_EQ(error.text(), c.text);
    EXPECT_EQ(error.args(), c.args);
}

// The expected strings are written out in full rather than taken from the catalogue, so any change
// of wording there fails here. An entry with several arguments takes them in placeholder order:
// for READER_NOT_FOUND, the name asked for and then the list of readers.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, WordingTest,
    testing::Values(
        WordingCase{&mykad::NO_READERS,
                    {},
                    "No smart card readers found. Plug in the ZR60X and try again."},
        WordingCase{&mykad::READER_NOT_FOUND,
                    {"nope", "A, B"},
                    "Reader \"nope\" not found. Available: A, B"},
        WordingCase{&mykad::NO_CARD, {}, "No card in reader. Please insert a smart card."},
        WordingCase{&mykad::CARD_BUSY,
                    {"R 0"},
                    "Another program is using the card in \"R 0\". Close that program or wait "
                    "until it has finished, then try again."},
        WordingCase{
            &mykad::COULD_NOT_CONNECT, {}, "Could not connect. Insert a MyKad and try again."},
        WordingCase{
            &mykad::CONNECTION_ERROR, {"Card was removed."}, "Connection error: Card was removed."},
        WordingCase{&mykad::NOT_A_MYKAD,
                    {"6A 82"},
                    "Not a readable MyKad JPN application (SW=6A 82). Insert a MyKad "
                    "contact-side down."},
        WordingCase{&mykad::SERVICE_DOWN_HINT,
                    {},
                    "The PC/SC service is not running or not reachable. On Debian and Ubuntu: "
                    "sudo systemctl start pcscd"},
        WordingCase{&mykad::SERVICE_DOWN_HINT_WINDOWS,
                    {},
                    "The PC/SC service is not running or not reachable. Start the Windows "
                    "service \"Smart Card\" (services.msc)."},
        WordingCase{&mykad::SERVICE_DOWN_HINT_MACOS,
                    {},
                    "The PC/SC service is not running or not reachable. Unplug the reader and "
                    "plug it in again: macOS starts its smart-card service for a reader it "
                    "sees."},
        WordingCase{&mykad::LOST_CONTACT_HINT, {}, "Lost contact with the smart-card service"},
        WordingCase{&mykad::SERVICE_UNAVAILABLE,
                    {},
                    "The smart-card service (pcscd) is not available. Start it and try again."},
        WordingCase{&mykad::SOCSO_NOTE, {"why"}, "Note: SOCSO could not be read: why"},
        WordingCase{&mykad::LOCALITY_NOTE, {"why"}, "Note: locality could not be read: why"}));

// nullptr stands for a cause without a hint. For an unavailable service, the expected entry
// depends on the platform the test runs on, so it is looked up rather than named.
TEST(CauseTextsTest, HintsGoWithTheirCauses) {
    using mykad::Cause;
    const std::pair<Cause, const mykad::CauseText*> cases[] = {
        {Cause::Card, nullptr},
        {Cause::NoReaders, nullptr},
        {Cause::ReaderNotFound, nullptr},
        {Cause::NoCard, nullptr},
        {Cause::CardBusy, nullptr},
        {Cause::ServiceUnavailable, &mykad::service_down_hint(pcsc::current_platform())},
        {Cause::LostContact, &mykad::LOST_CONTACT_HINT},
    };
    for (const auto& [cause, hint] : cases) {
        EXPECT_EQ(mykad::hint_text(cause), hint) << static_cast<int>(cause);
        const std::optional<std::string_view> line = mykad::hint_for(cause);
        // The two lookups must agree on which causes have a hint: hint_for() is empty exactly
        // where hint_text() gives nullptr.
        EXPECT_EQ(line.has_value(), hint != nullptr) << static_cast<int>(cause);
    }
}

// The platform is passed in, so all three hints are checked whatever system runs the test.
TEST(CauseTextsTest, TheServiceHintSaysHowEachSystemStartsItsService) {
    using pcsc::Platform;
    const std::pair<Platform, const mykad::CauseText*> cases[] = {
        {Platform::Linux, &mykad::SERVICE_DOWN_HINT},
        {Platform::Windows, &mykad::SERVICE_DOWN_HINT_WINDOWS},
        {Platform::MacOS, &mykad::SERVICE_DOWN_HINT_MACOS},
    };
    for (const auto& [platform, hint] : cases) {
        // Compares addresses, so a platform must lead to its own entry and not just to one with
        // equal words.
        EXPECT_EQ(&mykad::service_down_hint(platform), hint) << static_cast<int>(platform);
    }
}

// Walks the whole file table, so a file added there is covered at once: one marked LeaveEmpty
// needs a note, and one with another failure rule must have none.
TEST(CauseTextsTest, OnlyTheOptionalFilesHaveNotes) {
    for (const mykad::FileSpec& spec : mykad::FILE_TABLE) {
        EXPECT_EQ(mykad::note_text(spec.file) != nullptr,
                  spec.on_failure == mykad::OnFailure::LeaveEmpty)
            << spec.name;
    }
}

TEST(CauseTextsTest, FailedFilesCarryTheirReasonsInReadOrder) {
    mykad::CardRead read;
    // The errors are set in the opposite order to the one expected back, which shows that the
    // result follows the order of reading and not of assignment.
    read.locality_error = "later";
    read.socso_error = "first";
    const std::vector<mykad::FailedFile> failed = mykad::failed_files(read);
    // Stops the test here if the count is wrong, since the lines below index both elements.
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].note, &mykad::SOCSO_NOTE);
    EXPECT_EQ(failed[0].reason, "first");
    EXPECT_EQ(failed[1].note, &mykad::LOCALITY_NOTE);
    EXPECT_EQ(mykad::failed_file_notes(read),
              (std::vector<std::string>{"Note: SOCSO could not be read: first",
                                        "Note: locality could not be read: later"}));
    // Clearing the optional makes SOCSO count as read, and its note disappears while the other
    // stays.
    read.socso_error.reset();
    EXPECT_EQ(mykad::failed_file_notes(read),
              std::vector<std::string>{"Note: locality could not be read: later"});
}

// An error made from a ready string belongs to no catalogue entry. text() is then null, so a
// caller must check it before using it and fall back on what().
TEST(CauseTextsTest, AServiceTextHasNoCatalogueText) {
    const mykad::MyKadError error("Card was reset.", mykad::Cause::LostContact);
    EXPECT_EQ(error.text(), nullptr);
    EXPECT_TRUE(error.args().empty());
}

}  // namespace
