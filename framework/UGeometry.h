// View coordinates: 32-bit points and rectangles of the views, their packed
// 16-bit forms for the older toolbox calls, and the float forms of drawing.
// Floats become integers rounded to nearest with halves to even; 16-bit
// results keep the low 16 bits of the rounded value, while 32-bit values are
// clamped to -30000..30000 when they are narrowed.
#pragma once

#include <cstdint>

#include "cg/Context.h"

struct VPoint {
    int32_t v = 0;
    int32_t h = 0;
    friend bool operator==(const VPoint&, const VPoint&) = default;
};

struct VRect {
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;
    friend bool operator==(const VRect&, const VRect&) = default;
};

// A 16-bit point passed as one word: v in the low half, h in the high half.
using QDPoint = uint32_t;
struct QDRect {
    QDPoint topLeft = 0;
    QDPoint botRight = 0;
};

// The float forms are the drawing layer's own.
using CGPoint = cg::Point;
using CGSize = cg::Size;
using CGRect = cg::Rect;

constexpr QDPoint MakeQDPoint(int16_t v, int16_t h) {
    return static_cast<uint32_t>(static_cast<uint16_t>(v)) | (static_cast<uint32_t>(static_cast<uint16_t>(h)) << 16);
}
constexpr int16_t QDPointV(QDPoint p) { return static_cast<int16_t>(p & 0xFFFF); }
constexpr int16_t QDPointH(QDPoint p) { return static_cast<int16_t>(p >> 16); }

// Nearest integer, halves to the even neighbour.
int32_t RoundToInt(double value);

VPoint CGPointToVPoint(CGPoint point);
CGPoint VPointToCGPoint(VPoint point);
QDPoint CGPointToQDPoint(CGPoint point);
CGPoint QDPointToCGPoint(QDPoint point);
VPoint CGSizeToVPoint(CGSize size);
CGSize VPointToCGSize(VPoint point);
CGSize QDPointToCGSize(QDPoint point);
VRect CGRectToVRect(const CGRect& rect);
CGRect VRectToCGRect(const VRect& rect);
CGRect VPointsToCGRect(VPoint location, VPoint size);
void InsetCGRect(CGRect& rect, float dx, float dy);
VPoint QDPointToVPoint(QDPoint point);
QDPoint VPointToQDPoint(VPoint point);
void AddVPoint(VPoint a, VPoint& b);
void SubVPoint(VPoint a, VPoint& b);
void SetVPoint(VPoint& point, int32_t h, int32_t v);
bool EqualVPoint(VPoint a, VPoint b);
bool CheckVRect(VRect& rect);
VRect QDRectToVRect(QDRect rect);
QDRect VRectToQDRect(const VRect& rect);
void SetVRect(VRect& rect, int32_t left, int32_t top, int32_t right, int32_t bottom);
void OffsetVRect(VRect& rect, int32_t dh, int32_t dv);
bool InsetVRect(VRect& rect, int32_t dh, int32_t dv);
bool PtInVRect(VPoint point, const VRect& rect);
bool SectVRect(const VRect& a, const VRect& b, VRect& out);
bool EqualVRect(const VRect& a, const VRect& b);
// Direction 0 is vertical, 1 horizontal.
int32_t VRectLength(const VRect& rect, int16_t direction);
void PinVPointInVRect(const VRect& rect, VPoint& point);
void UnionVRect(const VRect& a, const VRect& b, VRect& out);
