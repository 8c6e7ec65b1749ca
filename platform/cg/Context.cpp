/*
 * Implements drawing, text measurement, pixel regions and bitmaps on Qt's painter classes. A
 * Context draws through a QPainter, either its own on a Bitmap or one lent by the caller, and
 * keeps beside it the colours, line style, shadow and current path that the drawing calls combine
 * with it. Measured and boxed text share one route: a Font becomes a QFont, LayOut breaks the text
 * into lines, and a rounded line height and ascent place them. The free measuring functions take
 * no context, so they use the units of the newest live Context on the calling thread. A
 * transparency layer replaces the painter with one on an off-screen image until the layer is ended
 * and composited.
 */
#include "cg/Context.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

namespace cg {
namespace {

QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QFont ToQFont(const Font& font) {
    QFont q(QString::fromStdString(font.family));
    // A size that is zero, negative or NaN fails the comparison and becomes 12 points, because Qt
    // does not accept a point size that is not positive.
    q.setPointSizeF(font.pointSize > 0 ? font.pointSize : 12);
    q.setBold(font.face & kFaceBold);
    q.setItalic(font.face & kFaceItalic);
    q.setUnderline(font.face & kFaceUnderline);
    // Condensed wins when both width bits are set.
    if (font.face & kFaceCondensed)
        q.setStretch(QFont::Condensed);
    else if (font.face & kFaceExtended)
        q.setStretch(QFont::Expanded);
    if (font.family == "Courier") {
        // Printed statements line their columns up by character count.
        q.setStyleHint(QFont::TypeWriter);
        q.setFixedPitch(true);
    }
    return q;
}

QColor ToQColor(const Color& c) {
    // Components are limited first, so a red of 1.2 becomes full red instead of a value outside
    // the range of an ordinary RGB colour.
    return QColor::fromRgbF(std::clamp(c.red, 0.f, 1.f), std::clamp(c.green, 0.f, 1.f), std::clamp(c.blue, 0.f, 1.f),
                            std::clamp(c.alpha, 0.f, 1.f));
}

// One line after wrapping or truncation. The width is in the units of the device it was measured
// on, so it can be compared with a box only in those same units.
struct LaidOutLine {
    QString text;
    float width;
};

// Where text is measured: nil for screen units (the screen's resolution,
// where windows draw), else a device at 72 dots per inch, on which a font of
// n points is n units high as on a page.
const QPaintDevice* MeasuringDevice(TextUnits units) {
    if (units == TextUnits::Screen)
        return nullptr;
    // Built on first use and then shared by all threads, which just read its resolution. 72 dots
    // per inch is 2834.6 dots per metre, stored as 2835, which Qt rounds back to 72.
    static const QImage points = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = static_cast<int>(std::lround(72 / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return &points;
}

// A font as a page measures it: without hinting, so that its advances are
// the font's own widths, which a PDF page prints, and not whole pixels of a
// 72-dot grid.
QFont PageFont(QFont font) {
    // The font arrives by value, so the caller's copy keeps its hinting.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFontMetricsF MetricsOn(const QFont& font, const QPaintDevice* device) {
    // QFontMetricsF takes a non-const device but only reads its resolution.
    return device ? QFontMetricsF(PageFont(font), const_cast<QPaintDevice*>(device)) : QFontMetricsF(font);
}

// The contexts of this thread that exist, oldest first, with the units they
// draw text in. Per thread, as the kernel renders statement pages on its own
// threads while the main thread draws windows.
std::vector<std::pair<const void*, TextUnits>>& LiveContexts() {
    // The pointer is the address of the context's Impl and serves as a key for removing the entry
    // again; nothing is read through it.
    thread_local std::vector<std::pair<const void*, TextUnits>> contexts;
    return contexts;
}

TextUnits CurrentTextUnits() {
    // The newest context decides, even while an older one is being drawn in. With a page context
    // made first and a bitmap context second, measurements are in screen units until the second is
    // destroyed.
    const auto& contexts = LiveContexts();
    return contexts.empty() ? TextUnits::Screen : contexts.back().second;
}

// The lines of the text in the box: wrapped at the width (0: only at line
// breaks), or one line truncated with an ellipsis; measured on the device
// (nil: the screen).
std::vector<LaidOutLine> LayOut(const QString& text, const QFont& font, float width, int16_t truncation,
                                const QPaintDevice* device) {
    const QFontMetricsF metrics = MetricsOn(font, device);
    std::vector<LaidOutLine> lines;
    // 1 cuts in the middle and 2 at the end; any other value means wrapping.
    if (truncation == 1 || truncation == 2) {
        // Truncated text keeps just what precedes its first line break, so "a\rb" yields "a". With
        // a width of 0 that line stays whole.
        QString line = text.section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0);
        if (width > 0)
            line = metrics.elidedText(line, truncation == 1 ? Qt::ElideMiddle : Qt::ElideRight, width);
        lines.push_back({line, static_cast<float>(metrics.horizontalAdvance(line))});
        return lines;
    }
    // The program's texts end their lines with a carriage return, as its
    // stored texts and resources do; a line feed, alone or after one, ends a
    // line as well.
    QString broken = text;
    // The pair has to go first. Replacing single carriage returns before it would turn "a\r\nb"
    // into three lines with an empty one in the middle.
    broken.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    broken.replace(QChar('\r'), QChar('\n'));
    // Splitting keeps empty parts: a trailing break adds an empty last line, and empty text is one
    // empty line. The result therefore has at least one entry.
    for (const QString& paragraph : broken.split(QChar('\n'))) {
        // Uses the same unhinted font as MetricsOn on a page, so that line breaks and widths agree
        // with the line heights and advances measured elsewhere.
        QTextLayout layout(paragraph, device ? PageFont(font) : font, const_cast<QPaintDevice*>(device));
        QTextOption option;
        // A word is broken inside only when it does not fit on a line by itself.
        option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        const size_t before = lines.size();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Without a width limit the line still needs a width, so it gets one far larger than
            // real text.
            line.setLineWidth(width > 0 ? width : 1e6);
            const QString part = paragraph.mid(line.textStart(), line.textLength());
            // The natural width is that of the text itself, not of the box; centring and right
            // alignment depend on the difference.
            lines.push_back({part, static_cast<float>(line.naturalTextWidth())});
        }
        layout.endLayout();
        // An empty paragraph is one empty line, whether or not the layout
        // made a line for it.
        if (lines.size() == before)
            lines.push_back({QString(), 0});
    }
    return lines;
}

float LineHeight(const QFont& font, const QPaintDevice* device) {
    const QFontMetricsF metrics = MetricsOn(font, device);
    // Both parts are rounded up separately, which keeps successive baselines a whole number of
    // units apart: ascent 10.2 and descent 2.6 give 11 + 3 = 14. Leading is left out.
    return static_cast<float>(std::ceil(metrics.ascent()) + std::ceil(metrics.descent()));
}

float Ascent(const QFont& font, const QPaintDevice* device) {
    // Rounded as in LineHeight, so the baseline and the descent below it fit inside one line.
    return static_cast<float>(std::ceil(MetricsOn(font, device).ascent()));
}

} // namespace

Font ThemeFont(int16_t id) {
    // Ids without a case of their own get the default font, whose family is also font number 0.
    switch (id) {
    case 1: return Font{"DejaVu Sans", 11, 0};
    case 5: return Font{"DejaVu Serif", 12, 0};
    default: return Font{"DejaVu Sans", 13, 0};
    }
}

namespace {
std::vector<std::string>& FontFamilies() {
    // A family's number is its index here. Entries are appended and not removed or reordered, so a
    // number once handed out keeps its meaning while the process runs. Numbers depend on the order
    // of first use and should not be stored as lasting identifiers.
    static std::vector<std::string> families{ThemeFont(0).family};
    return families;
}
} // namespace

// Looks a family up by exact, case-sensitive name and registers it if it is new. The name is not
// checked against the installed fonts.
int16_t FontNumberOfFamily(std::string_view family) {
    auto& families = FontFamilies();
    for (size_t i = 0; i < families.size(); ++i)
        if (families[i] == family)
            return static_cast<int16_t>(i);
    // The highest number issued is 32766, which fits in int16_t. Once the table is full, new names
    // share number 0, the default family.
    if (families.size() >= 32767)
        return 0;
    families.emplace_back(family);
    return static_cast<int16_t>(families.size() - 1);
}

std::string FamilyOfFontNumber(int16_t number) {
    const auto& families = FontFamilies();
    // Negative numbers and numbers not yet issued fall back to the default family.
    return number >= 0 && static_cast<size_t>(number) < families.size() ? families[static_cast<size_t>(number)]
                                                                          : families[0];
}

int16_t ScriptOfFontNumber(int16_t number) {
    const QList<QFontDatabase::WritingSystem> systems =
        QFontDatabase::writingSystems(QString::fromStdString(FamilyOfFontNumber(number)));
    // Latin support settles the answer at once: a Japanese family that also covers Latin yields 0.
    // Just the families without Latin reach the loop, and so do not share 0 with the rest unless
    // no case matches.
    if (systems.isEmpty() || systems.contains(QFontDatabase::Latin))
        return 0;
    // The first system in Qt's list that has a case decides for a family covering several of them.
    for (QFontDatabase::WritingSystem system : systems) {
        switch (system) {
        case QFontDatabase::Japanese: return 1;
        case QFontDatabase::TraditionalChinese: return 2;
        case QFontDatabase::Korean: return 3;
        case QFontDatabase::Arabic: return 4;
        case QFontDatabase::Hebrew: return 5;
        case QFontDatabase::Greek: return 6;
        case QFontDatabase::Cyrillic: return 7;
        case QFontDatabase::Devanagari: return 9;
        case QFontDatabase::Thai: return 21;
        case QFontDatabase::SimplifiedChinese: return 25;
        default: break;
        }
    }
    return 0;
}

std::vector<std::string> InstalledFontFamilies() {
    std::vector<std::string> families;
    for (const QString& family : QFontDatabase::families())
        families.push_back(family.toStdString());
    return families;
}

FontMetrics MeasureFont(const Font& font) {
    const QFontMetricsF metrics = MetricsOn(ToQFont(font), MeasuringDevice(CurrentTextUnits()));
    // These values are not rounded, unlike those of LineHeight, so ascent plus descent can be less
    // than the line height that MeasureText uses. A negative leading is reported as 0.
    return FontMetrics{static_cast<float>(metrics.ascent()), static_cast<float>(metrics.descent()),
                       static_cast<float>(std::max(0.0, metrics.leading()))};
}

float TextAdvance(std::u16string_view text, const Font& font) {
    // Measures one run without LayOut's splitting, so line breaks in the text do not start new
    // lines here.
    return static_cast<float>(MetricsOn(ToQFont(font), MeasuringDevice(CurrentTextUnits())).horizontalAdvance(ToQString(text)));
}

TextMetrics MeasureText(std::u16string_view text, const Font& font, float width, const TextBox& box) {
    const QFont q = ToQFont(font);
    // DrawText uses the units of its own context instead. Measurement and drawing agree when that
    // context is the newest on the thread or has the same units as the newest.
    const QPaintDevice* device = MeasuringDevice(CurrentTextUnits());
    const auto lines = LayOut(ToQString(text), q, width, box.truncation, device);
    TextMetrics result;
    for (const LaidOutLine& line : lines)
        result.width = std::max(result.width, line.width);
    // Three lines of height 14 give 42. Empty text still counts as one line, so the height is not
    // zero.
    result.height = LineHeight(q, device) * static_cast<float>(lines.size());
    result.baseline = Ascent(q, device);
    return result;
}

namespace {

// The whole-number rectangle that covers every unit square the float
// rectangle touches; nothing for an empty or inverted one.
QRect CoveringRect(const Rect& r) {
    // Written as negated comparisons so that a NaN size also counts as empty.
    if (!(r.size.width > 0) || !(r.size.height > 0))
        return QRect();
    const double left = std::floor(r.origin.x), top = std::floor(r.origin.y);
    // The sum is formed in double, so that float rounding does not move the edge before it is
    // rounded up. An x of 0.5 with width 1 spans 0.5 to 1.5 and covers columns 0 and 1.
    const double right = std::ceil(static_cast<double>(r.origin.x) + r.size.width);
    const double bottom = std::ceil(static_cast<double>(r.origin.y) + r.size.height);
    // Limits the coordinates before the cast, because converting a double outside the range of int
    // is undefined.
    static constexpr double kLimit = 1 << 30;
    auto clampInt = [](double v) { return static_cast<int>(std::clamp(v, -kLimit, kLimit)); };
    // This QRect constructor takes the last pixel inside, not the edge after it, hence the minus
    // 1: edges 0 and 2 become pixels 0 to 1.
    return QRect(QPoint(clampInt(left), clampInt(top)), QPoint(clampInt(right) - 1, clampInt(bottom) - 1));
}

Rect FromQRect(const QRect& r) {
    return Rect{{static_cast<float>(r.x()), static_cast<float>(r.y())},
                {static_cast<float>(r.width()), static_cast<float>(r.height())}};
}

} // namespace

// A shape is a set of whole pixels. Fractions are lost when it is built, so later operations work
// on the enlarged rectangle.
struct Shape::Impl {
    QRegion region;
};

Shape::Shape() : impl_(new Impl) {}
Shape::Shape(const Rect& rect) : impl_(new Impl{QRegion(CoveringRect(rect))}) {}
Shape::~Shape() = default;
// Gives the copy an Impl of its own, so that offsetting or assigning one shape leaves the other
// unchanged.
Shape::Shape(const Shape& other) : impl_(new Impl{other.impl_->region}) {}
Shape& Shape::operator=(const Shape& other) {
    impl_->region = other.impl_->region;
    return *this;
}
bool Shape::IsEmpty() const { return impl_->region.isEmpty(); }
// An empty region has no rectangles and counts as rectangular too.
bool Shape::IsRectangular() const { return impl_->region.rectCount() <= 1; }
Rect Shape::Bounds() const { return FromQRect(impl_->region.boundingRect()); }
bool Shape::ContainsPoint(Point p) const {
    // Uses floor, not a plain cast, so that -0.5 falls in pixel -1 rather than 0. Right and bottom
    // edges are outside: for columns 0 and 1, x = 1.9 is inside and 2.0 is not.
    return impl_->region.contains(QPoint(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y))));
}
std::vector<Rect> Shape::Rects() const {
    std::vector<Rect> rects;
    // Qt hands out the region as rectangles that do not overlap, so areas may be summed; an empty
    // shape gives an empty vector.
    for (const QRect& r : impl_->region)
        rects.push_back(FromQRect(r));
    return rects;
}
Shape Shape::Union(const Shape& other) const {
    Shape result;
    result.impl_->region = impl_->region.united(other.impl_->region);
    return result;
}
Shape Shape::Difference(const Shape& other) const {
    Shape result;
    // The order matters: this is the part of this shape that lies outside the other.
    result.impl_->region = impl_->region.subtracted(other.impl_->region);
    return result;
}
Shape Shape::Intersection(const Shape& other) const {
    Shape result;
    result.impl_->region = impl_->region.intersected(other.impl_->region);
    return result;
}
void Shape::Offset(float dx, float dy) {
    // Each call rounds to whole pixels by itself. Offsets of 0.4 move nothing however often they
    // are repeated, so callers should add up small steps first.
    impl_->region.translate(static_cast<int>(std::lround(dx)), static_cast<int>(std::lround(dy)));
}
// Compares the covered pixels, not the way in which the shapes were put together.
bool operator==(const Shape& a, const Shape& b) { return a.impl_->region == b.impl_->region; }
// Points to the QRegion inside the shape and is valid while the shape lives. ClipToShape casts it
// back, so the two must agree on the type.
const void* Shape::NativeRegion() const { return &impl_->region; }
void* Shape::NativeRegion() { return &impl_->region; }

struct Bitmap::Impl {
    QImage image;
};

Bitmap::Bitmap(int width, int height) : Bitmap(width, height, 1) {}
Bitmap::Bitmap(int width, int height, float scale) {
    // Width and height are in drawing units and the scale gives pixels per unit: 100 by 50 at
    // scale 2 is an image of 200 by 100 pixels. Invalid scales count as 1, and each side has at
    // least one pixel.
    const float s = scale > 0 ? scale : 1;
    const int w = std::max(static_cast<int>(std::lround(static_cast<float>(std::max(width, 1)) * s)), 1);
    const int h = std::max(static_cast<int>(std::lround(static_cast<float>(std::max(height, 1)) * s)), 1);
    impl_.reset(new Impl{QImage(w, h, QImage::Format_ARGB32_Premultiplied)});
    // Lets painters on the image keep working in drawing units while they fill the finer pixels.
    impl_->image.setDevicePixelRatio(s);
    // A new QImage holds uninitialised memory, so it has to be cleared before anything is blended
    // onto it.
    impl_->image.fill(Qt::transparent);
}
Bitmap::~Bitmap() = default;
// Counts pixels, not the units given to the constructor: a bitmap of width 100 at scale 2 reports
// 200.
int Bitmap::Width() const { return impl_->image.width(); }
int Bitmap::Height() const { return impl_->image.height(); }
float Bitmap::Scale() const { return static_cast<float>(impl_->image.devicePixelRatio()); }
uint32_t Bitmap::PixelAt(int x, int y) const {
    // Outside the image the result is 0, the same value as a fully transparent pixel.
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return 0;
    return impl_->image.pixel(x, y);
}
bool Bitmap::SavePNG(const std::string& path) const { return impl_->image.save(QString::fromStdString(path), "PNG"); }
void* Bitmap::NativeImage() { return &impl_->image; }
const void* Bitmap::NativeImage() const { return &impl_->image; }

namespace {

// By default the shadow is off, and its colour is black at alpha 85 of 255, one third opaque.
struct ShadowStyle {
    bool on = false;
    QPointF offset;
    float blur = 0;
    QColor color = QColor(0, 0, 0, 85);
};

// The graphics state that QPainter does not keep for us.
struct DrawingState {
    QColor fill = Qt::black;
    QColor stroke = Qt::black;
    float lineWidth = 1;
    std::vector<qreal> dashes; // in user space units
    qreal dashPhase = 0;
    ShadowStyle shadow;
};

// A transparency layer: an image of the device's size drawn into through
// a painter of its own, with the painter it replaces.
struct TransparencyLayer {
    // The painter is declared after the image so that it is destroyed first, while its device
    // still exists. Both are on the heap, so moving the layer into or out of the vector leaves
    // their addresses valid.
    std::unique_ptr<QImage> image;
    std::unique_ptr<QPainter> painter;
    // Not owned: either the context's base painter or that of the layer beneath.
    QPainter* outer = nullptr;
    // Copied when the layer begins, so SetShadow calls made inside the layer do not change the
    // shadow the layer itself casts.
    ShadowStyle shadow;
};

// Three box blurs of the radius over the alpha channel come close to a
// Gaussian; the result is the shadow colour with that alpha.
QImage ShadowOfLayer(const QImage& layer, const ShadowStyle& shadow) {
    const int w = layer.width(), h = layer.height();
    std::vector<float> alpha(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                static_cast<float>(qAlpha(line[x]));
    }
    // The radius is half the blur: a blur of 10 gives radius 5 and a window of 11 pixels. A tiny
    // positive blur still gets radius 1, while 0 skips the passes and leaves a hard-edged shadow.
    const int radius = shadow.blur > 0 ? std::max(1, static_cast<int>(std::lround(shadow.blur / 2))) : 0;
    std::vector<float> scratch(alpha.size());
    // Blurs along rows or columns with a sliding sum, so the cost per pixel does not grow with the
    // radius. It writes to scratch because the sum still needs the unblurred values that lie
    // behind the current pixel.
    auto boxPass = [&](bool horizontal) {
        const int outerCount = horizontal ? h : w, innerCount = horizontal ? w : h;
        for (int o = 0; o < outerCount; ++o) {
            auto at = [&](int i) -> size_t {
                return horizontal ? static_cast<size_t>(o) * static_cast<size_t>(w) + static_cast<size_t>(i)
                                  : static_cast<size_t>(i) * static_cast<size_t>(w) + static_cast<size_t>(o);
            };
            float sum = 0;
            // Starts with the window around position 0. Positions beyond the edge add nothing.
            for (int i = -radius; i <= radius; ++i)
                if (i >= 0 && i < innerCount)
                    sum += alpha[at(i)];
            for (int i = 0; i < innerCount; ++i) {
                // Divides by the full window even at an edge, so pixels outside count as
                // transparent. With radius 1, the row 0, 255, 0 becomes 85, 85, 85.
                scratch[at(i)] = sum / static_cast<float>(2 * radius + 1);
                // Moves the window on to i + 1: the value at its left end drops out and the next
                // one on the right comes in.
                const int leaving = i - radius, entering = i + radius + 1;
                if (leaving >= 0)
                    sum -= alpha[at(leaving)];
                if (entering < innerCount)
                    sum += alpha[at(entering)];
            }
        }
        // The blurred values become the input of the next pass; the old ones are overwritten
        // there.
        alpha.swap(scratch);
    };
    for (int pass = 0; radius > 0 && pass < 3; ++pass) {
        boxPass(true);
        boxPass(false);
    }
    QImage result(w, h, QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(layer.devicePixelRatio());
    const float colourAlpha = static_cast<float>(shadow.color.alphaF());
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float a =
                std::clamp(alpha[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] / 255.f *
                               colourAlpha, 0.f, 1.f);
            // The format is premultiplied, so each colour channel is scaled by the pixel's alpha.
            // Layer alpha 255 with a red shadow of alpha 85 gives a of one third, stored as red 85
            // and alpha 85.
            line[x] = qRgba(static_cast<int>(std::lround(shadow.color.red() * a)),
                            static_cast<int>(std::lround(shadow.color.green() * a)),
                            static_cast<int>(std::lround(shadow.color.blue() * a)), static_cast<int>(std::lround(255 * a)));
        }
    }
    return result;
}

} // namespace

Color ColorFromRGB16(uint16_t red, uint16_t green, uint16_t blue, float alpha) {
    // Dividing by 65535 rather than 65536 makes the largest component exactly 1.
    return Color{red / 65535.f, green / 65535.f, blue / 65535.f, alpha};
}

struct Context::Impl {
    // Set for a context on a Bitmap; empty when the caller lent the painter.
    std::unique_ptr<QPainter> owned;
    // The painter that drawing goes to at present: the base painter, or that of the innermost open
    // layer.
    QPainter* painter = nullptr;
    TextUnits units = TextUnits::Screen;
    DrawingState state;
    QPainterPath path;
    // Grows and shrinks together with the painter's own stack of saved states.
    std::vector<DrawingState> saved;
    std::vector<TransparencyLayer> layers;

    // The font to set on the painter for text of `font`'s size in this
    // context's units.
    QFont DrawingFont(const Font& font) const;
    // The pen of the stroke colour, line width and dash pattern.
    QPen StrokePen() const;
};

QPen Context::Impl::StrokePen() const {
    QPen pen(state.stroke, state.lineWidth);
    if (!state.dashes.empty()) {
        // Qt measures dashes in pen widths; a hairline counts as one unit.
        const qreal unit = state.lineWidth > 0 ? state.lineWidth : 1;
        // Lengths of 6 and 3 with a line width of 2 become 3 and 1.5. A zero length is raised to
        // 0.001, so that no entry of the pattern is zero.
        QList<qreal> pattern;
        for (qreal length : state.dashes)
            pattern.append(std::max<qreal>(length / unit, 1e-3));
        if (pattern.size() % 2 == 1)
            pattern.append(pattern); // an odd pattern repeats with on and off swapped
        pen.setDashPattern(pattern);
        // The phase is divided by the same unit, so it stays in step with the dashes.
        pen.setDashOffset(state.dashPhase / unit);
    }
    return pen;
}

Context::Context(Bitmap& bitmap) : impl_(new Impl) {
    // The painter keeps a pointer to the bitmap's image, so the bitmap must outlive the context.
    impl_->owned = std::make_unique<QPainter>(static_cast<QImage*>(bitmap.NativeImage()));
    impl_->painter = impl_->owned.get();
    impl_->painter->setRenderHint(QPainter::Antialiasing);
    impl_->painter->setRenderHint(QPainter::TextAntialiasing);
    LiveContexts().emplace_back(impl_.get(), impl_->units);
}

Context::Context(void* painter, TextUnits units) : impl_(new Impl) {
    // The pointer has to be a QPainter. It stays the caller's, must outlive the context, and keeps
    // the render hints the caller gave it.
    impl_->painter = static_cast<QPainter*>(painter);
    impl_->units = units;
    LiveContexts().emplace_back(impl_.get(), units);
}

Context::~Context() {
    // Layers still open are composited first; otherwise their content would be lost and a lent
    // painter would lack it.
    while (!impl_->layers.empty())
        EndTransparencyLayer();
    auto& contexts = LiveContexts();
    const void* self = impl_.get();
    // Searches by address because contexts need not be destroyed in reverse order. The list
    // belongs to the calling thread, so a context must be destroyed on the thread that created it.
    contexts.erase(std::remove_if(contexts.begin(), contexts.end(), [self](const auto& c) { return c.first == self; }),
                   contexts.end());
}

void Context::SaveState() {
    // Each call goes to the painter current at that moment, so saves and restores must balance
    // within a transparency layer. The current path is not part of the saved state.
    impl_->painter->save();
    impl_->saved.push_back(impl_->state);
}
void Context::RestoreState() {
    // An unmatched restore is ignored, which keeps this context from popping states that the
    // caller saved on a lent painter.
    if (impl_->saved.empty())
        return;
    impl_->painter->restore();
    impl_->state = impl_->saved.back();
    impl_->saved.pop_back();
}
void Context::ClipToRect(const Rect& r) {
    // Intersecting means the clip can only shrink; RestoreState brings the larger one back.
    impl_->painter->setClipRect(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height), Qt::IntersectClip);
}
void Context::SetFillColor(const Color& color) { impl_->state.fill = ToQColor(color); }
void Context::SetStrokeColor(const Color& color) { impl_->state.stroke = ToQColor(color); }
void Context::SetLineWidth(float width) { impl_->state.lineWidth = width; }
void Context::SetLineDash(float phase, const std::vector<float>& lengths) {
    impl_->state.dashes.clear();
    bool anyLength = false;
    for (float length : lengths) {
        // Negative and non-finite lengths count as 0, keeping their place so that dashes and gaps
        // do not change roles: 3, -1 becomes 3, 0.
        const qreal l = std::isfinite(length) && length > 0 ? length : 0;
        anyLength = anyLength || l > 0;
        impl_->state.dashes.push_back(l);
    }
    // A pattern without any positive length means a solid line, as does an empty one.
    if (!anyLength)
        impl_->state.dashes.clear();
    impl_->state.dashPhase = std::isfinite(phase) ? phase : 0;
}
void Context::SetShadow(Size offset, float blur, const Color* color) {
    ShadowStyle& shadow = impl_->state.shadow;
    shadow.offset = QPointF(std::isfinite(offset.width) ? offset.width : 0, std::isfinite(offset.height) ? offset.height : 0);
    // The upper limit of 200 bounds the blur radius in ShadowOfLayer at 100 pixels.
    shadow.blur = std::isfinite(blur) ? std::clamp(blur, 0.f, 200.f) : 0;
    shadow.color = color ? ToQColor(*color) : QColor(0, 0, 0, 85);
    // Without a colour, zero blur and zero offset switch the shadow off; a given colour switches
    // it on regardless. BeginTransparencyLayer picks the style up.
    shadow.on = color != nullptr || shadow.blur > 0 || !shadow.offset.isNull();
}

void Context::BeginTransparencyLayer() {
    QPainter* outer = impl_->painter;
    const QPaintDevice* device = outer->device();
    TransparencyLayer layer;
    layer.outer = outer;
    // Opacity is not carried over to the layer's painter. It stays on the outer one and applies
    // once, to the finished layer as a whole.
    layer.shadow = impl_->state.shadow;
    const qreal ratio = device ? device->devicePixelRatioF() : 1;
    const int w = device ? std::max(1, static_cast<int>(std::lround(device->width() * ratio))) : 1;
    const int h = device ? std::max(1, static_cast<int>(std::lround(device->height() * ratio))) : 1;
    layer.image = std::make_unique<QImage>(w, h, QImage::Format_ARGB32_Premultiplied);
    layer.image->fill(Qt::transparent);
    layer.image->setDevicePixelRatio(ratio);
    if (device && device->logicalDpiX() > 0 && device->logicalDpiY() > 0) {
        // Text on the layer keeps the size it has on the device.
        layer.image->setDotsPerMeterX(static_cast<int>(std::lround(device->logicalDpiX() / 0.0254)));
        layer.image->setDotsPerMeterY(static_cast<int>(std::lround(device->logicalDpiY() / 0.0254)));
    }
    layer.painter = std::make_unique<QPainter>(layer.image.get());
    layer.painter->setRenderHints(outer->renderHints());
    // The transform must be set before the clip, because the outer clip path is given in user
    // space and is read through the transform in force when it is set.
    layer.painter->setWorldTransform(outer->worldTransform());
    if (outer->hasClipping())
        layer.painter->setClipPath(outer->clipPath());
    impl_->painter = layer.painter.get();
    impl_->layers.push_back(std::move(layer));
}

void Context::EndTransparencyLayer() {
    if (impl_->layers.empty())
        return;
    TransparencyLayer layer = std::move(impl_->layers.back());
    impl_->layers.pop_back();
    // Has to be read before end(), after which the painter no longer holds its state.
    const QTransform transform = layer.painter->worldTransform();
    layer.painter->end();
    QPainter* outer = layer.outer;
    impl_->painter = outer;
    outer->save();
    // The layer's content was already transformed when it was drawn; compositing under the outer
    // transform would apply it twice.
    outer->setWorldTransform(QTransform());
    if (layer.shadow.on) {
        // The offset is a distance in user space; on the device it turns with
        // the transform (upwards stays upwards on a flipped page).
        const QPointF offset = transform.map(layer.shadow.offset) - transform.map(QPointF(0, 0));
        // Subtracting the mapped origin removed the translation: under a scale of 2, -2 with any
        // shift, an offset of 3, 4 becomes 6, -8.
        const QImage shadow = ShadowOfLayer(*layer.image, layer.shadow);
        outer->drawImage(offset, shadow);
    }
    // Comes after the shadow so that the content covers it.
    outer->drawImage(QPointF(0, 0), *layer.image);
    outer->restore();
}
// Replaces the current opacity rather than multiplying it, and is saved and restored with the
// painter.
void Context::SetAlpha(float alpha) { impl_->painter->setOpacity(std::clamp(alpha, 0.f, 1.f)); }
void Context::ScaleCTM(float sx, float sy) { impl_->painter->scale(sx, sy); }
// Applies to coordinates given from now on, within the transform already set: after a scale of 2,
// a translation by 10 moves the origin by 20.
void Context::TranslateCTM(float tx, float ty) { impl_->painter->translate(tx, ty); }
void Context::ClipToShape(const Shape& shape) {
    impl_->painter->setClipRegion(*static_cast<const QRegion*>(shape.NativeRegion()), Qt::IntersectClip);
}
Rect Context::ClipBoundingBox() const {
    const QPainter& p = *impl_->painter;
    // The result is in user space. Without a clip, the whole viewport is mapped back through the
    // inverse transform.
    const QRectF box = p.hasClipping() ? p.clipBoundingRect()
                                       : p.transform().inverted().mapRect(QRectF(p.viewport()));
    return Rect{{static_cast<float>(box.x()), static_cast<float>(box.y())},
                {static_cast<float>(box.width()), static_cast<float>(box.height())}};
}

Size Context::UnitSquareInDeviceSpace() const {
    // Gives the size of the bounding box, so translation has no effect but rotation does: an
    // unscaled square turned by 45 degrees measures about 1.41 each way.
    const QRectF unit = impl_->painter->deviceTransform().mapRect(QRectF(0, 0, 1, 1));
    return Size{static_cast<float>(unit.width()), static_cast<float>(unit.height())};
}

// The path holds user space coordinates, which are transformed when it is drawn. Changing the
// transform between building and drawing therefore moves the whole path.
void Context::BeginPath() { impl_->path = QPainterPath(); }
void Context::AddRect(const Rect& r) { impl_->path.addRect(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height)); }
void Context::AddEllipseInRect(const Rect& r) {
    impl_->path.addEllipse(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height));
}
void Context::AddRoundedRect(const Rect& r, float radius) {
    impl_->path.addRoundedRect(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height), radius, radius);
}
void Context::MoveToPoint(Point p) { impl_->path.moveTo(p.x, p.y); }
void Context::AddLineToPoint(Point p) { impl_->path.lineTo(p.x, p.y); }

// Angles here grow from the positive x axis towards positive y, as the
// user space has them; Qt's arcs count degrees the other way round.
void Context::AddArc(Point c, float radius, float startAngle, float endAngle, bool clockwise) {
    if (!std::isfinite(radius) || !std::isfinite(startAngle) || !std::isfinite(endAngle))
        return;
    constexpr double kFullTurn = 2 * M_PI;
    // Measured along the direction of travel, so a positive sweep is the right way round in both
    // cases; the sign for clockwise returns below.
    double sweep = clockwise ? static_cast<double>(startAngle) - endAngle : static_cast<double>(endAngle) - startAngle;
    // A sweep of a whole turn or more is the whole circle; one the wrong way
    // round goes the rest of the turn.
    if (sweep >= kFullTurn) {
        sweep = kFullTurn;
    } else if (sweep < 0) {
        // From 0 to -π/2, not clockwise, the sweep is -π/2, and adding a turn gives 3π/2. fmod
        // first removes whole turns, so one addition is enough.
        sweep = std::fmod(sweep, kFullTurn);
        if (sweep < 0)
            sweep += kFullTurn;
    }
    if (clockwise)
        sweep = -sweep;
    const double r = std::fabs(radius);
    const QRectF box(c.x - r, c.y - r, 2 * r, 2 * r);
    const double qtStart = -static_cast<double>(startAngle) * 180 / M_PI;
    const double qtSweep = -sweep * 180 / M_PI;
    // On an empty path the arc starts a subpath. Otherwise arcTo joins the current point to the
    // start of the arc with a straight line.
    if (impl_->path.elementCount() == 0)
        impl_->path.arcMoveTo(box, qtStart);
    impl_->path.arcTo(box, qtStart, qtSweep);
}

void Context::AddArcToPoint(Point tangent, Point end, float radius) {
    QPainterPath& path = impl_->path;
    const QPointF p1(tangent.x, tangent.y), p2(end.x, end.y);
    // Without a current point there is no first side to round off, so the path just starts at the
    // corner.
    if (path.elementCount() == 0) {
        path.moveTo(p1);
        return;
    }
    const QPointF p0 = path.currentPosition();
    // Both vectors lead away from the corner: one back to the current point, the other on towards
    // the end point.
    const QPointF a = p0 - p1, b = p2 - p1;
    const double la = std::hypot(a.x(), a.y()), lb = std::hypot(b.x(), b.y());
    const double cross = a.x() * b.y() - a.y() * b.x();
    // The cross product is la * lb times the sine of the angle, so the test catches sides that lie
    // on one line. No circle can touch both there, and the corner is reached by a plain line.
    if (!(radius > 0) || la == 0 || lb == 0 || std::fabs(cross) < 1e-9 * la * lb) {
        path.lineTo(p1);
        return;
    }
    const QPointF u = a / la, v = b / lb;
    // Rounding can push the dot product slightly past 1, for which acos would return NaN.
    const double angle = std::acos(std::clamp(QPointF::dotProduct(u, v), -1.0, 1.0));
    const double along = radius / std::tan(angle / 2);
    const QPointF t1 = p1 + u * along, t2 = p1 + v * along;
    // The sum cannot vanish, since opposite directions returned above.
    const QPointF bisector = (u + v) / std::hypot((u + v).x(), (u + v).y());
    // With the current point 0, 0, corner 10, 0, end 10, 10 and radius 5, the arc touches at 5, 0
    // and 10, 5 and its centre is 5, 5. In Qt's degrees it runs from 90 to 0, a sweep of -90.
    const QPointF centre = p1 + bisector * (radius / std::sin(angle / 2));
    path.lineTo(t1);
    const QRectF box(centre.x() - radius, centre.y() - radius, 2.0 * radius, 2.0 * radius);
    const double from = -std::atan2(t1.y() - centre.y(), t1.x() - centre.x()) * 180 / M_PI;
    const double to = -std::atan2(t2.y() - centre.y(), t2.x() - centre.x()) * 180 / M_PI;
    double sweep = std::fmod(to - from, 360.0);
    // Takes the short way round, as a rounded corner spans less than half a circle: 350 becomes
    // -10.
    if (sweep > 180)
        sweep -= 360;
    else if (sweep < -180)
        sweep += 360;
    path.arcTo(box, from, sweep);
}
void Context::ClosePath() { impl_->path.closeSubpath(); }

void Context::DrawPath(PathMode mode) {
    QPainter& p = *impl_->painter;
    impl_->path.setFillRule(mode == PathMode::EOFill || mode == PathMode::EOFillStroke ? Qt::OddEvenFill : Qt::WindingFill);
    // Filling comes before stroking, so the inner half of the line stays visible.
    if (mode != PathMode::Stroke)
        p.fillPath(impl_->path, impl_->state.fill);
    if (mode == PathMode::Stroke || mode == PathMode::FillStroke || mode == PathMode::EOFillStroke)
        p.strokePath(impl_->path, impl_->StrokePen());
    // Drawing uses the path up; the next shape starts from an empty one.
    impl_->path = QPainterPath();
}

void Context::FillRect(const Rect& r) {
    impl_->painter->fillRect(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height), impl_->state.fill);
}

void Context::StrokeRect(const Rect& r) {
    // Uses a local path, so a current path under construction survives.
    QPainterPath path;
    path.addRect(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height));
    impl_->painter->strokePath(path, impl_->StrokePen());
}

void Context::DrawImage(const Rect& r, const Bitmap& image) {
    // The whole image is stretched to the rectangle, whatever its proportions.
    impl_->painter->drawImage(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height),
                              *static_cast<const QImage*>(image.NativeImage()));
}

// Inside a transparency layer this is the layer's painter, which EndTransparencyLayer destroys, so
// the pointer should not be kept across that call.
void* Context::NativePainter() { return impl_->painter; }

QFont Context::Impl::DrawingFont(const Font& font) const {
    QFont q = ToQFont(font);
    // The painter sizes a font for its device's resolution; a page wants it
    // in its user space, which is in points whatever the device's dots.
    const QPaintDevice* device = painter->device();
    if (units == TextUnits::Page && device != nullptr && device->logicalDpiY() > 0) {
        // At 1200 dots per inch, 12 points become 0.72, which the painter turns back into 0.72 /
        // 72 * 1200 = 12 user space units.
        q.setPointSizeF(q.pointSizeF() * 72.0 / device->logicalDpiY());
        q = PageFont(q);
    }
    return q;
}

void Context::DrawText(std::u16string_view text, const Font& font, const Rect& rect, const TextBox& box) {
    QPainter& p = *impl_->painter;
    const QFont q = ToQFont(font);
    const QPaintDevice* device = MeasuringDevice(impl_->units);
    const auto lines = LayOut(ToQString(text), q, rect.size.width, box.truncation, device);
    const float lineHeight = LineHeight(q, device);
    const float total = lineHeight * static_cast<float>(lines.size());
    float y = rect.origin.y;
    // 1 centres and 2 aligns to the bottom: two lines of 14 in a height of 50 start 11 units down.
    // Text taller than the box spills over, as no clip is set here.
    if (box.verticalFlush == 1)
        y += (rect.size.height - total) / 2;
    else if (box.verticalFlush == 2)
        y += rect.size.height - total;
    const float ascent = Ascent(q, device);
    // Keeps the font and pen set here from leaking into later drawing on a lent painter.
    p.save();
    p.setFont(impl_->DrawingFont(font));
    // Text takes the fill colour, not the stroke colour.
    p.setPen(impl_->state.fill);
    for (const LaidOutLine& line : lines) {
        float x = rect.origin.x;
        // Each line is aligned by its own width. In a box of width 0, centring places it evenly
        // around the origin.
        if (box.horizontalFlush == 1)
            x += (rect.size.width - line.width) / 2;
        else if (box.horizontalFlush == 2)
            x += rect.size.width - line.width;
        // Qt positions text by its baseline, so the ascent is added to the top of the line.
        p.drawText(QPointF(x, y + ascent), line.text);
        y += lineHeight;
    }
    p.restore();
}

void Context::ShowTextAtPoint(std::u16string_view text, const Font& font, Point baseline) {
    ShowTextAtPoint(text, font, baseline, 0);
}

void Context::ShowTextAtPoint(std::u16string_view text, const Font& font, Point baseline, float angle) {
    QPainter& p = *impl_->painter;
    p.save();
    // Makes the baseline point the origin, so that the flip and the turn below leave it in place.
    p.translate(baseline.x, baseline.y);
    // A negative vertical scale means y grows upwards, as on a page. Flipping back keeps the
    // glyphs upright, and it must precede the turn so that the angle has the same sense on both
    // kinds of device.
    const bool flipped = p.transform().m22() < 0;
    if (flipped)
        p.scale(1, -1);
    // Seen on the device y grows downwards here, so a turn counter-clockwise
    // as seen is a negative angle for the painter.
    if (std::isfinite(angle) && angle != 0)
        p.rotate(-static_cast<double>(angle) * 180 / M_PI);
    p.setFont(impl_->DrawingFont(font));
    p.setPen(impl_->state.fill);
    p.drawText(QPointF(0, 0), ToQString(text));
    p.restore();
}

} // namespace cg
