// The number, date and time fields as the user types into them: a table of
// typed texts with the validation result, the text the field shows after
// it and the message, the pattern rewrite compared with babel's CLDR
// formatting of the same pattern, and the little arrows driven with mouse
// presses held on their parts while the tick count moves on.
#include "UFormatNumber.h"

#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramOutput.h"
#include "PythonScripts.h"
#include "ToolkitViewTestSupport.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "ui/Controls.h"

namespace {

// babel's de_DE formatting of each decimal value with the pattern, one
// line each; empty when babel did not answer.
std::vector<std::string> BabelFormats(const std::string& pattern, const std::vector<std::string>& decimals) {
    // The process id in the folder name keeps two test runs at the same time from overwriting each
    // other's script and values.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("fields-babel-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before python3 is started on it.
    std::ofstream(folder / "format.py") << "import sys\n"
                                           "from decimal import Decimal\n"
                                           "from babel.numbers import format_decimal\n"
                                           "for line in sys.stdin:\n"
                                           "    print(format_decimal(Decimal(line.strip()), format=sys.argv[1], "
                                           "locale='de_DE'))\n";
    {
        // The inner block closes the stream at its end. Without it the last values could still sit
        // in the buffer when the command below reads the file.
        std::ofstream input(folder / "values.txt");
        for (const std::string& decimal : decimals)
            input << decimal << '\n';
    }
    // The single quotes keep the shell from acting on the # and other signs of the pattern, so a
    // pattern must not contain a single quote itself. OutputOf returns after the command's output
    // is read, which is why the folder can be removed next.
    const std::string output = OutputOf("/usr/bin/python3 " + (folder / "format.py").string() + " '" + pattern +
                                        "' < " + (folder / "values.txt").string());
    std::filesystem::remove_all(folder);
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Opens window 5650 afresh for each test and lets the date fields take their current day from
// today_, so results that depend on the weekday stay the same on any real date.
class NumberFields : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUFormatNumber();
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        // The function reads today_ each time it is called, so a test changes the day just by
        // assigning the member. It holds a pointer to this fixture, so TearDown has to take it out
        // again before the fixture is gone.
        SetTodayForTesting([this] { return today_; });
        ASSERT_NE(OpenWindow(5650), nullptr);
    }
    void TearDown() override {
        SetTodayForTesting(nullptr);
        ToolkitViewTest::TearDown();
    }
    // The array of five accepts just a four-character literal with its terminator; another length
    // does not compile. A missing view and a view of another class both give nullptr here. That is
    // recorded as a failure without stopping the test, so the caller still has to check the
    // pointer before using it.
    template <class T>
    T* Field(const char (&id)[5]) {
        auto* field = dynamic_cast<T*>(window_->FindSubView(ui::FourCC(id)));
        EXPECT_NE(field, nullptr) << id;
        return field;
    }
    static std::string Shown(TEditText* field) {
        std::string text;
        field->GetText(text);
        return text;
    }

    // Saturday, 8 June 2024.
    DMYLong today_ = MakeDMYLong(2024, 6, 8);
};

// One row of the tables below: the text typed into the field with the given four-character id, and
// what ValidateText must return, leave in the field and report. The pointers are not owned, so the
// strings must outlive the row.
struct Typed {
    const char* field;
    const char* text;
    int32_t result;
    const char* shown; // nullptr: the text stays as typed
    int16_t list;      // of the message; 0 none
    int16_t item;
};

// Packs the first four characters with the first one in the highest byte, so "long" gives
// 0x6C6F6E67. Going through uint8_t keeps a character above 127 from spreading its sign bit over
// the others. The id must have at least four characters.
uint32_t FieldCode(const char* id) {
    return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 8 | static_cast<uint8_t>(id[3]);
}

// Runs one row: puts the text into the field, validates the same text, then reads the field back,
// since a rewrite shows there and not in the return value. A failed ASSERT leaves only this
// function, so a calling loop goes on with its next row.
void CheckTyped(TWindow* window, const Typed& c) {
    SCOPED_TRACE(std::string(c.field) + " \"" + c.text + "\"");
    auto* field = dynamic_cast<TEditText*>(window->FindSubView(FieldCode(c.field)));
    ASSERT_NE(field, nullptr);
    field->SetText(c.text, false);
    // The starting word tells a message that was not touched from one that was set to an empty
    // text.
    std::string message = "unchanged";
    EXPECT_EQ(field->ValidateText(c.text, &message), c.result);
    std::string shown;
    field->GetText(shown);
    EXPECT_EQ(shown, c.shown ? c.shown : c.text);
    if (c.list != 0) {
        EXPECT_EQ(message, res::GetIndString(c.list, c.item));
        // Equality alone would also hold if the string resource were missing and both sides were
        // empty.
        EXPECT_FALSE(message.empty()) << "list " << c.list << " item " << c.item << " is missing";
    } else {
        EXPECT_EQ(message, "unchanged");
    }
}

TEST_F(NumberFields, PatternFieldsRewriteTypedNumbersAsBabelFormatsThem) {
    if (!PythonHasModule("babel"))
        GTEST_SKIP() << "python3-babel is not installed";
    // Each row gives one number twice, in German notation for the field and in plain decimal
    // notation for babel. The last row shows that being out of range does not stop the rewrite:
    // the value is refused as above the maximum, yet the field must show babel's text for it.
    const struct {
        const char* typed;
        const char* decimal;
        bool inRange; // of the field's -1.000.000 to 1.000.000
    } typed[] = {{"1234,5", "1234.5", true},
                 {"-0,5", "-0.5", true},
                 {"0,125", "0.125", true}, // half to even
                 {"12", "12", true},
                 {"999999,999", "999999.999", true}, // the range sees the typed value
                 {"1.234.567,891", "1234567.891", false}};
    std::vector<std::string> decimals;
    for (const auto& t : typed)
        decimals.push_back(t.decimal);
    const std::vector<std::string> expected = BabelFormats("#,##0.00", decimals);
    // The sizes must agree before expected is indexed; a failed python run gives an empty list.
    ASSERT_EQ(expected.size(), decimals.size()) << "babel gave no answer";
    // One answer is pinned by hand, so that babel output with other separators is noticed here and
    // not blamed on the field.
    EXPECT_EQ(expected[0], "1.234,50");
    for (size_t i = 0; i < decimals.size(); ++i) {
        const bool inRange = typed[i].inRange;
        const int16_t list = inRange ? int16_t{0} : kValidationMessages;
        const int16_t item = inRange ? int16_t{0} : int16_t{3};
        // The row borrows the character pointer from expected, which outlives the call.
        CheckTyped(window_, {"frmt", typed[i].typed, inRange ? 0 : kAboveMaximum, expected[i].c_str(), list, item});
    }
}

// In the pattern fields, a readable number outside the range is still rewritten: 200000 becomes
// 200.000 and is then reported. An unreadable text stays as typed, with result 1 and a message
// that differs between the whole number, real and format fields. The calculator and zero fields
// leave an out-of-range text as it was typed.
TEST_F(NumberFields, NumberTextsAreCheckedAndReported) {
    // The calculator works without operator precedence: 2+3*4 is 5*4, so 20. A percent sign takes
    // its share of the value so far, so 100+10% adds 10 to 100. A sign may follow an operator, as
    // in 2*-3 and 10-+4, but an operator with no number after it is an error, just like a division
    // by zero. An empty text counts as 0 and is rewritten to 0,00.
    const Typed cases[] = {
        // The pattern fields: range, unreadable texts by class.
        {"long", "", kBelowMinimum, nullptr, kValidationMessages, 2},
        {"long", "200000", kAboveMaximum, "200.000", kValidationMessages, 3},
        {"long", "4711", 0, "4.711", 0, 0},
        {"long", "zwölf", 1, nullptr, kNumberFieldMessages, 3},
        {"real", "x1", 1, nullptr, kNumberFieldMessages, 6},
        {"frmt", "1,2,3", 1, nullptr, kNumberFieldMessages, 1},
        {"frmt", "-2000000", kBelowMinimum, "-2.000.000,00", kValidationMessages, 2},
        {"bare", "abc", 0, nullptr, 0, 0}, // without a pattern the text counts as 0
        // The calculator: strictly left to right, German separators.
        {"calc", "100+10%", 0, "110,00", 0, 0},
        {"calc", "2+3*4", 0, "20,00", 0, 0},
        {"calc", " = 7 ", 0, "7,00", 0, 0},
        {"calc", "1.234,5+1", 0, "1.235,50", 0, 0},
        {"calc", "2*-3", 0, "-6,00", 0, 0},
        {"calc", "10-+4", 0, "6,00", 0, 0},
        {"calc", "", 0, "0,00", 0, 0},
        {"calc", "=12,5/0", 1, nullptr, kCalculatorMessages, 1},
        {"calc", "3/0", 1, nullptr, kCalculatorMessages, 1},
        {"calc", "5*", 1, nullptr, kCalculatorMessages, 1},
        {"calc", "5* ", 1, nullptr, kCalculatorMessages, 1},
        {"calc", "-", 1, nullptr, kCalculatorMessages, 1},
        {"calc", "=", 1, nullptr, kCalculatorMessages, 1},
        {"calc", "5x3", 1, nullptr, kCalculatorMessages, 1},
        {"calc", "1,2,3+1", 1, nullptr, kCalculatorMessages, 1},
        {"calc", "999999*10", kAboveMaximum, nullptr, kValidationMessages, 3},
        // A zero field: empty is 0 and valid; the rest as a number text.
        {"zero", "", 0, nullptr, 0, 0},
        {"zero", "12", 0, nullptr, 0, 0},
        {"zero", "100", kAboveMaximum, nullptr, kValidationMessages, 3},
        {"zero", "1,5", kNotAWholeNumber, nullptr, kValidationMessages, 4},
    };
    for (const Typed& c : cases)
        CheckTyped(window_, c);
}

TEST_F(NumberFields, DatesAndTimesAreCompletedAndRewritten) {
    // A signed number counts days from today, and a weekend result moves on in the direction of
    // the sign: +1 from Saturday the 8th lands on Sunday the 9th and so gives Monday the 10th. +0
    // moves forward too. An unsigned 7 is the 7th of today's month, and the year 24 becomes 2024.
    // Empty dates and times are valid and stay empty, and the hour 25 is reported with the same
    // message as a word.
    const struct {
        DMYLong today;
        Typed typed;
    } cases[] = {
        {MakeDMYLong(2024, 6, 8), {"date", "+0", 0, "10.06.2024", 0, 0}}, // Saturday to Monday
        {MakeDMYLong(2024, 6, 9), {"date", "+0", 0, "10.06.2024", 0, 0}}, // Sunday to Monday
        {MakeDMYLong(2024, 6, 8), {"date", "-1", 0, "07.06.2024", 0, 0}},
        {MakeDMYLong(2024, 6, 8), {"date", "+1", 0, "10.06.2024", 0, 0}},
        {MakeDMYLong(2024, 6, 10), {"date", "+5", 0, "17.06.2024", 0, 0}}, // Saturday 15th moves on
        {MakeDMYLong(2024, 6, 10), {"date", "-2", 0, "07.06.2024", 0, 0}}, // Saturday 8th moves back
        {MakeDMYLong(2024, 6, 10), {"date", "7", 0, "07.06.2024", 0, 0}},
        {MakeDMYLong(2024, 6, 10), {"date", "1.2.24", 0, "01.02.2024", 0, 0}},
        {MakeDMYLong(2024, 6, 10), {"date", "24.12.2024", 0, nullptr, 0, 0}},
        {MakeDMYLong(2024, 6, 10), {"date", "", 0, nullptr, 0, 0}},
        {MakeDMYLong(2024, 6, 10), {"date", "Montag", 1, nullptr, kNumberFieldMessages, 1}},
        {MakeDMYLong(2024, 6, 10), {"date", "+x", 1, nullptr, kNumberFieldMessages, 1}},
        {MakeDMYLong(2024, 6, 10), {"time", "9:05:07", 0, "09:05:07", 0, 0}},
        {MakeDMYLong(2024, 6, 10), {"time", "23:59:59", 0, nullptr, 0, 0}},
        {MakeDMYLong(2024, 6, 10), {"time", "25:00:00", 1, nullptr, kNumberFieldMessages, 2}},
        {MakeDMYLong(2024, 6, 10), {"time", "", 0, nullptr, 0, 0}},
        {MakeDMYLong(2024, 6, 10), {"time", "Mittag", 1, nullptr, kNumberFieldMessages, 2}},
        {MakeDMYLong(2024, 6, 10), {"shtm", "9:05", 0, "09:05", 0, 0}},
        {MakeDMYLong(2024, 6, 10), {"shtm", "", 0, nullptr, 0, 0}},
        {MakeDMYLong(2024, 6, 10), {"shtm", "halb", 1, nullptr, kNumberFieldMessages, 2}},
    };
    for (const auto& c : cases) {
        // The day must be set before the check, because validation asks for it while completing
        // the text.
        today_ = c.today;
        CheckTyped(window_, c.typed);
    }
}

TEST_F(NumberFields, ValuesGoInAndComeBack) {
    auto* number = Field<TLongintNumber>("long");
    auto* real = Field<TRealNumber>("real");
    auto* calc = Field<TCalcEditText>("calc");
    auto* date = Field<TDateText>("date");
    auto* time = Field<TTimeText>("time");
    auto* shortTime = Field<TShTimeText>("shtm");
    auto* zero = Field<TZeroNumberText>("zero");
    // Field only records a missing view, so this stops the test before a null pointer is used.
    ASSERT_TRUE(number && real && calc && date && time && shortTime && zero);

    EXPECT_EQ(Shown(number), "12.345") << "the record's value is formatted";
    number->SetValue(-1234567, false);
    EXPECT_EQ(Shown(number), "-1.234.567");
    EXPECT_EQ(number->GetValue(), -1234567);
    // A text that cannot be read gives the value 0, not the value set before it.
    number->SetText("kaputt", false);
    EXPECT_EQ(number->GetValue(), 0);

    // Negative zero must not show a minus sign.
    real->SetRealValue(-0.0, false);
    EXPECT_EQ(Shown(real), "0,00");
    real->SetRealValue(1234.5, false);
    EXPECT_EQ(Shown(real), "1.234,50");
    EXPECT_DOUBLE_EQ(real->GetRealValue(), 1234.5);
    calc->SetRealValue(0.5, false);
    EXPECT_EQ(Shown(calc), "0,50");

    date->SetDate(MakeDMYLong(2024, 2, 29), false);
    EXPECT_EQ(Shown(date), "29.02.2024");
    EXPECT_EQ(date->GetDate(), MakeDMYLong(2024, 2, 29));
    // No date shows as an empty text and an empty text reads back as no date, so the missing value
    // survives the round trip. kNoTime below follows the same rule.
    date->SetDate(kNoDate, false);
    EXPECT_EQ(Shown(date), "");
    EXPECT_EQ(date->GetDate(), kNoDate);
    today_ = MakeDMYLong(2024, 6, 10);
    date->SetToBaseDate(false);
    EXPECT_EQ(Shown(date), "10.06.2024");
    // One month after 31 January would be 31 February; the day is cut back to the last one of the
    // month, the 29th in the leap year 2024.
    date->SetToDateOffset(0, 1, 0, true, MakeDMYLong(2024, 1, 31), false);
    EXPECT_EQ(Shown(date), "29.02.2024");

    time->SetTime(MakeTimeLong(7, 8, 9), false);
    EXPECT_EQ(Shown(time), "07:08:09");
    EXPECT_EQ(time->GetTime(), MakeTimeLong(7, 8, 9));
    // Eight hours before 07:08:09 passes midnight and wraps to 23:08:09 instead of going negative.
    time->SetToTimeOffset(0, 0, -8, MakeTimeLong(7, 8, 9), false);
    EXPECT_EQ(Shown(time), "23:08:09");
    time->SetTime(kNoTime, false);
    EXPECT_EQ(Shown(time), "");
    EXPECT_EQ(time->GetTime(), kNoTime);
    // A short time holds the hour in the high byte and the minute in the low one: 13 * 256 + 5 is
    // 13:05.
    shortTime->SetShortTime(static_cast<ShortTime>(13 * 256 + 5), false);
    EXPECT_EQ(Shown(shortTime), "13:05");
    EXPECT_EQ(shortTime->GetShortTime(), 13 * 256 + 5);

    EXPECT_EQ(Shown(zero), "") << "the record's 0 shows as nothing";
    zero->SetValue(7, false);
    EXPECT_EQ(Shown(zero), "7");
    zero->SetValue(0, false);
    EXPECT_EQ(Shown(zero), "");
    // A value set by code is cut to the maximum of 99, while a typed 100 in the table above stays
    // and is reported.
    zero->SetValue(500, false);
    EXPECT_EQ(Shown(zero), "99");
}

// Presses held on the little arrows: the first event at once, repeats only
// when more than 10 ticks have passed, and never beyond the maximum.
TEST_F(NumberFields, LittleArrowsStepTheFieldWhileHeld) {
    window_->Open();
    auto* field = Field<TArrowNumberText>("arrw");
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->fArrows, nullptr);
    TLittleArrowsControl* arrows = field->fArrows;
    // The arrows stand 8 to the right of the field and are centred on its height with an integer
    // division: a field 22 high puts them (22 - 19) / 2 = 1 below its top.
    EXPECT_EQ(arrows->fLocation.h, field->fLocation.h + field->fSize.h + 8);
    EXPECT_EQ(arrows->fLocation.v, field->fLocation.v + (field->fSize.v - 19) / 2);
    EXPECT_EQ(arrows->fSize.v, 19);
    auto* widget = static_cast<QWidget*>(ui::ControlWidget(arrows->fControl));
    ASSERT_NE(widget, nullptr);
    // Both points lie two pixels in from an edge, at the top for the up arrow and at the bottom
    // for the down arrow, well away from the border between the two parts.
    const QPoint up(widget->width() / 2, 2), down(widget->width() / 2, widget->height() - 3);
    // Lets the held press repeat a few times at the current tick count.
    const auto hold = [] {
        // qWait runs the event loop, so a repeat that is due can happen. The 120 ms of real time
        // do not count as ticks; now_ moves only where the test adds to it.
        for (int i = 0; i < 6; ++i)
            QTest::qWait(20);
    };

    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, up);
    EXPECT_EQ(field->GetValue(), 6) << "the press steps at once";
    now_ += 10;
    hold();
    EXPECT_EQ(field->GetValue(), 6) << "10 ticks are not more than 10";
    now_ += 1;
    // With the added tick 11 have passed since the press. The repeat comes when the event loop
    // gets to it, hence a wait with a generous limit instead of a fixed pause.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->GetValue() == 7; }, 5000));
    hold();
    EXPECT_EQ(field->GetValue(), 7) << "one repeat per interval";
    // Another 11 ticks make a repeat due again, so only the maximum can keep the value at 7.
    now_ += 11;
    hold();
    EXPECT_EQ(field->GetValue(), 7) << "the maximum holds";
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, up);
    now_ += 50;
    hold();
    EXPECT_EQ(field->GetValue(), 7) << "nothing repeats after the release";

    // Press and release with no ticks between them give exactly one step.
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, down);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, down);
    EXPECT_EQ(field->GetValue(), 6);

    field->SetViewEnabled(false, false);
    EXPECT_FALSE(arrows->IsViewEnabled()) << "the arrows follow the field";

    // Here the rule is the other way round from the field above: the text is disabled while its
    // arrows stay usable. The event is handed to the field directly, without a mouse press.
    auto* fixed = Field<TStaticArrowNumberText>("stat");
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(fixed->fArrows, nullptr);
    EXPECT_FALSE(fixed->IsViewEnabled()) << "the text itself is never typed into";
    EXPECT_TRUE(fixed->fArrows->IsViewEnabled());
    fixed->DoEvent(fixed->fArrows, kArrowDownEvent);
    EXPECT_EQ(fixed->GetValue(), 2);
}

} // namespace
