// The application object on the platform's event loop: how failures inside
// its handler are answered, posted commands held back in nested handlers and
// modal loops, a command failing in DoIt, the windows it finds front to
// back, quitting through window objects, and a whole run of the loop.
#include <stdlib.h>

#include <string>
#include <thread>
#include <utility>
#include <functional>
#include <vector>

#include "ApplicationTestSupport.h"
#include "UApplication.h"
#include "UCommand.h"
#include "UFailure.h"
#include "UMenus.h"
#include "UView.h"
#include "ui/Alerts.h"
#include "ui/Views.h"

namespace UApplication_test {

namespace {

// Drives the application's event handler with a recording application and counting commands. Most
// tests call ApplicationEventHandler directly through SendMenuEvent; it reaches the overridden
// HandleMenuEvent, where a test can raise a failure or run a nested step, and queued commands are
// performed once the outermost handler has finished that work. Results are read from the recorded
// alerts, from the global counters gPerformed and gFreed, which SetUp zeroes, and from the
// framework's own globals for nesting and menus. The last tests use real windows and a real run of
// the loop.
struct Shown {
    int32_t error;
    int32_t message;
    friend bool operator==(const Shown&, const Shown&) = default;
};

// An application whose menu event raises a chosen failure and whose errors
// are recorded instead of shown.
class TRecordingApplication : public TApplication {
    MA_DECLARE_CLASS(TRecordingApplication)
public:
    ui::OSStatus HandleMenuEvent(ui::EventHandlerCallRef callRef, const ui::EventRef& event,
                                 int16_t& request) override {
        if (fRaise)
            Failure(fError, fMessage);
        // Each nested step runs once; it may set the next one.
        if (auto nested = std::exchange(fNested, nullptr))
            nested();
        return TApplication::HandleMenuEvent(callRef, event, request);
    }
    void ShowError(int32_t error, int32_t message) override { fShown.push_back({error, message}); }

    bool fRaise = false;
    int32_t fError = 0, fMessage = 0;
    // Emptied before it is called, so a step that sends another menu event does not start itself
    // again. The running step is held in a local variable, which lets it assign a new one here
    // without destroying itself.
    std::function<void()> fNested;
    std::vector<Shown> fShown;
};
MA_DEFINE_CLASS(TRecordingApplication, TApplication)

int gPerformed = 0;
// Both counters are globals because the command is already freed when the tests read them.
int gFreed = 0;

class TCountingCommand : public TCommand {
    MA_DECLARE_CLASS(TCountingCommand)
public:
    // Counts before failing, so a command that fails still shows up as performed once.
    void DoIt() override {
        ++gPerformed;
        if (fFail)
            Failure(-43, 0);
    }
    void Free() override {
        ++gFreed;
        TCommand::Free();
    }
    bool fFail = false;
};
MA_DEFINE_CLASS(TCountingCommand, TCommand)

TCountingCommand* NewCountingCommand(int16_t number, bool fail) {
    auto* command = new TCountingCommand();
    command->InitCommand(number, nullptr, nullptr, nullptr);
    // Not undoable and causing no change: the tests rely on such a command being freed after it
    // has run, with gFreed at 1.
    command->fCanUndo = false;
    command->fCausesChange = false;
    command->fFail = fail;
    return command;
}

class Application : public testing::Test {
protected:
    // Runs once per suite, and HandlerFailures inherits it as a suite of its own, so
    // StartWidgetsOffscreen must bear a second call in the same process.
    static void SetUpTestSuite() { StartWidgetsOffscreen(); }
    void SetUp() override {
        app_ = new TRecordingApplication();
        StartTestApplication(app_);
        gPerformed = gFreed = 0;
    }
    void TearDown() override { app_->Free(); }

    // Bypasses the event queue: the handler gets the application as its user data, and its answer
    // comes straight back as the status.
    ui::OSStatus SendMenuEvent() {
        auto event = ui::NewEvent(ui::kEventClassMenu, ui::kEventMenuEnableItems);
        return ApplicationEventHandler(nullptr, event, app_);
    }
    TRecordingApplication* app_ = nullptr;
};

struct FailureCase {
    const char* name;
    int32_t error;
    int32_t message;
    ui::OSStatus status;
    bool shown;
};

class HandlerFailures : public Application, public testing::WithParamInterface<FailureCase> {};

TEST_P(HandlerFailures, AnsweredAndShownAsTheFailureSays) {
    const FailureCase& c = GetParam();
    app_->fRaise = true;
    app_->fError = c.error;
    app_->fMessage = c.message;
    // Set beforehand, so that finding it false afterwards proves the failure path reset it.
    gMenusSetUp = true;
    EXPECT_EQ(SendMenuEvent(), c.status);
    if (c.shown) {
        EXPECT_EQ(app_->fShown, (std::vector<Shown>{{c.error, c.message}}));
    } else {
        EXPECT_TRUE(app_->fShown.empty());
    }
    // The nesting count must return to 0 even when a failure cuts the handler short, or later
    // commands would be held back as if still nested.
    EXPECT_EQ(gHandlerNesting, 0);
    EXPECT_FALSE(gMenusSetUp); // the menu bar is marked for an update after any failure
}

// The error decides first: -43 is shown and is itself the answer. With error 0 nothing is shown,
// and the message picks the answer: kCancelMessage gives -128, any other such as 5 gives 0. The
// names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Application, HandlerFailures,
    testing::Values(FailureCase{"CancelIsMinus128WithoutAlert", 0, kCancelMessage, -128, false},
                    FailureCase{"SilentFailureAnswersZero", 0, 5, 0, false},
                    FailureCase{"ErrorIsShownAndAnswered", -43, MakeMessageNumber(3, 200), -43, true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(Application, ACommandFailingInDoItIsFreedAndReportedWithItsNumber) {
    app_->PostCommand(NewCountingCommand(1234, true));
    // The command is performed within the same handler call as the menu event, so its error
    // becomes that call's answer.
    EXPECT_EQ(SendMenuEvent(), -43);
    EXPECT_EQ(gPerformed, 1);
    EXPECT_EQ(gFreed, 1);
    // A freed command must not remain as the last command, where a later undo would reach a dead
    // object.
    EXPECT_EQ(app_->GetLastCommand(), nullptr);
    // The command's menu text: list 0, item 1234.
    EXPECT_EQ(app_->fShown, (std::vector<Shown>{{-43, MakeMessageNumber(1234, 0)}}));
}

TEST_F(Application, PostedCommandsWaitWhileAHandlerIsNested) {
    app_->PostCommand(NewCountingCommand(7, false));
    // A handler that runs another one inside it: the inner one's idle work
    // performs nothing; the outer one's does.
    int performedInside = -1;
    app_->fNested = [&] {
        SendMenuEvent();
        performedInside = gPerformed;
    };
    SendMenuEvent();
    EXPECT_EQ(performedInside, 0);
    EXPECT_EQ(gPerformed, 1);
    EXPECT_EQ(gFreed, 1);
    EXPECT_EQ(gHandlerNesting, 0);
}

TEST_F(Application, IdleWorkInsideProcessNextEventOfANestedHandlerPerformsNothing) {
    app_->PostCommand(NewCountingCommand(8, false));
    // Starts at a count that cannot occur, so the test also fails if the innermost step never
    // runs.
    int performedInside = -1;
    int16_t depthInside = 0;
    // The first step runs in the outer handler, plants the second and sends an event; the second
    // then runs in the inner handler. By the time the pulled event arrives no step is left, so the
    // chain ends there.
    app_->fNested = [&] {
        app_->fNested = [&] {
            // A modal loop two handlers deep pulls the next event.
            ui::PostEventToTarget(ui::NewEvent(ui::kEventClassMenu, ui::kEventMenuEnableItems),
                                  ui::GetApplicationEventTarget());
            // The pulled event travels through the application's event target, unlike
            // SendMenuEvent, so the handler has to be installed there.
            app_->InstallEventHandler();
            app_->ProcessNextEvent(false);
            depthInside = gEventLoopDepth;
            performedInside = gPerformed;
        };
        SendMenuEvent();
    };
    SendMenuEvent();
    EXPECT_EQ(depthInside, 1); // restored after the pulled event
    EXPECT_EQ(performedInside, 0);
    EXPECT_EQ(gPerformed, 1); // after the outer handler returned
}

// A button's operation that shows progress lets events through one handler
// deep: a plain pull there runs what was queued (a window's close among it)
// inside the operation; the operation's own pull keeps it for afterwards.
TEST_F(Application, AnOperationsEventPullRunsNoQueuedCommandUntilItReturns) {
    struct Case {
        const char* what;
        bool duringOperation;
        int performedInside;
    };
    for (const Case& c : {Case{"a plain pull", false, 1}, Case{"the operation's pull", true, 0}}) {
        SCOPED_TRACE(c.what);
        // Both passes share one application, so the counters restart here and each pass queues its
        // own command.
        gPerformed = 0;
        gFreed = 0;
        app_->PostCommand(NewCountingCommand(11, false));
        int performedInside = -1;
        app_->fNested = [&] {
            app_->fNested = nullptr;
            ui::PostEventToTarget(ui::NewEvent(ui::kEventClassMenu, ui::kEventMenuEnableItems),
                                  ui::GetApplicationEventTarget());
            app_->InstallEventHandler();
            if (c.duringOperation)
                app_->ProcessEventsDuringOperation();
            else
                app_->ProcessNextEvent(false);
            performedInside = gPerformed;
        };
        SendMenuEvent();
        EXPECT_EQ(performedInside, c.performedInside);
        // A total of 1 in both passes: the plain pull has already performed the command and the
        // outer handler must not repeat it, while after the operation's pull the count goes from 0
        // to 1 on return.
        EXPECT_EQ(gPerformed, 1);
        EXPECT_EQ(gHandlerNesting, 0);
    }
}

TEST_F(Application, HandlerOnAnotherThreadDoesNothing) {
    app_->PostCommand(NewCountingCommand(9, false));
    ui::OSStatus status = -1;
    // Joined at once, so status and the counters are read only after the other thread has ended.
    std::thread([&] { status = SendMenuEvent(); }).join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(gPerformed, 0);
    // The command was left in the queue, not dropped: the same call on the test's own thread now
    // performs it.
    SendMenuEvent();
    EXPECT_EQ(gPerformed, 1);
}

TEST_F(Application, TheDeferredAlertIsPostedForTheApplication) {
    // Compared with the earlier count, since starting the application may have left events
    // pending.
    const int32_t before = ui::CountPendingEvents();
    app_->PostDeferredEvent(301);
    ASSERT_EQ(ui::CountPendingEvents(), before + 1);
    ui::EventRef event;
    ui::EventTargetRef target = nullptr;
    // Asserted rather than expected, because the event is dereferenced right after.
    ASSERT_EQ(ui::ReceiveNextEvent(0, event, &target), ui::noErr);
    EXPECT_EQ(event->Class(), kViewDeferredEventClass);
    EXPECT_EQ(event->Kind(), kDeferredAlertKind);
    int32_t alert = 0;
    EXPECT_EQ(event->Get(ui::kEventParamDirectObject, ui::typeSInt32, alert), ui::noErr);
    EXPECT_EQ(alert, 301);
    EXPECT_EQ(target, ui::GetApplicationEventTarget());
}

// A window object that closes by hiding its system window.
class TClosingWindow : public TView, public FrameworkWindow {
    MA_DECLARE_CLASS(TClosingWindow)
public:
    void Close() override {
        ++fCloses;
        // Only hides, so the window reference stays valid for the checks after Quit and for the
        // disposal at the end.
        ui::HideWindow(fWindow);
    }
    void ShowAfterResume() override {}
    void HideForSuspend() override {}
    void SyncSizeFromWindow(bool) override { ++fSyncs; }
    ui::HIViewRef GetHIView() override { return ui::GetContentView(fWindow); }
    ui::WindowRef fWindow = nullptr;
    int fCloses = 0, fSyncs = 0;
};
MA_DEFINE_CLASS(TClosingWindow, TView)

TEST_F(Application, WindowsFrontToBackAndQuitClosesEachOne) {
    TClosingWindow objects[2];
    for (TClosingWindow& object : objects) {
        ASSERT_EQ(ui::CreateNewWindow(6, 0, cg::Rect{{0, 0}, {50, 50}}, object.fWindow), ui::noErr);
        // The object has two bases, so it is converted to TView* before the window stores it as a
        // plain value; whoever reads it back must assume that same type.
        ui::SetWRefCon(object.fWindow, static_cast<TView*>(&object));
        ui::ShowWindow(object.fWindow);
    }
    // Gets no reference value, so no window object can be found for it.
    ui::WindowRef foreign = nullptr;
    ASSERT_EQ(ui::CreateNewWindow(4, 0, cg::Rect{{0, 0}, {50, 50}}, foreign), ui::noErr);
    ui::SetWindowKind(foreign, ui::kWindowKindDialog);
    ui::ShowWindow(foreign);
    // This window was created and shown first, so its place at the front must come from this call.
    app_->SelectWindow(&objects[0]);
    EXPECT_EQ(app_->GetActiveWindow(), &objects[0]);
    EXPECT_EQ(app_->GetFrontWindow(), &objects[0]);
    EXPECT_EQ(app_->GetWindowObject(foreign), nullptr);

    // The event names its window in the direct object, and the handler has to pass the check on to
    // that window's object.
    auto sizeCheck = ui::NewEvent(ui::kEventClassWindow, ui::kEventWindowContentSizeCheck);
    sizeCheck->Set(ui::kEventParamDirectObject, ui::typeWindowRef, objects[1].fWindow);
    EXPECT_EQ(ApplicationEventHandler(nullptr, sizeCheck, app_), 0);
    EXPECT_EQ(objects[1].fSyncs, 1);

    app_->Quit();
    EXPECT_EQ(objects[0].fCloses, 1);
    EXPECT_EQ(objects[1].fCloses, 1);
    EXPECT_FALSE(ui::IsWindowVisible(foreign)); // a window without object is hidden
    EXPECT_EQ(ui::FrontWindow(), nullptr);
    for (TClosingWindow& object : objects)
        ui::DisposeWindow(object.fWindow);
    ui::DisposeWindow(foreign);
}

// Calls Quit from inside the running loop, which is what lets Run return.
ui::OSStatus QuitOnEvent(ui::EventHandlerCallRef, const ui::EventRef&, void* app) {
    static_cast<TApplication*>(app)->Quit();
    return 0;
}

TEST_F(Application, RunPerformsQueuedCommandsAndEndsOnQuit) {
    app_->PostCommand(NewCountingCommand(10, false));
    constexpr ui::EventTypeSpec kQuitType[] = {{ui::FourCC("TEST"), 1}};
    ui::EventHandlerRef handler = nullptr;
    ASSERT_EQ(ui::InstallEventHandler(ui::GetApplicationEventTarget(), &QuitOnEvent, kQuitType, app_, &handler),
              ui::noErr);
    // Queued before Run starts, so the loop finds its way out without outside input.
    ui::PostEventToTarget(ui::NewEvent(ui::FourCC("TEST"), 1), nullptr);
    app_->Run();
    // The handler holds a pointer to the application, which TearDown frees, so it must not stay on
    // the shared target.
    ui::RemoveEventHandler(handler);
    EXPECT_TRUE(gApplicationRunning);
    EXPECT_EQ(gEventLoopDepth, 0);
    EXPECT_EQ(gPerformed, 1);
}

} // namespace

}  // namespace UApplication_test
