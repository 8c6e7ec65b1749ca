// Scrollers kept in step: a primary drives any number of secondaries (a
// list body and its column header, a row header), each following it in the
// directions whose factor is not 0.
#pragma once

#include <cstdint>

#include "UList.h"
#include "UScroller.h"

class TSynchScroller : public TScroller {
    MA_DECLARE_CLASS(TSynchScroller)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;

    // Set while the scroller is moved on behalf of its primary.
    bool fSynchronising = false;
};

class TSecondaryScroller;

class TPrimaryScroller : public TSynchScroller {
    MA_DECLARE_CLASS(TPrimaryScroller)
public:
    virtual void AddSecondary(TSecondaryScroller* secondary, int16_t hFactor, int16_t vFactor);
    virtual void RemoveSecondary(TSecondaryScroller* secondary);
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Free() override;
    void Resize(int32_t width, int32_t height, bool invalidate) override;
    void ScrolledTo(TView* content, CGPoint newOrigin, CGPoint delta) override;

    // Not owned: a secondary is removed before it is freed.
    TList* fSecondaries = nullptr;
    bool fReserved = false;

protected:
    void FollowScroll(TSecondaryScroller* secondary, CGPoint delta);
    void ResizeSecondary(TSecondaryScroller* secondary, bool invalidate);
};

class TSecondaryScroller : public TSynchScroller {
    MA_DECLARE_CLASS(TSecondaryScroller)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void ScrollByPoint(VPoint delta, bool redraw) override;

    TPrimaryScroller* fPrimary = nullptr;
    int16_t fFactor[2] = {0, 0}; // v, h
};

// Registers the three classes once.
void InitUSynchScroller();
