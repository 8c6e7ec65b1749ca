/*
 * Turns the text of simple-typed XML elements into numbers, booleans, dates and times and back,
 * and tests it against pattern, length and digit rules. Setters format a value and pass it to
 * SetValue; getters scan the stored text anew on each call. The decimal, date and date-time
 * Validate methods share ValidateSyntax, which asks for a pattern match and for success of the
 * same scan function the getter uses, so a valid value can also be read. Two things are shared by
 * the whole process: the C locale object and the mutex-guarded cache of compiled patterns.
 */
#include "CXMLSimpleTypes.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale.h>
#include <regex.h>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

using vodarur::DMYLong;
using vodarur::TimeLong;

namespace {

// Refuses exponents and words such as "INF", which "%lf" would accept. Every digit group is
// optional, so "", "+" and "." match as well; the scan that follows in ValidateSyntax turns those
// down.
constexpr const char* kDecimalPattern =
    "^[[:space:]]*(\\+|\\-)?[[:digit:]]*(\\.[[:digit:]]*)?[[:space:]]*$";
constexpr const char* kDatePattern = "^[[:space:]]*\\-?[[:digit:]]{4}\\-[[:digit:]]{2}\\-[[:digit:]]{2}"
                                     "(((\\+|\\-)[[:digit:]]{2}:[[:digit:]]{2})|Z)?[[:space:]]*$";
constexpr const char* kDateTimePattern =
    "^[[:space:]]*\\-?[[:digit:]]{4}\\-[[:digit:]]{2}\\-[[:digit:]]{2}T[[:digit:]]{2}:[[:digit:]]{2}:"
    "[[:digit:]]{2}(\\.[[:digit:]]+)?(((\\+|\\-)[[:digit:]]{2}:[[:digit:]]{2})|Z)?[[:space:]]*$";

// The C locale for this thread while it lives, so that numbers and patterns
// do not depend on LC_NUMERIC or LC_CTYPE of the process.
class CLocaleScope {
public:
    // uselocale changes the calling thread only and returns the locale it replaces, so scopes may
    // nest as long as they end in reverse order. That holds for local variables.
    CLocaleScope() : fPrevious(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(fPrevious); }
    // A copy would restore the previous locale a second time, at the end of its own life.
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t CLocale()
    {
        // Made once, on first use, and never freed, because a scope on some thread may have it in
        // use at any moment.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return c;
    }
    locale_t fPrevious;
};

// printf in the C locale, of any length.
template <class... Args>
std::string FormatC(const char* format, Args... args)
{
    // Covers both snprintf calls: the measured length fits the second call only if both print the
    // same decimal point.
    const CLocaleScope scope;
    // With a null buffer of size 0, snprintf writes nothing and returns the length needed, without
    // the terminating zero; hence the + 1 for the buffer.
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0)
        return {};
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::snprintf(buffer.data(), buffer.size(), format, args...);
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

bool ScanDouble(const std::string& text, double& value)
{
    const CLocaleScope scope;
    // Only the start of the text has to be a number: "12abc" gives 12. Whoever needs the whole
    // text checked must match a pattern too.
    return std::sscanf(text.c_str(), "%lf", &value) == 1;
}

// The value as the kernel's text (Mac OS Roman, 255 characters), as a C string.
std::string KernelText(const CXMLValue& element)
{
    const CStr255_AC text = element.GetValueStr255();
    return std::string(text.View());
}

bool ScanDate(const std::string& text, unsigned short& year, unsigned short& month, unsigned short& day)
{
    // The widths cap the digits taken per field, and sscanf returns how many fields it stored.
    // Text after the day, such as a zone, is not looked at.
    return std::sscanf(text.c_str(), "%4hu-%2hu-%2hu", &year, &month, &day) == 3;
}

int ScanDateTime(const std::string& text, unsigned short fields[6])
{
    // Returns the number of fields stored, 6 for a full date and time. In
    // "2024-03-05T10:20:30.5+01:00" the scan ends after 30, leaving fraction and zone unread.
    return std::sscanf(text.c_str(), "%4hu-%2hu-%2huT%2hu:%2hu:%2hu", &fields[0], &fields[1], &fields[2], &fields[3],
                       &fields[4], &fields[5]);
}

// The base validation; then, when present, the value must match the pattern
// and scan; otherwise "XMLValidationTextInvalidValue" with the reason's text.
template <class Scan>
bool ValidateSyntax(CXMLValue& element, std::string& errorText, const char* pattern, Scan scans,
                    const char* reasonKey)
{
    // The qualified name bypasses the virtual call. A plain element.Validate would enter the
    // derived class again, which calls this function, without end.
    if (!element.CXMLTag::Validate(errorText))
        return false;
    // An absent element that passed the base check has no value to test.
    if (!element.IsPresent())
        return true;
    const std::string value = element.GetValue();
    // The pattern goes first, so the scan sees only text of the right form; the scan then catches
    // what the pattern lets through, such as a decimal without digits.
    if (element.MatchesPattern(value, pattern) && scans(value))
        return true;
    element.AppendInvalidValueError(errorText, reasonKey);
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Facets of every element

namespace {

// The patterns are the schemas' constants, a few dozen in all: each is
// compiled once and kept for the life of the process, since compiling them
// anew for every value dominated the validation of large documents. Null
// stands for a pattern that does not compile.
struct CompiledRegexFree {
    // regcomp allocates memory inside the regex_t, which regfree must release before the structure
    // itself is deleted.
    void operator()(regex_t* regex) const
    {
        regfree(regex);
        delete regex;
    }
};
using CompiledRegex = std::unique_ptr<regex_t, CompiledRegexFree>;

// The returned pointer stays good after the lock is released: entries are never erased, and a
// std::map does not move its nodes when others are added.
const regex_t* CompiledPattern(const char* pattern)
{
    static std::mutex mutex;
    // std::less<> lets find compare a string_view with the stored strings, so a hit builds no
    // temporary string.
    static std::map<std::string, CompiledRegex, std::less<>> compiled;
    // Held during compilation as well, so two threads asking for the same new pattern do not both
    // compile it.
    const std::lock_guard lock(mutex);
    const auto found = compiled.find(std::string_view(pattern));
    if (found != compiled.end())
        return found->second.get();
    auto regex = std::make_unique<regex_t>();
    const CLocaleScope scope;
    CompiledRegex kept;
    // Ownership moves to the deleter with regfree only after success. After a failure, regex is
    // deleted plainly, and the null entry is stored so that the bad pattern is not compiled again.
    if (regcomp(regex.get(), pattern, REG_EXTENDED | REG_NOSUB) == 0)
        kept.reset(regex.release());
    return compiled.emplace(pattern, std::move(kept)).first->second.get();
}

} // namespace

bool CXMLBaseType::MatchesPattern(const std::string& value, const char* pattern)
{
    if (pattern == nullptr)
        return false;
    const regex_t* regex = CompiledPattern(pattern);
    if (regex == nullptr)
        return false; // a pattern that does not compile matches nothing
    const CLocaleScope scope;
    // The whole value, also past a zero byte.
    regmatch_t range[1];
    range[0].rm_so = 0;
    range[0].rm_eo = static_cast<regoff_t>(value.size());
    // With REG_STARTEND, an extension of the BSD and GNU libraries, the match array carries the
    // input range in. It is therefore passed although the patterns are compiled with REG_NOSUB and
    // report no positions.
    return regexec(regex, value.c_str(), 1, range, REG_STARTEND) == 0;
}

// The base knows no enumeration, so no value belongs to it.
bool CXMLBaseType::IsEnumerationValue(const std::string&)
{
    return false;
}

bool CXMLBaseType::HasLength(const std::string& value, uint32_t min, uint32_t max)
{
    // Both bounds are inclusive and count characters, not bytes.
    const uint32_t count = CountXMLCharacters(value);
    return count >= min && count <= max;
}

bool CXMLBaseType::HasMinLength(const std::string& value, uint32_t min)
{
    return CountXMLCharacters(value) >= min;
}

bool CXMLBaseType::HasMaxLength(const std::string& value, uint32_t max)
{
    return CountXMLCharacters(value) <= max;
}

uint32_t CountXMLCharacters(std::string_view value)
{
    uint32_t count = 0;
    for (const char c : value) {
        // UTF-8 continuation bytes have the form 10xxxxxx. "Zürich" has 7 bytes, but the second
        // byte of "ü", 0xBC, masks to 0x80 and is passed over, giving 6.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

namespace {

// Digits left and right of the point that count towards the value.
struct DecimalDigits {
    int32_t integer = 0;
    int32_t fraction = 0;
};

// Signs, blanks and other characters that are no digits are passed over, so the text need not be
// validated first. "-00.050" gives the strings "00" and "050": no integer digits, and the last
// nonzero fraction digit at index 1, so two fraction digits.
DecimalDigits SignificantDigits(std::string_view value)
{
    std::string integer;
    std::string fraction;
    bool afterPoint = false;
    for (const char c : value) {
        if (c == '.' && !afterPoint)
            afterPoint = true;
        else if (c >= '0' && c <= '9')
            (afterPoint ? fraction : integer) += c;
    }
    const std::size_t firstNonZero = integer.find_first_not_of('0');
    const std::size_t lastNonZero = fraction.find_last_not_of('0');
    DecimalDigits digits;
    // find_first_not_of returns npos for an empty string and for zeros alone; both count as no
    // digits, so "0" has 0 digits.
    digits.integer = firstNonZero == std::string::npos ? 0 : static_cast<int32_t>(integer.size() - firstNonZero);
    digits.fraction = lastNonZero == std::string::npos ? 0 : static_cast<int32_t>(lastNonZero + 1);
    return digits;
}

} // namespace

int32_t CountDigits(std::string_view value)
{
    const DecimalDigits digits = SignificantDigits(value);
    return digits.integer + digits.fraction;
}

int32_t CountFractionDigits(std::string_view value)
{
    return SignificantDigits(value).fraction;
}

// ---------------------------------------------------------------------------
// Constructors

CXMLTextElement::CXMLTextElement(const char* name) : CXMLValue(name, kPreserve) {}
CXMLTextElement::CXMLTextElement(const char* name, const char* value) : CXMLValue(name, value) {}
CXMLTextElement::CXMLTextElement(const char* name, WhiteSpaceMode mode) : CXMLValue(name, mode) {}
// Goes through the constructor with a mode that CXMLNormalizedString inherits from
// CXMLTextElement.
CXMLReplacementString::CXMLReplacementString(const char* name) : CXMLNormalizedString(name, kCollapse) {}
CXMLNumericElement::CXMLNumericElement(const char* name, WhiteSpaceMode mode) : CXMLValue(name, mode) {}
CXMLDecimalElement::CXMLDecimalElement(const char* name) : CXMLNumericElement(name, kCollapse) {}
CXMLBooleanElement::CXMLBooleanElement(const char* name) : CXMLNumericElement(name, kCollapse) {}
// White space is kept as read. The date patterns allow it around the value, and "%4hu" skips it in
// front, so such a value still validates and scans.
CXMLDateElement::CXMLDateElement(const char* name) : CXMLValue(name, kPreserve) {}
CXMLDateTimeElement::CXMLDateTimeElement(const char* name) : CXMLValue(name, kPreserve) {}

// ---------------------------------------------------------------------------
// Decimal

void CXMLDecimalElement::SetDouble(double value, int16_t precision)
{
    std::string text;
    // NaN is tested first, because it compares false with everything and has no usable sign for
    // the text.
    if (std::isnan(value)) {
        text = "NaN"; // also a negative NaN, which printf shows as "-nan"
    } else if (std::isinf(value)) {
        text = value > 0 ? "INF" : "-INF";
    } else {
        // The '#' flag keeps the point even with precision 0, and the trimming below depends on
        // it: 100 prints as "100." and stays so, while a bare "100" would be cut to "1". With the
        // default six places, 12.5 goes from "12.500000" to "12.5" and 12 ends as "12.0".
        text = precision < 0 ? FormatC("%#lf", value) : FormatC("%#.*lf", static_cast<int>(precision), value);
        // Trailing zeros go, but one digit stays after the point.
        while (text.size() >= 2 && text.back() == '0' && text[text.size() - 2] != '.')
            text.pop_back();
    }
    SetValue(text.data(), static_cast<int32_t>(text.size()));
}

double CXMLDecimalElement::GetDouble() const
{
    // Scans the kernel's text form, which holds at most 255 characters.
    double value = 0;
    if (!ScanDouble(KernelText(*this), value))
        return 0;
    return value;
}

CStr255_AC CXMLDecimalElement::GetFormattedStr255(uint16_t precision, char separator) const
{
    // FormatC prints in the C locale, so the character to replace is '.' whatever the process
    // uses: 1234.5 with precision 2 and ',' gives "1234,50". An infinity prints without a point
    // and stays as it is.
    std::string text = FormatC("%#.*lf", static_cast<int>(precision), GetDouble());
    if (const std::size_t point = text.find('.'); point != std::string::npos)
        text[point] = separator;
    return CStr255_AC(std::string_view(text));
}

// Neither test is enough alone: "1e5" scans but fails the pattern, and "." matches the pattern but
// does not scan.
bool CXMLDecimalElement::Validate(std::string& errorText)
{
    return ValidateSyntax(
        *this, errorText, kDecimalPattern,
        [](const std::string& value) {
            double scanned = 0;
            return ScanDouble(value, scanned);
        },
        "XMLValidationDecimalExpected");
}

// ---------------------------------------------------------------------------
// Boolean

bool CXMLBooleanElement::Validate(std::string& errorText)
{
    // The result is kept rather than returned at once, so a present element that fails the base
    // check still gets its value checked, and both errors can be reported.
    const bool base = CXMLTag::Validate(errorText);
    if (!IsPresent())
        return base;
    const std::string value = GetValue();
    // The comparison is exact, so "TRUE" or "yes" is an error.
    if (value == "true" || value == "false" || value == "1" || value == "0")
        return base;
    AppendInvalidValueError(errorText, "XMLValidationBooleanExpected");
    return false;
}

void CXMLBooleanElement::SetBool(bool value)
{
    SetValueCString(value ? "true" : "false");
}

bool CXMLBooleanElement::GetBool() const
{
    // Does not validate: any text other than the two true forms reads as false, as does a missing
    // value.
    const std::string value = GetValue();
    return value == "true" || value == "1";
}

// ---------------------------------------------------------------------------
// Date

bool CXMLDateElement::Validate(std::string& errorText)
{
    return ValidateSyntax(
        *this, errorText, kDatePattern,
        [](const std::string& value) {
            unsigned short year = 0, month = 0, day = 0;
            return ScanDate(value, year, month, day);
        },
        "XMLValidationDateExpected");
}

void CXMLDateElement::SetDate(const DMYLong& date)
{
    // The year passes through uint16_t so that a negative one is not sign-extended to ten digits.
    // The precision in "%.4u" pads with zeros: year 987 becomes "0987", month 3 "03".
    const std::string text = FormatC("%.4u-%.2u-%.2u", static_cast<unsigned>(static_cast<uint16_t>(date.year)),
                                     static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
    SetValue(text.data(), static_cast<int32_t>(text.size()));
}

DMYLong CXMLDateElement::GetDate() const
{
    unsigned short year = 0, month = 0, day = 0;
    // Fields scanned before a failure are discarded, so no partly filled date gets out.
    if (!ScanDate(KernelText(*this), year, month, day))
        return DMYLong();
    return DMYLong(static_cast<int16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day));
}

// ---------------------------------------------------------------------------
// Date and time


bool CXMLDateTimeElement::Validate(std::string& errorText)
{
    return ValidateSyntax(
        *this, errorText, kDateTimePattern,
        [](const std::string& value) {
            unsigned short fields[6] = {};
            return ScanDateTime(value, fields) == 6;
        },
        "XMLValidationDateExpected");
}

void CXMLDateTimeElement::SetDateTime(const DMYLong& date, const TimeLong& time)
{
    // The offset is in seconds and belongs to this very date and time, so it can differ between
    // summer and winter.
    const double offset = date.GetGMTOffset(time);
    // The sign is taken off here and put back by the choice of format, so hours and minutes are
    // both computed from a positive number.
    const long absolute = static_cast<long>(std::fabs(offset));
    const unsigned hours = static_cast<unsigned>(absolute / 3600);
    // Whole minutes less those already in the hours: an offset of 19800 gives 5 hours and 330 -
    // 300 = 30 minutes, written "+05:30"; -12600 gives "-03:30".
    const unsigned minutes = static_cast<unsigned>(absolute / 60 - 60 * static_cast<long>(hours));
    const auto year = static_cast<unsigned>(static_cast<uint16_t>(date.year));
    const auto month = static_cast<unsigned>(date.month);
    const auto day = static_cast<unsigned>(date.day);
    const auto hour = static_cast<unsigned>(time.hour);
    const auto minute = static_cast<unsigned>(time.minute);
    const auto second = static_cast<unsigned>(time.second);
    std::string text;
    // An offset of less than a minute rounds down to zero here and is written as "Z" too.
    if (hours == 0 && minutes == 0)
        text = FormatC("%.4u-%.2u-%.2uT%.2u:%.2u:%.2uZ", year, month, day, hour, minute, second);
    else
        text = FormatC(offset >= 0 ? "%.4u-%.2u-%.2uT%.2u:%.2u:%.2u+%.2u:%.2u" : "%.4u-%.2u-%.2uT%.2u:%.2u:%.2u-%.2u:%.2u",
                       year, month, day, hour, minute, second, hours, minutes);
    SetValue(text.data(), static_cast<int32_t>(text.size()));
}

bool CXMLDateTimeElement::GetDateTime(DMYLong& date, TimeLong& time) const
{
    unsigned short fields[6] = {};
    // Both outputs are set on either path, so the caller never keeps old values after a failure.
    if (ScanDateTime(GetValue(), fields) != 6) {
        date = DMYLong();
        time = TimeLong(0, 0, 0);
        return false;
    }
    date = DMYLong(static_cast<int16_t>(fields[0]), static_cast<uint8_t>(fields[1]), static_cast<uint8_t>(fields[2]));
    time = TimeLong(static_cast<unsigned char>(fields[3]), static_cast<unsigned char>(fields[4]),
                    static_cast<unsigned char>(fields[5]));
    return true;
}
