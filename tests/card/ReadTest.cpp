// The whole-card read, the reader choice and the connection around it, through a real pcscd
// with two virtual readers and the virtual card.

#include <gtest/gtest.h>

#include <functional>

#include "card/Decode.h"
#include "card/MyKadError.h"
#include "card/Read.h"
#include "sim/Profile.h"
#include "sim/Stack.h"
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
    try {
        action();
    } catch (const MyKadError& error) {
        return error.what();
    }
    return "no error";
}

/// The holder on the test card, as the card's issuer wrote it.
sim::Profile holder_profile() {
    sim::Profile profile;
    profile.name = "NUR AISYAH BINTI ABDULLAH";
    profile.gmpc_name = "NUR AISYAH";
    profile.kpt_name = "NUR AISYAH BT ABDULLAH";
    profile.nric = "900315105566";
    profile.gender = "P";
    profile.old_ic = "B1122334";
    profile.dob = "1990-03-15";
    profile.birth_place = "SELANGOR";
    profile.date_issued = "2012-11-30";
    profile.citizenship = "WARGANEGARA";
    profile.race = "MELAYU";
    profile.religion = "ISLAM";
    profile.address1 = "LOT 7 JALAN M\xC3\x89RANTI";
    profile.address2 = "KAMPUNG BARU";
    profile.address3 = "";
    profile.postcode = "01000";
    profile.city = "KANGAR";
    profile.state = "PERLIS";
    profile.socso = "S90031510";
    profile.locality = "BESERI";
    profile.photo = test_jpeg();
    profile.photo_offset = 17;
    return profile;
}

/// The record the test card holds.
MyKadData holder_record() {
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
    return {"C8 32 00 00 05 08 00 00 " + ll + " 00",
            "CC 00 00 00 08 " + fn + " 00 01 00 " + ol_oh + " " + ll + " 00", "CC 06 00 00 " + ll};
}

/// Every APDU of a full read, in order.
std::vector<std::string> full_read_apdus() {
    std::vector<std::vector<std::string>> passes{
        {"00 A4 04 00 0A A0 00 00 00 74 4A 50 4E 00 10"},
        pass("01", "03 00", "F0"),
        pass("01", "F3 00", "B5"),
    };
    for (const char* offset :
         {"03 00", "F3 00", "E3 01", "D3 02", "C3 03", "B3 04", "A3 05", "93 06", "83 07", "73 08",
          "63 09", "53 0A", "43 0B", "33 0C", "23 0D", "13 0E"}) {
        passes.push_back(pass("02", offset, "F0"));
    }
    passes.push_back(pass("02", "03 0F", "A0"));
    passes.push_back(pass("04", "03 00", "94"));
    passes.push_back(pass("05", "03 00", "09"));
    passes.push_back(pass("06", "03 00", "0A"));
    std::vector<std::string> apdus;
    for (const auto& apdu : passes) {
        apdus.insert(apdus.end(), apdu.begin(), apdu.end());
    }
    return apdus;
}

class ReadTest : public sim::StackTest {
  protected:
    void SetUp() override {
        sim::StackTest::SetUp();
        if (!IsSkipped()) {
            card().set_profile(holder_profile());
        }
    }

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
        sim::Profile second = holder_profile();
        second.name = "SITI BINTI KEDUA";
        card(1).insert(second);
    }
};

TEST_F(ReadTest, FullReadGivesEveryFieldInSixtySevenApdus) {
    const MyKadData data = read_mykad_from_reader();
    EXPECT_EQ(data, holder_record());
    const std::vector<std::string> expected = full_read_apdus();
    ASSERT_EQ(expected.size(), 67u);
    EXPECT_EQ(log(), expected);
    EXPECT_TRUE(card_released(sim::READER_0));
}

TEST_F(ReadTest, ReadOverAnOpenConnection) {
    pcsc::Connection connection = connect_mykad(std::nullopt, std::nullopt);
    EXPECT_EQ(read_mykad(connection), holder_record());
    pcsc::disconnect_reader(std::move(connection));
}

struct OptionalFileCase {
    const char* what;
    std::function<void(sim::Faults&)> fault;
    std::string socso;
    std::string locality;
};

class OptionalFiles : public ReadTest, public testing::WithParamInterface<OptionalFileCase> {};

TEST_P(OptionalFiles, RefusedLeaveTheirFieldsEmpty) {
    sim::Faults faults;
    GetParam().fault(faults);
    card().set_faults(faults);
    MyKadData expected = holder_record();
    expected.socso = GetParam().socso;
    expected.locality = GetParam().locality;
    EXPECT_EQ(read_mykad_from_reader(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Read, OptionalFiles,
    testing::Values(
        OptionalFileCase{"SocsoSelectInfo",
                         [](sim::Faults& f) {
                             f.select_info_refused = sim::Refusal{{5, std::nullopt}, {0x6A, 0x82}};
                         },
                         "", "BESERI"},
        OptionalFileCase{"LocalitySetLength",
                         [](sim::Faults& f) {
                             f.set_length_refused = sim::Refusal{{6, std::nullopt}, {0x6A, 0x82}};
                         },
                         "S90031510", ""},
        OptionalFileCase{"BothEmpty",
                         [](sim::Faults& f) {
                             f.read_info_empty = {5, 6};
                         },
                         "", ""},
        // 1 SELECT + 2 passes of file 1 + 17 of file 2 + 1 of file 4, three APDUs a pass.
        OptionalFileCase{"CardPulledAfterTheAddress",
                         [](sim::Faults& f) { f.pull_after = 1 + 3 * (2 + 17 + 1); }, "", ""}),
    [](const auto& info) { return info.param.what; });

TEST_F(ReadTest, CardWithoutPhotoGivesAnEmptyPhoto) {
    sim::Profile profile = holder_profile();
    profile.photo.clear();
    card().set_profile(profile);
    const MyKadData data = read_mykad_from_reader();
    MyKadData expected = holder_record();
    expected.photo_jpeg.clear();
    EXPECT_EQ(data, expected);
    EXPECT_EQ(error_of([&] { data.save_photo(testing::TempDir() + "/never.jpg"); }),
              "No JPEG photo was read from the card.");
}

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
    const std::string message = error_of([] { read_mykad_from_reader(); });
    if (GetParam().message) {
        EXPECT_EQ(message, *GetParam().message);
    } else {
        EXPECT_NE(message, "no error");
    }
    card().set_faults({});
    ASSERT_TRUE(card().wait_until_present());
    EXPECT_TRUE(card_released(sim::READER_0));
}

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
    pcsc::Connection held = connect_mykad(std::nullopt, std::nullopt);
    EXPECT_FALSE(card_released(sim::READER_0));
    pcsc::disconnect_reader(std::move(held));
    EXPECT_TRUE(card_released(sim::READER_0));
}

TEST_F(ReadTest, ReaderChoiceByExactName) {
    insert_second_card();
    const std::string both = std::string("Available: ") + sim::READER_0 + ", " + sim::READER_1;
    EXPECT_EQ(read_mykad_from_reader().name, "NUR AISYAH BINTI ABDULLAH");
    EXPECT_EQ(read_mykad_from_reader(std::nullopt, "").name, "NUR AISYAH BINTI ABDULLAH");
    EXPECT_EQ(read_mykad_from_reader(std::nullopt, sim::READER_1).name, "SITI BINTI KEDUA");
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
    EXPECT_EQ(error_of([] { read_mykad_from_reader(std::nullopt, sim::READER_1); }),
              "No card in reader. Please insert a smart card.");
}

TEST_F(ReadTest, NoReaders) {
    stack().start_pcscd(sim::Readers::None);
    const std::string message = "No smart card readers found. Plug in the ZR60X and try again.";
    EXPECT_EQ(error_of([] { read_mykad_from_reader(); }), message);
    EXPECT_EQ(error_of([] { resolve_reader("Virtual PCD 00 00"); }), message);
}

}  // namespace
}  // namespace mykad
