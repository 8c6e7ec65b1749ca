// The application's side of user input: the loop that follows the mouse
// for a tracking command, its own menu commands, menu items and system
// commands, function and command keys, the key's character through the
// keyboard layout, click counting, and the lazy menu set-up with the text
// of the undo item.
#include <new>
#include <string>

#include "UApplication.h"
#include "UFailure.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "UView.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"
#include "ui/Theme.h"

namespace {

// Turns mouse presses, menu picks and command keys into TCommand objects. A pick is resolved to a
// command number and goes to the current target, with the application as fallback;
// HandleCommandEvent performs the resulting command itself, while the key path returns it to its
// caller. The menu set-up pass first refreshes what is enabled, and it leaves the menus alone
// while they are frozen. TrackMouse leads one command from press to release and may swap it for
// another on the way; it auto-scrolls only after SetScrollerTracking has supplied the callbacks
// kept here.
ScrollerTracking gScrollerTracking;

// The command class is deduced from the init method's pointer, so passing InitQuitCommand makes a
// TQuitCommand. Allocation does not throw; FailNil turns a null result into a failure before init
// runs.
template <class Command>
TCommand* NewStandardCommand(int16_t number, void (Command::*init)(int16_t)) {
    auto* command = new (std::nothrow) Command();
    FailNil(command);
    (command->*init)(number);
    return command;
}

// Each axis is pinned separately and both edges count as inside: with top 0 and bottom 200, v =
// 250 becomes 200 while v = 200 stays. A point beyond a corner lands on that corner.
VPoint PinToRect(VPoint point, const VRect& rect) {
    if (point.v < rect.top)
        point.v = rect.top;
    else if (point.v > rect.bottom)
        point.v = rect.bottom;
    if (point.h < rect.left)
        point.h = rect.left;
    else if (point.h > rect.right)
        point.h = rect.right;
    return point;
}

// Windows without an object of ours of the kinds 1 to 3 are the system's
// modal dialogs.
bool IsForeignModalWindow(TApplication& app, ui::WindowRef front) {
    // A window that has one of our objects is ruled out here; its modality is read from fModal in
    // IsModalState.
    if (!front || app.GetWindowObject(front))
        return false;
    const int16_t kind = ui::GetWindowKind(front);
    return kind >= 1 && kind <= 3;
}

TEvtHandler* Target(TApplication* app) { return gTarget ? gTarget : app; }

// A menu item that may be chosen: the menu exists and the item is enabled;
// items beyond 31 have no enable flag of their own.
bool IsMenuItemEnabledOrUnknown(int16_t menu, int16_t item) {
    ui::MenuRef found = GetMenuByID(menu);
    if (!found)
        return false;
    return item > 31 || (item >= 1 && ui::IsMenuItemEnabled(found, item));
}

} // namespace

// TrackMouse tests each callback before calling it, so leaving one unset only turns auto-scrolling
// off.
void SetScrollerTracking(const ScrollerTracking& tracking) { gScrollerTracking = tracking; }

// The hooks look the application up when they are called, not when they are installed, so this may
// run before the application exists. Without one they do nothing, answer false or hand the command
// back.
void InstallApplicationCommandHooks() {
    ApplicationCommandHooks hooks;
    hooks.quit = [] {
        if (TApplication* app = TheApplication())
            app->Quit();
    };
    hooks.openNew = [](int16_t command) {
        if (TApplication* app = TheApplication())
            app->OpenNew(command);
    };
    hooks.chooseDocumentToOpen = [](int16_t command, TFSSpecList*& files) {
        TApplication* app = TheApplication();
        return app && app->ChooseDocumentToOpen(command, files);
    };
    hooks.isStationery = [](const files::FSSpec& file) {
        TApplication* app = TheApplication();
        return app && app->IsStationery(20, file);
    };
    hooks.openFile = [](int16_t command, const files::FSSpec& file) {
        if (TApplication* app = TheApplication())
            app->OpenFile(command, file);
    };
    hooks.openOld = [](int16_t command, const files::FSSpec& file) {
        if (TApplication* app = TheApplication())
            app->OpenOld(command, file);
    };
    hooks.showAboutBox = [] {
        if (TApplication* app = TheApplication())
            app->ShowAboutBox();
    };
    hooks.trackMouse = [](TCommand* command) {
        TApplication* app = TheApplication();
        return app ? app->TrackMouse(command->fStartPoint, command) : command;
    };
    SetApplicationCommandHooks(hooks);
}

// ------------------------------------------------------------ mouse tracking

TCommand* TApplication::TrackMouse(VPoint start, TCommand* command) {
    // Null is also a possible result further down: a tracking step may answer null to end the
    // tracking without a command.
    if (!command)
        return nullptr;
    try {
        TView* const view = command->fView;
        TView* const scrollerView = command->fScroller && gScrollerTracking.asView
                                        ? gScrollerTracking.asView(command->fScroller)
                                        : nullptr;
        VRect viewExtent, scrollerExtent;
        if (view)
            view->GetExtent(viewExtent);
        if (scrollerView)
            scrollerView->GetExtent(scrollerExtent);
        VPoint anchor = start, previous = start, next = start;

        // Pins next in place, so the movement test and the tracking steps after it work with the
        // pinned point too. It uses command unchecked and therefore has to run before a step that
        // could make it null.
        const auto feedback = [&] {
            if (command->fConstrainToView && view)
                next = PinToRect(next, viewExtent);
            if (command->fTrackFeedback)
                command->TrackFeedback(anchor, previous, next);
        };
        // Checks for null because the preceding step may have dropped the command.
        const auto constrain = [&](bool turnOn, bool moved) {
            if (command)
                command->TrackConstrain(anchor, previous, turnOn, moved);
        };
        // Step 0 is the press, 1 a pass of the loop, 2 the end. A different answer takes over: the
        // old command is freed and tracking goes on with the new one, or stops if the answer is
        // null. The view and extents stay those of the first command.
        const auto phase = [&](int16_t step, bool moved) {
            if (!command)
                return;
            TCommand* answer = command->TrackMouse(step, anchor, previous, next, moved);
            if (answer != command) {
                command->Free();
                command = answer;
            }
        };

        feedback();
        phase(0, true);
        constrain(true, true);

        ui::WindowRef port = view ? ui::HIViewGetWindow(view->GetHIView()) : nullptr;
        bool dragging = false;
        int16_t result = 1;
        while (command && !command->StopsTracking(result)) {
            cg::Point where;
            uint32_t modifiers = 0;
            // The short timeout brings the loop round even when the mouse rests, which keeps
            // auto-scrolling going while the pointer is held outside the scroller.
            FailOSErr(ui::TrackMouseLocation(port, 1.0 / 300, where, modifiers, result));
            next = view ? view->WindowQDPointToVPoint(CGPointToQDPoint(where)) : CGPointToVPoint(where);
            if (result == ui::kMouseTrackingMouseDragged || result == ui::kMouseTrackingTimedOut) {
                // Until the first real drag each pass gives feedback once more at the unscrolled
                // point. Once set, dragging stays true, so later timeouts count as part of the
                // drag.
                if (!dragging) {
                    feedback();
                    dragging = result == ui::kMouseTrackingMouseDragged;
                }
                VPoint delta;
                if ((dragging || command->fAutoScrollWithoutDrag) && scrollerView && view &&
                    gScrollerTracking.autoScrollDelta) {
                    const VPoint inScroller = view->VPointToView(next, scrollerView);
                    if (!PtInVRect(inScroller, scrollerExtent)) {
                        delta = gScrollerTracking.autoScrollDelta(command->fScroller, inScroller);
                        // The contents will slide under a resting mouse, so the point moves by the
                        // same amount: at v = 300 with a delta of 16, next becomes 316.
                        next.v += delta.v;
                        next.h += delta.h;
                    }
                }
                feedback();
                const bool scrolled = delta.v != 0 || delta.h != 0;
                // Compared after feedback has pinned next, so sliding further outside a
                // constrained view is no movement.
                const bool moved = dragging && (next.v != previous.v || next.h != previous.h);
                // Switched off before the scroll and the step, then on again at the end of the
                // pass. With the call after the press and the one after the loop, this keeps on
                // and off paired.
                constrain(false, moved || scrolled);
                if (scrolled) {
                    command->AutoScroll(delta.h, delta.v);
                    if (view && view->GetHIView())
                        ui::HIWindowFlush(ui::HIViewGetWindow(view->GetHIView()));
                }
                phase(1, moved);
                // Updated only after the step, which needs both the old and the new point.
                if (moved)
                    previous = next;
                constrain(true, moved || scrolled);
            } else if (result == ui::kMouseTrackingMouseReleased) {
                feedback();
            }
        }
        constrain(false, true);
        phase(2, true);
    } catch (...) {
        ui::SetThemeCursor(ui::kThemeArrowCursor);
        throw;
    }
    ui::SetThemeCursor(ui::kThemeArrowCursor);
    return command;
}

// ------------------------------------------------------------ menu commands

TCommand* TApplication::DoMenuCommand(int16_t number) {
    // Number ranges choose the command class: 12 gives a new-document command, 25 an open command.
    // Numbers not listed go to the base class.
    if (number == 1)
        return NewStandardCommand(number, &TAboutAppCommand::InitAboutAppCommand);
    if ((number >= 10 && number <= 19) || number == 40)
        return NewStandardCommand(number, &TNewDocCommand::InitNewDocCommand);
    if (number >= 20 && number <= 29)
        return NewStandardCommand(number, &TOldDocCommand::InitOldDocCommand);
    if (number == 36)
        return NewStandardCommand(number, &TQuitCommand::InitQuitCommand);
    if (number == 101)
        return NewStandardCommand(number, &TUndoRedoCommand::InitUndoRedoCommand);
    if (number == 31) {
        if (ui::WindowRef front = ui::FrontNonFloatingWindow())
            CloseSystemWindow(front);
        // The window is closed at once and nothing is left to perform. Returning null instead
        // would make HandleCommandEvent report the event as not handled.
        return gNoChangesCommand;
    }
    return TEvtHandler::DoMenuCommand(number);
}

ui::OSStatus TApplication::HandleCommandEvent(ui::EventHandlerCallRef, const ui::EventRef& event, int16_t& request) {
    if (event->Kind() != ui::kEventCommandProcess)
        return ui::eventNotHandledErr;
    ui::HICommand hiCommand;
    if (event->Get(ui::kEventParamDirectObject, ui::typeHICommand, hiCommand) != ui::noErr)
        return ui::eventNotHandledErr;
    request = 2;
    TCommand* command = nullptr;
    // A command ID takes precedence; the menu reference and item index serve only when the ID is
    // 0.
    if (hiCommand.commandID != 0) {
        bool enabled = true;
        ui::MenuRef carrier = nullptr;
        int16_t carrierItem = 0;
        // An ID that no menu item carries counts as enabled.
        if (ui::GetIndMenuItemWithCommandID(hiCommand.commandID, carrier, carrierItem))
            enabled = ui::IsMenuItemEnabled(carrier, carrierItem);
        int16_t menu = 0, item = 0;
        const int16_t number = CommandFromHICommand(hiCommand.commandID, menu, item);
        if (number != 0) {
            // A number without a menu place has no enabled state to ask for, so it passes on the
            // carrier's state alone.
            if (enabled && (menu == 0 || IsCommandEnabled(number)))
                command = Target(this)->DoMenuCommand(number);
        } else if (menu != 0 && IsMenuItemEnabledOrUnknown(menu, item)) {
            // Packs menu and item as DoMenuItem expects: menu 5, item 3 gives 327683, which it
            // splits again at bit 16.
            command = DoMenuItem(menu * 65536 + item);
        }
    } else if (hiCommand.menuRef) {
        const int16_t menu = ui::GetMenuID(static_cast<ui::MenuRef>(hiCommand.menuRef));
        const int16_t item = static_cast<int16_t>(hiCommand.menuItemIndex);
        if ((menu <= 127 && item <= 255) || menu == 900)
            command = DoMenuItem(menu * 65536 + item);
    }
    if (!command)
        return ui::eventNotHandledErr;
    PerformCommand(command);
    return ui::noErr;
}

// ------------------------------------------------------------ keys

TCommand* TApplication::DoCommandKey(int16_t character, EventInfo& event) {
    // A held-down key must not repeat its command.
    if (event.autoKey || MenusFrozen())
        return nullptr;
    // MenuKey skips disabled items, so their state has to be current before it searches. Without a
    // match it returns 0, which DoMenuItem answers with null.
    SetupMenusIfNeeded();
    return DoMenuItem(ui::MenuKey(static_cast<uint8_t>(character)));
}

// The desktop has already put the key through the keyboard layout: the
// character without Command is what the layout gives for the bare key.
void TApplication::TranslateKeyEvent(EventInfo& event) {
    TEvtHandler::TranslateKeyEvent(event);
    if ((event.what == 3 || event.what == 5) && event.keyCode != 0 && event.charWithoutCommand != 0)
        event.character = event.charWithoutCommand;
}

// ------------------------------------------------------------ menu set-up

void RunMenuSetupPass(TApplication* application) {
    if (application->MenusFrozen())
        return;
    TView* active = application->GetActiveWindow();
    // Cleared before the target's set-up, which may set it again; the state of command 105 is
    // taken from it afterwards.
    gClipboardHasData = false;
    Target(application)->DoSetupMenus();
    // The desktop shows no help menu of the system's own.
    bool done = true;
    int16_t number = -1;
    if (TCommand* last = Target(application)->GetLastCommand(); last && last->fCanUndo) {
        done = last->fDone;
        number = last->fCommandNumber;
        // Undo is offered when the last command has no context or when its context is the active
        // window's document.
        EnableCommand(101, !last->fContext || (active && last->fContext == active->fDocument));
    }
    application->SetUndoText(done, number);
    EnableCommand(105, gClipboardHasData);
    if (auto* window = dynamic_cast<TWindow*>(active))
        window->ToolbarHook();
}

void TApplication::SetupMenusIfNeeded() {
    if (!MenusNeedSetup())
        return;
    RunWithMenusDisabled([](void* app) { RunMenuSetupPass(static_cast<TApplication*>(app)); }, this);
}

void TApplication::DoSetupMenus() {
    TEvtHandler::DoSetupMenus();
    const bool modal = IsModalState();
    EnableCommand(1, !modal);
    // Inside a nested event loop, at depth 2 or more, quitting is disabled.
    const bool canQuit = gEventLoopDepth <= 1;
    EnableCommand(36, canQuit);
    ui::MenuRef quitMenu = nullptr;
    int16_t quitItem = 0;
    // This item is found by its system command ID, so its state is set directly as well as through
    // command 36.
    if (ui::GetIndMenuItemWithCommandID(ui::FourCC("quit"), quitMenu, quitItem))
        canQuit ? ui::EnableMenuItem(quitMenu, quitItem) : ui::DisableMenuItem(quitMenu, quitItem);
    EnableCommand(10, !modal);
    EnableCommand(20, !modal);
    // A window object sets up its close command itself.
    if (ui::WindowRef front = ui::FrontNonFloatingWindow(); front && !GetWindowObject(front))
        EnableCommand(31, (ui::GetWindowAttributes(front) & ui::kWindowCloseBoxAttribute) != 0);
}

bool TApplication::IsModalState() {
    if (IsForeignModalWindow(*this, ui::FrontNonFloatingWindow()))
        return true;
    auto* front = dynamic_cast<TWindow*>(GetFrontWindow());
    return front && front->fModal;
}

bool TApplication::MenusFrozen() {
    if (IsForeignModalWindow(*this, ui::FrontNonFloatingWindow()))
        return true;
    auto* active = dynamic_cast<TWindow*>(GetActiveWindow());
    return active && !active->CanCloseByUser();
}

void TApplication::SetUndoText(bool done, int16_t number) {
    // The set-up pass calls this each time; the text is rebuilt only when the state or the command
    // number has changed.
    if (fUndoTextSet && done == fUndoTextDone && number == fUndoTextNumber)
        return;
    // String 11 serves when there is no undoable command, 5 when the last one is done and 6 when
    // it is undone.
    std::string text = res::GetIndString(250, number == -1 ? 11 : done ? 5 : 6);
    std::string name;
    if (number != 0 && number != -1)
        GetCommandText(number, name);
    const auto open = text.find("<<<");
    const auto close = open == std::string::npos ? std::string::npos : text.find(">>>", open + 3);
    if (text.empty())
        text = name;
    else if (close != std::string::npos)
        text.replace(open, close + 3 - open, name);
    SetCommandText(101, text);
    fUndoTextSet = true;
    fUndoTextDone = done;
    fUndoTextNumber = number;
}

// ------------------------------------------------------------ clicks

int16_t TApplication::CountClicks(EventInfo& event, int16_t kind) {
    // An event stamped before the last click counts as within the time.
    const int64_t since = static_cast<int64_t>(static_cast<uint32_t>(event.when)) - gLastClickTime;
    // A repeat needs the same kind, a count already begun, a time below the double-click time and
    // a point the target finds close enough. If one of these is missing, the count restarts at 1.
    const bool again = gLastDownKind == kind && gClickCount > 0 && since < static_cast<int64_t>(ui::GetDblTime()) &&
                       Target(this)->ClicksAreClose(gLastDownPoint, event.where);
    gClickCount = again ? static_cast<int16_t>(gClickCount + 1) : 1;
    gLastDownKind = kind;
    gLastDownPoint = event.where;
    return gClickCount;
}
