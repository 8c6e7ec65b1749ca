/*
 * Turns a range code into two dates and offers the codes as a popup. A chosen code runs through
 * ComputeSearchDateRange into fFrom and fTo, while the custom code opens a dialog that writes
 * these two fields itself. The custom item's text is then renewed to show the current range, and
 * the change is passed up the view hierarchy. SetRange does the same for the program but sends no
 * change event. Dates are packed with the year above the month and the month above the day, so
 * comparing them as integers compares them by time.
 */
#include "USearchDatePopup.h"

#include "UDialog.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UTurnus.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"
#include "ui/Events.h"
#include "ui/Menus.h"

MA_DEFINE_CLASS(TSearchDatePopup, TMapPopup)

namespace {

constexpr int32_t kMissingRangeDialog = -108;
// The dialog is placed over the popup's window.
constexpr int32_t kRangeDialogOverParent = 2;

// 15 March 2024 is 0x07E8030F: clearing the low byte and setting 1 gives 0x07E80301, the first of
// the month.
DMYLong RangeFirstOfMonth(DMYLong date) { return (date & ~0xFF) | 1; }
DMYLong RangeWithDay(DMYLong date, int32_t day) { return (date & ~0xFF) | day; }
int32_t RangeYearOf(DMYLong date) { return date >> 16; }
int32_t RangeMonthOf(DMYLong date) { return (date >> 8) & 0xFF; }

// Closes the dialog's window however the dialog ended.
struct DialogWindowCloser {
    TWindow* window;
    ~DialogWindowCloser() {
        if (window)
            window->Close();
    }
};

} // namespace

void ComputeSearchDateRange(int16_t code, DMYLong& from, DMYLong& to, DMYLong reference) {
    if (code == kCustomDateRange)
        return;
    if (code >= 1 && code <= 11) {
        const DMYLong today = Today();
        if (code == 1) {
            from = 0;
            to = today;
            return;
        }
        if (code == 2) {
            from = AddToDate(1, 0, 0, today, false);
            to = kOpenEndDate;
            return;
        }
        DMYLong start = RangeFirstOfMonth(today);
        // Integer division finds the quarter's first month: August gives (8 - 1) / 3 * 3 + 1 = 7,
        // so July.
        if (code >= 6 && code <= 8)
            start = MakeDMYLong(RangeYearOf(start), (RangeMonthOf(start) - 1) / 3 * 3 + 1, 1);
        // Previous and next period: the day-of-month arithmetic of the
        // schedules, on the first of the month.
        switch (code) {
            case 4: start = AddPeriodToDate(0, -1, 0, start); break;
            case 5: start = AddPeriodToDate(0, 1, 0, start); break;
            case 7: start = AddPeriodToDate(0, -3, 0, start); break;
            case 8: start = AddPeriodToDate(0, 3, 0, start); break;
            case 10: start = AddPeriodToDate(0, 0, -1, start); break;
            case 11: start = AddPeriodToDate(0, 0, 1, start); break;
            default: break;
        }
        if (code >= 9) {
            from = MakeDMYLong(RangeYearOf(start), 1, 1);
            to = MakeDMYLong(RangeYearOf(start), 12, 31);
        } else {
            // For a quarter starting on 1 July, the end is 31 July moved on two months, which
            // clamps to 30 September. For a month the move of 0 corrects a day 31 that does not
            // exist, as in February.
            from = start;
            // Day 31, clamped into the month by a move of no period.
            to = AddPeriodToDate(0, code >= 6 ? 2 : 0, 0, RangeWithDay(start, 31));
        }
        return;
    }
    if (code >= 13 && code <= 20) {
        static constexpr int32_t kDaysBack[] = {30, 90, 180, 360};
        // The eight codes are two runs of the same four spans. Code 14 goes 90 days back and ends
        // at the reference date; code 18 also gives index (18 - 13) % 4 = 1, so 90 days, but stays
        // open at the end.
        from = AddToDate(-kDaysBack[(code - 13) % 4], 0, 0, reference, false);
        to = code <= 16 ? reference : kOpenEndDate;
        return;
    }
    from = 0;
    to = kOpenEndDate;
}

// ---- the popup

void TSearchDatePopup::SetInitialValues() {
    // The field default of 0 for fTo is not the open end, so both ways of setting up the popup
    // must come through here.
    fCode = 0;
    fFrom = 0;
    fTo = kOpenEndDate;
    fReference = Today();
}

void TSearchDatePopup::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                        int32_t length, int32_t& position) {
    TMapPopup::InitFromResource(document, superview, record, length, position);
    SetInitialValues();
}

void TSearchDatePopup::InitSearchDatePopup(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                           int16_t vDeterminer, int16_t menuId, int16_t currentItem,
                                           int16_t titleWidth) {
    InitPopup(superview, location, size, hDeterminer, vDeterminer, menuId, currentItem, titleWidth);
    SetInitialValues();
}

void TSearchDatePopup::ComputeRange(int16_t code) { ComputeSearchDateRange(code, fFrom, fTo, fReference); }

void TSearchDatePopup::SetRange(int16_t code, bool redraw, DMYLong reference, DMYLong to, DMYLong from) {
    // The dates are stored before ComputeRange runs: the custom code keeps them, other codes
    // overwrite them. The parameters come as to before from, the reverse of GetRange.
    fCode = code;
    fReference = reference;
    fTo = to;
    fFrom = from;
    ComputeRange(code);
    UpdateCustomItemText();
    SetCurrentValue(code, redraw);
}

void TSearchDatePopup::GetRange(DMYLong& from, DMYLong& to) {
    from = fFrom;
    to = fTo;
}

void TSearchDatePopup::UpdateCustomItemText() {
    const int16_t item = ValueToItem(kCustomDateRange);
    // A menu without the custom item is allowed and simply shows no range text.
    if (!fMenu || item < 1 || item > ui::CountMenuItems(fMenu))
        return;
    ui::SetMenuItemText(fMenu, item, DateRangeToStr(fFrom, fTo));
}

bool TSearchDatePopup::EditCustomRange() {
    TWindow* window = NewWindowFromViewResource(kCustomDateRangeView, nullptr);
    if (!window)
        Failure(kMissingRangeDialog, 0);
    // Set up before the FailNil checks, so that the window is closed when a field is missing too.
    DialogWindowCloser closer{window};
    if (auto* parent = dynamic_cast<TWindow*>(GetWindow()))
        window->SetParentWindow(parent, kRangeDialogOverParent);
    auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
    auto* start = dynamic_cast<TDateText*>(window->FindSubView(ui::FourCC("sDAT")));
    auto* end = dynamic_cast<TDateText*>(window->FindSubView(ui::FourCC("eDAT")));
    FailNil(dialog);
    FailNil(start);
    FailNil(end);
    start->SetDate(fFrom, false);
    // The open end appears in the dialog as 0 and is turned back after OK.
    end->SetDate(fTo == kOpenEndDate ? 0 : fTo, false);
    if (dialog->PoseModally() != ui::FourCC("OK  "))
        return false;
    fFrom = start->GetDate();
    fTo = end->GetDate();
    // Must come before the swap: an end of 0 would be smaller than a real start and trade places
    // with it.
    if (fTo == 0)
        fTo = kOpenEndDate;
    if (fFrom > fTo)
        std::swap(fFrom, fTo);
    UpdateCustomItemText();
    return true;
}

void TSearchDatePopup::DoEvent(TMAObject* source, int16_t eventNumber) {
    TMapPopup::DoEvent(source, eventNumber);
    if (source != this || eventNumber != fEventNumber)
        return;
    const int16_t code = GetCurrentValue();
    if (code != kCustomDateRange) {
        fCode = code;
        ComputeRange(code);
        UpdateCustomItemText();
    } else {
        if (!EditCustomRange()) {
            // The range stays as it was, and so does the item showing it.
            SetCurrentValue(fCode, true);
            return;
        }
        fCode = code;
        ComputeRange(code);
    }
    // Sent through TView directly, so that it does not run through this handler or TMapPopup's
    // again.
    TView::DoEvent(this, kSearchDateRangeChanged);
}

void InitUSearchDatePopup() { RegisterClassName(TSearchDatePopup::ClassRef()); }
