/*
 * Checks the head (HNSHK) and end (HNSHA) segments of an HBCI signature, and then the signature
 * object that joins them. The segment tests fill a head or an end and compare its written bytes,
 * what is read back, its copies and its validity reports. The signature tests put a recording
 * medium behind a registry that the fixture installs globally, so the registry has to be in place
 * before a user gets its medium. Signing writes the head, keeps those bytes and passes the
 * signature with a range of the body to the user's medium; checking finds the medium through the
 * user of the parent job. Validity reports collect in a shared error log.
 */
#include "CHBCISignature.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CHBCIJob.h"
#include "CHBCIUser.h"
#include "HBCIGroupTestTools.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCISecByteBlock.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCISegmentRegistration.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace CHBCISignature_test {

using namespace hbcitest;

namespace {

// Runs the action and turns a CException_AC into its error number, with 0 meaning that nothing was
// thrown. Other exception types pass through and fail the calling test.
int32_t ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CException_AC& error) {
        return error.GetError();
    }
    return 0;
}

// A PIN/TAN signature head as a FinTS 3.0 bank receives it (security
// profile PIN:1, party identification = customer system id "0").
void FillPinTanHead(CHBCISignatureHeader& head)
{
    head.SetSegmentNumber(2);
    head.fSicherheitsprofil.fVerfahren.SetValue(CStr255_AC("PIN"));
    head.fSicherheitsprofil.fVersion.SetValue(1);
    head.fSicherheitsfunktion.SetValue(999);
    head.fSicherheitskontrollReferenz.SetValue(CStr255_AC("1234567"));
    // The true argument yields role 1 in the identification group; the PIN/TAN and RDH tests below
    // pass false and get role 2. The security function 999 set above survives this call.
    head.SetPINTANSignatur(CStr255_AC("0"), true);
    head.fRolle.SetValue(CStr255_AC("1"));
    head.fSicherheitsreferenzNummer.SetValue(CStr255_AC("1"));
    head.SetSicherheitsdatum(DMYLong(int16_t{2020}, uint8_t{1}, uint8_t{1}), TimeLong(10, 10, 10));
    // The mode has to be filled for a valid head: the validity table below expects two reports
    // when it is missing from an otherwise present group.
    head.fSignaturalgorithmus.fOperationsmodus.SetValue(16);
    head.fSchluesselName.SetSchluesselName(280, CStr255_AC("12345678"), CStr255_AC("test"), 'S', 0, 0);
}

// The head after its segment header and security profile, which is the part both versions share.
// In "1::0" the empty middle place is the card identification, between role 1 and party
// identification "0"; "1:999:1" is the hash group and "6:10:16" the signature algorithm.
const std::string kBodyOfHead = "999+1234567+1+1+1::0+1+1:20200101:101010+1:999:1+6:10:16+280:12345678:test:S:0:0'";

// The string is built with an explicit length, so zero bytes inside binary elements survive the
// comparison. The lastData value that Write takes is of no interest here.
std::string WireOfSegment(const CHBCISegment& segment)
{
    TempHBCISecByteBlockStream stream(256, 256);
    int32_t lastData = 0;
    segment.Write(stream, lastData);
    return std::string(reinterpret_cast<const char*>(stream.GetBuffer()),
                       static_cast<std::size_t>(stream.GetSize()));
}

// A fixture of its own, since these tests need no medium registry, unlike SignatureTest further
// down.
class SignatureSegmentTest : public GroupTest {};

TEST_F(SignatureSegmentTest, VersionFourCarriesTheSecurityProfileAndVersionThreeDoesNot)
{
    CHBCISignatureHeader v3(3, nullptr);
    CHBCISignatureHeader v4(4, nullptr);
    FillPinTanHead(v3);
    FillPinTanHead(v4);

    EXPECT_EQ(WireOfSegment(v3), "HNSHK:2:3+" + kBodyOfHead);
    EXPECT_EQ(WireOfSegment(v4), "HNSHK:2:4+PIN:1+" + kBodyOfHead);
    // The profile is a member of version 3 in memory only.
    EXPECT_EQ(v3.GetElementCount() + 1, v4.GetElementCount());
    // Leaving the profile out of the element list must not leave it without a parent.
    EXPECT_EQ(v3.fSicherheitsprofil.GetParent(), &v3);
}

TEST_F(SignatureSegmentTest, ReadingGivesTheSameMembersBackInBothVersions)
{
    for (int32_t version : {3, 4}) {
        SCOPED_TRACE(version);
        CHBCISignatureHeader written(version, nullptr);
        FillPinTanHead(written);
        const std::string wire = WireOfSegment(written);

        CHBCISignatureHeader read(version, nullptr);
        // A second segment follows the head, so the returned rest shows that reading stops exactly
        // behind the head's closing apostrophe.
        EXPECT_EQ(ReadWire(read, wire + "HNHBS:3:1+1'"), "HNHBS:3:1+1'");
        EXPECT_TRUE(CHBCIElementErrorLog::Entries().empty());
        EXPECT_EQ(read.fSicherheitskontrollReferenz.GetValue().View(), "1234567");
        EXPECT_EQ(read.fSicherheitsidentifikation.fPartyID.GetValue().View(), "0");
        EXPECT_EQ(read.fSchluesselName.fSchluesselArt.GetValue(), 'S');
        EXPECT_EQ(read.fHashalgorithmus.fAlgorithmus.GetValue(), 999);
        // The written head had "PIN" in both versions. Version 3 does not put the profile on the
        // wire, so the head read back has an empty value there.
        EXPECT_EQ(read.fSicherheitsprofil.fVerfahren.GetValue().View(), version == 4 ? "PIN" : "");
        EXPECT_EQ(WireOfSegment(read), wire);
        EXPECT_TRUE(read.IsValid(true));
    }
}

TEST_F(SignatureSegmentTest, CopiesKeepTheLayoutOfTheirVersion)
{
    for (int32_t version : {3, 4}) {
        SCOPED_TRACE(version);
        CHBCISignatureHeader head(version, nullptr);
        FillPinTanHead(head);
        std::unique_ptr<CHBCISegment> clone(head.Clone());
        // Clone returns the base type. The cast shows that the copy is a full signature head, and
        // the byte comparison then shows that it kept the element list of its version.
        ASSERT_NE(dynamic_cast<CHBCISignatureHeader*>(clone.get()), nullptr);
        EXPECT_EQ(WireOfSegment(*clone), WireOfSegment(head));
    }
}

struct FunctionCase {
    int32_t profileVersion;
    unsigned char keyKind;
    int32_t expected; // -32001: no security function
};

TEST_F(SignatureSegmentTest, SecurityFunctionTable)
{
    // Profile versions 1, 2 and 10 give S and V the same function: 1 for version 1, and 2 for the
    // other two. Version 3 depends on the key kind: S gives 2, D gives 1 and V has no function.
    // Key kind 0 with version 9, and versions outside 1 to 10, among them the not-available value,
    // end in error -32001.
    const FunctionCase cases[] = {
        {1, 'S', 1},   {1, 'V', 1},   {2, 'S', 2},   {2, 'V', 2},   {5, 'D', 2},   {10, 'S', 2},
        {10, 'V', 2},  {3, 'S', 2},   {3, 'D', 1},   {4, 'S', 2},   {6, 'D', 1},   {7, 'S', 2},
        {8, 'D', 1},   {9, 'S', 2},   {6, 'V', -32001}, {3, 'V', -32001}, {9, 0, -32001},
        {0, 'S', -32001}, {11, 'S', -32001}, {99, 'D', -32001}, {-1, 'S', -32001},
        {CHBCINumber::kNotAvailable, 'S', -32001},
    };
    for (const FunctionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.profileVersion << " key kind " << int{c.keyKind});
        CHBCISignatureHeader head(4, nullptr);
        head.fSicherheitsprofil.fVersion.SetValue(c.profileVersion);
        head.fSchluesselName.fSchluesselArt.SetValue(c.keyKind);
        // No row expects 777, so it shows both that a successful call overwrites the old value and
        // that a failing call leaves it alone.
        head.fSicherheitsfunktion.SetValue(777);
        const int32_t error = ErrorOf([&] { head.SetSicherheitsfunktion(); });
        // A negative expectation is the error number itself; any other value is the function that
        // must be set.
        if (c.expected < 0) {
            EXPECT_EQ(error, c.expected);
            EXPECT_EQ(head.fSicherheitsfunktion.GetValue(), 777); // left as it was
        } else {
            EXPECT_EQ(error, 0);
            EXPECT_EQ(head.fSicherheitsfunktion.GetValue(), c.expected);
        }
    }
}

TEST_F(SignatureSegmentTest, RdhSettingsComputeTheFunctionAndReplaceCardData)
{
    CHBCISignatureHeader head(4, nullptr);
    // Version 10 with key kind V leads to function 2, as in the table above.
    head.fSicherheitsprofil.fVersion.SetValue(10);
    head.fSchluesselName.fSchluesselArt.SetValue('V');
    // The card identification, the hash value and area 2 are filled beforehand, so that the checks
    // can tell a member that was cleared or reset from one that was never set.
    head.fSicherheitsidentifikation.fKartenID.SetValue(CStr255_AC("CARD"));
    head.fHashalgorithmus.fWert.SetValue(CStr255_AC("IV"));
    head.fBereich.SetValue(CStr255_AC("2"));

    head.SetRDHSignatur(CStr255_AC("SYSID"), false);

    EXPECT_EQ(head.fSicherheitsfunktion.GetValue(), 2);
    EXPECT_EQ(head.fSignaturalgorithmus.fVerwendung.GetValue().View(), "6");
    EXPECT_EQ(head.fSignaturalgorithmus.fAlgorithmus.GetValue().View(), "10");
    EXPECT_FALSE(head.fSignaturalgorithmus.fOperationsmodus.IsAvailable()); // the medium sets it
    EXPECT_EQ(head.fHashalgorithmus.fAlgorithmus.GetValue(), 999);           // untouched
    // The value "IV" set above has to go, while the algorithm number beside it stays.
    EXPECT_FALSE(head.fHashalgorithmus.fWert.IsAvailable());
    EXPECT_EQ(head.fSicherheitsidentifikation.fRolle.GetValue().View(), "2");
    EXPECT_FALSE(head.fSicherheitsidentifikation.fKartenID.IsAvailable());
    EXPECT_EQ(head.fSicherheitsidentifikation.fPartyID.GetValue().View(), "SYSID");
    EXPECT_EQ(head.fBereich.GetValue().View(), "1");
}

TEST_F(SignatureSegmentTest, RdhSettingsWithoutAFunctionChangeNothing)
{
    CHBCISignatureHeader head(4, nullptr);
    head.fSicherheitsprofil.fVersion.SetValue(6);
    head.fSchluesselName.fSchluesselArt.SetValue('V');
    // Version 6 with key kind V has no function. The function must therefore be worked out before
    // any other member is written, or the head would be left half changed after the exception.
    EXPECT_EQ(ErrorOf([&] { head.SetRDHSignatur(CStr255_AC("SYSID"), true); }), -32001);
    EXPECT_FALSE(head.fSignaturalgorithmus.fVerwendung.IsAvailable());
    EXPECT_FALSE(head.fSicherheitsidentifikation.fPartyID.IsAvailable());
}

TEST_F(SignatureSegmentTest, DdvSettingsTakeTheCardIdentification)
{
    CHBCISignatureHeader head(3, nullptr);
    // An old party identification must disappear, because the card identification takes its place
    // in the same group.
    head.fSicherheitsidentifikation.fPartyID.SetValue(CStr255_AC("OLD"));
    // The bytes include 0x40 ('@') and 0x27 (the apostrophe), which have a meaning in the HBCI
    // syntax, and 0xFF, which is no ASCII character.
    const unsigned char cid[] = {0x01, 0x40, 0x27, 0xFF};
    // The test keeps no pointer to the block, so releasing it is left to the head. The card
    // identification is then read back through the head's own member.
    head.SetDDVSignatur(new HBCISecByteBlock(cid, sizeof cid), true);

    EXPECT_EQ(head.fSicherheitsfunktion.GetValue(), 2);
    EXPECT_EQ(head.fSignaturalgorithmus.fVerwendung.GetValue().View(), "6");
    // The card procedure gets algorithm 1, where the RDH and PIN/TAN settings give 10.
    EXPECT_EQ(head.fSignaturalgorithmus.fAlgorithmus.GetValue().View(), "1");
    EXPECT_EQ(head.fSicherheitsidentifikation.fRolle.GetValue().View(), "1");
    ASSERT_EQ(head.fSicherheitsidentifikation.fKartenID.GetLength(), 4);
    EXPECT_EQ(std::memcmp(head.fSicherheitsidentifikation.fKartenID.GetBlock()->data(), cid, sizeof cid), 0);
    EXPECT_FALSE(head.fSicherheitsidentifikation.fPartyID.IsAvailable());
    // The card identification travels as binary data (its '@' and the byte
    // 0x27, a segment end character, are not escaped).
    head.SetSegmentNumber(2);
    EXPECT_NE(WireOfSegment(head).find(std::string("+1:@4@\x01\x40\x27\xFF+", 9)), std::string::npos);
}

TEST_F(SignatureSegmentTest, PinTanSettingsLeaveTheSecurityFunctionToTheMedium)
{
    CHBCISignatureHeader head(4, nullptr);
    // The value is set before the call to show that the PIN/TAN settings do not compute a
    // function, unlike the RDH settings, which derive it from profile version and key kind.
    head.fSicherheitsfunktion.SetValue(921);
    head.SetPINTANSignatur(CStr255_AC("4711"), false);
    EXPECT_EQ(head.fSicherheitsfunktion.GetValue(), 921);
    EXPECT_EQ(head.fSignaturalgorithmus.fAlgorithmus.GetValue().View(), "10");
    EXPECT_EQ(head.fSicherheitsidentifikation.fRolle.GetValue().View(), "2");
    EXPECT_EQ(head.fSicherheitsidentifikation.fPartyID.GetValue().View(), "4711");
}

// Each row starts from the complete PIN/TAN head and applies its change to it, so the expected
// reports come from that change alone.
struct ValidityCase {
    const char* name;
    std::function<void(CHBCISignatureHeader&)> change;
    std::vector<Report> expected; // positions in a version 4 head
};

TEST_F(SignatureSegmentTest, ValidityChecksReportEveryFaultAndGoOn)
{
    // Positions count from 1 with the segment header first and the security profile second. The
    // area is therefore element 5, and "10,2" is the algorithm inside the hash group. Error 9210
    // comes with the values allowed at that place. The control reference is compared as text: "0"
    // is refused, but "00" passes. A missing operation mode gives two reports, 9210 for the value
    // and 9160 for its absence, because other members of the group are present.
    const ValidityCase cases[] = {
        {"complete head", [](CHBCISignatureHeader&) {}, {}},
        {"area and role",
         [](CHBCISignatureHeader& h) {
             h.fBereich.SetValue(CStr255_AC("2"));
             h.fRolle.SetValue(CStr255_AC("2"));
         },
         {{9210, "1", "5"}, {9210, "1, 3, 4", "6"}}},
        {"roles 3 and 4 are allowed", [](CHBCISignatureHeader& h) { h.fRolle.SetValue(CStr255_AC("4")); }, {}},
        {"control reference 0",
         [](CHBCISignatureHeader& h) { h.fSicherheitskontrollReferenz.SetValue(CStr255_AC("0")); },
         {{9210, "<> 0", "4"}}},
        {"control reference 00",
         [](CHBCISignatureHeader& h) { h.fSicherheitskontrollReferenz.SetValue(CStr255_AC("00")); }, {}},
        {"hash algorithm 2", [](CHBCISignatureHeader& h) { h.fHashalgorithmus.fAlgorithmus.SetValue(2); },
         {{9210, "1, 3, 4, 5, 6, 999", "10,2"}}},
        {"hash algorithm 6 (SHA-256)", [](CHBCISignatureHeader& h) { h.fHashalgorithmus.fAlgorithmus.SetValue(6); },
         {}},
        {"hash usage and designation",
         [](CHBCISignatureHeader& h) {
             h.fHashalgorithmus.fVerwendung.SetValue(CStr255_AC("2"));
             h.fHashalgorithmus.fBezeichner.SetValue(CStr255_AC("3"));
         },
         {{9210, "1", "10,1"}, {9210, "1", "10,3"}}},
        {"signature algorithm",
         [](CHBCISignatureHeader& h) {
             h.fSignaturalgorithmus.fVerwendung.SetValue(CStr255_AC("5"));
             h.fSignaturalgorithmus.fAlgorithmus.SetValue(CStr255_AC("2"));
             h.fSignaturalgorithmus.fOperationsmodus.SetValue(20);
         },
         {{9210, "6", "11,1"}, {9210, "1, 10", "11,2"}, {9210, "16, 17, 18, 19, 999", "11,3"}}},
        {"operation mode missing in a present group",
         [](CHBCISignatureHeader& h) { h.fSignaturalgorithmus.fOperationsmodus.SetValue(CHBCINumber::kNotAvailable); },
         {{9210, "16, 17, 18, 19, 999", "11,3"}, {9160, "", "11,3"}}},
        {"operation mode 19 (PSS)",
         [](CHBCISignatureHeader& h) { h.fSignaturalgorithmus.fOperationsmodus.SetValue(19); }, {}},
    };
    for (const ValidityCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is shared, so without clearing it the reports of one row would turn up in the
        // next.
        CHBCIElementErrorLog::Clear();
        CHBCISignatureHeader head(4, nullptr);
        FillPinTanHead(head);
        c.change(head);
        // IsValid fills the log that the next line reads, so it has to run first. It must return
        // true exactly when the row expects no report.
        EXPECT_EQ(head.IsValid(true), c.expected.empty());
        // The whole list is compared, so an additional report or a different order fails as well.
        EXPECT_EQ(Reports(head), c.expected);
    }
}

TEST_F(SignatureSegmentTest, AnEmptyOptionalHeadIsValid)
{
    CHBCISignatureHeader head(4, nullptr);
    head.fBereich.SetValue(CStr255_AC("")); // nothing of the head present
    // A new head already carries values in the area, the hash group and the segment header. Each
    // has to be emptied, as text or with the not-available number, before the head counts as
    // absent.
    head.fHashalgorithmus.fVerwendung.SetValue(CStr255_AC(""));
    head.fHashalgorithmus.fAlgorithmus.SetValue(CHBCINumber::kNotAvailable);
    head.fHashalgorithmus.fBezeichner.SetValue(CStr255_AC(""));
    head.GetHeader().fSegmentCode.SetValue(CStr255_AC(""));
    head.GetHeader().fSegmentVersion.SetValue(CHBCINumber::kNotAvailable);
    head.GetHeader().fSegmentNumber.SetValue(CHBCINumber::kNotAvailable);
    // This is the precondition of the test: if anything were still present, the next check would
    // be about an incomplete head and not about an absent one.
    ASSERT_FALSE(head.IsAvailable());
    EXPECT_TRUE(head.IsValid(true));
    EXPECT_TRUE(CHBCIElementErrorLog::Entries().empty());
}

TEST_F(SignatureSegmentTest, FooterLayoutIsTheSameInBothVersions)
{
    for (int32_t version : {1, 2}) {
        SCOPED_TRACE(version);
        CHBCISignatureFooter footer(version, nullptr);
        footer.SetSegmentNumber(5);
        footer.fSicherheitskontrollReferenz.SetValue(CStr255_AC("1234567"));
        footer.fBenutzerdefinierteSignatur.fPIN.SetValue(CStr255_AC("98765"));
        footer.fBenutzerdefinierteSignatur.fTAN.SetValue(CStr255_AC("123456"));
        const std::string wire = WireOfSegment(footer);
        // The two plus signs in a row enclose the empty validation result, which keeps its place
        // so that PIN and TAN stay in the fourth element.
        EXPECT_EQ(wire, "HNSHA:5:" + std::to_string(version) + "+1234567++98765:123456'");

        CHBCISignatureFooter read(version, nullptr);
        ReadWire(read, wire);
        // GetSecureValue returns the clear text. AsString shows asterisks for the same field, as
        // the masking test below checks.
        EXPECT_EQ(read.fBenutzerdefinierteSignatur.fPIN.GetSecureValue().View(), "98765");
        EXPECT_EQ(read.fBenutzerdefinierteSignatur.fTAN.GetSecureValue().View(), "123456");
        EXPECT_TRUE(read.IsValid(true));
    }
}

TEST_F(SignatureSegmentTest, FooterWithSignatureValueAndWithoutTan)
{
    CHBCISignatureFooter footer(2, nullptr);
    footer.SetSegmentNumber(4);
    footer.fSicherheitskontrollReferenz.SetValue(CStr255_AC("A1"));
    // The three bytes are a zero, an apostrophe and a plus sign. The length prefix @3@ lets them
    // stand unescaped.
    footer.fValidierungsresultat.SetData("\x00'+", 3);
    // The length 20 is given because the literal contains a zero byte, at which a plain C string
    // would end. The unused PIN group behind the signature value leaves no separator.
    EXPECT_EQ(WireOfSegment(footer), std::string("HNSHA:4:2+A1+@3@\x00'+'", 20));

    CHBCISignatureFooter pinOnly(2, nullptr);
    pinOnly.SetSegmentNumber(4);
    pinOnly.fSicherheitskontrollReferenz.SetValue(CStr255_AC("A1"));
    pinOnly.fBenutzerdefinierteSignatur.fPIN.SetValue(CStr255_AC("1:2"));
    // The colon inside the PIN is escaped as "?:" because it would otherwise split PIN from TAN.
    // The missing TAN leaves no trailing colon.
    EXPECT_EQ(WireOfSegment(pinOnly), "HNSHA:4:2+A1++1?:2'");
}

TEST_F(SignatureSegmentTest, PinAndTanAreMaskedInEveryTextForm)
{
    CHBCISignatureFooter footer(2, nullptr);
    footer.SetSegmentNumber(3);
    footer.fSicherheitskontrollReferenz.SetValue(CStr255_AC("777"));
    footer.fBenutzerdefinierteSignatur.fPIN.SetValue(CStr255_AC("98765"));
    footer.fBenutzerdefinierteSignatur.fTAN.SetValue(CStr255_AC("314159"));

    std::unique_ptr<CHBCISegment> clone(footer.Clone());
    // The copy is tested next to the original, since masking must survive Clone.
    const std::vector<const CHBCISegment*> segments = {&footer, clone.get()};
    for (const CHBCISegment* segment : segments) {
        const std::string description = segment->GetDescription("");
        EXPECT_EQ(description.find("98765"), std::string::npos) << description;
        EXPECT_EQ(description.find("314159"), std::string::npos) << description;
        EXPECT_NE(description.find("*****"), std::string::npos) << description;
    }
    // GetElementAt counts from 1, so the element count itself is the index of the last element,
    // the group with PIN and TAN.
    const auto& pintan = clone->GetElementAt(clone->GetElementCount());
    // The text of the group may hold mask characters and separators, but no character of the
    // values.
    EXPECT_EQ(pintan->AsString().View().find_first_not_of("*:+"), std::string_view::npos);
    EXPECT_EQ(footer.fBenutzerdefinierteSignatur.fPIN.AsString().View().find_first_not_of('*'),
              std::string_view::npos);
    EXPECT_EQ(footer.fBenutzerdefinierteSignatur.fTAN.AsString().View().find_first_not_of('*'),
              std::string_view::npos);
}

TEST_F(SignatureSegmentTest, RegisteredVersionsFollowTheHbciVersion)
{
    // The scope object has to live to the end of the test, because segments are still created in
    // the last lines.
    const hbcitest::KernelWiringScope wiring(hbcitest::HooksWithErrorLog());
    // The rows below HBCI version 300 give head version 3 and end version 1; version 300 gives 4
    // and 2.
    const struct {
        const char* code;
        int32_t hbciVersion;
        int32_t segmentVersion;
    } cases[] = {
        {"HNSHK", 201, 3}, {"HNSHK", 220, 3}, {"HNSHK", 300, 4},
        {"HNSHA", 210, 1}, {"HNSHA", 220, 1}, {"HNSHA", 300, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.hbciVersion);
        CRefCountingPtr_AC<CHBCISegment> segment(CreateSegmentForHBCIVersion(c.code, c.hbciVersion, nullptr));
        ASSERT_TRUE(segment);
        EXPECT_EQ(segment->GetSegmentVersion(), c.segmentVersion);
        EXPECT_EQ(segment->GetSegmentCode().View(), c.code);
        const bool isHead = std::string_view(c.code) == "HNSHK";
        EXPECT_EQ(dynamic_cast<CHBCISignatureHeader*>(segment.Get()) != nullptr, isHead);
        EXPECT_EQ(dynamic_cast<CHBCISignatureFooter*>(segment.Get()) != nullptr, !isHead);
    }
    // This call takes the segment version 4 directly, where the loop above passed an HBCI version.
    CRefCountingPtr_AC<CHBCISegment> v4(CreateRegisteredSegment("HNSHK", 4, nullptr));
    ASSERT_TRUE(v4);
    // The static cast relies on the loop above, which showed by dynamic cast that HNSHK creates a
    // signature head.
    FillPinTanHead(static_cast<CHBCISignatureHeader&>(*v4));
    EXPECT_EQ(WireOfSegment(*v4), "HNSHK:2:4+PIN:1+" + kBodyOfHead);
}

// A medium that records what the signature asks of it.
class FakeSignatureMedium : public CHBCIInternSicherheitsMedium {
public:
    CStr255_AC GetKundenSystemID() override { return CStr255_AC("0"); }

    // Copies the head bytes kept by the signature and the given part of the body, so tests can
    // compare them after the call. The body range is a start and a length.
    void SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC& body, int32_t start,
                       int32_t length) override
    {
        ++signCalls;
        CRandomAccessStream_AC* head = signature.GetHeaderStream();
        // Start and end are offsets into the kept stream, so their difference is the length of the
        // head. The bytes are copied now because the next signing replaces them.
        signedHead.assign(reinterpret_cast<const char*>(head->GetBuffer()) + signature.GetHeaderStart(),
                          static_cast<std::size_t>(signature.GetHeaderEnd() - signature.GetHeaderStart()));
        signedBody.assign(reinterpret_cast<const char*>(body.GetBuffer()) + start, static_cast<std::size_t>(length));
        // Writing a PIN into the end shows the tests that the medium works on the signature's own
        // segment.
        signature.GetSignatureFooter()->fBenutzerdefinierteSignatur.fPIN.SetValue(CStr255_AC("12345"));
    }
    void DiscardSignature(CHBCISignature& signature) override
    {
        ++discardCalls;
        discarded = &signature;
    }
    // The last argument is the end of the range here, not a length as in SignNachricht. The answer
    // is whatever the test put into verdict.
    bool CheckSignatur(CHBCISignature&, CRandomAccessStream_AC&, int32_t start, int32_t end) override
    {
        ++checkCalls;
        checkedRange = {start, end};
        return verdict;
    }
    bool CheckSignaturWithKey(CHBCISignature&, CRandomAccessStream_AC&, int32_t, int32_t,
                              const CHBCIPublicKey& key) override
    {
        ++checkCalls;
        // The address alone is stored, to show that the caller's key arrives; the key itself is
        // not read through it.
        checkedKey = &key;
        return verdict;
    }

    int signCalls = 0;
    int discardCalls = 0;
    int checkCalls = 0;
    bool verdict = true;
    std::string signedHead;
    std::string signedBody;
    const CHBCISignature* discarded = nullptr;
    const CHBCIPublicKey* checkedKey = nullptr;
    std::pair<int32_t, int32_t> checkedRange;
};

// A registry that hands out one medium for every access.
class OneMediumRegistry : public CHBCIInternSicherheitsMedienList {
public:
    explicit OneMediumRegistry(CHBCIInternSicherheitsMedium* medium) : fMedium(medium) {}
    // User and number are ignored, so whichever access asks gets the same medium.
    CHBCIInternSicherheitsMedium* FindSicherheitsMediumForUser(const CHBCIUser&, int32_t) override
    {
        return fMedium.Get();
    }
    // Public so that a test can put another medium in place before it creates its user.
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> fMedium;
};

// A stream that tells when it is deleted.
class WatchedStream : public TempHBCISecByteBlockStream {
public:
    // The flag is held by reference and written in the destructor, so it has to outlive the
    // stream.
    explicit WatchedStream(bool& deleted) : TempHBCISecByteBlockStream(16, 16), fDeleted(deleted) {}
    ~WatchedStream() override { fDeleted = true; }

private:
    bool& fDeleted;
};

class SignatureTest : public GroupTest {
protected:
    void SetUp() override
    {
        GroupTest::SetUp();
        fMedium = new FakeSignatureMedium;
        fRegistry = std::make_unique<OneMediumRegistry>(fMedium.Get());
        // The registry is installed as a plain pointer while the fixture keeps ownership. It must
        // be in place before MakeUser attaches a medium.
        CHBCIInternSicherheitsMedienList::SetInstance(fRegistry.get());
    }
    void TearDown() override
    {
        // The fixture destroys its registry after TearDown, so the global pointer is cleared first
        // and cannot be left dangling.
        CHBCIInternSicherheitsMedienList::SetInstance(nullptr);
        GroupTest::TearDown();
    }

    // With false the user is an ordinary access without a medium, which the failure cases of
    // signing and checking need.
    CRefCountingPtr_AC<CHBCIUser> MakeUser(bool withMedium)
    {
        CRefCountingPtr_AC<CHBCIUser> user(
            new CHBCIUser(280, CKreditinstitutsCode("12345678"), CStr255_AC("test"), CStr255_AC(""), 33));
        if (withMedium)
            user->AttachSicherheitsMedium(0);
        return user;
    }

    // A signature with a filled head (number 2) and an empty end.
    std::unique_ptr<CHBCISignature> MakeSignature(CHBCIElement* parent)
    {
        auto signature = std::make_unique<CHBCISignature>(parent);
        CRefCountingPtr_AC<CHBCISignatureHeader> head(new CHBCISignatureHeader(4, nullptr));
        FillPinTanHead(*head);
        CRefCountingPtr_AC<CHBCISignatureFooter> footer(new CHBCISignatureFooter(2, nullptr));
        footer->SetSegmentNumber(4);
        footer->fSicherheitskontrollReferenz.SetValue(CStr255_AC("1234567"));
        // The local pointers release their segments on return, so the references taken by the
        // signature keep head and end alive.
        signature->SetSignatureHeader(head.Get());
        signature->SetSignatureFooter(footer.Get());
        return signature;
    }

    CRefCountingPtr_AC<FakeSignatureMedium> fMedium;
    std::unique_ptr<OneMediumRegistry> fRegistry;
};

TEST_F(SignatureTest, SettingSegmentsHoldsOneReferenceAndParentsThem)
{
    CHBCISignature signature(nullptr);
    CRefCountingPtr_AC<CHBCISignatureHeader> first(new CHBCISignatureHeader(4, nullptr));
    CRefCountingPtr_AC<CHBCISignatureHeader> second(new CHBCISignatureHeader(4, nullptr));

    signature.SetSignatureHeader(first.Get());
    signature.SetSignatureHeader(first.Get());
    // Setting the same head twice must not count twice: one reference belongs to the test's
    // pointer and one to the signature.
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(first->GetParent(), &signature);

    signature.SetSignatureHeader(second.Get());
    EXPECT_EQ(first->GetRefCount(), 1);
    // A replaced head can live on elsewhere, so it must no longer point to the signature as its
    // parent.
    EXPECT_EQ(first->GetParent(), nullptr);
    EXPECT_EQ(second->GetRefCount(), 2);
    EXPECT_EQ(signature.GetSignatureHeader(), second.Get());

    CRefCountingPtr_AC<CHBCISignatureFooter> footer(new CHBCISignatureFooter(2, nullptr));
    {
        // The inner block ends the signature while the test still holds the end segment. Its
        // destructor has to give back its reference and clear the parent, or the segment would
        // point to a destroyed object.
        CHBCISignature shortLived(nullptr);
        shortLived.SetSignatureFooter(footer.Get());
        EXPECT_EQ(footer->GetRefCount(), 2);
    }
    EXPECT_EQ(footer->GetRefCount(), 1);
    EXPECT_EQ(footer->GetParent(), nullptr);
}

TEST_F(SignatureTest, OwnedByteStreamsAreDeletedWhenReplacedOrWithTheSignature)
{
    bool ownedDeleted = false;
    bool borrowedDeleted = false;
    bool lastDeleted = false;
    // This stream lives on the stack, so the signature must never delete it. It is declared
    // outside the block to outlive the signature.
    WatchedStream borrowed(borrowedDeleted);
    {
        CHBCISignature signature(nullptr);
        auto* owned = new WatchedStream(ownedDeleted);
        signature.SetHeaderBytes(owned, 0, 10, true);
        // Passing the same pointer again may change the range from 0..10 to 2..8, but must not
        // delete the stream it is about to keep.
        signature.SetHeaderBytes(owned, 2, 8, true); // the same stream again stays
        EXPECT_FALSE(ownedDeleted);
        EXPECT_EQ(signature.GetHeaderStart(), 2);

        // Taking over another stream deletes the owned one at once, not only when the signature
        // ends.
        signature.SetHeaderBytes(&borrowed, 0, 5, false);
        EXPECT_TRUE(ownedDeleted);
        signature.SetHeaderBytes(nullptr, 0, 0, false);
        EXPECT_FALSE(borrowedDeleted);

        // The end bytes follow the same ownership rule; this stream goes when the signature leaves
        // the block.
        signature.SetFooterBytes(new WatchedStream(lastDeleted), 0, 3, true);
    }
    EXPECT_TRUE(lastDeleted);
    EXPECT_FALSE(borrowedDeleted);
}

TEST_F(SignatureTest, AvailableOnlyWithHeadAndEnd)
{
    CHBCISignature empty(nullptr);
    EXPECT_FALSE(empty.IsAvailable());
    EXPECT_TRUE(empty.IsValid(true)); // optional
    EXPECT_EQ(empty.AsString().Length(), 0);
    EXPECT_EQ(empty.GetApproxDataSize(), 0);

    auto signature = MakeSignature(nullptr);
    EXPECT_TRUE(signature->IsAvailable());
    EXPECT_TRUE(signature->IsValid(true));

    // One fault goes into the head and one into the end. If checking stopped after the first bad
    // segment, the report 9140 for the overlong control reference would be missing.
    signature->GetSignatureHeader()->fBereich.SetValue(CStr255_AC("3"));
    signature->GetSignatureFooter()->fSicherheitskontrollReferenz.SetValue(CStr255_AC(std::string(15, '1')));
    EXPECT_FALSE(signature->IsValid(true));
    // Both segments were checked.
    EXPECT_TRUE(CHBCIElementErrorLog::Contains(9210));
    EXPECT_TRUE(CHBCIElementErrorLog::Contains(9140));
}

TEST_F(SignatureTest, SignKeepsTheWrittenHeadAndLetsTheMediumSign)
{
    auto signature = MakeSignature(nullptr);
    CRefCountingPtr_AC<CHBCIUser> user = MakeUser(true);
    // The first five bytes, "HEAD'", lie before the part to be signed. Signing starts at offset 5
    // with the remaining length, so they must not appear in signedBody.
    const std::string bodyBytes = "HEAD'HKIDN:3:2+280:12345678+test+0+1'HKVVB:4:3+0+0+0'";
    HBCIReadStream body(bodyBytes.data(), static_cast<int32_t>(bodyBytes.size()));

    signature->Sign(*user, body, 5, static_cast<int32_t>(bodyBytes.size()) - 5);

    EXPECT_EQ(signature->GetSigner(), user.Get());
    ASSERT_TRUE(signature->HasHeaderBytes());
    EXPECT_EQ(signature->GetHeaderStart(), 0);
    EXPECT_EQ(fMedium->signCalls, 1);
    EXPECT_EQ(fMedium->signedHead, "HNSHK:2:4+PIN:1+" + kBodyOfHead);
    EXPECT_EQ(fMedium->signedBody, bodyBytes.substr(5));
    // The PIN was written by the medium during signing, as MakeSignature leaves the end without
    // one.
    EXPECT_EQ(signature->GetSignatureFooter()->fBenutzerdefinierteSignatur.fPIN.GetSecureValue().View(), "12345");

    // Signing again replaces the kept bytes.
    signature->GetSignatureHeader()->SetSegmentNumber(3);
    signature->Sign(*user, body, 0, 4);
    // The new segment number can show up only if the head was written again and not taken from the
    // bytes kept before.
    EXPECT_EQ(fMedium->signedHead.substr(0, 10), "HNSHK:3:4+");
    EXPECT_EQ(fMedium->signedBody, "HEAD");
}

// A medium that only identifies itself: it has no signing of its own.
class PlainMedium : public CHBCIInternSicherheitsMedium {
public:
    CStr255_AC GetKundenSystemID() override { return CStr255_AC("0"); }
};

TEST_F(SignatureTest, AMediumWithoutSigningSignsNothingAndAcceptsNothing)
{
    CRefCountingPtr_AC<PlainMedium> plain(new PlainMedium);
    // The medium is exchanged before MakeUser, so the new user is attached to the plain one.
    fRegistry->fMedium = plain.Get();
    CHBCIJob job(300);
    CRefCountingPtr_AC<CHBCIUser> user = MakeUser(true);
    job.SetUser(user.Get());
    auto signature = MakeSignature(&job);
    HBCIReadStream body("X'", 2);

    signature->Sign(*user, body, 0, 2);
    // Writing and keeping the head is done by the signature itself, so it happens even if the
    // medium adds nothing to the end.
    EXPECT_TRUE(signature->HasHeaderBytes());
    EXPECT_FALSE(signature->GetSignatureFooter()->fBenutzerdefinierteSignatur.IsAvailable());
    EXPECT_FALSE(signature->GetSignatureFooter()->fValidierungsresultat.IsAvailable());
    // The inherited check answers false, so a medium that cannot check does not pass a signature.
    EXPECT_FALSE(signature->CheckSignatur(body, 0, 2));
    CHBCIPublicKey key(nullptr, '(', 0);
    EXPECT_FALSE(signature->CheckSignaturWithKey(body, 0, 2, key));
    signature->DiscardSignature();
}

TEST_F(SignatureTest, SignWithoutMediumFails)
{
    auto signature = MakeSignature(nullptr);
    HBCIReadStream body("X'", 2);

    CRefCountingPtr_AC<CHBCIUser> user = MakeUser(false);
    // A normal user without a medium gets an error of its own, while the anonymous user below ends
    // in the general error 100.
    EXPECT_EQ(ErrorOf([&] { signature->Sign(*user, body, 0, 2); }), kHBCIErrNoSicherheitsMedium);

    CRefCountingPtr_AC<CHBCIUser> anonymous(new CHBCIUserAnonym(280, CKreditinstitutsCode("12345678"), 1));
    EXPECT_EQ(ErrorOf([&] { signature->Sign(*anonymous, body, 0, 2); }), 100);
    EXPECT_EQ(fMedium->signCalls, 0);

    // A signature whose signing never started has nothing to discard.
    EXPECT_EQ(signature->GetSigner(), nullptr);
    EXPECT_EQ(ErrorOf([&] { signature->DiscardSignature(); }), 0);
}

TEST_F(SignatureTest, DiscardGoesToTheSignersMediumOnly)
{
    auto signature = MakeSignature(nullptr);
    // Without a signer there is no medium to tell, so this call does nothing and does not throw.
    signature->DiscardSignature();
    EXPECT_EQ(fMedium->discardCalls, 0);

    CRefCountingPtr_AC<CHBCIUser> user = MakeUser(true);
    HBCIReadStream body("X'", 2);
    signature->Sign(*user, body, 0, 2);
    signature->DiscardSignature();
    EXPECT_EQ(fMedium->discardCalls, 1);
    EXPECT_EQ(fMedium->discarded, signature.get());
}

TEST_F(SignatureTest, CheckingAsksTheJobsMedium)
{
    const std::string bytes = "abcdef";
    HBCIReadStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));

    auto orphan = MakeSignature(nullptr);
    // Without a parent job there is no user and so no medium to ask, which gives error 100.
    EXPECT_EQ(ErrorOf([&] { orphan->CheckSignatur(stream, 0, 6); }), 100);

    CHBCIJob job(300);
    auto signature = MakeSignature(&job);
    EXPECT_EQ(ErrorOf([&] { signature->CheckSignatur(stream, 0, 6); }), 100); // no access

    CRefCountingPtr_AC<CHBCIUser> withoutMedium = MakeUser(false);
    job.SetUser(withoutMedium.Get());
    EXPECT_EQ(ErrorOf([&] { signature->CheckSignatur(stream, 0, 6); }), 100);

    CRefCountingPtr_AC<CHBCIUser> user = MakeUser(true);
    job.SetUser(user.Get());
    // Start and end go to the medium unchanged, so the recorded range is the pair 1 and 5.
    EXPECT_TRUE(signature->CheckSignatur(stream, 1, 5));
    EXPECT_EQ(fMedium->checkedRange, std::make_pair(1, 5));
    fMedium->verdict = false;
    EXPECT_FALSE(signature->CheckSignatur(stream, 1, 5));

    CHBCIPublicKey key(nullptr, '(', 0);
    EXPECT_FALSE(signature->CheckSignaturWithKey(stream, 0, 6, key));
    EXPECT_EQ(fMedium->checkedKey, &key);
    // Two checks without a key and one with a key reached the medium. The three calls that ended
    // in error 100 did not.
    EXPECT_EQ(fMedium->checkCalls, 3);
}

TEST_F(SignatureTest, AnAnonymousAccessNeedsNoSignatureCheck)
{
    const std::string bytes = "abcdef";
    HBCIReadStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    CHBCIJob job(300);
    CRefCountingPtr_AC<CHBCIUser> anonymous(new CHBCIUserAnonym(280, CKreditinstitutsCode("12345678"), 1));
    job.SetUser(anonymous.Get());
    auto signature = MakeSignature(&job);
    // The medium would refuse, so the true results below can come only from skipping the check for
    // the anonymous user.
    fMedium->verdict = false;

    EXPECT_TRUE(signature->CheckSignatur(stream, 0, 6));
    CHBCIPublicKey key(nullptr, '(', 0);
    EXPECT_TRUE(signature->CheckSignaturWithKey(stream, 0, 6, key));
    EXPECT_EQ(fMedium->checkCalls, 0);
}

} // namespace

}  // namespace CHBCISignature_test
