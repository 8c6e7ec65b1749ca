// Windows read from their records: class, background and attributes by
// definition id, the variable part of titles, the user's moves told apart
// from ours, closing through the close command and the close event (the
// target passed on to the application), activation when the active window
// hides, size limits, zoom and filling the screen.
#include <string>
#include <vector>

#include "ApplicationTestSupport.h"
#include "UApplication.h"
#include "UCommand.h"
#include "UMacApp.h"
#include "UWindow.h"
#include "WindowRecords.h"
#include "ui/Theme.h"
#include "ui/Views.h"

namespace UWindow_test {

namespace {

// Bits of the first flag byte of a window part; PutWindow writes the byte unchanged, so the values
// have to match what the window reader tests for.
constexpr uint8_t kClosable = 0x80, kResizable = 0x40, kModal = 0x20, kFreeOnClose = 0x08;

// Builds a window the way a resource would: the record is put together in memory, InitFromResource
// reads it, and AttachHIView then gives it its view on the system side. VPoint takes the vertical
// value first, so the defaults mean top 60, left 40, 150 high and 200 wide.
TWindow* NewWindow(int32_t definitionId, uint8_t flagsA, const std::string& title, VPoint location = VPoint{60, 40},
                   VPoint size = VPoint{150, 200}, uint8_t flagsB = 0) {
    ViewRecordBytes record;
    record.PutView("wind", location, size);
    record.PutWindow(definitionId, flagsA, flagsB, title);
    auto* window = new TWindow();
    int32_t position = 0;
    window->InitFromResource(nullptr, nullptr, record.bytes.data(), static_cast<int32_t>(record.bytes.size()),
                             position);
    // The reader has to consume the record to its last byte, the title's padding byte included; a
    // field read at the wrong width shows here even when the values look right.
    EXPECT_EQ(position, static_cast<int32_t>(record.bytes.size()));
    window->AttachHIView();
    return window;
}

std::string TitleOf(TWindow* window) {
    std::string title;
    window->GetTitle(title);
    return title;
}

class Windows : public PlainApplicationTest {
protected:
    // Frees the windows a test left behind before the base class takes the application down. The
    // lookup reads w->fWindow, so a window that is already freed must not be in the list any more:
    // tests that free one erase it themselves.
    void TearDown() override {
        for (TWindow* w : windows_)
            if (FindFrameworkWindow(w->fWindow) == w)
                w->Free();
        PlainApplicationTest::TearDown();
        EXPECT_EQ(CountFrameworkWindows(), 0);
    }
    TWindow* Make(int32_t definitionId, uint8_t flagsA, const std::string& title = "Fenster",
                  VPoint location = VPoint{60, 40}, VPoint size = VPoint{150, 200}, uint8_t flagsB = 0) {
        TWindow* window = NewWindow(definitionId, flagsA, title, location, size, flagsB);
        windows_.push_back(window);
        return window;
    }

    // Windows built by Make that may still exist when the test ends.
    std::vector<TWindow*> windows_;
};

// One row of the table: what goes into the record, and the system window class, brush and
// attributes expected from it.
struct ClassCase {
    const char* name;
    int32_t definitionId;
    uint8_t flags;
    int16_t windowClass;
    int16_t brush;
    uint32_t attributes; // besides the three every window gets
    // True for ids with 4096 added: the size in the record is then also the smallest size, instead
    // of 120 by 120.
    bool minimumIsInitialSize;
};

class WindowClasses : public Windows, public testing::WithParamInterface<ClassCase> {};

TEST_P(WindowClasses, DefinitionIdGivesClassBrushAndAttributes) {
    const ClassCase& c = GetParam();
    TWindow* window = Make(c.definitionId, c.flags);
    const uint32_t always =
        ui::kWindowStandardHandlerAttribute | ui::kWindowCompositingAttribute | ui::kWindowFrameworkScaledAttribute;
    EXPECT_EQ(ui::GetWindowClass(window->fWindow), c.windowClass);
    EXPECT_EQ(ui::GetWindowAttributes(window->fWindow), c.attributes | always);
    // Class and attributes were read from the system window above; the brush is asked of the
    // window's own mapping, with the definition id it stored.
    int16_t windowClass = 0, brush = 0;
    uint32_t attributes = 0;
    window->GetClassAndAttributes(window->fDefinitionId, windowClass, brush, attributes);
    EXPECT_EQ(brush, c.brush);
    EXPECT_EQ(window->fCanZoom, (c.attributes & ui::kWindowFullZoomAttribute) != 0);
    // The added 4096 is a flag and not part of the stored id: 5121 is kept as 1025.
    EXPECT_EQ(window->fDefinitionId, c.definitionId % 4096);
    const VPoint minimum = c.minimumIsInitialSize ? VPoint{150, 200} : VPoint{120, 120};
    EXPECT_EQ(window->fMinimumSize.v, minimum.v);
    EXPECT_EQ(window->fMinimumSize.h, minimum.h);
    EXPECT_EQ(window->fMaximumSize.v, 32000);
    EXPECT_EQ(IsModalSystemWindow(window->fWindow), (c.flags & kModal) != 0);
}

constexpr uint32_t kResizing = ui::kWindowResizableAttribute | ui::kWindowLiveResizeAttribute;
// Flags and class act separately. The alert is closable yet gets no close box, the movable modal
// row lacks the modal flag and so must not be modal, and a document without flags still has its
// collapse box.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowClasses,
    testing::Values(ClassCase{"Alert", 1044, kClosable | kModal, 1, 3, 0, false},
                    ClassCase{"MovableModalResizable", 5, kResizable, 4, 5, kResizing, false},
                    ClassCase{"FloatingClosableResizable", 1073, kClosable | kResizable, 5, 7,
                              ui::kWindowCollapseBoxAttribute | ui::kWindowCloseBoxAttribute | kResizing |
                                  ui::kWindowFullZoomAttribute,
                              false},
                    ClassCase{"DocumentWithInitialSizeAsMinimum", 1025 + 4096, kClosable | kResizable, 6, 1,
                              ui::kWindowCloseBoxAttribute | kResizing | ui::kWindowCollapseBoxAttribute |
                                  ui::kWindowFullZoomAttribute,
                              true},
                    ClassCase{"DocumentFixedSize", 1025, 0, 6, 1, ui::kWindowCollapseBoxAttribute, false}),
    [](const testing::TestParamInfo<ClassCase>& info) { return std::string(info.param.name); });

TEST_F(Windows, VariableTitlePartIsReplacedAndTitlesWithoutMarkersStay) {
    TWindow* window = Make(1025, kClosable, "Konto <<<Name>>>");
    EXPECT_EQ(TitleOf(window), "Konto Name");
    // Counted from one: "Konto " has six characters, so the variable part starts at the seventh.
    // The fixed length is what remains without "Name", 10 - 4 = 6.
    EXPECT_EQ(window->fTitleVariableStart, 7);
    EXPECT_EQ(window->fTitleFixedLength, 6);
    window->SetTitleVariablePart("Spar");
    EXPECT_EQ(TitleOf(window), "Konto Spar");

    TWindow* plain = Make(1025, kClosable, "Umsätze");
    plain->SetTitleVariablePart("Spar");
    // Zero means the title has no variable part, and setting one then changes nothing.
    EXPECT_EQ(plain->fTitleVariableStart, 0);
    EXPECT_EQ(TitleOf(plain), "Umsätze");
}

TEST_F(Windows, OnlyTheUsersBoundsChangesMoveOrResizeTheView) {
    TWindow* window = Make(1025, kClosable | kResizable);
    window->Open();
    ASSERT_TRUE(window->IsShown());
    // A change made by the program on the system window must not flow back into the view, which
    // keeps the place and size from its record. cg::Rect holds x, y, width and height, the reverse
    // of VPoint's order.
    ASSERT_EQ(ui::SetWindowContentBounds(window->fWindow, cg::Rect{{100, 90}, {300, 250}}), ui::noErr);
    EXPECT_EQ(window->fLocation.h, 40);
    EXPECT_EQ(window->fLocation.v, 60);
    EXPECT_EQ(window->fSize.h, 200);

    // The same kind of change, marked as the user's, is taken over by the view in all four values.
    ui::SynthesizeUserBoundsChange(window->fWindow, cg::Rect{{110, 95}, {320, 260}});
    EXPECT_EQ(window->fLocation.h, 110);
    EXPECT_EQ(window->fLocation.v, 95);
    EXPECT_EQ(window->fSize.h, 320);
    EXPECT_EQ(window->fSize.v, 260);

    // And ours through the view move the system window.
    window->MoveTo(50, 70, false);
    window->Resize(210, 160, false);
    const cg::Rect content = ui::GetWindowContentBounds(window->fWindow);
    EXPECT_EQ(content.origin.x, 50);
    EXPECT_EQ(content.origin.y, 70);
    EXPECT_EQ(content.size.width, 210);
    EXPECT_EQ(content.size.height, 160);
}

TEST_F(Windows, HidingTheActiveWindowActivatesTheNext) {
    TWindow* back = Make(1025, kClosable, "Hinten");
    TWindow* front = Make(1025, kClosable, "Vorne");
    back->Open();
    front->Open();
    EXPECT_TRUE(front->fActive);
    EXPECT_FALSE(back->fActive);
    // Opening a window also makes it the target, so the one opened last holds it.
    EXPECT_EQ(gTarget, front);
    // Hiding has to pass on three things together: the framework's active flag, the system's
    // active window and the target.
    front->Show(false, false);
    EXPECT_FALSE(front->fActive);
    EXPECT_TRUE(back->fActive);
    EXPECT_TRUE(ui::IsWindowActive(back->fWindow));
    EXPECT_EQ(gTarget, back);
}

TEST_F(Windows, CloseCommandNeedsAClosableWindowAndClosingFreesWhenAsked) {
    TWindow* fixed = Make(1025, 0);
    // Without the closable flag the command is declined with the shared gNoChangesCommand object,
    // not with a null pointer.
    EXPECT_EQ(fixed->DoMenuCommand(kCloseCommand), gNoChangesCommand);

    TWindow* window = Make(1025, kClosable | kFreeOnClose);
    window->Open();
    TCommand* close = window->DoMenuCommand(kCloseCommand);
    ASSERT_NE(close, gNoChangesCommand);
    ASSERT_TRUE(dynamic_cast<TCloseWindowCommand*>(close));
    // Both windows of this test are counted here, so closing one takes the count from 2 to 1.
    const int32_t before = CountFrameworkWindows();
    // DoIt frees the window, while the command outlives it and is freed by the caller. From here
    // on the window pointer must not be followed.
    close->DoIt();
    close->Free();
    EXPECT_EQ(CountFrameworkWindows(), before - 1); // freed on close
    // Only the pointer's value is compared. Left in the list, it would be read again by TearDown.
    std::erase(windows_, window);

    // The close event of a window that stays: hidden, not freed.
    TWindow* stays = Make(1025, kClosable);
    stays->Open();
    auto event = ui::NewEvent(ui::kEventClassWindow, ui::kEventWindowClose);
    // Kept apart so that the event and the lookup after it use the same system window.
    ui::WindowRef system = stays->fWindow;
    event->Set(ui::kEventParamDirectObject, ui::typeWindowRef, system);
    ui::SendEventToEventTarget(event, ui::GetWindowEventTarget(system));
    EXPECT_FALSE(stays->IsShown());
    EXPECT_EQ(FindFrameworkWindow(system), stays);
}

// Whichever of its views is the target when a user closes the window with
// its close command, the target ends on the application and not on one of
// the views the close freed: the next window is built through the target.
TEST_F(Windows, ClosingTheWindowHandsItsTargetToTheApplication) {
    // Each depth moves the target one level further from the window, so the handover is checked
    // for views freed along with their parents too.
    const struct {
        const char* name;
        int depth; // 0: the window itself, 1: a view in it, 2: a view in that
    } cases[] = {{"the window", 0}, {"a view in the window", 1}, {"a view in a view", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TWindow* window = Make(1025, kClosable | kFreeOnClose);
        TView* target = window;
        for (int level = 0; level < c.depth; ++level) {
            auto* view = new TView();
            // The view goes into the current target, which builds a chain: at depth 2 the second
            // view lies in the first, and the first in the window.
            view->InitView(nullptr, target, VPoint{0, 0}, VPoint{100, 100}, kSizeFixed, kSizeFixed);
            view->AttachHIView();
            target = view;
        }
        window->Open();
        // Has to come after Open, which would make the window itself the target again.
        app_->SetTarget(target);
        ASSERT_EQ(gTarget, target);
        TCommand* close = window->DoMenuCommand(kCloseCommand);
        ASSERT_TRUE(dynamic_cast<TCloseWindowCommand*>(close));
        close->DoIt();
        close->Free();
        std::erase(windows_, window);
        // Checked right after the close, before the next round builds a window.
        EXPECT_EQ(gTarget, app_);
    }
}

TEST_F(Windows, SizeLimitEventsAnswerTheLimits) {
    // With 4096 added the minimum is the initial size, 150 high and 200 wide; two different
    // numbers show swapped axes.
    TWindow* window = Make(1025 + 4096, kClosable | kResizable);
    for (const auto& [kind, expected] : {std::pair{ui::kEventWindowGetMinimumSize, ui::QDPoint16{150, 200}},
                                         std::pair{ui::kEventWindowGetMaximumSize, ui::QDPoint16{32000, 32000}}}) {
        auto event = ui::NewEvent(ui::kEventClassWindow, kind);
        EXPECT_EQ(ui::SendEventToEventTarget(event, ui::GetWindowEventTarget(window->fWindow)), ui::noErr);
        ui::QDPoint16 dims;
        // The answer comes back as a parameter of the event that was sent, so it is read from
        // there.
        ASSERT_EQ(event->Get(ui::kEventParamDimensions, ui::typeQDPoint, dims), ui::noErr);
        EXPECT_EQ(dims.v, expected.v);
        EXPECT_EQ(dims.h, expected.h);
    }
}

TEST_F(Windows, ZoomTogglesBetweenTheScreenLimitedIdealSizeAndTheUsersState) {
    TWindow* window = Make(1025, kClosable | kResizable);
    window->Open();
    const cg::Rect area = ui::GetAvailableWindowPositioningBounds();
    // The first zoom fills the available area; the second goes back to the 200 by 150 the window
    // had before.
    window->DoZoom(0);
    EXPECT_EQ(window->fSize.h, static_cast<int32_t>(area.size.width));
    EXPECT_EQ(window->fSize.v, static_cast<int32_t>(area.size.height));
    window->DoZoom(0);
    EXPECT_EQ(window->fSize.h, 200);
    EXPECT_EQ(window->fSize.v, 150);
}

TEST_F(Windows, FillScreenTakesTheHeightBelowTheWindowsTop) {
    // Left and top differ, so a mix-up shows.
    TWindow* window = Make(1025, kClosable | kResizable, "Voll", VPoint{100, 30}, VPoint{150, 200}, 0x80);
    window->Open();
    const cg::Rect area = ui::GetAvailableWindowPositioningBounds();
    // The window keeps its corner and loses that offset from the area: with 1000 by 700 available,
    // left 30 and top 100 give 970 by 600.
    EXPECT_EQ(window->fSize.h, static_cast<int32_t>(area.size.width) - 30);
    EXPECT_EQ(window->fSize.v, static_cast<int32_t>(area.size.height) - 100);
}

TEST_F(Windows, ACutWindowPartFailsAndLeavesNoWindow) {
    ViewRecordBytes record;
    record.PutView("wind", VPoint{0, 0}, VPoint{100, 100});
    // Writes only the definition id. Flags, type code and title are absent, and the byte count
    // passed on ends here, so the reader runs out in the middle of the window part.
    record.Put(1025, 2); // the rest of the window part is missing
    auto* window = new TWindow();
    int32_t position = 0;
    try {
        window->InitFromResource(nullptr, nullptr, record.bytes.data(), static_cast<int32_t>(record.bytes.size()),
                                 position);
        // Reached only when InitFromResource returns normally, which would mean the cut went
        // unnoticed.
        ADD_FAILURE() << "no failure";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -192);
    }
    // The window was not built through Make, so TearDown does not free it; the failed read itself
    // must leave none registered.
    EXPECT_EQ(CountFrameworkWindows(), 0);
}

} // namespace

}  // namespace UWindow_test
