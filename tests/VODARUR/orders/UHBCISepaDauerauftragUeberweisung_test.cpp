// SEPA standing orders of credit transfers: the standing orders a bank
// listed (../shared/data/fints/, read in place; the expected values are
// taken from the recorded text itself), the bank parameters as banks sent
// them, the set-up message and the stock query. What both kinds of standing
// order share is tested for both in SepaDauerauftragBothKinds_test.cpp.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "SepaDauerauftragTestTools.h"

namespace UHBCISepaDauerauftragUeberweisung_test {

using namespace orderstest;
using namespace sepaorderstest;
using sepadauerauftragtest::ReadRecordedFile;
using sepadauerauftragtest::RecordedSegments;

namespace {

// Checks the calls for SEPA standing orders of transfers from both ends: what a bank's answer
// yields when read back, and which wire text a new order or stock query produces. Reading tests
// add a query under the address of fRef, feed recorded segments to it, and fetch the results by
// index with that same address. Expected values come from the raw recorded text through regular
// expressions, so the library's parser is not compared with itself. Tests whose recordings are
// absent skip. Writing tests look the added segment up by the same address and compare its text.
constexpr const char* kOlb = "hbci4java-olb-01-response.txt";
constexpr const char* kDeutscheBank = "hbci4java-deutschebank-02-response.txt";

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

// Each search overwrites m, whose sub-matches point into segment, so every value is copied out
// before the next search. A pattern that finds nothing leaves an empty string in its field.
Listed ListedIn(const std::string& segment)
{
    std::smatch m;
    Listed l{};
    // The part up to the closing bracket steps over attributes such as the currency, so only the
    // number is captured.
    std::regex_search(segment, m, std::regex("InstdAmt[^>]*>([0-9.]+)<"));
    l.amount = m[1];
    // Cdtr directly before Nm keeps the debtor's name from matching.
    std::regex_search(segment, m, std::regex("<Cdtr><Nm>([^<]*)<"));
    l.payee = m[1];
    std::regex_search(segment, m, std::regex("<Ustrd>([^<]*)<"));
    l.purpose = m[1];
    // The details follow the pain message: order id, then first date, unit, interval, day and an
    // optional last date. From "Document>+A1+20270115:M:1:15+" come id A1, first 20270115, unit M,
    // interval 1, day 15 and an empty last date. The closing plus is required, so the details must
    // not be the last element of the segment.
    std::regex_search(segment, m, std::regex("Document>\\+([^+]*)\\+([0-9]*):([MW]):([0-9]*):([0-9]*):?([0-9]*)\\+"));
    l.id = m[1];
    l.first = m[2];
    l.unit = m[3].str()[0];
    // std::stoi throws on an empty text, so a segment without readable details ends the test here
    // instead of comparing zeros.
    l.interval = std::stoi(m[4]);
    l.day = std::stoi(m[5]);
    l.last = m[6];
    return l;
}

// An empty text becomes 0, the value expected for a standing order without a last date. "20270115"
// is cut into 2027, 01 and 15; stoi reads decimal, so leading zeros do no harm.
int32_t Packed(const std::string& yyyymmdd)
{
    if (yyyymmdd.empty())
        return 0;
    return Date(std::stoi(yyyymmdd.substr(0, 4)), std::stoi(yyyymmdd.substr(4, 2)), std::stoi(yyyymmdd.substr(6, 2)));
}

// Byte 0 holds the length and the text starts at byte 1, so the length decides where it ends, not
// a terminator.
std::string T(const unsigned char* shortString)
{
    return std::string(reinterpret_cast<const char*>(shortString + 1), shortString[0]);
}

class SepaDauerauftragTest : public sepadauerauftragtest::WithGivenAnswers<SepaOrderTest<&SepaDauerauftragKernelRegistrations>> {
protected:
    // Lets the national account data go out behind IBAN and BIC, which the expected wire texts
    // below contain. The tests call it before they add an order.
    void AllowNationalAccounts() { AddBankSegment(Hispas('J')); }

    // ref is the key of the query: Answer and ReadAnswer must get the same pointer to reach it.
    // The result is 0 when the query was added.
    int32_t AddQuery(void* ref, const char* orderId = "")
    {
        return HBCIAddSepaDauerauftragBestand(&Job(), ref, S("1234567").Pascal(), kCountry, S(kBank).Pascal(),
                                              S("").Pascal(), S(orderId).Pascal());
    }


    // One set of output variables for the reading call. Each text buffer has room for a length
    // byte and 255 characters, and zeroed memory reads as an empty string through T.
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

    // index counts from 1. Check result before using the other fields.
    Read ReadAnswer(void* ref, int32_t index)
    {
        Read r;
        r.result = HBCIGetSepaDauerauftragBestand(&Job(), ref, index, &r.konto, r.ownName, r.iban, r.bic, r.name,
                                                  &r.amount, r.currency, r.purpose, r.endToEnd, r.purposeCode,
                                                  &r.date, &r.first, &r.last, r.unit, &r.interval, &r.day, r.id);
        return r;
    }

    // Only its address matters, as the key under which the job finds the order; the value is not
    // used.
    int fRef = 0;
};

// ---- the standing orders a bank listed

TEST_F(SepaDauerauftragTest, SixListedStandingOrdersReadWithTheAnswersAccount)
{
    const std::vector<std::string> listed = RecordedSegments(kOlb, "HICDB", 1);
    if (listed.empty())
        GTEST_SKIP() << "recorded standing-order list not found: " << RecordedFile(kOlb);
    // Must stop the test on a mismatch, because the index past the end checked after the loop
    // relies on exactly six orders.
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
        // Without a last date in the recorded text both sides are 0.
        EXPECT_EQ(r.last, Packed(expected.last));
        EXPECT_EQ(T(r.unit), std::string(1, expected.unit));
        EXPECT_EQ(r.interval, expected.interval);
        EXPECT_EQ(r.day, expected.day);
        // The account of the answer, not the one inside the pain message.
        EXPECT_EQ(T(r.konto.iban), "DE1928020050XXXXXXXXXX");
        EXPECT_EQ(T(r.konto.bic), "OLBODEH2XXX");
    }
    // Six orders take the indexes 1 to 6, so 7 is the first without an answer.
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
    // Holds the reference to the new object, while the plain pointer stays in use for the members
    // of its own class.
    CRefCountingPtr_AC<CHBCISegment> held(answer);
    HBCIReadStream stream(listed[0].data(), static_cast<int32_t>(listed[0].size()));
    answer->Read(stream);
    EXPECT_EQ(answer->GetAuftragsList().GetCount(), 0);
    EXPECT_EQ(ReadAnswer(&fRef, 1).result, kNoSuchAnswer);
}

// ---- the bank's parameters as banks sent them

struct ParameterCase {
    const char* name;
    const char* file;
    const char* head; // "CODE:number:version"
    int32_t minLead;  // -1: none
    int32_t maxLead;
    // Set-up rows need real texts here and in weekdays, even if empty, because the test compares
    // both with a std::string; null is only for the other kinds.
    const char* months; // null: no intervals
    const char* weekdays;
    // 'J' expects the deletion to require order data, 'N' expects that it does not.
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

// The class the segment was read into selects the checks: set-up, deletion or, as the remaining
// case, stock query.
TEST_P(SepaDauerauftragParameters, ReadAsTheBankSentThem)
{
    const ParameterCase& c = GetParam();
    const std::string text = ReadRecordedFile(c.file);
    // The added colon closes the version number, so "HICDES:12:1" cannot match a segment whose
    // version merely begins with 1.
    const std::size_t start = text.find(std::string(c.head) + ":");
    if (start == std::string::npos)
        GTEST_SKIP() << "recorded parameters not found: " << RecordedFile(c.file);
    // The closing quote belongs to the segment, hence the + 1: a start at 100 and a quote at 150
    // give 51 characters.
    const std::string segment = text.substr(start, text.find('\'', start) - start + 1);
    // The namespace must be written out, since the fixture's own ReadAnswer would otherwise hide
    // this function.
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
        // A segment of any other class also arrives here and fails on the null pointer.
        auto* stock = dynamic_cast<CHBCIBPDBestandAbfrageSepaDauerauftragUeberweisung*>(read.Get());
        ASSERT_NE(stock, nullptr);
        EXPECT_EQ(stock->fFlag.GetValue(), 'N');
    }
}

// The names become part of the test names, so they must be unique and consist of letters, digits
// or underscores.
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

// Only a one-character unit is written. An empty or longer one leaves its place blank between the
// colons, and the order is still accepted with result 0.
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
    // Has to come before the wire text is taken, as the checks below expect the finished pain
    // message in it.
    order->Prepare();
    const std::string wire = WireOf(*order);
    // rfind with position 0 tests only the beginning. The question marks escape the colons of the
    // URN, which would otherwise separate data elements, and "+@" opens the binary pain message.
    EXPECT_EQ(wire.rfind("HKCDE:0:1+DE02120300000000202051:BYLADEM1001:1234567::280:" + std::string(kBank) +
                             "+urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.001.03+@",
                         0),
              0U)
        << wire;
    EXPECT_NE(wire.find("<Cdtr><Nm>Erika Beispiel</Nm>"), std::string::npos) << wire;
    // First and last occurrence coincide only if there is no second one; that there is one at all
    // follows from the check of the beginning.
    EXPECT_EQ(wire.find("+@"), wire.rfind("+@")) << "one pain message: " << wire;
    // Compares the end only, because the pain message before it varies. For the unit W these are
    // the last 25 characters.
    EXPECT_EQ(wire.substr(wire.size() - std::string(c.details).size()), c.details);
}

INSTANTIATE_TEST_SUITE_P(Units, SepaDauerauftragSetUp, testing::ValuesIn(kUnitCases),
                         [](const testing::TestParamInfo<UnitCase>& info) { return std::string(info.param.name); });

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
    // Two descriptors are sent and 97 places stay empty. Each empty place takes one plus and the
    // order id another, which makes 98.
    EXPECT_EQ(WireOf(*query), "HKCDB:0:1+DE02120300000000202051:BYLADEM1001:1234567::280:" + std::string(kBank) +
                                  "+urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.003.03+urn?:iso?:std?:iso?:20022?:"
                                  "tech?:xsd?:pain.001.001.03" +
                                  // the 97 descriptors not sent keep their places before the order id
                                  std::string(98, '+') + "ID-7'");
    query->SetAufsetzPunkt(CStr255_AC("P-17"));
    // The segment is written anew, so a continuation point set after the first writing appears in
    // this text.
    const std::string continued = WireOf(*query);
    // The 12 characters are the order id, one empty element, the continuation point and the
    // closing quote.
    EXPECT_EQ(continued.substr(continued.size() - 12), "+ID-7++P-17'") << continued;
}

} // namespace

}  // namespace UHBCISepaDauerauftragUeberweisung_test
