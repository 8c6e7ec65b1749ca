/*
 * Draws a chart's content once and uses that drawing for several targets. Draw turns the axes over
 * and lends its context to DrawContent through fContext; MakePDFData does the same with the page
 * of a PDF document, without the turn. The text and rectangle calls paint into fContext, which is
 * set just while a drawing runs. WritePDFFile puts the PDF bytes on disk, for the save command
 * after AskPDFFile and for the drag command, which writes its file first and then offers it. The
 * colour functions at the end compare colours and pick random ones from one generator shared by
 * the whole process.
 */
#include "UCGContextView.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "UApplication.h"
#include "UCommand.h"
#include "UContextMenu.h"
#include "UFailure.h"
#include "UFileUtilities.h"
#include "UPrintHandler.h"
#include "UWindow.h"
#include "cf/TextEncoding.h"
#include "cg/PdfContext.h"
#include "files/FileItems.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"
#include "resources/ResourceManager.h"
#include "ui/FileDialogs.h"

MA_DEFINE_CLASS(TCGContextView, TView)
MA_DEFINE_CLASS(TCoreGraphicsViewDragCommand, TViewDragCommand)

namespace {

constexpr uint32_t kPDFFileType = 0x50444620;    // 'PDF '
constexpr uint32_t kAnyCreator = 0x2A2A2A2A;     // '****'
constexpr uint32_t kBlankCreator = 0x20202020;   // four blanks
constexpr int16_t cPageSetupCommand = 176;
constexpr int16_t cPrintCommand = 178;
constexpr int32_t kFailureWithoutCode = 11;
constexpr size_t kMaxDefaultNameLength = 31;

// Keeps the context stored only while a drawing runs, failures included.
class StoredContext {
public:
    // The destructor sets the slot to null instead of restoring the former value, so drawings of
    // one view must not nest: the inner one would leave the outer one without a context.
    StoredContext(cg::Context*& slot, cg::Context* context) : slot_(slot) { slot_ = context; }
    ~StoredContext() { slot_ = nullptr; }
    StoredContext(const StoredContext&) = delete;
    StoredContext& operator=(const StoredContext&) = delete;

private:
    cg::Context*& slot_;
};

// Encodes each 16-bit unit in one to three bytes. Mac Roman 0x8A is U+00E4, which falls in the
// two-byte case and becomes 0xC3 0xA4.
std::string Utf8OfMacRoman(std::string_view macRoman) {
    std::string text;
    for (const char byte : macRoman) {
        const char16_t unit = cf::MacRomanToUnicode(static_cast<uint8_t>(byte));
        if (unit < 0x80) {
            text += static_cast<char>(unit);
        } else if (unit < 0x800) {
            text += static_cast<char>(0xC0 | (unit >> 6));
            text += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | (unit >> 12));
            text += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return text;
}

// The state must not be zero: xorshift turns zero into zero again and would stay there.
uint32_t& DistinctColourState() {
    static uint32_t state = 0x2545F491u;
    return state;
}

// xorshift32: small, fast and the same on every machine for a seed.
uint32_t NextDistinctRandom() {
    uint32_t& x = DistinctColourState();
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// A range of zero gives the base itself and does not advance the generator. The sum wraps at 16
// bits: base 60000 with offset 9999 gives 4463.
uint16_t DistinctComponent(uint16_t base, uint16_t range) {
    const uint16_t offset = range == 0 ? 0 : static_cast<uint16_t>(NextDistinctRandom() % range);
    return static_cast<uint16_t>(base + offset);
}

} // namespace

std::u16string ChartText(std::string_view macRoman) {
    std::u16string text;
    text.reserve(macRoman.size());
    for (const char byte : macRoman)
        text += cf::MacRomanToUnicode(static_cast<uint8_t>(byte));
    return text;
}

// ------------------------------------------------------------ the view

void TCGContextView::InitCGContextView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                       int16_t hDeterminer, int16_t vDeterminer) {
    fContext = nullptr;
    fDocumentName.clear();
    InitView(document, superview, location, size, hDeterminer, vDeterminer);
    SetBackgroundColor(GetStandardCGColor(0));
}

void TCGContextView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                      int32_t length, int32_t& position) {
    fContext = nullptr;
    fDocumentName.clear();
    TView::InitFromResource(document, superview, record, length, position);
    SetBackgroundColor(GetStandardCGColor(0));
}

void TCGContextView::Free() { TView::Free(); }

// Moves the origin down by the view's height and then mirrors y, so that content y 20 in a view
// 300 high lands at view y 280. The graphics state is restored on failure too, before the
// exception goes on to the caller.
void TCGContextView::Draw(cg::Context* context, const cg::Shape*) {
    if (context == nullptr)
        return;
    context->SaveState();
    context->TranslateCTM(0, static_cast<float>(fSize.v));
    context->ScaleCTM(1, -1);
    try {
        StoredContext stored(fContext, context);
        DrawContent(CGRect{{0, 0}, {static_cast<float>(fSize.h), static_cast<float>(fSize.v)}});
    } catch (...) {
        context->RestoreState();
        throw;
    }
    context->RestoreState();
}

// A double click keeps the inherited behaviour; a press with another click count becomes the drag
// that carries the chart out as a file.
TCommand* TCGContextView::DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) {
    if (event.clickCount == 2)
        return TView::DoMouseCommand(point, event, tolerance);
    auto* drag = static_cast<TCoreGraphicsViewDragCommand*>(
        NewObjectOfClass(&TCoreGraphicsViewDragCommand::ClassRef()));
    FailNil(drag);
    drag->InitCoreGraphicsViewDragCommand(cChartDragCommand, this, event);
    return drag;
}

// Puts the view's own items in before the inherited ones. Page setup and print are added just when
// printing is available and the view has a print handler.
void TCGContextView::SetupContextMenu(TContextMenuItemList* list) {
    if (list != nullptr) {
        auto* save = static_cast<TContextMenuItem*>(NewObjectOfClass(&TContextMenuItem::ClassRef()));
        FailNil(save);
        save->InitContextMenuItem(this, res::GetString(kSavePDFString), cSavePDFCommand);
        save->fEnabled = true;
        list->Insert(save);
        if (gPrintingAvailable && fPrintHandler != nullptr) {
            for (const int16_t command : {cPageSetupCommand, cPrintCommand}) {
                std::string text;
                GetCommandText(command, text);
                auto* item = static_cast<TContextMenuItem*>(NewObjectOfClass(&TContextMenuItem::ClassRef()));
                FailNil(item);
                item->InitContextMenuItem(this, text, command);
                item->fEnabled = true;
                list->Insert(item);
            }
        }
    }
    TView::SetupContextMenu(list);
}

// A dialog that was cancelled writes nothing, and a failed write leaves as an exception. Otherwise
// the answer is the no-changes command, since saving a PDF alters no document data.
TCommand* TCGContextView::DoMenuCommand(int16_t command) {
    if (command != cSavePDFCommand)
        return TView::DoMenuCommand(command);
    std::string path;
    if (AskPDFFile(path))
        WritePDFFile(path);
    return gNoChangesCommand;
}

// Needs no context, so a layout can measure its texts before a drawing has begun.
float TCGContextView::MeasureText(std::string_view text, std::string_view fontName, float size) {
    return cg::TextAdvance(ChartText(text), cg::Font{std::string(fontName), size, 0});
}

// Outside a drawing this does nothing. Note the order of the last two arguments in the text calls:
// y comes before x.
void TCGContextView::DrawText(std::string_view text, std::string_view fontName, const cg::Color& colour, float size,
                              float y, float x) {
    if (fContext == nullptr)
        return;
    fContext->SetFillColor(colour);
    fContext->ShowTextAtPoint(ChartText(text), cg::Font{std::string(fontName), size, 0}, cg::Point{x, y});
}

void TCGContextView::DrawTextAligned(int16_t alignment, std::string_view text, const cg::Color& colour, float size,
                                     std::string_view fontName, float boxWidth, float y, float x) {
    // With a box 100 wide and a text 60 wide, right alignment adds 40 to x and centring adds 20. A
    // box of width zero makes x the right end or the middle of the text.
    if (alignment == -1)
        x += boxWidth - MeasureText(text, fontName, size);
    else if (alignment == 1)
        x += (boxWidth - MeasureText(text, fontName, size)) / 2;
    DrawText(text, fontName, colour, size, y, x);
}

void TCGContextView::DrawTextRotated(int16_t alignment, std::string_view text, const cg::Color& colour, float size,
                                     std::string_view fontName, float angle, float boxWidth, float y, float x) {
    if (fContext == nullptr)
        return;
    // The shift is horizontal and uses the width of the unrotated text, whatever the angle is.
    float start = x;
    if (alignment == -1)
        start += boxWidth - MeasureText(text, fontName, size);
    else if (alignment == 1)
        start += (boxWidth - MeasureText(text, fontName, size)) / 2;
    fContext->SetFillColor(colour);
    fContext->ShowTextAtPoint(ChartText(text), cg::Font{std::string(fontName), size, 0}, cg::Point{start, y}, angle);
}

void TCGContextView::DrawRect(int16_t mode, const CGRect& rect, float lineWidth, const cg::Color& stroke,
                              const cg::Color& fill) {
    if (fContext == nullptr)
        return;
    fContext->BeginPath();
    fContext->SetFillColor(fill);
    fContext->AddRect(rect);
    fContext->ClosePath();
    if (mode >= 2 && mode <= 4) {
        fContext->SetStrokeColor(stroke);
        fContext->SetLineWidth(lineWidth);
    }
    // The cast takes the mode as the enumerator's value, so the numbering of cg::PathMode must
    // stay in step with the modes 0 to 4. Another mode falls back to a plain fill, without stroke
    // colour or width.
    fContext->DrawPath(mode >= 0 && mode <= 4 ? static_cast<cg::PathMode>(mode) : cg::PathMode::Fill);
}

// Empty on purpose of use as a base: a chart overrides it, and without an override the page stays
// blank.
void TCGContextView::DrawContent(const CGRect&) {}

std::string TCGContextView::MakePDFData() {
    const cg::Size page{static_cast<float>(fSize.h), static_cast<float>(fSize.v)};
    cg::PdfDocument document(page);
    cg::Context& context = document.BeginPage();
    {
        // The inner block ends before EndPage, so fContext no longer points to the page when the
        // document closes it. An exception from DrawContent clears it as well.
        StoredContext stored(fContext, &context);
        DrawContent(CGRect{{0, 0}, page});
    }
    document.EndPage();
    std::string bytes = document.Finish();
    // An empty result counts as a failure, so a caller does not go on to write a file without
    // content.
    if (bytes.empty())
        Failure(-108, 0);
    return bytes;
}

std::string TCGContextView::DefaultFileName() {
    std::string name = fDocumentName;
    if (name.empty()) {
        if (auto* window = dynamic_cast<TWindow*>(GetWindow()))
            window->GetTitle(name);
    }
    // Cutting by bytes is cutting by characters here, because the name is Mac Roman with one byte
    // for each.
    if (name.size() > kMaxDefaultNameLength)
        name.resize(kMaxDefaultNameLength);
    return name;
}

// A file the user chose to replace is left where it is: the new page goes
// over it only once it is written whole.
bool TCGContextView::AskPDFFile(std::string& path) {
    TApplication* application = TheApplication();
    FailNil(application);
    ui::PutFileAnswer reply;
    files::FSSpec chosen{};
    int16_t format = 0;
    try {
        application->ChooseSaveFile(cSavePDFCommand, DefaultFileName(), res::GetString(kSavePDFString), kPDFFileType,
                                    kAnyCreator, reply, chosen, format);
    } catch (...) {
        // A failure with code 0 is how a cancelled dialog arrives: the answer is false and the
        // path stays as it was. Failures with a code go on to the caller.
        if (CaughtFailure(std::current_exception()).error == 0)
            return false;
        throw;
    }
    path = files::FSSpecPath(chosen);
    return true;
}

void TCGContextView::WritePDFFile(const std::string& path) {
    // The page is drawn completely before the disk is touched, so a failure while drawing leaves
    // an existing file alone.
    const std::string bytes = MakePDFData();
    const int written = files::ReplaceFile(path, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (written != 0)
        FailOSErr(files::OSErrFromErrno(written));
    files::FSSpec spec{};
    FailOSErr(files::MakeFSSpec(path, spec));
    // The file information is read first and written back with two fields changed, which keeps the
    // other fields as they were.
    files::FInfo info{};
    FailOSErr(files::FSpGetFInfo(spec, info));
    info.type = kPDFFileType;
    info.creator = kBlankCreator;
    FailOSErr(files::FSpSetFInfo(spec, info));
}

// ------------------------------------------------------------ dragging out

std::string ChartDragFolder() {
    // Set up at the first call and kept for the life of the process. That holds for a failed
    // mkdtemp too: the folder stays empty, and WritePromisedFile then answers -120.
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string; afterwards it holds the real folder name. An unset or empty TMPDIR falls back to
        // /tmp.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/zentavo-charts-XXXXXX";
        // mkdtemp makes the folder with mode 0700: only this user sees the files.
        return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }();
    return folder;
}

void TCoreGraphicsViewDragCommand::InitCoreGraphicsViewDragCommand(int16_t command, TCGContextView* view,
                                                                   const EventInfo& event) {
    fChart = view;
    fPromisedPath.clear();
    fPromiseResult = 0;
    InitViewDragCommand(command, view, event, nullptr, view);
}

// Turns exceptions into a result code for AddDragFlavors. On failure the path is empty, and a
// failure that carries code 0 is reported as 11, because 0 means success here.
int32_t TCoreGraphicsViewDragCommand::WritePromisedFile(std::string& path) {
    path.clear();
    try {
        FailNil(fChart);
        const std::string folder = ChartDragFolder();
        if (folder.empty())
            FailOSErr(-120);
        // The default name is Mac Roman, while the name passed on for the new file is UTF-8.
        const std::string name = Utf8OfMacRoman(fChart->DefaultFileName());
        files::FSSpec spec{};
        // A name that is not there yet is what a new file wants.
        FailOSErrExceptFileNotFound(files::MakeFSSpecForNewName(folder, name, spec));
        struct stat existing {};
        // A stat result of 0 means that the name is taken, for instance by an earlier drag of the
        // same chart. The path must be read from the spec after this step to get the unique name.
        if (stat(files::FSSpecPath(spec).c_str(), &existing) == 0)
            FailOSErr(MakeUniqueFileName(spec));
        path = files::FSSpecPath(spec);
        fChart->WritePDFFile(path);
        return 0;
    } catch (...) {
        path.clear();
        const TMAException failure = CaughtFailure(std::current_exception());
        return failure.error != 0 ? failure.error : kFailureWithoutCode;
    }
}

void TCoreGraphicsViewDragCommand::AddDragFlavors() {
    // The file has to exist before its URL is offered. If writing fails, no flavour is added and
    // fPromiseResult keeps the code.
    fPromiseResult = WritePromisedFile(fPromisedPath);
    if (fPromiseResult != 0 || fDrag == nullptr)
        return;
    // Lines of a text/uri-list end with carriage return and line feed, even when there is one
    // entry.
    ui::AddDragItemFlavor(fDrag, "text/uri-list", files::FileURLOfPath(fPromisedPath) + "\r\n");
    std::ifstream file(fPromisedPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ui::AddDragItemFlavor(fDrag, "application/pdf", bytes);
}

// ------------------------------------------------------------ colours

RGBColor GetCGColorRGB(const cg::Color& colour) {
    // Infinite values and NaN become 0 and the rest is held within 0 to 1. A component of 0.5
    // gives 32767.5, which rounds to 32768.
    auto component = [](float value) {
        const float clamped = std::isfinite(value) ? std::clamp(value, 0.f, 1.f) : 0.f;
        return static_cast<uint16_t>(std::lround(clamped * 65535.f));
    };
    return RGBColor{component(colour.red), component(colour.green), component(colour.blue)};
}

// The comparison is strict, so a tolerance of 0 finds even equal colours not close. Alpha plays no
// part.
bool ColorsAreClose(const RGBColor& rgb, const cg::Color& colour, int32_t tolerance) {
    const RGBColor other = GetCGColorRGB(colour);
    return std::abs(int32_t{rgb.red} - other.red) < tolerance && std::abs(int32_t{rgb.green} - other.green) < tolerance &&
           std::abs(int32_t{rgb.blue} - other.blue) < tolerance;
}

cg::Color NewDistinctColor(const std::vector<cg::Color>& colours, uint16_t base, uint16_t range, float alpha,
                           int32_t tolerance) {
    // The draws are bounded because a narrow range or a long list may leave no distinct colour.
    // After the ninth draw the last colour is used even when it is close to one in the list.
    constexpr int kMaxDraws = 9;
    RGBColor drawn;
    for (int draw = 0; draw < kMaxDraws; ++draw) {
        drawn.red = DistinctComponent(base, range);
        drawn.green = DistinctComponent(base, range);
        drawn.blue = DistinctComponent(base, range);
        const bool close = std::any_of(colours.begin(), colours.end(),
                                       [&](const cg::Color& c) { return ColorsAreClose(drawn, c, tolerance); });
        if (!close)
            break;
    }
    return cg::ColorFromRGB16(drawn.red, drawn.green, drawn.blue, alpha);
}

// Seed 0 is replaced by the start value, since the generator cannot leave zero. Equal seeds give
// the same sequence of colours.
void SeedDistinctColors(uint32_t seed) { DistinctColourState() = seed != 0 ? seed : 0x2545F491u; }

void InitUCGContextView() { RegisterClassName(TCGContextView::ClassRef()); }
