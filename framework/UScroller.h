// Scrollers: views that show part of larger content views. Each is backed
// by the platform's scroll view, which draws and auto-hides the bars and
// asks the content for its size and origin; the scroller keeps the
// translation, the limits, the line units and the scroll request that the
// next such question brings into effect.
//
// Direction index 0 is vertical, 1 horizontal.
#pragma once

#include <cstdint>

#include "UView.h"
#include "ui/Events.h"

class TWindow;

inline constexpr int32_t kScrollerRecordLength = 24;
// Parts for ScrollStep: line up, line down, page up, page down.
inline constexpr int16_t kScrollLineUp = 20;
inline constexpr int16_t kScrollLineDown = 21;
inline constexpr int16_t kScrollPageUp = 22;
inline constexpr int16_t kScrollPageDown = 23;
inline constexpr uint32_t kScrollerDeferredBarEvent = 262;

class TScroller : public TView {
    MA_DECLARE_CLASS(TScroller)
public:
    virtual void InitScroller(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                              int16_t vDeterminer, VPoint contentExtent, bool vBar, bool hBar);
    virtual bool IsScrollBarVisible(int16_t direction);
    virtual void SetScrollLimits(VPoint contentExtent, bool redraw);
    virtual void SetScrollParameters(int16_t hUnit, int16_t vUnit, bool constrainH, bool constrainV);
    virtual void ScrollInfoChanged();
    virtual void ScrolledTo(TView* content, CGPoint newOrigin, CGPoint delta);
    virtual void GetScrollOrigin(TView* content, bool& changed, CGPoint& origin);
    virtual void ScrollByPoint(VPoint delta, bool redraw);
    virtual int32_t ScrollStep(int16_t direction, int16_t part);
    virtual void ScrollBy(int32_t dh, int32_t dv, bool redraw);
    virtual void ScrollTo(int32_t h, int32_t v);
    virtual void AutoScrollDelta(VPoint mouse, VPoint& delta);

    void Free() override;
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    TCommand* DoCommandKey(int16_t character, EventInfo& event) override;
    // The scroller fields follow the view's: 24 bytes (kScrollerRecordLength).
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    CGRect GetFrameRect() override;
    CGRect GetExtentRect() override;
    ui::HIViewRef NewHIView() override;
    ui::OSStatus InstallViewEventHandlers() override;
    ui::OSStatus HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                 const ui::EventRef& event, ui::EventHandlerCallRef callRef) override;
    void AddSubView(TView* view) override;
    void RemoveSubView(TView* view) override;
    void Invalidate() override;
    TScroller* GetScroller(bool directOnly) override;
    void RevealRect(VRect rect, bool redraw, VPoint minimum) override;

    VPoint fTranslation;
    VPoint fScrollLimit;
    int16_t fScrollUnit[2] = {16, 16};
    bool fConstrain[2] = {false, false};
    VRect fExtraRect;
    bool fKeyboardScrolling = false;
    bool fBarWanted[2] = {false, false};
    bool fFrameIncludesBar[2] = {false, false};
    bool fBarVisible[2] = {false, false};
    int16_t fPendingKind = 0;
    float fPendingX = 0;
    float fPendingY = 0;
    ui::EventHandlerRef fBarHandlers[2] = {nullptr, nullptr};
    ui::EventRef fDeferredEvent;
    bool fApplying = false;

protected:
    void BarVisibilityChanged(const ui::EventRef& event);
    void DeferBarVisibility(bool vertical, bool visible);
    void HandleDeferredBarEvent(const ui::EventRef& event);
    void ApplyBarVisibility(int16_t direction, bool visible);
    // Brings the bar flags in line with the bars the scroll view shows.
    void SyncBarsWithScrollView();
    int32_t AutoScrollAmount(int16_t direction, int32_t distance, int32_t room);
    void InitScrollerFields(VPoint contentExtent, bool vBar, bool hBar, bool framesIncludeBars);
};

// The plain scroller under a second class name.
class TCtlMgrScroller : public TScroller {
    MA_DECLARE_CLASS(TCtlMgrScroller)
};

// A scroller that fits its window to the screen when the window shows: a
// window taller than the screen is shortened to it, made wider by a bar
// and can then be stretched vertically up to its old height.
class TWindowMaxSizeScroller : public TCtlMgrScroller {
    MA_DECLARE_CLASS(TWindowMaxSizeScroller)
public:
    virtual void FitWindowToScreen(TWindow* window);
    virtual ui::OSStatus InstallWindowHandler();

    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Free() override;
    ui::OSStatus InstallViewEventHandlers() override;
    ui::OSStatus HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                 const ui::EventRef& event, ui::EventHandlerCallRef callRef) override;

    ui::EventHandlerRef fWindowHandler = nullptr;
};
