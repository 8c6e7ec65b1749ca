// View resources compiled from the fixtures: an empty resource, a window
// with nested views, help numbers and an offset include, an unregistered
// class name and view type, and the stream helpers.
#include <string>

#include "ApplicationTestSupport.h"
#include "UFailure.h"
#include "UGridView.h"
#include "UMacApp.h"
#include "UScroller.h"
#include "UTEView.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "ui/Views.h"

namespace UViewResources_test {

namespace {

int gViewsCreated = 0;

class TCountingWindow : public TWindow {
    MA_DECLARE_CLASS(TCountingWindow)
public:
    void ViewsCreated(int16_t viewId) override {
        gViewsCreated = viewId;
        TWindow::ViewsCreated(viewId);
    }
};
MA_DEFINE_CLASS(TCountingWindow, TWindow)

class ViewResources : public testing::Test {
protected:
    static void SetUpTestSuite() {
        StartWidgetsOffscreen();
        RegisterFrameworkClasses();
        RegisterClassName(TCountingWindow::ClassRef());
        RegisterViewType("TCountingWindow", ui::FourCC("wind"));
    }
    static void TearDownTestSuite() { RegisterViewType("TWindow", ui::FourCC("wind")); }
    void SetUp() override {
        app_ = new TApplication();
        StartTestApplication(app_);
        gExtraAlertText.clear();
        gViewsCreated = 0;
    }
    void TearDown() override {
        app_->Free();
        EXPECT_EQ(CountFrameworkWindows(), 0);
    }

    static int32_t FailureOf(int16_t id) {
        try {
            if (TWindow* window = NewWindowFromViewResource(id, nullptr))
                window->Free();
        } catch (...) {
            return CaughtFailure(std::current_exception()).error;
        }
        return 0;
    }

    TApplication* app_ = nullptr;
};

TEST_F(ViewResources, NoRecordsGiveNil) { EXPECT_EQ(NewWindowFromViewResource(1100, nullptr), nullptr); }

TEST_F(ViewResources, AWindowWithItsViewsHelpNumbersAndAnOffsetInclude) {
    TWindow* window = NewWindowFromViewResource(1101, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(dynamic_cast<TCountingWindow*>(window));
    EXPECT_EQ(gViewsCreated, 1101);
    std::string title;
    window->GetTitle(title);
    EXPECT_EQ(title, "Konto Name");
    EXPECT_EQ(window->fSize.h, 300);
    EXPECT_TRUE(window->fClosable);
    EXPECT_TRUE(window->fResizable);

    TView* field = window->FindSubView(ui::FourCC("feld"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->fSuperView, window); // four blanks after the window: into the window
    EXPECT_EQ(field->fHelpList, 1000);
    EXPECT_EQ(field->fHelpItem, 5);
    EXPECT_EQ(window->GetTargetView(), field); // the window's tag names it
    EXPECT_EQ(ui::HIViewGetSuperview(field->GetHIView()), window->GetHIView());

    TView* child = window->FindSubView(ui::FourCC("kind"));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->fSuperView, field);
    EXPECT_EQ(child->fHelpList, 5);
    EXPECT_EQ(child->fHelpItem, 100);
    TView* neighbour = window->FindSubView(ui::FourCC("nebn"));
    ASSERT_NE(neighbour, nullptr);
    EXPECT_EQ(neighbour->fSuperView, field); // the same identifier twice
    EXPECT_EQ(neighbour->fHelpList, -1);
    // Named after a view of another branch than the one made last.
    TView* deep = window->FindSubView(ui::FourCC("enkl"));
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->fSuperView, child);

    // The include's top-level view moves by (10, 20); its child stays.
    TView* included = window->FindSubView(ui::FourCC("inka"));
    ASSERT_NE(included, nullptr);
    EXPECT_EQ(included->fSuperView, window);
    EXPECT_EQ(included->fLocation.v, 130);
    EXPECT_EQ(included->fLocation.h, 25);
    TView* nested = window->FindSubView(ui::FourCC("inkb"));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->fLocation.v, 1);
    EXPECT_EQ(nested->fLocation.h, 2);
    window->Free();
}

// The scroller, grid and text-style parts that rescomp writes, read back
// by the classes they belong to.
TEST_F(ViewResources, AScrollerAroundATextListFromTheirRecordParts) {
    InitUGridView();
    TWindow* window = NewWindowFromViewResource(1105, nullptr);
    ASSERT_NE(window, nullptr);
    auto* scroller = dynamic_cast<TScroller*>(window->FindSubView(ui::FourCC("roll")));
    ASSERT_NE(scroller, nullptr);
    EXPECT_TRUE(scroller->fBarWanted[0] && scroller->fBarWanted[1]);
    EXPECT_TRUE(scroller->fFrameIncludesBar[0] && scroller->fFrameIncludesBar[1]);
    EXPECT_EQ(scroller->fScrollUnit[0], 17);
    EXPECT_EQ(scroller->fScrollUnit[1], 8);
    EXPECT_TRUE(scroller->fConstrain[0]);
    EXPECT_FALSE(scroller->fConstrain[1]);
    EXPECT_EQ(scroller->fExtraRect, (VRect{1, 2, 3, 4}));
    auto* list = dynamic_cast<TTextListView*>(window->FindSubView(ui::FourCC("list")));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->fRowCount, 40);
    EXPECT_EQ(list->fColumnCount, 1);
    EXPECT_TRUE(list->fSingleSelection);
    EXPECT_EQ(list->fRowGap, 4); // an odd gap is stored even
    ASSERT_GT(list->fLineHeight, 0);
    EXPECT_EQ(list->GetRowHeight(40), list->fLineHeight + 4);
    // The one column took the view's width and follows it as the scroller
    // makes room for its bar.
    EXPECT_GT(list->fSize.h, 0);
    EXPECT_EQ(list->GetColumnWidth(1), list->fSize.h);
    EXPECT_EQ(list->fTextStyle.size, 12);
    EXPECT_EQ(list->fTextStyle.color.blue, 65535);
    // The list is the scroller's content: taller than it, narrower.
    EXPECT_TRUE(list->fScrollContent);
    EXPECT_TRUE(scroller->IsScrollBarVisible(0));
    EXPECT_FALSE(scroller->IsScrollBarVisible(1));
    EXPECT_GT(scroller->fScrollLimit.v, 0);
    EXPECT_EQ(scroller->fScrollLimit.h, 0);
    window->Free();
}

// The text-view part that rescomp writes, read back by the text view.
TEST_F(ViewResources, ATextViewFromItsRecordPart) {
    InitUTEView();
    TWindow* window = NewWindowFromViewResource(1106, nullptr);
    ASSERT_NE(window, nullptr);
    auto* text = dynamic_cast<TTEView*>(window->FindSubView(ui::FourCC("text")));
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->fFixedWidth);
    EXPECT_TRUE(text->fAutoWrap);
    EXPECT_TRUE(text->fEditable);
    EXPECT_FALSE(text->fFlagD);
    EXPECT_EQ(text->fValueA, 7);
    EXPECT_EQ(text->fMaximumLength, 40);
    EXPECT_EQ(text->fMargins[0], 1);
    EXPECT_EQ(text->fMargins[3], 4);
    EXPECT_EQ(text->fJustification, -1);
    EXPECT_EQ(text->fTextStyle.face, 1);
    EXPECT_EQ(text->fTextStyle.size, 14);
    EXPECT_EQ(text->fTextStyle.color.red, 65535);
    // The defaults of a view made from a record.
    EXPECT_TRUE(text->fFiltering);
    EXPECT_FALSE(text->fPassword);
    EXPECT_EQ(text->fAllowedControls, kDefaultAllowedControls);
    EXPECT_EQ(text->fValueE, 96);
    ASSERT_NE(text->fHIView, nullptr);
    text->SetTextString(std::string(50, 'z'));
    EXPECT_EQ(text->CharCount(), 40);
    window->Free();
}

TEST_F(ViewResources, UnknownClassNamesTypesAndResourcesFailAndFreeWhatWasMade) {
    EXPECT_EQ(FailureOf(1103), kUnregisteredClassError);
    EXPECT_EQ(gExtraAlertText, "TUnbekannteAnsicht");
    EXPECT_EQ(CountFrameworkWindows(), 0);
    EXPECT_EQ(FailureOf(1104), -108);
    EXPECT_EQ(CountFrameworkWindows(), 0);
    EXPECT_EQ(FailureOf(1199), -192);
}

TEST(ViewStream, AdvanceRoundsUpToEvenAndSkipChecksTheText) {
    int32_t position = 0;
    AdvanceStreamPtr(position, 3);
    EXPECT_EQ(position, 4);
    AdvanceStreamPtr(position, 2);
    EXPECT_EQ(position, 6);
    const uint8_t data[] = {0, 0, 3, 'a', 'b', 'c', 0xFF, 5, 'x'};
    position = 0;
    SkipFieldsAndString(data, 7, position, 2); // 2 + 1 + 3 = 6
    EXPECT_EQ(position, 6);
    position = 7;
    try {
        SkipFieldsAndString(data, 9, position, 0); // says 5, holds 1
        ADD_FAILURE() << "no failure";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -192);
    }
}

} // namespace

}  // namespace UViewResources_test
