// Date references in purpose texts: which rule the search finds for a
// text, its booking date and the other bookings of the series, and where
// it refuses.
#include <gtest/gtest.h>

#include <string>

#include "../../model/accounts/AccountTestSupport.h"
#include "AbgleichTestEintrag.h"
#include "UZweckEditText.h"

namespace datumsbezug_test {
namespace {

using namespace abgleichtest;

constexpr DMYLong D(int y, int m, int d) { return MakeDMYLong(y, m, d); }
// The year alone in the short form: the month-name and long-month bits the
// search sets on the way stay on, and the "dd" bit of a hidden day.
constexpr uint8_t kYearAlone =
    kPhYear | kPhFourDigitYear | kPhTwoDigitDayOrYearFirst | kPhSlashOrStyle1 | kPhNoSeparatorOrStyle0;

// GoogleTest builds a new fixture object for every TEST_F, so no text cached in the helper passes
// from one test to the next.
class DateReferences : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitUNumbers());
        // The month name as banks spell it is one of the application's texts.
        accounttest::OpenApplicationResources();
        fHelper.InitAbgleichHelper();
    }
    // Runs also when an ASSERT has left the test body early, so the caches are cleared on that
    // path too.
    void TearDown() override { fHelper.ClearTextCaches(); }

    static TestEintrag Booked(std::string purpose, DMYLong date)
    {
        TestEintrag e = Buchung(1, -700, date);
        e.zweck = std::move(purpose);
        return e;
    }
    TAbgleichHelper fHelper;
};

// What a found rule writes for the date.
std::string Written(int32_t descriptor, DMYLong date)
{
    // Case and diacritics stay as the rule writes them. The expected month names are therefore
    // "M\x8Arz", with the Mac Roman byte for ä, even where the purpose has "M\x80RZ" or "MAERZ".
    std::string text;
    FormatPlaceholder(text, descriptor, date);
    return text;
}

// Each row runs one search and checks the find against both bookings. In the first row 1 April
// with month offset -1 writes 03/2024 and 1 March writes 02/2024, so that rule stands. With
// 01/2024 in the second text it fails and only the 2024 common to both is left; with 01/2023 not
// even that, so nothing is found.
TEST_F(DateReferences, TheRowsOfASeries)
{
    // Position counts from 0, and rows with found false leave the fields after it unused. A format
    // of 0 switches off the comparison of the offsets as well, so these take part only in rows
    // that state a format byte.
    struct Row {
        const char* what;
        const char* text;
        DMYLong date;
        int16_t code;
        const char* second; // nullptr: none
        DMYLong secondDate;
        bool found;
        int16_t position;
        const char* writtenForDate; // the found rule's text for the date
        uint8_t format;             // 0: not checked
        int8_t days, months, years;
    } const rows[] = {
        {"month before as number with the year, confirmed by the booking before", "MIETE 03/2024", D(2024, 4, 1), 1,
         "MIETE 02/2024", D(2024, 3, 1), true, 6, "03/2024",
         kPhNumeric | kPhSlashOrStyle1 | kPhMonth | kPhYear | kPhFourDigitYear | kPhTwoDigitDayOrYearFirst * 0, 0,
         -1, 0},
        {"without a second text the first shape that fits", "15.03.2024", D(2024, 3, 15), 15, nullptr, 0, true, 0,
         "15.03.2024",
         kPhDay | kPhMonth | kPhYear | kPhFourDigitYear | kPhTwoDigitDayOrYearFirst | kPhNoSeparatorOrStyle0, 0, 0,
         0},
        {"the second text refutes the month before and leaves the year", "MIETE 03/2024", D(2024, 4, 1), 1,
         "MIETE 01/2024", D(2024, 3, 1), true, 9, "2024", kYearAlone, 0, 0, 0},
        {"and a year of its own refutes that too", "MIETE 03/2024", D(2024, 4, 1), 1, "MIETE 01/2023",
         D(2024, 3, 1), false, 0, nullptr, 0, 0, 0, 0},
        {"a further digit after the date text", "RECHNUNG 2403155", D(2024, 3, 15), 15, nullptr, 0, false, 0,
         nullptr, 0, 0, 0, 0},
        {"a month name inside a word", "BEITRAG XMARZ", D(2024, 3, 1), 1, nullptr, 0, false, 0, nullptr, 0, 0, 0,
         0},
        {"a month name before a comma", "BEITRAG M\x80RZ, DANKE", D(2024, 3, 1), 1, nullptr, 0, true, 8, "M\x8Arz",
         kPhMonth | kPhSlashOrStyle1 | kPhNoSeparatorOrStyle0 | kPhTwoDigitDayOrYearFirst, 0, 0, 0},
        {"the month name as the bank spells it", "BEITRAG MAERZ 2024", D(2024, 3, 1), 1, nullptr, 0, true, 8,
         "M\x8Arz 2024", 0, 0, 0, 0},
        {"the year five days back", "BEITRAG 2024", D(2025, 1, 3), 3, nullptr, 0, true, 8, "2024",
         kYearAlone, -5, 0, 0},
        {"weekly: without a day only day offset 0", "BEITRAG 2024", D(2025, 1, 3), 40, nullptr, 0, false, 0,
         nullptr, 0, 0, 0, 0},
        {"two-weekly likewise", "BEITRAG 2024", D(2025, 1, 3), 41, nullptr, 0, false, 0, nullptr, 0, 0, 0, 0},
        {"yearly codes try the year before", "BEITRAG 2023", D(2024, 3, 15), 175, nullptr, 0, true, 8, "2023",
         kYearAlone, 0, 0, -1},
        {"and the year after", "BEITRAG 2025", D(2024, 3, 15), 92, nullptr, 0, true, 8, "2025", 0, 0, 0, 1},
        {"other codes keep the year", "BEITRAG 2023", D(2024, 3, 15), 15, nullptr, 0, false, 0, nullptr, 0, 0, 0,
         0},
        {"yearly codes need the year", "BEITRAG M\x80RZ", D(2024, 3, 15), 175, nullptr, 0, false, 0, nullptr, 0, 0,
         0, 0},
        {"monthly codes take the month alone", "BEITRAG M\x80RZ", D(2024, 3, 15), 15, nullptr, 0, true, 8, "M\x8Arz",
         0, 0, 0, 0},
        {"year first without separators", "ABO 20240315 X", D(2024, 3, 15), 15, nullptr, 0, true, 4, "20240315", 0,
         0, 0, 0},
        {"the day with its offset when both texts allow it", "ABO 20240315", D(2024, 4, 20), 20, "ABO 20240215",
         D(2024, 3, 20), true, 4, "20240315", 0, 0, 0, 0},
        {"a day beside a date text without a day", "ABO 20240301", D(2024, 4, 20), 20, "ABO 20240201",
         D(2024, 3, 20), true, 4, "202403",
         kPhNumeric | kPhTwoDigitDayOrYearFirst | kPhNoSeparatorOrStyle0 | kPhMonth | kPhYear | kPhFourDigitYear, 0,
         -1, 0},
        {"nothing dated", "MIETE WOHNUNG", D(2024, 3, 15), 15, nullptr, 0, false, 0, nullptr, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        // Stays a default entry when the row has no second text; the search then gets nullptr and
        // has only the first text to go by.
        TestEintrag second;
        if (row.second)
            second = Booked(row.second, row.secondDate);
        Datumsbezug reference{};
        const bool found =
            fHelper.FindDateReference(row.text, row.code, nullptr, row.second ? &second : nullptr, reference, row.date);
        // An ASSERT stops at the first row whose outcome differs, so the checks below do not read
        // a reference that the search has not filled.
        ASSERT_EQ(found, row.found) << row.what;
        if (!found)
            continue;
        EXPECT_EQ(reference.position, row.position) << row.what;
        EXPECT_EQ(reference.kind, kDatumsbezugArt) << row.what;
        const std::string written = Written(reference.descriptor, row.date);
        if (row.writtenForDate)
            EXPECT_EQ(written, row.writtenForDate) << row.what;
        if (row.format != 0)
            EXPECT_EQ(FormatByteOf(reference.descriptor), row.format) << row.what << " " << std::hex
                                                                      << int(FormatByteOf(reference.descriptor));
        // The offsets show which way led to the text: 3 January 2025 minus five days is 29
        // December 2024, so "2024" is found with days -5 and years 0.
        if (row.format != 0) {
            EXPECT_EQ(DayOffsetOf(reference.descriptor), row.days) << row.what;
            EXPECT_EQ(MonthOffsetOf(reference.descriptor), row.months) << row.what;
            EXPECT_EQ(YearOffsetOf(reference.descriptor), row.years) << row.what;
        }
        // Compares without folding, which is enough because the dates in the second texts are
        // written in digits. For "ABO 20240201" the rule with month offset -1 turns 20 March into
        // 202402.
        if (row.second)
            EXPECT_NE(std::string(row.second).find(Written(reference.descriptor, row.secondDate)), std::string::npos)
                << row.what;
    }
}

// The table checks a find against the dates given to the search; this test also applies the rule
// to 1 May 2024, a date the search has not seen, where month offset -1 must give 04/2024.
TEST_F(DateReferences, TheMonthBeforeWrittenAsMonthAndYearWithASlash)
{
    TestEintrag march = Booked("MIETE 02/2024", D(2024, 3, 1));
    Datumsbezug reference{};
    ASSERT_TRUE(fHelper.FindDateReference("Miete 03/2024", 1, nullptr, &march, reference, D(2024, 4, 1)));
    EXPECT_EQ(reference.position, 6);
    EXPECT_EQ(reference.length, 7);
    // Style 3 stands for numbers in the order day, month, year with slashes, here without the day.
    EXPECT_EQ(FormChoiceOf(reference.descriptor), 3) << "style 3";
    EXPECT_EQ(DayOffsetOf(reference.descriptor), 0);
    EXPECT_EQ(MonthOffsetOf(reference.descriptor), -1);
    EXPECT_EQ(YearOffsetOf(reference.descriptor), 0);
    const uint8_t f = FormatByteOf(reference.descriptor);
    EXPECT_TRUE(f & kPhMonth);
    EXPECT_TRUE(f & kPhYear);
    EXPECT_TRUE(f & kPhFourDigitYear);
    EXPECT_FALSE(f & kPhDay);
    // The rule writes the next execution's text.
    EXPECT_EQ(Written(reference.descriptor, D(2024, 5, 1)), "04/2024");
}

// Calls the boundary checks directly, with positions counted from 1, whereas a find reports its
// position from 0. A date text is accepted only if its neighbours do not make it part of a longer
// number or word, as the last 5 does with "240315" in "2403155".
TEST_F(DateReferences, Boundaries)
{
    const int32_t dayMonthYear = MakeDescriptor(kPhDay | kPhMonth | kPhYear, 0, 0, 0);
    const int32_t monthYear = MakeDescriptor(kPhMonth | kPhYear, 0, 0, 0);
    const int32_t year = MakeDescriptor(kPhYear, 0, 0, 0);
    struct Row {
        const char* text;
        int32_t position; // 1-based
        const char* dateText;
        // Style 7 is year first without separators, style 4 day first without separators, style 1
        // the month name. For "202403" in "20240315 " the 15 behind it is a day and is accepted;
        // 32 is no day and "151" leaves a digit over, so both are refused. Style 4 looks the other
        // way: 15 before "032024" fits, 45 does not.
        int16_t style;
        int32_t descriptor;
        bool accepted;
    } const rows[] = {
        {"2403155", 1, "240315", 7, dayMonthYear, false},
        {"240315 5", 1, "240315", 7, dayMonthYear, true},
        {"X240315", 2, "240315", 7, dayMonthYear, false},
        {"-240315/", 2, "240315", 7, dayMonthYear, true},
        // Style 7 without a day: a day after the date text belongs to it.
        {"202403151", 1, "202403", 7, monthYear, false},
        {"20240315 ", 1, "202403", 7, monthYear, true},
        {"20240332 ", 1, "202403", 7, monthYear, false},
        {"20240315", 1, "2024", 7, year, true},
        {"202403", 1, "2024", 7, year, true},
        {"2024031", 1, "2024", 7, year, false},
        {"20241315", 1, "2024", 7, year, false},
        {"20240315", 1, "202403", 4, monthYear, false},
        // Style 4 without a day: a day before the date text belongs to it.
        {"15032024", 3, "032024", 4, monthYear, true},
        {"A15032024", 4, "032024", 4, monthYear, false},
        {"45032024", 3, "032024", 4, monthYear, false},
        {"15032024", 5, "2024", 4, year, true},
        {"032024", 3, "2024", 4, year, true},
        {"X032024", 4, "2024", 4, year, false},
        {"15032024", 3, "032024", 7, monthYear, false},
        {"XMARZ", 2, "MARZ", 1, monthYear, false},
        {"MARZ,", 1, "MARZ", 1, monthYear, true},
        {"\x80MARZ", 2, "MARZ", 1, monthYear, true},
    };
    for (const Row& row : rows) {
        const Datumsbezug reference{0, 0, 0, row.descriptor};
        EXPECT_EQ(fHelper.IsBoundedMatch(row.text, reference, row.position, row.dateText, row.style), row.accepted)
            << row.text << " at " << row.position << " style " << row.style;
    }
    // Month and day need two digits: "12" is both, "13" only a day, "00", "32" and a single "1"
    // are neither. Positions 0 and 3 of "12" lie outside the text and count as separators, so a
    // date at either end is bounded. A small a counts as a separator too, a capital B does not, so
    // letters must be in capitals to hold a match back.
    struct At {
        const char* text;
        int32_t position;
        bool month, day, separator;
    } const ats[] = {
        {"12", 1, true, true, false}, {"13", 1, false, true, false}, {"00", 1, false, false, false},
        {"31", 1, false, true, false}, {"32", 1, false, false, false}, {"09", 1, true, true, false},
        {"1", 1, false, false, false}, {"12", 0, false, false, true}, {"12", 3, false, false, true},
        {"A-", 2, false, false, true}, {"AB", 2, false, false, false}, {"a1", 1, false, false, true},
    };
    for (const At& at : ats) {
        EXPECT_EQ(fHelper.IsMonthAt(at.text, at.position), at.month) << at.text << " " << at.position;
        EXPECT_EQ(fHelper.IsDayAt(at.text, at.position), at.day) << at.text << " " << at.position;
        EXPECT_EQ(fHelper.IsSeparatorAt(at.text, at.position), at.separator) << at.text << " " << at.position;
    }
}

TEST_F(DateReferences, ARejectedOccurrenceIsPassedForTheNextOne)
{
    Datumsbezug reference{};
    // The numeric and slash bits are those of style 3 and match the style passed in the calls
    // below.
    reference.descriptor = MakeDescriptor(kPhMonth | kPhYear | kPhNumeric | kPhSlashOrStyle1, 0, 0, 0);
    // The occurrence behind the X is refused and the search goes on after it. The accepted one
    // follows the nine characters of "X03/2024 ", so its position from 0 is 9.
    ASSERT_TRUE(fHelper.FindBoundedText("X03/2024 03/2024", reference, "03/2024", 3));
    EXPECT_EQ(reference.position, 9);
    EXPECT_EQ(reference.length, 7);
    EXPECT_EQ(reference.kind, kDatumsbezugArt);
    // Cleared so that a kind of 0 after the next call shows that a refused search has not set it.
    reference = {};
    EXPECT_FALSE(fHelper.FindBoundedText("X03/2024", reference, "03/2024", 3));
    EXPECT_EQ(reference.kind, 0) << "only a find sets the place";
    // An empty date text is contained in every text, so it has to be refused outright.
    EXPECT_FALSE(fHelper.FindBoundedText("03/2024", reference, "", 3));
}

} // namespace
} // namespace datumsbezug_test
