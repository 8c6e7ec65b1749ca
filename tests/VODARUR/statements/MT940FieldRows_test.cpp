// Statement fields as banks write them, one line of input per row: what
// each line must give, and that a line is either read whole or refused with
// a report, never kept with a cut or guessed value. Then every statement
// file of the outside data folder through the plain parser and every bank
// variant: each amount the parser holds equals the digits of its field,
// no booking comes from a line without an amount, and every refused field
// is reported.
#include <gtest/gtest.h>

#include <map>
#include <typeinfo>

#include "CHBCIElement.h"
#include "CHBCIJob.h"
#include "CHBCIMT940Field86Banks.h"
#include "MT940AmountOracle.h"
#include "MT940TestSupport.h"

namespace MT940FieldRows_test {

namespace {

using namespace mt940test;

// A field the row expects not to be stored at all.
const char* const kNone = "<none>";

using Values = std::map<std::string, std::string>;

tGOType FieldCode(const std::string& code)
{
    return GOTypeFromString(CStr255_AC(code.c_str()));
}

std::string ValueOf(const CGObjectFields& object, const std::string& code)
{
    if (object.GetStoredField(FieldCode(code)) == nullptr && code != "kred" && code != "kont" && code != "kowa")
        return kNone;
    return Text(object, FieldCode(code));
}

std::size_t ProblemReports()
{
    std::size_t count = 0;
    for (const auto& record : CHBCIElementErrorLog::Entries())
        count += record.code == 9210 ? 1 : 0;
    return count;
}

// A parser with a job to report to, as the kernel's turnover query sets it
// up; the bank's data centre is not asked.
class ReportingParser {
public:
    explicit ReportingParser(tGOType code = GOType("m940"), int16_t dataCentre = 0)
    {
        CHBCIElementErrorLog::Clear();
        if (code == GOType("m942"))
            fParser.reset(NewParser<CHBCIMT942Parser>(code).release());
        else
            fParser = NewParser();
        if (!fParser)
            return;
        fParser->SetJob(&fJob);
        fParser->SetBool(GOType("mprz"), false);
        if (dataCentre != 0)
            fParser->SetShort(GOType("reze"), dataCentre);
    }
    CHBCIMT940Parser* operator->() const { return fParser.get(); }
    CHBCIMT940Parser& operator*() const { return *fParser; }
    explicit operator bool() const { return fParser != nullptr; }

private:
    CHBCIJob fJob{300};
    std::unique_ptr<CHBCIMT940Parser> fParser;
};

// --- one line each ---

struct LineRow {
    const char* name;
    std::string line;    // the field under test, tag included
    Values field;        // what its field object holds
    Values parser;       // what the parser holds afterwards
    std::size_t reports; // problem reports the line gives
    std::string before = {};  // the statement around the line, where it matters
    std::string after = {};
};

class LineRows : public MT940Test, public ::testing::WithParamInterface<LineRow> {};

TEST_P(LineRows, GiveTheirValuesOrAreRefusedWithAReport)
{
    const LineRow& row = GetParam();
    const std::string tag = row.line.substr(1, row.line.find(':', 1) - 1);
    const bool interim = tag == "34F" || tag == "13" || tag == "13D" || tag == "90D" || tag == "90C";
    ReportingParser parser(interim ? GOType("m942") : GOType("m940"));
    ASSERT_TRUE(parser);
    ParseInto(*parser, row.before + row.line + "\r\n" + row.after + "-");
    const auto fields = FieldsOf(*parser, (tag + "__").substr(0, 4));
    ASSERT_EQ(fields.size(), 1u) << tag;
    for (const auto& [code, text] : row.field)
        EXPECT_EQ(ValueOf(*fields[0], code), text) << code;
    const CGObjectFields& constParser = *parser;
    for (const auto& [code, text] : row.parser)
        EXPECT_EQ(ValueOf(constParser, code), text) << code;
    EXPECT_EQ(ProblemReports(), row.reports);
    const bool refused = fields[0]->GetStoredField(GOType("valu")) != nullptr;
    if (refused)
        EXPECT_GE(ProblemReports(), 1u) << "a refused field is reported";
    // A statement line with an amount is a booking; one without is none.
    if (tag == "61") {
        const bool hasAmount = fields[0]->GetStoredField(GOType("betr")) != nullptr;
        std::size_t bookings = 0;
        for (const Booking& booking : Bookings(*parser))
            bookings += booking.balancing ? 0 : 1;
        EXPECT_EQ(bookings, hasAmount ? 1u : 0u);
    }
}

const LineRow kLineRows[] = {
    // Amounts: read whole or refused, never cut.
    {"balance_padded_beyond_15", ":60F:C110614EUR0000000001000,89",
     {{"betr", "1000890"}, {"buch", "14.06.2011"}, {"waeh", "EUR"}, {"valu", kNone}}, {{"kowa", "EUR"}}, 0},
    {"closing_padded_beyond_15", ":62F:D110614EUR0000000001000,89", {{"betr", "-1000890"}, {"valu", kNone}}, {}, 0},
    {"balance_of_16_characters_refused", ":60F:C110614EUR1234567890123,45",
     {{"betr", kNone}, {"valu", "C110614EUR1234567890123,45"}}, {}, 1},
    {"three_fraction_digits_refused", ":62F:C110614EUR1000,899", {{"betr", kNone}, {"valu", "C110614EUR1000,899"}},
     {}, 1},
    {"balance_without_comma_whole_units", ":60F:C110614EUR1000", {{"betr", "1000000"}, {"valu", kNone}}, {}, 1},
    {"balance_digits_running_into_a_dot_refused", ":60F:C110614EUR5.50", {{"betr", kNone}, {"valu", "C110614EUR5.50"}},
     {}, 2},
    {"line_without_comma_whole_units", ":61:1106140614C500NTRF", {{"betr", "500000"}, {"valu", kNone}}, {}, 1},
    {"line_digits_running_into_a_dot_refused", ":61:1106140614C5.50NTRFNONREF",
     {{"betr", kNone}, {"valu", "1106140614C5.50NTRFNONREF"}}, {}, 2},
    {"line_padded_beyond_15", ":61:1106140614D0000000000000500,00NTRFNONREF", {{"betr", "-500000"}, {"valu", kNone}},
     {}, 0},
    {"line_of_16_characters_refused", ":61:1106140614D1234567890123,45NTRFNONREF", {{"betr", kNone}}, {}, 1},
    {"original_amount_running_into_a_dot_not_kept", ":61:1106140614C1,00NTRFNONREF\r\n/OCMT/USD10.50/",
     {{"betr", "1000"}, {"urbe", kNone}, {"weit", "/OCMT/USD10.50/"}}, {}, 1},
    {"floor_limit_padded", ":34F:EURD0000000000001000,00", {{"betr", "-1000000"}, {"valu", kNone}}, {}, 0},

    // :25: the account as written; a German bank code split off, a
    // currency suffix kept apart.
    {"national_account_of_9", ":25:123456789", {{"kont", "123456789"}, {"kred", ""}, {"valu", kNone}},
     {{"kont", "123456789"}}, 0},
    {"national_account_of_10", ":25:1234567890", {{"kont", "1234567890"}, {"kred", ""}}, {{"kont", "1234567890"}}, 0},
    {"account_of_8_alone", ":25:12345678", {{"kont", "12345678"}, {"kred", ""}}, {{"kont", "12345678"}}, 0},
    {"account_with_dot_and_dash", ":25:12345678/123.456-78", {{"kred", "12345678"}, {"kont", "123.456-78"}},
     {{"kont", "123.456-78"}}, 0},
    {"bic_account_and_currency", ":25:UBRTHUHB/123456789150ABCDEF002/HUF",
     {{"kred", ""}, {"kont", "UBRTHUHB/123456789150ABCDEF002"}, {"kowa", "HUF"}},
     {{"kont", "UBRTHUHB/123456789150ABCDEF002"}, {"kowa", "HUF"}}, 0},
    {"bic_and_account", ":25:BPHKPLPK/320000546101", {{"kred", ""}, {"kont", "BPHKPLPK/320000546101"}, {"kowa", ""}},
     {}, 0},
    {"german_account_and_currency", ":25:12345678/1234567890EUR",
     {{"kred", "12345678"}, {"kont", "1234567890"}, {"kowa", "EUR"}}, {{"kont", "1234567890"}, {"kowa", "EUR"}}, 0},
    {"iban", ":25:CH9300762011623852957", {{"kred", ""}, {"kont", "CH9300762011623852957"}, {"kowa", ""}}, {}, 0},
    {"iban_and_currency", ":25:DE89370400440532013000EUR", {{"kont", "DE89370400440532013000"}, {"kowa", "EUR"}}, {},
     0},
    {"iban_ending_in_letters", ":25:MU17BOMM0101101030300200000MUR",
     {{"kont", "MU17BOMM0101101030300200000MUR"}, {"kowa", ""}}, {}, 0},
    {"national_account_of_20", ":25:40702810900000012345", {{"kont", "40702810900000012345"}}, {}, 0},
    {"empty_account_refused", ":25:", {{"kont", ""}, {"valu", ""}}, {{"kont", ""}}, 1},

    // :28: and :28C: the statement number and sheet.
    {"statement_number_older_form", ":28:27/01", {{"ausz", "27"}, {"blat", "1"}, {"valu", kNone}}, {}, 0},
    {"statement_number", ":28C:00084/001", {{"ausz", "84"}, {"blat", "1"}}, {}, 0},
    {"statement_number_alone", ":28C:5", {{"ausz", "5"}, {"blat", kNone}}, {}, 0},

    // Dates that do not exist are refused; a statement line refused for its
    // date keeps the rest of what it says, so its booking is no made-up one.
    {"impossible_value_date_refused", ":61:1302300230C1,00NTRF",
     {{"wert", kNone}, {"edat", kNone}, {"betr", "1000"}, {"schl", "NTRF"}, {"valu", "1302300230C1,00NTRF"}}, {}, 1},
    {"impossible_entry_date_refused", ":61:1302280230C1,00NTRF",
     {{"wert", "28.02.2013"}, {"edat", kNone}, {"buch", "28.02.2013"}, {"betr", "1000"}, {"valu", "1302280230C1,00NTRF"}},
     {}, 1},
    {"month_13_refused", ":61:1313011301C1,00NTRF", {{"wert", kNone}, {"betr", "1000"}, {"valu", "1313011301C1,00NTRF"}},
     {}, 1},
    {"impossible_balance_date_refused", ":60F:C130230EUR1,00", {{"buch", kNone}, {"betr", kNone}}, {}, 1},
    {"february_29_of_a_leap_year", ":62F:C120229EUR1,00", {{"buch", "29.02.2012"}, {"betr", "1000"}}, {}, 0},
    {"february_29_of_another_year_refused", ":62F:C130229EUR1,00", {{"betr", kNone}}, {}, 1},
    {"report_time_of_an_impossible_date_refused", ":13D:1502301530+0100", {{"date", kNone}, {"time", kNone}}, {}, 1},
    {"report_sum_without_comma_whole_units", ":90D:3EUR120", {{"anza", "3"}, {"betr", "120000"}}, {}, 1},

    // The entry date: its year is the one nearest its value date; a line
    // without one has none, apart from the booking date derived for it.
    {"entry_year_nearest_value_not_balances", ":61:1312161216D12,00NTRFNONREF",
     {{"edat", "16.12.2013"}, {"buch", "16.12.2013"}, {"wert", "16.12.2013"}}, {}, 0, ":60F:C140407EUR12,\r\n",
     ":62F:C140407EUR0,\r\n"},
    {"entry_date_across_new_year", ":61:1501021231C1,00NTRF", {{"edat", "31.12.2014"}, {"buch", "31.12.2014"}}, {}, 0},
    {"entry_date_given", ":61:1106140615C1,00NTRF", {{"edat", "15.06.2011"}, {"buch", "15.06.2011"}}, {}, 0},
    {"no_entry_date", ":61:110614C1,00NTRF", {{"edat", kNone}, {"buch", "16.06.2011"}}, {}, 0,
     ":60F:C110616EUR0,\r\n", ":62F:C110616EUR1,\r\n"},

    // Customer references beyond 16 characters keep the booking.
    {"customer_reference_16", ":61:1106140614C1,00NTRF1234567890123456", {{"refe", "1234567890123456"}}, {}, 0},
    {"customer_reference_17", ":61:1106140614C1,00NTRF12345678901234567",
     {{"refe", "12345678901234567"}, {"betr", "1000"}, {"valu", kNone}}, {}, 1},
    {"customer_reference_18_and_bank_reference", ":61:1106140614C1,00NTRF123456789012345678//B1",
     {{"refe", "123456789012345678"}, {"bref", "B1"}, {"valu", kNone}}, {}, 1},
};

INSTANTIATE_TEST_SUITE_P(MT940, LineRows, ::testing::ValuesIn(kLineRows),
                         [](const auto& info) { return std::string(info.param.name); });

// --- minimal files: a refused field costs its own statement, line or
// value, never another's ---

struct BookingRow {
    int32_t date;
    int64_t amount;
    std::string purpose;
    std::string reference;
    bool balancing = false;
};

struct FileRow {
    const char* name;
    tGOType kind;
    std::string data;
    std::string code;  // class code of the field under test
    std::size_t index; // which of the fields of that code, from 0
    Values field;
    Values parser;
    std::vector<BookingRow> bookings; // in the order of their booking days
    std::size_t reports;
};

class FileRows : public MT940Test, public ::testing::WithParamInterface<FileRow> {};

TEST_P(FileRows, KeepWhatTheRefusedFieldDoesNotTouch)
{
    const FileRow& row = GetParam();
    ReportingParser parser(row.kind);
    ASSERT_TRUE(parser);
    parser->SetString(GOType("ausg"), CStr255_AC("Ausgleich"));
    ParseInto(*parser, row.data);
    const auto fields = FieldsOf(*parser, row.code);
    ASSERT_GT(fields.size(), row.index);
    for (const auto& [code, text] : row.field)
        EXPECT_EQ(ValueOf(*fields[row.index], code), text) << code;
    const CGObjectFields& constParser = *parser;
    for (const auto& [code, text] : row.parser)
        EXPECT_EQ(ValueOf(constParser, code), text) << code;
    const std::vector<Booking> bookings = Bookings(*parser);
    ASSERT_EQ(bookings.size(), row.bookings.size());
    for (std::size_t i = 0; i < bookings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bookings[i].date, row.bookings[i].date);
        EXPECT_EQ(bookings[i].amount, row.bookings[i].amount);
        EXPECT_EQ(bookings[i].purpose, row.bookings[i].purpose);
        EXPECT_EQ(bookings[i].reference, row.bookings[i].reference);
        EXPECT_EQ(bookings[i].balancing, row.bookings[i].balancing);
    }
    EXPECT_EQ(ProblemReports(), row.reports);
}

const std::string kSecondStatement =
    ":20:B\r\n:25:87654321/222\r\n:28C:2/1\r\n:60F:C140101EUR5,\r\n:62F:C140101EUR5,\r\n-";

std::string FebruaryStatement(const std::string& firstLine)
{
    return ":20:A\r\n:25:12345678/111\r\n:28C:1/1\r\n:60F:C130227EUR10,00\r\n" + firstLine +
           "\r\n:86:166?20Text one\r\n:61:1302280228C2,00NTRF\r\n:86:166?20Text two\r\n:62F:C130228EUR13,00\r\n-";
}

std::string InterimReport(const std::string& line)
{
    return ":20:A\r\n:25:12345678/111\r\n:28C:1/1\r\n:34F:EURD0,42\r\n:13D:1502231530+0100\r\n" + line +
           "\r\n:86:166?20X\r\n:90D:1EUR0,42\r\n-";
}

const FileRow kFileRows[] = {
    // The account of a statement, with an empty line before the next field.
    {"account_then_empty_line", GOType("m940"),
     ":20:A\r\n:25:12345678/111\r\n\r\n:28C:1/1\r\n:60F:C140101EUR0,\r\n:62F:C140101EUR0,\r\n-\r\n" + kSecondStatement,
     "25__", 0, {{"kred", "12345678"}, {"kont", "111"}, {"valu", kNone}}, {{"kont", "111"}}, {}, 0},
    {"account_then_next_field", GOType("m940"),
     ":20:A\r\n:25:12345678/111\r\n:28C:1/1\r\n:60F:C140101EUR0,\r\n:62F:C140101EUR0,\r\n-\r\n" + kSecondStatement,
     "25__", 0, {{"kred", "12345678"}, {"kont", "111"}, {"valu", kNone}}, {{"kont", "111"}}, {}, 0},
    {"account_over_two_lines_refused_for_its_statement", GOType("m940"),
     ":20:A\r\n:25:12345678/111\r\nX\r\n:28C:1/1\r\n:60F:C140101EUR0,\r\n:62F:C140101EUR0,\r\n-\r\n" +
         kSecondStatement,
     "25__", 0, {{"kont", ""}, {"valu", "12345678/111\r\nX"}}, {{"kont", ""}}, {}, 1},
    {"second_account_stays_its_own", GOType("m940"),
     ":20:A\r\n:25:12345678/111\r\nX\r\n:28C:1/1\r\n:60F:C140101EUR0,\r\n:62F:C140101EUR0,\r\n-\r\n" +
         kSecondStatement,
     "25__", 1, {{"kred", "87654321"}, {"kont", "222"}, {"valu", kNone}}, {}, {}, 1},

    // A booking dated 30 February: refused for its date, kept with its
    // amount, references and purpose; no balancing booking stands in for it.
    {"booking_on_february_30", GOType("m940"), FebruaryStatement(":61:1302300230C1,00NTRFREF1//B1"), "61__", 0,
     {{"valu", "1302300230C1,00NTRFREF1//B1"}, {"wert", kNone}, {"edat", kNone}, {"betr", "1000"}, {"refe", "REF1"},
      {"bref", "B1"}},
     {},
     {{Packed(2013, 2, 27), 1000, "Text one", "REF1"}, {Packed(2013, 2, 28), 2000, "Text two", ""}},
     1},
    {"booking_entered_on_february_30", GOType("m940"), FebruaryStatement(":61:1302280230C1,00NTRFREF1//B1"), "61__", 0,
     {{"valu", "1302280230C1,00NTRFREF1//B1"}, {"wert", "28.02.2013"}, {"edat", kNone}, {"betr", "1000"}},
     {},
     {{Packed(2013, 2, 28), 1000, "Text one", "REF1"}, {Packed(2013, 2, 28), 2000, "Text two", ""}},
     1},
    {"booking_on_february_28", GOType("m940"), FebruaryStatement(":61:1302280228C1,00NTRFREF1//B1"), "61__", 0,
     {{"valu", kNone}, {"wert", "28.02.2013"}, {"edat", "28.02.2013"}, {"betr", "1000"}, {"refe", "REF1"}},
     {},
     {{Packed(2013, 2, 28), 1000, "Text one", "REF1"}, {Packed(2013, 2, 28), 2000, "Text two", ""}},
     0},
    {"booking_without_amount_left_to_the_balance", GOType("m940"), FebruaryStatement(":61:1302280228C1.00NTRFREF1"),
     "61__", 0, {{"valu", "1302280228C1.00NTRFREF1"}, {"betr", kNone}},
     {},
     {{Packed(2013, 2, 28), 2000, "Text two", ""}, {Packed(2013, 2, 28), 1000, "", "", true}},
     2},

    // A statement number beyond five digits is refused whole, not cut.
    {"statement_number_of_ten_digits", GOType("m940"), ":20:A\r\n:25:12345678/111\r\n:28:1810118101\r\n-", "28__", 0,
     {{"valu", "1810118101"}, {"ausz", kNone}, {"blat", kNone}}, {}, {}, 1},
    {"sheet_number_of_six_digits", GOType("m940"), ":20:A\r\n:25:12345678/111\r\n:28C:18101/181011\r\n-", "28C_", 0,
     {{"valu", "18101/181011"}, {"ausz", kNone}, {"blat", kNone}}, {}, {}, 1},
    {"statement_and_sheet_of_five_digits", GOType("m940"), ":20:A\r\n:25:12345678/111\r\n:28:18101/18101\r\n-",
     "28__", 0, {{"valu", kNone}, {"ausz", "18101"}, {"blat", "18101"}}, {}, {}, 0},

    // An interim report's line of a transaction type outside the rules keeps
    // its amount, and so its booking.
    {"interim_line_of_unknown_type", GOType("m942"), InterimReport(":61:1502230223D0,42MCI0"), "61__", 0,
     {{"valu", "1502230223D0,42MCI0"}, {"betr", "-420"}, {"schl", kNone}},
     {},
     {{Packed(2015, 2, 23), -420, "X", ""}},
     1},
    {"interim_line_of_known_type", GOType("m942"), InterimReport(":61:1502230223D0,42NMSC"), "61__", 0,
     {{"valu", kNone}, {"betr", "-420"}, {"schl", "NMSC"}},
     {},
     {{Packed(2015, 2, 23), -420, "X", ""}},
     0},
};

INSTANTIATE_TEST_SUITE_P(MT940, FileRows, ::testing::ValuesIn(kFileRows),
                         [](const auto& info) { return std::string(info.param.name); });

// --- whole messages ---

TEST_F(MT940Test, EachStatementKeepsItsOwnAccount)
{
    ReportingParser parser;
    ASSERT_TRUE(parser);
    ParseInto(*parser, ":20:A\r\n:25:12345678/111\r\n:28:1/1\r\n:60F:C140101EUR0,\r\n:62F:C140101EUR0,\r\n-\r\n"
                       ":20:B\r\n:25:87654321/222USD\r\n:28C:2/1\r\n:60F:C140101USD5,\r\n:62F:C140101USD5,\r\n-");
    const auto accounts = FieldsOf(*parser, "25__");
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(Text(*accounts[0], GOType("kred")), "12345678");
    EXPECT_EQ(Text(*accounts[0], GOType("kont")), "111");
    EXPECT_EQ(Text(*accounts[1], GOType("kred")), "87654321");
    EXPECT_EQ(Text(*accounts[1], GOType("kont")), "222");
    EXPECT_EQ(Text(*accounts[1], GOType("kowa")), "USD");
    // The parser keeps the message's first, as its host reads it.
    EXPECT_EQ(Text(static_cast<const CGObjectFields&>(*parser), GOType("kont")), "111");
    // Both statement numbers, in either form.
    const auto older = FieldsOf(*parser, "28__");
    const auto newer = FieldsOf(*parser, "28C_");
    ASSERT_EQ(older.size(), 1u);
    ASSERT_EQ(newer.size(), 1u);
    EXPECT_EQ(older[0]->GetLong(GOType("ausz")), 1);
    EXPECT_EQ(newer[0]->GetLong(GOType("ausz")), 2);
    EXPECT_EQ(ProblemReports(), 0u);
    // Each statement adds up; the first account's opening and the second's
    // closing balance are no pair to balance.
    EXPECT_TRUE(Bookings(*parser).empty());
}

TEST_F(MT940Test, ARefusedOpeningBalanceInventsNoBalancingBooking)
{
    ReportingParser parser;
    ASSERT_TRUE(parser);
    ParseInto(*parser, ":60F:C110614EUR1234567890123,45\r\n:61:1106140614C1,00NTRF\r\n:62F:C110614EUR2,00\r\n-");
    const std::vector<Booking> bookings = Bookings(*parser);
    ASSERT_EQ(bookings.size(), 1u);
    EXPECT_EQ(bookings[0].amount, 1000);
    EXPECT_FALSE(bookings[0].balancing);
    EXPECT_EQ(ProblemReports(), 1u);
}

TEST_F(MT940Test, ALineWithoutAmountLeavesItsSumToTheBalanceCheck)
{
    // The second line's amount cannot be read: it makes no booking of 0,00;
    // the statement's balances show what it lacks.
    ReportingParser parser;
    ASSERT_TRUE(parser);
    parser->SetString(GOType("ausg"), CStr255_AC("Ausgleich"));
    ParseInto(*parser, ":60F:C110614EUR10,00\r\n:61:1106140614C1,00NTRF\r\n:86:166?20A\r\n"
                       ":61:1106140614C2.50NTRF\r\n:86:166?20B\r\n:62F:C110614EUR13,50\r\n-");
    const std::vector<Booking> bookings = Bookings(*parser);
    ASSERT_EQ(bookings.size(), 2u);
    EXPECT_EQ(bookings[0].amount, 1000);
    EXPECT_EQ(bookings[0].purpose, "A");
    EXPECT_TRUE(bookings[1].balancing);
    EXPECT_EQ(bookings[1].amount, 2500);
}

TEST_F(MT940Test, TheGivenEntryDateStaysApartAfterTheExport)
{
    // Writing builds the bookings once more: the derived booking date must
    // not turn into an entry date the bank gave.
    auto parser = Parse(":60F:C110616EUR0,\r\n:61:110614C1,00NTRF\r\n:61:1106140615C1,00NTRF\r\n:62F:C110616EUR2,\r\n-");
    ASSERT_TRUE(parser);
    parser->BuildBookings();
    const auto lines = FieldsOf(*parser, "61__");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->GetStoredField(GOType("edat")), nullptr);
    EXPECT_EQ(lines[0]->GetDMYLong(GOType("buch")).GetLong(), Packed(2011, 6, 16));
    EXPECT_EQ(lines[1]->GetDMYLong(GOType("edat")).GetLong(), Packed(2011, 6, 15));
    EXPECT_EQ(lines[1]->GetDMYLong(GOType("buch")).GetLong(), Packed(2011, 6, 15));
}

// --- every statement file of the outside data folder ---

struct VariantCase {
    const char* name;
    tGOType parser;
    int16_t dataCentre;
};

class SharedFiles : public MT940Test, public ::testing::WithParamInterface<VariantCase> {
protected:
    void SetUp() override
    {
        MT940Test::SetUp();
        InstallSWIFTObjectFactories();
    }
};

// Fields of the message's own classes that fell back to their raw text.
std::size_t RefusedFields(const CHBCIMT940Parser& parser)
{
    std::size_t refused = 0;
    for (int32_t i = 1; i <= parser.CountChildren(); ++i) {
        const CGObjectTree* child = parser.GetChild(i);
        // A tag no factory knows is a plain field that always keeps its text.
        if (typeid(*child) == typeid(CHBCISWIFTField))
            continue;
        refused += child->GetStoredField(GOType("valu")) != nullptr ? 1 : 0;
    }
    return refused;
}

TEST_P(SharedFiles, AmountsWholeAndEveryRefusalReported)
{
    const fs::path folder = SharedMT940("");
    if (!fs::exists(folder))
        GTEST_SKIP() << "outside data missing: " << folder;
    std::size_t files = 0;
    std::size_t compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().extension() != ".sta")
            continue;
        ++files;
        SCOPED_TRACE(entry.path().string());
        const std::string data = ReadFile(entry.path());
        ReportingParser parser(GetParam().parser, GetParam().dataCentre);
        ASSERT_TRUE(parser);
        ParseInto(*parser, data);
        const mt940oracle::AmountCheck check = mt940oracle::CheckAmounts(*parser, data);
        EXPECT_EQ(check.difference, "");
        compared += check.compared;
        EXPECT_GE(ProblemReports(), RefusedFields(*parser));
        for (const CGObjectTree* line : FieldsOf(*parser, "61__")) {
            if (line->GetStoredField(GOType("betr")) == nullptr && line->GetStoredField(GOType("itxt")) == nullptr)
                EXPECT_EQ(dynamic_cast<const CGObjectPublic*>(line)->GetObject(GOType("cibu")), nullptr)
                    << "a booking without an amount";
        }
    }
    EXPECT_GT(files, 30u);
    // The complete statements alone hold over 60 amounts.
    EXPECT_GT(compared, 60u);
}

const VariantCase kVariants[] = {
    {"plain", GOType("m940"), 0},          {"deutsche_bank", GOType("m940"), 9}, {"fiducia", GOType("m940"), 10},
    {"finanz_informatik", GOType("m940"), 11}, {"gad", GOType("m940"), 12},        {"haspa", GOType("m940"), 13},
    {"postbank", GOType("m940"), 17},     {"sparda", GOType("m940"), 20},       {"interim", GOType("m942"), 0},
    {"interim_fiducia", GOType("m942"), 10},
};

INSTANTIATE_TEST_SUITE_P(MT940, SharedFiles, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the independent reading itself, on rows whose digits are known ---

struct OracleRow {
    const char* tag;
    const char* text;
    std::optional<int64_t> amount;
};

TEST(AmountOracle, ReadsTheDigitsByTheRules)
{
    const OracleRow rows[] = {
        {"60F", "C110614EUR0000000001000,89", 1000890},
        {"62M", "D110614EUR1,5", -1500},
        {"61", "1106140614RC12,NTRF", -12000},
        {"61", "110614CR2,00NTRF", 2000},
        {"61", "110614D1234567890123,45NTRF", std::nullopt},
        {"64", "C110614EUR1,234", std::nullopt},
        {"34F", "EURD5,", -5000},
        {"90C", "12EUR0,01", 10},
    };
    for (const OracleRow& row : rows)
        EXPECT_EQ(mt940oracle::ExpectedAmount(row.tag, row.text), row.amount) << row.tag << " " << row.text;
    const auto fields = mt940oracle::SplitFields("@@:20:X@@:61:110614C1,NTRF@@:86:A\r\nB@@-@@");
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[1].tag, "61");
    EXPECT_EQ(fields[1].text, "110614C1,NTRF");
    EXPECT_EQ(fields[2].text.substr(0, 4), "A\r\nB");
}

} // namespace

}  // namespace MT940FieldRows_test
