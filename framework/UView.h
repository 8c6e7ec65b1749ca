// Views: everything shown inside a window is a TView, an event handler whose
// next handler is its superview. Each view is backed by one system view of
// the framework's class, whose events (draw, hit test, track, keys, focus,
// cursor, drags, sizing) come back here through ViewClassHandler. Until a
// system view is attached the view still keeps its geometry; drawing and
// invalidation then do nothing and conversions return their input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "UEvtHandler.h"
#include "UGeometry.h"
#include "UList.h"
#include "UToolboxUtilities.h"
#include "cg/Context.h"
#include "ui/Views.h"

class TPrintHandler;
class TScroller;
class TCommand;
class TView;
class TContextMenuItemList;
namespace ui {
class Menu;
}

// A handler that lists the views shown for it (a document).
class ViewDocument {
public:
    virtual void AddView(TView* view) = 0;
    virtual void RemoveView(TView* view) = 0;

protected:
    ~ViewDocument() = default;
};

// A window remembers the view of its tree that last became the target.
class TargetViewHolder {
public:
    virtual TView* GetTargetView() = 0;
    virtual void SetTargetView(TView* view, bool forced) = 0;

protected:
    ~TargetViewHolder() = default;
};

// Size determiners.
enum SizeDeterminer : int16_t {
    kSizeSuperView = 0,
    kSizeFixed = 1,
    kSizePage = 2,
    kSizeFillPages = 3,
    kSizeVariable = 4,
    kSizeAsIs = 5,
};

// Highlight states.
inline constexpr uint8_t kHiliteInitial = 1;
inline constexpr uint8_t kHiliteInactive = 2;
inline constexpr uint8_t kHiliteActive = 4;

// DrawFrame flags.
inline constexpr int16_t kFrameTop = 1;
inline constexpr int16_t kFrameLeft = 2;
inline constexpr int16_t kFrameBottom = 4;
inline constexpr int16_t kFrameRight = 8;
inline constexpr int16_t kFrameAll = 0x0F;
inline constexpr int16_t kFrameOval = 0x20;
inline constexpr int16_t kFrameRounded = 0x40;

inline constexpr int16_t kViewContentPart = 100;
inline constexpr uint32_t kNoIdentifier = 0x20202020; // "    "
inline constexpr uint32_t kViewDeferredContextMenu = 256;
inline constexpr uint32_t kViewDeferredEventClass = ui::FourCC("VWCU");
inline constexpr int16_t kEventBecameTarget = 26;
inline constexpr int16_t kEventStoppedTarget = 27;

extern bool gPrintingPages;
// Help tags are shown while this is set (the help menu switches it).
extern bool gHelpTagsEnabled;
// The depth of drop commands being performed.
extern int16_t gDropDepth;

class TView : public TEvtHandler {
    MA_DECLARE_CLASS(TView)
public:
    using ViewProc = void (*)(TView* view, void* data);
    using ViewTest = bool (*)(TView* view, void* data);

    void Free() override;
    void UpdateIdleTimer() override;
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void BeginTarget() override;
    void EndTarget() override;
    void SelectNextTarget(bool backwards) override;

    virtual void InitView(TEvtHandler* document, TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                          int16_t vDeterminer);
    virtual void InitViewEx(TEvtHandler* document, TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                            int16_t vDeterminer, bool shown, bool enabled, uint32_t identifier);
    // Reads one view record (host order) and moves the position past it;
    // failure -192 when the record is shorter than it says.
    virtual void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                  int32_t& position);
    virtual CGRect GetFrameRect();
    virtual CGRect GetExtentRect();
    virtual CGRect GetBoundsRect();
    virtual ui::HIViewRef GetHIView();
    virtual void IntersectWithBounds(CGRect& rect);
    virtual void ConvertRectFrom(CGRect& rect, TView*& view);
    virtual ui::HIViewRef NewHIView();
    virtual ui::HIViewRef CreateCustomHIView();
    virtual void AttachHIView();
    virtual void ConfigureHIView();
    virtual ui::OSStatus InstallViewEventHandlers();
    virtual ui::OSStatus InstallEventHandler(ui::EventTargetRef target, int32_t count, const ui::EventTypeSpec* list,
                                             ui::EventHandlerRef* handler);
    virtual ui::OSStatus AddEventTypes(ui::EventTargetRef target, int32_t count, const ui::EventTypeSpec* list);
    virtual ui::OSStatus DispatchViewEvent(ui::EventHandlerCallRef callRef, const ui::EventRef& event,
                                           int16_t& afterEventRequest);
    virtual ui::OSStatus HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                         const ui::EventRef& event, ui::EventHandlerCallRef callRef);
    // Where the scroller that holds this content comes to rest when it is
    // asked to scroll to `coordinate` along the axis (0 vertical, 1
    // horizontal): here the coordinate held within the scroll range. Lists
    // override it to rest on a row's start.
    virtual float ScrollerFrameRect(int16_t axis, float coordinate);
    virtual VRect GetShapeBounds(const cg::Shape* shape);
    virtual CGPoint ConvertPointTo(CGPoint point, TView* view);
    virtual CGPoint ConvertPointFrom(CGPoint point, TView* view);
    virtual CGPoint ConvertPointFromSuperView(CGPoint point);
    virtual VPoint VPointFromSuperView(VPoint point);
    virtual CGPoint ConvertPointToSuperView(CGPoint point);
    virtual VPoint VPointToSuperView(VPoint point);
    virtual CGPoint ConvertPointFromWindow(CGPoint point);
    virtual VPoint VPointFromWindow(VPoint point);
    virtual CGPoint ConvertPointToWindow(CGPoint point);
    virtual VPoint VPointToWindow(VPoint point);
    virtual VPoint VPointToView(VPoint point, TView* view);
    virtual VPoint WindowQDPointToVPoint(QDPoint point);
    virtual QDPoint VPointToWindowQDPoint(VPoint point);
    virtual VPoint GlobalToVPoint(QDPoint point);
    virtual QDPoint VPointToGlobal(VPoint point);
    virtual void GetGlobalVisibleBounds(QDPoint& topLeft, QDPoint& bottomRight);
    virtual void VRectToGlobal(const VRect& rect, QDPoint& topLeft, QDPoint& bottomRight);
    virtual void EachSubView(ViewProc proc, void* data);
    virtual TView* FirstSubViewThat(ViewTest test, void* data);
    virtual TView* LastSubViewThat(ViewTest test, void* data);
    virtual void AddSubView(TView* view);
    virtual void RemoveSubView(TView* view);
    virtual void SendSubViewToBack(TView* view);
    virtual void BringSubViewToFront(TView* view);
    virtual int32_t CountSubViews();
    virtual TView* FindSubView(uint32_t identifier);
    virtual bool ContainsView(TView* view);
    virtual bool IsDescendantOf(TView* view);
    virtual void Activate(bool active);
    virtual void ActivateTree(bool active);
    virtual void Opening();
    virtual void Closing();
    virtual void AttachScrollView(TScroller* scroller);
    virtual void NotifySubViewTree(int32_t value, bool flag1, bool flag2);
    virtual void AdjustSizeTree();
    virtual void AdjustSize();
    virtual void GetContentSize(VPoint& size);
    virtual void ComputeSize(VPoint& size);
    virtual void Resize(int32_t width, int32_t height, bool invalidate);
    virtual void SizeToOptimal(bool invalidate);
    virtual void GetOptimalBounds(CGRect& bounds);
    virtual void GetOptimalSize(VPoint& size);
    virtual void GetSizeConstraints(VPoint& minimum, VPoint& maximum);
    virtual void SuperViewResized(VPoint delta, bool invalidate);
    virtual void SubViewResized(TView* subview, VPoint delta);
    virtual void MoveTo(int32_t h, int32_t v, bool invalidate);
    virtual void SyncHIViewFrame();
    virtual void SubViewMoved(TView* subview);
    virtual void SuperViewMoved(bool invalidate);
    virtual void DrawIntoContext(cg::Context* context, const cg::Shape* shape);
    virtual void DrawTreeIntoContext(bool withSubViews, cg::Context* context, const cg::Shape* shape);
    virtual void DrawContents(cg::Context* context, const cg::Shape* shape);
    virtual void Draw(cg::Context* context, const cg::Shape* shape);
    virtual void DrawDragHilite(cg::Context* context, const cg::Shape* shape);
    // The rectangle of the view as a new image; the caller owns it.
    virtual std::unique_ptr<cg::Bitmap> CreateImage(const VRect& rect);
    virtual void DrawHilite(cg::Context* context, uint8_t fromState, uint8_t toState);
    virtual void DrawFrame(cg::Context* context, const CGRect& rect, int16_t flags, float lineWidth);
    virtual void Invalidate();
    virtual void InvalidateTree();
    virtual void InvalidateRect(const VRect& rect);
    virtual void InvalidateShape(const cg::Shape* shape);
    virtual void InvalidateRegion(const cg::Shape* region);
    virtual void RevealRect(VRect rect, bool redraw, VPoint minimum);
    virtual void RevealDefault(bool redraw);
    virtual void RevealSelf(bool redraw);
    virtual bool ContainsPoint(VPoint point);
    virtual bool HandleMouseDown(VPoint point, EventInfo& event, TCommand*& command, VPoint tolerance);
    virtual TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance);
    virtual void BoundsChanged(const CGRect& bounds);
    virtual void UpdateTrackingArea();
    virtual bool WantsCursorTracking();
    virtual void AdjustCursor(CGPoint point, uint32_t modifiers, ui::TrackingAreaRef area);
    virtual bool HasHelpTag();
    // The tag's text and hot rectangle (global) for the point; 0 when given.
    virtual int32_t GetHelpTagText(VPoint point, std::string& text, CGRect& hotRect);
    virtual int32_t FillHelpContent(uint32_t resourceType, int16_t resourceId, int16_t item, int16_t state,
                                    std::string& text, VPoint& tip, VRect& hotRect);
    virtual TView* GetDialogView();
    virtual TScroller* GetScroller(bool directOnly);
    virtual TView* GetWindow();
    virtual TView* GetRootView();
    virtual void GetExtent(VRect& rect);
    virtual CGRect GetExtentAsCGRect();
    virtual QDRect GetQDExtent();
    virtual QDRect GetQDFrame();
    virtual void GetFrame(VRect& rect);
    virtual void SetViewEnabled(bool enabled, bool redraw);
    virtual bool IsViewEnabled();
    virtual void Show(bool shown, bool redraw);
    virtual bool IsShown();
    virtual void SetPrintHandler(TPrintHandler* handler);
    virtual void PrintExtentChanged();
    virtual void ViewSizeChanged();
    // The print questions go to the print handler; views override them to
    // steer their pagination (breaks between rows, their own extent).
    virtual int32_t NextPageBreak(int16_t direction, int32_t coordinate, bool& isFinal);
    virtual void CountPages(int16_t& vertical, int16_t& horizontal);
    virtual void GetPageSize(VPoint& size);
    virtual void PrintHandlerAttached();
    virtual void DrawPageBreaks(cg::Context* context, const cg::Shape* shape);
    virtual void DrawPageBreak(cg::Context* context, int16_t direction, bool isFinal, int32_t position, int16_t page);
    virtual void SetPrintOrigin(VPoint origin);
    virtual void GetPrintExtent(VRect& extent);
    virtual void PrintRectChanged(const VRect& rect);
    virtual bool StopsTracking(int16_t phase);
    virtual void TrackFeedback(VPoint anchor, VPoint previous, VPoint next);
    virtual void TrackConstrain(VPoint anchor, VPoint previous, bool turnOn, bool moved);
    virtual void TrackControlPart();
    virtual void DragStateChanged(ui::DragRef drag, int16_t message, const CurrentDrag& current);
    virtual bool CanAcceptDrag(ui::DragRef drag);
    virtual TCommand* NewDropCommand(ui::DragRef drag);
    virtual void DragTracking(ui::DragRef drag, int16_t message);
    virtual bool CanAcceptDragRef(ui::DragRef drag);
    virtual int32_t PerformDropCommand(TCommand* command);
    virtual int32_t DragReceive(ui::DragRef drag);
    virtual bool AcceptsDragFlavor(ui::DragRef drag, const CurrentDrag& current);
    virtual TView* FindSubViewByPath(int16_t count, const uint8_t* path);
    virtual void SetKeyboardFocus(bool focused);
    virtual void EachTargetCandidate(ViewProc proc, void* data);
    virtual bool TakeTarget();
    virtual TView* NextTargetCandidate(bool backwards);
    virtual void SetDrawingEnabled(bool enabled);
    virtual void DrawBackgroundExtra(cg::Context* context, const cg::Shape* shape);
    virtual void DrawAfterContents(cg::Context* context, const cg::Shape* shape);
    virtual void SetBackgroundColor(const cg::Color* color);
    virtual void ClearBackgroundColor();
    virtual bool GetShownFlag();
    virtual void SetBackgroundColorTree(const cg::Color* color);
    virtual bool ApplyFillColor(cg::Context* context);
    virtual void FillBackground(cg::Context* context, const cg::Shape* shape);
    virtual void SetupContextMenu(TContextMenuItemList* list);

    TView* fSuperView = nullptr;
    TList* fSubViews = nullptr;
    TEvtHandler* fDocument = nullptr;
    VPoint fLocation;
    VPoint fSize;
    int16_t fSizeDeterminer[2] = {0, 0}; // v, h
    bool fStickToFarEdge[2] = {false, false};
    uint8_t fHLState = 0;
    uint32_t fIdentifier = kNoIdentifier;
    bool fShown = false;
    bool fMirrorEnabledState = false;
    bool fViewEnabled = false;
    bool fDrawingEnabled = false;
    TPrintHandler* fPrintHandler = nullptr;
    int16_t fHelpList = -1;
    int16_t fHelpItem = 0;
    std::unique_ptr<cg::Color> fBackgroundColor;
    ui::HIViewRef fHIView = nullptr;
    bool fScrollContent = false;
    bool fScrollBarGuard = false;
    ui::TrackingAreaRef fTrackingArea = nullptr;
    ui::EventHandlerRef fEventHandler = nullptr;
    bool fDragHilite = false;
    int16_t fReserved = 0;

    TView() = default;
    // The copy has its own background colour.
    TView(const TView& other);
};

// Renders a view into an offscreen RGBA bitmap.
class TViewContextImageDrawer : public TMAObject {
    MA_DECLARE_CLASS(TViewContextImageDrawer)
public:
    virtual void InitWithRect(const VRect& rect);
    virtual void InitWithView(TView* view);
    virtual void InitWithViewRect(TView* view, const VRect& rect);
    virtual void CreateContext();
    virtual std::unique_ptr<cg::Bitmap> CreateImage();
    virtual std::unique_ptr<cg::Bitmap> DrawView();
    void Free() override;

    std::unique_ptr<cg::Bitmap> fBitmap;
    std::unique_ptr<cg::Context> fContext;
    std::unique_ptr<cg::Shape> fClipShape;
    VRect fRect;
    int16_t fScale = 0;
    TView* fView = nullptr;

    TViewContextImageDrawer() = default;
    // A copy starts without bitmap, context or clip.
    TViewContextImageDrawer(const TViewContextImageDrawer&);
};

// The list views fill with their context-menu items; the main window's
// unit builds the menu from it and performs the choice. The framework
// makes one per contextual click through the installed maker.
class TContextMenuItemList : public TList {
    MA_DECLARE_CLASS(TContextMenuItemList)
public:
    // Appends a TContextMenuItem (UContextMenu.h) unless the list holds an
    // entry that counts as the same command; a refused entry is freed, and
    // anything else is ignored.
    void Insert(TMAObject* element) override;

    virtual void InitContextMenuItemList();
    // Appends a separator for the current target.
    virtual void AddSeparator();
    // The menu's items without submenu, for the handler; a separator first
    // when the menu has items and the list already has entries.
    virtual void AddMenuItems(ui::Menu* menu, TEvtHandler* handler);
    // Shows the menu at the global point and performs the chosen item;
    // nothing for an empty list.
    virtual void PopUp(QDPoint globalPoint);
};
using ContextMenuItemListMaker = TContextMenuItemList* (*)();
void SetContextMenuItemListMaker(ContextMenuItemListMaker maker);

// A raw key event as a view handles it: translated, then a command key or
// a key command along the handler chain.
ui::OSStatus HandleViewKeyEvent(TView* view, const ui::EventRef& event, int16_t& request);

// The framework's system-view class: registered once at start-up, with
// the sender that hands the system commands of edit commands (undo, cut,
// copy, paste) to the focused view of the active window.
void RegisterViewClass();
ui::OSStatus SendHICommandToUserFocus(const ui::HICommand& command);
ui::OSStatus CreateViewInstance(TView* view, ui::HIViewRef& systemView);
// The view behind a system view; nil for a foreign one or after the view
// was freed.
TView* ViewOfHIView(ui::HIViewRef systemView);

// The help item of an 'hdlg' resource: tip point and hot rectangle, and for
// string-list items the text of the state.
struct HelpItem {
    int16_t type = 0;
    VPoint tip;
    VRect hot;
    std::string text;
};
int32_t GetHelpResourceItem(int16_t resourceId, int16_t item, int16_t state, HelpItem& helpItem);
