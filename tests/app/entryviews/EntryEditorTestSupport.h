// What the entry editor's window tests share: the application's resources
// below the fixtures for the test's length, and the units whose classes the
// editors' view resources name.
#pragma once

#include <gtest/gtest.h>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UAuslandKontoeintragItemView.h"
#include "UBank.h"
#include "UBetragFelder.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UFormatNumber.h"
#include "UKontoeintragDialogItems.h"
#include "UKontoeintragView.h"
#include "UMapPopup.h"
#include "UNumbers.h"
#include "USammlerView.h"
#include "UZentavoDialogItems.h"
#include "UZentavoViews.h"

namespace entryeditortest {

struct EditorResources {
    int16_t saved = UseApplicationResources();
    ~EditorResources() { RestoreApplicationResources(saved); }
};

// Entities count their uses in the register of used entities; a test
// keeps one of its own while the program's is not there.
struct UsedEntitiesForTest {
    bool own = false;
    UsedEntitiesForTest() {
        if (gUsedEntities)
            return;
        gUsedEntities = new TUsedEntityList();
        gUsedEntities->InitUsedEntityList();
        own = true;
    }
    ~UsedEntitiesForTest() {
        if (!own)
            return;
        gUsedEntities->Free();
        gUsedEntities = nullptr;
    }
};

inline void StartEditorUnits() {
    ASSERT_TRUE(InitUNumbers());
    InitUFormatNumber();
    InitUBank();
    InitUZentavoDialogItems();
    InitUBetragFelder();
    InitUZentavoViews();
    InitUMapPopup();
    InitUEntityView();
    InitUKontoeintragView();
    InitUAuslandKontoeintragItemView();
    InitUKontoeintragDialogItems();
    InitUSammlerView();
}

} // namespace entryeditortest
