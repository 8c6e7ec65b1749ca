// The small shared views in a window: a centred view stays centred when
// its window grows, a growing view follows its superview's moves on its
// variable axes only, and a title field names its window.
#include <string>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UGridView.h"
#include "UScroller.h"
#include "UWindow.h"
#include "ui/Controls.h"
#include "ui/Menus.h"
#include "UZentavoViews.h"

namespace zentavoviewstest {

class ZentavoViewsOnScreen : public ToolkitViewTest {};

TEST_F(ZentavoViewsOnScreen, ACentredViewStaysCentredWhenItsSuperviewGrows)
{
    ASSERT_NE(OpenWindow(5910), nullptr);
    TView* pane = window_->FindSubView(0x444C4F47);
    ASSERT_NE(pane, nullptr);
    // Points and sizes are (vertical, horizontal).
    auto* holder = new TView();
    holder->InitView(nullptr, pane, VPoint{0, 0}, VPoint{100, 200}, kSizeFixed, kSizeFixed);
    auto* center = new TCenterView();
    center->InitView(nullptr, holder, VPoint{0, 0}, VPoint{20, 40}, kSizeAsIs, kSizeAsIs);
    center->SuperViewResized(VPoint{0, 0}, false);
    EXPECT_EQ(center->fLocation.h, 80);
    EXPECT_EQ(center->fLocation.v, 40);
    // The superview's resize tells its subviews.
    holder->Resize(300, 160, false);
    EXPECT_EQ(center->fLocation.h, 130);
    EXPECT_EQ(center->fLocation.v, 70);
}

TEST_F(ZentavoViewsOnScreen, AGrowingViewFollowsItsSuperviewsMovesOnVariableAxes)
{
    ASSERT_NE(OpenWindow(5910), nullptr);
    TView* pane = window_->FindSubView(0x444C4F47);
    ASSERT_NE(pane, nullptr);
    auto* holder = new TView();
    holder->InitView(nullptr, pane, VPoint{10, 10}, VPoint{50, 100}, kSizeFixed, kSizeFixed);
    auto* grows = new TRelSubViewView();
    // Variable width, fixed height.
    grows->InitView(nullptr, holder, VPoint{0, 0}, VPoint{30, 60}, kSizeVariable, kSizeFixed);
    grows->SuperViewMoved(false); // learns where its superview is
    holder->MoveTo(25, 18, false); // 15 to the right, 8 down
    grows->SuperViewMoved(false);
    EXPECT_EQ(grows->fSize.h, 75) << "the width grows by the move to the right";
    EXPECT_EQ(grows->fSize.v, 30) << "a fixed height stays";
}

TEST_F(ZentavoViewsOnScreen, ATitleFieldNamesItsWindow)
{
    ASSERT_NE(OpenWindow(5910), nullptr);
    TView* pane = window_->FindSubView(0x444C4F47);
    auto* field = new TEditTextToWindowTitle();
    field->InitEditText(pane, VPoint{90, 16}, VPoint{24, 200}, 255);
    field->SetText("Haushaltsbuch 2024", false);
    EXPECT_EQ(field->ValidateText("Haushaltsbuch 2024", nullptr), 0);
    std::string title;
    window_->GetTitle(title);
    EXPECT_EQ(title, "Haushaltsbuch 2024");
}

// The tab panel's tabs are its items: choosing a tab is choosing the item
// (its event reaches the owner with the new current item), a disabled item
// is a tab nobody can choose.
TEST_F(ZentavoViewsOnScreen, ATabPanelsTabsAreItsItems)
{
    ASSERT_NE(OpenWindow(5910), nullptr);
    TView* pane = window_->FindSubView(0x444C4F47);
    ASSERT_NE(pane, nullptr);
    auto* tabs = new TTabPanelView();
    tabs->InitPopup(pane, VPoint{10, 10}, VPoint{24, 300}, kSizeFixed, kSizeFixed, -1, 1, 0);
    tabs->AttachHIView();
    ASSERT_NE(tabs->fControl, nullptr);
    // The controls' standard text is 13 points: large tabs.
    EXPECT_EQ(ui::GetControlDefinition(tabs->fControl), ui::kControlKindTabLarge);
    EXPECT_EQ(tabs->TabRowHeight(), 21);
    ui::MenuRef menu = ui::NewMenu(300, "Reiter");
    for (const char* name : {"Daten", "Notiz", "Kategorien", "Info"})
        ui::AppendMenuItemText(menu, name);
    tabs->SetPopupMenu(menu, 300, 1, false);
    tabs->EnableItem(3, false);
    ui::SynthesizeMenuChoice(tabs->fControl, 3);
    EXPECT_EQ(tabs->GetCurrentItem(), 1) << "a disabled tab is not chosen";
    ui::SynthesizeMenuChoice(tabs->fControl, 4);
    EXPECT_EQ(tabs->GetCurrentItem(), 4);
    tabs->SetCurrentItem(2, false);
    EXPECT_EQ(ui::GetControl32BitValue(tabs->fControl), 2);
    tabs->SetTabName(2, "Memo");
    std::string name;
    tabs->GetItemText(2, name);
    EXPECT_EQ(name, "Memo");
}

TEST_F(ZentavoViewsOnScreen, AListWindowZoomsToShowItsWholeGrid)
{
    // A window of 300 by 400 whose grid 'LIST' scrolls in a scroller of
    // 200 by 300 at (10, 10): zoomed it keeps the 100 by 100 around the
    // scroller and adds the bars the scroller has.
    struct Case {
        const char* what;
        int16_t rows, rowHeight;
        bool vBar, hBar;
        bool withGrid;
    };
    const Case cases[] = {
        {"a grid with a vertical bar", 20, 30, true, false, true},
        {"a grid with both bars", 20, 30, true, true, true},
        {"a grid far taller than a screen", 2000, 30, true, false, true},
        {"no grid", 0, 0, false, false, false},
    };
    const int16_t bar = GetScrollBarWidth();
    for (const Case& c : cases) {
        auto* window = new TGridviewSavePosWindow();
        window->InitView(nullptr, nullptr, VPoint{0, 0}, VPoint{300, 400}, kSizeFixed, kSizeFixed);
        window->fMaximumSize = VPoint{777, 888};
        if (c.withGrid) {
            auto* scroller = new TScroller();
            scroller->InitScroller(window, VPoint{10, 10}, VPoint{200, 300}, kSizeFixed, kSizeFixed, VPoint{0, 0},
                                   c.vBar, c.hBar);
            auto* grid = new TGridView();
            grid->InitGridView(scroller, VPoint{0, 0}, VPoint{0, 0}, kSizeVariable, kSizeVariable, c.rows, 3,
                               c.rowHeight, 150, 0, 0, false, false, true);
            grid->fIdentifier = 0x4C495354; // 'LIST'
            grid->Resize(450, c.rows * c.rowHeight, false);
        }
        const VPoint ideal = window->GetIdealSize();
        if (!c.withGrid) {
            EXPECT_EQ(ideal.h, 888) << c.what;
            EXPECT_EQ(ideal.v, 777) << c.what;
        } else {
            EXPECT_EQ(ideal.h, std::min(32000, 450 + 100 + (c.vBar ? bar : 0))) << c.what;
            EXPECT_EQ(ideal.v, std::min(32000, c.rows * c.rowHeight + 100 + (c.hBar ? bar : 0))) << c.what;
        }
        window->Free();
    }
}

TEST_F(ZentavoViewsOnScreen, ANoDrawAdornerLeavesItsPlaceEmpty)
{
    ASSERT_NE(OpenWindow(5910), nullptr);
    TView* pane = window_->FindSubView(0x444C4F47);
    ASSERT_NE(pane, nullptr);
    auto* plain = new TListAdorner();
    plain->InitListAdornerEx(pane, VPoint{20, 20}, VPoint{60, 120}, kSizeFixed, kSizeFixed);
    plain->SetInsets(ControlInsets{2, 2, 2, 2}, false);
    plain->AttachHIView();
    auto* none = new TNoDrawListAdorner();
    none->InitListAdornerEx(pane, VPoint{20, 180}, VPoint{60, 120}, kSizeFixed, kSizeFixed);
    none->SetInsets(ControlInsets{2, 2, 2, 2}, false);
    none->AttachHIView();
    window_->Open();
    const QImage grab = GrabToolkitWindow(window_);
    ASSERT_FALSE(grab.isNull());
    SaveToolkitArtefact(grab, "no-draw-adorner.png");
    // Pixels of the window's own background, then of each adorner's frame
    // band: the plain adorner draws its list frame, the other nothing.
    const double scale = static_cast<double>(grab.width()) / window_->fSize.h;
    const auto frameDiffers = [&](int32_t left) {
        const QRgb background = grab.pixel(static_cast<int>(5 * scale), static_cast<int>(100 * scale));
        int differing = 0;
        for (int32_t x = left; x < left + 120; ++x)
            for (int32_t y : {20, 21, 22})
                differing += grab.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale)) != background;
        return differing;
    };
    EXPECT_GT(frameDiffers(20), 50) << "the plain adorner draws its frame";
    EXPECT_EQ(frameDiffers(180), 0) << "the no-draw adorner draws nothing";
}

} // namespace zentavoviewstest
