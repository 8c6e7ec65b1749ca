// The date panels the entry editor puts into 'rDTM' by the entry's state:
// each holds the date items of its state as date fields under 'cDTM', each
// with its label, and none of the others, so the entry's exchange (which
// skips missing items) shows exactly those dates.
#include <set>
#include <string>
#include <vector>

#include "EditorItemView.h"
#include "EntryDialogTestSupport.h"
#include "UButtons.h"
#include "UFormatNumber.h"

namespace datumpaneltest {

using entrytest::Id;

class DatePanels : public entrytest::EntryDialogTest {};

TEST_F(DatePanels, EachStateShowsItsDatesAsDateFields)
{
    struct Row {
        int16_t resource;
        const char* state;
        std::vector<const char*> dates;
        bool notBookedBox;
    };
    const Row rows[] = {
        {2330, "order", {"DPAF", "DBTM", "DSAF", "DSSK"}, false},
        {2331, "in the account book", {"DPAF", "DGBH", "DWER", "DSSK"}, true},
        {2332, "booked", {"DPAF", "DGBH", "DWER", "DSSK"}, true},
        {2335, "order in the account book", {"DPAF", "DAUS", "DTRM", "DSAF"}, false},
        {2336, "booked order", {"DPAF", "DAUS", "DGBH", "DWER", "DTRM"}, false},
    };
    const char* const allDates[] = {"DPAF", "DSAF", "DSSK", "DGBH", "DWER", "DAUS", "DTRM", "DBTM"};
    ASSERT_NE(OpenWindow(2341), nullptr);
    TView* host = window_->FindSubView(Id("DLOG"));
    ASSERT_NE(host, nullptr);
    for (const Row& row : rows) {
        TView* panel = window_->CreateViewsFromResource(nullptr, host, row.resource, VPoint{});
        ASSERT_NE(panel, nullptr) << row.resource;
        EXPECT_EQ(panel->fIdentifier, Id("cDTM")) << row.resource;
        const std::set<std::string> shown(row.dates.begin(), row.dates.end());
        for (const char* item : allDates) {
            TView* view = panel->FindSubView(Id(item));
            EXPECT_EQ(view != nullptr, shown.count(item) == 1) << row.state << ": " << item;
            if (!view)
                continue;
            auto* date = dynamic_cast<TDateText*>(view);
            ASSERT_NE(date, nullptr) << row.state << ": " << item;
            date->SetDate(MakeDMYLong(2024, 3, 5), false);
            std::string text;
            date->GetText(text);
            EXPECT_EQ(text, "05.03.2024") << row.state << ": " << item;
            std::string label = "s";
            label += std::string(item).substr(1);
            EXPECT_NE(panel->FindSubView(Id(label.c_str())), nullptr) << row.state << ": label of " << item;
        }
        EXPECT_EQ(dynamic_cast<TCheckBox*>(panel->FindSubView(Id("isEW"))) != nullptr, row.notBookedBox)
            << row.state;
        host->RemoveSubView(panel);
        panel->Free();
    }
}

} // namespace datumpaneltest
