/*
 * Small helpers between the framework and the system layers: start-up, handles, files, colours,
 * fonts, text, numbers, Apple events and windows. InitToolbox runs first; through ToolboxStartup
 * it records the system version and the application's resource file. Measuring and drawing share
 * one port state: both store the caller's style with ApplyTextStyle and take the font back from
 * CurrentPortFont. Byte strings are decoded as Mac Roman before they are measured or drawn. Number
 * text goes through ParseDecimal into a Decimal, which DecimalToReal turns into a value.
 */
#include "UToolboxUtilities.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "UFailure.h"
#include "UObject.h"
#include "USystemGlue.h"
#include "cf/SystemVersion.h"
#include "cf/TextEncoding.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"
#include "ui/AppleEvents.h"
#include "ui/Events.h"
#include "ui/Keyboard.h"

// Zero until ToolboxStartup has run; each call of GetSystemVersion stores the version here again.
uint16_t gSystemVersion = 0;

namespace {

int16_t gAppResFile = 0;
CurrentDrag gCurrentDrag;
// The style last handed to ApplyTextStyle. Measuring or drawing a text replaces it and does not
// put the old one back.
PortTextState gPort;
std::u16string* gScratchString = nullptr;

// The position in the table is the colour's index. Entries 0 to 15 run from white to black in
// steps of 0x1111, and entry 15, black, is what GetStandardRGBColor gives for an index out of
// range, so the order must stay.
constexpr std::array<RGBColor, kStandardColorCount> kStandardRGB{{
    {0xFFFF, 0xFFFF, 0xFFFF}, {0xEEEE, 0xEEEE, 0xEEEE}, {0xDDDD, 0xDDDD, 0xDDDD}, {0xCCCC, 0xCCCC, 0xCCCC},
    {0xBBBB, 0xBBBB, 0xBBBB}, {0xAAAA, 0xAAAA, 0xAAAA}, {0x9999, 0x9999, 0x9999}, {0x8888, 0x8888, 0x8888},
    {0x7777, 0x7777, 0x7777}, {0x6666, 0x6666, 0x6666}, {0x5555, 0x5555, 0x5555}, {0x4444, 0x4444, 0x4444},
    {0x3333, 0x3333, 0x3333}, {0x2222, 0x2222, 0x2222}, {0x1111, 0x1111, 0x1111}, {0x0000, 0x0000, 0x0000},
    {0xCCCC, 0xCCCC, 0xFFFF}, {0x9999, 0x9999, 0xFFFF}, {0x6666, 0x6666, 0xFFFF}, {0x3333, 0x3333, 0x6666},
    {0xD0D0, 0xD0D0, 0xD0D0}, {0x4000, 0x4000, 0x4000}, {0xF6F6, 0xF6F6, 0xF6F6}, {0xFFFF, 0xFFFF, 0xFFFF},
    {0xCECE, 0xCECE, 0xCECE}, {0xD6D6, 0xD6D6, 0xD6D6}, {0xDDDD, 0xDDDD, 0xDDDD}, {0xE5E5, 0xE5E5, 0xE5E5},
    {0x4444, 0x4444, 0x4444}, {0x4444, 0x4444, 0x4444}, {0xE9E9, 0xE9E9, 0xE9E9}, {0xD2D2, 0x6464, 0x6464},
    {0xDCDC, 0x8282, 0x8282},
}};

// The table is converted once, on the first call, and then lives as long as the program.
// GetStandardCGColor hands out pointers into it, so it must not become a temporary or be rebuilt.
const std::array<cg::Color, kStandardColorCount>& StandardCGColors() {
    static const auto colors = [] {
        std::array<cg::Color, kStandardColorCount> made{};
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = CreateCGColorFromRGB(kStandardRGB[i], 1.0f);
        return made;
    }();
    return colors;
}

// Bytes that cannot be decoded give an empty string, so the callers need no error path.
std::u16string FromMacRomanUToolboxUtilities(std::string_view text) {
    return cf::DecodeText(text, cf::Encoding::MacRoman).value_or(u"");
}

// A horizontal flush of 3, which JustToThemeFlush returns for justification 0, is passed on to the
// text box as 0; the other values go through as they are.
cg::TextBox BoxOf(int16_t horizontalFlush, int16_t verticalFlush, int16_t truncation) {
    return cg::TextBox{horizontalFlush == 3 ? int16_t{0} : horizontalFlush, verticalFlush, truncation};
}

// The inactive push-button text colour of the theme.
constexpr cg::Color kDimmedTextColor{0.55f, 0.55f, 0.55f, 1.0f};

} // namespace

// ---- start-up

void InitToolbox() {
    // The event core is started before ToolboxStartup, because that flushes the event queue.
    ui::InitEventCore();
    ToolboxStartup();
    if (!gScratchString) {
        // The non-throwing form of new makes a lack of memory show as null, so the program leaves
        // through ExitProgram and not by an exception. A second call of InitToolbox keeps the
        // string it finds.
        gScratchString = new (std::nothrow) std::u16string();
        if (!gScratchString)
            ExitProgram();
    }
}

std::u16string* GetScratchString() { return gScratchString; }

void ToolboxStartup() {
    // Input that came before the program could take it is dropped; Apple
    // events (open documents) stay.
    ui::FlushEvents(kStartupFlushMask);
    uint16_t version = 0;
    // Called for its side effect of setting gSystemVersion; the local copy is not used further.
    GetSystemVersion(version);
    (void)StandardCGColors();
    // Whatever resource file is current at this moment is taken as the application's own, so this
    // has to run before another resource file is opened or made current.
    gAppResFile = res::CurResFile();
    res::UseResFile(gAppResFile);
    gCurrentDrag = CurrentDrag{};
}

void SettleEventQueue() {
    // Asking is all: the answers are not used.
    for (int i = 0; i < 3; ++i)
        (void)ui::CountPendingEvents();
}

// The version is binary coded decimal, one hex digit per decimal digit at the end: 10.3.9 is
// 0x1039 and is refused, 10.4.0 is 0x1040 and is the first to pass.
bool IsSystemSupported(uint16_t version) { return version > 0x103F; }

uint16_t GetSystemVersion(uint16_t& version) {
    version = cf::SystemVersionBCD();
    gSystemVersion = version;
    return version;
}

bool IsMainThread() { return ui::IsMainThread(); }

// Only start-up that cannot go on leaves this way: the status says so.
void ExitProgram() { std::_Exit(EXIT_FAILURE); }

int16_t GetAppResFile() { return gAppResFile; }

// ---- memory

mm::Handle AllocHandle(int32_t size) { return mm::NewHandle(size); }

// SetHandleSize reports through the memory error, which FailMemError then turns into a failure. No
// other memory call may come between the two, or it could replace the error.
void SetHandleSizeOrFail(mm::Handle handle, int32_t size) {
    mm::SetHandleSize(handle, size);
    FailMemError();
}

// Fills short runs byte by byte and longer ones in words of four. With 10 bytes at an even
// address, wordsEnd lies at offset 8: two words are written, then two single bytes. A length of
// zero or less writes nothing.
void FillBytes(void* destination, int32_t length, uint8_t value) {
    auto* p = static_cast<uint8_t*>(destination);
    if (length <= 3) {
        for (int32_t i = 0; i < length; ++i)
            p[i] = value;
        return;
    }
    uint8_t* const end = p + length;
    // An odd start address takes one single byte first. The word loop then stops before it would
    // pass wordsEnd, and the tail loop writes what is left: 10 bytes from an odd address become
    // one byte, one word and five bytes.
    if (reinterpret_cast<uintptr_t>(p) & 1)
        *p++ = value;
    // The multiplication repeats the byte in all four places: 0xAB becomes 0xABABABAB.
    const uint32_t word = value * 0x01010101u;
    uint8_t* const wordsEnd = static_cast<uint8_t*>(destination) + (length & ~int32_t{3});
    for (; p + 4 <= wordsEnd; p += 4)
        std::memcpy(p, &word, 4);
    while (p < end)
        *p++ = value;
}

// ---- files

int16_t OpenFileForks(const files::FSSpec& file, bool keepDataOpen, bool openResourceFork, int8_t dataPermission,
                      int8_t resourcePermission, int16_t& dataRef, int16_t& resourceRef) {
    // Both references are marked closed before anything can fail, so the caller can hand them to
    // CloseFileForks after an error too. That matters when the data fork is kept open and the
    // resource fork then fails: dataRef still needs closing.
    dataRef = kClosedFork;
    resourceRef = kClosedFork;
    int16_t ref = 0;
    // The data fork is opened even when the caller does not want it kept. This proves that the
    // file can be opened with the permission asked for; it is then closed at once.
    int16_t error = files::FSpOpenDF(file, dataPermission, ref);
    if (error == 0) {
        if (keepDataOpen)
            dataRef = ref;
        else
            error = files::FSClose(ref);
    }
    if (error == 0 && openResourceFork) {
        int16_t resError = 0;
        const int16_t refNum = files::FSpOpenResFile(file, resourcePermission, resError);
        // Error -39 is end of file, which here means that there is no resource fork to read; it is
        // given its own code so that callers can tell it from a real failure.
        error = resError == -39 ? files::kNoResourceForkErr : resError;
        resourceRef = error == 0 ? refNum : kClosedFork;
    }
    return error;
}

int16_t CloseFileForks(int16_t dataRef, int16_t resourceRef) {
    // A failure on the data fork does not keep the resource fork from being closed. The first
    // error is the one returned.
    int16_t error = 0;
    if (dataRef != kClosedFork)
        error = files::FSClose(dataRef);
    if (resourceRef != kClosedFork) {
        res::CloseResFile(resourceRef);
        if (error == 0)
            error = res::ResError();
    }
    return error;
}

uint32_t GetFileType(const files::FSSpec& file) {
    files::FInfo info;
    files::FSpGetFInfo(file, info);
    // A file without a stored type, that is type 0, gets the type that belongs to its name's
    // extension.
    return info.type != 0 ? info.type : files::TypeOfExtension(files::FSSpecName(file));
}

int16_t SplitFileName(const files::FSSpec& file, std::string& baseName, std::string& extension) {
    // The whole name is put in baseName before any check, so it stands there undivided on each
    // early return. GetFileBaseName relies on this, as it ignores the result code.
    baseName = files::FSSpecName(file);
    extension.clear();
    if (files::FolderPath(file.parID).empty())
        return -120;
    const size_t dot = baseName.rfind('.');
    // A name with its only dot in front, such as ".profile", is a name without an extension and is
    // not split.
    if (dot == std::string::npos || dot == 0)
        return 0;
    const std::string candidate = baseName.substr(dot + 1);
    // An unknown ending stays part of the name, so a dot inside an ordinary title does not cut it
    // short.
    if (!files::IsKnownExtension(candidate))
        return 0;
    extension = candidate;
    baseName.resize(dot);
    return 0;
}

void GetFileBaseName(const files::FSSpec& file, std::string& name) {
    std::string extension;
    SplitFileName(file, name, extension);
}

uint32_t GetFileModDate(const files::FSSpec& file) {
    uint32_t seconds = 0;
    files::FSpGetModDate(file, seconds);
    return seconds;
}

namespace {

void FillFileBlock(const files::FSSpec& file, HFileParam& block) {
    block.name = files::FSSpecName(file);
    block.vRefNum = file.vRefNum;
    block.dirID = file.parID;
    block.version = 0;
    block.dirIndex = 0;
}

} // namespace

// The name, volume and folder in the block are overwritten from the file specification; the caller
// does not have to fill them in.
int16_t GetHFileInfo(const files::FSSpec& file, HFileParam& block) {
    FillFileBlock(file, block);
    return files::FSpGetCatInfo(file, block.info);
}

// Writes back block.info, which the caller must have filled, usually with GetHFileInfo. If the
// Finder information cannot be set, the modification date is left alone.
int16_t SetHFileInfo(const files::FSSpec& file, HFileParam& block) {
    FillFileBlock(file, block);
    if (const int16_t error = files::FSpSetFInfo(file, block.info.finderInfo); error != 0)
        return error;
    return files::FSpSetModDate(file, block.info.modDate);
}

// Returns the file that was current, so a caller can restore it with a second call.
int16_t SwitchResFile(int16_t refNum) {
    const int16_t previous = res::CurResFile();
    res::UseResFile(refNum);
    return previous;
}

// ---- colours

void SetRGB(RGBColor& color, uint16_t red, uint16_t green, uint16_t blue) { color = RGBColor{red, green, blue}; }

cg::Color CreateCGColor(uint16_t red, uint16_t green, uint16_t blue, float alpha) {
    // 65535 is the full 16-bit intensity, so 0xFFFF becomes exactly 1.0 and 0 stays 0.
    return cg::Color{red / 65535.0f, green / 65535.0f, blue / 65535.0f, alpha};
}

cg::Color CreateCGColorFromRGB(const RGBColor& color, float alpha) {
    return CreateCGColor(color.red, color.green, color.blue, alpha);
}

void GetStandardRGBColor(int16_t index, RGBColor& color) {
    color = index >= 0 && index < kStandardColorCount ? kStandardRGB[static_cast<size_t>(index)] : kStandardRGB[15];
}

const cg::Color* GetStandardCGColor(int16_t index) {
    // Unlike GetStandardRGBColor, an index out of range gives null here and not black, so callers
    // must check. The pointer refers to the shared table and is not to be freed.
    return index >= 0 && index < kStandardColorCount ? &StandardCGColors()[static_cast<size_t>(index)] : nullptr;
}

// ---- fonts and text

int16_t GetFontNumber(std::string_view name, int16_t& size, uint8_t& face) {
    // An empty name or "A" in either case selects a theme font; another name is looked up as a
    // family, and size and face then stay untouched, even a size of -1.
    const std::string upper = UpcaseASCII(name);
    int16_t themeFont = -1;
    // With an empty name the size decides: 12 or 0 gives theme font 0, while 9 gives theme font 1.
    if (upper.empty())
        themeFont = size == 0 || size > 11 ? 0 : 1;
    else if (upper == "A")
        themeFont = 5;
    else
        return cg::FontNumberOfFamily(name);
    const cg::Font theme = cg::ThemeFont(themeFont);
    // Size -1 asks for the theme font's own size and face, which replace the caller's values. With
    // another size both stay as given.
    if (size == -1) {
        size = static_cast<int16_t>(theme.pointSize);
        face = theme.face;
    }
    return cg::FontNumberOfFamily(theme.family);
}

void MakeTextStyle(TextStyle& style, std::string_view fontName, uint8_t face, int16_t size, const RGBColor& color) {
    // Must run before the style is built, since it may rewrite size and face.
    const int16_t number = GetFontNumber(fontName, size, face);
    style = TextStyle{number, face, size, color};
}

void SetTextStyle(TextStyle& style, int16_t fontNumber, uint8_t face, int16_t size, const RGBColor& color) {
    style = TextStyle{fontNumber, face, size, color};
}

cg::Font FontOfStyle(const TextStyle& style) {
    // Size 0 is the font's default size: that of the system font.
    const float size = style.size > 0 ? style.size : cg::ThemeFont(0).pointSize;
    return cg::Font{cg::FamilyOfFontNumber(style.fontNumber), size, style.face};
}

void ApplyTextStyle(const TextStyle& style) { gPort = PortTextState{style.fontNumber, style.face, style.size, style.color}; }

const PortTextState& GetPortTextState() { return gPort; }

cg::Font CurrentPortFont() { return FontOfStyle(TextStyle{gPort.font, gPort.face, gPort.size, gPort.foreColor}); }

void MeasureText(std::string_view text, int32_t width, bool, int16_t horizontalFlush, int16_t truncation,
                 const TextStyle& style, int32_t* outWidth, int32_t* outHeight, int32_t* outBaseline) {
    // Sets the shared port state, which CurrentPortFont reads just below; the style stays there
    // after the call. The unnamed flag has no effect, so dimmed and normal text measure alike.
    ApplyTextStyle(style);
    const cg::TextMetrics metrics = cg::MeasureText(FromMacRomanUToolboxUtilities(text), CurrentPortFont(), static_cast<float>(width),
                                                    BoxOf(horizontalFlush, 0, truncation));
    // A null pointer means that the caller does not want that figure; GetTextWidth and
    // GetTextHeight each ask for one.
    if (outWidth)
        *outWidth = RoundToInt(metrics.width);
    if (outHeight)
        *outHeight = RoundToInt(metrics.height);
    if (outBaseline)
        *outBaseline = RoundToInt(metrics.baseline);
}

int32_t GetTextWidth(std::string_view text, bool dimmed, const TextStyle& style) {
    int32_t width = 0;
    MeasureText(text, 0, dimmed, 0, 0, style, &width, nullptr, nullptr);
    return width;
}

int32_t GetTextHeight(std::string_view text, int32_t width, bool dimmed, const TextStyle& style) {
    int32_t height = 0;
    MeasureText(text, width, dimmed, 0, 0, style, nullptr, &height, nullptr);
    return height;
}

void DrawTextInRect(cg::Context& context, std::string_view text, const VRect& rect, bool dimmed, bool keepColor,
                    int16_t horizontalFlush, int16_t verticalFlush, int16_t truncation, const TextStyle& style) {
    // keepColor wins over dimmed: dimmed text then still shows in the colour of its style.
    context.SetFillColor(dimmed && !keepColor ? kDimmedTextColor : CreateCGColorFromRGB(style.color, 1.0f));
    CGRect box = VRectToCGRect(rect);
    ApplyTextStyle(style);
    const cg::Font font = CurrentPortFont();
    const std::u16string shown = FromMacRomanUToolboxUtilities(text);
    // Screen type is larger than the type the views' resources were laid
    // out for, so a field's inner box can be shorter than one line. Such a
    // line is centred on the box and not cut at its edges: cut at the box,
    // it lost its descenders, and a decimal comma showed as a full stop.
    // A line measured up to two units taller is only the rounding of its
    // ascent and descent (a page's header box is sized to the line) and
    // stays where it is.
    constexpr float kRundung = 2;
    const float lineHeight = cg::MeasureText(shown, font, 0, BoxOf(0, 0, 2)).height;
    if (lineHeight - box.size.height > kRundung &&
        cg::MeasureText(shown, font, box.size.width, BoxOf(horizontalFlush, 0, truncation)).height <= lineHeight) {
        box.origin.y -= (lineHeight - box.size.height) / 2;
        box.size.height = lineHeight;
    }
    // Saving and restoring the state keeps the clip from affecting later drawing. The clip reaches
    // two units past the box on either side, so glyphs that overhang their line are not shaved
    // off.
    context.SaveState();
    CGRect clip = box;
    clip.origin.x -= 2;
    clip.size.width += 4;
    context.ClipToRect(clip);
    context.DrawText(shown, font, box, BoxOf(horizontalFlush, verticalFlush, truncation));
    context.RestoreState();
}

// Turns a TextEdit justification into a theme flush: 1 is centred, -1 is right and 0 follows the
// default. The 3 returned for that default is mapped by BoxOf when the text is measured or drawn.
int16_t JustToThemeFlush(int16_t justification) {
    switch (justification) {
    case 0: return 3;
    case 1: return 1;
    case -1: return 2;
    default: return 0;
    }
}

void DrawCGRect(cg::Context& context, int16_t mode, const CGRect& rect, float lineWidth, const cg::Color& stroke,
                const cg::Color& fill) {
    context.BeginPath();
    context.SetFillColor(fill);
    context.AddRect(rect);
    context.ClosePath();
    // Modes 2, 3 and 4 are the path modes that stroke; plain fills need neither the stroke colour
    // nor the line width.
    if (mode == 2 || mode == 3 || mode == 4) {
        context.SetStrokeColor(stroke);
        context.SetLineWidth(lineWidth);
    }
    context.DrawPath(static_cast<cg::PathMode>(std::clamp<int16_t>(mode, 0, 4)));
}

int16_t DefaultTextDirection(int16_t direction) {
    return direction != ui::kTextDirectionDefault ? direction : ui::SystemTextDirection();
}

int16_t SetKeyScript(int16_t) { return ui::KeyboardScript(); }

// ---- keys

bool IsOptionKeyDown() { return ui::IsKeyInMap(ui::CurrentKeyMap(), ui::kKeyOption); }
bool IsCommandKeyDown() { return ui::IsKeyInMap(ui::CurrentKeyMap(), ui::kKeyCommand); }
bool IsMouseStillDown() { return ui::IsMouseButtonDown(); }

// Changes ASCII letters and nothing else: accented Mac Roman letters, which lie above 0x7F, come
// back unchanged.
uint8_t UpperCaseChar(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }
uint8_t LowerCaseChar(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c; }

void UpcaseASCIIInPlace(std::string& text) {
    for (char& c : text)
        c = static_cast<char>(UpperCaseChar(static_cast<uint8_t>(c)));
}

// ---- codes and bits

uint8_t GetOSTypeChar(uint32_t code, int16_t position) {
    if (position < 1 || position > 4)
        return 0;
    // Position 1 is the highest byte. For 'TEXT', 0x54455854, position 1 shifts by 24 and gives
    // 0x54, "T"; position 2 shifts by 16 and gives 0x45, "E".
    return static_cast<uint8_t>(code >> (8 * (4 - position)));
}

void SetOSTypeChar(uint32_t& code, int16_t position, uint8_t c) {
    if (position < 1 || position > 4)
        return;
    const int shift = 8 * (4 - position);
    // The old byte is cleared first, since combining the new one with it would mix their bits.
    code = (code & ~(0xFFu << shift)) | (static_cast<uint32_t>(c) << shift);
}

void OSTypeToString(uint32_t code, std::string& text) {
    text.clear();
    for (int16_t position = 1; position <= 4; ++position)
        text.push_back(static_cast<char>(GetOSTypeChar(code, position)));
}

void SetFlagBit(uint32_t& set, int16_t bit) {
    // Shifting a 32-bit value by 32 or more, or by a negative count, is undefined in C++, so such
    // bit numbers are ignored. TestFlagBit answers false for them.
    if (bit >= 0 && bit < 32)
        set |= 1u << bit;
}
void ClearFlagBit(uint32_t& set, int16_t bit) {
    if (bit >= 0 && bit < 32)
        set &= ~(1u << bit);
}
bool TestFlagBit(uint32_t set, int16_t bit) { return bit >= 0 && bit < 32 && (set & (1u << bit)) != 0; }

// ---- numbers and strings

int32_t MaxOf(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t MinOf(int32_t a, int32_t b) { return a < b ? a : b; }
// The upper limit is applied last and wins if the limits are crossed: pinning 5 between 10 and 3
// gives 3.
int32_t PinValue(int32_t low, int32_t value, int32_t high) { return std::min(std::max(value, low), high); }
int32_t MultiplyShorts(int16_t a, int16_t b) { return static_cast<int32_t>(a) * b; }
// Holds for a not negative and b positive: 7 by 3 is (7 + 2) / 3 = 3. A divisor of zero gives 0.
int32_t DivideRoundingUp(int32_t a, int32_t b) { return b == 0 ? 0 : (a + b - 1) / b; }
// Rounds a value that is not negative up to the next multiple: 10 with step 4 is 4 * (13 / 4) =
// 12. Step 0 returns the value itself.
int32_t CeilToMultiple(int32_t value, int16_t step) { return step == 0 ? value : step * ((value + step - 1) / step); }

bool RectIsWide(const QDRect& rect) {
    const int32_t height = QDPointV(rect.botRight) - QDPointV(rect.topLeft);
    const int32_t width = QDPointH(rect.botRight) - QDPointH(rect.topLeft);
    // A square counts as not wide.
    return height < width;
}

bool IsNonZeroEven(int32_t value) { return value != 0 && value % 2 == 0; }

void LongToHexString(int32_t value, std::string& text, int16_t digits) {
    static const char kHex[] = "0123456789ABCDEF";
    // At most eight digits, as many as 32 bits can fill. Higher digits are dropped: 0x12345 with
    // four digits gives "2345".
    const int n = std::clamp<int>(digits, 0, 8);
    text.assign(static_cast<size_t>(n), '0');
    // Unsigned, so that the shifts bring in zeros and a negative number shows its two's complement
    // bits: -1 with four digits is "FFFF".
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = n - 1; i >= 0; --i, v >>= 4)
        text[static_cast<size_t>(i)] = kHex[v & 0xF];
}

void LongToDollarHexString(int32_t value, std::string& text, int16_t digits) {
    LongToHexString(value, text, digits);
    // The sign comes on top of the digits asked for, so four digits make five characters.
    text.insert(text.begin(), '$');
}

int CompareStrings(std::string_view a, std::string_view b) { return CompareStr255(a, b); }

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the text at `at` starts with the word (letters in either case);
// `partial` says it ran out of text while it still matched.
bool MatchesWord(std::string_view text, size_t at, std::string_view word, bool& partial) {
    partial = false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (at + i >= text.size()) {
            partial = true;
            return false;
        }
        if (static_cast<char>(UpperCaseChar(static_cast<uint8_t>(text[at + i]))) != word[i])
            return false;
    }
    return true;
}

} // namespace

// Reads a number from the 1-based index and moves the index past it; without a number the index
// stays. validPrefix says that the text ended where more characters could still continue it.
// "-12.50e3" collects digits 1250 with exponent -2, the written exponent makes that 1, and
// dropping the last zero leaves 125 with exponent 2; the index becomes 9.
void ParseDecimal(std::string_view text, int16_t& index, Decimal& decimal, bool& validPrefix) {
    decimal = Decimal{};
    validPrefix = false;
    // Positions must fit the 16-bit index.
    text = text.substr(0, 32766);
    // An index one past the end is allowed: it reads as empty text, which is a valid prefix but no
    // number.
    if (index < 1 || static_cast<size_t>(index) > text.size() + 1)
        return;
    size_t at = static_cast<size_t>(index) - 1;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    int8_t sign = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        sign = text[at++] == '-' ? 1 : 0;
    // Text that ends here could still become a number.
    auto endsHere = [&](size_t position) { return position >= text.size(); };

    bool partial = false;
    if (MatchesWord(text, at, "INF", partial)) {
        decimal = Decimal{sign, 0, "I"};
        // `at` counts from 0 and the index from 1: 3 steps over the word, 1 converts the position.
        index = static_cast<int16_t>(at + 3 + 1);
        validPrefix = endsHere(at + 3);
        return;
    }
    // The text ended inside the word, as in "IN", or before it began, as with a lone sign. There
    // is no number yet, but typing on could make one.
    if (partial) {
        validPrefix = true;
        return;
    }
    // "NAN(12)" is read whole and gives "N12". Without the closing bracket the code is dropped and
    // the index stops just after the word, but the prefix stays valid if the text ended among the
    // digits.
    if (MatchesWord(text, at, "NAN", partial)) {
        size_t end = at + 3;
        std::string code;
        validPrefix = endsHere(end);
        if (end < text.size() && text[end] == '(') {
            size_t p = end + 1;
            while (p < text.size() && IsDigit(text[p]))
                code.push_back(text[p++]);
            if (p < text.size() && text[p] == ')')
                end = p + 1;
            else
                code.clear();
            validPrefix = endsHere(end) || p >= text.size();
        }
        // The code is cut by one digit more than the limit, to leave room for the "N" in front.
        decimal = Decimal{sign, 0, "N" + code.substr(0, kDecimalDigits - 1)};
        index = static_cast<int16_t>(end + 1);
        return;
    }
    if (partial) {
        validPrefix = true;
        return;
    }

    std::string digits;
    int64_t exponent = 0;
    bool anyDigit = false;
    size_t p = at;
    // Collects significant digits and tracks the power of ten. Leading zeros are not stored, but
    // in the fraction they still lower the exponent: "0.05" gives digit 5 with exponent -2. Once
    // kDecimalDigits are held, further fraction digits are dropped without rounding.
    auto takeDigit = [&](char c, bool fraction) {
        anyDigit = true;
        if (digits.empty() && c == '0') {
            if (fraction)
                --exponent;
            return;
        }
        if (digits.size() < kDecimalDigits) {
            digits.push_back(c);
            if (fraction)
                --exponent;
        } else if (!fraction) {
            ++exponent; // a dropped integer digit still counts
        }
    };
    while (p < text.size() && IsDigit(text[p]))
        takeDigit(text[p++], false);
    if (p < text.size() && text[p] == '.') {
        ++p;
        while (p < text.size() && IsDigit(text[p]))
            takeDigit(text[p++], true);
    }
    if (!anyDigit) {
        // A sign or a lone point may still be followed by digits.
        validPrefix = endsHere(p);
        return;
    }
    // The end of the mantissa is kept so that an "e" without digits is not consumed: "12e" reads
    // as 12 with the index on the "e", yet is a valid prefix at the end of the text.
    size_t end = p;
    validPrefix = endsHere(p);
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        size_t q = p + 1;
        bool negative = false;
        if (q < text.size() && (text[q] == '+' || text[q] == '-'))
            negative = text[q++] == '-';
        int64_t value = 0;
        bool anyExponentDigit = false;
        while (q < text.size() && IsDigit(text[q])) {
            // Beyond this every exponent gives infinity or zero alike.
            value = std::min<int64_t>(value * 10 + (text[q++] - '0'), 1000000);
            anyExponentDigit = true;
        }
        if (anyExponentDigit) {
            end = q;
            exponent += negative ? -value : value;
        }
        validPrefix = endsHere(q);
    }
    // Nothing but zeros was read. The sign is kept, so "-0" stays a negative zero.
    if (digits.empty()) {
        decimal = Decimal{sign, 0, "0"};
    } else {
        while (digits.size() > 1 && digits.back() == '0') {
            digits.pop_back();
            ++exponent;
        }
        // Clamped because the exponent field has 16 bits; the written exponent can bring in up to
        // a million.
        decimal = Decimal{sign, static_cast<int16_t>(std::clamp<int64_t>(exponent, -32767, 32767)), digits};
    }
    index = static_cast<int16_t>(end + 1);
}

long double DecimalToReal(const Decimal& decimal) {
    long double value = 0;
    if (decimal.sig.empty() || decimal.sig[0] == 'N')
        value = std::numeric_limits<long double>::quiet_NaN();
    else if (decimal.sig[0] == 'I')
        value = std::numeric_limits<long double>::infinity();
    else
        // The C library rounds the decimal text correctly; no decimal point,
        // so the locale does not matter.
        value = std::strtold((decimal.sig + "e" + std::to_string(decimal.exp)).c_str(), nullptr);
    // The sign is applied last, so it also reaches infinity and zero.
    return decimal.sgn ? -value : value;
}

long double StrToReal(std::string_view text) {
    int16_t index = 1;
    Decimal decimal;
    bool validPrefix = false;
    ParseDecimal(text, index, decimal, validPrefix);
    // Text after the number is ignored: "12abc" gives 12.
    return DecimalToReal(decimal);
}

std::u16string CFStringFromPascal(const unsigned char* text) {
    if (!text)
        return {};
    // The first byte of a Pascal string is its length, at most 255, and the characters follow it.
    return FromMacRomanUToolboxUtilities(std::string_view(reinterpret_cast<const char*>(text + 1), text[0]));
}

std::optional<std::u16string> CFStringFromBytes(const void* bytes, int32_t length) {
    // A null pointer is accepted with length 0 and gives an empty string, not a failure.
    if (length < 0 || (!bytes && length > 0))
        return std::nullopt;
    return FromMacRomanUToolboxUtilities(std::string_view(static_cast<const char*>(bytes), static_cast<size_t>(length)));
}

// With a null buffer nothing is written and used returns the size needed, so a caller can measure
// first and convert afterwards. On false, used covers the whole characters handled before the one
// that failed; a character is not split at the end of the buffer.
bool CFStringToBytes(std::u16string_view text, void* buffer, int32_t bufferSize, int32_t& used, cf::Encoding encoding) {
    used = 0;
    if (buffer && bufferSize < 0)
        return text.empty();
    auto* out = static_cast<char*>(buffer);
    size_t at = 0;
    while (at < text.size()) {
        // One character at a time: a surrogate pair stays together.
        const bool pair = at + 1 < text.size() && text[at] >= 0xD800 && text[at] <= 0xDBFF && text[at + 1] >= 0xDC00 &&
                          text[at + 1] <= 0xDFFF;
        const size_t units = pair ? 2 : 1;
        const std::optional<std::string> bytes = cf::EncodeText(text.substr(at, units), encoding);
        // The sum is formed in 64 bits so that it cannot overflow before it is compared with the
        // buffer's size.
        if (!bytes || (out && static_cast<int64_t>(used) + static_cast<int64_t>(bytes->size()) > bufferSize))
            return false;
        if (out)
            std::memcpy(out + used, bytes->data(), bytes->size());
        used += static_cast<int32_t>(bytes->size());
        at += units;
    }
    return true;
}

bool CFStringToPascal(std::u16string_view text, std::string& pascal, cf::Encoding encoding) {
    pascal.clear();
    std::optional<std::string> bytes = cf::EncodeText(text, encoding);
    // 255 is the most a Pascal length byte can count. The result holds the characters without that
    // byte, and is empty on failure.
    if (!bytes || bytes->size() > 255)
        return false;
    pascal = std::move(*bytes);
    return true;
}

mm::Handle CFStringToHandle(std::u16string_view text, cf::Encoding encoding) {
    const std::optional<std::string> bytes = cf::EncodeText(text, encoding);
    if (!bytes || bytes->size() > static_cast<size_t>(INT32_MAX))
        return nullptr;
    return mm::NewHandleFromBytes(bytes->data(), static_cast<int32_t>(bytes->size()));
}

// Creates the handle if it is null. With separator on and separatorWhenNew off, adding "A" and
// then "B" gives "A", a return and "B": no return stands before the first entry.
void AppendStringToHandle(mm::Handle& handle, std::string_view text, bool separator, bool separatorWhenNew) {
    bool putSeparator = separator;
    if (!handle) {
        handle = mm::NewHandle(0);
        if (!handle)
            Failure(-108, 0);
        putSeparator = separator && separatorWhenNew;
    }
    const int32_t old = mm::GetHandleSize(handle);
    const int32_t added = static_cast<int32_t>(text.size()) + (putSeparator ? 1 : 0);
    mm::SetHandleSize(handle, old + added);
    FailMemError();
    // The handle is dereferenced after the resize because growing it may move its block; a pointer
    // taken earlier could be stale.
    char* out = *handle + old;
    if (putSeparator)
        *out++ = '\r';
    std::memcpy(out, text.data(), text.size());
}

void AppendIndStringToHandle(mm::Handle& handle, int16_t listId, int16_t item, bool separator, bool separatorWhenNew) {
    AppendStringToHandle(handle, res::GetIndString(listId, item), separator, separatorWhenNew);
}

void GetProcessName(std::string& name) {
    name.clear();
    char buffer[256] = {};
    const ssize_t got = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (got > 0) {
        std::string_view path(buffer, static_cast<size_t>(got));
        // readlink does not end the path with a zero, so its returned length is used. Without a
        // slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole path.
        name = std::string(path.substr(path.rfind('/') + 1)).substr(0, 255);
    }
}

// ---- Apple events

int16_t CheckRequiredAEParams(const ae::AppleEvent& event) {
    ae::AEKeyword missed = 0;
    const ae::OSErr error =
        event.GetAttributePtr(ae::keyMissedKeywordAttr, ae::typeWildCard, &missed, sizeof missed, nullptr);
    // The attribute exists while a required parameter has not been read, so not finding it is the
    // good outcome. The check is meaningful once the handler has fetched its parameters, which is
    // why ForEachFileInEvent calls it after taking the direct object.
    if (error == ae::errAEDescNotFound)
        return 0;
    return error == ae::noErr ? ae::errAEEventNotHandled : error;
}

int16_t ForEachFileInEvent(const ae::AppleEvent& event, FileInEventProc proc, void* data) {
    ae::Descriptor list;
    int16_t error = event.GetParamDesc(ae::keyDirectObject, ae::typeAEList, list);
    if (error == 0)
        error = CheckRequiredAEParams(event);
    int32_t count = 0;
    if (error == 0)
        error = ae::AECountItems(list, count);
    int16_t firstError = error;
    // Apple event lists count from 1. proc runs for an item as soon as it is read, so some files
    // may have been handled although an error is returned; the first error is the one reported.
    for (int32_t index = 1; error == 0 && index <= count; ++index) {
        ae::DescType type = 0;
        size_t size = 0;
        // A bad size skips the item; a bad item stops the walk.
        if (const int16_t sizeError = ae::AESizeOfNthItem(list, index, type, size); sizeError != 0) {
            firstError = firstError != 0 ? firstError : sizeError;
            continue;
        }
        files::FSSpec spec{};
        if (const int16_t getError = ae::AEGetNthPtr(list, index, ae::typeFSS, &spec, sizeof spec, nullptr); getError != 0) {
            firstError = firstError != 0 ? firstError : getError;
            break;
        }
        proc(spec, data);
    }
    return firstError;
}

// ---- the current drag

void SetCurrentDrag(TView* view, TCommand* command, int32_t value) { gCurrentDrag = CurrentDrag{view, command, value}; }
const CurrentDrag& GetCurrentDrag() { return gCurrentDrag; }

// ---- windows

ui::WindowRef gScratchWindow = nullptr;

void MakeScratchWindow() {
    // One window is made and then reused. It lies outside the usual screen area, and ForEachWindow
    // leaves it out of its walk.
    if (gScratchWindow)
        return;
    ui::WindowRef window = nullptr;
    FailOSErr(ui::CreateNewWindow(6, ui::kWindowCompositingAttribute, cg::Rect{{-1000, -1000}, {100, 100}}, window));
    // Stored after FailOSErr has passed the result, so a failed creation does not count as a
    // window and a later call tries again.
    gScratchWindow = window;
}

void ForEachWindow(WindowVisitor procedure, void* data) {
    if (!procedure)
        return;
    // Goes from the front window to the back until the visitor returns false.
    for (ui::WindowRef window : ui::WindowListFrontToBack())
        if (window != gScratchWindow && !procedure(window, data))
            return;
}
