#include "cg/Context.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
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
    q.setPointSizeF(font.pointSize > 0 ? font.pointSize : 12);
    q.setBold(font.face & kFaceBold);
    q.setItalic(font.face & kFaceItalic);
    q.setUnderline(font.face & kFaceUnderline);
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
    return QColor::fromRgbF(std::clamp(c.red, 0.f, 1.f), std::clamp(c.green, 0.f, 1.f), std::clamp(c.blue, 0.f, 1.f),
                            std::clamp(c.alpha, 0.f, 1.f));
}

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
    thread_local std::vector<std::pair<const void*, TextUnits>> contexts;
    return contexts;
}

TextUnits CurrentTextUnits() {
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
    if (truncation == 1 || truncation == 2) {
        QString line = text.section(QChar('\n'), 0, 0);
        if (width > 0)
            line = metrics.elidedText(line, truncation == 1 ? Qt::ElideMiddle : Qt::ElideRight, width);
        lines.push_back({line, static_cast<float>(metrics.horizontalAdvance(line))});
        return lines;
    }
    for (const QString& paragraph : text.split(QChar('\n'))) {
        QTextLayout layout(paragraph, device ? PageFont(font) : font, const_cast<QPaintDevice*>(device));
        QTextOption option;
        option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width > 0 ? width : 1e6);
            const QString part = paragraph.mid(line.textStart(), line.textLength());
            lines.push_back({part, static_cast<float>(line.naturalTextWidth())});
        }
        layout.endLayout();
        if (paragraph.isEmpty())
            lines.push_back({QString(), 0});
    }
    return lines;
}

float LineHeight(const QFont& font, const QPaintDevice* device) {
    const QFontMetricsF metrics = MetricsOn(font, device);
    return static_cast<float>(std::ceil(metrics.ascent()) + std::ceil(metrics.descent()));
}

float Ascent(const QFont& font, const QPaintDevice* device) {
    return static_cast<float>(std::ceil(MetricsOn(font, device).ascent()));
}

} // namespace

Font ThemeFont(int16_t id) {
    switch (id) {
    case 1: return Font{"DejaVu Sans", 11, 0};
    case 5: return Font{"DejaVu Serif", 12, 0};
    default: return Font{"DejaVu Sans", 13, 0};
    }
}

namespace {
std::vector<std::string>& FontFamilies() {
    static std::vector<std::string> families{ThemeFont(0).family};
    return families;
}
} // namespace

int16_t FontNumberOfFamily(std::string_view family) {
    auto& families = FontFamilies();
    for (size_t i = 0; i < families.size(); ++i)
        if (families[i] == family)
            return static_cast<int16_t>(i);
    if (families.size() >= 32767)
        return 0;
    families.emplace_back(family);
    return static_cast<int16_t>(families.size() - 1);
}

std::string FamilyOfFontNumber(int16_t number) {
    const auto& families = FontFamilies();
    return number >= 0 && static_cast<size_t>(number) < families.size() ? families[static_cast<size_t>(number)]
                                                                          : families[0];
}

int16_t ScriptOfFontNumber(int16_t number) {
    const QList<QFontDatabase::WritingSystem> systems =
        QFontDatabase::writingSystems(QString::fromStdString(FamilyOfFontNumber(number)));
    if (systems.isEmpty() || systems.contains(QFontDatabase::Latin))
        return 0;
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
    return FontMetrics{static_cast<float>(metrics.ascent()), static_cast<float>(metrics.descent()),
                       static_cast<float>(std::max(0.0, metrics.leading()))};
}

TextMetrics MeasureText(std::u16string_view text, const Font& font, float width, const TextBox& box) {
    const QFont q = ToQFont(font);
    const QPaintDevice* device = MeasuringDevice(CurrentTextUnits());
    const auto lines = LayOut(ToQString(text), q, width, box.truncation, device);
    TextMetrics result;
    for (const LaidOutLine& line : lines)
        result.width = std::max(result.width, line.width);
    result.height = LineHeight(q, device) * static_cast<float>(lines.size());
    result.baseline = Ascent(q, device);
    return result;
}

namespace {

// The whole-number rectangle that covers every unit square the float
// rectangle touches; nothing for an empty or inverted one.
QRect CoveringRect(const Rect& r) {
    if (!(r.size.width > 0) || !(r.size.height > 0))
        return QRect();
    const double left = std::floor(r.origin.x), top = std::floor(r.origin.y);
    const double right = std::ceil(static_cast<double>(r.origin.x) + r.size.width);
    const double bottom = std::ceil(static_cast<double>(r.origin.y) + r.size.height);
    static constexpr double kLimit = 1 << 30;
    auto clampInt = [](double v) { return static_cast<int>(std::clamp(v, -kLimit, kLimit)); };
    return QRect(QPoint(clampInt(left), clampInt(top)), QPoint(clampInt(right) - 1, clampInt(bottom) - 1));
}

Rect FromQRect(const QRect& r) {
    return Rect{{static_cast<float>(r.x()), static_cast<float>(r.y())},
                {static_cast<float>(r.width()), static_cast<float>(r.height())}};
}

} // namespace

struct Shape::Impl {
    QRegion region;
};

Shape::Shape() : impl_(new Impl) {}
Shape::Shape(const Rect& rect) : impl_(new Impl{QRegion(CoveringRect(rect))}) {}
Shape::~Shape() = default;
Shape::Shape(const Shape& other) : impl_(new Impl{other.impl_->region}) {}
Shape& Shape::operator=(const Shape& other) {
    impl_->region = other.impl_->region;
    return *this;
}
bool Shape::IsEmpty() const { return impl_->region.isEmpty(); }
bool Shape::IsRectangular() const { return impl_->region.rectCount() <= 1; }
Rect Shape::Bounds() const { return FromQRect(impl_->region.boundingRect()); }
bool Shape::ContainsPoint(Point p) const {
    return impl_->region.contains(QPoint(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y))));
}
std::vector<Rect> Shape::Rects() const {
    std::vector<Rect> rects;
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
    result.impl_->region = impl_->region.subtracted(other.impl_->region);
    return result;
}
Shape Shape::Intersection(const Shape& other) const {
    Shape result;
    result.impl_->region = impl_->region.intersected(other.impl_->region);
    return result;
}
void Shape::Offset(float dx, float dy) {
    impl_->region.translate(static_cast<int>(std::lround(dx)), static_cast<int>(std::lround(dy)));
}
bool operator==(const Shape& a, const Shape& b) { return a.impl_->region == b.impl_->region; }
const void* Shape::NativeRegion() const { return &impl_->region; }
void* Shape::NativeRegion() { return &impl_->region; }

struct Bitmap::Impl {
    QImage image;
};

Bitmap::Bitmap(int width, int height) : Bitmap(width, height, 1) {}
Bitmap::Bitmap(int width, int height, float scale) {
    const float s = scale > 0 ? scale : 1;
    const int w = std::max(static_cast<int>(std::lround(static_cast<float>(std::max(width, 1)) * s)), 1);
    const int h = std::max(static_cast<int>(std::lround(static_cast<float>(std::max(height, 1)) * s)), 1);
    impl_.reset(new Impl{QImage(w, h, QImage::Format_ARGB32_Premultiplied)});
    impl_->image.setDevicePixelRatio(s);
    impl_->image.fill(Qt::transparent);
}
Bitmap::~Bitmap() = default;
int Bitmap::Width() const { return impl_->image.width(); }
int Bitmap::Height() const { return impl_->image.height(); }
float Bitmap::Scale() const { return static_cast<float>(impl_->image.devicePixelRatio()); }
uint32_t Bitmap::PixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return 0;
    return impl_->image.pixel(x, y);
}
bool Bitmap::SavePNG(const std::string& path) const { return impl_->image.save(QString::fromStdString(path), "PNG"); }
void* Bitmap::NativeImage() { return &impl_->image; }
const void* Bitmap::NativeImage() const { return &impl_->image; }

struct Context::Impl {
    std::unique_ptr<QPainter> owned;
    QPainter* painter = nullptr;
    TextUnits units = TextUnits::Screen;
    QColor fill = Qt::black;
    QColor stroke = Qt::black;
    float lineWidth = 1;
    QPainterPath path;
    std::vector<std::tuple<QColor, QColor, float>> saved;

    // The font to set on the painter for text of `font`'s size in this
    // context's units.
    QFont DrawingFont(const Font& font) const;
};

Context::Context(Bitmap& bitmap) : impl_(new Impl) {
    impl_->owned = std::make_unique<QPainter>(static_cast<QImage*>(bitmap.NativeImage()));
    impl_->painter = impl_->owned.get();
    impl_->painter->setRenderHint(QPainter::Antialiasing);
    impl_->painter->setRenderHint(QPainter::TextAntialiasing);
    LiveContexts().emplace_back(impl_.get(), impl_->units);
}

Context::Context(void* painter, TextUnits units) : impl_(new Impl) {
    impl_->painter = static_cast<QPainter*>(painter);
    impl_->units = units;
    LiveContexts().emplace_back(impl_.get(), units);
}

Context::~Context() {
    auto& contexts = LiveContexts();
    const void* self = impl_.get();
    contexts.erase(std::remove_if(contexts.begin(), contexts.end(), [self](const auto& c) { return c.first == self; }),
                   contexts.end());
}

void Context::SaveState() {
    impl_->painter->save();
    impl_->saved.emplace_back(impl_->fill, impl_->stroke, impl_->lineWidth);
}
void Context::RestoreState() {
    if (impl_->saved.empty())
        return;
    impl_->painter->restore();
    std::tie(impl_->fill, impl_->stroke, impl_->lineWidth) = impl_->saved.back();
    impl_->saved.pop_back();
}
void Context::ClipToRect(const Rect& r) {
    impl_->painter->setClipRect(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height), Qt::IntersectClip);
}
void Context::SetFillColor(const Color& color) { impl_->fill = ToQColor(color); }
void Context::SetStrokeColor(const Color& color) { impl_->stroke = ToQColor(color); }
void Context::SetLineWidth(float width) { impl_->lineWidth = width; }
void Context::SetAlpha(float alpha) { impl_->painter->setOpacity(std::clamp(alpha, 0.f, 1.f)); }
void Context::ScaleCTM(float sx, float sy) { impl_->painter->scale(sx, sy); }
void Context::TranslateCTM(float tx, float ty) { impl_->painter->translate(tx, ty); }
void Context::ClipToShape(const Shape& shape) {
    impl_->painter->setClipRegion(*static_cast<const QRegion*>(shape.NativeRegion()), Qt::IntersectClip);
}
Rect Context::ClipBoundingBox() const {
    const QPainter& p = *impl_->painter;
    const QRectF box = p.hasClipping() ? p.clipBoundingRect()
                                       : p.transform().inverted().mapRect(QRectF(p.viewport()));
    return Rect{{static_cast<float>(box.x()), static_cast<float>(box.y())},
                {static_cast<float>(box.width()), static_cast<float>(box.height())}};
}

Size Context::UnitSquareInDeviceSpace() const {
    const QRectF unit = impl_->painter->deviceTransform().mapRect(QRectF(0, 0, 1, 1));
    return Size{static_cast<float>(unit.width()), static_cast<float>(unit.height())};
}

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
void Context::ClosePath() { impl_->path.closeSubpath(); }

void Context::DrawPath(PathMode mode) {
    QPainter& p = *impl_->painter;
    impl_->path.setFillRule(mode == PathMode::EOFill || mode == PathMode::EOFillStroke ? Qt::OddEvenFill : Qt::WindingFill);
    if (mode != PathMode::Stroke)
        p.fillPath(impl_->path, impl_->fill);
    if (mode == PathMode::Stroke || mode == PathMode::FillStroke || mode == PathMode::EOFillStroke)
        p.strokePath(impl_->path, QPen(impl_->stroke, impl_->lineWidth));
    impl_->path = QPainterPath();
}

void Context::FillRect(const Rect& r) {
    impl_->painter->fillRect(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height), impl_->fill);
}

void Context::StrokeRect(const Rect& r) {
    QPainterPath path;
    path.addRect(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height));
    impl_->painter->strokePath(path, QPen(impl_->stroke, impl_->lineWidth));
}

void Context::DrawImage(const Rect& r, const Bitmap& image) {
    impl_->painter->drawImage(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height),
                              *static_cast<const QImage*>(image.NativeImage()));
}

void* Context::NativePainter() { return impl_->painter; }

QFont Context::Impl::DrawingFont(const Font& font) const {
    QFont q = ToQFont(font);
    // The painter sizes a font for its device's resolution; a page wants it
    // in its user space, which is in points whatever the device's dots.
    const QPaintDevice* device = painter->device();
    if (units == TextUnits::Page && device != nullptr && device->logicalDpiY() > 0) {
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
    if (box.verticalFlush == 1)
        y += (rect.size.height - total) / 2;
    else if (box.verticalFlush == 2)
        y += rect.size.height - total;
    const float ascent = Ascent(q, device);
    p.save();
    p.setFont(impl_->DrawingFont(font));
    p.setPen(impl_->fill);
    for (const LaidOutLine& line : lines) {
        float x = rect.origin.x;
        if (box.horizontalFlush == 1)
            x += (rect.size.width - line.width) / 2;
        else if (box.horizontalFlush == 2)
            x += rect.size.width - line.width;
        p.drawText(QPointF(x, y + ascent), line.text);
        y += lineHeight;
    }
    p.restore();
}

void Context::ShowTextAtPoint(std::u16string_view text, const Font& font, Point baseline) {
    QPainter& p = *impl_->painter;
    p.save();
    p.translate(baseline.x, baseline.y);
    if (p.transform().m22() < 0)
        p.scale(1, -1);
    p.setFont(impl_->DrawingFont(font));
    p.setPen(impl_->fill);
    p.drawText(QPointF(0, 0), ToQString(text));
    p.restore();
}

} // namespace cg
