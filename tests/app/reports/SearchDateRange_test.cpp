// Search date ranges: every code from -1 to 21 on every day of 2019 to 2025
// as today and as reference date, against Python's datetime, calendar and
// dateutil; the documented edge cases as rows; the custom item's range text
// as a table; and the popup offscreen: the custom item opens its dialog, a
// reversed range is swapped, an empty end is open, a cancel changes nothing.
#include <gtest/gtest.h>

#include <QApplication>

#include <sstream>
#include <string>
#include <vector>

#include "../../support/PythonScripts.h"
#include "DateRangePython.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "../../toolkit/TwoListDialogTestSupport.h"
#include "UDialog.h"
#include "UFormatNumber.h"
#include "UMapPopup.h"
#include "UNumbers.h"
#include "USearchDatePopup.h"
#include "UZentavoDialogItems.h"
#include "ui/Menus.h"

namespace searchdaterangetest {

// The end that marks a range without an upper limit. A missing lower limit is written as 0
// instead, as in the "up to today" row, which expects 0 up to today.
constexpr DMYLong kOpen = kOpenEndDate;

// Today as the test sets it, put back when the test ends.
struct FixedToday {
    // The installed function captures this and reads the member at each call, so assigning today
    // moves the clock without installing it again. The object must therefore stay where it was
    // built: a copy would leave the function pointing at the first one, and the copy's destructor
    // would remove the clock as well.
    explicit FixedToday(DMYLong date) : today(date) {
        SetTodayForTesting([this] { return today; });
    }
    // An empty function takes the override away. It does not bring back an earlier FixedToday, so
    // two of them must not be nested.
    ~FixedToday() { SetTodayForTesting({}); }
    DMYLong today;
};


TEST(SearchDateRanges, EveryCodeOnEveryDayAgreesWithPython) {
    if (!PythonHasModule("dateutil"))
        GTEST_SKIP() << "python3-dateutil is not installed";
    std::vector<DMYLong> days;
    // The loop compares the dates as plain integers, so it relies on a later day having the larger
    // DMYLong.
    for (DMYLong day = MakeDMYLong(2019, 1, 1); day <= MakeDMYLong(2025, 12, 31); day = AddToDate(1, 0, 0, day, false))
        days.push_back(day);
    // Seven years of 365 days plus the leap days of 2020 and 2024 make 2555 + 2 = 2557. A stepping
    // error in AddToDate would show here, before the comparison builds on the list.
    ASSERT_EQ(days.size(), 2557u);
    // The reference date runs apart from today, so that a code that took
    // the one for the other shows.
    struct Row {
        int16_t code;
        DMYLong today, reference, from, to;
    };
    std::vector<Row> rows;
    std::ostringstream input;
    // The 0 is only a start value; the loop sets a real day before the first range is computed.
    FixedToday clock(0);
    for (size_t i = 0; i < days.size(); ++i) {
        clock.today = days[i];
        // The first day, index 0, gets index 400, which is 5 February 2020. As 7 and 2557 share no
        // factor, each day serves as reference date exactly once, and the index equals that of
        // today only for i = 1638.
        const DMYLong reference = days[(i * 7 + 400) % days.size()];
        for (int16_t code = -1; code <= 21; ++code) {
            // 4711 and 815 are the values from and to hold before the call. The script gets the
            // same pair, so a code that leaves the caller's dates alone can be compared like the
            // others.
            Row row{code, days[i], reference, 4711, 815};
            ComputeSearchDateRange(code, row.from, row.to, reference);
            rows.push_back(row);
            input << code << ' ' << row.today << ' ' << reference << " 4711 815\n";
        }
    }
    // The whole input goes to Python in one run, as a process for each of the 2557 * 23 rows would
    // be far too slow. The answers carry no key, so they must come back in the order of rows.
    std::istringstream expected(RunPythonScript(std::string(kPythonDateRange) + kPythonRangeLines, input.str()));
    size_t mismatches = 0;
    for (const Row& row : rows) {
        DMYLong from = -1, to = -1;
        ASSERT_TRUE(expected >> from >> to) << "python3 gave fewer lines";
        // The counter moves only when a date differs, because && stops early on a match. The first
        // ten mismatches are printed in full and the rest only counted, which keeps a general
        // error from flooding the log.
        if ((from != row.from || to != row.to) && ++mismatches <= 10)
            ADD_FAILURE() << "code " << row.code << ", today " << DateToString(row.today) << ", reference "
                          << DateToString(row.reference) << ": " << row.from << ".." << row.to << ", python3 "
                          << from << ".." << to;
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(SearchDateRanges, TheEdgeCases) {
    struct Case {
        const char* what;
        int16_t code;
        DMYLong today, reference, from, to;
    };
    const DMYLong given = MakeDMYLong(2001, 2, 3), givenTo = MakeDMYLong(2002, 3, 4);
    // Rows with reference 0 must depend on today alone. The two rows that count back 30 days put
    // today in 2020 and the reference in 2024, so using the wrong base would miss by years.
    const Case cases[] = {
        {"this month on the 31st", 3, MakeDMYLong(2023, 1, 31), 0, MakeDMYLong(2023, 1, 1), MakeDMYLong(2023, 1, 31)},
        {"next month from 31 January", 5, MakeDMYLong(2023, 1, 31), 0, MakeDMYLong(2023, 2, 1),
         MakeDMYLong(2023, 2, 28)},
        {"next month from 31 January of a leap year", 5, MakeDMYLong(2024, 1, 31), 0, MakeDMYLong(2024, 2, 1),
         MakeDMYLong(2024, 2, 29)},
        {"previous quarter in February", 7, MakeDMYLong(2024, 2, 15), 0, MakeDMYLong(2023, 10, 1),
         MakeDMYLong(2023, 12, 31)},
        {"next quarter in November", 8, MakeDMYLong(2024, 11, 30), 0, MakeDMYLong(2025, 1, 1),
         MakeDMYLong(2025, 3, 31)},
        {"30 days back from 31 March", 13, MakeDMYLong(2020, 6, 6), MakeDMYLong(2024, 3, 31), MakeDMYLong(2024, 3, 1),
         MakeDMYLong(2024, 3, 31)},
        {"from 30 days back, open end", 17, MakeDMYLong(2020, 6, 6), MakeDMYLong(2024, 3, 31),
         MakeDMYLong(2024, 3, 1), kOpen},
        {"from tomorrow at the year's end", 2, MakeDMYLong(2024, 12, 31), 0, MakeDMYLong(2025, 1, 1), kOpen},
        {"up to today", 1, MakeDMYLong(2024, 5, 6), 0, 0, MakeDMYLong(2024, 5, 6)},
        {"custom keeps the caller's dates", 12, MakeDMYLong(2024, 5, 6), 0, given, givenTo},
        {"any date", 0, MakeDMYLong(2024, 5, 6), 0, 0, kOpen},
        {"a code above 20", 21, MakeDMYLong(2024, 5, 6), 0, 0, kOpen},
        {"a negative code", -1, MakeDMYLong(2024, 5, 6), 0, 0, kOpen},
    };
    for (const Case& c : cases) {
        FixedToday clock(c.today);
        // Both dates start with real values, so the custom row shows that they are kept, and the
        // other rows show that they are overwritten, even where 0 is expected.
        DMYLong from = given, to = givenTo;
        ComputeSearchDateRange(c.code, from, to, c.reference);
        EXPECT_EQ(from, c.from) << c.what;
        EXPECT_EQ(to, c.to) << c.what;
    }
}

TEST(SearchDateRanges, TheCustomItemTextShowsOnlyWhatDiffersFromTheEnd) {
    ASSERT_TRUE(InitUNumbers());
    struct Case {
        DMYLong from, to;
        const char* text;
    };
    // The start drops its month and year if the end shares both, and only its year if just that is
    // shared. An open end leaves nothing after the dash but forces the full start date. A single
    // day is still written as a range.
    const Case cases[] = {
        {MakeDMYLong(2024, 3, 1), MakeDMYLong(2024, 3, 31), "01. - 31.03.2024"},
        {MakeDMYLong(2024, 2, 20), MakeDMYLong(2024, 3, 15), "20.02. - 15.03.2024"},
        {MakeDMYLong(2023, 12, 20), MakeDMYLong(2024, 1, 5), "20.12.2023 - 05.01.2024"},
        {MakeDMYLong(2024, 2, 20), kOpen, "20.02.2024 - "},
        {MakeDMYLong(2024, 7, 4), MakeDMYLong(2024, 7, 4), "04. - 04.07.2024"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateRangeToStr(c.from, c.to), c.text);
}

// ---- the popup

constexpr int16_t kPopupWindow = 30562;

// The dialog the popup sits in: it counts the range changes it is told of.
class TRangeDialogView : public TDialogView {
    MA_DECLARE_CLASS(TRangeDialogView)
public:
    // The event is counted and then passed on, so the base class still handles it as it would in
    // an ordinary dialog.
    void DoEvent(TMAObject* source, int16_t eventNumber) override {
        if (eventNumber == kSearchDateRangeChanged)
            ++changes;
        TDialogView::DoEvent(source, eventNumber);
    }
    int changes = 0;
};

MA_DEFINE_CLASS(TRangeDialogView, TDialogView)

class SearchDatePopup : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        ASSERT_TRUE(InitUNumbers());
        InitUZentavoDialogItems();
        InitUMapPopup();
        InitUFormatNumber();
        InitUSearchDatePopup();
        // The class must be registered before SetUp opens the window, since SetUp expects the view
        // DLOG to be a TRangeDialogView.
        RegisterClassName(TRangeDialogView::ClassRef());
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        // Kept before the first assertion: TearDown runs even when SetUp fails, and it needs this
        // value to put the resources back.
        saved_ = UseApplicationResources();
        ASSERT_NE(OpenWindow(kPopupWindow), nullptr);
        window_->Open();
        popup_ = dynamic_cast<TSearchDatePopup*>(window_->FindSubView(ui::FourCC("DATE")));
        dialog_ = dynamic_cast<TRangeDialogView*>(window_->FindSubView(ui::FourCC("DLOG")));
        ASSERT_NE(popup_, nullptr);
        ASSERT_NE(dialog_, nullptr);
    }
    void TearDown() override {
        ToolkitViewTest::TearDown();
        RestoreApplicationResources(saved_ > 0 ? saved_ : res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE));
    }
    std::string CustomItemText() {
        std::string text;
        popup_->GetItemText(popup_->ValueToItem(kCustomDateRange), text);
        return text;
    }
    // Chooses the custom item; the hand types into the dialog and clicks.
    bool ChooseCustom(const std::string& start, const std::string& end, uint32_t button, std::string* shown = nullptr) {
        // The hand has to be ready before the menu choice, because the choice is what brings up
        // the dialog. An assertion that fails in here leaves only the lambda, not ChooseCustom.
        ActWhenPosed hand([&] {
            TWindow* front = FindFrameworkWindow(ui::FrontWindow());
            ASSERT_NE(front, nullptr);
            auto* from = dynamic_cast<TDateText*>(front->FindSubView(ui::FourCC("sDAT")));
            auto* to = dynamic_cast<TDateText*>(front->FindSubView(ui::FourCC("eDAT")));
            if (!from || !to) {
                ADD_FAILURE() << "the dialog has no date fields";
                // Cancelling closes the dialog, so that a missing field ends in a failure and not
                // in a dialog left waiting.
                ClickView(front->FindSubView(ui::FourCC("CNCL")));
                return;
            }
            if (shown) {
                std::string a, b;
                from->GetText(a);
                to->GetText(b);
                *shown = a + "|" + b;
            }
            from->SetText(start, true);
            to->SetText(end, true);
            ClickView(front->FindSubView(button));
        });
        ui::SynthesizeMenuChoice(popup_->fHIView, popup_->ValueToItem(kCustomDateRange));
        // The limit of five rounds makes a dialog that never appears return false instead of
        // hanging the test.
        for (int i = 0; i < 5 && !hand.Acted(); ++i)
            QApplication::processEvents();
        return hand.Acted();
    }

    int16_t saved_ = 0;
    TSearchDatePopup* popup_ = nullptr;
    TRangeDialogView* dialog_ = nullptr;
};

TEST_F(SearchDatePopup, ARangeSetByItsOwnerShowsInTheCustomItem) {
    EXPECT_EQ(popup_->fCode, 0);
    EXPECT_EQ(popup_->fTo, kOpen);
    FixedToday clock(MakeDMYLong(2024, 3, 18));
    // The later date is passed first here, whereas GetRange below fills in the earlier one first.
    popup_->SetRange(kCustomDateRange, false, Today(), MakeDMYLong(2024, 3, 31), MakeDMYLong(2024, 3, 1));
    EXPECT_EQ(popup_->GetCurrentValue(), kCustomDateRange);
    EXPECT_EQ(CustomItemText(), "01. - 31.03.2024");
    // The zero dates are not used as the range: code 14 computes it from the reference date.
    // Counting 90 days back from 31 March 2024 crosses 29 February and gives 1 January; counting
    // from the clock's 18 March would give another start. The custom item's text follows the
    // computed range too.
    popup_->SetRange(14, false, MakeDMYLong(2024, 3, 31), 0, 0);
    DMYLong from = 0, to = 0;
    popup_->GetRange(from, to);
    EXPECT_EQ(from, MakeDMYLong(2024, 1, 1)) << "90 days back from the reference date";
    EXPECT_EQ(to, MakeDMYLong(2024, 3, 31));
    EXPECT_EQ(popup_->GetCurrentValue(), 14);
    EXPECT_EQ(CustomItemText(), "01.01. - 31.03.2024");
}

TEST_F(SearchDatePopup, ChoosingACodeComputesItsRangeAndTellsTheOwner) {
    FixedToday clock(MakeDMYLong(2024, 5, 17));
    // Code 4 is the previous month, so 17 May 2024 must give 1 to 30 April.
    ui::SynthesizeMenuChoice(popup_->fHIView, popup_->ValueToItem(4));
    QApplication::processEvents();
    EXPECT_EQ(popup_->fCode, 4);
    EXPECT_EQ(popup_->fFrom, MakeDMYLong(2024, 4, 1));
    EXPECT_EQ(popup_->fTo, MakeDMYLong(2024, 4, 30));
    EXPECT_EQ(dialog_->changes, 1);
}

TEST_F(SearchDatePopup, TheCustomDialogSwapsAReversedRangeOpensAnEmptyEndAndACancelKeepsTheRange) {
    struct Run {
        const char* what;
        const char* start;
        const char* end;
        uint32_t button;
        DMYLong from, to;
        const char* itemText;
        int changes;
    };
    // The runs share one popup and build on each other, so their order matters: changes is a
    // running total, and the cancelled run expects the range left by the open one. The reversed
    // run ends with the same dates as the first, so only the count of 2 shows that its
    // confirmation went through.
    const Run runs[] = {
        {"in order", "05.03.2024", "20.04.2024", ui::FourCC("OK  "), MakeDMYLong(2024, 3, 5), MakeDMYLong(2024, 4, 20),
         "05.03. - 20.04.2024", 1},
        {"reversed", "20.04.2024", "05.03.2024", ui::FourCC("OK  "), MakeDMYLong(2024, 3, 5),
         MakeDMYLong(2024, 4, 20), "05.03. - 20.04.2024", 2},
        {"open end", "01.02.2023", "", ui::FourCC("OK  "), MakeDMYLong(2023, 2, 1), kOpen, "01.02.2023 - ", 3},
        {"cancelled", "01.01.2020", "02.01.2020", ui::FourCC("CNCL"), MakeDMYLong(2023, 2, 1), kOpen, "01.02.2023 - ",
         3},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        ASSERT_TRUE(ChooseCustom(run.start, run.end, run.button));
        EXPECT_EQ(popup_->fFrom, run.from);
        EXPECT_EQ(popup_->fTo, run.to);
        EXPECT_EQ(CustomItemText(), run.itemText);
        EXPECT_EQ(dialog_->changes, run.changes) << "only a confirmed range is passed up";
    }
    EXPECT_EQ(popup_->fCode, kCustomDateRange);
    std::string shown;
    // The typed empty texts are discarded by the cancel; the call is made only to read what the
    // dialog shows on opening, after the runs left 1 February 2023 with an open end.
    ASSERT_TRUE(ChooseCustom("", "", ui::FourCC("CNCL"), &shown));
    EXPECT_EQ(shown, "01.02.2023|") << "the dialog starts from the range, an open end empty";
}

} // namespace searchdaterangetest
