// SEPA direct-debit standing orders: the bank parameters as banks sent them
// (../shared/data/fints/, read in place), the parameter question, the
// pain.008 messages judged by xmllint with the schema the bank's formats
// choose (../shared/data/xsd/), the host's failures, the stock query's
// formats and the stock reader. What both kinds of standing order share is
// tested for both in SepaDauerauftragBothKinds_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KernelEntry.h"
#include "SepaDauerauftragTestTools.h"
#include "SepaTerminTestTools.h"

namespace UHBCISepaDauerauftragLastschrift_test {

using namespace orderstest;
using namespace sepaorderstest;
using sepadauerauftragtest::kCreditorId;
using sepadauerauftragtest::Listed;
using sepadauerauftragtest::ListedStandingOrder;
using sepadauerauftragtest::PainIn;

namespace {

// Recorded bank answers. RecordedSegment cuts single segments out of them, and a test that gets an
// empty segment back skips instead of failing, so the suite also runs where the recordings are not
// there.
constexpr const char* kAtruvia = "phpfints-atruvia-01-response.txt";
constexpr const char* kGls = "phpfints-gls-01-response.txt";
// The counterpart of a direct debit is the payer, so the shared counterpart IBAN stands for the
// debtor here.
constexpr const char* kDebtorIBAN = sepadauerauftragtest::kCounterpartIBAN;

// Turns a string with a leading length byte into a std::string: the bytes 3, 'E', 'U', 'R' give
// "EUR". A zeroed buffer has length 0 and gives the empty string, so a field nobody wrote compares
// as empty.
std::string Out(const unsigned char* shortString)
{
    return std::string(reinterpret_cast<const char*>(shortString + 1), shortString[0]);
}

// Couples the job and host of the shared order fixture with answers a test supplies itself, under
// the registrations of debit standing orders. The parameterised suites below all derive from it.
class SepaDauerLastschriftTest : public sepadauerauftragtest::WithGivenAnswers<SepaOrderTest<&SepaDauerauftragLastschriftKernelRegistrations>> {
protected:
    // Puts a HISPAS into the bank parameters. Call it before adding an order or query: where the
    // bank's own segment names no pain formats, they come from here.
    void AllowNationalAccounts() { AddBankSegment(Hispas('J')); }

    // Set-up (null id) or deletion of the standing order every test uses.
    static int32_t AddOrder(CHBCIJob* job, void* ref, const char* deletionId)
    {
        // Only null selects the set-up. An empty id is still a deletion, and the host failure test
        // relies on that.
        return sepadauerauftragtest::entries::AddDebit(job, ref, deletionId);
    }

    int32_t AddQuery(void* ref, const char* orderId = "")
    {
        return sepadauerauftragtest::entries::AddDebitQuery(&Job(), ref, orderId);
    }


    // Takes every out parameter of the reader entry. The collection date starts at -1 because 0 is
    // a real result, meaning no date, and a field left unwritten would otherwise pass. Each text
    // buffer holds the length byte and up to 255 characters.
    struct Read {
        int32_t result = 0;
        HBCISepaKontoverbindungRecord konto{};
        unsigned char ownName[256] = {0}, iban[256] = {0}, bic[256] = {0}, name[256] = {0};
        double amount = 0;
        unsigned char currency[256] = {0}, purpose[256] = {0}, endToEnd[256] = {0}, purposeCode[256] = {0};
        unsigned char mandate[256] = {0};
        int32_t mandateDate = 0;
        int16_t art = 0, sequence = 0;
        unsigned char creditor[256] = {0};
        int32_t collection = -1, first = 0, last = 0, interval = 0, day = 0;
        unsigned char unit[256] = {0}, id[256] = {0}, line1[256] = {0}, line2[256] = {0}, country[256] = {0};
    };

    // The index counts from 1. Many neighbouring out parameters share a type, so two swapped
    // arguments still compile; only the distinct values in the reader test tell them apart.
    Read ReadAnswer(void* ref, int32_t index)
    {
        Read r;
        r.result = HBCIGetSepaDauerauftragLastschriftBestandAntwort(
            &Job(), ref, index, &r.konto, r.ownName, r.iban, r.bic, r.name, &r.amount, r.currency, r.purpose,
            r.endToEnd, r.purposeCode, r.mandate, &r.mandateDate, &r.art, &r.sequence, r.creditor, &r.collection,
            &r.first, &r.last, r.unit, &r.interval, &r.day, r.id, r.line1, r.line2, r.country);
        return r;
    }

    // Only the address counts: it is the reference an order is added under, and the same address
    // finds the segment or its answers again.
    int fRef = 0;
};

// ---- the bank's parameters as banks sent them

struct RecordedCase {
    const char* name;
    const char* file;
    const char* code;
    // Smallest and largest lead time. The stock row carries -1 in both, since its branch of the
    // test compares neither.
    int32_t minLead;
    int32_t maxLead;
    const char* firstFormat; // the first pain.008 format the segment offers
    char orderData;          // HIDDLS only
};

// Formats are given as the parser hands them out, without the escape signs of the wire. The third
// column picks the segment, and with it which of the remaining values are compared.
const std::vector<RecordedCase> kRecordedCases = {
    {"AtruviaSetUp", kAtruvia, "HIDDES", 2, 360, "sepade:xsd:pain.008.001.02.xsd", 0},
    {"GlsSetUp", kGls, "HIDDES", 3, 360, "sepade:xsd:pain.008.003.02.xsd", 0},
    {"AtruviaStock", kAtruvia, "HIDDBS", -1, -1, "sepade:xsd:pain.008.003.02.xsd", 0},
    {"GlsDeletion", kGls, "HIDDLS", 0, 3650, "sepade:xsd:pain.008.003.02.xsd", 'J'},
};

class SepaDauerLastschriftRecorded : public SepaDauerLastschriftTest,
                                     public testing::WithParamInterface<RecordedCase> {};

// Parses one recorded segment, checks what all three parameter kinds share through their common
// base, then goes on to the values of the particular class.
TEST_P(SepaDauerLastschriftRecorded, ReadIntoTheValuesTheBankSent)
{
    const RecordedCase& c = GetParam();
    const std::string segment = RecordedSegment(c.file, c.code, 1);
    if (segment.empty())
        GTEST_SKIP() << "recorded parameters not found: " << RecordedFile(c.file);
    CRefCountingPtr_AC<CHBCISegment> read = ReadSegment(segment);
    ASSERT_NE(read.Get(), nullptr) << segment;
    EXPECT_TRUE(read->IsValid(true)) << segment;
    auto* parameter = dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(read.Get());
    ASSERT_NE(parameter, nullptr);
    std::vector<CStr255_AC> formats;
    parameter->CopyPainFormate(formats);
    ASSERT_FALSE(formats.empty());
    // The order of the list matters, so the first entry is compared exactly; the loop then makes
    // sure that no credit-transfer format is among the rest.
    EXPECT_EQ(T(formats[0]), c.firstFormat);
    for (const CStr255_AC& format : formats)
        EXPECT_NE(T(format).find("pain.008"), std::string::npos) << T(format);
    // The class the parser built chooses the branch, not the code in the table. A parameter of
    // none of the three classes fails at the last cast.
    if (auto* setUp = dynamic_cast<CHBCIBPDSepaDauerauftragLastschrift*>(parameter)) {
        ASSERT_EQ(setUp->fLastschriftArten.GetCount(), 1);
        EXPECT_EQ(T(setUp->fLastschriftArten.At(1)->GetValue()), "CORE");
        EXPECT_EQ(setUp->GetMinVorlaufzeit(), c.minLead);
        EXPECT_EQ(setUp->GetMaxVorlaufzeit(), c.maxLead);
        // The monthly intervals are a run of two-digit numbers: "0102030612" reads as 1, 2, 3, 6
        // and 12 months. The weekly execution days below take one digit each.
        EXPECT_EQ(T(setUp->fTurnusMonatlich.GetValue()), "0102030612");
        EXPECT_EQ(T(setUp->fAusfuehrungstageWoechentlich.GetValue()), "12345");
        EXPECT_EQ(setUp->GetMaxVerwendungszweckzeilen(), 1);
        EXPECT_EQ(setUp->GetMaxCharsPerVerwendungszweckzeile(), 140);
        // Kind 1 is CORE and kind 3 is COR1. The list read above holds CORE alone, so 3 must be
        // refused.
        EXPECT_TRUE(setUp->IsLastschriftArtOffered(1));
        EXPECT_FALSE(setUp->IsLastschriftArtOffered(3));
    } else if (auto* deletion = dynamic_cast<CHBCIBPDLoeschungSepaDauerauftragLastschrift*>(parameter)) {
        EXPECT_EQ(deletion->GetMinVorlaufzeit(), c.minLead);
        EXPECT_EQ(deletion->GetMaxVorlaufzeit(), c.maxLead);
        EXPECT_EQ(deletion->AreAuftragsdatenErforderlich(), c.orderData == 'J');
    } else {
        auto* stock = dynamic_cast<CHBCIBPDBestandAbfrageSepaDauerauftragLastschrift*>(parameter);
        ASSERT_NE(stock, nullptr);
        EXPECT_EQ(stock->fFlag.GetValue(), 'N');
    }
}

// The case name becomes part of the test name, where googletest accepts only letters, digits and
// underscores; new rows must keep to that and be unique.
INSTANTIATE_TEST_SUITE_P(Banks, SepaDauerLastschriftRecorded, testing::ValuesIn(kRecordedCases),
                         [](const testing::TestParamInfo<RecordedCase>& info) { return std::string(info.param.name); });

// ---- the parameter question

std::vector<std::string> gLoggedFailures;

// The log writer takes plain function pointers, which cannot capture, so failures are gathered in
// a variable of the file. The code goes first in each entry so that the test can match it as a
// prefix.
void RememberFailure(int32_t code, int32_t /*subCode*/, const char* /*text*/, const char* where, int /*line*/)
{
    gLoggedFailures.push_back(std::to_string(code) + " " + (where != nullptr ? where : ""));
}

// Ordinary log lines are ignored; only failures are counted.
void DropLine(const char* /*line*/, int32_t /*level*/) {}

struct SupportsCase {
    const char* name;
    const char* hiddes; // null: the bank has none
    const char* bank;   // the test bank has parameters; another has none
    int16_t art;
    bool kernelClosed;
    int32_t expected;
};

// Both kinds stand in one data element, separated by a semicolon. CORE and COR1 are therefore
// offered, and B2B is not.
constexpr const char* kCoreAndCor1 = "HIDDES:5:1:3+1+1+0+CORE;COR1:2:360:0102030612:0115:01:12345'";

// Two rows look alike but differ: a bank with no parameters at all gets 1, even for B2B, while a
// bank that has parameters but no HIDDES gets 0. Unknown kinds and a closed kernel also give 0.
const std::vector<SupportsCase> kSupportsCases = {
    {"B2BWhereOnlyCoreAndCor1", kCoreAndCor1, kBank, 2, false, 0},
    {"CoreListed", kCoreAndCor1, kBank, 1, false, 1},
    {"Cor1Listed", kCoreAndCor1, kBank, 3, false, 1},
    {"UnknownKind", kCoreAndCor1, kBank, 7, false, 0},
    {"BankWithoutAnyParameters", nullptr, "99999999", 2, false, 1},
    {"ParametersWithoutHIDDES", nullptr, kBank, 1, false, 0},
    {"KernelClosed", kCoreAndCor1, kBank, 1, true, 0},
};

class SepaDauerLastschriftSupports : public SepaDauerLastschriftTest,
                                     public testing::WithParamInterface<SupportsCase> {};

TEST_P(SepaDauerLastschriftSupports, AnswersFromTheBanksHIDDES)
{
    const SupportsCase& c = GetParam();
    AllowNationalAccounts();
    if (c.hiddes != nullptr)
        AddBankSegment(c.hiddes);
    // Static, because the kernel is handed a pointer to the writer and not a copy made here.
    static const KernelLogWriter writer{&RememberFailure, &DropLine};
    const KernelLogWriter* previous = SetKernelLogWriter(&writer);
    // The list outlives a single case, so entries of an earlier one must go before the count below
    // means anything.
    gLoggedFailures.clear();
    if (c.kernelClosed)
        SetKernelStarted(false);
    const int32_t answer = HBCIBPDSupportsSepaDauerauftragLastschriftArt(300, kCountry, S(c.bank).Pascal(), c.art);
    // The started state reaches beyond this test. It is restored right after the call, as is the
    // log writer, before an assertion can leave the function and carry either over into the next
    // case.
    if (c.kernelClosed)
        SetKernelStarted(true);
    SetKernelLogWriter(previous);
    EXPECT_EQ(answer, c.expected);
    // Only a failure is logged.
    ASSERT_EQ(gLoggedFailures.size(), c.kernelClosed ? 1U : 0U);
    if (c.kernelClosed) {
        // A search backwards from position 0 can match only at the start, so this asks whether the
        // entry begins with the code.
        EXPECT_EQ(gLoggedFailures[0].rfind(std::to_string(ACErr::kNotStarted), 0), 0U) << gLoggedFailures[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SepaDauerLastschriftSupports, testing::ValuesIn(kSupportsCases),
                         [](const testing::TestParamInfo<SupportsCase>& info) { return std::string(info.param.name); });

// ---- set-up and deletion messages against the official schema

struct SchemaCase {
    const char* name;
    // Only null or not null counts: any text makes the test add the one recorded HIDDES.
    const char* bankSegment; // null: the formats of HISPAS
    bool deletion;
    const char* version;
};

// The last row shows which list wins: HISPAS is present there too, but the recorded HIDDES begins
// with pain.008.001.02, and that version is expected instead of 008.003.02.
const std::vector<SchemaCase> kSchemaCases = {
    {"SetUpWithHispasFormats", nullptr, false, "008.003.02"},
    {"DeletionWithHispasFormats", nullptr, true, "008.003.02"},
    {"SetUpWithTheBanksOwnFormats", "atruvia", false, "008.001.02"},
};

class SepaDauerLastschriftSchema : public SepaDauerLastschriftTest, public testing::WithParamInterface<SchemaCase> {};

TEST_P(SepaDauerLastschriftSchema, PainMessageIsValidForTheChosenSchema)
{
    const SchemaCase& c = GetParam();
    if (!sepatest::HaveSchema(c.version))
        GTEST_SKIP() << "xmllint or the schema of pain." << c.version << " is not there";
    AllowNationalAccounts();
    if (c.bankSegment != nullptr) {
        const std::string hiddes = RecordedSegment(kAtruvia, "HIDDES", 1);
        if (hiddes.empty())
            GTEST_SKIP() << "recorded parameters not found: " << RecordedFile(kAtruvia);
        AddBankSegment(hiddes);
    }
    ASSERT_EQ(AddOrder(&Job(), &fRef, c.deletion ? "ID-1" : nullptr), 0);
    // Set-up and deletion share this base class, so one cast serves both.
    auto* order = dynamic_cast<CHBCISepaDauerauftragBaseLastschrift*>(Job().FindAuftragsSegment(&fRef, true, 1));
    ASSERT_NE(order, nullptr);
    order->Prepare();
    const std::string wire = WireOf(*order);
    const std::string pain = PainIn(wire);
    // The closing quote pins the end of the namespace. A bank format ending in ".xsd" must
    // therefore reach the message without that ending, as "xsd:pain.008.001.02".
    ASSERT_NE(pain.find("xsd:pain." + std::string(c.version) + "\""), std::string::npos) << wire;
    EXPECT_NE(pain.find("<MndtId>MANDAT-1</MndtId>"), std::string::npos) << pain;
    EXPECT_NE(pain.find("<Cd>CORE</Cd>"), std::string::npos) << pain;
    const xmltest::CommandResult lint = sepatest::XmlLintSchema(pain, c.version);
    EXPECT_EQ(lint.status, 0) << lint.output << pain;
    // The details follow the message: first execution, unit, interval, day.
    EXPECT_EQ(wire.substr(wire.size() - 17), "+20270115:M:1:15'") << wire;
}

INSTANTIATE_TEST_SUITE_P(Banks, SepaDauerLastschriftSchema, testing::ValuesIn(kSchemaCases),
                         [](const testing::TestParamInfo<SchemaCase>& info) { return std::string(info.param.name); });

// ---- entries and the host

enum class Entry { kSetUp, kDeletion, kStock };

struct HostFailureCase {
    const char* name;
    Entry entry;
};

class SepaDauerLastschriftHostFailure : public SepaDauerLastschriftTest,
                                        public testing::WithParamInterface<HostFailureCase> {};

// IBAN and BIC of the ordering account must come from the host: its
// failure is the entry's, and the job stays without the order.
TEST_P(SepaDauerLastschriftHostFailure, FailsTheEntryWithTheHostsCode)
{
    // With HISPAS in place, missing formats cannot be what makes the entry fail.
    AllowNationalAccounts();
    SepaHost().kontoResult = -32555;
    int32_t result = 0;
    switch (GetParam().entry) {
    case Entry::kSetUp:
        result = AddOrder(&Job(), &fRef, nullptr);
        break;
    case Entry::kDeletion:
        result = AddOrder(&Job(), &fRef, "");
        break;
    case Entry::kStock:
        result = AddQuery(&fRef);
        break;
    }
    EXPECT_EQ(result, -32555);
    // Shows that the host was really asked, so the code is not that of an earlier refusal.
    EXPECT_GE(SepaHost().kontoRequests, 1);
    EXPECT_EQ(Job().FindAuftragsSegment(&fRef, true, 1), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Entries, SepaDauerLastschriftHostFailure,
                         testing::Values(HostFailureCase{"SetUp", Entry::kSetUp},
                                         HostFailureCase{"Deletion", Entry::kDeletion},
                                         HostFailureCase{"Stock", Entry::kStock}),
                         [](const testing::TestParamInfo<HostFailureCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- the stock and its reader

struct StockFormatsCase {
    const char* name;
    const char* hiddbs; // null: the bank sends none
    // Written as on the wire, where "?:" is an escaped colon inside a value and a bare colon
    // separates values.
    const char* descriptors;
};

class SepaDauerLastschriftStockFormats : public SepaDauerLastschriftTest,
                                         public testing::WithParamInterface<StockFormatsCase> {};

// The query lists the debit formats of the bank's HIDDBS where it names
// any, else those of HISPAS; never a credit-transfer format.
TEST_P(SepaDauerLastschriftStockFormats, QueryOffersTheBanksDebitFormats)
{
    const StockFormatsCase& c = GetParam();
    AllowNationalAccounts();
    if (c.hiddbs != nullptr)
        AddBankSegment(c.hiddbs);
    ASSERT_EQ(AddQuery(&fRef, "ID-7"), 0);
    CHBCIAuftragsSegment* query = Job().FindAuftragsSegment(&fRef, true, 1);
    ASSERT_NE(query, nullptr);
    const std::string wire = WireOf(*query);
    // The account comes first, as IBAN, BIC, number, an empty sub-account, country and bank code;
    // the descriptor follows as an element of its own.
    EXPECT_EQ(wire.rfind("HKDDB:0:1+" + std::string(kOwnIBAN) + ":" + kOwnBIC + ":1234567::280:" + kBank + "+" +
                             c.descriptors + "+",
                         0),
              0U)
        << wire;
    // The prefix check ends after the first descriptor; this one also catches a credit-transfer
    // format listed further on.
    EXPECT_EQ(wire.find("pain.001"), std::string::npos) << wire;
    EXPECT_EQ(wire.substr(wire.size() - 6), "+ID-7'") << wire;
}

// The last HIDDBS names a debit and a credit-transfer format, and only the debit one may go out.
// The middle one names none, so the query falls back to the format of HISPAS.
INSTANTIATE_TEST_SUITE_P(
    Banks, SepaDauerLastschriftStockFormats,
    testing::Values(StockFormatsCase{"FromHispas", nullptr, "urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.008.003.02"},
                    StockFormatsCase{"HiddbsWithoutFormats", "HIDDBS:6:1:3+1+1+1+N'",
                                     "urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.008.003.02"},
                    StockFormatsCase{"HiddbsOwnFormats",
                                     "HIDDBS:6:1:3+1+1+1+N:sepade?:xsd?:pain.008.001.02.xsd:sepade?:xsd?:pain.001."
                                     "001.03.xsd'",
                                     "sepade?:xsd?:pain.008.001.02.xsd"}),
    [](const testing::TestParamInfo<StockFormatsCase>& info) { return std::string(info.param.name); });

struct ReaderCase {
    const char* name;
    ListedStandingOrder listed;
    int16_t art;
    // Expected collection date, 0 where the listed order has none.
    int32_t collection;
};

// An order without a local instrument must come back as kind 1, the same as an explicit CORE.
ListedStandingOrder WithoutInstrument()
{
    ListedStandingOrder l = Listed("ID-1");
    l.instrument = "";
    return l;
}

// Changes kind and collection date together, so this row covers the two results that differ from
// the plain order.
ListedStandingOrder Cor1Dated()
{
    ListedStandingOrder l = Listed("ID-1");
    l.instrument = "COR1";
    l.collection = "2027-01-15";
    return l;
}

const std::vector<ReaderCase> kReaderCases = {
    {"Core", Listed("ID-1"), 1, 0},
    {"NoLocalInstrumentIsCore", WithoutInstrument(), 1, 0},
    {"Cor1WithCollectionDate", Cor1Dated(), 3, Date(2027, 1, 15)},
};

class SepaDauerLastschriftReader : public SepaDauerLastschriftTest, public testing::WithParamInterface<ReaderCase> {};

TEST_P(SepaDauerLastschriftReader, HandsOutTheListedOrderInItsOrder)
{
    const ReaderCase& c = GetParam();
    AllowNationalAccounts();
    // The query has to be in the job first, since the answer is attached to its reference.
    ASSERT_EQ(AddQuery(&fRef), 0);
    ListedStandingOrder listed = c.listed;
    // First execution, unit, interval, day and last execution. The day 28 differs from the 15 of
    // the first date, and the interval 3 from the usual 1, so neither a mix-up nor a default goes
    // unnoticed.
    listed.details = "20270115:M:3:28:20281231";
    Answer(&fRef, {sepadauerauftragtest::DebitWire(listed)});
    const Read r = ReadAnswer(&fRef, 1);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(Out(r.konto.iban), kOwnIBAN);
    EXPECT_EQ(Out(r.konto.bic), kOwnBIC);
    EXPECT_EQ(Out(r.ownName), "Max Muster");
    EXPECT_EQ(Out(r.iban), kDebtorIBAN);
    EXPECT_EQ(Out(r.bic), "COBADEFF");
    EXPECT_EQ(Out(r.name), "Erika Beispiel");
    EXPECT_DOUBLE_EQ(r.amount, 12.5);
    EXPECT_EQ(Out(r.currency), "EUR");
    EXPECT_EQ(Out(r.purpose), "Miete");
    // The SEPA text for a missing end-to-end reference is handed out as it stands, not turned into
    // an empty string.
    EXPECT_EQ(Out(r.endToEnd), "NOTPROVIDED");
    EXPECT_EQ(Out(r.mandate), "MANDAT-1");
    EXPECT_EQ(r.mandateDate, Date(2026, 1, 15));
    EXPECT_EQ(r.art, c.art);
    EXPECT_EQ(r.sequence, 2);
    EXPECT_EQ(Out(r.creditor), kCreditorId);
    EXPECT_EQ(r.collection, c.collection);
    EXPECT_EQ(r.first, Date(2027, 1, 15));
    EXPECT_EQ(r.last, Date(2028, 12, 31));
    EXPECT_EQ(Out(r.unit), "M");
    EXPECT_EQ(r.interval, 3);
    EXPECT_EQ(r.day, 28);
    EXPECT_EQ(Out(r.id), "ID-1");
    EXPECT_EQ(Out(r.line1), "Hauptstr. 1");
    EXPECT_EQ(Out(r.line2), "12345 Berlin");
    EXPECT_EQ(Out(r.country), "DE");
    // One order was listed, so index 2 is the first past the end and gets the code for no such
    // answer.
    EXPECT_EQ(ReadAnswer(&fRef, 2).result, kNoSuchAnswer);
}

INSTANTIATE_TEST_SUITE_P(Listed, SepaDauerLastschriftReader, testing::ValuesIn(kReaderCases),
                         [](const testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

} // namespace

}  // namespace UHBCISepaDauerauftragLastschrift_test
