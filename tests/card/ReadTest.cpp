// The whole-card read, the reader choice and the connection around it, through a real pcscd
// with two virtual readers and the virtual card.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "card/Decode.h"
#include "card/MyKadError.h"
#include "card/Read.h"
#include "card/ReadRequest.h"
#include "sim/Profile.h"
#include "sim/TestStack.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/CardRelease.h"

namespace mykad {

// Failures show the record as its fields, with the photo's length, rather than as raw memory.
void PrintTo(const MyKadData& data, std::ostream* out) {
    *out << data.as_dict(IncludePhoto::Yes).dump(1);
}

namespace {

using card_test::hex;
using card_test::test_jpeg;
using testing_support::card_released;

/// The message of the MyKadError that `action` raises.
std::string error_of(const std::function<void()>& action) {
    // Other exception types are not caught and fail the test. FailedReads relies on the text "no
    // error" to tell that nothing was raised.
    try {
        action();
    } catch (const MyKadError& error) {
        return error.what();
    }
    return "no error";
}

/// The holder on the test card, as the card's issuer wrote it.
sim::Profile holder_profile() {
    // These are the values as they go onto the card; holder_record() holds what a read must make
    // of them. A change in one has to be made in the other as well.
    sim::Profile profile;
    profile.fields["name"] = "NUR AISYAH BINTI ABDULLAH";
    profile.fields["gmpc_name"] = "NUR AISYAH";
    profile.fields["kpt_name"] = "NUR AISYAH BT ABDULLAH";
    profile.fields["nric"] = "900315105566";
    // The card holds the letter P, and the record must say "Female".
    profile.fields["gender"] = "P";
    profile.fields["old_ic"] = "B1122334";
    profile.fields["dob"] = "1990-03-15";
    profile.fields["birth_place"] = "SELANGOR";
    profile.fields["date_issued"] = "2012-11-30";
    profile.fields["citizenship"] = "WARGANEGARA";
    profile.fields["race"] = "MELAYU";
    profile.fields["religion"] = "ISLAM";
    // C3 89 is one accented capital E in UTF-8. The escape ends before the R because R is no hex
    // digit; a letter from A to F there would be taken into it.
    profile.fields["address1"] = "LOT 7 JALAN M\xC3\x89RANTI";
    profile.fields["address2"] = "KAMPUNG BARU";
    // An empty line in the middle of the address must come back empty, without the postcode or
    // city moving up.
    profile.fields["address3"] = "";
    // The leading zero must survive, so the postcode has to stay text all the way.
    profile.fields["postcode"] = "01000";
    profile.fields["city"] = "KANGAR";
    profile.fields["state"] = "PERLIS";
    profile.fields["socso"] = "S90031510";
    profile.fields["locality"] = "BESERI";
    profile.photo = test_jpeg();
    // The photo does not start at the beginning of its data, yet the record expects exactly the
    // bytes of test_jpeg(), with nothing in front.
    profile.photo_offset = 17;
    return profile;
}

/// The record the test card holds.
MyKadData holder_record() {
    // Designated initialisers must follow the order in which MyKadData declares its members. The
    // gender and the age differ from the profile's text: one is decoded, the other is calculated
    // from the date of birth.
    return MyKadData{
        .name = "NUR AISYAH BINTI ABDULLAH",
        .gmpc_name = "NUR AISYAH",
        .kpt_name = "NUR AISYAH BT ABDULLAH",
        .nric = "900315105566",
        .gender = "Female",
        .old_ic = "B1122334",
        .dob = "1990-03-15",
        // How the age is counted is the decoders' business; here it only has to follow the dob.
        .age = _age_from_dob("1990-03-15"),
        .birth_place = "SELANGOR",
        .date_issued = "2012-11-30",
        .citizenship = "WARGANEGARA",
        .race = "MELAYU",
        .religion = "ISLAM",
        .address1 = "LOT 7 JALAN M\xC3\x89RANTI",
        .address2 = "KAMPUNG BARU",
        .address3 = "",
        .postcode = "01000",
        .city = "KANGAR",
        .state = "PERLIS",
        .socso = "S90031510",
        .locality = "BESERI",
        .photo_jpeg = test_jpeg(),
    };
}

// Set Length, Select Info and Read Info of one pass, for file `fn` at offset OL OH, LL bytes.
std::vector<std::string> pass(const std::string& fn, const std::string& ol_oh,
                              const std::string& ll) {
    // The length appears three times: low byte first in Set Length and in Select Info, and as the
    // Le of Read Info. Its high byte is fixed at 00, which is enough because a pass asks for at
    // most 240 bytes.
    return {"C8 32 00 00 05 08 00 00 " + ll + " 00",
            "CC 00 00 00 08 " + fn + " 00 01 00 " + ol_oh + " " + ll + " 00", "CC 06 00 00 " + ll};
}

/// Every APDU of a full read, in order.
std::vector<std::string> full_read_apdus() {
    // The first entry is the SELECT on its own; each later one is a pass of three APDUs. File 1
    // takes 240 + 181 = 421 bytes.
    std::vector<std::vector<std::string>> passes{
        {"00 A4 04 00 0A A0 00 00 00 74 4A 50 4E 00 10"},
        pass("01", "03 00", "F0"),
        pass("01", "F3 00", "B5"),
    };
    // Sixteen full passes over the photo file, 240 bytes apart: 3, 243, 483 and so on up to 3603,
    // which is 0x0E13 and sent as 13 0E.
    for (const char* offset :
         {"03 00", "F3 00", "E3 01", "D3 02", "C3 03", "B3 04", "A3 05", "93 06", "83 07", "73 08",
          "63 09", "53 0A", "43 0B", "33 0C", "23 0D", "13 0E"}) {
        passes.push_back(pass("02", offset, "F0"));
    }
    // The remaining 160 bytes (A0) start at 3 + 16 * 240 = 3843, or 0x0F03, and bring the photo
    // file to 4000.
    passes.push_back(pass("02", "03 0F", "A0"));
    // The last three files fit into one pass each: 148 (94), 9 and 10 (0A) bytes.
    passes.push_back(pass("04", "03 00", "94"));
    passes.push_back(pass("05", "03 00", "09"));
    passes.push_back(pass("06", "03 00", "0A"));
    std::vector<std::string> apdus;
    // Flattens the passes into one list, so that a position in it is also a position in the card's
    // log.
    for (const auto& apdu : passes) {
        apdus.insert(apdus.end(), apdu.begin(), apdu.end());
    }
    return apdus;
}

class ReadTest : public sim::StackTest {
  protected:
    // Each test starts with this holder in the first reader; the second reader stays empty unless
    // insert_second_card() is called.
    void SetUpWithStack() override { card().set_profile(holder_profile()); }

    sim::VirtualCard& card(int slot = 0) { return stack().card(slot); }

    std::vector<std::string> log() {
        std::vector<std::string> lines;
        for (const Bytes& apdu : card().log()) {
            lines.push_back(hex(apdu));
        }
        return lines;
    }

    /// Puts a second card, of another holder, into the second reader.
    void insert_second_card() {
        // The name is the one difference between the two cards, so it tells which reader a record
        // came from.
        sim::Profile second = holder_profile();
        second.fields["name"] = "SITI BINTI KEDUA";
        card(1).insert(second);
    }
};

TEST_F(ReadTest, FullReadGivesEveryFieldInSixtySevenApdus) {
    const MyKadData data = read_mykad_from_reader();
    EXPECT_EQ(data, holder_record());
    const std::vector<std::string> expected = full_read_apdus();
    // Checks the expected list itself before it is used: 1 SELECT and 22 passes of three APDUs
    // make 67.
    ASSERT_EQ(expected.size(), 67u);
    EXPECT_EQ(log(), expected);
    // The connection was opened inside the call, so the call must also have let go of the card.
    EXPECT_TRUE(card_released(sim::READER_0));
}

TEST_F(ReadTest, ReadOverAnOpenConnection) {
    pcsc::SharedConnection connection = connect_mykad(std::nullopt, std::nullopt);
    EXPECT_EQ(read_mykad(connection), holder_record());
    // read_mykad leaves the connection open, so whoever opened it has to close it.
    connection.disconnect();
}

// A fault in one of the two files a read can do without, with the field values and the reasons
// that must result.
struct OptionalFileCase {
    const char* what;
    std::function<void(sim::Faults&)> fault;
    std::string socso;
    std::string locality;
    // The reason told for each field: none when it was read, "*" for whatever PC/SC says.
    std::optional<std::string> socso_error;
    std::optional<std::string> locality_error;
};

/// Whether `told` is the reason `expected` describes.
void expect_reason(const std::optional<std::string>& told,
                   const std::optional<std::string>& expected, const char* what) {
    // An optional without a value is not equal to "*", so a case that expects no reason goes to
    // the comparison below.
    if (expected == "*") {
        // The wording comes from the PC/SC layer here, so the check is just that some reason was
        // told.
        EXPECT_TRUE(told && !told->empty()) << what;
    } else {
        EXPECT_EQ(told, expected) << what;
    }
}

class OptionalFiles : public ReadTest, public testing::WithParamInterface<OptionalFileCase> {
  protected:
    /// Gives the card the case's fault; returns the record a read should then give.
    MyKadData arm_fault() {
        sim::Faults faults;
        GetParam().fault(faults);
        card().set_faults(faults);
        // Starting from the full record makes the tests check that the fault leaves the other
        // fields alone.
        MyKadData expected = holder_record();
        expected.socso = GetParam().socso;
        expected.locality = GetParam().locality;
        return expected;
    }
};

TEST_P(OptionalFiles, RefusedLeaveTheirFieldsEmpty) {
    const MyKadData expected = arm_fault();
    // This call returns the record without any reasons, so an empty socso or locality is all its
    // caller sees of the refusal.
    EXPECT_EQ(read_mykad_from_reader(), expected);
}

TEST_P(OptionalFiles, TellWhyTheirFieldsAreEmpty) {
    const MyKadData expected = arm_fault();
    // The same fault through the call that also returns the reasons. Each file has its own, so one
    // can be set while the other is not.
    const CardRead read = read_card_from_reader(std::nullopt, ReadRequest{});
    EXPECT_EQ(read.data, expected);
    expect_reason(read.socso_error, GetParam().socso_error, "socso");
    expect_reason(read.locality_error, GetParam().locality_error, "locality");
}

// The pull comes after 1 + 3 * 20 = 61 APDUs, exactly where the address ends in the full list. The
// personal, photo and address files are complete by then, so even a card that has gone costs just
// the last two fields, and both get a reason.
INSTANTIATE_TEST_SUITE_P(
    Read, OptionalFiles,
    testing::Values(
        OptionalFileCase{"SocsoSelectInfo",
                         [](sim::Faults& f) {
                             // Without an offset the refusal applies to the whole of file 5, and
                             // the first pass at offset 3 meets it.
                             f.select_info_refused = sim::Refusal{{5, std::nullopt}, {0x6A, 0x82}};
                         },
                         "", "BESERI", "Select Info failed at offset 0x0003 (SW=6A 82)",
                         std::nullopt},
        OptionalFileCase{"LocalitySetLength",
                         [](sim::Faults& f) {
                             f.set_length_refused = sim::Refusal{{6, std::nullopt}, {0x6A, 0x82}};
                         },
                         "S90031510", "", std::nullopt,
                         "Set Length failed at offset 0x0003 (SW=6A 82)"},
        OptionalFileCase{"BothEmpty",
                         [](sim::Faults& f) {
                             f.read_info_empty = {5, 6};
                         },
                         "", "", "Read Info returned no data at offset 0x0003 (SW=90 00)",
                         "Read Info returned no data at offset 0x0003 (SW=90 00)"},
        // 1 SELECT + 2 passes of file 1 + 17 of file 2 + 1 of file 4, three APDUs a pass.
        OptionalFileCase{"CardPulledAfterTheAddress",
                         [](sim::Faults& f) { f.pull_after = 1 + 3 * (2 + 17 + 1); }, "", "", "*",
                         "*"}),
    [](const auto& info) { return info.param.what; });

TEST_F(ReadTest, CardWithoutPhotoGivesAnEmptyPhoto) {
    sim::Profile profile = holder_profile();
    // The photo file still answers the read; it just holds no picture. That is why this read
    // succeeds, unlike one whose photo file returns no data.
    profile.photo.clear();
    card().set_profile(profile);
    const MyKadData data = read_mykad_from_reader();
    MyKadData expected = holder_record();
    expected.photo_jpeg.clear();
    EXPECT_EQ(data, expected);
    // The refusal depends on photo_jpeg being empty and is raised as a MyKadError.
    EXPECT_EQ(error_of([&] { data.save_photo(testing::TempDir() + "/never.jpg"); }),
              "No JPEG photo was read from the card.");
}

// A fault in a part the read cannot do without: the SELECT or the personal, photo or address file.
struct FailureCase {
    const char* what;
    std::function<void(sim::Faults&)> fault;
    std::optional<std::string> message;  // none: whatever the PC/SC layer says
};

class FailedReads : public ReadTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailedReads, RaiseAndReleaseTheCard) {
    sim::Faults faults;
    GetParam().fault(faults);
    card().set_faults(faults);
    // The message is kept and checked first, because the steps that follow change the state of the
    // card.
    const std::string message = error_of([] { read_mykad_from_reader(); });
    if (GetParam().message) {
        EXPECT_EQ(message, *GetParam().message);
    } else {
        // No fixed text can be expected from the PC/SC layer, so this just rules out that the read
        // succeeded.
        EXPECT_NE(message, "no error");
    }
    // The faults are lifted before the probe, so that a pulled card can come back and no fault
    // disturbs the probe's own access.
    card().set_faults({});
    // The probe needs a card in the reader. Without this wait, a card still on its way back could
    // be mistaken for one that is held.
    ASSERT_TRUE(card().wait_until_present());
    EXPECT_TRUE(card_released(sim::READER_0));
}

// The last case pulls the card after 20 APDUs. The SELECT and the personal file take 7 and the
// photo the next 51, so the pull falls inside the photo, which makes the whole read fail.
INSTANTIATE_TEST_SUITE_P(
    Read, FailedReads,
    testing::Values(
        FailureCase{"SelectRefused",
                    [](sim::Faults& f) {
                        f.select_refused = sim::Sw{0x6A, 0x82};
                    },
                    "Not a readable MyKad JPN application (SW=6A 82). Insert a MyKad contact-side "
                    "down."},
        FailureCase{"PersonalSetLength",
                    [](sim::Faults& f) {
                        // 243 is the start of the second pass over file 1, so a personal file that
                        // was half read must also fail the read.
                        f.set_length_refused = sim::Refusal{{1, 243}, {0x6F, 0x00}};
                    },
                    "Set Length failed at offset 0x00f3 (SW=6F 00)"},
        FailureCase{"PhotoEmpty", [](sim::Faults& f) { f.read_info_empty = {2}; },
                    "Read Info returned no data at offset 0x0003 (SW=90 00)"},
        FailureCase{"AddressSelectInfo",
                    [](sim::Faults& f) {
                        f.select_info_refused = sim::Refusal{{4, 3}, {0x6A, 0x82}};
                    },
                    "Select Info failed at offset 0x0003 (SW=6A 82)"},
        FailureCase{"CardPulledInThePhoto", [](sim::Faults& f) { f.pull_after = 20; },
                    std::nullopt}),
    [](const auto& info) { return info.param.what; });

TEST_F(ReadTest, ReleaseProbeSeesAHeldCard) {
    // The probe of the failure table must be able to fail: here a connection is still open.
    pcsc::SharedConnection held = connect_mykad(std::nullopt, std::nullopt);
    // The open connection is a shared one, so the probe has to notice even a holder that would let
    // others in.
    EXPECT_FALSE(card_released(sim::READER_0));
    held.disconnect();
    EXPECT_TRUE(card_released(sim::READER_0));
}

TEST_F(ReadTest, ReaderChoiceByExactName) {
    insert_second_card();
    // The error lists the readers in slot order, joined by a comma and a space.
    const std::string both = std::string("Available: ") + sim::READER_0 + ", " + sim::READER_1;
    EXPECT_EQ(read_mykad_from_reader().name, "NUR AISYAH BINTI ABDULLAH");
    // An empty name counts as no name, and both give the first reader.
    EXPECT_EQ(read_mykad_from_reader(std::nullopt, "").name, "NUR AISYAH BINTI ABDULLAH");
    EXPECT_EQ(read_mykad_from_reader(std::nullopt, sim::READER_1).name, "SITI BINTI KEDUA");
    // Lower case does not match, and below a single trailing space is enough to miss. Neither
    // falls back to the first reader, which could read the wrong person's card.
    EXPECT_EQ(error_of([] { read_mykad_from_reader(std::nullopt, "virtual pcd 00 01"); }),
              "Reader \"virtual pcd 00 01\" not found. " + both);
    EXPECT_EQ(
        error_of([] { read_mykad_from_reader(std::nullopt, std::string(sim::READER_1) + " "); }),
        "Reader \"Virtual PCD 00 01 \" not found. " + both);
}

TEST_F(ReadTest, GivenReaderIsUsedAsIs) {
    insert_second_card();
    // With a reader at hand the name is not looked up, so a name that matches nothing is fine.
    EXPECT_EQ(read_mykad_from_reader(pcsc::Reader{sim::READER_1}, "no such reader").name,
              "SITI BINTI KEDUA");
}

TEST_F(ReadTest, NoCardInTheReader) {
    // The second reader exists but is empty, so the name is found and the failure comes from
    // connecting.
    EXPECT_EQ(error_of([] { read_mykad_from_reader(std::nullopt, sim::READER_1); }),
              "No card in reader. Please insert a smart card.");
}

TEST_F(ReadTest, NoReaders) {
    // Starts pcscd again without any reader, replacing the two that the other tests use.
    stack().start_pcscd(sim::Readers::None);
    const std::string message = "No smart card readers found. Plug in the ZR60X and try again.";
    EXPECT_EQ(error_of([] { read_mykad_from_reader(); }), message);
    // With no readers at all, this message takes precedence over "not found", even when a name was
    // given.
    EXPECT_EQ(error_of([] { choose_reader(pcsc::Context::establish(), "Virtual PCD 00 00"); }),
              message);
}

// ---- Reads of a part of the card -----------------------------------------------------------

/// Where each file's APDUs stand in the full read: [first, end) after the SELECT.
std::vector<std::string> apdus_of_files(const std::vector<JpnFile>& files) {
    const std::vector<std::string> full = full_read_apdus();
    // The numbers follow from three APDUs a pass: 2 passes make 1 to 7, 17 make 7 to 58, and the
    // last three files take one pass each. A change to full_read_apdus() shifts them.
    const std::map<JpnFile, std::pair<std::size_t, std::size_t>> span{
        {JpnFile::Personal, {1, 7}}, {JpnFile::Photo, {7, 58}},     {JpnFile::Address, {58, 61}},
        {JpnFile::Socso, {61, 64}},  {JpnFile::Locality, {64, 67}},
    };
    std::vector<std::string> apdus{full.front()};  // the SELECT, always
    for (JpnFile file : files) {
        const auto [first, end] = span.at(file);
        // The ranges are appended in the order of the files given, so callers must list them in
        // the order the read takes them.
        apdus.insert(apdus.end(), full.begin() + static_cast<long>(first),
                     full.begin() + static_cast<long>(end));
    }
    return apdus;
}

// A partial read and the files it may touch. The files are listed apart from the fields, so the
// link between the two is checked and not assumed.
struct SubsetCase {
    const char* what;
    const char* fields;  // a field list, "" for none, "*" for all
    PhotoChoice photo;
    std::vector<JpnFile> files;  // what the read takes, in card order
};

class Subsets : public ReadTest, public testing::WithParamInterface<SubsetCase> {
  protected:
    // The star and the empty list are shorthand of this table. The parser would refuse both, one
    // as an unknown field and the other as an empty name.
    static FieldSet fields_of(std::string_view list) {
        if (list == "*") {
            return FieldSet::all();
        }
        if (list.empty()) {
            return FieldSet{};
        }
        return parse_field_list(list).value();
    }
};

TEST_P(Subsets, ReadOnlyTheFilesOfWhatIsAsked) {
    // The order is not given, so the default applies, which the expected file lists take to be
    // card order.
    const ReadRequest request{fields_of(GetParam().fields), GetParam().photo};
    const CardRead read = read_card_from_reader(std::nullopt, request);

    // The log shows what was really read: the files not asked for must be left alone on the card,
    // not just dropped from the record.
    EXPECT_EQ(log(), apdus_of_files(GetParam().files));
    // Asked fields come from the card; the others are empty, never a decoded blank.
    const nlohmann::ordered_json full = holder_record().as_dict();
    nlohmann::ordered_json expected;
    for (const auto& [key, value] : full.items()) {
        // With "postcode" alone, the postcode keeps "01000", the age becomes null and the name an
        // empty string. The type of the full record's value decides which kind of empty is
        // expected.
        expected[key] = request.fields.contains(key)           ? value
                        : value.is_null() || value.is_number() ? nlohmann::ordered_json(nullptr)
                                                               : nlohmann::ordered_json("");
    }
    EXPECT_EQ(read.data.as_dict(), expected);
    // The photo is compared as raw bytes, separately from the fields.
    EXPECT_EQ(read.data.photo_jpeg, GetParam().photo == PhotoChoice::Read ? test_jpeg() : Bytes{});
    // A file left out on purpose gives no reason, so an unset error means either read or not asked
    // for.
    EXPECT_EQ(read.socso_error, std::nullopt);
    EXPECT_EQ(read.locality_error, std::nullopt);
    EXPECT_TRUE(card_released(sim::READER_0));
}

// Even a request for nothing selects the application. A list such as "locality,name,socso" does
// not change the order in which the files are read.
INSTANTIATE_TEST_SUITE_P(
    Read, Subsets,
    testing::Values(
        SubsetCase{"Everything",
                   "*",
                   PhotoChoice::Read,
                   {JpnFile::Personal, JpnFile::Photo, JpnFile::Address, JpnFile::Socso,
                    JpnFile::Locality}},
        SubsetCase{"NameAndNric", "name,nric", PhotoChoice::Skip, {JpnFile::Personal}},
        SubsetCase{"AgeAloneReadsThePersonalFile", "age", PhotoChoice::Skip, {JpnFile::Personal}},
        SubsetCase{"Postcode", "postcode", PhotoChoice::Skip, {JpnFile::Address}},
        SubsetCase{"Socso", "socso", PhotoChoice::Skip, {JpnFile::Socso}},
        SubsetCase{"Locality", "locality", PhotoChoice::Skip, {JpnFile::Locality}},
        SubsetCase{"PhotoAlone", "", PhotoChoice::Read, {JpnFile::Photo}},
        SubsetCase{"NothingButTheSelect", "", PhotoChoice::Skip, {}},
        SubsetCase{"EveryFieldNoPhoto",
                   "*",
                   PhotoChoice::Skip,
                   {JpnFile::Personal, JpnFile::Address, JpnFile::Socso, JpnFile::Locality}},
        SubsetCase{"ListOrderDoesNotChangeCardOrder",
                   "locality,name,socso",
                   PhotoChoice::Read,
                   {JpnFile::Personal, JpnFile::Photo, JpnFile::Socso, JpnFile::Locality}},
        SubsetCase{"AddressWithPhoto",
                   "state,city",
                   PhotoChoice::Read,
                   {JpnFile::Photo, JpnFile::Address}}),
    [](const auto& info) { return info.param.what; });

TEST_F(ReadTest, FileNotAskedForCannotFailTheRead) {
    sim::Faults faults;
    // Data missing from file 2 makes a full read fail, as the PhotoEmpty case shows, so success
    // here means that the photo was never touched.
    faults.read_info_empty = {2};
    card().set_faults(faults);
    const ReadRequest request{parse_field_list("nric").value(), PhotoChoice::Skip};
    EXPECT_EQ(read_card_from_reader(std::nullopt, request).data.nric, "900315105566");
}

/// Everything an observer hears, in order.
class RecordingObserver : public ReadObserver {
  public:
    struct FileSeen {
        JpnFile file;
        // Held by value: on_file gets a reference, and the tests need the record as it stood at
        // that moment, not as it became later.
        MyKadData so_far;
    };
    void on_progress(const ReadProgress& progress) override { progress_.push_back(progress); }
    void on_file(JpnFile file, const MyKadData& so_far) override {
        files_.push_back({file, so_far});
    }
    std::vector<ReadProgress> progress_;
    std::vector<FileSeen> files_;
};

TEST_F(ReadTest, ObserverHearsEveryChunkAndEveryFile) {
    RecordingObserver observer;
    const CardRead read = read_card_from_reader(std::nullopt, ReadRequest{}, &observer);
    EXPECT_EQ(read.data, holder_record());

    // One report as each file starts and one per Read Info: 2, 17, 1, 1 and 1 chunks.
    ASSERT_EQ(observer.progress_.size(), 5u + 22u);
    // The numbers are bytes: done and total of the file, then done and total of the whole read.
    // 421 + 4000 + 148 + 9 + 10 = 4588.
    EXPECT_EQ(observer.progress_.front(), (ReadProgress{JpnFile::Personal, 0, 421, 0, 4588}));
    EXPECT_EQ(observer.progress_[1], (ReadProgress{JpnFile::Personal, 240, 421, 240, 4588}));
    // Index 0 is the start of the personal file, and 1 and 2 are its chunks at 240 and 421. The
    // photo therefore starts at index 3, with its own count at 0 and the overall count at 421.
    EXPECT_EQ(observer.progress_[3], (ReadProgress{JpnFile::Photo, 0, 4000, 421, 4588}));
    EXPECT_EQ(observer.progress_.back(), (ReadProgress{JpnFile::Locality, 10, 10, 4588, 4588}));
    for (std::size_t i = 1; i < observer.progress_.size(); ++i) {
        // Equal neighbours are allowed, because the report at a file's start repeats the overall
        // count of the chunk before it.
        EXPECT_GE(observer.progress_[i].done, observer.progress_[i - 1].done) << i;
    }

    // The loop and the checks below index up to 4, so the test must stop here if a file was not
    // reported.
    ASSERT_EQ(observer.files_.size(), 5u);
    const std::vector<JpnFile> order{JpnFile::Personal, JpnFile::Photo, JpnFile::Address,
                                     JpnFile::Socso, JpnFile::Locality};
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(observer.files_[i].file, order[i]) << i;
    }
    // Each file's fields show up with that file and not before.
    const MyKadData& after_personal = observer.files_[0].so_far;
    EXPECT_EQ(after_personal.nric, "900315105566");
    EXPECT_TRUE(after_personal.photo_jpeg.empty());
    EXPECT_EQ(after_personal.city, "");
    // The photo is already cut out and decoded when its file is reported, not just at the end of
    // the read.
    EXPECT_EQ(observer.files_[1].so_far.photo_jpeg, test_jpeg());
    EXPECT_EQ(observer.files_[1].so_far.city, "");
    EXPECT_EQ(observer.files_[2].so_far.city, "KANGAR");
    EXPECT_EQ(observer.files_[2].so_far.socso, "");
    // The record handed over with the last file is already the complete one.
    EXPECT_EQ(observer.files_[4].so_far, holder_record());
}

// An order and the files in the sequence it must give.
struct OrderCase {
    const char* what;
    ReadOrder order;
    std::vector<JpnFile> files;
};

class ReadOrders : public ReadTest, public testing::WithParamInterface<OrderCase> {};

// The order moves whole files and nothing else: the same APDUs, the same record.
TEST_P(ReadOrders, TakeTheFilesInTheirOrderWithTheSameApdus) {
    card().clear_log();
    RecordingObserver observer;
    ReadRequest request;
    request.order = GetParam().order;
    EXPECT_EQ(read_card_from_reader(std::nullopt, request, &observer).data, holder_record());

    std::vector<int> numbers;
    for (JpnFile file : GetParam().files) {
        // The values of JpnFile are the file numbers the card knows, so they can be compared with
        // those in the Select Info commands.
        numbers.push_back(static_cast<int>(file));
    }
    // The expected list names each file once although the photo takes 17 passes, so a file that
    // was split up or visited twice would show.
    EXPECT_EQ(card_test::files_selected(card().log()), numbers);
    std::vector<JpnFile> heard;
    for (const auto& seen : observer.files_) {
        heard.push_back(seen.file);
    }
    // The observer must hear of the files in the order they were read, not in card order.
    EXPECT_EQ(heard, GetParam().files);
    // The overall total is the same in either order, since the same bytes are read.
    EXPECT_EQ(observer.progress_.back().done, 4588);

    std::vector<std::string> sent = log();
    std::vector<std::string> usual = full_read_apdus();
    // Checked before sorting, which loses the positions.
    EXPECT_EQ(sent.front(), usual.front()) << "the SELECT comes first";
    // Sorting both lists compares them whatever the order of the files, while a missing, extra or
    // repeated APDU still shows.
    std::ranges::sort(sent);
    std::ranges::sort(usual);
    EXPECT_EQ(sent, usual);
}

// The two orders differ in where the photo goes: second in card order, last with the text first.
// The other four keep their sequence.
INSTANTIATE_TEST_SUITE_P(
    ReadCard, ReadOrders,
    testing::Values(OrderCase{"Card",
                              ReadOrder::Card,
                              {JpnFile::Personal, JpnFile::Photo, JpnFile::Address, JpnFile::Socso,
                               JpnFile::Locality}},
                    OrderCase{"TextFirst",
                              ReadOrder::TextFirst,
                              {JpnFile::Personal, JpnFile::Address, JpnFile::Socso,
                               JpnFile::Locality, JpnFile::Photo}}),
    [](const auto& info) { return info.param.what; });

TEST_F(ReadTest, TextFirstWithoutThePhotoReadsNoPhoto) {
    card().clear_log();
    ReadRequest request;
    request.photo = PhotoChoice::Skip;
    // This order puts the photo last, so the test makes sure that a skipped photo is not added at
    // the end.
    request.order = ReadOrder::TextFirst;
    read_card_from_reader(std::nullopt, request);
    EXPECT_EQ(card_test::files_selected(card().log()),
              (std::vector<int>{sim::PERSONAL_FILE, sim::ADDRESS_FILE, sim::SOCSO_FILE,
                                sim::LOCALITY_FILE}));
}

TEST_F(ReadTest, ProgressCountsOnlyTheFilesRead) {
    RecordingObserver observer;
    const ReadRequest request{parse_field_list("name,locality").value(), PhotoChoice::Skip};
    read_card_from_reader(std::nullopt, request, &observer);
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
    // reported.
    ASSERT_FALSE(observer.progress_.empty());
    // The total covers the two files read, 421 + 10 = 431, so the count reaches its end although
    // most of the card was left out.
    EXPECT_EQ(observer.progress_.back(), (ReadProgress{JpnFile::Locality, 10, 10, 431, 431}));
    ASSERT_EQ(observer.files_.size(), 2u);
    EXPECT_EQ(observer.files_[0].file, JpnFile::Personal);
    EXPECT_EQ(observer.files_[1].file, JpnFile::Locality);
}

}  // namespace
}  // namespace mykad
