// Controls: the control part of view records (the reversed flags byte),
// insets that follow a resize, mouse tracking that sends the control's
// event only for a release inside, a TCtlMgr without a system control,
// the size variant falling back to automatic, and system controls on Qt
// offscreen in a window: values, titles and hilites in step with the view,
// a click reaching the chain as the control's event, Tab in a focused
// control moving the target while other keys reach the control.
#include <QAbstractButton>
#include <QImage>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <Qt>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ApplicationTestSupport.h"
#include "UCommand.h"
#include "UControl.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "ui/Controls.h"
#include "ui/Theme.h"
#include "ui/Views.h"

namespace UControl_test {

namespace {

// The root of a window's tree: remembers its target and moves it on Tab,
// and records the events that travel up to it.
class TControlTestWindow : public TView, public TargetViewHolder {
    MA_DECLARE_CLASS(TControlTestWindow)
public:
    // The system window has to exist before AttachHIView, because NewHIView answers with that
    // window's content view. The rectangle is 300 wide and 200 high, while VPoint takes the
    // vertical part first, hence 200, 300.
    void InitControlTestWindow() {
        const cg::Rect content{{40, 40}, {300, 200}};
        EXPECT_EQ(ui::CreateNewWindow(6, ui::kWindowCompositingAttribute, content, fWindow), ui::noErr);
        InitViewEx(nullptr, nullptr, VPoint{}, VPoint{200, 300}, kSizeVariable, kSizeVariable, true, true,
                   ui::FourCC("wind"));
        fTargetView = this;
        AttachHIView();
    }
    // No view is created here: the window already has its content view. An extra reference is
    // taken because the result is handed out where a new view is expected.
    ui::HIViewRef NewHIView() override {
        ui::HIViewRef content = ui::GetContentView(fWindow);
        ui::RetainSystemView(content);
        return content;
    }
    void ConfigureHIView() override { ui::SetControlReference(fHIView, this); }
    TView* GetWindow() override { return this; }
    // The root does not ask to be the target, yet it stands in as the target while no control has
    // taken over.
    bool WantsToBeTarget() override { return false; }
    TView* GetTargetView() override { return fTargetView; }
    // A null view puts the root back, so a caller of GetTargetView need not expect null after
    // this.
    void SetTargetView(TView* view, bool) override { fTargetView = view ? view : this; }
    // Target changes are kept out of fEvents: a view that became the target is only remembered,
    // and one that stopped is ignored. What is left are the other events with their source, which
    // lets the tests count clicks exactly.
    void DoEvent(TMAObject* source, int16_t number) override {
        if (number == kEventBecameTarget)
            fTargetView = static_cast<TView*>(source);
        else if (number != kEventStoppedTarget)
            fEvents.push_back({source, number});
    }
    // Without a candidate in that direction the target stays where it is.
    void SelectNextTarget(bool backwards) override {
        if (TView* next = NextTargetCandidate(backwards))
            next->TakeTarget();
    }
    // The window reference is copied first because the object must not be read after TView::Free.
    // The window goes last, once the views inside it have been freed.
    void Free() override {
        ui::WindowRef window = fWindow;
        TView::Free();
        ui::DisposeWindow(window);
    }

    struct Seen {
        TMAObject* source;
        int16_t number;
    };
    ui::WindowRef fWindow = nullptr;
    TView* fTargetView = nullptr;
    std::vector<Seen> fEvents;
};
MA_DEFINE_CLASS(TControlTestWindow, TView)

// A control manager whose size requests are recorded and refused as told.
class TSizeProbe : public TCtlMgr {
    MA_DECLARE_CLASS(TSizeProbe)
public:
    // The wanted variant comes from the test case instead of being worked out by TCtlMgr.
    int16_t GetControlSize(int32_t) override { return fWanted; }
    // Size requests are noted in fAsked before they can be refused, so refused attempts are listed
    // too. The failure is raised ahead of the base method, which keeps a refused variant from
    // reaching the system control. Other tags pass straight through.
    void SetData(int16_t part, uint32_t tag, int32_t size, const void* data) override {
        if (tag == ui::kControlSizeTag) {
            int16_t variant = 0;
            // The data arrives untyped, so the 16-bit variant is copied out instead of being read
            // through a cast pointer.
            std::memcpy(&variant, data, sizeof variant);
            fAsked.push_back(variant);
            if (fRefused.count(variant))
                Failure(ui::errDataNotSupported, 0);
        }
        TCtlMgr::SetData(part, tag, size, data);
    }
    // This and fRefused must be set before InitCtlMgr, which already asks for the size.
    int16_t fWanted = ui::kControlSizeAuto;
    std::set<int16_t> fRefused;
    std::vector<int16_t> fAsked;
};
MA_DEFINE_CLASS(TSizeProbe, TCtlMgr)

class Controls : public PlainApplicationTest {
protected:
    // The application has to be up before the window is made; TearDown goes the other way round.
    void SetUp() override {
        PlainApplicationTest::SetUp();
        window_ = new TControlTestWindow();
        window_->InitControlTestWindow();
    }
    void TearDown() override {
        window_->Free();
        PlainApplicationTest::TearDown();
    }

    // The control may come back without a system control, as with an unknown kind. It is attached
    // only if there is one, and the caller has to check fControl and free the result.
    TCtlMgr* NewCtlMgr(VPoint location, VPoint size, const std::string& title, int16_t kind) {
        auto* control = new TCtlMgr();
        control->InitCtlMgr(window_, location, size, kSizeFixed, kSizeFixed, title, 0, 0, 0, kind);
        if (control->fControl)
            control->AttachHIView();
        return control;
    }

    TControlTestWindow* window_ = nullptr;
};

// ---------------------------------------------------------------- records

// A view record (fixed part, empty class name) followed by a control part.
std::vector<uint8_t> ControlRecord(uint8_t storedFlags, uint8_t adornment, ControlInsets insets,
                                   const std::string& font) {
    // The record starts out zeroed, so the fields not written below, including the two bytes of
    // the empty class name, need no code.
    std::vector<uint8_t> data(kViewRecordFixedPart + 2, 0);
    // Numbers are stored with the high byte first: 40 becomes 00 00 00 28. This one overwrites
    // bytes in the fixed part, while put16 below appends.
    auto put32 = [&](size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (24 - 8 * i));
    };
    put32(4, static_cast<int32_t>(ui::FourCC("ctl1")));
    put32(8, 10);  // location v
    put32(12, 20); // location h
    put32(16, 40); // size v
    put32(20, 80); // size h
    // Both size rules share this byte, three bits apart, below the two flag bits.
    data[24] = 0xC0 | (kSizeFixed << 3) | kSizeFixed; // enabled, shown
    auto put16 = [&](int16_t v) {
        data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        data.push_back(static_cast<uint8_t>(v));
    };
    // From here on the order of the appends is the layout of the control part. A single byte is
    // followed by a zero byte, which keeps the 16-bit values at even distances from the start of
    // the part; they take 26 bytes up to the font name.
    data.push_back(adornment);
    data.push_back(0);
    put16(2); // pen v
    put16(3); // pen h
    data.push_back(storedFlags);
    data.push_back(0);
    for (int16_t v : {insets.top, insets.left, insets.bottom, insets.right})
        put16(v);
    data.push_back(1); // bold
    data.push_back(0);
    put16(14);
    for (uint16_t c : {0xFFFF, 0, 0})
        put16(static_cast<int16_t>(c));
    // The font name is stored with a leading length byte, so "Geneva" takes seven bytes and needs
    // one pad byte to end evenly.
    data.push_back(static_cast<uint8_t>(font.size()));
    data.insert(data.end(), font.begin(), font.end());
    if (data.size() % 2)
        data.push_back(0);
    // A reader that skips too little or too much will not stop on this marker.
    data.push_back(0xEE); // the next record
    return data;
}

// One stored flags byte and the four fields it should give; the name becomes part of the test's
// name.
struct FlagCase {
    const char* name;
    uint8_t stored;
    bool fixedInsets, dimmed, pressed, dismisses;
};

class ControlFlags : public Controls, public testing::WithParamInterface<FlagCase> {};

// The flags are read from the top bit down: 0x80 fixed insets, 0x40 dimmed, 0x20 pressed, 0x10
// dismisses. The lower four bits are ignored, so 0x0F leaves all four fields false.
TEST_P(ControlFlags, StoredBitsAreReversed) {
    const FlagCase& c = GetParam();
    const std::vector<uint8_t> record = ControlRecord(c.stored, 0x80, ControlInsets{1, 2, 3, 4}, "Geneva");
    auto* control = new TControl();
    // InitFromResource moves this on as it reads, and it ends behind the record it has consumed.
    int32_t position = 0;
    control->InitFromResource(nullptr, window_, record.data(), static_cast<int32_t>(record.size()), position);
    EXPECT_EQ(control->fFixedInsets, c.fixedInsets);
    EXPECT_EQ(control->fDimmed, c.dimmed);
    EXPECT_EQ(control->fPressed, c.pressed);
    EXPECT_EQ(control->fDismisses, c.dismisses);
    // ControlRecord writes no event number, so the control must have its default.
    EXPECT_EQ(control->fEventNumber, kControlEvent);
    EXPECT_EQ(control->fAdornment, 0x80);
    EXPECT_EQ(control->fPenSize.v, 2);
    EXPECT_EQ(control->fPenSize.h, 3);
    EXPECT_EQ(control->fInsets, (ControlInsets{1, 2, 3, 4}));
    EXPECT_EQ(control->fTextStyle.face, 1);
    EXPECT_EQ(control->fTextStyle.size, 14);
    EXPECT_EQ(control->fTextStyle.color.red, 0xFFFF);
    EXPECT_EQ(cg::FamilyOfFontNumber(control->fTextStyle.fontNumber), "Geneva");
    // The stream stands at the next record.
    ASSERT_LT(position, static_cast<int32_t>(record.size()));
    // Stopping here shows that the pad byte after the font name was skipped as well; without that
    // step the position would be on a zero.
    EXPECT_EQ(record[static_cast<size_t>(position)], 0xEE);
    // With the shadow bit the inner extent loses the pen size too.
    EXPECT_EQ(control->GetInnerExtent(), (VRect{1, 2, 40 - 3 - 2, 80 - 4 - 3}));
    // The frame is in the superview's coordinates and does not lose the pen size: top 10 + 1, left
    // 20 + 2, bottom 10 + 40 - 3, right 20 + 80 - 4.
    EXPECT_EQ(control->GetInsetFrame(), (VRect{11, 22, 47, 96}));
    control->Free();
}

// The case names must be unique and made of letters, digits or underscores, or the test framework
// will not accept them.
INSTANTIATE_TEST_SUITE_P(Records, ControlFlags,
                         testing::Values(FlagCase{"Dismisses", 0x10, false, false, false, true},
                                         FlagCase{"FixedInsets", 0x80, true, false, false, false},
                                         FlagCase{"Dimmed", 0x40, false, true, false, false},
                                         FlagCase{"Pressed", 0x20, false, false, true, false},
                                         FlagCase{"AllFour", 0xF0, true, true, true, true},
                                         FlagCase{"LowBitsMeanNothing", 0x0F, false, false, false, false}),
                         [](const testing::TestParamInfo<FlagCase>& info) { return info.param.name; });

TEST_F(Controls, ARecordCutInsideTheControlPartFails) {
    std::vector<uint8_t> record = ControlRecord(0x80, 0, ControlInsets{}, "Geneva");
    // Twenty bytes of the control part reach just past the text size, so the colour and the font
    // name are missing.
    record.resize(kViewRecordFixedPart + 2 + 20);
    auto* control = new TControl();
    int32_t position = 0;
    try {
        control->InitFromResource(nullptr, nullptr, record.data(), static_cast<int32_t>(record.size()), position);
        // This is reached only if the read did not throw.
        ADD_FAILURE() << "a short record was read";
    } catch (const TMAException& failure) {
        EXPECT_EQ(failure.error, -192);
    }
    // The control has to be freeable although its initialisation broke off halfway.
    control->Free();
}

TEST_F(Controls, TheLastRecordWithoutItsPadByteEndsAtTheDataEnd) {
    std::vector<uint8_t> record = ControlRecord(0x80, 0, ControlInsets{}, "Geneva");
    // The data now ends with the last letter of the font name. Skipping the pad byte regardless
    // would put the position one past the end.
    record.resize(record.size() - 2); // the pad byte and the next record
    auto* control = new TControl();
    int32_t position = 0;
    control->InitFromResource(nullptr, nullptr, record.data(), static_cast<int32_t>(record.size()), position);
    EXPECT_EQ(position, static_cast<int32_t>(record.size()));
    control->Free();
}

TEST_F(Controls, FarPlacesAndSizesSaturateInsteadOfWrapping) {
    // Negative insets make the frame larger than the view, so they push edges that are already at
    // the limit further outward.
    std::vector<uint8_t> record = ControlRecord(0x80, 0, ControlInsets{-5, -5, -5, -5}, "Geneva");
    // Location v near the top, location h and size v the most negative.
    const std::vector<std::pair<size_t, uint8_t>> fields{{8, 0x7F}, {12, 0x80}, {16, 0x80}};
    for (const auto& [at, high] : fields) {
        // Only the high byte is set: 0x7F gives 2130706432 and 0x80 gives INT32_MIN.
        record[at] = high;
        for (size_t i = 1; i < 4; ++i)
            record[at + i] = 0;
    }
    auto* control = new TControl();
    int32_t position = 0;
    control->InitFromResource(nullptr, nullptr, record.data(), static_cast<int32_t>(record.size()), position);
    // The most negative size stands for the largest, from the far edge.
    EXPECT_EQ(control->fSize.v, INT32_MAX);
    // Index 0 is the vertical direction. INT32_MIN has no positive counterpart in 32 bits, so the
    // size ends at INT32_MAX.
    EXPECT_TRUE(control->fStickToFarEdge[0]);
    const VRect frame = control->GetInsetFrame();
    // The location alone is near the limit, and adding a size of INT32_MAX would wrap to a
    // negative bottom. On the left, INT32_MIN less 5 would wrap to a large positive number.
    EXPECT_EQ(frame.bottom, INT32_MAX);
    EXPECT_EQ(frame.left, INT32_MIN);
    EXPECT_EQ(control->GetInnerExtent().bottom, INT32_MAX);
    control->Free();
}

// ---------------------------------------------------------------- insets

TEST_F(Controls, LooseInsetsAbsorbAGrowthAndRefuseChanges) {
    // Both children take their size from the parent, so one Resize of the parent reaches both and
    // they differ only in fFixedInsets.
    auto* parent = new TView();
    parent->InitView(nullptr, window_, VPoint{}, VPoint{100, 100}, kSizeFixed, kSizeFixed);
    auto* loose = new TControl();
    loose->InitControl(parent, VPoint{}, VPoint{100, 100}, kSizeSuperView, kSizeSuperView);
    loose->fFixedInsets = false;
    loose->fInsets = ControlInsets{5, 6, 7, 8};
    // fFixedInsets is left alone here, so this control also relies on fixed insets being the
    // default.
    auto* fixed = new TControl();
    fixed->InitControl(parent, VPoint{}, VPoint{100, 100}, kSizeSuperView, kSizeSuperView);
    fixed->fInsets = ControlInsets{5, 6, 7, 8};

    // Resize takes the width first, the reverse of VPoint. The loose insets take up the growth at
    // the bottom and right: 7 + 20 = 27 and 8 + 30 = 38.
    parent->Resize(130, 120, false); // grows by (v 20, h 30)
    EXPECT_EQ(loose->fSize, (VPoint{120, 130}));
    EXPECT_EQ(loose->fInsets, (ControlInsets{5, 6, 27, 38}));
    EXPECT_EQ(fixed->fInsets, (ControlInsets{5, 6, 7, 8}));
    // The inner area kept its size.
    const VRect inner = loose->GetInnerExtent();
    EXPECT_EQ(inner.bottom - inner.top, 100 - 5 - 7);
    EXPECT_EQ(inner.right - inner.left, 100 - 6 - 8);

    // Loose insets belong to the layout, so setting or shifting them by hand has no effect.
    loose->SetInsets(ControlInsets{}, false);
    loose->OffsetInsets(3, 4, false);
    EXPECT_EQ(loose->fInsets, (ControlInsets{5, 6, 27, 38}));
    // The shift is horizontal first and moves the inner area without changing its size: left 6 +
    // 3, right 8 - 3, top 5 + 4, bottom 7 - 4.
    fixed->OffsetInsets(3, 4, false);
    EXPECT_EQ(fixed->fInsets, (ControlInsets{9, 9, 3, 5}));
    parent->Free();
}

// ---------------------------------------------------------------- tracking

struct TrackCase {
    const char* name;
    std::vector<VPoint> moves; // the last one is where the button comes up
    // One value for each move before the release, so it is one shorter than moves.
    std::vector<bool> pressedAfterMove;
    size_t events;
};

class ControlTracking : public Controls, public testing::WithParamInterface<TrackCase> {};

TEST_P(ControlTracking, OnlyAReleaseInsideSendsTheEventOnce) {
    const TrackCase& c = GetParam();
    auto* control = new TControl();
    // With the insets of 2 the inside runs from 2 to 18 vertically and from 2 to 38 horizontally,
    // in the control's own coordinates. The point {1, 5} therefore lies in the view but not
    // inside.
    control->InitControl(window_, VPoint{10, 10}, VPoint{20, 40}, kSizeFixed, kSizeFixed);
    control->fInsets = ControlInsets{2, 2, 2, 2};
    // A number of its own shows that the control's field is sent and not a fixed default.
    control->fEventNumber = 77;
    EventInfo info;
    TCommand* tracker = control->DoMouseCommand(VPoint{5, 5}, info, VPoint{});
    ASSERT_NE(tracker, nullptr);
    // Phase 0 is the press, 1 a move and 2 the release. On the press the tracker answers with
    // itself to go on tracking.
    EXPECT_EQ(tracker->TrackMouse(0, VPoint{5, 5}, VPoint{5, 5}, VPoint{5, 5}, true), tracker);
    EXPECT_TRUE(control->fPressed);
    // Writing i + 1 < size leaves out the release point, so a case with only a release runs no
    // moves.
    for (size_t i = 0; i + 1 < c.moves.size(); ++i) {
        tracker->TrackMouse(1, VPoint{5, 5}, VPoint{5, 5}, c.moves[i], true);
        EXPECT_EQ(control->fPressed, c.pressedAfterMove[i]) << "move " << i;
    }
    // The pressed look goes away wherever the button comes up; only the event depends on the
    // place. In "OutAndBackIn" the look goes off at {50, 50}, returns at {6, 6}, and the release
    // at {7, 7} sends one event.
    tracker->TrackMouse(2, VPoint{5, 5}, VPoint{5, 5}, c.moves.back(), true);
    EXPECT_FALSE(control->fPressed);
    ASSERT_EQ(window_->fEvents.size(), c.events);
    if (c.events == 1) {
        EXPECT_EQ(window_->fEvents[0].source, control);
        EXPECT_EQ(window_->fEvents[0].number, 77);
    }
    tracker->Free();
    control->Free();
}

INSTANTIATE_TEST_SUITE_P(
    Mouse, ControlTracking,
    testing::Values(TrackCase{"ReleaseInside", {VPoint{5, 5}}, {}, 1},
                    TrackCase{"ReleaseOutside", {VPoint{30, 5}}, {}, 0},
                    // The inset band does not count as inside.
                    TrackCase{"ReleaseOnTheInsetBand", {VPoint{1, 5}}, {}, 0},
                    TrackCase{"OutAndBackIn", {VPoint{50, 50}, VPoint{6, 6}, VPoint{7, 7}}, {false, true}, 1},
                    TrackCase{"InThenOut", {VPoint{6, 6}, VPoint{-3, 6}}, {true}, 0}),
    [](const testing::TestParamInfo<TrackCase>& info) { return info.param.name; });

TEST_F(Controls, APressedControlFillsWithThePressedFace) {
    auto* control = new TControl();
    control->InitControl(window_, VPoint{10, 10}, VPoint{30, 60}, kSizeFixed, kSizeFixed);
    control->fAdornment = kFrameAll;
    // Each call draws the control's current state into a new bitmap. The image is copied so that
    // its pixels outlast the bitmap, which is local to the lambda.
    auto draw = [&] {
        auto* drawer = new TViewContextImageDrawer();
        drawer->InitWithView(control);
        auto bitmap = drawer->DrawView();
        drawer->Free();
        return static_cast<QImage*>(bitmap->NativeImage())->copy();
    };
    const QImage released = draw();
    control->SetPressed(true, false);
    const QImage pressed = draw();
    const cg::Color face = ui::ThemeBrushColor(ui::kThemeBrushButtonFacePressed);
    const QRgb middle = pressed.pixel(pressed.width() / 2, pressed.height() / 2);
    // Theme colours run from 0 to 1 and pixels from 0 to 255; the tolerance of 1 allows for
    // rounding.
    EXPECT_NEAR(qRed(middle), face.red * 255, 1);
    EXPECT_NEAR(qGreen(middle), face.green * 255, 1);
    // A released control paints no background, so its middle stays fully transparent.
    EXPECT_EQ(qAlpha(released.pixel(released.width() / 2, released.height() / 2)), 0);
    // Released, only the frame is drawn.
    EXPECT_NE(qAlpha(released.pixel(released.width() / 2, 1)), 0);
    control->Free();
}

// ---------------------------------------------------------------- TCtlMgr

TEST_F(Controls, WithoutASystemControlGettersAnswerNothingAndSettersDoNothing) {
    // No system control has kind 9999: creation fails and is absorbed.
    TCtlMgr* control = NewCtlMgr(VPoint{10, 10}, VPoint{20, 80}, "Title", 9999);
    ASSERT_EQ(control->fControl, nullptr);
    // Each of these calls has to check for the missing system control before passing anything on.
    control->Set32BitValues(5, 1, 9, true);
    control->SetValues(5, 1, 9);
    control->SetTitle("Other", true);
    control->SetVisible(true);
    control->SetDimmed(true, true);
    control->SetPressed(true, true);
    const int16_t normal = ui::kControlSizeNormal;
    control->SetData(0, ui::kControlSizeTag, sizeof normal, &normal);
    int16_t buffer = 7;
    // The answer is the number of bytes delivered. With 0 the caller's buffer must stay as it was,
    // hence the 7 put in beforehand.
    EXPECT_EQ(control->GetData(0, ui::kControlSizeTag, sizeof buffer, &buffer), 0);
    EXPECT_EQ(buffer, 7);
    EXPECT_EQ(control->GetValue(), 0);
    EXPECT_EQ(control->GetMinimum(), 0);
    EXPECT_EQ(control->GetMaximum(), 0);
    EXPECT_EQ(control->Get32BitValue(), 0);
    EXPECT_EQ(control->Get32BitMinimum(), 0);
    EXPECT_EQ(control->Get32BitMaximum(), 0);
    // The old text shows that GetTitle clears the string and does not merely return early.
    std::string title = "left over";
    control->GetTitle(title);
    EXPECT_EQ(title, "");
    EXPECT_FALSE(control->IsVisible());
    EXPECT_FALSE(control->WantsToBeTarget());
    EXPECT_EQ(control->NewHIView(), nullptr);
    control->Free();
}

struct SizeCase {
    const char* name;
    int16_t kind;
    int16_t wanted;
    std::set<int16_t> refused;
    // The requests in the order they are made, including the refused ones.
    std::vector<int16_t> asked;
    int16_t shown; // the variant the system control ends with
};

class ControlSizes : public Controls, public testing::WithParamInterface<SizeCase> {};

TEST_P(ControlSizes, ARefusedVariantFallsBackToAutomaticOnce) {
    const SizeCase& c = GetParam();
    auto* control = new TSizeProbe();
    // InitCtlMgr makes the size request itself, so the probe has to know its answers beforehand.
    control->fWanted = c.wanted;
    control->fRefused = c.refused;
    control->InitCtlMgr(window_, VPoint{10, 10}, VPoint{20, 80}, kSizeFixed, kSizeFixed, "Size", 0, 0, 0, c.kind);
    ASSERT_NE(control->fControl, nullptr);
    EXPECT_EQ(control->fAsked, c.asked);
    // The start value 99 is no variant in use here, so a GetData that wrote nothing would be
    // noticed. It should deliver the two bytes of a 16-bit number.
    int16_t shown = 99;
    EXPECT_EQ(control->GetData(0, ui::kControlSizeTag, sizeof shown, &shown), 2);
    EXPECT_EQ(shown, c.shown);
    control->Free();
}

// With 1 wanted and refused, -1 for automatic is asked next and remains. If -1 was the wish
// already, there is no second request. When both are refused the second failure is absorbed too
// and the control still exists.
INSTANTIATE_TEST_SUITE_P(
    Variants, ControlSizes,
    testing::Values(SizeCase{"Accepted", ui::kControlKindPushButton, 3, {}, {3}, 3},
                    SizeCase{"RefusedByUs", ui::kControlKindPushButton, 1, {1}, {1, -1}, -1},
                    // Group boxes have no size variants of their own.
                    SizeCase{"RefusedByThePlatform", ui::kControlKindGroupBoxPrimary, 1, {}, {1, -1}, -1},
                    SizeCase{"AutomaticRefusedIsNotAskedAgain", ui::kControlKindPushButton, -1, {-1}, {-1}, -1},
                    SizeCase{"BothRefused", ui::kControlKindCheckBox, 3, {3, -1}, {3, -1}, -1}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST_F(Controls, ValuesTitleHiliteAndFontFollowTheView) {
    // Byte 0x8A is the letter ä in Mac Roman. The title is converted to Unicode for the system
    // control, and GetTitle has to bring back the same bytes.
    TCtlMgr* control = NewCtlMgr(VPoint{10, 10}, VPoint{20, 120}, "K\x8A" "se", ui::kControlKindCheckBox);
    ASSERT_NE(control->fControl, nullptr);
    EXPECT_EQ(ui::CopyControlTitle(control->fControl), u"K\u00E4se");
    std::string title;
    control->GetTitle(title);
    EXPECT_EQ(title, "K\x8A" "se");

    control->Set32BitValues(1, 0, 1, false);
    EXPECT_EQ(control->GetValue(), 1);
    EXPECT_EQ(control->GetMaximum(), 1);
    // The Qt widget behind the control is asked directly, so the checks do not depend on what
    // TCtlMgr believes it has set.
    auto* box = static_cast<QAbstractButton*>(ui::ControlWidget(control->fControl));
    EXPECT_TRUE(box->isChecked());
    control->SetValues(0, 0, 1);
    EXPECT_FALSE(box->isChecked());
    // 16-bit accessors narrow what the 32-bit ones hold.
    control->Set32BitValues(70000, 0, 100000, false);
    EXPECT_EQ(control->Get32BitValue(), 70000);
    // The value is pinned at 32767. Plain truncation would turn 70000 into 4464.
    EXPECT_EQ(control->GetValue(), INT16_MAX);

    // Dimmed and pressed both show through the one hilite of the system control, so each is taken
    // back before the next is tried.
    control->SetDimmed(true, false);
    EXPECT_EQ(ui::GetControlHilite(control->fControl), ui::kControlInactivePart);
    EXPECT_FALSE(box->isEnabled());
    control->SetDimmed(false, false);
    EXPECT_TRUE(box->isEnabled());
    control->SetPressed(true, false);
    EXPECT_EQ(ui::GetControlHilite(control->fControl), ui::kControlButtonPart);
    control->SetPressed(false, false);
    EXPECT_EQ(ui::GetControlHilite(control->fControl), 0);

    TextStyle style = DefaultControlTextStyle();
    style.face = 3;
    style.size = 18;
    control->SetTextStyle(style, false);
    // The style is passed on to the system control here, and the font is then read back from what
    // that control shows.
    control->ApplyTextStyle();
    std::string family;
    int16_t size = 0;
    uint8_t face = 0;
    ui::GetControlShownFont(control->fControl, family, size, face);
    EXPECT_EQ(size, 18);
    EXPECT_EQ(face, 3);
    control->Free();
}

TEST_F(Controls, AClickSendsTheEventNumberOnceUpTheChain) {
    TCtlMgr* button = NewCtlMgr(VPoint{10, 10}, VPoint{20, 80}, "OK", ui::kControlKindPushButton);
    ASSERT_NE(button->fControl, nullptr);
    // The system view is the control and sits in the inset frame.
    EXPECT_EQ(button->fHIView, button->fControl);
    // The click starts at the system control, so the event has to find its way back to the TCtlMgr
    // and from there up to the root.
    ui::SynthesizeControlClick(button->fControl);
    ASSERT_EQ(window_->fEvents.size(), 1u);
    EXPECT_EQ(window_->fEvents[0].source, button);
    EXPECT_EQ(window_->fEvents[0].number, kControlEvent);
    // A dimmed control takes no click.
    button->SetDimmed(true, false);
    ui::SynthesizeControlClick(button->fControl);
    // The count is still 1, so the second click left no event at all.
    EXPECT_EQ(window_->fEvents.size(), 1u);
    button->Free();
}

TEST_F(Controls, TabInAFocusedControlMovesTheTargetOtherKeysReachIt) {
    TCtlMgr* first = NewCtlMgr(VPoint{10, 10}, VPoint{20, 80}, "One", ui::kControlKindPushButton);
    TCtlMgr* second = NewCtlMgr(VPoint{40, 10}, VPoint{20, 80}, "Two", ui::kControlKindPushButton);
    // The window is shown before a control takes the target, since keyboard focus needs a visible
    // window.
    ui::ShowWindow(window_->fWindow);
    // Taking the target also moves the keyboard focus to the system control and installs the key
    // handler that catches Tab.
    ASSERT_TRUE(first->TakeTarget());
    EXPECT_TRUE(first->fKeyHandlerInstalled);
    EXPECT_EQ(ui::GetKeyboardFocus(window_->fWindow), first->fControl);

    // Space presses the focused button: its own key, a click.
    ui::SynthesizeKey(window_->fWindow, Qt::Key_Space, 0, u" ");
    // A Qt button clicks when the space bar comes up, so the release is sent as an event of its
    // own.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(static_cast<QWidget*>(ui::ControlWidget(first->fControl)), &release);
    ASSERT_EQ(window_->fEvents.size(), 1u);
    EXPECT_EQ(window_->fEvents[0].source, first);
    EXPECT_TRUE(first->IsTarget());

    ui::SynthesizeKey(window_->fWindow, Qt::Key_Tab, 0, u"\t");
    EXPECT_TRUE(second->IsTarget());
    // The key handler moves along with the target; one left behind on the first control would go
    // on catching its keys.
    EXPECT_FALSE(first->fKeyHandlerInstalled);
    EXPECT_TRUE(second->fKeyHandlerInstalled);
    EXPECT_EQ(ui::GetKeyboardFocus(window_->fWindow), second->fControl);
    ui::SynthesizeKey(window_->fWindow, Qt::Key_Backtab, Qt::ShiftModifier, u"\t");
    EXPECT_TRUE(first->IsTarget());
    // Still only the click from the space bar: Tab and Backtab were used for moving and did not
    // press a button.
    EXPECT_EQ(window_->fEvents.size(), 1u);
    first->Free();
    second->Free();
}

TEST_F(Controls, ADimmedControlIsNoTargetCandidate) {
    TCtlMgr* first = NewCtlMgr(VPoint{10, 10}, VPoint{20, 80}, "One", ui::kControlKindPushButton);
    TCtlMgr* dimmed = NewCtlMgr(VPoint{40, 10}, VPoint{20, 80}, "Two", ui::kControlKindPushButton);
    TCtlMgr* third = NewCtlMgr(VPoint{70, 10}, VPoint{20, 80}, "Three", ui::kControlKindCheckBox);
    // The dimmed control lies between the other two, so Tab has to pass over it to reach the
    // third.
    dimmed->SetDimmed(true, false);
    ui::ShowWindow(window_->fWindow);
    ASSERT_TRUE(first->TakeTarget());
    ui::SynthesizeKey(window_->fWindow, Qt::Key_Tab, 0, u"\t");
    EXPECT_TRUE(third->IsTarget());
    // The control could still take keyboard focus as far as this flag goes, so it was passed over
    // for being dimmed.
    EXPECT_TRUE(dimmed->fFocusByKeyboard);
    first->Free();
    dimmed->Free();
    third->Free();
}

TEST_F(Controls, ASeparatorIsASystemSeparatorInTheInsetFrame) {
    auto* separator = new TSeparator();
    separator->InitSeparator(window_, VPoint{50, 10}, VPoint{6, 200}, kSizeFixed, kSizeFixed);
    // The insets are set before AttachHIView so that the system view gets its frame from them.
    separator->fInsets = ControlInsets{2, 5, 2, 5};
    separator->AttachHIView();
    ASSERT_TRUE(ui::IsControl(separator->fHIView));
    EXPECT_EQ(ui::GetControlDefinition(separator->fHIView), ui::kControlKindSeparator);
    const cg::Rect frame = ui::HIViewGetFrame(separator->fHIView);
    // The frame has x first: 10 + 5 = 15 and 50 + 2 = 52, with 200 - 10 = 190 for the width and 6
    // - 4 = 2 for the height.
    EXPECT_EQ(frame.origin.x, 15);
    EXPECT_EQ(frame.origin.y, 52);
    EXPECT_EQ(frame.size.width, 190);
    EXPECT_EQ(frame.size.height, 2);
    separator->Free();
}

TEST_F(Controls, ControlPartsCompiledByTheResourceCompilerReadBack) {
    // This record comes from the compiled resources and not from ControlRecord, so it checks that
    // compiler and reader agree on the layout.
    TWindow* window = NewWindowFromViewResource(5500, nullptr);
    ASSERT_NE(window, nullptr);
    // The identifier needs its trailing blank to make four characters. The cast gives null both
    // for a missing view and for one of another class.
    auto* dismissing = dynamic_cast<TControl*>(window->FindSubView(ui::FourCC("weg ")));
    ASSERT_NE(dismissing, nullptr);
    EXPECT_TRUE(dismissing->fDismisses);
    EXPECT_FALSE(dismissing->fFixedInsets);
    EXPECT_FALSE(dismissing->fDimmed);
    EXPECT_EQ(dismissing->fInsets, (ControlInsets{1, 2, 3, 4}));
    EXPECT_EQ(dismissing->fTextStyle.size, 10);
    EXPECT_EQ(dismissing->fTextStyle.color.blue, 0xFFFF);
    auto* adorner = dynamic_cast<TScrollerAdorner*>(window->FindSubView(ui::FourCC("rand")));
    ASSERT_NE(adorner, nullptr);
    // The flags of this view are the opposite of the first one's, so a reader that left the
    // defaults in place would fail on one of the two.
    EXPECT_TRUE(adorner->fFixedInsets);
    EXPECT_TRUE(adorner->fDimmed);
    EXPECT_EQ(adorner->fAdornment, 15);
    EXPECT_EQ(adorner->fPenSize.h, 2);
    window->Free();
}

TEST_F(Controls, TheAdornerIsMadeByItsClassName) {
    // The object is made from the name alone, so the class has to be registered under exactly this
    // spelling. It is freed without having been initialised, which Free has to cope with.
    TMAObject* object = CreateObjectByClassName("TScrollerAdorner");
    ASSERT_NE(object, nullptr);
    EXPECT_NE(dynamic_cast<TControl*>(object), nullptr);
    object->Free();
}

} // namespace

}  // namespace UControl_test
