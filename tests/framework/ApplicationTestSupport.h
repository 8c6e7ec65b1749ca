// What the tests of views and the application object start with: Qt
// offscreen with the event core, and an application object at the outer
// event level (one loop running, no handler).
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ProgramOutput.h"
#include "UApplication.h"
#include "UMacApp.h"
#include "UFailure.h"
#include "ui/Alerts.h"
#include "ui/Events.h"

// Offscreen unless ZENTAVO_TEST_QPA names another platform (xcb under Xvfb).
inline bool OnRealScreen() {
    const char* platform = getenv("ZENTAVO_TEST_QPA");
    return platform && *platform && std::string_view(platform) != "offscreen";
}

inline void StartWidgetsOffscreen() {
    const char* platform = getenv("ZENTAVO_TEST_QPA");
    setenv("QT_QPA_PLATFORM", OnRealScreen() ? platform : "offscreen", 1);
    ui::InitEventCore();
    ui::InitApplication();
}

inline void StartTestApplication(TApplication* app) {
    app->InitApplication(ui::FourCC("ZVDB"), ui::FourCC("dflt"), 0);
    gEventLoopDepth = 1;
    gHandlerNesting = 0;
}

// Tests with the framework's classes registered and a plain application
// object made for each test.
class PlainApplicationTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        StartWidgetsOffscreen();
        RegisterFrameworkClasses();
    }
    void SetUp() override {
        app_ = new TApplication();
        StartTestApplication(app_);
    }
    void TearDown() override { app_->Free(); }

    TApplication* app_ = nullptr;
};
