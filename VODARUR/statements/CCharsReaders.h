// The readers every statement grammar is composed of: leaf readers (lengths,
// fixed strings, line breaks, end of input), combinators (alternative,
// exclusion, sequences, repetition, suppression, length window), the
// character-test readers, and the shared character classes.
//
// Readers handed to a reader are not owned and must outlive it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "CGObjectCharsReader.h"

// The rest of the input; more than 255 characters does not match.
class CCharsReaderAll : public CGObjectCharsReader {
public:
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override;
};

// minimum to maximum arbitrary characters; fewer than minimum left: 301.
class CCharsReaderLength : public CGObjectCharsReader {
public:
    CCharsReaderLength(uint8_t minimum, uint8_t maximum) : fMinimum(minimum), fMaximum(maximum) {}
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override;

private:
    uint8_t fMinimum;
    uint8_t fMaximum;
};

// The inner reader inside a window of at most maximum characters, with at
// least minimum characters of result. With minimum 0 a mismatch reads "".
class CCharsReaderLengthAnd : public CGObjectCharsReader {
public:
    CCharsReaderLengthAnd(uint8_t minimum, uint8_t maximum, CGObjectCharsReader* reader)
        : fMinimum(minimum), fMaximum(maximum), fReader(reader)
    {
    }
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override;

private:
    uint8_t fMinimum;
    uint8_t fMaximum;
    CGObjectCharsReader* fReader;
};

// Exactly this string; the empty string fails at construction (-32001).
class CCharsReaderString : public CGObjectCharsReader {
public:
    explicit CCharsReaderString(const CStr255_AC& string);
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override;

private:
    CStr255_AC fString;
};

// CR LF, CR or LF.
class CCharsReaderLineBreak : public CGObjectCharsReader {
public:
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override;
    std::string_view MatchFirstBytes() const override { return "\r\n"; }
};

// Nothing, at the end of the input only.
class CCharsReaderEOF : public CGObjectCharsReader {
public:
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override;
};

// The inner reader; yields nothing.
class CCharsReaderSuppress : public CGObjectCharsReader {
public:
    explicit CCharsReaderSuppress(CGObjectCharsReader* reader) : fReader(reader) {}
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override;

private:
    CGObjectCharsReader* fReader;
};

class CCharsReaderDouble : public CGObjectCharsReader {
public:
    CCharsReaderDouble(CGObjectCharsReader* first, CGObjectCharsReader* second) : fFirst(first), fSecond(second) {}
    void Reset() override;

protected:
    // The first reader (or nothing, when it is optional and does not
    // match), then the second; the results joined.
    int32_t ReadBothCode(CRandomAccessStream_AC& input, CStr255_AC& text, bool firstOptional);

    CGObjectCharsReader* fFirst;
    CGObjectCharsReader* fSecond;
};

// The first reader that matches.
class CCharsReaderOr : public CCharsReaderDouble {
public:
    using CCharsReaderDouble::CCharsReaderDouble;
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override;
};

// The first reader where the second does not match.
class CCharsReaderAndNot : public CCharsReaderDouble {
public:
    using CCharsReaderDouble::CCharsReaderDouble;
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override;
};

class CCharsReaderSequence1Mandatory2Mandatory : public CCharsReaderDouble {
public:
    using CCharsReaderDouble::CCharsReaderDouble;
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override;
};

class CCharsReaderSequence1Optional2Mandatory : public CCharsReaderDouble {
public:
    using CCharsReaderDouble::CCharsReaderDouble;
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override;
};

// Each reader of the list in turn, results joined.
class CCharsReaderSequence : public CGObjectCharsReader {
public:
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override;
    void Reset() override;
    virtual void Add(CGObjectCharsReader* reader);
    // 1-based; an index outside the list throws std::out_of_range.
    virtual CGObjectCharsReader* GetReader(int32_t index) const;

private:
    std::vector<CGObjectCharsReader*> fReaders;
};

// The inner reader minimum to maximum times (2147483647: no limit).
class CCharsReaderRepeatReader : public CGObjectCharsReader {
public:
    CCharsReaderRepeatReader(uint32_t minimum, uint32_t maximum, CGObjectCharsReader* reader)
        : fMinimum(minimum), fMaximum(maximum), fReader(reader)
    {
    }
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override;
    void Reset() override;
    // The repetitions of the last read.
    virtual uint32_t GetCount() const;

private:
    uint32_t fMinimum;
    uint32_t fMaximum;
    CGObjectCharsReader* fReader;
    uint32_t fCount = 0;
};

// With stop set: everything up to the character (left in the input);
// without: a run of the character. Both may read nothing.
class CCharsReaderChar : public CCharsReaderState {
public:
    CCharsReaderChar(unsigned char character, bool stop) : fCharacter(character), fStop(stop) {}
    int16_t CheckChar(const unsigned char* character) override;

private:
    unsigned char fCharacter;
    bool fStop;
};

// A run of the characters whose table entry is non-zero.
class CCharsReaderFlags : public CCharsReaderState {
public:
    explicit CCharsReaderFlags(const uint8_t* table) : fTable(table) {}
    int16_t CheckChar(const unsigned char* character) override;

private:
    const uint8_t* fTable;
};

// A run of the characters of the set.
class CCharsReaderSet : public CCharsReaderState {
public:
    explicit CCharsReaderSet(const CStr255_AC& characters) : fCharacters(characters) {}
    int16_t CheckChar(const unsigned char* character) override;

private:
    CStr255_AC fCharacters;
};

// Exactly one character of the list.
class CCharsReaderCharList : public CCharsReaderState {
public:
    CCharsReaderCharList(const unsigned char* characters, int16_t count);
    void Reset() override;
    int16_t CheckChar(const unsigned char* character) override;

private:
    const unsigned char* fCharacters;
    int16_t fCount;
};

// The longest text that some string of the list kept matching, provided
// one string was read completely (at most 128 strings).
class CCharsReaderStringList : public CCharsReaderState {
public:
    static constexpr int16_t kMaxStrings = 128;

    CCharsReaderStringList();
    CCharsReaderStringList(const CStr255_AC* strings, int16_t count);
    void Reset() override;
    int16_t CheckChar(const unsigned char* character) override;
    // More than 128 strings or a negative count: -32001.
    virtual void SetStrings(const CStr255_AC* strings, int16_t count);

private:
    const CStr255_AC* fStrings = nullptr;
    int16_t fCount = 0;
    std::array<uint8_t, kMaxStrings> fAlive{};
    int16_t fComparePosition = 1;
};

// Digits with an optional decimal separator and optional thousands
// separators between groups of three.
class CCharsReaderDecimal : public CCharsReaderState {
public:
    CCharsReaderDecimal(int16_t rule, unsigned char decimalSeparator, int16_t maxFractionDigits,
                        unsigned char thousandsSeparator);
    void Reset() override;
    int16_t CheckChar(const unsigned char* character) override;
    // A group after a thousands separator that is still short of three
    // digits is incomplete, so the number cannot end there.
    int32_t State() const override;
    virtual bool HasDecimalSeparator() const;

private:
    void CheckFinal();

    int16_t fRule;
    unsigned char fDecimalSeparator;
    unsigned char fThousandsSeparator;
    int16_t fMaxFractionDigits;
    bool fDecimalSeen = false;
    bool fThousandsSeen = false;
    int16_t fIntegerDigits = 0;
    int16_t fFractionDigits = 0;
    int16_t fDigitsSinceThousands = 0;
};

// Read alone: the rest of the input without the characters of the set. As
// a filter: makes its reader pass over the characters of the set.
class CCharsReaderFilterSet : public CCharsReaderTest {
public:
    explicit CCharsReaderFilterSet(const CStr255_AC* characters) : fCharacters(characters) {}
    int16_t CheckChar(const unsigned char* character) override;

private:
    const CStr255_AC* fCharacters;
};

// The shared character classes, one set per thread. Only bytes are
// classified: no letter with a diacritic is a letter here.
extern thread_local CCharsReaderFlags gCharsReaderUpperCase;
extern thread_local CCharsReaderFlags gCharsReaderDigits;
extern thread_local CCharsReaderFlags gCharsReaderUpperCaseDigits;
extern thread_local CCharsReaderFlags gCharsReaderUpperCaseDigitsBlank;
extern thread_local CCharsReaderFlags gCharsReaderAlphaNumeric;
extern thread_local CCharsReaderFlags gCharsReaderNoLineBreak;
extern thread_local CCharsReaderFlags gCharsReaderNoLineBreakNoAt;
extern thread_local CCharsReaderFlags gCharsReaderLineBreakChars;
