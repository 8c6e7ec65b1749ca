// What the header and footer tests share: the toolkit's view tests with the
// print handler's classes registered and the application's resource file
// made the application's (the dialogs' popups load their menus from it), and
// a timer that acts once on the front window while a modal dialog waits.
#pragma once

#include <functional>
#include <utility>

#include "ToolkitViewTestSupport.h"
#include "UFormatNumber.h"
#include "UFuDialog.h"
#include "UHFPrintHandler.h"
#include "UOtherItemPopUp.h"
#include "UToolboxUtilities.h"
#include "resources/ResourceManager.h"
#include "ui/Views.h"

class HeaderFooterTest : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUFormatNumber();
        InitUOtherItemPopUp();
        InitUFuDialog();
        InitUHFPrintHandler();
        static const int16_t appFile = [] {
            const int16_t saved = res::CurResFile();
            const int16_t file = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
            res::UseResFile(file);
            ToolboxStartup();
            res::UseResFile(saved);
            return file;
        }();
        ASSERT_GT(appFile, 0);
    }
};

// Acts once, a moment after it is made, on the front framework window.
struct OnFrontWindow {
    std::function<void(TWindow*)> act;
    ui::EventLoopTimerRef timer = nullptr;
    static void Fire(ui::EventLoopTimerRef, void* data) {
        auto* self = static_cast<OnFrontWindow*>(data);
        if (auto act = std::exchange(self->act, nullptr))
            act(FindFrameworkWindow(ui::FrontWindow()));
    }
    explicit OnFrontWindow(std::function<void(TWindow*)> a) : act(std::move(a)) {
        ui::InstallEventLoopTimer(0.05, 0, &Fire, this, &timer);
    }
    ~OnFrontWindow() { ui::RemoveEventLoopTimer(timer); }
};
