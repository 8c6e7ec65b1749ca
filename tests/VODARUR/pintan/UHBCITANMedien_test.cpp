// The TAN-media segments: recorded HITAB answers read into their media, the
// layout of every group version checked against the FinTS 3.0 syntax data
// (../shared/data/fints-syntax/hbci-300.xml, TANMediaInfo1 to 5), and the
// access's two-step TAN data replaced by an answer.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CHBCIUPDStore.h"
#include "HBCIGroupTestTools.h"
#include "PINTANTestHost.h"
#include "UHBCITANMedien.h"

using vodarur::DMYLong;

namespace UHBCITANMedien_test {

namespace {

using namespace HBCIElementArgs;

// One expected medium of a recorded answer. The three fields are compared with GetTANMediumKlasse,
// GetStatus and GetName of the medium at the same place in the answer, so the order of the media
// in a row matters.
struct RecordedMedium {
    char klasse;
    int32_t status;
    const char* name;
};

// One row of the table is one test. A row has room for a single extra element, so an answer with
// more worth checking appears in several rows with the same file, as the test bank's does: once
// for the mobile phone's activation date, once for the card's number.
struct RecordedHITAB {
    const char* name;
    const char* file;
    int32_t version;
    int32_t einsatzoption;
    std::vector<RecordedMedium> media;
    // One more element of the medium that the answer fills: medium index,
    // what it is, the value.
    int32_t extraIndex;
    // Turns the element into text, so that dates and strings pass through the same comparison.
    // extraIndex counts from 0 like the media vector, while fMedien.At counts from 1; the test
    // adds the 1.
    std::function<std::string(const CHBCITANMediumInfo&)> extra;
    const char* extraValue;
};

// The row names become gtest test names, so they must be unique and made of letters, digits and
// underscores.
const RecordedHITAB kRecordedHITAB[] = {
    {"BankWithPushTANVersion4", "phpfints-dkb-16-response.txt", 4, 0,
     {{'A', 1, "pushtan"}, {'A', 1, "SomePhone1"}}, 0,
     [](const CHBCITANMediumInfo& m) { return std::string(m.fKartennummer.GetValue().View()); }, ""},
    {"TestBankVersion3WithCardAndMobile", "hbci4java-testbank-49999924-01-response.txt", 3, 1,
     {{'G', 1, "VR-NetworldCard"}, {'M', 1, "mobileTAN"}}, 1,
     [](const CHBCITANMediumInfo& m) {
         // The parts are joined without leading zeros, so 6 February 2013 becomes "2013-2-6". A
         // date that was not filled gives "none", which makes a missing element show as such in
         // the failure message.
         return m.fFreigeschaltetAm.IsAvailable()
                    ? std::to_string(m.fFreigeschaltetAm.year) + "-" + std::to_string(m.fFreigeschaltetAm.month) + "-" +
                          std::to_string(m.fFreigeschaltetAm.day)
                    : std::string("none");
     },
     "2013-2-6"},
    {"TestBankCardNumber", "hbci4java-testbank-49999924-01-response.txt", 3, 1,
     {{'G', 1, "VR-NetworldCard"}, {'M', 1, "mobileTAN"}}, 0,
     [](const CHBCITANMediumInfo& m) { return std::string(m.fKartennummer.GetValue().View()); },
     "6729403199000300393"},
};

// The segment version from a recorded segment's head ("HITAB:5:4:3+...").
int32_t VersionOf(const std::string& wire)
{
    std::smatch match;
    // The first number after the name is skipped and the second is captured: "HITAB:5:4:3+" gives
    // 4. Text that does not start like a segment head gives 0, which matches no row and so stops
    // the test at its version check.
    return std::regex_search(wire, match, std::regex(R"(^[A-Z]+:\d+:(\d+))")) ? std::stoi(match[1]) : 0;
}

class RecordedTANMedien : public pintantest::PINTANHostTest, public ::testing::WithParamInterface<RecordedHITAB> {};

TEST_P(RecordedTANMedien, TheAnswerGivesEveryMediumWithClassStatusAndName)
{
    const RecordedHITAB& row = GetParam();
    const std::string wire = pintantest::RecordedSegment(row.file, "HITAB");
    // An empty string stands for a recording that could not be read, so the test is skipped
    // instead of failing where the shared data is not installed.
    if (wire.empty())
        GTEST_SKIP() << "recorded answer " << row.file << " not found under " << ZENTAVO_SHARED_DATA_DIR;
    // Must come before Create: the segment is built for the row's version, and reading a wire of
    // another version into it would blame the reader for a wrong table row.
    ASSERT_EQ(VersionOf(wire), row.version);
    CRefCountingPtr_AC<CHBCISegment> segment(CHBCITANMedienAntwort::Create(row.version, nullptr));
    // A cast to a reference throws std::bad_cast when Create hands out another kind of segment, so
    // the test ends here and never works on a wrong object.
    auto& hitab = dynamic_cast<CHBCITANMedienAntwort&>(*segment);
    // ReadWire reports by text; the empty string is the result expected of a clean read.
    EXPECT_EQ(hbcitest::ReadWire(hitab, wire), "");
    EXPECT_EQ(hitab.fTANEinsatzoption.GetValue(), row.einsatzoption);
    // An assertion and not an expectation, because the loop below and the extra element index the
    // list by the row's numbers and would reach past its end if the answer held fewer media.
    ASSERT_EQ(hitab.fMedien.GetCount(), static_cast<int32_t>(row.media.size()));
    for (size_t i = 0; i < row.media.size(); ++i) {
        // The vector index i runs from 0, At from 1: row.media[0] belongs to At(1).
        const CHBCITANMediumInfo& medium = *hitab.fMedien.At(static_cast<int32_t>(i) + 1);
        EXPECT_EQ(medium.GetVersion(), row.version);
        EXPECT_EQ(medium.GetTANMediumKlasse(), row.media[i].klasse) << i;
        EXPECT_EQ(medium.GetStatus(), row.media[i].status) << i;
        EXPECT_EQ(medium.GetName().View(), row.media[i].name) << i;
    }
    EXPECT_EQ(row.extra(*hitab.fMedien.At(row.extraIndex + 1)), row.extraValue);
}

INSTANTIATE_TEST_SUITE_P(Recorded, RecordedTANMedien, ::testing::ValuesIn(kRecordedHITAB),
                         [](const auto& info) { return std::string(info.param.name); });

// The element names of a group in the syntax data, in wire order, with the
// two account groups spelled out.
std::vector<std::string> SyntaxLayout(const std::string& xml, const std::string& group)
{
    // The closing quote and bracket are part of the search, so asking for TANMediaInfo1 cannot
    // stop at a group whose id merely begins that way.
    const size_t start = xml.find("<DEGdef id=\"" + group + "\">");
    const size_t end = xml.find("</DEGdef>", start);
    // Both positions are checked together: when the start is missing, the search for the end
    // begins at npos and finds nothing either. The caller asserts that the layout is not empty.
    if (start == std::string::npos || end == std::string::npos)
        return {};
    const std::string body = xml.substr(start, end - start);
    // The order inside each list is the wire order, since the names are later joined by colons
    // just as they stand here. Each name must also have an entry in MarkedValues.
    const std::map<std::string, std::vector<std::string>> accounts = {
        {"KTV2opt", {"KTV.number", "KTV.subnumber", "KTV.country", "KTV.blz"}},
        {"KTVInt", {"sms.iban", "sms.bic", "sms.number", "sms.subnumber", "sms.country", "sms.blz"}},
    };
    std::vector<std::string> names;
    // Matches DE and DEG elements, with the type being optional. The blank required after the tag
    // name keeps the opening DEGdef tag, which is part of the body, from counting as an element.
    const std::regex element(R"re(<(DEG?) (?:type="([^"]+)" )?name="([^"]+)")re");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), element); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (m[1] == "DEG") {
            const auto found = accounts.find(m[2]);
            // A group without a spelled-out list makes the whole layout empty, so the test fails
            // on it instead of comparing against a layout with a gap.
            if (found == accounts.end())
                return {};
            names.insert(names.end(), found->second.begin(), found->second.end());
        } else {
            names.push_back(m[3]);
        }
    }
    return names;
}

// A value for every element the syntax data names; what the group writes
// for it.
struct NamedValue {
    // The name is the key under which SyntaxLayout lists the element; wire is the text the group
    // must write after set has filled the member.
    const char* name;
    const char* wire;
    std::function<void(CHBCITANMediumInfo&)> set;
};

// The wire texts all differ, even between the two country codes and among the dates, so two
// swapped elements change the expected line. A new entry needs a value not used yet.
std::vector<NamedValue> MarkedValues()
{
    // Builds the setter for members of type CHBCIString from a pointer to member. The value is
    // captured as a bare pointer, which holds because the callers pass string literals.
    auto text = [](CHBCIString CHBCITANMediumInfo::*member, const char* value) {
        return [member, value](CHBCITANMediumInfo& m) { (m.*member).SetValue(CStr255_AC(value).Pascal()); };
    };
    return {
        {"mediacategory", "G", [](CHBCITANMediumInfo& m) { m.fTANMediumKlasse.SetValue('G'); }},
        {"status", "2", [](CHBCITANMediumInfo& m) { m.fStatus.SetValue(2); }},
        {"secfunc", "912", [](CHBCITANMediumInfo& m) { m.fSicherheitsfunktion.SetValue(CStr255_AC("912").Pascal()); }},
        {"cardnumber", "C1", [](CHBCITANMediumInfo& m) { m.fKartennummer.SetValue(CStr255_AC("C1").Pascal()); }},
        {"cardseqnumber", "C2",
         [](CHBCITANMediumInfo& m) { m.fKartenfolgenummer.SetValue(CStr255_AC("C2").Pascal()); }},
        {"cardtype", "7", [](CHBCITANMediumInfo& m) { m.fKartenart.SetValue(7); }},
        {"KTV.number", "K1", [](CHBCITANMediumInfo& m) { m.fKontonummer.SetValue(CStr255_AC("K1").Pascal()); }},
        {"KTV.subnumber", "K2",
         [](CHBCITANMediumInfo& m) { m.fUnterkontomerkmal.SetValue(CStr255_AC("K2").Pascal()); }},
        {"KTV.country", "280", [](CHBCITANMediumInfo& m) { m.fKontoLand.SetValue(280); }},
        {"KTV.blz", "B1", text(&CHBCITANMediumInfo::fKontoBankleitzahl, "B1")},
        {"validfrom", "20200101", [](CHBCITANMediumInfo& m) { m.fGueltigAb.SetDate(DMYLong(int16_t(2020), uint8_t(1), uint8_t(1))); }},
        {"validto", "20301231", [](CHBCITANMediumInfo& m) { m.fGueltigBis.SetDate(DMYLong(int16_t(2030), uint8_t(12), uint8_t(31))); }},
        {"tanlistnumber", "L1", text(&CHBCITANMediumInfo::fTANListennummer, "L1")},
        {"medianame", "N1", text(&CHBCITANMediumInfo::fBezeichnung, "N1")},
        {"mobilenumber_secure", "M1", text(&CHBCITANMediumInfo::fMobiltelefonMaskiert, "M1")},
        {"mobilenumber", "M2", text(&CHBCITANMediumInfo::fMobiltelefon, "M2")},
        {"sms.iban", "I1", text(&CHBCITANMediumInfo::fSMSIBAN, "I1")},
        {"sms.bic", "I2", text(&CHBCITANMediumInfo::fSMSBIC, "I2")},
        {"sms.number", "I3", [](CHBCITANMediumInfo& m) { m.fSMSKontonummer.SetValue(CStr255_AC("I3").Pascal()); }},
        {"sms.subnumber", "I4",
         [](CHBCITANMediumInfo& m) { m.fSMSUnterkontomerkmal.SetValue(CStr255_AC("I4").Pascal()); }},
        {"sms.country", "276", [](CHBCITANMediumInfo& m) { m.fSMSKontoLand.SetValue(276); }},
        {"sms.blz", "I5", text(&CHBCITANMediumInfo::fSMSBankleitzahl, "I5")},
        {"freetans", "42", [](CHBCITANMediumInfo& m) { m.fFreieTANs.SetValue(42); }},
        {"lastuse", "20240229", [](CHBCITANMediumInfo& m) { m.fLetzteBenutzung.SetDate(DMYLong(int16_t(2024), uint8_t(2), uint8_t(29))); }},
        {"activatedon", "20230315",
         [](CHBCITANMediumInfo& m) { m.fFreigeschaltetAm.SetDate(DMYLong(int16_t(2023), uint8_t(3), uint8_t(15))); }},
    };
}

// The parameter is the group version, used both to pick the syntax definition and to construct the
// medium.
class TANMediumLayout : public pintantest::PINTANHostTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(TANMediumLayout, EveryVersionWritesTheElementsOfTheSyntaxDataInTheirOrder)
{
    const int32_t version = GetParam();
    std::ifstream in(std::string(ZENTAVO_SHARED_DATA_DIR) + "/fints-syntax/hbci-300.xml", std::ios::binary);
    if (!in)
        GTEST_SKIP() << "syntax data not found under " << ZENTAVO_SHARED_DATA_DIR;
    std::stringstream xml;
    xml << in.rdbuf();
    const std::vector<std::string> layout = SyntaxLayout(xml.str(), "TANMediaInfo" + std::to_string(version));
    ASSERT_FALSE(layout.empty());

    // Every element set to a value of its own; the values the version does
    // not know stay off the wire.
    CHBCITANMediumInfo medium(nullptr, kDEG, kMandatory, version);
    std::map<std::string, std::string> wireOf;
    for (const NamedValue& value : MarkedValues()) {
        value.set(medium);
        wireOf[value.name] = value.wire;
    }
    std::string expected;
    for (size_t i = 0; i < layout.size(); ++i) {
        // Checked before the lookup, because operator[] on the map would quietly insert an empty
        // text for an unknown name and leave a hole in the expected line.
        ASSERT_TRUE(wireOf.count(layout[i])) << "no value for " << layout[i];
        // The separator goes before each element but the first: a layout of mediacategory and
        // status would give "G:2", to which the comparisons add the closing plus sign.
        expected += (i > 0 ? ":" : "") + wireOf[layout[i]];
    }
    EXPECT_EQ(hbcitest::WireOf(medium), expected + "+");

    // And reads back the same.
    CHBCITANMediumInfo read(nullptr, kDEG, kMandatory, version);
    // A fresh medium is used, so that whatever is written from it afterwards can only come from
    // the wire.
    EXPECT_EQ(hbcitest::ReadWire(read, expected + "+"), "");
    EXPECT_EQ(hbcitest::WireOf(read), expected + "+");
}

// Range leaves out its end, hence the 1 added to include the highest version.
INSTANTIATE_TEST_SUITE_P(Versions, TANMediumLayout,
                         ::testing::Range(kHBCITANMediumInfoMinVersion, kHBCITANMediumInfoMaxVersion + 1),
                         [](const auto& info) { return "Version" + std::to_string(info.param); });

// Gives the store functions an access whose TAN data is the fixture's own fMedien. The finder
// knows just the user "kunde1"; for other users it returns null.
class TANMedienStore : public pintantest::PINTANHostTest {
protected:
    void SetUp() override
    {
        PINTANHostTest::SetUp();
        // The finder's lambda captures nothing and reaches the fixture through this static
        // pointer, so the pointer is set before the finder is installed.
        gMedien = &fMedien;
        fPreviousFinder = SetUPD2SchrittTANFinder([](const CHBCIUPDZugang& zugang) -> CHBCIUPD2SchrittTANMedien* {
            return zugang.userID.View() == "kunde1" ? gMedien : nullptr;
        });
    }
    void TearDown() override
    {
        // Puts back the finder that SetUp replaced. Without this, later tests in the same program
        // would still be answered by this fixture's lambda.
        SetUPD2SchrittTANFinder(fPreviousFinder);
        gMedien = nullptr;
        PINTANHostTest::TearDown();
    }
    static CHBCIUPDZugang Zugang(const char* user)
    {
        CHBCIUPDZugang zugang;
        zugang.countryCode = 280;
        zugang.bankCode = CKreditinstitutsCode("10020030");
        zugang.userID = CStr255_AC(user);
        zugang.hbciVersion = 300;
        return zugang;
    }

    static inline pintantest::KeptTANMedien* gMedien = nullptr;
    pintantest::KeptTANMedien fMedien;
    HBCIUPD2SchrittTANFinder fPreviousFinder = nullptr;
};

TEST_F(TANMedienStore, AnAnswerReplacesTheListInItsVersionAndAnAccessWithoutDataKeepsNothing)
{
    const std::string wire = pintantest::RecordedSegment("phpfints-dkb-16-response.txt", "HITAB");
    if (wire.empty())
        GTEST_SKIP() << "recorded answer not found under " << ZENTAVO_SHARED_DATA_DIR;
    // An older list of another version goes.
    fMedien.fMedien.push_back(std::make_unique<CHBCITANMediumInfo>(nullptr, kDEG, kOptional, 5));
    // The old list has version 5 and the answer version 4, so the checks below can tell a replaced
    // version from one that stayed.
    fMedien.fMedien.back()->fBezeichnung.SetValue(CStr255_AC("OldPhone").Pascal());
    EXPECT_EQ(GetTANMediumNames(Zugang("kunde1")), std::vector<CStr255_AC>{CStr255_AC("OldPhone")});

    CHBCITANMedienAntwort hitab(4, nullptr);
    hbcitest::ReadWire(hitab, wire);
    ASSERT_TRUE(StoreTANMedien(Zugang("kunde1"), hitab));
    EXPECT_EQ(fMedien.GetTANMediaVersion(), 4);
    // Two and not three: the old phone must be gone, not joined by the new media.
    ASSERT_EQ(fMedien.GetTANMediumCount(), 2);
    EXPECT_EQ(fMedien.GetTANMediumAt(1)->GetVersion(), 4);
    EXPECT_EQ(GetTANMediumNames(Zugang("kunde1")),
              (std::vector<CStr255_AC>{CStr255_AC("pushtan"), CStr255_AC("SomePhone1")}));
    // The copies stand on their own.
    hitab.fMedien.Reset();
    // The answer's own list was just emptied, so the name can still be read only if the store
    // holds media of its own.
    EXPECT_EQ(fMedien.GetTANMediumAt(2)->GetName().View(), "SomePhone1");

    // The finder returns null for this user, which must come back as false and an empty name list.
    EXPECT_FALSE(StoreTANMedien(Zugang("other"), hitab));
    EXPECT_TRUE(GetTANMediumNames(Zugang("other")).empty());
}

} // namespace

}  // namespace UHBCITANMedien_test
