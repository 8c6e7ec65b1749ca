// What the chart tests share: Qt offscreen (or the X server that
// ZENTAVO_TEST_QPA names) with the event core, the application's resources,
// the number and amount formatters, a plain application object, windows
// that hold a chart, and the drawing read back as pixels.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../framework/ApplicationTestSupport.h"
#include "UApplication.h"
#include "UCGContextView.h"
#include "UDateValueChartView.h"
#include "UMacApp.h"
#include "UNumbers.h"
#include "UPieChartView.h"
#include "UZentavoDialogItems.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"
#include "ui/Views.h"

namespace charttest {

// The initialiser of the local static runs once per process, so each suite can call this from its
// SetUpTestSuite and the units are still registered a single time. Later calls return at once.
inline void StartChartTests() {
    static const bool started = [] {
        StartWidgetsOffscreen();
        // The framework's classes read their resources when registered.
        res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
        RegisterFrameworkClasses();
        InitUNumbers();
        InitUZentavoDialogItems();
        InitUCGContextView();
        InitUPieChartView();
        InitUDateValueChartView();
        return true;
    }();
    (void)started;
}

// A window whose content view holds the chart.
class TChartWindow : public TView, public TargetViewHolder {
    MA_DECLARE_CLASS(TChartWindow)
public:
    // Creates the system window before the view is attached, because NewHIView takes its content
    // view from fWindow. VPoint takes the vertical value first: a content of 300 by 200 becomes
    // VPoint{200, 300}. A failed window creation is recorded by EXPECT_EQ but doesn't stop the
    // method.
    void InitChartWindow(cg::Rect content) {
        EXPECT_EQ(ui::CreateNewWindow(6, ui::kWindowCompositingAttribute, content, fWindow), ui::noErr);
        InitViewEx(nullptr, nullptr, VPoint{},
                   VPoint{static_cast<int32_t>(content.size.height), static_cast<int32_t>(content.size.width)},
                   kSizeVariable, kSizeVariable, true, true, ui::FourCC("wind"));
        fTargetView = this;
        AttachHIView();
    }
    ui::HIViewRef NewHIView() override {
        ui::HIViewRef content = ui::GetContentView(fWindow);
        // The content view belongs to the window, so the view handed out here gets a reference of
        // its own.
        ui::RetainSystemView(content);
        return content;
    }
    void ConfigureHIView() override { ui::SetControlReference(fHIView, this); }
    TView* GetWindow() override { return this; }
    TView* GetTargetView() override { return fTargetView; }
    // Null puts the target back on the window itself, so after InitChartWindow GetTargetView has a
    // view to return.
    void SetTargetView(TView* view, bool) override { fTargetView = view ? view : this; }
    void Free() override {
        // The handle is copied out first because the members can't be relied on once TView::Free
        // has run. The system window goes last, after the view that sits on its content.
        ui::WindowRef window = fWindow;
        TView::Free();
        ui::DisposeWindow(window);
    }
    ui::WindowRef fWindow = nullptr;
    TView* fTargetView = nullptr;
};

// RGB of a grabbed pixel, and of a colour.
struct Rgb {
    int red = 0, green = 0, blue = 0;
};
// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, and ignores the top byte:
// 0x336699 gives (51, 102, 153).
inline Rgb RgbOfPixel(uint32_t pixel) {
    return Rgb{static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
               static_cast<int>(pixel & 0xFF)};
}
// Rounds to the nearest step and leaves alpha out: a component of 0.5 is 127.5 and becomes 128.
// For a translucent colour use Over.
inline Rgb RgbOfColour(const cg::Color& c) {
    return Rgb{static_cast<int>(std::lround(c.red * 255)), static_cast<int>(std::lround(c.green * 255)),
               static_cast<int>(std::lround(c.blue * 255))};
}
// The colour drawn with its alpha over an opaque backdrop.
inline Rgb Over(const cg::Color& c, Rgb backdrop) {
    // With alpha 0.25, a full component over 100 gives 63.75 + 75 = 138.75, so 139.
    auto mix = [&](float top, int under) { return static_cast<int>(std::lround(top * 255 * c.alpha + under * (1 - c.alpha))); };
    return Rgb{mix(c.red, backdrop.red), mix(c.green, backdrop.green), mix(c.blue, backdrop.blue)};
}
// The tolerance holds for each channel separately and includes its limit: (10, 10, 10) and (12,
// 12, 12) are near at 2.
inline bool Near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}
inline std::string Show(Rgb c) {
    char text[32];
    snprintf(text, sizeof text, "(%d, %d, %d)", c.red, c.green, c.blue);
    return text;
}

// A view's drawing at one pixel per point; `At` takes the chart's own
// coordinates (origin at the bottom left).
struct ChartPicture {
    std::unique_ptr<cg::Bitmap> bitmap;
    int height = 0;
    uint32_t At(float x, float y) const {
        // Bitmap rows count from the top, so y is flipped: at height 100, y 0.5 reads row 99 and y
        // 99.5 reads row 0. floor keeps -0.5 from being truncated into pixel 0.
        return bitmap->PixelAt(static_cast<int>(std::floor(x)), height - 1 - static_cast<int>(std::floor(y)));
    }
    Rgb RgbAt(float x, float y) const { return RgbOfPixel(At(x, y)); }
};

// The window is shown and flushed before the grab so that its drawing is there to read. The height
// is what At flips with, so it must be that of the grabbed content.
inline ChartPicture Grab(TChartWindow* window, int height) {
    ui::ShowWindow(window->fWindow);
    ui::HIWindowFlush(window->fWindow);
    ChartPicture picture;
    picture.bitmap = ui::GrabWindow(window->fWindow, OnRealScreen());
    picture.height = height;
    return picture;
}

// Draws the view straight into a bitmap of its own size, without a window.
inline ChartPicture DrawOnBitmap(TView* view) {
    ChartPicture picture;
    picture.bitmap = std::make_unique<cg::Bitmap>(view->fSize.h, view->fSize.v);
    picture.height = view->fSize.v;
    {
        // The inner block ends the context before the bitmap is handed to the caller.
        cg::Context context(*picture.bitmap);
        view->Draw(&context, nullptr);
    }
    return picture;
}

// Collects what the command writes to standard output. The result is empty if the pipe can't be
// opened, and the exit status isn't passed on.
inline std::string ChartCommandOutput(const std::string& command) {
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return text;
    std::array<char, 4096> buffer{};
    size_t got = 0;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        text.append(buffer.data(), got);
    return text;
}

inline bool HavePoppler() {
    return access("/usr/bin/pdfinfo", X_OK) == 0 && access("/usr/bin/pdftotext", X_OK) == 0 &&
           access("/usr/bin/pdftoppm", X_OK) == 0;
}

// Tests of charts in windows, with an application object for the dialogs.
class ChartTest : public testing::Test {
protected:
    static void SetUpTestSuite() { StartChartTests(); }
    void SetUp() override {
        app_ = new TApplication();
        StartTestApplication(app_);
    }
    void TearDown() override {
        // Windows and loose charts go before the application object. The last call takes back a
        // date that a test may have set, so it doesn't reach the next one.
        for (TView* view : roots_)
            view->Free();
        app_->Free();
        SetTodayForTesting({});
    }
    TChartWindow* NewWindow(int width, int height) {
        auto* window = new TChartWindow();
        window->InitChartWindow(cg::Rect{{0, 0}, {static_cast<float>(width), static_cast<float>(height)}});
        // TearDown frees the window, so a test must not free it itself.
        roots_.push_back(window);
        return window;
    }
    template <class Chart>
    Chart* NewChart(TView* superview, int width, int height, int16_t hDeterminer = kSizeFixed,
                    int16_t vDeterminer = kSizeFixed) {
        // The object is made through its class reference, so Chart must be a class registered by
        // StartChartTests.
        auto* chart = static_cast<Chart*>(NewObjectOfClass(&Chart::ClassRef()));
        chart->InitCGContextView(nullptr, superview, VPoint{}, VPoint{height, width}, hDeterminer, vDeterminer);
        // A chart without a superview is not attached to a system view and is kept in roots_ for
        // TearDown. One with a superview isn't listed there.
        if (superview != nullptr)
            chart->AttachHIView();
        else
            roots_.push_back(chart);
        return chart;
    }

    TApplication* app_ = nullptr;
    std::vector<TView*> roots_;
};

} // namespace charttest
