// SEPA standing orders: the entries (set-up, stock query, deletion, reading
// the stock), the standing orders a bank listed (../shared/data/fints/, read
// in place; the expected values are taken from the recorded text itself),
// the bank parameters as banks sent them, which listed order a deletion
// takes, and deletions run over the scripted kernel.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "HBCISyntaxFileTools.h"
#include "ScriptedDeletionKernel.h"
#include "SepaOrdersTestTools.h"
#include "UHBCISepaDauerauftragLastschrift.h"
#include "UHBCISepaDauerauftragUeberweisung.h"

using namespace orderstest;
using namespace sepaorderstest;

namespace {

constexpr const char* kOlb = "hbci4java-olb-01-response.txt";
constexpr const char* kDeutscheBank = "hbci4java-deutschebank-02-response.txt";

std::string ReadFile(const std::string& name)
{
    std::ifstream in(RecordedFile(name), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Every segment `code` of segment version `version` in a recorded answer,
// binary data skipped over by their length.
std::vector<std::string> RecordedSegments(const std::string& file, const std::string& code, int version)
{
    const std::string message = ReadFile(file);
    std::vector<std::string> segments;
    const std::regex head(code + ":[0-9]+:" + std::to_string(version) + "(:[0-9]+)?\\+");
    for (auto it = std::sregex_iterator(message.begin(), message.end(), head); it != std::sregex_iterator(); ++it) {
        const auto start = static_cast<std::size_t>(it->position(0));
        std::size_t i = start;
        while (i < message.size() && message[i] != '\'') {
            if (message[i] == '?') {
                i += 2;
            } else if (message[i] == '@') {
                const std::size_t close = message.find('@', i + 1);
                i = close + 1 + std::stoul(message.substr(i + 1, close - i - 1));
            } else {
                ++i;
            }
        }
        segments.push_back(message.substr(start, i - start + 1));
    }
    return segments;
}

// What a listed standing order says, read from its text with patterns.
struct Listed {
    std::string amount;
    std::string payee;
    std::string purpose;
    std::string id;
    std::string first;
    char unit;
    int32_t interval;
    int32_t day;
    std::string last;
};

Listed ListedIn(const std::string& segment)
{
    std::smatch m;
    Listed l{};
    std::regex_search(segment, m, std::regex("InstdAmt[^>]*>([0-9.]+)<"));
    l.amount = m[1];
    std::regex_search(segment, m, std::regex("<Cdtr><Nm>([^<]*)<"));
    l.payee = m[1];
    std::regex_search(segment, m, std::regex("<Ustrd>([^<]*)<"));
    l.purpose = m[1];
    std::regex_search(segment, m, std::regex("Document>\\+([^+]*)\\+([0-9]*):([MW]):([0-9]*):([0-9]*):?([0-9]*)\\+"));
    l.id = m[1];
    l.first = m[2];
    l.unit = m[3].str()[0];
    l.interval = std::stoi(m[4]);
    l.day = std::stoi(m[5]);
    l.last = m[6];
    return l;
}

int32_t Packed(const std::string& yyyymmdd)
{
    if (yyyymmdd.empty())
        return 0;
    return Date(std::stoi(yyyymmdd.substr(0, 4)), std::stoi(yyyymmdd.substr(4, 2)), std::stoi(yyyymmdd.substr(6, 2)));
}

std::string T(const unsigned char* shortString)
{
    return std::string(reinterpret_cast<const char*>(shortString + 1), shortString[0]);
}

class SepaDauerauftragTest : public SepaOrderTest<&SepaDauerauftragKernelRegistrations> {
protected:
    void TearDown() override
    {
        fAnswers.reset();
        SepaOrderTest::TearDown();
    }

    void AllowNationalAccounts() { AddBankSegment(Hispas('J')); }

    int32_t AddQuery(void* ref, const char* orderId = "")
    {
        return HBCIAddSepaDauerauftragBestand(&Job(), ref, S("1234567").Pascal(), kCountry, S(kBank).Pascal(),
                                              S("").Pascal(), S(orderId).Pascal());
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
        unsigned char ownName[256] = {0};
        unsigned char iban[256] = {0};
        unsigned char bic[256] = {0};
        unsigned char name[256] = {0};
        double amount = 0;
        unsigned char currency[256] = {0};
        unsigned char purpose[256] = {0};
        unsigned char endToEnd[256] = {0};
        unsigned char purposeCode[256] = {0};
        int32_t date = 0, first = 0, last = 0, interval = 0, day = 0;
        unsigned char unit[256] = {0};
        unsigned char id[256] = {0};
    };

    Read ReadAnswer(void* ref, int32_t index)
    {
        Read r;
        r.result = HBCIGetSepaDauerauftragBestand(&Job(), ref, index, &r.konto, r.ownName, r.iban, r.bic, r.name,
                                                  &r.amount, r.currency, r.purpose, r.endToEnd, r.purposeCode,
                                                  &r.date, &r.first, &r.last, r.unit, &r.interval, &r.day, r.id);
        return r;
    }

    std::optional<GivenAnswers> fAnswers;
    int fRef = 0;
};

// ---- the standing orders a bank listed

TEST_F(SepaDauerauftragTest, SixListedStandingOrdersReadWithTheAnswersAccount)
{
    const std::vector<std::string> listed = RecordedSegments(kOlb, "HICDB", 1);
    if (listed.empty())
        GTEST_SKIP() << "recorded standing-order list not found: " << RecordedFile(kOlb);
    ASSERT_EQ(listed.size(), 6U);
    AllowNationalAccounts();
    ASSERT_EQ(AddQuery(&fRef), 0);
    Answer(&fRef, listed);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(listed[i].substr(0, 12));
        const Listed expected = ListedIn(listed[i]);
        const Read r = ReadAnswer(&fRef, static_cast<int32_t>(i + 1));
        ASSERT_EQ(r.result, 0);
        EXPECT_DOUBLE_EQ(r.amount, std::stod(expected.amount));
        EXPECT_EQ(T(r.name), expected.payee);
        EXPECT_EQ(T(r.purpose), expected.purpose);
        EXPECT_EQ(T(r.endToEnd), "NOTPROVIDED");
        EXPECT_EQ(T(r.currency), "EUR");
        EXPECT_EQ(T(r.id), expected.id);
        EXPECT_EQ(r.first, Packed(expected.first));
        EXPECT_EQ(r.last, Packed(expected.last));
        EXPECT_EQ(T(r.unit), std::string(1, expected.unit));
        EXPECT_EQ(r.interval, expected.interval);
        EXPECT_EQ(r.day, expected.day);
        // The account of the answer, not the one inside the pain message.
        EXPECT_EQ(T(r.konto.iban), "DE1928020050XXXXXXXXXX");
        EXPECT_EQ(T(r.konto.bic), "OLBODEH2XXX");
    }
    EXPECT_EQ(ReadAnswer(&fRef, 7).result, kNoSuchAnswer);
}

TEST_F(SepaDauerauftragTest, AListedOrderInAPainVersionNoCreatorReadsIsNoAnswer)
{
    const std::vector<std::string> listed = RecordedSegments(kDeutscheBank, "HICDB", 2);
    if (listed.empty())
        GTEST_SKIP() << "recorded standing-order list not found: " << RecordedFile(kDeutscheBank);
    // Version 2 is not registered: the message reader would pass it by.
    EXPECT_EQ(CreateRegisteredSegment("HICDB", 2, nullptr), nullptr);
    ASSERT_EQ(AddQuery(&fRef), 0);
    // Read as the version-1 class all the same: pain.001.001.09 gives no
    // stored order, so there is no standing order to hand out.
    auto* answer = new CHBCIAntwortBestandSepaDauerauftragUeberweisung(2, nullptr);
    CRefCountingPtr_AC<CHBCISegment> held(answer);
    HBCIReadStream stream(listed[0].data(), static_cast<int32_t>(listed[0].size()));
    answer->Read(stream);
    EXPECT_EQ(answer->GetAuftragsList().GetCount(), 0);
    EXPECT_EQ(ReadAnswer(&fRef, 1).result, kNoSuchAnswer);
}

TEST_F(SepaDauerauftragTest, ListedTransfersIgnoreTheirExecutionDate)
{
    const std::vector<std::string> listed = RecordedSegments(kOlb, "HICDB", 1);
    if (listed.empty())
        GTEST_SKIP() << "recorded standing-order list not found: " << RecordedFile(kOlb);
    CRefCountingPtr_AC<CHBCISegment> segment = orderstest::ReadAnswer(listed[0]);
    auto* answer = dynamic_cast<CHBCIAntwortBestandSepaDauerauftragUeberweisung*>(segment.Get());
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->GetAuftragsList().GetCount(), 1);
    EXPECT_EQ(answer->GetSepaAuftragAt(1)->fIgnoreExecutionDate, 1);
}

// ---- the bank's parameters as banks sent them

struct ParameterCase {
    const char* name;
    const char* file;
    const char* head; // "CODE:number:version"
    int32_t minLead;  // -1: none
    int32_t maxLead;
    const char* months; // null: no intervals
    const char* weekdays;
    char orderData;   // HICDLS only
};

const std::vector<ParameterCase> kParameterCases = {
    {"HaspaSetUp", "hbci4java-haspa-01-response.txt", "HICDES:12:1", 0, 360, "0102030612", "", 0},
    {"PostbankSetUpWeekly", "phpfints-postbank-01-response.txt", "HICDES:28:1", 1, 180, "00", "12345", 0},
    {"IngDeletionWantsOrderData", "phpfints-ingdiba-01-response.txt", "HICDLS:19:1", 1, 360, nullptr, nullptr, 'J'},
    {"DkbDeletionWithoutOrderData", "hbci4java-dkb-01-response.txt", "HICDLS:22:1", 1, 30, nullptr, nullptr, 'N'},
    {"HaspaStock", "hbci4java-haspa-01-response.txt", "HICDBS:14:1", -1, 0, nullptr, nullptr, 0},
};

class SepaDauerauftragParameters : public SepaDauerauftragTest, public testing::WithParamInterface<ParameterCase> {};

TEST_P(SepaDauerauftragParameters, ReadAsTheBankSentThem)
{
    const ParameterCase& c = GetParam();
    const std::string text = ReadFile(c.file);
    const std::size_t start = text.find(std::string(c.head) + ":");
    if (start == std::string::npos)
        GTEST_SKIP() << "recorded parameters not found: " << RecordedFile(c.file);
    const std::string segment = text.substr(start, text.find('\'', start) - start + 1);
    CRefCountingPtr_AC<CHBCISegment> read = orderstest::ReadAnswer(segment);
    ASSERT_NE(read.Get(), nullptr);
    EXPECT_TRUE(read->IsValid(true)) << segment;
    if (auto* setUp = dynamic_cast<CHBCIBPDSepaDauerauftragUeberweisung*>(read.Get())) {
        EXPECT_EQ(setUp->GetMinVorlaufzeit(), c.minLead);
        EXPECT_EQ(setUp->GetMaxVorlaufzeit(), c.maxLead);
        EXPECT_EQ(std::string(setUp->fTurnusMonatlich.GetValue().View()), c.months);
        EXPECT_EQ(std::string(setUp->fAusfuehrungstageWoechentlich.GetValue().View()), c.weekdays);
        // One purpose line, whatever the bank announces.
        EXPECT_EQ(setUp->GetMaxVerwendungszweckzeilen(), 1);
    } else if (auto* deletion = dynamic_cast<CHBCIBPDLoeschungSepaDauerauftragUeberweisung*>(read.Get())) {
        EXPECT_EQ(deletion->GetMinVorlaufzeit(), c.minLead);
        EXPECT_EQ(deletion->GetMaxVorlaufzeit(), c.maxLead);
        EXPECT_EQ(deletion->AreAuftragsdatenErforderlich(), c.orderData == 'J');
    } else {
        auto* stock = dynamic_cast<CHBCIBPDBestandAbfrageSepaDauerauftragUeberweisung*>(read.Get());
        ASSERT_NE(stock, nullptr);
        EXPECT_EQ(stock->fFlag.GetValue(), 'N');
    }
}

INSTANTIATE_TEST_SUITE_P(Recorded, SepaDauerauftragParameters, testing::ValuesIn(kParameterCases),
                         [](const testing::TestParamInfo<ParameterCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// ---- set-up

struct UnitCase {
    const char* name;
    const char* unit;
    const char* details; // as the set-up writes them
};

const std::vector<UnitCase> kUnitCases = {
    {"Weekly", "W", "+20270115:W:2:3:20271231'"},
    {"Empty", "", "+20270115::2:3:20271231'"},
    {"TwoCharacters", "MW", "+20270115::2:3:20271231'"},
};

class SepaDauerauftragSetUp : public SepaDauerauftragTest, public testing::WithParamInterface<UnitCase> {};

TEST_P(SepaDauerauftragSetUp, GoesOutWithItsTransferAndDetails)
{
    AllowNationalAccounts();
    const UnitCase& c = GetParam();
    ASSERT_EQ(HBCIAddSepaDauerauftrag(&Job(), &fRef, S("1234567").Pascal(), kCountry, S(kBank).Pascal(),
                                      S("").Pascal(), S("Max Muster").Pascal(),
                                      S("DE89370400440532013000").Pascal(), S("COBADEFF").Pascal(),
                                      S("Erika Beispiel").Pascal(), 12.5, S("EUR").Pascal(), S("Miete").Pascal(),
                                      S("E2E-1").Pascal(), S("").Pascal(), Date(2027, 1, 15), Date(2027, 12, 31),
                                      S(c.unit).Pascal(), 2, 3),
              0);
    auto* order = dynamic_cast<CHBCISepaDauerauftragUeberweisung*>(Job().FindAuftragsSegment(&fRef, true, 1));
    ASSERT_NE(order, nullptr);
    ASSERT_EQ(order->GetAuftragsList().GetCount(), 1);
    order->Prepare();
    const std::string wire = WireOf(*order);
    EXPECT_EQ(wire.rfind("HKCDE:0:1+DE02120300000000202051:BYLADEM1001:1234567::280:" + std::string(kBank) +
                             "+urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.001.03+@",
                         0),
              0U)
        << wire;
    EXPECT_NE(wire.find("<Cdtr><Nm>Erika Beispiel</Nm>"), std::string::npos) << wire;
    EXPECT_EQ(wire.find("+@"), wire.rfind("+@")) << "one pain message: " << wire;
    EXPECT_EQ(wire.substr(wire.size() - std::string(c.details).size()), c.details);
}

INSTANTIATE_TEST_SUITE_P(Units, SepaDauerauftragSetUp, testing::ValuesIn(kUnitCases),
                         [](const testing::TestParamInfo<UnitCase>& info) { return std::string(info.param.name); });

TEST_F(SepaDauerauftragTest, EntriesRefuseAMissingJobOrBuffer)
{
    EXPECT_EQ(HBCIAddSepaDauerauftragBestand(nullptr, &fRef, S("1").Pascal(), kCountry, S(kBank).Pascal(),
                                             S("").Pascal(), S("").Pascal()),
              100);
    ASSERT_EQ(AddQuery(&fRef), 0);
    EXPECT_EQ(HBCIGetSepaDauerauftragBestand(&Job(), &fRef, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr),
              100);
}

// ---- which listed standing order means the same

// A listed standing order: its transfer as a pain.001.001.03 message.
struct ListedOrder {
    std::string id;
    std::string payee = "Erika Beispiel";
    std::string amount = "12.50";
    std::string purpose = "Miete";
    std::string iban = kOwnIBAN;
    std::string details = "20270115:M:1:15";

    std::string Wire() const
    {
        const std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Document "
            "xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.001.001.03\"><CstmrCdtTrfInitn><GrpHdr><MsgId>M1</MsgId>"
            "<CreDtTm>2026-12-01T10:00:00</CreDtTm><NbOfTxs>1</NbOfTxs><CtrlSum>" +
            amount +
            "</CtrlSum><InitgPty><Nm>Max Muster</Nm></InitgPty></GrpHdr><PmtInf><PmtInfId>P1</PmtInfId>"
            "<PmtMtd>TRF</PmtMtd><PmtTpInf><SvcLvl><Cd>SEPA</Cd></SvcLvl></PmtTpInf>"
            "<ReqdExctnDt>2027-01-15</ReqdExctnDt><Dbtr><Nm>Max Muster</Nm></Dbtr><DbtrAcct><Id><IBAN>" +
            iban +
            "</IBAN></Id></DbtrAcct><DbtrAgt><FinInstnId><BIC>BYLADEM1001</BIC></FinInstnId></DbtrAgt>"
            "<ChrgBr>SLEV</ChrgBr><CdtTrfTxInf><PmtId><EndToEndId>E2E-1</EndToEndId></PmtId><Amt><InstdAmt "
            "Ccy=\"EUR\">" +
            amount +
            "</InstdAmt></Amt><CdtrAgt><FinInstnId><BIC>COBADEFF</BIC></FinInstnId></CdtrAgt><Cdtr><Nm>" + payee +
            "</Nm></Cdtr><CdtrAcct><Id><IBAN>DE89370400440532013000</IBAN></Id></CdtrAcct><RmtInf><Ustrd>" +
            purpose + "</Ustrd></RmtInf></CdtTrfTxInf></PmtInf></CstmrCdtTrfInitn></Document>";
        return "HICDB:4:1:3+" + iban + ":BYLADEM1001+urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.001.03+@" +
               std::to_string(xml.size()) + "@" + xml + "+" + id + "+" + details + "'";
    }
};

ListedOrder WithId(std::string id)
{
    ListedOrder o;
    o.id = std::move(id);
    return o;
}
ListedOrder Changed(std::string id, std::string amount)
{
    ListedOrder o = WithId(std::move(id));
    o.amount = std::move(amount);
    return o;
}
ListedOrder OtherAccount(std::string id)
{
    ListedOrder o = WithId(std::move(id));
    o.iban = "DE89370400440532013000";
    return o;
}
ListedOrder SimilarPayee(std::string id)
{
    ListedOrder o = WithId(std::move(id));
    o.payee = "Erika-Beispiel";
    return o;
}

struct SameCase {
    const char* name;
    ListedOrder a;
    ListedOrder b;
    bool same;
    bool exact;
};

const std::vector<SameCase> kSameCases = {
    {"SameIdsSameData", WithId("A"), WithId("A"), true, true},
    {"SameIdsChangedAmount", WithId("A"), Changed("A", "99.00"), true, false},
    {"SameIdsOtherAccount", WithId("A"), OtherAccount("A"), true, false},
    {"OtherIdsSameData", WithId("A"), WithId("B"), false, false},
    {"OneIdMissingSameData", WithId(""), WithId("B"), true, true},
    {"NoIdsChangedAmount", WithId(""), Changed("", "99.00"), false, false},
    {"NoIdsSimilarPayee", WithId(""), SimilarPayee(""), true, false},
};

class SepaDauerauftragSame : public SepaDauerauftragTest, public testing::WithParamInterface<SameCase> {};

TEST_P(SepaDauerauftragSame, DecidesFromIdsAccountAndTransfers)
{
    const SameCase& c = GetParam();
    CRefCountingPtr_AC<CHBCISegment> a = orderstest::ReadAnswer(c.a.Wire());
    CRefCountingPtr_AC<CHBCISegment> b = orderstest::ReadAnswer(c.b.Wire());
    const auto* left = dynamic_cast<CHBCIAntwortBestandSepaDauerauftragUeberweisung*>(a.Get());
    const auto* right = dynamic_cast<CHBCIAntwortBestandSepaDauerauftragUeberweisung*>(b.Get());
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    ASSERT_EQ(left->GetAuftragsList().GetCount(), 1);
    bool exact = !c.exact;
    EXPECT_EQ(left->MeansSameSepaData(*right, exact), c.same);
    EXPECT_EQ(exact, c.exact);
}

INSTANTIATE_TEST_SUITE_P(Table, SepaDauerauftragSame, testing::ValuesIn(kSameCases),
                         [](const testing::TestParamInfo<SameCase>& info) { return std::string(info.param.name); });

// ---- deletions over the scripted kernel

class SepaDauerauftragDeletion : public SepaDauerauftragTest {
protected:
    void TearDown() override
    {
        fKernel.reset();
        SepaDauerauftragTest::TearDown();
    }

    CHBCIAuftragsJob& CreatedJob()
    {
        if (!fKernel)
            fKernel = std::make_unique<ScriptedDeletionKernel>();
        CRefCountingPtr_AC<CHBCIUser> user(new CHBCIUserAnonym(kCountry, CKreditinstitutsCode(kBank), 10));
        return fKernel->NewCreatedJob(user.Get());
    }

    void AddDeletion(CHBCIJob& job, const char* id)
    {
        ASSERT_EQ(HBCIAddSepaDauerauftragLoeschung(&job, &fRef, S("1234567").Pascal(), kCountry, S(kBank).Pascal(),
                                                   S("").Pascal(), S("Max Muster").Pascal(),
                                                   S("DE89370400440532013000").Pascal(), S("COBADEFF").Pascal(),
                                                   S("Erika Beispiel").Pascal(), 12.5, S("EUR").Pascal(),
                                                   S("Miete").Pascal(), S("E2E-1").Pascal(), S("").Pascal(),
                                                   Date(2027, 1, 15), 0, S("M").Pascal(), 1, 15, S(id).Pascal()),
                  0);
    }

    void WantOrderData(char flag)
    {
        AddBankSegment(std::string("HICDLS:5:1:3+1+1+0+0:360:N:") + flag + "'");
    }

    std::unique_ptr<ScriptedDeletionKernel> fKernel;
};

// The pain message as it stands in a written segment.
std::string PainOf(const std::string& wire)
{
    const std::size_t at = wire.find("+@");
    if (at == std::string::npos)
        return "";
    const std::size_t close = wire.find('@', at + 2);
    return wire.substr(close + 1, std::stoul(wire.substr(at + 2, close - at - 2)));
}

std::string PainOfListed(const ListedOrder& listed)
{
    return PainOf(listed.Wire());
}

TEST_F(SepaDauerauftragDeletion, TakesTheExactlyMatchingListedOrderAndSendsTheBanksPainAsItCame)
{
    // IBAN and BIC only, as the bank lists the account.
    AddBankSegment(Hispas('N'));
    AddDeletion(CreatedJob(), "");
    const ListedOrder similar = SimilarPayee("ID-SIMILAR");
    const ListedOrder exact = WithId("ID-EXACT");
    fKernel->answers["HKCDB"] = {Changed("ID-OTHER", "99.00").Wire(), similar.Wire(), exact.Wire()};

    EXPECT_EQ(RunDeletions(*fKernel, 0), 0);
    ASSERT_EQ(fKernel->queries.size(), 1U);
    EXPECT_NE(fKernel->queries[0].find("pain.001.001.03"), std::string::npos) << fKernel->queries[0];
    ASSERT_EQ(fKernel->sent.size(), 1U);
    const std::string& sent = fKernel->sent[0];
    EXPECT_NE(sent.find("+ID-EXACT+20270115:M:1:15"), std::string::npos) << sent;
    EXPECT_EQ(PainOf(sent), PainOfListed(exact));
}

TEST_F(SepaDauerauftragDeletion, WithoutAnExactOneTheFirstMatchingIsTaken)
{
    AllowNationalAccounts();
    AddDeletion(CreatedJob(), "");
    fKernel->answers["HKCDB"] = {SimilarPayee("ID-FIRST").Wire(), SimilarPayee("ID-SECOND").Wire()};

    EXPECT_EQ(RunDeletions(*fKernel, 0), 0);
    ASSERT_EQ(fKernel->sent.size(), 1U);
    EXPECT_NE(fKernel->sent[0].find("+ID-FIRST+"), std::string::npos) << fKernel->sent[0];
}

struct OrderDataCase {
    const char* name;
    char flag; // 0: the bank sends no HICDLS
    bool painSent;
};

class SepaDauerauftragOrderData : public SepaDauerauftragDeletion,
                                  public testing::WithParamInterface<OrderDataCase> {};

// A deletion that knows its id needs no query; whether it carries its own
// order data is the bank's HICDLS's word.
TEST_P(SepaDauerauftragOrderData, KnownIdSendsOrderDataOnlyWhenTheBankWantsThem)
{
    const OrderDataCase& c = GetParam();
    AllowNationalAccounts();
    if (c.flag != 0)
        WantOrderData(c.flag);
    AddDeletion(CreatedJob(), "ID-KNOWN");

    EXPECT_EQ(RunDeletions(*fKernel, 0), 0);
    EXPECT_TRUE(fKernel->queries.empty());
    ASSERT_EQ(fKernel->sent.size(), 1U);
    const std::string& sent = fKernel->sent[0];
    EXPECT_NE(sent.find("+ID-KNOWN+20270115:M:1:15"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("pain.001"), c.painSent ? sent.find("pain.001") : std::string::npos) << sent;
    if (c.painSent) {
        EXPECT_NE(PainOf(sent).find("<Cdtr><Nm>Erika Beispiel</Nm>"), std::string::npos) << sent;
    } else {
        EXPECT_EQ(sent.find("@"), std::string::npos) << sent;
    }
}

INSTANTIATE_TEST_SUITE_P(Banks, SepaDauerauftragOrderData,
                         testing::Values(OrderDataCase{"Wanted", 'J', true}, OrderDataCase{"NotWanted", 'N', false},
                                         OrderDataCase{"NotSaid", 0, true}),
                         [](const testing::TestParamInfo<OrderDataCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

// ---- layouts against the published syntax file (hbci-300.xml)

using namespace syntaxfiletest;

struct LayoutCase {
    const char* code;
    const char* parameterGroup; // DEGdef of a parameter segment's group
};

const std::vector<LayoutCase> kLayoutCases = {
    {"HKCDE", nullptr}, {"HICDE", nullptr},  {"HKCDB", nullptr}, {"HICDB", nullptr},
    {"HKCDL", nullptr}, {"HICDES", "ParDauerSEPANew"}, {"HICDBS", "ParDauerSEPAList"},
    {"HICDLS", "ParDauerSEPADel"},
};

class SepaDauerauftragLayout : public SepaDauerauftragTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(SepaDauerauftragLayout, AgreesWithThePublishedSyntax)
{
    const LayoutCase& c = GetParam();
    std::ifstream in(SyntaxFile(), std::ios::binary);
    if (!in)
        GTEST_SKIP() << "syntax file not found: " << SyntaxFile();
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string xml = buffer.str();
    const std::vector<SyntaxElement> syntax = SyntaxOf(xml, c.code, "1");
    ASSERT_FALSE(syntax.empty()) << c.code;
    CRefCountingPtr_AC<CHBCISegment> segment(CreateRegisteredSegment(c.code, 1, nullptr));
    ASSERT_NE(segment.Get(), nullptr);
    if (c.parameterGroup == nullptr) {
        ExpectLayout(*segment, 2, syntax);
        return;
    }
    // Maximum orders, signatures and security class, then the group.
    auto* parameter = dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(segment.Get());
    ASSERT_NE(parameter, nullptr);
    ASSERT_EQ(parameter->GetElementCount(), 5);
    ExpectLayout(parameter->GetParameter(), 1, SyntaxOf(xml, c.parameterGroup, ""));
}

INSTANTIATE_TEST_SUITE_P(Segments, SepaDauerauftragLayout, testing::ValuesIn(kLayoutCases),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.code); });

} // namespace

namespace {

// The stock query lists what the bank offers for its kind and, continued
// after 3040, carries the bank's continuation point.
TEST_F(SepaDauerauftragTest, StockQueryOffersTheFormatsAndCarriesTheContinuationPoint)
{
    AllowNationalAccounts();
    ASSERT_EQ(AddQuery(&fRef, "ID-7"), 0);
    CHBCIAuftragsSegment* query = Job().FindAuftragsSegment(&fRef, true, 1);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(WireOf(*query), "HKCDB:0:1+DE02120300000000202051:BYLADEM1001:1234567::280:" + std::string(kBank) +
                                  "+urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.003.03+urn?:iso?:std?:iso?:20022?:"
                                  "tech?:xsd?:pain.001.001.03" +
                                  // the 97 descriptors not sent keep their places before the order id
                                  std::string(98, '+') + "ID-7'");
    query->SetAufsetzPunkt(CStr255_AC("P-17"));
    const std::string continued = WireOf(*query);
    EXPECT_EQ(continued.substr(continued.size() - 12), "+ID-7++P-17'") << continued;
}

} // namespace

namespace {

// A listed standing order must hold exactly one transfer to be handed out.
TEST_F(SepaDauerauftragTest, AListedOrderWithTwoTransfersIsNoAnswer)
{
    std::string wire = WithId("ID-2").Wire();
    const std::string tx = wire.substr(wire.find("<CdtTrfTxInf>"),
                                       wire.find("</CdtTrfTxInf>") + 14 - wire.find("<CdtTrfTxInf>"));
    const std::size_t at = wire.find("</PmtInf>");
    wire.insert(at, tx);
    // The length in front of the message grows by the copied transaction.
    const std::size_t open = wire.find("+@") + 2;
    const std::size_t close = wire.find('@', open);
    const std::size_t length = std::stoul(wire.substr(open, close - open)) + tx.size();
    wire.replace(open, close - open, std::to_string(length));
    ASSERT_EQ(AddQuery(&fRef), 0);
    Answer(&fRef, {wire, WithId("ID-1").Wire()});
    const auto* both =
        dynamic_cast<const CHBCIAntwortBestandSepaDauerauftragUeberweisung*>(Job().FindAntwortForRefCon(&fRef, true, 1));
    ASSERT_NE(both, nullptr);
    ASSERT_EQ(both->GetAuftragsList().GetCount(), 2);
    EXPECT_EQ(ReadAnswer(&fRef, 1).result, kNoSuchAnswer);
    const Read second = ReadAnswer(&fRef, 2);
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(T(second.id), "ID-1");
}

} // namespace

namespace {

// The deletion command merges the stock queries of one job that ask the
// same: a credit-transfer and a direct-debit standing-order query share
// their layout but never merge, whatever their account.
struct MergeCase {
    const char* name;
    bool otherKind;
    const char* otherAccount;
    bool merges;
};

class SepaDauerauftragMerge : public SepaDauerauftragTest, public testing::WithParamInterface<MergeCase> {};

TEST_P(SepaDauerauftragMerge, OnlyQueriesOfOneKindForOneAccountMerge)
{
    const MergeCase& c = GetParam();
    CHBCIBestandAbfrageSepaDauerauftragUeberweisung query(1, nullptr);
    query.fEigenkonto.SetKontonummer(S("1234567").Pascal());
    std::unique_ptr<CHBCIBestandAbfrageSepaDauerauftragTransfer> other;
    if (c.otherKind) {
        other = std::make_unique<CHBCIBestandAbfrageSepaDauerauftragLastschrift>(1, nullptr);
    } else {
        other = std::make_unique<CHBCIBestandAbfrageSepaDauerauftragUeberweisung>(1, nullptr);
    }
    other->fEigenkonto.SetKontonummer(S(c.otherAccount).Pascal());
    EXPECT_EQ(query.IsSameAbfrage(*other), c.merges);
    EXPECT_EQ(other->IsSameAbfrage(query), c.merges);
}

INSTANTIATE_TEST_SUITE_P(Pairs, SepaDauerauftragMerge,
                         testing::Values(MergeCase{"SameKindSameAccount", false, "1234567", true},
                                         MergeCase{"SameKindOtherAccount", false, "7654321", false},
                                         MergeCase{"OtherKindSameAccount", true, "1234567", false}),
                         [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

} // namespace
