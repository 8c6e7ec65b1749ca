/*
 * Carries out user actions as command objects, with undo, mouse tracking and a priority queue.
 * TCommandProcessor::PerformCommand runs DoIt and keeps a command that can be undone or causes a
 * change as the last command; the next such command commits and replaces it. In between,
 * TUndoRedoCommand switches that last command between done and undone. Posted commands wait in a
 * TCommandList until PerformQueuedCommands runs them. The standard commands reach the application
 * only through hooks set beforehand, and do nothing where a hook is missing.
 */
#include "UCommand.h"

#include "UControl.h"
#include "UFailure.h"
#include "UMenus.h"
#include "UView.h"

#include <algorithm>
#include <vector>

TNoChangesCommand* gNoChangesCommand = nullptr;
bool gQuitting = false;

namespace {

constexpr int16_t kUndoCommand = 101;
constexpr int16_t kCutCommand = 103;
constexpr int16_t kCopyCommand = 104;
constexpr int16_t kControlTrackerCommand = 400;
constexpr int16_t kReleasePhase = 2;
constexpr uint8_t kDefaultPriority = 64;

// Null until installed. SendHICommand then falls back to the application's event target, and the
// clipboard reset is skipped.
HICommandSender gHICommandSender = nullptr;
void (*gClipboardCacheReset)() = nullptr;
ApplicationCommandHooks gCommandHooks;

TCommand* AsCommand(TMAObject* object) { return static_cast<TCommand*>(object); }

} // namespace

MA_DEFINE_CLASS(TCommand, TMAObject)
MA_DEFINE_CLASS(TNoChangesCommand, TCommand)
MA_DEFINE_CLASS(THICommand, TCommand)
MA_DEFINE_CLASS(TControlTracker, TNoChangesCommand)
MA_DEFINE_CLASS(TCommandList, TSortedList)
MA_DEFINE_CLASS(TQuitCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TUndoRedoCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TNewDocCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TOldDocCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TAboutAppCommand, TNoChangesCommand)

void SetHICommandSender(HICommandSender sender) { gHICommandSender = sender; }
void SetClipboardCacheReset(void (*reset)()) { gClipboardCacheReset = reset; }
void SetApplicationCommandHooks(const ApplicationCommandHooks& hooks) { gCommandHooks = hooks; }

// An installed sender takes the place of the normal route. SendHICommandToApplication stays
// callable by itself and does not come back here, so a sender may pass commands on to it.
ui::OSStatus SendHICommand(const ui::HICommand& command) {
    if (gHICommandSender)
        return gHICommandSender(command);
    return SendHICommandToApplication(command);
}

ui::OSStatus SendHICommandToApplication(const ui::HICommand& command) {
    ui::EventRef event = ui::NewEvent(ui::kEventClassCommand, ui::kEventCommandProcess);
    event->Set(ui::kEventParamDirectObject, ui::typeHICommand, command);
    return ui::SendEventToEventTarget(event, ui::GetApplicationEventTarget());
}

// Command numbers without an edit command give 0, which THICommand::DoIt takes as nothing to send.
uint32_t EditCommandToHICommand(int16_t command) {
    switch (command) {
    case 103: return ui::FourCC("cut ");
    case 104: return ui::FourCC("copy");
    case 105: return ui::FourCC("past");
    case 106: return ui::FourCC("clea");
    default: return 0;
    }
}

// ---- TCommand

void TCommand::InitCommand(int16_t command, TEvtHandler* context, TView* view, TScroller* scroller) {
    Initialize();
    // The defaults describe an undoable change that is freed when finished. Subclasses call this
    // first and then alter the flags, since it overwrites them.
    fCommandNumber = command;
    fContext = context;
    fView = view;
    fScroller = scroller;
    fDone = false;
    fCanUndo = true;
    fCausesChange = true;
    fChangesClipboard = false;
    fFreeOnCompletion = true;
    fPriority = kDefaultPriority;
    fReady = true;
    fStaysQueued = false;
    fTracksMouse = false;
    fStartPoint = VPoint{};
    fTrackFeedback = false;
    fConstrainToView = true;
    fAutoScrollWithoutDrag = false;
}

void TCommand::Commit() {}
void TCommand::DoIt() {}
void TCommand::RedoIt() {}
void TCommand::UndoIt() {}
bool TCommand::IsReady() { return fReady; }

// A command without a view decides alone.
// While the mouse is tracked the command's view decides: when tracking ends,
// what feedback shows and whether the release lands inside it.
bool TCommand::StopsTracking(int16_t phase) {
    // A command that does not track the mouse ends tracking at once. One that tracks asks its
    // view, or without a view ends at the release, phase 2.
    if (!fTracksMouse)
        return true;
    return fView ? fView->StopsTracking(phase) : phase == kReleasePhase;
}
void TCommand::TrackFeedback(VPoint anchor, VPoint previous, VPoint next) {
    if (fView)
        fView->TrackFeedback(anchor, previous, next);
}
void TCommand::TrackConstrain(VPoint anchor, VPoint previous, bool turnOn, bool moved) {
    if (fView)
        fView->TrackConstrain(anchor, previous, turnOn, moved);
}

// Returning null drops the command. Without a view it is kept wherever the button is released.
TCommand* TCommand::TrackMouse(int16_t phase, VPoint, VPoint, VPoint next, bool) {
    // A release outside the view cancels the command.
    if (phase == kReleasePhase && fView)
        return fView->ContainsPoint(next) ? this : nullptr;
    return this;
}

void TCommand::AutoScroll(int32_t, int32_t) {}

bool TCommand::ReferencesObject(TMAObject* object) { return object && object == reinterpret_cast<TMAObject*>(fView); }

// Clears the pointers to an object that is going away. The methods that use fView test it for
// null, so the command can outlive its view.
void TCommand::ForgetObject(TMAObject* object) {
    if (object == reinterpret_cast<TMAObject*>(fView))
        fView = nullptr;
    if (object == reinterpret_cast<TMAObject*>(fScroller))
        fScroller = nullptr;
}

void TNoChangesCommand::InitNoChangesCommand(int16_t command, TEvtHandler* context, TView* view, TScroller* scroller) {
    InitCommand(command, context, view, scroller);
    // With both flags off PerformCommand neither commits nor replaces the last command, so that
    // one can still be undone after this command has run.
    fCanUndo = false;
    fCausesChange = false;
}

// ---- THICommand

void THICommand::InitHICommand(int16_t command, uint32_t systemCommand, TEvtHandler* context, TView* view,
                               TScroller* scroller) {
    InitCommand(command, context, view, scroller);
    fHICommand = systemCommand;
}

void THICommand::InitEditHICommand(int16_t command, TEvtHandler* context, TView* view, TScroller* scroller) {
    InitHICommand(command, EditCommandToHICommand(command), context, view, scroller);
}

void THICommand::InitHICommandNoUndo(int16_t command, uint32_t systemCommand, TEvtHandler* context, TView* view,
                                     TScroller* scroller) {
    InitHICommand(command, systemCommand, context, view, scroller);
    // fCausesChange stays on, so PerformCommand still commits the previous command and keeps this
    // one as the last.
    fCanUndo = false;
}

void THICommand::InitEditHICommandNoUndo(int16_t command, TEvtHandler* context, TView* view, TScroller* scroller) {
    InitEditHICommand(command, context, view, scroller);
    fCanUndo = false;
}

void THICommand::ProcessHICommand(int16_t command, uint32_t systemCommand) {
    ui::HICommand hi;
    hi.commandID = systemCommand;
    hi.attributes = 1; // from a menu
    int16_t menu = 0, item = 0;
    // Finds the menu and item for the command number, so the event looks like a menu choice. The
    // menu number is stored in the pointer field as a plain value and must not be followed as a
    // pointer.
    LookupCommand(command, menu, item);
    hi.menuItemIndex = static_cast<uint16_t>(item);
    hi.menuRef = reinterpret_cast<void*>(static_cast<intptr_t>(menu));
    FailOSErr(SendHICommand(hi));
    // Reached only when sending succeeded, since FailOSErr raises otherwise. Cut and copy change
    // the clipboard, so what was cached of it is out of date.
    if ((command == kCutCommand || command == kCopyCommand) && gClipboardCacheReset)
        gClipboardCacheReset();
}

void THICommand::DoIt() {
    if (fHICommand != 0)
        ProcessHICommand(fCommandNumber, fHICommand);
}
// Undo and redo both go out under the undo menu command's number; the four-character code tells
// them apart.
void THICommand::UndoIt() { ProcessHICommand(kUndoCommand, ui::FourCC("undo")); }
void THICommand::RedoIt() { ProcessHICommand(kUndoCommand, ui::FourCC("redo")); }

// ---- TControlTracker

void TControlTracker::InitControlTracker(TControl* control) {
    // The control is also passed as the view, so the inherited StopsTracking and feedback methods
    // ask the control.
    InitNoChangesCommand(kControlTrackerCommand, nullptr, reinterpret_cast<TView*>(control), nullptr);
    fControl = control;
    fConstrainToView = false;
    fAutoScrollWithoutDrag = true;
}

// The control hears of each phase. The command is returned even for a release outside the control,
// so unlike the base class this does not cancel there.
TCommand* TControlTracker::TrackMouse(int16_t phase, VPoint, VPoint, VPoint next, bool) {
    if (fControl)
        fControl->TrackControlPart(phase, next);
    return this;
}

// ---- TCommandList

void TCommandList::InitCommandList() { InitSortedList(); }

// Lists run from low to high fPriority, and the queue is read from the front, so a smaller number
// runs sooner.
int16_t TCommandList::Compare(TMAObject* a, TMAObject* b) {
    const uint8_t pa = AsCommand(a)->fPriority, pb = AsCommand(b)->fPriority;
    return pa > pb ? 1 : (pa < pb ? -1 : 0);
}

// Searches from the end for the last command with an equal or lower priority and inserts after it,
// so equals keep their posting order. Adding 64 to 10, 64, 80 passes 80, stops at the second entry
// and inserts before position 3. An empty list gives position 1.
void TCommandList::Insert(TMAObject* command) {
    const int32_t count = static_cast<int32_t>(fCount);
    int32_t before = count + 1;
    for (int32_t i = count; i >= 1; --i)
        if (Compare(At(i), command) <= 0) {
            before = i + 1;
            break;
        } else {
            before = i;
        }
    InsertBefore(before, command);
}

// ---- standard commands

void TQuitCommand::InitQuitCommand(int16_t command) { InitNoChangesCommand(command, nullptr, nullptr, nullptr); }

void TQuitCommand::DoIt() {
    // Set before the hook so that code run while quitting can see it. It is taken back only if the
    // hook raises, as the application then goes on running.
    gQuitting = true;
    try {
        if (gCommandHooks.quit)
            gCommandHooks.quit();
    } catch (...) {
        gQuitting = false;
        throw;
    }
}

void TUndoRedoCommand::InitUndoRedoCommand(int16_t command) { InitNoChangesCommand(command, nullptr, nullptr, nullptr); }

void TUndoRedoCommand::DoIt() {
    // This command changes nothing itself, so PerformCommand has not committed the last command
    // before getting here.
    TCommand* last = gTarget ? gTarget->GetLastCommand() : nullptr;
    // Undo without a last command has nothing to do.
    if (!last)
        return;
    int32_t delta = 0;
    if (last->fDone) {
        last->UndoIt();
        delta = -1;
    } else {
        last->RedoIt();
        delta = 1;
    }
    // Reached only if the undo or redo did not raise, so a failed one leaves the state and the
    // change count alone. Undoing takes a count of 3 to 2, redoing brings it back to 3.
    last->fDone = !last->fDone;
    if (last->fCausesChange && last->fContext)
        if (auto* counter = dynamic_cast<ChangeCounter*>(last->fContext))
            counter->SetChangeCount(counter->GetChangeCount() + delta);
}

void TNewDocCommand::InitNewDocCommand(int16_t command) { InitNoChangesCommand(command, nullptr, nullptr, nullptr); }

void TNewDocCommand::DoIt() {
    if (gCommandHooks.openNew)
        gCommandHooks.openNew(fCommandNumber);
}

void TOldDocCommand::InitOldDocCommand(int16_t command) { InitNoChangesCommand(command, nullptr, nullptr, nullptr); }

void TOldDocCommand::DoIt() {
    TFSSpecList* chosen = nullptr;
    if (!gCommandHooks.chooseDocumentToOpen || !gCommandHooks.chooseDocumentToOpen(fCommandNumber, chosen) || !chosen)
        return;
    // Frees the chosen list on leaving the method, also when opening one of the files raises.
    struct FreeList {
        TFSSpecList* list;
        ~FreeList() { list->Free(); }
    } freeList{chosen};
    for (int32_t i = 1; i <= static_cast<int32_t>(chosen->fCount); ++i) {
        files::FSSpec spec{};
        chosen->GetElementsAt(i, &spec, 1);
        // Stationery goes to openFile and other files to openOld. Without an isStationery hook a
        // file counts as an ordinary document.
        const bool stationery = gCommandHooks.isStationery && gCommandHooks.isStationery(spec);
        auto open = stationery ? gCommandHooks.openFile : gCommandHooks.openOld;
        if (open)
            open(fCommandNumber, spec);
    }
}

void TAboutAppCommand::InitAboutAppCommand(int16_t command) { InitNoChangesCommand(command, nullptr, nullptr, nullptr); }

void TAboutAppCommand::DoIt() {
    if (gCommandHooks.showAboutBox)
        gCommandHooks.showAboutBox();
}

// ---- TCommandProcessor

void TCommandProcessor::Init() {
    // The allocation returns null instead of throwing, so that FailNil reports it as a framework
    // failure.
    fQueue = new (std::nothrow) TCommandList();
    FailNil(fQueue);
    fQueue->InitCommandList();
}

void TCommandProcessor::Free() {
    // The last command is made final before the queue goes. Commands still waiting are not
    // performed.
    CommitLastCommand();
    if (fQueue) {
        fQueue->Free();
        fQueue = nullptr;
    }
}

void TCommandProcessor::CommitLastCommand() {
    TCommand* last = fLastCommand;
    if (!last)
        return;
    // Cleared before Commit, so that a Commit that raises or performs another command cannot have
    // the same command committed twice.
    fLastCommand = nullptr;
    // An undone command is freed without Commit.
    if (last->fDone)
        last->Commit();
    if (last->fFreeOnCompletion)
        last->Free();
}

// Returns true when the command was kept as the last command. After false the caller must not use
// the command, because it may have been freed.
bool TCommandProcessor::PerformCommand(TCommand* command) {
    if (!command)
        return false;
    if (command->fTracksMouse) {
        // Tracking may hand back a different command, which is then the one performed, or null
        // when the action was cancelled.
        command = gCommandHooks.trackMouse ? gCommandHooks.trackMouse(command) : command;
        if (!command)
            return false;
    }
    const bool undoable = command->fCanUndo || command->fCausesChange;
    // The earlier command becomes final before DoIt makes a new change on top of it.
    if (undoable)
        CommitLastCommand();
    TCommand* previous = fCurrentCommand;
    fCurrentCommand = command;
    try {
        command->DoIt();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        const int16_t number = command->fCommandNumber; // read before the command may be freed
        // Leaves no pointer to a command that is about to be freed.
        if (fLastCommand == command)
            fLastCommand = nullptr;
        if (command->fFreeOnCompletion)
            command->Free();
        fCurrentCommand = previous;
        FailureWithDefaultMessage(failure.error, failure.message, MakeMessageNumber(number, 0));
    }
    fCurrentCommand = previous;
    if (undoable) {
        // The last command was cleared before DoIt, so this finds one only if DoIt itself
        // performed a command that was kept.
        CommitLastCommand();
        fLastCommand = command;
        command->fDone = true;
    }
    // The count is at least 1 after a change. Undoing past the starting point can leave it at -1,
    // and adding one would give 0, as if nothing had changed.
    if (command->fCausesChange && command->fContext)
        if (auto* counter = dynamic_cast<ChangeCounter*>(command->fContext))
            counter->SetChangeCount(std::max(1, counter->GetChangeCount() + 1));
    if (undoable)
        return true;
    if (command->fFreeOnCompletion) {
        command->Free();
        return false;
    }
    return command->fDone;
}

void TCommandProcessor::PostCommand(TCommand* command) {
    if (command && fQueue)
        fQueue->Insert(command);
}

// Gives the first ready command not in skip and takes it off the queue unless it stays queued.
// Commands that are not ready keep their place.
TCommand* TCommandProcessor::NextQueuedExcept(const std::vector<TCommand*>& skip) {
    if (!fQueue)
        return nullptr;
    for (int32_t i = 1; i <= static_cast<int32_t>(fQueue->fCount); ++i) {
        TCommand* command = AsCommand(fQueue->At(i));
        if (!command->IsReady() || std::find(skip.begin(), skip.end(), command) != skip.end())
            continue;
        if (!command->fStaysQueued)
            fQueue->AtDelete(i);
        return command;
    }
    return nullptr;
}

// Nothing is skipped here, so a ready command that stays queued can be returned by one call after
// another.
TCommand* TCommandProcessor::GetNextQueuedCommand() { return NextQueuedExcept({}); }

void TCommandProcessor::PerformQueuedCommands() {
    // A ready command that stays queued would be handed out again at once and
    // keep the others waiting: each one runs once a pass.
    std::vector<TCommand*> stayed;
    // The search starts again from the front each time, so commands posted by a running command
    // join this pass in order of priority.
    while (TCommand* command = NextQueuedExcept(stayed)) {
        if (command->fStaysQueued)
            stayed.push_back(command);
        // A command that stays queued needs fFreeOnCompletion off, or PerformCommand could free it
        // while the queue still holds it.
        PerformCommand(command);
    }
}

int32_t TCommandProcessor::QueuedCount() const { return fQueue ? static_cast<int32_t>(fQueue->fCount) : 0; }
