/*
 * Keeps secondary scrollers in step with a primary. A scroll asked of an attached secondary is
 * handed to the primary; once the primary has scrolled, it passes the distance to each secondary
 * in its list. During that pass fSynchronising is set, which makes the secondary scroll itself
 * instead of asking the primary again. Size changes flow one way, from primary to secondaries.
 */
#include "USynchScroller.h"

#include "UFailure.h"

MA_DEFINE_CLASS(TSynchScroller, TScroller)
MA_DEFINE_CLASS(TPrimaryScroller, TSynchScroller)
MA_DEFINE_CLASS(TSecondaryScroller, TSynchScroller)

void TSynchScroller::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                      int32_t& position) {
    TScroller::InitFromResource(document, superview, record, length, position);
    fSynchronising = false;
}

// ---- primary

void TPrimaryScroller::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                        int32_t length, int32_t& position) {
    fSecondaries = nullptr;
    TSynchScroller::InitFromResource(document, superview, record, length, position);
    fReserved = false;
}

// Factors are stored by direction index, vertical at 0 and horizontal at 1, the reverse of the
// argument order. Add a secondary once only, since every list entry is sent the scroll distance.
void TPrimaryScroller::AddSecondary(TSecondaryScroller* secondary, int16_t hFactor, int16_t vFactor) {
    if (!secondary)
        return;
    secondary->fPrimary = this;
    secondary->fFactor[1] = hFactor;
    secondary->fFactor[0] = vFactor;
    if (!fSecondaries)
        fSecondaries = NewList();
    fSecondaries->InsertLast(secondary);
}

void TPrimaryScroller::RemoveSecondary(TSecondaryScroller* secondary) {
    if (!secondary)
        return;
    secondary->fPrimary = nullptr;
    if (!fSecondaries)
        return;
    fSecondaries->Delete(secondary);
    // An empty list is dropped, so a null fSecondaries stands for no secondaries; AddSecondary
    // makes a new list when needed.
    if (fSecondaries->fCount == 0) {
        fSecondaries->Free();
        fSecondaries = nullptr;
    }
}

void TPrimaryScroller::Free() {
    if (fSecondaries) {
        // The secondaries outlive the list; they only lose their primary.
        for (int32_t i = 1; i <= fSecondaries->GetSize(); ++i)
            static_cast<TSecondaryScroller*>(fSecondaries->At(i))->fPrimary = nullptr;
        fSecondaries->Free();
        fSecondaries = nullptr;
    }
    TSynchScroller::Free();
}

void TPrimaryScroller::ScrolledTo(TView* content, CGPoint newOrigin, CGPoint delta) {
    TSynchScroller::ScrolledTo(content, newOrigin, delta);
    if (!fSecondaries)
        return;
    for (int32_t i = 1; i <= fSecondaries->GetSize(); ++i)
        FollowScroll(static_cast<TSecondaryScroller*>(fSecondaries->At(i)), delta);
}

void TPrimaryScroller::FollowScroll(TSecondaryScroller* secondary, CGPoint delta) {
    if (secondary->fFactor[0] == 0 && secondary->fFactor[1] == 0)
        return;
    // Here a factor is only a switch: the distance isn't multiplied. With factors h 1 and v 0, as
    // for a column header, a move of (12, 30) becomes (12, 0).
    const CGPoint followed{secondary->fFactor[1] != 0 ? delta.x : 0.0f, secondary->fFactor[0] != 0 ? delta.y : 0.0f};
    secondary->fSynchronising = true;
    try {
        secondary->ScrollByPoint(CGPointToVPoint(followed), true);
    } catch (...) {
        // Cleared on failure too; left set, it would keep later scrolls of this secondary from
        // reaching the primary.
        secondary->fSynchronising = false;
        throw;
    }
    secondary->fSynchronising = false;
}

void TPrimaryScroller::Resize(int32_t width, int32_t height, bool invalidate) {
    TSynchScroller::Resize(width, height, invalidate);
    if (!fSecondaries)
        return;
    for (int32_t i = 1; i <= fSecondaries->GetSize(); ++i)
        ResizeSecondary(static_cast<TSecondaryScroller*>(fSecondaries->At(i)), invalidate);
}

void TPrimaryScroller::ResizeSecondary(TSecondaryScroller* secondary, bool invalidate) {
    // Here the factor multiplies, and 0 keeps the secondary's own size. With h 1 and v 0, a
    // primary of 400 by 300 makes a secondary 80 high 400 by 80.
    const int32_t width = secondary->fFactor[1] != 0 ? secondary->fFactor[1] * fSize.h : secondary->fSize.h;
    const int32_t height = secondary->fFactor[0] != 0 ? secondary->fFactor[0] * fSize.v : secondary->fSize.v;
    secondary->Resize(width, height, invalidate);
}

// ---- secondary

void TSecondaryScroller::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                          int32_t length, int32_t& position) {
    fPrimary = nullptr;
    fFactor[0] = fFactor[1] = 0;
    TSynchScroller::InitFromResource(document, superview, record, length, position);
    // A secondary's frame never includes its bars.
    fFrameIncludesBar[0] = fFrameIncludesBar[1] = false;
}

void TSecondaryScroller::ScrollByPoint(VPoint delta, bool redraw) {
    // Without the flag test, the primary's call from FollowScroll would be sent back to the
    // primary. A secondary without a primary scrolls like a plain scroller.
    if (fSynchronising || !fPrimary) {
        TSynchScroller::ScrollByPoint(delta, redraw);
        return;
    }
    // The user moved the secondary: the primary moves and drives us back.
    fPrimary->ScrollBy(delta.h * fFactor[1], delta.v * fFactor[0], redraw);
}

void InitUSynchScroller() {
    RegisterClassName(TSynchScroller::ClassRef());
    RegisterClassName(TPrimaryScroller::ClassRef());
    RegisterClassName(TSecondaryScroller::ClassRef());
}
