// Drawing: a context that draws on a bitmap (or a widget's painter) with
// colours, rectangles and paths, and text measured and drawn in boxes with
// flush, truncation and wrapping. Coordinates are floats with y growing
// downwards. No Qt type shows here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cg {

struct Point {
    float x = 0;
    float y = 0;
};
struct Size {
    float width = 0;
    float height = 0;
};
struct Rect {
    Point origin;
    Size size;
};

// Device RGB with alpha, components 0..1.
struct Color {
    float red = 0, green = 0, blue = 0, alpha = 1;
    friend bool operator==(const Color&, const Color&) = default;
};
// A colour from 16-bit components (component / 65535) and an alpha.
Color ColorFromRGB16(uint16_t red, uint16_t green, uint16_t blue, float alpha);

// Face bits as the text styles hold them.
inline constexpr uint8_t kFaceBold = 1;
inline constexpr uint8_t kFaceItalic = 2;
inline constexpr uint8_t kFaceUnderline = 4;
inline constexpr uint8_t kFaceCondensed = 32;
inline constexpr uint8_t kFaceExtended = 64;

// The family "Courier" stands for the monospaced face that the system's
// font configuration offers for it.
struct Font {
    std::string family; // UTF-8
    float pointSize = 12;
    uint8_t face = 0;
};

// The theme fonts: 0 system, 1 small system, 5 application. Other ids give
// the system font.
Font ThemeFont(int16_t id);
// Font numbers: a process-wide table of family names; 0 is the system
// font's family. The same name always gives the same number.
int16_t FontNumberOfFamily(std::string_view family);
std::string FamilyOfFontNumber(int16_t number);
// The families of the installed fonts, as the font database lists them.
std::vector<std::string> InstalledFontFamilies();
// The script a font number's family is made for (the codes of
// ui/Keyboard.h): Roman when it covers Latin or is unknown, else the first
// of its writing systems that has a script code.
int16_t ScriptOfFontNumber(int16_t number);

// Text boxes. Flush: 0 left, 1 centre, 2 right, 3 the default (left);
// vertical 0 top, 1 centre, 2 bottom. Truncation: 0 none (the text wraps at
// the width), 1 in the middle, 2 at the end (one line with an ellipsis).
struct TextBox {
    int16_t horizontalFlush = 0;
    int16_t verticalFlush = 0;
    int16_t truncation = 0;
};
struct TextMetrics {
    float width = 0;
    float height = 0;
    float baseline = 0; // from the top of the first line
};
// The units a context draws text in. A screen context (a window, a bitmap)
// draws a font of n points as large as the screen shows it, which at the
// screen's resolution is more than n units; a page context (a PDF page, a
// printed page), whose user space is in points, draws it n user-space units
// high whatever the device's resolution.
enum class TextUnits { Screen, Page };

// Texts are UTF-16. Width 0 means no wrapping limit. Text is measured in the
// units of the most recently made context of the calling thread that still
// exists, as the callers measure for the port they are drawing in and have
// no context at hand: while a page is drawn, in page units; with no
// context, in screen units.
TextMetrics MeasureText(std::u16string_view text, const Font& font, float width, const TextBox& box);
// How far one line of text moves the pen: where the next glyph after it
// would start, in the same units as MeasureText.
float TextAdvance(std::u16string_view text, const Font& font);
// The font's line metrics: ascent, descent and leading, in the same units.
struct FontMetrics {
    float ascent = 0;
    float descent = 0;
    float leading = 0;
};
FontMetrics MeasureFont(const Font& font);

// An area of the plane made of rectangles (a system view's dirty area, a
// clip, a grid's cell set). Coordinates are whole numbers: a float rectangle
// covers every unit square it touches.
class Shape {
public:
    Shape();
    explicit Shape(const Rect& rect);
    ~Shape();
    Shape(const Shape& other);
    Shape& operator=(const Shape& other);

    bool IsEmpty() const;
    // Whether the shape is one rectangle (the empty shape counts as one).
    bool IsRectangular() const;
    Rect Bounds() const;
    bool ContainsPoint(Point point) const;
    // The rectangles that make up the shape, top to bottom, left to right.
    std::vector<Rect> Rects() const;
    Shape Union(const Shape& other) const;
    Shape Difference(const Shape& other) const;
    Shape Intersection(const Shape& other) const;
    void Offset(float dx, float dy);
    friend bool operator==(const Shape& a, const Shape& b);

    const void* NativeRegion() const; // the QRegion, for the platform's own code
    void* NativeRegion();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// An ARGB32 image; pixels start transparent.
class Bitmap {
public:
    Bitmap(int width, int height);
    // An image of width x height points at `scale` device pixels per point:
    // contexts on it draw in points.
    Bitmap(int width, int height, float scale);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    // Device pixels.
    int Width() const;
    int Height() const;
    float Scale() const;
    // 0xAARRGGBB; 0 outside the image.
    uint32_t PixelAt(int x, int y) const;
    bool SavePNG(const std::string& path) const;
    void* NativeImage(); // the QImage, for the platform's own code
    const void* NativeImage() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

enum class PathMode { Fill = 0, EOFill = 1, Stroke = 2, FillStroke = 3, EOFillStroke = 4 };

class Context {
public:
    // Draws on the bitmap until the context is destroyed.
    explicit Context(Bitmap& bitmap);
    // Draws through an existing painter (a QPainter*), which stays the
    // caller's; pages pass TextUnits::Page.
    explicit Context(void* painter, TextUnits units = TextUnits::Screen);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void SaveState();
    void RestoreState();
    void ClipToRect(const Rect& rect);
    void SetFillColor(const Color& color);
    void SetStrokeColor(const Color& color);
    void SetLineWidth(float width);
    // Strokes from now on alternate the lengths (on, off, ...) starting
    // `phase` into the pattern; an empty pattern draws solid lines.
    void SetLineDash(float phase, const std::vector<float>& lengths);
    // Transparency layers drawn from now on cast a shadow: offset in user
    // space units, blur radius in device pixels; the colour is the one
    // given, a black of a third alpha without one. A blur or offset of 0
    // with no colour switches it off.
    void SetShadow(Size offset, float blur, const Color* color);
    // Everything drawn until the matching end goes to a layer of its own
    // that is then composited at once, with the shadow that was set when the
    // layer began: the shadow falls from the whole drawing, not from each
    // shape. Layers nest.
    void BeginTransparencyLayer();
    void EndTransparencyLayer();
    // Multiplies the alpha of everything drawn from now on (0..1).
    void SetAlpha(float alpha);
    void ScaleCTM(float sx, float sy);
    void TranslateCTM(float tx, float ty);
    // Intersects the clip with the shape (in user space).
    void ClipToShape(const Shape& shape);
    // The clip's bounding box in user space.
    Rect ClipBoundingBox() const;
    // The device size of the user-space unit square.
    Size UnitSquareInDeviceSpace() const;

    void BeginPath();
    void AddRect(const Rect& rect);
    void AddEllipseInRect(const Rect& rect);
    void AddRoundedRect(const Rect& rect, float radius);
    void MoveToPoint(Point point);
    void AddLineToPoint(Point point);
    // A circular arc around the centre from one angle to another (radians,
    // growing from the positive x axis towards positive y); a line joins
    // the current point to the arc's start when the path has one.
    void AddArc(Point center, float radius, float startAngle, float endAngle, bool clockwise);
    // A line from the current point towards `tangent`, rounded into `end`'s
    // direction by an arc of the radius touching both lines.
    void AddArcToPoint(Point tangent, Point end, float radius);
    void ClosePath();
    void DrawPath(PathMode mode);
    void FillRect(const Rect& rect);
    void StrokeRect(const Rect& rect);
    // Draws the image scaled into the rectangle.
    void DrawImage(const Rect& rect, const Bitmap& image);

    // Draws the text in the box with the fill colour, wrapped or truncated
    // as the box says; nothing is drawn outside the current clip.
    void DrawText(std::u16string_view text, const Font& font, const Rect& rect, const TextBox& box);
    // Draws the text in the fill colour on one baseline that starts at the
    // point, upright also where the user space has y growing upwards (PDF
    // pages).
    void ShowTextAtPoint(std::u16string_view text, const Font& font, Point baseline);
    // The same, turned around the start of the baseline by the angle
    // (radians, counter-clockwise as seen).
    void ShowTextAtPoint(std::u16string_view text, const Font& font, Point baseline, float angle);

    void* NativePainter(); // the QPainter, for the platform's own code

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace cg
