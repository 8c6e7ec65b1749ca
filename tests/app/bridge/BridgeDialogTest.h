// A test of the bridge's dialogs: the framework offscreen with the bridge's
// view classes, and for each test an application object with the
// application's resource file in front (the dialogs' views, menus and
// alerts come from it).
#pragma once

#include <gtest/gtest.h>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "BridgeViewEnvironment.h"
#include "UHBCIServices.h"

namespace bridgetest {

class BridgeDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        StartBridgeViews();
        InitBridgeViewClasses();
    }
    void SetUp() override
    {
        ASSERT_TRUE(MakeBridgeApplication());
        fSavedResources = UseApplicationResources();
    }
    void TearDown() override
    {
        RestoreApplicationResources(fSavedResources);
        FreeBridgeApplication();
    }
    int16_t fSavedResources = 0;
};

} // namespace bridgetest
