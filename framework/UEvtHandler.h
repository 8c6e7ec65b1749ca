// The event-handler chain: handlers linked through their next handler (view,
// window, document, application), the target that gets menu commands and
// keys first, and idle timers that give a handler periodic work on the main
// run loop. What a handler does not handle goes on to its next handler; the
// end of a chain answers the defaults below.
#pragma once

#include <cstdint>
#include <string>

#include "UGeometry.h"
#include "UObject.h"
#include "ui/Events.h"

class TCommand;
class TEvtHandler;
class TView;
namespace ae {
class AppleEvent;
}
namespace ui {
class Menu;
}

// The framework's event record (filled from toolbox events, read by
// TranslateKeyEvent).
struct EventInfo {
    int16_t what = 0;     // 1 mouse down, 3 key down, 4 key up, 5 auto-key
    int32_t message = 0;  // keys: key code in bits 8..15, character in 0..7
    int32_t when = 0;     // ticks
    VPoint where;
    int16_t modifiers = 0;
    bool mouseDown = false, command = false, shift = false, capsLock = false, option = false, control = false;
    bool autoKey = false;
    uint8_t character = 0;
    uint8_t keyCode = 0;
    // The character the key gives without the Command modifier.
    uint8_t charWithoutCommand = 0;
    int16_t clickCount = 0;
    bool flag1 = false, flag2 = false;
};

inline constexpr int32_t kMaxIdleTime = 2147483647;
enum IdleMode : int16_t { kNoIdle = 0, kIdleAlways = 1, kIdleWhileTarget = 3 };

extern TEvtHandler* gTarget;
extern TEvtHandler* gApplication;
extern int16_t gEventLoopDepth;
extern VPoint gClickTolerance;

class TEvtHandler : public TMAObject {
    MA_DECLARE_CLASS(TEvtHandler)
public:
    using HandlerProc = void (*)(TEvtHandler* handler, void* userData);
    using HandlerTest = bool (*)(TEvtHandler* handler, void* userData);

    virtual void InitEvtHandler(TEvtHandler* nextHandler);
    virtual void NoOperation();
    virtual void EachHandler(HandlerProc proc, void* userData);
    virtual TEvtHandler* FirstHandlerThat(HandlerTest test, void* userData);
    virtual void SetNextHandler(TEvtHandler* handler);
    virtual TEvtHandler* RemoveFromChain(TEvtHandler* head);
    virtual void ReportUnitVersion();
    virtual int32_t ChainIntegerQuery(int32_t value);
    virtual void DoAppleEvent(int32_t message, const ae::AppleEvent& event, ae::AppleEvent& reply);
    virtual bool DoIdle();
    virtual bool ClicksAreClose(VPoint a, VPoint b);
    virtual TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event);
    virtual TCommand* DoCommandKey(int16_t character, EventInfo& event);
    virtual void TranslateKeyEvent(EventInfo& event);
    virtual TCommand* DoMenuCommand(int16_t command);
    virtual void DoSetupMenus();
    virtual void SetupMenu(ui::Menu* menu);
    virtual bool CanDoCommand(int16_t command);
    virtual int32_t ChainPairQuery(int32_t a, int32_t b);
    // Builds the views of a 'view' resource (the end of the chain does the
    // work): the first view, nil for a resource without records.
    virtual TView* CreateViewsFromResource(TEvtHandler* document, TView* superview, int16_t resourceId,
                                           VPoint offset);
    // Creates the view of the record at the position and moves the position
    // past it; the record's fixed part is already in host order.
    virtual TView* CreateViewFromRecord(TEvtHandler* document, TView* superview, const uint8_t* data, int32_t length,
                                        int32_t& position);
    virtual bool ChainBooleanQuery();
    virtual void TargetStateChanged(bool wasTarget, bool isTarget);
    virtual void SetIdleFrequency(int32_t frequency, int16_t mode);
    virtual void UpdateIdleTimer();
    virtual void StartIdleTimer();
    virtual void StopIdleTimer();
    virtual void DoEvent(TMAObject* source, int16_t eventNumber);
    virtual void CommitLastCommand();
    virtual TCommand* GetLastCommand();
    virtual TCommand* GetNextQueuedCommand();
    virtual void PerformCommand(TCommand* command);
    virtual void PostCommand(TCommand* command);
    virtual bool BecomeTarget();
    virtual bool WantsToBeTarget();
    virtual TEvtHandler* GetTargetHandler();
    virtual void BeginTarget();
    virtual void EndTarget();
    virtual bool ResignTarget();
    virtual int32_t ValidateEntry(std::string& message);
    virtual void WillResignTarget();
    virtual void ReportInvalidEntry(int32_t error, const std::string& message);
    virtual int32_t ValidateAndReport(bool report);
    virtual bool IsTarget();
    virtual void BooleanHook(bool flag);
    virtual void SelectNextTarget(bool backwards);
    void Free() override;

    TEvtHandler* fNextHandler = nullptr;
    int32_t fIdleFreq = 0;
    int16_t fIdleMode = 0;
    ui::EventLoopTimerRef fIdleTimer = nullptr;
};

// What the application does when the target changes: the old target's
// EndTarget, gTarget := handler, the new target's BeginTarget.
void SetTargetHandler(TEvtHandler* handler);

// The application's part in idle work, installed by the application object:
// its after-event processing and how it shows an error. Without an
// application object idle failures go to the error alert.
struct ApplicationHooks {
    void (*afterEvent)(int16_t) = nullptr;
    void (*showError)(int32_t error, int32_t message) = nullptr;
    void (*invalidateMenus)() = nullptr;
};
void SetApplicationHooks(const ApplicationHooks& hooks);

// The idle timer's procedure; public so that tests can call it as the run
// loop does (or from another thread, where it does nothing).
void IdleTimerFired(ui::EventLoopTimerRef timer, void* handler);

// The interval in seconds of an idle frequency in ticks; 0 gives 1/600 s.
double IdleInterval(int32_t frequency);
