// The value classes that the schema classes derive their simple types from
// (text, replacement string, decimal, boolean, date, date-time) and the facet
// tests they call from their own Validate.
//
// Numbers are formatted and scanned in the C locale whatever the process
// locale says; patterns are POSIX extended regular expressions compiled in the
// C locale (byte-wise). Setters go through SetValue, so they make the element
// and its ancestors present. Formatting and scanning never fail: a value that
// does not scan reads as 0, no date, or false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "CXMLBaseType.h"
#include "DMYLong.h"

class CXMLTextElement : public CXMLValue {
public:
    // Absent, without value.
    explicit CXMLTextElement(const char* name);
    // Present with the value, as CXMLValue(name, value).
    CXMLTextElement(const char* name, const char* value);

protected:
    CXMLTextElement(const char* name, WhiteSpaceMode mode);
};

class CXMLNormalizedString : public CXMLTextElement {
public:
    using CXMLTextElement::CXMLTextElement;
};

// White space of read data collapsed.
class CXMLReplacementString : public CXMLNormalizedString {
public:
    explicit CXMLReplacementString(const char* name);
};

class CXMLNumericElement : public CXMLValue {
protected:
    CXMLNumericElement(const char* name, WhiteSpaceMode mode);
};

class CXMLDecimalElement : public CXMLNumericElement {
public:
    explicit CXMLDecimalElement(const char* name);

    // The base validation, then decimal syntax that scans as a number.
    bool Validate(std::string& errorText) override;

    // "%#lf" (precision -1) or "%#.*lf"; NaN and the infinities as "NaN",
    // "INF", "-INF"; trailing zeros cut down to one digit after the point
    // (none with precision 0: "12.").
    void SetDouble(double value, int16_t precision);
    // The value scanned with "%lf"; 0 when it does not scan.
    double GetDouble() const;
    // GetDouble printed with "%#.*lf", the point replaced by `separator`.
    CStr255_AC GetFormattedStr255(uint16_t precision, char separator) const;

    // The schema type's fraction digits; informational.
    int16_t fPrecision = -1;
};

class CXMLBooleanElement : public CXMLNumericElement {
public:
    explicit CXMLBooleanElement(const char* name);

    // The base validation; when present the value must be "true", "false",
    // "1" or "0".
    bool Validate(std::string& errorText) override;
    void SetBool(bool value);
    // True for exactly "true" or "1".
    bool GetBool() const;
};

class CXMLDateElement : public CXMLValue {
public:
    explicit CXMLDateElement(const char* name);

    bool Validate(std::string& errorText) override;
    // "YYYY-MM-DD".
    void SetDate(const vodarur::DMYLong& date);
    // "%4hu-%2hu-%2hu"; no date (0) when fewer than three fields scan.
    vodarur::DMYLong GetDate() const;
};

class CXMLDateTimeElement : public CXMLValue {
public:
    explicit CXMLDateTimeElement(const char* name);

    bool Validate(std::string& errorText) override;
    // The local date and time with the system zone's offset at that moment:
    // "YYYY-MM-DDThh:mm:ssZ" for offset 0, else "...+hh:mm" or "...-hh:mm".
    void SetDateTime(const vodarur::DMYLong& date, const vodarur::TimeLong& time);
    // Date and time as written (fraction and zone ignored, not converted);
    // false, no date and 0:00:00 when fewer than six fields scan.
    bool GetDateTime(vodarur::DMYLong& date, vodarur::TimeLong& time) const;
};

// Characters of a UTF-8 value: every byte that is not a continuation byte.
uint32_t CountXMLCharacters(std::string_view value);
// Digits of a decimal as XML Schema counts them: leading zeros of the
// integer part and trailing zeros of the fraction are no digits, so
// "0012.500" has three digits, one of them a fraction digit.
int32_t CountDigits(std::string_view value);
int32_t CountFractionDigits(std::string_view value);
