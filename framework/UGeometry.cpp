/*
 * Converts points, sizes and rectangles between 32-bit view coordinates, packed 16-bit words and
 * floats, and does the rectangle arithmetic for views. Float input passes through RoundToInt,
 * while 32-bit values bound for 16 bits pass through Narrow. Rectangles include their top and left
 * edges and exclude bottom and right. The functions that may produce an empty rectangle end in
 * CheckVRect, which reduces it to all zeros.
 */
#include "UGeometry.h"

#include <algorithm>
#include <cmath>

#include "UToolboxUtilities.h"

namespace {

constexpr int32_t kQDLimit = 30000;

// The low 16 bits of the rounded value; out-of-range floats wrap as the
// 32-bit integer would.
int16_t LowBits(double value) {
    // Going through unsigned types keeps just the low half: 40000 becomes -25536, where Narrow
    // would give 30000.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(RoundToInt(value))));
}

int16_t Narrow(int32_t value) { return static_cast<int16_t>(PinValue(-kQDLimit, value, kQDLimit)); }

} // namespace

int32_t RoundToInt(double value) {
    // The default floating-point environment rounds halves to even.
    const double rounded = std::nearbyint(value);
    // Written as a negated range test so that NaN, which fails every comparison, also lands here;
    // it is not above 0 and becomes INT32_MIN.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        return rounded > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<int32_t>(rounded);
}

VPoint CGPointToVPoint(CGPoint point) { return VPoint{RoundToInt(point.y), RoundToInt(point.x)}; }
CGPoint VPointToCGPoint(VPoint point) { return CGPoint{static_cast<float>(point.h), static_cast<float>(point.v)}; }
QDPoint CGPointToQDPoint(CGPoint point) { return MakeQDPoint(LowBits(point.y), LowBits(point.x)); }
CGPoint QDPointToCGPoint(QDPoint point) { return CGPoint{static_cast<float>(QDPointH(point)), static_cast<float>(QDPointV(point))}; }
VPoint CGSizeToVPoint(CGSize size) { return VPoint{RoundToInt(size.height), RoundToInt(size.width)}; }
CGSize VPointToCGSize(VPoint point) { return CGSize{static_cast<float>(point.h), static_cast<float>(point.v)}; }
CGSize QDPointToCGSize(QDPoint point) { return CGSize{static_cast<float>(QDPointH(point)), static_cast<float>(QDPointV(point))}; }

VRect CGRectToVRect(const CGRect& rect) {
    // The sums are formed in float, as stored, before rounding.
    const float right = rect.origin.x + rect.size.width;
    const float bottom = rect.origin.y + rect.size.height;
    return VRect{RoundToInt(rect.origin.y), RoundToInt(rect.origin.x), RoundToInt(bottom), RoundToInt(right)};
}

CGRect VRectToCGRect(const VRect& rect) {
    // The differences are taken in 64 bits, since edges at -2000000000 and 2000000000 lie further
    // apart than 32 bits can hold.
    return CGRect{{static_cast<float>(rect.left), static_cast<float>(rect.top)},
                  {static_cast<float>(static_cast<int64_t>(rect.right) - rect.left),
                   static_cast<float>(static_cast<int64_t>(rect.bottom) - rect.top)}};
}

CGRect VPointsToCGRect(VPoint location, VPoint size) { return CGRect{VPointToCGPoint(location), VPointToCGSize(size)}; }

void InsetCGRect(CGRect& rect, float dx, float dy) {
    rect.origin.x += dx;
    rect.size.width -= dx;
    rect.origin.y += dy;
    rect.size.height -= dy;
}

VPoint QDPointToVPoint(QDPoint point) { return VPoint{QDPointV(point), QDPointH(point)}; }
QDPoint VPointToQDPoint(VPoint point) { return MakeQDPoint(Narrow(point.v), Narrow(point.h)); }

// The second argument is the one changed, here and in SubVPoint.
void AddVPoint(VPoint a, VPoint& b) {
    b.v += a.v;
    b.h += a.h;
}
void SubVPoint(VPoint a, VPoint& b) {
    b.v -= a.v;
    b.h -= a.h;
}
// Takes h before v, the reverse of the order in which VPoint stores them.
void SetVPoint(VPoint& point, int32_t h, int32_t v) { point = VPoint{v, h}; }
bool EqualVPoint(VPoint a, VPoint b) { return a == b; }

// Answers whether the rectangle has an area. Empty ones all become the same zero rectangle and so
// compare equal.
bool CheckVRect(VRect& rect) {
    if (rect.bottom <= rect.top || rect.right <= rect.left) {
        rect = VRect{};
        return false;
    }
    return true;
}

VRect QDRectToVRect(QDRect rect) {
    return VRect{QDPointV(rect.topLeft), QDPointH(rect.topLeft), QDPointV(rect.botRight), QDPointH(rect.botRight)};
}

QDRect VRectToQDRect(const VRect& rect) {
    return QDRect{VPointToQDPoint(VPoint{rect.top, rect.left}), VPointToQDPoint(VPoint{rect.bottom, rect.right})};
}

void SetVRect(VRect& rect, int32_t left, int32_t top, int32_t right, int32_t bottom) { rect = VRect{top, left, bottom, right}; }

void OffsetVRect(VRect& rect, int32_t dh, int32_t dv) {
    rect.left += dh;
    rect.right += dh;
    rect.top += dv;
    rect.bottom += dv;
}

bool InsetVRect(VRect& rect, int32_t dh, int32_t dv) {
    rect.left += dh;
    rect.right -= dh;
    rect.top += dv;
    rect.bottom -= dv;
    return CheckVRect(rect);
}

bool PtInVRect(VPoint point, const VRect& rect) {
    return rect.top <= point.v && point.v < rect.bottom && rect.left <= point.h && point.h < rect.right;
}

// Rectangles that only touch share no point, so the answer is false and out is zero.
bool SectVRect(const VRect& a, const VRect& b, VRect& out) {
    out = VRect{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom), std::min(a.right, b.right)};
    return CheckVRect(out);
}

bool EqualVRect(const VRect& a, const VRect& b) { return a == b; }

int32_t VRectLength(const VRect& rect, int16_t direction) {
    return direction == 0 ? rect.bottom - rect.top : rect.right - rect.left;
}

void PinVPointInVRect(const VRect& rect, VPoint& point) {
    // The last point inside is one less than the far edge: with edges 0 and 10, a coordinate of 10
    // becomes 9.
    point.v = PinValue(rect.top, point.v, rect.bottom - 1);
    point.h = PinValue(rect.left, point.h, rect.right - 1);
}

// Empty rectangles get no special treatment: joining a zero rectangle with one that starts at 10
// gives one that starts at 0.
void UnionVRect(const VRect& a, const VRect& b, VRect& out) {
    out = VRect{std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom), std::max(a.right, b.right)};
}
