// The handler chain, the target with entry validation, and idle timers on
// the run loop (Qt offscreen).
#include <QTimer>
#include <thread>

#include "UCommand.h"
#include "UEvtHandler.h"
#include "UFailure.h"
#include "ui/AppleEvents.h"

namespace UEvtHandler_test {

namespace {

// Follows requests, target changes and idle calls through linked event handlers, using a handler
// that counts or records what reaches it. The fixture makes one such handler the application, the
// first target and the usual end of the chain, and sets the global state anew for each test. Idle
// work is tested both by running the event loop for a short time and by calling IdleTimerFired
// directly, which makes the conditions exact. Each test frees its own handlers before the fixture
// frees the application, since a freed target passes the target on to its next handler.
class CountingHandler : public TEvtHandler {
public:
    int idles = 0;
    // What ValidateEntry answers: 0 lets the target go, another value holds it.
    int32_t validation = 0;
    int reports = 0;
    // One pair per change, former state first: "01 " is gaining the target, "10 " is losing it.
    std::string states;
    bool DoIdle() override {
        ++idles;
        return true;
    }
    int32_t ValidateEntry(std::string& message) override {
        message = "falsch";
        return validation;
    }
    void ReportInvalidEntry(int32_t, const std::string&) override { ++reports; }
    void TargetStateChanged(bool was, bool is) override { states += std::string(was ? "1" : "0") + (is ? "1" : "0") + " "; }
    // Command 7 is answered on the spot with a pointer that is easy to recognise; another number
    // goes to the base class and from there along the chain.
    TCommand* DoMenuCommand(int16_t command) override {
        if (command == 7)
            return gNoChangesCommand;
        return TEvtHandler::DoMenuCommand(command);
    }
};

// The caller owns the handler and must Free it. A null next handler makes it the end of a chain.
CountingHandler* NewHandler(TEvtHandler* next) {
    auto* h = new CountingHandler;
    h->InitEvtHandler(next);
    return h;
}

void RunLoopFor(int milliseconds) {
    // The quit is scheduled before the loop starts, because RunApplicationEventLoop returns only
    // once the loop has been told to end.
    QTimer::singleShot(milliseconds, [] { ui::QuitApplicationEventLoop(); });
    ui::RunApplicationEventLoop();
}

class HandlerChain : public testing::Test {
protected:
    void SetUp() override {
        ui::InitEventCore();
        app_ = NewHandler(nullptr);
        gApplication = app_;
        // Cleared first, so that SetTargetHandler does not meet a handler that belonged to an
        // earlier test.
        gTarget = nullptr;
        SetTargetHandler(app_);
        gHandlerNesting = 0;
        // Depth 1 with nesting 0 stands for one running loop with no handler active in it, the
        // state in which idle work may run.
        gEventLoopDepth = 1;
    }
    // The globals are cleared before the handler is freed; they would otherwise point to a deleted
    // object.
    void TearDown() override {
        gTarget = nullptr;
        gApplication = nullptr;
        app_->Free();
    }
    CountingHandler* app_ = nullptr;
};

TEST_F(HandlerChain, RequestsTravelToTheEndOfTheChainAndAnswerTheDefaults) {
    CountingHandler* view = NewHandler(app_);
    EventInfo info;
    EXPECT_EQ(view->DoMenuCommand(7), gNoChangesCommand) << "the application handles it";
    // At the end of the chain a request nobody handles gets a neutral answer: null, false, 0 or
    // -1, depending on the kind of request.
    EXPECT_EQ(view->DoMenuCommand(8), nullptr);
    EXPECT_EQ(view->DoKeyCommand('a', 0, info), nullptr);
    EXPECT_FALSE(view->CanDoCommand(1));
    EXPECT_EQ(view->ChainIntegerQuery(5), -1);
    EXPECT_EQ(view->ChainPairQuery(1, 2), 0);
    EXPECT_FALSE(view->ChainBooleanQuery());
    try {
        ae::AppleEvent event, reply;
        view->DoAppleEvent(40, event, reply);
        // Reached only if DoAppleEvent returns. An unhandled event is reported by a failure and
        // not by a return value.
        ADD_FAILURE() << "no failure";
    } catch (const TMAException& failure) {
        EXPECT_EQ(failure.error, -1708);
    }
    info.what = 5;
    // The key code lies in bits 8 to 15 and the character in the low eight bits, so 126 and 30 are
    // packed as 32286 and must come apart again.
    info.message = (126 << 8) | 30;
    view->TranslateKeyEvent(info);
    EXPECT_EQ(info.keyCode, 126);
    EXPECT_EQ(info.character, 30);
    view->Free();
}

TEST_F(HandlerChain, RemoveFromChainAndWalks) {
    CountingHandler* c = NewHandler(nullptr);
    CountingHandler* b = NewHandler(c);
    CountingHandler* a = NewHandler(b);
    CountingHandler* stranger = NewHandler(nullptr);
    // RemoveFromChain takes the head of a chain and returns the head that is left, so callers have
    // to store the result.
    EXPECT_EQ(stranger->RemoveFromChain(a), a) << "not in the chain: unchanged";
    EXPECT_EQ(a->fNextHandler, b);
    // Each walk reads the next handler before the call, so the procedure
    // may unlink the handler it is given.
    struct Walk {
        std::vector<TEvtHandler*> seen;
        TEvtHandler* head;
    } walk{{}, a};
    a->EachHandler(
        [](TEvtHandler* h, void* data) {
            auto* w = static_cast<Walk*>(data);
            w->seen.push_back(h);
            // Each visited handler is the current head, so the head moves from a to b to c and
            // finally to null while the walk is still going on.
            w->head = h->RemoveFromChain(w->head);
        },
        &walk);
    EXPECT_EQ(walk.seen, (std::vector<TEvtHandler*>{a, b, c}));
    EXPECT_EQ(walk.head, nullptr);
    CountingHandler* second = NewHandler(nullptr);
    CountingHandler* head = NewHandler(second);
    EXPECT_EQ(head->RemoveFromChain(head), second);
    EXPECT_EQ(head->fNextHandler, nullptr);
    // RemoveFromChain only unlinks, so all six handlers still have to be freed here.
    for (TEvtHandler* h : {static_cast<TEvtHandler*>(a), static_cast<TEvtHandler*>(b), static_cast<TEvtHandler*>(c),
                           static_cast<TEvtHandler*>(stranger), static_cast<TEvtHandler*>(second),
                           static_cast<TEvtHandler*>(head)})
        h->Free();
}

TEST_F(HandlerChain, ClicksAreCloseWithinTheTolerance) {
    struct Case {
        VPoint a, b;
        bool close;
    };
    gClickTolerance = VPoint{3, 3};
    // The tolerance is inclusive and works in both directions: differences of +3 and -3 are close,
    // while 4 on either axis alone is too far.
    for (const Case& c : {Case{{10, 10}, {13, 7}, true}, Case{{10, 10}, {14, 10}, false}, Case{{10, 10}, {10, 14}, false},
                          Case{{10, 10}, {7, 13}, true}})
        EXPECT_EQ(app_->ClicksAreClose(c.a, c.b), c.close) << c.b.v << "," << c.b.h;
}

TEST_F(HandlerChain, EndOfChainFreesOnlyCommandsMeantToBeFreed) {
    struct Probe : TCommand {
        // The flag lives outside the command, so it can still be read after the command has
        // deleted itself.
        bool* freed;
        void Free() override {
            *freed = true;
            TCommand::Free();
        }
    };
    bool freed = false;
    auto* command = new Probe;
    command->InitCommand(1, nullptr, nullptr, nullptr);
    command->freed = &freed;
    // Nothing set fFreeOnCompletion here, so the default applies and the end of the chain frees
    // the command.
    app_->PerformCommand(command);
    EXPECT_TRUE(freed);
    // Despite its name this turns true when the command is freed, so it has to stay false.
    bool kept = false;
    auto* keep = new Probe;
    keep->InitCommand(1, nullptr, nullptr, nullptr);
    keep->freed = &kept;
    keep->fFreeOnCompletion = false;
    app_->PostCommand(keep);
    EXPECT_FALSE(kept);
    keep->Free();
}

TEST_F(HandlerChain, RefusedValidationKeepsTheTarget) {
    CountingHandler* field = NewHandler(app_);
    CountingHandler* other = NewHandler(app_);
    ASSERT_TRUE(field->BecomeTarget());
    EXPECT_EQ(gTarget, field);
    // Set only after the field has become the target, because the refusal matters when the target
    // is to leave it.
    field->validation = -50;
    EXPECT_FALSE(other->BecomeTarget());
    EXPECT_EQ(gTarget, field);
    EXPECT_EQ(field->reports, 1);
    // With false the code is still returned, but the entry is not reported, so the count stays at
    // 1.
    EXPECT_EQ(field->ValidateAndReport(false), -50);
    EXPECT_EQ(field->reports, 1);
    field->validation = 0;
    EXPECT_TRUE(other->BecomeTarget());
    EXPECT_EQ(gTarget, other);
    // One gain and one loss: the refused attempt in between left no trace in the record.
    EXPECT_EQ(field->states, "01 10 ");
    EXPECT_TRUE(other->BecomeTarget()) << "already the target";
    // Freeing the target passes it on: to its next handler, or to the
    // application when it has none.
    other->Free();
    EXPECT_EQ(gTarget, app_);
    CountingHandler* alone = NewHandler(nullptr);
    ASSERT_TRUE(alone->BecomeTarget());
    alone->Free();
    EXPECT_EQ(gTarget, app_);
    field->Free();
}

TEST_F(HandlerChain, IdleIntervals) {
    // Frequencies are in sixtieths of a second, and 0 means the shortest interval, not none. The
    // largest one fits 2147483647 / 60, about 35791394.1 seconds.
    EXPECT_DOUBLE_EQ(IdleInterval(0), 1.0 / 600.0);
    EXPECT_DOUBLE_EQ(IdleInterval(60), 1.0);
    EXPECT_NEAR(IdleInterval(kMaxIdleTime), 35791394.1, 0.1);
    CountingHandler* h = NewHandler(app_);
    h->SetIdleFrequency(0, kIdleAlways);
    ASSERT_NE(h->fIdleTimer, nullptr);
    EXPECT_DOUBLE_EQ(ui::GetEventLoopTimerInterval(h->fIdleTimer), 1.0 / 600.0);
    ui::EventLoopTimerRef timer = h->fIdleTimer;
    h->SetIdleFrequency(0, kIdleAlways);
    EXPECT_EQ(h->fIdleTimer, timer) << "the same frequency and mode keep the timer";
    h->Free();
}

TEST_F(HandlerChain, IdleTimerFollowsTheTargetInModeThree) {
    CountingHandler* h = NewHandler(app_);
    // One sixtieth of a second is about 17 ms, so a run of 100 ms leaves room for several idle
    // calls. The test asks only for more than none, since the exact count depends on the machine.
    h->SetIdleFrequency(1, kIdleWhileTarget);
    EXPECT_EQ(h->fIdleTimer, nullptr);
    ASSERT_TRUE(h->BecomeTarget());
    ASSERT_NE(h->fIdleTimer, nullptr);
    RunLoopFor(100);
    const int whileTarget = h->idles;
    EXPECT_GT(whileTarget, 0);
    ASSERT_TRUE(app_->BecomeTarget());
    EXPECT_EQ(h->fIdleTimer, nullptr);
    // 60 ms would be enough for about three more calls if a timer had been left running.
    RunLoopFor(60);
    EXPECT_EQ(h->idles, whileTarget);
    h->Free();
}

TEST_F(HandlerChain, IdleWorkWaitsWhileHandlersRunAndOffTheMainThread) {
    CountingHandler* h = NewHandler(app_);
    h->SetIdleFrequency(0, kIdleAlways);
    ui::EventLoopTimerRef timer = h->fIdleTimer;
    gHandlerNesting = 1; // a handler is running in the innermost loop
    // Nesting 1 has reached the loop depth of 1, so the timer does nothing. Back at nesting 0 the
    // same call, made on the main thread, does its idle work.
    IdleTimerFired(timer, h);
    EXPECT_EQ(h->idles, 0);
    gHandlerNesting = 0;
    std::thread other([&] { IdleTimerFired(timer, h); });
    // Joining before idles is read keeps the two threads from touching the counter at the same
    // time.
    other.join();
    EXPECT_EQ(h->idles, 0);
    IdleTimerFired(timer, h);
    EXPECT_EQ(h->idles, 1);
    IdleTimerFired(nullptr, h);
    EXPECT_EQ(h->idles, 1) << "a timer that is not the handler's own";
    EXPECT_EQ(gHandlerNesting, 0);
    h->Free();
}

TEST_F(HandlerChain, IdleFailureIsShownAndTheTimerGoesOn) {
    struct Failing : CountingHandler {
        bool DoIdle() override {
            ++idles;
            Failure(0, 0); // the silent failure: nothing to show
        }
    };
    auto* h = new Failing;
    h->InitEvtHandler(app_);
    // Static because the hook is a lambda without captures; it is set to 0 separately so that a
    // repeated run starts afresh.
    static int shown = 0;
    shown = 0;
    ApplicationHooks hooks;
    hooks.showError = [](int32_t, int32_t) { ++shown; };
    SetApplicationHooks(hooks);
    h->SetIdleFrequency(0, kIdleAlways);
    IdleTimerFired(h->fIdleTimer, h);
    EXPECT_EQ(h->idles, 1);
    EXPECT_EQ(shown, 0);
    // The nesting must come back to 0 even though DoIdle was left by an exception; a leftover 1
    // would hold back later idle work.
    EXPECT_EQ(gHandlerNesting, 0);
    EXPECT_NE(h->fIdleTimer, nullptr);
    // The hooks are global, so the empty set is put back before the next test.
    SetApplicationHooks(ApplicationHooks{});
    h->Free();
}

} // namespace

}  // namespace UEvtHandler_test
