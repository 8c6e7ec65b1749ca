// The SEPA bank parameters and direct-debit lead times: recorded HISPAS,
// HICSUS, HICUMS, HICCMS and HIDSES segments of real banks (read in place
// from ../shared/data/fints/) read into our classes and asked the questions
// the orders ask; the lead-time scoring as one table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CHBCISepaLastschriftWahl.h"
#include "ParamNames.h"
#include "SepaOrdersTestTools.h"
#include "UHBCISepaAuftragsParameter.h"

namespace UHBCISepaAuftragsParameter_test {

using namespace orderstest;
using namespace sepaorderstest;
using namespace HBCIElementArgs;

namespace {

// Common front part of the format names; the tests append the version, such as "001.001.03".
constexpr const char* kUrn = "urn:iso:std:iso:20022:tech:xsd:pain.";

// Stand-ins for the concrete parameter segments of the order families: the
// urgent transfer's (own purpose codes and formats), a collective order's
// and the dated direct debits' (both lead-time forms).
// The urgent transfer's and the rebooking's parameters, by code.
template <const char* Code>
class TestEilParameter : public CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat {
public:
    // The segment code comes from the template argument, so HICSUS and HICUMS share one class.
    TestEilParameter(int32_t version, CHBCIElement* parent)
        : CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat(parent, HBCISyntax::kSegmentEnd, kMandatory, Code,
                                                                  version, true, true)
    {
        AddPurposeCodesAndPainFormate();
    }
    // The members are added in the copy constructor too, because a clone needs them in its own
    // element tree. A constructor without this call would yield a segment lacking purpose codes
    // and formats.
    TestEilParameter(const TestEilParameter& other) : CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat(other)
    {
        AddPurposeCodesAndPainFormate();
    }
    // Has the shape RegisterSegment expects: version and parent in, new segment out.
    static CHBCISegment* Create(int32_t version, CHBCIElement* parent) { return new TestEilParameter(version, parent); }
    CHBCISegment* Clone() const override { return new TestEilParameter(*this); }
};

// Named arrays, because a string literal cannot be a template argument.
constexpr char kHICSUS[] = "HICSUS";
constexpr char kHICUMS[] = "HICUMS";

// Parameters of a collective order, with the item limit, the sum flag and the single-booking flag.
// It has no format list, so its format questions are answered from the bank's HISPAS.
class TestSammelParameter : public CHBCIBPDSepaSammelTransfer {
public:
    TestSammelParameter(int32_t version, CHBCIElement* parent)
        : CHBCIBPDSepaSammelTransfer(parent, HBCISyntax::kSegmentEnd, kMandatory, "HICCMS", version, true, 3, true)
    {
        AddSammelParameterMembers();
    }
    TestSammelParameter(const TestSammelParameter& other) : CHBCIBPDSepaSammelTransfer(other)
    {
        AddSammelParameterMembers();
    }
    static CHBCISegment* Create(int32_t version, CHBCIElement* parent)
    {
        return new TestSammelParameter(version, parent);
    }
    CHBCISegment* Clone() const override { return new TestSammelParameter(*this); }
};

// Debit parameters with lead times. The version given to the constructor selects the form: four
// plain numbers in version 1, lists of entries in version 2.
class TestLastschriftParameter : public CHBCIBPDSepaGeschaeftsVorfall,
                                 public CHBCICalculateSepaLastschriftVorlaufzeiten,
                                 public CHBCIBPDSepaTerminLastschriftQueries {
public:
    // The order of the base classes matters: fParameter belongs to the first one and must exist
    // before its address goes to the lead-time base.
    TestLastschriftParameter(int32_t version, CHBCIElement* parent)
        : CHBCIBPDSepaGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kMandatory, "HIDSES", version, true, 4,
                                        false),
          CHBCICalculateSepaLastschriftVorlaufzeiten(&fParameter, version)
    {
        AddVorlaufzeitenTo(fParameter);
    }
    // The lead-time base is given this object's fParameter and not the one of `other`. Otherwise
    // the copy would work on the parameters of the segment it was copied from.
    TestLastschriftParameter(const TestLastschriftParameter& other)
        : CHBCIBPDSepaGeschaeftsVorfall(other), CHBCICalculateSepaLastschriftVorlaufzeiten(other, &fParameter)
    {
        AddVorlaufzeitenTo(fParameter);
    }
    static CHBCISegment* Create(int32_t version, CHBCIElement* parent)
    {
        return new TestLastschriftParameter(version, parent);
    }
    CHBCISegment* Clone() const override { return new TestLastschriftParameter(*this); }
    // The same debit type for every order code. Because of it, entries that apply to COR1 alone
    // count for nothing in the lead-time tests.
    int32_t GetLastschriftType(const CStr255_AC& /*orderCode*/) const override { return HBCISepaLastschriftArt::kCORE; }
    Auftragsart GetTerminLastschriftAuftragsart() const override { return Auftragsart::kEinzel; }
    bool IsLastschriftArtAllowed(int32_t art) const override { return IsLastschriftTypeOffered(art); }
    bool SupportsPain00800102() const override { return HBCISepaParameterRules::IsPain00800102Supported(*this, false); }
};

// Business-to-business counterpart with the code HIBSES. Its entries hold no debit type, just
// sequence and days, so it uses the other lead-time base.
class TestFirmenParameter : public CHBCIBPDSepaGeschaeftsVorfall, public CHBCICalculateSepaFirmenLastschriftVorlaufzeiten {
public:
    TestFirmenParameter(int32_t version, CHBCIElement* parent)
        : CHBCIBPDSepaGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kMandatory, "HIBSES", version, true, 4,
                                        false),
          CHBCICalculateSepaFirmenLastschriftVorlaufzeiten(&fParameter, version)
    {
        AddVorlaufzeitenTo(fParameter);
    }
    TestFirmenParameter(const TestFirmenParameter& other)
        : CHBCIBPDSepaGeschaeftsVorfall(other), CHBCICalculateSepaFirmenLastschriftVorlaufzeiten(other, &fParameter)
    {
        AddVorlaufzeitenTo(fParameter);
    }
    static CHBCISegment* Create(int32_t version, CHBCIElement* parent) { return new TestFirmenParameter(version, parent); }
    CHBCISegment* Clone() const override { return new TestFirmenParameter(*this); }
};

class SepaParameterTest : public OrdersTest {
protected:
    void SetUp() override
    {
        // The test's parameter classes are registered before the whole
        // kernel starts, so that they stand in place of the real ones (the
        // registry keeps the first registration of a code and version).
        for (int32_t version : {1, 2}) {
            RegisterSegment("HICSUS", version, 300, &TestEilParameter<kHICSUS>::Create);
            RegisterSegment("HICUMS", version, 300, &TestEilParameter<kHICUMS>::Create);
            RegisterSegment("HICCMS", version, 300, &TestSammelParameter::Create);
            RegisterSegment("HIDSES", version, 300, &TestLastschriftParameter::Create);
            RegisterSegment("HIBSES", version, 300, &TestFirmenParameter::Create);
        }
        // Follows the registrations above, because the base set-up starts the kernel with the real
        // classes.
        OrdersTest::SetUp();
        RegisterSepaKontoverbindungSegments();
        auto& store = CHBCIBPDListElementList::GetInstance();
        // Links each order code to its parameter segment. The entries are asked with the order
        // code and could not find the added parameters without it.
        store.RegisterGeschaeftsVorfallCode(S("HKCSU"), "HICSUS");
        store.RegisterGeschaeftsVorfallCode(S("HKCUM"), "HICUMS");
        store.RegisterGeschaeftsVorfallCode(S("HKCCM"), "HICCMS");
        store.RegisterGeschaeftsVorfallCode(S("HKDSE"), "HIDSES");
        store.RegisterGeschaeftsVorfallCode(S("HKBSE"), "HIBSES");
    }

    // Reads the segment and hands it to the test bank's parameter entry.
    CHBCIBPDGeschaeftsVorfall* Add(const std::string& text)
    {
        CRefCountingPtr_AC<CHBCISegment> segment = ReadSegment(text);
        // Gives null both for text that could not be read and for a segment that is no parameter
        // segment, so callers have one case to check.
        auto* parameter = dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(segment.Get());
        if (parameter == nullptr)
            return nullptr;
        // Emptied first so that the count below covers this segment's validation alone.
        CHBCIElementErrorLog::Clear();
        EXPECT_TRUE(parameter->IsValid(true)) << text;
        EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u) << text;
        fEntry->AddGeschaeftsVorfall(parameter);
        // The local pointer lets go here, so the result is borrowed from fEntry and must not be
        // used after fEntry->Clear().
        return parameter;
    }
    CHBCIBPDGeschaeftsVorfall* AddRecorded(const std::string& file, const std::string& code, int version)
    {
        const std::string text = RecordedSegment(file, code, version);
        if (text.empty())
            return nullptr;
        return Add(text);
    }
};

// A macro because the skip and the ASSERT have to leave the test itself, and because it declares
// `var` in the test's scope. A missing file skips the test, but a file without a readable segment
// fails it.
#define ADD_RECORDED_OR_SKIP(var, file, code, version)                                                            \
    if (!std::filesystem::exists(RecordedFile(file)))                                                            \
        GTEST_SKIP() << "recorded answer not found: " << RecordedFile(file);                                     \
    CHBCIBPDGeschaeftsVorfall* var = AddRecorded(file, code, version);                                           \
    ASSERT_NE(var, nullptr) << code << ":" << version << " not read from " << file

// ---- HISPAS and the format choice

struct HispasCase {
    const char* file;
    int version;
    std::string transfer; // best credit-transfer format, "(none)" when none
    std::string debit;
    int16_t purposeLength;
    bool national;
    bool structured;
};

// The last two flags of each row are national accounts and structured purpose, in that order. The
// recorded file names also give the tests their names.
const std::vector<HispasCase> kHispasCases = {
    // Old "sepade" names before the URNs; 001.001.03 beats 001.003.03 whatever the order.
    {"pythonfints-spk-vorpommern-02-response.txt", 1, std::string(kUrn) + "001.001.03", std::string(kUrn) + "008.001.02",
     140, false, false},
    {"phpfints-dkb-01-response.txt", 2, std::string(kUrn) + "001.001.03", std::string(kUrn) + "008.001.02", 140, false,
     false},
    // Versions no creator knows (001.001.09, 008.001.08) are passed over.
    {"hbci4java-deutschebank-01-response.txt", 1, std::string(kUrn) + "001.001.03", std::string(kUrn) + "008.001.02",
     140, true, true},
    // Among the names of one version the first wins (not the _GBIC_ ones).
    {"phpfints-gls-01-response.txt", 1, "sepade:xsd:pain.001.001.03.xsd", "sepade:xsd:pain.008.001.02.xsd", 140, true,
     false},
    // A list without any direct-debit format.
    {"hbci4java-spk-neumarkt-01-response.txt", 1, "http://www.sepa-zka.de/1.0/pain.001.001.02.xsd", "(none)", 140,
     false, false},
    // Version 3: reserved purpose characters (0 here).
    {"hbci4java-haspa-01-response.txt", 3, std::string(kUrn) + "001.002.03", std::string(kUrn) + "008.002.02", 140,
     false, false},
    {"phpfints-postbank-01-response.txt", 1, std::string(kUrn) + "001.001.03", std::string(kUrn) + "008.001.02", 140,
     false, true},
};

class RecordedHispas : public SepaParameterTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(RecordedHispas, ChoosesTheFormatsAndReadsTheFlags)
{
    const HispasCase& c = kHispasCases[GetParam()];
    // Must be the first segment added: the parameter segments below have no formats and look them
    // up in this one.
    ADD_RECORDED_OR_SKIP(segment, c.file, "HISPAS", c.version);
    const auto* hispas = dynamic_cast<const CHBCIBPDSepaKontoverbindungAnfordern*>(segment);
    ASSERT_NE(hispas, nullptr);
    EXPECT_EQ(Str(hispas->GetBestUeberweisungsFormat()), c.transfer);
    EXPECT_EQ(Str(hispas->GetBestLastschriftFormat()), c.debit);
    EXPECT_EQ(hispas->IsNationaleKontoverbindungErlaubt(), c.national);
    EXPECT_EQ(hispas->IsStrukturierterVerwendungszweckErlaubt(), c.structured);

    // The orders see the same through their parameter segments, which have
    // no format list of their own.
    auto* transfer = static_cast<TestSammelParameter*>(Add("HICCMS:9:1:4+1+1+0+1000:N:J'"));
    // The static casts are valid because SetUp registered the test classes for these codes. A null
    // from Add passes through the cast and is caught here.
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(Str(transfer->GetPainFormat()), c.transfer);
    EXPECT_EQ(transfer->GetMaxCharsPerVerwendungszweckzeile(), c.purposeLength);
    EXPECT_EQ(transfer->IsStrukturierterVerwendungszweckErlaubt(), c.structured);
    auto* debit = static_cast<TestLastschriftParameter*>(Add("HIDSES:9:1:4+1+1+0+2:28:2:28'"));
    ASSERT_NE(debit, nullptr);
    EXPECT_EQ(Str(debit->GetPainFormat()), c.debit);
    // The expected answer follows from the format in the table. It is true for
    // "sepade:xsd:pain.008.001.02.xsd" as well as for the URN form, but false for 008.002.02 and
    // for "(none)".
    EXPECT_EQ(debit->SupportsPain00800102(), c.debit.find("008.001.02") != std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Banks, RecordedHispas, testing::Range<std::size_t>(0, kHispasCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kHispasCases[info.param].file);
                         });

TEST_F(SepaParameterTest, CopiesTheFormatsOfTheOrdersKindInListOrder)
{
    ADD_RECORDED_OR_SKIP(hispas, "pythonfints-spk-vorpommern-02-response.txt", "HISPAS", 2);
    auto* debit = Add("HIDSES:9:1:4+1+1+0+2:28:2:28'");
    ASSERT_NE(debit, nullptr);
    std::vector<CStr255_AC> formats;
    debit->CopyPainFormate(formats);
    // Called twice on purpose: the formats are appended and the vector is not emptied, so the list
    // must appear twice.
    debit->CopyPainFormate(formats);
    std::vector<std::string> texts;
    for (const CStr255_AC& f : formats)
        texts.emplace_back(f.View());
    // Just the pain.008 names, since a debit order asks. They keep the order of the bank's list
    // and are not sorted by preference.
    const std::vector<std::string> once = {"sepade.pain.008.002.02.xsd", std::string(kUrn) + "008.003.02",
                                           std::string(kUrn) + "008.001.02"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(texts, twice);
}

TEST_F(SepaParameterTest, ReservedCharactersShortenThePurpose)
{
    // The haspa segment with 20 reserved characters instead of 0.
    Add("HISPAS:72:3:4+800+1+1+J:N:N:N:20:urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.002.03'");
    // The colons of the format name above are written "?:", so that they do not count as
    // separators between elements.
    auto* transfer = static_cast<TestSammelParameter*>(Add("HICCMS:9:1:4+1+1+0+1000:N:J'"));
    ASSERT_NE(transfer, nullptr);
    // The reserved characters come off the full length: 140 - 20 = 120.
    EXPECT_EQ(transfer->GetMaxCharsPerVerwendungszweckzeile(), 120);
    EXPECT_EQ(transfer->GetMaxVerwendungszweckzeilen(), 1);
}

TEST_F(SepaParameterTest, WithoutHispasNothingIsOffered)
{
    auto* transfer = static_cast<TestSammelParameter*>(Add("HICCMS:9:1:4+1+1+0+1000:N:J'"));
    ASSERT_NE(transfer, nullptr);
    // A missing HISPAS gives no format at all, while the purpose length keeps its default of 140.
    EXPECT_EQ(transfer->GetPainFormat(), nullptr);
    EXPECT_FALSE(transfer->IsStrukturierterVerwendungszweckErlaubt());
    EXPECT_EQ(transfer->GetMaxCharsPerVerwendungszweckzeile(), 140);
    std::vector<CStr255_AC> formats;
    transfer->CopyPainFormate(formats);
    EXPECT_TRUE(formats.empty());
    // A schema is still named without any bank data, and it is one for credit transfers. The
    // caller owns the returned text.
    const std::unique_ptr<CHBCIText> schema = transfer->GetDefaultSchemaFile();
    ASSERT_NE(schema, nullptr);
    EXPECT_NE(std::string(schema->GetValue().View()).find("pain.001."), std::string::npos);
}

// ---- own formats and purpose codes

TEST_F(SepaParameterTest, AnOwnFormatListIsUsedInsteadOfHispas)
{
    ADD_RECORDED_OR_SKIP(hispas, "pythonfints-spk-vorpommern-02-response.txt", "HISPAS", 2);
    ADD_RECORDED_OR_SKIP(eil, "phpfints-dkb-01-response.txt", "HICSUS", 1);
    // The bank's HICSUS lists 001.003.03 and 001.001.03 only.
    EXPECT_EQ(Str(eil->GetPainFormat()), std::string(kUrn) + "001.001.03");
    std::vector<CStr255_AC> formats;
    eil->CopyPainFormate(formats);
    ASSERT_EQ(formats.size(), 2u) << "HISPAS lists five transfer formats";
    EXPECT_EQ(std::string(formats[0].View()), std::string(kUrn) + "001.003.03");
    EXPECT_EQ(std::string(formats[1].View()), std::string(kUrn) + "001.001.03");

    // An empty own list falls back to HISPAS.
    auto* empty = Add("HICSUS:9:2:4+1+1+0+INTC'");
    // This segment ends after the purpose codes, so its own list is empty. An empty list counts as
    // not given and does not mean that no format is allowed.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Str(empty->GetPainFormat()), std::string(kUrn) + "001.001.03");
}

struct PurposeCase {
    const char* segment; // wire text of a HICSUS or HICUMS
    const char* code;
    int32_t allowed;
};

// Codes are compared with their case, so "intc" is refused where "INTC" passes. An empty code is
// allowed even when the bank lists others, because it means that none is used.
const std::vector<PurposeCase> kPurposeCases = {
    {"HICSUS:7:1:3+1+1+0+INTC;CORT:urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.001.03'", "INTC", 1},
    {"HICSUS:7:1:3+1+1+0+INTC;CORT:urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.001.03'", "CORT", 1},
    {"HICSUS:7:1:3+1+1+0+INTC;CORT:urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.001.03'", "intc", 0},
    {"HICSUS:7:1:3+1+1+0+INTC;CORT:urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.001.03'", "SALA", 0},
    {"HICSUS:7:1:3+1+1+0+INTC;CORT:urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.001.03'", "", 1},
    // A bank's HICUMS with a list of empty codes only: everything allowed.
    {"HICUMS:104:1:3+3+1+0+;:urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.001.03'", "SALA", 1},
    {"HICUMS:34:1:3+1+1+1+ACCT;CASH;OTHR;'", "CASH", 1},
    {"HICUMS:34:1:3+1+1+1+ACCT;CASH;OTHR;'", "SALA", 0},
};

class PurposeCodes : public SepaParameterTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(PurposeCodes, TheEntryAnswersFromTheOrdersParameters)
{
    const PurposeCase& c = kPurposeCases[GetParam()];
    ASSERT_NE(Add(c.segment), nullptr);
    // The entry takes the order's code and not the one of the parameter segment, so it is derived
    // from the start of the wire text.
    const std::string orderCode = std::string(c.segment).starts_with("HICSUS") ? "HKCSU" : "HKCUM";
    EXPECT_EQ(HBCIIsSepaPurposeCodeAllowed(300, kCountry, kBank, S(orderCode).Pascal(), S(c.code).Pascal()),
              c.allowed);
}

INSTANTIATE_TEST_SUITE_P(Codes, PurposeCodes, testing::Range<std::size_t>(0, kPurposeCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kPurposeCases[info.param].code);
                         });

TEST_F(SepaParameterTest, PurposeCodesWithoutParametersOrKernel)
{
    // No parameters for the order, or a class without codes: allowed.
    EXPECT_EQ(HBCIIsSepaPurposeCodeAllowed(300, kCountry, kBank, S("HKCSU").Pascal(), S("SALA").Pascal()), 1);
    Add("HICCMS:9:1:4+1+1+0+1000:N:J'");
    EXPECT_EQ(HBCIIsSepaPurposeCodeAllowed(300, kCountry, kBank, S("HKCCM").Pascal(), S("SALA").Pascal()), 1);
    // Takes the kernel away. Any stated code is then refused, while an empty one stays allowed.
    // Compare the start of the test, where a running kernel without parameters allows everything.
    fWiring.reset();
    EXPECT_EQ(HBCIIsSepaPurposeCodeAllowed(300, kCountry, kBank, S("HKCSU").Pascal(), S("SALA").Pascal()), 0);
    EXPECT_EQ(HBCIIsSepaPurposeCodeAllowed(300, kCountry, kBank, S("HKCSU").Pascal(), S("").Pascal()), 1);
    EXPECT_EQ(HBCIIsSepaEinzelbuchungErlaubt(300, kCountry, kBank, S("HKCCM").Pascal()), 0);
}

// ---- single booking of collective orders

TEST_F(SepaParameterTest, SingleBookingAsTheCollectiveParametersSay)
{
    EXPECT_EQ(HBCIIsSepaEinzelbuchungErlaubt(300, kCountry, kBank, S("HKCCM").Pascal()), 0) << "no parameters";
    ADD_RECORDED_OR_SKIP(refuses, "phpfints-atruvia-01-response.txt", "HICCMS", 1);
    // The expected value is read from the recorded segment, so this checks that the entry agrees
    // with the parameters and not which answer this bank gives.
    EXPECT_EQ(HBCIIsSepaEinzelbuchungErlaubt(300, kCountry, kBank, S("HKCCM").Pascal()),
              static_cast<TestSammelParameter*>(refuses)->IsEinzelbuchungErlaubt() ? 1 : 0);
    // A bank's segment "1000:N:J": sum not required, single booking allowed.
    fEntry->Clear();
    // The entry was emptied so that the recorded HICCMS cannot answer in place of this one.
    // `refuses` must not be used from here on.
    auto* allows = static_cast<TestSammelParameter*>(Add("HICCMS:18:1:4+1+1+0+1000:N:J'"));
    ASSERT_NE(allows, nullptr);
    EXPECT_EQ(allows->GetMaxAnzahlEinzelPosten(), 1000);
    EXPECT_EQ(HBCIIsSepaEinzelbuchungErlaubt(300, kCountry, kBank, S("HKCCM").Pascal()), 1);
    fEntry->Clear();
    // The flags are the other way round here: sum required, single booking not allowed.
    Add("HICCMS:23:1:3+1+1+1+500:J:N'");
    EXPECT_EQ(HBCIIsSepaEinzelbuchungErlaubt(300, kCountry, kBank, S("HKCCM").Pascal()), 0);
}

// ---- lead times

// One entry of the new form: debit-type code, sequence code, days.
struct Entry {
    int32_t typeCode;
    int32_t sequenceCode;
    int32_t days;
};

// Expected scores in the order of the entries, and the days of the entry that wins. The debit type
// here is the order's number (1 CORE, 2 B2B, 3 COR1), not the type code of an entry.
struct ScoreCase {
    const char* name;
    std::vector<Entry> entries;
    int32_t lastschriftType;
    int16_t sequenceType;
    std::vector<int32_t> scores;
    int32_t minDays; // CHBCINumber::kNotAvailable when none scores
};

constexpr int32_t kNone = CHBCINumber::kNotAvailable;
// Shared by the first six cases: CORE with any sequence, COR1 with FRST, and both types with RCUR.
const std::vector<Entry> kPartEntries = {{0, 0, 5}, {1, 2, 2}, {2, 1, 3}};

// An exact debit type counts 1000 and "both" 100; an exact sequence counts 10 and "any" 1. So CORE
// with any sequence gives 1001 and both types with RCUR gives 110: the debit type outweighs the
// sequence. An entry that misses on either side gets -10000.
const std::vector<ScoreCase> kScoreCases = {
    {"CoreFrst", kPartEntries, 1, 1, {1001, -10000, -10000}, 5},
    {"Cor1Rcur", kPartEntries, 3, 2, {-10000, -10000, 110}, 3},
    {"CoreRcur", kPartEntries, 1, 2, {1001, -10000, 110}, 5},
    {"Cor1Frst", kPartEntries, 3, 1, {-10000, 1010, -10000}, 2},
    {"B2BMatchesNone", kPartEntries, 2, 1, {-10000, -10000, -10000}, kNone},
    {"SequenceOutsideOneToFour", kPartEntries, 1, 7, {-10000, -10000, -10000}, kNone},
    {"ExactSequenceBeatsAny", {{0, 0, 9}, {0, 2, 4}}, 1, 4, {1001, 1010}, 4},
    {"BothSchemesLoseToExact", {{2, 2, 7}, {0, 0, 6}}, 1, 1, {110, 1001}, 6},
    {"TieKeepsTheFirst", {{0, 1, 8}, {0, 1, 3}}, 1, 3, {1010, 1010}, 8},
};

// Needs no kernel or bank entry, since the scoring works on the list alone.
class LeadTimeScores : public testing::TestWithParam<std::size_t> {};

TEST_P(LeadTimeScores, BestEntryGivesTheDays)
{
    const ScoreCase& c = kScoreCases[GetParam()];
    CHBCISepaLastschriftVorlaufzeiten<CHBCISepaLastschriftMinimaleVorlaufzeit> list(nullptr);
    std::vector<int32_t> scores;
    for (const Entry& e : c.entries) {
        auto* entry = new CHBCISepaLastschriftMinimaleVorlaufzeit(nullptr, kNested, kMandatory);
        entry->fLastschriftTypeCode.SetValue(e.typeCode);
        entry->fSequenceCode.SetValue(e.sequenceCode);
        entry->fTage.SetValue(e.days);
        list.AddMember(entry);
        // The score is asked from the same object that the list holds, so `scores` lines up with
        // the entries.
        scores.push_back(entry->Match(c.lastschriftType, c.sequenceType));
    }
    EXPECT_EQ(scores, c.scores);
    // The highest score wins, and among equals the first entry: with two scores of 1010 the result
    // is 8 days and not the smaller 3. If no entry matches, the list answers kNotAvailable.
    EXPECT_EQ(list.GetBestTage(c.lastschriftType, c.sequenceType), c.minDays);
}

INSTANTIATE_TEST_SUITE_P(Entries, LeadTimeScores, testing::Range<std::size_t>(0, kScoreCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kScoreCases[info.param].name);
                         });

struct LeadTimeCase {
    const char* name;
    const char* segment; // wire text; "" for none
    const char* orderCode;
    int16_t sequenceType;
    int32_t minDays;
    int32_t maxDays;
};

// The largest 32-bit value, returned as the maximum when the bank sets no upper limit.
constexpr int32_t kOpen = 2147483647;

// The old form reads minimum and maximum for RCUR and FNAL, then for FRST and OOFF, so "5:14:2:14"
// gives 5 or 2 days. In NewFormPartEntries the CORE entry scores 1001 against 110 and its 5 days
// win over the shorter 3. Without a match the answer is 0 and open.
const std::vector<LeadTimeCase> kLeadTimeCases = {
    {"NoParameters", "", "HKDSE", 1, 0, kOpen},
    {"OldFormRcur", "HIDSES:9:1:4+1+1+0+5:14:2:14'", "HKDSE", 2, 5, 14},
    {"OldFormFnal", "HIDSES:9:1:4+1+1+0+5:14:2:14'", "HKDSE", 3, 5, 14},
    {"OldFormFrst", "HIDSES:9:1:4+1+1+0+5:14:2:14'", "HKDSE", 1, 2, 14},
    {"OldFormOoff", "HIDSES:9:1:4+1+1+0+5:14:2:14'", "HKDSE", 4, 2, 14},
    {"OldFormOutsideUsesFrst", "HIDSES:9:1:4+1+1+0+5:14:2:14'", "HKDSE", 9, 2, 14},
    // A bank's version 2 lists: any sequence, 1 day, cut-off 13:00; at most 360.
    {"NewFormRecorded", "HIDSES:52:2:3+1+1+1+0;0;1;130000:0;0;360'", "HKDSE", 1, 1, 360},
    {"NewFormPartEntries", "HIDSES:9:2:3+1+1+1+0;0;5;100000;1;2;2;100000;2;1;3;100000:0;0;30'", "HKDSE", 2, 5, 30},
    {"NewFormOutside", "HIDSES:52:2:3+1+1+1+0;0;1;130000:0;0;360'", "HKDSE", 0, 0, kOpen},
    {"NewFormOnlyCor1", "HIDSES:9:2:3+1+1+1+1;0;1;100000:1;0;30'", "HKDSE", 1, 0, kOpen},
    // Business to business: sequence-only entries.
    {"FirmenRecorded", "HIBSES:51:2:3+1+1+1+0;1;110000:0;360'", "HKBSE", 2, 1, 360},
    {"FirmenBySequence", "HIBSES:9:2:3+1+1+1+1;3;110000;2;6;110000:0;360'", "HKBSE", 4, 6, 360},
};

class LeadTimes : public SepaParameterTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(LeadTimes, TheEntryAnswers)
{
    const LeadTimeCase& c = kLeadTimeCases[GetParam()];
    if (*c.segment != '\0') {
        ASSERT_NE(Add(c.segment), nullptr);
    }
    // Preset to values the entry does not return, so the checks prove that both are written even
    // when there are no parameters.
    int32_t minDays = -1;
    int32_t maxDays = -1;
    // Missing parameters or an entry that does not match are no error: the result is 0 and the
    // range is simply the widest.
    EXPECT_EQ(HBCIGetSepaLastschriftVorlaufzeiten(300, kCountry, kBank, S(c.orderCode).Pascal(), c.sequenceType,
                                                  &minDays, &maxDays),
              0);
    EXPECT_EQ(minDays, c.minDays);
    EXPECT_EQ(maxDays, c.maxDays);
}

INSTANTIATE_TEST_SUITE_P(Parameters, LeadTimes, testing::Range<std::size_t>(0, kLeadTimeCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kLeadTimeCases[info.param].name);
                         });

TEST_F(SepaParameterTest, LeadTimesOfRecordedSegmentsAndWithoutKernel)
{
    ADD_RECORDED_OR_SKIP(old, "hbci4java-haspa-01-response.txt", "HIDSES", 1);
    int32_t minDays = 0;
    int32_t maxDays = 0;
    // "3:14:6:14": RCUR 3 to 14 days, FRST 6 to 14.
    EXPECT_EQ(HBCIGetSepaLastschriftVorlaufzeiten(300, kCountry, kBank, S("HKDSE").Pascal(), 2, &minDays, &maxDays), 0);
    EXPECT_EQ(minDays, 3);
    EXPECT_EQ(maxDays, 14);
    EXPECT_EQ(HBCIGetSepaLastschriftVorlaufzeiten(300, kCountry, kBank, S("HKDSE").Pascal(), 1, &minDays, &maxDays), 0);
    EXPECT_EQ(minDays, 6);
    // Both output pointers are required; a null for the maximum is answered with an error code.
    EXPECT_EQ(HBCIGetSepaLastschriftVorlaufzeiten(300, kCountry, kBank, S("HKDSE").Pascal(), 1, &minDays, nullptr),
              100);
    fWiring.reset();
    EXPECT_EQ(HBCIGetSepaLastschriftVorlaufzeiten(300, kCountry, kBank, S("HKDSE").Pascal(), 1, &minDays, &maxDays),
              -32516);
    // The values of the earlier calls were 6 and 14. Even when the call fails for lack of a
    // kernel, both are overwritten with the open range, so a caller that ignores the result does
    // not work with old numbers.
    EXPECT_EQ(minDays, 0);
    EXPECT_EQ(maxDays, kOpen);
}

TEST_F(SepaParameterTest, DebitTypesOffered)
{
    auto* old = static_cast<TestLastschriftParameter*>(Add("HIDSES:9:1:4+1+1+0+5:14:2:14'"));
    ASSERT_NE(old, nullptr);
    // The old form has no debit types, so it stands for CORE alone.
    EXPECT_TRUE(old->IsLastschriftTypeOffered(1));
    EXPECT_FALSE(old->IsLastschriftTypeOffered(3));
    auto* both = static_cast<TestLastschriftParameter*>(Add("HIDSES:9:2:3+1+1+1+2;0;1;100000:0;0;30'"));
    ASSERT_NE(both, nullptr);
    EXPECT_TRUE(both->IsLastschriftTypeOffered(1));
    // COR1 is offered although the list of maximum times names type code 0 alone. The entry with
    // code 2 in the list of minimum times is enough.
    EXPECT_TRUE(both->IsLastschriftTypeOffered(3));
    EXPECT_FALSE(both->IsLastschriftTypeOffered(2));
    auto* cor1 = static_cast<TestLastschriftParameter*>(Add("HIDSES:9:2:3+1+1+1+1;0;1;100000:1;0;30'"));
    ASSERT_NE(cor1, nullptr);
    EXPECT_FALSE(cor1->IsLastschriftTypeOffered(1));
    EXPECT_TRUE(cor1->IsLastschriftTypeOffered(3));
    // Built without a parameter group, because the debit type does not depend on one. It is B2B
    // for any order code, even an unknown one.
    CHBCICalculateSepaFirmenLastschriftVorlaufzeiten firmen(nullptr, 2);
    EXPECT_EQ(firmen.GetLastschriftType(S("HKDSE")), 2);
    EXPECT_EQ(firmen.GetLastschriftType(S("anything")), 2);
}

TEST_F(SepaParameterTest, LeadTimeListsWriteBackAsRead)
{
    // Two segments with lists and one in the old form. Separators, empty places and order must
    // survive, since the text is compared as a whole up to the closing quote.
    for (const char* text : {"HIDSES:9:2:3+1+1+1+0;0;5;100000;1;2;2;100000:0;0;30'", "HIBSES:9:2:3+1+1+1+1;3;110000:0;360'",
                             "HIDSES:9:1:4+1+1+0+5:14:2:14'"}) {
        CRefCountingPtr_AC<CHBCISegment> segment = ReadSegment(text);
        ASSERT_NE(segment.Get(), nullptr) << text;
        TempHBCISecByteBlockStream out(256, 256);
        int32_t last = 0;
        segment->Write(out, last);
        // The length is taken from GetSize, as the buffer holds plain bytes and need not end in a
        // zero.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetBuffer()), static_cast<std::size_t>(out.GetSize())),
                  text);
    }
}

} // namespace

}  // namespace UHBCISepaAuftragsParameter_test

#undef ADD_RECORDED_OR_SKIP
