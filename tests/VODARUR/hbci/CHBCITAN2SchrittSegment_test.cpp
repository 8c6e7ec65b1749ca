// The two-step TAN segments against recorded bank data (../shared/data/fints):
// the HITANS of real bank parameters read into the values that decide the
// TAN process, order hash, list number and medium name; the lookup of a
// bank's parameters for a security function; HKTAN written as recorded
// customer products wrote it and HITAN read from a recorded answer; the
// order hash over the order segments only. The layout of every version
// against the XML reading is in HBCISegmentRegistryAgreement_test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCITAN2SchrittSegment.h"
#include "HBCIGroupTestTools.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCISecByteBlockStream.h"
#include "RecordedFintsLines.h"
#include "UHBCICryptCommon.h"
#include "UHBCINachricht.h"
#include "UHBCISegmentRegistration.h"

namespace CHBCITAN2SchrittSegment_test {

namespace {

// The build has to define ZENTAVO_SHARED_DATA_DIR, or this line does not compile. A directory that
// does not exist at run time is no error here; it shows up in SKIP_WITHOUT_RECORDINGS.
const std::filesystem::path kDataDir = std::filesystem::path(ZENTAVO_SHARED_DATA_DIR) / "fints";

// The recordings of the line form are one segment per line, trimmed and
// joined; the others are the bytes as they are.
std::string LoadRecording(const std::string& name)
{
    // Binary mode keeps line ends and byte counts as recorded. A file that cannot be opened gives
    // an empty string and no error, so a wrong file name shows only when a test fails to find its
    // segment.
    std::ifstream in(kDataDir / name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "hbci4java-spk-neumarkt-01-response.txt" is joined, "phpfints-dkb-09-response.txt" comes
    // back unchanged.
    return name.rfind("hbci4java-", 0) == 0 ? fintsrecording::JoinTrimmedLines(bytes) : bytes;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and so has
// to expand in the test body itself. It looks for index.tsv alone: with that present, a single
// absent recording fails its test and is not skipped.
#define SKIP_WITHOUT_RECORDINGS()                                                                   \
    do {                                                                                            \
        if (!std::filesystem::exists(kDataDir / "index.tsv"))                                       \
            GTEST_SKIP() << "recorded bank data not found at " << kDataDir;                         \
    } while (false)

// Gives the wire form of one segment as a string, for comparison with recorded or expected text.
// The length comes from the stream and not from a terminator, so zero bytes would survive, and the
// string is a copy that outlives the stream.
std::string Written(const CHBCISegment& segment)
{
    TempHBCISecByteBlockStream out(0, 256);
    // Write needs this variable to report into; the tests have no use for the value.
    int32_t last = 0;
    segment.Write(out, last);
    return std::string(reinterpret_cast<const char*>(out.GetBuffer()), static_cast<size_t>(out.GetSize()));
}

std::string Text(const CStr255_AC& value)
{
    return std::string(value.View());
}

class TAN2SchrittTest : public hbcitest::GroupTest {
protected:
    // Every registered segment of the recording, in order; others skipped.
    std::vector<CRefCountingPtr_AC<CHBCISegment>> ReadAll(const std::string& bytes)
    {
        // The returned pointers keep the segments alive on their own. Callers pass the bytes as a
        // temporary string, so a segment must not refer back to them after this method returns.
        std::vector<CRefCountingPtr_AC<CHBCISegment>> segments;
        HBCIReadStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
        // The loop ends only because ReadSegment moves the stream forward, also when it returns
        // null for a segment it passes over. A reader that returned null without advancing would
        // hang the test here.
        while (stream.GetPosition() < static_cast<int32_t>(bytes.size())) {
            int32_t start = 0;
            int32_t end = 0;
            CHBCISegment* segment = ReadSegment(stream, start, end, nullptr);
            if (segment != nullptr)
                segments.emplace_back(segment);
        }
        return segments;
    }

    // Narrows ReadAll to the HITANS segments, in the order of the recording. The code is compared
    // first and the class second, so a HITANS that was registered under a different class is
    // reported as a failure and not quietly dropped.
    std::vector<CRefCountingPtr_AC<CHBCIBPDTAN2SchrittSegment>> HITANSOf(const std::string& file)
    {
        std::vector<CRefCountingPtr_AC<CHBCIBPDTAN2SchrittSegment>> found;
        for (const auto& segment : ReadAll(LoadRecording(file))) {
            if (Text(segment->GetSegmentCode()) != HBCITAN2SchrittCode::kParameter)
                continue;
            auto* hitans = dynamic_cast<CHBCIBPDTAN2SchrittSegment*>(segment.Get());
            // EXPECT and not ASSERT, since the fatal form needs a function returning void. The
            // null check below therefore has to stay.
            EXPECT_NE(hitans, nullptr) << file;
            if (hitans != nullptr)
                found.emplace_back(hitans);
        }
        return found;
    }

    // As a member of the fixture this is set up anew for each test and taken down after it, so the
    // checks for an empty error log do not see entries from an earlier test.
    hbcitest::KernelWiringScope wiring{hbcitest::HooksWithErrorLog()};
};

// ---------------------------------------------------------------------------
// HITANS of recorded bank parameters

struct HITANSCase {
    // Becomes part of the test name, so it has to be unique within the suite and made of letters
    // and digits.
    const char* name;
    const char* file;
    int32_t version;
    int32_t procedures;       // procedures the segment lists
    int32_t hashverfahren;    // 0 none, 1 RIPEMD-160, 2 SHA-1
    int32_t function;         // the procedure looked at
    int32_t prozess;
    bool listRequired;
    int32_t activeLists;
    // Worked from the recorded lines below: version 3 ends in 2:5, which reads as required with 5
    // media, while 0:1 in version 4 and 1:1 in version 5 both read as not required with 1. Only
    // the 2 makes the name mandatory. Version 6 has a further N between the two values, as in
    // 2:N:5.
    bool mediumRequired;
    int32_t activeMedia;
    bool smsAccount;
    // The version 5 row shows the same coding for the accounts: in 0:2:J:J the 0 leaves the SMS
    // account not required and the 2 makes the ordering account required.
    bool orderingAccount;
    bool challengeClass;
};

class RecordedHITANS : public TAN2SchrittTest, public ::testing::WithParamInterface<HITANSCase> {};

// Reads the whole recording, picks the HITANS of the wanted version and compares first the values
// of the segment, then those of one procedure in it. Several rows share a recording, because a
// bank sends one HITANS for each version it supports.
TEST_P(RecordedHITANS, ParseIntoTheParametersThatDecideTheTANStep)
{
    SKIP_WITHOUT_RECORDINGS();
    const HITANSCase& c = GetParam();
    const auto all = HITANSOf(c.file);
    const CHBCIBPDTAN2SchrittSegment* hitans = nullptr;
    for (const auto& segment : all) {
        // Without a break the last segment of the version wins. The raw pointer is good only as
        // long as the vector it was taken from, which is why that vector is a local of the test.
        if (segment->GetSegmentVersion() == c.version)
            hitans = segment.Get();
    }
    ASSERT_NE(hitans, nullptr) << "no HITANS version " << c.version << " read from " << c.file;
    EXPECT_TRUE(const_cast<CHBCIBPDTAN2SchrittSegment*>(hitans)->IsValid(true));
    // Looked at after both reading and IsValid, so an entry left by either fails the test. The
    // message behind it is evaluated only on failure.
    EXPECT_TRUE(CHBCIElementErrorLog::Entries().empty()) << hbcitest::Reports(*hitans).front();
    EXPECT_EQ(hitans->GetVerfahrenCount(), c.procedures);
    EXPECT_EQ(hitans->GetHashverfahren(), c.hashverfahren);
    // Any hash method other than 0 means that a hash is required; which method it is plays no part
    // in this answer.
    EXPECT_EQ(hitans->IsAuftragsHashRequired(), c.hashverfahren != 0);
    const CHBCITAN2SchrittVerfahrensParameter* entry = hitans->FindVerfahren(c.function);
    // FindVerfahren gives null for a function the segment does not list, so the test has to stop
    // here before the entry is used.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetTANProzess(), c.prozess);
    EXPECT_EQ(entry->IsTANListennummerRequired(), c.listRequired);
    EXPECT_EQ(entry->GetAnzahlAktiveTANListen(), c.activeLists);
    EXPECT_EQ(entry->IsTANMediumRequired(), c.mediumRequired);
    EXPECT_EQ(entry->GetAnzahlAktiveTANMedien(), c.activeMedia);
    EXPECT_EQ(entry->IsSMSAbbuchungskontoRequired(), c.smsAccount);
    EXPECT_EQ(entry->IsAuftraggeberkontoRequired(), c.orderingAccount);
    EXPECT_EQ(entry->IsChallengeKlasseRequired(), c.challengeClass);
}

// Values read off the recorded segments by hand.
INSTANTIATE_TEST_SUITE_P(
    Banks, RecordedHITANS,
    ::testing::Values(
        // HITANS:109:1 ... 900:2:iTAN:iTAN:6:1:TAN-Nummer:3:1:J:J
        HITANSCase{"V1ListNumberAlways", "hbci4java-spk-neumarkt-01-response.txt", 1, 2, 0, 900, 2, true, 1, false,
                   0, false, false, false},
        // HITANS:110:3 ... 920:2:smsTAN:...:1:J:2:0:N:N:N:00:2:5
        HITANSCase{"V3MediumNameRequired", "hbci4java-spk-neumarkt-01-response.txt", 3, 4, 0, 920, 2, false, 1,
                   true, 5, false, false, false},
        HITANSCase{"V3NoMediumName", "hbci4java-spk-neumarkt-01-response.txt", 3, 4, 0, 910, 2, false, 1, false, 1,
                   false, false, false},
        // HITANS:28:2 ... 904:1:SMARTTAN2:SmartTAN:6:1:SmartTAN:256:0:J:1:0:N:J:J
        HITANSCase{"V2ChallengeClass", "hbci4java-vb-franken-01-response.txt", 2, 3, 1, 904, 1, false, 0, false, 0,
                   false, false, true},
        // HITANS:27:4 ... 912:1:IndexTAN2:::iTAN:6:1:Index:999:1:J:1:0:N:N:J:J:N:00:0:1
        HITANSCase{"V4IndexedList", "hbci4java-vb-franken-01-response.txt", 4, 4, 1, 912, 1, false, 1, false, 1,
                   false, false, true},
        // HITANS:26:5 ... 942:1:MTAN2:...:0:J:1:0:N:0:2:J:J:00:1:1
        HITANSCase{"V5OrderingAccount", "hbci4java-vb-franken-01-response.txt", 5, 3, 1, 942, 1, false, 0, false, 1,
                   false, true, true},
        // HITANS:151:6 ... 920:2:smsTAN:::smsTAN:6:1:TAN-Nummer:3:J:2:N:0:0:N:N:00:2:N:5
        HITANSCase{"V6MediumNameRequired", "hbci4java-spk-muldental-03-response.txt", 6, 7, 0, 920, 2, false, 0,
                   true, 5, false, false, false},
        HITANSCase{"V6NoListNumbers", "hbci4java-spk-muldental-03-response.txt", 6, 7, 0, 900, 2, false, 0, false, 0,
                   false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TAN2SchrittTest, Version7IsPassedOverAndTheRestOfTheParametersRead)
{
    SKIP_WITHOUT_RECORDINGS();
    const auto all = HITANSOf("hbci4java-spk-muldental-03-response.txt");
    // The recording also holds a HITANS 7. No class is registered for it, so ReadSegment yields
    // null and ReadAll leaves it out, and the one found is version 6.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->GetSegmentVersion(), 6);
    // The segments after the HITANS 7 come through.
    bool sawHITAN = false;
    for (const auto& segment : ReadAll(LoadRecording("hbci4java-spk-muldental-03-response.txt")))
        sawHITAN = sawHITAN || Text(segment->GetSegmentCode()) == HBCITAN2SchrittCode::kAntwort;
    EXPECT_FALSE(sawHITAN) << "HITAN 7 is not registered either";
}

// The bank's parameters for a security function come from its newest HITANS
// listing that function; a function none lists is -32519, a missing HITANS
// version for the hash question -32503.
TEST_F(TAN2SchrittTest, LookupPicksTheNewestVersionListingTheFunction)
{
    SKIP_WITHOUT_RECORDINGS();
    const CKreditinstitutsCode bank("76069559");
    // The store is a single instance shared by the whole test program. What is added here stays
    // visible to later tests until RemoveBank takes it out.
    CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
    auto* entry = new CHBCIBPDListElement(280, bank, 300, 300);
    // The entry goes into the store while still empty and is filled afterwards through the same
    // pointer. The test never deletes it.
    store.Add(entry);
    // The vector behind this loop is gone once the loop ends, so the entry needs its own hold on
    // the segments for the lookups that follow.
    for (const auto& hitans : HITANSOf("hbci4java-vb-franken-01-response.txt"))
        entry->AddGeschaeftsVorfall(hitans.Get());

    struct Row {
        int32_t function;
        int32_t version; // 0: none
    };
    // The recording offers versions 2, 4 and 5. Function 942 is found in 5 at once, 912 is not
    // listed there and comes from 4, and 904 falls back as far as 2. Function 999 is in none of
    // them and must throw.
    for (const Row& row : {Row{942, 5}, Row{972, 5}, Row{912, 4}, Row{932, 4}, Row{904, 2}, Row{999, 0}}) {
        if (row.version == 0) {
            // EXPECT_THROW would check only the type of the exception. The catch is needed to
            // compare the error code, and ADD_FAILURE covers the case that nothing is thrown.
            try {
                FindTAN2SchrittParameter(280, bank, 300, row.function);
                ADD_FAILURE() << row.function << " found";
            } catch (const CException_AC& failure) {
                EXPECT_EQ(failure.GetError(), HBCITAN2SchrittErr::kKeineParameter);
            }
        } else {
            EXPECT_EQ(FindTAN2SchrittParameter(280, bank, 300, row.function)->GetSegmentVersion(), row.version)
                << row.function;
        }
    }
    // The last argument is a segment version here and not a security function. The stored HITANS 5
    // has hash method 1, hence true; version 6 was never stored, which is an error and not a plain
    // false.
    EXPECT_TRUE(IsTAN2SchrittAuftragsHashRequired(280, bank, 300, 5));
    try {
        IsTAN2SchrittAuftragsHashRequired(280, bank, 300, 6);
        ADD_FAILURE() << "no HITANS 6 was stored";
    } catch (const CException_AC& failure) {
        EXPECT_EQ(failure.GetError(), HBCITAN2SchrittErr::kKeinHITANS);
    }
    // Another HBCI version of the same bank has no parameters.
    EXPECT_THROW(FindTAN2SchrittParameter(280, bank, 220, 942), CException_AC);
    // Undoes the Add above, so that the shared store holds nothing for this bank and HBCI version
    // afterwards.
    store.RemoveBank(280, bank, 300);
}

// ---------------------------------------------------------------------------
// HKTAN and HITAN on the wire

// HKTAN as recorded customer products sent it.
struct HKTANCase {
    const char* name;
    const char* file;
    int32_t version;
    int32_t number;
    int32_t prozess;
    const char* segmentkennung;
    const char* referenz;
    // Says whether the field is written at all, not which value it has: true makes the test set it
    // to false, which goes out as N.
    bool weitereTANFolgt;
};

class RecordedHKTAN : public TAN2SchrittTest, public ::testing::WithParamInterface<HKTANCase> {};

TEST_P(RecordedHKTAN, IsWrittenAsRecorded)
{
    SKIP_WITHOUT_RECORDINGS();
    const HKTANCase& c = GetParam();
    const std::string recording = LoadRecording(c.file);
    const std::size_t at = recording.find("HKTAN:");
    ASSERT_NE(at, std::string::npos);
    // Cuts from the segment code up to and including the closing apostrophe. With the code at 10
    // and the apostrophe at 30 the length is 30 + 1 - 10 = 21 characters.
    const std::string expected = recording.substr(at, recording.find('\'', at) + 1 - at);

    CRefCountingPtr_AC<CHBCISegment> created(CreateRegisteredSegment("HKTAN", c.version, nullptr));
    // The cast pointer is only a typed view; the counting pointer above owns the segment and has
    // to live as long as the view is used.
    auto* hktan = dynamic_cast<CHBCITAN2SchrittSegment*>(created.Get());
    ASSERT_NE(hktan, nullptr);
    hktan->SetSegmentNumber(c.number);
    hktan->SetTANProzess(c.prozess);
    // The setters run only for values the row gives, because an element that was never set has to
    // stay empty on the wire for the comparison to hold.
    if (*c.segmentkennung != 0)
        hktan->SetSegmentkennung(CStr255_AC(c.segmentkennung));
    if (*c.referenz != 0)
        hktan->SetAuftragsreferenz(CStr255_AC(c.referenz));
    if (c.weitereTANFolgt)
        hktan->SetWeitereTANFolgt(false);
    EXPECT_TRUE(hktan->IsValid(true));
    EXPECT_EQ(Written(*hktan), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Products, RecordedHKTAN,
    ::testing::Values(HKTANCase{"Prozess4ForDialogStart", "phpfints-atruvia-01-request.txt", 6, 4, 4, "HKIDN", "",
                                false},
                      HKTANCase{"Prozess4ForStatement", "phpfints-consors-08-request.txt", 6, 4, 4, "HKKAZ", "",
                                false},
                      HKTANCase{"Prozess2WithReference", "phpfints-dkb-10-request.txt", 6, 3, 2, "",
                                "4567-11-30-17.17.09.654321", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TAN2SchrittTest, HITANOfARecordedAnswerIsRead)
{
    SKIP_WITHOUT_RECORDINGS();
    const auto segments = ReadAll(LoadRecording("phpfints-dkb-09-response.txt"));
    const CHBCITAN2SchrittAntwortSegment* hitan = nullptr;
    for (const auto& segment : segments) {
        // Found by class and not by segment code; with several HITAN in the answer the last one
        // would be kept.
        if (auto* found = dynamic_cast<CHBCITAN2SchrittAntwortSegment*>(segment.Get()))
            hitan = found;
    }
    ASSERT_NE(hitan, nullptr);
    EXPECT_TRUE(CHBCIElementErrorLog::Entries().empty());
    EXPECT_EQ(hitan->GetSegmentVersion(), 6);
    // The number of the request segment this answer refers to, not the number of the HITAN itself.
    EXPECT_EQ(hitan->GetBezugsSegmentNumber(), 4);
    EXPECT_EQ(hitan->GetTANProzess(), 4);
    EXPECT_FALSE(hitan->HasAuftragsHash());
    // The same reference that the row Prozess2WithReference sends back in its HKTAN, which is how
    // the second step names the order begun in the first.
    EXPECT_EQ(Text(hitan->GetAuftragsreferenz()), "4567-11-30-17.17.09.654321");
    EXPECT_EQ(Text(hitan->fChallenge.GetValue()), "Bitte geben Sie die pushTAN ein.");
    EXPECT_EQ(Text(hitan->fTANMedium.GetValue()), "SomePhone1");
}

// Every version writes the fields the job fills where that version has
// them, and leaves off the wire what it does not know.
struct FieldCase {
    int32_t version;
    // Empty elements keep their place between the plus signs, while those after the last filled
    // one are dropped. In HKTAN:3:1+1+++7+N' the process 1 is followed by an empty hash and an
    // empty reference, then list number 7 and N. Version 3 adds the medium name, version 4 the SMS
    // account, version 5 the segment code and the ordering account, and version 6 no longer has
    // the list number.
    const char* expected;
};

class HKTANFields : public TAN2SchrittTest, public ::testing::WithParamInterface<FieldCase> {};

// Sets the same values on every version and leaves it to the segment to decide what is written.
// Setting a field the version lacks is no error: the segment stays valid and the value does not
// appear.
TEST_P(HKTANFields, GoWhereTheVersionPutsThem)
{
    const FieldCase& c = GetParam();
    CRefCountingPtr_AC<CHBCISegment> created(CreateRegisteredSegment("HKTAN", c.version, nullptr));
    auto* hktan = dynamic_cast<CHBCITAN2SchrittSegment*>(created.Get());
    ASSERT_NE(hktan, nullptr);
    hktan->SetSegmentNumber(3);
    hktan->SetTANProzess(1);
    hktan->SetSegmentkennung(CStr255_AC("HKCCS"));
    hktan->SetTANListennummer(CStr255_AC("7"));
    hktan->SetWeitereTANFolgt(false);
    hktan->SetTANMedium(CStr255_AC("Handy"));
    // Braces clear the members that are not set below; one of them shows as the gap in
    // 202051::280:12030000.
    TKontoverbindungRec konto{};
    konto.iban = CStr255_AC("DE02120300000000202051");
    konto.bic = CStr255_AC("BYLADEM1001");
    konto.kontonummer = CStr255_AC("202051");
    konto.laenderkennzeichen = 280;
    konto.bankleitzahl = CStr255_AC("12030000");
    // The same account goes into two fields that write it differently. The ordering account puts
    // IBAN and BIC in front, the SMS account on the next line has only the national part.
    hktan->fAuftraggeberkonto.SetKonto(konto);
    hktan->SetSMSAbbuchungskonto(konto);
    EXPECT_TRUE(hktan->IsValid(true));
    EXPECT_EQ(Written(*hktan), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, HKTANFields,
    ::testing::Values(FieldCase{1, "HKTAN:3:1+1+++7+N'"}, FieldCase{2, "HKTAN:3:2+1+++7+N'"},
                      FieldCase{3, "HKTAN:3:3+1+++7+N++++Handy'"},
                      FieldCase{4, "HKTAN:3:4+1+++7+N++202051::280:12030000+++Handy'"},
                      FieldCase{5, "HKTAN:3:5+1+HKCCS+DE02120300000000202051:BYLADEM1001:202051::280:12030000+++7+N++"
                                   "202051::280:12030000+++Handy'"},
                      FieldCase{6, "HKTAN:3:6+1+HKCCS+DE02120300000000202051:BYLADEM1001:202051::280:12030000+++N++"
                                   "202051::280:12030000+++Handy'"}),
    [](const auto& info) { return "V" + std::to_string(info.param.version); });

TEST_F(TAN2SchrittTest, ProcessOutsideOneToFourIsRefused)
{
    CRefCountingPtr_AC<CHBCITAN2SchrittSegment> hktan(new CHBCITAN2SchrittSegment(6, nullptr));
    // The values just outside the range. The setter takes them without complaint and IsValid is
    // what refuses them, so a caller has to ask before sending. Processes 1 and 4 pass IsValid in
    // the tests above.
    for (int32_t prozess : {0, 5}) {
        hktan->SetTANProzess(prozess);
        EXPECT_FALSE(hktan->IsValid(true)) << prozess;
    }
}

// ---------------------------------------------------------------------------
// Order hash and ordering account from the order message

// An order segment with a fixed body, standing for any order.
class StandInOrder : public CHBCIAuftragsSegment {
public:
    StandInOrder(const char* value, CHBCIElement* parent)
        : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, 0, "HKSAL", 7, 1),
          fWert(this, HBCIElementArgs::kDE, HBCIElementArgs::kMandatory, 0, 20, value)
    {
        // Registers the address of a member, so the element list is good only for this very
        // object.
        AddElement(&fWert);
    }
    // The copy has to register its own fWert, not the one of the object it was copied from, whose
    // address may be gone by the time the copy is written.
    StandInOrder(const StandInOrder& other) : CHBCIAuftragsSegment(other), fWert(other.fWert) { AddElement(&fWert); }
    CHBCISegment* Clone() const override { return new StandInOrder(*this); }
    // Does nothing, so a visitor learns nothing from this order. A challenge class seen in the
    // tests below therefore cannot come from a visit.
    void Accept(CHBCIAuftragsSegmentVisitor&) override {}
    CHBCIString fWert;
};

// Makes a failed hash comparison readable. The high half of each byte comes first: 0xA7 gives
// digit 10 and digit 7, written as a7.
std::string HexOf(const HBCISecByteBlock& block)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < block.size(); ++i) {
        hex.push_back(digits[block.data()[i] >> 4]);
        hex.push_back(digits[block.data()[i] & 15]);
    }
    return hex;
}

TEST_F(TAN2SchrittTest, OrderHashCoversTheOrderSegmentsAndNotTheHKTAN)
{
    CHBCIAuftragsNachricht order(300, nullptr);
    CRefCountingPtr_AC<StandInOrder> saldo(new StandInOrder("1234567", nullptr));
    order.AddSegment(saldo.Get(), true);
    // Taken after the segment has joined the message, since its number is part of the header and
    // so of the bytes that are hashed.
    const std::string orderWire = Written(*saldo);

    CRefCountingPtr_AC<CHBCITAN2SchrittSegment> hktan(new CHBCITAN2SchrittSegment(6, nullptr));
    struct Row {
        int32_t algorithm;
        int32_t length;
    };
    // The order of the rows matters: SHA-1 comes last and its hash stays in hktan, where the
    // comparison further down needs it. Both hashes are 20 bytes long, so the length cannot tell
    // them apart and only the comparison of the bytes does.
    for (const Row& row : {Row{HBCIHashCode::kRIPEMD160, 20}, Row{HBCIHashCode::kSHA1, 20}}) {
        hktan->SetAuftragsHashFrom(order, row.algorithm);
        ASSERT_TRUE(hktan->HasAuftragsHash());
        HBCISecByteBlock written(reinterpret_cast<const unsigned char*>(orderWire.data()), static_cast<uint32_t>(orderWire.size()));
        // HashBlock returns a block the caller has to delete, hence the unique_ptr.
        std::unique_ptr<HBCISecByteBlock> expected(HashBlock(written, row.algorithm));
        EXPECT_EQ(hktan->fAuftragsHash.GetLength(), row.length);
        EXPECT_EQ(HexOf(*hktan->fAuftragsHash.GetBlock()), HexOf(*expected)) << row.algorithm;
    }
    // An HKTAN inside the order message is not part of its hash.
    CHBCIAuftragsNachricht withHKTAN(300, nullptr);
    CRefCountingPtr_AC<CHBCITAN2SchrittSegment> inner(new CHBCITAN2SchrittSegment(6, nullptr));
    inner->SetTANProzess(4);
    withHKTAN.AddSegment(inner.Get(), true);
    CRefCountingPtr_AC<StandInOrder> same(new StandInOrder("1234567", nullptr));
    withHKTAN.AddSegment(same.Get(), false);
    // The HKTAN in front may give this order another number than in the first message. The number
    // is hashed along with the rest, so without making them equal the hashes could differ for a
    // reason this test is not about.
    same->SetSegmentNumber(saldo->GetSegmentNumber());
    CRefCountingPtr_AC<CHBCITAN2SchrittSegment> other(new CHBCITAN2SchrittSegment(6, nullptr));
    other->SetAuftragsHashFrom(withHKTAN, HBCIHashCode::kSHA1);
    EXPECT_TRUE(other->fAuftragsHash.IsEqual(hktan->fAuftragsHash));

    // An algorithm other than the two above is refused with an exception and does not lead to a
    // segment without a hash.
    EXPECT_THROW(hktan->SetAuftragsHashFrom(order, HBCIHashCode::kSHA256), CException_AC);
}

TEST_F(TAN2SchrittTest, HashesAgreeOnlyWhenBothAbsentOrEqual)
{
    CHBCIAuftragsNachricht order(300, nullptr);
    CRefCountingPtr_AC<StandInOrder> saldo(new StandInOrder("1", nullptr));
    order.AddSegment(saldo.Get(), true);
    CRefCountingPtr_AC<CHBCITAN2SchrittSegment> hktan(new CHBCITAN2SchrittSegment(6, nullptr));
    CRefCountingPtr_AC<CHBCITAN2SchrittAntwortSegment> hitan(new CHBCITAN2SchrittAntwortSegment(6, nullptr));
    // Neither side has a hash yet, and that counts as agreement: a bank that asks for no hash gets
    // none and returns none.
    EXPECT_TRUE(IsSameAuftragsHash(*hktan, *hitan));
    hktan->SetAuftragsHashFrom(order, HBCIHashCode::kSHA1);
    EXPECT_FALSE(IsSameAuftragsHash(*hktan, *hitan));
    hitan->fAuftragsHash = hktan->fAuftragsHash;
    EXPECT_TRUE(IsSameAuftragsHash(*hktan, *hitan));
    // Replaces the hash in the HKTAN while the HITAN keeps the earlier SHA-1 value. The order and
    // the length are the same, so the bytes alone make the difference.
    hktan->SetAuftragsHashFrom(order, HBCIHashCode::kRIPEMD160);
    EXPECT_FALSE(IsSameAuftragsHash(*hktan, *hitan));
}

// The challenge class is filled by the installed filler, which visits the
// orders of the message but not the HKTAN itself; without one nothing
// happens.
class CountingFiller : public CHBCIChallengeKlasseFiller {
public:
    using CHBCIChallengeKlasseFiller::CHBCIChallengeKlasseFiller;
    void VisitUmbuchung(CHBCIUmbuchung&) override {}
    // Counts calls of the maker function, not constructions in general. It lives as long as the
    // program, so a test has to reset it before counting.
    static inline int made = 0;
};

std::unique_ptr<CHBCIChallengeKlasseFiller> MakeCountingFiller(CHBCITAN2SchrittSegment& hktan)
{
    ++CountingFiller::made;
    // The value is set here by the maker itself, so that the test can tell that the maker was
    // given the right HKTAN.
    hktan.fChallengeKlasse.SetValue(1);
    return std::make_unique<CountingFiller>(hktan);
}

TEST_F(TAN2SchrittTest, ChallengeClassGoesThroughTheInstalledFiller)
{
    CHBCIAuftragsNachricht order(300, nullptr);
    CRefCountingPtr_AC<StandInOrder> saldo(new StandInOrder("1", nullptr));
    order.AddSegment(saldo.Get(), true);
    CRefCountingPtr_AC<CHBCITAN2SchrittSegment> hktan(new CHBCITAN2SchrittSegment(6, nullptr));
    // Relies on no filler being installed when the test starts; the field then stays unset.
    hktan->FillChallengeKlasse(order);
    EXPECT_FALSE(hktan->fChallengeKlasse.IsAvailable());

    CountingFiller::made = 0;
    const HBCIChallengeKlasseFillerMaker previous = SetChallengeKlasseFillerMaker(&MakeCountingFiller);
    hktan->FillChallengeKlasse(order);
    // The installed maker outlives this test, so the one found before is put back; otherwise later
    // calls of FillChallengeKlasse would still go through MakeCountingFiller.
    SetChallengeKlasseFillerMaker(previous);
    EXPECT_EQ(CountingFiller::made, 1);
    EXPECT_EQ(hktan->fChallengeKlasse.GetValue(), 1);
}

TEST_F(TAN2SchrittTest, OrderingAccountIsTheFirstOrderAccountOfTheMessage)
{
    CHBCIAuftragsNachricht order(300, nullptr);
    CRefCountingPtr_AC<CHBCITAN2SchrittSegment> hktan(new CHBCITAN2SchrittSegment(6, nullptr));
    // The message has no order in it, so there is no account to take over and the field has to
    // stay unset, not become an empty account.
    hktan->SetAuftraggeberkontoFrom(order);
    EXPECT_FALSE(hktan->fAuftraggeberkonto.IsAvailable());
}

TEST_F(TAN2SchrittTest, TANMessageKnowsItsOrderMessage)
{
    CHBCIAuftragsNachricht order(300, nullptr);
    // The TAN message is given a pointer to the order message and hands back that same pointer.
    // The order is declared first and so is destroyed last.
    CHBCITANNachricht tan(300, nullptr, &order);
    EXPECT_EQ(tan.GetTANAuftragsNachricht(), &order);
    EXPECT_EQ(tan.GetHBCIVersion(), 300);
}

} // namespace

}  // namespace CHBCITAN2SchrittSegment_test

#undef SKIP_WITHOUT_RECORDINGS
