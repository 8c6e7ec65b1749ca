// The foreign transfer without report part (HKAOM) with its per-country
// limits, the EU standard transfer (HKESU) and the EuroSTP transfer
// (IHKSTP in HKSTP) through their entries, the target-country reader, and
// the recorded HIAOMS answers of ../shared/data/fints/ (read in place).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HBCISecByteBlockStream.h"
#include "OrdersTestTools.h"
#include "ParamNames.h"
#include "PaymentFileReader.h"
#include "UHBCIAuslandszahlungen.h"
#include "UHBCISegmentRegistration.h"
#include "SharedTestData.h"

using vodarur::DMYLong;

namespace ForeignTransfers_test {

using namespace orderstest;

namespace {

const std::filesystem::path kRecorded = std::filesystem::path(zentavo_test_paths::SharedDataDir()) / "fints";

// The first HIAOMS of a recorded message as its bytes; empty when absent.
std::string RecordedHIAOMS(const char* file)
{
    // Binary mode keeps the recorded bytes unchanged on platforms that translate line ends in text
    // mode.
    std::ifstream in(kRecorded / file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string message = buffer.str();
    // The colon belongs to the search text, so the match is a segment head and not some longer
    // code that begins with the same letters.
    const std::size_t start = message.find("HIAOMS:");
    if (start == std::string::npos)
        return "";
    const std::size_t end = message.find('\'', start);
    // The closing apostrophe is kept, since the segment reader is given a whole segment. A message
    // that breaks off before it counts as having no HIAOMS.
    return end == std::string::npos ? "" : message.substr(start, end - start + 1);
}

// Runs a text through the ordinary segment reader, so the tests get the same object a bank's
// answer would give. The start and end positions it reports are not needed here.
CRefCountingPtr_AC<CHBCISegment> ReadSegment(const std::string& text)
{
    HBCIReadStream stream(text.data(), static_cast<int32_t>(text.size()));
    int32_t start = 0;
    int32_t end = 0;
    return CRefCountingPtr_AC<CHBCISegment>(ReadNextSegment(stream, start, end, nullptr));
}

// A target-country parameter segment built as a bank would send it.
std::string HIAOMSText(int32_t version, const std::vector<std::string>& countries)
{
    // Version 2 has one more number before the group. With the countries "040;70" and "056;140" it
    // gives HIAOMS:5:2:3+1+1+1+J:040;70:056;140' while version 1 starts HIAOMS:5:1:3+1+1+J. Colons
    // separate the countries and semicolons the values inside one, so a country text must not
    // contain a colon.
    std::string text = "HIAOMS:5:" + std::to_string(version) + ":3+1+1+" + (version >= 2 ? "1+" : "") + "J";
    for (const std::string& country : countries)
        text += ":" + country;
    return text + "'";
}

// The usual course of a test is to add the bank's HIAOMS with ZielLaender, enter an order with
// AddAOM, fetch it with Last and collect its complaints with Errors.
class ForeignTest : public OrdersTest {
protected:
    // The bank's HIAOMS read from `text`, added to its parameters.
    CHBCIBPDAuslandsUeberweisungOhneMeldeteil& ZielLaender(const std::string& text)
    {
        // This pointer gives up its hold when the function returns, so the reference handed back
        // relies on the bank parameters keeping the segment.
        CRefCountingPtr_AC<CHBCISegment> segment = ReadSegment(text);
        auto* parameter = dynamic_cast<CHBCIBPDAuslandsUeberweisungOhneMeldeteil*>(segment.Get());
        EXPECT_NE(parameter, nullptr) << text;
        AddBankParameter(parameter);
        return *parameter;
    }

    // The defaults describe an order to country 40 that passes the checks used here, so a test
    // changes just the fields it is about. Country 40 is the one written 040 in the parameter
    // texts.
    struct AOM {
        int32_t payeeCountry = 40;
        std::string payeeBankCode;
        std::string payeeIBAN = "AT611904300234573201";
        int16_t charges = 2;
        double amount = 100.0;
        std::string currency = "EUR";
        std::string purpose = "Rechnung 1";
        std::string payee = "Franz Huber, Wien";
    };

    // Gives back the entry's own result, 0 when the order was taken. That says nothing about
    // validity: charges of 4 or a payee name that is too long are taken here and reported later by
    // IsValid.
    int32_t AddAOM(const AOM& a)
    {
        // Static, so the address given to the entry is still valid after this function has
        // returned.
        static int refCon = 0;
        return HBCIAddAuslandsUeberweisungOhneMeldeteil(
            &Job(), &refCon, S("1234567"), kCountry, S(kBank), S("Hans M\x9Fller, Berlin"), S(""), S("611904300"),
            a.payeeCountry, S(a.payeeBankCode), S(a.payee), S(""), S(a.payeeIBAN), S("Bank Austria"), a.charges,
            a.amount, S(a.currency), S(a.purpose));
    }

    template <class Order>
    Order& Last()
    {
        // Positions in the job start at 1, so the count itself is the position of the newest
        // order. The cast fails if the last entry added another kind of order.
        auto* order = dynamic_cast<Order*>(Job().GetAuftragsSegmentAt(Job().GetAuftragsSegmentCount()));
        EXPECT_NE(order, nullptr);
        return *order;
    }

    // Validates the segment and returns the code and parameter of each logged error in log order.
    std::vector<std::pair<int32_t, std::string>> Errors(CHBCISegment& segment)
    {
        // The log is shared by all segments, so what earlier checks left in it must go first.
        CHBCIElementErrorLog::Clear();
        const bool valid = segment.IsValid(true);
        std::vector<std::pair<int32_t, std::string>> errors;
        for (const HBCIElementErrorRecord& r : CHBCIElementErrorLog::Entries())
            errors.emplace_back(r.code, std::string(r.parameter.View()));
        // The verdict and the log must agree: a refused segment has to say why, and an accepted
        // one must leave no record.
        EXPECT_EQ(valid, errors.empty());
        return errors;
    }
};

// ---- HKAOM

struct AOMCase {
    const char* name;
    int16_t charges;
    double amount;
    const char* currency;
    // The complete expected log, as error code and parameter text; empty means the order is valid.
    std::vector<std::pair<int32_t, std::string>> errors;
};

// The limits come from the parameter segment in the test below: 5000 EUR and 6000 USD. An amount
// equal to the limit passes. 10000 EUR is above the first and reports "5000,", 7000 USD is held
// against the second and reports "6000,", and 10000 CHF matches neither currency, so no limit
// applies.
const std::vector<AOMCase> kAOMCases = {
    {"charges 2 within the limit", 2, 5000.0, "EUR", {}},
    {"charges 0", 0, 100.0, "EUR", {{9210, "1, 2, 3"}}},
    {"charges 4", 4, 100.0, "EUR", {{9210, "1, 2, 3"}}},
    {"above the euro limit", 1, 10000.0, "EUR", {{9212, "5000,"}}},
    {"above the second limit only", 3, 7000.0, "USD", {{9212, "6000,"}}},
    {"another currency passes", 1, 10000.0, "CHF", {}},
};

// The parameter is an index into the table, so a new row becomes a new test without further
// changes.
class ForeignAOMValidity : public ForeignTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(ForeignAOMValidity, ChargesRuleAndAmountLimits)
{
    const AOMCase& c = kAOMCases[GetParam()];
    // Country 040 carries both limits and is the payee's country; 056 stands beside it without
    // limits and must not influence the result.
    ZielLaender(HIAOMSText(2, {"040;70;70;70;140;5000,;EUR;6000,;USD", "056;140;140;140;140"}));
    AOM a;
    a.charges = c.charges;
    a.amount = c.amount;
    a.currency = c.currency;
    ASSERT_EQ(AddAOM(a), 0);
    EXPECT_EQ(Errors(Last<CHBCIAuslandsUeberweisungOhneMeldeteil>()), c.errors);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForeignAOMValidity, testing::Range<std::size_t>(0, kAOMCases.size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return paramnames::Indexed(info.param, kAOMCases[info.param].name);
                         });

// The four numbers after the country are the longest payee, payee bank, orderer and purpose, in
// that order. They differ for 040 so that a mix-up of the first three would show.
TEST_F(ForeignTest, TargetCountryLimitsTheTextBlocks)
{
    ZielLaender(HIAOMSText(2, {"040;70;60;50;140", "056;140;140;140;140"}));
    ASSERT_EQ(AddAOM(AOM{}), 0);
    auto& order = Last<CHBCIAuslandsUeberweisungOhneMeldeteil>();
    EXPECT_EQ(order.fEmpfaenger.GetMaxLength(), 70);
    EXPECT_EQ(order.fEmpfaengerBank.GetMaxLength(), 60);
    EXPECT_EQ(order.fAuftraggeber.GetMaxLength(), 50);
    EXPECT_EQ(order.fVerwendungszweck.GetMaxLength(), 140);
    AOM unknown;
    // Country 756 is not in the bank's list, so the payee field has 140 characters and not the 70
    // of country 040.
    unknown.payeeCountry = 756;
    ASSERT_EQ(AddAOM(unknown), 0);
    EXPECT_EQ(Last<CHBCIAuslandsUeberweisungOhneMeldeteil>().fEmpfaenger.GetMaxLength(), 140);
    AOM longName;
    // One character more than country 040 allows. The entry neither refuses nor shortens the name;
    // validation reports 9140 with the limit 70.
    longName.payee = std::string(71, 'x');
    ASSERT_EQ(AddAOM(longName), 0);
    EXPECT_EQ(Errors(Last<CHBCIAuslandsUeberweisungOhneMeldeteil>()), (std::vector<std::pair<int32_t, std::string>>{{9140, "70"}}));
}

TEST_F(ForeignTest, OrderTextsAsTheEntryStoresThem)
{
    AOM a;
    // Each carriage return becomes a blank, the one at the end too, so the stored text keeps a
    // trailing blank.
    a.purpose = "Zeile 1\rZeile 2\r";
    a.payeeBankCode = "19043";
    ASSERT_EQ(AddAOM(a), 0);
    auto& order = Last<CHBCIAuslandsUeberweisungOhneMeldeteil>();
    EXPECT_EQ(T(order.fVerwendungszweck.GetValue()), "Zeile 1 Zeile 2 ");
    // The orderer was entered with the single Mac OS Roman byte 9F, which the entry writes out as
    // two letters.
    EXPECT_EQ(T(order.fAuftraggeber.GetValue()), "Hans Mueller, Berlin");
    EXPECT_EQ(T(order.fEmpfaengerKonto.fKontonummer.GetValue()), "611904300");
    EXPECT_EQ(T(order.fEmpfaengerKonto.fKreditInstitut.fBankCode.GetValue()), "19043");
    EXPECT_EQ(order.fEmpfaengerKonto.fKreditInstitut.fCountryCode.GetValue(), 40);
    AOM noCountry;
    // Country 0 means none given: the element stays unset instead of holding a zero.
    noCountry.payeeCountry = 0;
    ASSERT_EQ(AddAOM(noCountry), 0);
    EXPECT_FALSE(Last<CHBCIAuslandsUeberweisungOhneMeldeteil>().fEmpfaengerKonto.fKreditInstitut.fCountryCode.IsAvailable());
}

// An IBAN and the payee account number the entry has to derive from it.
struct IBANCase {
    const char* iban;
    const char* account;
};

// The Maltese IBAN with 31 characters loses its country code and check digits, MT84, which leaves
// 27. The French one already has 27 and the German one 22, and both are stored whole. The IBAN
// field itself keeps the full text in all three cases.
const std::vector<IBANCase> kIBANCases = {
    {"MT84MALT011000012345MTLCAST001S", "MALT011000012345MTLCAST001S"}, // 31 characters
    {"DE89370400440532013000", "DE89370400440532013000"},
    {"FR1420041010050500013M02606", "FR1420041010050500013M02606"}, // 27
};

class ForeignAOMFromIBAN : public ForeignTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(ForeignAOMFromIBAN, AccountNumberBankNameAndCharges)
{
    const IBANCase& c = kIBANCases[GetParam()];
    static int refCon = 0;
    // This entry takes neither a payee bank name nor a charges rule, so the "Bank" and the 2
    // checked below are filled in by the entry itself.
    ASSERT_EQ(HBCIAddAuslandsUeberweisungOhneMeldeteilIBAN(&Job(), &refCon, S("1234567"), kCountry, S(kBank),
                                                           S("Hans"), S(""), S(""), S("Payee"), S(c.iban), 10.0,
                                                           S("EUR"), S("")),
              0);
    auto& order = Last<CHBCIAuslandsUeberweisungOhneMeldeteil>();
    EXPECT_EQ(T(order.fEmpfaengerKonto.fKontonummer.GetValue()), c.account);
    EXPECT_EQ(T(order.fEmpfaengerIBAN.GetValue()), c.iban);
    EXPECT_EQ(T(order.fEmpfaengerBank.GetValue()), "Bank");
    EXPECT_EQ(order.fEntgeltRegelung.GetValue(), 2);
    // Stored only when the country table knows the IBAN's country.
    const CHBCICountryCode& land = order.fEmpfaengerKonto.fKreditInstitut.fCountryCode;
    // Both sides are 0 when the country is unknown, so the check holds whichever countries the
    // table contains.
    EXPECT_EQ(land.IsAvailable() ? land.GetValue() : 0, GetLandNummer(S(std::string(c.iban, 2))));
}

INSTANTIATE_TEST_SUITE_P(Cases, ForeignAOMFromIBAN, testing::Range<std::size_t>(0, kIBANCases.size()));

TEST_F(ForeignTest, ReportRecordForAnAOMOrderIsRefused)
{
    static int refCon = 0;
    // Payee country, bank code and IBAN are left empty; the entry still takes the order, which the
    // report record below needs as its target.
    ASSERT_EQ(HBCIAddAuslandsUeberweisungOhneMeldeteil(&Job(), &refCon, S("1"), kCountry, S(kBank), S("A"), S(""),
                                                       S("2"), 0, S(""), S("B"), S(""), S(""), S("C"), 1, 1.0,
                                                       S("EUR"), S("")),
              0);
    // The same refCon address goes to both calls. An order without report part has no place for a
    // report record, so the entry must answer with an error code and not with 0.
    EXPECT_EQ(HBCIAddMeldesatzV(&Job(), &refCon, S(""), 0, S(""), S(""), 0, 0, 0, S(""), 0, S(""), S(""), 0, 0, 0,
                                0, S("")),
              -32511);
}

// ---- target countries

TEST_F(ForeignTest, TargetCountryRecords)
{
    ZielLaender(HIAOMSText(2, {"040;70;60;50;140;5000,;EUR;6000,5;USD", "056;140;140;140;140"}));
    std::vector<HBCIZiellandRecord> records(kHBCIMaxZiellaender);
    // Leftover data behind the two countries the bank sends. It must be 0 afterwards, so a caller
    // may reuse an array without clearing it.
    records[5].land = 77;
    // A value the reader cannot return for a good call, which shows that the count is really
    // written.
    int32_t count = -1;
    ASSERT_EQ(HBCIGetAuslandsUeberweisungZiellaender(300, kCountry, S(kBank), &count, records.data()), 0);
    ASSERT_EQ(count, 2);
    const HBCIZiellandRecord& at = records[0];
    EXPECT_EQ(at.land, 40);
    EXPECT_EQ(at.maxEmpfaenger, 70);
    EXPECT_EQ(at.maxEmpfaengerBank, 60);
    EXPECT_EQ(at.maxAuftraggeber, 50);
    EXPECT_EQ(at.maxVerwendungszweck, 140);
    // The record is packed: its doubles are copied before they are compared.
    const double limit1 = at.limit1;
    const double limit2 = at.limit2;
    const double noLimit = records[1].limit1;
    EXPECT_DOUBLE_EQ(limit1, 5000.0);
    // Four bytes are compared, so the terminating zero is checked as well. The explicit length is
    // needed because a plain string literal would end at that zero.
    EXPECT_EQ(std::string(at.waehrung1, 4), std::string("EUR\0", 4));
    // The bank writes 6000,5 with a decimal comma.
    EXPECT_DOUBLE_EQ(limit2, 6000.5);
    EXPECT_EQ(std::string(at.waehrung2, 4), std::string("USD\0", 4));
    EXPECT_EQ(records[1].land, 56);
    // A country without limits yields amounts of 0 and currencies of zero bytes, so a caller must
    // read 0 as no limit and not as a limit of nothing.
    EXPECT_EQ(noLimit, 0.0);
    EXPECT_EQ(std::string(records[1].waehrung1, 4), std::string(4, '\0'));
    EXPECT_EQ(records[5].land, 0);
}

// The reader is not told how large the array is, so its own cut is what bounds the writing when a
// bank lists more countries.
TEST_F(ForeignTest, TargetCountriesAreCutAt99)
{
    std::vector<std::string> countries;
    for (int i = 1; i <= 120; ++i)
        countries.push_back(std::to_string(100 + i) + ";1;2;3;4");
    ZielLaender(HIAOMSText(2, countries));
    std::vector<HBCIZiellandRecord> records(kHBCIMaxZiellaender);
    int32_t count = 0;
    ASSERT_EQ(HBCIGetAuslandsUeberweisungZiellaender(300, kCountry, S(kBank), &count, records.data()), 0);
    EXPECT_EQ(count, 99);
    // The countries are numbered 101 to 220 in the order sent. The 99th is 199, so the first ones
    // are kept and the tail is dropped.
    EXPECT_EQ(records[98].land, 199);
}

// A bank that sent no HIAOMS is not an error: the call returns 0 with a count of 0, and old
// contents of the array are cleared. A missing count pointer, however, is refused with 100.
TEST_F(ForeignTest, NoTargetCountriesWithoutParameters)
{
    std::vector<HBCIZiellandRecord> records(kHBCIMaxZiellaender);
    records[0].land = 5;
    int32_t count = 7;
    EXPECT_EQ(HBCIGetAuslandsUeberweisungZiellaender(300, kCountry, S(kBank), &count, records.data()), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(records[0].land, 0);
    EXPECT_EQ(HBCIGetAuslandsUeberweisungZiellaender(300, kCountry, S(kBank), nullptr, records.data()), 100);
}

// What a recorded answer must yield: the number of countries, and the values of one of them, which
// is looked up by its number and not by its position.
struct RecordedAOMCase {
    const char* file;
    int32_t countries;
    int32_t firstLand;
    int16_t maxEmpfaenger;
    double limit;
    double secondLimit;
};

const std::vector<RecordedAOMCase> kRecordedAOMCases = {
    {"hbci4java-akfbank-01-response.txt", 32, 756, 24, 15000.0, 0.0},
    {"hbci4java-spk-muldental-01-response.txt", 36, 40, 140, 50000.0, 0.0},
};

class ForeignRecordedAOM : public ForeignTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(ForeignRecordedAOM, TargetCountriesAsTheBankSentThem)
{
    const RecordedAOMCase& c = kRecordedAOMCases[GetParam()];
    // Has to come before the file is read: a missing file gives an empty text, which would fail
    // the assertion below instead of skipping the test.
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA(kRecorded / c.file);
    const std::string text = RecordedHIAOMS(c.file);
    ASSERT_FALSE(text.empty());
    // Cleared before the segment is read, so complaints from reading would be counted along with
    // those of the validation.
    CHBCIElementErrorLog::Clear();
    CHBCIBPDAuslandsUeberweisungOhneMeldeteil& parameter = ZielLaender(text);
    EXPECT_TRUE(parameter.IsValid(true)) << text;
    EXPECT_EQ(CHBCIElementErrorLog::Count(), 0u);
    EXPECT_EQ(parameter.fZiellaender.GetCount(), c.countries);
    const CHBCIBPDZielLandElement* first = parameter.FindZielLand(c.firstLand);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->fMaxEmpfaenger.GetValue(), c.maxEmpfaenger);
    EXPECT_DOUBLE_EQ(first->fLimit1.fWert.GetValue(), c.limit);
    EXPECT_EQ(T(first->fLimit1.fWaehrung.GetValue()), "EUR");
    // An order above the bank's limit to that country is refused.
    AOM a;
    a.payeeCountry = c.firstLand;
    // One unit above the limit in the default currency EUR, for example 15001 against 15000.
    // Exactly one error is expected, so the other default fields must fit that bank's lengths as
    // well.
    a.amount = c.limit + 1;
    ASSERT_EQ(AddAOM(a), 0);
    EXPECT_EQ(Errors(Last<CHBCIAuslandsUeberweisungOhneMeldeteil>()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Banks, ForeignRecordedAOM, testing::Range<std::size_t>(0, kRecordedAOMCases.size()));

// ---- HKESU

TEST_F(ForeignTest, EuroStandardTransfer)
{
    static int refCon = 0;
    // The literal is split after A7 because a hex escape takes in all hex digits that follow, and
    // the e of the next letters is one.
    ASSERT_EQ(HBCIAddEuroStandardUeberweisung(&Job(), &refCon, S("DE89370400440532013000"),
                                              S("Gr\x9A\xA7" "enwahn und S\x9Ehne Handelsgesellschaft"),
                                              S("AT611904300234573201"), S("BKAUATWW"), S("Franz"), 12.5, S("EUR"),
                                              S("Zeile eins\rZeile zwei\rZeile drei")),
              0);
    auto& order = Last<CHBCIEuroStandardUeberweisung>();
    // Umlaut and sharp s are written out first and the name is cut to 27 characters afterwards, so
    // the longer spelling uses up room. Byte 9E is left as it is.
    EXPECT_EQ(T(order.fAuftraggeberName.GetValue()), "Groessenwahn und S\x9Ehne Hand");
    // Carriage returns separate the purpose lines and two are kept; the third is dropped without
    // an error. At counts from 1, so At(2) is the last line left.
    ASSERT_EQ(order.fVerwendungszweck.GetCount(), 2);
    EXPECT_EQ(T(order.fVerwendungszweck.At(2)->GetValue()), "Zeile zwei");
    TempHBCISecByteBlockStream stream(512, 512);
    int32_t lastData = 0;
    order.Write(stream, lastData);
    // The buffer has no terminating zero, so the length is taken from the stream position.
    const std::string wire(reinterpret_cast<const char*>(stream.GetBuffer()), static_cast<std::size_t>(stream.GetPosition()));
    EXPECT_NE(wire.find("+DE89370400440532013000+Groessenwahn und S"), std::string::npos) << wire;
    // The apostrophe right after the second line shows that nothing of the third reached the wire.
    EXPECT_NE(wire.find("+12,5:EUR+Zeile eins+Zeile zwei'"), std::string::npos) << wire;
}

// ---- EuroSTP

TEST_F(ForeignTest, EuroSTPTransferGoesIntoHKSTP)
{
    // The version given here, 3, is the one the collecting segment must take on below.
    AddParameter<CHBCIBPDEuroSTPSammlerUeberweisung>(3);
    static int refCon = 0;
    ASSERT_EQ(HBCIAddEuroSTPUeberweisung(&Job(), &refCon, S("1234567"), kCountry, S(kBank), S("Hans"), S(""), S(""),
                                         S(""), S(""), S(""), S("at611904300234573201"), S("BKAUATWW"), S("Franz"),
                                         S(""), S(""), S(""), S(""), S(""), 10.0, S("EUR"), S("Zweck"),
                                         DMYLong(int16_t(2024), uint8_t(5), uint8_t(2))),
              0);
    auto& item = Last<CHBCIEuroSTPSammelUeberweisung>();
    EXPECT_EQ(T(item.GetGeschaeftsvorfallKennung()), "HKSTP");
    // The country is the first two letters of the IBAN exactly as entered, so lower case stays
    // lower case.
    EXPECT_EQ(T(item.fEmpfaengerLand.GetValue()), "at");
    EXPECT_EQ(item.fZahlungsart.GetValue(), 13);
    CHBCIAuftragsJob::CollectorList collectors;
    Job().CollectAuftragsSegmente(collectors);
    // The transfer itself is an item; the segment that is sent is a collector built from the job.
    // The loop searches all collectors and their segments, which are counted from 1.
    CHBCIDTAZVSammlerAuftrag* sammler = nullptr;
    for (const auto& collector : collectors)
        for (int32_t i = 1; i <= collector->GetSegmente().GetCount(); ++i)
            if (auto* s = dynamic_cast<CHBCIEuroSTPSammlerUeberweisung*>(collector->GetSegmente().At(i)))
                sammler = s;
    ASSERT_NE(sammler, nullptr);
    EXPECT_EQ(sammler->GetSegmentVersion(), 3);
    // The payment file is prepared from the items by this call, so it has to come before the data
    // block is read.
    sammler->PrepareOnce();
    const HBCISecByteBlock* block = sammler->fDaten.GetBlock();
    ASSERT_NE(block, nullptr);
    const std::string file(reinterpret_cast<const char*>(block->data()), block->size());
    // An independent reader parses the file. Its last line must show the 10 entered as amount and
    // the single order.
    EXPECT_EQ(RunPaymentFileReader("dtazv_reader.py", file).back(), "Z 10 1");
}

TEST_F(ForeignTest, EUTransferTakesTheCountryFromTheIBAN)
{
    // The EU transfer is collected as an ordinary DTAZV order, so it needs that parameter and not
    // the EuroSTP one.
    AddParameter<CHBCIBPDDTAZVSammlerUeberweisung>(9);
    static int refCon = 0;
    ASSERT_EQ(HBCIAddEUUeberweisung(&Job(), &refCon, S("1234567"), kCountry, S(kBank), S("Hans"), S(""), S(""), S(""),
                                    S(""), S(""), S(""), S("AT611904300234573201"), S("BKAUATWW"), S("Franz"), S(""),
                                    S(""), S(""), S(""), S(""), 10.0, S("EUR"), S(""), DMYLong()),
              0);
    auto& item = Last<CHBCIDTAZVSammelUeberweisung>();
    EXPECT_EQ(T(item.fEmpfaengerLand.GetValue()), "AT");
    // No country and no execution date are passed; the country is read from the IBAN, and the
    // order is still valid without a date.
    EXPECT_EQ(T(item.fKontoWaehrung.GetValue()), "EUR");
    EXPECT_EQ(item.fZahlungsart.GetValue(), 13);
    EXPECT_TRUE(Errors(item).empty());
}

} // namespace

}  // namespace ForeignTransfers_test
