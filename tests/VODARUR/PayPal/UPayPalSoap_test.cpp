// The SOAP form of the PayPal requests and answers: the schema's code lists
// and facets, the amount parser against Python's decimal, the requests as
// the loopback service receives them (read there with xml.etree), and the
// replies the service builds with xml.etree from the schema's names, read
// into return messages and the balance record.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "HBCIUmsatzRecords.h"
#include "PayPalServiceTestSupport.h"
#include "UPayPalGetBalance.h"
#include "UPayPalTransactionSearch.h"
#include "UHBCIRueckMeldungen.h"

namespace UPayPalSoap_test {

namespace {

using paypaltest::Credentials;
using paypaltest::FindSegment;
using paypaltest::ReturnMessagesOf;
using paypaltest::Rueckmeldung;
using paypaltest::Text;
namespace fs = std::filesystem;

constexpr const char* kEnv = "{http://schemas.xmlsoap.org/soap/envelope/}";
constexpr const char* kApi = "{urn:ebay:api:PayPalAPI}";
constexpr const char* kEbl = "{urn:ebay:apis:eBLBaseComponents}";

std::string RunPython(const std::string& program, const std::string& input)
{
    testfiles::TempFolder folder;
    const std::string in = folder.File("in.json");
    const std::string out = folder.File("out.json");
    std::ofstream(in) << input;
    const std::string command = "/usr/bin/python3 -c '" + program + "' < " + in + " > " + out;
    if (std::system(command.c_str()) != 0)
        return {};
    return loopback::ReadWholeFile(out);
}

// ---------------------------------------------------------------------------
// The schema classes and the amount parser.

TEST(PayPalSchema, TheCurrencyListHasItsCodesOnceWithCustomCodeLast)
{
    const auto codes = PayPalEBLBaseComponents::PayPalCurrencyCodes();
    ASSERT_EQ(codes.size(), 175u);
    EXPECT_STREQ(codes.back(), "CustomCode");
    std::set<std::string> seen;
    for (const char* code : codes) {
        EXPECT_TRUE(seen.insert(code).second) << code;
        if (std::string(code) != "CustomCode")
            EXPECT_EQ(std::string(code).size(), 3u) << code;
    }
    for (const char* code : {"EUR", "USD", "GBP", "CHF", "AFA", "ZWD"})
        EXPECT_EQ(seen.count(code), 1u) << code;
}

TEST(PayPalSchema, CodeListsAndNameLengthsValidateThePresentValue)
{
    using namespace PayPalEBLBaseComponents;
    const struct {
        const char* name;
        CXMLValue* element;
        const char* value;
        bool valid;
    } rows[] = {
        {"Ack PartialSuccess", new CPayPalAckCodeType("Ack"), "PartialSuccess", true},
        {"Ack Warning", new CPayPalAckCodeType("Ack"), "Warning", true},
        {"Ack in lower case", new CPayPalAckCodeType("Ack"), "success", false},
        {"currency EUR", new CPayPalCurrencyCodeType("CurrencyCode"), "EUR", true},
        {"currency CustomCode", new CPayPalCurrencyCodeType("CurrencyCode"), "CustomCode", true},
        {"a later currency", new CPayPalCurrencyCodeType("CurrencyCode"), "ZWL", false},
        {"class BalanceAffecting", new CPayPalPaymentTransactionClassCodeType("C"), "BalanceAffecting", true},
        {"class unknown", new CPayPalPaymentTransactionClassCodeType("C"), "Everything", false},
        {"severity", new CPayPalSeverityCodeType("S"), "Error", true},
        {"status", new CPayPalPaymentTransactionStatusCodeType("S"), "Reversed", true},
        {"detail level", new CPayPalDetailLevelCodeType("D"), "ReturnAll", true},
        {"name of 25", new CPayPalNameType("FirstName"), "ABCDEFGHIJKLMNOPQRSTUVWXY", true},
        {"short name", new CPayPalNameType("FirstName"), "Ann", true},
        {"name of 26", new CPayPalNameType("FirstName"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ", false},
        {"salutation of 21", new CPayPalSalutationType("Salutation"), "ABCDEFGHIJKLMNOPQRSTU", false},
        {"suffix of 12", new CPayPalSuffixType("Suffix"), "ABCDEFGHIJKL", true},
        {"suffix of 13", new CPayPalSuffixType("Suffix"), "ABCDEFGHIJKLM", false},
    };
    for (const auto& row : rows) {
        std::unique_ptr<CXMLValue> element(row.element);
        std::string absent;
        element->SetOptional(true);
        EXPECT_TRUE(element->Validate(absent)) << row.name << ": an absent optional value is valid";
        element->SetValueCString(row.value);
        std::string text;
        EXPECT_EQ(element->Validate(text), row.valid) << row.name;
        EXPECT_EQ(text.empty(), row.valid) << row.name << ": " << text;
        if (!row.valid)
            EXPECT_NE(text.find(row.value), std::string::npos) << row.name << ": " << text;
    }
}

TEST(PayPalSchema, AnAmountIsValidOnlyWithACurrencyOfTheList)
{
    PayPalCoreComponentTypes::CPayPalBasicAmountType amount("GrossAmount");
    amount.SetValueCString("1.00");
    std::string text;
    EXPECT_FALSE(amount.Validate(text)) << "the currency is mandatory";
    for (const auto& [currency, valid] : std::vector<std::pair<const char*, bool>>{
             {"EUR", true}, {"CustomCode", true}, {"XTS", false}, {"eur", false}}) {
        amount.GetCurrencyID()->SetValueCString(currency);
        text.clear();
        EXPECT_EQ(amount.Validate(text), valid) << currency << ": " << text;
    }
}

TEST(PayPalSchema, APaymentResultWithoutPayerIsInvalid)
{
    PayPalEBLBaseComponents::CPayPalPaymentTransactions result;
    result.GetTimestamp()->SetValueCString("2026-01-05T10:00:00Z");
    for (CXMLValue* text : std::initializer_list<CXMLValue*>{result.GetTimezone(), result.GetType(),
                                                             result.GetPayerDisplayName(), result.GetTransactionID(),
                                                             result.GetStatus()})
        text->SetValueCString("x");
    for (auto* amount : {result.GetGrossAmount(), result.GetFeeAmount(), result.GetNetAmount()}) {
        amount->SetValueCString("1.00");
        amount->GetCurrencyID()->SetValueCString("EUR");
    }
    std::string text;
    EXPECT_FALSE(result.Validate(text));
    EXPECT_NE(text.find("Payer"), std::string::npos) << text;
    result.GetPayer()->SetValueCString("someone@example.org");
    text.clear();
    EXPECT_TRUE(result.Validate(text)) << text;
}

// The values the parser takes are those Python's decimal reads the same
// (after the thousands separators are gone); the others it refuses.
TEST(PayPalSchema, ParseAmountReadsWhatPythonsDecimalReads)
{
    const struct {
        const char* value;
        const char* currency;
        bool parses;
    } rows[] = {
        {"1,234.56", "EUR", true},   {"-0.50", "USD", true},        {"0", "EUR", true},
        {"1,000,000.01", "JPY", true}, {"+7.5", "GBP", true},       {".25", "EUR", true},
        {"abc", "EUR", false},       {"", "EUR", false},            {"1.2.3", "EUR", false},
        {"1e5", "EUR", false},       {"12.00", "CustomCode", false}, {"NaN", "EUR", false},
    };
    nlohmann::json values = nlohmann::json::array();
    for (const auto& row : rows)
        values.push_back(row.value);
    const std::string decoded = RunPython("import json, sys\n"
                                          "from decimal import Decimal, InvalidOperation\n"
                                          "def read(v):\n"
                                          "    try:\n"
                                          "        d = Decimal(v.replace(\",\", \"\"))\n"
                                          "        return float(d) if d.is_finite() else None\n"
                                          "    except InvalidOperation:\n"
                                          "        return None\n"
                                          "print(json.dumps([read(v) for v in json.load(sys.stdin)]))",
                                          values.dump());
    ASSERT_FALSE(decoded.empty());
    const nlohmann::json python = nlohmann::json::parse(decoded, nullptr, false);
    ASSERT_TRUE(python.is_array());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        double amount = -99;
        std::string currency = "old";
        EXPECT_EQ(CPayPalSoapAntwortSegment::ParseAmount(row.value, row.currency, amount, currency), row.parses)
            << row.value;
        if (std::string(row.currency) == "CustomCode") {
            EXPECT_EQ(currency, "old") << row.value;
            EXPECT_EQ(amount, -99) << row.value;
            continue;
        }
        EXPECT_EQ(currency, row.currency) << row.value;
        if (row.parses) {
            ASSERT_TRUE(python[i].is_number()) << row.value;
            EXPECT_DOUBLE_EQ(amount, python[i].get<double>()) << row.value;
        } else {
            EXPECT_EQ(amount, -99) << row.value;
        }
    }
}

// ---------------------------------------------------------------------------
// Requests and replies through the loopback service.

std::vector<Rueckmeldung> OwnReturnMessages(const CHBCINachricht* message)
{
    std::vector<Rueckmeldung> all;
    for (int32_t i = 1; message != nullptr && i <= message->GetOwnHIRMSCount(); ++i)
        for (const Rueckmeldung& rm : ReturnMessagesOf(*message->GetOwnHIRMSAt(i)))
            all.push_back(rm);
    return all;
}

std::vector<Rueckmeldung> HIRMSOf(CHBCIJob& job, int32_t index)
{
    CHBCINachricht* message = job.GetNachrichtAt(index);
    CHBCIAntwortNachricht* answer = message != nullptr ? message->GetAntwortNachricht() : nullptr;
    if (answer == nullptr)
        return {};
    const auto* hirms = FindSegment<CHBCIRueckmeldungSegment>(*answer);
    return hirms != nullptr ? ReturnMessagesOf(*hirms) : std::vector<Rueckmeldung>{};
}

class PayPalSoap : public paypaltest::PayPalServiceTest {
protected:
    void SetUp() override
    {
        paypaltest::PayPalServiceTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        fHost.filePath = fFolder.File("soap.paypal");
        ASSERT_EQ(Create(fCredentials), 0);
        // As in the program: element errors become return messages of the
        // message the element belongs to.
        fPreviousSink = SetElementErrorSink(&CHBCIRueckmeldungElementErrorSink::GetInstance());
        fSinkSet = true;
    }
    void TearDown() override
    {
        if (fSinkSet)
            SetElementErrorSink(fPreviousSink);
        paypaltest::PayPalServiceTest::TearDown();
    }

    // The elements of the n-th logged request as xml.etree read them.
    std::vector<std::vector<std::string>> Elements(size_t n) const
    {
        std::vector<std::vector<std::string>> rows;
        const std::vector<nlohmann::json> logged = Logged();
        if (n >= logged.size())
            return rows;
        for (const auto& e : logged[n]["request"]["elements"])
            rows.push_back({std::to_string(e[0].get<int>()), e[1].get<std::string>(), e[2].get<std::string>()});
        return rows;
    }

    std::vector<std::vector<std::string>> HeaderRows() const
    {
        return {{"0", std::string(kEnv) + "Envelope", ""},
                {"1", std::string(kEnv) + "Header", ""},
                {"2", std::string(kApi) + "RequesterCredentials", ""},
                {"3", std::string(kEbl) + "Credentials", ""},
                {"4", std::string(kEbl) + "Username", fCredentials.user},
                {"4", std::string(kEbl) + "Password", fCredentials.password},
                {"4", std::string(kEbl) + "Signature", fCredentials.signature},
                {"1", std::string(kEnv) + "Body", ""}};
    }

    Credentials fCredentials;
    CHBCIElementErrorSink* fPreviousSink = nullptr;
    bool fSinkSet = false;
    int fFirst = 1;
    int fSecond = 2;
};

TEST_F(PayPalSoap, TheBalanceRequestHasTheElementsOfTheSchemaInOrderAndNothingEmpty)
{
    CHBCIJob* job = NewJob(fCredentials);
    ASSERT_EQ(HBCIAddPayPalGetBalance(job, &fFirst), 0);
    RunJob(job);
    ASSERT_EQ(Logged().size(), 1u);
    const nlohmann::json request = Logged()[0]["request"];
    EXPECT_FALSE(request.contains("parse_error"));
    EXPECT_FALSE(request["line_breaks"].get<bool>());
    auto expected = HeaderRows();
    expected.push_back({"2", std::string(kApi) + "GetBalanceReq", ""});
    expected.push_back({"3", std::string(kApi) + "GetBalanceRequest", ""});
    expected.push_back({"4", std::string(kEbl) + "Version", "93.0"});
    expected.push_back({"4", std::string(kApi) + "ReturnAllCurrencies", "0"});
    // Exactly these: no DetailLevel, ErrorLanguage, eBayAuthToken, AppId or
    // other optional element without value.
    EXPECT_TRUE(Elements(0) == expected) << "the request's elements differ from the schema's order";
    const std::string body = Logged()[0]["body"].get<std::string>();
    EXPECT_EQ(body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Envelope ", 0), 0u);
    EXPECT_NE(body.find(" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""), std::string::npos);
    EXPECT_NE(body.find("<Version xmlns=\"urn:ebay:apis:eBLBaseComponents\">93.0</Version>"), std::string::npos);
    // The credentials stand as the protocol's masking looks for them.
    EXPECT_NE(body.find("<Username>" + fCredentials.user + "</Username><Password>"), std::string::npos);
    EXPECT_NE(body.find("</Password><Signature>"), std::string::npos);
    // Answered by the default script: Success without balance.
    HBCISaldoRecord record;
    EXPECT_EQ(HBCIGetPayPalBalance(job, &fFirst, &record), -32511);
}

TEST_F(PayPalSoap, TheSearchRequestCarriesTheLocalStartWithItsOffset)
{
    const char* previous = std::getenv("TZ");
    const std::string kept = previous != nullptr ? previous : "";
    const struct {
        const char* zone;
        vodarur::DMYLong date;
        vodarur::TimeLong time;
        const char* local;
        const char* written;
    } rows[] = {
        {"UTC", vodarur::DMYLong(int16_t(2026), 1, 15), vodarur::TimeLong(9, 30, 0), "2026-01-15T09:30:00",
         "2026-01-15T09:30:00Z"},
        {"Europe/Berlin", vodarur::DMYLong(int16_t(2026), 1, 15), vodarur::TimeLong(9, 30, 0), "2026-01-15T09:30:00",
         "2026-01-15T09:30:00+01:00"},
        {"Europe/Berlin", vodarur::DMYLong(int16_t(2026), 7, 1), vodarur::TimeLong(0, 5, 9), "2026-07-01T00:05:09",
         "2026-07-01T00:05:09+02:00"},
    };
    size_t n = 0;
    for (const auto& row : rows) {
        ::setenv("TZ", row.zone, 1);
        ::tzset();
        CHBCIJob* job = NewJob(fCredentials);
        ASSERT_EQ(HBCIAddPayPalTransactionSearch(job, &fFirst, row.date.GetLong(), row.time.GetLong()), 0);
        RunJob(job);
        ASSERT_EQ(Logged().size(), n + 1) << row.zone;
        const nlohmann::json request = Logged()[n]["request"];
        EXPECT_EQ(request["start_local"][row.zone], row.local) << row.zone;
        EXPECT_EQ(request["StartDate"], row.written) << row.zone;
        EXPECT_FALSE(request.contains("EndDate")) << "only a follow-up has an end";
        EXPECT_FALSE(request["line_breaks"].get<bool>());
        auto expected = HeaderRows();
        expected.push_back({"2", std::string(kApi) + "TransactionSearchReq", ""});
        expected.push_back({"3", std::string(kApi) + "TransactionSearchRequest", ""});
        expected.push_back({"4", std::string(kEbl) + "Version", "93.0"});
        expected.push_back({"4", std::string(kApi) + "StartDate", row.written});
        expected.push_back({"4", std::string(kApi) + "TransactionClass", "BalanceAffecting"});
        EXPECT_TRUE(Elements(n) == expected) << row.zone << ": the request's elements differ";
        ++n;
    }
    if (previous != nullptr)
        ::setenv("TZ", kept.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(PayPalSoap, AnInvalidRequestIsNeverPostedAndNamesEachProblem)
{
    CHBCIJob* job = NewJob(fCredentials);
    ASSERT_EQ(HBCIAddPayPalTransactionSearch(job, &fFirst, vodarur::DMYLong(int16_t(2026), 1, 15).GetLong(),
                                             vodarur::TimeLong(9, 0, 0).GetLong()),
              0);
    auto* search = dynamic_cast<CPayPalSoapTransactionSearchRequestSegment*>(job->GetAuftragsSegmentAt(1));
    ASSERT_NE(search, nullptr);
    // Two problems: a class and a currency outside their lists.
    search->GetRequest().GetTransactionClass()->SetValueCString("Everything");
    search->GetRequest().GetCurrencyCode()->SetValueCString("ZWL");
    RunJob(job);
    EXPECT_TRUE(Logged().empty());
    EXPECT_EQ(job->GetNachrichtAt(1)->GetAntwortNachricht(), nullptr);
    EXPECT_NE(Protocol().find("type: -32003"), std::string::npos) << "the message did not stop with -32003";
    const std::vector<Rueckmeldung> own = OwnReturnMessages(job->GetNachrichtAt(1));
    ASSERT_EQ(own.size(), 2u);
    for (const Rueckmeldung& rm : own)
        EXPECT_EQ(rm.code, 9210) << rm;
    EXPECT_NE(own[0].text.find("Everything"), std::string::npos) << own[0];
    EXPECT_NE(own[1].text.find("ZWL"), std::string::npos) << own[1];
}

TEST_F(PayPalSoap, TheBalanceIsReadAsWrittenAndTwoRequestsAreAnsweredApart)
{
    Script(R"([{"ack": "Success", "balance": ["1,234.56", "EUR"], "stamp": "2012-03-04T05:06:07Z"},
               {"ack": "Success", "balance": ["-0.50", "USD"], "stamp": "2012-12-31T23:59:59-08:00",
                "unknown": true}])");
    CHBCIJob* job = NewJob(fCredentials);
    ASSERT_EQ(HBCIAddPayPalGetBalance(job, &fFirst), 0);
    ASSERT_EQ(HBCIAddPayPalGetBalance(job, &fSecond), 0);
    RunJob(job);
    ASSERT_EQ(Logged().size(), 2u);
    HBCISaldoRecord record;
    ASSERT_EQ(HBCIGetPayPalBalance(job, &fFirst, &record), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.gebuchtWaehrung + 1), record.gebuchtWaehrung[0]), "EUR");
    EXPECT_DOUBLE_EQ(record.gebuchtSaldo, 1234.56);
    EXPECT_EQ(record.gebuchtDatum, vodarur::DMYLong(int16_t(2012), 3, 4).GetLong());
    EXPECT_EQ(record.gebuchtZeit, vodarur::TimeLong(5, 6, 7).GetLong());
    // The second, with elements the schema does not know between the known
    // ones, and its time as written (no zone conversion).
    ASSERT_EQ(HBCIGetPayPalBalance(job, &fSecond, &record), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.gebuchtWaehrung + 1), record.gebuchtWaehrung[0]), "USD");
    EXPECT_DOUBLE_EQ(record.gebuchtSaldo, -0.5);
    EXPECT_EQ(record.gebuchtDatum, vodarur::DMYLong(int16_t(2012), 12, 31).GetLong());
    EXPECT_EQ(record.gebuchtZeit, vodarur::TimeLong(23, 59, 59).GetLong());
    EXPECT_EQ(HIRMSOf(*job, 2), (std::vector<Rueckmeldung>{{20, Text(9014, 3), ""}}));
    // Nothing else in the record.
    HBCISaldoRecord expected{};
    std::memcpy(expected.gebuchtWaehrung, record.gebuchtWaehrung, sizeof expected.gebuchtWaehrung);
    expected.gebuchtSaldo = record.gebuchtSaldo;
    expected.gebuchtDatum = record.gebuchtDatum;
    expected.gebuchtZeit = record.gebuchtZeit;
    EXPECT_EQ(std::memcmp(&expected, &record, sizeof record), 0);
    // Another reference, a null and a foreign job.
    int other = 3;
    EXPECT_EQ(HBCIGetPayPalBalance(job, &other, &record), -32511);
    EXPECT_EQ(HBCIGetPayPalBalance(nullptr, &fFirst, &record), 100);
    EXPECT_EQ(HBCIAddPayPalGetBalance(nullptr, &fFirst), 100);
    CHBCIJob* foreign = HBCIJobCreate(300, CStr255_AC("bank.test").Pascal());
    EXPECT_EQ(HBCIAddPayPalGetBalance(foreign, &fFirst), 100);
    EXPECT_EQ(HBCIGetPayPalBalance(foreign, &fFirst, &record), 100);
}

TEST_F(PayPalSoap, RepliesBecomeReturnMessages)
{
    const std::string fault = [] {
        std::string t = Text(9014, 7);
        t.replace(t.find("^0"), 2, "soap:Server");
        t.replace(t.find("^1"), 2, "Internal error");
        return t;
    }();
    const std::string failure = [] {
        std::string t = Text(9014, 7);
        t.replace(t.find("^0"), 2, "10002");
        t.replace(t.find("^1"), 2, "Security error");
        return t;
    }();
    const struct {
        const char* name;
        const char* script;
        std::vector<Rueckmeldung> hirms;
        int32_t balance;
    } rows[] = {
        {"Failure", R"([{"ack": "Failure", "errors": [["10002", "Security error"]]}])",
         {{9010, Text(9014, 1), ""}, {9900, failure, ""}}, -32511},
        {"Warning", R"([{"ack": "Warning", "balance": ["1.00", "EUR"]}])", {{9000, Text(9014, 5), ""}}, 0},
        {"PartialSuccess", R"([{"ack": "PartialSuccess", "balance": ["1.00", "EUR"]}])",
         {{9000, Text(9014, 5), ""}}, 0},
        {"a Fault alone", R"([{"fault": ["soap:Server", "Internal error"]}])",
         {{9010, Text(9014, 1), ""}, {9900, fault, ""}}, -32511},
        {"no Ack", R"([{"ack": null}])", {{9000, Text(9014, 6), ""}}, -32511},
        {"unknown elements", R"([{"ack": "Success", "balance": ["7.00", "EUR"], "unknown": true}])",
         {{20, Text(9014, 3), ""}}, 0},
        {"CustomCode", R"([{"ack": "Success", "balance": ["7.00", "CustomCode"]}])", {{20, Text(9014, 3), ""}},
         -32511},
        {"no number", R"([{"ack": "Success", "balance": ["seven", "EUR"]}])", {{20, Text(9014, 3), ""}}, -32511},
    };
    for (const auto& row : rows) {
        Script(row.script);
        CHBCIJob* job = NewJob(fCredentials);
        ASSERT_EQ(HBCIAddPayPalGetBalance(job, &fFirst), 0);
        RunJob(job);
        EXPECT_EQ(HIRMSOf(*job, 1), row.hirms) << row.name;
        CHBCIAntwortNachricht* answer = job->GetNachrichtAt(1)->GetAntwortNachricht();
        ASSERT_NE(answer, nullptr) << row.name;
        const auto* hirmg = FindSegment<CHBCIRueckmeldungNachricht>(*answer);
        ASSERT_NE(hirmg, nullptr) << row.name;
        EXPECT_EQ(ReturnMessagesOf(*hirmg)[0].code, row.hirms[0].code > 999 ? 9050 : 10) << row.name;
        HBCISaldoRecord record;
        std::memset(&record, 0x55, sizeof record);
        EXPECT_EQ(HBCIGetPayPalBalance(job, &fFirst, &record), row.balance) << row.name;
        if (row.balance != 0) {
            const HBCISaldoRecord zero{};
            EXPECT_EQ(std::memcmp(&zero, &record, sizeof record), 0) << row.name << ": the record is not zero";
        }
    }
}

TEST_F(PayPalSoap, AnAmountInACurrencyOutsideTheListMakesTheAnswerInvalid)
{
    Script(R"([{"ack": "Success", "balance": ["1.00", "XTS"]}])");
    CHBCIJob* job = NewJob(fCredentials);
    ASSERT_EQ(HBCIAddPayPalGetBalance(job, &fFirst), 0);
    RunJob(job);
    CHBCIAntwortNachricht* answer = job->GetNachrichtAt(1)->GetAntwortNachricht();
    ASSERT_NE(answer, nullptr);
    const std::vector<Rueckmeldung> own = OwnReturnMessages(answer);
    ASSERT_FALSE(own.empty());
    for (const Rueckmeldung& rm : own)
        EXPECT_EQ(rm.code, 9210) << rm;
    EXPECT_NE(own[0].text.find("XTS"), std::string::npos) << own[0];
}

TEST_F(PayPalSoap, ABodyThatIsNoEnvelopeEndsInTheReadFailureAfterTheReplyWasLogged)
{
    const struct {
        const char* name;
        const char* script;
    } rows[] = {
        {"no XML", R"([{"raw": "nothing of use"}])"},
        {"another root", R"([{"raw": "<?xml version=\"1.0\"?><html><body>down</body></html>"}])"},
        {"cut short", R"([{"raw": "<?xml version=\"1.0\"?><Envelope><Body><GetBalanceResponse>"}])"},
    };
    size_t posts = 0;
    for (const auto& row : rows) {
        Script(row.script);
        CHBCIJob* job = NewJob(fCredentials);
        ASSERT_EQ(HBCIAddPayPalGetBalance(job, &fFirst), 0);
        RunJob(job);
        // One POST, and no message of a bank's dialog (a synchronisation)
        // after the failure.
        EXPECT_EQ(Logged().size(), ++posts) << row.name;
        EXPECT_EQ(job->GetErrorCode(), kPayPalUnreadableReply) << row.name;
        EXPECT_TRUE(HIRMSOf(*job, 1).empty()) << row.name;
        HBCISaldoRecord record;
        EXPECT_EQ(HBCIGetPayPalBalance(job, &fFirst, &record), -32511) << row.name;
    }
    // Every reply was logged before the failure was recorded.
    const std::string protocol = Protocol();
    auto positions = [&](const std::string& text) {
        std::vector<size_t> found;
        for (size_t at = protocol.find(text); at != std::string::npos; at = protocol.find(text, at + 1))
            found.push_back(at);
        return found;
    };
    const std::vector<size_t> replies = positions("<BEGIN IHBC");
    const std::vector<size_t> failures = positions("type: -32721");
    ASSERT_FALSE(failures.empty());
    ASSERT_FALSE(replies.empty());
    EXPECT_GT(failures.front(), replies.front()) << "a failure was recorded before its reply";
    for (size_t i = 0; i < replies.size(); ++i) {
        const size_t end = i + 1 < replies.size() ? replies[i + 1] : protocol.size();
        EXPECT_TRUE(std::any_of(failures.begin(), failures.end(),
                                [&](size_t f) { return f > replies[i] && f < end; }))
            << "reply " << i + 1 << ": no failure recorded after it";
    }
    EXPECT_EQ(replies.size(), std::size(rows));
}

} // namespace

} // namespace UPayPalSoap_test

