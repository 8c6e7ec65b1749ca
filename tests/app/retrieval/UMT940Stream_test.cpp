// The MT940 statement reader: statement text pushed through the stream into
// a recording document, checked against tables of fields and, for the
// statement files of the shared data, against a small independent reader
// in python3 written from the SWIFT field formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "MT940StreamSupport.h"
#include "PythonScripts.h"
#include "UAbrufDocument.h"
#include "UBuchungsdatum.h"
#include "UFailure.h"
#include "UMT940Stream.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"
#include "SharedTestData.h"

namespace mt940streamtest {

namespace fs = std::filesystem;

// One call of RunFieldHook, with the text that variable 16 held at that moment. The text is a
// copy, because the same variable carries the next sub-field's text later in the same booking.
struct Hook {
    int16_t field;
    int32_t number;
    std::string text;
};

// One filed booking: the record and the variables at the time it was built.
struct Booking {
    // The whole state is copied when BuildEntry files the booking, so a test sees what the stream
    // had delivered up to then and nothing that came later.
    AbrufUmsatzRecord record;
    // A later SetVariable on the same number replaces the earlier text.
    std::map<int32_t, std::string> variables;
    // Appended pieces stay separate elements instead of being joined, so a test can check their
    // number and their order.
    std::map<int32_t, std::vector<std::string>> appended;
    std::vector<Hook> hooks;
    // A variable never set reads as empty text, the same as one set to empty; the tests cannot
    // tell the two apart.
    std::string Var(int32_t n) const
    {
        auto it = variables.find(n);
        return it == variables.end() ? std::string() : it->second;
    }
    std::vector<std::string> Appended(int32_t n) const
    {
        auto it = appended.find(n);
        return it == appended.end() ? std::vector<std::string>() : it->second;
    }
};

// One call of AddBalanceEntry. The amount is in cents with its sign: a debit balance of 12,34
// arrives as -1234.0.
struct Balance {
    WaehrungCode currency;
    DMYLong date;
    double cents;
};

// Plays the document's part for the stream. The stream fills `current` through Record() and the
// variable calls, BuildEntry copies it into `bookings`, and ClearRecord empties it for the next
// booking. The remaining lists log calls in the order they came, so tests can check what was asked
// of the document as well as what was read.
class Recorder : public MT940Receiver {
public:
    // The stream writes straight into this record. ClearRecord assigns to `current` instead of
    // creating a new object, so a reference obtained here stays valid across bookings.
    AbrufUmsatzRecord& Record() override { return current.record; }
    void AddProtocolItem(std::string_view, int16_t, bool) override {}
    // Keeps the status alone. FailuresTable and its neighbours learn of the stream's own failures
    // from the exception caught in Read, not from this list.
    void ReportScriptResult(std::string_view, int32_t status, bool) override { reported.push_back(status); }
    std::string GetVariable(int32_t n) override { return current.Var(n); }
    // A flag is on when its number is in the set, so a test has to insert it before it calls Read.
    bool GetVariableFlag(int32_t n) override { return flags.count(n) != 0; }
    void SetVariable(int32_t n, std::string_view text) override { current.variables[n] = std::string(text); }
    // Appended text goes to its own map and is not visible to GetVariable, which reads `variables`
    // alone.
    void AppendToVariable(int32_t n, std::string_view text) override
    {
        current.appended[n].emplace_back(text);
    }
    void AddPurposeLine(std::string&) override {}
    void ApplyBusinessCode(int16_t code) override { current.record.businessCode = code; }
    void ApplyBookingKey(std::string_view) override {}
    // The hook's text is not a parameter: it is whatever variable 16 holds, so the stream has to
    // set that variable before it calls the hook.
    bool RunFieldHook(int16_t field, int32_t number) override
    {
        current.hooks.push_back({field, number, current.Var(16)});
        return false;
    }
    // The list of entries is not touched. The date text is completed against today's date, and the
    // result is 0 if the completion leaves `value` unset.
    DMYLong DateEntriesFromList(std::string_view, std::string_view date, TList*) override
    {
        DMYLong value = 0;
        bool added = false;
        CompleteBookingDate(date, value, added);
        return value;
    }
    // Files the booking before the date is worked out, so a booking is recorded whatever its value
    // date text holds. No entry object is made and the list stays as it was.
    DMYLong BuildEntry(TList*, bool) override
    {
        bookings.push_back(current);
        DMYLong value = 0;
        bool added = false;
        CompleteBookingDate(current.record.valueDateText, value, added);
        return value;
    }
    // Amount currency and entry date text outlive the booking, since they are carried over into
    // the emptied record. Everything else goes, including variables, appended pieces and hooks;
    // left in place, they would show up again in the next filed booking.
    void ClearRecord() override
    {
        Booking cleared;
        cleared.record.amountCurrency = current.record.amountCurrency;
        cleared.record.entryDateText = current.record.entryDateText;
        current = cleared;
    }
    // Logs the balance and hands back no entity, which is why ReleaseBalanceEntry has nothing to
    // do. A balance that is later replaced by an older one stays in the log.
    TEntity* AddBalanceEntry(WaehrungCode currency, bool, DMYLong date, double cents) override
    {
        balances.push_back({currency, date, cents});
        return nullptr;
    }
    void ReleaseBalanceEntry(TEntity*) override {}
    // The key depends on the order of the lookups, not on the account: the first call answers 1
    // and every later one 2. That is enough for two accounts; a test with three would need
    // distinct keys.
    uintptr_t ImportFileForAccount(std::string_view bankCode, std::string_view account, std::string_view) override
    {
        lookups.emplace_back(std::string(bankCode) + "/" + std::string(account));
        return lookups.size() == 1 ? 1 : 2;
    }
    uintptr_t CurrentAccountKey() override { return accountKey; }
    // Makes the account the current one, so CurrentAccountKey answers with it from here on. Before
    // the first call the key is 0.
    void PrepareStreamImport(uintptr_t account) override
    {
        prepared.push_back(account);
        accountKey = account;
    }
    // The account is held in EUR, which decides which currencies the reader accepts besides its
    // fixed ones.
    WaehrungCode AccountCurrency() override { return kWaehrungEUR; }

    Booking current;
    std::vector<Booking> bookings;
    std::vector<Balance> balances;
    std::vector<int32_t> reported;
    std::vector<std::string> lookups;
    std::vector<uintptr_t> prepared;
    std::set<int32_t> flags;
    uintptr_t accountKey = 0;
};

// What a reading left: the failure code (0 when none) and the latest date.
struct Outcome {
    int32_t failure = 0;
    DMYLong latest = 0;
    // A copy of the stream's closing balance. It is read from the stream itself, as closing
    // balances are not checked through AddBalanceEntry.
    MT940ClosingBalance closing;
    // Whether something was still linked in front of the stream when the reading ended.
    bool readerLeft = false;
};

// Reads the bytes in pieces of `piece` bytes (0: all at once), ended by
// byte 4, the way the document offers them.
Outcome Read(Recorder& recorder, std::string_view bytes, size_t piece = 0, bool lookup = false, bool file = true)
{
    // The stream is created outside the try block so that it can still be inspected and freed
    // after a failure.
    TMT940Stream* stream = file ? new TMT940StreamFile() : new TMT940Stream();
    Outcome outcome;
    try {
        // The two classes have init methods of different names, so the pointer is cast back to the
        // type it was created with; `file` decides both.
        if (file)
            static_cast<TMT940StreamFile*>(stream)->InitMT940StreamFile(&recorder, nullptr, false, lookup);
        else
            stream->InitMT940Stream(&recorder, nullptr, false, lookup);
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        // Ten bytes with a piece of 4 are offered as 4, 4 and 2. With empty input and piece 0 the
        // step is 0, but the loop below is then not entered at all.
        const size_t step = piece == 0 ? bytes.size() : piece;
        for (size_t at = 0; at < bytes.size(); at += step)
            stream->PutAtHead(data + at, static_cast<int32_t>(std::min(step, bytes.size() - at)));
        // The end byte goes in by a call of its own, after all the data. When an earlier piece
        // fails, the exception skips it together with the remaining pieces.
        const uint8_t end = kEndOfText;
        stream->PutAtHead(&end, 1);
    } catch (...) {
        // Turns whatever was thrown into its failure code, so the tables can compare plain
        // numbers. Bookings filed before the failure remain in the recorder.
        outcome.failure = CaughtFailure(std::current_exception()).error;
    }
    // These three are copied before Free, after which the stream's fields must not be read.
    outcome.readerLeft = stream->fPrev != nullptr;
    outcome.latest = stream->fLatestDate;
    outcome.closing = stream->fClosing;
    stream->Free();
    return outcome;
}

class MT940StreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitUNumbers();
        fResources = res::OpenResFile(zentavo_test_paths::AppResourceFile());
        // A fatal failure here keeps the test body from running without the resources.
        ASSERT_GT(fResources, 0);
        InitUMT940Stream();
        // The statement objects come from the kernel's statement factories.
        mt940support::UseKernelStatementFactories();
    }
    void TearDown() override
    {
        // Tests of this fixture may set a fixed day and leave it in place; an empty function here
        // takes it back, so it does not reach the next test.
        SetTodayForTesting({});
        res::CloseResFile(fResources);
    }
    int16_t fResources = 0;
};

// ------------------------------------------------------------ amounts, dates

TEST(MT940Amounts, SplitAmountTable)
{
    // A missing whole part becomes "0" and missing decimals are filled up to two, so ",5" gives
    // "0" and "50". A third decimal is accepted when it is zero: "1,500" gives "50", while "1,501"
    // is refused. The whole part may have 12 digits but not 13.
    struct Case {
        const char* text;
        bool ok;
        const char* digits;
        const char* decimals;
    };
    const Case cases[] = {
        {"100,", true, "100", "00"},   {",5", true, "0", "50"},       {"1,500", true, "1", "50"},
        {"1,501", false, "", ""},      {"1234567890123,45", false, "", ""}, {"123456789012,45", true, "123456789012", "45"},
        {"42", true, "42", "00"},      {"", false, "", ""},           {"7,05", true, "7", "05"},
    };
    for (const Case& c : cases) {
        std::string digits, decimals;
        EXPECT_EQ(SplitAmount(c.text, digits, decimals), c.ok) << c.text;
        // The two texts are compared for accepted amounts alone; what a refused amount leaves in
        // them is not laid down.
        if (c.ok) {
            EXPECT_EQ(digits, c.digits) << c.text;
            EXPECT_EQ(decimals, c.decimals) << c.text;
        }
    }
}

TEST(MT940Dates, ConvertStatementDateTable)
{
    // Two-digit years turn over between 79 and 80: 80 to 99 belong to the 1900s, as in 1980 and
    // 1999, and 79 becomes 2079.
    EXPECT_EQ(ConvertStatementDate("991231"), "31.12.1999");
    EXPECT_EQ(ConvertStatementDate("791231"), "31.12.2079");
    EXPECT_EQ(ConvertStatementDate("800101"), "01.01.1980");
    // An all-zero date gives empty text, and so does an eight-digit one, which this function does
    // not take; ConvertLongStatementDate below does.
    EXPECT_EQ(ConvertStatementDate("000000"), "");
    EXPECT_EQ(ConvertStatementDate("20240229"), "");
    std::string date;
    EXPECT_TRUE(ConvertLongStatementDate("20240229", date));
    EXPECT_EQ(date, "29.02.2024");
    EXPECT_FALSE(ConvertLongStatementDate("18991231", date));
}

// CompleteBookingDate against python3's datetime: the day lowered until it
// exists, the year chosen so the date lies at most 60 days ahead.
TEST(MT940Dates, CompleteBookingDateAgainstPython)
{
    // Reads one "today text" pair per line and prints one ISO date. Day and month are taken by
    // position, so a point at the end does not matter. 29.02. goes back to the latest year that
    // has the day, without the 60-day rule. For other dates next year is taken when it lies at
    // most 60 days ahead, otherwise this year, or last year when this year's date is more than 60
    // days ahead.
    const char* script = R"(import datetime, sys
for line in sys.stdin:
    today_s, text = line.split()
    today = datetime.date(*map(int, today_s.split('-')))
    d, m = int(text[0:2]), int(text[3:5])
    if (d, m) == (29, 2):
        y = today.year
        while True:
            try:
                r = datetime.date(y, 2, 29); break
            except ValueError:
                y -= 1
    else:
        def make(y):
            dd = d
            while True:
                try:
                    return datetime.date(y, m, dd)
                except ValueError:
                    dd -= 1
        r = make(today.year)
        if (make(today.year + 1) - today).days <= 60:
            r = make(today.year + 1)
        elif (r - today).days > 60:
            r = make(today.year - 1)
    print(r.isoformat())
)";
    struct Case {
        DMYLong today;
        const char* text;
    };
    // Both sides of the 60 days are covered. From 20.12.2025, "05.01." is 16 days ahead next year,
    // so it becomes 2026. From 15.10.2025, "20.12." is 66 days ahead and falls back to 2024, while
    // "20.01." would be 97 days ahead next year and stays in 2025. "31.04." is lowered to 30
    // April.
    const Case cases[] = {
        {MakeDMYLong(2025, 6, 1), "29.02"},  {MakeDMYLong(2025, 6, 1), "31.04."}, {MakeDMYLong(2025, 12, 20), "05.01."},
        {MakeDMYLong(2026, 1, 5), "28.12."}, {MakeDMYLong(2025, 10, 15), "20.12."}, {MakeDMYLong(2025, 10, 15), "20.01."},
        {MakeDMYLong(2024, 3, 1), "29.02."}, {MakeDMYLong(2025, 3, 1), "15.03"},
    };
    std::string input;
    // A DMYLong packs the year above bit 16, the month in bits 8 to 15 and the day in the lowest
    // byte. The script splits at the hyphens and reads integers, so 2025-6-1 needs no padding.
    for (const Case& c : cases)
        input += std::to_string(c.today >> 16) + "-" + std::to_string((c.today >> 8) & 0xFF) + "-" +
                 std::to_string(c.today & 0xFF) + " " + c.text + "\n";
    // The script runs once for the whole table; its answers are matched to the cases by their
    // order, so both loops must walk the same array.
    std::istringstream expected(RunPythonScript(script, input));
    for (const Case& c : cases) {
        std::string line;
        ASSERT_TRUE(std::getline(expected, line)) << "python3 gave no answer";
        // The function refers to this test's own table and is called later, from inside
        // CompleteBookingDate, so it must not stay installed once the table is gone.
        SetTodayForTesting([&] { return c.today; });
        DMYLong date = 0;
        bool added = false;
        ASSERT_TRUE(CompleteBookingDate(c.text, date, added)) << c.text;
        char iso[16];
        // Here the zero padding is needed, because isoformat prints 2025-04-30 and the two are
        // compared as text.
        std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", date >> 16, (date >> 8) & 0xFF, date & 0xFF);
        EXPECT_EQ(iso, line) << c.text;
        EXPECT_TRUE(added);
    }
    // These tests run without the MT940StreamTest fixture, whose TearDown would otherwise reset
    // the day.
    SetTodayForTesting({});
}

// ------------------------------------------------------------ field 61

constexpr const char* kHead = ":20:X\r\n:25:12345678/1234567890\r\n:60F:C230209EUR100,00\r\n";

// The line is read by the length of its digit run: 6 or 8 digits are a value date, 10 or 12 have a
// booking date of month and day behind it. So "2302090210" gives 09.02.2023 and "10.02.", the
// latter without a year. An R before the sign reverses it, whereas an R after it, as in "CR2,",
// leaves it alone. The key is the three characters after N, F or S.
TEST_F(MT940StreamTest, Field61Table)
{
    struct Case {
        const char* name;
        const char* line61;
        const char* value;
        const char* booking;
        bool debit;
        const char* euroDigits;
        const char* euroDecimals;
        const char* key;
    };
    const Case cases[] = {
        {"six digits", ":61:230209C2,00NTRFREF", "09.02.2023", "", false, "2", "00", "TRF"},
        {"ten digits", ":61:2302090210D2,5NTRFREF", "09.02.2023", "10.02.", true, "2", "50", "TRF"},
        {"eight digits", ":61:20230209C2,NTRFREF", "09.02.2023", "", false, "2", "00", "TRF"},
        {"twelve digits", ":61:202302090210C3,NMSCREF", "09.02.2023", "10.02.", false, "3", "00", "MSC"},
        {"RC is a debit", ":61:230209RC2,NTRFREF", "09.02.2023", "", true, "2", "00", "TRF"},
        {"RD is a credit", ":61:230209RD2,NTRFREF", "09.02.2023", "", false, "2", "00", "TRF"},
        {"funds code", ":61:230209CR2,NTRFREF", "09.02.2023", "", false, "2", "00", "TRF"},
        {"F kind", ":61:230209C2,FCHGREF", "09.02.2023", "", false, "2", "00", "CHG"},
        {"S kind", ":61:230209C2,S166REF", "09.02.2023", "", false, "2", "00", "166"},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        // The opening balance in kHead makes the statement one in EUR, which is why the amounts
        // are looked for in the euro fields.
        const Outcome outcome = Read(recorder, std::string(kHead) + c.line61 + "\r\n-");
        ASSERT_EQ(outcome.failure, 0) << c.name;
        ASSERT_EQ(recorder.bookings.size(), 1u) << c.name;
        const AbrufUmsatzRecord& r = recorder.bookings[0].record;
        EXPECT_EQ(r.valueDateText, c.value) << c.name;
        EXPECT_EQ(r.bookingDateText, c.booking) << c.name;
        EXPECT_EQ(r.debit, c.debit) << c.name;
        EXPECT_EQ(r.euroDigits, c.euroDigits) << c.name;
        EXPECT_EQ(r.euroDecimals, c.euroDecimals) << c.name;
        EXPECT_EQ(r.bookingKey, c.key) << c.name;
    }
}

// References and supplementary details all arrive as pieces of variable 188, in the order customer
// reference, bank reference, details. The primanota goes to variable 130 instead, and the text on
// the line after it still counts as details.
TEST_F(MT940StreamTest, Field61References)
{
    struct Case {
        const char* name;
        const char* lines;
        std::vector<std::string> additional;
        const char* primanota;
    };
    // Fillers leave no empty piece behind: "NONREF//BANK" yields one piece, not two. A details
    // line with /OCMT/ is used up by the statement object and adds nothing either.
    const std::vector<Case> cases = {
        {"customer and bank reference", ":61:230209C2,NTRFKUNDE//BANK", {"KUNDE", "BANK"}, ""},
        {"NONREF adds nothing", ":61:230209C2,NTRFNONREF//BANK", {"BANK"}, ""},
        {"KREF+ adds nothing", ":61:230209C2,NTRFKREF+", {}, ""},
        {"zeros add nothing", ":61:230209C2,NTRF0000//0000", {}, ""},
        {"supplementary details", ":61:230209C2,NTRFA//B\r\n/ZUSATZ", {"A", "B", "ZUSATZ"}, ""},
        {"original amount taken by the statement", ":61:230209C2,NTRFA\r\n/OCMT/EUR12,34/", {"A"}, ""},
        {"primanota", ":61:230209C2,PN  //4711\r\nX", {"X"}, "4711"},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        const Outcome outcome = Read(recorder, std::string(kHead) + c.lines + "\r\n-");
        ASSERT_EQ(outcome.failure, 0) << c.name;
        ASSERT_EQ(recorder.bookings.size(), 1u) << c.name;
        EXPECT_EQ(recorder.bookings[0].Appended(188), c.additional) << c.name;
        EXPECT_EQ(recorder.bookings[0].Var(130), c.primanota) << c.name;
    }
}

// ------------------------------------------------------------ field 86

TEST_F(MT940StreamTest, Field86Table)
{
    struct Case {
        const char* name;
        const char* field;
        // Positive numbers are sub-fields seen by the hook. Negative ones stand for the lines of
        // an unstructured field, counted -1, -2 and so on.
        std::vector<std::pair<int32_t, std::string>> hooks;
    };
    // A question mark starts a sub-field only before a number the reader knows. In
    // "?20AB?99CD?6012" the 99 is not one, so sub-field 20 becomes "AB?99CD" and 60 gets "12".
    const std::vector<Case> cases = {
        {"lines joined", ":86:166?00GUT?20AB\r\nCD?21EF", {{0, "GUT"}, {20, "ABCD"}, {21, "EF"}}},
        {"unknown number stays text", ":86:166?20AB?99CD?6012", {{20, "AB?99CD"}, {60, "12"}}},
        {"colon line stays text", ":86:166?20AB\r\n:XX:CD", {{20, "AB:XX:CD"}}},
        {"unstructured", ":86:>EINS>ZWEI", {{-1, "EINS"}, {-2, "ZWEI"}}},
        {"999 switches to sub-fields", ":86:999?20AB?21CD", {{20, "AB"}, {21, "CD"}}},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        // Field 86 needs the booking of a field 61 in front of it, and the closing balance behind
        // it shows that the field ends at the next tag.
        const Outcome outcome = Read(recorder, std::string(kHead) + ":61:230209C2,NTRFNONREF\r\n" + c.field +
                                                   "\r\n:62F:C230209EUR102,00\r\n-");
        ASSERT_EQ(outcome.failure, 0) << c.name;
        ASSERT_EQ(recorder.bookings.size(), 1u) << c.name;
        std::vector<std::pair<int32_t, std::string>> hooks;
        // Other fields may call the hook as well, so calls with a different tag are left out of
        // the comparison.
        for (const Hook& hook : recorder.bookings[0].hooks)
            if (hook.field == kTag86)
                hooks.emplace_back(hook.number, hook.text);
        // Unstructured text is checked through variable 77, where its lines are appended one by
        // one.
        if (std::string(c.name) == "unstructured") {
            std::vector<std::pair<int32_t, std::string>> lines;
            // The number is formed from the size before the line is added: 0 gives -1 for the
            // first line, 1 gives -2 for the second.
            for (const std::string& line : recorder.bookings[0].Appended(77))
                lines.emplace_back(-static_cast<int32_t>(lines.size()) - 1, line);
            EXPECT_EQ(lines, c.hooks) << c.name;
        } else
            EXPECT_EQ(hooks, c.hooks) << c.name;
    }
}

TEST_F(MT940StreamTest, Field86SepaTagsThroughTheStatementObject)
{
    Recorder recorder;
    // The creditor identifier is split over two C++ literals but forms one piece of text in
    // sub-field 22; no sub-field border runs through it.
    const Outcome outcome =
        Read(recorder, std::string(kHead) +
                           ":61:230209C2,NTRFNONREF\r\n:86:166?00GUTSCHRIFT?20EREF+E2E-1?21MREF+M-7?22CRED+DE98ZZZ09999999"
                           "999?23SVWZ+Rechnung 12?30BANKDEFF?31DE02120300000000202051?32Muster\r\n-");
    ASSERT_EQ(outcome.failure, 0);
    ASSERT_EQ(recorder.bookings.size(), 1u);
    const Booking& b = recorder.bookings[0];
    // The tags are cut off and the values spread over different places: EREF is appended to 202,
    // MREF sets 203, CRED sets 205, and SVWZ goes to the purpose lines in 77.
    EXPECT_EQ(b.Appended(202), std::vector<std::string>{"E2E-1"});
    EXPECT_EQ(b.Var(203), "M-7");
    EXPECT_EQ(b.Var(205), "DE98ZZZ09999999999");
    const std::vector<std::string> purpose = b.Appended(77);
    // Asks for presence alone, since the purpose may hold further lines besides this one.
    EXPECT_NE(std::find(purpose.begin(), purpose.end(), "Rechnung 12"), purpose.end());
}

// The data may end anywhere in a booking line: the booking read so far is
// filed, and nothing stays in front of the stream.
TEST_F(MT940StreamTest, EndOfDataInsideTheBookingKey)
{
    // The amount "1," is complete in each text; what is cut is the key, after none, one, two or
    // all three of its letters. The end byte from Read follows directly, with no line end and no
    // closing hyphen.
    for (const char* tail : {"N", "NT", "NTR", "NTRF"}) {
        Recorder recorder;
        EXPECT_EQ(Read(recorder, std::string(kHead) + ":61:230209C1," + tail).failure, 0) << tail;
        EXPECT_EQ(recorder.bookings.size(), 1u) << tail;
    }
}

TEST_F(MT940StreamTest, FieldNSSubFields)
{
    Recorder recorder;
    const Outcome outcome = Read(recorder, std::string(kHead) +
                                               ":61:230209C2,NTRFNONREF\r\n:NS:01ERSTE  \r\n02ZWEITE\r\n15MEHR\r\n"
                                               ":62F:C230209EUR102,00\r\n-");
    ASSERT_EQ(outcome.failure, 0);
    ASSERT_EQ(recorder.bookings.size(), 1u);
    const Booking& b = recorder.bookings[0];
    // Sub-field 01 sets variable 17 and 02 sets 98, with trailing blanks removed. Number 15 has no
    // variable checked here but still reaches the purpose lines in 77, in stored order with the
    // other two.
    EXPECT_EQ(b.Var(17), "ERSTE");
    EXPECT_EQ(b.Var(98), "ZWEITE");
    EXPECT_EQ(b.Var(99), "");
    EXPECT_EQ(b.Appended(77), (std::vector<std::string>{"ERSTE", "ZWEITE", "MEHR"}));
    // A sub-field number of 50 is not accepted and ends the reading with failure 3.
    Recorder wrong;
    EXPECT_EQ(Read(wrong, std::string(kHead) + ":61:230209C2,NTRFA\r\n:NS:50ZU GROSS\r\n-").failure, 3);
}

// In the one-character dialect field 86 is a code: 1, 2, A and D empty the
// amounts, 3 keeps them; an empty field is taken as no code at all.
TEST_F(MT940StreamTest, OneCharacterDialect)
{
    struct Case {
        const char* field;
        int32_t failure;
        const char* euroDigits;
    };
    // An unknown letter and a blank fail differently, with 3 and 34. For a failing code the digits
    // in the table are not looked at.
    const Case cases[] = {{"1", 0, ""}, {"D", 0, ""}, {"3", 0, "2"}, {"", 0, "2"}, {"X", 3, ""}, {" ", 34, ""}};
    for (const Case& c : cases) {
        Recorder recorder;
        // Flag 165 switches the dialect on; without it the same text would be read as an ordinary
        // field 86.
        recorder.flags.insert(165);
        const Outcome outcome = Read(recorder, std::string(kHead) + ":61:230209C2,NTRFA\r\n:86:" + c.field +
                                                   "\r\n:62F:C230209EUR102,00\r\n-");
        EXPECT_EQ(outcome.failure, c.failure) << "code " << c.field;
        if (c.failure == 0) {
            ASSERT_EQ(recorder.bookings.size(), 1u) << c.field;
            EXPECT_EQ(recorder.bookings[0].record.euroDigits, c.euroDigits) << "code " << c.field;
        }
    }
}

// ------------------------------------------------------------ balances

// Of several statements the oldest opening balance is kept: an older one
// replaces it, a newer one (and one of the same day) does not.
TEST_F(MT940StreamTest, OpeningBalanceKeptWhenOlder)
{
    // Statement A of 10 February is filed first. B is a day older and replaces it, C is newer and
    // is ignored, and D has the same day as B and is ignored too. Two calls are therefore
    // recorded, 500 and then 400 cents. Intermediate (60M) and final (60F) balances are treated
    // alike in this.
    Recorder recorder;
    const Outcome outcome = Read(recorder, "\r\n:20:A\r\n:60F:C230210EUR5,00\r\n:62F:C230210EUR5,00\r\n-\r\n"
                                           ":20:B\r\n:60M:C230209EUR4,00\r\n:62M:C230209EUR4,00\r\n-\r\n"
                                           ":20:C\r\n:60F:C230211EUR6,00\r\n:62F:C230211EUR6,00\r\n-\r\n"
                                           ":20:D\r\n:60M:C230209EUR7,00\r\n:62M:C230209EUR7,00\r\n-");
    ASSERT_EQ(outcome.failure, 0);
    ASSERT_EQ(recorder.balances.size(), 2u);
    EXPECT_EQ(recorder.balances[0].cents, 500.0);
    EXPECT_EQ(recorder.balances[1].cents, 400.0);
    // Points in an amount are thousands separators, also after the comma.
    Recorder points;
    ASSERT_EQ(Read(points, "\r\n:20:A\r\n:60F:C230210EUR1.000,.5\r\n-").failure, 0);
    ASSERT_EQ(points.balances.size(), 1u);
    EXPECT_EQ(points.balances[0].cents, 100005.0);
}

TEST_F(MT940StreamTest, ClosingBalanceRanks)
{
    // Rank 2 belongs to a final balance (62F) and rank 1 to an intermediate one (62M). The higher
    // rank wins whatever the order: 7 stays when 8 comes later as 62M, and 9 replaces 8 when it
    // comes as 62F.
    struct Case {
        const char* name;
        const char* balances;
        const char* digits;
        int16_t rank;
    };
    const Case cases[] = {
        {"62M does not replace 62F", ":62F:C230209EUR7,00\r\n:62M:C230209EUR8,00", "7", 2},
        {"62F replaces 62M", ":62M:C230209EUR8,00\r\n:62F:C230209EUR9,00", "9", 2},
        {"62M alone", ":62M:D230209EUR8,00", "8", 1},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        const Outcome outcome = Read(recorder, std::string(kHead) + c.balances + "\r\n-");
        ASSERT_EQ(outcome.failure, 0) << c.name;
        EXPECT_EQ(outcome.closing.digits, c.digits) << c.name;
        EXPECT_EQ(outcome.closing.rank, c.rank) << c.name;
    }
}

TEST_F(MT940StreamTest, OpeningBalanceAndAccountCurrency)
{
    Recorder recorder;
    const Outcome outcome =
        Read(recorder, ":20:X\r\n:25:1/2\r\n:60F:D230209XXX12,34\r\n:61:230209C1,NTRFA\r\n:62F:C230209EUR1,00\r\n-");
    ASSERT_EQ(outcome.failure, 0);
    ASSERT_EQ(recorder.balances.size(), 1u);
    // D makes the balance negative: 12 times 100 plus 34, with a minus sign.
    EXPECT_EQ(recorder.balances[0].cents, -1234.0);
    EXPECT_EQ(recorder.balances[0].date, MakeDMYLong(2023, 2, 9));
    ASSERT_EQ(recorder.bookings.size(), 1u);
    // The currency code XXX does not stop the reading, and the amount lands in the euro fields, as
    // it does for this account's own currency.
    EXPECT_EQ(recorder.bookings[0].record.euroDigits, "1");
}

TEST_F(MT940StreamTest, StopAtTodayEndsTheReading)
{
    // Today is set to the very day of the closing balance. Together with flag 189 this ends the
    // reading at field 62F, so the booking behind it is never filed and there is no failure.
    SetTodayForTesting([] { return MakeDMYLong(2023, 2, 9); });
    Recorder recorder;
    recorder.flags.insert(189);
    const Outcome outcome = Read(recorder, std::string(kHead) +
                                               ":61:230209C1,NTRFA\r\n:62F:C230209EUR1,00\r\n:61:230209C1,NTRFB\r\n-");
    EXPECT_EQ(outcome.failure, 0);
    EXPECT_EQ(recorder.bookings.size(), 1u);
}

TEST_F(MT940StreamTest, TextAfterClosingBalanceEndsQuietlyElsewhereFails)
{
    // The same word is read in two places. Behind field 62F it ends the reading with code 0;
    // behind field 28C it is failure 3.
    Recorder quiet;
    EXPECT_EQ(Read(quiet, std::string(kHead) + ":61:230209C1,NTRFA\r\n:62F:C230209EUR1,00\r\nTRAILER\r\n").failure, 0);
    EXPECT_EQ(quiet.bookings.size(), 1u);
    Recorder failing;
    EXPECT_EQ(Read(failing, std::string(kHead) + ":61:230209C1,NTRFA\r\n:28C:1\r\nTRAILER\r\n").failure, 3);
    EXPECT_EQ(failing.bookings.size(), 1u) << "the booking before the failure stays filed";
    EXPECT_EQ(failing.reported, std::vector<int32_t>{}) << "the stream's own failure is not a reader's";
}

// Failures at their places: the code, and the stream still there to free.
TEST_F(MT940StreamTest, FailuresTable)
{
    // The code tells where and how the reading broke. In the place of the sign, a wrong letter
    // gives 3 but a blank gives 34, and a third decimal that is not zero gives 16. Merging codes
    // in the reader would therefore break rows here.
    struct Case {
        const char* name;
        const char* text;
        int32_t failure;
    };
    const Case cases[] = {
        {"empty tag", "\r\n:\x01:X\r\n", 3},
        {"unknown tag", "\r\n:99:X\r\n", 3},
        {"wrong date length", "\r\n:61:2302C1,NTRFA\r\n", 3},
        {"third decimal", "\r\n:60F:C230209EUR1,00\r\n:61:230209C1,501NTRFA\r\n", 16},
        {"foreign currency", "\r\n:60F:C230209PLN1,00\r\n", 27},
        {"bad sign", "\r\n:61:230209X1,NTRFA\r\n", 3},
        {"blank for the sign", "\r\n:60F: 230209EUR1,00\r\n", 34},
        {"lone CR", "\r\n:20:X\rY", 20},
        {"century", "\r\n:61:18230209C1,NTRFA\r\n", 3},
        {"empty amount", "\r\n:61:230209CENTRFA\r\n", -108},
        {"no amount after the sign", "\r\n:61:230209CNTRFA\r\n", 27},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        // Read also frees the stream after the failure, so each row covers the clean-up at its own
        // place.
        EXPECT_EQ(Read(recorder, c.text).failure, c.failure) << c.name;
    }
}

// An overlong word overflows the token reader in front of the stream; the
// failure leaves nothing behind in front of a stream.
TEST_F(MT940StreamTest, OverlongTagLeavesNoReaderBehind)
{
    // The text has 307 bytes and is offered in pieces of 100, so the overlong word runs over
    // several calls and the token reader has to keep its state between them.
    Recorder overlong;
    const Outcome outcome = Read(overlong, "\r\n:" + std::string(300, 'A') + ":X\r\n", 100);
    EXPECT_EQ(outcome.failure, -108);
    EXPECT_FALSE(outcome.readerLeft);
}

// ------------------------------------------------------------ field 25

TEST_F(MT940StreamTest, Field25SplitsIbanAndSwitchesAccounts)
{
    Recorder recorder;
    const Outcome outcome = Read(recorder,
                                 ":20:X\r\n:25:DE02120300000000202051\r\n:60F:C230209EUR1,00\r\n:61:230209C1,NTRFA\r\n"
                                 ":62F:C230209EUR2,00\r\n-\r\n:20:Y\r\n:25:10020030/4711\r\n:60F:C230101EUR1,00\r\n-",
                                 0, true);
    ASSERT_EQ(outcome.failure, 0);
    // From the IBAN the eight digits after the check digits become the bank code, and the last
    // ten, without their leading zeros, the account: 0000202051 becomes 202051. The second
    // statement names its account as bank code, slash and number.
    EXPECT_EQ(recorder.lookups, (std::vector<std::string>{"12030000/202051", "10020030/4711"}));
    // The recorder answers the two lookups with 1 and 2, so this shows that the account is
    // prepared once for each statement and in their order.
    EXPECT_EQ(recorder.prepared, (std::vector<uintptr_t>{1, 2}));
}

// ------------------------------------------------------------ line ends and pieces

TEST_F(MT940StreamTest, LineEndsAndPiecesGiveTheSameRecords)
{
    // Statements begin with a line end, from which the reader learns the
    // pair the lines end with.
    const std::string crlf = "\r\n" + std::string(kHead) +
                             ":61:2302090210D2,5NTRFKUNDE//BANK\r\n/ZUSATZ\r\n:86:166?00GUT?20AB\r\nCD?21EF\r\n"
                             ":61:230209C1,NTRFA\r\n:86:>EINS\r\n:62F:C230209EUR1,00\r\n-";
    // Builds the same statement with other line ends. After a match the index moves one further,
    // so that the line feed of the pair is not copied as well.
    const auto replaced = [&](const std::string& by) {
        std::string text;
        for (size_t i = 0; i < crlf.size(); ++i) {
            if (crlf.compare(i, 2, "\r\n") == 0) {
                text += by;
                ++i;
            } else
                text += crlf[i];
        }
        return text;
    };
    // Puts what counts as equal into one text: the dates, amount, sign, key and all appended
    // pieces. Hooks and plain variables are not part of it, so a difference there would go
    // unnoticed.
    const auto summary = [](const Recorder& r) {
        std::string s;
        for (const Booking& b : r.bookings) {
            s += b.record.valueDateText + "|" + b.record.bookingDateText + "|" + b.record.euroDigits + "," +
                 b.record.euroDecimals + "|" + (b.record.debit ? "D" : "C") + "|" + b.record.bookingKey;
            for (const auto& [n, lines] : b.appended)
                for (const std::string& line : lines)
                    s += "|" + std::to_string(n) + "=" + line;
            s += "\n";
        }
        return s;
    };
    Recorder reference;
    ASSERT_EQ(Read(reference, crlf).failure, 0);
    // Without this check two empty readings would agree with each other and the comparisons below
    // would prove nothing.
    ASSERT_EQ(reference.bookings.size(), 2u);
    const std::string expected = summary(reference);
    // The line end may be one byte or two, and need not be a control character.
    for (const std::string& ends : {std::string("\n"), std::string("@@"), std::string("\xA4\xA4")}) {
        Recorder other;
        ASSERT_EQ(Read(other, replaced(ends)).failure, 0) << ends;
        EXPECT_EQ(summary(other), expected) << "line end " << ends;
    }
    // The first cut of each round falls behind `piece` bytes, so over all rounds every position
    // inside the text is a cut once, also between CR and LF and in the middle of a tag.
    for (size_t piece = 1; piece < crlf.size(); ++piece) {
        Recorder split;
        ASSERT_EQ(Read(split, crlf, piece).failure, 0) << piece;
        EXPECT_EQ(summary(split), expected) << "pieces of " << piece;
    }
}

// ------------------------------------------------------------ shared statement files

fs::path Mt940Folder() { return fs::path(zentavo_test_paths::SharedDataDir()) / "mt940"; }

// Binary mode keeps the line ends as they are in the file, which matters because the reader learns
// them from the data. A file that cannot be opened gives empty text.
std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by))
        parts.push_back(part);
    // getline reports no empty part after a final separator, so it is added here: "a\n" gives "a"
    // and an empty part. The rows rely on this when their last column is empty. Empty text still
    // gives no parts.
    if (!text.empty() && text.back() == by)
        parts.emplace_back();
    return parts;
}

TEST_F(MT940StreamTest, CompleteStatementsAgreeWithTheIndependentReader)
{
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA(Mt940Folder());
    const fs::path reader = fs::path(zentavo_test_paths::TestDataDir()).parent_path() / "support" / "mt940_reader.py";
    struct File {
        const char* name;
        int32_t failure;
    };
    // The multi-statement file holds a statement in PLN, which the reader
    // refuses with failure 27 (only DEM, EUR and the account's currency are
    // read); the statements before it are compared.
    const File files[] = {
        {"hbci4java/test-mt940-001.sta", 0},       {"hbci4java/test-mt940-002.sta", 0},
        {"wolph-mt940/betterplace/sepa_mt9401.sta", 0}, {"wolph-mt940/betterplace/sepa_snippet.sta", 0},
        {"wolph-mt940/betterplace/with_binary_character.sta", 0}, {"wolph-mt940/cmxl/mt940.sta", 27},
    };
    for (const File& input : files) {
        const char* name = input.name;
        SCOPED_TRACE(name);
        const fs::path file = Mt940Folder() / name;
        // The output ends with a line end, so there is one empty row more than there are bookings.
        // The counts below allow for it with the + 1.
        const std::vector<std::string> rows =
            Split(OutputOf("/usr/bin/python3 " + reader.string() + " " + file.string()), '\n');
        Recorder recorder;
        const Outcome outcome = Read(recorder, FileBytes(file));
        ASSERT_EQ(outcome.failure, input.failure);
        if (input.failure == 0)
            ASSERT_EQ(recorder.bookings.size() + 1, rows.size()) << "bookings";
        else
            ASSERT_LT(recorder.bookings.size() + 1, rows.size()) << "bookings";
        ASSERT_FALSE(recorder.bookings.empty());
        // Counts the bookings compared by SEPA tags, because that branch could otherwise be
        // skipped throughout without any test failing.
        int32_t sepaBookings = 0;
        for (size_t i = 0; i < recorder.bookings.size(); ++i) {
            SCOPED_TRACE("booking " + std::to_string(i + 1));
            const std::vector<std::string> f = Split(rows[i], '\t');
            // Guards the fixed column numbers used below. If the script's output changes its
            // columns, this stops the test before a wrong one is read.
            ASSERT_EQ(f.size(), 11u);
            const Booking& b = recorder.bookings[i];
            EXPECT_EQ(b.record.valueDateText, f[0]);
            EXPECT_EQ(b.record.bookingDateText, f[1]);
            // "RC" is the reversal of a credit and so a debit; "RD" a credit.
            EXPECT_EQ(b.record.debit, f[2] == "D" || f[2] == "RC");
            // The script gives the amount as written in the file, so it is brought into the
            // stream's form of digits and two decimals first.
            std::string digits, decimals;
            ASSERT_TRUE(SplitAmount(f[3], digits, decimals));
            // Amounts in DEM are stored in the record's amount fields, the others in its euro
            // fields.
            const bool dem = f[4] == "DEM";
            EXPECT_EQ(dem ? b.record.amountDigits : b.record.euroDigits, digits);
            EXPECT_EQ(dem ? b.record.amountDecimals : b.record.euroDecimals, decimals);
            EXPECT_EQ(b.record.bookingKey, f[5]);
            // The reader leaves out references that say nothing: "NONREF",
            // "KREF+" and references of zeros.
            std::vector<std::string> references;
            for (const std::string& ref : {f[6], f[7]})
                if (!ref.empty() && ref != "NONREF" && ref != "KREF+" &&
                    ref.find_first_not_of('0') != std::string::npos)
                    references.push_back(ref);
            const std::vector<std::string> additional = b.Appended(188);
            // Asks for presence alone, because variable 188 also holds supplementary details,
            // which these two columns do not.
            for (const std::string& ref : references)
                EXPECT_NE(std::find(additional.begin(), additional.end(), ref), additional.end()) << ref;
            const std::vector<std::string> tags = Split(f[10], '\x1f');
            std::map<std::string, std::string> sepa;
            // Splits at the first equals sign, so a value may contain further ones. Parts without
            // any are dropped.
            for (const std::string& tag : tags)
                if (auto eq = tag.find('='); eq != std::string::npos)
                    sepa[tag.substr(0, eq)] = tag.substr(eq + 1);
            // The statement object judges the SEPA structure by the tags it
            // knows; where it finds none, the purpose is read as sub-fields
            // and compared as such below.
            const bool sepaRead = !b.Appended(202).empty() || !b.Var(203).empty() || !b.Var(204).empty() ||
                                  !b.Var(205).empty();
            // Both readers must have found tags. Such a booking is then compared tag by tag, and
            // the sub-field comparison below is left out for it.
            if (!sepa.empty() && sepaRead) {
                ++sepaBookings;
                if (sepa.count("EREF") != 0)
                    EXPECT_EQ(b.Appended(202), std::vector<std::string>{sepa["EREF"]});
                if (sepa.count("MREF") != 0)
                    EXPECT_EQ(b.Var(203), sepa["MREF"]);
                if (sepa.count("CRED") != 0)
                    EXPECT_EQ(b.Var(205), sepa["CRED"]);
                continue;
            }
            // Without SEPA tags every purpose sub-field reaches the hook in
            // order, as the independent reader splits them.
            std::vector<std::pair<int32_t, std::string>> expected, seen;
            // Each part has the form number, equals sign, text, so the text begins at position 3:
            // "20=AB" gives 20 and "AB".
            for (const std::string& sub : Split(f[9], '\x1f')) {
                const int32_t n = std::atoi(sub.substr(0, 2).c_str());
                if ((n >= 20 && n <= 29) || (n >= 60 && n <= 63)) {
                    std::string text = sub.substr(3);
                    while (!text.empty() && text.back() == ' ')
                        text.pop_back();
                    // Trailing blanks are removed first and the text is then cut to 65 characters,
                    // to match the form in which the hook sees it.
                    expected.emplace_back(n, text.substr(0, 65));
                }
            }
            // The upper end is left open here, unlike in the expected list, so a hook for a number
            // above 63 would make the two lists differ.
            for (const Hook& hook : b.hooks)
                if (hook.field == kTag86 && ((hook.number >= 20 && hook.number <= 29) || hook.number >= 60))
                    seen.emplace_back(hook.number, hook.text);
            // Rows whose sub-fields begin with number 01 and rows with SEPA tags are left out of
            // this comparison.
            if (f[9].rfind("01=", 0) != 0 && sepa.empty())
                EXPECT_EQ(seen, expected);
        }
        if (std::string(name).find("sepa_") != std::string::npos)
            EXPECT_GT(sepaBookings, 0) << "SEPA tags were compared";
    }
}

TEST_F(MT940StreamTest, ExpectationsTableHolds)
{
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA(Mt940Folder());
    for (const char* name : {"test-mt940-001.sta", "test-mt940-002.sta"}) {
        Recorder recorder;
        ASSERT_EQ(Read(recorder, FileBytes(Mt940Folder() / "hbci4java" / name)).failure, 0) << name;
        ASSERT_EQ(recorder.bookings.size(), 2u) << name;
        for (const Booking& b : recorder.bookings)
            EXPECT_FALSE(b.record.valueDateText.empty()) << name;
    }
}

// The broken fragments: each reads or fails with the code at its place.
TEST_F(MT940StreamTest, BrokenFragmentsTable)
{
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA(Mt940Folder());
    struct Case {
        const char* file;
        int32_t failure;
        int32_t bookings; // -1: not looked at
    };
    const Case cases[] = {
        {"hbci4java/broken-001.sta", 0, -1}, {"hbci4java/broken-002.sta", 0, -1},
        {"hbci4java/broken-003.sta", 0, -1}, {"hbci4java/broken-004.sta", 0, -1},
        {"hbci4java/broken-005.sta", 0, -1}, {"hbci4java/broken-006.sta", 0, -1},
        {"hbci4java/broken-007.sta", 0, -1}, {"hbci4java/broken-008.sta", 0, -1},
        // Field 25 goes on over further lines: the second line is no field
        // start, failure 3 there; the booking read before stays filed.
        {"wolph-mt940/betterplace/sepa_snippet_broken.sta", 3, 1},
    };
    // Each file gets a fresh recorder, so bookings of one fragment cannot count for the next.
    for (const Case& c : cases) {
        Recorder recorder;
        const std::string bytes = FileBytes(Mt940Folder() / c.file);
        EXPECT_EQ(Read(recorder, bytes).failure, c.failure) << c.file;
        if (c.bookings >= 0)
            EXPECT_EQ(static_cast<int32_t>(recorder.bookings.size()), c.bookings) << c.file;
    }
    // Every other file of the folder reads or fails with a code of its own.
    for (const auto& entry : fs::recursive_directory_iterator(Mt940Folder())) {
        // This second pass takes in all statement files below the folder, also those with a row
        // above, and so covers new files without a change here.
        if (entry.path().extension() != ".sta")
            continue;
        Recorder recorder;
        const int32_t failure = Read(recorder, FileBytes(entry.path())).failure;
        // Lists the codes a reading may end with. A file that fails with any other one is reported
        // with its path, since the order in which the folder is walked is not fixed.
        EXPECT_TRUE(failure == 0 || failure == 3 || failure == 16 || failure == 20 || failure == 27 ||
                    failure == 34 || failure == -108)
            << entry.path() << " " << failure;
    }
}

} // namespace mt940streamtest
