/*
 * Implements a printing interface of sessions, page formats and print settings on top of Qt's
 * printers, PDF writer and dialogs. Formats and settings are plain records that the setters check,
 * the validate calls adjust to the session's printer, the dialogs edit and the flatten calls turn
 * into byte blocks. A document runs through its session in a fixed order: begin the document,
 * begin and end each page, end the document. A PDF is gathered in memory and reaches its file only
 * when the document ends, while other printers are painted on directly. Functions report trouble
 * by status code, and the session also keeps an error of its own.
 */
#include "ui/PrintJob.h"

#include <QApplication>
#include <QBuffer>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>

#include "files/SafeFile.h"
#include "ui/FileDialogs.h"

namespace ui {

// The paper size is kept as the portrait size, whatever the orientation; OrientedPaper swaps the
// sides when landscape is asked for. The margins, in contrast, belong to the page as it is turned.
struct PageFormat {
    double paperWidth = 595.2756, paperHeight = 841.8898; // A4 in points, portrait
    PMRect margins;                                        // inward, points
    // 1 is portrait and 2 is landscape; the setter and PlausibleFormat refuse other values.
    int16_t orientation = 1;
    PMResolution resolution;
    // A percentage. A smaller scale gives more rectangle units per point, so the same paper holds
    // more: at 50 the adjusted rectangles are twice as large as at 100.
    double scale = 100;
};

// The pages to print (first to last) are separate from the limits the dialog offers (rangeMin to
// rangeMax). An empty printer name means PDF. The output file and the job name are not carried in
// the flattened block, so they are empty after unflattening.
struct PrintSettings {
    std::string printer;
    std::string outputFile;
    std::u16string jobName;
    uint32_t copies = 1;
    uint32_t first = 1, last = kPMPrintAllPages;
    uint32_t rangeMin = 1, rangeMax = kPMPrintAllPages;
};

// The order of the members matters, because they are destroyed from the last to the first: the
// page context draws through the painter, the painter paints on the writer or printer, the writer
// writes to the buffer and the buffer fills pdfBytes. Moving one above what it uses would leave it
// with a dangling pointer during destruction.
struct PrintSession {
    OSStatus error = noErr;
    std::string currentPrinter;
    // The document being printed: the PDF writer on a buffer or a printer.
    QByteArray pdfBytes;
    // At most one of pdfWriter and printer is needed for a document; the one that is set tells the
    // page functions which device to paint on, and neither set means that no document is open.
    std::unique_ptr<QBuffer> pdfBuffer;
    std::unique_ptr<QPdfWriter> pdfWriter;
    std::unique_ptr<QPrinter> printer;
    // Made by the first page, not by the start of the document, and kept until the document ends,
    // so a missing painter tells that no page has been started yet.
    std::unique_ptr<QPainter> painter;
    std::unique_ptr<cg::Context> pageContext;
    // A copy of the path taken when the document begins, so later changes to the settings do not
    // move the file. Empty for a real printer.
    std::string outputFile;
    bool pageOpen = false;
    int pages = 0;
};

namespace {

// Affects only PMCreateSession, which then fails; sessions that exist already and the list of
// printers are unchanged.
bool gNoPrinter = false;

// The paper as the orientation turns it.
void OrientedPaper(const PageFormat& f, double& width, double& height) {
    const bool landscape = f.orientation == 2;
    width = landscape ? f.paperHeight : f.paperWidth;
    height = landscape ? f.paperWidth : f.paperHeight;
}

// Rectangle units per point.
double UnitsPerPoint(const PageFormat& f) { return f.resolution.vRes / 72.0 * 100.0 / f.scale; }

// The size passed in is the portrait one and the orientation is given apart, so the sides must not
// be swapped beforehand. The fuzzy match lets a size near a standard one, such as 595.28 by
// 841.89, count as A4 even after rounding.
QPageLayout LayoutOf(const PageFormat& f) {
    const QPageSize size(QSizeF(f.paperWidth, f.paperHeight), QPageSize::Point, QString(), QPageSize::FuzzyMatch);
    return QPageLayout(size, f.orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(f.margins.left, f.margins.top, f.margins.right, f.margins.bottom),
                       QPageLayout::Point);
}

// Reverse of LayoutOf. Only paper, orientation and margins come from the layout; resolution and
// scale stay as they were.
void TakeLayout(PageFormat& f, const QPageLayout& layout) {
    const QSizeF size = layout.pageSize().size(QPageSize::Point);
    f.paperWidth = size.width();
    f.paperHeight = size.height();
    f.orientation = layout.orientation() == QPageLayout::Landscape ? 2 : 1;
    const QMarginsF m = layout.margins(QPageLayout::Point);
    // PMRect runs top, left, bottom, right, whereas QMarginsF is built as left, top, right,
    // bottom, so the values are put in by name and not by position.
    f.margins = PMRect{m.top(), m.left(), m.bottom(), m.right()};
}

// Exact comparison of doubles is enough here, since values that validation leaves alone are plain
// copies.
bool SameFormat(const PageFormat& a, const PageFormat& b) {
    return a.paperWidth == b.paperWidth && a.paperHeight == b.paperHeight && a.margins.top == b.margins.top &&
           a.margins.left == b.margins.left && a.margins.bottom == b.margins.bottom &&
           a.margins.right == b.margins.right && a.orientation == b.orientation &&
           a.resolution.hRes == b.resolution.hRes && a.resolution.vRes == b.resolution.vRes && a.scale == b.scale;
}

// An empty name counts as PDF, so freshly created settings print to PDF until a printer is set.
bool IsPdfPrinter(const std::string& name) { return name.empty() || name == kPdfPrinterName; }

// Falls back to the PDF printer when the system has no default, so a new session has a printer
// name even on a machine without printers.
std::string DefaultPrinterName() {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    return info.isNull() ? std::string(kPdfPrinterName) : info.printerName().toStdString();
}

// The printer's own layout for its default paper (its unprintable border).
QPageLayout PrinterDefaultLayout(const std::string& name) {
    // A PDF has no unprintable border, so its layout is A4 with zero margins.
    if (IsPdfPrinter(name))
        return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(name));
    QPrinter printer(info, QPrinter::HighResolution);
    return printer.pageLayout();
}

// Builds a printer that shows the settings and the format in the dialogs.
std::unique_ptr<QPrinter> PrinterFor(const PrintSettings* s, const PageFormat* f) {
    // Either argument may be null: without settings the result is a PDF printer with no file name,
    // and without a format Qt's own layout stays.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (s && !IsPdfPrinter(s->printer)) {
        printer->setPrinterName(QString::fromStdString(s->printer));
    } else {
        printer->setOutputFormat(QPrinter::PdfFormat);
        if (s)
            printer->setOutputFileName(QString::fromStdString(s->outputFile));
    }
    // Set after the printer or output format is chosen, so that this choice cannot replace the
    // layout.
    if (f)
        printer->setPageLayout(LayoutOf(*f));
    if (s) {
        // Qt wants at least one copy, so a count of 0 becomes 1.
        printer->setCopyCount(static_cast<int>(std::max<uint32_t>(1, s->copies)));
        printer->setDocName(QString::fromStdU16String(s->jobName));
    }
    return printer;
}

// ---- flattened blocks: a tag, then big-endian fields

constexpr uint32_t kFormatTag = 0x5A504631;   // "ZPF1"
constexpr uint32_t kSettingsTag = 0x5A505331; // "ZPS1"
constexpr size_t kMaxPrinterName = 255;

// Appends to the caller's vector, which the constructor empties first, so a block always starts at
// byte 0 and old contents are lost.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) { out_.clear(); }
    void U32(uint32_t v) {
        // Highest byte first, whatever the machine's own order: 999 (0x3E7) becomes 00 00 03 E7.
        for (int shift = 24; shift >= 0; shift -= 8)
            out_.push_back(static_cast<uint8_t>(v >> shift));
    }
    // Hundredths, so that every value of a dialog survives the round trip.
    void Fixed(double v) { U32(static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 100)))); }
    // A 32-bit byte count and then the bytes, without a terminator: "PDF" takes seven bytes, 00 00
    // 00 03 50 44 46.
    void Text(std::string_view text) {
        U32(static_cast<uint32_t>(text.size()));
        out_.insert(out_.end(), text.begin(), text.end());
    }

private:
    std::vector<uint8_t>& out_;
};

// Reads the fields back in the order Writer put them. The methods return false instead of reading
// past the end, so calls can be chained with || and the first failure stops the chain.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : data_(data) {}
    bool U32(uint32_t& v) {
        // The subtraction cannot wrap, because at_ moves only after a check that enough bytes
        // remain and so never passes the size.
        if (data_.size() - at_ < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | data_[at_++];
        return true;
    }
    bool Fixed(double& v) {
        uint32_t raw = 0;
        if (!U32(raw))
            return false;
        // The cast back to a signed number restores negative values before the division: a stored
        // 59528 gives 595.28.
        v = static_cast<int32_t>(raw) / 100.0;
        return true;
    }
    bool Text(std::string& text, size_t maximum) {
        uint32_t length = 0;
        // The length comes from the data, so it is held against both the caller's maximum and the
        // bytes that remain before anything is copied.
        if (!U32(length) || length > maximum || data_.size() - at_ < length)
            return false;
        text.assign(reinterpret_cast<const char*>(data_.data() + at_), length);
        at_ += length;
        return true;
    }
    // Lets the callers refuse a block with extra bytes after its last field.
    bool AtEnd() const { return at_ == data_.size(); }

private:
    std::span<const uint8_t> data_;
    size_t at_ = 0;
};

// The common check for formats read from a block, set by PMSetPaper or validated for a session.
// Not-a-number and infinite values fail as well as those out of range.
bool PlausibleFormat(const PageFormat& f) {
    auto within = [](double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; };
    if (!within(f.paperWidth, 1, 20000) || !within(f.paperHeight, 1, 20000) || !within(f.margins.top, 0, 10000) ||
        !within(f.margins.left, 0, 10000) || !within(f.margins.bottom, 0, 10000) ||
        !within(f.margins.right, 0, 10000) || (f.orientation != 1 && f.orientation != 2) ||
        !within(f.resolution.hRes, 1, 10000) || !within(f.resolution.vRes, 1, 10000) || !within(f.scale, 1, 10000))
        return false;
    // The margins leave some of the paper as the orientation turns it.
    double width = 0, height = 0;
    // Left and right margins of 300 each are too much for portrait A4 (600 against 595.28) but fit
    // in landscape (600 against 841.89), so the width must be the turned one.
    OrientedPaper(f, width, height);
    return f.margins.left + f.margins.right < width && f.margins.top + f.margins.bottom < height;
}

} // namespace

void SetNoPrinterForTesting(bool noPrinter) { gNoPrinter = noPrinter; }

std::vector<std::string> PMAvailablePrinters() {
    // The PDF printer is always in the list and comes first, so it passes validation even when the
    // system reports no printers.
    std::vector<std::string> names{kPdfPrinterName};
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        names.push_back(name.toStdString());
    return names;
}

// ---- sessions

OSStatus PMCreateSession(PMPrintSession& session) {
    session = nullptr;
    if (gNoPrinter)
        return kPMNoDefaultPrinter;
    session = new PrintSession;
    // Taken once, when the session is made; afterwards only validating settings or accepting the
    // print dialog changes it.
    session->currentPrinter = DefaultPrinterName();
    return noErr;
}

OSStatus PMRelease(PMPrintSession session) {
    if (!session)
        return paramErr;
    // A document still open is given up: nothing is written for it.
    session->pageContext.reset();
    // The painter has to stop while its device still exists; the context, which draws through the
    // painter, has already gone. The buffered PDF is dropped with the session.
    if (session->painter && session->painter->isActive())
        session->painter->end();
    delete session;
    return noErr;
}

OSStatus PMRelease(PMPageFormat format) {
    if (!format)
        return paramErr;
    delete format;
    return noErr;
}

OSStatus PMRelease(PMPrintSettings settings) {
    if (!settings)
        return paramErr;
    delete settings;
    return noErr;
}

OSStatus PMSessionError(PMPrintSession session) { return session ? session->error : paramErr; }

OSStatus PMSessionSetError(PMPrintSession session, OSStatus error) {
    if (!session)
        return paramErr;
    session->error = error;
    return noErr;
}

OSStatus PMSessionGetCurrentPrinter(PMPrintSession session, std::string& printerName) {
    if (!session)
        return paramErr;
    printerName = session->currentPrinter;
    return noErr;
}

OSStatus PMPrinterGetPrinterResolution(const std::string& printerName, PMResolution& resolution) {
    if (IsPdfPrinter(printerName)) {
        // The PDF writer takes any resolution; 1200 is what it renders at.
        resolution = PMResolution{1200, 1200};
        return noErr;
    }
    const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(printerName));
    if (info.isNull())
        return kPMInvalidParameter;
    QPrinter printer(info, QPrinter::HighResolution);
    const QList<int> all = printer.supportedResolutions();
    // The highest resolution the printer lists, used for both directions; a printer that lists
    // none gives its current resolution.
    const int best = all.isEmpty() ? printer.resolution() : *std::max_element(all.begin(), all.end());
    resolution = PMResolution{static_cast<double>(best), static_cast<double>(best)};
    return noErr;
}

// ---- page formats

OSStatus PMCreatePageFormat(PMPageFormat& format) {
    format = new PageFormat;
    return noErr;
}

// Replaces the whole format: paper, orientation and margins come from the current printer's
// default layout, resolution and scale from the initial values of PageFormat.
OSStatus PMSessionDefaultPageFormat(PMPrintSession session, PMPageFormat format) {
    if (!session || !format)
        return paramErr;
    *format = PageFormat{};
    TakeLayout(*format, PrinterDefaultLayout(session->currentPrinter));
    return noErr;
}

OSStatus PMSessionValidatePageFormat(PMPrintSession session, PMPageFormat format, bool* changed) {
    if (!session || !format)
        return paramErr;
    // Kept so that `changed` covers both the replaced layout and the raised margins.
    const PageFormat before = *format;
    if (!PlausibleFormat(*format))
        TakeLayout(*format, PrinterDefaultLayout(session->currentPrinter));
    // The imageable area lies within what the printer can reach.
    const QMarginsF least = PrinterDefaultLayout(session->currentPrinter).minimumMargins();
    // Margins are only ever raised: with a printer minimum of 12, a margin of 0 becomes 12 and one
    // of 36 stays.
    format->margins.top = std::max(format->margins.top, least.top());
    format->margins.left = std::max(format->margins.left, least.left());
    format->margins.bottom = std::max(format->margins.bottom, least.bottom());
    format->margins.right = std::max(format->margins.right, least.right());
    if (changed)
        *changed = !SameFormat(before, *format);
    return noErr;
}

// Eleven fields of four bytes each, 44 bytes in all. The order must match PMUnflattenPageFormat,
// and a change to it calls for a new tag so that stored blocks are not misread.
OSStatus PMFlattenPageFormat(PMPageFormat format, std::vector<uint8_t>& data) {
    if (!format)
        return paramErr;
    Writer w(data);
    w.U32(kFormatTag);
    w.Fixed(format->paperWidth);
    w.Fixed(format->paperHeight);
    w.Fixed(format->margins.top);
    w.Fixed(format->margins.left);
    w.Fixed(format->margins.bottom);
    w.Fixed(format->margins.right);
    w.U32(static_cast<uint32_t>(format->orientation));
    w.Fixed(format->resolution.hRes);
    w.Fixed(format->resolution.vRes);
    w.Fixed(format->scale);
    return noErr;
}

// The format is allocated only after every check has passed, so on failure the caller gets null
// and has nothing to release. On success the caller owns it and gives it back with PMRelease.
OSStatus PMUnflattenPageFormat(std::span<const uint8_t> data, PMPageFormat& format) {
    format = nullptr;
    Reader r(data);
    PageFormat f;
    uint32_t tag = 0, orientation = 0;
    if (!r.U32(tag) || tag != kFormatTag || !r.Fixed(f.paperWidth) || !r.Fixed(f.paperHeight) ||
        !r.Fixed(f.margins.top) || !r.Fixed(f.margins.left) || !r.Fixed(f.margins.bottom) ||
        !r.Fixed(f.margins.right) || !r.U32(orientation) || !r.Fixed(f.resolution.hRes) ||
        !r.Fixed(f.resolution.vRes) || !r.Fixed(f.scale) || !r.AtEnd())
        return kPMInvalidParameter;
    f.orientation = static_cast<int16_t>(orientation);
    // The 32-bit value is tested before trusting the narrowed one: 65537 would shrink to 1 in 16
    // bits and pass for portrait. A value of 0 is refused by PlausibleFormat.
    if (orientation > 2 || !PlausibleFormat(f))
        return kPMInvalidParameter;
    format = new PageFormat(f);
    return noErr;
}

// The origin is the corner where the top and left margins meet, with y growing downwards, so the
// paper itself starts at negative coordinates.
OSStatus PMGetAdjustedPaperRect(PMPageFormat format, PMRect& rect) {
    if (!format)
        return paramErr;
    double width = 0, height = 0;
    OrientedPaper(*format, width, height);
    const double k = UnitsPerPoint(*format);
    const PMRect& m = format->margins;
    // For portrait A4 with margins of 18 points at 300 dpi and 100 percent, k is 300 / 72 =
    // 4.1667, which puts top and left at -75, bottom at about 3432.9 and right at about 2405.3.
    rect = PMRect{-m.top * k, -m.left * k, (height - m.top) * k, (width - m.left) * k};
    return noErr;
}

OSStatus PMGetAdjustedPageRect(PMPageFormat format, PMRect& rect) {
    if (!format)
        return paramErr;
    double width = 0, height = 0;
    OrientedPaper(*format, width, height);
    const double k = UnitsPerPoint(*format);
    const PMRect& m = format->margins;
    // The same origin as the paper rectangle, so it begins at 0, 0. The A4 example with margins of
    // 18 points at 300 dpi gives about 2330.3 wide and 3357.9 high.
    rect = PMRect{0, 0, (height - m.top - m.bottom) * k, (width - m.left - m.right) * k};
    return noErr;
}

OSStatus PMGetResolution(PMPageFormat format, PMResolution& resolution) {
    if (!format)
        return paramErr;
    resolution = format->resolution;
    return noErr;
}

OSStatus PMSetResolution(PMPageFormat format, const PMResolution& resolution) {
    // The ranges are written as negated conditions so that not-a-number, for which every
    // comparison is false, is refused too.
    if (!format || !(resolution.hRes >= 1 && resolution.hRes <= 10000) ||
        !(resolution.vRes >= 1 && resolution.vRes <= 10000))
        return paramErr;
    format->resolution = resolution;
    return noErr;
}

OSStatus PMGetScale(PMPageFormat format, double& scale) {
    if (!format)
        return paramErr;
    scale = format->scale;
    return noErr;
}

OSStatus PMSetScale(PMPageFormat format, double scale) {
    if (!format || !(scale >= 1 && scale <= 10000))
        return paramErr;
    format->scale = scale;
    return noErr;
}

OSStatus PMGetOrientation(PMPageFormat format, int16_t& orientation) {
    if (!format)
        return paramErr;
    orientation = format->orientation;
    return noErr;
}

OSStatus PMSetOrientation(PMPageFormat format, int16_t orientation) {
    if (!format || (orientation != 1 && orientation != 2))
        return paramErr;
    format->orientation = orientation;
    return noErr;
}

OSStatus PMSetPaper(PMPageFormat format, double width, double height, const PMRect& margins) {
    if (!format)
        return paramErr;
    // The change is tried on a copy, so refused values leave the caller's format as it was. Width
    // and height are those of the portrait paper.
    PageFormat f = *format;
    f.paperWidth = width;
    f.paperHeight = height;
    f.margins = margins;
    if (!PlausibleFormat(f))
        return paramErr;
    *format = f;
    return noErr;
}

// ---- print settings

OSStatus PMCreatePrintSettings(PMPrintSettings& settings) {
    settings = new PrintSettings;
    return noErr;
}

// Resets everything but the output file, the job name included, so a job name has to be set after
// this call.
OSStatus PMSessionDefaultPrintSettings(PMPrintSession session, PMPrintSettings settings) {
    if (!session || !settings)
        return paramErr;
    const std::string output = settings->outputFile;
    *settings = PrintSettings{};
    settings->printer = session->currentPrinter;
    // Where a PDF goes is the caller's choice, not a default's.
    settings->outputFile = output;
    return noErr;
}

OSStatus PMSessionValidatePrintSettings(PMPrintSession session, PMPrintSettings settings, bool* changed) {
    if (!session || !settings)
        return paramErr;
    const PrintSettings before = *settings;
    const std::vector<std::string> printers = PMAvailablePrinters();
    // An empty name is not in the list either, so here it becomes the session's current printer
    // instead of staying PDF.
    if (std::find(printers.begin(), printers.end(), settings->printer) == printers.end())
        settings->printer = session->currentPrinter;
    // Validation works in both directions: the session takes over the settings' printer, and later
    // page format calls use that printer's margins. This must follow the repair above, or the
    // session would adopt an unknown name.
    session->currentPrinter = settings->printer;
    // 0 copies become 1 and 5000 become 999.
    settings->copies = std::clamp<uint32_t>(settings->copies, 1, 999);
    if (settings->first < 1)
        settings->first = 1;
    // Only the three fields this function can alter are compared.
    if (changed)
        *changed = before.printer != settings->printer || before.copies != settings->copies ||
                   before.first != settings->first;
    return noErr;
}

// The output file is not part of the block: a stored document never
// chooses where printing writes.
OSStatus PMFlattenPrintSettings(PMPrintSettings settings, std::vector<uint8_t>& data) {
    if (!settings)
        return paramErr;
    // The block takes 28 bytes plus the printer name. The job name is left out as well.
    Writer w(data);
    w.U32(kSettingsTag);
    w.Text(settings->printer);
    w.U32(settings->copies);
    w.U32(settings->first);
    w.U32(settings->last);
    w.U32(settings->rangeMin);
    w.U32(settings->rangeMax);
    return noErr;
}

OSStatus PMUnflattenPrintSettings(std::span<const uint8_t> data, PMPrintSettings& settings) {
    settings = nullptr;
    Reader r(data);
    PrintSettings s;
    uint32_t tag = 0;
    // The name is limited to the same 255 bytes as in PMSetPrinterName, so a name accepted there
    // can be read back.
    if (!r.U32(tag) || tag != kSettingsTag || !r.Text(s.printer, kMaxPrinterName) || !r.U32(s.copies) ||
        !r.U32(s.first) || !r.U32(s.last) || !r.U32(s.rangeMin) || !r.U32(s.rangeMax) || !r.AtEnd())
        return kPMInvalidParameter;
    // The same limits as the setters keep. The last page is taken as it is, as in PMSetLastPage.
    if (s.copies < 1 || s.copies > 999 || s.first < 1 || s.rangeMin < 1 || s.rangeMax < s.rangeMin)
        return kPMInvalidParameter;
    settings = new PrintSettings(s);
    return noErr;
}

OSStatus PMGetFirstPage(PMPrintSettings settings, uint32_t& first) {
    if (!settings)
        return paramErr;
    first = settings->first;
    return noErr;
}

OSStatus PMGetLastPage(PMPrintSettings settings, uint32_t& last) {
    if (!settings)
        return paramErr;
    last = settings->last;
    return noErr;
}

OSStatus PMSetFirstPage(PMPrintSettings settings, uint32_t first, bool) {
    if (!settings || first < 1)
        return paramErr;
    settings->first = first;
    return noErr;
}

OSStatus PMSetLastPage(PMPrintSettings settings, uint32_t last, bool) {
    // Not compared with the first page, so the two can be set in either order.
    if (!settings)
        return paramErr;
    settings->last = last;
    return noErr;
}

OSStatus PMGetPageRange(PMPrintSettings settings, uint32_t& minimum, uint32_t& maximum) {
    if (!settings)
        return paramErr;
    minimum = settings->rangeMin;
    maximum = settings->rangeMax;
    return noErr;
}

OSStatus PMSetPageRange(PMPrintSettings settings, uint32_t minimum, uint32_t maximum) {
    if (!settings || minimum < 1 || maximum < minimum)
        return paramErr;
    settings->rangeMin = minimum;
    settings->rangeMax = maximum;
    return noErr;
}

OSStatus PMGetCopies(PMPrintSettings settings, uint32_t& copies) {
    if (!settings)
        return paramErr;
    copies = settings->copies;
    return noErr;
}

OSStatus PMSetCopies(PMPrintSettings settings, uint32_t copies, bool) {
    if (!settings || copies < 1 || copies > 999)
        return paramErr;
    settings->copies = copies;
    return noErr;
}

OSStatus PMSetJobName(PMPrintSettings settings, std::u16string_view name) {
    if (!settings)
        return paramErr;
    settings->jobName = name;
    return noErr;
}

OSStatus PMGetPrinterName(PMPrintSettings settings, std::string& name) {
    if (!settings)
        return paramErr;
    name = settings->printer;
    return noErr;
}

OSStatus PMSetPrinterName(PMPrintSettings settings, std::string_view name) {
    // Only the length is checked; whether such a printer exists is settled by
    // PMSessionValidatePrintSettings.
    if (!settings || name.size() > kMaxPrinterName)
        return paramErr;
    settings->printer = name;
    return noErr;
}

OSStatus PMGetOutputFile(PMPrintSettings settings, std::string& path) {
    if (!settings)
        return paramErr;
    path = settings->outputFile;
    return noErr;
}

OSStatus PMSetOutputFile(PMPrintSettings settings, std::string_view path) {
    if (!settings)
        return paramErr;
    settings->outputFile = path;
    return noErr;
}

// ---- dialogs

OSStatus PMSessionPrintDialog(PMPrintSession session, PMPrintSettings settings, PMPageFormat format, bool& accepted) {
    accepted = false;
    // Qt's widget dialogs need a QApplication; with no application object, or one of a lesser
    // kind, the cast gives null and the call fails instead of opening a dialog.
    if (!session || !settings || !format || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return paramErr;
    std::unique_ptr<QPrinter> printer = PrinterFor(settings, format);
    // The file proposed for a PDF: the job's name as a valid file name, in
    // the program's documents folder (Qt would take the title as it stands,
    // colon and all, in the working folder).
    if (printer->outputFormat() == QPrinter::PdfFormat && printer->outputFileName().isEmpty()) {
        std::string name = FileNameFromTitle(QString::fromStdU16String(settings->jobName).toStdString());
        if (name.empty())
            name = "Zentavo";
        const std::string& folder = FileDialogStartFolder();
        // Without a start folder the name stands alone: "Letter" gives "Letter.pdf", and with the
        // folder "/docs" it gives "/docs/Letter.pdf".
        printer->setOutputFileName(QString::fromStdString((folder.empty() ? name : folder + "/" + name) + ".pdf"));
    }
    QPrintDialog dialog(printer.get());
    dialog.setWindowTitle(QString::fromStdU16String(settings->jobName));
    // Capped at 9999 because the limits are unsigned 32-bit numbers and a very large one would not
    // fit the dialog's int.
    dialog.setMinMax(static_cast<int>(std::min<uint32_t>(settings->rangeMin, 9999)),
                     static_cast<int>(std::min<uint32_t>(settings->rangeMax, 9999)));
    // Pages 3 to 5 are preset as a range; with all pages, or a first page after the last, the
    // dialog keeps its own choice.
    if (settings->last != kPMPrintAllPages && settings->first <= settings->last) {
        dialog.setPrintRange(QAbstractPrintDialog::PageRange);
        dialog.setFromTo(static_cast<int>(settings->first), static_cast<int>(settings->last));
    }
    // Cancelling is no error: the caller sees noErr with `accepted` false, and settings, format
    // and session are untouched because the dialog worked on a separate printer object.
    if (dialog.exec() != QDialog::Accepted)
        return noErr;
    accepted = true;
    settings->printer = printer->outputFormat() == QPrinter::PdfFormat ? std::string(kPdfPrinterName)
                                                                        : printer->printerName().toStdString();
    if (printer->outputFormat() == QPrinter::PdfFormat)
        settings->outputFile = printer->outputFileName().toStdString();
    settings->copies = static_cast<uint32_t>(std::max(1, printer->copyCount()));
    // A first page of 0 means that Qt holds no range, so it is treated like printing all pages.
    if (dialog.printRange() == QAbstractPrintDialog::PageRange && printer->fromPage() > 0) {
        settings->first = static_cast<uint32_t>(printer->fromPage());
        settings->last = static_cast<uint32_t>(printer->toPage());
    } else {
        settings->first = 1;
        settings->last = kPMPrintAllPages;
    }
    TakeLayout(*format, printer->pageLayout());
    // Later default and validate calls for this session then go by the printer the user picked.
    session->currentPrinter = settings->printer;
    return noErr;
}

OSStatus PMSessionPageSetupDialog(PMPrintSession session, PMPageFormat format, bool& accepted) {
    accepted = false;
    if (!session || !format || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return paramErr;
    // Temporary settings that only carry the session's printer into PrinterFor; of what the user
    // changes, just the layout is kept.
    PrintSettings current;
    current.printer = session->currentPrinter;
    std::unique_ptr<QPrinter> printer = PrinterFor(&current, format);
    QPageSetupDialog dialog(printer.get());
    if (dialog.exec() != QDialog::Accepted)
        return noErr;
    accepted = true;
    TakeLayout(*format, printer->pageLayout());
    return noErr;
}

// ---- document and pages

OSStatus PMSessionBeginCGDocument(PMPrintSession session, PMPrintSettings settings, PMPageFormat format) {
    if (!session || !settings || !format)
        return paramErr;
    if (session->painter)
        return kPMGeneralError;
    session->pages = 0;
    session->pageOpen = false;
    // The paper is set up with zero margins, since PMSessionBeginPage places its origin at the
    // corner of the paper and not at the margins.
    const QPageLayout paper(LayoutOf(*format).pageSize(),
                            format->orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
    if (IsPdfPrinter(settings->printer)) {
        // Refused before the writer is made, so a PDF without a destination leaves no half-open
        // document.
        if (settings->outputFile.empty())
            return kPMInvalidParameter;
        session->outputFile = settings->outputFile;
        session->pdfBytes.clear();
        session->pdfBuffer = std::make_unique<QBuffer>(&session->pdfBytes);
        session->pdfBuffer->open(QIODevice::WriteOnly);
        session->pdfWriter = std::make_unique<QPdfWriter>(session->pdfBuffer.get());
        // At 72 dots per inch a device dot is one point, so the first scaling in
        // PMSessionBeginPage is 1 for a PDF.
        session->pdfWriter->setResolution(72);
        session->pdfWriter->setPageLayout(paper);
        session->pdfWriter->setTitle(QString::fromStdU16String(settings->jobName));
    } else {
        session->outputFile.clear();
        session->printer = PrinterFor(settings, format);
        // Puts the device's origin at the corner of the paper instead of the printable area, as
        // the page transform expects.
        session->printer->setFullPage(true);
        session->printer->setPageLayout(paper);
    }
    // Starting a document does not clear the session's error, so one set earlier comes back here.
    return session->error;
}

// The format given here decides only the coordinates of the page; the paper itself was fixed when
// the document began.
OSStatus PMSessionBeginPage(PMPrintSession session, PMPageFormat format) {
    if (!session || !format)
        return paramErr;
    if (!session->pdfWriter && !session->printer)
        return kPMGeneralError;
    // A page left open is ended first, so its context is gone before the painter moves on.
    if (session->pageOpen)
        PMSessionEndPage(session);
    QPagedPaintDevice* device = session->pdfWriter ? static_cast<QPagedPaintDevice*>(session->pdfWriter.get())
                                                   : static_cast<QPagedPaintDevice*>(session->printer.get());
    // Starting the painter already opens the first page, so newPage is called only from the second
    // page on; calling it for the first would leave a blank sheet in front.
    if (!session->painter) {
        session->painter = std::make_unique<QPainter>();
        if (!session->painter->begin(device)) {
            session->painter.reset();
            session->error = kPMGeneralError;
            return kPMGeneralError;
        }
    } else if (!device->newPage()) {
        session->error = kPMGeneralError;
        return kPMGeneralError;
    }
    QPainter& p = *session->painter;
    // The painter is kept from page to page, so without this the transforms would pile up.
    p.resetTransform();
    p.setRenderHint(QPainter::Antialiasing);
    // Device dots to points, then the paper's lower-left corner with y up
    // in the units of the adjusted rectangles.
    const double dotsPerPoint = device->logicalDpiY() / 72.0;
    p.scale(dotsPerPoint, dotsPerPoint);
    double width = 0, height = 0;
    OrientedPaper(*format, width, height);
    const double k = UnitsPerPoint(*format);
    p.translate(0, height);
    // The negative factor turns y upwards. On portrait A4 at 300 dpi and 100 percent, y = 300 in
    // the context is 72 points above the lower edge, which is 769.89 points below the upper one.
    p.scale(1 / k, -1 / k);
    session->pageContext = std::make_unique<cg::Context>(static_cast<void*>(&p), cg::TextUnits::Page);
    session->pageOpen = true;
    ++session->pages;
    return noErr;
}

OSStatus PMSessionEndPage(PMPrintSession session) {
    if (!session)
        return paramErr;
    if (!session->pageOpen)
        return kPMGeneralError;
    // Deletes the context, so pointers handed out by PMSessionGetCGGraphicsContext must not be
    // used after the page ends.
    session->pageContext.reset();
    session->pageOpen = false;
    return noErr;
}

// The session owns the context and the caller must not delete it. Outside a page the result is
// null with kPMGeneralError.
OSStatus PMSessionGetCGGraphicsContext(PMPrintSession session, cg::Context*& context) {
    context = session ? session->pageContext.get() : nullptr;
    return context ? noErr : kPMGeneralError;
}

OSStatus PMSessionEndDocument(PMPrintSession session) {
    if (!session)
        return paramErr;
    if (!session->pdfWriter && !session->printer)
        return kPMGeneralError;
    if (session->pageOpen)
        PMSessionEndPage(session);
    if (!session->painter) {
        // A document without pages still is one: an empty page.
        session->painter = std::make_unique<QPainter>();
        QPagedPaintDevice* device = session->pdfWriter ? static_cast<QPagedPaintDevice*>(session->pdfWriter.get())
                                                       : static_cast<QPagedPaintDevice*>(session->printer.get());
        session->painter->begin(device);
    }
    // Ending the painter completes the PDF data, so it has to come before the buffer is closed and
    // its bytes are used.
    const bool ended = session->painter->end();
    session->painter.reset();
    OSStatus status = ended ? noErr : kPMGeneralError;
    if (session->pdfWriter) {
        // The writer goes before the buffer it writes to. pdfBytes belongs to the session and
        // still holds the finished document afterwards.
        session->pdfWriter.reset();
        session->pdfBuffer->close();
        session->pdfBuffer.reset();
        // A cancelled job leaves no file behind.
        if (status == noErr && session->error != kPMCancel) {
            const int written =
                files::ReplaceFile(session->outputFile, reinterpret_cast<const unsigned char*>(session->pdfBytes.constData()),
                                   static_cast<size_t>(session->pdfBytes.size()));
            // A full disk is reported as -34 and other write failures as -36.
            if (written != 0)
                status = written == ENOSPC ? -34 : -36;
        }
        session->pdfBytes.clear();
    }
    session->printer.reset();
    // The first error is kept: a cancellation or an earlier failure is not overwritten. A
    // cancelled job whose painter ended well returns noErr here, and the cancellation is seen
    // through PMSessionError.
    if (status != noErr && session->error == noErr)
        session->error = status;
    return status;
}

} // namespace ui
