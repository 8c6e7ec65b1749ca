// Search date ranges: a small code that stands for a range of dates relative
// to today (this month, the last 90 days, everything from tomorrow on) or
// for a custom range with two stored dates, and the popup that offers the
// codes. A from-date of 0 means no lower bound, a to-date of kOpenEndDate
// no upper bound; both ends belong to the range.
#pragma once

#include <cstdint>

#include "UMapPopup.h"
#include "UNumbers.h"

// The code of the custom range, whose dates are the caller's.
inline constexpr int16_t kCustomDateRange = 12;
// What the popup passes up its view hierarchy when its range changed.
inline constexpr int16_t kSearchDateRangeChanged = 3900;
// The custom-range dialog: date fields 'sDAT' and 'eDAT'.
inline constexpr int16_t kCustomDateRangeView = 2562;

// Sets from and to for the code: 1 to 11 count from today (`Today`), 13 to
// 20 back from the reference date; 12 leaves both as they are; 0 and every
// other code give the open range.
void ComputeSearchDateRange(int16_t code, DMYLong& from, DMYLong& to, DMYLong reference);

class TSearchDatePopup : public TMapPopup {
    MA_DECLARE_CLASS(TSearchDatePopup)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;

    virtual void InitSearchDatePopup(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                     int16_t vDeterminer, int16_t menuId, int16_t currentItem, int16_t titleWidth);
    virtual void ComputeRange(int16_t code);
    // The custom code keeps the given dates; the custom item shows the range.
    virtual void SetRange(int16_t code, bool redraw, DMYLong reference, DMYLong to, DMYLong from);
    virtual void GetRange(DMYLong& from, DMYLong& to);
    // The custom-range dialog; true when it ended with OK.
    virtual bool EditCustomRange();
    virtual void UpdateCustomItemText();

    int16_t fCode = 0;
    DMYLong fFrom = 0;
    DMYLong fTo = 0;
    DMYLong fReference = 0;

private:
    void SetInitialValues();
};

void InitUSearchDatePopup();
