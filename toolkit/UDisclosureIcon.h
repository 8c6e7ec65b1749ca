// The disclosure triangle: a control that points right while closed and
// down while open, and turns over at each click (its event 7).
#pragma once

#include <cstdint>

#include "UControl.h"

inline constexpr int16_t kDisclosureEvent = 7;

class TDisclosureIcon : public TControl {
    MA_DECLARE_CLASS(TDisclosureIcon)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;

    virtual void InitDisclosureIcon(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                    int16_t vDeterminer);
    virtual void Redraw();
    virtual void SetOpen(bool open);
    // The triangle's rectangle centred in the given one.
    virtual void CenterTriangle(CGRect& rect);
    virtual void DrawOpen(cg::Context* context, const CGRect& rect, bool pressed, bool disabled);
    virtual void DrawClosed(cg::Context* context, const CGRect& rect, bool pressed, bool disabled);
    virtual void DrawState(cg::Context* context, const CGRect& rect, bool open);

    bool fOpen = false;
};

// The theme's triangle size (16 when the theme cannot tell).
extern int16_t gDisclosureTriangleHeight;
extern int16_t gDisclosureTriangleWidth;

// Reads the triangle's size and registers TDisclosureIcon.
void InitUDisclosureIcon();
