/*
 * Carries events from senders to installed handlers and ties the event queue, the nested loops and
 * the timers to Qt's event loop. A sent event runs through a chain of matching handlers at once; a
 * posted one waits in a queue until either the dispatcher object delivers it or ReceiveNextEvent
 * hands it to its caller. Targets, handlers, queue and loop stacks live in one shared Core without
 * locks, which is why most entry points refuse to work off the main thread. The last part turns Qt
 * key presses into keyboard events with Mac key and character codes.
 */
#include "ui/Events.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <thread>

#include "cf/TextEncoding.h"
#include "cf/Ticks.h"
#include "ui/Alerts.h"

namespace ui {

// One installed handler with the event types it listens to. Shared pointers hold it, so a chain
// that is already running can still look at `removed` after the handler was taken out.
struct InstalledHandler {
    EventTarget* target;
    EventHandlerProc proc;
    std::vector<EventTypeSpec> types;
    void* userData;
    bool removed = false;

    bool Handles(const Event& event) const {
        return !removed && std::any_of(types.begin(), types.end(), [&](const EventTypeSpec& t) {
                   return t.eventClass == event.Class() && t.eventKind == event.Kind();
               });
    }
};

// A node in the tree of targets. A null parent means that the application target comes next.
struct EventTarget {
    uint64_t id;
    EventTarget* parent;
    std::vector<std::shared_ptr<InstalledHandler>> handlers; // oldest first
};

// The handlers an event meets, newest first per target, targets from the
// addressed one up to the application; `reached` is the last one called.
struct HandlerCall {
    std::vector<std::shared_ptr<InstalledHandler>> chain;
    size_t index = 0;
    size_t* reached = nullptr;
};

// Pairs a Qt timer with its procedure. `interval` stays in seconds as the caller gave it; 0 or
// less means a single firing.
struct LoopTimer {
    QTimer* timer = nullptr;
    EventLoopTimerProc proc = nullptr;
    void* userData = nullptr;
    double interval = 0;
};

namespace {

// 0x5A56 is 23126, which makes the type 24126, inside Qt's range for user events (1000 to 65535).
constexpr QEvent::Type kPostedEventType = static_cast<QEvent::Type>(QEvent::User + 0x5A56);

// The target is kept by id, not by pointer, because it may be disposed while the event waits.
struct QueuedEvent {
    EventRef event;
    uint64_t targetId;
};

// Ids start at 1 and are not reused; 0 belongs to the application target. Both loop vectors are
// stacks with the innermost loop at the back. The `handlers` map lets RemoveEventHandler check a
// reference before touching it.
struct Core {
    std::thread::id mainThread;
    bool started = false;
    uint64_t nextTargetId = 1;
    std::map<uint64_t, EventTarget*> targets;
    std::map<InstalledHandler*, std::shared_ptr<InstalledHandler>> handlers;
    std::deque<QueuedEvent> queue;
    std::vector<QEventLoop*> runLoops;
    std::vector<QEventLoop*> receiveLoops;
    EventTarget application{0, nullptr, {}};
};

Core& TheCore() {
    static Core core;
    return core;
}

// Finds the target of a queued event, or null when it has been disposed. The application target is
// not in the map, so id 0 is answered separately.
EventTarget* Live(uint64_t id) {
    Core& c = TheCore();
    if (id == 0)
        return &c.application;
    auto it = c.targets.find(id);
    return it == c.targets.end() ? nullptr : it->second;
}

OSStatus SendToTarget(const EventRef& event, EventTarget* target, bool propagate = true);

// Delivers posted events when the loop reaches them, or wakes a waiting
// ReceiveNextEvent, which takes the event itself.
class PostedEventDispatcher final : public QObject {
protected:
    void customEvent(QEvent* event) override {
        if (event->type() != kPostedEventType)
            return;
        Core& c = TheCore();
        if (!c.receiveLoops.empty()) {
            // Only the wait is ended here; the event stays in the queue for ReceiveNextEvent to
            // take.
            c.receiveLoops.back()->quit();
            return;
        }
        // Delivers at most one event for each wake-up, skipping entries whose target is gone. The
        // entry leaves the queue before its handlers run, since these may post, flush or receive
        // events themselves.
        while (!c.queue.empty()) {
            QueuedEvent next = std::move(c.queue.front());
            c.queue.pop_front();
            if (EventTarget* target = Live(next.targetId)) {
                SendToTarget(next.event, target);
                return;
            }
        }
    }
};

// The object is never deleted, so posting works until the process ends. PostEventToTarget checks
// the thread first, so it is created on, and belongs to, the main thread.
PostedEventDispatcher& Dispatcher() {
    static PostedEventDispatcher* dispatcher = new PostedEventDispatcher;
    return *dispatcher;
}

// Calls the handlers from index `from` on until one returns something other than
// eventNotHandledErr. A handler may run the rest of the chain itself through CallNextEventHandler,
// which raises `reached` to the chain's size. With three handlers, if number 0 does so, `reached`
// becomes 3, the next index is 4 and the loop ends, so numbers 1 and 2 do not run twice.
OSStatus RunChain(HandlerCall& call, size_t from, const EventRef& event) {
    size_t reached = from;
    for (size_t i = from; i < call.chain.size(); i = std::max(i, reached) + 1) {
        InstalledHandler& handler = *call.chain[i];
        // An earlier handler in the chain may have removed this one after the chain was built.
        if (handler.removed)
            continue;
        reached = i;
        // `next` holds its own copy of the chain but lives on this stack frame, so a handler must
        // not keep the reference after it returns.
        HandlerCall next{call.chain, i, &reached};
        const OSStatus status = handler.proc(&next, event, handler.userData);
        if (status != eventNotHandledErr)
            return status;
    }
    return eventNotHandledErr;
}

// Builds the whole chain before calling anything. Handlers installed during the dispatch therefore
// miss this event, and a handler may dispose of a target, since the targets are not read again.
OSStatus SendToTarget(const EventRef& event, EventTarget* target, bool propagate) {
    Core& c = TheCore();
    HandlerCall call;
    for (EventTarget* t = target; t;
         t = !propagate || t == &c.application ? nullptr : (t->parent ? t->parent : &c.application))
        for (auto it = t->handlers.rbegin(); it != t->handlers.rend(); ++it)
            if ((*it)->Handles(*event))
                call.chain.push_back(*it);
    return RunChain(call, 0, event);
}

// Sets up the core first, so the thread that makes the very first call becomes the main thread.
bool OnMainThread() {
    InitEventCore();
    return std::this_thread::get_id() == TheCore().mainThread;
}

// Takes the first queued event whose target still exists.
bool TakeQueued(EventRef& event, EventTargetRef* target) {
    Core& c = TheCore();
    while (!c.queue.empty()) {
        QueuedEvent next = std::move(c.queue.front());
        c.queue.pop_front();
        if (EventTarget* live = Live(next.targetId)) {
            event = std::move(next.event);
            if (target)
                *target = live;
            return true;
        }
    }
    return false;
}

} // namespace

// Copies the bytes. A parameter of the same name is replaced along with its type.
void Event::SetParameter(FourCharCode name, FourCharCode type, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    parameters_[name] = Parameter{type, std::vector<uint8_t>(bytes, bytes + size)};
}

// The type must match exactly; nothing is converted. A short buffer gets the first bytes while
// `actual` still reports the full size: a 10-byte parameter read with size 4 copies 4 and reports
// 10. With null `data` only the size is told.
OSStatus Event::GetParameter(FourCharCode name, FourCharCode type, void* data, size_t size, size_t* actual) const {
    auto it = parameters_.find(name);
    if (it == parameters_.end())
        return eventParameterNotFoundErr;
    if (it->second.type != type)
        return paramErr;
    if (actual)
        *actual = it->second.data.size();
    if (data)
        std::memcpy(data, it->second.data.data(), std::min(size, it->second.data.size()));
    return noErr;
}

double CurrentEventTime() { return static_cast<double>(cf::MonotonicNanoseconds()) / 1e9; }

EventRef NewEvent(FourCharCode eventClass, uint32_t kind) {
    return std::make_shared<Event>(eventClass, kind, CurrentEventTime());
}

void InitEventCore() {
    Core& c = TheCore();
    if (c.started)
        return;
    // Set before InitApplication, so that a nested call returns at once.
    c.started = true;
    c.mainThread = std::this_thread::get_id();
    InitApplication();
}

bool IsMainThread() { return OnMainThread(); }

EventTargetRef GetApplicationEventTarget() { return &TheCore().application; }

EventTargetRef NewEventTarget(EventTargetRef parent) {
    if (!OnMainThread())
        return nullptr;
    Core& c = TheCore();
    auto* target = new EventTarget{c.nextTargetId++, parent, {}};
    c.targets[target->id] = target;
    return target;
}

void SetEventTargetParent(EventTargetRef target, EventTargetRef parent) {
    if (target && target != &TheCore().application)
        target->parent = parent;
}

// Frees the target, so its pointer must not be used afterwards. Events still queued for it are
// dropped when their turn comes, because its id is no longer found.
void DisposeEventTarget(EventTargetRef target) {
    Core& c = TheCore();
    if (!target || target == &c.application || !OnMainThread())
        return;
    for (auto& handler : target->handlers) {
        // A running chain may still hold this handler; the mark makes RunChain pass over it.
        handler->removed = true;
        c.handlers.erase(handler.get());
    }
    // Children move up to the disposed target's parent, so that no link points to freed memory; if
    // that parent is null, they lead straight to the application.
    for (auto& [id, other] : c.targets)
        if (other->parent == target)
            other->parent = target->parent;
    c.targets.erase(target->id);
    delete target;
}

OSStatus InstallEventHandler(EventTargetRef target, EventHandlerProc handler, std::span<const EventTypeSpec> types,
                             void* userData, EventHandlerRef* installed) {
    if (!target || !handler || !OnMainThread())
        return paramErr;
    auto entry = std::make_shared<InstalledHandler>(
        InstalledHandler{target, handler, std::vector<EventTypeSpec>(types.begin(), types.end()), userData});
    // Added at the end; SendToTarget walks the list backwards, so the newest handler is called
    // first.
    target->handlers.push_back(entry);
    TheCore().handlers[entry.get()] = entry;
    if (installed)
        *installed = entry.get();
    return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef handler) {
    Core& c = TheCore();
    // Looks up the reference by address without reading it, so a handler that is already removed
    // gives paramErr.
    auto it = c.handlers.find(handler);
    if (it == c.handlers.end() || !OnMainThread())
        return paramErr;
    handler->removed = true;
    auto& list = handler->target->handlers;
    list.erase(std::remove(list.begin(), list.end(), it->second), list.end());
    // This comes last: outside a running chain, the map holds the last reference, and `handler`
    // was still needed above.
    c.handlers.erase(it);
    return noErr;
}

// Runs the handlers before returning and gives the status of the one that took the event, or
// eventNotHandledErr if none did.
OSStatus SendEventToEventTarget(const EventRef& event, EventTargetRef target) {
    if (!event || !target || !OnMainThread())
        return paramErr;
    return SendToTarget(event, target);
}

OSStatus SendEventToEventTargetWithoutPropagation(const EventRef& event, EventTargetRef target) {
    if (!event || !target || !OnMainThread())
        return paramErr;
    // Only the target's own handlers are asked, neither its parents' nor the application's.
    return SendToTarget(event, target, false);
}

// Lets a handler run the ones after it and see their result before it returns its own. It is valid
// only during the handler's call.
OSStatus CallNextEventHandler(EventHandlerCallRef next, const EventRef& event) {
    if (!next || !event)
        return paramErr;
    const OSStatus status = RunChain(*next, next->index + 1, event);
    // The handlers passed over here are not called again by the dispatcher.
    if (next->reached)
        *next->reached = next->chain.size();
    return status;
}

OSStatus PostEventToTarget(const EventRef& event, EventTargetRef target) {
    if (!event || !OnMainThread())
        return paramErr;
    // A null target means the application, id 0. The event is shared, not copied, so later changes
    // to it show up when it is delivered.
    TheCore().queue.push_back(QueuedEvent{event, target ? target->id : 0});
    QCoreApplication::postEvent(&Dispatcher(), new QEvent(kPostedEventType));
    return noErr;
}

// Takes an event that is already queued without running any loop. Otherwise it lets Qt work, once
// or until the timeout, and looks again. The caller has to dispatch the event it gets; no handler
// has seen it yet.
OSStatus ReceiveNextEvent(double timeoutSeconds, EventRef& event, EventTargetRef* target) {
    event.reset();
    if (!OnMainThread())
        return paramErr;
    if (TakeQueued(event, target))
        return noErr;
    if (timeoutSeconds <= 0) {
        // Without waiting, the window system's pending input and drawing
        // still get their turn: a busy loop that asks for events this way
        // keeps its windows drawn and hears their buttons.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } else {
        Core& c = TheCore();
        QEventLoop wait;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &wait, &QEventLoop::quit);
        // Rounded up, so a short wait does not become zero: 0.0004 seconds gives 1 ms. The cap of
        // one day, 86,400,000 ms, keeps the number inside an int.
        timeout.start(static_cast<int>(std::ceil(std::min(timeoutSeconds, 86400.0) * 1000)));
        c.receiveLoops.push_back(&wait);
        // The loop can be woken while the queue is empty, for example when a handler running
        // inside it took the event; then it waits on for the remaining time.
        while (c.queue.empty() && timeout.isActive())
            wait.exec();
        c.receiveLoops.pop_back();
    }
    return TakeQueued(event, target) ? noErr : eventLoopTimedOutErr;
}

// Entries whose target has been disposed count too until they are taken out.
int32_t CountPendingEvents() { return static_cast<int32_t>(TheCore().queue.size()); }

bool IsEventInQueue(const EventRef& event) {
    if (!event || !OnMainThread())
        return false;
    const auto& queue = TheCore().queue;
    // Compares identity, not content: a second event with equal parameters is a different one.
    return std::any_of(queue.begin(), queue.end(), [&](const QueuedEvent& queued) { return queued.event == event; });
}

bool RemoveEventFromQueue(const EventRef& event) {
    if (!event || !OnMainThread())
        return false;
    // An event posted several times loses all its entries. Its wake-up still arrives and finds the
    // next entry or an empty queue.
    return std::erase_if(TheCore().queue, [&](const QueuedEvent& queued) { return queued.event == event; }) > 0;
}

// Maps an event to its classic number, or -1 if it has none. Other mouse and keyboard kinds fall
// under 15.
int16_t ClassicEventKind(const Event& event) {
    constexpr int16_t kOSEvent = 15, kHighLevelEvent = 23;
    if (event.Class() == kEventClassMouse) {
        switch (event.Kind()) {
        case kEventMouseDown: return 1;
        case 2: return 2; // mouse up
        default: return kOSEvent;
        }
    }
    if (event.Class() == kEventClassKeyboard) {
        switch (event.Kind()) {
        case kEventRawKeyDown: return 3;
        case kEventRawKeyUp: return 4;
        case kEventRawKeyRepeat: return 5;
        default: return kOSEvent;
        }
    }
    if (event.Class() == FourCC("aevt"))
        return kHighLevelEvent;
    return -1;
}

// Removes the queued events whose classic kind has its bit set in the mask and returns how many
// went. Mouse down is kind 1, bit 0x0002; key down is kind 3, bit 0x0008. Kind 23 lies beyond the
// 16 bits and -1 has no bit, so those events stay even with mask 0xFFFF.
int32_t FlushEvents(uint16_t whichMask) {
    if (!OnMainThread())
        return 0;
    auto& queue = TheCore().queue;
    const auto before = queue.size();
    std::erase_if(queue, [whichMask](const QueuedEvent& queued) {
        const int16_t kind = ClassicEventKind(*queued.event);
        return kind >= 0 && kind < 16 && (whichMask & (1u << kind)) != 0;
    });
    return static_cast<int32_t>(before - queue.size());
}

// Blocks until the loop is quit. Calls may nest, and each puts its own loop on the stack.
void RunApplicationEventLoop() {
    if (!OnMainThread())
        return;
    Core& c = TheCore();
    QEventLoop loop;
    c.runLoops.push_back(&loop);
    loop.exec();
    c.runLoops.pop_back();
}

void QuitApplicationEventLoop() {
    Core& c = TheCore();
    if (!c.runLoops.empty())
        c.runLoops.back()->exit(0);
}

int32_t EventLoopDepth() { return static_cast<int32_t>(TheCore().runLoops.size()); }

// The timer object stays allocated until RemoveEventLoopTimer, even after a single firing.
OSStatus InstallEventLoopTimer(double firstFireSeconds, double intervalSeconds, EventLoopTimerProc proc,
                               void* userData, EventLoopTimerRef* timer) {
    if (!proc || !timer || !OnMainThread())
        return paramErr;
    auto* loopTimer = new LoopTimer{new QTimer, proc, userData, intervalSeconds};
    auto toMs = [](double seconds) {
        // Rounds up and clamps: 0.0162 seconds becomes 17 ms, a negative time becomes 0.
        return static_cast<int>(std::clamp(std::ceil(seconds * 1000), 0.0, 2147483647.0));
    };
    loopTimer->timer->setSingleShot(true);
    const int intervalMs = toMs(intervalSeconds);
    QObject::connect(loopTimer->timer, &QTimer::timeout, [loopTimer, intervalMs] {
        // The first firing was single-shot; from then on it repeats.
        if (loopTimer->interval > 0 && loopTimer->timer->isSingleShot()) {
            // Switched before the procedure runs, because the procedure may delete `loopTimer`.
            loopTimer->timer->setSingleShot(false);
            loopTimer->timer->start(std::max(intervalMs, 1));
        }
        // The procedure may remove this very timer: nothing is touched after it.
        loopTimer->proc(loopTimer, loopTimer->userData);
    });
    // The firing comes from the event loop, not from within start, so the caller's reference is
    // set before the procedure can run, even with a delay of 0.
    loopTimer->timer->start(toMs(firstFireSeconds));
    *timer = loopTimer;
    return noErr;
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef timer) {
    if (!timer || !OnMainThread())
        return paramErr;
    timer->timer->stop();
    // The call may come from the timer's own procedure, while Qt is still emitting its signal, so
    // the QTimer is deleted later; the record can go at once.
    timer->timer->deleteLater();
    delete timer;
    return noErr;
}

double GetEventLoopTimerInterval(EventLoopTimerRef timer) { return timer ? timer->interval : 0; }

namespace {

// Mac key codes of the US layout by ASCII character.
uint32_t KeyCodeOfCharacter(char c) {
    // The position in the string is the key code: 'a' is 0, 's' is 1, 'b' is 11. A zero character
    // fills a code that has no printable character here.
    static const char* const layout = "asdfhgzxcv\0bqweryt123465=97-80]ou[ip\0lj'k;\\,/nm.\0 `";
    if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    for (uint32_t code = 0; code < 51; ++code)
        if (layout[code] == c && c != '\0')
            return code;
    // Told apart from real codes, which end at 50. Shifted characters such as '!' end up here.
    return 0xFFFF;
}

struct SpecialKey {
    int qtKey;
    uint32_t keyCode;
    uint8_t charCode;
};

// The function keys share this character, so only the key code tells them apart.
constexpr uint8_t kFunctionKeyChar = 16;

constexpr SpecialKey kSpecialKeys[] = {
    {Qt::Key_Return, 36, 13},   {Qt::Key_Enter, 76, 3},      {Qt::Key_Escape, 53, 27},
    {Qt::Key_Tab, 48, 9},       {Qt::Key_Backtab, 48, 9},    {Qt::Key_Backspace, 51, 8},
    {Qt::Key_Delete, 117, 127}, {Qt::Key_Clear, 71, 27},     {Qt::Key_Home, 115, 1},
    {Qt::Key_End, 119, 4},      {Qt::Key_PageUp, 116, 11},   {Qt::Key_PageDown, 121, 12},
    {Qt::Key_Help, 114, 5},     {Qt::Key_Left, 123, 28},     {Qt::Key_Right, 124, 29},
    {Qt::Key_Up, 126, 30},      {Qt::Key_Down, 125, 31},     {Qt::Key_F1, 122, kFunctionKeyChar},
    {Qt::Key_F2, 120, kFunctionKeyChar}, {Qt::Key_F3, 99, kFunctionKeyChar},  {Qt::Key_F4, 118, kFunctionKeyChar},
    {Qt::Key_F5, 96, kFunctionKeyChar},  {Qt::Key_F6, 97, kFunctionKeyChar},  {Qt::Key_F7, 98, kFunctionKeyChar},
    {Qt::Key_F8, 100, kFunctionKeyChar}, {Qt::Key_F9, 101, kFunctionKeyChar}, {Qt::Key_F10, 109, kFunctionKeyChar},
    {Qt::Key_F11, 103, kFunctionKeyChar}, {Qt::Key_F12, 111, kFunctionKeyChar},
};

} // namespace

// Fills `info` from a Qt key press and returns false when no character can be found, as for a lone
// modifier key. Qt's Control counts as Command and Qt's Meta as Control.
bool TranslateQtKey(int qtKey, uint32_t qtModifiers, std::u16string_view text, KeyInfo& info) {
    info = KeyInfo{};
    const auto modifiers = Qt::KeyboardModifiers::fromInt(static_cast<int>(qtModifiers));
    if (modifiers.testFlag(Qt::ControlModifier))
        info.modifiers |= cmdKey;
    if (modifiers.testFlag(Qt::ShiftModifier))
        info.modifiers |= shiftKey;
    if (modifiers.testFlag(Qt::AltModifier))
        info.modifiers |= optionKey;
    if (modifiers.testFlag(Qt::MetaModifier))
        info.modifiers |= controlKey;
    // Checked before the text, because keys such as Return and Tab can bring a text of their own.
    for (const SpecialKey& special : kSpecialKeys)
        if (special.qtKey == qtKey) {
            info.keyCode = special.keyCode;
            info.charCode = info.charWithoutCommand = special.charCode;
            return true;
        }
    // A printable text is the character; with Command (Ctrl) held the text is
    // a control character, so the character comes from the key itself.
    uint8_t character = 0;
    if (text.size() == 1 && text[0] >= 0x20 && text[0] != 0x7F) {
        // Characters outside ASCII become their Mac Roman byte: 'é' (U+00E9) gives 0x8E. One
        // without such a byte leaves 0 and goes on to the key below.
        if (auto byte = cf::UnicodeToMacRoman(text[0]))
            character = *byte;
    }
    if (character == 0 && qtKey >= 0x20 && qtKey < 0x7F) {
        character = static_cast<uint8_t>(qtKey);
        // Qt names letter keys by their capitals, so without Shift the letter is lowered: Ctrl+A
        // arrives as key 0x41 and gives 'a'.
        if (character >= 'A' && character <= 'Z' && !modifiers.testFlag(Qt::ShiftModifier))
            character = static_cast<uint8_t>(character - 'A' + 'a');
    }
    if (character == 0)
        return false;
    info.charCode = info.charWithoutCommand = character;
    const uint32_t code = qtKey >= 0x20 && qtKey < 0x7F ? KeyCodeOfCharacter(static_cast<char>(qtKey)) : 0xFFFF;
    // A key outside the layout gets code 0, which is also the code of 'a'; the character code
    // tells the two apart.
    info.keyCode = code == 0xFFFF ? 0 : code;
    return true;
}

// Builds a key down or repeat event, or returns null when the key cannot be translated, so callers
// must check before sending.
EventRef MakeKeyEvent(int qtKey, uint32_t qtModifiers, std::u16string_view text, bool autoRepeat) {
    KeyInfo info;
    if (!TranslateQtKey(qtKey, qtModifiers, text, info))
        return nullptr;
    EventRef event = NewEvent(kEventClassKeyboard, autoRepeat ? kEventRawKeyRepeat : kEventRawKeyDown);
    event->Set(kEventParamKeyCode, typeUInt32, info.keyCode);
    event->Set(kEventParamKeyMacCharCodes, typeChar, info.charCode);
    event->Set(kEventParamKeyCharWithoutCommand, typeChar, info.charWithoutCommand);
    event->Set(kEventParamKeyModifiers, typeUInt32, info.modifiers);
    return event;
}

} // namespace ui
