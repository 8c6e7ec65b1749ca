// Date placeholders of purpose texts without a window: the date arithmetic
// against python3-dateutil, the placeholder texts against python3-babel's
// CLDR formatter, the format choices, clipping and the table order, and
// the entries' re-expansion of a stored purpose text.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "PythonScripts.h"
#include "UEintragDienste.h"
#include "UEntity.h"
#include "UKontoeintrag.h"
#include "UNumbers.h"
#include "UTurnus.h"
#include "UZweckEditText.h"

namespace platzhaltertest {

// SetUpTestSuite runs once before the first test here, so the tests share the initialised units
// but keep their dates, descriptors and lists as locals. None depends on the order of the others.
class Placeholders : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // A failed ASSERT returns from this function at once, so the purpose text unit is not
        // initialised on top of number support that did not start.
        ASSERT_TRUE(InitUNumbers());
        InitUZweckEditText();
    }
};

// A DMYLong packs year, month and day as year * 65536 + month * 256 + day: 5 March 2024 is
// 0x07E80305. Packed dates therefore compare in calendar order, and a shift by 16 gives the year.
constexpr DMYLong D(int y, int m, int d) { return MakeDMYLong(y, m, d); }

TEST_F(Placeholders, AddPeriodToDateKeepsTheDayWhereTheTargetMonthAllows) {
    struct Case {
        int32_t days, months, years;
        DMYLong date, result;
    };
    const Case cases[] = {
        {0, 1, 0, D(2023, 1, 31), D(2023, 2, 28)}, // the 31st becomes the last day
        {0, 1, 0, D(2024, 1, 31), D(2024, 2, 29)}, // of a shorter month
        {0, 1, 0, D(2024, 4, 30), D(2024, 5, 30)},
        {0, 1, 0, D(2024, 3, 1), D(2024, 4, 1)},
        {0, -1, -1, D(2024, 3, 31), D(2023, 2, 28)},
        {0, 0, 1, D(2024, 2, 29), D(2025, 2, 28)},
        // A day offset hands all three parts to the date arithmetic in one
        // step, without the day-of-month rule: 31 January + 1 month + 1 day.
        {1, 1, 0, D(2023, 1, 31), D(2023, 3, 1)},
        {-1, 0, 0, D(2024, 3, 1), D(2024, 2, 29)},
    };
    // EXPECT lets the remaining rows run after a mismatch. The offsets print in decimal and the
    // date in hex, so 31 January 2023 shows as 7e7011f.
    for (const Case& c : cases)
        EXPECT_EQ(AddPeriodToDate(c.days, c.months, c.years, c.date), c.result)
            << c.days << "/" << c.months << "/" << c.years << " on " << std::hex << c.date;
}

// Every date of 2000 to 2030 and month offsets -24 to 24 against
// relativedelta, which clamps the day to the target month as well.
TEST_F(Placeholders, AddPeriodToDateAgreesWithRelativedelta) {
    if (!PythonHasModule("dateutil"))
        GTEST_SKIP() << "python3-dateutil is not installed";
    // The script prints packed dates in decimal, days in the outer loop and months in the inner
    // one. The loops below must run in the same order, because values are paired by position
    // alone. The first number is 1 January 1998, 130941185: 1 January 2000 less 24 months.
    const std::string output = RunPythonScript(R"(
import datetime, sys
from dateutil.relativedelta import relativedelta
d = datetime.date(2000, 1, 1)
out = []
while d.year <= 2030:
    for m in range(-24, 25):
        r = d + relativedelta(months=m)
        out.append(str(r.year * 65536 + r.month * 256 + r.day))
    d += datetime.timedelta(days=1)
sys.stdout.write("\n".join(out) + "\n")
)",
                                               "");
    ASSERT_FALSE(output.empty()) << "dateutil gave no answer";
    std::istringstream lines(output);
    int mismatches = 0;
    int64_t compared = 0;
    // The day advances through AddToDate, not through the function under test, so a wrong month
    // result cannot shift the pairing with the script's output.
    for (DMYLong day = D(2000, 1, 1); (day >> 16) <= 2030; day = AddToDate(1, 0, 0, day, false))
        for (int32_t months = -24; months <= 24; ++months) {
            int64_t expected = 0;
            // A missing number ends the test here, since later comparisons would have nothing to
            // pair with.
            ASSERT_TRUE(lines >> expected) << "dateutil gave too few dates";
            ++compared;
            const DMYLong ours = AddPeriodToDate(0, months, 0, day);
            // The increment sits behind the inequality, so it counts real differences only. It
            // goes on counting after the tenth, while the detailed messages stop there.
            if (ours != expected && ++mismatches <= 10)
                ADD_FAILURE() << std::hex << day << std::dec << " + " << months << " months: " << std::hex << ours
                              << " against " << expected;
        }
    EXPECT_EQ(mismatches, 0);
    // 2000 to 2030 are 31 years with 8 leap days: 31 * 365 + 8 = 11323 days, times 49 offsets
    // gives 554827 comparisons. This catches a day loop that ends early, which would otherwise
    // pass without mismatches.
    EXPECT_EQ(compared, int64_t{11323} * 49);
}

TEST_F(Placeholders, TheStandardCommandsAndTheExamplesOfAReferenceDate) {
    struct Case {
        int32_t descriptor;
        DMYLong date;
        const char* text;
    };
    // The arguments after the format byte are day, month and year offsets, applied before
    // formatting: 0x72 with year offset 1 turns 5 January 2024 into "5. Jan. 25". Rows 0x50 and
    // 0x54 differ in bit 0x04 alone, which switches the year from two digits to four.
    const Case cases[] = {
        {MakeDescriptor(0x7D, 0, 0, 0), D(2024, 3, 5), "05.03.2024"},
        {MakeDescriptor(0x23, 0, 1, 0), D(2024, 3, 5), "April"},
        {MakeDescriptor(0x30, 0, 0, 0), D(2024, 3, 5), "3.24"},
        {MakeDescriptor(0xFC, 0, 0, 0), D(2024, 3, 5), "2024-03-05"},
        {MakeDescriptor(0xF4, 0, 0, 0), D(2024, 3, 5), "05-03-2024"},
        // Day offset -1 on the 1st names the month before.
        {MakeDescriptor(0x23, -1, 0, 0), D(2024, 3, 1), "Februar"},
        {MakeDescriptor(0x23, -1, 0, 0), D(2024, 1, 1), "Dezember"},
        // Numeric with b0 and b1: no separator.
        {MakeDescriptor(0xF7, 0, 0, 0), D(2024, 3, 5), "05032024"},
        {MakeDescriptor(0xF6, 0, 0, 0), D(2024, 3, 5), "05/03/2024"},
        {MakeDescriptor(0xFE, 0, 0, 0), D(2024, 3, 5), "2024/03/05"},
        // Text form with day and four-digit year but no month.
        {MakeDescriptor(0x54, 0, 0, 0), D(2024, 3, 5), "5.2024"},
        {MakeDescriptor(0x6B, 0, 0, 0), D(2024, 3, 5), "05. März"},
        {MakeDescriptor(0x72, 0, 0, 1), D(2024, 1, 5), "5. Jan. 25"},
        {MakeDescriptor(0x50, 0, 0, -1), D(2024, 3, 5), "5.23"},
        {MakeDescriptor(0x00, 0, 0, 0), D(2024, 3, 5), ""},
    };
    for (const Case& c : cases) {
        std::string text;
        FormatPlaceholder(text, c.descriptor, c.date);
        // Texts are Mac Roman: "ä" is 0x8A.
        std::string expected;
        // The expected texts are UTF-8 in this source, where "ä" takes the two bytes C3 A4. That
        // pair is the one sequence converted, so a row with another umlaut needs its own case
        // here. Looking at p[1] is within bounds because *p is not the terminator.
        for (const char* p = c.text; *p; ++p) {
            if (static_cast<uint8_t>(*p) == 0xC3 && static_cast<uint8_t>(p[1]) == 0xA4) {
                expected += '\x8A';
                // Steps over the second byte of the pair; the loop's own increment takes the
                // first.
                ++p;
            } else {
                expected += *p;
            }
        }
        EXPECT_EQ(text, expected) << std::hex << c.descriptor << " pattern " << PlaceholderPattern(c.descriptor);
    }
    struct Command {
        int16_t number;
        int32_t descriptor;
    };
    // 2362 and 2364 are 2361 and 2363 moved on by one month. 2359 and 2365 lie just outside the
    // range and must give 0.
    for (const Command& c : {Command{2360, MakeDescriptor(0x7D, 0, 0, 0)}, Command{2361, MakeDescriptor(0x23, 0, 0, 0)},
                             Command{2362, MakeDescriptor(0x23, 0, 1, 0)}, Command{2363, MakeDescriptor(0x30, 0, 0, 0)},
                             Command{2364, MakeDescriptor(0x30, 0, 1, 0)}, Command{2365, 0}, Command{2359, 0}}) {
        // Starts at -1 so that an expected 0 proves the call wrote the value for an unknown number
        // too.
        int32_t descriptor = -1;
        DescriptorForCommand(c.number, descriptor);
        EXPECT_EQ(descriptor, c.descriptor) << c.number;
    }
}

// Every format byte over a date in each month: our text is babel's
// format_date of the same pattern in de_DE.
TEST_F(Placeholders, EveryFormatByteAgreesWithBabel) {
    if (!PythonHasModule("babel"))
        GTEST_SKIP() << "python3-babel is not installed";
    std::ostringstream input;
    std::vector<std::string> ours;
    for (int format = 0; format < 256; ++format)
        for (int month = 1; month <= 12; ++month) {
            // Gives 2 January 2002 up to 24 December 2024. Day 2 * month exists in each month, and
            // the dates mix one-digit and two-digit days and months.
            const DMYLong date = D(2000 + 2 * month, month, month * 2);
            const int32_t descriptor = MakeDescriptor(static_cast<uint8_t>(format), 0, 0, 0);
            const std::string pattern = PlaceholderPattern(descriptor);
            // An empty pattern travels as "-", which the script answers with an empty text instead
            // of calling babel.
            input << (pattern.empty() ? "-" : pattern) << '\t' << (date >> 16) << '\t' << month << '\t' << month * 2
                  << '\n';
            std::string text;
            FormatPlaceholder(text, descriptor, date);
            ours.push_back(text);
        }
    // Hex keeps each text a single token even if it contains blanks, and carries Mac Roman bytes
    // unchanged: "März" becomes 4d8a727a. An empty text is sent as "-", because reading with >>
    // would skip a blank line and put all later texts out of step.
    const std::string output = RunPythonScript(R"(
import datetime, sys
from babel.dates import format_date
for line in sys.stdin:
    pattern, y, m, d = line.rstrip('\n').split('\t')
    text = '' if pattern == '-' else format_date(datetime.date(int(y), int(m), int(d)), pattern, locale='de_DE')
    print(text.encode('mac_roman').hex() or '-')
)",
                                               input.str());
    ASSERT_FALSE(output.empty()) << "babel gave no answer";
    std::istringstream lines(output);
    std::istringstream patterns(input.str());
    int mismatches = 0;
    for (const std::string& text : ours) {
        std::string hex, patternLine;
        ASSERT_TRUE(lines >> hex) << "babel gave too few texts";
        // Read on each turn, not just on a mismatch, so that the pattern named in a failure
        // belongs to the text compared.
        std::getline(patterns, patternLine);
        std::string expected;
        if (hex != "-")
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                expected += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        if (text != expected && ++mismatches <= 10)
            ADD_FAILURE() << patternLine << ": '" << text << "' against babel's '" << expected << "'";
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(Placeholders, FormChoicesRoundTripOverEveryFormatByte) {
    for (int format = 0; format < 256; ++format)
        for (int16_t choice = 1; choice <= 7; ++choice) {
            // Three different offsets, one of them negative, show up any change that spills from
            // the format byte into the lower 24 bits.
            int32_t descriptor = MakeDescriptor(static_cast<uint8_t>(format), -3, 5, 1);
            ApplyFormChoice(choice, descriptor);
            EXPECT_EQ(FormChoiceOf(descriptor), choice) << format;
            // Offsets and the parts chosen stay as they were.
            EXPECT_EQ(descriptor & 0x00FFFFFF, MakeDescriptor(0, -3, 5, 1));
            // Mask 0x74 covers the format bits a choice must not touch. Choice 1 is stricter and
            // clears bit 0x80 alone, so 0xFC becomes 0x7C.
            EXPECT_EQ(FormatByteOf(descriptor) & 0x74, format & 0x74) << format << " choice " << choice;
            if (choice == 1)
                EXPECT_EQ(FormatByteOf(descriptor), format & 0x7F);
        }
    int32_t descriptor = MakeDescriptor(0x7D, 0, 0, 0);
    ApplyFormChoice(9, descriptor);
    EXPECT_EQ(descriptor, MakeDescriptor(0x7D, 0, 0, 0)) << "a choice outside 1 to 7 changes nothing";
}

std::vector<std::pair<int16_t, int16_t>> RangesOf(TFuList* list) {
    std::vector<std::pair<int16_t, int16_t>> ranges;
    for (int16_t i = 0; i < list->Count(); ++i)
        ranges.emplace_back(list->At(i).start, list->At(i).length);
    return ranges;
}

TEST_F(Placeholders, ClippingShortensTheItemsThatReachBeyondTheEnd) {
    struct Case {
        size_t length;
        int16_t maximum;
        std::vector<std::pair<int16_t, int16_t>> items, left;
    };
    // An item at 20 with length 10 ends at 30; cut at 27 it keeps 27 - 20 = 7. An item starting at
    // or after the cut has nothing left and is removed, as with {27, 3} and with {0, 5} at maximum
    // 0.
    const Case cases[] = {
        {30, 27, {{20, 10}}, {{20, 7}}},
        {30, 27, {{2, 4}, {27, 3}, {20, 10}}, {{2, 4}, {20, 7}}}, // one starts at the new end
        {30, 30, {{20, 10}}, {{20, 10}}},                          // not longer: unchanged
        {30, 0, {{0, 5}}, {}},
    };
    for (const Case& c : cases) {
        auto* list = new TFuList();
        list->InitFuList();
        for (const auto& [start, length] : c.items) {
            FuItem item;
            item.start = start;
            item.length = length;
            list->Add(item);
        }
        std::string text(c.length, 'x');
        ClipPlaceholders(text, c.maximum, list);
        EXPECT_EQ(text.size(), std::min<size_t>(c.length, static_cast<size_t>(c.maximum)));
        auto left = RangesOf(list);
        // The order of the items after clipping is not part of the expectation, so both sides are
        // compared sorted by start.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left) << c.maximum;
        // The list is released through its own Free. The checks above are EXPECTs, so this line is
        // reached after a failed one too.
        list->Free();
    }
}

TEST_F(Placeholders, TheTableSortsByStartAndLeavesUnusedRecordsAlone) {
    TPlatzhalterListe table{};
    table.Anzahl = 4;
    // The last field tags each record with its original place. Only the first four count as used:
    // -2 sorts to the front, and the two records at 7 keep their order. Records 5 and 6 would sort
    // before 7 by start but must stay at the end.
    table.Eintraege = {TPlatzhalter{30, 3, 2361, 1}, TPlatzhalter{-2, 1, 2362, 2}, TPlatzhalter{7, 4, 2363, 3},
                       TPlatzhalter{7, 2, 2364, 4}, TPlatzhalter{1, 1, 1, 5}, TPlatzhalter{0, 0, 0, 6}};
    SortPlaceholderTable(table);
    std::vector<int32_t> order;
    for (const TPlatzhalter& record : table.Eintraege)
        order.push_back(record.Flags);
    EXPECT_EQ(order, (std::vector<int32_t>{2, 3, 4, 1, 5, 6}));
}

// The entries render their stored purpose texts through the placeholders:
// each item gets its text for the new date, the items after it move, and
// the text is clipped to the entry's 255 characters.
TEST_F(Placeholders, TheEntriesRendererReExpandsForANewDate) {
    ZweckRenderer* renderer = GetZweckRenderer();
    ASSERT_NE(renderer, nullptr);
    TPlatzhalterListe runs{};
    runs.Anzahl = 2;
    runs.Eintraege[0] = {6, 3, 2361, MakeDescriptor(0x23, 0, 0, 0)};
    runs.Eintraege[1] = {14, 10, 2360, MakeDescriptor(0x7D, 0, 0, 0)};
    const std::string text = "Miete Mai bis 31.05.2024";
    // Render updates the runs in place as well as returning the text. "Mai" at 6 becomes "Juli",
    // one character longer, so the date run moves from 14 to 15 and keeps its length of 10.
    const std::string out = renderer->Render(text, runs, D(2024, 7, 1));
    EXPECT_EQ(out, "Miete Juli bis 01.07.2024");
    EXPECT_EQ(runs.Anzahl, 2);
    EXPECT_EQ(runs.Eintraege[0].Laenge, 4);
    EXPECT_EQ(runs.Eintraege[1].Position, 15);
    EXPECT_EQ(runs.Eintraege[1].Laenge, 10);
    EXPECT_EQ(runs.Eintraege[1].Code, 2360);

    TPlatzhalterListe tail{};
    tail.Anzahl = 1;
    tail.Eintraege[0] = {250, 3, 2361, MakeDescriptor(0x23, 0, 0, 0)};
    // "September" would end at 250 + 9 = 259. The cut at 255 leaves five characters, and the run's
    // length has to shrink with the text.
    const std::string clipped = renderer->Render(std::string(250, 'a') + "Mai", tail, D(2024, 9, 1));
    EXPECT_EQ(clipped.size(), 255u);
    EXPECT_EQ(clipped.substr(250), "Septe");
    EXPECT_EQ(tail.Eintraege[0].Laenge, 5);
}

// An entry writes its purpose for another date through the same renderer.
TEST_F(Placeholders, AnEntryWritesItsPurposeForAnotherDate) {
    TKontoeintrag* entry = NewKontoeintrag(kKontoeintragType, 0, 2);
    ASSERT_NE(entry, nullptr);
    entry->fVerwendungszweck = "Abschlag 3.24";
    entry->fVerwendungszweckPlatzhalter.Anzahl = 1;
    // "Abschlag " is nine characters, so the run covers "3.24" at 9. In November the replacement
    // "11.24" is one character longer than the stored run.
    entry->fVerwendungszweckPlatzhalter.Eintraege[0] = {9, 4, 2363, MakeDescriptor(0x30, 0, 0, 0)};
    EXPECT_EQ(entry->GetVerwendungszweckFuerDatum(D(2024, 11, 15)), "Abschlag 11.24");
    EXPECT_EQ(entry->fVerwendungszweck, "Abschlag 3.24") << "the entry itself is left as it is";
    ReleaseEntity(entry);
}

} // namespace platzhaltertest
