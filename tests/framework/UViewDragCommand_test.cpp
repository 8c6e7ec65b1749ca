// Dragging out of a view, with the window system's part played by the
// drag hooks: no drag without a move, the follow-up command only for a move
// inside the application without the option key, quiet ends on cancel and
// refusal.
#include <string>

#include "UFailure.h"
#include "UViewDragCommand.h"

namespace UViewDragCommand_test {

namespace {

// The tally is static because the commands counted here are freed soon after they run. It carries
// over between tests, so the fixture's SetUp sets it back to 0.
class TCountingCommand : public TCommand {
    MA_DECLARE_CLASS(TCountingCommand)
public:
    void DoIt() override { ++performed; }
    static inline int performed = 0;
};
MA_DEFINE_CLASS(TCountingCommand, TCommand)

// Drags its rows as text; moving them asks for a command that would remove
// them from the source.
class TRowDrag : public TViewDragCommand {
    MA_DECLARE_CLASS(TRowDrag)
public:
    void AddDragFlavors() override { ui::AddDragItemFlavor(fDrag, "text/plain", "Zeile 2\rZeile 3\r"); }
    // Ignores its argument and makes a new command on each call; whoever receives it must free it.
    TCommand* NewResultCommand(bool) override {
        auto* command = static_cast<TCountingCommand*>(NewObjectOfClass(&TCountingCommand::ClassRef()));
        command->InitCommand(0, nullptr, nullptr, nullptr);
        return command;
    }
};
MA_DEFINE_CLASS(TRowDrag, TViewDragCommand)

struct DropCase {
    const char* name;
    bool optionAtPress;
    ui::OSStatus status; // how the drag ends
    bool insideSender;
    bool optionAtDrop;
    bool receiverTakesOver;
    // Whether TrackMouse hands back a follow-up command. It stays false when the receiver took the
    // command over, although that one is performed too.
    bool resultPerformed;
};

// Serves both TEST_F and TEST_P, so SetUp and TearDown must not call GetParam, which is valid only
// in a parameterised test.
class ViewDrags : public testing::TestWithParam<DropCase> {
protected:
    void SetUp() override {
        view_ = static_cast<TView*>(NewObjectOfClass(&TView::ClassRef()));
        view_->InitView(nullptr, nullptr, VPoint{}, VPoint{40, 60}, kSizeFixed, kSizeFixed);
        TCountingCommand::performed = 0;
    }
    // The hooks outlive a test unless cleared, and the tracker lambdas capture locals by
    // reference; one left installed would refer to a dead stack frame.
    void TearDown() override {
        ui::SetDragTrackerForTesting(nullptr);
        ui::SetMouseMovedForTesting(nullptr);
        view_->Free();
    }
    TRowDrag* NewDrag(bool option) {
        EventInfo press;
        press.option = option;
        auto* drag = static_cast<TRowDrag*>(NewObjectOfClass(&TRowDrag::ClassRef()));
        drag->InitViewDragCommand(7, nullptr, press, nullptr, view_);
        return drag;
    }
    TView* view_ = nullptr;
};

TEST_F(ViewDrags, APressWithoutMovingMakesNoDrag) {
    int tracked = 0;
    ui::SetMouseMovedForTesting([](cg::Point) { return false; });
    ui::SetDragTrackerForTesting([&tracked](ui::Drag&) {
        ++tracked;
        return ui::noErr;
    });
    // Without a move, TrackMouse returns the drag command itself, and even a later DoIt must start
    // no drag and perform no follow-up.
    TRowDrag* drag = NewDrag(false);
    EXPECT_EQ(drag->TrackMouse(0, VPoint{5, 5}, VPoint{5, 5}, VPoint{5, 5}, true), drag);
    EXPECT_EQ(drag->TrackMouse(2, VPoint{5, 5}, VPoint{5, 5}, VPoint{5, 5}, true), drag);
    drag->DoIt();
    EXPECT_EQ(tracked, 0);
    EXPECT_EQ(drag->fDrag, nullptr);
    EXPECT_EQ(TCountingCommand::performed, 0);
    drag->Free();
}

TEST_P(ViewDrags, PerformTheFollowUpOnlyForAMoveInside) {
    const DropCase& c = GetParam();
    ui::SetMouseMovedForTesting([](cg::Point) { return true; });
    TRowDrag* drag = NewDrag(c.optionAtPress);
    std::string carried;
    bool hadImage = false;
    // Runs inside TrackMouse, reading what the drag offers and then filling in how it ended. The
    // flavor list is checked first because front() on an empty one is undefined; an empty list
    // then shows up as a mismatch in the carried text.
    ui::SetDragTrackerForTesting([&](ui::Drag& d) {
        if (!d.flavors.empty())
            carried = d.flavors.front().second;
        hadImage = d.image != nullptr;
        d.insideSender = c.insideSender;
        d.dropModifiers = c.optionAtDrop ? ui::optionKey : 0;
        d.dropMouse = cg::Point{30, 20};
        // Claims the follow-up while the drag is still being tracked. TrackMouse must then return
        // null, or the command would run twice and the count reach 2.
        if (c.receiverTakesOver) {
            // A receiver of ours performs the follow-up itself.
            TCommand* taken = drag->GetResultCommand(true, true);
            taken->DoIt();
            taken->Free();
        }
        return c.status;
    });
    TCommand* result = nullptr;
    // A start value that means nothing was thrown: every caught failure overwrites it, so even an
    // error of 0 would be noticed.
    int32_t error = 1;
    int32_t message = -1;
    try {
        result = drag->TrackMouse(0, VPoint{5, 5}, VPoint{5, 5}, VPoint{5, 5}, true);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        error = failure.error;
        message = failure.message;
    }
    // Cancelling and refusing end quietly, without a failure to report.
    EXPECT_EQ(error, 1) << "failure " << error << " message " << message;
    EXPECT_EQ(carried, "Zeile 2\rZeile 3\r");
    EXPECT_TRUE(hadImage);
    // The result is an object separate from the drag, so each is freed on its own.
    if (result) {
        EXPECT_NE(result, drag);
        result->DoIt();
        result->Free();
    }
    // The conditional applies to the whole "or": for ReceiverTookItOver, false || true gives 1,
    // while the next check still expects a null result.
    EXPECT_EQ(TCountingCommand::performed, c.resultPerformed || c.receiverTakesOver ? 1 : 0);
    EXPECT_EQ(result != nullptr, c.resultPerformed);
    EXPECT_EQ(drag->fDrag, nullptr);
    drag->Free();
}

// Cancelled and Refused differ from MovedInside only in status, so the status alone must suppress
// the follow-up. The names become part of the test names, so they may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewDrags,
    testing::Values(DropCase{"MovedInside", false, ui::noErr, true, false, false, true},
                    DropCase{"OptionAtThePressCopies", true, ui::noErr, true, false, false, false},
                    DropCase{"OptionAtTheDropCopies", false, ui::noErr, true, true, false, false},
                    DropCase{"DroppedElsewhere", false, ui::noErr, false, false, false, false},
                    DropCase{"ReceiverTookItOver", false, ui::noErr, true, false, true, false},
                    DropCase{"Cancelled", false, ui::userCanceledErr, true, false, false, false},
                    DropCase{"Refused", false, -1857, true, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace UViewDragCommand_test
