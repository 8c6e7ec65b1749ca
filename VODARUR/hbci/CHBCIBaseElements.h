// The simple data elements of HBCI messages, one class per data format:
// texts, identifications, currency codes, digit strings, single characters,
// yes/no and credit/debit signs, numbers, country codes, amounts, dates,
// times and binary data. Each holds its value or a not-available state,
// writes and reads its wire form, shows itself and checks itself; errors in
// the value are reported through CHBCIElement::ReportError (codes 9110 to
// 9215) and make IsValid answer false.
//
// Texts inside the kernel are Mac OS Roman; they are converted character by
// character to and from the wire (ISO 8859-1) or, for DTA texts, the DTA
// character set.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "CHBCIElement.h"
#include "CStr255_AC.h"
#include "DMYLong.h"
#include "HBCISecByteBlock.h"

// The kernel's "no date" (packed 0) and "no time" (packed -1). Every date
// and time element starts with them and compares with them.
const vodarur::DMYLong& HBCINullDate();
const vodarur::TimeLong& HBCINullTime();

// A text value: a byte array owned by the element, exactly as long as the
// value; not available when empty.
class CHBCIText : public CHBCIBaseElement {
public:
    CHBCIText(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t minLength, int32_t maxLength);
    CHBCIText(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t minLength, int32_t maxLength,
              const char* value);
    CHBCIText(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t minLength, int32_t maxLength,
              const unsigned char* shortString);
    CHBCIText(const CHBCIText& other);
    CHBCIText& operator=(const CHBCIText& other);
    ~CHBCIText() override;

    bool IsAvailable() const override;
    // The first 255 characters; as many asterisks when hidden.
    CStr255_AC AsString() const override;
    // Value without leading and trailing blanks, converted to the wire and
    // escaped, then the separator. A value of only blanks writes nothing
    // but the separator.
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    int32_t GetApproxDataSize() const override;
    // Length below the minimum 9145, above the maximum 9140.
    bool IsValid(bool checkFlag) override;
    void SetDefaultValue() override;
    void ReadFromBuffer() override;
    void SetNotAvailable() override;

    // Frees the value.
    virtual void Clear();
    // Clears, then makes room for `length` bytes (0 leaves the text empty).
    virtual void Allocate(int32_t length);

    // The first 255 characters, never masked.
    CStr255_AC GetValue() const;
    // An empty string clears.
    void SetValue(const unsigned char* shortString);
    void SetData(const void* bytes, int32_t length);
    int32_t GetLength() const { return fLength; }
    const unsigned char* GetData() const { return fValue.get(); }

protected:
    // The text checks (length limits) without the base checks.
    bool CheckLength();
    // Writes `text` (already in the wire's character set) with ' + : ? @
    // escaped, protects a trailing escaped separator through the last data
    // position, then writes the separator.
    void WriteConvertedText(CRandomAccessStream_AC& stream, int32_t& lastDataPosition,
                            std::string_view text) const;

    std::unique_ptr<unsigned char[]> fValue;
    int32_t fLength = 0;
};

// A text that must not hold line breaks.
class CHBCIString : public CHBCIText {
public:
    using CHBCIText::CHBCIText;
    CHBCIString(const CHBCIString& other) = default;
    CHBCIString& operator=(const CHBCIString& other) = default;
    ~CHBCIString() override;

    // A line feed or carriage return 9210, then the text checks.
    bool IsValid(bool checkFlag) override;

protected:
    bool CheckNoLineBreak();
};

// A text that is wiped before its storage is freed or reused (PINs, TANs).
class CHBCISecureString : public CHBCIString {
public:
    using CHBCIString::CHBCIString;
    CHBCISecureString(const CHBCISecureString& other);
    CHBCISecureString& operator=(const CHBCISecureString& other);
    ~CHBCISecureString() override;

    void Clear() override;

    CSecureStr255_AC GetSecureValue() const;
};

// An identification (0 to 30 characters).
class CHBCIIdentifikation : public CHBCIString {
public:
    CHBCIIdentifikation(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIIdentifikation(CHBCIElement* parent, int32_t elementType, int32_t status, const char* value);
    CHBCIIdentifikation(CHBCIElement* parent, int32_t elementType, int32_t status, const unsigned char* value);
    CHBCIIdentifikation(const CHBCIIdentifikation& other) = default;
    CHBCIIdentifikation& operator=(const CHBCIIdentifikation& other) = default;
    ~CHBCIIdentifikation() override;
};

// A three-letter currency code.
class CHBCIWaehrungsCode : public CHBCIString {
public:
    CHBCIWaehrungsCode(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIWaehrungsCode(CHBCIElement* parent, int32_t elementType, int32_t status, const char* value);
    CHBCIWaehrungsCode(CHBCIElement* parent, int32_t elementType, int32_t status, const unsigned char* value);
    CHBCIWaehrungsCode(const CHBCIWaehrungsCode& other) = default;
    CHBCIWaehrungsCode& operator=(const CHBCIWaehrungsCode& other) = default;
    ~CHBCIWaehrungsCode() override;
};

// A string of digits; padded with '0' on the wire to the maximum when the
// length is fixed (minimum equals maximum).
class CHBCINumberString : public CHBCIString {
public:
    using CHBCIString::CHBCIString;
    CHBCINumberString(const CHBCINumberString& other) = default;
    CHBCINumberString& operator=(const CHBCINumberString& other) = default;
    ~CHBCINumberString() override;

    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    int32_t GetApproxDataSize() const override;
    // A character outside '0'-'9' 9210 ("0 - 9"), then the text checks.
    bool IsValid(bool checkFlag) override;

    // "%lu", padded as on the wire.
    void SetULongValue(uint32_t value);
    // Signed decimal, padded as on the wire; INT32_MIN clears.
    void SetLongValue(int32_t value);
    // The value rounded to a whole number, without leading zeros.
    void SetDoubleValue(double value);
    // The leading decimal number; 0 when the value does not start with one.
    uint32_t GetULongValue() const;
};

// A text in the DTA character set of payment files: upper-case letters,
// digits, blank and . , & - / + * $ %, with Ä Ö Ü ß as [ \ ] ~.
class CHBCIDTAString : public CHBCIString {
public:
    using CHBCIString::CHBCIString;
    CHBCIDTAString(const CHBCIDTAString& other) = default;
    CHBCIDTAString& operator=(const CHBCIDTAString& other) = default;
    ~CHBCIDTAString() override;

    // Separators and escapes are recognised on the wire character; the
    // stored character is the raw byte read as DTA ("M[LLER" is "MÄLLER").
    void Read(CRandomAccessStream_AC& stream) override;
    // Every character through the DTA conversion ("Müller" goes out as
    // "M]LLER"); blanks are trimmed after the conversion.
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
};

// One character; not available when 0.
class CHBCIChar : public CHBCIBaseElement {
public:
    CHBCIChar(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIChar(CHBCIElement* parent, int32_t elementType, int32_t status, unsigned char value);
    CHBCIChar(const CHBCIChar& other);
    CHBCIChar& operator=(const CHBCIChar& other);
    ~CHBCIChar() override;

    bool IsAvailable() const override;
    CStr255_AC AsString() const override;
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    int32_t GetApproxDataSize() const override;
    bool IsValid(bool checkFlag) override;
    void SetDefaultValue() override;
    // Exactly one character; otherwise 9212 and not available.
    void ReadFromBuffer() override;
    void SetNotAvailable() override;

    void SetValue(unsigned char value) { fValue = value; }
    unsigned char GetValue() const { return fValue; }

protected:
    // Reports 9210 with `allowed` unless the value is one of `accepted`.
    bool CheckOneOf(std::string_view accepted, const char* allowed);

    unsigned char fValue = 0;
};

// Credit ('C') or debit ('D'); the default is 'C'.
class CHBCICreditSign : public CHBCIChar {
public:
    using CHBCIChar::CHBCIChar;
    CHBCICreditSign(const CHBCICreditSign& other) = default;
    CHBCICreditSign& operator=(const CHBCICreditSign& other) = default;
    ~CHBCICreditSign() override;

    bool IsValid(bool checkFlag) override;
    void SetDefaultValue() override;
};

// Yes ('J') or no ('N'); the default is 'N'.
class CHBCIYesNoChar : public CHBCIChar {
public:
    using CHBCIChar::CHBCIChar;
    CHBCIYesNoChar(const CHBCIYesNoChar& other) = default;
    CHBCIYesNoChar& operator=(const CHBCIYesNoChar& other) = default;
    ~CHBCIYesNoChar() override;

    bool IsValid(bool checkFlag) override;
    void SetDefaultValue() override;
};

// A whole number; not available as INT32_MIN. Minimum and maximum count
// digits on the wire; with equal limits the number is padded with '0'.
class CHBCINumber : public CHBCIBaseElement {
public:
    static constexpr int32_t kNotAvailable = INT32_MIN;

    CHBCINumber(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t minLength, int32_t maxLength);
    CHBCINumber(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t minLength, int32_t maxLength,
                int32_t value);
    CHBCINumber(const CHBCINumber& other);
    CHBCINumber& operator=(const CHBCINumber& other);
    ~CHBCINumber() override;

    bool IsAvailable() const override;
    CStr255_AC AsString() const override;
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    int32_t GetApproxDataSize() const override;
    // A negative value 9210 (">= 0").
    bool IsValid(bool checkFlag) override;
    void SetDefaultValue() override;
    // Too few digits 9215, too many 9212, a non-digit or a value beyond 32
    // bits 9130; each leaves the element not available with the read-error
    // flag set.
    void ReadFromBuffer() override;
    void SetNotAvailable() override;

    void SetValue(int32_t value) { fValue = value; }
    int32_t GetValue() const { return fValue; }

protected:
    // The value as written, without the wire conversion.
    std::string FormatValue() const;

    int32_t fValue = kNotAvailable;
};

// A numeric country code of three digits (280 for Germany).
class CHBCICountryCode : public CHBCINumber {
public:
    CHBCICountryCode(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCICountryCode(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t value);
    CHBCICountryCode(const CHBCICountryCode& other) = default;
    CHBCICountryCode& operator=(const CHBCICountryCode& other) = default;
    ~CHBCICountryCode() override;

    int32_t GetApproxDataSize() const override;
    // prefix, field name, ": ", the code and, when the country table knows
    // it, " (" + country name + ")"; then CR.
    std::string GetDescription(const std::string& prefix) const override;
};

// The country table's answer for a numeric country code: its name, or an
// empty string when the table does not know it. Installed by the owner of
// the country table; without one, descriptions show the code alone.
using HBCICountryNameLookup = CStr255_AC (*)(int32_t numericCode);
void SetCountryNameLookup(HBCICountryNameLookup lookup);

// A decimal number with a decimal comma on the wire; not available as the
// smallest positive normal double. Always read and written in the C
// numeric form, whatever the user's locale.
class CHBCIFloatingNumber : public CHBCIBaseElement {
public:
    static constexpr double kNotAvailable = 2.2250738585072014e-308;

    CHBCIFloatingNumber(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t minLength,
                        int32_t maxLength);
    CHBCIFloatingNumber(const CHBCIFloatingNumber& other);
    CHBCIFloatingNumber& operator=(const CHBCIFloatingNumber& other);
    ~CHBCIFloatingNumber() override;

    bool IsAvailable() const override;
    // As written (1234,5 / 1234,); asterisks when hidden.
    CStr255_AC AsString() const override;
    // Two decimals kept ("100,00").
    CStr255_AC AsUserDisplayString() const override;
    // Rounded to cents; trailing zeros of the decimals dropped; decimal
    // comma (100 -> "100,", 12.5 -> "12,5", 0.07 -> "0,07").
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    int32_t GetApproxDataSize() const override;
    void SetDefaultValue() override;
    // Too short 9215, too long 9212, a character other than digits and ','
    // 9130; the first ',' is the decimal point and a second one ends the
    // number. Each error leaves the element not available with the
    // read-error flag set.
    void ReadFromBuffer() override;
    void SetNotAvailable() override;

    void SetValue(double value) { fValue = value; }
    double GetValue() const { return fValue; }

    // The wire form of an amount ("12,5"), and with all decimals kept
    // ("12,50"): rounded to cents, in the C numeric form.
    static std::string FormatWire(double value);
    static std::string FormatDisplay(double value);

protected:
    double fValue = kNotAvailable;
};

// An amount (0 to 15 characters, never negative).
class CHBCIWert : public CHBCIFloatingNumber {
public:
    CHBCIWert(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIWert(CHBCIElement* parent, int32_t elementType, int32_t status, double value);
    CHBCIWert(const CHBCIWert& other) = default;
    CHBCIWert& operator=(const CHBCIWert& other) = default;
    ~CHBCIWert() override;

    // A negative value 9210 (">= 0").
    bool IsValid(bool checkFlag) override;
};

// A date of eight digits YYYYMMDD whose fields are only range-checked.
class CHBCIVirtualDate : public vodarur::DMYLong, public CHBCIBaseElement {
public:
    CHBCIVirtualDate(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIVirtualDate(CHBCIElement* parent, int32_t elementType, int32_t status, const vodarur::DMYLong& value);
    CHBCIVirtualDate(const CHBCIVirtualDate& other);
    CHBCIVirtualDate& operator=(const CHBCIVirtualDate& other);
    ~CHBCIVirtualDate() override;

    bool IsAvailable() const override;
    // YYYYMMDD; the not-available text without a date.
    CStr255_AC AsString() const override;
    // DD.MM.YYYY, never masked; the not-available text without a date.
    CStr255_AC AsUserDisplayString() const override;
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    int32_t GetApproxDataSize() const override;
    // Year above 9999, month outside 1..12, day outside 1..31: 9130.
    bool IsValid(bool checkFlag) override;
    void SetDefaultValue() override;
    // 7 characters or fewer 9145, 9 or more 9140, anything but eight digits
    // 9130; each leaves the date not available (no read-error flag: the
    // range checks come from IsValid).
    void ReadFromBuffer() override;
    void SetNotAvailable() override;

    // Sets the null date (as SetDefaultValue).
    virtual void SetNullDate();

    void SetDate(const vodarur::DMYLong& date);
    vodarur::DMYLong GetDate() const { return vodarur::DMYLong(static_cast<const vodarur::DMYLong&>(*this)); }

protected:
    bool CheckFieldRanges();
    CStr255_AC DateParameter() const;
};

// A date that must also exist in the calendar (no 31 February).
class CHBCIDate : public CHBCIVirtualDate {
public:
    using CHBCIVirtualDate::CHBCIVirtualDate;
    CHBCIDate(const CHBCIDate& other) = default;
    CHBCIDate& operator=(const CHBCIDate& other) = default;
    ~CHBCIDate() override;

    // The virtual date's checks, then a date the calendar lacks: 9130.
    bool IsValid(bool checkFlag) override;
};

// A time of day of six digits HHMMSS.
class CHBCITime : public vodarur::TimeLong, public CHBCIBaseElement {
public:
    CHBCITime(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCITime(CHBCIElement* parent, int32_t elementType, int32_t status, const vodarur::TimeLong& value);
    CHBCITime(const CHBCITime& other);
    CHBCITime& operator=(const CHBCITime& other);
    ~CHBCITime() override;

    bool IsAvailable() const override;
    CStr255_AC AsString() const override;
    // HH:MM:SS, never masked; the not-available text without a time.
    CStr255_AC AsUserDisplayString() const override;
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    int32_t GetApproxDataSize() const override;
    // Hour above 23, minute above 59 or second above 60 (a leap second):
    // 9130.
    bool IsValid(bool checkFlag) override;
    void SetDefaultValue() override;
    // 5 characters or fewer 9145, 7 or more 9140, anything but six digits
    // 9130; each leaves the time not available.
    void ReadFromBuffer() override;
    void SetNotAvailable() override;

    void SetTime(const vodarur::TimeLong& time);
    vodarur::TimeLong GetTime() const { return vodarur::TimeLong(static_cast<const vodarur::TimeLong&>(*this)); }
};

// Binary data "@n@" followed by n raw bytes; not available without a block
// or with an empty one. The block is wiped when it is freed.
class CHBCIBinaryElement : public CHBCIBaseElement {
public:
    // convertFromWire: the bytes read are text on the wire and are
    // converted character by character (set only for answer segments that
    // carry text as binary data; writing never converts).
    CHBCIBinaryElement(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t minLength,
                       int32_t maxLength, bool convertFromWire = false);
    CHBCIBinaryElement(const CHBCIBinaryElement& other);
    CHBCIBinaryElement& operator=(const CHBCIBinaryElement& other);
    ~CHBCIBinaryElement() override;

    bool IsAvailable() const override;
    CStr255_AC AsString() const override;
    // Bad framing (no '@', a non-digit in the length, no closing '@', no
    // separator after the data) is reported (9110/9130), the element is
    // not available and the rest of it skipped. A length beyond the data
    // that follow throws 301 before anything is allocated.
    void Read(CRandomAccessStream_AC& stream) override;
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    int32_t GetApproxDataSize() const override;
    // Length below the minimum 9145, above the maximum 9140.
    bool IsValid(bool checkFlag) override;
    void SetDefaultValue() override;
    // Binary data never pass through the read buffer; the buffer's
    // characters are taken as the bytes when called directly.
    void ReadFromBuffer() override;
    void SetNotAvailable() override;

    // The first 255 bytes as a short string; empty without data.
    virtual CStr255_AC GetValue() const;
    // The string's bytes become the data (empty: not available).
    virtual void SetValue(const unsigned char* shortString);
    // Resizes the data, keeping the common prefix; a new block is zeroed.
    virtual void SetSize(int32_t length);

    // Takes ownership; the previous block is freed (unless it is the same).
    void SetBlock(HBCISecByteBlock* block);
    // Stores a copy; null clears.
    void SetBlockCopy(const HBCISecByteBlock* block);
    // A new copy of the data, owned by the caller; null without data.
    HBCISecByteBlock* CopyBlock() const;
    void SetData(const void* bytes, int32_t length);
    // Same length and bytes; two empty elements are equal.
    bool IsEqual(const CHBCIBinaryElement& other) const;

    const HBCISecByteBlock* GetBlock() const { return fBlock.get(); }
    int32_t GetLength() const;
    bool GetConvertFlag() const { return fConvert; }
    void SetConvertFlag(bool convert) { fConvert = convert; }

private:
    // Reports a framing error, makes the element not available and skips
    // the rest of it.
    void FailFraming(int32_t code, unsigned char c, int16_t textIndex, CRandomAccessStream_AC& stream);

    std::unique_ptr<HBCISecByteBlock> fBlock;
    bool fConvert = false;
};

// A ';'-separated group read as one text (kernel characters, escapes
// resolved) turned back into the ':'-separated wire form its members read:
// ';' becomes ':', separators and escape characters get their '?' again,
// every character goes back to the wire set, and a '+' ends it. `wire` is
// resized to hold exactly that.
void SemicolonTextToWire(const unsigned char* text, int32_t length, HBCISecByteBlock& wire);

// Value checks of groups and segments whose members take a closed set of
// values. Each failure is reported as 9210 on the member with `accepted` (the
// values as the bank reads them, "5, 6") as parameter.
void ReportValueNotAllowed(CHBCIElement& member, const char* accepted);
// The member must hold one of `values`; an absent value is none of them.
bool CheckValueOneOf(CHBCIText& member, std::initializer_list<std::string_view> values, const char* accepted);
bool CheckValueOneOf(CHBCINumber& member, std::initializer_list<int32_t> values, const char* accepted);
// As CheckValueOneOf, but an absent value passes (its mandatory check is the
// element's own).
bool CheckPresentValueOneOf(CHBCIText& member, std::initializer_list<std::string_view> values, const char* accepted);
bool CheckPresentValueOneOf(CHBCINumber& member, std::initializer_list<int32_t> values, const char* accepted);

// Name comparison helpers: a copy without leading and trailing blanks, and
// a copy folded into what the DTA character set can hold.
CStr255_AC MakeTrimmedStr255(const unsigned char* text);
void ReleaseTrimmedStr255(CStr255_AC& text);
// Byte-wise equal (then `exact` is set), or a strict tolerant rendering of
// one another: the letters and digits of `a` in order in `b`, umlauts
// covering two letters (IsDTATolerantEqual with no extra gap or tail).
bool IsSimilarDTAText(const unsigned char* a, const unsigned char* b, bool& exact);
CStr255_AC MakeDTAComparableStr255(const unsigned char* text);
void ReleaseDTAComparableStr255(CStr255_AC& text);
