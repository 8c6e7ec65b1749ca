// The category rules as the reconciliation applies them to the entries it
// completes or adopts. Until the main window brings the rules themselves,
// the controller records what it was handed, so that callers can be
// followed in tests.
#pragma once

#include <cstdint>
#include <vector>

#include "UObject.h"

class TKontoeintrag;
class TList;

class TKategorieAutoItemController : public TMAObject {
    MA_DECLARE_CLASS(TKategorieAutoItemController)
public:
    virtual void InitKategorieAutoItemController(int16_t mode);
    // One entry whose category rules are to run.
    virtual void ApplyTo(TKontoeintrag* entry);
    // Every entry of the list; `large` when there are 200 or more.
    virtual void ApplyToList(TList* entries, bool large);

    int16_t fMode = 0;
};

// What the controllers were handed, in order (entry ids), since the last
// clear; the list calls note one id each.
std::vector<int32_t>& KategorieRegelProtokoll();
