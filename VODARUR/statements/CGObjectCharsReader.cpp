/*
 * Implements the reading operations shared by the character readers, on top of one quiet
 * primitive, ReadCode, which answers a code instead of throwing for a mismatch. Read and the other
 * throwing forms turn that code into an exception, the Try forms turn it into false, and the Peek
 * forms wrap either one and set the position back. Searching for a match further on goes through
 * ScanFor, whether the target is the reader itself or a fixed string. Readers that test character
 * by character bring their own ReadCode loop, driven by verdicts and a state. The input position
 * is the state shared by all of these, so each failing path has to leave it where the operation
 * began.
 */
#include "CGObjectCharsReader.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

#include "CCharsReaders.h"

namespace {

// A position beyond the size counts as the end too, so a caller that asks this first does not go
// on to read there.
bool AtEnd(CRandomAccessStream_AC& input)
{
    return input.GetPosition() >= input.GetSize();
}

unsigned char ReadByte(CRandomAccessStream_AC& input)
{
    // The cast keeps bytes above 127 positive: 0xE4 compares as 228, which the comparisons with
    // unsigned separators and expected characters rely on.
    return static_cast<unsigned char>(input.ReadChar());
}

// Runs `body` and sets the input back to where it stood, success or not.
template <class Body>
auto Peeking(CRandomAccessStream_AC& input, Body&& body)
{
    const int32_t start = input.GetPosition();
    try {
        // The result is held in a variable while the input is set back, so `body` must return a
        // value; a void body does not compile here.
        auto result = body();
        input.SetPosition(start);
        return result;
    } catch (...) {
        input.SetPosition(start);
        throw;
    }
}

// The scan of SkipTo and SkipPast: from the start, try the match; pass over
// one character at a time, at most `maximum`. With `endMatches` the end of
// the input counts as found. Answers 0, or -32545 with the input back at the
// start; any failure of the match sets the input back before it goes on.
// When the input lies in memory and `first` names the bytes a match can
// begin with, the bytes that are none of them are passed over at once: the
// match would fail there without reading anything.
template <class TryMatch>
int32_t ScanFor(CRandomAccessStream_AC& input, int32_t maximum, bool endMatches, TryMatch&& tryMatch,
                std::string_view first = {})
{
    // A match may begin at offsets 0 to `maximum` inclusive. With "abcX" and a reader for X, a
    // maximum of 3 finds it, while a maximum of 2 gives up after trying offset 2 and answers
    // -32545.
    const int32_t start = input.GetPosition();
    const unsigned char* memory = first.empty() ? nullptr : input.GetBuffer();
    const int32_t size = memory != nullptr ? input.GetSize() : 0;
    // One look-up per byte instead of a search of `first`.
    bool canBegin[256] = {};
    // The index must be unsigned, since a plain char above 127 may be negative and would index
    // before the table.
    for (const char c : first)
        canBegin[static_cast<unsigned char>(c)] = true;
    try {
        for (int32_t passed = 0;; ++passed) {
            if (memory != nullptr) {
                int32_t position = input.GetPosition();
                const int32_t before = position;
                // Bytes stepped over here count towards `maximum` just like those passed one by
                // one, so the hint makes the scan faster without widening its range. The loop may
                // stop at the end or at the limit, and the match is still tried there.
                while (position < size && passed < maximum && !canBegin[memory[position]]) {
                    ++position;
                    ++passed;
                }
                if (position != before)
                    input.SetPosition(position);
            }
            // Asked before the match is tried, so at the end the scan succeeds without calling the
            // reader, and an output for the match would stay unset.
            if (endMatches && AtEnd(input))
                return 0;
            if (tryMatch())
                return 0;
            // Comes after the match attempt, so the last permitted position, and the end itself,
            // still get their try.
            if (passed >= maximum || AtEnd(input)) {
                input.SetPosition(start);
                return ReaderErr::kNoMatch;
            }
            // Relies on a failed match having left the input where it was tried; otherwise the
            // scan would skip characters or count them wrongly.
            input.SetPosition(input.GetPosition() + 1);
        }
    } catch (...) {
        input.SetPosition(start);
        throw;
    }
}

// Bridge from the quiet forms to the throwing ones: 0 returns, anything else becomes an exception
// with the same code.
void ThrowIfFailed(int32_t code)
{
    if (code != 0)
        ThrowACError(code);
}

// The bytes from `start` to the current position, read again so that the
// input ends where it stood.
CStr255_AC TextSince(CRandomAccessStream_AC& input, int32_t start)
{
    const int32_t end = input.GetPosition();
    // Longer stretches are cut to the 255 bytes a CStr255_AC can hold. The callers here scan with
    // a uint8_t maximum, so their text fits whole.
    const int32_t length = end - start > 255 ? 255 : end - start;
    CStr255_AC text;
    // A text in memory is taken from there instead of being read again.
    if (const unsigned char* memory = input.GetBuffer()) {
        CPascalStr_AC::AssignBytes(text, memory + start, length);
        return text;
    }
    unsigned char bytes[255];
    input.SetPosition(start);
    input.Read(bytes, length);
    input.SetPosition(end);
    CPascalStr_AC::AssignBytes(text, bytes, length);
    return text;
}

locale_t CNumericLocale()
{
    // Made once and kept for the life of the process. A fixed "C" locale makes strtod_l expect a
    // point whatever locale the process has set.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

// The text of a decimal reader as C digits: thousands separators before the
// decimal separator dropped, the decimal separator a point.
std::string PlainDecimalDigits(const CStr255_AC& text, unsigned char decimalSeparator, unsigned char thousandsSeparator)
{
    // With ',' as decimal and '.' as thousands separator, "1.234,56" becomes "1234.56".
    std::string digits;
    bool inFraction = false;
    for (const char c : text.View()) {
        const auto byte = static_cast<unsigned char>(c);
        // Tested before the decimal separator, so if both were the same character it would be
        // dropped as a thousands separator. Once the fraction has begun, neither separator gets
        // special treatment.
        if (!inFraction && thousandsSeparator != 0 && byte == thousandsSeparator)
            continue;
        if (!inFraction && byte == decimalSeparator) {
            inFraction = true;
            digits += '.';
            continue;
        }
        digits += c;
    }
    return digits;
}

} // namespace

void CGObjectCharsReader::NoMatchAt(CRandomAccessStream_AC& input, int32_t start)
{
    input.SetPosition(start);
    ThrowACError(ReaderErr::kNoMatch);
}

bool CGObjectCharsReader::IsParseFailure(const CException_AC& failure)
{
    return failure.GetError() == ReaderErr::kNoMatch || failure.GetError() == ReaderErr::kEndOfData;
}

tGOType CGObjectCharsReader::GetClass() const
{
    return GOType("crea");
}

bool CGObjectCharsReader::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    // Reports this class first and asks the base only while the callback has not ended the search,
    // so the walk runs from the most derived class upwards.
    return ReportClass(GOType("crea"), callback, user, out) || CGObjectParser::IterateSuperClassesTill(callback, user, out);
}

void CGObjectCharsReader::CheckParseError(const CException_AC& failure) const
{
    if (!IsParseFailure(failure))
        ThrowACError(failure.GetError());
}

CStr255_AC CGObjectCharsReader::Read(CRandomAccessStream_AC& input)
{
    // Goes back to the virtual ReadCode, so a subclass that replaces only ReadCode gets a matching
    // Read, and with it Peek and Skip, for free.
    return ReadThrowing(input);
}

// Runs DoParseCode and then fetches the result through GetResult, so a subclass supplies the
// parsing and the storing of its result. `text` is assigned only on success. GetResult sits inside
// the try, so a CException_AC from there also resets the reader and the input.
int32_t CGObjectCharsReader::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    const int32_t start = input.GetPosition();
    int32_t code = 0;
    try {
        code = DoParseCode(input);
        if (code == 0) {
            text = GetResult();
            return 0;
        }
    } catch (const CException_AC&) {
        Reset();
        input.SetPosition(start);
        throw;
    }
    // The two parse failures arrive as a code rather than an exception and need the same clean-up
    // as the catch block above.
    Reset();
    input.SetPosition(start);
    return code;
}

int32_t CGObjectCharsReader::DoParseCode(CRandomAccessStream_AC& input)
{
    try {
        // Does not set the input back itself; ReadCode, its caller, does that for both codes and
        // exceptions.
        DoParse(input);
        return 0;
    } catch (const CException_AC& failure) {
        if (!IsParseFailure(failure))
            throw;
        return failure.GetError();
    }
}

CStr255_AC CGObjectCharsReader::ReadThrowing(CRandomAccessStream_AC& input)
{
    CStr255_AC text;
    ThrowIfFailed(ReadCode(input, text));
    return text;
}

int32_t CGObjectCharsReader::ReadCodeThroughRead(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    try {
        // Only for classes that replace Read with their own code. The Read of this class calls
        // ReadCode, so using this helper as ReadCode without such a replacement would recurse
        // without end.
        text = Read(input);
        return 0;
    } catch (const CException_AC& failure) {
        if (!IsParseFailure(failure))
            throw;
        return failure.GetError();
    }
}

CStr255_AC CGObjectCharsReader::ParseAndGetResult(CRandomAccessStream_AC& input)
{
    // Neither resets the reader nor sets the input back when DoParse throws; use Read where that
    // is needed.
    DoParse(input);
    return GetResult();
}

CStr255_AC CGObjectCharsReader::GetResult() const
{
    return {};
}

bool CGObjectCharsReader::NextByteIsOneOf(CRandomAccessStream_AC& input, std::string_view first)
{
    const int32_t position = input.GetPosition();
    if (position >= input.GetSize())
        return false;
    unsigned char byte = 0;
    input.Read(&byte, 1);
    input.SetPosition(position);
    return first.find(static_cast<char>(byte)) != std::string_view::npos;
}

bool CGObjectCharsReader::TryRead(CRandomAccessStream_AC& input, CStr255_AC* text)
{
    // Read into a local first, so the caller's `text` keeps its old content when there is no
    // match.
    CStr255_AC result;
    if (ReadCode(input, result) != 0)
        return false;
    if (text != nullptr)
        *text = result;
    return true;
}

void CGObjectCharsReader::ReadNot(CRandomAccessStream_AC& input)
{
    const int32_t start = input.GetPosition();
    // When the reader does not match, TryRead has already left the input at `start`, so only the
    // match needs setting back, which NoMatchAt does before it throws.
    if (TryRead(input))
        NoMatchAt(input, start);
}

CStr255_AC CGObjectCharsReader::Peek(CRandomAccessStream_AC& input)
{
    return Peeking(input, [&] { return Read(input); });
}

bool CGObjectCharsReader::TryPeek(CRandomAccessStream_AC& input, CStr255_AC* text)
{
    return Peeking(input, [&] { return TryRead(input, text); });
}

void CGObjectCharsReader::Skip(CRandomAccessStream_AC& input)
{
    Read(input);
}

bool CGObjectCharsReader::SkipTo(CRandomAccessStream_AC& input, int32_t maximum, CStr255_AC* match)
{
    ThrowIfFailed(
        ScanFor(input, maximum, match == nullptr, [&] { return TryPeek(input, match); }, MatchFirstBytes()));
    return true;
}

bool CGObjectCharsReader::TrySkipTo(CRandomAccessStream_AC& input, int32_t maximum, CStr255_AC* match)
{
    return ScanFor(input, maximum, match == nullptr, [&] { return TryPeek(input, match); }, MatchFirstBytes()) == 0;
}

bool CGObjectCharsReader::SkipPast(CRandomAccessStream_AC& input, int32_t maximum, CStr255_AC* match)
{
    // TryRead consumes the match, which is what leaves the input behind it; the scans that stop in
    // front use TryPeek instead. No first bytes are passed, so the reader is asked at each
    // position.
    ThrowIfFailed(ScanFor(input, maximum, false, [&] { return TryRead(input, match); }));
    return true;
}

bool CGObjectCharsReader::TrySkipPast(CRandomAccessStream_AC& input, int32_t maximum, CStr255_AC* match)
{
    return ScanFor(input, maximum, false, [&] { return TryRead(input, match); }) == 0;
}

int32_t CGObjectCharsReader::ReadUpToCode(CRandomAccessStream_AC& input, uint8_t maximum, CStr255_AC* match,
                                          CStr255_AC& text)
{
    const int32_t start = input.GetPosition();
    // On failure ScanFor has already put the input back at `start`, so the code can be returned as
    // it is. On success the input stands in front of the match, and the text is what was passed
    // over.
    if (const int32_t code =
            ScanFor(input, maximum, match == nullptr, [&] { return TryPeek(input, match); }, MatchFirstBytes()))
        return code;
    text = TextSince(input, start);
    return 0;
}

CStr255_AC CGObjectCharsReader::ReadUpTo(CRandomAccessStream_AC& input, uint8_t maximum, CStr255_AC* match)
{
    CStr255_AC text;
    ThrowIfFailed(ReadUpToCode(input, maximum, match, text));
    return text;
}

bool CGObjectCharsReader::TryReadUpTo(CRandomAccessStream_AC& input, uint8_t maximum, CStr255_AC* text,
                                      CStr255_AC* match)
{
    CStr255_AC result;
    if (ReadUpToCode(input, maximum, match, result) != 0)
        return false;
    if (text != nullptr)
        *text = result;
    return true;
}

CStr255_AC CGObjectCharsReader::PeekUpTo(CRandomAccessStream_AC& input, uint8_t maximum, CStr255_AC* match)
{
    return Peeking(input, [&] { return ReadUpTo(input, maximum, match); });
}

bool CGObjectCharsReader::TryPeekUpTo(CRandomAccessStream_AC& input, uint8_t maximum, CStr255_AC* text,
                                      CStr255_AC* match)
{
    return Peeking(input, [&] { return TryReadUpTo(input, maximum, text, match); });
}

void CGObjectCharsReader::ExpectEnd(CRandomAccessStream_AC& input)
{
    if (!AtEnd(input))
        ThrowACError(ReaderErr::kNoMatch);
}

bool CGObjectCharsReader::IsAtEnd(CRandomAccessStream_AC& input)
{
    return AtEnd(input);
}

int32_t CGObjectCharsReader::ReadCharInCode(CRandomAccessStream_AC& input, CCharsReaderTest* test,
                                            unsigned char& character)
{
    if (AtEnd(input))
        return ReaderErr::kEndOfData;
    const int32_t start = input.GetPosition();
    const unsigned char c = ReadByte(input);
    if (test != nullptr) {
        // The test may carry state from an earlier read, and this single character must be judged
        // as the first one.
        test->Reset();
        // A pass-over verdict is a rejection here.
        if (test->TestChar(&c) < CharVerdict::kAccept) {
            input.SetPosition(start);
            return ReaderErr::kNoMatch;
        }
    }
    character = c;
    return 0;
}

int32_t CGObjectCharsReader::ReadCharCode(CRandomAccessStream_AC& input, unsigned char expected)
{
    if (AtEnd(input))
        return ReaderErr::kEndOfData;
    const int32_t start = input.GetPosition();
    if (ReadByte(input) == expected)
        return 0;
    input.SetPosition(start);
    return ReaderErr::kNoMatch;
}

unsigned char CGObjectCharsReader::ReadCharIn(CRandomAccessStream_AC& input, CCharsReaderTest* test)
{
    unsigned char c = 0;
    ThrowIfFailed(ReadCharInCode(input, test, c));
    return c;
}

unsigned char CGObjectCharsReader::ReadChar(CRandomAccessStream_AC& input, unsigned char expected)
{
    ThrowIfFailed(ReadCharCode(input, expected));
    return expected;
}

bool CGObjectCharsReader::TryReadCharIn(CRandomAccessStream_AC& input, CCharsReaderTest* test,
                                        unsigned char* character)
{
    // `character` is written only when a character was accepted, so a default set by the caller
    // survives a failure.
    unsigned char c = 0;
    if (ReadCharInCode(input, test, c) != 0)
        return false;
    if (character != nullptr)
        *character = c;
    return true;
}

bool CGObjectCharsReader::TryReadChar(CRandomAccessStream_AC& input, unsigned char expected)
{
    if (AtEnd(input))
        return false;
    const int32_t start = input.GetPosition();
    if (ReadByte(input) == expected)
        return true;
    input.SetPosition(start);
    return false;
}

unsigned char CGObjectCharsReader::PeekCharIn(CRandomAccessStream_AC& input, CCharsReaderTest* test)
{
    return Peeking(input, [&] { return ReadCharIn(input, test); });
}

unsigned char CGObjectCharsReader::PeekChar(CRandomAccessStream_AC& input, unsigned char expected)
{
    return Peeking(input, [&] { return ReadChar(input, expected); });
}

bool CGObjectCharsReader::TryPeekCharIn(CRandomAccessStream_AC& input, CCharsReaderTest* test,
                                        unsigned char* character)
{
    return Peeking(input, [&] { return TryReadCharIn(input, test, character); });
}

bool CGObjectCharsReader::TryPeekChar(CRandomAccessStream_AC& input, unsigned char expected)
{
    return Peeking(input, [&] { return TryReadChar(input, expected); });
}

void CGObjectCharsReader::ReadString(CRandomAccessStream_AC& input, const CStr255_AC& expected)
{
    CCharsReaderString reader(expected);
    reader.Read(input);
}

bool CGObjectCharsReader::TryReadString(CRandomAccessStream_AC& input, const CStr255_AC& expected)
{
    // The length is checked against the remaining bytes before reading, so a string longer than
    // the rest answers false rather than failing with end of data. The buffer is large enough for
    // any CStr255_AC.
    const int32_t length = expected.Length();
    if (length == 0)
        return true;
    const int32_t start = input.GetPosition();
    if (input.GetSize() - start < length)
        return false;
    unsigned char bytes[255];
    input.Read(bytes, length);
    if (std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)) != expected.View()) {
        input.SetPosition(start);
        return false;
    }
    return true;
}

void CGObjectCharsReader::PeekString(CRandomAccessStream_AC& input, const CStr255_AC& expected)
{
    Peeking(input, [&] {
        ReadString(input, expected);
        // A dummy value, because Peeking has to store a result.
        return 0;
    });
}

bool CGObjectCharsReader::TryPeekString(CRandomAccessStream_AC& input, const CStr255_AC& expected)
{
    return Peeking(input, [&] { return TryReadString(input, expected); });
}

int32_t CGObjectCharsReader::ReadNumberCode(CRandomAccessStream_AC& input, uint8_t minimum, uint8_t maximum,
                                            CStr255_AC& digits)
{
    // Dates, amounts and numbers of every field: a text in memory is
    // counted off directly rather than through a window over the input.
    if (const unsigned char* memory = input.GetBuffer()) {
        const int32_t start = input.GetPosition();
        // Added in 64 bits, so a position near the top of int32_t cannot overflow.
        const int32_t limit = static_cast<int32_t>(std::min<int64_t>(input.GetSize(), int64_t{start} + maximum));
        int32_t end = start;
        // Stops at `maximum` without looking at what follows: with minimum and maximum 4,
        // "20240131" yields "2024" and leaves the input at "0131".
        while (end < limit && memory[end] >= '0' && memory[end] <= '9')
            ++end;
        // The input has not moved yet, so nothing needs setting back. With a minimum of 0 a text
        // without digits matches with an empty result.
        if (end - start < minimum)
            return ReaderErr::kNoMatch;
        CPascalStr_AC::AssignBytes(digits, memory + start, end - start);
        input.SetPosition(end);
        return 0;
    }
    CCharsReaderLengthAnd reader(minimum, maximum, &gCharsReaderDigits);
    return reader.ReadCode(input, digits);
}

int32_t CGObjectCharsReader::ReadNumber(CRandomAccessStream_AC& input, uint8_t minimum, uint8_t maximum,
                                        CStr255_AC* text)
{
    CStr255_AC digits;
    // The limits apply to the count of digits, not to the value, so leading zeros use up
    // `maximum`.
    ThrowIfFailed(ReadNumberCode(input, minimum, maximum, digits));
    if (text != nullptr)
        *text = digits;
    return CPascalStr_AC::ToLong(digits);
}

bool CGObjectCharsReader::TryReadNumber(CRandomAccessStream_AC& input, uint8_t minimum, uint8_t maximum,
                                        int32_t* value)
{
    CStr255_AC digits;
    if (ReadNumberCode(input, minimum, maximum, digits) != 0)
        return false;
    if (value != nullptr)
        *value = CPascalStr_AC::ToLong(digits);
    return true;
}

bool CGObjectCharsReader::TryPeekNumber(CRandomAccessStream_AC& input, uint8_t minimum, uint8_t maximum,
                                        int32_t* value)
{
    return Peeking(input, [&] { return TryReadNumber(input, minimum, maximum, value); });
}

int32_t CGObjectCharsReader::ReadDecimalCode(CRandomAccessStream_AC& input, uint8_t minimum, uint8_t maximum,
                                             int16_t rule, unsigned char decimalSeparator, int16_t maxFractionDigits,
                                             unsigned char thousandsSeparator, CStr255_AC& text, double& value)
{
    const int32_t start = input.GetPosition();
    CCharsReaderDecimal decimal(rule, decimalSeparator, maxFractionDigits, thousandsSeparator);
    CCharsReaderLengthAnd reader(minimum, maximum, &decimal);
    CStr255_AC read;
    if (const int32_t code = reader.ReadCode(input, read))
        return code;
    // Whether a separator occurred is known only after the whole text is read, so rules 1 and 2
    // are checked here. By then the input has moved past the number, hence the explicit set back.
    if ((rule == 2 && decimal.HasDecimalSeparator()) || (rule == 1 && !decimal.HasDecimalSeparator())) {
        input.SetPosition(start);
        return ReaderErr::kNoMatch;
    }
    // `text` and `value` are written only once the separator rule holds, so a failed read leaves
    // both as they were.
    text = read;
    // Correctly rounded, where summing digit by digit in double would drift.
    const std::string digits = PlainDecimalDigits(read, decimalSeparator, thousandsSeparator);
    value = strtod_l(digits.c_str(), nullptr, CNumericLocale());
    return 0;
}

double CGObjectCharsReader::ReadDecimal(CRandomAccessStream_AC& input, uint8_t minimum, uint8_t maximum, int16_t rule,
                                        unsigned char decimalSeparator, int16_t maxFractionDigits,
                                        unsigned char thousandsSeparator, CStr255_AC* text)
{
    CStr255_AC read;
    double value = 0;
    ThrowIfFailed(ReadDecimalCode(input, minimum, maximum, rule, decimalSeparator, maxFractionDigits,
                                  thousandsSeparator, read, value));
    if (text != nullptr)
        *text = read;
    return value;
}

bool CGObjectCharsReader::TryReadDecimal(CRandomAccessStream_AC& input, uint8_t minimum, uint8_t maximum,
                                         int16_t rule, unsigned char decimalSeparator, int16_t maxFractionDigits,
                                         unsigned char thousandsSeparator, double* value)
{
    CStr255_AC read;
    double number = 0;
    if (ReadDecimalCode(input, minimum, maximum, rule, decimalSeparator, maxFractionDigits, thousandsSeparator, read,
                        number) != 0)
        return false;
    if (value != nullptr)
        *value = number;
    return true;
}

int64_t CGObjectCharsReader::ReadScaledDecimal(CRandomAccessStream_AC& input, uint8_t minimum, uint8_t maximum,
                                               int16_t rule, unsigned char decimalSeparator,
                                               int16_t maxFractionDigits, int16_t scale, CStr255_AC* text)
{
    const int32_t start = input.GetPosition();
    CCharsReaderDecimal decimal(rule, decimalSeparator, maxFractionDigits, 0);
    CCharsReaderLengthAnd reader(minimum, maximum, &decimal);
    // Uses the throwing Read, so a mismatch leaves this method here; the separator rule is then
    // checked as in ReadDecimalCode.
    const CStr255_AC read = reader.Read(input);
    if ((rule == 2 && decimal.HasDecimalSeparator()) || (rule == 1 && !decimal.HasDecimalSeparator()))
        NoMatchAt(input, start);

    // Integer arithmetic only, so amounts stay exact. With ',' as separator and scale 100, "12,34"
    // builds 100, 1200, 1230, 1234; in "1,239" the 9 contributes 900 / 1000 = 0 and the result is
    // 123.
    int64_t value = 0;
    // 0 while in the whole part, then the number of the fraction digit about to be handled,
    // starting at 1.
    int fractionIndex = 0;
    for (const char c : read.View()) {
        const auto byte = static_cast<unsigned char>(c);
        if (fractionIndex == 0 && byte == decimalSeparator) {
            fractionIndex = 1;
            continue;
        }
        // The digit is scaled before it is added, so the running value is in units of 1/scale from
        // the start. This counts on the text holding nothing but digits and the one separator.
        const int64_t scaledDigit = static_cast<int64_t>(scale) * (byte - '0');
        bool overflow = false;
        if (fractionIndex == 0) {
            overflow = __builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, scaledDigit, &value);
        } else {
            // Beyond 10^18 every term truncates to 0 (|scale * digit| < 10^6).
            int64_t power = 1;
            for (int i = 0; i < fractionIndex && i < 19; ++i)
                power *= 10;
            const int64_t term = fractionIndex <= 18 ? scaledDigit / power : 0;
            overflow = __builtin_add_overflow(value, term, &value);
            ++fractionIndex;
        }
        // An amount beyond 64 bits is no amount: the text does not match.
        if (overflow)
            NoMatchAt(input, start);
    }
    if (text != nullptr)
        *text = read;
    return value;
}

int32_t CGObjectCharsReader::ReadLineBreakCode(CRandomAccessStream_AC& input, uint8_t allowedBefore)
{
    // Covers exceptions only. A failure answered as a code returns normally, which is why the
    // lambda sets the input back itself further down.
    return RestoringOnFailure(input, [&] {
        const int32_t start = input.GetPosition();
        CStr255_AC ignored;
        if (allowedBefore != 0) {
            // The minimum is 0, so a line break directly at the position is fine. With
            // `allowedBefore` 0 this step is left out and the break must come at once.
            CCharsReaderLengthAnd before(0, allowedBefore, &gCharsReaderNoLineBreak);
            if (const int32_t code = before.ReadCode(input, ignored))
                return code;
        }
        const int32_t code = GetLineBreakReader()->ReadCode(input, ignored);
        // The line-break reader goes back only to where it began, behind the characters taken by
        // `before`; this returns to the start of the whole operation.
        if (code != 0)
            input.SetPosition(start);
        return code;
    });
}

void CGObjectCharsReader::ReadLineBreak(CRandomAccessStream_AC& input, uint8_t allowedBefore)
{
    ThrowIfFailed(ReadLineBreakCode(input, allowedBefore));
}

bool CGObjectCharsReader::TryReadLineBreak(CRandomAccessStream_AC& input, uint8_t allowedBefore)
{
    return ReadLineBreakCode(input, allowedBefore) == 0;
}

CStr255_AC CGObjectCharsReader::ReadUpToLineBreak(CRandomAccessStream_AC& input, uint8_t maximum)
{
    // Passing no match output lets the end of the input stand in for the break, so a last line
    // without one is still read. If neither comes within `maximum` characters, the read fails with
    // -32545. The break itself stays unread.
    return GetLineBreakReader()->ReadUpTo(input, maximum, nullptr);
}

bool CGObjectCharsReader::TryReadUpToLineBreak(CRandomAccessStream_AC& input, uint8_t maximum, CStr255_AC* text)
{
    return GetLineBreakReader()->TryReadUpTo(input, maximum, text, nullptr);
}

CStr255_AC CGObjectCharsReader::PeekUpToLineBreak(CRandomAccessStream_AC& input, uint8_t maximum)
{
    return GetLineBreakReader()->PeekUpTo(input, maximum, nullptr);
}

bool CGObjectCharsReader::TryPeekUpToLineBreak(CRandomAccessStream_AC& input, uint8_t maximum, CStr255_AC* text)
{
    return GetLineBreakReader()->TryPeekUpTo(input, maximum, text, nullptr);
}

bool CGObjectCharsReader::SkipToString(CRandomAccessStream_AC& input, const CStr255_AC& string, int32_t maximum)
{
    // An empty `string` matches at once, as TryPeekString succeeds without reading, so the input
    // does not move.
    ThrowIfFailed(ScanFor(input, maximum, false, [&] { return TryPeekString(input, string); }));
    return true;
}

bool CGObjectCharsReader::TrySkipToString(CRandomAccessStream_AC& input, const CStr255_AC& string, int32_t maximum)
{
    return ScanFor(input, maximum, false, [&] { return TryPeekString(input, string); }) == 0;
}

bool CGObjectCharsReader::SkipPastString(CRandomAccessStream_AC& input, const CStr255_AC& string, int32_t maximum)
{
    ThrowIfFailed(ScanFor(input, maximum, false, [&] { return TryReadString(input, string); }));
    return true;
}

bool CGObjectCharsReader::TrySkipPastString(CRandomAccessStream_AC& input, const CStr255_AC& string, int32_t maximum)
{
    return ScanFor(input, maximum, false, [&] { return TryReadString(input, string); }) == 0;
}

CStr255_AC CGObjectCharsReader::ReadUpToString(CRandomAccessStream_AC& input, const CStr255_AC& string,
                                               uint8_t maximum)
{
    const int32_t start = input.GetPosition();
    // Throws with the input back at `start` when the string is not found, so TextSince runs only
    // for a real match.
    SkipToString(input, string, maximum);
    return TextSince(input, start);
}

bool CGObjectCharsReader::TryReadUpToString(CRandomAccessStream_AC& input, const CStr255_AC& string, uint8_t maximum,
                                            CStr255_AC* text)
{
    const int32_t start = input.GetPosition();
    if (!TrySkipToString(input, string, maximum))
        return false;
    // The input has moved up to the string even when no text is wanted; only the copy is saved.
    if (text != nullptr)
        *text = TextSince(input, start);
    return true;
}

CStr255_AC CGObjectCharsReader::PeekUpToString(CRandomAccessStream_AC& input, const CStr255_AC& string,
                                               uint8_t maximum)
{
    return Peeking(input, [&] { return ReadUpToString(input, string, maximum); });
}

bool CGObjectCharsReader::TryPeekUpToString(CRandomAccessStream_AC& input, const CStr255_AC& string, uint8_t maximum,
                                            CStr255_AC* text)
{
    return Peeking(input, [&] { return TryReadUpToString(input, string, maximum, text); });
}

std::string_view CGObjectCharsReader::MatchFirstBytes() const
{
    // Empty turns the fast path of ScanFor off. An override that leaves out a possible first byte
    // makes the scans step over real matches without a sign.
    return {};
}

CGObjectCharsReader* CGObjectCharsReader::GetLineBreakReader()
{
    // Per thread: a read changes the reader's state.
    thread_local CCharsReaderLineBreak shared;
    return &shared;
}

// --- readers that keep their result ---

void CCharsReaderWithResult::Reset()
{
    fResult = CStr255_AC();
}

CStr255_AC CCharsReaderWithResult::GetResult() const
{
    return fResult;
}

int32_t CCharsReaderResult::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    // Cleared before reading, so after a failure GetResult answers an empty text and not that of
    // an earlier read.
    Reset();
    const int32_t code = fReader->ReadCode(input, text);
    if (code == 0)
        SetResult(text);
    return code;
}

// --- the character-test loop ---

int32_t CCharsReaderTest::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    // Each character gets a verdict from TestChar, which decides whether it is taken, while State
    // decides whether the loop goes on and whether the whole counts as a match. Reset must come
    // first, since State is asked before the first character.
    Reset();
    const int32_t start = input.GetPosition();
    try {
        // The caller's text is cleared and filled directly, so after a failure it may hold part of
        // a text; it has meaning only when the answer is 0.
        CStr255_AC& result = text;
        result = CStr255_AC();
        // Passed-over characters since the last accepted one, not yet known to lie inside the
        // text.
        int32_t pending = 0;
        while (State() == CharState::kIncomplete || State() == CharState::kComplete) {
            if (AtEnd(input))
                break;
            const unsigned char c = ReadByte(input);
            const int16_t verdict = TestChar(&c);
            if (verdict == CharVerdict::kPassOver) {
                ++pending;
                continue;
            }
            if (verdict == CharVerdict::kReject) {
                // Gives back the rejected character and the passed-over ones before it. For "12 x"
                // with a filter that rejects blanks, the position is 4 after reading x, and 4 - 1
                // - 1 = 2 puts it directly behind "12".
                input.SetPosition(input.GetPosition() - 1 - pending);
                break;
            }
            // An accepted character follows, so the ones passed over lie inside the text and now
            // count.
            fPassedOver += pending;
            pending = 0;
            const uint8_t length = result.Length();
            result.Chars()[length] = static_cast<char>(c);
            result.SetLength(length + 1u);
            // The length byte can go no higher; one more character would not fit. The state then
            // decides whether the 255 bytes form a match.
            if (result.Length() == 255)
                break;
        }
        if (State() != CharState::kComplete && State() != CharState::kCompleteFinal) {
            input.SetPosition(start);
            return ReaderErr::kNoMatch;
        }
        return 0;
    } catch (...) {
        input.SetPosition(start);
        throw;
    }
}

void CCharsReaderTest::Reset()
{
    fPassedOver = 0;
    // The filter is itself a test and may keep state, so it has to start afresh together with this
    // reader.
    if (fFilter != nullptr)
        fFilter->Reset();
}

int16_t CCharsReaderTest::TestChar(const unsigned char* character)
{
    // The filter is asked first, and what it does not accept never reaches CheckChar. A filter is
    // therefore a test that accepts the characters to keep, not the ones to pass over.
    if (fFilter != nullptr && fFilter->TestChar(character) <= CharVerdict::kPassOver)
        return CharVerdict::kPassOver;
    return CheckChar(character);
}

int32_t CCharsReaderTest::State() const
{
    // Complete from the start and after each character, so a test that keeps this State also
    // matches an empty run.
    return CharState::kComplete;
}

void CCharsReaderState::Reset()
{
    CCharsReaderTest::Reset();
    // Starting complete lets an empty text match. A subclass that needs at least one character has
    // to set kIncomplete in its own Reset, after calling this one.
    fState = CharState::kComplete;
}

int32_t CCharsReaderState::State() const
{
    return fState;
}

// --- the "crea" factory ---

namespace {

CGObject* NewCharsReader(CGObjectTree*)
{
    // Needs nothing from the tree, so the parameter stays unnamed; each call makes a new object.
    return new CGObjectCharsReader;
}

} // namespace

CGObjectFactoryCharsReader::CGObjectFactoryCharsReader()
{
    // Uses the same code that GetClass of the reader and GetFactoryID answer; the three have to
    // stay in step.
    RegisterCreator(GOType("crea"), NewCharsReader);
}

tGOType CGObjectFactoryCharsReader::GetFactoryID() const
{
    return GOType("crea");
}

CGObjectFactoryCharsReader& CGObjectFactoryCharsReader::GetInstance()
{
    // Built on the first call, and that is also when this instance registers its creator.
    static CGObjectFactoryCharsReader instance;
    return instance;
}
