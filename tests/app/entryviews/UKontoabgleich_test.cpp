// The pair score, the match levels, the counter-party and SEPA field
// tests, the searches and the automatic pairing, over entries made in the
// test. Amount parts against python3's own rounding of the same ratios.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "AbgleichTestEintrag.h"
#include "ProgramOutput.h"
#include "UKontonummer.h"
#include "UNorvakBinding.h"

namespace abgleich_score_test {
namespace {

using namespace abgleichtest;

// Friday and the Monday after it: three calendar days apart but one working day, which lets the
// tests below tell the two ways of counting apart.
constexpr DMYLong kFri = MakeDMYLong(2024, 3, 15);
constexpr DMYLong kMon = MakeDMYLong(2024, 3, 18);

// Each test gets its own helper. Within a test the entries mostly reuse the ids 1 and 2, so loops
// that change texts clear the caches themselves.
class Helper : public ::testing::Test {
protected:
    void SetUp() override { fHelper.InitAbgleichHelper(); }
    void TearDown() override { fHelper.ClearTextCaches(); }
    TAbgleichHelper fHelper;
};

// The smaller amount is divided by the larger, so the order of the two does not matter. Equal
// amounts give 150, a ratio from 0.93 gives ratio * 135, from 0.75 ratio * 40.5, and anything
// lower 0. So 95 against 100 is 128.25 and scores 128, 80 is 32.4 and scores 32, while 92.99 just
// misses the upper band and drops to 38.
TEST(AmountScore, RatiosScoreByTheirBands)
{
    struct Row {
        double x, y;
        int32_t expected;
    } const rows[] = {
        {100, 100, 150}, {100, 95, 128},  {100, 80, 32},    {100, 70, 0},   {100, 93, 126},
        {100, 92.99, 38}, {100, 75, 30},  {95, 100, 128},   {-100, -95, 128}, {-95, -100, 128},
        {0, 0, 150},     {100, 0, 0},     {0, 100, 0},
    };
    // The last argument says that the amounts are negative; here it is taken from the second one.
    for (const Row& r : rows)
        EXPECT_EQ(AmountScore(r.x, r.y, r.y < 0), r.expected) << r.x << " against " << r.y;
}

// For 61 against 81 the product is 61 / 81 * 40.5 = 30.5, which half to even rounds to 30, where
// rounding half away from zero would give 31. For 63 it is 31.5, and both ways give 32.
TEST(AmountScore, AgreesWithPythonsRoundingHalfToEven)
{
    // Python's round() on the same double products rounds half to even; the
    // pairs include ratios whose product lands on a half (x = 270, 81).
    const std::string table = OutputOf("/usr/bin/python3 -c '"
                                       "import random\n"
                                       "random.seed(121)\n"
                                       "pairs = [(270, y) for y in range(200, 271)] + [(81, y) for y in range(55, 82)]\n"
                                       "pairs += [(random.randint(1, 100000), random.randint(1, 100000)) for _ in range(2000)]\n"
                                       "for x, y in pairs:\n"
                                       "    x, y = x / 100, y / 100\n"
                                       "    if x == y: s = 150\n"
                                       "    else:\n"
                                       "        r = y / x if x > y else x / y\n"
                                       "        s = round(r * 135) if r >= 0.93 else round(r * 40.5) if r >= 0.75 else 0\n"
                                       "    print(repr(x), repr(y), s)\n"
                                       "' 2>/dev/null");
    // Error output is discarded in the command above, so without an interpreter the table is
    // empty.
    if (table.empty())
        GTEST_SKIP() << "/usr/bin/python3 is not available";
    std::istringstream in(table);
    double x = 0, y = 0;
    int32_t expected = 0;
    int n = 0;
    // repr prints a double so that reading it back gives the same value. Both sides therefore
    // divide identical numbers, and a difference can come from the rounding alone.
    while (in >> x >> y >> expected) {
        EXPECT_EQ(AmountScore(x, y, false), expected) << x << " " << y;
        EXPECT_EQ(AmountScore(-x, -y, true), expected) << -x << " " << -y;
        ++n;
    }
    // 71 values from 200 to 270, 27 from 55 to 81 and the random ones. The loop ends silently at a
    // line it cannot read, and this count would show it.
    EXPECT_EQ(n, 71 + 27 + 2000);
}

// A booking of Monday and the order behind it, pending since Friday.
struct Pair {
    // Unchanged, the pair scores 150 for the equal amount and 10 for the date window, 160 in all.
    // The rows below start from this and change one thing at a time.
    TestEintrag a = Buchung(1, -100, kMon, 8);
    TestEintrag b = Auftrag(2, -100, kFri, kMon);
};

// The parts add up: equal references or numbers bring 170, purposes and names together up to 149,
// the same counter-party account 50. Where two given values contradict each other, the normal
// score just lacks the part, while the strict score falls to 0. The name mode leaves out the date
// window and the references, and falls to 0 for different names or mandate references but not for
// different numbers or accounts.
TEST_F(Helper, PairScoresInNormalStrictAndNameModes)
{
    struct Row {
        const char* what;
        void (*change)(Pair&);
        int32_t normal, strict, nameMode;
    } const rows[] = {
        {"amount and lead-day window", [](Pair&) {}, 160, 160, 150},
        {"opposite signs", [](Pair& p) { p.b.amount = 100; }, 0, 0, 0},
        {"a balance entry", [](Pair& p) { p.a.kind = 20; }, 0, 0, 0},
        {"amounts differ", [](Pair& p) { p.b.amount = -99; }, 10, 0, 0},
        {"booked two days before pending, lead 0",
         [](Pair& p) { p.a.bookingDate = MakeDMYLong(2024, 3, 13); }, 150, 0, 150},
        {"lead 3: three days after is inside", [](Pair& p) { p.a.lead = 3; }, 160, 160, 150},
        {"lead 3: the same day is outside",
         [](Pair& p) {
             // With lead 3 the window starts later: the booking on the day the order became
             // pending lies outside it, and the one three days later inside.
             p.a.lead = 3;
             p.a.bookingDate = kFri;
         },
         150, 0, 150},
        {"equal end-to-end references, written apart",
         [](Pair& p) {
             // Case and punctuation are ignored, so both references count as the same and bring
             // 170 on top of 160.
             p.a.referenz = "RE 2024/17";
             p.b.referenz = "re 2024 17";
         },
         330, 330, 150},
        {"number texts equal",
         [](Pair& p) { p.a.nummer = p.b.nummer = "4711"; }, 330, 330, 150},
        {"number texts differ",
         [](Pair& p) {
             p.a.nummer = "4711";
             p.b.nummer = "4712";
         },
         160, 0, 150},
        {"cheque numbers",
         [](Pair& p) {
             // For two entries of kind 4 the numeric field is compared, and a match counts as much
             // as equal number texts.
             p.a.kind = p.b.kind = 4;
             p.a.nummerWert = p.b.nummerWert = 1234;
         },
         330, 330, 150},
        {"mandate references differ",
         [](Pair& p) {
             p.a.sepa[5] = "M-1";
             p.b.sepa[5] = "M-2";
         },
         160, 0, 0},
        {"second references differ", [](Pair& p) {
             p.a.sepa[4] = "K1";
             p.b.sepa[4] = "K2";
         }, 160, 0, 150},
        {"identical purposes and names",
         [](Pair& p) {
             // The two texts add 149: 160 + 149 = 309, and 299 in name mode, where the 10 for the
             // window are missing.
             p.a.zweck = p.b.zweck = "MIETE MAERZ WOHNUNG 3";
             p.a.name = p.b.name = "HAUSVERWALTUNG KRAUSE";
         },
         309, 309, 299},
        {"names of other payees",
         [](Pair& p) {
             p.a.name = "STADTWERKE NORD";
             p.b.name = "KRAUSE IMMOBILIEN";
         },
         160, 0, 0},
        {"same counter-party IBAN and BIC",
         [](Pair& p) {
             p.a.hasFremdkonto = p.b.hasFremdkonto = true;
             p.a.konto = p.b.konto = "DE89370400440532013000";
             p.a.bank = "COBADEFFXXX";
             p.b.bank = "COBADEFF";
         },
         210, 210, 200},
        {"other counter-party IBAN",
         [](Pair& p) {
             p.a.hasFremdkonto = p.b.hasFremdkonto = true;
             p.a.konto = "DE89370400440532013000";
             p.b.konto = "DE02120300000000202051";
         },
         160, 0, 150},
    };
    for (const Row& row : rows) {
        // All rows use the ids 1 and 2, so a row would otherwise be scored with the texts of the
        // row before. The three scores within one row may share the signatures, as its texts no
        // longer change.
        fHelper.ClearTextCaches();
        Pair p;
        row.change(p);
        EXPECT_EQ(fHelper.Score(p.a, p.b, false, false), row.normal) << row.what;
        EXPECT_EQ(fHelper.Score(p.a, p.b, true, false), row.strict) << row.what << " strict";
        EXPECT_EQ(fHelper.Score(p.a, p.b, false, true), row.nameMode) << row.what << " name mode";
    }
}

// The sum in the expectation reads: amount, date window, reference, purpose and name,
// counter-party account. The test of the pairing by score relies on the same total of 529 for its
// second order.
TEST_F(Helper, ACertainMatchReaches529)
{
    Pair p;
    p.a.referenz = p.b.referenz = "RE-2024-17";
    p.a.zweck = p.b.zweck = "RECHNUNG 17";
    p.a.name = p.b.name = "KRAUSE";
    p.a.hasFremdkonto = p.b.hasFremdkonto = true;
    p.a.konto = p.b.konto = "DE89370400440532013000";
    EXPECT_EQ(fHelper.Score(p.a, p.b, true, false), 150 + 10 + 170 + 149 + 50);
}

// Between two entries of booking kinds the amounts need not be equal: the ratio scores as in
// AmountScore, unlike an order, whose differing amount brings nothing. The date part is 10 on the
// same day, then 5, 3 and 2 for one to three days, and reaches 0 at ten days. From 28 days on it
// is negative: 150 - 1 at 28 and 150 - 2 at 60.
TEST_F(Helper, BookingKindEntriesScoreByAmountRatioAndDateDistance)
{
    struct Row {
        double amount;
        double open;
        int32_t days; // from the entry's date to the booking
        int32_t expected;
    } const rows[] = {
        {-95, NAN, 0, 128 + 10}, {-80, NAN, 0, 32 + 10},  {-70, NAN, 0, 0 + 10},
        {-200, -100, 0, 150 + 10}, // what is still open counts
        {-100, NAN, 1, 155},      {-100, NAN, 2, 153},     {-100, NAN, 3, 152},
        {-100, NAN, 9, 151},      {-100, NAN, 10, 150},    {-100, NAN, -14, 150},
        {-100, NAN, 27, 150},     {-100, NAN, 28, 149},    {-100, NAN, 60, 148},
    };
    for (const Row& r : rows) {
        TestEintrag a = Buchung(1, -100, kMon, 8);
        TestEintrag b = Buchung(2, r.amount, AddToDate(-r.days, 0, 0, kMon, false), 8);
        // NAN stands for no open amount. When one is set, it replaces the amount: -100 open out of
        // -200 equals the booking's -100 and gives the full 150.
        b.open = r.open;
        EXPECT_EQ(fHelper.Score(a, b, false, false), r.expected) << r.amount << " " << r.days;
    }
}

// The level says how far a fixed chain of tests was passed: amount and kind, then dates, number,
// name, first purpose line with the mandate fields, second line, further lines. A pair that fails
// the third test gets 2 even if all later ones would pass, so changing the order of the tests
// changes the levels.
TEST_F(Helper, MatchLevelsStopAtTheFirstFailingTest)
{
    // The due date is counted in working days from the booking on Monday, 18 March. Wednesday is
    // two days after and passes, Thursday is three and fails. Before the booking, 8 March is 6
    // working days away and passes, 1 March is 11 and fails.
    struct Row {
        const char* what;
        void (*change)(Pair&);
        int16_t expected;
    } const rows[] = {
        {"everything passes", [](Pair&) {}, 7},
        {"entry of a booking kind", [](Pair& p) { p.b.kind = 6; }, 0},
        {"amounts differ", [](Pair& p) { p.b.amount = -100.01; }, 0},
        {"pending after the booking", [](Pair& p) { p.b.pendingDate = MakeDMYLong(2024, 3, 19); }, 1},
        {"due 11 working days before", [](Pair& p) { p.b.dueDate = MakeDMYLong(2024, 3, 1); }, 1},
        {"due 6 working days before", [](Pair& p) { p.b.dueDate = MakeDMYLong(2024, 3, 8); }, 7},
        {"due 2 working days after", [](Pair& p) { p.b.dueDate = MakeDMYLong(2024, 3, 20); }, 7},
        {"due 3 working days after", [](Pair& p) { p.b.dueDate = MakeDMYLong(2024, 3, 21); }, 1},
        {"number texts differ",
         [](Pair& p) {
             p.a.nummer = "1";
             p.b.nummer = "2";
         },
         2},
        {"names differ",
         [](Pair& p) {
             p.a.name = "STADTWERKE NORD";
             p.b.name = "KRAUSE";
         },
         3},
        {"name found in the booking text",
         [](Pair& p) {
             // The booking's own name contradicts the order, but the order's name stands in the
             // booking text, and that is enough to pass the name test.
             p.a.name = "STADTWERKE NORD";
             p.a.buchungstext = "LASTSCHRIFT KRAUSE";
             p.b.name = "KRAUSE";
         },
         7},
        {"two kind-16 entries skip the purpose tests",
         [](Pair& p) {
             p.a.kind = p.b.kind = 16;
             p.b.zweck = "NOT IN THE BOOKING";
         },
         7},
        {"first line not found", [](Pair& p) { p.b.zweck = "STROM"; }, 4},
        {"mandate references differ",
         [](Pair& p) {
             p.a.sepa[5] = "M-1";
             p.b.sepa[5] = "M-2";
         },
         4},
        {"first two lines found",
         [](Pair& p) {
             // The lines of the order are looked up in the booking's purpose as running text, so
             // it does not matter that the booking has no line breaks.
             p.a.zweck = "MIETE MAERZ WOHNUNG 3 HINTERHAUS";
             p.b.zweck = "MIETE MAERZ\rWOHNUNG 3";
         },
         7},
        {"third line not found",
         [](Pair& p) {
             p.a.zweck = "MIETE MAERZ WOHNUNG 3";
             p.b.zweck = "MIETE MAERZ\rWOHNUNG 3\rHINTERHAUS";
         },
         6},
        // Three umlauts in line 1 leave 24 characters of line 2 when
        // counted together; alone, line 2 keeps all 27 and its end is not
        // in the booking.
        {"umlauts counted over both lines",
         [](Pair& p) {
             p.a.zweck = "GEBUEHR FUER AENDERUNG ABCDEFGHIJKLMNOPQRSTUVWX";
             p.b.zweck = "GEB\x9FHR F\x9FR \x8ANDERUNG\rABCDEFGHIJKLMNOPQRSTUVWX789";
         },
         5},
    };
    for (const Row& row : rows) {
        Pair p;
        row.change(p);
        EXPECT_EQ(fHelper.MatchLevel(p.a, p.b, 7), row.expected) << row.what;
    }
    Pair p;
    // The wanted level caps the answer: this pair would reach 7. A search that needs level 3 thus
    // saves the later tests, and a result equal to the cap does not say that the next test would
    // fail.
    EXPECT_EQ(fHelper.MatchLevel(p.a, p.b, 3), 3) << "no test beyond the wanted level";
    EXPECT_EQ(fHelper.MatchLevel(p.a, p.b, 0), 0);
}

// In a SEPA creditor identifier the places 5 to 7 hold a business code that the creditor may
// choose, here ZZZ against ABC. The rest, including the check digits, must agree after blanks and
// case are levelled. An empty field contradicts nothing.
TEST_F(Helper, CreditorIdentifiersMayDifferInTheirBusinessCode)
{
    struct Row {
        const char* a;
        const char* b;
        bool compatible;
    } const rows[] = {
        {"DE98ZZZ09999999999", "DE98ABC09999999999", true},
        {"DE98 ZZZ 09999999999", "de98abc09999999999", true},
        {"DE98ZZZ09999999999", "DE98ZZZ19999999999", false},
        {"DE98ZZZ09999999999", "DE97ZZZ09999999999", false},
        {"", "DE97ZZZ09999999999", true},
    };
    for (const Row& r : rows) {
        TestEintrag a = Buchung(1, -1, kMon);
        TestEintrag b = Auftrag(2, -1, kFri, kMon);
        a.sepa[6] = r.a;
        b.sepa[6] = r.b;
        EXPECT_EQ(fHelper.SepaFieldCompatible(a, b, 6), r.compatible) << r.a << " / " << r.b;
        // The other mandate fields are empty here and therefore compatible, so this combined test
        // must give the same answer as field 6 alone.
        EXPECT_EQ(fHelper.MandateFieldsCompatible(a, b), r.compatible);
    }
}

TEST_F(Helper, OrderNamesAreComparedByWhatTheDomesticFormatHolds)
{
    // 30 characters with one umlaut: the first 26 count.
    const std::string order = "ABCDEFGH\x9AIJKLMNOPQRSTUVWXYZ123";
    // Pins the length that the rows are built on. The escape ends before the I, which is no hex
    // digit, so it makes one byte.
    ASSERT_EQ(order.size(), 30u);
    TestEintrag x = Buchung(1, -1, kMon);
    TestEintrag y = Auftrag(2, -1, kFri, kMon);
    // The limit applies to the order's name. The umlaut needs two of 27 places, which leaves 26
    // characters up to Y. Spelled out, these are the 27 characters of the first row, and a booked
    // name may go on after them.
    y.name = order;
    struct Row {
        std::string booked;
        bool compatible;
    } const rows[] = {
        {"ABCDEFGHOEIJKLMNOPQRSTUVWXY", true},     // cut after the 26th (Y)
        {"ABCDEFGHOEIJKLMNOPQRSTUVWX", false},     // the 26th is missing
        {"ABCDEFGHOEIJKLMNOPQRSTUVWXY QQ", true},
        {"", true},
    };
    for (const Row& r : rows) {
        x.name = r.booked;
        EXPECT_EQ(fHelper.NamesCompatible(x, y), r.compatible) << r.booked;
    }
    // An empty name on either side is no contradiction; the last row tests the booking's side and
    // this the order's.
    y.name.clear();
    x.name = "ANYONE";
    EXPECT_TRUE(fHelper.NamesCompatible(x, y));
}

// An IBAN of a German account is enough when one side has no BIC, but two BICs of different
// branches still separate the accounts. National accounts need the same number and the same bank
// code.
TEST_F(Helper, CounterpartyAccountsCompareByAccountAndBank)
{
    struct Row {
        const char* what;
        int16_t fa, fb;
        const char *ka, *ba, *kb, *bb;
        bool same;
    } const rows[] = {
        {"same IBAN and BIC", 2, 2, "DE89370400440532013000", "COBADEFFXXX", "DE89370400440532013000", "COBADEFF",
         true},
        {"other branch", 2, 2, "DE89370400440532013000", "COBADEFF", "DE89370400440532013000", "COBADEFF001",
         false},
        {"German IBAN, one BIC missing", 2, 2, "DE89370400440532013000", "COBADEFF",
         "DE89370400440532013000", "", true},
        {"other account", 2, 2, "DE89370400440532013000", "", "DE02120300000000202051", "", false},
        {"national, same", 1, 1, "532013000", "37040044", "532013000", "37040044", true},
        {"national, other bank", 1, 1, "532013000", "37040044", "532013000", "37040045", false},
    };
    for (const Row& r : rows) {
        TestEintrag a = Buchung(1, -1, kMon);
        TestEintrag b = Auftrag(2, -1, kFri, kMon);
        a.hasFremdkonto = b.hasFremdkonto = true;
        a.format = r.fa;
        b.format = r.fb;
        a.konto = r.ka;
        a.bank = r.ba;
        b.konto = r.kb;
        b.bank = r.bb;
        EXPECT_EQ(fHelper.SameFremdkonto(a, b), r.same) << r.what;
        // When both sides have account data, the two functions agree. They are two because missing
        // data is compatible, as the end of the test shows.
        EXPECT_EQ(fHelper.FremdkontoCompatible(a, b), r.same) << r.what;
    }
    TestEintrag a = Buchung(1, -1, kMon);
    TestEintrag b = Auftrag(2, -1, kFri, kMon);
    b.hasFremdkonto = true;
    b.konto = "DE89370400440532013000";
    // Here the booking has no account at all and the order has one.
    EXPECT_TRUE(fHelper.FremdkontoCompatible(a, b)) << "missing account data contradicts nothing";
}

// The IBAN contains the bank code 37040044 and the account 532013000 padded with a zero to ten
// digits. The national side must be turned into an IBAN before the two can be compared, and the
// test needs the library for that; without it the test is skipped.
TEST_F(Helper, ANationalAccountIsComparedAsTheIBANItMakes)
{
    const std::string folder = zentavo_test_paths::NorvakDir();
    if (folder.empty() || !zentavo::LoadNorvakLibrary(folder))
        GTEST_SKIP() << "the check-digit library is not built";
    struct Row {
        const char* what;
        const char* bank;
        const char* account;
        bool same;
    } const rows[] = {
        {"the same account", "37040044", "532013000", true},
        {"another account at the bank", "37040044", "532013001", false},
        {"the account at another bank", "10000000", "532013000", false},
    };
    for (const Row& r : rows) {
        Pair p;
        p.a.hasFremdkonto = p.b.hasFremdkonto = true;
        p.a.format = 2;
        p.a.konto = "DE89370400440532013000";
        p.a.bank = "COBADEFFXXX";
        p.b.format = 1;
        // The entry keeps the national number in two fields, and both are filled so that they
        // cannot disagree.
        p.b.konto = p.b.kontoNational = r.account;
        p.b.bank = r.bank;
        EXPECT_EQ(fHelper.SameFremdkonto(p.a, p.b), r.same) << r.what;
        EXPECT_EQ(fHelper.SameFremdkonto(p.b, p.a), r.same) << r.what << ", roles swapped";
        // 160 and the 50 for the account make 210; a different account makes the strict score 0.
        EXPECT_EQ(fHelper.Score(p.a, p.b, true, false), r.same ? 210 : 0) << r.what;
    }
    // The library was loaded for the whole process, so it is released again before other tests
    // run.
    zentavo::UnloadNorvakLibrary();
}

// XXX as branch code means the head office, so eleven characters with it equal the eight without
// it. Any other branch stays different, and a form with ten characters is not shortened.
TEST(CompareBIC, TheHeadOfficeEqualsItsShortForm)
{
    EXPECT_TRUE(CompareBIC("COBADEFFXXX", "COBADEFF"));
    EXPECT_TRUE(CompareBIC("COBADEFF", "COBADEFFXXX"));
    EXPECT_TRUE(CompareBIC("COBADEFF001", "COBADEFF001"));
    EXPECT_FALSE(CompareBIC("COBADEFF001", "COBADEFF"));
    EXPECT_FALSE(CompareBIC("COBADEFFXX", "COBADEFF"));
}

// ---- searches

struct Liste {
    std::vector<TestEintrag> items;
    std::vector<AbgleichEintrag*> pointers;
    // Builds the pointers anew at each call, since a push_back may have moved the items. The span
    // is valid until items grows or Span is called again; changing a field of an item in place is
    // allowed.
    std::span<AbgleichEintrag* const> Span()
    {
        pointers.clear();
        for (TestEintrag& e : items)
            pointers.push_back(&e);
        return pointers;
    }
};

// The answer false does not mean that nothing was found: index and best still describe the
// strongest candidate, here the second at 149, because 28 days cost 1. The first has the opposite
// sign and scores 0, and the third is a balance entry.
TEST_F(Helper, FindMatchFromAnswersFalseBelow150AndKeepsTheBestIndex)
{
    TestEintrag entry = Buchung(100, -100, kMon);
    Liste list;
    list.items.push_back(Buchung(1, 100, kMon));                                 // other sign: 0
    list.items.push_back(Buchung(2, -100, AddToDate(28, 0, 0, kMon, false)));   // 150 - 1
    list.items.push_back(Buchung(3, -100, kMon, 6));
    list.items.back().kind = 20;                                                // skipped
    // Positions are counted from 1. The index goes in as the place to start from and comes out as
    // the best one.
    int32_t index = 1;
    int32_t best = 0;
    EXPECT_FALSE(fHelper.FindMatchFrom(entry, list.Span(), index, best));
    EXPECT_EQ(best, 149);
    EXPECT_EQ(index, 2);
}

// Items 2 and 3 are equal in all that is compared, so the lower position has to win in each
// search. The automatic passes depend on this rule for a repeatable result.
TEST_F(Helper, EverySearchKeepsTheFirstOfEqualCandidates)
{
    TestEintrag order = Auftrag(100, -100, kFri, kMon);
    Liste list;
    list.items.push_back(Buchung(1, -50, kMon));
    list.items.push_back(Buchung(2, -100, kMon));
    list.items.push_back(Buchung(3, -100, kMon));
    const auto span = list.Span();
    int32_t index = 1;
    int32_t best = 0;
    EXPECT_TRUE(fHelper.FindMatchFrom(order, span, index, best));
    EXPECT_EQ(index, 2);
    int16_t level = 0;
    EXPECT_EQ(fHelper.FindBestLevel(order, span, nullptr, level, 7), 2);
    EXPECT_EQ(level, 7);
    int32_t score = 0;
    // A date of 0 accepts any booking date, and the search then returns the date of the booking it
    // found. With a date set, just bookings of that day count.
    DMYLong date = 0;
    EXPECT_EQ(fHelper.FindStrictBest(order, span, nullptr, score, date), 2);
    EXPECT_EQ(score, 160);
    EXPECT_EQ(date, kMon);
    TestAuswahl marked;
    // Rows of a selection are counted from 1 like the search results, so this marks the booking
    // found before.
    marked.SelectRow(2);
    EXPECT_EQ(fHelper.FindBestLevel(order, span, &marked, level, 7), 3) << "a marked row is skipped";
    date = MakeDMYLong(2024, 3, 19);
    EXPECT_EQ(fHelper.FindStrictBest(order, span, nullptr, score, date), 0) << "none booked on that date";
    // Without a hit the date is set back to 0. A caller that searches again must set it anew if it
    // still wants the restriction.
    EXPECT_EQ(date, 0);
}

TEST_F(Helper, FindMatchingEntryLooksInAYearOrInThePendingEntrysPeriod)
{
    TestEintrag order = Auftrag(100, -100, kFri, kMon);
    Liste list;
    list.items.push_back(Buchung(1, -100, MakeDMYLong(2025, 4, 1)));  // beyond a year
    list.items.push_back(Buchung(2, -100, MakeDMYLong(2024, 5, 20)));  // within a year, far from the date
    list.items.push_back(Buchung(3, -100, MakeDMYLong(2024, 3, 18)));
    list.items.push_back(Auftrag(4, -100, kFri, kMon));                 // not booked: not compared
    // The booking of 18 March wins with 160, as it lies in the date window; the one of 20 May has
    // the amount alone and scores 150.
    EXPECT_EQ(fHelper.FindMatchingEntry(list.Span(), order), &list.items[2]);
    // The order needs an equal amount, so what remains is at most the 10 for the window, and the
    // search falls back to the second booking.
    list.items[2].amount = -50; // below 150
    EXPECT_EQ(fHelper.FindMatchingEntry(list.Span(), order), &list.items[1]);
    // Once the order has a period of its own, it replaces the year: 20 May lies after 18 April and
    // is no longer found.
    order.bezugLow = MakeDMYLong(2024, 2, 18);
    order.bezugHigh = MakeDMYLong(2024, 4, 18);
    EXPECT_EQ(fHelper.FindMatchingEntry(list.Span(), order), nullptr) << "one period around the due date";
}

// ---- automatic pairing

class Pairing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pairing functions use the shared helper and not one owned by the fixture. It is
        // released on both sides because the tests reuse ids with different texts.
        ReleaseAbgleichHelper();
        fView.runDate = kMon;
    }
    void TearDown() override { ReleaseAbgleichHelper(); }
    // Stores pointers into the two vectors, so call it after they are complete and again after any
    // change of their size. It leaves the row selections of the view as they are.
    void Fill()
    {
        fView.buchungen.clear();
        fView.eintraege.clear();
        for (TestEintrag& e : fBookings)
            fView.buchungen.push_back(&e);
        for (TestEintrag& e : fOrders)
            fView.eintraege.push_back(&e);
    }
    std::vector<TestEintrag> fBookings, fOrders;
    TestSicht fView;
    std::vector<AbgleichEintrag*> fPairedBookings, fPairedEntries;
};

// The two orders over 100 have crossed purposes: order 11 names invoice 2 and order 12 invoice 1.
// Level 7 assigns them correctly in the first pass. Order 13 reaches 4 and is paired in a later
// pass, which is why it comes last in the lists.
TEST_F(Pairing, ByLevelPairsGreedilyFromLevel7Down)
{
    fBookings = {Buchung(1, -100, kMon), Buchung(2, -100, kMon), Buchung(3, -30, kMon)};
    fBookings[0].zweck = "RECHNUNG 1";
    fBookings[1].zweck = "RECHNUNG 2";
    fOrders = {Auftrag(11, -100, kFri, kMon), Auftrag(12, -100, kFri, kMon), Auftrag(13, -30, kFri, kMon),
               Auftrag(14, -100, kFri, MakeDMYLong(2024, 3, 21))};
    fOrders[0].zweck = "RECHNUNG 2";
    fOrders[1].zweck = "RECHNUNG 1";
    fOrders[2].zweck = "NICHT IM UMSATZ"; // level 4
    // With the log switched on, the pass that paired an order is written into its note, which the
    // test reads below.
    fView.protokoll.on = true;
    // The lowest level that may still pair; order 13 with exactly 4 is included.
    fView.stufe = 4;
    Fill();
    AutoPairByLevel(fView, fPairedBookings, fPairedEntries);
    ASSERT_EQ(fPairedBookings.size(), 3u);
    EXPECT_EQ(fPairedBookings[0], &fBookings[1]);
    EXPECT_EQ(fPairedEntries[0], &fOrders[0]);
    EXPECT_EQ(fPairedBookings[1], &fBookings[0]);
    EXPECT_EQ(fPairedEntries[1], &fOrders[1]);
    EXPECT_EQ(fPairedBookings[2], &fBookings[2]);
    EXPECT_EQ(fPairedEntries[2], &fOrders[2]);
    EXPECT_EQ(fOrders[0].notiz, " LV7");
    EXPECT_EQ(fOrders[2].notiz, " LV4");
    EXPECT_TRUE(fOrders[3].notiz.empty()) << "due three days after the run date";
    EXPECT_FALSE(fView.eintragsAuswahl.IsRowSelected(4));
    for (int32_t row : {1, 2, 3})
        EXPECT_TRUE(fView.buchungsAuswahl.IsRowSelected(row));
}

TEST_F(Pairing, AMinimumLevelOfZeroEndsAfterLevel1)
{
    // The booking over 70 and the order over 50 differ in amount, which is level 0. They must stay
    // unpaired even though the minimum is 0.
    fBookings = {Buchung(1, -100, kMon), Buchung(2, -70, kMon)};
    fOrders = {Auftrag(11, -100, MakeDMYLong(2024, 3, 20), kMon), Auftrag(12, -50, kFri, kMon)};
    fView.stufe = 0;
    Fill();
    // Pending after the booking: level 1 only; the other order finds no
    // equal amount at all.
    AutoPairByLevel(fView, fPairedBookings, fPairedEntries);
    ASSERT_EQ(fPairedEntries.size(), 1u);
    EXPECT_EQ(fPairedEntries[0], &fOrders[0]);
}

TEST_F(Pairing, ByScorePairsBelowACertainScoreInALaterPass)
{
    fBookings = {Buchung(1, -100, kMon), Buchung(2, -100, kMon)};
    fBookings[1].referenz = "RE-17";
    fBookings[1].zweck = "RECHNUNG 17";
    fBookings[1].name = "KRAUSE";
    fBookings[1].hasFremdkonto = true;
    fBookings[1].konto = "DE89370400440532013000";
    // Order 11 comes first in the list, but the result must begin with order 12: the pass with the
    // high threshold is run over all orders before a weaker pair is made.
    fOrders = {Auftrag(11, -100, kFri, kMon), Auftrag(12, -100, kFri, kMon),
               Auftrag(13, -100, kFri, AddToDate(15, 0, 0, kMon, false))};
    fOrders[1].referenz = "RE-17";
    fOrders[1].zweck = "RECHNUNG 17";
    fOrders[1].name = "KRAUSE";
    fOrders[1].hasFremdkonto = true;
    fOrders[1].konto = "DE89370400440532013000";
    fView.protokoll.on = true;
    Fill();
    AutoPairByScore(fView, fPairedBookings, fPairedEntries);
    // The first order scores 160 with either booking; the second order
    // takes the second booking at 529 in an earlier pass.
    ASSERT_EQ(fPairedEntries.size(), 2u);
    EXPECT_EQ(fPairedEntries[0], &fOrders[1]);
    EXPECT_EQ(fPairedBookings[0], &fBookings[1]);
    EXPECT_EQ(fPairedEntries[1], &fOrders[0]);
    EXPECT_EQ(fPairedBookings[1], &fBookings[0]);
    EXPECT_EQ(fOrders[1].notiz, " score 529");
    EXPECT_EQ(fOrders[0].notiz, " score 160");
    EXPECT_TRUE(fOrders[2].notiz.empty()) << "due 15 days after the run date";
}

// The passes as a scan of every booking would make them, for comparison
// with the amount index.
void FullScanPass(TAbgleichHelper& h, TestSicht& view, bool byLevel, std::vector<AbgleichEintrag*>& paired)
{
    // Starts at the highest value and pairs what reaches it. After a pass the threshold drops
    // straight to the best value that fell short, so levels or scores nobody has cost no pass. The
    // values carried over are below the threshold, so it falls with each pass and the loop ends,
    // at the latest when next stays 0.
    int32_t threshold = byLevel ? 7 : kSichererScore;
    // At least 1, so that a minimum level of 0 neither pairs unequal amounts nor lets the loop run
    // on with a threshold of 0.
    const int32_t minimum = byLevel ? std::max<int16_t>(view.stufe, 1) : 1;
    while (threshold >= minimum) {
        int32_t next = 0;
        for (size_t r = 0; r < view.eintraege.size(); ++r) {
            const auto row = int32_t(r + 1);
            if (view.eintragsAuswahl.IsRowSelected(row))
                continue;
            AbgleichEintrag& e = *view.eintraege[r];
            // An order due more than 2 days after the run date is left out by level, and more than
            // 14 days by score. These limits must equal those in the automatic passes, or the
            // comparison fails for lists with late due dates.
            if (DaysBetween(view.runDate, e.GetDueDate()) > (byLevel ? 2 : 14) || e.GetBetrag(kEUR) == 0)
                continue;
            int32_t value = 0;
            int32_t k = 0;
            if (byLevel) {
                int16_t level = 0;
                // The result is a position from 1, and 0 means no candidate. The threshold is
                // passed as the wanted level, so the tests stop there.
                k = h.FindBestLevel(e, view.buchungen, &view.buchungsAuswahl, level, int16_t(threshold));
                value = level;
            } else {
                // Reset for each order, since a date left from the last hit would restrict the
                // next search to that day.
                DMYLong date = 0;
                k = h.FindStrictBest(e, view.buchungen, &view.buchungsAuswahl, value, date);
            }
            if (k == 0)
                continue;
            if (value >= threshold) {
                // Marked at once, so that a later order in the same pass no longer gets this
                // booking. For equal values the order of the rows therefore decides.
                view.buchungsAuswahl.SelectRow(k);
                view.eintragsAuswahl.SelectRow(row);
                paired.push_back(view.buchungen[size_t(k - 1)]);
                paired.push_back(&e);
            } else {
                // The value may come from a booking that another order takes later in this pass.
                // The next pass searches again, so this is a threshold to try and not a promise.
                next = std::max(next, value);
            }
        }
        threshold = next;
    }
}

// Runs the automatic pass and the plain scan over the same lists and compares the pairs including
// their sequence, so that an index that finds the same pairs in another order fails too.
TEST_F(Pairing, TheAmountIndexPairsAsAFullScanOnRandomListsWithTies)
{
    for (const uint32_t seed : {1u, 7u, 121u, 2024u}) {
        // The ids start again at 1 and 1000 for each seed while the texts are drawn anew, so
        // signatures of the last lists must not survive.
        ReleaseAbgleichHelper();
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return int(random() % uint32_t(n)); };
        // Seven amounts for 60 bookings and 40 orders force many ties. The neighbours -10 and
        // -10.01 as well as -99.99 and -100 must not be taken for equal by the index.
        const double amounts[] = {-10, -10.01, -25, -99.99, -100, 12.5, 40};
        const char* texts[] = {"MIETE", "STROM ABSCHLAG", "RECHNUNG 17", "", "VERSICHERUNG 4711"};
        fBookings.clear();
        fOrders.clear();
        for (int i = 0; i < 60; ++i) {
            TestEintrag b = Buchung(i + 1, amounts[pick(7)], AddToDate(pick(6), 0, 0, kFri, false), 6 + pick(3));
            b.zweck = texts[pick(5)];
            // About one booking in ten has no account, so both ways must treat such bookings
            // alike.
            b.hasAccount = pick(10) != 0;
            fBookings.push_back(b);
        }
        for (int i = 0; i < 40; ++i) {
            // Pending up to three days before Friday and due up to four days after it, which is 19
            // March at the latest. That is one day after the run date, so no order falls to the
            // due-date limit.
            TestEintrag o = Auftrag(1000 + i, amounts[pick(7)], AddToDate(-pick(4), 0, 0, kFri, false),
                                    AddToDate(pick(5), 0, 0, kFri, false), int16_t(pick(2) ? 9 : 11));
            o.zweck = texts[pick(5)];
            fOrders.push_back(o);
        }
        for (const bool byLevel : {true, false}) {
            fView = TestSicht{};
            fView.runDate = kMon;
            // Draws a minimum level from 0 to 7, so that both the early end and the full descent
            // occur.
            fView.stufe = int16_t(pick(8));
            Fill();
            std::vector<AbgleichEintrag*> b, e;
            if (byLevel)
                AutoPairByLevel(fView, b, e);
            else
                AutoPairByScore(fView, b, e);
            // Booking and order alternate, as FullScanPass writes them, so that one comparison
            // covers both lists.
            std::vector<AbgleichEintrag*> indexed;
            for (size_t i = 0; i < b.size(); ++i) {
                indexed.push_back(b[i]);
                indexed.push_back(e[i]);
            }
            // Saved because the view is replaced: its selections are full of the rows just paired,
            // and the scan would find nothing left. The scan has to use the same minimum level.
            const int16_t stufe = fView.stufe;
            fView = TestSicht{};
            fView.runDate = kMon;
            fView.stufe = stufe;
            Fill();
            std::vector<AbgleichEintrag*> scanned;
            // May use the helper as the indexed pass left it, since ids and texts are unchanged
            // and the kept signatures still fit.
            FullScanPass(*GetAbgleichHelper(), fView, byLevel, scanned);
            EXPECT_EQ(indexed, scanned) << "seed " << seed << (byLevel ? " by level" : " by score");
            // Two empty results would also be equal, and the test would then prove nothing.
            EXPECT_FALSE(indexed.empty()) << "seed " << seed;
        }
    }
}

TEST(AbgleichHelperInstance, IsSharedUntilReleasedAndCallsThePendingWorkHook)
{
    // Static, because a lambda without captures can reach it and the hook outlives the statement
    // that sets it.
    static int calls = 0;
    SetPendingWorkHook([] { ++calls; });
    ReleaseAbgleichHelper();
    TAbgleichHelper* h = GetAbgleichHelper();
    EXPECT_EQ(GetAbgleichHelper(), h);
    TestEintrag a = Buchung(1, -1, kMon);
    TestEintrag b = Auftrag(2, -1, kFri, kMon);
    a.zweck = b.zweck = "TEXT";
    // Set to zero just before the call that is measured, so that hook calls from the setup do not
    // count.
    calls = 0;
    h->Score(a, b, false, false);
    EXPECT_EQ(calls, 1);
    EXPECT_GT(h->GetSignatureCount(), 0);
    // The pointer h is dead after this call and must not be used any more; the next line asks for
    // a new instance.
    ReleaseAbgleichHelper();
    EXPECT_EQ(GetAbgleichHelper()->GetSignatureCount(), 0) << "a fresh instance";
    ReleaseAbgleichHelper();
    // The hook belongs to the process, so it is taken out again before other tests score entries.
    SetPendingWorkHook(nullptr);
}

} // namespace
} // namespace abgleich_score_test
