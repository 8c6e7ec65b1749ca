// The end of a stand-in application a test installed for its own run.
#pragma once

#include "UEvtHandler.h"

// The application before the stand-in comes back, and so does the target
// when the test left it on the stand-in (closing or freeing the target view
// hands the target to the application). Deleting the stand-in while it is
// still the target would leave the next test building its windows through a
// freed handler.
inline void EndStandInApplication(TEvtHandler* standIn, TEvtHandler* before)
{
    if (gApplication == standIn)
        gApplication = before;
    if (gTarget == standIn)
        gTarget = before;
    delete standIn;
}
