/*
 * Holds the value objects: each stores one number, code, handle, date or text and can be read or
 * written as the other kinds. By default a conversion passes through the 32-bit pair
 * GetIntegralValue and SetIntegralValue, so a small class needs little more than those two.
 * Classes whose value does not fit 32 bits override the wider or textual accessors as well, and
 * strings turn the direction round by deriving the integer from the text. Owning handles delete
 * their objects through a process-wide access pointer, which has to be set before such a deletion
 * can take effect. A factory at the end creates the stored classes by class code.
 */
#include "CGObjectIntegral.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <system_error>

#include "CException_AC.h"
#include "UHBCIText.h"
#include "cf/NumberFormatter.h"

using vodarur::DMYLong;

namespace {

template <class Int>
Int TruncateTowardZero(double value)
{
    // Out-of-range and NaN values would be undefined; they saturate (NaN: 0).
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    // The comparison must be >=, not >: for int64_t the maximum rounds up to 2^63 as a double,
    // which the type cannot hold, so that value must saturate here before it reaches the cast.
    if (value >= static_cast<double>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    // The cast drops the fraction, so 2.9 gives 2 and -2.9 gives -2.
    return static_cast<Int>(value);
}

// Keeps the low 32 bits and wraps instead of saturating: 4294967297 becomes 1, and 2147483648
// becomes -2147483648.
int32_t LowWord(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// The C numeric conventions, whatever the process locale says.
locale_t CNumericLocaleCGObjectIntegral()
{
    // Created once on the first call and kept for the life of the process; initialization of a
    // local static is thread-safe.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

// Null until SetGOHandleMapAccess installs an access. While it is null, releasing a handle only
// forgets it.
std::atomic<CGOHandleMapAccess*> gHandleMapAccess{nullptr};

} // namespace

// Fixed notation with two decimals and a decimal comma: 1234.5 gives "1234,50". std::to_chars
// ignores the locale, so the point to replace is always '.'; infinities and NaN contain none and
// pass unchanged.
CStr255_AC DoubleToCommaText(double value)
{
    // Large enough for any double: the biggest has 309 digits before the point, and a sign, the
    // point and two decimals bring it to 313.
    char buffer[400];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    const std::size_t length = written.ec == std::errc() ? static_cast<std::size_t>(written.ptr - buffer) : 0;
    std::string text(buffer, length);
    if (const std::size_t point = text.find('.'); point != std::string::npos)
        text[point] = ',';
    return CStr255_AC(std::string_view(text));
}

// Reads a leading number and ignores what follows it: "12,5 EUR" gives 12.5. Text without a
// leading number, including empty text, gives 0.
double DoubleFromCommaText(std::string_view text)
{
    // strtod_l needs a terminated string, which a view does not promise, hence the copy. Without a
    // NUL in the text, find returns npos and the whole view is taken.
    std::string copy(text.substr(0, text.find('\0')));
    if (const std::size_t comma = copy.find(','); comma != std::string::npos)
        copy[comma] = '.';
    return strtod_l(copy.c_str(), nullptr, CNumericLocaleCGObjectIntegral());
}

// --- CGObjectIntegral: every conversion through the 32-bit value ---

bool CGObjectIntegral::GetBool() const
{
    return GetIntegralValue() != 0;
}

// Keeps the low 16 bits, so 70000 reads as 4464 and 40000 as -25536.
int16_t CGObjectIntegral::GetShort() const
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(GetIntegralValue())));
}

int32_t CGObjectIntegral::GetLong() const
{
    return GetIntegralValue();
}

int64_t CGObjectIntegral::GetLongLong() const
{
    return GetIntegralValue();
}

tGOType CGObjectIntegral::GetGOType() const
{
    return GetIntegralValue();
}

tGOHandle CGObjectIntegral::GetPointer() const
{
    // Going through uint32_t stops sign extension: -1 becomes the handle 4294967295, with nothing
    // set above the low 32 bits.
    return static_cast<tGOHandle>(static_cast<uint32_t>(GetIntegralValue()));
}

DMYLong CGObjectIntegral::GetDMYLong() const
{
    return DMYLong(GetIntegralValue());
}

double CGObjectIntegral::GetDouble() const
{
    return GetIntegralValue();
}

CStr255_AC CGObjectIntegral::GetValAsString() const
{
    return CStr255_AC::FromLong(GetIntegralValue());
}

int32_t CGObjectIntegral::GetStringLength() const
{
    return GetValAsString().Length();
}

// The returned pointer leads into a buffer shared by all values that use this default on the same
// thread. The next such call replaces the text, so copy it before reading another value.
void CGObjectIntegral::GetValAsText(const char*& text, int32_t& length) const
{
    // One buffer per thread: a parse on a dialog thread never overwrites the
    // text the main thread is reading.
    thread_local CStr255_AC sharedText;
    sharedText = GetValAsString();
    text = sharedText.Chars();
    length = sharedText.Length();
}

std::string CGObjectIntegral::GetValAsStdString() const
{
    return std::string(GetValAsString().View());
}

int32_t CGObjectIntegral::Evaluate()
{
    return GetIntegralValue();
}

// Formats the value divided by 1000, so 12345 is formatted as 12.345. Locale identifier and number
// format both come from the text resources, so a change there changes the output without touching
// this code.
CStr255_AC CGObjectIntegral::GetValAsFormattedString() const
{
    const double amount = GetDouble() / 1000.0;
    const CStr255_AC localeIdentifier = GetHBCIText(9003, 64);
    cf::NumberFormatter formatter(localeIdentifier.View());
    formatter.SetFormat(CopyHBCITextCF(9003, 65));
    CStr255_AC result;
    CPascalStr_AC::AssignCFString(result, formatter.Format(amount), cf::Encoding::MacRoman, 255);
    // Only a result that equals the resource text as a whole is altered. The length test comes
    // first, so shorter results skip the lookup and the write at index 5.
    if (result.Length() >= 5 && result == GetHBCIText(9003, 66))
        result[5] = ' ';
    return result;
}

void CGObjectIntegral::SetBool(bool value)
{
    SetIntegralValue(value ? 1 : 0);
}

void CGObjectIntegral::SetShort(int16_t value)
{
    SetIntegralValue(value);
}

void CGObjectIntegral::SetLong(int32_t value)
{
    SetIntegralValue(value);
}

// Wraps to the low 32 bits, whereas SetDouble saturates: 4294967297 is stored as 1 here but as
// 2147483647 there.
void CGObjectIntegral::SetLongLong(int64_t value)
{
    SetIntegralValue(LowWord(value));
}

void CGObjectIntegral::SetGOType(tGOType value)
{
    SetIntegralValue(value);
}

void CGObjectIntegral::SetPointer(tGOHandle value)
{
    SetIntegralValue(LowWord(static_cast<int64_t>(value)));
}

void CGObjectIntegral::SetDMYLong(const DMYLong& value)
{
    SetIntegralValue(value.GetLong());
}

void CGObjectIntegral::SetDouble(double value)
{
    SetIntegralValue(TruncateTowardZero<int32_t>(value));
}

// Text of up to 255 bytes is accepted; longer text throws before the value is touched, so nothing
// is cut off silently. The null test keeps strlen from being called on a null pointer.
void CGObjectIntegral::SetValAsCString(const char* text)
{
    if (text != nullptr && std::strlen(text) > 255)
        ThrowACError(ACErr::kInvalidArgument);
    CStr255_AC value;
    CStr255_AC::AssignCString(value, text);
    SetVal(value);
}

void CGObjectIntegral::SetVal(const CStr255_AC& text)
{
    SetIntegralValue(CPascalStr_AC::ToLong(text));
}

void CGObjectIntegral::SetValAsText(const char* text, int32_t length)
{
    if (length < 0 || length > 255)
        ThrowACError(ACErr::kInvalidArgument);
    CStr255_AC value;
    CPascalStr_AC::AssignBytes(value, text, length);
    SetVal(value);
}

void CGObjectIntegral::SetValAsStdString(const std::string& text)
{
    // Checked before the cast to int32_t below, since a huge size could otherwise wrap to a length
    // that SetValAsText accepts.
    if (text.size() > 255)
        ThrowACError(ACErr::kInvalidArgument);
    SetValAsText(text.data(), static_cast<int32_t>(text.size()));
}

// Ignores the value. The default setters all end here, so a class that overrides none of them is
// read-only and writing to it raises no error.
void CGObjectIntegral::SetIntegralValue(int32_t) {}

// --- the stored integers ---

tGOType CGObjectBool::GetClass() const
{
    return GOType("bool");
}

// Reports the class's own code first and then walks up through the base. The || ends the walk at
// the first step that answers true, so the most derived match wins. The other classes here follow
// the same pattern.
bool CGObjectBool::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(GOType("bool"), callback, user, out) || CGObjectIntegral::IterateSuperClassesTill(callback, user, out);
}

int32_t CGObjectBool::GetIntegralValue() const
{
    return fValue;
}

// Normalizes to 0 or 1, so 256 is stored as 1 and reads back as 1 in every numeric form.
void CGObjectBool::SetIntegralValue(int32_t value)
{
    fValue = value != 0 ? 1 : 0;
}

tGOType CGObjectShort::GetClass() const
{
    return GOType("shor");
}

bool CGObjectShort::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(GOType("shor"), callback, user, out) || CGObjectIntegral::IterateSuperClassesTill(callback, user, out);
}

int32_t CGObjectShort::GetIntegralValue() const
{
    return fValue;
}

// Wraps to 16 bits without an error: 32768 is stored as -32768.
void CGObjectShort::SetIntegralValue(int32_t value)
{
    fValue = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
}

tGOType CGObjectLong::GetClass() const
{
    return GOType("long");
}

bool CGObjectLong::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(GOType("long"), callback, user, out) || CGObjectIntegral::IterateSuperClassesTill(callback, user, out);
}

int32_t CGObjectLong::GetIntegralValue() const
{
    return fValue;
}

void CGObjectLong::SetIntegralValue(int32_t value)
{
    fValue = value;
}

tGOType CGObjectLongLong::GetClass() const
{
    return GOType("lolo");
}

bool CGObjectLongLong::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(GOType("lolo"), callback, user, out) || CGObjectIntegral::IterateSuperClassesTill(callback, user, out);
}

// The 64-bit, double and text accessors of this class use the full value directly; the inherited
// ones would pass it through 32 bits and lose the upper half.
int64_t CGObjectLongLong::GetLongLong() const
{
    return fValue;
}

void CGObjectLongLong::SetLongLong(int64_t value)
{
    fValue = value;
}

double CGObjectLongLong::GetDouble() const
{
    return static_cast<double>(fValue);
}

void CGObjectLongLong::SetDouble(double value)
{
    fValue = TruncateTowardZero<int64_t>(value);
}

CStr255_AC CGObjectLongLong::GetValAsString() const
{
    return CStr255_AC::FromLongLong(fValue);
}

void CGObjectLongLong::SetVal(const CStr255_AC& text)
{
    fValue = CPascalStr_AC::ToLongLong(text);
}

// Only the low 32 bits survive: 5000000000 reads as 705032704. Use GetLongLong where the full
// value matters.
int32_t CGObjectLongLong::GetIntegralValue() const
{
    return LowWord(fValue);
}

void CGObjectLongLong::SetIntegralValue(int32_t value)
{
    fValue = value;
}

// --- codes ---

tGOType CGObjectGOTypeBase::GetClass() const
{
    return GOType("goty");
}

bool CGObjectGOTypeBase::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(GOType("goty"), callback, user, out) || CGObjectIntegral::IterateSuperClassesTill(callback, user, out);
}

// Gives the code as characters; the inherited version would print it as a decimal number. SetVal
// is the counterpart.
CStr255_AC CGObjectGOTypeBase::GetValAsString() const
{
    return GOTypeToString(GetGOType());
}

void CGObjectGOTypeBase::SetVal(const CStr255_AC& text)
{
    SetGOType(GOTypeFromString(text));
}

int32_t CGObjectGOType::GetIntegralValue() const
{
    return fValue;
}

void CGObjectGOType::SetIntegralValue(int32_t value)
{
    fValue = value;
}

// --- handles ---

tGOType CGObjectPointer::GetClass() const
{
    return GOType("poin");
}

bool CGObjectPointer::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(GOType("poin"), callback, user, out) || CGObjectIntegral::IterateSuperClassesTill(callback, user, out);
}

tGOHandle CGObjectPointer::GetPointer() const
{
    return fHandle;
}

void CGObjectPointer::SetPointer(tGOHandle value)
{
    fHandle = value;
}

// A 32-bit read sees only the low half of a wider handle, so a handle has to be copied with
// GetPointer and SetPointer.
int32_t CGObjectPointer::GetIntegralValue() const
{
    return LowWord(static_cast<int64_t>(fHandle));
}

// Goes through SetPointer instead of writing fHandle, so that CGObjectAutoPointer also releases
// its old object when it is set as an integer.
void CGObjectPointer::SetIntegralValue(int32_t value)
{
    SetPointer(static_cast<tGOHandle>(static_cast<uint32_t>(value)));
}

CGOHandleMapAccess::~CGOHandleMapAccess() = default;

// Swaps in the new access and returns the previous one, which lets a caller restore it later. The
// previous access is not deleted, and null switches deletion off.
CGOHandleMapAccess* SetGOHandleMapAccess(CGOHandleMapAccess* access)
{
    return gHandleMapAccess.exchange(access);
}

// This value owns the object its handle names, so destroying the value deletes that object too.
CGObjectAutoPointer::~CGObjectAutoPointer()
{
    try {
        Release();
    } catch (...) {
        // A destructor cannot report; the object's own teardown failed and
        // the handle is forgotten either way.
    }
}

tGOType CGObjectAutoPointer::GetClass() const
{
    return GOType("apoi");
}

bool CGObjectAutoPointer::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(GOType("apoi"), callback, user, out) || CGObjectPointer::IterateSuperClassesTill(callback, user, out);
}

void CGObjectAutoPointer::SetPointer(tGOHandle value)
{
    // Setting the same handle again must do nothing: Release would delete the object and the value
    // would then keep a handle to it.
    if (value == fHandle)
        return;
    // The old object goes before the new handle is stored. If its deletion throws, this value is
    // left with handle 0 and the new handle is not taken over.
    Release();
    fHandle = value;
}

void CGObjectAutoPointer::Release()
{
    // Forget the handle first, so that a deletion that reaches this value
    // again finds nothing left to delete.
    const tGOHandle handle = fHandle;
    fHandle = 0;
    // Loaded once, so the null test and the call use the same pointer even if another thread swaps
    // the access in between.
    CGOHandleMapAccess* access = gHandleMapAccess.load();
    if (handle != 0 && access != nullptr)
        access->DeleteLiveObject(handle);
}

// --- dates ---

tGOType CGObjectDMYLongBase::GetClass() const
{
    return GOType("date");
}

bool CGObjectDMYLongBase::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(GOType("date"), callback, user, out) || CGObjectIntegral::IterateSuperClassesTill(callback, user, out);
}

tGOType CGObjectDMYLong::GetClass() const
{
    return GOType("date");
}

// The base reports the same code, so a callback that does not stop the walk is given "date" twice.
bool CGObjectDMYLong::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(GOType("date"), callback, user, out) || CGObjectDMYLongBase::IterateSuperClassesTill(callback, user, out);
}

CStr255_AC CGObjectDMYLong::GetValAsString() const
{
    return fValue.AsGermanString();
}

void CGObjectDMYLong::SetVal(const CStr255_AC& text)
{
    fValue = DMYLong(text);
}

int32_t CGObjectDMYLong::GetIntegralValue() const
{
    return fValue.GetLong();
}

void CGObjectDMYLong::SetIntegralValue(int32_t value)
{
    fValue = DMYLong(value);
}

// --- doubles ---

tGOType CGObjectDoubleBase::GetClass() const
{
    return GOType("doub");
}

bool CGObjectDoubleBase::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(GOType("doub"), callback, user, out) || CGObjectIntegral::IterateSuperClassesTill(callback, user, out);
}

tGOType CGObjectDouble::GetClass() const
{
    return GOType("doub");
}

bool CGObjectDouble::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(GOType("doub"), callback, user, out) || CGObjectDoubleBase::IterateSuperClassesTill(callback, user, out);
}

// Drops the fraction and saturates: 1e19 gives 9223372036854775807, and NaN gives 0.
int64_t CGObjectDouble::GetLongLong() const
{
    return TruncateTowardZero<int64_t>(fValue);
}

void CGObjectDouble::SetLongLong(int64_t value)
{
    fValue = static_cast<double>(value);
}

double CGObjectDouble::GetDouble() const
{
    return fValue;
}

void CGObjectDouble::SetDouble(double value)
{
    fValue = value;
}

// The text has two decimals only, so passing a value through text loses precision: 1.239 becomes
// "1,24" and SetVal reads that back as 1.24.
CStr255_AC CGObjectDouble::GetValAsString() const
{
    return DoubleToCommaText(fValue);
}

void CGObjectDouble::SetVal(const CStr255_AC& text)
{
    fValue = DoubleFromCommaText(text.View());
}

int32_t CGObjectDouble::GetIntegralValue() const
{
    return TruncateTowardZero<int32_t>(fValue);
}

void CGObjectDouble::SetIntegralValue(int32_t value)
{
    fValue = value;
}

// --- strings ---

tGOType CGObjectStringBase::GetClass() const
{
    return GOType("strg");
}

bool CGObjectStringBase::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(GOType("strg"), callback, user, out) || CGObjectIntegral::IterateSuperClassesTill(callback, user, out);
}

// Strings parse their text for each typed read. Going through the integer, as the inherited
// version does, would read the characters as a decimal number and not as a code.
tGOType CGObjectStringBase::GetGOType() const
{
    return GOTypeFromString(GetValAsString());
}

DMYLong CGObjectStringBase::GetDMYLong() const
{
    return DMYLong(GetValAsString());
}

void CGObjectStringBase::SetDMYLong(const DMYLong& value)
{
    SetVal(value.AsGermanString());
}

double CGObjectStringBase::GetDouble() const
{
    return DoubleFromCommaText(GetValAsString().View());
}

void CGObjectStringBase::SetDouble(double value)
{
    SetVal(DoubleToCommaText(value));
}

// Reverses the base's direction: the integer comes from the text here, while CGObjectIntegral
// makes the text from the integer. A concrete string class must therefore supply its own
// GetValAsString and SetVal; with the inherited ones each pair would call itself without end.
int32_t CGObjectStringBase::GetIntegralValue() const
{
    return CPascalStr_AC::ToLong(GetValAsString());
}

void CGObjectStringBase::SetIntegralValue(int32_t value)
{
    SetVal(CStr255_AC::FromLong(value));
}

// A class that does not override this reports no room for text; CGObjectText answers with the
// largest int32_t.
int32_t CGObjectStringBase::GetMaxLength() const
{
    return 0;
}

// Uses the same code as its base, so the class code "strg" does not tell an unlimited text from a
// string of fixed capacity.
bool CGObjectText::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(GOType("strg"), callback, user, out) || CGObjectStringBase::IterateSuperClassesTill(callback, user, out);
}

// Throws for more than 255 bytes instead of shortening. The conversions in CGObjectStringBase that
// start from this text fail in the same way; long texts are read with GetValAsText or
// GetValAsStdString.
CStr255_AC CGObjectText::GetValAsString() const
{
    if (fText.size() > 255)
        ThrowACMemFullError();
    return CStr255_AC(std::string_view(fText));
}

int32_t CGObjectText::GetStringLength() const
{
    return static_cast<int32_t>(fText.size());
}

// Points straight into the stored text, not into the per-thread buffer of the base version. The
// pointer holds until this text is changed or the object is destroyed.
void CGObjectText::GetValAsText(const char*& text, int32_t& length) const
{
    text = fText.data();
    length = static_cast<int32_t>(fText.size());
}

std::string CGObjectText::GetValAsStdString() const
{
    return fText;
}

void CGObjectText::SetValAsCString(const char* text)
{
    fText = text != nullptr ? text : "";
}

void CGObjectText::SetVal(const CStr255_AC& text)
{
    fText = text.View();
}

// Has no upper limit of 255, unlike the base version, and keeps NUL bytes inside the given length.
// Null text stores an empty string whatever the length, but a negative length throws even then.
void CGObjectText::SetValAsText(const char* text, int32_t length)
{
    if (length < 0)
        ThrowACError(ACErr::kInvalidArgument);
    fText.assign(text != nullptr ? text : "", text != nullptr ? static_cast<std::size_t>(length) : 0);
}

void CGObjectText::SetValAsStdString(const std::string& text)
{
    fText = text;
}

int32_t CGObjectText::GetMaxLength() const
{
    return std::numeric_limits<int32_t>::max();
}

// --- the "intg" factory ---

namespace {

// One creator function is instantiated per class, so each can be registered as a plain function
// pointer. The tree argument is ignored, and the new object is returned as a raw pointer for the
// caller to own.
template <class T>
CGObject* NewValue(CGObjectTree*)
{
    return new T;
}

} // namespace

CGObjectFactoryIntegral::CGObjectFactoryIntegral()
{
    RegisterCreator(GOType("bool"), NewValue<CGObjectBool>);
    RegisterCreator(GOType("shor"), NewValue<CGObjectShort>);
    RegisterCreator(GOType("long"), NewValue<CGObjectLong>);
    RegisterCreator(GOType("lolo"), NewValue<CGObjectLongLong>);
    RegisterCreator(GOType("goty"), NewValue<CGObjectGOType>);
    RegisterCreator(GOType("poin"), NewValue<CGObjectPointer>);
    RegisterCreator(GOType("apoi"), NewValue<CGObjectAutoPointer>);
    RegisterCreator(GOType("date"), NewValue<CGObjectDMYLong>);
    RegisterCreator(GOType("doub"), NewValue<CGObjectDouble>);
    // The code "strg" creates a string with capacity 255, not a CGObjectText; longer texts need a
    // value object made in another way.
    RegisterCreator(GOType("strg"), NewValue<CGObjectString<255>>);
}

tGOType CGObjectFactoryIntegral::GetFactoryID() const
{
    return GOType("intg");
}

// The instance is built on the first call, which is also when its creators are registered; later
// calls return the same object.
CGObjectFactoryIntegral& CGObjectFactoryIntegral::GetInstance()
{
    static CGObjectFactoryIntegral instance;
    return instance;
}
