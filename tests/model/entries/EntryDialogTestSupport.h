// What the entry dialogs' on-screen tests share: the toolkit's view test
// with the entry units started and the application's resources in front.
// The view tests' resource files go on top of the chain; the database tests
// that run after these find the schema in the files that were current
// before, so the suite puts those back.
#pragma once

#include "../../toolkit/DialogSteps.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "EntryTestSupport.h"
#include "UFormatNumber.h"
#include "UToolboxUtilities.h"

namespace entrytest {

class EntryDialogTest : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        sCurrentBefore = res::CurResFile();
        sApplicationBefore = GetAppResFile();
        ToolkitViewTest::SetUpTestSuite();
        InitUFormatNumber();
        StartEntryUnits();
    }
    static void TearDownTestSuite()
    {
        int16_t application = 0;
        auto applicationFile = [&] {
            if (application <= 0)
                application = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
            return application;
        };
        RestoreApplicationResources(sApplicationBefore > 0 ? sApplicationBefore : applicationFile());
        res::UseResFile(sCurrentBefore > 0 ? sCurrentBefore : applicationFile());
    }
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        fSaved = UseApplicationResources();
    }
    void TearDown() override
    {
        RestoreApplicationResources(fSaved);
        ToolkitViewTest::TearDown();
    }
    static inline int16_t sCurrentBefore = 0;
    static inline int16_t sApplicationBefore = 0;
    int16_t fSaved = 0;
};

} // namespace entrytest
