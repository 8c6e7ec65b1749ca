// The edge cases of the statement fields (:61: lines, balances, :25:,
// :28C:, the MT942 fields), the booking-date and year rules, the balancing
// bookings, "paoc", and the export: written in ISO 8859-1 in chunks of 256,
// read back unchanged, and a file replaced only by a whole export.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <map>

#include "CExportMT940FileStream.h"
#include "HBCIFakeHost.h"
#include "HBCISecByteBlock.h"
#include "MT940TestSupport.h"
#include "TestFiles.h"
#include "UHBCIText.h"
#include "files/SafeFile.h"

namespace CHBCIMT940Bookings_test {

namespace {

using namespace mt940test;

using FieldTexts = std::map<std::string, std::string>;

// For codes that come from the tables as std::string and are known at run time; codes fixed in the
// tests are written with GOType directly.
tGOType Code(const std::string& code)
{
    return GOTypeFromString(CStr255_AC(code.c_str()));
}

// --- fields ---

struct FieldCase {
    // Two members also steer the test: the first two characters of `tag` choose the parser, and a
    // `name` containing "minimal" switches the parser to minimal storage. `field` lists what the
    // last field of the tag must hold, `parser` what the parser itself must hold, such as the
    // account's bank code, number and currency.
    const char* name;
    std::string message;
    std::string tag;
    FieldTexts field;
    FieldTexts parser;
};

class MT940Fields : public MT940Test, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(MT940Fields, StoredValues)
{
    // Fields 34, 13 and 90 are read with the MT942 parser, all others with the plain MT940 parser.
    // A new row for another MT942 field needs its prefix added here.
    auto parser = GetParam().tag.substr(0, 2) == "34" || GetParam().tag.substr(0, 2) == "13" ||
                          GetParam().tag.substr(0, 2) == "90"
                      ? std::unique_ptr<CHBCIMT940Parser>(NewParser<CHBCIMT942Parser>(GOType("m942")))
                      : NewParser();
    ASSERT_TRUE(parser);
    // "mini" must be set before the text is parsed, since it decides what is stored while reading.
    // Renaming a case so that it gains or loses the word "minimal" changes what is tested.
    if (std::string(GetParam().name).find("minimal") != std::string::npos)
        parser->SetBool(GOType("mini"), true);
    ParseInto(*parser, GetParam().message);
    // A message may contain the tag more than once; the last one is compared. In
    // "funds_code_of_the_second_statement" this is the DR800 line of the second statement, not the
    // D1 line of the first.
    const auto fields = FieldsOf(*parser, GetParam().tag);
    ASSERT_FALSE(fields.empty()) << GetParam().tag;
    for (const auto& [code, text] : GetParam().field)
        EXPECT_EQ(Text(*fields.back(), Code(code)), text) << code;
    const CGObjectFields& constParser = *parser;
    for (const auto& [code, text] : GetParam().parser)
        EXPECT_EQ(Text(constParser, Code(code)), text) << code;
}

// Amounts are whole thousandths: "100,00" is stored as 100000 and "0,01" as 10. A debit is
// negative, and an R before the mark reverses it, so RD5,00 gives 5000 and RC5,00 gives -5000. An
// R after the mark is a funds code, the third letter of the currency: CR5,00 fits an account in
// EUR. For the second statement R is checked against its own EUR, although the parser's "kowa"
// still holds DEM from the first.
const FieldCase kFieldCases[] = {
    {"line_with_entry_date", ":61:1412311231C100,00NTRFNONREF\r\n-", "61__",
     {{"wert", "31.12.2014"}, {"buch", "31.12.2014"}, {"betr", "100000"}, {"schl", "NTRF"}, {"refe", ""}}, {}},
    {"reversal_of_debit_is_credit", ":61:141231RD5,00NTRFX\r\n-", "61__", {{"betr", "5000"}, {"refe", "X"}}, {}},
    {"reversal_of_credit_is_debit", ":61:141231RC5,00NTRFX\r\n-", "61__", {{"betr", "-5000"}}, {}},
    {"funds_code_of_the_account", ":60F:C141230EUR0,\r\n:61:141231CR5,00NTRF\r\n-", "61__",
     {{"betr", "5000"}, {"waeh", "R"}, {"itxt", ""}}, {{"kowa", "EUR"}}},
    // Two statements in two currencies: the funds code of the second belongs
    // to the second statement's currency.
    {"funds_code_of_the_second_statement",
     ":60F:C131016DEM1,\r\n:61:131017D1,NCHKX\r\n-\r\n:20:B\r\n:60F:C021101EUR1,\r\n:61:0211011102DR800,NSTONONREF\r\n-",
     "61__", {{"betr", "-800000"}, {"itxt", ""}}, {{"kowa", "DEM"}}},
    {"bank_reference_16", ":61:141231C5,00NTRFREF//1234567890123456\r\n-", "61__",
     {{"refe", "REF"}, {"bref", "1234567890123456"}, {"valu", ""}}, {}},
    {"bank_reference_17_fails", ":61:141231C5,00NTRFREF//12345678901234567\r\n-", "61__",
     {{"betr", "5000"}, {"bref", ""}, {"valu", "141231C5,00NTRFREF//12345678901234567"}}, {}},
    // Banks write customer references beyond 16 characters: the booking and
    // its reference stay (the length is reported).
    {"customer_reference_17_kept", ":61:141231C5,00NTRF12345678901234567\r\n-", "61__",
     {{"refe", "12345678901234567"}, {"betr", "5000"}, {"valu", ""}}, {}},
    {"charges_in_details", ":61:141231C5,00NTRFNONREF\r\n/OCMT/USD10,50//CHGS/EUR1,00/MEHR\r\n-", "61__",
     {{"urwa", "USD"}, {"urbe", "10500"}, {"gewa", "EUR"}, {"gebe", "1000"}, {"weit", "MEHR"}}, {}},
    {"details_without_markers", ":61:141231C5,00NTRFNONREF\r\nKARTENZAHLUNG\r\n-", "61__", {{"weit", "KARTENZAHLUNG"}},
     {}},
    // The digits before the transaction type can only be whole units.
    {"no_decimal_comma_whole_units", ":61:141231C5NTRF\r\n-", "61__", {{"betr", "5000"}, {"valu", ""}}, {}},
    {"account_with_currency", ":25:12345678/1234567890EUR\r\n-", "25__", {},
     {{"kred", "12345678"}, {"kont", "1234567890"}, {"kowa", "EUR"}}},
    // Only a German bank code is split off; any other identification is the
    // account as written.
    {"account_bic_and_letters", ":25:TESTDEFFXXX/AB12\r\n-", "25__", {{"kont", "TESTDEFFXXX/AB12"}},
     {{"kred", ""}, {"kont", "TESTDEFFXXX/AB12"}}},
    {"account_iban", ":25:DE89370400440532013000\r\n-", "25__", {}, {{"kred", ""}, {"kont", "DE89370400440532013000"}}},
    {"account_of_ten_alone", ":25:1234567890\r\n-", "25__", {{"valu", ""}, {"kont", "1234567890"}},
     {{"kred", ""}, {"kont", "1234567890"}}},
    {"statement_number", ":28C:00012/001\r\n-", "28C_", {{"ausz", "12"}, {"blat", "1"}}, {}},
    {"opening_half", ":60F:C141231EUR0,5\r\n-", "60F_", {{"betr", "500"}, {"buch", "31.12.2014"}, {"waeh", "EUR"}}, {}},
    {"reference", ":20:STARTUMS\r\n-", "20__", {{"refe", "STARTUMS"}}, {}},
    {"reference_minimal", ":20:STARTUMS\r\n-", "20__", {{"refe", ""}}, {}},
    {"related_nonref", ":21:NONREF\r\n-", "21__", {{"refe", ""}}, {}},
    {"floor_limit_debit", ":34F:EURD1000,00\r\n-", "34F_", {{"waeh", "EUR"}, {"betr", "-1000000"}}, {}},
    {"floor_limit", ":34F:EUR1000,00\r\n-", "34F_", {{"betr", "1000000"}}, {}},
    {"date_time_offset", ":13D:1503141530+0100\r\n-", "13D_",
     {{"date", "14.03.2015"}, {"time", "1530"}, {"sign", "+"}, {"diff", "0100"}}, {}},
    {"date_time", ":13:1503141530\r\n-", "13__", {{"date", "14.03.2015"}, {"time", "1530"}}, {}},
    {"entries_debit", ":90D:3EUR120,50\r\n-", "90D_", {{"anza", "3"}, {"waeh", "EUR"}, {"betr", "120500"}}, {}},
    {"entries_credit", ":90C:12EUR0,01\r\n-", "90C_", {{"anza", "12"}, {"betr", "10"}}, {}},
};

// The name goes into the test name unchanged, so rows need unique names of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(MT940, MT940Fields, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MT940Test, MinimalReportStoresNoFieldOfItsOwn)
{
    auto parser = NewParser<CHBCIMT942Parser>(GOType("m942"));
    ASSERT_TRUE(parser);
    parser->SetBool(GOType("mini"), true);
    ParseInto(*parser, ":20:X\r\n:34F:EURD1000,00\r\n:13D:1503141530+0100\r\n:90D:3EUR120,50\r\n-");
    // In minimal mode the four fields still exist as children, one per tag, so the structure of
    // the message is kept; only their contents are left out, the raw text in "valu" included.
    for (const char* tag : {"34F_", "13D_", "90D_", "20__"}) {
        const auto fields = FieldsOf(*parser, tag);
        ASSERT_EQ(fields.size(), 1u) << tag;
        EXPECT_EQ(Text(*fields[0], GOType("valu")), "") << tag;
        // All codes are tried on all four tags, whether or not the tag has such a value. The
        // stored field itself must be missing, which is stricter than an empty text.
        for (const char* code : {"waeh", "betr", "date", "time", "sign", "anza", "refe"})
            EXPECT_EQ(fields[0]->GetStoredField(Code(code)), nullptr) << tag << " " << code;
    }
}

TEST_F(MT940Test, ForeignFundsCodeKeepsTheAmountAsANote)
{
    // X is not the third letter of EUR, so 5,00 cannot be taken as an amount in the account's
    // currency. Both balances are 0, and with the booking counted as 0 the statement still adds
    // up, so no balancing booking joins the one expected.
    auto parser = Parse(":60F:C141230EUR0,\r\n:61:141231CX5,00NTRF\r\n:86:166?20TEXT\r\n:62F:C141231EUR0,\r\n-");
    ASSERT_TRUE(parser);
    const auto lines = FieldsOf(*parser, "61__");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->GetStoredField(GOType("betr")), nullptr);
    // The note is a text from the program's text list followed by the amount and the funds code.
    // The amount is written in its short form, "5," for 5,00.
    const std::string note = std::string(GetHBCIText(9003, 72).View()) + " 5, X";
    EXPECT_EQ(Text(*lines[0], GOType("itxt")), note);
    const std::vector<Booking> bookings = Bookings(*parser);
    ASSERT_EQ(bookings.size(), 1u);
    EXPECT_EQ(bookings[0].amount, 0);
    // The note stands in front of the purpose from the :86: field, separated by a blank, so the
    // amount that was not booked stays visible to the user.
    EXPECT_EQ(bookings[0].purpose, note + " TEXT");
}

// --- booking dates ---

struct DateCase {
    // A message must produce exactly one booking. The table therefore uses amounts of 0 and
    // balances of 0: opening plus bookings equals closing, and no balancing booking is added.
    const char* name;
    std::string message;
    int32_t date;
};

class BookingDates : public MT940Test, public ::testing::WithParamInterface<DateCase> {};

TEST_P(BookingDates, OfTheOnlyBooking)
{
    auto parser = Parse(GetParam().message);
    ASSERT_TRUE(parser);
    const std::vector<Booking> bookings = Bookings(*parser);
    ASSERT_EQ(bookings.size(), 1u);
    EXPECT_EQ(bookings[0].date, GetParam().date);
}

// Without an entry date the value date counts, moved into the span of the balances: value 5
// January with a closing balance of 4 January gives the 4th, value 3 January with an opening
// balance of 5 January gives the 5th. With one balance missing, that side has no limit. An entry
// date is not moved; it has no year of its own, so 1231 beside value 2 January 2015 becomes 31
// December 2014.
const DateCase kDateCases[] = {
    {"entry_year_between_balances", ":60F:C141230EUR0,\r\n:61:1501021231C0,NTRF\r\n:62F:C150102EUR0,\r\n-",
     Packed(2014, 12, 31)},
    {"entry_year_near_value", ":61:1412300102C0,NTRF\r\n-", Packed(2015, 1, 2)},
    {"entry_year_near_value_back", ":61:1501021230C0,NTRF\r\n-", Packed(2014, 12, 30)},
    {"value_after_closing", ":60F:C150102EUR0,\r\n:61:150105C0,NTRF\r\n:62F:C150104EUR0,\r\n-", Packed(2015, 1, 4)},
    {"value_before_opening", ":60F:C150105EUR0,\r\n:61:150103C0,NTRF\r\n:62F:C150106EUR0,\r\n-", Packed(2015, 1, 5)},
    {"value_inside", ":60F:C150102EUR0,\r\n:61:150103C0,NTRF\r\n:62F:C150104EUR0,\r\n-", Packed(2015, 1, 3)},
    {"balances_same_day", ":60F:C150102EUR0,\r\n:61:150103C0,NTRF\r\n:62F:C150102EUR0,\r\n-", Packed(2015, 1, 2)},
    {"only_closing_value_later", ":61:150110C0,NTRF\r\n:62F:C150104EUR0,\r\n-", Packed(2015, 1, 4)},
    {"only_opening_value_earlier", ":60F:C150105EUR0,\r\n:61:150101C0,NTRF\r\n-", Packed(2015, 1, 5)},
    {"only_closing_entry_before_it", ":61:1501100103C0,NTRF\r\n:62F:C150104EUR0,\r\n-", Packed(2015, 1, 3)},
    // The entry date's year is the one nearest its value date, even where a
    // balance dated before the entry or after it says otherwise.
    {"only_closing_entry_after_it", ":61:1501100110C0,NTRF\r\n:62F:C150104EUR0,\r\n-", Packed(2015, 1, 10)},
    {"only_opening_entry_before_it", ":60F:C150105EUR0,\r\n:61:1501011231C0,NTRF\r\n-", Packed(2014, 12, 31)},
    {"years_apart_value_inside", ":60F:C141230EUR0,\r\n:61:1412311231C0,NTRF\r\n:62F:C150102EUR0,\r\n-",
     Packed(2014, 12, 31)},
};

INSTANTIATE_TEST_SUITE_P(MT940, BookingDates, ::testing::ValuesIn(kDateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- balancing bookings and booking days ---

TEST_F(MT940Test, BalancedStatementHasNoBalancingBooking)
{
    // The amounts add up: 10,00 + 1,00 - 2,50 + 0,50 = 9,00, the closing balance.
    auto parser = Parse(":20:X\r\n:60F:C150102EUR10,00\r\n:61:150102C1,00NTRF\r\n:86:166?20A\r\n:61:150102D2,50NTRF\r\n"
                        ":86:166?20B\r\n:61:150102C0,50NTRF\r\n:86:166?20C\r\n:62F:C150102EUR9,00\r\n-");
    ASSERT_TRUE(parser);
    const std::vector<Booking> bookings = Bookings(*parser);
    ASSERT_EQ(bookings.size(), 3u);
    for (const Booking& booking : bookings)
        EXPECT_FALSE(booking.balancing);
    // Checks that each :86: stays with the :61: before it; the middle booking must not get the
    // text of a neighbour.
    EXPECT_EQ(bookings[1].purpose, "B");
}

TEST_F(MT940Test, ClosingOneHigherGivesOneBalancingBooking)
{
    auto parser = NewParser();
    parser->SetString(GOType("ausg"), CStr255_AC("Saldenausgleich"));
    ASSERT_TRUE(ParseInto(*parser, ":60F:C150102EUR10,00\r\n:61:150102C1,00NTRF\r\n:86:166?20A\r\n"
                                   ":61:150103D2,50NTRF\r\n:62F:C150103EUR9,50\r\n-"));
    const std::vector<Booking> bookings = Bookings(*parser);
    // 10,00 + 1,00 - 2,50 is 8,50, but the statement closes with 9,50. The missing 1,00 becomes a
    // third booking of 1000 thousandths, placed last and dated with the closing balance.
    ASSERT_EQ(bookings.size(), 3u);
    EXPECT_TRUE(bookings[2].balancing);
    EXPECT_EQ(bookings[2].amount, 1000);
    EXPECT_EQ(bookings[2].date, Packed(2015, 1, 3));
    // The :61: followed by another :61: has no :86:.
    EXPECT_EQ(bookings[1].purpose, "");
}

TEST_F(MT940Test, BookingDaysAscendingInMessageOrder)
{
    auto parser = Parse(":61:150105C1,NTRFA\r\n:61:150103C2,NTRFB\r\n:61:150105C3,NTRFC\r\n:61:150104C4,NTRFD\r\n"
                        ":62F:C150106EUR0,\r\n:86:166?20NACH DEM SALDO\r\n-");
    ASSERT_TRUE(parser);
    // Balancing bookings are skipped because the four credits do not add up to the closing balance
    // of 0, and this test is about the order alone. Bookings are sorted by day, and those of one
    // day keep the order of the message: A and C both fall on the 5th and stay in that order
    // although B and D stand between them.
    std::vector<std::pair<int32_t, std::string>> order;
    for (const Booking& booking : Bookings(*parser))
        if (!booking.balancing)
            order.emplace_back(booking.date, booking.reference);
    EXPECT_EQ(order, (std::vector<std::pair<int32_t, std::string>>{{Packed(2015, 1, 3), "B"},
                                                                    {Packed(2015, 1, 4), "D"},
                                                                    {Packed(2015, 1, 5), "A"},
                                                                    {Packed(2015, 1, 5), "C"}}));
    // Only a closing balance: "62a_" names it, "60a_" is empty; the :86:
    // after it belongs to no booking.
    EXPECT_EQ(parser->GetObject(GOType("60a_")), nullptr);
    // The pointers are compared, not the contents: "62a_" must lead to the very :62F: field in the
    // tree.
    EXPECT_EQ(parser->GetObject(GOType("62a_")), FieldsOf(*parser, "62F_")[0]);
    EXPECT_EQ(FieldsOf(*parser, "86__")[0]->GetStoredField(GOType("cibu")), nullptr);
}

TEST_F(MT940Test, WithoutBalancesNoBalancePointers)
{
    auto parser = Parse(":61:150105C1,NTRFA\r\n-");
    ASSERT_TRUE(parser);
    EXPECT_EQ(parser->GetObject(GOType("60a_")), nullptr);
    EXPECT_EQ(parser->GetObject(GOType("62a_")), nullptr);
    // With neither balance there is nothing to compare the booking with, so its credit of 1 causes
    // no balancing booking.
    EXPECT_EQ(Bookings(*parser).size(), 1u);
}

TEST_F(MT940Test, OriginalAmountAndChargesOfTheParser)
{
    auto parser = NewParser();
    parser->SetString(GOType("ocec"), CStr255_AC("/OCMT/EUR12,34/WEITER"));
    // Asking for "paoc" does the work: it takes the text set in "ocec" apart, stores currency and
    // amount and leaves the rest in "ocec". The values below are therefore read after this call.
    // The result tells whether something was found.
    EXPECT_TRUE(parser->GetBool(GOType("paoc")));
    const CGObjectFields& fields = *parser;
    EXPECT_EQ(Text(fields, GOType("urwa")), "EUR");
    // 12,34 in thousandths.
    EXPECT_EQ(fields.GetLongLong(GOType("urbe")), 12340);
    EXPECT_EQ(Text(fields, GOType("ocec")), "WEITER");
    parser->SetString(GOType("ocec"), CStr255_AC("KEINE ANGABE"));
    // Without a marker the answer is false and the text must remain as it was set, so the caller
    // loses nothing.
    EXPECT_FALSE(parser->GetBool(GOType("paoc")));
    EXPECT_EQ(Text(fields, GOType("ocec")), "KEINE ANGABE");
}

TEST_F(MT940Test, BalanceWriteForms)
{
    auto parser = Parse(":60F:C141231EUR0,5\r\n:60M:C141231EUR0,\r\n:62F:C141231EUR100,00\r\n:64:D141231EUR7,\r\n-");
    ASSERT_TRUE(parser);
    std::string written;
    // The fields are written in the order of the message, children counted from 1. Each one gets a
    // fresh stream, so GetSize() covers this field alone.
    for (int32_t i = 1; i <= parser->CountChildren(); ++i) {
        TempHBCISecByteBlockStream out(64, 64);
        parser->GetChild(i)->Write(out);
        // The length is taken from the stream because the block's data is not a terminated string.
        written += std::string(reinterpret_cast<const char*>(out.GetSecByteBlock()->data()),
                               static_cast<std::size_t>(out.GetSize()));
    }
    // A zero balance is no debit: it carries the credit mark.
    EXPECT_EQ(written, "\r\n:60F:C141231EUR0,50\r\n:60M:C141231EUR0,\r\n:62F:C141231EUR100,\r\n:64:D141231EUR7,");
}

// The account identification as it is written again: with a bank code in
// front, an IBAN alone, and a number without bank code alone (no lone "/"
// that the next reader would take for part of the number).
TEST_F(MT940Test, AccountWriteForms)
{
    // `read` is a message with its end mark, `written` the field alone with the line break in
    // front.
    const struct {
        const char* read;
        const char* written;
    } cases[] = {{":25:12345678/1234567890\r\n-", "\r\n:25:12345678/1234567890"},
                 {":25:DE89370400440532013000\r\n-", "\r\n:25:DE89370400440532013000"},
                 {":25:532013000\r\n-", "\r\n:25:532013000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        auto parser = Parse(c.read);
        ASSERT_TRUE(parser);
        ASSERT_GE(parser->CountChildren(), 1);
        TempHBCISecByteBlockStream out(64, 64);
        parser->GetChild(1)->Write(out);
        const std::string written(reinterpret_cast<const char*>(out.GetSecByteBlock()->data()),
                                  static_cast<std::size_t>(out.GetSize()));
        EXPECT_EQ(written, c.written);
        // The leading line break is cut off and the end mark added, which turns the written field
        // into a message again. The second reading must yield the same bank code and account
        // number as the first.
        auto again = Parse(written.substr(2) + "\r\n-");
        ASSERT_TRUE(again);
        const CGObjectFields& first = *parser;
        const CGObjectFields& second = *again;
        EXPECT_EQ(Text(second, GOType("kred")), Text(first, GOType("kred")));
        EXPECT_EQ(Text(second, GOType("kont")), Text(first, GOType("kont")));
    }
}

// --- the export ---

// A stream implementation that keeps every write it is given.
class RecordingRep : public CRandomAccessStreamRep_AC {
public:
    // The length of each call is kept apart from the bytes, so a test can check both how the data
    // was cut and what arrived.
    void WriteBytes(const void* buffer, int32_t length) override
    {
        writes.push_back(length);
        bytes.append(static_cast<const char*>(buffer), static_cast<std::size_t>(length));
    }
    // Leaves the buffer untouched; the tests write to this stream and look at `bytes` directly.
    void ReadBytes(void*, int32_t) override {}
    int32_t GetSize() override { return static_cast<int32_t>(bytes.size()); }

    std::vector<int32_t> writes;
    std::string bytes;
};

class RecordingStream : public CRandomAccessStream_AC {
public:
    // The object is created inside the call of the base constructor, and `fRep` remembers it with
    // its real type so that Rep() can reach the records. `fRep` must not get an initializer of its
    // own: members are initialized after the base class, and it would overwrite the pointer.
    RecordingStream() : CRandomAccessStream_AC(fRep = new RecordingRep) {}
    RecordingRep& Rep() { return *fRep; }

private:
    RecordingRep* fRep;
};

TEST_F(MT940Test, ExportStreamConvertsIn256ByteChunks)
{
    RecordingStream target;
    CExportMT940FileStream stream(target);
    // 600 bytes are two full chunks and a rest of 88. The two special characters stand at the very
    // start and the very end, so both a full chunk and the short last one must be converted.
    std::string text(600, 'a');
    text[0] = static_cast<char>(0x8A); // ä in the program's character set
    text[599] = static_cast<char>(0xA7); // ß
    // A write of length 0 must not reach the target, not even as an empty call.
    stream.Write(text.data(), 0);
    EXPECT_TRUE(target.Rep().writes.empty());
    stream.Write(text.data(), static_cast<int32_t>(text.size()));
    EXPECT_EQ(target.Rep().writes, (std::vector<int32_t>{256, 256, 88}));
    // The conversion replaces one byte with one byte, so the length does not change.
    ASSERT_EQ(target.Rep().bytes.size(), 600u);
    EXPECT_EQ(static_cast<unsigned char>(target.Rep().bytes[0]), 0xE4);
    EXPECT_EQ(static_cast<unsigned char>(target.Rep().bytes[599]), 0xDF);
    EXPECT_EQ(target.Rep().bytes.substr(1, 598), std::string(598, 'a'));
}

// The first `allowed` polls are answered with "go on", the next one and all later ones with
// "cancel". The large default lets an export of a few bookings run to its end.
class CancellingHost : public FakeHBCIHost {
public:
    HBCICancelAnswer CheckCancel() override
    {
        ++polls;
        return {polls > allowed, 0};
    }
    int polls = 0;
    int allowed = 1000000;
};

// The balances add up: 100,00 + 1,50 - 20,00 + 0,75 = 82,25, so no balancing booking disturbs the
// comparison. The bookings fall on two days, which gives two statements in the export. The forty Z
// make the first purpose longer than one sub-field of 27 characters and force it to be cut.
const std::string kExportMessage =
    ":20:STARTUMS\r\n:25:12345678/1234567890\r\n:28C:1\r\n:60F:C150102EUR100,00\r\n"
    ":61:1501020102C1,50NTRFREF1\r\n:86:166?00GUTSCHRIFT?20EREF+E2E-1?21SVWZ+MIETE JANUAR " +
    std::string(40, 'Z') + "?30TESTDEFFXXX?31DE89370400440532013000?32MUELLER\r\n"
                           ":61:1501030103D20,00NTRFREF2\r\n:86:005?00LASTSCHRIFT?20STROM\r\n"
                           ":61:1501030103C0,75NTRFREF3\r\n:86:020?20FREIER TEXT\r\n:62F:C150103EUR82,25\r\n-";

class MT940Export : public MT940Test {
protected:
    std::unique_ptr<CHBCIMT940Parser> Parsed()
    {
        auto parser = Parse(kExportMessage);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(parser);
        return parser;
    }
    testfiles::TempFolder fFolder;
    // GoogleTest builds a new fixture for each test, so the host's poll count starts at 0 and a
    // changed `allowed` does not reach the next test.
    FakeHBCIHostScope<CancellingHost> fHost;
};

TEST_F(MT940Export, ParsedAgainUnchanged)
{
    auto parser = Parsed();
    const std::vector<Booking> before = Bookings(*parser);
    const std::string path = fFolder.File("export.sta");
    // The path must be stored in "fipa" first; evaluating "writ" then runs the export to that
    // path.
    parser->SetText(GOType("fipa"), path.c_str(), static_cast<int32_t>(path.size()));
    parser->EvaluateField(GOType("writ"));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The file holds account data, so its owner alone may read and write it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string written = ReadFile(path);
    // The lines are split at "\n" and cut before "\r", so the line ends do not count. A line may
    // have 65 characters; the one that opens a :86: field may have 69, as its four characters of
    // tag come on top.
    for (const std::string& line : [&] {
             std::vector<std::string> lines;
             std::stringstream in(written);
             for (std::string line; std::getline(in, line);)
                 lines.push_back(line.substr(0, line.find('\r')));
             return lines;
         }())
        EXPECT_LE(line.size(), line.rfind(":86:", 0) == 0 ? 69u : 65u) << line;
    auto again = Parse(written);
    ASSERT_TRUE(again);
    const std::vector<Booking> after = Bookings(*again);
    // Equal counts first: the loop below uses the same index in both lists.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].date, before[i].date) << i;
        EXPECT_EQ(after[i].amount, before[i].amount) << i;
        EXPECT_EQ(after[i].reference, before[i].reference) << i;
        // Purpose text cut into sub-fields of 27 comes back with the line
        // separator where it was cut.
        std::string purpose = after[i].purpose;
        // Line breaks are removed from the text read back but not from the original, so the
        // original purposes must contain none.
        std::erase(purpose, '\n');
        EXPECT_EQ(purpose, before[i].purpose) << i;
        EXPECT_FALSE(after[i].balancing) << i;
    }
    // One statement per booking day; the balances run on from day to day.
    const auto openings = FieldsOf(*again, "60F_");
    const auto closings = FieldsOf(*again, "62F_");
    // The first day runs from 100,00 over +1,50 to 101,50. The second opens with that amount and
    // runs over -20,00 and +0,75 to 82,25.
    ASSERT_EQ(openings.size(), 2u);
    ASSERT_EQ(closings.size(), 2u);
    EXPECT_EQ(openings[0]->GetLongLong(GOType("betr")), 100000);
    EXPECT_EQ(closings[0]->GetLongLong(GOType("betr")), 101500);
    EXPECT_EQ(openings[1]->GetLongLong(GOType("betr")), 101500);
    EXPECT_EQ(closings[1]->GetLongLong(GOType("betr")), 82250);
    // One :86: per booking, in booking order. The first belongs to the credit; its account comes
    // from sub-field 31 and its name from sub-field 32.
    const auto details = FieldsOf(*again, "86__");
    ASSERT_EQ(details.size(), 3u);
    EXPECT_TRUE(details[0]->GetBool(GOType("86se")));
    EXPECT_EQ(Text(*details[0], GOType("kont")), "DE89370400440532013000");
    EXPECT_EQ(Text(*details[0], GOType("name")), "MUELLER");
    const CGObjectFields& constAgain = *again;
    EXPECT_EQ(Text(constAgain, GOType("kred")), "12345678");
    EXPECT_EQ(Text(constAgain, GOType("kont")), "1234567890");
}

TEST_F(MT940Export, CancelLeavesTheOldFile)
{
    const std::string path = fFolder.File("export.sta");
    const std::string old = "ALTE DATEI\r\n";
    // The old file has to exist before the export, or there would be nothing to show that it
    // survives.
    ASSERT_EQ(files::ReplaceFile(path, reinterpret_cast<const unsigned char*>(old.data()), old.size()), 0);
    auto parser = Parsed();
    parser->SetText(GOType("fipa"), path.c_str(), static_cast<int32_t>(path.size()));
    fHost.host.allowed = 1; // the second booking is cancelled
    // The export must end with an exception. ADD_FAILURE catches the case that it returns
    // normally, which would otherwise pass unnoticed as long as the file is intact.
    try {
        parser->EvaluateField(GOType("writ"));
        ADD_FAILURE() << "the export was not cancelled";
    } catch (const CException_AC& failure) {
        EXPECT_EQ(failure.GetError(), 400);
    }
    EXPECT_EQ(ReadFile(path), old);
    // The new contents are collected beside the target under the name with ".new"; after a cancel
    // this file must be gone too.
    EXPECT_FALSE(fs::exists(path + ".new"));
}

TEST_F(MT940Export, WriteFailureLeavesTheOldFile)
{
    const std::string path = fFolder.File("export.sta");
    const std::string old = "ALTE DATEI\r\n";
    ASSERT_EQ(files::ReplaceFile(path, reinterpret_cast<const unsigned char*>(old.data()), old.size()), 0);
    auto parser = Parsed();
    parser->SetText(GOType("fipa"), path.c_str(), static_cast<int32_t>(path.size()));
    // The hook lets the other steps pass with 0 and fails the rename with EIO, so the failure
    // comes at the last moment, when the new file would take the old one's place. It is set after
    // the old file was created, because that goes through the same functions and would fail as
    // well.
    files::SetWriteStepHook([](files::WriteStep step, const std::string&) { return step == files::WriteStep::kRename ? EIO : 0; });
    try {
        parser->EvaluateField(GOType("writ"));
        ADD_FAILURE() << "the failed rename was not reported";
    } catch (const CException_AC& failure) {
        // The error of the system call must reach the caller in the program's own numbering.
        EXPECT_EQ(failure.GetError(), MapErrnoToError(EIO));
    }
    // The hook belongs to the file functions, not to this test's objects; left in place it would
    // also fail the renames of later tests.
    files::SetWriteStepHook({});
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_FALSE(fs::exists(path + ".new"));
}

TEST_F(MT940Export, WithoutOpeningBalanceFails)
{
    // The booking alone can be parsed, but a statement to export needs an opening balance to start
    // its running balances from. The export must fail with 100.
    auto parser = Parse(":61:150105C1,NTRFA\r\n-");
    const std::string path = fFolder.File("export.sta");
    parser->SetText(GOType("fipa"), path.c_str(), static_cast<int32_t>(path.size()));
    try {
        parser->EvaluateField(GOType("writ"));
        ADD_FAILURE() << "no failure";
    } catch (const CException_AC& failure) {
        EXPECT_EQ(failure.GetError(), 100);
    }
    // No file existed before, and the refused export must not leave one behind.
    EXPECT_FALSE(fs::exists(path));
}

} // namespace

}  // namespace CHBCIMT940Bookings_test
