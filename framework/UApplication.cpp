/*
 * Drives a program's events: the platform loop calls one handler procedure, which passes each
 * event to the application object, sorts it by class and then does the idle work, where queued
 * commands run and menus are brought up to date. Two shared counters, gEventLoopDepth and
 * gHandlerNesting, decide whether that idle work may perform commands or must leave them for an
 * outer loop. Failures thrown by a handler are caught at the handler procedure and become a status
 * and perhaps an alert. InitApplication must come before Run, because it makes the document and
 * window lists and installs the hooks; Free undoes both.
 */
#include "UApplication.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "UDocument.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "UToolboxUtilities.h"
#include "UView.h"
#include "resources/ResourceManager.h"
#include "ui/Alerts.h"
#include "ui/Clipboard.h"

// Both lists exist only between InitApplication and Free. The methods that use them test for null,
// so a window or document that signs off after Free does no harm.
TList* gDocumentList = nullptr;
TList* gFreeWindowList = nullptr;
bool gApplicationRunning = false;
uint32_t gNewDocumentKind = 0;
int16_t gLastDownKind = 0;
VPoint gLastDownPoint;

namespace {

// The events the platform delivers to ApplicationEventHandler. A new kind needs an entry here and
// a branch in HandleCarbonEvent or the method it calls; with only one of the two it is never
// delivered or comes back as not handled.
constexpr ui::EventTypeSpec kApplicationEvents[] = {
    {ui::kEventClassCommand, ui::kEventCommandProcess},
    {ui::kEventClassApplication, ui::kEventAppActivated},
    {ui::kEventClassApplication, ui::kEventAppDeactivated},
    {ui::kEventClassWindow, ui::kEventWindowContentSizeCheck},
    {ui::kEventClassMenu, ui::kEventMenuEnableItems},
    {kViewDeferredEventClass, kDeferredAlertKind},
    {kViewDeferredEventClass, kEventToOurselvesKind},
};

void AfterEventHook(int16_t request) {
    if (TApplication* app = TheApplication())
        app->AfterEvent(request);
}
// Without an application object the alert is shown directly, so an error is still reported, but
// then without the filter for silent errors in TApplication::ShowError.
void ShowErrorHook(int32_t error, int32_t message) {
    if (TApplication* app = TheApplication())
        app->ShowError(error, message);
    else
        ErrorAlert(error, message);
}

// FrameworkWindow is a separate interface, so this casts across the object's real type. The answer
// is null for a null view and for a view that does not implement it, which lets callers pass the
// result of GetWindowObject unchecked.
FrameworkWindow* AsFrameworkWindow(TView* view) { return dynamic_cast<FrameworkWindow*>(view); }

} // namespace

MA_DEFINE_CLASS(TApplication, TEvtHandler)

TApplication* TheApplication() { return dynamic_cast<TApplication*>(gApplication); }

// Registers this object as the application and the first target before anything else, because the
// hooks installed further down find it through TheApplication.
void TApplication::InitApplication(uint32_t documentFileType, uint32_t newDocumentKind, int32_t) {
    gApplication = this;
    gQuitting = false;
    gTarget = this;
    fDocumentFileType = documentFileType;
    fLaunchHandled = false;
    // No next handler is given: the application ends the handler chain.
    InitEvtHandler(nullptr);
    fCommands.Init();
    fOpenNewAtLaunch = true;
    gDocumentList = new (std::nothrow) TList();
    FailNil(gDocumentList);
    gDocumentList->InitList();
    // A list that is already there is kept together with the windows in it.
    if (!gFreeWindowList) {
        gFreeWindowList = new (std::nothrow) TList();
        FailNil(gFreeWindowList);
        gFreeWindowList->InitList();
    }
    gNewDocumentKind = newDocumentKind;
    SetApplicationHooks(ApplicationHooks{&AfterEventHook, &ShowErrorHook, &InvalidateMenuBar});
    // The beep procedure looks the application up at each call instead of holding a pointer to it.
    SetApplicationBeep([](int16_t duration) {
        if (TApplication* app = TheApplication())
            app->Beep(duration);
    });
    InstallApplicationCommandHooks();

    // The menu bar keeps its quit item: this desktop gives a program no
    // application menu of its own that would hold one.
    GetNewMenuBar(gMenuBarIDs[0]);
    // The menus that hang from items of the bar's menus come in beside it.
    InsertHierarchicalMenus(gMenuBarIDs[2]);
    std::string about;
    GetCommandText(1, about);
    // Puts the program's name in place of the first "^0" in the text of command 1. In "About ^0"
    // the mark is found at 6 and its two characters are replaced; a text without the mark stays as
    // it is.
    if (const auto at = about.find("^0"); at != std::string::npos) {
        std::string name;
        GetProcessName(name);
        about.replace(at, 2, name);
        SetCommandText(1, about);
    }
    InvalidateMenuBar();
}

// The event handler goes first, since it was installed with this object as its user data and must
// not be called while the object is being taken apart. The inherited Free comes last, after the
// final use of a field.
void TApplication::Free() {
    if (fEventHandler) {
        ui::RemoveEventHandler(fEventHandler);
        fEventHandler = nullptr;
    }
    fCommands.Free();
    if (gDocumentList) {
        gDocumentList->Free();
        gDocumentList = nullptr;
    }
    if (gFreeWindowList) {
        gFreeWindowList->Free();
        gFreeWindowList = nullptr;
    }
    SetApplicationHooks(ApplicationHooks{});
    SetApplicationBeep(nullptr);
    SetApplicationCommandHooks(ApplicationCommandHooks{});
    // The globals are cleared only if they still point here, so freeing this object does not
    // unregister another one.
    if (gApplication == this)
        gApplication = nullptr;
    if (gTarget == this)
        gTarget = nullptr;
    TEvtHandler::Free();
}

void TApplication::ShowVersion() { std::printf("Zentavo application framework, built %s\n", __DATE__); }

// ------------------------------------------------------------ commands

void TApplication::PerformQueuedCommands() { fCommands.PerformQueuedCommands(); }
void TApplication::PostCommand(TCommand* command) { fCommands.PostCommand(command); }
TCommand* TApplication::GetNextQueuedCommand() { return fCommands.GetNextQueuedCommand(); }
void TApplication::CommitLastCommand() { fCommands.CommitLastCommand(); }
TCommand* TApplication::GetLastCommand() { return fCommands.GetLastCommand(); }
void TApplication::PerformCommand(TCommand* command) { fCommands.PerformCommand(command); }
bool TApplication::PerformCommandTellingDone(TCommand* command) { return fCommands.PerformCommand(command); }
// Command 0 means no command and is refused without asking for its state.
bool TApplication::CanDoCommand(int16_t command) { return command != 0 && IsCommandEnabled(command); }

// ------------------------------------------------------------ the loop

void TApplication::Run() {
    // The depth starts at 0 and RunEventLoop raises it to 1. The closing AppDeactivated(true) runs
    // once the loop has ended, so a last command that changed the clipboard is committed before
    // the program goes on to end.
    gApplicationRunning = true;
    InstallEventHandler();
    CreateClipboard();
    gEventLoopDepth = 0;
    RunEventLoop();
    AppDeactivated(true);
}

// Calling this again does nothing while a handler is installed. The reference is stored only after
// the installation succeeded; a failure is thrown and leaves the field null.
void TApplication::InstallEventHandler() {
    if (fEventHandler)
        return;
    ui::EventHandlerRef handler = nullptr;
    FailOSErr(ui::InstallEventHandler(ui::GetApplicationEventTarget(), &ApplicationEventHandler, kApplicationEvents,
                                      this, &handler));
    fEventHandler = handler;
}

// Commands queued before the loop starts are performed ahead of the first event, and those left
// when it ends are performed after it. The depth is put back on the failure path too, because
// IdleAfterEvent compares it with the nesting; in that case the remaining commands are not
// performed here.
void TApplication::RunEventLoop() {
    ++gEventLoopDepth;
    try {
        SetupMenusIfNeeded();
        PerformQueuedCommands();
        ui::RunApplicationEventLoop();
    } catch (...) {
        --gEventLoopDepth;
        throw;
    }
    --gEventLoopDepth;
    PerformQueuedCommands();
}

// Handles at most one event: with wait it blocks until one arrives, without it returns at once
// when none is pending. An event that names no target goes to the application.
void TApplication::ProcessNextEvent(bool wait) {
    ++gEventLoopDepth;
    try {
        ui::EventRef event;
        ui::EventTargetRef target = nullptr;
        const double timeout = wait ? std::numeric_limits<double>::infinity() : 0;
        if (ui::ReceiveNextEvent(timeout, event, &target) == ui::noErr && event)
            ui::SendEventToEventTarget(event, target ? target : ui::GetApplicationEventTarget());
    } catch (const TMAException& failure) {
        --gEventLoopDepth;
        // A failure with error 0 ends quietly here, unless its message is the cancel message. A
        // cancel and real errors are passed on, so the caller's operation stops.
        if (failure.error == 0 && failure.message != kCancelMessage)
            return;
        throw;
    } catch (...) {
        --gEventLoopDepth;
        throw;
    }
    --gEventLoopDepth;
}

// The extra nesting level is what holds commands back. Called at nesting 1, it raises the nesting
// to 2 while ProcessNextEvent raises the depth from 1 to 2; IdleAfterEvent then finds 2 - 1 below
// 2 and leaves the queue alone. Calling ProcessNextEvent directly would give 1 against 1, and the
// commands would run in the middle of the operation.
void TApplication::ProcessEventsDuringOperation() {
    const int32_t saved = gHandlerNesting;
    ++gHandlerNesting;
    try {
        ProcessNextEvent(false);
    } catch (...) {
        gHandlerNesting = saved;
        throw;
    }
    gHandlerNesting = saved;
}

// A nonzero error is shown and returned as the status. With error 0 nothing is shown: the cancel
// message gives -128, any other message gives 0. The nesting is restored first, because the throw
// skipped the handler's own decrement and ShowError may run further events.
ui::OSStatus ReportEventFailure(int32_t savedNesting, int32_t error, int32_t message) {
    gHandlerNesting = savedNesting;
    ui::OSStatus status = error;
    if (error != 0) {
        if (TApplication* app = TheApplication())
            app->ShowError(error, message);
        else
            ErrorAlert(error, message);
    } else {
        status = message == kCancelMessage ? -128 : 0;
    }
    InvalidateMenuBar();
    return status;
}

ui::OSStatus ApplicationEventHandler(ui::EventHandlerCallRef callRef, const ui::EventRef& event, void* userData) {
    // A call from another thread is answered with 0 before the counters are touched, as they are
    // plain globals meant for the main thread.
    if (!IsMainThread())
        return 0;
    const int32_t saved = gHandlerNesting;
    ++gHandlerNesting;
    ui::OSStatus status = 0;
    try {
        int16_t request = 0;
        auto* app = static_cast<TApplication*>(userData);
        if (!app)
            app = TheApplication();
        if (!app) {
            gHandlerNesting = saved;
            return ui::eventNotHandledErr;
        }
        status = app->HandleCarbonEvent(callRef, event, request);
        // Lowered before AfterEvent, so that IdleAfterEvent compares the depth with the nesting
        // outside this handler. At depth 1 and outer nesting 0 the commands may run; with the
        // level still counted they never would. If AfterEvent throws, the catch block sets the
        // saved value again.
        --gHandlerNesting;
        app->AfterEvent(request);
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        status = ReportEventFailure(saved, failure.error, failure.message);
    }
    return status;
}

ui::OSStatus TApplication::HandleCarbonEvent(ui::EventHandlerCallRef callRef, const ui::EventRef& event,
                                             int16_t& request) {
    switch (event->Class()) {
    case kViewDeferredEventClass: return HandleDeferredEvent(callRef, event, request);
    case ui::kEventClassApplication: return HandleAppEvent(callRef, event, request);
    case ui::kEventClassCommand: return HandleCommandEvent(callRef, event, request);
    case ui::kEventClassMenu: return HandleMenuEvent(callRef, event, request);
    case ui::kEventClassWindow: return HandleWindowEvent(callRef, event, request);
    default: return ui::eventNotHandledErr;
    }
}

ui::OSStatus TApplication::HandleMenuEvent(ui::EventHandlerCallRef, const ui::EventRef& event, int16_t&) {
    if (event->Kind() != ui::kEventMenuEnableItems)
        return ui::eventNotHandledErr;
    SetupMenusIfNeeded();
    return 0;
}

ui::OSStatus TApplication::HandleAppEvent(ui::EventHandlerCallRef, const ui::EventRef& event, int16_t& request) {
    switch (event->Kind()) {
    case ui::kEventAppActivated:
        AppActivated(true);
        // Request 2 makes AfterEvent invalidate the menu bar even when no command is queued.
        request = 2;
        return 0;
    case ui::kEventAppDeactivated: AppDeactivated(true); return 0;
    default: return ui::eventNotHandledErr;
    }
}

ui::OSStatus TApplication::HandleWindowEvent(ui::EventHandlerCallRef, const ui::EventRef& event, int16_t&) {
    if (event->Kind() != ui::kEventWindowContentSizeCheck)
        return ui::eventNotHandledErr;
    ui::WindowRef window = nullptr;
    if (event->Get(ui::kEventParamDirectObject, ui::typeWindowRef, window) != ui::noErr)
        return ui::eventNotHandledErr;
    // A window that has no framework object is passed over, yet the event still counts as handled.
    if (FrameworkWindow* object = AsFrameworkWindow(GetWindowObject(window)))
        object->SyncSizeFromWindow(true);
    return 0;
}

ui::OSStatus TApplication::HandleDeferredEvent(ui::EventHandlerCallRef, const ui::EventRef& event, int16_t&) {
    if (event->Kind() == kEventToOurselvesKind) {
        // The result of the queued Apple event is not passed on; the deferred event itself counts
        // as handled.
        ProcessNextEventToOurselves();
        return 0;
    }
    if (event->Kind() != kDeferredAlertKind)
        return ui::eventNotHandledErr;
    int32_t alertId = 0;
    if (event->Get(ui::kEventParamDirectObject, ui::typeSInt32, alertId) == ui::noErr)
        StdAlert(static_cast<int16_t>(alertId), nullptr);
    return 0;
}

// Sends the alert through the event loop, so it appears after the present handler has returned.
// HandleDeferredEvent narrows the id to 16 bits, so it must fit into an int16_t.
void TApplication::PostDeferredEvent(int32_t alertId) {
    ui::EventRef event = ui::NewEvent(kViewDeferredEventClass, kDeferredAlertKind);
    if (!event)
        return;
    event->Set(ui::kEventParamDirectObject, ui::typeSInt32, alertId);
    ui::EventTargetRef target = ui::GetApplicationEventTarget();
    event->Set(ui::kEventParamPostTarget, ui::typeEventTargetRef, target);
    ui::PostEventToTarget(event, target);
}

// Request 0 with an empty queue needs no idle work. Any other request runs it; the menu bar is
// invalidated for request 2 or when commands are waiting. The queue is counted here, before
// IdleAfterEvent empties it.
void TApplication::AfterEvent(int16_t request) {
    if (request == 0 && fCommands.QueuedCount() == 0)
        return;
    IdleAfterEvent(request == 2 || fCommands.QueuedCount() != 0);
}

void TApplication::IdleAfterEvent(bool invalidateMenus) {
    // True when each running handler has an event loop of its own above it. At depth 1 and nesting
    // 0 this is 0 >= 0 and the commands run. They run one nesting level up, so an event handled
    // inside the same loop cannot start the next command before the current one is finished.
    if (gEventLoopDepth - 1 >= gHandlerNesting) {
        const int32_t saved = gHandlerNesting;
        ++gHandlerNesting;
        try {
            PerformQueuedCommands();
        } catch (...) {
            gHandlerNesting = saved;
            throw;
        }
        gHandlerNesting = saved;
    }
    if (invalidateMenus)
        InvalidateMenuBar();
    SetupMenusIfNeeded();
}

bool TApplication::IsForeignWindow(ui::WindowRef window) { return window && ui::GetWindowKind(window) < 0; }
void TApplication::DoAppleMenuItem(const std::string&) {}

void TApplication::SetTarget(TEvtHandler* handler) {
    if (handler == gTarget)
        return;
    SetTargetHandler(handler);
}

// ------------------------------------------------------------ windows and documents

TView* TApplication::GetWindowObject(ui::WindowRef window) {
    // The reference constant is read as a view only for windows marked as ours, since another
    // window may keep anything there. Whoever sets it must store a TView pointer.
    return window && ui::GetWindowKind(window) == ui::kWindowKindOurs ? static_cast<TView*>(ui::GetWRefCon(window))
                                                                      : nullptr;
}

// The callback answers true as long as nothing is found. Visible, active windows without a
// framework object do not count, so the result can be null while some window is active.
TView* TApplication::GetActiveWindow() {
    struct Search {
        TApplication* app;
        TView* found = nullptr;
    } search{this};
    ForEachWindow(
        [](ui::WindowRef w, void* data) {
            auto& s = *static_cast<Search*>(data);
            TView* object = s.app->GetWindowObject(w);
            if (object && ui::IsWindowVisible(w) && ui::IsWindowActive(w))
                s.found = object;
            return s.found == nullptr;
        },
        &search);
    return search.found;
}

TView* TApplication::GetFrontWindow() { return GetWindowObject(ui::FrontNonFloatingWindow()); }

// A window without a framework object is only hidden. That is enough for the loops in Quit, which
// need each closed window to leave the front.
void TApplication::CloseSystemWindow(ui::WindowRef window) {
    if (FrameworkWindow* object = AsFrameworkWindow(GetWindowObject(window)))
        object->Close();
    else
        ui::HideWindow(window);
}

void TApplication::SelectWindow(TView* window) {
    ui::WindowRef system = window ? ui::HIViewGetWindow(window->GetHIView()) : nullptr;
    if (system && system != ui::FrontNonFloatingWindow())
        ui::SelectWindow(system);
    else if (system && !ui::IsWindowActive(system))
        ui::SelectWindow(system);
    // The last mouse-down is forgotten even when there was no window to select.
    gLastDownKind = 0;
}

ui::WindowRef TApplication::NewWindowFromTemplate(int16_t templateId, bool& hasCloseBox, bool& isDocumentWindow) {
    // 'WIND': bounds (top, left, bottom, right), definition id, visible,
    // go-away flag, reference constant, title.
    mm::Handle resource = res::GetResource(res::MakeResType("WIND"), templateId);
    if (!resource) {
        const int16_t error = res::ResError();
        Failure(error != 0 ? error : -192, 0);
    }
    const int32_t size = mm::GetHandleSize(resource);
    // The fixed part of the template takes 18 bytes, 0 to 17; anything shorter is treated like a
    // missing resource, so the reads below stay inside the block.
    if (size < 18)
        Failure(-192, 0);
    const auto* p = reinterpret_cast<const uint8_t*>(*resource);
    // The template's numbers are stored high byte first whatever the machine's order: bytes 0x01
    // and 0x2C give 300. The cast keeps negative coordinates negative.
    auto be16 = [p](int at) { return static_cast<int16_t>((p[at] << 8) | p[at + 1]); };
    const int16_t top = be16(0), left = be16(2), bottom = be16(4), right = be16(6), procId = be16(8);
    hasCloseBox = p[12] != 0;
    isDocumentWindow = procId == 0 || procId == 8;
    std::u16string title;
    // Byte 18 is the title's length and the text starts at byte 19. The loop also stops at the end
    // of the resource, so a length of 10 in a block of 22 bytes yields three characters.
    if (size > 18)
        for (int i = 0; i < p[18] && 19 + i < size; ++i)
            title.push_back(static_cast<char16_t>(p[19 + i]));
    // The window is made hidden whatever the template says.
    uint32_t attributes = ui::kWindowCompositingAttribute | ui::kWindowStandardHandlerAttribute;
    if (hasCloseBox)
        attributes |= ui::kWindowCloseBoxAttribute;
    ui::WindowRef window = nullptr;
    const int16_t windowClass = isDocumentWindow ? 6 : 4;
    if (ui::CreateNewWindow(windowClass, attributes,
                            cg::Rect{{static_cast<float>(left), static_cast<float>(top)},
                                     {static_cast<float>(right - left), static_cast<float>(bottom - top)}},
                            window) != ui::noErr ||
        !window)
        Failure(-108, 0);
    ui::SetWindowTitle(window, title);
    return window;
}

void TApplication::AddDocument(TEvtHandler* document) {
    if (gDocumentList && document)
        gDocumentList->InsertLast(document);
}
void TApplication::RemoveDocument(TEvtHandler* document) {
    if (gDocumentList)
        gDocumentList->Delete(document);
}
void TApplication::AddWindow(TView* window) {
    if (gFreeWindowList && window)
        gFreeWindowList->InsertLast(window);
}
void TApplication::RemoveWindow(TView* window) {
    if (gFreeWindowList)
        gFreeWindowList->Delete(window);
}

void TApplication::ForEachFreeWindow(WindowProc proc, void* data) {
    if (!gFreeWindowList || !proc)
        return;
    // List positions count from 1. The procedure should leave the list alone: if it removed the
    // current entry, the next one would move into its place and be skipped.
    for (int32_t i = 1; i <= static_cast<int32_t>(gFreeWindowList->fCount); ++i)
        proc(static_cast<TView*>(gFreeWindowList->At(i)), data);
}

void TApplication::ForEachDocument(DocumentProc proc, void* data) {
    if (!gDocumentList || !proc)
        return;
    for (int32_t i = 1; i <= static_cast<int32_t>(gDocumentList->fCount); ++i)
        proc(static_cast<TEvtHandler*>(gDocumentList->At(i)), data);
}

// A window with a document is listed with its document, not among the free
// ones: every window is the free ones and each document's.
void TApplication::ForAllWindows(WindowProc proc, void* data) {
    ForEachFreeWindow(proc, data);
    if (!gDocumentList || !proc)
        return;
    for (int32_t i = 1; i <= static_cast<int32_t>(gDocumentList->fCount); ++i) {
        auto* document = dynamic_cast<TDocument*>(static_cast<TEvtHandler*>(gDocumentList->At(i)));
        // Documents of another class, or without a window list, contribute no windows.
        if (!document || !document->fWindowList)
            continue;
        for (int32_t w = 1; w <= static_cast<int32_t>(document->fWindowList->fCount); ++w)
            proc(static_cast<TView*>(document->fWindowList->At(w)), data);
    }
}

void TApplication::Quit() {
    // Each round asks for the front window again, so closing one must take it off the screen or
    // fail. A failure, such as a cancel, leaves Quit before the event loop is told to end, and the
    // program keeps running.
    while (ui::WindowRef window = ui::FrontNonFloatingWindow())
        CloseSystemWindow(window);
    while (ui::WindowRef window = ui::FrontWindow())
        CloseSystemWindow(window);
    if (gDocumentList)
        for (int32_t i = static_cast<int32_t>(gDocumentList->fCount); i >= 1; --i)
            if (auto* document = dynamic_cast<ClosableDocument*>(gDocumentList->At(i)))
                document->Close();
    ui::QuitApplicationEventLoop();
}

// ------------------------------------------------------------ clicks, activation, clipboard

void TApplication::CreateClipboard() { fClipboardSeen = ui::ClipboardChangeCount(); }

// Compares change counts, so several changes are caught up in one step: with 7 seen and 9 now,
// both are covered. A last command that changed the clipboard is committed first, since the
// contents it left there have been replaced, and the cached contents are dropped.
void TApplication::SyncClipboard() {
    const int32_t changes = ui::ClipboardChangeCount();
    if (changes == fClipboardSeen)
        return;
    fClipboardSeen = changes;
    if (TCommand* last = GetLastCommand(); last && last->fChangesClipboard)
        CommitLastCommand();
    ResetClipboardCache();
}

void TApplication::AppActivated(bool synchronise) {
    if (synchronise)
        SyncClipboard();
    ForAllWindows(
        [](TView* window, void*) {
            if (FrameworkWindow* object = AsFrameworkWindow(window))
                object->ShowAfterResume();
        },
        nullptr);
}

// The windows are told first; the last command is then committed only on request and only if it
// changed the clipboard. Other commands stay as they are.
void TApplication::AppDeactivated(bool commit) {
    ForAllWindows(
        [](TView* window, void*) {
            if (FrameworkWindow* object = AsFrameworkWindow(window))
                object->HideForSuspend();
        },
        nullptr);
    if (TCommand* last = GetLastCommand(); commit && last && last->fChangesClipboard)
        CommitLastCommand();
}

void TApplication::Beep(int16_t duration) { ui::SysBeep(duration); }

void TApplication::ShowError(int32_t error, int32_t message) {
    // These two errors stay silent; -128 is also the status ReportEventFailure gives for a cancel.
    if (error != -128 && error != 128)
        ErrorAlert(error, message);
}

void TApplication::ShowAboutBox() {}
// The leading :: is needed: without it the method would call itself without end.
int16_t TApplication::GetAppResFile() { return ::GetAppResFile(); }
// One process: the application is the front process while one of its
// windows is active.
bool TApplication::IsFrontProcess() { return ui::ActiveWindow() != nullptr; }
void TApplication::BringToFront() {
    if (ui::WindowRef front = ui::FrontWindow(); front && !ui::IsWindowActive(front))
        ui::SelectWindow(front);
}
