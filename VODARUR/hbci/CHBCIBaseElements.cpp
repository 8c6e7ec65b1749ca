/*
 * Implements the single data elements of an HBCI message: text, digit strings, single characters,
 * numbers, amounts, dates, times and binary blocks, followed by free helpers for comparing and
 * checking values. Most types fill themselves in ReadFromBuffer from the characters
 * ReadBufferContents returns; binary elements and DTA text have a Read of their own. A missing
 * value is stored as a special state of the value itself (length 0, character 0, kNotAvailable,
 * null date, null time, no block), and IsAvailable tests for it. IsValid runs the base check
 * first, then the type's own checks, and fails as well while fReadError is set. Write converts and
 * escapes the value and ends with WriteEnd, which is also called for a missing value.
 */
#include "CHBCIBaseElements.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "HBCITolerantText.h"
#include "HBCIWireTokenizer.h"
#include "UHBCIText.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace {

using namespace HBCIElementErr;

// Capped at 255, the most that the length byte of a Pascal string can express, so a hidden text of
// 300 bytes shows 255 asterisks. The length is set after the fill because Chars gives access to
// the characters only.
CStr255_AC Asterisks(std::size_t count)
{
    CStr255_AC s;
    const std::size_t n = std::min<std::size_t>(count, 255);
    std::memset(s.Chars(), '*', n);
    s.SetLength(n);
    return s;
}

// The form shown for a value: asterisks of the same length when hidden.
CStr255_AC Shown(std::string_view normal, bool hidden)
{
    // The mask keeps the length of the value, so a hidden "1234" appears as four asterisks.
    // Callers deal with a missing value before they come here, except CHBCIText, whose missing
    // value gives an empty text either way.
    if (hidden)
        return Asterisks(normal.size());
    return CStr255_AC(normal);
}

CStr255_AC NotAvailableText()
{
    return GetHBCIText(9003, 3);
}

CStr255_AC StringOf(std::string_view text)
{
    return CStr255_AC(text);
}

bool IsBlank(unsigned char c)
{
    return c == ' ';
}

// Removes blanks at both ends only and leaves inner ones. The result is a view into the caller's
// bytes, so those must outlive it.
std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// True for an empty text as well, so callers that need at least one digit must check the length or
// the availability themselves.
bool AllDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Dates and times are exactly `width` digits: fewer report 9145, more 9140,
// anything but digits 9130; each leaves the element not available.
bool TakeFixedDigits(CHBCIBaseElement& element, std::string_view read, std::size_t width)
{
    // The length is judged before the characters, so exactly one error is reported per value:
    // "12a" for a width of 8 counts as too short, while "2024-1-1" has the right length and fails
    // on its hyphens.
    int32_t code = 0;
    int16_t textIndex = 0;
    if (read.size() < width) {
        code = kTooShort;
        textIndex = kTextTooShort;
    } else if (read.size() > width) {
        code = kTooLong;
        textIndex = kTextTooLong;
    } else if (!AllDigits(read)) {
        code = kBadCharacters;
        textIndex = kTextBadDateOrTime;
    } else {
        return true;
    }
    element.SetNotAvailable();
    element.ReportElementError(code, StringOf(read), textIndex);
    return false;
}

// Unsigned decimal of the digits at the start; saturates at `limit`.
uint64_t LeadingDecimal(std::string_view text, uint64_t limit)
{
    // Stops at the first character that is no digit, so "12a" gives 12 and an empty text gives 0.
    // The limit is tested after each digit, which keeps value at or below the limit before the
    // next multiplication; with limits up to UINT32_MAX the 64-bit product cannot overflow. With a
    // limit of 99, "123" runs through 1 and 12 and then returns 99.
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > limit)
            return limit;
    }
    return value;
}

// The digits of |value| left-padded with '0' to `width` characters in all,
// the sign included.
std::string PaddedDecimal(int64_t value, int32_t width)
{
    const bool negative = value < 0;
    std::string digits = std::to_string(negative ? -value : value);
    // The sign takes one place of the width: -5 at width 3 needs two digits and becomes "-05", and
    // 40 at width 3 becomes "040". A number longer than the width is left whole, and width 0 means
    // no padding.
    const int64_t wanted = static_cast<int64_t>(width) - (negative ? 1 : 0);
    if (static_cast<int64_t>(digits.size()) < wanted)
        digits.insert(0, static_cast<std::size_t>(wanted) - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

// The amount in cents, rounded half away from zero, as "I.FF" in the C
// numeric form. Values too large for whole cents fall back to the shortest
// fixed form with two decimals.
std::string FixedTwoDecimals(double value)
{
    // Rounding once to whole cents and working in integers from there avoids a carry between the
    // two parts: 0.125 gives 12.5, rounds to 13 and prints as "0.13". A tiny negative amount such
    // as -0.001 rounds to zero cents and so loses its sign.
    const double cents = std::round(value * 100.0);
    // 9.0e18 lies just below the largest int64_t (about 9.22e18), so both the cast and the
    // negation that follow are defined. NaN and infinity fail the first test.
    if (std::isfinite(cents) && std::fabs(cents) < 9.0e18) {
        const int64_t whole = static_cast<int64_t>(cents);
        const uint64_t magnitude = whole < 0 ? static_cast<uint64_t>(-whole) : static_cast<uint64_t>(whole);
        std::string text = whole < 0 ? "-" : "";
        text += std::to_string(magnitude / 100);
        text += '.';
        text += static_cast<char>('0' + magnitude % 100 / 10);
        text += static_cast<char>('0' + magnitude % 10);
        return text;
    }
    // A finite double has at most 309 digits before the point, so 400 characters hold every finite
    // value with its sign, point and two decimals.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (result.ec != std::errc())
        return "0.00";
    return std::string(buffer, result.ptr);
}

// Null until SetCountryNameLookup installs a function; GetDescription then leaves out the country
// name. It is atomic because it may be set while another thread is building a description.
std::atomic<HBCICountryNameLookup> gCountryNameLookup{nullptr};

} // namespace

// The one value that stands for "no date". It is a local static, so it is built on first use and
// is ready even when an element is constructed during static initialisation in another source
// file.
const DMYLong& HBCINullDate()
{
    static const DMYLong nullDate(int32_t{0});
    return nullDate;
}

// The null time is built from -1, not from 0 as the null date is, so that a time whose long value
// is 0 still counts as available.
const TimeLong& HBCINullTime()
{
    static const TimeLong nullTime(int32_t{-1});
    return nullTime;
}

CHBCIText::CHBCIText(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t minLength,
                     int32_t maxLength)
    : CHBCIBaseElement(parent, elementType, status, minLength, maxLength)
{
}

CHBCIText::CHBCIText(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t minLength,
                     int32_t maxLength, const char* value)
    : CHBCIBaseElement(parent, elementType, status, minLength, maxLength)
{
    // A null pointer leaves the element without a value. The length limits are not applied here; a
    // value of the wrong length is stored and only reported later by IsValid.
    if (value != nullptr)
        SetData(value, static_cast<int32_t>(std::strlen(value)));
}

CHBCIText::CHBCIText(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t minLength,
                     int32_t maxLength, const unsigned char* shortString)
    : CHBCIBaseElement(parent, elementType, status, minLength, maxLength)
{
    SetValue(shortString);
}

// Gives the copy its own bytes. The base copy takes over the element's settings, and SetData then
// allocates and fills a separate buffer, so the two elements never share storage.
CHBCIText::CHBCIText(const CHBCIText& other) : CHBCIBaseElement(other)
{
    SetData(other.fValue.get(), other.fLength);
}

CHBCIText& CHBCIText::operator=(const CHBCIText& other)
{
    CHBCIBaseElement::operator=(other);
    if (this != &other)
        SetData(other.fValue.get(), other.fLength);
    return *this;
}

CHBCIText::~CHBCIText() = default;

bool CHBCIText::IsAvailable() const
{
    return fLength > 0;
}

// A missing text is shown as an empty string, where numbers, dates and times show the "not
// available" text. GetValue limits what is shown to the first 255 bytes.
CStr255_AC CHBCIText::AsString() const
{
    return Shown(GetValue().View(), fHide);
}

void CHBCIText::WriteConvertedText(CRandomAccessStream_AC& stream, int32_t& lastDataPosition,
                                   std::string_view text) const
{
    // The text handed in is already in wire characters, but the escape constant is not, so it has
    // to be converted here before it is written.
    const char escape = static_cast<char>(CharToHBCI(HBCISyntax::kEscape));
    for (char c : text) {
        if (HBCISyntax::NeedsEscape(static_cast<unsigned char>(c)))
            stream.WriteChar(escape);
        stream.WriteChar(c);
    }
    // A last character that looks like a separator is data here, since it was written with an
    // escape. Recording the position behind it marks it as data, so that it is not taken for one
    // of the empty separators at the end.
    if (!text.empty() && HBCISyntax::IsSeparator(static_cast<unsigned char>(text.back())))
        lastDataPosition = stream.GetPosition();
    WriteEnd(stream, lastDataPosition);
}

// Blanks at both ends are dropped before conversion, and the escaping comes after it, because
// WriteConvertedText tests the characters in their wire form. The stored value keeps its blanks,
// so a text of blanks only is available and yet writes as an empty element.
void CHBCIText::Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const
{
    const std::string_view value = TrimBlanks({reinterpret_cast<const char*>(fValue.get()),
                                               static_cast<std::size_t>(fLength)});
    std::string wire(value);
    for (char& c : wire)
        c = static_cast<char>(CharToHBCI(static_cast<unsigned char>(c)));
    WriteConvertedText(stream, lastDataPosition, wire);
}

// One byte is added for the separator. Escape characters are not counted, so the result is an
// estimate and must not be used as an exact buffer size.
int32_t CHBCIText::GetApproxDataSize() const
{
    return fLength > 0 ? fLength + 1 : 1;
}

// The number in each report is the limit that was missed, not the actual length. Callers test
// IsAvailable first, so that a missing optional value is not reported as too short.
bool CHBCIText::CheckLength()
{
    bool ok = true;
    if (fLength < fMinLength) {
        ReportErrorNumber(kTooShort, static_cast<uint32_t>(fMinLength), GetHBCIText(kTextGroup, kTextTooShort));
        ok = false;
    }
    if (fLength > fMaxLength) {
        ReportErrorNumber(kTooLong, static_cast<uint32_t>(fMaxLength), GetHBCIText(kTextGroup, kTextTooLong));
        ok = false;
    }
    return ok;
}

bool CHBCIText::IsValid(bool checkFlag)
{
    bool ok = CHBCIElement::IsValid(checkFlag);
    // The check stands on the left of the && so that it runs, and reports, even when ok is already
    // false. Turning the operands round would hide the length error behind an earlier one.
    if (IsAvailable())
        ok = CheckLength() && ok;
    return ok && !fReadError;
}

void CHBCIText::SetDefaultValue()
{
    Clear();
}

// Takes the characters whatever their number; unlike CHBCINumber, a text of the wrong length keeps
// its value and is judged only in IsValid.
void CHBCIText::ReadFromBuffer()
{
    const std::string_view read = ReadBufferContents();
    SetData(read.data(), static_cast<int32_t>(read.size()));
}

void CHBCIText::SetNotAvailable()
{
    Clear();
}

void CHBCIText::Clear()
{
    fValue.reset();
    fLength = 0;
}

// The new bytes are uninitialised although the element already counts as available, so the caller
// must fill all of them before anything reads the value. A length of zero or less just leaves the
// element empty.
void CHBCIText::Allocate(int32_t length)
{
    Clear();
    if (length <= 0)
        return;
    fValue = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(length));
    fLength = length;
}

// Returns at most the first 255 bytes; a longer text is cut without notice. Code that needs the
// whole value must use fValue with fLength.
CStr255_AC CHBCIText::GetValue() const
{
    CStr255_AC value;
    CPascalStr_AC::AssignBytes(value, fValue.get(), std::min<int32_t>(fLength, 255));
    return value;
}

// Takes a Pascal string, whose first byte is the length and whose text starts at the second byte.
// Null and a zero length both clear the value.
void CHBCIText::SetValue(const unsigned char* shortString)
{
    if (shortString == nullptr || shortString[0] == 0) {
        Clear();
        return;
    }
    SetData(shortString + 1, shortString[0]);
}

void CHBCIText::SetData(const void* bytes, int32_t length)
{
    if (bytes == nullptr || length <= 0) {
        Clear();
        return;
    }
    // Copied before the old value goes, so the source may be this value.
    auto fresh = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(length));
    std::memcpy(fresh.get(), bytes, static_cast<std::size_t>(length));
    // Reached only when the allocation has succeeded, so running out of memory leaves the old
    // value in place.
    Clear();
    fValue = std::move(fresh);
    fLength = length;
}

CHBCIString::~CHBCIString() = default;

// Expects an available value and reports at most once, however many line breaks there are. A
// carriage return alone is refused just like a line feed.
bool CHBCIString::CheckNoLineBreak()
{
    const unsigned char* begin = fValue.get();
    const unsigned char* end = begin + fLength;
    if (std::find_if(begin, end, [](unsigned char c) { return c == '\n' || c == '\r'; }) == end)
        return true;
    ReportError(kValueNotAllowed, GetHBCIText(kTextGroup, kTextLineBreak),
                GetHBCIText(kTextGroup, kTextValueNotAllowed));
    return false;
}

bool CHBCIString::IsValid(bool checkFlag)
{
    bool ok = CHBCIElement::IsValid(checkFlag);
    if (IsAvailable()) {
        ok = CheckNoLineBreak() && ok;
        ok = CheckLength() && ok;
    }
    return ok && !fReadError;
}

CHBCISecureString::CHBCISecureString(const CHBCISecureString& other) = default;

CHBCISecureString& CHBCISecureString::operator=(const CHBCISecureString& other) = default;

// Wipes the bytes before the base class frees them; freeing alone would leave the secret readable
// in released memory.
CHBCISecureString::~CHBCISecureString()
{
    SecureWipe(fValue.get(), static_cast<std::size_t>(fLength));
}

void CHBCISecureString::Clear()
{
    // The wipe must come before the base Clear, which gives up the pointer and sets the length to
    // 0, after which the bytes could no longer be found.
    SecureWipe(fValue.get(), static_cast<std::size_t>(fLength));
    CHBCIString::Clear();
}

// Returns at most the first 255 bytes, in the secure string type, so that the copy is not held in
// a plain CStr255_AC.
CSecureStr255_AC CHBCISecureString::GetSecureValue() const
{
    return CSecureStr255_AC(fValue.get(), std::min<int32_t>(fLength, 255));
}

CHBCIIdentifikation::CHBCIIdentifikation(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIString(parent, elementType, status, 0, 30)
{
}

CHBCIIdentifikation::CHBCIIdentifikation(CHBCIElement* parent, int32_t elementType, int32_t status,
                                         const char* value)
    : CHBCIString(parent, elementType, status, 0, 30, value)
{
}

CHBCIIdentifikation::CHBCIIdentifikation(CHBCIElement* parent, int32_t elementType, int32_t status,
                                         const unsigned char* value)
    : CHBCIString(parent, elementType, status, 0, 30, value)
{
}

CHBCIIdentifikation::~CHBCIIdentifikation() = default;

CHBCIWaehrungsCode::CHBCIWaehrungsCode(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIString(parent, elementType, status, 3, 3)
{
}

CHBCIWaehrungsCode::CHBCIWaehrungsCode(CHBCIElement* parent, int32_t elementType, int32_t status,
                                       const char* value)
    : CHBCIString(parent, elementType, status, 3, 3, value)
{
}

CHBCIWaehrungsCode::CHBCIWaehrungsCode(CHBCIElement* parent, int32_t elementType, int32_t status,
                                       const unsigned char* value)
    : CHBCIString(parent, elementType, status, 3, 3, value)
{
}

CHBCIWaehrungsCode::~CHBCIWaehrungsCode() = default;

CHBCINumberString::~CHBCINumberString() = default;

void CHBCINumberString::Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const
{
    std::string value(reinterpret_cast<const char*>(fValue.get()), static_cast<std::size_t>(fLength));
    // Equal minimum and maximum lengths mark a fixed-width field, which is filled with leading
    // zeros on the way out: with a width of 8, "1234" is written as "00001234". The stored value
    // stays as it is, and an empty value is not padded, so it remains an empty element.
    if (!value.empty() && fMinLength == fMaxLength && static_cast<int32_t>(value.size()) < fMaxLength)
        value.insert(0, static_cast<std::size_t>(fMaxLength) - value.size(), '0');
    std::string wire(TrimBlanks(value));
    for (char& c : wire)
        c = static_cast<char>(CharToHBCI(static_cast<unsigned char>(c)));
    WriteConvertedText(stream, lastDataPosition, wire);
}

int32_t CHBCINumberString::GetApproxDataSize() const
{
    if (fLength == 0)
        return 1;
    if (fMinLength == fMaxLength)
        return fMaxLength;
    return fLength + 1;
}

bool CHBCINumberString::IsValid(bool checkFlag)
{
    bool ok = CHBCIElement::IsValid(checkFlag);
    if (IsAvailable()) {
        // A sign is no digit, so a negative value stored by SetLongValue is kept but refused here.
        // A value can be reported twice, once for its characters and once for its length.
        if (!AllDigits({reinterpret_cast<const char*>(fValue.get()), static_cast<std::size_t>(fLength)})) {
            ReportError(kValueNotAllowed, CStr255_AC("0 - 9"), GetHBCIText(kTextGroup, kTextValueNotAllowed));
            ok = false;
        }
        ok = CheckLength() && ok;
    }
    return ok && !fReadError;
}

void CHBCINumberString::SetULongValue(uint32_t value)
{
    const std::string text = PaddedDecimal(value, fMinLength == fMaxLength ? fMaxLength : 0);
    SetData(text.data(), static_cast<int32_t>(text.size()));
}

void CHBCINumberString::SetLongValue(int32_t value)
{
    // INT32_MIN stands for "no value" and clears the element. Other negative numbers are stored
    // with their sign, which takes one place of a fixed width.
    if (value == INT32_MIN) {
        Clear();
        return;
    }
    const std::string text = PaddedDecimal(value, fMinLength == fMaxLength ? fMaxLength : 0);
    SetData(text.data(), static_cast<int32_t>(text.size()));
}

// Rounds to a whole number and writes out all its digits without an exponent, so large values keep
// their full length. Unlike the integer setters it adds no leading zeros to the stored text; Write
// supplies them for a fixed-width field.
void CHBCINumberString::SetDoubleValue(double value)
{
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
    if (result.ec != std::errc()) {
        Clear();
        return;
    }
    SetData(buffer, static_cast<int32_t>(result.ptr - buffer));
}

// Tolerates blanks and tabs in front and one plus sign, then reads as far as the digits go: "
// +42x" gives 42. A missing value gives 0 and a value that is too large gives UINT32_MAX, so
// neither can be told from a real 0 or UINT32_MAX by the result.
uint32_t CHBCINumberString::GetULongValue() const
{
    std::string_view text(reinterpret_cast<const char*>(fValue.get()), static_cast<std::size_t>(fLength));
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    return static_cast<uint32_t>(LeadingDecimal(text, UINT32_MAX));
}

CHBCIDTAString::~CHBCIDTAString() = default;

// Collects with the DTA character set in place of the one used for ordinary text; Write applies
// the matching conversion in the other direction.
void CHBCIDTAString::Read(CRandomAccessStream_AC& stream)
{
    ReadCollecting(stream, StoredCharacters::kDTA);
}

void CHBCIDTAString::Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const
{
    std::string wire(reinterpret_cast<const char*>(fValue.get()), static_cast<std::size_t>(fLength));
    for (char& c : wire)
        c = static_cast<char>(CharToDTA(static_cast<unsigned char>(c)));
    // Trimmed after the conversion, whereas CHBCIText trims before it, so a character that
    // converts to a blank at either end is dropped as well.
    WriteConvertedText(stream, lastDataPosition, TrimBlanks(wire));
}

CHBCIChar::CHBCIChar(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIBaseElement(parent, elementType, status, 1, 1)
{
}

CHBCIChar::CHBCIChar(CHBCIElement* parent, int32_t elementType, int32_t status, unsigned char value)
    : CHBCIBaseElement(parent, elementType, status, 1, 1), fValue(value)
{
}

CHBCIChar::CHBCIChar(const CHBCIChar& other) = default;

CHBCIChar& CHBCIChar::operator=(const CHBCIChar& other)
{
    CHBCIBaseElement::operator=(other);
    fValue = other.fValue;
    return *this;
}

CHBCIChar::~CHBCIChar() = default;

bool CHBCIChar::IsAvailable() const
{
    return fValue != 0;
}

CStr255_AC CHBCIChar::AsString() const
{
    if (!IsAvailable())
        return NotAvailableText();
    const char c = static_cast<char>(fValue);
    return Shown(std::string_view(&c, 1), fHide);
}

void CHBCIChar::Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const
{
    if (IsAvailable()) {
        const unsigned char c = CharToHBCI(fValue);
        if (HBCISyntax::NeedsEscape(c)) {
            stream.WriteChar(static_cast<char>(CharToHBCI(HBCISyntax::kEscape)));
            stream.WriteChar(static_cast<char>(c));
            // Only an escaped character needs its position recorded here, since only that one
            // could be mistaken for an empty separator at the end.
            lastDataPosition = stream.GetPosition();
        } else {
            stream.WriteChar(static_cast<char>(c));
        }
    }
    WriteEnd(stream, lastDataPosition);
}

int32_t CHBCIChar::GetApproxDataSize() const
{
    return 2;
}

bool CHBCIChar::IsValid(bool checkFlag)
{
    const bool ok = CHBCIElement::IsValid(checkFlag);
    return ok && !fReadError;
}

// A missing character passes, so whether the element may be missing is left to the base check that
// the callers run first. The second text is only what the error report shows as allowed.
bool CHBCIChar::CheckOneOf(std::string_view accepted, const char* allowed)
{
    if (!IsAvailable() || accepted.find(static_cast<char>(fValue)) != std::string_view::npos)
        return true;
    ReportError(kValueNotAllowed, CStr255_AC(allowed), GetHBCIText(kTextGroup, kTextValueNotAllowed));
    return false;
}

void CHBCIChar::SetDefaultValue()
{
    fValue = 0;
}

void CHBCIChar::ReadFromBuffer()
{
    const std::string_view read = ReadBufferContents();
    // Exactly one character is accepted; a text such as "JN" leaves the element not available
    // instead of keeping its first letter.
    if (read.size() == 1) {
        fValue = static_cast<unsigned char>(read[0]);
        return;
    }
    fReadError = true;
    SetNotAvailable();
    ReportElementError(kNumberTooLong, StringOf(read), kTextTooLong);
}

void CHBCIChar::SetNotAvailable()
{
    fValue = 0;
}

CHBCICreditSign::~CHBCICreditSign() = default;

bool CHBCICreditSign::IsValid(bool checkFlag)
{
    bool ok = CHBCIElement::IsValid(checkFlag);
    ok = CheckOneOf("CD", "C, D") && ok;
    return ok && !fReadError;
}

void CHBCICreditSign::SetDefaultValue()
{
    fValue = 'C';
}

CHBCIYesNoChar::~CHBCIYesNoChar() = default;

bool CHBCIYesNoChar::IsValid(bool checkFlag)
{
    bool ok = CHBCIElement::IsValid(checkFlag);
    ok = CheckOneOf("JN", "J, N") && ok;
    return ok && !fReadError;
}

void CHBCIYesNoChar::SetDefaultValue()
{
    fValue = 'N';
}

CHBCINumber::CHBCINumber(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t minLength,
                         int32_t maxLength)
    : CHBCIBaseElement(parent, elementType, status, minLength, maxLength)
{
}

CHBCINumber::CHBCINumber(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t minLength,
                         int32_t maxLength, int32_t value)
    : CHBCIBaseElement(parent, elementType, status, minLength, maxLength), fValue(value)
{
}

CHBCINumber::CHBCINumber(const CHBCINumber& other) = default;

CHBCINumber& CHBCINumber::operator=(const CHBCINumber& other)
{
    CHBCIBaseElement::operator=(other);
    fValue = other.fValue;
    return *this;
}

CHBCINumber::~CHBCINumber() = default;

bool CHBCINumber::IsAvailable() const
{
    return fValue != kNotAvailable;
}

// Fixed-width numbers get leading zeros, others do not: 40 is "040" in a country code with lengths
// 3 and 3, but "40" where the lengths differ. AsString and Write both use this, so the display
// shows the digits that are sent.
std::string CHBCINumber::FormatValue() const
{
    return PaddedDecimal(fValue, fMinLength == fMaxLength ? fMaxLength : 0);
}

CStr255_AC CHBCINumber::AsString() const
{
    if (!IsAvailable())
        return NotAvailableText();
    return Shown(FormatValue(), fHide);
}

void CHBCINumber::Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const
{
    if (IsAvailable())
        for (char c : FormatValue())
            WriteHBCIChar(stream, static_cast<unsigned char>(c));
    WriteEnd(stream, lastDataPosition);
}

int32_t CHBCINumber::GetApproxDataSize() const
{
    return fMaxLength + 1;
}

// Reading accepts digits only, so a negative number can come only from a constructor or a setter.
// It is stored there without complaint and caught here.
bool CHBCINumber::IsValid(bool checkFlag)
{
    bool ok = CHBCIElement::IsValid(checkFlag);
    if (IsAvailable() && fValue < 0) {
        ReportError(kValueNotAllowed, CStr255_AC(">= 0"), GetHBCIText(kTextGroup, kTextValueNotAllowed));
        ok = false;
    }
    return ok && !fReadError;
}

void CHBCINumber::SetDefaultValue()
{
    fValue = 0;
}

void CHBCINumber::ReadFromBuffer()
{
    const std::string_view read = ReadBufferContents();
    const CStr255_AC parameter = StringOf(read);
    // Does not end the reading by itself, so the three checks below run one after the other and a
    // value that is both too long and not numeric is reported for both. The text was copied into
    // parameter beforehand, so every report shows what was read.
    auto fail = [&](int32_t code, int16_t textIndex) {
        fReadError = true;
        SetNotAvailable();
        ReportElementError(code, parameter, textIndex);
    };
    const auto n = static_cast<int64_t>(read.size());
    if (n < fMinLength)
        fail(kNumberTooShort, kTextTooShort);
    if (n > fMaxLength)
        fail(kNumberTooLong, kTextTooLong);
    if (!AllDigits(read))
        fail(kBadCharacters, kTextBadCharacters);
    if (fReadError)
        return;
    int32_t value = 0;
    const auto result = std::from_chars(read.data(), read.data() + read.size(), value);
    // All characters are digits by now, so what fails here is a number too large for 32 bits. For
    // example, 9999999999 in a field of ten places is reported as bad characters and leaves the
    // element not available.
    if (result.ec != std::errc() || result.ptr != read.data() + read.size()) {
        fail(kBadCharacters, kTextBadCharacters);
        return;
    }
    fValue = value;
}

void CHBCINumber::SetNotAvailable()
{
    fValue = kNotAvailable;
}

CHBCICountryCode::CHBCICountryCode(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCINumber(parent, elementType, status, 3, 3)
{
}

CHBCICountryCode::CHBCICountryCode(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t value)
    : CHBCINumber(parent, elementType, status, 3, 3, value)
{
}

CHBCICountryCode::~CHBCICountryCode() = default;

int32_t CHBCICountryCode::GetApproxDataSize() const
{
    return 4;
}

std::string CHBCICountryCode::GetDescription(const std::string& prefix) const
{
    std::string description = prefix;
    description += GetFieldName(false).View();
    description += ": ";
    description += AsString().View();
    if (IsAvailable()) {
        // The acquire pairs with the release in SetCountryNameLookup, so whatever the installing
        // thread prepared before the call is visible to the function. The pointer is loaded once
        // and then used, so a change in between cannot turn it null before the call. An empty name
        // adds no brackets.
        if (HBCICountryNameLookup lookup = gCountryNameLookup.load(std::memory_order_acquire)) {
            const CStr255_AC name = lookup(fValue);
            if (!name.IsEmpty()) {
                description += " (";
                description += name.View();
                description += ')';
            }
        }
    }
    description += '\r';
    return description;
}

void SetCountryNameLookup(HBCICountryNameLookup lookup)
{
    gCountryNameLookup.store(lookup, std::memory_order_release);
}

CHBCIFloatingNumber::CHBCIFloatingNumber(CHBCIElement* parent, int32_t elementType, int32_t status,
                                         int32_t minLength, int32_t maxLength)
    : CHBCIBaseElement(parent, elementType, status, minLength, maxLength)
{
}

CHBCIFloatingNumber::CHBCIFloatingNumber(const CHBCIFloatingNumber& other) = default;

CHBCIFloatingNumber& CHBCIFloatingNumber::operator=(const CHBCIFloatingNumber& other)
{
    CHBCIBaseElement::operator=(other);
    fValue = other.fValue;
    return *this;
}

CHBCIFloatingNumber::~CHBCIFloatingNumber() = default;

// The wire form uses a comma and drops trailing zeros but keeps the comma: 12.5 gives "12,5", 12
// gives "12," and 0 gives "0,". The zeros are removed while the point is still there, which stops
// the loop before it reaches zeros of the whole part, so 100 becomes "100," and not "1".
std::string CHBCIFloatingNumber::FormatWire(double value)
{
    std::string text = FixedTwoDecimals(value);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

std::string CHBCIFloatingNumber::FormatDisplay(double value)
{
    std::string text = FixedTwoDecimals(value);
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

bool CHBCIFloatingNumber::IsAvailable() const
{
    return fValue != kNotAvailable;
}

CStr255_AC CHBCIFloatingNumber::AsString() const
{
    if (!IsAvailable())
        return NotAvailableText();
    return Shown(FormatWire(fValue), fHide);
}

// Keeps both decimals, so 12.5 shows as "12,50". Unlike AsString it pays no attention to fHide.
CStr255_AC CHBCIFloatingNumber::AsUserDisplayString() const
{
    if (!IsAvailable())
        return NotAvailableText();
    return StringOf(FormatDisplay(fValue));
}

void CHBCIFloatingNumber::Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const
{
    if (IsAvailable())
        for (char c : FormatWire(fValue))
            WriteHBCIChar(stream, static_cast<unsigned char>(c));
    WriteEnd(stream, lastDataPosition);
}

int32_t CHBCIFloatingNumber::GetApproxDataSize() const
{
    return 16;
}

void CHBCIFloatingNumber::SetDefaultValue()
{
    fValue = 0.0;
}

void CHBCIFloatingNumber::ReadFromBuffer()
{
    const std::string_view read = ReadBufferContents();
    const CStr255_AC parameter = StringOf(read);
    auto fail = [&](int32_t code, int16_t textIndex) {
        fReadError = true;
        SetNotAvailable();
        ReportElementError(code, parameter, textIndex);
    };
    const auto n = static_cast<int64_t>(read.size());
    if (n < fMinLength)
        fail(kNumberTooShort, kTextTooShort);
    if (n > fMaxLength)
        fail(kNumberTooLong, kTextTooLong);
    if (!std::all_of(read.begin(), read.end(), [](char c) { return (c >= '0' && c <= '9') || c == ','; }))
        fail(kBadCharacters, kTextBadCharacters);
    if (fReadError)
        return;

    // The first comma is the decimal point; a second one ends the number.
    std::string text(read);
    const std::size_t comma = text.find(',');
    // The text is changed to the point that from_chars expects, independent of the locale. "12,"
    // is read as 12 and ",5" as 0.5, while "1,2,3" is cut to "1.2". A comma alone leaves no digits
    // and fails below.
    if (comma != std::string::npos) {
        text[comma] = '.';
        const std::size_t second = text.find(',', comma + 1);
        if (second != std::string::npos)
            text.resize(second);
    }
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (result.ec != std::errc() || result.ptr == text.data()) {
        fail(kBadCharacters, kTextBadCharacters);
        return;
    }
    fValue = value;
}

void CHBCIFloatingNumber::SetNotAvailable()
{
    fValue = kNotAvailable;
}

CHBCIWert::CHBCIWert(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIFloatingNumber(parent, elementType, status, 0, 15)
{
}

CHBCIWert::CHBCIWert(CHBCIElement* parent, int32_t elementType, int32_t status, double value)
    : CHBCIFloatingNumber(parent, elementType, status, 0, 15)
{
    fValue = value;
}

CHBCIWert::~CHBCIWert() = default;

// Amounts carry no sign. Reading already refuses a minus as a bad character, so this catches
// negative values that were set by the program.
bool CHBCIWert::IsValid(bool checkFlag)
{
    bool ok = CHBCIElement::IsValid(checkFlag);
    if (IsAvailable() && fValue < 0.0) {
        ReportError(kValueNotAllowed, CStr255_AC(">= 0"), GetHBCIText(kTextGroup, kTextValueNotAllowed));
        ok = false;
    }
    return ok && !fReadError;
}

CHBCIVirtualDate::CHBCIVirtualDate(CHBCIElement* parent, int32_t elementType, int32_t status)
    : DMYLong(HBCINullDate()), CHBCIBaseElement(parent, elementType, status, 8, 8)
{
}

CHBCIVirtualDate::CHBCIVirtualDate(CHBCIElement* parent, int32_t elementType, int32_t status,
                                   const DMYLong& value)
    : DMYLong(value), CHBCIBaseElement(parent, elementType, status, 8, 8)
{
}

CHBCIVirtualDate::CHBCIVirtualDate(const CHBCIVirtualDate& other) = default;

CHBCIVirtualDate& CHBCIVirtualDate::operator=(const CHBCIVirtualDate& other)
{
    CHBCIBaseElement::operator=(other);
    DMYLong::operator=(other);
    return *this;
}

CHBCIVirtualDate::~CHBCIVirtualDate() = default;

// Compares the date as a whole with the null date. Fields out of range still make an available
// date, which is what lets IsValid report them.
bool CHBCIVirtualDate::IsAvailable() const
{
    return GetLong() != HBCINullDate().GetLong();
}

CStr255_AC CHBCIVirtualDate::AsString() const
{
    if (!IsAvailable())
        return NotAvailableText();
    char text[32];
    std::snprintf(text, sizeof text, "%.4u%.2u%.2u", static_cast<unsigned>(static_cast<uint16_t>(year)),
                  static_cast<unsigned>(month), static_cast<unsigned>(day));
    return Shown(text, fHide);
}

CStr255_AC CHBCIVirtualDate::AsUserDisplayString() const
{
    if (!IsAvailable())
        return NotAvailableText();
    char text[32];
    std::snprintf(text, sizeof text, "%.2u.%.2u.%.4u", static_cast<unsigned>(day), static_cast<unsigned>(month),
                  static_cast<unsigned>(static_cast<uint16_t>(year)));
    return CStr255_AC(text);
}

void CHBCIVirtualDate::Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const
{
    if (IsAvailable()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4u%.2u%.2u", static_cast<unsigned>(static_cast<uint16_t>(year)),
                      static_cast<unsigned>(month), static_cast<unsigned>(day));
        for (const char* p = text; *p != 0; ++p)
            WriteHBCIChar(stream, static_cast<unsigned char>(*p));
    }
    WriteEnd(stream, lastDataPosition);
}

int32_t CHBCIVirtualDate::GetApproxDataSize() const
{
    return 9;
}

// Gives the fields as they stand, without leading zeros, for the error report. The year goes
// through uint16_t, so a negative year appears as a large number.
CStr255_AC CHBCIVirtualDate::DateParameter() const
{
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u.%u", static_cast<unsigned>(day), static_cast<unsigned>(month),
                  static_cast<unsigned>(static_cast<uint16_t>(year)));
    return CStr255_AC(text);
}

// Checks each field by itself and not the calendar: 30 February passes, since day 30 is within 31
// and month 2 within 12. CHBCIDate adds the calendar check. The cast lifts a negative year above
// 9999, so the one comparison refuses it too.
bool CHBCIVirtualDate::CheckFieldRanges()
{
    if (static_cast<uint16_t>(year) <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31)
        return true;
    ReportElementError(kBadCharacters, DateParameter(), kTextBadDateOrTime);
    return false;
}

bool CHBCIVirtualDate::IsValid(bool checkFlag)
{
    bool ok = CHBCIElement::IsValid(checkFlag);
    if (IsAvailable())
        ok = CheckFieldRanges() && ok;
    return ok && !fReadError;
}

void CHBCIVirtualDate::SetDefaultValue()
{
    SetNullDate();
}

void CHBCIVirtualDate::ReadFromBuffer()
{
    const std::string_view read = ReadBufferContents();
    if (!TakeFixedDigits(*this, read, 8))
        return;
    // Cuts the eight digits into year, month and day: "20240229" gives 2024, 2 and 29. Only the
    // digits have been checked at this point, so a month of 13 is stored and is left for IsValid
    // to report.
    const auto field = [&](std::size_t at, std::size_t count) {
        return static_cast<int>(LeadingDecimal(read.substr(at, count), 9999));
    };
    SetDate(DMYLong(static_cast<int16_t>(field(0, 4)), static_cast<uint8_t>(field(4, 2)),
                    static_cast<uint8_t>(field(6, 2))));
}

void CHBCIVirtualDate::SetNotAvailable()
{
    SetNullDate();
}

void CHBCIVirtualDate::SetNullDate()
{
    DMYLong::operator=(HBCINullDate());
}

void CHBCIVirtualDate::SetDate(const DMYLong& date)
{
    DMYLong::operator=(date);
}

CHBCIDate::~CHBCIDate() = default;

bool CHBCIDate::IsValid(bool checkFlag)
{
    bool ok = CHBCIElement::IsValid(checkFlag);
    if (IsAvailable()) {
        if (CheckFieldRanges()) {
            // Adding zero units leaves a real date unchanged, and a date that comes back different
            // does not exist in the calendar. This runs only after the field ranges have passed,
            // and on a copy, so the stored date stays as it was read.
            DMYLong normalised = GetDate();
            normalised.AddGregorianUnits(0, 0, 0, false);
            if (normalised != GetDate()) {
                ReportElementError(kBadCharacters, DateParameter(), kTextBadDateOrTime);
                ok = false;
            }
        } else {
            ok = false;
        }
    }
    return ok && !fReadError;
}

CHBCITime::CHBCITime(CHBCIElement* parent, int32_t elementType, int32_t status)
    : TimeLong(HBCINullTime()), CHBCIBaseElement(parent, elementType, status, 6, 6)
{
}

CHBCITime::CHBCITime(CHBCIElement* parent, int32_t elementType, int32_t status, const TimeLong& value)
    : TimeLong(value), CHBCIBaseElement(parent, elementType, status, 6, 6)
{
}

CHBCITime::CHBCITime(const CHBCITime& other) = default;

CHBCITime& CHBCITime::operator=(const CHBCITime& other)
{
    CHBCIBaseElement::operator=(other);
    TimeLong::operator=(other);
    return *this;
}

CHBCITime::~CHBCITime() = default;

bool CHBCITime::IsAvailable() const
{
    return GetLong() != HBCINullTime().GetLong();
}

CStr255_AC CHBCITime::AsString() const
{
    if (!IsAvailable())
        return NotAvailableText();
    char text[32];
    std::snprintf(text, sizeof text, "%.2u%.2u%.2u", static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                  static_cast<unsigned>(second));
    return Shown(text, fHide);
}

CStr255_AC CHBCITime::AsUserDisplayString() const
{
    if (!IsAvailable())
        return NotAvailableText();
    char text[32];
    std::snprintf(text, sizeof text, "%.2u:%.2u:%.2u", static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                  static_cast<unsigned>(second));
    return CStr255_AC(text);
}

void CHBCITime::Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const
{
    if (IsAvailable()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2u%.2u%.2u", static_cast<unsigned>(hour),
                      static_cast<unsigned>(minute), static_cast<unsigned>(second));
        for (const char* p = text; *p != 0; ++p)
            WriteHBCIChar(stream, static_cast<unsigned char>(*p));
    }
    WriteEnd(stream, lastDataPosition);
}

int32_t CHBCITime::GetApproxDataSize() const
{
    return 7;
}

bool CHBCITime::IsValid(bool checkFlag)
{
    bool ok = CHBCIElement::IsValid(checkFlag);
    // Minute 60 does not exist; second 60 does, as a leap second.
    if (IsAvailable() && (hour > 23 || minute > 59 || second > 60)) {
        char text[48];
        std::snprintf(text, sizeof text, "%u:%u:%u", static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                      static_cast<unsigned>(second));
        ReportElementError(kBadCharacters, CStr255_AC(text), kTextBadDateOrTime);
        ok = false;
    }
    return ok && !fReadError;
}

void CHBCITime::SetDefaultValue()
{
    SetNotAvailable();
}

void CHBCITime::ReadFromBuffer()
{
    const std::string_view read = ReadBufferContents();
    if (!TakeFixedDigits(*this, read, 6))
        return;
    // Each pair of digits can be as high as 99, so "250000" is read as hour 25 and stored; IsValid
    // then refuses it.
    const auto field = [&](std::size_t at) { return static_cast<unsigned char>(LeadingDecimal(read.substr(at, 2), 99)); };
    SetTime(TimeLong(field(0), field(2), field(4)));
}

void CHBCITime::SetNotAvailable()
{
    TimeLong::operator=(HBCINullTime());
}

void CHBCITime::SetTime(const TimeLong& time)
{
    TimeLong::operator=(time);
}

CHBCIBinaryElement::CHBCIBinaryElement(CHBCIElement* parent, int32_t elementType, int32_t status,
                                       int32_t minLength, int32_t maxLength, bool convertFromWire)
    : CHBCIBaseElement(parent, elementType, status, minLength, maxLength), fConvert(convertFromWire)
{
}

CHBCIBinaryElement::CHBCIBinaryElement(const CHBCIBinaryElement& other)
    : CHBCIBaseElement(other), fConvert(other.fConvert)
{
    // Copies the bytes themselves, so each element owns its block and changing one does not touch
    // the other.
    SetBlockCopy(other.fBlock.get());
}

CHBCIBinaryElement& CHBCIBinaryElement::operator=(const CHBCIBinaryElement& other)
{
    CHBCIBaseElement::operator=(other);
    if (this != &other)
        SetBlockCopy(other.fBlock.get());
    return *this;
}

CHBCIBinaryElement::~CHBCIBinaryElement() = default;

// No block and an empty block both have length 0, so both count as not available. Code that uses
// fBlock directly must check the length or the pointer first.
int32_t CHBCIBinaryElement::GetLength() const
{
    return fBlock ? static_cast<int32_t>(fBlock->size()) : 0;
}

bool CHBCIBinaryElement::IsAvailable() const
{
    return GetLength() > 0;
}

CStr255_AC CHBCIBinaryElement::AsString() const
{
    const CStr255_AC value = GetValue();
    return fHide ? Asterisks(value.Length()) : value;
}

void CHBCIBinaryElement::FailFraming(int32_t code, unsigned char c, int16_t textIndex,
                                     CRandomAccessStream_AC& stream)
{
    // Everything read so far is thrown away, including a block that was complete but not followed
    // by a separator. The offending character becomes the parameter of the report, and the rest of
    // the element is skipped so that reading can go on with the next one.
    fReadError = true;
    SetNotAvailable();
    CStr255_AC parameter;
    parameter[0] = 1;
    parameter[1] = c;
    ReportElementError(code, parameter, textIndex);
    SkipRestOfElement(fElementType, stream);
}

void CHBCIBinaryElement::Read(CRandomAccessStream_AC& stream)
{
    fReadError = false;
    unsigned char c = ReadHBCIChar(stream);
    // A separator straight away means an empty element, which is no error. The character is
    // already consumed, so it is passed on for AcceptSeparatorAfterValue to handle.
    if (HBCISyntax::IsSeparator(c)) {
        SetNotAvailable();
        AcceptSeparatorAfterValue(c, stream);
        return;
    }
    if (c != HBCISyntax::kBinaryMark) {
        FailFraming(kWrongSeparator, c, kTextBadBinary, stream);
        return;
    }

    // A length field with a stray character cannot say how many bytes
    // follow; its rest is passed over as plain text before the skip, so that
    // the skip does not take its closing at sign for the start of another
    // binary block and swallow what follows.
    const HBCIWire::LengthField field = HBCIWire::ReadLengthField(stream, true);
    if (field.end == HBCIWire::LengthField::End::kStray) {
        HBCIWire::SkipRestOfLengthField(stream, field.last);
        FailFraming(kBadCharacters, field.last, kTextBadCharacters, stream);
        return;
    }
    if (field.end == HBCIWire::LengthField::End::kUnclosed) {
        FailFraming(kWrongSeparator, field.last, kTextBadBinary, stream);
        return;
    }

    // A length beyond the data that follow is an end of data; checked
    // before anything is allocated, so a forged length costs nothing.
    const uint64_t length = HBCIWire::DecimalLength(field.text);
    HBCIWire::RequireBinaryData(stream, length);
    if (length == 0) {
        SetNotAvailable();
    } else {
        // The cast to int32_t relies on RequireBinaryData having accepted the length against the
        // data in the stream. SetSize makes the block exactly that long before the bytes are read
        // into it.
        SetSize(static_cast<int32_t>(length));
        stream.Read(fBlock->data(), static_cast<int32_t>(length));
        if (fConvert)
            for (unsigned char& byte : *fBlock)
                byte = CharFromHBCI(byte);
    }

    // The length alone decides where the data end, so separators inside the block are plain data.
    // The character after it must be a real separator; anything else means that length and content
    // do not match.
    c = ReadHBCIChar(stream);
    if (!HBCISyntax::IsSeparator(c)) {
        FailFraming(kWrongSeparator, c, kTextWrongSeparator, stream);
        return;
    }
    AcceptSeparatorAfterValue(c, stream);
}

void CHBCIBinaryElement::Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const
{
    if (IsAvailable()) {
        // The length stands between at signs, so a block of five bytes starts with "@5@". The
        // bytes themselves follow unescaped and unconverted, since the reader counts them instead
        // of looking for a separator.
        const std::string header = "@" + std::to_string(fBlock->size()) + "@";
        for (char c : header)
            WriteHBCIChar(stream, static_cast<unsigned char>(c));
        stream.Write(fBlock->data(), static_cast<int32_t>(fBlock->size()));
        if (HBCISyntax::IsSeparator(fBlock->data()[fBlock->size() - 1]))
            lastDataPosition = stream.GetPosition();
    }
    WriteEnd(stream, lastDataPosition);
}

int32_t CHBCIBinaryElement::GetApproxDataSize() const
{
    // The 13 extra bytes cover two at signs, a length of up to ten digits, which is the most an
    // int32_t needs, and the separator.
    return IsAvailable() ? GetLength() + 13 : 1;
}

bool CHBCIBinaryElement::IsValid(bool checkFlag)
{
    bool ok = CHBCIElement::IsValid(checkFlag);
    if (IsAvailable()) {
        if (GetLength() < fMinLength) {
            ReportErrorNumber(kTooShort, static_cast<uint32_t>(fMinLength), GetHBCIText(kTextGroup, kTextTooShort));
            ok = false;
        }
        if (GetLength() > fMaxLength) {
            ReportErrorNumber(kTooLong, static_cast<uint32_t>(fMaxLength), GetHBCIText(kTextGroup, kTextTooLong));
            ok = false;
        }
    }
    return ok && !fReadError;
}

// Leaves the block alone: a binary element has no default content, and a block already set stays.
void CHBCIBinaryElement::SetDefaultValue() {}

void CHBCIBinaryElement::ReadFromBuffer()
{
    const std::string_view read = ReadBufferContents();
    SetData(read.data(), static_cast<int32_t>(read.size()));
}

void CHBCIBinaryElement::SetNotAvailable()
{
    fBlock.reset();
}

CStr255_AC CHBCIBinaryElement::GetValue() const
{
    CStr255_AC value;
    if (fBlock)
        CPascalStr_AC::AssignBytes(value, fBlock->data(), std::min<int32_t>(GetLength(), 255));
    return value;
}

void CHBCIBinaryElement::SetValue(const unsigned char* shortString)
{
    const int32_t length = shortString != nullptr ? shortString[0] : 0;
    SetSize(length);
    if (length > 0)
        std::memcpy(fBlock->data(), shortString + 1, static_cast<std::size_t>(length));
}

// Keeps the bytes that fit in the new length: growing from 4 to 6 keeps all four, shrinking to 2
// keeps the first two. The block is replaced whenever the length changes, so pointers into the old
// one become invalid. Length 0 leaves an empty block, and a negative length throws.
void CHBCIBinaryElement::SetSize(int32_t length)
{
    if (length < 0)
        ThrowACError(ACErr::kBadLength);
    if (!fBlock) {
        fBlock = std::make_unique<HBCISecByteBlock>(static_cast<uint32_t>(length));
        return;
    }
    if (GetLength() == length)
        return;
    auto fresh = std::make_unique<HBCISecByteBlock>(static_cast<uint32_t>(length));
    const int32_t kept = std::min(length, GetLength());
    if (kept > 0)
        std::memcpy(fresh->data(), fBlock->data(), static_cast<std::size_t>(kept));
    fBlock = std::move(fresh);
}

// Takes ownership of the block, so the caller must not delete it afterwards; null removes the
// current block. Passing the block already held must do nothing, because reset would delete it and
// then keep the dangling pointer.
void CHBCIBinaryElement::SetBlock(HBCISecByteBlock* block)
{
    if (block != fBlock.get())
        fBlock.reset(block);
}

void CHBCIBinaryElement::SetBlockCopy(const HBCISecByteBlock* block)
{
    if (block == fBlock.get())
        return;
    if (block == nullptr)
        fBlock.reset();
    else
        fBlock = std::make_unique<HBCISecByteBlock>(*block);
}

HBCISecByteBlock* CHBCIBinaryElement::CopyBlock() const
{
    // The caller owns the returned block and must delete it. An empty element gives null, so the
    // result needs a check before use.
    return IsAvailable() ? new HBCISecByteBlock(*fBlock) : nullptr;
}

void CHBCIBinaryElement::SetData(const void* bytes, int32_t length)
{
    if (bytes == nullptr && length > 0)
        ThrowACError(ACErr::kMemFull);
    // Copied aside first, so the source may lie in this element's block.
    HBCISecByteBlock copy(static_cast<const unsigned char*>(bytes), static_cast<uint32_t>(std::max(length, 0)));
    SetSize(length);
    if (length > 0)
        std::memcpy(fBlock->data(), copy.data(), static_cast<std::size_t>(length));
}

bool CHBCIBinaryElement::IsEqual(const CHBCIBinaryElement& other) const
{
    const int32_t length = GetLength();
    if (length != other.GetLength())
        return false;
    // Testing for length 0 first matters, because either side may then have no block at all and
    // fBlock must not be dereferenced.
    return length == 0 || std::memcmp(fBlock->data(), other.fBlock->data(), static_cast<std::size_t>(length)) == 0;
}

CStr255_AC MakeTrimmedStr255(const unsigned char* text)
{
    CStr255_AC copy(text);
    CPascalStr_AC::Trim(copy);
    return copy;
}

// Does nothing, since MakeTrimmedStr255 returns its text by value and leaves no separate storage
// to free.
void ReleaseTrimmedStr255(CStr255_AC& /*text*/) {}

// Sets exact on every call, so the caller can tell a byte-for-byte match from one that holds only
// under the tolerant DTA comparison. The tolerant comparison runs only when the exact one has
// failed.
bool IsSimilarDTAText(const unsigned char* a, const unsigned char* b, bool& exact)
{
    exact = CStr255_AC::Compare(a, b) == 0;
    return exact || IsDTATolerantEqual(a, b, 0, 0);
}

CStr255_AC MakeDTAComparableStr255(const unsigned char* text)
{
    CStr255_AC copy = MakeTrimmedStr255(text);
    // Converting to DTA and back brings characters that share one DTA code to the same form, so
    // two texts that look alike after a trip through DTA compare equal. Position 0 holds the
    // length and is left out.
    for (std::size_t i = 1; i <= copy.Length(); ++i)
        copy[i] = CharFromDTA(CharToDTA(copy[i]));
    return copy;
}

void ReleaseDTAComparableStr255(CStr255_AC& /*text*/) {}

void ReportValueNotAllowed(CHBCIElement& member, const char* accepted)
{
    member.ReportElementError(HBCIElementErr::kValueNotAllowed, CStr255_AC(accepted),
                              HBCIElementErr::kTextValueNotAllowed);
}

// A missing value fails here and is reported like a wrong one, so this suits members that must be
// present. CheckPresentValueOneOf is the variant that lets a missing value pass. The accepted text
// only goes into the report and has to be kept in step with the list by hand.
bool CheckValueOneOf(CHBCIText& member, std::initializer_list<std::string_view> values, const char* accepted)
{
    const CStr255_AC value = member.GetValue();
    if (member.IsAvailable() && std::find(values.begin(), values.end(), value.View()) != values.end())
        return true;
    ReportValueNotAllowed(member, accepted);
    return false;
}

bool CheckValueOneOf(CHBCINumber& member, std::initializer_list<int32_t> values, const char* accepted)
{
    if (member.IsAvailable() && std::find(values.begin(), values.end(), member.GetValue()) != values.end())
        return true;
    ReportValueNotAllowed(member, accepted);
    return false;
}

bool CheckPresentValueOneOf(CHBCIText& member, std::initializer_list<std::string_view> values, const char* accepted)
{
    return !member.IsAvailable() || CheckValueOneOf(member, values, accepted);
}

bool CheckPresentValueOneOf(CHBCINumber& member, std::initializer_list<int32_t> values, const char* accepted)
{
    return !member.IsAvailable() || CheckValueOneOf(member, values, accepted);
}

// Turns text with semicolons between its parts into wire form: each semicolon becomes the group
// separator, other special characters are escaped, and an element end closes it. "a;b+c" has
// length 5 and one escape, so 7 bytes are reserved for "a:b?+c+". A semicolon therefore cannot be
// passed through as data.
void SemicolonTextToWire(const unsigned char* text, int32_t length, HBCISecByteBlock& wire)
{
    // This count must use the same test as the writing loop below, because the block is sized from
    // it and the loop writes without checking bounds. The extra byte in the size is for the
    // closing element end, which an empty text gets too.
    int32_t escapes = 0;
    for (int32_t i = 0; i < length; ++i)
        if (text[i] != ';' && HBCISyntax::NeedsEscape(text[i]))
            ++escapes;
    wire.CleanNew(static_cast<size_t>(length + escapes + 1));
    unsigned char* out = wire.data();
    for (int32_t i = 0; i < length; ++i) {
        const unsigned char c = text[i];
        if (c == ';') {
            *out++ = HBCISyntax::kGroupElementEnd;
            continue;
        }
        if (HBCISyntax::NeedsEscape(c))
            *out++ = HBCISyntax::kEscape;
        *out++ = CHBCIElement::CharToHBCI(c);
    }
    *out = HBCISyntax::kElementEnd;
}
