// The units an account entry needs before it can be made and read as text:
// the XML key table, the entity register, dates and numbers, the map
// popups, the shared dialog items and the entry unit itself.
#pragma once

#include "UEntity.h"
#include "UKontoeintrag.h"
#include "UMapPopup.h"
#include "UNumbers.h"
#include "UXMLUtils.h"
#include "UZentavoDialogItems.h"

inline void StartFuzzEntryUnits()
{
    if (!gKeyHandlePairs)
        InitUXMLUtils();
    InitUEntity();
    InitUNumbers();
    InitUMapPopup();
    InitUZentavoDialogItems();
    InitUKontoeintrag();
}
