// Electronic statements and their acknowledgement: the queries by version,
// the statement read back as a record, the bank's parameters, the Base64
// finish of PDF answers, and when an answer message asks for an HKQTG.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "UHBCIAntwortNachricht_test_support.h"
#include "UHBCIKontoauszug.h"
#include "UHBCIQuittung.h"
#include "UmsatzAbfrageTestTools.h"

namespace UHBCIKontoauszug_test {

using namespace umsatztest;

namespace {

const CStr255_AC kAccount = S("1234567");
const CStr255_AC kBankCode = S(kBank);

// A null pointer and a text of length 0 both give an empty string, so a test that cares about the
// difference has to look at the pointer itself.
std::string Bytes(const unsigned char* data, int32_t length)
{
    return data != nullptr ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)) : "";
}

// ---- queries

struct QueryCase {
    const char* name;
    bool pdf;
    // The versions for which the bank's parameters are entered before the call; together with
    // knowsIBAN they decide the version of the order.
    std::vector<int32_t> offered;
    bool knowsIBAN;
    int32_t format;
    int32_t number;
    int32_t year;
    const char* expected;
};

// With version 5 offered but no IBAN known, the order falls back to version 3; with 2 and 5
// offered it falls back to 2, which drops the year. A zero leaves its element empty: number 0
// between format 1 and year 2024 gives "+1++2024", while empty elements at the end disappear
// together with their separators.
const std::vector<QueryCase> kQueryCases = {
    {"Version5WithIbanFormatNumberYear", false, {5}, true, 3, 7, 2024,
     "HKEKA:0:5+DE02120300000000202051:BYLADEM1001:1234567::280:12030000+3+7+2024'"},
    {"WithoutIbanAtMostVersion3", false, {5}, false, 1, 0, 2024, "HKEKA:0:3+1234567::280:12030000+1++2024'"},
    {"Version2CarriesNoYear", false, {2, 5}, false, 0, 7, 2024, "HKEKA:0:2+1234567::280:12030000++7'"},
    {"ZerosLeaveElementsAbsent", false, {4}, true, 0, 0, 0,
     "HKEKA:0:4+DE02120300000000202051:BYLADEM1001:1234567::280:12030000'"},
    {"PdfInTheNewestVersion", true, {1, 2}, false, 0, 3, 2024, "HKEKP:0:2+::1234567::280:12030000+3+2024'"},
};

// The parameter is an index into kQueryCases, not the case itself.
class KontoauszugQuery : public UmsatzAbfrageTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(KontoauszugQuery, MembersByVersion)
{
    const QueryCase& c = kQueryCases[GetParam()];
    Host().knowsIBAN = c.knowsIBAN;
    for (int32_t version : c.offered)
        AddParameter(c.pdf ? "HIEKPS" : "HIEKAS", version);
    // Only the address matters: it is the key under which the order is found again, and the value
    // is not used.
    int reference = 0;
    const int32_t result =
        c.pdf ? HBCIAddKontoauszugsAbfragePdf(&Job(), &reference, kAccount, kCountry, kBankCode, S(""), c.number,
                                              c.year)
              : HBCIAddKontoauszugsAbfrage(&Job(), &reference, kAccount, kCountry, kBankCode, S(""), c.format,
                                           c.number, c.year);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(Job().GetAuftragsSegmentCount(), 1);
    EXPECT_EQ(hbcitest::WireOf(*Job().GetAuftragsSegmentAt(1)), c.expected);
    EXPECT_EQ(Job().GetAuftragsSegmentAt(1)->GetRefCon(), &reference);
}

// The end of the range is exclusive and taken from the vector, so a new case runs without a change
// here.
INSTANTIATE_TEST_SUITE_P(Queries, KontoauszugQuery, testing::Range<std::size_t>(0, kQueryCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kQueryCases[info.param].name);
                         });

TEST_F(UmsatzAbfrageTest, StatementEntriesWithoutJobOrKernel)
{
    int reference = 0;
    EXPECT_EQ(HBCIAddKontoauszugsAbfrage(nullptr, &reference, kAccount, kCountry, kBankCode, S(""), 1, 0, 0), 100);
    HBCIKontoauszugRecord record{};
    EXPECT_EQ(HBCIGetKontoauszug(nullptr, &reference, 1, 1, &record), 100);
    // The job is still valid at this point, so the different result comes from the missing wiring
    // alone.
    fWiring.reset();
    EXPECT_EQ(HBCIAddKontoauszugsAbfragePdf(&Job(), &reference, kAccount, kCountry, kBankCode, S(""), 0, 0), -32516);
}

// ---- parameters

struct ParameterCase {
    const char* name;
    const char* wire; // empty: the bank offers none
    bool pdf;
    uint8_t numberAllowed;
    uint8_t yearAllowed;
    std::vector<int16_t> formats;
};

// The caller's array has room for three formats, so of the five in the second case 1, 2 and 3 are
// reported. In version 2 the year stays 0 although a number is allowed; in the later versions and
// for PDF it follows the number flag. PDF parameters list no formats and report format 3, but only
// if the bank offers them at all.
const std::vector<ParameterCase> kParameterCases = {
    {"NoParameters", "", false, 0, 0, {}},
    {"FiveFormatsReportThree", "HIEKAS:9:5:4+1+1+0+J:N:N:1:2:3:4:5'", false, 1, 1, {1, 2, 3}},
    {"Version2NumberButNoYear", "HIEKAS:9:2:4+1+1+0+J:J:N:3'", false, 1, 0, {3}},
    {"NumberNotAllowed", "HIEKAS:9:4:4+1+1+0+N:J:N:1:3'", false, 0, 0, {1, 3}},
    {"PdfVersion1", "HIEKPS:9:1:4+1+1+0+J:N:N'", true, 1, 1, {3}},
    {"PdfVersion2NoNumber", "HIEKPS:9:2:4+1+1+0+N:J:N:J'", true, 0, 0, {3}},
    {"NoPdfParameters", "", true, 0, 0, {}},
};

class KontoauszugParameter : public UmsatzAbfrageTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(KontoauszugParameter, AsTheBankOffersThem)
{
    const ParameterCase& c = kParameterCases[GetParam()];
    if (*c.wire != '\0') {
        CRefCountingPtr_AC<CHBCISegment> segment = ReadSegmentText(c.wire);
        auto* parameter = dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(segment.Get());
        ASSERT_NE(parameter, nullptr);
        CHBCIElementErrorLog::Clear();
        EXPECT_TRUE(parameter->IsValid(true));
        fEntry->AddGeschaeftsVorfall(parameter);
    }
    // 9 is no expected result for any of the three, so a value the function fails to write is
    // noticed.
    uint8_t number = 9;
    uint8_t year = 9;
    int16_t count = 9;
    std::array<int16_t, 3> formats{};
    // One pointer can serve both entries only because their parameter lists are the same.
    const auto entry = c.pdf ? &HBCIGetKontoauszugsParameterPdf : &HBCIGetKontoauszugsParameter;
    ASSERT_EQ(entry(300, kCountry, kBankCode, &number, &year, &count, formats.data()), 0);
    EXPECT_EQ(number, c.numberAllowed);
    EXPECT_EQ(year, c.yearAllowed);
    // This has to stop the test, since the next line uses the count as an offset into an array of
    // three.
    ASSERT_EQ(count, static_cast<int16_t>(c.formats.size()));
    EXPECT_EQ(std::vector<int16_t>(formats.begin(), formats.begin() + count), c.formats);
}

INSTANTIATE_TEST_SUITE_P(Banks, KontoauszugParameter, testing::Range<std::size_t>(0, kParameterCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kParameterCases[info.param].name);
                         });

// Runs on a recorded bank answer and is skipped if the recording is missing or holds no HIEKAS.
// Every segment found must be valid, but only the last one is entered as the bank's parameters.
TEST_F(UmsatzAbfrageTest, RecordedStatementParameters)
{
    const auto file = Recorded("hbci4java-spk-muldental-01-response.txt");
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "recorded answer not found: " << file;
    const auto found = ReadRecorded(file, "HIEKAS");
    if (found.empty())
        GTEST_SKIP() << "no HIEKAS in " << file;
    // The error log is shared by the whole program, so entries from earlier tests have to go
    // before the count is checked.
    CHBCIElementErrorLog::Clear();
    for (const auto& segment : found)
        EXPECT_TRUE(segment->IsValid(true));
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u);
    fEntry->AddGeschaeftsVorfall(dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(found.back().Get()));
    uint8_t number = 0;
    uint8_t year = 0;
    int16_t count = 0;
    std::array<int16_t, 3> formats{};
    ASSERT_EQ(HBCIGetKontoauszugsParameter(300, kCountry, kBankCode, &number, &year, &count, formats.data()), 0);
    EXPECT_GE(count, 1);
    for (int16_t i = 0; i < count; ++i)
        EXPECT_TRUE(formats[static_cast<std::size_t>(i)] >= 1 && formats[static_cast<std::size_t>(i)] <= 3);
}

// ---- answers in an answer message

constexpr const char* kPdf = "%PDF-1.4 statement";
// base64 of kPdf, as `printf '%s' '%PDF-1.4 statement' | openssl base64` gives it.
constexpr const char* kPdfBase64 = "JVBERi0xLjQgc3RhdGVtZW50";

// A host that answers the receipt question and remembers it.
struct ReceiptHost : answer_test::RecordingHost {
    bool consent = false;
    int asked = 0;
    bool lastRequired = false;
    std::string lastCode;
    int32_t lastIndex = 0;
    // Callbacks of another kind are passed over with 0. The return value is 0 for consent and
    // refusal alike; the decision travels back in receipt.accepted.
    int32_t Other(HBCICallbackRecord& r) override
    {
        if (r.kind != kHBCICallbackAskClientToAcceptReceipt)
            return 0;
        ++asked;
        lastRequired = r.receipt.byte2 != 0;
        lastCode = Field(r.receipt.text);
        lastIndex = r.receipt.int1;
        r.receipt.accepted = consent ? 1 : 0;
        return 0;
    }
};

// The message layer's answers, with the bank's verdict on the order fixed by
// the test: a plain test answer carries no signature and could confirm
// nothing.
class VerdictLink : public CHBCISegmentNachrichtLink {
public:
    CStr255_AC GetErrorText(const CHBCINachricht& m, const CHBCISegment& s) const override
    {
        return fReal.GetErrorText(m, s);
    }
    int32_t GetInternExecutionStatus(const CHBCINachricht& m, const CHBCISegment& s) const override
    {
        return fReal.GetInternExecutionStatus(m, s);
    }
    // The one answer not taken from the real link: whatever the message says, the order has the
    // status set by the test.
    int32_t GetExecutionStatus(const CHBCINachricht&, const CHBCISegment&) const override { return status; }
    bool FirstSignatureHasTAN(const CHBCINachricht& m) const override { return fReal.FirstSignatureHasTAN(m); }
    CHBCISegment* FindAntwortSegment(const CHBCINachricht& m, const CHBCIAuftragsSegment& o) const override
    {
        return fReal.FindAntwortSegment(m, o);
    }
    CHBCISegment* FindAntwortSegmentByIndex(const CHBCINachricht& m, const CHBCIAuftragsSegment& o,
                                            int32_t i) const override
    {
        return fReal.FindAntwortSegmentByIndex(m, o, i);
    }
    CHBCISegment* FindAntwortSegmentByCode(const CHBCINachricht& m, const CStr255_AC& c, int32_t i) const override
    {
        return fReal.FindAntwortSegmentByCode(m, c, i);
    }
    CHBCISegment* FindAuftragsSegment(const CHBCINachricht& m, const CHBCIAntwortSegment& a) const override
    {
        return fReal.FindAuftragsSegment(m, a);
    }
    bool IsToBeSigned(const CHBCINachricht& m) const override { return fReal.IsToBeSigned(m); }
    bool IsToBeEncrypted(const CHBCINachricht& m) const override { return fReal.IsToBeEncrypted(m); }

    // Executed by default, so tests that are not about the verdict need not set it.
    int32_t status = HBCIExecutionStatus::kExecuted;

private:
    // Bound while the fixture is being constructed, before SetUp installs this object as the link.
    // Fetched later, it would refer to this object itself and each forwarded call would recurse
    // without end.
    CHBCISegmentNachrichtLink& fReal = GetHBCINachrichtSegmentLink();
};

class StatementAnswer : public answer_test::AnswerTestBase {
protected:
    void SetUp() override
    {
        AnswerTestBase::SetUp();
        // The previous link is kept for TearDown. `verdict` is a member of the fixture, so it must
        // no longer be the installed link once the fixture is destroyed.
        fPreviousLink = SetSegmentNachrichtLink(&verdict);
        FakeHBCIHost::Install(&receipts);
        RegisterQuittungSegments();
        RegisterKontoauszugSegments();
        fEntry = new CHBCIBPDListElement(kCountry, CKreditinstitutsCode(kBank), 300, 300);
        CHBCIBPDListElementList::GetInstance().Add(fEntry);
    }
    void TearDown() override
    {
        // The bank list is shared by the whole program; without this, parameters entered by one
        // test would still be there for the next.
        CHBCIBPDListElementList::GetInstance().RemoveBank(kCountry, CKreditinstitutsCode(kBank), 300);
        SetSegmentNachrichtLink(fPreviousLink);
        AnswerTestBase::TearDown();
    }

    void AddBPD(const std::string& wire)
    {
        CRefCountingPtr_AC<CHBCISegment> segment = ReadSegmentText(wire);
        // A failed ASSERT leaves only this helper, and the calling test goes on without the
        // parameters.
        ASSERT_NE(segment.Get(), nullptr) << wire;
        fEntry->AddGeschaeftsVorfall(dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(segment.Get()));
    }

    // One order `code` in a message of a job with bank access; the answer
    // carries `answerBody` after a HIRMS with `status` for the order.
    CHBCIAntwortNachricht& Exchange(const char* code, int32_t version, const std::string& answerBody)
    {
        CHBCIAuftragsSegment* query = dynamic_cast<CHBCIAuftragsSegment*>(CreateRegisteredSegment(code, version, nullptr));
        // The reference is entered as an external one, so lookups succeed only if they also ask
        // for an external reference.
        query->SetRefCon(&reference, true);
        MakeOrderMessage({query}, 1, false);
        // The job lists the order; the message stays its parent, as when
        // a job has built its messages.
        job->AddAuftragsSegment(query);
        query->SetParent(order.get());
        // The order is segment 2 of its message, and the HIRMS refers to it by that number. HIRMG
        // and HIRMS take numbers 2 and 3 here, so an answer body has to start with segment 4 and
        // refer to 2, as in "HIEKA:4:5:2".
        const std::string body = "HIRMG:2:2+0010::ok'HIRMS:3:2:2+0020::ok'" + answerBody;
        return ReadAnswer(answer_test::WrapMessage(body, 5));
    }

    VerdictLink verdict;
    CHBCISegmentNachrichtLink* fPreviousLink = nullptr;
    ReceiptHost receipts;
    CHBCIBPDListElement* fEntry = nullptr;
    int reference = 0;
};

// Binary data is written with its length: "QTG1" becomes "@4@QTG1". With an empty code the element
// is left out together with its separator, instead of being sent with length 0.
std::string Hieka(const std::string& code)
{
    return "HIEKA:4:5:2+1+20240101:20240131+20240201+2024+7+@3@abc+Abschluss+Bedingungen+Werbung+"
           "DE02120300000000202051+BYLADEM1001+Erika Mustermann++Girokonto" +
           (code.empty() ? std::string() : "+@" + std::to_string(code.size()) + "@" + code) + "'";
}

TEST_F(StatementAnswer, StatementIntoTheRecord)
{
    Exchange("HKEKA", 5, Hieka("QTG1"));
    HBCIKontoauszugRecord record;
    std::memset(&record, 0, sizeof record);
    ASSERT_EQ(HBCIGetKontoauszug(job.get(), &reference, 1, 1, &record), 0);
    EXPECT_EQ(record.format, 1);
    // Dates are packed with the year in the upper 16 bits, then month and day in one byte each:
    // 0x07E8 is 2024, and 0x1F in the next line is the 31st.
    EXPECT_EQ(record.vonDatum, 0x07E80101);
    EXPECT_EQ(record.bisDatum, 0x07E8011F);
    const unsigned char* daten = record.daten;
    EXPECT_EQ(Bytes(daten, record.datenLaenge), "abc");
    const unsigned char* abschluss = record.rechnungsabschluss;
    EXPECT_EQ(Bytes(abschluss, record.rechnungsabschlussLaenge), "Abschluss");
    const unsigned char* werbung = record.werbetext;
    EXPECT_EQ(Bytes(werbung, record.werbetextLaenge), "Werbung");
    EXPECT_EQ(Field(record.iban), "DE02120300000000202051");
    EXPECT_EQ(Field(record.name1), "Erika Mustermann");
    EXPECT_EQ(Field(record.name2), "");
    EXPECT_EQ(Field(record.kontobezeichnung), "Girokonto");
    // The answer holds one statement, so index 2 finds nothing. The call after it uses a valid
    // index but asks for a reference that is not external, and fails for that reason alone.
    EXPECT_EQ(HBCIGetKontoauszug(job.get(), &reference, 1, 2, &record), -32511);
    EXPECT_EQ(HBCIGetKontoauszug(job.get(), &reference, 0, 1, &record), -32511) << "not the external reference";
}

TEST_F(StatementAnswer, Version1HasNoAccountTexts)
{
    Exchange("HKEKA", 1, "HIEKA:4:1:2+2+20240101+@1@x+++Werbung'");
    HBCIKontoauszugRecord record;
    // Filled with a pattern, so the empty texts and zero lengths below must have been written by
    // the call and cannot be left over from an earlier clearing.
    std::memset(&record, 0xEE, sizeof record);
    ASSERT_EQ(HBCIGetKontoauszug(job.get(), &reference, 1, 1, &record), 0);
    EXPECT_EQ(record.format, 2);
    // The wire gives a single date without a second one after a colon, which leaves the end of the
    // period at 0.
    EXPECT_EQ(record.bisDatum, 0);
    EXPECT_EQ(Field(record.iban), "");
    EXPECT_EQ(Field(record.bic), "");
    EXPECT_EQ(Field(record.name1), "");
    EXPECT_EQ(record.rechnungsabschlussLaenge, 0);
    const unsigned char* abschluss = record.rechnungsabschluss;
    EXPECT_EQ(abschluss, nullptr);
}

struct PdfCase {
    const char* name;
    const char* parameter; // empty: no HIEKPS
    int32_t answerVersion;
    bool decoded;
};

// Version 1 data is always decoded. For version 2 the fourth flag decides, and it counts only if
// it comes from parameters of version 2: with none, or with those of version 1, the data stays as
// received.
const std::vector<PdfCase> kPdfCases = {
    {"Version1IsBase64", "HIEKPS:9:1:4+1+1+0+J:N:N'", 1, true},
    {"Version2SaysYes", "HIEKPS:9:2:4+1+1+0+J:N:N:J'", 2, true},
    {"Version2SaysNo", "HIEKPS:9:2:4+1+1+0+J:N:N:N'", 2, false},
    {"WithoutParameters", "", 2, false},
    {"ParametersOfAnOlderVersion", "HIEKPS:9:1:4+1+1+0+J:N:N'", 2, false},
};

class PdfAnswer : public StatementAnswer, public testing::WithParamInterface<std::size_t> {};

TEST_P(PdfAnswer, Base64FinishByParameters)
{
    const PdfCase& c = kPdfCases[GetParam()];
    if (*c.parameter != '\0')
        AddBPD(c.parameter);
    const std::string data = kPdfBase64;
    // The length is taken from the data, because a wrong one would shift everything read after it.
    // Version 2 also needs the date that follows the data.
    const std::string answer = "HIEKP:4:" + std::to_string(c.answerVersion) + ":2+@" + std::to_string(data.size()) +
                               "@" + data + (c.answerVersion >= 2 ? "+20240101" : "") + "'";
    CHBCIAntwortNachricht& message = Exchange("HKEKP", c.answerVersion, answer);
    // Decoding happens in Finish, which reading the message does not call here, so it has to run
    // before the record is fetched. Answer segments are counted from 1.
    for (int32_t i = 1; i <= message.GetAntwortSegmentCount(); ++i)
        message.GetAntwortSegmentAt(i)->Finish(job.get());
    HBCIKontoauszugRecord record{};
    ASSERT_EQ(HBCIGetKontoauszug(job.get(), &reference, 1, 1, &record), 0);
    EXPECT_EQ(record.format, 3);
    EXPECT_EQ(record.werbetextLaenge, 0);
    const unsigned char* daten = record.daten;
    EXPECT_EQ(Bytes(daten, record.datenLaenge), c.decoded ? kPdf : kPdfBase64);
}

INSTANTIATE_TEST_SUITE_P(Parameters, PdfAnswer, testing::Range<std::size_t>(0, kPdfCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kPdfCases[info.param].name);
                         });

// ---- acknowledgement

struct ReceiptCase {
    const char* name;
    int32_t status; // the bank's verdict on the order
    const char* bankFlag; // "" without parameters
    bool consent;
    // Whether the host is asked at all; this depends on the verdict alone, not on the bank's flag.
    bool asked;
    bool acknowledged;
};

// An acknowledgement needs all three: an executed order, the bank's "J" and the host's consent.
// The host is asked for every executed order, even if the bank requires nothing, but its yes alone
// creates no acknowledgement.
const std::vector<ReceiptCase> kReceiptCases = {
    {"BankAndHostAgree", HBCIExecutionStatus::kExecuted, "J", true, true, true},
    {"BankNeedsNoneHostSaysYes", HBCIExecutionStatus::kExecuted, "N", true, true, false},
    {"BankNeedsOneHostSaysNo", HBCIExecutionStatus::kExecuted, "J", false, true, false},
    {"NoParametersMeansNotRequired", HBCIExecutionStatus::kExecuted, "", true, true, false},
    {"RejectedOrderIsNeverAcknowledged", HBCIExecutionStatus::kFailed, "J", true, false, false},
    {"OpenOrderIsNeverAcknowledged", HBCIExecutionStatus::kOpen, "J", true, false, false},
};

class Receipt : public StatementAnswer, public testing::WithParamInterface<std::size_t> {};

TEST_P(Receipt, AcknowledgedWhenBankAndHostAgree)
{
    const ReceiptCase& c = kReceiptCases[GetParam()];
    if (*c.bankFlag != '\0')
        AddBPD(std::string("HIEKAS:9:5:4+1+1+0+J:") + c.bankFlag + ":N:1'");
    receipts.consent = c.consent;
    verdict.status = c.status;
    CHBCIAntwortNachricht& message = Exchange("HKEKA", 5, Hieka("QTG1"));
    // The caller owns the returned list. It may be null if there is nothing to acknowledge, so the
    // count below treats null as 0.
    std::unique_ptr<TemplateRefAutoList_AC<CHBCISegment>> acknowledgements(message.CreateAcknowledgementSegments());
    EXPECT_EQ(receipts.asked, c.asked ? 1 : 0);
    if (c.asked) {
        // The host is told the code of the order, HKEKA, and not that of the answer, HIEKA.
        EXPECT_EQ(receipts.lastCode, "HKEKA");
        EXPECT_EQ(receipts.lastRequired, std::string(c.bankFlag) == "J");
        EXPECT_EQ(receipts.lastIndex, 1);
    }
    const int32_t count = acknowledgements ? acknowledgements->GetCount() : 0;
    ASSERT_EQ(count, c.acknowledged ? 1 : 0);
    if (c.acknowledged) {
        auto* quittung = dynamic_cast<CHBCIQuittungsSegment*>(acknowledgements->At(1));
        ASSERT_NE(quittung, nullptr);
        EXPECT_EQ(std::string(quittung->fQuittungsCode.GetValue().View()), "QTG1");
        // The acknowledgement uses its own address as reference and does not mark it as external,
        // so it cannot be mistaken for an order the caller added.
        EXPECT_EQ(quittung->GetRefCon(), quittung);
        EXPECT_FALSE(quittung->IsExternRefCon());
        EXPECT_EQ(quittung->GetAntwort(), message.GetAntwortSegmentAt(1));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Receipt, testing::Range<std::size_t>(0, kReceiptCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kReceiptCases[info.param].name);
                         });

// The code is not a condition for acknowledging: the segment is still created, with its code
// element left unset.
TEST_F(StatementAnswer, AnswerWithoutCodeStillAcknowledged)
{
    AddBPD("HIEKAS:9:5:4+1+1+0+J:J:N:1'");
    receipts.consent = true;
    CHBCIAntwortNachricht& message = Exchange("HKEKA", 5, Hieka(""));
    std::unique_ptr<TemplateRefAutoList_AC<CHBCISegment>> acknowledgements(message.CreateAcknowledgementSegments());
    ASSERT_TRUE(acknowledgements);
    ASSERT_EQ(acknowledgements->GetCount(), 1);
    auto* quittung = dynamic_cast<CHBCIQuittungsSegment*>(acknowledgements->At(1));
    ASSERT_NE(quittung, nullptr);
    EXPECT_FALSE(quittung->fQuittungsCode.IsAvailable());
    CRefCountingPtr_AC<CHBCISegment> copy(quittung->Clone());
    EXPECT_EQ(dynamic_cast<CHBCIQuittungsSegment&>(*copy.Get()).GetAntwort(), quittung->GetAntwort())
        << "a copy shares the answer";
}

} // namespace

}  // namespace UHBCIKontoauszug_test
