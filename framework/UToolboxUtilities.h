// The framework's procedures over the platform: start-up with the main-thread
// and system-version checks, memory, files and their types, the standard
// colours, fonts and text styles, measuring and drawing text, keys, codes,
// bits, numbers and strings, Apple-event parameter checks and the current
// drag. Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "UGeometry.h"
#include "cf/TextEncoding.h"
#include "cg/Context.h"
#include "files/FileSpec.h"
#include "files/FileSpecs.h"
#include "resources/MemoryManager.h"
#include "ui/Views.h"

class TView;
class TCommand;
namespace ae {
class AppleEvent;
}

extern uint16_t gSystemVersion;

// Start-up.
void InitToolbox();
void ToolboxStartup();
void SettleEventQueue();
bool IsSystemSupported(uint16_t version);
uint16_t GetSystemVersion(uint16_t& version);
bool IsMainThread();
[[noreturn]] void ExitProgram();
// The mask of the start-up flush: every event but disk and high-level ones.
inline constexpr uint16_t kStartupFlushMask = 0x7F7F;
// The one mutable system string made at start-up; nil before it.
std::u16string* GetScratchString();
// The resource file that was current when the toolbox started.
int16_t GetAppResFile();

// Memory.
mm::Handle AllocHandle(int32_t size);
void SetHandleSizeOrFail(mm::Handle handle, int32_t size);
void FillBytes(void* destination, int32_t length, uint8_t value);

// Files. The closed-fork marker: a reference holding it is not open.
inline constexpr int16_t kClosedFork = -32766;
int16_t OpenFileForks(const files::FSSpec& file, bool keepDataOpen, bool openResourceFork, int8_t dataPermission,
                      int8_t resourcePermission, int16_t& dataRef, int16_t& resourceRef);
int16_t CloseFileForks(int16_t dataRef, int16_t resourceRef);
uint32_t GetFileType(const files::FSSpec& file);
int16_t SplitFileName(const files::FSSpec& file, std::string& baseName, std::string& extension);
void GetFileBaseName(const files::FSSpec& file, std::string& name);
uint32_t GetFileModDate(const files::FSSpec& file);
int16_t SwitchResFile(int16_t refNum);
// The parameter block of a file's information: the file's name, volume and
// folder (version and index 0) with its Finder and catalog information.
// Writing back stores the Finder information and the modification date;
// the fork lengths are the file's own.
struct HFileParam {
    std::string name;
    int16_t vRefNum = 0;
    int32_t dirID = 0;
    int8_t version = 0;
    int16_t dirIndex = 0;
    files::CatInfo info;
};
int16_t GetHFileInfo(const files::FSSpec& file, HFileParam& block);
int16_t SetHFileInfo(const files::FSSpec& file, HFileParam& block);

// Colours.
struct RGBColor {
    uint16_t red = 0, green = 0, blue = 0;
    friend bool operator==(const RGBColor&, const RGBColor&) = default;
};
inline constexpr int16_t kStandardColorCount = 33;
void SetRGB(RGBColor& color, uint16_t red, uint16_t green, uint16_t blue);
cg::Color CreateCGColor(uint16_t red, uint16_t green, uint16_t blue, float alpha);
cg::Color CreateCGColorFromRGB(const RGBColor& color, float alpha);
void GetStandardRGBColor(int16_t index, RGBColor& color);
// The table's colour; nil outside 0..32. Not to be released.
const cg::Color* GetStandardCGColor(int16_t index);

// Fonts and text styles.
struct TextStyle {
    int16_t fontNumber = 0;
    uint8_t face = 0;
    int16_t size = 0;
    RGBColor color;
};
int16_t GetFontNumber(std::string_view name, int16_t& size, uint8_t& face);
void MakeTextStyle(TextStyle& style, std::string_view fontName, uint8_t face, int16_t size, const RGBColor& color);
void SetTextStyle(TextStyle& style, int16_t fontNumber, uint8_t face, int16_t size, const RGBColor& color);
// The font the style names for drawing: family, point size and face.
cg::Font FontOfStyle(const TextStyle& style);
// The current port's text settings: font, face, size and foreground colour.
// Until windows have ports of their own there is one port, the program's.
struct PortTextState {
    int16_t font = 0;
    uint8_t face = 0;
    int16_t size = 0;
    RGBColor foreColor;
    friend bool operator==(const PortTextState&, const PortTextState&) = default;
};
void ApplyTextStyle(const TextStyle& style);
const PortTextState& GetPortTextState();
// The theme's font for the current port font (theme font id 200).
cg::Font CurrentPortFont();

// Measuring and drawing text (Mac Roman texts). Width 0: no wrapping.
void MeasureText(std::string_view text, int32_t width, bool dimmed, int16_t horizontalFlush, int16_t truncation,
                 const TextStyle& style, int32_t* outWidth, int32_t* outHeight, int32_t* outBaseline);
int32_t GetTextWidth(std::string_view text, bool dimmed, const TextStyle& style);
int32_t GetTextHeight(std::string_view text, int32_t width, bool dimmed, const TextStyle& style);
void DrawTextInRect(cg::Context& context, std::string_view text, const VRect& rect, bool dimmed, bool keepColor,
                    int16_t horizontalFlush, int16_t verticalFlush, int16_t truncation, const TextStyle& style);
int16_t JustToThemeFlush(int16_t justification);
void DrawCGRect(cg::Context& context, int16_t mode, const CGRect& rect, float lineWidth, const cg::Color& stroke,
                const cg::Color& fill);

// Text direction and keyboard script (the codes of ui/Keyboard.h). The
// desktop owns the keyboard layout: SetKeyScript answers the current script
// and cannot switch to another one.
int16_t DefaultTextDirection(int16_t direction);
int16_t SetKeyScript(int16_t script);

// Keys and mouse. Only the modifier keys are in the key map on Linux.
bool IsOptionKeyDown();
bool IsCommandKeyDown();
bool IsMouseStillDown();
uint8_t UpperCaseChar(uint8_t c);
uint8_t LowerCaseChar(uint8_t c);
void UpcaseASCIIInPlace(std::string& text);

// Four-character codes and bits.
uint8_t GetOSTypeChar(uint32_t code, int16_t position);
void SetOSTypeChar(uint32_t& code, int16_t position, uint8_t c);
void OSTypeToString(uint32_t code, std::string& text);
void SetFlagBit(uint32_t& set, int16_t bit);
void ClearFlagBit(uint32_t& set, int16_t bit);
bool TestFlagBit(uint32_t set, int16_t bit);

// Numbers and strings.
int32_t MaxOf(int32_t a, int32_t b);
int32_t MinOf(int32_t a, int32_t b);
// min(max(value, low), high): when low exceeds high, high wins.
int32_t PinValue(int32_t low, int32_t value, int32_t high);
int32_t MultiplyShorts(int16_t a, int16_t b);
int32_t DivideRoundingUp(int32_t a, int32_t b);
int32_t CeilToMultiple(int32_t value, int16_t step);
bool RectIsWide(const QDRect& rect);
bool IsNonZeroEven(int32_t value);
void LongToHexString(int32_t value, std::string& text, int16_t digits);
void LongToDollarHexString(int32_t value, std::string& text, int16_t digits);
int CompareStrings(std::string_view a, std::string_view b);

// A decimal number as the decimal conversion keeps it: sign (1 negative),
// exponent and at most 36 significant digits without leading or trailing
// zeros; "0" for zero, "I" for infinity, "N" for not-a-number.
struct Decimal {
    int8_t sgn = 0;
    int16_t exp = 0;
    std::string sig = "N";
    friend bool operator==(const Decimal&, const Decimal&) = default;
};
inline constexpr size_t kDecimalDigits = 36;
// Reads the longest number at `index` (counted from 1; blanks and tabs are
// skipped first): [sign] digits [. digits] [e [sign] digits], INF or
// NAN[(digits)], letters in either case. `index` ends after the number and
// stays when there is none (the record is then not-a-number).
// `validPrefix`: the text from `index` to its end begins a number that
// could still be completed. An index outside 1..length+1 reads nothing and
// is no valid prefix.
void ParseDecimal(std::string_view text, int16_t& index, Decimal& decimal, bool& validPrefix);
// The value of a decimal record; exponents beyond the range give infinity
// or zero.
long double DecimalToReal(const Decimal& decimal);
// The number at the start of the text; not-a-number when there is none.
long double StrToReal(std::string_view text);
// System strings (UTF-16) from and to bytes. Mac Roman has a character for
// every byte, so the two makers always succeed; nil bytes with a length
// above 0, or a negative length, give nothing.
std::u16string CFStringFromPascal(const unsigned char* text);
std::optional<std::u16string> CFStringFromBytes(const void* bytes, int32_t length);
// Converts characters in order while they fit the buffer and the encoding
// has them; `used` counts the bytes written. True when all were converted.
// A nil buffer only counts the bytes the conversion needs.
bool CFStringToBytes(std::u16string_view text, void* buffer, int32_t bufferSize, int32_t& used, cf::Encoding encoding);
// The whole text in at most 255 bytes; false (and an empty string) when it
// does not convert or does not fit.
bool CFStringToPascal(std::u16string_view text, std::string& pascal, cf::Encoding encoding);
// A new handle of the converted bytes; nil when the text does not convert
// or there is no memory.
mm::Handle CFStringToHandle(std::u16string_view text, cf::Encoding encoding);
// Appends the text to the handle, making it when nil (-108 when that fails;
// a handle that cannot grow raises the Memory Manager error).
void AppendStringToHandle(mm::Handle& handle, std::string_view text, bool separator, bool separatorWhenNew);
void AppendIndStringToHandle(mm::Handle& handle, int16_t listId, int16_t item, bool separator, bool separatorWhenNew);
void GetProcessName(std::string& name);

// Apple events.
int16_t CheckRequiredAEParams(const ae::AppleEvent& event);
using FileInEventProc = void (*)(const files::FSSpec& file, void* data);
int16_t ForEachFileInEvent(const ae::AppleEvent& event, FileInEventProc proc, void* data);

// Windows: the invisible window the framework measures in (made once at
// start-up), and a walk of the window list from the front that skips it and
// stops when the procedure answers false.
extern ui::WindowRef gScratchWindow;
void MakeScratchWindow();
using WindowVisitor = bool (*)(ui::WindowRef window, void* data);
void ForEachWindow(WindowVisitor procedure, void* data);

// The current drag.
struct CurrentDrag {
    TView* view = nullptr;
    TCommand* command = nullptr;
    int32_t value = 0;
};
void SetCurrentDrag(TView* view, TCommand* command, int32_t value);
const CurrentDrag& GetCurrentDrag();
