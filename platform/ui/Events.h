// The event core: events of (class, kind) with typed parameters, event
// targets in a parent chain (view, window, application), handler tables per
// target, sending, posting, receiving the next posted event, the run loop and
// its timers. Everything runs on the main thread; calls from any other thread
// do nothing and answer an error.
//
// A handler is found by its target and (class, kind); the handler installed
// last is called first. A handler that answers eventNotHandledErr (or calls
// CallNextEventHandler) hands the event to the next older handler of the same
// target, and when none is left, to the parent target.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

using OSStatus = int32_t;
using FourCharCode = uint32_t;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;
// The user cancelled (a drag, a text view's modal session).
inline constexpr OSStatus userCanceledErr = -128;
inline constexpr OSStatus eventNotHandledErr = -9874;
inline constexpr OSStatus eventLoopTimedOutErr = -9875;
inline constexpr OSStatus eventParameterNotFoundErr = -9870;
inline constexpr OSStatus eventInternalErr = -9868;

constexpr FourCharCode FourCC(const char (&code)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) | static_cast<uint8_t>(code[3]);
}

// Classes, kinds and parameters the framework uses.
inline constexpr FourCharCode kEventClassCommand = FourCC("cmds");
inline constexpr FourCharCode kEventClassMenu = FourCC("menu");
inline constexpr FourCharCode kEventClassKeyboard = FourCC("keyb");
inline constexpr FourCharCode kEventClassMouse = FourCC("mous");
inline constexpr uint32_t kEventCommandProcess = 1;
inline constexpr uint32_t kEventMenuEnableItems = 8;
inline constexpr uint32_t kEventRawKeyDown = 1;
inline constexpr uint32_t kEventRawKeyRepeat = 2;
inline constexpr uint32_t kEventRawKeyUp = 3;
inline constexpr uint32_t kEventMouseDown = 1;
// A move of the mouse, no button down, inside a view's whole-view tracking
// area; sent to that view only.
inline constexpr uint32_t kEventMouseMoved = 5;
inline constexpr FourCharCode kEventParamDirectObject = FourCC("----");
inline constexpr FourCharCode kEventParamKeyCode = FourCC("kcod");
inline constexpr FourCharCode kEventParamKeyMacCharCodes = FourCC("kchr");
inline constexpr FourCharCode kEventParamKeyModifiers = FourCC("kmod");
inline constexpr FourCharCode kEventParamKeyCharWithoutCommand = FourCC("kcwc");
inline constexpr FourCharCode kEventParamMouseLocation = FourCC("mloc");
inline constexpr FourCharCode kEventParamMenuRef = FourCC("menu");
inline constexpr FourCharCode typeHICommand = FourCC("hcmd");
inline constexpr FourCharCode typeUInt32 = FourCC("magn");
inline constexpr FourCharCode typeChar = FourCC("TEXT");
inline constexpr FourCharCode typeHIPoint = FourCC("hipt");
inline constexpr FourCharCode typeMenuRef = FourCC("menu");
inline constexpr FourCharCode typeVoidPtr = FourCC("void");

// Modifier bits of the key-modifiers parameter. Command is Ctrl, Option is
// Alt and Control is Meta on this platform.
inline constexpr uint32_t btnState = 1u << 7;
inline constexpr uint32_t cmdKey = 1u << 8;
inline constexpr uint32_t shiftKey = 1u << 9;
inline constexpr uint32_t alphaLock = 1u << 10;
inline constexpr uint32_t optionKey = 1u << 11;
inline constexpr uint32_t controlKey = 1u << 12;

// A command as the 'cmds' events carry it: attributes, the system command
// id, and the menu item it came from (menu 0 when none).
struct HICommand {
    uint32_t attributes = 0;
    uint32_t commandID = 0;
    void* menuRef = nullptr;
    uint16_t menuItemIndex = 0;
};

class Event {
public:
    Event(FourCharCode eventClass, uint32_t kind, double time = 0) : class_(eventClass), kind_(kind), time_(time) {}

    FourCharCode Class() const { return class_; }
    uint32_t Kind() const { return kind_; }
    // Seconds since the system started, as the monotonic clock counts.
    double Time() const { return time_; }

    void SetParameter(FourCharCode name, FourCharCode type, const void* data, size_t size);
    // Copies at most `size` bytes; the parameter's own size goes to `actual`.
    // eventParameterNotFoundErr when there is no parameter of that name, and
    // paramErr when it has another type.
    OSStatus GetParameter(FourCharCode name, FourCharCode type, void* data, size_t size, size_t* actual = nullptr) const;

    template <class T>
    void Set(FourCharCode name, FourCharCode type, const T& value) {
        SetParameter(name, type, &value, sizeof(T));
    }
    template <class T>
    OSStatus Get(FourCharCode name, FourCharCode type, T& value) const {
        return GetParameter(name, type, &value, sizeof(T));
    }

private:
    struct Parameter {
        FourCharCode type;
        std::vector<uint8_t> data;
    };
    FourCharCode class_;
    uint32_t kind_;
    double time_;
    std::map<FourCharCode, Parameter> parameters_;
};
using EventRef = std::shared_ptr<Event>;

// A new event stamped with the current time.
EventRef NewEvent(FourCharCode eventClass, uint32_t kind);
double CurrentEventTime();

struct EventTarget;
using EventTargetRef = EventTarget*;
struct HandlerCall;
using EventHandlerCallRef = HandlerCall*;
struct InstalledHandler;
using EventHandlerRef = InstalledHandler*;
using EventHandlerProc = OSStatus (*)(EventHandlerCallRef next, const EventRef& event, void* userData);

struct EventTypeSpec {
    FourCharCode eventClass;
    uint32_t eventKind;
};

// The application's target: the end of every parent chain.
EventTargetRef GetApplicationEventTarget();
// A new target whose unhandled events go on to `parent` (nil: to the
// application's target).
EventTargetRef NewEventTarget(EventTargetRef parent);
void SetEventTargetParent(EventTargetRef target, EventTargetRef parent);
// Removes the target with its handlers; events posted to it are dropped.
void DisposeEventTarget(EventTargetRef target);

OSStatus InstallEventHandler(EventTargetRef target, EventHandlerProc handler, std::span<const EventTypeSpec> types,
                             void* userData, EventHandlerRef* installed);
OSStatus RemoveEventHandler(EventHandlerRef handler);

OSStatus SendEventToEventTarget(const EventRef& event, EventTargetRef target);
// Only the target's own handlers see the event (what a control is asked
// about itself).
OSStatus SendEventToEventTargetWithoutPropagation(const EventRef& event, EventTargetRef target);
OSStatus CallNextEventHandler(EventHandlerCallRef next, const EventRef& event);

// Queues the event for `target` (nil: the application). It is sent when the
// run loop gets to it, or handed out by ReceiveNextEvent; when the target is
// disposed before that, the event is dropped.
OSStatus PostEventToTarget(const EventRef& event, EventTargetRef target);
// The next posted event (removed from the queue and not sent), waiting up to
// `timeoutSeconds` while the run loop goes on; eventLoopTimedOutErr when none
// came. A time-out of 0 still lets the run loop take the window system's
// pending events once when none is queued.
OSStatus ReceiveNextEvent(double timeoutSeconds, EventRef& event, EventTargetRef* target = nullptr);

// The number of posted events waiting (those of disposed targets included).
int32_t CountPendingEvents();
// Whether this very event object (not an equal one) waits in the queue.
bool IsEventInQueue(const EventRef& event);
// Takes the event object out of the queue; false when it was not queued.
bool RemoveEventFromQueue(const EventRef& event);

// The classic event kind of an event, as the bits of an event mask count:
// mouse down 1 and up 2 ('mous' kinds 1 and 2), key down 3, key up 4 and
// auto-key 5 ('keyb' kinds 1, 3 and 2), other mouse and modifier-key events
// 15 (operating-system events), Apple events ('aevt') 23 (high-level). Other
// classes have no classic kind (-1).
int16_t ClassicEventKind(const Event& event);
// Drops the posted events whose classic kind has its bit in the mask and
// answers how many; events without a classic kind stay. Main thread only
// (elsewhere nothing is dropped).
int32_t FlushEvents(uint16_t whichMask);

// Runs the event loop until QuitApplicationEventLoop; loops may nest, each
// quit ends the innermost one.
void RunApplicationEventLoop();
void QuitApplicationEventLoop();
int32_t EventLoopDepth();

// Repeating timers on the main thread's run loop; they fire in nested loops
// too. An interval of 0 fires once.
struct LoopTimer;
using EventLoopTimerRef = LoopTimer*;
using EventLoopTimerProc = void (*)(EventLoopTimerRef timer, void* userData);
OSStatus InstallEventLoopTimer(double firstFireSeconds, double intervalSeconds, EventLoopTimerProc proc,
                               void* userData, EventLoopTimerRef* timer);
OSStatus RemoveEventLoopTimer(EventLoopTimerRef timer);
// The interval a timer was installed with (seconds).
double GetEventLoopTimerInterval(EventLoopTimerRef timer);

// The thread that made the application object's event core (the first
// caller of any function here, or InitEventCore).
void InitEventCore();
bool IsMainThread();

// Keyboard: a Qt key with its modifiers and text as the Mac keyboard gives
// it: the key code, the character (Mac Roman) and the modifier bits.
struct KeyInfo {
    uint32_t keyCode = 0;
    uint8_t charCode = 0;
    // The character the key gives without the command modifier.
    uint8_t charWithoutCommand = 0;
    uint32_t modifiers = 0;
};
// `qtKey` is a Qt::Key value, `qtModifiers` a Qt::KeyboardModifiers value
// and `text` the key's text (UTF-16). False for keys we do not map.
bool TranslateQtKey(int qtKey, uint32_t qtModifiers, std::u16string_view text, KeyInfo& info);
// The key event of a Qt key press (kind kEventRawKeyDown, or
// kEventRawKeyRepeat when auto-repeated); nil for keys we do not map.
EventRef MakeKeyEvent(int qtKey, uint32_t qtModifiers, std::u16string_view text, bool autoRepeat);

} // namespace ui
