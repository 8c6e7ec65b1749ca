// A view divided between two panes by a divider, stacked (one pane above
// the other, the divider lying flat) or side by side (the divider
// standing). The user drags the divider, or a grip placed elsewhere in the
// window, to move the split; each move is an undoable command. A split
// view that saves itself remembers the pane sizes per user in the
// database and restores them in proportion when its window opens.
//
// A split view has three subviews in this order: the first pane, the
// divider and the second pane.
#pragma once

#include <climits>
#include <cstdint>

#include "UCGImageView.h"
#include "UCommand.h"
#include "UView.h"

inline constexpr int16_t cSplitViewSizeCommand = 122;
// The record kind of stored pane sizes: "  sp".
inline constexpr uint32_t kSplitSizesKind = 0x20207370;

class TSplitDividerView;

class TSplitView : public TView {
    MA_DECLARE_CLASS(TSplitView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Resize(int32_t width, int32_t height, bool invalidate) override;

    virtual TView* GetFirstPane();
    virtual TView* GetSecondPane();
    virtual TSplitDividerView* GetDivider();
    virtual bool IsStacked();
    virtual bool IsResizable();
    virtual int32_t DefaultSplit(int32_t available);
    virtual void SetSplitPosition(int32_t position, bool invalidate);
    virtual void SetSecondPaneSize(int32_t size, bool invalidate);
    virtual void CollapseFirst(bool invalidate);
    virtual void ExpandFirst(bool invalidate);
    virtual void CollapseSecond(bool invalidate);
    virtual void ExpandSecond(bool invalidate);
    virtual int32_t GetMinimumPosition();
    virtual int32_t GetMaximumPosition();

    int32_t fSavedFirstSize = 0;
    int32_t fSavedSecondSize = 0;
    int32_t fMinFirstSize = 0;
    int32_t fMaxFirstSize = INT32_MAX;
    int32_t fMinSecondSize = 0;
    int32_t fMaxSecondSize = INT32_MAX; // kept for the owners; the split view does not read it
    bool fResizable = true;
};

class TSaveSplitView : public TSplitView {
    MA_DECLARE_CLASS(TSaveSplitView)
public:
    void Opening() override;
    void Closing() override;

    // Heights first, then widths; a missing record reads as zeros.
    virtual void ReadSavedSizes(VPoint& first, VPoint& second);
    virtual void WriteSavedSizes(VPoint first, VPoint second);
};

class TSplitDividerView : public TView {
    MA_DECLARE_CLASS(TSplitDividerView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    bool WantsCursorTracking() override;
    void AdjustCursor(CGPoint point, uint32_t modifiers, ui::TrackingAreaRef area) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;

    virtual bool IsStacked();
    virtual TSplitView* GetSplitView();

    bool fStacked = false;
};

// A grip picture anywhere in the window that moves the split view whose
// identifier is the grip's own in upper case.
class TSplitResizerView : public TCGImageView {
    MA_DECLARE_CLASS(TSplitResizerView)
public:
    bool WantsCursorTracking() override;
    void AdjustCursor(CGPoint point, uint32_t modifiers, ui::TrackingAreaRef area) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;

    virtual TSplitView* GetSplitView();
};

class TSplitViewSizeCommand : public TCommand {
    MA_DECLARE_CLASS(TSplitViewSizeCommand)
public:
    virtual void InitSplitViewSizeCommand(TSplitView* splitView);
    TCommand* TrackMouse(int16_t phase, VPoint anchor, VPoint previous, VPoint next, bool mouseMoved) override;
    void DoIt() override;
    void RedoIt() override;
    void UndoIt() override;

    TSplitView* fSplitView = nullptr;
    int32_t fNewPosition = 0;
    int32_t fStartPosition = 0;
    int32_t fOrigin = 0;
    int32_t fMinPosition = 0;
    int32_t fMaxPosition = 0;
    bool fStacked = false;
};

// The cursor a divider or grip shows over the split view: a resize cursor
// while the split can move, else the arrow.
int16_t SplitCursorFor(TSplitView* splitView, bool dividerEnabled);

void InitUSplitView();
