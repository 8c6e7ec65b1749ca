// Windows: TWindow is the root view of a window's view tree and wraps one
// system window. It keeps the window and the view in step (place, size,
// title, visibility, activation), places the window when it opens, answers
// the window events and closes the window through its document.
#pragma once

#include <cstdint>
#include <string>

#include "UApplication.h"
#include "UCommand.h"
#include "UView.h"
#include "ui/Views.h"

// Joins a tree of views to a system window: calls from the view side arrive with coordinates or
// flags, calls from the system side as events. A TWindow starts with a null fWindow.
// InitFromResource then creates a system window for it, or InitWindow adopts an existing one, and
// one of them has to come before any call that needs fWindow. The free functions at the end take
// bare WindowRefs, with FindFrameworkWindow leading from such a reference back to its TWindow.
class TWindow;

// What a window asks of the document it belongs to.
class WindowDocument {
public:
    virtual void AddWindow(TWindow* window) = 0;
    virtual void RemoveWindow(TWindow* window) = 0;
    virtual void CloseWindow(TWindow* window) = 0;
    virtual void GetTitle(std::string& title) = 0;

protected:
    // Protected and not virtual, so deleting a document through a WindowDocument pointer does not
    // compile. Code that knows the document by this interface alone can call it but not end its
    // life.
    ~WindowDocument() = default;
};

inline constexpr int16_t kCloseCommand = 31;
inline constexpr int32_t kTransitionPlain = 1;
inline constexpr int32_t kTransitionSheet = 2;
// Used for both width and height: a new window is limited to between 120 by 120 and 32000 by 32000
// until SetSizeLimits is called. The upper value still fits int16_t, which ends at 32767.
inline constexpr int16_t kDefaultMinimumSize = 120;
inline constexpr int16_t kDefaultMaximumSize = 32000;

class TWindow : public TView, public TargetViewHolder, public FrameworkWindow {
    MA_DECLARE_CLASS(TWindow)
public:
    void Free() override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    bool WantsToBeTarget() override;
    void SelectNextTarget(bool backwards) override;
    // Reads the view part, then the window part (definition id, two flag
    // bytes, tag, title) and creates the hidden system window.
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    ui::HIViewRef NewHIView() override;
    void ConfigureHIView() override;
    ui::OSStatus InstallViewEventHandlers() override;
    ui::OSStatus HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                 const ui::EventRef& event, ui::EventHandlerCallRef callRef) override;
    void ActivateTree(bool active) override;
    void Opening() override;
    void Closing() override;
    void Resize(int32_t width, int32_t height, bool invalidate) override;
    void MoveTo(int32_t h, int32_t v, bool invalidate) override;
    void SyncHIViewFrame() override;
    TView* GetWindow() override;
    void Show(bool shown, bool redraw) override;
    bool IsShown() override;
    TView* GetTargetView() override;

    // Adopts an existing system window.
    virtual void InitWindow(TEvtHandler* document, ui::WindowRef window, bool resizable, bool closable,
                            bool disposeFlag);
    virtual void SetGrowBoxAppearance();
    // The definition id goes in and the other three come back through references. The class and
    // attributes have the types CreateSystemWindow takes, so this mapping has to run before the
    // window is made.
    virtual void GetClassAndAttributes(int16_t definitionId, int16_t& windowClass, int16_t& brush,
                                       uint32_t& attributes);
    virtual void ViewsCreated(int16_t viewId);
    virtual bool IsMovableClass();
    virtual void Open();
    void Close() override;
    virtual void DoGoAway(bool trackedToCompletion);
    // Takes no coordinates, unlike MoveTo, because the place is read from the system window;
    // SyncSizeFromWindow stands in the same relation to Resize.
    virtual void SyncLocationFromWindow(bool invalidate);
    void SyncSizeFromWindow(bool invalidate) override;
    virtual void DoGrow(int32_t width, int32_t height);
    virtual VPoint GetIdealSize();
    virtual void DoZoom(int16_t part);
    virtual bool CanCloseByUser();
    virtual void ToolbarHook();
    virtual void Select(bool bringApplicationToFront);
    virtual void SetTitle(const std::string& title);
    // Independent of WindowDocument::GetTitle despite the same signature: TWindow does not derive
    // from WindowDocument, so neither overrides the other.
    virtual void GetTitle(std::string& title);
    virtual void SetTitleVariablePart(const std::string& text);
    virtual void FillScreen();
    virtual void ConstrainToScreen();
    virtual void Center(bool horizontally, bool vertically);
    virtual void Stagger();
    virtual void SetModal(bool modal);
    // Both limits have the same type, so the compiler does not notice swapped arguments; the
    // minimum comes first.
    virtual void SetSizeLimits(VPoint minimum, VPoint maximum);
    void SetTargetView(TView* view, bool forced) override;
    virtual void SetDocument(TEvtHandler* document);
    virtual int32_t GetBehindWindow();
    virtual bool HidesWhenSuspended();
    void HideForSuspend() override;
    void ShowAfterResume() override;
    virtual void SetParentWindow(TWindow* parent, int32_t transition);
    virtual ui::OSStatus HandleWindowEvent(ui::EventHandlerCallRef callRef, const ui::EventRef& event,
                                           int16_t& afterEventRequest);

    ui::WindowRef fWindow = nullptr;
    int16_t fDefinitionId = 0;
    VPoint fMinimumSize{kDefaultMinimumSize, kDefaultMinimumSize};
    VPoint fMaximumSize{kDefaultMaximumSize, kDefaultMaximumSize};
    TView* fTargetView = nullptr;
    uint32_t fWindowTag = kNoIdentifier;
    int16_t fTitleVariableStart = 0;
    int16_t fTitleFixedLength = 0;
    bool fActive = false;
    bool fResizable = false;
    bool fClosable = false;
    bool fFreeOnClose = false;
    bool fDisposeFlag = false;
    bool fSpareFlags[2] = {false, false};
    bool fModal = false;
    bool fSpareFlag = false;
    // This flag and the next four are requests, and fPlacementDone keeps their done flags in the
    // same order: index 0 belongs to this one, index 3 to fStaggerOnOpen. Adding or moving a
    // request means changing the array and its indexes too.
    bool fFillScreenOnOpen = false;
    bool fCenterHorizontally = false;
    bool fCenterVertically = false;
    bool fStaggerOnOpen = false;
    bool fKeepOnScreen = false;
    // Done flags: fill screen, centre horizontally, centre vertically,
    // stagger, keep on screen.
    bool fPlacementDone[5] = {false, false, false, false, false};
    bool fHidesWhenSuspended = false;
    bool fHiddenBySuspension = false;
    bool fUseTransitions = true;
    bool fCanZoom = false;
    bool fInActivation = false;
    bool fFirstActivation = true;
    // A plain pointer, so nothing resets it by itself when the parent is destroyed; that has to
    // happen explicitly.
    TWindow* fParentWindow = nullptr;
    // The kinds start at 1, so the default has to be named here; a zeroed field would match
    // neither constant.
    int32_t fTransition = kTransitionPlain;
    ui::EventHandlerRef fWindowHandler = nullptr;

private:
    void ShowWithoutTransitions(bool shown);
    void CreateSystemWindow(int16_t windowClass, uint32_t attributes, const VRect& content);
};

class TCloseWindowCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TCloseWindowCommand)
public:
    // Separate from construction, so it has to run before DoIt. The class adds no field of its
    // own, so what DoIt needs from the arguments must be kept in inherited state.
    virtual void InitCloseWindowCommand(int16_t command, TWindow* window);
    void DoIt() override;
};

// The framework's windows.
void AddFrameworkWindow(TWindow* window);
void RemoveFrameworkWindow(TWindow* window);
TWindow* FindFrameworkWindow(ui::WindowRef window);
int32_t CountFrameworkWindows();
// Takes a WindowRef rather than a TWindow, so it can also be asked about a system window that no
// TWindow wraps.
bool IsModalSystemWindow(ui::WindowRef window);
bool IsAppModalSystemWindow(ui::WindowRef window);
void SetSystemWindowActive(ui::WindowRef window, bool active);
void ActivateSystemWindow(ui::WindowRef window);
void DeactivateSystemWindow(ui::WindowRef window);
void ShowSystemWindow(ui::WindowRef window, ui::WindowRef parent, int32_t transition);
// Takes the same parent and transition as ShowSystemWindow; fParentWindow and fTransition keep the
// two values between showing and hiding.
void HideSystemWindow(ui::WindowRef window, ui::WindowRef parent, int32_t transition);
bool WindowCanZoom(ui::WindowRef window);
int16_t GetScrollBarWidth();
