// View coordinates: rounding halves to even, 16-bit wrapping against
// clamping, empty rectangles and the edges of points in rectangles.
#include "UGeometry.h"

namespace UGeometry_test {

namespace {

// Pins down the arithmetic between three coordinate forms: 32-bit view points and rectangles,
// float rectangles, and packed 16-bit points. The view forms list vertical before horizontal, the
// float forms x before y, so most expected values also guard against swapped axes.
struct RoundCase {
    const char* name;
    double value;
    int32_t rounded;
};

class Rounding : public testing::TestWithParam<RoundCase> {};

TEST_P(Rounding, HalvesGoToEven) { EXPECT_EQ(RoundToInt(GetParam().value), GetParam().rounded); }

// A half goes to the even neighbour, so 0.5 and -0.5 give 0 while 1.5 and 2.5 both give 2. Values
// beyond 32 bits stop at the nearest limit.
INSTANTIATE_TEST_SUITE_P(Values, Rounding,
                         testing::Values(RoundCase{"Half", 0.5, 0}, RoundCase{"OneAndHalf", 1.5, 2},
                                         RoundCase{"MinusHalf", -0.5, 0}, RoundCase{"TwoAndHalf", 2.5, 2},
                                         RoundCase{"MinusOneAndHalf", -1.5, -2}, RoundCase{"JustAbove", 0.5000001, 1},
                                         RoundCase{"Huge", 1e12, INT32_MAX}, RoundCase{"HugeNegative", -1e12, INT32_MIN}),
                         [](const testing::TestParamInfo<RoundCase>& info) { return std::string(info.param.name); });

TEST(ViewCoordinates, FloatRectanglesRoundTheirEdges) {
    // The far edges are 0.5 + 1.0 = 1.5, which rounds to 2, while the origin 0.5 rounds to 0.
    EXPECT_EQ(CGRectToVRect(CGRect{{0.5f, 0.5f}, {1.0f, 1.0f}}), (VRect{0, 0, 2, 2}));
    // Edges are formed before rounding: 0.4 + 0.4 is 0.8, which rounds to 1.
    EXPECT_EQ(CGRectToVRect(CGRect{{0.4f, 0.4f}, {0.4f, 0.4f}}), (VRect{0, 0, 1, 1}));
    const CGRect back = VRectToCGRect(VRect{10, 20, 40, 25});
    EXPECT_EQ(back.origin.x, 20);
    EXPECT_EQ(back.origin.y, 10);
    EXPECT_EQ(back.size.width, 5);
    EXPECT_EQ(back.size.height, 30);
    CGRect inset{{0, 0}, {100, 50}};
    // The origin moves by the inset and the size shrinks by it once: 100 - 10 is 90, so the right
    // edge stays at 100.
    InsetCGRect(inset, 10, 5);
    EXPECT_EQ(inset.origin.x, 10);
    EXPECT_EQ(inset.origin.y, 5);
    EXPECT_EQ(inset.size.width, 90);
    EXPECT_EQ(inset.size.height, 45);
}

TEST(ViewCoordinates, SixteenBitFormsWrapFromFloatsAndClampFromIntegers) {
    // 40000 - 65536 is -25536, and -3.5 rounds to the even -4.
    const QDPoint wrapped = CGPointToQDPoint(CGPoint{40000.0f, -3.5f});
    EXPECT_EQ(QDPointH(wrapped), -25536);
    EXPECT_EQ(QDPointV(wrapped), -4);
    // Integers are clamped to 30000 either way, not to the 16-bit limits.
    const QDPoint clamped = VPointToQDPoint(VPoint{-40000, 40000});
    EXPECT_EQ(QDPointH(clamped), 30000);
    EXPECT_EQ(QDPointV(clamped), -30000);
    // v lies in the low half of the word, h in the high half.
    EXPECT_EQ(MakeQDPoint(1, 2), 0x00020001u);
    EXPECT_EQ(QDPointToVPoint(MakeQDPoint(-1, 7)), (VPoint{-1, 7}));
    const QDRect qd = VRectToQDRect(VRect{-50000, 1, 2, 50000});
    EXPECT_EQ(QDRectToVRect(qd), (VRect{-30000, 1, 2, 30000}));
    const CGPoint cg = QDPointToCGPoint(MakeQDPoint(-2, -3));
    EXPECT_EQ(cg.x, -3);
    EXPECT_EQ(cg.y, -2);
}

TEST(ViewCoordinates, RectangleOperations) {
    VRect out;
    // The right edge does not belong to a rectangle, so sharing column 10 is no overlap, and the
    // result is emptied.
    EXPECT_FALSE(SectVRect(VRect{0, 0, 10, 10}, VRect{0, 10, 10, 20}, out)) << "touching at an edge";
    EXPECT_EQ(out, (VRect{}));
    EXPECT_TRUE(SectVRect(VRect{0, 0, 10, 10}, VRect{5, 5, 20, 20}, out));
    EXPECT_EQ(out, (VRect{5, 5, 10, 10}));
    UnionVRect(VRect{0, 0, 1, 1}, VRect{5, -5, 6, 2}, out);
    EXPECT_EQ(out, (VRect{0, -5, 6, 2}));

    const VRect r{0, 0, 10, 20};
    EXPECT_TRUE(PtInVRect(VPoint{0, 0}, r));
    EXPECT_TRUE(PtInVRect(VPoint{9, 19}, r));
    EXPECT_FALSE(PtInVRect(VPoint{10, 5}, r)) << "bottom edge";
    EXPECT_FALSE(PtInVRect(VPoint{5, 20}, r)) << "right edge";

    VRect inset{0, 0, 10, 10};
    // Both sides move here, so 10 - 2 * 5 leaves nothing.
    EXPECT_FALSE(InsetVRect(inset, 5, 0)) << "insetting to nothing empties the rectangle";
    EXPECT_EQ(inset, (VRect{}));
    VRect offset;
    SetVRect(offset, 1, 2, 3, 4); // left, top, right, bottom
    EXPECT_EQ(offset, (VRect{2, 1, 4, 3}));
    OffsetVRect(offset, 10, 100);
    EXPECT_EQ(offset, (VRect{102, 11, 104, 13}));
    EXPECT_EQ(VRectLength(offset, 0), 2);
    EXPECT_EQ(VRectLength(VRect{0, 0, 2, 7}, 1), 7);

    VPoint p{50, 50};
    // Left and right are both 10, so h ends at 9, outside the left edge; v is pinned to 20 - 1.
    PinVPointInVRect(VRect{0, 10, 20, 10}, p);
    EXPECT_EQ(p.h, 9) << "an empty rectangle pins to right - 1";
    EXPECT_EQ(p.v, 19);

    VPoint a{1, 2}, b{10, 20};
    // The second point receives the result: b becomes b + a, then b - a.
    AddVPoint(a, b);
    EXPECT_EQ(b, (VPoint{11, 22}));
    SubVPoint(a, b);
    EXPECT_EQ(b, (VPoint{10, 20}));
    SetVPoint(b, 3, 4); // h first
    EXPECT_EQ(b, (VPoint{4, 3}));
}

} // namespace

}  // namespace UGeometry_test
