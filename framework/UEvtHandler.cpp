/*
 * Links event handlers into a chain and gives each query, command and event a default: pass it to
 * fNextHandler, or answer with a neutral result at the end of the chain. One handler at a time is
 * the target in gTarget, and changes of target go through SetTargetHandler, which calls EndTarget
 * on the old one and BeginTarget on the new one. Those two calls also start and stop the timer of
 * a handler that idles only while it is the target. A timer tick enters through IdleTimerFired,
 * which runs DoIdle under the shared nesting counter and turns exceptions into an error report.
 */
#include "UEvtHandler.h"

#include <cstdlib>
#include <vector>

#include "UCommand.h"
#include "UFailure.h"
#include "UToolboxUtilities.h"
#include "UViewResources.h"

TEvtHandler* gTarget = nullptr;
TEvtHandler* gApplication = nullptr;
// Idle ticks run only while gHandlerNesting is below this depth, so at 1 a tick that arrives
// inside another handler call is dropped.
int16_t gEventLoopDepth = 1;
VPoint gClickTolerance{3, 3};

namespace {

constexpr int32_t kEventNotHandled = -1708;

ApplicationHooks gHooks;

// The pending next handler of every running EachHandler walk.
std::vector<TEvtHandler*>& HandlerWalks() {
    static std::vector<TEvtHandler*> walks;
    return walks;
}

} // namespace

MA_DEFINE_CLASS(TEvtHandler, TMAObject)

void SetApplicationHooks(const ApplicationHooks& hooks) { gHooks = hooks; }

// EndTarget runs while gTarget still names the old handler, and BeginTarget runs once it names the
// new one, so IsTarget agrees with the state being left or entered. A null handler leaves no
// target. Nothing is validated here; that happens in ResignTarget.
void SetTargetHandler(TEvtHandler* handler) {
    TEvtHandler* old = gTarget;
    if (old)
        old->EndTarget();
    gTarget = handler;
    if (handler)
        handler->BeginTarget();
}

// Ticks are sixtieths of a second: 30 gives 0.5 s. Zero would give an interval of 0, so it is
// replaced by a tenth of a tick.
double IdleInterval(int32_t frequency) { return frequency == 0 ? 1.0 / 600.0 : frequency / 60.0; }

void TEvtHandler::InitEvtHandler(TEvtHandler* nextHandler) {
    Initialize();
    fNextHandler = nextHandler;
    fIdleFreq = kMaxIdleTime;
    fIdleMode = kNoIdle;
    fIdleTimer = nullptr;
}

void TEvtHandler::NoOperation() {}

void TEvtHandler::EachHandler(HandlerProc proc, void* userData) {
    auto& walks = HandlerWalks();
    walks.push_back(this);
    // The entry is kept as an index because a nested walk started by proc may push onto the vector
    // and move its storage. Nested walks end first, so the index stays valid.
    const size_t entry = walks.size() - 1;
    struct RemoveEntry {
        std::vector<TEvtHandler*>& walks;
        size_t entry;
        ~RemoveEntry() { walks.erase(walks.begin() + static_cast<std::ptrdiff_t>(entry)); }
    } remove{walks, entry};
    for (TEvtHandler* current = this; current;) {
        // The successor is stored before proc runs, so the walk doesn't read current again
        // afterwards and proc may unlink it.
        walks[entry] = current->fNextHandler;
        proc(current, userData);
        current = walks[entry];
    }
}

TEvtHandler* TEvtHandler::FirstHandlerThat(HandlerTest test, void* userData) {
    for (TEvtHandler* current = this; current;) {
        // Read before the test, so a test that unlinks current and returns false doesn't cut the
        // search short.
        TEvtHandler* next = current->fNextHandler;
        if (test(current, userData))
            return current;
        current = next;
    }
    return nullptr;
}

void TEvtHandler::SetNextHandler(TEvtHandler* handler) { fNextHandler = handler; }

// Returns the head the caller must keep from now on. With A, B, C linked in that order, removing A
// returns B, while removing B links A to C and returns A. A handler that isn't in the chain leaves
// it unchanged and keeps its own next handler.
TEvtHandler* TEvtHandler::RemoveFromChain(TEvtHandler* head) {
    if (head == this) {
        TEvtHandler* rest = fNextHandler;
        fNextHandler = nullptr;
        return rest;
    }
    for (TEvtHandler* h = head; h; h = h->fNextHandler)
        if (h->fNextHandler == this) {
            h->fNextHandler = fNextHandler;
            fNextHandler = nullptr;
            break;
        }
    return head;
}

void TEvtHandler::ReportUnitVersion() {
    if (fNextHandler)
        fNextHandler->ReportUnitVersion();
}

int32_t TEvtHandler::ChainIntegerQuery(int32_t value) {
    return fNextHandler ? fNextHandler->ChainIntegerQuery(value) : -1;
}

void TEvtHandler::DoAppleEvent(int32_t message, const ae::AppleEvent& event, ae::AppleEvent& reply) {
    // The call after this check relies on Failure not returning, since fNextHandler is null in
    // that case.
    if (!fNextHandler)
        Failure(kEventNotHandled, 0);
    fNextHandler->DoAppleEvent(message, event, reply);
}

bool TEvtHandler::DoIdle() { return false; }

bool TEvtHandler::ClicksAreClose(VPoint a, VPoint b) {
    // Each axis is compared separately and the limit is included: with a tolerance of 3, (10, 10)
    // and (13, 7) are close, (10, 10) and (14, 10) are not.
    return std::abs(a.h - b.h) <= gClickTolerance.h && std::abs(a.v - b.v) <= gClickTolerance.v;
}

TCommand* TEvtHandler::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    return fNextHandler ? fNextHandler->DoKeyCommand(character, keyCode, event) : nullptr;
}

TCommand* TEvtHandler::DoCommandKey(int16_t character, EventInfo& event) {
    return fNextHandler ? fNextHandler->DoCommandKey(character, event) : nullptr;
}

void TEvtHandler::TranslateKeyEvent(EventInfo& event) {
    if (fNextHandler) {
        fNextHandler->TranslateKeyEvent(event);
        return;
    }
    // Only the last handler decodes the message. For 0x2461 the character becomes 0x61 and the key
    // code 0x24; events other than key down and auto-key keep their fields.
    if (event.what == 3 || event.what == 5) {
        event.character = static_cast<uint8_t>(event.message & 0xFF);
        event.keyCode = static_cast<uint8_t>((event.message >> 8) & 0xFF);
    }
}

TCommand* TEvtHandler::DoMenuCommand(int16_t command) {
    return fNextHandler ? fNextHandler->DoMenuCommand(command) : nullptr;
}

void TEvtHandler::DoSetupMenus() {
    if (fNextHandler)
        fNextHandler->DoSetupMenus();
}

void TEvtHandler::SetupMenu(ui::Menu* menu) {
    if (fNextHandler)
        fNextHandler->SetupMenu(menu);
}

bool TEvtHandler::CanDoCommand(int16_t command) {
    return fNextHandler ? fNextHandler->CanDoCommand(command) : false;
}

int32_t TEvtHandler::ChainPairQuery(int32_t a, int32_t b) {
    return fNextHandler ? fNextHandler->ChainPairQuery(a, b) : 0;
}

TView* TEvtHandler::CreateViewsFromResource(TEvtHandler* document, TView* superview, int16_t resourceId,
                                            VPoint offset) {
    if (fNextHandler)
        return fNextHandler->CreateViewsFromResource(document, superview, resourceId, offset);
    return ReadViewResource(this, document, superview, resourceId, offset);
}

TView* TEvtHandler::CreateViewFromRecord(TEvtHandler* document, TView* superview, const uint8_t* data, int32_t length,
                                         int32_t& position) {
    if (fNextHandler)
        return fNextHandler->CreateViewFromRecord(document, superview, data, length, position);
    return ReadViewRecord(document, superview, data, length, position);
}

bool TEvtHandler::ChainBooleanQuery() { return fNextHandler ? fNextHandler->ChainBooleanQuery() : false; }

void TEvtHandler::TargetStateChanged(bool, bool) {}

void TEvtHandler::SetIdleFrequency(int32_t frequency, int16_t mode) {
    if (frequency == fIdleFreq && mode == fIdleMode)
        return;
    // The interval is fixed when a timer is installed and StartIdleTimer keeps an existing one, so
    // the old timer must go before a new frequency can take effect.
    StopIdleTimer();
    fIdleFreq = frequency;
    fIdleMode = mode;
    UpdateIdleTimer();
}

void TEvtHandler::UpdateIdleTimer() {
    if (fIdleMode == kIdleAlways || (fIdleMode == kIdleWhileTarget && IsTarget()))
        StartIdleTimer();
}

void TEvtHandler::StartIdleTimer() {
    if (fIdleMode == kNoIdle || fIdleTimer)
        return;
    const double interval = IdleInterval(fIdleFreq);
    ui::EventLoopTimerRef timer = nullptr;
    // fIdleTimer is set only on success, so after a failed installation a later start tries again.
    if (ui::InstallEventLoopTimer(interval, interval, &IdleTimerFired, this, &timer) == ui::noErr)
        fIdleTimer = timer;
}

void TEvtHandler::StopIdleTimer() {
    if (!fIdleTimer)
        return;
    ui::RemoveEventLoopTimer(fIdleTimer);
    fIdleTimer = nullptr;
}

void IdleTimerFired(ui::EventLoopTimerRef timer, void* userData) {
    if (gHandlerNesting >= gEventLoopDepth || !IsMainThread())
        return;
    // Remembered as an absolute value because an exception can come from DoIdle, before the
    // counter is lowered, or from afterEvent, after it; restoring it is right in both cases.
    const int32_t nesting = gHandlerNesting;
    ++gHandlerNesting;
    try {
        auto* handler = static_cast<TEvtHandler*>(userData);
        if (handler && handler->fIdleTimer == timer) {
            handler->DoIdle();
            --gHandlerNesting;
            if (gHooks.afterEvent)
                gHooks.afterEvent(0);
        } else {
            --gHandlerNesting;
        }
    } catch (...) {
        gHandlerNesting = nesting;
        const TMAException failure = CaughtFailure(std::current_exception());
        // Error 0 is a silent failure: nothing is shown, but the menus are still invalidated.
        if (failure.error != 0) {
            if (gHooks.showError)
                gHooks.showError(failure.error, failure.message);
            else
                ErrorAlert(failure.error, failure.message);
        }
        if (gHooks.invalidateMenus)
            gHooks.invalidateMenus();
    }
}

void TEvtHandler::DoEvent(TMAObject* source, int16_t eventNumber) {
    if (fNextHandler)
        fNextHandler->DoEvent(source, eventNumber);
}

void TEvtHandler::CommitLastCommand() {
    if (fNextHandler)
        fNextHandler->CommitLastCommand();
}

TCommand* TEvtHandler::GetLastCommand() { return fNextHandler ? fNextHandler->GetLastCommand() : nullptr; }

TCommand* TEvtHandler::GetNextQueuedCommand() { return fNextHandler ? fNextHandler->GetNextQueuedCommand() : nullptr; }

namespace {
// At the end of a chain nobody performs the command: it is finished with.
void FinishUnhandledCommand(TCommand* command) {
    if (command && command->fFreeOnCompletion)
        command->Free();
}
} // namespace

// The command is handed over: if no handler up the chain takes it, the last one frees it when
// fFreeOnCompletion is set, so the caller shouldn't use it afterwards.
void TEvtHandler::PerformCommand(TCommand* command) {
    if (fNextHandler)
        fNextHandler->PerformCommand(command);
    else
        FinishUnhandledCommand(command);
}

void TEvtHandler::PostCommand(TCommand* command) {
    if (fNextHandler)
        fNextHandler->PostCommand(command);
    else
        FinishUnhandledCommand(command);
}

bool TEvtHandler::BecomeTarget() {
    if (IsTarget())
        return true;
    // A successful ResignTarget makes gApplication the target first, so the application briefly
    // begins and ends as target before this handler takes over. A refusal leaves this handler
    // without the target.
    if (gTarget && !gTarget->ResignTarget())
        return false;
    SetTargetHandler(this);
    return true;
}

bool TEvtHandler::WantsToBeTarget() { return false; }

TEvtHandler* TEvtHandler::GetTargetHandler() { return this; }

void TEvtHandler::BeginTarget() {
    TargetStateChanged(false, true);
    if (fIdleMode == kIdleWhileTarget)
        StartIdleTimer();
}

void TEvtHandler::EndTarget() {
    TargetStateChanged(true, false);
    if (fIdleMode == kIdleWhileTarget)
        StopIdleTimer();
}

// Validation comes first, so an invalid entry is reported and the target stays put, with
// WillResignTarget not called.
bool TEvtHandler::ResignTarget() {
    std::string message;
    const int32_t error = ValidateEntry(message);
    if (error != 0) {
        ReportInvalidEntry(error, message);
        return false;
    }
    WillResignTarget();
    SetTargetHandler(gApplication);
    return true;
}

int32_t TEvtHandler::ValidateEntry(std::string& message) {
    message.clear();
    return 0;
}

void TEvtHandler::WillResignTarget() {}
void TEvtHandler::ReportInvalidEntry(int32_t, const std::string&) {}

// Checks the entry without moving the target; the error is returned whether or not it is reported.
int32_t TEvtHandler::ValidateAndReport(bool report) {
    std::string message;
    const int32_t error = ValidateEntry(message);
    if (error != 0 && report)
        ReportInvalidEntry(error, message);
    return error;
}

// Subclasses such as TEditText override this, so the code above asks IsTarget instead of comparing
// gTarget itself.
bool TEvtHandler::IsTarget() { return gTarget == this; }
void TEvtHandler::BooleanHook(bool) {}
void TEvtHandler::SelectNextTarget(bool) {}

void TEvtHandler::Free() {
    StopIdleTimer();
    // With the mode cleared, StartIdleTimer does nothing, so the calls below can't install a timer
    // for a handler that is going away.
    fIdleMode = kNoIdle;
    // The target moves on without ResignTarget, so an invalid entry can't hold up the release.
    // This must precede clearing fNextHandler, which names the successor, and TMAObject::Free,
    // since EndTarget is still called on this object.
    if (IsTarget())
        SetTargetHandler(fNextHandler ? fNextHandler : gApplication);
    fNextHandler = nullptr;
    TMAObject::Free();
}
