/*
 * Notes the id of each entry it is handed in one list shared by all controllers and applies no
 * rule itself.
 */
#include "UKategorieAutoItemController.h"

#include "UKontoeintrag.h"
#include "UList.h"

MA_DEFINE_CLASS(TKategorieAutoItemController, TMAObject)

std::vector<int32_t>& KategorieRegelProtokoll() {
    static std::vector<int32_t> protokoll;
    return protokoll;
}

void TKategorieAutoItemController::InitKategorieAutoItemController(int16_t mode) { fMode = mode; }

void TKategorieAutoItemController::ApplyTo(TKontoeintrag* entry) {
    if (entry)
        KategorieRegelProtokoll().push_back(entry->GetID());
}

void TKategorieAutoItemController::ApplyToList(TList* entries, bool) {
    if (!entries)
        return;
    // The list counts from 1; an element that is no TKontoeintrag turns null in the cast and
    // ApplyTo skips it.
    for (int32_t i = 1; i <= entries->GetSize(); ++i)
        ApplyTo(dynamic_cast<TKontoeintrag*>(entries->At(i)));
}
