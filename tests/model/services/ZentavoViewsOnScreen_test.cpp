// The small shared views in a window: a centred view stays centred when
// its window grows, a growing view follows its superview's moves on its
// variable axes only, and a title field names its window.
#include <string>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UWindow.h"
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

} // namespace zentavoviewstest
