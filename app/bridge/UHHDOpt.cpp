/*
 * Turns challenge bytes into a blinking bar pattern and plays it in a dialog. Each change of size,
 * orientation or speed goes through RebuildAnimation, which drops the running movie, resizes the
 * views, builds a new movie and hands it to the movie view. The polygons are scaled once, at build
 * time, so a movie fits just the size it was made for. While it plays, the timer merely advances a
 * frame index and invalidates the view; the painting is left to Draw. The view owns the movie and
 * its timer, and both must be gone before the view is freed.
 */
#include "UHHDOpt.h"

#include <algorithm>

#include "UButtons.h"
#include "UEditText.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UWindow.h"
#include "ui/Events.h"

MA_DEFINE_CLASS(TQTMovieView, TView)
MA_DEFINE_CLASS(THHDOptDialogView, TDialogView)

namespace {

// The shapes before they are centred in the design square.
struct ShapeTable {
    // Index into FlickerPolygons, so it must stay below 9.
    int id;
    std::array<cg::Point, 4> points;
    // How many of the four points count: the markers are triangles, and their fourth point is just
    // filler.
    int count;
};
constexpr ShapeTable kShapes[] = {
    {6, {{{0, 0}, {6250, 0}, {6250, 3500}, {0, 3500}}}, 4},
    {7, {{{825, 50}, {1225, 50}, {1025, 500}, {}}}, 3},
    {8, {{{5025, 50}, {5425, 50}, {5225, 500}, {}}}, 3},
    {0, {{{631, 500}, {1419, 500}, {1419, 3000}, {631, 3000}}}, 4},
    {2, {{{1681, 500}, {2469, 500}, {2469, 3000}, {1681, 3000}}}, 4},
    {3, {{{2731, 500}, {3519, 500}, {3519, 3000}, {2731, 3000}}}, 4},
    {4, {{{3781, 500}, {4569, 500}, {4569, 3000}, {3781, 3000}}}, 4},
    {5, {{{4831, 500}, {5619, 500}, {5619, 3000}, {4831, 3000}}}, 4},
};
// Half of what the 6250 by 3500 field leaves free in the square: (6750 - 6250) / 2 = 250 and (6750
// - 3500) / 2 = 1625.
constexpr float kOffsetX = 250;
constexpr float kOffsetY = 1625;

// Shifts a point into the design square, turns it by a quarter if vertical, then scales it. The
// clock bar's centre (1025, 1750) becomes (1275, 3375), or (3375, 5475) when vertical. Turning
// before scaling keeps the result inside the frame even when width and height differ.
cg::Point MapPoint(cg::Point p, bool vertical, float width, float height)
{
    float x = p.x + kOffsetX;
    float y = p.y + kOffsetY;
    if (vertical) {
        const float turnedX = y;
        y = kFlickerDesignSize - x;
        x = turnedX;
    }
    return {x * width / kFlickerDesignSize, y * height / kFlickerDesignSize};
}

const cg::Color kWhite = cg::ColorFromRGB16(65535, 65535, 65535, 1);
const cg::Color kBlack = cg::ColorFromRGB16(0, 0, 0, 1);

void PaintShape(cg::Context& context, const FlickerPolygon& polygon, bool on)
{
    // An id without a table entry has no points, and polygon[0] below needs one.
    if (polygon.empty())
        return;
    context.SetFillColor(on ? kWhite : kBlack);
    context.BeginPath();
    context.MoveToPoint(polygon[0]);
    for (size_t i = 1; i < polygon.size(); ++i)
        context.AddLineToPoint(polygon[i]);
    context.ClosePath();
    context.DrawPath(cg::PathMode::Fill);
}

// The data bits stay the same while the clock goes from on to off, so each half-byte gives two
// frames: 5 becomes {on, 5}, {off, 5}.
void AddHalfByte(std::vector<FlickerFrame>& frames, uint8_t value)
{
    frames.push_back({true, static_cast<uint8_t>(value & 0x0F)});
    frames.push_back({false, static_cast<uint8_t>(value & 0x0F)});
}

void FireMovieTimer(ui::EventLoopTimerRef, void* data) { static_cast<TQTMovieView*>(data)->NextFrame(); }

} // namespace

std::vector<FlickerFrame> FlickerFrameSequence(std::span<const uint8_t> data)
{
    std::vector<FlickerFrame> frames;
    // Four frames for each byte: two half-bytes, each with the clock on and off.
    frames.reserve(kFlickerLeadInFrames + 4 * data.size());
    // The sync code 0x0F 0xFF, low half-byte first like the data.
    for (const uint8_t half : {0xF, 0x0, 0xF, 0xF})
        AddHalfByte(frames, half);
    // The byte 0xA5 gives 5 on, 5 off, A on, A off.
    for (const uint8_t byte : data) {
        AddHalfByte(frames, byte & 0x0F);
        AddHalfByte(frames, static_cast<uint8_t>(byte >> 4));
    }
    return frames;
}

int32_t FlickerFrameDuration(int16_t speed)
{
    // Must come before the division, which a speed of 0 would break. The cap below keeps the
    // quotient at 1 or more: speed 100 gives 30, 700 gives 4, 3000 and above give 1.
    if (speed <= 0)
        return 30;
    return 3000 / std::min<int32_t>(speed, 3000);
}

FlickerPolygons MakeFlickerPolygons(bool vertical, float width, float height)
{
    FlickerPolygons shapes;
    for (const ShapeTable& table : kShapes)
        for (int i = 0; i < table.count; ++i)
            shapes[static_cast<size_t>(table.id)].push_back(MapPoint(table.points[static_cast<size_t>(i)], vertical,
                                                                     width, height));
    return shapes;
}

cg::Point FlickerBarCentre(int bar, bool vertical, float width, float height)
{
    // The middle of the clock bar is (631 + 1419) / 2 = 1025 across and (500 + 3000) / 2 = 1750
    // down the table's coordinates; the bars follow at steps of 1050. Bars count without a gap
    // here, so bar 1 is shape 2.
    return MapPoint({1025.0f + 1050.0f * static_cast<float>(bar), 1750.0f}, vertical, width, height);
}

void DrawFlickerField(cg::Context& context, const FlickerPolygons& shapes, float width, float height)
{
    // The order matters: the field covers the white ground, and the markers lie on the field.
    context.SetFillColor(kWhite);
    context.FillRect({{0, 0}, {width, height}});
    PaintShape(context, shapes[6], false);
    PaintShape(context, shapes[7], true);
    PaintShape(context, shapes[8], true);
}

void DrawFlickerFrame(cg::Context& context, const FlickerPolygons& shapes, const FlickerFrame& frame)
{
    PaintShape(context, shapes[0], frame.clock);
    // Bars that are off are painted too, in black. Bits 5 lights shapes 2 and 4 and darkens 3 and
    // 5.
    for (int bit = 0; bit < 4; ++bit)
        PaintShape(context, shapes[static_cast<size_t>(2 + bit)], ((frame.bits >> bit) & 1) != 0);
}

int32_t MakeFlickerMovie(const uint8_t* data, int32_t length, bool vertical, int16_t speed, int32_t width,
                         int32_t height, std::unique_ptr<FlickerMovie>& movie)
{
    // Cleared first, so that a failure leaves the caller without a stale animation. A length of 0
    // is accepted and gives the eight lead-in frames alone.
    movie.reset();
    if (length < 0 || (length > 0 && data == nullptr))
        return -50;
    auto made = std::make_unique<FlickerMovie>();
    made->frames = FlickerFrameSequence(std::span<const uint8_t>(data, static_cast<size_t>(length)));
    made->width = static_cast<float>(std::max(width, int32_t{0}));
    made->height = static_cast<float>(std::max(height, int32_t{0}));
    made->vertical = vertical;
    made->shapes = MakeFlickerPolygons(vertical, made->width, made->height);
    made->duration = FlickerFrameDuration(speed);
    movie = std::move(made);
    return 0;
}

// ---- TQTMovieView

void TQTMovieView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                    int32_t& position)
{
    fMovie = nullptr;
    fFrame = 0;
    fTimer = nullptr;
    TView::InitFromResource(document, superview, record, length, position);
}

void TQTMovieView::SetMovie(std::unique_ptr<FlickerMovie> movie)
{
    // The old timer has to go first: Play does nothing while one is set, and the new movie would
    // run at the old pace.
    ClearMovie();
    fMovie = movie.release();
    fFrame = 0;
    Play();
    Invalidate();
}

void TQTMovieView::ClearMovie()
{
    // Removed before the movie is deleted. Both pointers end up nil, so a second call does
    // nothing.
    if (fTimer)
        ui::RemoveEventLoopTimer(static_cast<ui::EventLoopTimerRef>(fTimer));
    fTimer = nullptr;
    delete fMovie;
    fMovie = nullptr;
    fFrame = 0;
}

void TQTMovieView::Play()
{
    if (!fMovie || fTimer || fMovie->frames.empty())
        return;
    ui::EventLoopTimerRef timer = nullptr;
    // 30 units are 0.05 seconds, or 20 frames a second. If the timer can't be installed, fTimer
    // stays nil and the first frame stands still.
    const double seconds = fMovie->duration / 600.0;
    if (ui::InstallEventLoopTimer(seconds, seconds, &FireMovieTimer, this, &timer) == 0)
        fTimer = timer;
}

void TQTMovieView::NextFrame()
{
    if (!fMovie || fMovie->frames.empty())
        return;
    fFrame = (fFrame + 1) % fMovie->frames.size();
    Invalidate();
}

void TQTMovieView::Draw(cg::Context* context, const cg::Shape*)
{
    if (!context || !fMovie || fMovie->frames.empty())
        return;
    DrawFlickerField(*context, fMovie->shapes, fMovie->width, fMovie->height);
    DrawFlickerFrame(*context, fMovie->shapes, fMovie->frames[fFrame % fMovie->frames.size()]);
}

void TQTMovieView::Free()
{
    // The timer holds a bare pointer to this view, so it must be removed before the view goes
    // away.
    ClearMovie();
    TView::Free();
}

// ---- THHDOptDialogView

void THHDOptDialogView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                         int32_t length, int32_t& position)
{
    fData = nullptr;
    fLength = 0;
    fVertical = false;
    fScaling = 44;
    fSpeed = 100;
    TDialogView::InitFromResource(document, superview, record, length, position);
}

void THHDOptDialogView::RebuildAnimation()
{
    auto* movie = dynamic_cast<TQTMovieView*>(FindSubView(ui::FourCC("movi")));
    if (movie)
        movie->ClearMovie();
    // Whole pixels, rounded down: 44 per cent gives 44 * 510 / 100 = 224, and 45 per cent gives
    // 229.
    const int32_t side = fScaling * kHHDOptFullSide / 100;
    if (TView* frame = FindSubView(ui::FourCC("movf"))) {
        // Taken before the resize, while the frame still has its old height. The window then grows
        // or shrinks by the same amount in height, and its width stays.
        const int32_t grown = side - frame->fSize.v;
        frame->Resize(side, side, true);
        if (grown != 0)
            if (TView* window = GetWindow())
                window->Resize(window->fSize.h, window->fSize.v + grown, true);
    }
    if (!movie)
        return;
    std::unique_ptr<FlickerMovie> made;
    // The movie view's size is read only now, after the resizing above. The old movie is already
    // gone, so a failed build leaves the view empty.
    const int32_t result = MakeFlickerMovie(fData, fLength, fVertical, fSpeed, movie->fSize.h, movie->fSize.v, made);
    if (result != 0)
        Failure(result, 0);
    ++fRebuilds;
    movie->SetMovie(std::move(made));
}

void THHDOptDialogView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TDialogView::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    if (!view)
        return;
    const uint32_t id = view->fIdentifier;
    if (eventNumber == kButtonEvent && id == ui::FourCC("plus")) {
        if (fScaling < kHHDOptMaxScaling) {
            ++fScaling;
            RebuildAnimation();
        }
    } else if (eventNumber == kButtonEvent && id == ui::FourCC("minu")) {
        if (fScaling > kHHDOptMinScaling) {
            --fScaling;
            RebuildAnimation();
        }
    } else if (eventNumber == kRadioEvent && (id == ui::FourCC("vert") || id == ui::FourCC("horz"))) {
        fVertical = id == ui::FourCC("vert");
        // Sets both buttons, so that exactly the one clicked is on.
        for (const uint32_t radio : {ui::FourCC("vert"), ui::FourCC("horz")})
            if (auto* button = dynamic_cast<TRadio*>(FindSubView(radio)))
                button->SetState(radio == id, true);
        RebuildAnimation();
    } else if (eventNumber == 1070 || eventNumber == 1071) {
        const uint32_t speedItem = ui::FourCC("spee");
        // The event may come from the speed item itself or from a view directly inside it; others
        // are ignored.
        if (id != speedItem && !(view->fSuperView && view->fSuperView->fIdentifier == speedItem))
            return;
        if (auto* speed = dynamic_cast<TNumberText*>(FindSubView(speedItem))) {
            // Clamped before the cast, so the value fits 16 bits. A speed of 0 plays like 100, at
            // 30 units a frame.
            fSpeed = static_cast<int16_t>(std::clamp<int32_t>(speed->GetValue(), 0, 3000));
            RebuildAnimation();
        }
    }
}

void InitUHHDOpt()
{
    RegisterClassName(TQTMovieView::ClassRef());
    RegisterClassName(THHDOptDialogView::ClassRef());
    // The speed field of the dialog: a number with arrows, whose classes the
    // program registers nowhere else.
    RegisterClassName(TArrowNumberText::ClassRef());
    RegisterClassName(TLittleArrowsControl::ClassRef());
}
