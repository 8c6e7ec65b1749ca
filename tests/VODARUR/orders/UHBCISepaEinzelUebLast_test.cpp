// SEPA single orders from the entry to the wire: HKCCS, HKCSU, HKCUM, HKCDS
// and HKBDS added to a job whose host answers the IBAN and BIC (callback 41)
// and reference (callback 13) questions, the segment re-read by our reader,
// its pain message judged by xmllint with the official schema (from
// ../shared/data/xsd, read in place); the failures that leave the job
// without the order; the collective base's joining rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sepa/SepaPainTestTools.h"
#include "ParamNames.h"
#include "SepaOrdersTestTools.h"
#include "UHBCISepaEinzelUebLast.h"

using vodarur::DMYLong;

namespace UHBCISepaEinzelUebLast_test {

using namespace orderstest;
using namespace sepaorderstest;
using namespace HBCIElementArgs;

namespace {

// Adds orders to the fixture's job through the public entries and finds them again by reference
// address. The job is a parameter of the helpers so that a test can also pass null.
class SepaEinzelTest : public SepaOrderTest<&SepaEinzelKernelRegistrations> {
protected:
    // The three transfer entries share this signature, so one set of arguments serves them all and
    // the differences in the result come from the entry.
    int32_t AddTransfer(int32_t (*entry)(CHBCIJob*, void*, const unsigned char*, int32_t, const char*,
                                         const unsigned char*, const unsigned char*, const unsigned char*,
                                         const unsigned char*, const unsigned char*, double, const unsigned char*,
                                         const unsigned char*, const unsigned char*, const unsigned char*),
                        CHBCIJob* job, void* ref)
    {
        // The account number carries a dash and a space on purpose: the host must be asked for
        // 1234567, not for 123-456 7.
        return entry(job, ref, S("123-456 7").Pascal(), kCountry, kBank, S("").Pascal(), S("Max Muster").Pascal(),
                     S("DE89370400440532013000").Pascal(), S("COBADEFF").Pascal(), S("Erika Beispiel").Pascal(),
                     12.5, S("EUR").Pascal(), S("Miete Juni").Pascal(), S("E2E-1").Pascal(), S("").Pascal());
    }
    int32_t AddDebit(bool firmen, CHBCIJob* job, void* ref)
    {
        // Picks the business debit (HKBDS) or the basic one (HKCDS); both functions must keep the
        // same signature for this expression to compile.
        const auto entry = firmen ? &HBCIAddSepaEinzelFirmenLastschrift : &HBCIAddSepaEinzelLastschrift;
        // The date after M-77 is packed as year, month and day in bits 16 up, 8 to 15 and 0 to 7,
        // here 1 March 2025.
        return entry(job, ref, S("1234567").Pascal(), kCountry, kBank, S("").Pascal(), S("Verein e.V.").Pascal(),
                     S("DE89370400440532013000").Pascal(), S("COBADEFF").Pascal(), S("Erika Beispiel").Pascal(),
                     30.0, S("EUR").Pascal(), S("Beitrag 2026").Pascal(), S("E2E-2").Pascal(), S("").Pascal(),
                     S("M-77").Pascal(), (2025 << 16) | (3 << 8) | 1, 1, S("DE98ZZZ09999999999").Pascal(),
                     S("").Pascal(), S("").Pascal(), S("").Pascal());
    }

    // The cast also checks the class: asking for the wrong order type gives null, just as an
    // unknown reference does.
    template <class Order>
    Order* Added(void* ref)
    {
        return dynamic_cast<Order*>(Job().FindAuftragsSegment(ref, true, 1));
    }

    // Two members give two distinct addresses, so a test can hold two orders in one job and tell
    // them apart.
    int fRef1 = 1;
    int fRef2 = 2;
};

// Copies by length, since the block is not taken to end in a zero byte. A message without a block
// gives an empty string, so callers need no null check of their own.
std::string Message(const CHBCIBaseSepaData& data)
{
    const HBCISecByteBlock* block = data.fPainMessage.GetBlock();
    return block != nullptr ? std::string(reinterpret_cast<const char*>(block->data()), block->size()) : "";
}

// Returns a copy of exactly the bytes written, because the stream and its buffer end with this
// function.
std::string Written(CHBCISegment& segment)
{
    TempHBCISecByteBlockStream out(4096, 4096);
    int32_t last = 0;
    segment.Write(out, last);
    return std::string(reinterpret_cast<const char*>(out.GetBuffer()), static_cast<std::size_t>(out.GetSize()));
}

// ---- the road to the wire

struct OrderCase {
    const char* code;
    bool debit;
    // The part of the URN after "pain.". It completes the expected descriptor and also selects the
    // schema that xmllint uses.
    std::string descriptorVersion; // the pain version the bank's list gives
    const char* serviceLevel;      // what the message carries
};

const std::vector<OrderCase> kOrderCases = {
    {"HKCCS", false, "001.001.03", "<Cd>SEPA</Cd>"},
    {"HKCSU", false, "001.001.03", "<Cd>URGP</Cd>"},
    {"HKCUM", false, "001.001.03", "<Cd>SEPA</Cd>"},
    {"HKCDS", true, "008.003.02", "<Cd>CORE</Cd>"},
    {"HKBDS", true, "008.003.02", "<Cd>B2B</Cd>"},
};

class SepaEinzelOrders : public SepaEinzelTest, public testing::WithParamInterface<std::size_t> {};

// Follows one order through its stages: added by the entry, prepared, written, read back and
// compared, and last checked against the schema.
TEST_P(SepaEinzelOrders, ReachTheWireWithAValidPainMessage)
{
    const OrderCase& c = kOrderCases[GetParam()];
    // Has to be there before the entry is called: the descriptor is already filled from it when
    // the order is found in the job, before Prepare.
    AddBankSegment(Hispas('N'));
    // A std::string, so that the comparisons below look at the text and not at the addresses of
    // two literals.
    const std::string code = c.code;
    int32_t result = 0;
    if (code == "HKCCS")
        result = AddTransfer(&HBCIAddSepaEinzelUeberweisung, &Job(), &fRef1);
    else if (code == "HKCSU")
        result = AddTransfer(&HBCIAddSepaEinzelEilUeberweisung, &Job(), &fRef1);
    else if (code == "HKCUM")
        result = AddTransfer(&HBCIAddSepaEinzelUmbuchung, &Job(), &fRef1);
    else
        result = AddDebit(code == "HKBDS", &Job(), &fRef1);
    ASSERT_EQ(result, 0);
    auto* order = Added<CHBCISepaEinzelAuftrag>(&fRef1);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(std::string(order->GetSegmentCode().View()), code);
    EXPECT_EQ(order->GetAuftragsList().GetCount(), 1);
    EXPECT_EQ(SepaHost().kontoRequests, 2) << "once for the segment, once for the item";
    // The transfers hand in 123-456 7 and so exercise the clean-up; the debits already pass plain
    // digits.
    EXPECT_EQ(SepaHost().lastKontonummer, "1234567") << "separators dropped";
    const std::string descriptor(order->fPainDescriptor.GetValue().View());
    EXPECT_EQ(descriptor, "urn:iso:std:iso:20022:tech:xsd:pain." + c.descriptorVersion);

    // Taken before Prepare, while the size is still an estimate. It may be too high, but the check
    // below does not let it fall under the real message length.
    const int32_t sizeBefore = order->GetApproxDataSize();
    order->Prepare();
    EXPECT_FALSE(order->fPainMessage.IsPending());
    const std::string message = Message(*order);
    ASSERT_FALSE(message.empty());
    EXPECT_GE(sizeBefore, static_cast<int32_t>(message.size()));
    EXPECT_NE(message.find(c.serviceLevel), std::string::npos) << message;
    CHBCIElementErrorLog::Clear();
    EXPECT_TRUE(order->IsValid(true));

    // The segment as it goes out, re-read by our reader.
    const std::string wire = Written(*order);
    // Searches the whole segment including the pain message, so test data with 123 anywhere, say
    // in a reference or a name, would fail here as well.
    EXPECT_EQ(wire.find("123"), std::string::npos) << "national data not allowed: " << wire;
    // Keeps the re-read segment alive; read is a plain pointer into it.
    CRefCountingPtr_AC<CHBCISegment> back = ReadSegment(wire);
    auto* read = dynamic_cast<CHBCISepaEinzelAuftrag*>(back.Get());
    ASSERT_NE(read, nullptr) << wire;
    EXPECT_EQ(std::string(read->fPainDescriptor.GetValue().View()), descriptor);
    // The message must survive writing and reading byte for byte.
    EXPECT_EQ(Message(*read), message);
    EXPECT_EQ(std::string(read->fEigenkonto.GetIBAN().View()), kOwnIBAN);
    EXPECT_EQ(std::string(read->fEigenkonto.GetBIC().View()), kOwnBIC);

    // Stands last so that the checks above still count on a machine without the schema.
    SKIP_WITHOUT_SCHEMA(c.descriptorVersion);
    const xmltest::CommandResult lint = sepatest::XmlLintSchema(message, c.descriptorVersion);
    EXPECT_EQ(lint.status, 0) << lint.output << message;
}

// The range excludes its end, so it covers the indexes of kOrderCases exactly and grows with the
// table.
INSTANTIATE_TEST_SUITE_P(Codes, SepaEinzelOrders, testing::Range<std::size_t>(0, kOrderCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kOrderCases[info.param].code);
                         });

// The counterpart to the check for 123 in ReachTheWireWithAValidPainMessage: the same transfer,
// but with J instead of N in HISPAS.
TEST_F(SepaEinzelTest, NationalDataGoOutWhenTheBankAllowsThem)
{
    AddBankSegment(Hispas('J'));
    ASSERT_EQ(AddTransfer(&HBCIAddSepaEinzelUeberweisung, &Job(), &fRef1), 0);
    auto* order = Added<CHBCISepaEinzelUeberweisung>(&fRef1);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(SepaHost().lastKontonummer, "1234567") << "separators dropped";
    order->Prepare();
    // The colon belongs to the search text: the number must appear as one part of a group with a
    // further part behind it, not just somewhere in a text.
    EXPECT_NE(Written(*order).find("1234567:"), std::string::npos);
}

TEST_F(SepaEinzelTest, TwoTransfersAreTwoSegmentsAndTheUrgentFlagReachesTheItem)
{
    AddBankSegment(Hispas('N'));
    ASSERT_EQ(AddTransfer(&HBCIAddSepaEinzelUeberweisung, &Job(), &fRef1), 0);
    ASSERT_EQ(AddTransfer(&HBCIAddSepaEinzelEilUeberweisung, &Job(), &fRef2), 0);
    auto* plain = Added<CHBCISepaEinzelUeberweisung>(&fRef1);
    auto* urgent = Added<CHBCISepaEinzelEilUeberweisung>(&fRef2);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(urgent, nullptr);
    // The two pointers have different classes, so they are brought to the common base before their
    // addresses are compared.
    EXPECT_NE(static_cast<CHBCISepaEinzelAuftrag*>(plain), static_cast<CHBCISepaEinzelAuftrag*>(urgent));
    // The cast to a reference throws if the item is no transfer, so a wrong item type fails the
    // test without a null check.
    EXPECT_EQ(dynamic_cast<CHBCIInternSepaUeberweisung&>(*urgent->GetSepaAuftragAt(1)).fEilig, 1);
    EXPECT_EQ(dynamic_cast<CHBCIInternSepaUeberweisung&>(*plain->GetSepaAuftragAt(1)).fEilig, 0);
}

// With HISPAS alone the urgent order gets 001.001.03, as its row in kOrderCases shows. Once HICSUS
// is added, the version named there must win.
TEST_F(SepaEinzelTest, TheUrgentOrdersOwnFormatsBeatHispas)
{
    AddBankSegment(Hispas('N'));
    // The bank's own list for urgent transfers names 001.003.03 only.
    AddBankSegment("HICSUS:9:1:4+1+1+1+INTC;CORT:urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.003.03'");
    ASSERT_EQ(AddTransfer(&HBCIAddSepaEinzelEilUeberweisung, &Job(), &fRef1), 0);
    auto* order = Added<CHBCISepaEinzelEilUeberweisung>(&fRef1);
    ASSERT_NE(order, nullptr);
    // On the wire the colons of the URN are escaped as ?: because a bare colon separates parts of
    // a group; the descriptor holds the plain form.
    EXPECT_EQ(std::string(order->fPainDescriptor.GetValue().View()), "urn:iso:std:iso:20022:tech:xsd:pain.001.003.03");
}

// ---- failures

struct FailureCase {
    const char* name;
    std::string hispas; // "" for none
    std::string bic;    // the host's answer
    bool withJob;
    int32_t expected;
};

// The first two rows share a result: a HISPAS that names pain.001 alone helps a debit no more than
// having none. The other two rows have a usable HISPAS, so format choice is not what stops them.
const std::vector<FailureCase> kFailures = {
    {"no_pain_format_without_hispas", "", kOwnBIC, true, -32503},
    {"no_debit_format_in_hispas",
     "HISPAS:5:1:3+1+1+0+J:N:N:urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.001.03'", kOwnBIC, true, -32503},
    {"no_bic_from_the_host", Hispas('N'), "", true, -32532},
    {"no_job", Hispas('N'), kOwnBIC, false, 100},
};

class SepaEinzelFailures : public SepaEinzelTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(SepaEinzelFailures, LeaveTheJobWithoutTheSegment)
{
    const FailureCase& c = kFailures[GetParam()];
    // The row without HISPAS adds no segment at all.
    if (!c.hispas.empty())
        AddBankSegment(c.hispas);
    SepaHost().bic = c.bic;
    EXPECT_EQ(AddDebit(false, c.withJob ? &Job() : nullptr, &fRef1), c.expected);
    // Asks the fixture's own job even in the row that passed null, so an order landing there by
    // another way would be noticed.
    EXPECT_EQ(Job().FindAuftragsSegment(&fRef1, true, 1), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, SepaEinzelFailures, testing::Range<std::size_t>(0, kFailures.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kFailures[info.param].name);
                         });

// The bank data and the job stay in place while the host and the kernel wiring are taken away, so
// the result comes from the missing kernel.
TEST_F(SepaEinzelTest, WithoutKernelNothingIsCreated)
{
    AddBankSegment(Hispas('N'));
    fSepaHost.reset();
    fWiring.reset();
    EXPECT_EQ(AddTransfer(&HBCIAddSepaEinzelUeberweisung, &Job(), &fRef1), -32516);
    EXPECT_EQ(Job().FindAuftragsSegment(&fRef1, true, 1), nullptr);
}

// ---- the bases

// A job that writes SEPA files for no bank.
class FileJob : public CHBCIAuftragsJob {
public:
    using CHBCIAuftragsJob::CHBCIAuftragsJob;
    // PrepareFromBPD must respect this answer: the bank entry exists and names a format, yet the
    // order may not take anything from it.
    bool UsesBankParameters() const override { return false; }
};

TEST_F(SepaEinzelTest, AJobWithoutBankParametersLeavesTheDescriptorEmpty)
{
    // The third flag of the group, J here, allows structured references; the last part names the
    // one format.
    AddBankSegment("HISPAS:5:1:3+1+1+0+J:N:J:urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.001.03'");
    FileJob fileJob(300);
    CHBCISepaEinzelUeberweisung order(1, nullptr);
    // The same order is prepared twice, and this call has to come first: after the ordinary job
    // the descriptor would already be filled and the checks would say nothing.
    order.PrepareFromBPD(&fileJob);
    EXPECT_FALSE(order.fPainDescriptor.IsAvailable());
    EXPECT_FALSE(order.fStructuredReferenceAllowed);
    order.PrepareFromBPD(&Job());
    EXPECT_TRUE(order.fStructuredReferenceAllowed);
    EXPECT_EQ(std::string(order.fPainDescriptor.GetValue().View()), "urn:iso:std:iso:20022:tech:xsd:pain.001.001.03");
    const std::unique_ptr<CHBCIText> schema = order.GetPainSchemaFile();
    ASSERT_NE(schema, nullptr);
    // Looks for the message family only, so the name of the schema file may change in its version
    // part.
    EXPECT_NE(std::string(schema->GetValue().View()).find("pain.001."), std::string::npos);
}

TEST_F(SepaEinzelTest, AnOrderWithoutTransactionWritesAnEmptyMessage)
{
    AddBankSegment(Hispas('N'));
    CHBCISepaEinzelUeberweisung order(1, nullptr);
    order.PrepareFromBPD(&Job());
    // Takes the transaction away after the descriptor was set, so Prepare knows the format but has
    // nothing to write. It must end with an empty message and no document.
    order.SetSepaTransfer(nullptr);
    order.Prepare();
    EXPECT_EQ(Message(order), "");
    EXPECT_EQ(order.GetPainDocument(), nullptr);
}

// The collective base as the collective orders use it.
class TestSammelUeberweisung : public CHBCISepaSammelAuftragUeberweisung {
public:
    TestSammelUeberweisung() : CHBCISepaSammelAuftragUeberweisung(nullptr, HBCISyntax::kSegmentEnd, kOptional, "HKCCM", 1, 0) {}
    TestSammelUeberweisung(const TestSammelUeberweisung& other) = default;
    // Hands out a new object made by the copy constructor.
    CHBCISegment* Clone() const override { return new TestSammelUeberweisung(*this); }
    void Accept(CHBCIAuftragsSegmentVisitor& /*visitor*/) override {}
};

// Holds the data that decides whether two items may share a collective order. The amount is not
// among them; MakeItem gives each item 1.0.
struct Item {
    int32_t date;
    const char* currency;
    const char* iban;
    const char* kontonummer;
    char einzelbuchung; // 0: not stated
};

// Builds a transfer item from the row and returns it in a counting pointer, which the caller must
// keep while it uses the raw pointer from Get.
CRefCountingPtr_AC<CHBCIInternSepaUeberweisung> MakeItem(const Item& i)
{
    CRefCountingPtr_AC<CHBCIInternSepaUeberweisung> item(new CHBCIInternSepaUeberweisung());
    item->fEigenkonto.SetIBANBIC(S(i.iban).Pascal(), S(kOwnBIC).Pascal());
    item->fEigenkonto.SetKontonummer(S(i.kontonummer).Pascal());
    item->fAusfuehrungsDatum.SetDate(DMYLong(i.date));
    item->fBetrag.fWert.SetValue(1.0);
    item->fBetrag.fWaehrung.SetValue(S(i.currency).Pascal());
    // A row with 0 leaves the element unset, which is a different state from an explicit N; kFits
    // tests both against J.
    if (i.einzelbuchung != 0)
        item->fEinzelbuchung.SetValue(static_cast<unsigned char>(i.einzelbuchung));
    return item;
}

struct FitCase {
    const char* name;
    Item second;
    bool fits;
};

// Packed as year, month and day, this is 1 June 2026. Adding 1 changes the day byte alone, so kDay
// + 1 is 2 June 2026.
constexpr int32_t kDay = (2026 << 16) | (6 << 8) | 1;
const Item kFirst = {kDay, "EUR", kOwnIBAN, "1234567", 'J'};

// Each row that must not fit differs from kFirst in exactly one field, so a failing case names the
// rule that broke.
const std::vector<FitCase> kFits = {
    {"same_data", {kDay, "EUR", kOwnIBAN, "1234567", 'J'}, true},
    {"other_date", {kDay + 1, "EUR", kOwnIBAN, "1234567", 'J'}, false},
    {"other_currency", {kDay, "CHF", kOwnIBAN, "1234567", 'J'}, false},
    {"other_iban", {kDay, "EUR", "DE89370400440532013000", "1234567", 'J'}, false},
    {"other_account", {kDay, "EUR", kOwnIBAN, "7654321", 'J'}, false},
    {"single_booking_not_stated", {kDay, "EUR", kOwnIBAN, "1234567", 0}, false},
    {"single_booking_no", {kDay, "EUR", kOwnIBAN, "1234567", 'N'}, false},
};

// Works on the order and item classes directly and so does without the job, bank data and host of
// SepaEinzelTest.
class SammelFits : public testing::TestWithParam<std::size_t> {};

TEST_P(SammelFits, ItemsJoinOnlyWithTheSameData)
{
    const FitCase& c = kFits[GetParam()];
    TestSammelUeberweisung sammel;
    const auto first = MakeItem(kFirst);
    const auto second = MakeItem(c.second);
    EXPECT_TRUE(sammel.FitsSepaTransfer(first.Get())) << "an empty order takes any item";
    sammel.AddEinzelPosten(first.Get());
    // TakeOverFromSepaTransfer is not called here, so the data compared must come from the item
    // just added.
    EXPECT_EQ(sammel.FitsSepaTransfer(second.Get()), c.fits);
    EXPECT_FALSE(sammel.FitsSepaTransfer(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Items, SammelFits, testing::Range<std::size_t>(0, kFits.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kFits[info.param].name);
                         });

// Runs the order of calls for building a collective order: take over the common data from the
// first item, add the items, then form the sum.
TEST(SammelBase, TakesOverTheFirstItemAndSumsTheAmounts)
{
    TestSammelUeberweisung sammel;
    const auto first = MakeItem(kFirst);
    const auto second = MakeItem(kFirst);
    second->fBetrag.fWert.SetValue(2.25);
    // Sets the currency, booking wish, account and date checked below.
    sammel.TakeOverFromSepaTransfer(nullptr, first.Get());
    sammel.AddEinzelPosten(first.Get());
    sammel.AddEinzelPosten(second.Get());
    EXPECT_EQ(std::string(sammel.fKontrollsumme.fWaehrung.GetValue().View()), "EUR");
    EXPECT_EQ(sammel.fEinzelbuchungGewuenscht.GetValue(), 'J');
    EXPECT_EQ(std::string(sammel.fEigenkonto.GetIBAN().View()), kOwnIBAN);
    EXPECT_EQ(sammel.GetAusfuehrungsdatum().GetLong(), kDay);
    // No caller's reference was given, so the order stands as its own reference and reports it as
    // not external.
    EXPECT_EQ(sammel.GetRefCon(), &sammel);
    EXPECT_FALSE(sammel.IsExternRefCon());
    // Forms the control sum over the items: 1.0 from MakeItem plus 2.25 makes 3.25.
    sammel.BuildSammlerData();
    EXPECT_DOUBLE_EQ(sammel.fKontrollsumme.fWert.GetValue(), 3.25);
    // The order itself, seen as a general segment, serves as an argument that is no single SEPA
    // item; it must be refused with an exception.
    CHBCIAuftragsSegment& notSepa = sammel;
    EXPECT_THROW(sammel.TakeOverFromSepaTransfer(nullptr, &notSepa), CException_AC);
}

} // namespace

}  // namespace UHBCISepaEinzelUebLast_test
