// The MT940 parser: fields, bookings, booking days and balancing bookings,
// against the recorded statements of the outside data folder (values written
// from the German banks' MT940 rules) and the edge cases of the rules.
#include "CHBCIMT940Parser.h"

#include <gtest/gtest.h>

#include <map>

#include "MT940TestSupport.h"

namespace CHBCIMT940Parser_test {

namespace {

using namespace mt940test;

// --- recorded statements ---

class MT940Statements : public MT940Test {};

// Follows one recorded message through the whole result: the bookings in order, the balancing
// booking, the purpose of the first booking and the balances of the message.
TEST_F(MT940Statements, SepaSnippetTwoStatementsWithTheMissing30008)
{
    const fs::path path = SharedMT940("wolph-mt940/betterplace/sepa_snippet.sta");
    if (!fs::exists(path))
        GTEST_SKIP() << "outside data missing: " << path;
    auto parser = NewParser();
    ASSERT_TRUE(parser);
    // Set before the parse, because the balancing booking is made during it and takes this as its
    // posting text.
    parser->SetString(GOType("ausg"), CStr255_AC("Ausgleich"));
    ASSERT_TRUE(ParseInto(*parser, ReadFile(path)));
    const std::vector<Booking> bookings = Bookings(*parser);
    // 4 + 7 bookings and the 300,08 the second statement lacks. The two
    // statements are of two accounts: the first one's closing and the second
    // one's opening balance leave no gap to balance.
    ASSERT_EQ(bookings.size(), 12u);
    // Amounts are in thousandths of the currency unit with debits negative: the missing 300,08 is
    // 300080, and -80 is a debit of 0,08. The balancing booking comes last, at index 11.
    const std::vector<int64_t> amounts = {50990050, 154551930, 154551930, -1500000,    -80,   335330,
                                          15000000, 15000050,  125004880, 915311550, -3572569030, 300080};
    for (std::size_t i = 0; i < bookings.size(); ++i) {
        EXPECT_EQ(bookings[i].amount, amounts[i]) << i;
        EXPECT_EQ(bookings[i].date, Packed(2007, 9, 4)) << i;
        EXPECT_EQ(bookings[i].balancing, i >= 11) << i;
    }
    EXPECT_EQ(bookings[0].valueDate, Packed(2007, 9, 7));
    EXPECT_EQ(bookings[0].reference, "");  // NONREF
    EXPECT_EQ(bookings[3].reference, "");  // KREF+
    EXPECT_EQ(bookings[4].reference, "TFNr 40001 MSGID");
    // The statement's own balancing booking carries the posting text and 835.
    const auto* days = dynamic_cast<CGObjectTree*>(parser->GetObject(GOType("buta")));
    ASSERT_NE(days, nullptr);
    // The bookings share the date 4 September 2007, so there is a single booking day, and that
    // day's children are the bookings.
    ASSERT_EQ(days->CountChildren(), 1);
    // Children count from 1, so child 12 of the day is bookings[11], the balancing one.
    const auto* balancing = dynamic_cast<const CGObjectPublic*>(days->GetChild(1)->GetChild(12));
    const CGObjectPublic* details = balancing->GetObject(GOType("86__"));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(Text(*details, GOType("bute")), "Ausgleich");
    EXPECT_EQ(details->GetShort(GOType("86gv")), 835);
    // The first booking's SEPA purpose.
    const std::vector<const CGObjectTree*> purposes = FieldsOf(*parser, "86__");
    // Eleven for twelve bookings: the details of the balancing booking hang on that booking and
    // are not among the fields found here.
    ASSERT_EQ(purposes.size(), 11u);
    EXPECT_TRUE(purposes[0]->GetBool(GOType("86se")));
    EXPECT_EQ(Text(*purposes[0], GOType("vzwe")), "Verw CTSc-01 BC-PPP TF\nNr 22 004");
    EXPECT_EQ(Text(*purposes[0], GOType("kred")), "DRESDEFF508");
    EXPECT_TRUE(purposes[0]->GetBool(GOType("bic_")));
    EXPECT_EQ(Text(*purposes[0], GOType("kont")), "DE14508800500194785000");
    EXPECT_TRUE(purposes[0]->GetBool(GOType("iban")));
    const auto* eref = dynamic_cast<const CGObjectPublic*>(purposes[0])->GetObject(GOType("EREF"));
    ASSERT_NE(eref, nullptr);
    EXPECT_EQ(Text(*eref, GOType("valu")), "EndToEndId TFNR 22 004 00001");
    // Opening balance of the message: the first; closing: the last.
    const std::vector<const CGObjectTree*> openings = FieldsOf(*parser, "60F_");
    const std::vector<const CGObjectTree*> closings = FieldsOf(*parser, "62F_");
    ASSERT_EQ(openings.size(), 2u);
    ASSERT_EQ(closings.size(), 2u);
    // Compares the objects themselves and not their values, so a copy with an equal balance would
    // not pass.
    EXPECT_EQ(parser->GetObject(GOType("60a_")), openings[0]);
    EXPECT_EQ(parser->GetObject(GOType("62a_")), closings[1]);
}

// Dates are in the form that Packed returns and the amount is in thousandths, so 2000 stands for
// 2,00. An empty reference expects that the booking has none.
struct ExpectedBooking {
    int32_t date;
    int32_t valueDate;
    int64_t amount;
    const char* reference;
};

struct RecordedCase {
    const char* name;
    const char* file;
    std::vector<ExpectedBooking> bookings;
    int64_t balancing;             // sum of the balancing bookings
};

class RecordedCases : public MT940Test, public ::testing::WithParamInterface<RecordedCase> {};

TEST_P(RecordedCases, BookingsDatesAmountsAndReferences)
{
    const fs::path path = SharedMT940(GetParam().file);
    if (!fs::exists(path))
        GTEST_SKIP() << "outside data missing: " << path;
    auto parser = Parse(ReadFile(path));
    ASSERT_TRUE(parser);
    std::vector<Booking> got;
    int64_t balancing = 0;
    // Balancing bookings are kept out of the comparison by position and go into the sum alone; a
    // recorded file whose balances agree expects 0 there.
    for (const Booking& booking : Bookings(*parser)) {
        if (booking.balancing)
            balancing += booking.amount;
        else
            got.push_back(booking);
    }
    // Has to stop the test when the numbers differ, as the loop below uses one index for both
    // lists.
    ASSERT_EQ(got.size(), GetParam().bookings.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const ExpectedBooking& want = GetParam().bookings[i];
        EXPECT_EQ(got[i].date, want.date) << i;
        EXPECT_EQ(got[i].valueDate, want.valueDate) << i;
        EXPECT_EQ(got[i].amount, want.amount) << i;
        EXPECT_EQ(got[i].reference, want.reference) << i;
    }
    EXPECT_EQ(balancing, GetParam().balancing);
}

// Booking date and value date are separate columns: in the last row of binary_character the money
// is booked on 19 March 2010 and valued on 22 March.
const RecordedCase kRecordedCases[] = {
    // The customer references of 26 characters go beyond the 16 of the
    // rules: they are kept as written (and their length reported).
    {"hbci4java_001",
     "hbci4java/test-mt940-001.sta",
     {{Packed(2023, 2, 9), Packed(2023, 2, 9), 2000, "2023-02-09-08.37.18.054696"},
      {Packed(2023, 2, 9), Packed(2023, 2, 9), 1000, "2023-02-09-08.37.18.552784"}},
     0},
    {"hbci4java_002",
     "hbci4java/test-mt940-002.sta",
     {{Packed(2023, 2, 9), Packed(2023, 2, 9), 2000, "2023-02-09-08.37.18.054696"},
      {Packed(2023, 2, 9), Packed(2023, 2, 9), 1000, "2023-02-09-08.37.18.552784"}},
     0},
    {"binary_character",
     "wolph-mt940/betterplace/with_binary_character.sta",
     {{Packed(2010, 3, 19), Packed(2010, 3, 19), 27000, "100323-03-100323"},
      {Packed(2010, 3, 19), Packed(2010, 3, 19), 13068300, ""},
      {Packed(2010, 3, 19), Packed(2010, 3, 19), -193282050, ""},
      {Packed(2010, 3, 19), Packed(2010, 3, 22), 1120000, ""}},
     // The message's two statements are of two accounts: the first opening
     // and the last closing balance are no pair, and each statement adds up.
     0},
};

INSTANTIATE_TEST_SUITE_P(MT940, RecordedCases, ::testing::ValuesIn(kRecordedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The fragments: the value of one field as the outside expectations give it.
struct FragmentCase {
    const char* file;
    const char* tag;
    const char* mark;
    int32_t date;
    int64_t amount;
};

class Fragments : public MT940Test, public ::testing::WithParamInterface<FragmentCase> {};

// Each file is a piece of a statement with one balance to check. The first field of the wanted
// class must have taken its line apart into date, currency and amount.
TEST_P(Fragments, FieldValuesOfTheExpectations)
{
    const fs::path path = SharedMT940(std::string("hbci4java/") + GetParam().file);
    if (!fs::exists(path))
        GTEST_SKIP() << "outside data missing: " << path;
    auto parser = Parse(ReadFile(path));
    ASSERT_TRUE(parser);
    const auto fields = FieldsOf(*parser, GetParam().tag);
    ASSERT_FALSE(fields.empty());
    // The date object is reduced to its number, which is the form Packed builds, so the two can be
    // compared directly.
    EXPECT_EQ(fields[0]->GetDMYLong(GOType("buch")).GetLong(), GetParam().date);
    EXPECT_EQ(Text(*fields[0], GOType("waeh")), "EUR");
    EXPECT_EQ(fields[0]->GetLongLong(GOType("betr")), GetParam().amount);
    // Nothing of the line may be left as plain text once date, currency and amount have been read
    // from it.
    EXPECT_EQ(Text(*fields[0], GOType("valu")), "");
}

const FragmentCase kFragments[] = {
    {"broken-001.sta", "60M_", "C", Packed(2014, 1, 6), 1000},
    {"broken-002.sta", "60M_", "C", Packed(2014, 1, 6), 1000},
    {"broken-003.sta", "60M_", "C", Packed(2014, 1, 6), 1000},
    {"broken-004.sta", "62F_", "C", Packed(2015, 6, 26), 91320},
    {"broken-005.sta", "62F_", "C", Packed(2015, 6, 26), 91320},
    {"broken-006.sta", "62F_", "C", Packed(2015, 6, 26), 91320},
    {"broken-007.sta", "62F_", "C", Packed(2015, 6, 26), 91320},
};

INSTANTIATE_TEST_SUITE_P(MT940, Fragments, ::testing::ValuesIn(kFragments), [](const auto& info) {
    std::string name = info.param.file;
    // Makes a valid test name from the file name: broken-001.sta is cut at the dot to broken-001,
    // and the dash at position 6 becomes an underscore. A file added to the table needs its dash
    // at that same place.
    return name.substr(0, name.find('.')).replace(6, 1, "_");
});

// The account must still reach the parser. It is read from the parser itself and not from a field
// 25, as this is where the rest of the program finds the statement's account.
TEST_F(MT940Statements, Broken008AccountAfterAStrayDash)
{
    const fs::path path = SharedMT940("hbci4java/broken-008.sta");
    if (!fs::exists(path))
        GTEST_SKIP() << "outside data missing: " << path;
    auto parser = Parse(ReadFile(path));
    ASSERT_TRUE(parser);
    const CGObjectFields& fields = *parser;
    EXPECT_EQ(Text(fields, GOType("kred")), "12030000");
    EXPECT_EQ(Text(fields, GOType("kont")), "1019815776");
}

// --- single-field snippets ---

struct SnippetCase {
    const char* name;
    const char* file;
    const char* tag;
    std::map<std::string, std::string> fields; // field code -> text
    // Texts expected on the parser itself, for values that a field hands up to the statement, such
    // as bank code, account and currency.
    std::map<std::string, std::string> parser;
};

class Snippets : public MT940Test, public ::testing::WithParamInterface<SnippetCase> {};

TEST_P(Snippets, FillTheirFields)
{
    const fs::path path = SharedMT940(GetParam().file);
    if (!fs::exists(path))
        GTEST_SKIP() << "outside data missing: " << path;
    auto parser = Parse(ReadFile(path));
    ASSERT_TRUE(parser);
    // The class comes from the row and its first field is the one examined. The assertion guards
    // the access to element 0 below, since a file that yields no such field gives an empty list.
    const auto fields = FieldsOf(*parser, GetParam().tag);
    ASSERT_FALSE(fields.empty());
    for (const auto& [code, text] : GetParam().fields)
        EXPECT_EQ(Text(*fields[0], GOTypeFromString(CStr255_AC(code.c_str()))), text) << code;
    const CGObjectFields& constParser = *parser;
    for (const auto& [code, text] : GetParam().parser)
        EXPECT_EQ(Text(constParser, GOTypeFromString(CStr255_AC(code.c_str()))), text) << code;
}

// Values are compared in their text form: amounts in thousandths, so 147640 is 147,64 and a debit
// has a minus, dates as day.month.year and switches as 1 or 0. With empty_entry_date the booking
// date is taken from the value date, 01.07.2011. In statement_details the account is no valid
// IBAN: kont keeps it as written and iban is 0, while the BIC beside it gives bic_ 1. An account
// given as an IBAN fills kont; the older form is split into kred, kont and kowa.
const SnippetCase kSnippets[] = {
    {"currency_in_25", "wolph-mt940/betterplace/currency_in_25.sta", "25__", {},
     {{"kred", "51210600"}, {"kont", "9223382012"}, {"kowa", "EUR"}}},
    {"legacy_account", "wolph-mt940/cmxl/account_identification_legacy.sta", "25__", {},
     {{"kred", "70011110"}, {"kont", "4005287001"}, {"kowa", "EUR"}}},
    {"iban_account", "wolph-mt940/cmxl/account_identification_iban.sta", "25__", {},
     {{"kont", "PL25106000760000888888888888"}}},
    {"credit_balance", "wolph-mt940/cmxl/account_balance_credit.sta", "60F_",
     {{"betr", "147640"}, {"buch", "29.08.2014"}, {"waeh", "EUR"}}, {{"kowa", "EUR"}}},
    {"debit_balance", "wolph-mt940/cmxl/account_balance_debit.sta", "60F_",
     {{"betr", "-147640"}, {"buch", "29.08.2014"}}, {}},
    {"available_balance", "wolph-mt940/cmxl/available_balance.sta", "64__", {{"betr", "-3660"}}, {}},
    {"closing_balance", "wolph-mt940/cmxl/closing_balance.sta", "62F_",
     {{"betr", "137000"}, {"buch", "01.09.2014"}}, {}},
    {"missing_crlf_at_end", "wolph-mt940/betterplace/missing_crlf_at_end.sta", "62F_", {{"betr", "42570040"}}, {}},
    {"reference", "wolph-mt940/cmxl/reference.sta", "20__", {{"refe", "D140902049"}}, {}},
    {"empty_line", "wolph-mt940/betterplace/empty_line.sta", "20__", {{"refe", "TELEREPORTING"}}, {}},
    {"statement_number", "wolph-mt940/cmxl/statement_number.sta", "28C_", {{"ausz", "35"}, {"blat", "1"}}, {}},
    {"statement_line", "wolph-mt940/cmxl/statement_line.sta", "61__",
     {{"wert", "01.09.2014"}, {"betr", "-1620"}, {"schl", "NTRF"}, {"refe", "0000549855700010"},
      {"bref", "025498557/000001"}, {"valu", ""}}, {}},
    {"empty_entry_date", "wolph-mt940/betterplace/empty_entry_date.sta", "61__",
     {{"wert", "01.07.2011"}, {"buch", "01.07.2011"}, {"betr", "50000"}, {"waeh", "N"}, {"schl", "NZ10"}}, {}},
    {"empty_86", "wolph-mt940/betterplace/empty_86.sta", "86__", {{"86gv", "91"}, {"86st", "0"}, {"vzwe", ""}}, {}},
    {"statement_details", "wolph-mt940/cmxl/statement_details.sta", "86__",
     {{"86gv", "171"}, {"bute", "SEPA LASTSCHRIFT KUNDE"}, {"prim", "281"}, {"86se", "1"},
      {"vzwe", "FOO TRX-0A4A47C3-F84\n6-4729-8A1B-5DF620F"}, {"kred", "HYVEDEMMXXX"}, {"bic_", "1"},
      {"kont", "HUkkbbbsssskcccccccccccccccx"}, {"iban", "0"}, {"name", "Peter Pan"}, {"tser", "171"}}, {}},
};

INSTANTIATE_TEST_SUITE_P(MT940, Snippets, ::testing::ValuesIn(kSnippets),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace CHBCIMT940Parser_test
