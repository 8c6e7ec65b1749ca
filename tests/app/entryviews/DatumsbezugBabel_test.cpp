// Date references against an independent formatter: python3-babel writes
// a date text (de_DE) for a random rule into purposes made of words of the
// shared MT940 statements, for two bookings one period apart; the search
// must find the written place with a rule that writes both texts. Where no
// rule of the search's range writes a text found in both purposes (the
// script tries every one with babel), the search must find none.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "../../model/accounts/AccountTestSupport.h"
#include "AbgleichTestEintrag.h"
#include "PythonScripts.h"
#include "UZweckEditText.h"
#include "cf/MacRomanCase.h"
#include "SharedTestData.h"

namespace datumsbezug_babel_test {
namespace {

using namespace abgleichtest;
namespace fs = std::filesystem;

// The rule's shapes and offsets are written here from the description of
// the search, not from its code: the same chain of parts, in the script's
// own terms.
constexpr const char* kScript = R"PY(
import os, re, sys, random, unicodedata
from datetime import date, timedelta
from dateutil.relativedelta import relativedelta
from babel.dates import format_date

data_dir, seed, positives, negatives = sys.stdin.read().split()
rnd = random.Random(int(seed))

def comparable(s):
    s = unicodedata.normalize('NFD', s)
    return ''.join(c for c in s if not unicodedata.combining(c)).upper()

months = set()
for m in range(1, 13):
    for p in ('MMM', 'MMMM'):
        months.add(comparable(format_date(date(2001, m, 1), p, locale='de_DE')).rstrip('.'))
words = set()
for root, _, files in os.walk(data_dir):
    for f in files:
        if f.endswith('.sta'):
            with open(os.path.join(root, f), 'rb') as h:
                for w in re.findall(rb'\b[A-Z]{4,12}\b', h.read()):
                    words.add(w.decode('ascii'))
words = sorted(w for w in words if w not in months and w != 'MAERZ')

def yearly(code): return code == 92 or 162 <= code <= 192
def period(code):
    if 1 <= code <= 31 or code == 32: return relativedelta(months=1)
    if code == 40: return relativedelta(days=7)
    if code == 41: return relativedelta(days=14)
    if code == 90 or 100 <= code <= 130: return relativedelta(months=3)
    if code == 91 or 131 <= code <= 161: return relativedelta(months=6)
    return relativedelta(years=1)

STYLE_BITS = {2: 0x80, 3: 0x82, 4: 0x81, 5: 0x88, 6: 0x8A, 7: 0x89}
def rules(code):
    out = []
    for year in ([True] if yearly(code) else [True, False]):
        for four in ([True, False] if year else [False]):
            for month in ([True, False] if year else [True]):
                for day in ([True, False] if month else [False]):
                    shown = (0x40 if day else 0) | (0x20 if month else 0) | (0x10 if year else 0) | (0x04 if four else 0)
                    forms = []
                    for style in range(1, 8):
                        if day and style in (3, 6):
                            continue
                        if style == 1:
                            for name in [True] + ([False] if month and (year or code <= 32) else []):
                                for long_ in [True] + ([False] if month and year else []):
                                    for dd in ([True, False] if day else [True]):
                                        forms.append((shown | (2 if name else 0) | (1 if long_ else 0) | (8 if dd else 0), name))
                        else:
                            forms.append((shown | STYLE_BITS[style], False))
                    for f, name in forms:
                        days = [0, -1, 1, -2, 2, -3, 3, -4, 4, -5, 5] if day else ([0] if code in (40, 41) else [0, -5])
                        mons = [0, -1, 1, -2, 2, -3, 3] if month and (day or year or name) else [0]
                        yrs = [0, -1, 1] if year and yearly(code) else [0]
                        for d in days:
                            for m in mons:
                                for y in yrs:
                                    out.append((f, d, m, y))
    return out

def pattern(f):
    year = ('yyyy' if f & 4 else 'yy') if f & 0x10 else ''
    if f & 0x80:
        day = 'dd' if f & 0x40 else ''
        month = 'MM' if f & 0x20 else ''
        sep = '' if f & 1 else ('/' if f & 2 else '-')
        parts = [year, month, day] if f & 8 else [day, month, year]
        return sep.join(p for p in parts if p)
    day = ('dd' if f & 8 else 'd') if f & 0x40 else ''
    if not f & 0x20:
        return '.'.join(p for p in (day, year) if p)
    if f & 2:
        return (day + '. ' if day else '') + ('MMMM' if f & 1 else 'MMM') + (' ' + year if year else '')
    return '.'.join(p for p in (day, 'MM' if f & 1 else 'M', year) if p)

cache = {}
def written(rule, when):
    f, d, m, y = rule
    target = when + (relativedelta(months=m, years=y) if d == 0 else relativedelta(days=d, months=m, years=y))
    key = (pattern(f), target)
    if key not in cache:
        cache[key] = format_date(target, key[0], locale='de_DE')
    return cache[key]

def dmy(d): return d.year * 65536 + d.month * 256 + d.day
def purpose(text):
    w = [rnd.choice(words) for _ in range(rnd.randint(1, 4))]
    at = rnd.randint(0, len(w))
    head = ' '.join(w[:at])
    s = (head + ' ' if head else '') + text
    position = len(head) + 1 if head else 0
    tail = ' '.join(w[at:])
    if tail:
        s += rnd.choice([' ', ', ', ' / ']) + tail
    return s, position

codes = list(range(1, 33)) + [40, 41, 90, 91, 92] + list(range(100, 193, 7))
found_p = found_n = 0
tries = 0
while (found_p < int(positives) or found_n < int(negatives)) and tries < 5000:
    tries += 1
    code = rnd.choice(codes)
    d1 = date(2000, 1, 1) + timedelta(days=rnd.randint(0, 11322))
    d2 = d1 - period(code)
    all_rules = rules(code)
    rule = rnd.choice(all_rules)
    t1 = written(rule, d1)
    p1, pos = purpose(t1)
    if found_p < int(positives):
        p2, _ = purpose(written(rule, d2))
        kind = 'P'
    else:
        p2, _ = purpose(written(rule, d2 + timedelta(days=rnd.randint(20, 400))))
        c1, c2 = comparable(p1), comparable(p2)
        if any(comparable(written(r, d1)) in c1 and comparable(written(r, d2)) in c2 for r in all_rules):
            continue
        kind = 'N'
    if len(p1) > 250 or len(p2) > 250:
        continue
    if kind == 'P':
        found_p += 1
    else:
        found_n += 1
    print(kind, code, dmy(d1), dmy(d2), p1.encode('mac_roman').hex(), p2.encode('mac_roman').hex(), pos,
          len(t1), rule[0], rule[1], rule[2], rule[3])
)PY";

// Decodes two hex digits to one byte, so "4D80" becomes 0x4D and 0x80. The script sends purposes
// in hex because they hold spaces and Mac Roman bytes above 0x7F, while its output lines are split
// at white space. The bound i + 1 drops an odd last digit.
std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Gives a rule's text in upper case without diacritics, the form into which the test also puts the
// purposes, so that a difference in spelling between "März" and "MÄRZ" does not count.
std::string Written(int32_t descriptor, DMYLong date)
{
    std::string text;
    FormatPlaceholder(text, descriptor, date);
    return cf::UpperCaseNoDiacriticsMacRoman(text);
}

// One run of the script supplies all cases, one per output line: kind P must be found at the
// written place, kind N must be refused. The drawn rule itself is not compared, because several
// rules can write one text: "2024" comes from 15 March 2024 with a day offset of 0 as well as of
// -5. The test asks instead what the found rule writes for both booking dates.
TEST(DateReferencesAgainstBabel, FoundWhereWrittenAndNotWhereNoRuleFits)
{
    const fs::path data = fs::path(zentavo_test_paths::SharedDataDir()) / "mt940";
    // The script draws its filler words from the .sta files under this directory, so they are
    // needed before it can build a purpose.
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA(data);
    if (!PythonHasModule("babel") || !PythonHasModule("dateutil"))
        GTEST_SKIP() << "python3-babel or python3-dateutil is not installed";
    ASSERT_TRUE(InitUNumbers());
    accounttest::OpenApplicationResources();
    // The script splits its input at white space into exactly four words: directory, seed, number
    // of P cases, number of N cases. The fixed seed makes it draw the same cases again from the
    // same statements. The 60 and 15 must agree with the counts expected at the end.
    const std::string output = RunPythonScript(kScript, data.string() + " 124 60 15");
    ASSERT_FALSE(output.empty()) << "the script gave no cases";

    TAbgleichHelper helper;
    helper.InitAbgleichHelper();
    std::istringstream lines(output);
    std::string line;
    int positives = 0, negatives = 0;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string kind, hex1, hex2;
        int code = 0, position = 0, length = 0, format = 0, days = 0, months = 0, years = 0;
        DMYLong d1 = 0, d2 = 0;
        // The order must be that of the script's print call. The dates arrive packed as year *
        // 65536 + month * 256 + day, so 15 March 2024 is 132645647, and are read straight into
        // DMYLong.
        ASSERT_TRUE(in >> kind >> code >> d1 >> d2 >> hex1 >> hex2 >> position >> length >> format >> days >> months >>
                    years)
            << line;
        const std::string text1 = Unhex(hex1);
        // The second booking lies one period of the code before the first, for instance 14 days
        // for code 41. In an N case its text was written for a day 20 to 400 days after d2, so it
        // does not follow the series.
        TestEintrag second = Buchung(2, -10, d2);
        second.zweck = Unhex(hex2);
        Datumsbezug reference{};
        // The first booking goes in as a bare text with its date as the last argument, the second
        // as an entry that carries its own text and date.
        const bool found =
            helper.FindDateReference(text1, static_cast<int16_t>(code), nullptr, &second, reference, d1);
        const std::string what = "code " + std::to_string(code) + " '" + text1 + "' on " + std::to_string(d1) +
                                 ", '" + second.zweck + "' on " + std::to_string(d2) + ", written with format " +
                                 std::to_string(format) + " offsets " + std::to_string(days) + "/" +
                                 std::to_string(months) + "/" + std::to_string(years);
        // The script keeps an N case only if no rule for the code writes a text contained in both
        // purposes, so any find is wrong and there is no place to compare.
        if (kind == "N") {
            ++negatives;
            EXPECT_FALSE(found) << what << ": found at " << reference.position;
            continue;
        }
        ++positives;
        // An ASSERT, since after a failed search the reference holds no place and the checks below
        // would compare nothing meaningful.
        ASSERT_TRUE(found) << what;
        // Positions count from 0: the script gives the length of the words before the date plus
        // one space, or 0 when the date comes first. After "MIETE " it is 6. Characters and bytes
        // agree because Mac Roman uses one byte for each.
        EXPECT_EQ(reference.position, position) << what;
        EXPECT_EQ(reference.length, length) << what;
        // The position was counted in text1 but is used in this folded copy, which relies on
        // folding that keeps each byte at its place.
        const std::string upper1 = cf::UpperCaseNoDiacriticsMacRoman(text1);
        EXPECT_EQ(upper1.substr(size_t(reference.position), size_t(reference.length)),
                  Written(reference.descriptor, d1))
            << what;
        // Only the presence of the text is checked here: the script puts the second date among
        // other random words and does not report where.
        EXPECT_NE(cf::UpperCaseNoDiacriticsMacRoman(second.zweck).find(Written(reference.descriptor, d2)),
                  std::string::npos)
            << what;
    }
    // Without these counts a script that ended early would pass unnoticed; it gives up after 5000
    // draws even if cases are still lacking.
    EXPECT_EQ(positives, 60);
    EXPECT_EQ(negatives, 15);
    helper.ClearTextCaches();
}

} // namespace
} // namespace datumsbezug_babel_test
