// Commands: every user action that changes something is a TCommand that the
// application performs, keeps as the last command for undo and redo, and
// commits when the next undoable command comes. Posted commands wait in a
// queue ordered by priority (first in, first out among equal priorities).
// TCommandProcessor carries out that protocol for the application object.
#pragma once

#include <cstdint>
#include <vector>

#include "UEvtHandler.h"
#include "UGeometry.h"
#include "UList.h"

class TView;
class TScroller;
class TControl;

// A handler whose changes are counted (as a rule a document): commands that
// cause change raise the count, undo lowers it.
class ChangeCounter {
public:
    virtual int32_t GetChangeCount() = 0;
    virtual void SetChangeCount(int32_t count) = 0;

protected:
    ~ChangeCounter() = default;
};

class TCommand : public TMAObject {
    MA_DECLARE_CLASS(TCommand)
public:
    virtual void InitCommand(int16_t command, TEvtHandler* context, TView* view, TScroller* scroller);
    virtual void Commit();
    virtual void DoIt();
    virtual void RedoIt();
    virtual void UndoIt();
    virtual bool IsReady();
    virtual bool StopsTracking(int16_t phase);
    virtual void TrackFeedback(VPoint anchor, VPoint previous, VPoint next);
    virtual void TrackConstrain(VPoint anchor, VPoint previous, bool turnOn, bool moved);
    virtual TCommand* TrackMouse(int16_t phase, VPoint anchor, VPoint previous, VPoint next, bool mouseMoved);
    virtual void AutoScroll(int32_t deltaH, int32_t deltaV);
    virtual bool ReferencesObject(TMAObject* object);
    virtual void ForgetObject(TMAObject* object);

    int16_t fCommandNumber = 0;
    TView* fView = nullptr;
    TEvtHandler* fContext = nullptr;
    bool fDone = false;
    bool fCanUndo = false;
    bool fCausesChange = false;
    bool fChangesClipboard = false;
    bool fFreeOnCompletion = false;
    uint8_t fPriority = 0;
    bool fReady = false;
    bool fStaysQueued = false;
    bool fTracksMouse = false;
    VPoint fStartPoint;
    bool fTrackFeedback = false;
    bool fConstrainToView = false;
    bool fAutoScrollWithoutDrag = false;
    TScroller* fScroller = nullptr;
};

class TNoChangesCommand : public TCommand {
    MA_DECLARE_CLASS(TNoChangesCommand)
public:
    virtual void InitNoChangesCommand(int16_t command, TEvtHandler* context, TView* view, TScroller* scroller);
};

class THICommand : public TCommand {
    MA_DECLARE_CLASS(THICommand)
public:
    virtual void InitHICommand(int16_t command, uint32_t systemCommand, TEvtHandler* context, TView* view,
                               TScroller* scroller);
    virtual void InitEditHICommand(int16_t command, TEvtHandler* context, TView* view, TScroller* scroller);
    virtual void InitHICommandNoUndo(int16_t command, uint32_t systemCommand, TEvtHandler* context, TView* view,
                                     TScroller* scroller);
    virtual void InitEditHICommandNoUndo(int16_t command, TEvtHandler* context, TView* view, TScroller* scroller);
    virtual void ProcessHICommand(int16_t command, uint32_t systemCommand);
    void DoIt() override;
    void RedoIt() override;
    void UndoIt() override;

    uint32_t fHICommand = 0;
};

class TControlTracker : public TNoChangesCommand {
    MA_DECLARE_CLASS(TControlTracker)
public:
    virtual void InitControlTracker(TControl* control);
    // Every phase goes to the control's TrackControlPart.
    TCommand* TrackMouse(int16_t phase, VPoint anchor, VPoint previous, VPoint next, bool mouseMoved) override;

    TControl* fControl = nullptr;
};

class TCommandList : public TSortedList {
    MA_DECLARE_CLASS(TCommandList)
public:
    virtual void InitCommandList();
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    void Insert(TMAObject* command) override;
};

class TQuitCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TQuitCommand)
public:
    virtual void InitQuitCommand(int16_t command);
    void DoIt() override;
};

class TUndoRedoCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TUndoRedoCommand)
public:
    virtual void InitUndoRedoCommand(int16_t command);
    void DoIt() override;
};

class TNewDocCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TNewDocCommand)
public:
    virtual void InitNewDocCommand(int16_t command);
    void DoIt() override;
};

class TOldDocCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TOldDocCommand)
public:
    virtual void InitOldDocCommand(int16_t command);
    void DoIt() override;
};

class TAboutAppCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TAboutAppCommand)
public:
    virtual void InitAboutAppCommand(int16_t command);
    void DoIt() override;
};

extern TNoChangesCommand* gNoChangesCommand;
extern bool gQuitting;

// The system command of an edit command number: 103 "cut ", 104 "copy",
// 105 "past", 106 "clea", others 0.
uint32_t EditCommandToHICommand(int16_t command);

// How THICommand hands its system command to the toolbox: a 'cmds' event
// to the focused system view, then its window and the application. The
// view layer installs the sender that knows the focus; without one the
// event goes to the application's target. Answers the toolbox status.
using HICommandSender = ui::OSStatus (*)(const ui::HICommand& command);
void SetHICommandSender(HICommandSender sender);
ui::OSStatus SendHICommand(const ui::HICommand& command);

// Clears the clipboard's cached flavour after cut and copy (the clipboard
// unit installs it).
void SetClipboardCacheReset(void (*reset)());

// What the application object asks of its surroundings while performing
// commands (the application unit installs them).
struct ApplicationCommandHooks {
    void (*quit)() = nullptr;
    void (*openNew)(int16_t command) = nullptr;
    // Fills the list with the files the user chose; false when cancelled.
    bool (*chooseDocumentToOpen)(int16_t command, TFSSpecList*& files) = nullptr;
    bool (*isStationery)(const files::FSSpec& file) = nullptr;
    void (*openFile)(int16_t command, const files::FSSpec& file) = nullptr;
    void (*openOld)(int16_t command, const files::FSSpec& file) = nullptr;
    void (*showAboutBox)() = nullptr;
    // Runs the mouse-tracking loop; answers the command to perform or nil.
    TCommand* (*trackMouse)(TCommand* command) = nullptr;
};
void SetApplicationCommandHooks(const ApplicationCommandHooks& hooks);

// The application object's part in commands: performing, keeping the last
// command for undo, committing it, and the queue of posted commands.
class TCommandProcessor {
public:
    void Init();
    void Free();
    // Answers whether the command is done afterwards: kept as the done last
    // command, or left alive by its owner with its done flag set. A command
    // freed on the way is not read again.
    bool PerformCommand(TCommand* command);
    void CommitLastCommand();
    TCommand* GetLastCommand() const { return fLastCommand; }
    void PostCommand(TCommand* command);
    TCommand* GetNextQueuedCommand();
    void PerformQueuedCommands();
    TCommand* CurrentCommand() const { return fCurrentCommand; }
    int32_t QueuedCount() const;

private:
    TCommand* NextQueuedExcept(const std::vector<TCommand*>& skip);

    TCommand* fLastCommand = nullptr;
    TCommand* fCurrentCommand = nullptr;
    TCommandList* fQueue = nullptr;
};
