// The entry services: text lines and address blocks as tables, the amount
// in words against python3-num2words, the bank-business-day arithmetic
// against a small Python model of the German bank holidays (Easter from
// python3-dateutil), and the lookup of entries by id.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../../support/PythonScripts.h"
#include "EntryTestSupport.h"
#include "UBankHolidays.h"
#include "UContextMenu.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragServices.h"

namespace entryservicestest {

using namespace entrytest;

// ---- text lines

struct TextLineCase {
    // Shown by SCOPED_TRACE when a check on this row fails, so that the failing row can be told
    // from its neighbours.
    const char* name;
    int16_t width;
    // Lines are parted by a carriage return, not by a line feed.
    std::string text;
    // The expected lines in order. Their number is also the expected result of CountTextLines, so
    // an empty text has no line at all rather than one empty line.
    std::vector<std::string> lines;
};

// A line ends at a return if one comes within the width or directly after it, and that return is
// used up. So 27 letters, a return and "b" give two lines, while 28 letters, a return and "b" give
// three. Two returns in a row leave an empty line between them, but a return at the very end opens
// no further line.
TEST(EntryTextLines, CutAtReturnsWithinTheWidthElseHardAtTheWidth)
{
    const std::string sixty(60, 'x');
    const std::string twentySeven(27, 'a');
    const std::vector<TextLineCase> cases = {
        {"empty", 27, "", {}},
        {"60 characters", 27, sixty, {std::string(27, 'x'), std::string(27, 'x'), std::string(6, 'x')}},
        {"return right after the width", 27, twentySeven + "\rb", {twentySeven, "b"}},
        {"return one further", 27, twentySeven + "c\rb", {twentySeven, "c", "b"}},
        {"short lines", 27, "eins\rzwei\r\rvier", {"eins", "zwei", "", "vier"}},
        {"trailing return", 27, "eins\r", {"eins"}},
        {"width 1", 1, "ab\rc", {"a", "b", "c"}},
        {"width below 1 counts as 1", 0, "ab", {"a", "b"}},
    };
    for (const TextLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CountTextLines(c.width, c.text), static_cast<int16_t>(c.lines.size()));
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(GetTextLine(static_cast<int16_t>(i + 1), c.width, c.text), c.lines[i]) << "line " << i + 1;
        // One past the last line gives an empty text and no failure, so a caller can't tell it
        // from a line that is empty; only the count can.
        EXPECT_EQ(GetTextLine(static_cast<int16_t>(c.lines.size() + 1), c.width, c.text), "");
        EXPECT_EQ(GetTextLine(0, c.width, c.text), c.text);
    }
}

TEST(EntryTextLines, ShortCurrencyTextsOfPrintedForms)
{
    // A currency code other than the two above gets an empty text; it does not fall back to one of
    // them.
    EXPECT_EQ(WaehrungKurztext(kWaehrungDEM), "DM");
    EXPECT_EQ(WaehrungKurztext(kWaehrungEUR), "EUR");
    EXPECT_EQ(WaehrungKurztext(0x55534400), "");
    EXPECT_EQ(WaehrungKurztext(0), "");
}

TEST(EntryUnitStart, TheEntryCommandsCountAsTheListCommandsInContextMenus)
{
    StartEntryUnits();
    // Each pair is an entry command and the list command it must be looked up as. 2313 and 2377
    // both lead to 1015, so the mapping can't be turned round.
    const int16_t pairs[][2] = {{2312, 1010}, {2321, 1011}, {2311, 1014}, {2320, 1012}, {2313, 1015}, {2377, 1015}};
    for (const auto& pair : pairs)
        EXPECT_EQ(GetSameContextMenuCommand(pair[0]), pair[1]) << pair[0];
}

// ---- address blocks

TEST(EntryAddressBlock, LinesAndFormsAsTheTextImportAndTheEditorUseThem)
{
    StartEntryUnits();
    struct SetCase {
        const char* name;
        // SetAdressZeile changes the text in place, so each row needs its state before and after
        // the call.
        std::string before;
        int16_t line;
        std::string value;
        std::string after;
    };
    const std::vector<SetCase> sets = {
        {"line 3 of an empty text", "", 3, "Koeln", "\r\rKoeln"},
        {"line 1 keeps the rest", "a\rb\rc", 1, "X", "X\rb\rc"},
        {"line 2 of one line", "a", 2, "X", "a\rX"},
        {"last line replaced", "a\rb", 2, "X", "a\rX"},
        {"cut to 131", "", 1, std::string(140, 'y'), std::string(131, 'y')},
    };
    for (const SetCase& c : sets) {
        SCOPED_TRACE(c.name);
        std::string text = c.before;
        SetAdressZeile(text, c.line, c.value);
        EXPECT_EQ(text, c.after);
    }

    const std::string form1 = "c/o Muster\rHauptstr. 1\rKoeln\rDE";
    EXPECT_EQ(GetAdressForm(form1), 1);
    EXPECT_EQ(GetAdressZusatz(form1), "c/o Muster");
    EXPECT_EQ(GetAdressStrasse(form1), "Hauptstr. 1");
    EXPECT_EQ(GetAdressOrt(form1), "Koeln");
    EXPECT_EQ(GetAdressLand(form1), "DE");
    // The fourth line passes as a country with the two letters "DE", while the three letters "DEU"
    // give an empty result, not a shortened one.
    EXPECT_EQ(GetAdressLand("a\rb\rc\rDEU"), "");
    EXPECT_EQ(GetAdressZeile(form1, 5), "");
    EXPECT_EQ(GetAltSepaReferenz(form1), "");

    // Form 2 keeps direct debit data in the same block: the marker "SEPA", then the reference, the
    // mandate reference, the mandate date as day.month.year, and the sequence type.
    const std::string form2 = "SEPA\rE2E-1\rMANDAT-7\r01.02.2023\r2";
    EXPECT_EQ(GetAdressForm(form2), 2);
    // The marker is compared with its case, so an address that begins with "sepa" in small letters
    // stays an address.
    EXPECT_EQ(GetAdressForm("sepa\rx"), 1);
    EXPECT_EQ(GetAdressStrasse(form2), "");
    EXPECT_EQ(GetAdressOrt(form2), "");
    EXPECT_EQ(GetAdressLand(form2), "");
    EXPECT_EQ(GetAltSepaReferenz(form2), "E2E-1");
    EXPECT_EQ(GetAltMandatsreferenz(form2), "MANDAT-7");
    EXPECT_EQ(GetAltMandatsdatum(form2), MakeDMYLong(2023, 2, 1));
    EXPECT_EQ(GetAltSequenzTyp(form2), 2);
    // Fields of form 2 that can't be read give 0: a fourth line that is no date, and below it a
    // sequence type of 5, whereas the 2 above is passed through.
    EXPECT_EQ(GetAltMandatsdatum("SEPA\r\r\rkein Datum\r5"), 0);
    EXPECT_EQ(GetAltSequenzTyp("SEPA\r\r\r\r5"), 0);

    std::string text = form2;
    SetAdressOrt(text, "Bonn");
    EXPECT_EQ(text, "\r\rBonn") << "a form-2 text is cleared before a form-1 line is set";
    // Changing to form 2 drops the address lines and leaves only the marker. The repeated call
    // that follows must change nothing, since the text already has that form.
    SetAdressForm(text, 2);
    EXPECT_EQ(text, "SEPA");
    SetAdressForm(text, 2);
    EXPECT_EQ(text, "SEPA");
}

// ---- amount in words

class AmountInWords : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The words are built from texts in the application resources, so these must be open
        // before the first amount is converted.
        OpenApplicationResources();
        // A fatal failure in SetUp keeps the test body from running, so missing resources show up
        // as this one message and not as thousands of wrong amounts.
        ASSERT_FALSE(BetragInWorten(100).empty()) << "the words of the amount are missing from the resources";
    }
};

TEST_F(AmountInWords, EdgeCases)
{
    // Amounts are given in hundredths, so 100 is one unit and 2000000 is twenty thousand. Zero,
    // anything negative and 49, which is less than one unit, have no words and give an empty text.
    EXPECT_EQ(BetragInWorten(0), "");
    EXPECT_EQ(BetragInWorten(49), "");
    EXPECT_EQ(BetragInWorten(-5000), "");
    EXPECT_EQ(BetragInWorten(12399), BetragInWorten(12300)) << "the hundredths are dropped";
    EXPECT_EQ(BetragInWorten(2000000), "-zwanzigtausend-");
    EXPECT_EQ(BetragInWorten(100), "-ein-");
}

// Every amount below 100,000 units, and every three-digit group in the
// thousands alone and beside itself: each group value in both places
// (num2words takes minutes for all million amounts). The amounts go to
// python3 in slices, one case each, so that no case runs long.
struct AmountSlice {
    // Also becomes the last part of the test name through the generator below, so it must be
    // unique and hold only characters that googletest allows there.
    const char* name;
    // Both bounds are included. They count units, or the values of the three-digit group if groups
    // is set.
    int64_t first;
    int64_t last;
    bool groups; // the slice is the three-digit groups, not a range of units
};

// Deriving from the fixture above runs its SetUp for each slice too, so the resources are open
// here as well.
class AmountInWordsAgainstNum2words : public AmountInWords, public ::testing::WithParamInterface<AmountSlice> {};

TEST_P(AmountInWordsAgainstNum2words, EveryAmountOfTheSliceAgrees)
{
    if (!PythonHasModule("num2words"))
        GTEST_SKIP() << "python3-num2words is not installed";
    const AmountSlice& slice = GetParam();
    std::vector<int64_t> amounts;
    for (int64_t n = slice.first; n <= slice.last; ++n) {
        // A group value of 123 gives 123000, where it stands alone in the thousands, and 123123,
        // where it stands in both places.
        if (slice.groups) {
            amounts.push_back(n * 1000);
            amounts.push_back(n * 1001);
        } else {
            amounts.push_back(n);
        }
    }
    std::ostringstream input;
    // The hundredths vary with the amount to show that they never reach the words: 123 units are
    // passed as 12323 and must read like 12300. The script gets the plain units before the tab and
    // our words after it.
    for (const int64_t units : amounts)
        input << units << '\t' << BetragInWorten(static_cast<double>(units * 100 + units % 100)) << '\n';
    // Our words are Mac Roman; num2words says "eins" where the form writes
    // "ein" (after a hundred and before a thousand, too).
    const std::string script = R"PY(
import sys
from num2words import num2words
rows = 0
bad = []
for raw in sys.stdin.buffer:
    units, ours = raw.rstrip(b'\n').split(b'\t', 1)
    units, ours = int(units), ours.decode('mac_roman')
    rows += 1
    want = '-' + num2words(units, lang='de').replace('eins', 'ein') + '-'
    if ours != want:
        bad.append('%d: %s != %s' % (units, ours, want))
print(rows)
for line in bad[:10]:
    print(line)
)PY";
    // The script prints the number of rows it read and then up to ten mismatches. Comparing the
    // whole output therefore catches both a wrong amount and rows that got lost on the way.
    const std::string output = RunPythonScript(script, input.str());
    EXPECT_EQ(output, std::to_string(amounts.size()) + "\n");
}

// The ranges join without a gap from 1 to 99999. The groups can start at 100 because smaller ones
// are already covered: 99 in both places is 99099.
INSTANTIATE_TEST_SUITE_P(Slices, AmountInWordsAgainstNum2words,
                         ::testing::Values(AmountSlice{"Units1To20000", 1, 20000, false},
                                           AmountSlice{"Units20001To40000", 20001, 40000, false},
                                           AmountSlice{"Units40001To60000", 40001, 60000, false},
                                           AmountSlice{"Units60001To80000", 60001, 80000, false},
                                           AmountSlice{"Units80001To99999", 80001, 99999, false},
                                           AmountSlice{"ThousandsAloneAndBesideThemselves", 100, 999, true}),
                         [](const ::testing::TestParamInfo<AmountSlice>& info) { return info.param.name; });

// ---- bank business days

constexpr DMYLong kSamstagVorOstern = MakeDMYLong(2024, 3, 30);

// The date functions take the end before the start: Monday, Friday gives 1 and the reverse gives
// -1. From Thursday 28 March to Tuesday 2 April 2024 are 5 calendar days but 1 business day, as
// Good Friday, the weekend and Easter Monday drop out.
TEST(BankBusinessDays, EdgeCasesOfTheCalendar)
{
    struct Case {
        const char* name;
        DMYLong got;
        DMYLong want;
    };
    const DMYLong friday = MakeDMYLong(2024, 6, 14);
    const DMYLong monday = MakeDMYLong(2024, 6, 17);
    // The value 2147483647 means unlimited and is replaced by 365 days, or by 730 counted with the
    // day itself. So 15 June 2024 leads to Sunday 15 June 2025 and on to Monday the 16th.
    // VerschiebeDatum moves a date by the distance of its two bases, here 9 days from 31 January
    // to 9 February, and leaves it alone if a base is 0.
    const std::vector<Case> cases = {
        {"equal dates", BankarbeitstageZwischen(false, friday, friday), 0},
        {"Friday to Monday", BankarbeitstageZwischen(false, monday, friday), 1},
        {"Monday back to Friday", BankarbeitstageZwischen(false, friday, monday), -1},
        {"no start", BankarbeitstageZwischen(false, friday, 0), 2147483647},
        {"no end", BankarbeitstageZwischen(false, 0, friday), -2147483647},
        {"direct debits count business days",
         TageZwischenFuerArt(kArtSepaLastschrift, MakeDMYLong(2024, 4, 2), MakeDMYLong(2024, 3, 28)), 1},
        {"others count calendar days",
         TageZwischenFuerArt(kArtUeberweisung, MakeDMYLong(2024, 4, 2), MakeDMYLong(2024, 3, 28)), 5},
        {"Saturday before Easter Monday", NaechsterBankarbeitstag(kSamstagVorOstern), MakeDMYLong(2024, 4, 2)},
        {"Good Friday", NaechsterBankarbeitstag(MakeDMYLong(2024, 3, 29)), MakeDMYLong(2024, 4, 2)},
        {"a plain Wednesday", NaechsterBankarbeitstag(MakeDMYLong(2024, 6, 12)), MakeDMYLong(2024, 6, 12)},
        {"Boxing Day on a Friday", NaechsterBankarbeitstag(MakeDMYLong(2025, 12, 26)), MakeDMYLong(2025, 12, 29)},
        {"unlimited days after", DatumNachTagen(2147483647, false, MakeDMYLong(2024, 6, 10)),
         MakeDMYLong(2025, 6, 10)},
        {"unlimited days after on a weekend", DatumNachTagen(2147483647, false, MakeDMYLong(2024, 6, 15)),
         MakeDMYLong(2025, 6, 16)},
        {"unlimited days before", DatumVorTagen(2147483647, false, MakeDMYLong(2024, 6, 12)),
         MakeDMYLong(2023, 6, 13)},
        {"unlimited days before, included", DatumVorTagenEinschliesslich(2147483647, false, MakeDMYLong(2024, 6, 12)),
         MakeDMYLong(2022, 6, 14)},
        {"negative days count as none", DatumVorTagen(-3, false, MakeDMYLong(2024, 6, 12)), MakeDMYLong(2024, 6, 12)},
        {"moved by the bases", VerschiebeDatum(MakeDMYLong(2024, 1, 31), MakeDMYLong(2024, 3, 10),
                                               MakeDMYLong(2024, 3, 1)),
         MakeDMYLong(2024, 2, 9)},
        {"a base missing", VerschiebeDatum(MakeDMYLong(2024, 1, 31), 0, MakeDMYLong(2024, 3, 1)),
         MakeDMYLong(2024, 1, 31)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
}

// An own account with a fixed lead-day rule.
class LeadDayAccount : public TEigenkonto {
public:
    // The arguments are ignored on purpose: the lead days are whatever the test has just set, so
    // the model can work out the expected window from those two numbers alone.
    void GetVorlaufzeiten(int16_t, int16_t, int16_t, int16_t, int32_t& minimum, int32_t& maximum) override
    {
        minimum = fMinimum;
        maximum = fMaximum;
    }
    int32_t fMinimum = 0;
    int32_t fMaximum = 0;
};

// A DMYLong holds the year above bit 16, the month in the next byte and the day in the lowest.
// Comparing two of them as numbers thus compares them by time, which the loop over the year relies
// on. The padded ISO form is what fromisoformat in the model reads.
std::string IsoOf(DMYLong date)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date >> 16, (date >> 8) & 0xFF, date & 0xFF);
    return text;
}

// The Python model: the 13 holidays (the interbank closing days among
// them), weekends, and the day arithmetic written out anew.
constexpr const char* kBankDayModel = R"PY(
import sys, datetime
from dateutil.easter import easter
D = datetime.date
one = datetime.timedelta(days=1)
cache = {}
def holidays(y):
    if y not in cache:
        e = easter(y)
        t = datetime.timedelta
        cache[y] = [(D(y,1,1),1),(e-t(2),1),(e,0),(e+t(1),1),(D(y,5,1),1),(e+t(39),0),(e+t(49),0),
                    (e+t(50),0),(D(y,10,3),0),(D(y,12,24),0),(D(y,12,25),1),(D(y,12,26),1),(D(y,12,31),0)]
    return cache[y]
def weekend(d): return d.weekday() >= 5
def closing(d): return any(h == d and c for h, c in holidays(d.year))
def weekdays_to(d):
    n = (d - D(2001,1,1)).days
    w, r = divmod(n, 7)
    return 5 * w + min(r + 1, 5)
# Running counts of the holidays on weekdays, all and closing days only.
first = D(2018, 1, 1)
running = {}
total = [0, 0]
d = first
while d <= D(2032, 12, 31):
    marks = [h for h, c in holidays(d.year) if h == d]
    if marks and not weekend(d):
        total[0] += 1
        if closing(d): total[1] += 1
    running[d] = tuple(total)
    d += one
def count_holidays(closing_only, a, b):
    lo, hi = min(a, b), max(a, b)
    i = 1 if closing_only else 0
    n = running[hi][i] - running[lo - one][i]
    return n if a <= b else -n
def bz(closing_only, end, start):
    if end == start: return 0
    return (weekdays_to(end) - weekdays_to(start)) - count_holidays(closing_only, start, end)
def add(d, n):
    r = d + datetime.timedelta(days=n)
    if weekend(r):
        r = r - (r.weekday() - 4) * one if n < 0 else r + (7 - r.weekday()) * one
    return r
def limit(n, unlimited):
    return unlimited if n == 2147483647 else max(n, 0)
def vor(n, flag, d):
    n = limit(n, 365); r = add(d, -n)
    while flag and bz(False, d, r) < n: r -= one
    return r
def vor_ein(n, flag, d):
    n = limit(n, 730); r = add(d, 1 - n)
    while flag and bz(False, d, r) < n - 1: r -= one
    return r
def nach(n, flag, d):
    n = limit(n, 365); r = add(d, n)
    while flag and bz(True, r, d) < n: r += one
    return r
def bankday(d): return not weekend(d) and not closing(d)
def naechster(d):
    if weekend(d): d = add(d, 0)
    while not bankday(d): d = add(d, 1)
    return d
def day(s): return datetime.date.fromisoformat(s)
bad = []
count = 0
for line in sys.stdin:
    f = line.split()
    op = f[0]; count += 1
    if op == 'bz':
        want = str(bz(f[1] == '1', day(f[2]), day(f[3])))
    elif op in ('vor', 'vorein', 'nach'):
        fn = {'vor': vor, 'vorein': vor_ein, 'nach': nach}[op]
        want = fn(int(f[1]), f[2] == '1', day(f[3])).isoformat()
    elif op == 'fenster':
        n, m, d, flag = int(f[1]), int(f[2]), day(f[3]), f[4] == '1'
        want = vor(n, flag, d).isoformat() + '/' + vor_ein(m, flag, d).isoformat()
    elif op == 'naechster':
        d = day(f[1])
        want = naechster(d).isoformat() + '/' + ('1' if bankday(d) else '0')
    if f[-1] != want and len(bad) < 10:
        bad.append(line.strip() + ' want ' + want)
print(count)
for b in bad: print(b)
)PY";

// One case per year of 2020-2030, so that each stays short under the sanitizers.
class BankBusinessDaysOfAYear : public ::testing::TestWithParam<int32_t> {};

// Each question goes to the model as one line: the operation, its arguments and, last, our own
// result. The model works out the answer from the arguments and compares it with that last field.
// A new operation needs a branch there and must be added to the line count here.
TEST_P(BankBusinessDaysOfAYear, EveryDateWithItsNeighboursAgreesWithThePythonModel)
{
    if (!PythonHasModule("dateutil"))
        GTEST_SKIP() << "python3-dateutil is not installed";
    InitBankHolidays();
    auto* account = new LeadDayAccount();
    account->IEigenkonto(0, nullptr);
    std::ostringstream input;
    // Must grow with every line written, since the model reports how many it read. One day gives
    // 491 lines: 1 for the next business day, 162 for the distances and 41 times 8 for the shifts
    // and windows.
    int64_t lines = 0;
    const int32_t year = GetParam();
    for (DMYLong d = MakeDMYLong(year, 1, 1); d <= MakeDMYLong(year, 12, 31); d = AddToDate(1, 0, 0, d, false)) {
        const std::string day = IsoOf(d);
        // Two results share one field, parted by a slash: the next business day and whether the
        // day itself is one.
        input << "naechster " << day << ' ' << IsoOf(NaechsterBankarbeitstag(d)) << '/'
              << (IsBankArbeitstag(d) ? 1 : 0) << '\n';
        ++lines;
        // Offsets on both sides test the sign as well as the count. Near January and December they
        // reach into the neighbouring year, which is why the model counts holidays from 2018 to
        // 2032.
        for (int32_t k = -40; k <= 40; ++k) {
            const DMYLong end = AddToDate(k, 0, 0, d, false);
            // Flag 1 leaves out only the holidays marked as closing days in the model, flag 0 all
            // of them. Tuesday 24 December 2024 is thus a business day with flag 1 but not with
            // flag 0.
            for (int flag = 0; flag <= 1; ++flag)
                input << "bz " << flag << ' ' << IsoOf(end) << ' ' << day << ' '
                      << BankarbeitstageZwischen(flag == 1, end, d) << '\n';
            lines += 2;
        }
        for (int32_t n = 0; n <= 40; ++n) {
            // Here the flag asks for business days instead of calendar days. In the model the two
            // backward shifts then skip all listed holidays, while the forward shift skips only
            // the closing days.
            for (int flag = 0; flag <= 1; ++flag) {
                const bool f = flag == 1;
                input << "vor " << n << ' ' << flag << ' ' << day << ' ' << IsoOf(DatumVorTagen(n, f, d)) << '\n';
                // This shift counts the day itself, so it moves by 1 - n days: n = 1 stays on the
                // day, and n = 0 goes one day forward before any weekend is skipped.
                input << "vorein " << n << ' ' << flag << ' ' << day << ' '
                      << IsoOf(DatumVorTagenEinschliesslich(n, f, d)) << '\n';
                input << "nach " << n << ' ' << flag << ' ' << day << ' ' << IsoOf(DatumNachTagen(n, f, d)) << '\n';
            }
            lines += 6;
            // A direct debit counts business days, a transfer calendar days.
            account->fMinimum = n;
            // Ten days more than the minimum, so that the two ends of the window come from
            // different numbers and a mix-up of them shows.
            account->fMaximum = n + 10;
            for (int16_t kind : {kArtSepaLastschrift, kArtSepaUeberweisung}) {
                DMYLong latest = 0;
                DMYLong earliest = 0;
                // The latest day comes from the minimum, shifted back as in "vor", and the
                // earliest from the maximum with the day itself counted, as in "vorein".
                GetVorlaufFenster(account, kind, 4, d, 38, 1, latest, earliest);
                // The flag at the end tells the model to count in business days; it is 1 for the
                // direct debit only.
                input << "fenster " << n << ' ' << n + 10 << ' ' << day << ' ' << (kind == kArtSepaLastschrift ? 1 : 0)
                      << ' ' << IsoOf(latest) << '/' << IsoOf(earliest) << '\n';
                ++lines;
            }
        }
    }
    ReleaseEntity(account);
    // Equal only if the model read every line and found no mismatch; otherwise up to ten lines
    // follow the count, each with the wanted result.
    EXPECT_EQ(RunPythonScript(kBankDayModel, input.str()), std::to_string(lines) + "\n");
}

// The upper bound of Range is left out, so 2030 is the last year.
INSTANTIATE_TEST_SUITE_P(TenYears, BankBusinessDaysOfAYear, ::testing::Range(2020, 2031));

TEST(BankBusinessDays, TheWindowWithoutAnAccountIsToday)
{
    SetTodayForTesting([] { return MakeDMYLong(2024, 5, 8); });
    DMYLong latest = 0;
    DMYLong earliest = 0;
    // Without an account there are no lead days to ask for. Both ends must be the set day of 8
    // May, not something worked out from the date of 3 June.
    GetVorlaufFenster(nullptr, kArtSepaLastschrift, 4, MakeDMYLong(2024, 6, 3), 38, 1, latest, earliest);
    // The set day is global and would reach later tests, so it is withdrawn before the results are
    // checked.
    SetTodayForTesting({});
    EXPECT_EQ(latest, MakeDMYLong(2024, 5, 8));
    EXPECT_EQ(earliest, MakeDMYLong(2024, 5, 8));
}

// ---- entries by id

TEST_F(EntryDatabaseTest, EntriesByIdFromTheRegisterTheFileOrNone)
{
    TKontoeintrag* stored = NewKontoeintrag(kKontobuchEintragType, 0, kArtUmsatz);
    stored->PrepareNew();
    stored->fVerwendungszweck = "gespeichert";
    stored->Insert(0);
    const int32_t id = stored->GetID();

    // While the entry is alive the lookup must return that same object, not a second copy read
    // from the file, or changes to one would be missed by the other.
    TKontoeintrag* live = GetKontoeintragByID(kKontobuchEintragType, id);
    EXPECT_EQ(live, stored) << "the live entry of the register";
    // The lookup gives the caller a hold of its own, so the entry is released twice: once for the
    // lookup and once for its creation.
    ReleaseEntity(live);
    ReleaseEntity(stored);

    // Both holds are gone now, so this lookup has to read the stored record, and the fields below
    // show that it was the right one.
    TKontoeintrag* read = GetKontoeintragByID(kKontobuchEintragType, id);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->fVerwendungszweck, "gespeichert");
    EXPECT_EQ(read->fEintragsart, kArtUmsatz);
    ReleaseEntity(read);

    // An id that does not exist, and the id 0, give a null pointer and raise nothing.
    EXPECT_EQ(GetKontoeintragByID(kKontobuchEintragType, id + 1000), nullptr);
    EXPECT_EQ(GetKontoeintragByID(kKontoeintragType, 0), nullptr);

    // Any other failure of the read reaches the caller.
    auto* database = gCurrentDatabase;
    // Taking the database away makes the read fail for a reason other than a missing record.
    gCurrentDatabase = nullptr;
    int32_t error = 0;
    // Everything is caught here so that the global database pointer is put back before the checks,
    // whatever the lookup does.
    try {
        TKontoeintrag* none = GetKontoeintragByID(kKontobuchEintragType, id);
        ReleaseEntity(none);
    } catch (...) {
        error = CaughtFailure(std::current_exception()).error;
    }
    gCurrentDatabase = database;
    // The number stays 0 if nothing was thrown, which would mean that the failure was passed off
    // as an entry not found.
    EXPECT_NE(error, 0) << "a read without a database passed as none";
    EXPECT_NE(error, 101);
}

} // namespace entryservicestest
