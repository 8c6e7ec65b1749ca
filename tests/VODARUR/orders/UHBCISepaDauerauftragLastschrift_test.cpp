// SEPA direct-debit standing orders: the bank parameters as banks sent them
// (../shared/data/fints/, read in place), the layouts against the published
// syntax, the parameter question, the pain.008 messages judged by xmllint
// with the schema the bank's formats choose (../shared/data/xsd/), the
// stock reader, which listed order a deletion takes, and deletions run over
// the scripted kernel.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HBCISyntaxFileTools.h"
#include "KernelEntry.h"
#include "ScriptedDeletionKernel.h"
#include "SepaOrdersTestTools.h"
#include "SepaTerminTestTools.h"
#include "UHBCISepaDauerauftragLastschrift.h"

using namespace orderstest;
using namespace sepaorderstest;

namespace {

constexpr const char* kAtruvia = "phpfints-atruvia-01-response.txt";
constexpr const char* kGls = "phpfints-gls-01-response.txt";
constexpr const char* kDebtorIBAN = "DE89370400440532013000";
constexpr const char* kCreditorId = "DE98ZZZ09999999999";

std::string Out(const unsigned char* shortString)
{
    return std::string(reinterpret_cast<const char*>(shortString + 1), shortString[0]);
}

// A standing order as the bank lists it: a pain.008.001.02 message with
// `debits` equal transactions, then order id, details and, when given, the
// suspension group.
struct ListedDebit {
    std::string id;
    std::string debtor = "Erika Beispiel";
    std::string amount = "12.50";
    std::string instrument = "CORE"; // empty: no local instrument
    std::string collection = "1999-01-01";
    std::string accountIBAN = kOwnIBAN;
    std::string details = "20270115:M:1:15";
    std::string suspension;
    std::string msgId = "BANK-MSG";
    int debits = 1;

    std::string Pain() const
    {
        std::string tx;
        for (int i = 0; i < debits; ++i)
            tx += "<DrctDbtTxInf><PmtId><EndToEndId>NOTPROVIDED</EndToEndId></PmtId><InstdAmt Ccy=\"EUR\">" + amount +
                  "</InstdAmt><DrctDbtTx><MndtRltdInf><MndtId>MANDAT-1</MndtId><DtOfSgntr>2026-01-15</DtOfSgntr>"
                  "</MndtRltdInf></DrctDbtTx><DbtrAgt><FinInstnId><BIC>COBADEFF</BIC></FinInstnId></DbtrAgt>"
                  "<Dbtr><Nm>" +
                  debtor +
                  "</Nm><PstlAdr><Ctry>DE</Ctry><AdrLine>Hauptstr. 1</AdrLine><AdrLine>12345 Berlin</AdrLine>"
                  "</PstlAdr></Dbtr><DbtrAcct><Id><IBAN>" + kDebtorIBAN +
                  "</IBAN></Id></DbtrAcct><RmtInf><Ustrd>Miete</Ustrd></RmtInf></DrctDbtTxInf>";
        const std::string local = instrument.empty() ? "" : "<LclInstrm><Cd>" + instrument + "</Cd></LclInstrm>";
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Document "
               "xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.008.001.02\"><CstmrDrctDbtInitn><GrpHdr><MsgId>" +
               msgId + "</MsgId><CreDtTm>2026-12-01T10:00:00</CreDtTm><NbOfTxs>" + std::to_string(debits) +
               "</NbOfTxs><InitgPty><Nm>Max Muster</Nm></InitgPty></GrpHdr><PmtInf><PmtInfId>P1</PmtInfId>"
               "<PmtMtd>DD</PmtMtd><PmtTpInf><SvcLvl><Cd>SEPA</Cd></SvcLvl>" +
               local + "<SeqTp>RCUR</SeqTp></PmtTpInf><ReqdColltnDt>" + collection +
               "</ReqdColltnDt><Cdtr><Nm>Max Muster</Nm></Cdtr><CdtrAcct><Id><IBAN>" + kOwnIBAN +
               "</IBAN></Id></CdtrAcct><CdtrAgt><FinInstnId><BIC>" + kOwnBIC +
               "</BIC></FinInstnId></CdtrAgt><ChrgBr>SLEV</ChrgBr><CdtrSchmeId><Id><PrvtId><Othr><Id>" + kCreditorId +
               "</Id><SchmeNm><Prtry>SEPA</Prtry></SchmeNm></Othr></PrvtId></Id></CdtrSchmeId>" + tx +
               "</PmtInf></CstmrDrctDbtInitn></Document>";
    }

    std::string Wire() const
    {
        const std::string xml = Pain();
        return "HIDDB:4:1:3+" + accountIBAN + ":" + kOwnBIC +
               "+urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.008.001.02+@" + std::to_string(xml.size()) + "@" + xml +
               "+" + id + "+" + details + (suspension.empty() ? "" : "+" + suspension) + "'";
    }
};

ListedDebit Listed(std::string id)
{
    ListedDebit l;
    l.id = std::move(id);
    return l;
}

// The same standing order with the debtor's name written apart: the same
// tolerantly, not exactly.
ListedDebit SimilarDebtor(std::string id)
{
    ListedDebit l = Listed(std::move(id));
    l.debtor = "Erika-Beispiel";
    return l;
}

ListedDebit OtherAmount(std::string id)
{
    ListedDebit l = Listed(std::move(id));
    l.amount = "99.00";
    return l;
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The pain message as it stands in a written segment; empty without.
std::string PainIn(const std::string& wire)
{
    const std::size_t at = wire.find("+@");
    if (at == std::string::npos)
        return "";
    const std::size_t close = wire.find('@', at + 2);
    return wire.substr(close + 1, std::stoul(wire.substr(at + 2, close - at - 2)));
}

class SepaDauerLastschriftTest : public SepaOrderTest<&SepaDauerauftragLastschriftKernelRegistrations> {
protected:
    void TearDown() override
    {
        fAnswers.reset();
        SepaOrderTest::TearDown();
    }

    void AllowNationalAccounts() { AddBankSegment(Hispas('J')); }

    // Set-up (null id) or deletion of the standing order every test uses.
    static int32_t AddOrder(CHBCIJob* job, void* ref, const char* deletionId)
    {
        const auto text = [](const char* t) { return S(t); };
        const CStr255_AC number = text("1234567"), bank = text(kBank), sub = text(""), own = text("Max Muster"),
                         iban = text(kDebtorIBAN), bic = text("COBADEFF"), name = text("Erika Beispiel"),
                         currency = text("EUR"), purpose = text("Miete"), e2e = text("NOTPROVIDED"),
                         code = text(""), mandate = text("MANDAT-1"), creditor = text(kCreditorId),
                         unit = text("M"), line1 = text("Hauptstr. 1"),
                         line2 = text("12345 Berlin"), land = text("DE");
        if (deletionId == nullptr)
            return HBCIAddSepaDauerauftragLastschrift(
                job, ref, number.Pascal(), kCountry, bank.Pascal(), sub.Pascal(), own.Pascal(), iban.Pascal(),
                bic.Pascal(), name.Pascal(), 12.5, currency.Pascal(), purpose.Pascal(), e2e.Pascal(), code.Pascal(),
                1, mandate.Pascal(), Date(2026, 1, 15), 2, creditor.Pascal(), Date(2027, 1, 15), 0, unit.Pascal(), 1,
                15, line1.Pascal(), line2.Pascal(), land.Pascal());
        const CStr255_AC id = text(deletionId);
        return HBCIAddSepaDauerauftragLastschriftLoeschung(
            job, ref, number.Pascal(), kCountry, bank.Pascal(), sub.Pascal(), own.Pascal(), iban.Pascal(),
            bic.Pascal(), name.Pascal(), 12.5, currency.Pascal(), purpose.Pascal(), e2e.Pascal(), code.Pascal(), 1,
            mandate.Pascal(), Date(2026, 1, 15), 2, creditor.Pascal(), Date(2027, 1, 15), 0, unit.Pascal(), 1, 15,
            id.Pascal(), line1.Pascal(), line2.Pascal(), land.Pascal());
    }

    int32_t AddQuery(void* ref, const char* orderId = "")
    {
        return HBCIAddSepaDauerauftragLastschriftBestand(&Job(), ref, S("1234567").Pascal(), kCountry,
                                                         S(kBank).Pascal(), S("").Pascal(), S(orderId).Pascal());
    }

    void Answer(void* ref, const std::vector<std::string>& wires)
    {
        if (!fAnswers)
            fAnswers.emplace();
        CHBCIAuftragsSegment* order = Job().FindAuftragsSegment(ref, true, 1);
        ASSERT_NE(order, nullptr);
        fAnswers->Give(Job(), *order, wires);
    }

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

    Read ReadAnswer(void* ref, int32_t index)
    {
        Read r;
        r.result = HBCIGetSepaDauerauftragLastschriftBestandAntwort(
            &Job(), ref, index, &r.konto, r.ownName, r.iban, r.bic, r.name, &r.amount, r.currency, r.purpose,
            r.endToEnd, r.purposeCode, r.mandate, &r.mandateDate, &r.art, &r.sequence, r.creditor, &r.collection,
            &r.first, &r.last, r.unit, &r.interval, &r.day, r.id, r.line1, r.line2, r.country);
        return r;
    }

    std::optional<GivenAnswers> fAnswers;
    int fRef = 0;
};

// ---- the bank's parameters as banks sent them

struct RecordedCase {
    const char* name;
    const char* file;
    const char* code;
    int32_t minLead;
    int32_t maxLead;
    const char* firstFormat; // the first pain.008 format the segment offers
    char orderData;          // HIDDLS only
};

const std::vector<RecordedCase> kRecordedCases = {
    {"AtruviaSetUp", kAtruvia, "HIDDES", 2, 360, "sepade:xsd:pain.008.001.02.xsd", 0},
    {"GlsSetUp", kGls, "HIDDES", 3, 360, "sepade:xsd:pain.008.003.02.xsd", 0},
    {"AtruviaStock", kAtruvia, "HIDDBS", -1, -1, "sepade:xsd:pain.008.003.02.xsd", 0},
    {"GlsDeletion", kGls, "HIDDLS", 0, 3650, "sepade:xsd:pain.008.003.02.xsd", 'J'},
};

class SepaDauerLastschriftRecorded : public SepaDauerLastschriftTest,
                                     public testing::WithParamInterface<RecordedCase> {};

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
    EXPECT_EQ(T(formats[0]), c.firstFormat);
    for (const CStr255_AC& format : formats)
        EXPECT_NE(T(format).find("pain.008"), std::string::npos) << T(format);
    if (auto* setUp = dynamic_cast<CHBCIBPDSepaDauerauftragLastschrift*>(parameter)) {
        ASSERT_EQ(setUp->fLastschriftArten.GetCount(), 1);
        EXPECT_EQ(T(setUp->fLastschriftArten.At(1)->GetValue()), "CORE");
        EXPECT_EQ(setUp->GetMinVorlaufzeit(), c.minLead);
        EXPECT_EQ(setUp->GetMaxVorlaufzeit(), c.maxLead);
        EXPECT_EQ(T(setUp->fTurnusMonatlich.GetValue()), "0102030612");
        EXPECT_EQ(T(setUp->fAusfuehrungstageWoechentlich.GetValue()), "12345");
        EXPECT_EQ(setUp->GetMaxVerwendungszweckzeilen(), 1);
        EXPECT_EQ(setUp->GetMaxCharsPerVerwendungszweckzeile(), 140);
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

INSTANTIATE_TEST_SUITE_P(Banks, SepaDauerLastschriftRecorded, testing::ValuesIn(kRecordedCases),
                         [](const testing::TestParamInfo<RecordedCase>& info) { return std::string(info.param.name); });

// ---- layouts against the published syntax file (hbci-300.xml)

struct LayoutCase {
    const char* code;
    const char* parameterGroup; // DEGdef of a parameter segment's group
};

class SepaDauerLastschriftLayout : public SepaDauerLastschriftTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(SepaDauerLastschriftLayout, AgreesWithThePublishedSyntax)
{
    const LayoutCase& c = GetParam();
    const std::string xml = FileText(syntaxfiletest::SyntaxFile());
    if (xml.empty())
        GTEST_SKIP() << "syntax file not found: " << syntaxfiletest::SyntaxFile();
    const std::vector<syntaxfiletest::SyntaxElement> syntax = syntaxfiletest::SyntaxOf(xml, c.code, "1");
    ASSERT_FALSE(syntax.empty()) << c.code;
    CRefCountingPtr_AC<CHBCISegment> segment(CreateRegisteredSegment(c.code, 1, nullptr));
    ASSERT_NE(segment.Get(), nullptr);
    if (c.parameterGroup == nullptr) {
        syntaxfiletest::ExpectLayout(*segment, 2, syntax);
        return;
    }
    // Maximum orders, signatures and security class, then the group.
    auto* parameter = dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(segment.Get());
    ASSERT_NE(parameter, nullptr);
    ASSERT_EQ(parameter->GetElementCount(), 5);
    syntaxfiletest::ExpectLayout(parameter->GetParameter(), 1, syntaxfiletest::SyntaxOf(xml, c.parameterGroup, ""));
}

INSTANTIATE_TEST_SUITE_P(Segments, SepaDauerLastschriftLayout,
                         testing::Values(LayoutCase{"HKDDE", nullptr}, LayoutCase{"HIDDE", nullptr},
                                         LayoutCase{"HKDDB", nullptr}, LayoutCase{"HIDDB", nullptr},
                                         LayoutCase{"HIDDES", "ParDauerLastSEPANew"},
                                         LayoutCase{"HIDDBS", "ParDauerLastSEPAList"}),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.code); });

// ---- the parameter question

std::vector<std::string> gLoggedFailures;

void RememberFailure(int32_t code, int32_t /*subCode*/, const char* /*text*/, const char* where, int /*line*/)
{
    gLoggedFailures.push_back(std::to_string(code) + " " + (where != nullptr ? where : ""));
}

void DropLine(const char* /*line*/, int32_t /*level*/) {}

struct SupportsCase {
    const char* name;
    const char* hiddes; // null: the bank has none
    const char* bank;   // the test bank has parameters; another has none
    int16_t art;
    bool kernelClosed;
    int32_t expected;
};

constexpr const char* kCoreAndCor1 = "HIDDES:5:1:3+1+1+0+CORE;COR1:2:360:0102030612:0115:01:12345'";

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
    static const KernelLogWriter writer{&RememberFailure, &DropLine};
    const KernelLogWriter* previous = SetKernelLogWriter(&writer);
    gLoggedFailures.clear();
    if (c.kernelClosed)
        SetKernelStarted(false);
    const int32_t answer = HBCIBPDSupportsSepaDauerauftragLastschriftArt(300, kCountry, S(c.bank).Pascal(), c.art);
    if (c.kernelClosed)
        SetKernelStarted(true);
    SetKernelLogWriter(previous);
    EXPECT_EQ(answer, c.expected);
    // Only a failure is logged.
    ASSERT_EQ(gLoggedFailures.size(), c.kernelClosed ? 1U : 0U);
    if (c.kernelClosed) {
        EXPECT_EQ(gLoggedFailures[0].rfind(std::to_string(ACErr::kNotStarted), 0), 0U) << gLoggedFailures[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SepaDauerLastschriftSupports, testing::ValuesIn(kSupportsCases),
                         [](const testing::TestParamInfo<SupportsCase>& info) { return std::string(info.param.name); });

// ---- set-up and deletion messages against the official schema

struct SchemaCase {
    const char* name;
    const char* bankSegment; // null: the formats of HISPAS
    bool deletion;
    const char* version;
};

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
    auto* order = dynamic_cast<CHBCISepaDauerauftragBaseLastschrift*>(Job().FindAuftragsSegment(&fRef, true, 1));
    ASSERT_NE(order, nullptr);
    order->Prepare();
    const std::string wire = WireOf(*order);
    const std::string pain = PainIn(wire);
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

TEST_F(SepaDauerLastschriftTest, EntriesRefuseAMissingJobOrBufferAndAClosedKernel)
{
    EXPECT_EQ(AddOrder(nullptr, &fRef, nullptr), 100);
    SetKernelStarted(false);
    EXPECT_EQ(AddQuery(&fRef), ACErr::kNotStarted);
    SetKernelStarted(true);
    ASSERT_EQ(AddQuery(&fRef), 0);
    EXPECT_EQ(HBCIGetSepaDauerauftragLastschriftBestandAntwort(
                  &Job(), &fRef, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr, nullptr, nullptr),
              100);
}

// ---- the stock and its reader

struct StockFormatsCase {
    const char* name;
    const char* hiddbs; // null: the bank sends none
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
    EXPECT_EQ(wire.rfind("HKDDB:0:1+" + std::string(kOwnIBAN) + ":" + kOwnBIC + ":1234567::280:" + kBank + "+" +
                             c.descriptors + "+",
                         0),
              0U)
        << wire;
    EXPECT_EQ(wire.find("pain.001"), std::string::npos) << wire;
    EXPECT_EQ(wire.substr(wire.size() - 6), "+ID-7'") << wire;
}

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
    ListedDebit listed;
    int16_t art;
    int32_t collection;
};

ListedDebit WithoutInstrument()
{
    ListedDebit l = Listed("ID-1");
    l.instrument = "";
    return l;
}

ListedDebit Cor1Dated()
{
    ListedDebit l = Listed("ID-1");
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
    ASSERT_EQ(AddQuery(&fRef), 0);
    ListedDebit listed = c.listed;
    listed.details = "20270115:M:3:28:20281231";
    Answer(&fRef, {listed.Wire()});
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
    EXPECT_EQ(ReadAnswer(&fRef, 2).result, kNoSuchAnswer);
}

INSTANTIATE_TEST_SUITE_P(Listed, SepaDauerLastschriftReader, testing::ValuesIn(kReaderCases),
                         [](const testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

TEST_F(SepaDauerLastschriftTest, AListedOrderWithTwoDebitsIsNoAnswer)
{
    ListedDebit two = Listed("ID-2");
    two.debits = 2;
    ASSERT_EQ(AddQuery(&fRef), 0);
    Answer(&fRef, {two.Wire(), Listed("ID-1").Wire()});
    const auto* both = dynamic_cast<const CHBCIAntwortBestandSepaDauerauftragLastschrift*>(
        Job().FindAntwortForRefCon(&fRef, true, 1));
    ASSERT_NE(both, nullptr);
    ASSERT_EQ(both->GetAuftragsList().GetCount(), 2);
    EXPECT_EQ(ReadAnswer(&fRef, 1).result, kNoSuchAnswer);
    const Read second = ReadAnswer(&fRef, 2);
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(Out(second.id), "ID-1");
}

TEST_F(SepaDauerLastschriftTest, ListedDebitsIgnoreTheirCollectionDate)
{
    CRefCountingPtr_AC<CHBCISegment> segment = orderstest::ReadAnswer(Cor1Dated().Wire());
    auto* answer = dynamic_cast<CHBCIAntwortBestandSepaDauerauftragLastschrift*>(segment.Get());
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(answer->IsValid(true));
    ASSERT_EQ(answer->GetAuftragsList().GetCount(), 1);
    EXPECT_EQ(answer->GetSepaAuftragAt(1)->fIgnoreExecutionDate, 1);
}

// ---- which listed standing order means the same

ListedDebit OtherAccount(std::string id)
{
    ListedDebit l = Listed(std::move(id));
    l.accountIBAN = kDebtorIBAN;
    return l;
}

struct SameCase {
    const char* name;
    ListedDebit a;
    ListedDebit b;
    bool same;
    bool exact;
};

const std::vector<SameCase> kSameCases = {
    {"SameIdsSameData", Listed("A"), Listed("A"), true, true},
    {"SameIdsOtherAccounts", Listed("A"), OtherAccount("A"), true, false},
    {"SameIdsOtherAmount", Listed("A"), OtherAmount("A"), true, false},
    {"OtherIdsSameData", Listed("A"), Listed("B"), false, false},
    {"OneIdMissing", Listed(""), Listed("B"), true, true},
    {"NoIdsOtherAmount", Listed(""), OtherAmount(""), false, false},
    {"NoIdsSimilarDebtor", Listed(""), SimilarDebtor(""), true, false},
};

class SepaDauerLastschriftSame : public SepaDauerLastschriftTest, public testing::WithParamInterface<SameCase> {};

TEST_P(SepaDauerLastschriftSame, DecidesFromIdsAccountAndDebits)
{
    const SameCase& c = GetParam();
    CRefCountingPtr_AC<CHBCISegment> a = orderstest::ReadAnswer(c.a.Wire());
    CRefCountingPtr_AC<CHBCISegment> b = orderstest::ReadAnswer(c.b.Wire());
    const auto* left = dynamic_cast<CHBCIAntwortBestandSepaDauerauftragLastschrift*>(a.Get());
    const auto* right = dynamic_cast<CHBCIAntwortBestandSepaDauerauftragLastschrift*>(b.Get());
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    ASSERT_EQ(left->GetAuftragsList().GetCount(), 1);
    bool exact = !c.exact;
    EXPECT_EQ(left->MeansSameSepaData(*right, exact), c.same);
    EXPECT_EQ(exact, c.exact);
}

INSTANTIATE_TEST_SUITE_P(Table, SepaDauerLastschriftSame, testing::ValuesIn(kSameCases),
                         [](const testing::TestParamInfo<SameCase>& info) { return std::string(info.param.name); });

// ---- deletions over the scripted kernel

class SepaDauerLastschriftDeletion : public SepaDauerLastschriftTest {
protected:
    void TearDown() override
    {
        fKernel.reset();
        SepaDauerLastschriftTest::TearDown();
    }

    CHBCIAuftragsJob& CreatedJob()
    {
        fKernel = std::make_unique<ScriptedDeletionKernel>();
        CRefCountingPtr_AC<CHBCIUser> user(new CHBCIUserAnonym(kCountry, CKreditinstitutsCode(kBank), 10));
        return fKernel->NewCreatedJob(user.Get());
    }

    void WantOrderData(char flag) { AddBankSegment(std::string("HIDDLS:5:1:3+1+1+0+0:360:N:") + flag + "'"); }

    std::unique_ptr<ScriptedDeletionKernel> fKernel;
};

struct PickCase {
    const char* name;
    std::vector<ListedDebit> listed;
    const char* taken;
};

ListedDebit Suspended(std::string id)
{
    ListedDebit l = Listed(std::move(id));
    l.suspension = "N:20270201:20270301::5,:EUR";
    return l;
}

ListedDebit OtherDetails(std::string id)
{
    ListedDebit l = Listed(std::move(id));
    l.details = "20270115:M:1:16";
    return l;
}

// A bank that fills the collection date with the first execution.
ListedDebit CollectionDated(std::string id)
{
    ListedDebit l = Listed(std::move(id));
    l.collection = "2027-01-15";
    return l;
}

const std::vector<PickCase> kPickCases = {
    {"ExactAfterTolerant", {OtherAmount("ID-OTHER"), SimilarDebtor("ID-SIMILAR"), Listed("ID-EXACT")}, "ID-EXACT"},
    {"FirstOfTwoTolerant", {SimilarDebtor("ID-FIRST"), SimilarDebtor("ID-SECOND")}, "ID-FIRST"},
    {"SuspensionNeverKeepsApart", {OtherDetails("ID-DETAILS"), Suspended("ID-SUSPENDED")}, "ID-SUSPENDED"},
    {"ListedCollectionDateDoesNotKeepApart", {OtherDetails("ID-DETAILS"), CollectionDated("ID-DATED")}, "ID-DATED"},
};

class SepaDauerLastschriftPick : public SepaDauerLastschriftDeletion, public testing::WithParamInterface<PickCase> {};

// Without identification the deletion asks the stock first and goes out
// with the id and the pain message of the listed order it takes.
TEST_P(SepaDauerLastschriftPick, TakesTheBestListedOrderAndSendsItsPainBack)
{
    const PickCase& c = GetParam();
    // IBAN and BIC only, as the bank lists the account: nothing left to
    // chance on the account side.
    AddBankSegment(Hispas('N'));
    ASSERT_EQ(AddOrder(&CreatedJob(), &fRef, ""), 0);
    std::vector<std::string> wires;
    std::string takenPain;
    for (const ListedDebit& listed : c.listed) {
        wires.push_back(listed.Wire());
        if (listed.id == c.taken)
            takenPain = listed.Pain();
    }
    fKernel->answers["HKDDB"] = wires;

    EXPECT_EQ(RunDeletions(*fKernel, 0), 0);
    ASSERT_EQ(fKernel->queries.size(), 1U);
    EXPECT_NE(fKernel->queries[0].find("pain.008.003.02"), std::string::npos) << fKernel->queries[0];
    ASSERT_EQ(fKernel->sent.size(), 1U);
    const std::string& sent = fKernel->sent[0];
    EXPECT_NE(sent.find("+" + std::string(c.taken) + "+20270115:M:1:15"), std::string::npos) << sent;
    EXPECT_NE(sent.find("xsd?:pain.008.001.02+@"), std::string::npos) << sent;
    EXPECT_EQ(PainIn(sent), takenPain);
}

INSTANTIATE_TEST_SUITE_P(Listed, SepaDauerLastschriftPick, testing::ValuesIn(kPickCases),
                         [](const testing::TestParamInfo<PickCase>& info) { return std::string(info.param.name); });

struct OrderDataCase {
    const char* name;
    char flag; // 0: the bank sends no HIDDLS
    bool fromStock;
    bool painSent;
};

class SepaDauerLastschriftOrderData : public SepaDauerLastschriftDeletion,
                                      public testing::WithParamInterface<OrderDataCase> {};

// A deletion that builds its own pain data sends it only while the bank's
// HIDDLS do not decline it; one completed from the stock always carries
// the bank's descriptor and message.
TEST_P(SepaDauerLastschriftOrderData, OwnPainDataOnlyWhenTheBankWantsThem)
{
    const OrderDataCase& c = GetParam();
    AllowNationalAccounts();
    if (c.flag != 0)
        WantOrderData(c.flag);
    ASSERT_EQ(AddOrder(&CreatedJob(), &fRef, c.fromStock ? "" : "ID-KNOWN"), 0);
    const ListedDebit listed = Listed("ID-KNOWN");
    fKernel->answers["HKDDB"] = {listed.Wire()};

    EXPECT_EQ(RunDeletions(*fKernel, 0), 0);
    EXPECT_EQ(fKernel->queries.size(), c.fromStock ? 1U : 0U);
    ASSERT_EQ(fKernel->sent.size(), 1U);
    const std::string& sent = fKernel->sent[0];
    EXPECT_NE(sent.find("+ID-KNOWN+20270115:M:1:15"), std::string::npos) << sent;
    if (!c.painSent) {
        EXPECT_EQ(sent.find('@'), std::string::npos) << sent;
        EXPECT_EQ(sent.find("pain.008"), std::string::npos) << sent;
    } else if (c.fromStock) {
        EXPECT_EQ(PainIn(sent), listed.Pain()) << sent;
    } else {
        EXPECT_NE(PainIn(sent).find("<MndtId>MANDAT-1</MndtId>"), std::string::npos) << sent;
        EXPECT_NE(sent.find("xsd?:pain.008.003.02+@"), std::string::npos) << sent;
    }
}

INSTANTIATE_TEST_SUITE_P(Banks, SepaDauerLastschriftOrderData,
                         testing::Values(OrderDataCase{"Wanted", 'J', false, true},
                                         OrderDataCase{"Declined", 'N', false, false},
                                         OrderDataCase{"NotSaid", 0, false, true},
                                         OrderDataCase{"DeclinedButFromStock", 'N', true, true}),
                         [](const testing::TestParamInfo<OrderDataCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
