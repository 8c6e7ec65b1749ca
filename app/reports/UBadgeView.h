// A badge: the small rounded label with a short text (an amount) that a
// source-list row draws at its right edge. It is a plain object, not a
// view: it keeps text, style, colours and geometry, computes its size,
// places itself in a rectangle and draws itself into a context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "UObject.h"
#include "UToolboxUtilities.h"
#include "cg/Context.h"

// A colour shared between its holders, as the drawing colours are kept:
// whoever keeps one holds a reference, and letting it go releases it.
using SharedCGColor = std::shared_ptr<const cg::Color>;

inline constexpr float kBadgeCornerRadius = 5.0f;

class TBadge : public TMAObject {
    MA_DECLARE_CLASS(TBadge)
public:
    void Free() override;

    virtual void IBadge();
    virtual float GetInset();
    virtual void MeasureText(float& width, float& height);
    virtual void UpdateSize();
    virtual cg::Rect GetFrameInRect(const cg::Rect& rect);
    virtual void SetText(std::string_view text);
    virtual void SetFillColor(SharedCGColor colour);
    virtual void SetStrokeColor(SharedCGColor colour);
    virtual void SetTextStyle(const TextStyle& style);
    virtual void SetLineWidth(float width);
    // The rectangle with corners rounded by four tangent arcs, as a path
    // added to the context (the caller draws it).
    virtual void NewRoundedRectPath(cg::Context& context, const cg::Rect& rect, float radius);
    virtual void Draw(cg::Context& context, const cg::Rect& rect);

    std::string fText; // Mac Roman, at most 255 characters
    TextStyle fTextStyle;
    SharedCGColor fFillColor;
    float fLineWidth = 0;
    SharedCGColor fStrokeColor;
    float fBaseHeight = 0;
    int16_t fAlignment = 0;
    float fMinWidth = 0;
    float fWidth = 0;
    float fHeight = 0;
};

void RegisterBadgeClass();
