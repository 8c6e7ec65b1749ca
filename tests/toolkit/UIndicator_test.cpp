// The progress window: the bar moves at most once per update interval and
// always at the ends, the tick difference survives the counter's wrap, a
// window without a message text takes messages silently, one without its
// dialog or bar is refused with -108, and a click on the cancel button made
// while an operation steps through its loop arrives through the one event
// each visible update dispatches.
#include "UIndicator.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <vector>

#include "ToolkitViewTestSupport.h"
#include "UButtons.h"
#include "UDialog.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "ui/Controls.h"

namespace {

// A handler whose window comes from a fixture resource.
class TFixtureIndicator : public TIndicatorEvtHandler {
public:
    // Zero leaves the window to the base class; any other number opens that view resource instead,
    // and it has to be set before InitIndicator runs.
    int16_t resourceId = 0;
    TWindow* OpenProgressWindow(bool withCancel) override {
        return resourceId ? NewWindowFromViewResource(resourceId, nullptr)
                          : TIndicatorEvtHandler::OpenProgressWindow(withCancel);
    }
};

// Each test works on one handler held in handler_, which TearDown frees. A test that frees it
// earlier must also clear the pointer, or it would be freed twice.
class ProgressWindow : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUIndicator();
    }
    void TearDown() override {
        if (handler_)
            handler_->Free();
        handler_ = nullptr;
        ToolkitViewTest::TearDown();
    }
    // Does not free an earlier handler, so a loop that calls it repeatedly has to free and clear
    // handler_ at the end of each pass. The 5 is the update interval in ticks.
    TFixtureIndicator* Make(bool withCancel, int16_t resourceId = 0) {
        handler_ = new TFixtureIndicator();
        handler_->resourceId = resourceId;
        handler_->InitIndicator(app_, withCancel, 5);
        return handler_;
    }

    TFixtureIndicator* handler_ = nullptr;
};

TEST_F(ProgressWindow, StepsWithinOneIntervalMoveTheBarOnlyAtTheEnd) {
    const struct {
        const char* what;
        int advanceAtStep; // the clock moves on by 5 ticks before this step (0: never)
        std::vector<int32_t> shown;
    } cases[] = {
        {"a hundred steps within 5 ticks", 0, {100}},
        {"the interval passes at step 40", 40, {40, 100}},
        {"the interval passes at the last step", 100, {100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting the clock anew leaves the jump at advanceAtStep as the only time that passes in
        // a case.
        now_ = 1000;
        TIndicatorEvtHandler* progress = Make(true);
        ASSERT_NE(progress->fIndicator, nullptr);
        progress->SetMessage("Buchungen werden gel\x9Ascht", false);
        progress->SetMaximum(100, false);
        progress->ShowProgressWindow();
        std::vector<int32_t> shown;
        int32_t last = progress->fIndicator->Get32BitValue();
        for (int step = 1; step <= 100; ++step) {
            // In the second case the clock goes from 1000 to 1005 just before step 40, so that
            // step shows 40. Steps 41 to 99 fall into the next interval and leave the bar alone;
            // step 100 shows because it is the end.
            if (step == c.advanceAtStep)
                now_ += 5;
            progress->StepForward(true);
            const int32_t value = progress->fIndicator->Get32BitValue();
            if (value != last)
                shown.push_back(value);
            last = value;
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(progress->GetValue(), 100);
        handler_->Free();
        handler_ = nullptr;
    }
}

TEST_F(ProgressWindow, GoingBackShowsTheMinimumAtOnceAndClamps) {
    TIndicatorEvtHandler* progress = Make(false);
    progress->SetRange(10, 0, 10, false);
    EXPECT_EQ(progress->fIndicator->Get32BitValue(), 10);
    progress->ShowProgressWindow();
    // The handler goes from 10 to 7, but no tick has passed since the window was shown and 7 is
    // neither end of the range, so the bar stays at 10.
    progress->GoBack(3, true);
    EXPECT_EQ(progress->GetValue(), 7);
    EXPECT_EQ(progress->fIndicator->Get32BitValue(), 10) << "inside the range and not due";
    // 7 - 50 would be -43; the value stops at the minimum 0 and, being an end, is shown without
    // waiting for the interval.
    progress->GoBack(50, true);
    EXPECT_EQ(progress->GetValue(), 0);
    EXPECT_EQ(progress->fIndicator->Get32BitValue(), 0);
    progress->Advance(50, true);
    EXPECT_EQ(progress->GetValue(), 10);
}

TEST_F(ProgressWindow, UpdatesFallDueAcrossTheWrapOfTheTickCounter) {
    const struct {
        // The difference counts modulo 2^32: from 0xFFFFFFFE to 3 is 5 ticks, which meets the
        // interval given by Make, while 2 is only 4 ticks on.
        uint32_t last, now;
        bool due;
    } cases[] = {
        {0xFFFFFFFEu, 3, true},  // 5 ticks across the wrap
        {0xFFFFFFFEu, 2, false}, // 4 ticks across the wrap
        {0xFFFFFFFFu, 0xFFFFFFFFu, false},
        {100, 105, true},
        {100, 104, false},
    };
    TIndicatorEvtHandler* progress = Make(false);
    for (const auto& c : cases) {
        progress->fLastUpdate = c.last;
        now_ = c.now;
        EXPECT_EQ(progress->UpdateDue(), c.due) << c.last << " to " << c.now;
    }
}

TEST_F(ProgressWindow, TheBarStepsWithinItsRange) {
    TIndicatorEvtHandler* progress = Make(false);
    TIndicator* bar = progress->fIndicator;
    bar->Set32BitValues(8, 0, 10, false);
    bar->Increment(0, false);
    EXPECT_EQ(bar->Get32BitValue(), 8);
    // A negative step is ignored as the zero step is; it does not turn into a decrement.
    bar->Increment(-3, false);
    EXPECT_EQ(bar->Get32BitValue(), 8);
    bar->Increment(5, false);
    EXPECT_EQ(bar->Get32BitValue(), 10);
    bar->StepForward(false);
    EXPECT_EQ(bar->Get32BitValue(), 10);
    bar->Decrement(4, false);
    EXPECT_EQ(bar->Get32BitValue(), 6);
    bar->Decrement(100, false);
    EXPECT_EQ(bar->Get32BitValue(), 0);
    // INT32_MAX - 1 + INT32_MAX does not fit in 32 bits; a sum that wrapped would be -3 and miss
    // the maximum expected here.
    bar->Set32BitValues(INT32_MAX - 1, 0, INT32_MAX, false);
    bar->Increment(INT32_MAX, false);
    EXPECT_EQ(bar->Get32BitValue(), INT32_MAX);

    // The size changes at heights 16, 12 and 10; the list takes the values on both sides of each
    // change.
    const struct {
        int32_t height;
        int16_t size;
    } sizes[] = {{20, ui::kControlSizeLarge}, {16, ui::kControlSizeLarge}, {15, ui::kControlSizeNormal},
                 {12, ui::kControlSizeNormal}, {11, ui::kControlSizeSmall}, {10, ui::kControlSizeSmall},
                 {9, ui::kControlSizeMini}};
    for (const auto& s : sizes)
        EXPECT_EQ(bar->ControlSizeForHeight(s.height), s.size) << s.height;

    bar->SetIndeterminate(true);
    uint8_t flag = 0;
    EXPECT_EQ(bar->GetData(ui::kControlEntireControl, ui::kControlProgressBarIndeterminateTag, 1, &flag), 1);
    EXPECT_EQ(flag, 1);
}

TEST_F(ProgressWindow, AWindowWithoutMessageTextTakesMessagesSilently) {
    // No result is compared after the calls: the test holds as long as none of them throws,
    // including the one with an empty message.
    TIndicatorEvtHandler* progress = Make(false, 5640);
    ASSERT_NE(progress->fIndicator, nullptr);
    progress->SetMessage("Import l\x8Auft", true);
    progress->SetMessage("", false);
    progress->SetValue(3, true);
}

TEST_F(ProgressWindow, AWindowWithoutDialogOrBarIsRefused) {
    for (int16_t id : {int16_t{5641}, int16_t{5642}}) {
        // Make is not used because InitIndicator throws here; the handler stays local and is freed
        // in the loop, while handler_ remains null for TearDown.
        auto* progress = new TFixtureIndicator();
        progress->resourceId = id;
        EXPECT_EQ(FailureRaisedBy([&] { progress->InitIndicator(app_, false, 5); }), -108) << id;
        EXPECT_EQ(progress->fDialog, nullptr);
        progress->Free();
    }
}

TEST_F(ProgressWindow, ACancelClickedDuringTheLoopIsSeen) {
    TIndicatorEvtHandler* progress = Make(true);
    progress->SetMaximum(1000, false);
    progress->ShowProgressWindow();
    auto* cancel = dynamic_cast<TButton*>(progress->fDialog->FindSubView(ui::FourCC("CNCL")));
    ASSERT_NE(cancel, nullptr);
    auto* widget = static_cast<QWidget*>(ui::ControlWidget(cancel->fControl));
    ASSERT_NE(widget, nullptr);
    int cancelledAt = 0;
    for (int step = 1; step <= 1000 && cancelledAt == 0; ++step) {
        // Five ticks a step make every step due, so each StepForward is a visible update that can
        // dispatch an event.
        now_ += 5;
        if (step == 10) {
            // The click waits in the window system's queue like the user's.
            const QPointF centre(widget->width() / 2.0, widget->height() / 2.0);
            const QPointF global = widget->mapToGlobal(centre);
            // Qt takes ownership of a posted event and deletes it after delivery, so neither event
            // is deleted here. Both are queued before step 10 moves the bar.
            QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, centre, global,
                                                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, centre, global,
                                                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        }
        if (step <= 10)
            EXPECT_FALSE(progress->IsCancelled()) << step;
        progress->StepForward(true);
        if (progress->IsCancelled())
            cancelledAt = step;
    }
    EXPECT_GE(cancelledAt, 10);
    // Press and release are two events; at one per update they are taken at steps 10 and 11, and
    // 12 allows for one other event ahead of them.
    EXPECT_LE(cancelledAt, 12) << "the click arrives with the next visible update";
    progress->CloseProgressWindow();
    EXPECT_EQ(progress->fDialog, nullptr) << "the window is freed by closing";
    EXPECT_EQ(progress->fIndicator, nullptr);
}

} // namespace
