// The optical TAN challenge: the flicker code's bytes become frames of five
// bars (a clock bar and four data bars) that blink before the light sensors
// of the user's TAN generator. The frames are drawn directly, one per timer
// step, and repeat without end; the dialog lets the user set size,
// orientation and speed to suit the generator.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "UDialog.h"
#include "UView.h"
#include "cg/Context.h"

// One frame: the clock bar and the data bars for the bit values 1, 2, 4
// and 8 of a half-byte (bit 0 of `bits` is the bar for 1).
struct FlickerFrame {
    bool clock = false;
    uint8_t bits = 0;
    friend bool operator==(const FlickerFrame&, const FlickerFrame&) = default;
};

// The frames of one cycle: the synchronisation lead-in F, 0, F, F that the
// generators wait for, then every byte low half-byte first; each half-byte
// is shown with the clock on and again with it off. n bytes give 8 + 4n
// frames.
std::vector<FlickerFrame> FlickerFrameSequence(std::span<const uint8_t> data);
inline constexpr size_t kFlickerLeadInFrames = 8;

// A frame's duration in units of 1/600 s: 3000 div speed, 30 for speed 0.
// Speeds outside 0..3000 would give no time at all or a negative one; they
// count as 0 and 3000.
int32_t FlickerFrameDuration(int16_t speed);

// The design square the shapes are given in, and the shapes mapped onto a
// frame of the given size: 0 the clock bar, 2 to 5 the data bars, 6 the
// field, 7 and 8 the markers; 1 is empty.
inline constexpr float kFlickerDesignSize = 6750;
using FlickerPolygon = std::vector<cg::Point>;
using FlickerPolygons = std::array<FlickerPolygon, 9>;
FlickerPolygons MakeFlickerPolygons(bool vertical, float width, float height);
// The centre of bar 0 (clock) to 4 (data bar for 8) on the frame.
cg::Point FlickerBarCentre(int bar, bool vertical, float width, float height);

// The background, the black field and the white markers.
void DrawFlickerField(cg::Context& context, const FlickerPolygons& shapes, float width, float height);
// The bars of one frame: white for on, black for off.
void DrawFlickerFrame(cg::Context& context, const FlickerPolygons& shapes, const FlickerFrame& frame);

// A built animation: its frames, drawn at the size and in the orientation
// it was made for, each lasting `duration` units of 1/600 s.
struct FlickerMovie {
    std::vector<FlickerFrame> frames;
    FlickerPolygons shapes;
    float width = 0;
    float height = 0;
    bool vertical = false;
    int32_t duration = 30;
};
// 0 and the animation; -50 for a negative length or missing data.
int32_t MakeFlickerMovie(const uint8_t* data, int32_t length, bool vertical, int16_t speed, int32_t width,
                         int32_t height, std::unique_ptr<FlickerMovie>& movie);

// The view that plays an animation: it draws the current frame and steps
// on a timer of the frame duration, from the last frame back to the first.
class TQTMovieView : public TView {
    MA_DECLARE_CLASS(TQTMovieView)
public:
    // Takes the animation (nil for none).
    virtual void SetMovie(std::unique_ptr<FlickerMovie> movie);
    virtual void ClearMovie();
    virtual void Play();
    // One step forward, as the timer makes it.
    virtual void NextFrame();

    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    void Free() override;

    FlickerMovie* fMovie = nullptr;
    size_t fFrame = 0;
    void* fTimer = nullptr;
};

inline constexpr int16_t kHHDOptView = 3132;
inline constexpr int32_t kHHDOptMinScaling = 10;
inline constexpr int32_t kHHDOptMaxScaling = 100;
// The side of the animation at 100 per cent.
inline constexpr int32_t kHHDOptFullSide = 510;

class THHDOptDialogView : public TDialogView {
    MA_DECLARE_CLASS(THHDOptDialogView)
public:
    virtual void RebuildAnimation();

    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;

    const uint8_t* fData = nullptr; // the caller's
    int32_t fLength = 0;
    bool fVertical = false;
    int32_t fScaling = 44;
    int16_t fSpeed = 100;
    // How often the animation was built, for the controls' checks.
    int32_t fRebuilds = 0;
};

void InitUHHDOpt();
