// What the tests of the entry units' own windows share: the database with
// an own account under the application's own resources (whichever file an
// earlier suite left as the application's), and the start of the
// framework's windows and of the classes the account book's and the
// template list's view resources name.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include "../../model/entries/EntryTestSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UDialog.h"
#include "UEntityView.h"
#include "UKontobuch.h"
#include "UKontoeintragKarteiView.h"
#include "UMacApp.h"
#include "UTEView.h"
#include "UZentavoViews.h"
#include "ui/Events.h"

namespace eintragsfenstertest {

// Once for the process; a start another suite made already is refused,
// which is fine.
inline void StartEintragsFenster()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::InitEventCore();
    static const bool started = [] {
        for (void (*start)() :
             {+[] { ui::InitApplication(); }, &RegisterFrameworkClasses, &InitUTEView, &InitUDialog,
              &RegisterDialogClasses, &InitUEntityView, &InitUZentavoViews, &InitUKontobuch,
              +[] { RegisterClassName(TVorlageKarteiView::ClassRef()); },
              +[] { RegisterClassName(TKontoeintragIconKarteiChooserView::ClassRef()); }}) {
            try {
                start();
            } catch (...) {
            }
        }
        return true;
    }();
    (void)started;
}

class EintragsFensterTest : public entrytest::EntryAccountTest {
public:
    void SetUp() override
    {
        // The account fixture may start the platform already: offscreen
        // before anything does, whichever suite runs first.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        fSavedResources = UseApplicationResources();
        EntryAccountTest::SetUp();
    }
    void TearDown() override
    {
        EntryAccountTest::TearDown();
        RestoreApplicationResources(fSavedResources);
    }
    int16_t fSavedResources = 0;
};

} // namespace eintragsfenstertest
