// What the toolkit's view tests start with: Qt offscreen (or the X server
// ZENTAVO_TEST_QPA names), the framework's classes registered, the
// application's resource file open, and an application object per test.
#pragma once

#include <stdlib.h>

#include <exception>
#include <string_view>

#include <gtest/gtest.h>

#include "UApplication.h"
#include "UDialog.h"
#include "UEvtHandler.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UTEView.h"
#include "UTickClock.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"

inline bool ToolkitOnRealScreen() {
    const char* platform = getenv("ZENTAVO_TEST_QPA");
    return platform && *platform && std::string_view(platform) != "offscreen";
}

class ToolkitViewTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* platform = getenv("ZENTAVO_TEST_QPA");
        setenv("QT_QPA_PLATFORM", ToolkitOnRealScreen() ? platform : "offscreen", 1);
        static const int16_t appFile = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
        ASSERT_GT(appFile, 0) << ZENTAVO_APP_RESOURCE_FILE;
        try {
            ui::InitEventCore();
            ui::InitApplication();
            RegisterFrameworkClasses();
            InitUTEView();
            InitUDialog();
            RegisterDialogClasses();
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            FAIL() << "the framework does not start: " << failure.error << ", message " << failure.message;
        }
    }
    void SetUp() override {
        app_ = new TApplication();
        app_->InitApplication(ui::FourCC("ZVDB"), ui::FourCC("dflt"), 0);
        gEventLoopDepth = 1;
        gHandlerNesting = 0;
    }
    void TearDown() override {
        SetToolkitTicksForTesting(nullptr);
        app_->Free();
    }

    TApplication* app_ = nullptr;
};
