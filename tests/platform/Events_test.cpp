// The event core on Qt (offscreen): handler order and call-next, the parent
// chain, posting to targets that go away, receiving with a time-out, nested
// loops with timers, and the Mac key codes of Qt keys.
#include <stdlib.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <Qt>
#include <string>
#include <thread>

#include "ui/Events.h"

namespace {

using namespace ui;

// The tests in this fixture share one process-wide event queue, so a test that leaves events
// behind would disturb the later ones that count or receive them.
class EventCore : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Has to come before InitEventCore, because Qt picks its platform plugin when the
        // application object is created. The last argument replaces a value already set in the
        // environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        InitEventCore();
    }
};

constexpr FourCharCode kTestClass = FourCC("TEST");
// Handlers registered with this list match kind 1 of the test class; the tests use other kinds,
// such as 2, 3 and 7, where no handler may run.
constexpr EventTypeSpec kTestKind1[] = {{kTestClass, 1}};

struct Recorder {
    std::string calls;
};

// Letter, answer and call-next are template arguments, so each instantiation is a plain function
// that fits EventHandlerProc, and userData is left free to carry the Recorder.
template <char Name, OSStatus Answer, bool CallNext>
OSStatus RecordingHandler(EventHandlerCallRef next, const EventRef& event, void* userData) {
    static_cast<Recorder*>(userData)->calls += Name;
    // The letter is already written here, so whatever the remaining handlers append lands between
    // it and the "<" mark. The digit after the mark tells whether the rest handled the event (0)
    // or not (x).
    if (CallNext) {
        const OSStatus status = CallNextEventHandler(next, event);
        static_cast<Recorder*>(userData)->calls += std::string("<") + (status == noErr ? "0" : "x");
    }
    return Answer;
}

TEST_F(EventCore, NewestHandlerFirstUnhandledGoesToOlderThenParent) {
    struct Case {
        const char* name;
        EventHandlerProc older, newer, parent;
        const char* expected;
        OSStatus status;
    };
    // In the call-next case b writes its letter and calls on; a declines, p handles, and b appends
    // "<0", giving "bap<0". b then answers eventNotHandledErr itself, and that becomes the result
    // of the send although p returned noErr. A second "ap" at the end would mean that the rest ran
    // twice.
    const Case cases[] = {
        {"newest handles", RecordingHandler<'a', noErr, false>, RecordingHandler<'b', noErr, false>,
         RecordingHandler<'p', noErr, false>, "b", noErr},
        {"newest passes on", RecordingHandler<'a', noErr, false>, RecordingHandler<'b', eventNotHandledErr, false>,
         RecordingHandler<'p', noErr, false>, "ba", noErr},
        {"both pass to the parent", RecordingHandler<'a', eventNotHandledErr, false>,
         RecordingHandler<'b', eventNotHandledErr, false>, RecordingHandler<'p', noErr, false>, "bap", noErr},
        {"call-next runs the rest once", RecordingHandler<'a', eventNotHandledErr, false>,
         RecordingHandler<'b', eventNotHandledErr, true>, RecordingHandler<'p', noErr, false>, "bap<0", eventNotHandledErr},
        {"nobody handles", RecordingHandler<'a', eventNotHandledErr, false>,
         RecordingHandler<'b', eventNotHandledErr, false>, RecordingHandler<'p', eventNotHandledErr, false>, "bap",
         eventNotHandledErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        EventTargetRef parent = NewEventTarget(nullptr);
        EventTargetRef child = NewEventTarget(parent);
        ASSERT_EQ(InstallEventHandler(parent, c.parent, kTestKind1, &rec, nullptr), noErr);
        // Installation order is what makes a handler older or newer, so these two installs must
        // not be swapped.
        ASSERT_EQ(InstallEventHandler(child, c.older, kTestKind1, &rec, nullptr), noErr);
        ASSERT_EQ(InstallEventHandler(child, c.newer, kTestKind1, &rec, nullptr), noErr);
        EXPECT_EQ(SendEventToEventTarget(NewEvent(kTestClass, 1), child), c.status);
        EXPECT_EQ(rec.calls, c.expected);
        // Another kind meets no handler.
        rec.calls.clear();
        EXPECT_EQ(SendEventToEventTarget(NewEvent(kTestClass, 2), child), eventNotHandledErr);
        EXPECT_EQ(rec.calls, "");
        // The child was created with a pointer to the parent, so it goes first.
        DisposeEventTarget(child);
        DisposeEventTarget(parent);
    }
}

TEST_F(EventCore, RemovedHandlerIsNotCalled) {
    Recorder rec;
    EventTargetRef target = NewEventTarget(nullptr);
    EventHandlerRef newer = nullptr;
    InstallEventHandler(target, RecordingHandler<'a', noErr, false>, kTestKind1, &rec, nullptr);
    InstallEventHandler(target, RecordingHandler<'b', noErr, false>, kTestKind1, &rec, &newer);
    EXPECT_EQ(RemoveEventHandler(newer), noErr);
    // Removing the same reference again is reported as an error, so the core must still recognise
    // it as no longer installed.
    EXPECT_EQ(RemoveEventHandler(newer), paramErr);
    SendEventToEventTarget(NewEvent(kTestClass, 1), target);
    // Had b still been installed, it would have run first and answered noErr, and the log would
    // read "b".
    EXPECT_EQ(rec.calls, "a");
    DisposeEventTarget(target);
}

TEST_F(EventCore, ParametersAreTyped) {
    EventRef event = NewEvent(kTestClass, 1);
    event->Set(kEventParamKeyCode, typeUInt32, uint32_t{122});
    uint32_t code = 0;
    EXPECT_EQ(event->Get(kEventParamKeyCode, typeUInt32, code), noErr);
    EXPECT_EQ(code, 122u);
    // A parameter that exists under another type gives paramErr, while one that was not set at all
    // gives eventParameterNotFoundErr; callers can tell the two apart.
    EXPECT_EQ(event->Get(kEventParamKeyCode, typeChar, code), paramErr);
    EXPECT_EQ(event->Get(kEventParamKeyModifiers, typeUInt32, code), eventParameterNotFoundErr);
}

TEST_F(EventCore, PostedEventsReachLiveTargetsOnlyAndReceiveTimesOut) {
    Recorder rec;
    EventTargetRef kept = NewEventTarget(nullptr);
    EventTargetRef gone = NewEventTarget(nullptr);
    InstallEventHandler(kept, RecordingHandler<'k', noErr, false>, kTestKind1, &rec, nullptr);
    InstallEventHandler(gone, RecordingHandler<'g', noErr, false>, kTestKind1, &rec, nullptr);
    ASSERT_EQ(PostEventToTarget(NewEvent(kTestClass, 1), gone), noErr);
    ASSERT_EQ(PostEventToTarget(NewEvent(kTestClass, 1), kept), noErr);
    // The event for this target is still queued at this point. The loop below must drop it and go
    // on to the one posted after it.
    DisposeEventTarget(gone);
    // RunApplicationEventLoop returns when told to quit, so the quit is scheduled beforehand; the
    // 50 ms leave time for the posted events to be sent.
    QTimer::singleShot(50, [] { QuitApplicationEventLoop(); });
    RunApplicationEventLoop();
    EXPECT_EQ(rec.calls, "k");

    // One event object is found in the queue and taken back out of it.
    EventRef once = NewEvent(kTestClass, 1);
    EXPECT_FALSE(IsEventInQueue(once));
    ASSERT_EQ(PostEventToTarget(once, kept), noErr);
    EXPECT_TRUE(IsEventInQueue(once));
    // The queue is searched by object identity, not by class and kind.
    EXPECT_FALSE(IsEventInQueue(NewEvent(kTestClass, 1))) << "an equal event is another one";
    EXPECT_TRUE(RemoveEventFromQueue(once));
    EXPECT_FALSE(RemoveEventFromQueue(once));
    EXPECT_EQ(CountPendingEvents(), 0);
    QTimer::singleShot(50, [] { QuitApplicationEventLoop(); });
    RunApplicationEventLoop();
    EXPECT_EQ(rec.calls, "k") << "a removed event is not sent";

    // Receiving takes the event out of the queue without sending it.
    PostEventToTarget(NewEvent(kTestClass, 1), kept);
    EXPECT_EQ(CountPendingEvents(), 1);
    EventRef received;
    EventTargetRef to = nullptr;
    // The time-out is in seconds. The event is already waiting, so the call has no need to use up
    // the second.
    EXPECT_EQ(ReceiveNextEvent(1.0, received, &to), noErr);
    ASSERT_TRUE(received);
    EXPECT_EQ(to, kept);
    EXPECT_EQ(rec.calls, "k");
    // On a time-out the reference is cleared; it still held the previous event before this call.
    EXPECT_EQ(ReceiveNextEvent(0.05, received), eventLoopTimedOutErr);
    EXPECT_FALSE(received);

    // An event posted while waiting ends the wait.
    QTimer::singleShot(20, [kept] { PostEventToTarget(NewEvent(kTestClass, 7), kept); });
    // The 30 seconds are only an upper limit: the wait must keep Qt timers running, so that the
    // post after 20 ms can happen and end it. No handler exists for kind 7, and receiving needs
    // none.
    EXPECT_EQ(ReceiveNextEvent(30.0, received), noErr);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->Kind(), 7u);
    DisposeEventTarget(kept);
}

// Receiving without waiting still lets the window system's pending events
// run once, so a busy loop that asks this way keeps its windows alive.
TEST_F(EventCore, ReceivingWithoutWaitingRunsPendingWindowSystemEvents) {
    struct Counter : QObject {
        int seen = 0;
        bool event(QEvent* e) override {
            if (e->type() != QEvent::User)
                return QObject::event(e);
            ++seen;
            return true;
        }
    } counter;
    // Qt takes ownership of a posted event and deletes it after delivery, so it must come from the
    // heap.
    QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
    EventRef received;
    EXPECT_EQ(ReceiveNextEvent(0, received), eventLoopTimedOutErr);
    EXPECT_FALSE(received);
    EXPECT_EQ(counter.seen, 1);

    // A queued event of ours is handed out first, without running the rest.
    EventTargetRef target = NewEventTarget(nullptr);
    PostEventToTarget(NewEvent(kTestClass, 3), target);
    QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
    EXPECT_EQ(ReceiveNextEvent(0, received), noErr);
    ASSERT_TRUE(received);
    // Still 1: the second Qt event stays pending until the next call finds our queue empty.
    EXPECT_EQ(counter.seen, 1);
    EXPECT_EQ(ReceiveNextEvent(0, received), eventLoopTimedOutErr);
    EXPECT_EQ(counter.seen, 2);
    DisposeEventTarget(target);
}

struct TimerLog {
    int fired = 0;
    int depthSeen = 0;
    EventLoopTimerRef timer = nullptr;
};

TEST_F(EventCore, TimerFiresInNestedLoopAndStopsWhenRemoved) {
    TimerLog log;
    ASSERT_EQ(InstallEventLoopTimer(0.01, 0.01,
                                    [](EventLoopTimerRef timer, void* data) {
                                        auto* l = static_cast<TimerLog*>(data);
                                        // Keeps the deepest nesting seen, since the timer might
                                        // also fire while just the outer loop is running.
                                        l->depthSeen = std::max(l->depthSeen, EventLoopDepth());
                                        // The timer removes itself from inside its own callback.
                                        // At 10 ms intervals the 200 ms nested loop has room for
                                        // about 20 firings, so a final count of 3 shows that the
                                        // removal worked.
                                        if (++l->fired == 3)
                                            RemoveEventLoopTimer(timer);
                                    },
                                    &log, &log.timer),
              noErr);
    // The outer loop runs a nested one; the timer fires inside it.
    QTimer::singleShot(0, [] {
        // This quit ends the inner loop alone; the outer one needs its own quit after the nested
        // call has returned.
        QTimer::singleShot(200, [] { QuitApplicationEventLoop(); });
        RunApplicationEventLoop();
        QuitApplicationEventLoop();
    });
    RunApplicationEventLoop();
    EXPECT_EQ(log.fired, 3);
    EXPECT_EQ(log.depthSeen, 2);
    EXPECT_EQ(EventLoopDepth(), 0);
}

TEST_F(EventCore, OtherThreadsAreRefused) {
    // The starting values are the opposite of what is expected, so the checks fail if the thread
    // does not set them.
    OSStatus install = noErr, post = noErr;
    bool main = true;
    EventLoopTimerRef timer = nullptr;
    std::thread other([&] {
        main = IsMainThread();
        install = InstallEventLoopTimer(0, 1, [](EventLoopTimerRef, void*) {}, nullptr, &timer);
        // A null target is accepted on the main thread, as the flush test shows, so the refusal
        // here comes from the calling thread.
        post = PostEventToTarget(NewEvent(kTestClass, 1), nullptr);
    });
    // Joining before the checks makes the thread's writes visible and keeps the captured locals
    // alive long enough.
    other.join();
    EXPECT_FALSE(main);
    EXPECT_EQ(install, paramErr);
    EXPECT_EQ(post, paramErr);
    EXPECT_TRUE(IsMainThread());
}

struct KeyCase {
    // Becomes part of the test name, so it must be unique and hold letters and digits only.
    const char* name;
    int qtKey;
    uint32_t qtModifiers;
    const char16_t* text;
    uint32_t keyCode;
    uint8_t charCode;
    uint32_t modifiers;
};

class KeyTranslation : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTranslation, GivesMacKeyCodeCharacterAndModifiers) {
    const KeyCase& c = GetParam();
    KeyInfo info;
    ASSERT_TRUE(TranslateQtKey(c.qtKey, c.qtModifiers, c.text, info));
    EXPECT_EQ(info.keyCode, c.keyCode);
    EXPECT_EQ(info.charCode, c.charCode);
    // Holds for the Command case too: the text is the control character 0x11, yet both fields give
    // 'q'.
    EXPECT_EQ(info.charWithoutCommand, c.charCode);
    EXPECT_EQ(info.modifiers, c.modifiers);
}

// Some values are shared, so neither field identifies a key alone: F1 to F4 all give character 16,
// Clear and Escape both give 27, and the umlaut has key code 0 like the letter A. Its character
// 0x8A is the Mac Roman code. Qt's Control maps to cmdKey and Meta to controlKey, while the keypad
// flag of Enter is dropped.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTranslation,
    testing::Values(KeyCase{"F1", Qt::Key_F1, 0, u"", 122, 16, 0}, KeyCase{"F2", Qt::Key_F2, 0, u"", 120, 16, 0},
                    KeyCase{"F3", Qt::Key_F3, 0, u"", 99, 16, 0}, KeyCase{"F4", Qt::Key_F4, 0, u"", 118, 16, 0},
                    KeyCase{"Clear", Qt::Key_Clear, 0, u"", 71, 27, 0},
                    KeyCase{"Enter", Qt::Key_Enter, Qt::KeypadModifier, u"\r", 76, 3, 0},
                    KeyCase{"Return", Qt::Key_Return, 0, u"\r", 36, 13, 0},
                    KeyCase{"Escape", Qt::Key_Escape, 0, u"\x1b", 53, 27, 0},
                    KeyCase{"Left", Qt::Key_Left, 0, u"", 123, 28, 0}, KeyCase{"Right", Qt::Key_Right, 0, u"", 124, 29, 0},
                    KeyCase{"Up", Qt::Key_Up, 0, u"", 126, 30, 0}, KeyCase{"Down", Qt::Key_Down, 0, u"", 125, 31, 0},
                    KeyCase{"LetterA", Qt::Key_A, 0, u"a", 0, 'a', 0},
                    KeyCase{"ShiftV", Qt::Key_V, Qt::ShiftModifier, u"V", 9, 'V', shiftKey},
                    // Command (Ctrl) gives a control character as text; the character stays the letter.
                    KeyCase{"CommandQ", Qt::Key_Q, Qt::ControlModifier, u"\x11", 12, 'q', cmdKey},
                    KeyCase{"OptionControl8", Qt::Key_8, uint32_t(Qt::AltModifier) | uint32_t(Qt::MetaModifier), u"8", 28, '8',
                            optionKey | controlKey},
                    KeyCase{"Umlaut", Qt::Key_Adiaeresis, 0, u"\u00e4", 0, 0x8A, 0}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(KeyEvents, RepeatKindAndUnmappedKeys) {
    EventRef repeat = MakeKeyEvent(Qt::Key_Down, 0, u"", true);
    ASSERT_TRUE(repeat);
    EXPECT_EQ(repeat->Kind(), kEventRawKeyRepeat);
    uint32_t code = 0;
    EXPECT_EQ(repeat->Get(kEventParamKeyCode, typeUInt32, code), noErr);
    EXPECT_EQ(code, 125u);
    // A key with no mapping yields a null event instead of one with an invented code.
    EXPECT_EQ(MakeKeyEvent(Qt::Key_Shift, 0, u"", false), nullptr);
}

} // namespace

namespace {

TEST_F(EventCore, FlushDropsTheMaskedClassicKindsOnly) {
    struct Case {
        FourCharCode eventClass;
        uint32_t kind;
        // The bit number a flush mask is tested against; -1 marks events without a classic
        // counterpart.
        int16_t classicKind;
        // 0x7F7F has bits 7 and 15 clear, so kinds 1 to 5 are flushed while 15 stays. Kind 23 lies
        // beyond a 16-bit mask.
        bool flushedByStartupMask; // 0x7F7F
    };
    const Case cases[] = {
        {kEventClassMouse, 1, 1, true},     {kEventClassMouse, 2, 2, true},      {kEventClassMouse, 5, 15, false},
        {kEventClassKeyboard, 1, 3, true},  {kEventClassKeyboard, 3, 4, true},   {kEventClassKeyboard, 2, 5, true},
        {kEventClassKeyboard, 4, 15, false}, {FourCC("aevt"), FourCC("odoc"), 23, false},
        {kEventClassCommand, 1, -1, false}, {kTestClass, 1, -1, false},
    };
    // The counts below are exact, so the queue must start empty.
    ASSERT_EQ(CountPendingEvents(), 0);
    for (const Case& c : cases) {
        EXPECT_EQ(ClassicEventKind(*NewEvent(c.eventClass, c.kind)), c.classicKind) << c.kind;
        PostEventToTarget(NewEvent(c.eventClass, c.kind), nullptr);
    }
    EXPECT_EQ(FlushEvents(0), 0);
    EXPECT_EQ(FlushEvents(0x7F7F), 5);
    // The five survivors must come out in the order they were posted.
    for (const Case& c : cases) {
        if (c.flushedByStartupMask)
            continue;
        EventRef left;
        ASSERT_EQ(ReceiveNextEvent(0, left), noErr);
        EXPECT_EQ(left->Class(), c.eventClass);
        EXPECT_EQ(left->Kind(), c.kind);
    }
    EXPECT_EQ(CountPendingEvents(), 0);

    // Bit 15 takes the other mouse and modifier events; no mask reaches the
    // high-level ones.
    for (const Case& c : cases)
        PostEventToTarget(NewEvent(c.eventClass, c.kind), nullptr);
    EXPECT_EQ(FlushEvents(0x8000), 2);
    // The two kind 15 events are already gone, leaving kinds 1 to 5. The three that remain
    // afterwards have classic kinds 23, -1 and -1.
    EXPECT_EQ(FlushEvents(0xFFFF), 5);
    EXPECT_EQ(CountPendingEvents(), 3);
    EventRef left;
    // Empties the shared queue for whatever test runs next.
    while (ReceiveNextEvent(0, left) == noErr) {
    }
}

} // namespace
