// What the toolkit's view tests start with: Qt offscreen (or the X server
// ZENTAVO_TEST_QPA names), the framework's classes registered, the
// application's resource file and the compiled fixtures open, and per test
// an application object, a tick count the test moves itself and at most
// one window that is freed afterwards.
#pragma once

#include <stdlib.h>

#include <exception>
#include <functional>
#include <string_view>

#include <memory>
#include <string>
#include <utility>

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include "UApplication.h"
#include "UDialog.h"
#include "UEvtHandler.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UTEView.h"
#include "UTickClock.h"
#include "UToolboxUtilities.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"
#include "ui/Views.h"

// Runs `act` once from the event loop that a modal dialog runs.
class ActWhenPosed {
public:
    explicit ActWhenPosed(std::function<void()> act) : act_(std::move(act)) {
        ui::InstallEventLoopTimer(
            0.05, 0,
            [](ui::EventLoopTimerRef, void* data) {
                auto* self = static_cast<ActWhenPosed*>(data);
                if (auto act = std::exchange(self->act_, nullptr)) {
                    self->acted_ = true;
                    act();
                }
            },
            this, &timer_);
    }
    ~ActWhenPosed() { ui::RemoveEventLoopTimer(timer_); }
    bool Acted() const { return acted_; }

private:
    std::function<void()> act_;
    ui::EventLoopTimerRef timer_ = nullptr;
    bool acted_ = false;
};

inline bool ToolkitOnRealScreen() {
    const char* platform = getenv("ZENTAVO_TEST_QPA");
    return platform && *platform && std::string_view(platform) != "offscreen";
}

// The failure code a call raises, 0 when it returns.
template <class F>
int32_t FailureRaisedBy(F&& call) {
    try {
        call();
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
    return 0;
}

// A grab of the window in view coordinates, whatever the screen's pixel
// ratio; from the screen on a real X server.
inline QImage GrabToolkitWindow(TWindow* window) {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    std::unique_ptr<cg::Bitmap> grab = ui::GrabWindow(window->fWindow, ToolkitOnRealScreen());
    EXPECT_TRUE(grab);
    if (!grab)
        return {};
    const QImage image = *static_cast<const QImage*>(grab->NativeImage());
    return image.scaled(static_cast<int>(window->fSize.h), static_cast<int>(window->fSize.v), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}
// The view's part of a window's grab.
inline QImage GrabbedViewPart(const QImage& grab, TView* view) {
    return grab.copy(view->fLocation.h, view->fLocation.v, view->fSize.h, view->fSize.v);
}
// Keeps the picture among the test artefacts; its path.
inline std::string SaveToolkitArtefact(const QImage& image, const std::string& name) {
    const std::string path = std::string(ZENTAVO_TEST_ARTEFACT_DIR) + "/" +
                             (ToolkitOnRealScreen() ? "x11-" : "offscreen-") + name;
    EXPECT_TRUE(image.save(QString::fromStdString(path))) << path;
    return path;
}

// The framework as the toolkit's views need it: the event core and the
// application, and the classes that view resources name.
inline void StartToolkitFramework() {
    ui::InitEventCore();
    ui::InitApplication();
    RegisterFrameworkClasses();
    InitUTEView();
    InitUDialog();
    RegisterDialogClasses();
}

class ToolkitViewTest : public testing::Test {
protected:
    // The suite's resource files go on top of the chain; the suites after it
    // (database tests among them) find theirs in the file that was current
    // before, so that one is put back when the suite ends.
    static void SetUpTestSuite() {
        sResFileBefore = res::CurResFile();
        const char* platform = getenv("ZENTAVO_TEST_QPA");
        setenv("QT_QPA_PLATFORM", ToolkitOnRealScreen() ? platform : "offscreen", 1);
        static const int16_t appFile = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
        ASSERT_GT(appFile, 0) << ZENTAVO_APP_RESOURCE_FILE;
        static const int16_t fixtures = res::OpenResFile(ZENTAVO_FIXTURE_RESOURCE_FILE);
        ASSERT_GT(fixtures, 0) << ZENTAVO_FIXTURE_RESOURCE_FILE;
        res::UseResFile(fixtures);
        try {
            StartToolkitFramework();
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            FAIL() << "the framework does not start: " << failure.error << ", message " << failure.message;
        }
    }
    static void TearDownTestSuite() {
        if (sResFileBefore > 0)
            res::UseResFile(sResFileBefore);
    }
    void SetUp() override {
        app_ = new TApplication();
        app_->InitApplication(ui::FourCC("ZVDB"), ui::FourCC("dflt"), 0);
        gEventLoopDepth = 1;
        gHandlerNesting = 0;
        SetToolkitTicksForTesting([this] { return now_; });
    }
    void TearDown() override {
        if (window_)
            window_->Free();
        window_ = nullptr;
        SetToolkitTicksForTesting(nullptr);
        app_->Free();
    }
    // The window of a 'view' resource, freed after the test.
    TWindow* OpenWindow(int16_t resourceId) {
        window_ = NewWindowFromViewResource(resourceId, nullptr);
        EXPECT_NE(window_, nullptr) << resourceId;
        return window_;
    }

    static inline int16_t sResFileBefore = 0;
    TApplication* app_ = nullptr;
    uint32_t now_ = 1000;
    TWindow* window_ = nullptr;
};

// The framework takes menus and icon families from the application's
// resource file; the fixtures' own file would hide them. Answers the file
// it took them from before, for putting back.
inline int16_t UseApplicationResources() {
    const int16_t saved = GetAppResFile();
    const int16_t previous = res::CurResFile();
    res::UseResFile(res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE));
    ToolboxStartup();
    res::UseResFile(previous);
    return saved;
}
inline void RestoreApplicationResources(int16_t saved) {
    const int16_t previous = res::CurResFile();
    res::UseResFile(saved);
    ToolboxStartup();
    res::UseResFile(previous);
}

// Black 12-point text of the system font, for lists made in code.
inline TextStyle PlainListStyle() {
    TextStyle style;
    RGBColor black;
    SetRGB(black, 0, 0, 0);
    SetTextStyle(style, 0, 0, 12, black);
    return style;
}
