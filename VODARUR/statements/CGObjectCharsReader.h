// Character readers: small objects that recognise one kind of text at the
// position of an input stream, composed into the grammars of the statement
// parsers. Characters are bytes; no code page is interpreted.
//
// A read either consumes what it recognises and answers it (at most 255
// bytes), or throws CException_AC and leaves the input where it began. Only
// two codes are parse failures: -32545 (the text is not what the reader
// recognises) and 301 (the reader needs more bytes than remain). The Try
// forms answer false for exactly these two; every other code is a real
// error and passes through every Try and every combinator unchanged. The
// Peek forms set the input back after reading.
//
// Readers keep per-read state in themselves: one reader object serves one
// read at a time, on one thread. The shared readers (character classes and
// the line-break reader) exist once per thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "CGObjectParser.h"

namespace ReaderErr {
// The text at the position is not what the reader recognises.
inline constexpr int32_t kNoMatch = -32545;
// The reader needs more bytes than remain.
inline constexpr int32_t kEndOfData = ACErr::kEndOfData;
} // namespace ReaderErr

class CCharsReaderTest;

class CGObjectCharsReader : public CGObjectParser {
public:
    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;

    // Returns for -32545 and 301; throws a new failure with any other code.
    virtual void CheckParseError(const CException_AC& failure) const;
    // ParseAndGetResult; on CException_AC: Reset, input set back, rethrown.
    virtual CStr255_AC Read(CRandomAccessStream_AC& input);
    // Read with the two parse failures answered as their codes instead of
    // thrown: 0 and the text, or -32545 or 301 with the input where it
    // began (and the reader reset where Read would reset it). Every other
    // failure is thrown as by Read. A mismatch is the common case while a
    // grammar tries its alternatives, so the Try, Peek and scan operations
    // and the combinators read through this and throw nothing for it.
    // Readers replace this rather than Read, which turns the code into the
    // failure; one that replaces Read alone must answer this through it
    // (ReadCodeThroughRead).
    virtual int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text);
    virtual CStr255_AC ParseAndGetResult(CRandomAccessStream_AC& input);
    // The result of the last read; empty here.
    virtual CStr255_AC GetResult() const;
    virtual bool TryRead(CRandomAccessStream_AC& input, CStr255_AC* text = nullptr);
    // -32545 when this reader would match here; consumes nothing.
    virtual void ReadNot(CRandomAccessStream_AC& input);
    virtual CStr255_AC Peek(CRandomAccessStream_AC& input);
    virtual bool TryPeek(CRandomAccessStream_AC& input, CStr255_AC* text = nullptr);
    virtual void Skip(CRandomAccessStream_AC& input);

    // Passes over at most `maximum` characters until this reader matches
    // and stops at the start of the match (SkipTo) or behind it (SkipPast).
    // Without a match out, SkipTo also stops at the end of the input.
    virtual bool SkipTo(CRandomAccessStream_AC& input, int32_t maximum, CStr255_AC* match = nullptr);
    virtual bool TrySkipTo(CRandomAccessStream_AC& input, int32_t maximum, CStr255_AC* match = nullptr);
    virtual bool SkipPast(CRandomAccessStream_AC& input, int32_t maximum, CStr255_AC* match = nullptr);
    virtual bool TrySkipPast(CRandomAccessStream_AC& input, int32_t maximum, CStr255_AC* match = nullptr);
    // The text before the match (SkipTo); the match is not consumed.
    virtual CStr255_AC ReadUpTo(CRandomAccessStream_AC& input, uint8_t maximum, CStr255_AC* match = nullptr);
    virtual bool TryReadUpTo(CRandomAccessStream_AC& input, uint8_t maximum, CStr255_AC* text = nullptr,
                             CStr255_AC* match = nullptr);
    virtual CStr255_AC PeekUpTo(CRandomAccessStream_AC& input, uint8_t maximum, CStr255_AC* match = nullptr);
    virtual bool TryPeekUpTo(CRandomAccessStream_AC& input, uint8_t maximum, CStr255_AC* text = nullptr,
                             CStr255_AC* match = nullptr);

    virtual void ExpectEnd(CRandomAccessStream_AC& input);
    virtual bool IsAtEnd(CRandomAccessStream_AC& input);

    // One character, accepted by the test reader when one is given.
    virtual unsigned char ReadCharIn(CRandomAccessStream_AC& input, CCharsReaderTest* test = nullptr);
    virtual unsigned char ReadChar(CRandomAccessStream_AC& input, unsigned char expected);
    virtual bool TryReadCharIn(CRandomAccessStream_AC& input, CCharsReaderTest* test = nullptr,
                               unsigned char* character = nullptr);
    virtual bool TryReadChar(CRandomAccessStream_AC& input, unsigned char expected);
    virtual unsigned char PeekCharIn(CRandomAccessStream_AC& input, CCharsReaderTest* test = nullptr);
    virtual unsigned char PeekChar(CRandomAccessStream_AC& input, unsigned char expected);
    virtual bool TryPeekCharIn(CRandomAccessStream_AC& input, CCharsReaderTest* test = nullptr,
                               unsigned char* character = nullptr);
    virtual bool TryPeekChar(CRandomAccessStream_AC& input, unsigned char expected);

    // The empty string: -32001 (the Try forms succeed without reading).
    virtual void ReadString(CRandomAccessStream_AC& input, const CStr255_AC& expected);
    virtual bool TryReadString(CRandomAccessStream_AC& input, const CStr255_AC& expected);
    virtual void PeekString(CRandomAccessStream_AC& input, const CStr255_AC& expected);
    virtual bool TryPeekString(CRandomAccessStream_AC& input, const CStr255_AC& expected);

    // The longest run of at most `maximum` digits, at least `minimum`.
    virtual int32_t ReadNumber(CRandomAccessStream_AC& input, uint8_t minimum, uint8_t maximum,
                               CStr255_AC* text = nullptr);
    virtual bool TryReadNumber(CRandomAccessStream_AC& input, uint8_t minimum, uint8_t maximum,
                               int32_t* value = nullptr);
    virtual bool TryPeekNumber(CRandomAccessStream_AC& input, uint8_t minimum, uint8_t maximum,
                               int32_t* value = nullptr);

    // An unsigned decimal of minimum to maximum characters. Separator rule:
    // 0 the decimal separator is optional, 1 required, 2 not allowed. A
    // thousands separator of 0 means none. The value is the correctly
    // rounded double of the digits read.
    virtual double ReadDecimal(CRandomAccessStream_AC& input, uint8_t minimum, uint8_t maximum, int16_t rule,
                               unsigned char decimalSeparator, int16_t maxFractionDigits,
                               unsigned char thousandsSeparator, CStr255_AC* text = nullptr);
    virtual bool TryReadDecimal(CRandomAccessStream_AC& input, uint8_t minimum, uint8_t maximum, int16_t rule,
                                unsigned char decimalSeparator, int16_t maxFractionDigits,
                                unsigned char thousandsSeparator, double* value = nullptr);
    // The same without thousands separator, in units of 1/scale; fraction
    // digits beyond the scale are dropped. A value beyond 64 bits does not
    // match (-32545).
    virtual int64_t ReadScaledDecimal(CRandomAccessStream_AC& input, uint8_t minimum, uint8_t maximum, int16_t rule,
                                      unsigned char decimalSeparator, int16_t maxFractionDigits, int16_t scale,
                                      CStr255_AC* text = nullptr);

    // At most `allowedBefore` characters other than CR and LF, then a line
    // break of GetLineBreakReader.
    virtual void ReadLineBreak(CRandomAccessStream_AC& input, uint8_t allowedBefore);
    virtual bool TryReadLineBreak(CRandomAccessStream_AC& input, uint8_t allowedBefore);
    // The text before the next line break or the end of the input.
    virtual CStr255_AC ReadUpToLineBreak(CRandomAccessStream_AC& input, uint8_t maximum);
    virtual bool TryReadUpToLineBreak(CRandomAccessStream_AC& input, uint8_t maximum, CStr255_AC* text = nullptr);
    virtual CStr255_AC PeekUpToLineBreak(CRandomAccessStream_AC& input, uint8_t maximum);
    virtual bool TryPeekUpToLineBreak(CRandomAccessStream_AC& input, uint8_t maximum, CStr255_AC* text = nullptr);

    // As SkipTo, SkipPast and ReadUpTo, with a fixed string in place of this
    // reader (the end of the input is no match).
    virtual bool SkipToString(CRandomAccessStream_AC& input, const CStr255_AC& string, int32_t maximum);
    virtual bool TrySkipToString(CRandomAccessStream_AC& input, const CStr255_AC& string, int32_t maximum);
    virtual bool SkipPastString(CRandomAccessStream_AC& input, const CStr255_AC& string, int32_t maximum);
    virtual bool TrySkipPastString(CRandomAccessStream_AC& input, const CStr255_AC& string, int32_t maximum);
    virtual CStr255_AC ReadUpToString(CRandomAccessStream_AC& input, const CStr255_AC& string, uint8_t maximum);
    virtual bool TryReadUpToString(CRandomAccessStream_AC& input, const CStr255_AC& string, uint8_t maximum,
                                   CStr255_AC* text = nullptr);
    virtual CStr255_AC PeekUpToString(CRandomAccessStream_AC& input, const CStr255_AC& string, uint8_t maximum);
    virtual bool TryPeekUpToString(CRandomAccessStream_AC& input, const CStr255_AC& string, uint8_t maximum,
                                   CStr255_AC* text = nullptr);

    // The reader the line operations use: here the thread's shared one.
    virtual CGObjectCharsReader* GetLineBreakReader();
    // The bytes a match of this reader can begin with (at least these; the
    // end of the input aside); empty when any byte can. The scans of
    // SkipTo and ReadUpTo step over every other byte of a text in memory
    // without asking the reader, which is where a statement spends its
    // time: looking for the end of each field and sub-field.
    virtual std::string_view MatchFirstBytes() const;

    // Whether the next byte is one of `first` (false at the end); the input
    // stays where it is. Readers whose matches can only begin with certain
    // bytes answer a Try with it before they throw their way to "no".
    static bool NextByteIsOneOf(CRandomAccessStream_AC& input, std::string_view first);

protected:
    // DoParse with the two parse failures answered as codes (see ReadCode);
    // readers whose DoParse fails often replace it with a quiet version.
    virtual int32_t DoParseCode(CRandomAccessStream_AC& input);
    // Read for readers with their own ReadCode: a code becomes the failure.
    CStr255_AC ReadThrowing(CRandomAccessStream_AC& input);
    // ReadCode for readers that only have a throwing Read.
    int32_t ReadCodeThroughRead(CRandomAccessStream_AC& input, CStr255_AC& text);
    // The quiet forms of the operations of the same names.
    int32_t ReadCharInCode(CRandomAccessStream_AC& input, CCharsReaderTest* test, unsigned char& character);
    int32_t ReadCharCode(CRandomAccessStream_AC& input, unsigned char expected);
    int32_t ReadUpToCode(CRandomAccessStream_AC& input, uint8_t maximum, CStr255_AC* match, CStr255_AC& text);
    int32_t ReadNumberCode(CRandomAccessStream_AC& input, uint8_t minimum, uint8_t maximum, CStr255_AC& digits);
    int32_t ReadLineBreakCode(CRandomAccessStream_AC& input, uint8_t allowedBefore);
    int32_t ReadDecimalCode(CRandomAccessStream_AC& input, uint8_t minimum, uint8_t maximum, int16_t rule,
                            unsigned char decimalSeparator, int16_t maxFractionDigits,
                            unsigned char thousandsSeparator, CStr255_AC& text, double& value);
    // Whether `failure` is one of the two parse failures.
    static bool IsParseFailure(const CException_AC& failure);
    // Sets the input back to `start` and fails with -32545.
    [[noreturn]] static void NoMatchAt(CRandomAccessStream_AC& input, int32_t start);
    // Runs `body`; on any failure the input goes back to where it stood
    // before the failure goes on.
    template <class Body>
    static auto RestoringOnFailure(CRandomAccessStream_AC& input, Body&& body)
    {
        const int32_t start = input.GetPosition();
        try {
            return body();
        } catch (...) {
            input.SetPosition(start);
            throw;
        }
    }
    // Runs `body`: true when it returns, false for a parse failure; any
    // other failure goes on (through CheckParseError).
    template <class Body>
    bool ParseFailureAsFalse(Body&& body) const
    {
        try {
            body();
            return true;
        } catch (const CException_AC& failure) {
            CheckParseError(failure);
            return false;
        }
    }
};

// Keeps the result that its DoParse stores with SetResult.
class CCharsReaderWithResult : public CGObjectCharsReader {
public:
    void Reset() override;
    CStr255_AC GetResult() const override;
    void SetResult(const CStr255_AC& result) { fResult = result; }

private:
    CStr255_AC fResult;
};

// Reads through another reader and keeps its result for later inspection.
class CCharsReaderResult : public CCharsReaderWithResult {
public:
    explicit CCharsReaderResult(CGObjectCharsReader* reader) : fReader(reader) {}
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override;

private:
    CGObjectCharsReader* fReader;
};

// Verdicts of a character test.
namespace CharVerdict {
inline constexpr int16_t kReject = 0;   // not part of the text; reading stops before it
inline constexpr int16_t kPassOver = 1; // consumed, not copied
inline constexpr int16_t kAccept = 2;   // consumed and copied
} // namespace CharVerdict

// States of a test reader.
namespace CharState {
inline constexpr int32_t kFailed = 0;
inline constexpr int32_t kIncomplete = 1;
inline constexpr int32_t kComplete = 2;      // more may follow
inline constexpr int32_t kCompleteFinal = 3; // nothing more is taken
} // namespace CharState

// A reader that reads a run of characters by asking a test per character.
class CCharsReaderTest : public CGObjectCharsReader {
public:
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override;
    void Reset() override;

    // A filter names characters this reader passes over (not owned).
    void SetFilter(CCharsReaderTest* filter) { fFilter = filter; }
    int32_t GetPassedOverCount() const { return fPassedOver; }

    // Pass-over when the filter rejects or passes over the character,
    // otherwise CheckChar.
    virtual int16_t TestChar(const unsigned char* character);
    virtual int16_t CheckChar(const unsigned char* character) = 0;
    virtual int32_t State() const;

private:
    CCharsReaderTest* fFilter = nullptr;
    int32_t fPassedOver = 0;
};

class CCharsReaderState : public CCharsReaderTest {
public:
    void Reset() override;
    int32_t State() const override;

protected:
    int32_t fState = CharState::kComplete;
};

// "crea": plain readers (and plain parsers through its base).
class CGObjectFactoryCharsReader : public CGObjectFactoryParser {
public:
    CGObjectFactoryCharsReader();
    tGOType GetFactoryID() const override;

    static CGObjectFactoryCharsReader& GetInstance();
};
