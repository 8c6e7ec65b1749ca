// The application object: the event loop on the platform's loop, the
// application-level events, performing and posting commands, idle work
// after each event, the deferred alert, the windows and documents it knows,
// activation with the clipboard, and quit. It is the last handler of every
// handler chain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UCommand.h"
#include "UEvtHandler.h"
#include "UList.h"
#include "ui/AppleEvents.h"
#include "ui/Views.h"

class TView;
class TDocument;
class TScroller;
struct NavFileInfo;
namespace files {
struct FSSpec;
}
namespace mm {
using Handle = char**;
}
namespace ui {
struct PutFileAnswer;
}

// The open dialog as the application sets it up: the type list ('open'
// resource; nil for none, owned by the caller of GetOpenDialogOptions) and
// a filter (nil: none) that sees each candidate with its file information.
struct OpenDialogOptions {
    mm::Handle typeList = nullptr;
    bool (*filter)(const files::FSSpec& file, const NavFileInfo& info) = nullptr;
    std::string clientName;
    uint32_t flags = 0;
    // The dialog's own title and the message above its list; empty: the
    // dialog's defaults.
    std::string windowTitle;
    std::string message;
};

// The save dialog as the application sets it up: the name it proposes, the
// message above it and the option flags.
struct SaveFormatItem {
    uint32_t version = 0;
    uint32_t creator = 0;
    uint32_t fileType = 0;
    std::string name;
};
struct SaveDialogOptions {
    std::string clientName;
    std::string savedFileName;
    std::string message;
    uint32_t flags = 0;
    // The entries of the dialog's format menu; none: no menu.
    std::vector<SaveFormatItem> formats;
};

// What the save dialog reports while it runs: the message number and, when
// a format was chosen from its menu, the name of that format.
inline constexpr int32_t kNavFormatChosen = 8;
struct NavCallbackParams {
    std::string chosenFormatName;
    // The file name being edited in the dialog, which the application may
    // change; nil when the dialog gives no access to it.
    std::string* fileName = nullptr;
};

// What the application asks of a window object (the window class answers).
class FrameworkWindow {
public:
    virtual void Close() = 0;
    virtual void ShowAfterResume() = 0;
    virtual void HideForSuspend() = 0;
    virtual void SyncSizeFromWindow(bool invalidate) = 0;

protected:
    ~FrameworkWindow() = default;
};

// A document as the application closes it at quit.
class ClosableDocument {
public:
    virtual void Close() = 0;

protected:
    ~ClosableDocument() = default;
};

extern TList* gDocumentList;
extern TList* gFreeWindowList;
extern bool gApplicationRunning;
extern uint32_t gNewDocumentKind;
// The last mouse-down kind, its click count and location.
extern int16_t gLastDownKind;
extern VPoint gLastDownPoint;
// The cancel failure's message: list 130, item 0.
inline constexpr int32_t kCancelMessage = 130 * 65536;
inline constexpr uint32_t kDeferredAlertKind = 270;
// The deferred event that hands the next Apple event we sent ourselves to
// its handler.
inline constexpr uint32_t kEventToOurselvesKind = 271;

class TApplication : public TEvtHandler {
    MA_DECLARE_CLASS(TApplication)
public:
    using WindowProc = void (*)(TView* window, void* data);
    using DocumentProc = void (*)(TEvtHandler* document, void* data);

    virtual void InitApplication(uint32_t documentFileType, uint32_t newDocumentKind, int32_t unused);
    virtual void PerformQueuedCommands();
    virtual TCommand* TrackMouse(VPoint start, TCommand* command);
    virtual bool IsForeignWindow(ui::WindowRef window);
    virtual void DoAppleMenuItem(const std::string& itemText);
    virtual void ProcessNextEvent(bool wait);
    // Lets the windows draw and a progress window hear its cancel button
    // while an operation runs; commands queued meanwhile wait until the
    // operation has returned to the event loop.
    void ProcessEventsDuringOperation();
    virtual void Run();
    virtual bool IsModalState();
    virtual bool MenusFrozen();
    virtual TView* GetFrontWindow();
    virtual TView* GetActiveWindow();
    virtual void SetTarget(TEvtHandler* handler);
    virtual void Quit();
    virtual void AddDocument(TEvtHandler* document);
    virtual void AddWindow(TView* window);
    virtual void RemoveDocument(TEvtHandler* document);
    virtual void RemoveWindow(TView* window);
    virtual void ForEachFreeWindow(WindowProc proc, void* data);
    virtual void ForEachDocument(DocumentProc proc, void* data);
    virtual void ForAllWindows(WindowProc proc, void* data);
    virtual void SelectWindow(TView* window);
    // A hidden system window from a 'WIND' template; failure -192 (or the
    // resource error) when missing, -108 when it cannot be made.
    virtual ui::WindowRef NewWindowFromTemplate(int16_t templateId, bool& hasCloseBox, bool& isDocumentWindow);
    virtual TView* GetWindowObject(ui::WindowRef window);
    virtual void SetupMenusIfNeeded();
    virtual void CloseSystemWindow(ui::WindowRef window);
    virtual int16_t CountClicks(EventInfo& event, int16_t kind);
    virtual void AppDeactivated(bool commit);
    virtual void SyncClipboard();
    virtual void CreateClipboard();
    virtual void AppActivated(bool synchronise);
    virtual void Beep(int16_t duration);
    virtual void ShowError(int32_t error, int32_t message);
    virtual void ShowAboutBox();
    virtual int16_t GetAppResFile();
    virtual bool IsFrontProcess();
    virtual void BringToFront();
    virtual void InstallEventHandler();
    virtual void RunEventLoop();
    virtual void AfterEvent(int16_t request);
    virtual void IdleAfterEvent(bool invalidateMenus);
    virtual ui::OSStatus HandleMenuEvent(ui::EventHandlerCallRef callRef, const ui::EventRef& event, int16_t& request);
    virtual ui::OSStatus HandleCarbonEvent(ui::EventHandlerCallRef callRef, const ui::EventRef& event, int16_t& request);
    virtual ui::OSStatus HandleCommandEvent(ui::EventHandlerCallRef callRef, const ui::EventRef& event, int16_t& request);
    virtual ui::OSStatus HandleAppEvent(ui::EventHandlerCallRef callRef, const ui::EventRef& event, int16_t& request);
    virtual ui::OSStatus HandleWindowEvent(ui::EventHandlerCallRef callRef, const ui::EventRef& event, int16_t& request);
    virtual ui::OSStatus HandleDeferredEvent(ui::EventHandlerCallRef callRef, const ui::EventRef& event,
                                             int16_t& request);
    virtual void PostDeferredEvent(int32_t alertId);

    // Documents and files, and the Apple events that open and print them.
    virtual void HandleAppleEvent(const ae::AppleEvent& event, ae::AppleEvent& reply, int32_t message);
    void DoAppleEvent(int32_t message, const ae::AppleEvent& event, ae::AppleEvent& reply) override;
    virtual TDocument* DoMakeDocument(int16_t kind);
    virtual int16_t DocumentKindForFile(int16_t command, bool forFile, const files::FSSpec* file);
    virtual void OpenNew(int16_t command);
    virtual void OpenOld(int16_t command, const files::FSSpec& file);
    virtual bool PrintDocumentFile(const files::FSSpec& file);
    virtual TDocument* FindDocumentForFile(const files::FSSpec& file);
    virtual bool CanOpenFile(int16_t command, const files::FSSpec& file);

    // Opening stationery, the open dialog with the type lists, and the open
    // events we send to ourselves or the file manager.
    virtual bool IsStationery(int16_t command, const files::FSSpec& file);
    virtual void OpenFile(int16_t command, const files::FSSpec& file);
    virtual int16_t GetFileTypeListID(int16_t command);
    // The 'open' type list of the command; nil for id -1 or a missing one.
    virtual mm::Handle GetFileTypeList(int16_t command);
    virtual void GetOpenDialogOptions(int16_t command, OpenDialogOptions& options);
    virtual bool ChooseDocumentToOpen(int16_t command, TFSSpecList*& files);
    virtual void OpenDocumentsFromEvent(int16_t command, const std::vector<std::string>& chosen, TFSSpecList*& files);
    virtual void BeforeNavDialog();
    virtual void GetSaveDialogOptions(int16_t command, SaveDialogOptions& options, const std::string& defaultName,
                                      const std::string& message);
    // Runs the save dialog; a cancel ends in the silent failure, and on any
    // failure the reply is emptied. With a format menu, format (from 1) is
    // the entry shown first and comes back as the one chosen; without one
    // it is left alone.
    virtual void ChooseSaveFile(int16_t command, const std::string& defaultName, const std::string& message,
                                uint32_t fileType, uint32_t creator, ui::PutFileAnswer& reply, files::FSSpec& file,
                                int16_t& format);
    // The chosen format's name into name (when given) for kNavFormatChosen;
    // the answer is the format's number, 0 when this knows none.
    virtual int16_t GetSaveFormatName(int16_t command, int32_t message, std::string* name,
                                      const NavCallbackParams& params);
    virtual int16_t SendFinderEvent(const files::FSSpec& file, bool reveal);
    virtual int16_t OpenFileViaAppleEvent(const files::FSSpec& file, bool reveal);
    virtual int16_t SendOpenApplicationEvent();

    // Menu items and system commands as command numbers.
    virtual TCommand* DoMenuItem(int32_t menuAndItem);
    virtual int16_t CommandFromHICommand(uint32_t commandId, int16_t& menu, int16_t& item);
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    TCommand* DoMenuCommand(int16_t command) override;
    TCommand* DoCommandKey(int16_t character, EventInfo& event) override;
    void TranslateKeyEvent(EventInfo& event) override;
    void DoSetupMenus() override;
    virtual void SetUndoText(bool done, int16_t number);

    void ShowVersion();
    bool CanDoCommand(int16_t command) override;
    void CommitLastCommand() override;
    TCommand* GetLastCommand() override;
    TCommand* GetNextQueuedCommand() override;
    void PerformCommand(TCommand* command) override;
    void PostCommand(TCommand* command) override;
    // Performs the command and answers whether it is done afterwards, read
    // before the command could be freed (a command that is freed is not).
    bool PerformCommandTellingDone(TCommand* command);
    void Free() override;

    TCommandProcessor fCommands;
    bool fOpenNewAtLaunch = false;
    uint32_t fDocumentFileType = 0;
    bool fLaunchHandled = false;
    ui::EventHandlerRef fEventHandler = nullptr;
    // The clipboard's change count when it was last synchronised.
    int32_t fClipboardSeen = 0;
    // The undo item's state as last set (none before the first set-up).
    bool fUndoTextSet = false;
    bool fUndoTextDone = false;
    int16_t fUndoTextNumber = 0;
};

// Lets the standard commands (quit, new, open, about) and tracking commands
// reach the application object.
void InstallApplicationCommandHooks();

// The menu set-up pass the application runs with its menus disabled.
void RunMenuSetupPass(TApplication* application);

// What the tracking loop asks of a command's scroller: its view and how far
// it scrolls for a point outside it. The scroller class installs them;
// without them commands do not scroll while tracking.
struct ScrollerTracking {
    TView* (*asView)(TScroller* scroller) = nullptr;
    VPoint (*autoScrollDelta)(TScroller* scroller, VPoint point) = nullptr;
};
void SetScrollerTracking(const ScrollerTracking& tracking);

// The application's Carbon handler procedure (public so that tests can call
// it as the toolbox does, also from another thread).
ui::OSStatus ApplicationEventHandler(ui::EventHandlerCallRef callRef, const ui::EventRef& event, void* userData);
// How a failure inside a handler is answered: shown unless it is a cancel,
// the status the handler returns; restores gHandlerNesting.
ui::OSStatus ReportEventFailure(int32_t savedNesting, int32_t error, int32_t message);

// The Apple events a command line asks for: "--open FILE", "--print FILE"
// and "--import FILE" (repeatable); without a file the open-application
// event. Each is sent to ourselves; an event that fails is reported on
// standard error with its error. Answers the first error (0: none).
int32_t SendCommandLineEvents(int argc, const char* const* argv);
// A start with files (--open, --print, --import) while the program already
// runs for this user hands them to it through its channel in
// `channelFolder`: true when the running program took them, `result` its
// first error (0: none); false when none runs (this start goes on).
bool HandCommandLineToRunningProgram(int argc, const char* const* argv, const std::string& channelFolder,
                                     int32_t& result);
// Which event "--import FILE" sends, chosen by the application from the
// file (class and id come preset with the framework's own import event).
using ImportEventChooser = void (*)(const std::string& path, uint32_t& eventClass, uint32_t& eventID);
void SetImportEventChooser(ImportEventChooser chooser);
// Queues an Apple event to ourselves: it is handled when the event loop gets
// to it. Answers the posting error (0: queued).
int16_t QueueEventToOurselves(ae::AppleEvent event);
// Hands the oldest queued event to its handler; its result (0 with none).
int16_t ProcessNextEventToOurselves();
// Lets the framework's Apple-event dispatcher hand events to the
// application object.
void InstallApplicationAppleEventHooks();

// The application object, or nil when there is none (or it is of another
// kind, as in some tests).
TApplication* TheApplication();
