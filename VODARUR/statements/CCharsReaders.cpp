/*
 * Reads pieces of a stream into short strings through small readers that can be nested. ReadCode
 * answers 0 with the text set, or a nonzero code. A combinator runs its children on the same input
 * and, where one has already consumed something before a later one fails, puts the position back
 * so that the caller can try something else. The character tests instead judge one byte per
 * CheckChar call and record in fState whether the text so far is complete. The list and decimal
 * tests carry progress from byte to byte, so they need a Reset before a new text.
 */
#include "CCharsReaders.h"

#include <stdexcept>

namespace {

// A position behind the end counts as nothing left, so callers never see a negative count.
int32_t Remaining(CRandomAccessStream_AC& input)
{
    const int32_t left = input.GetSize() - input.GetPosition();
    return left > 0 ? left : 0;
}

// The count must lie within 0..255, the size of the local buffer and the most a CStr255_AC holds.
CStr255_AC ReadBytes(CRandomAccessStream_AC& input, int32_t count)
{
    unsigned char bytes[255];
    input.Read(bytes, count);
    CStr255_AC text;
    CPascalStr_AC::AssignBytes(text, bytes, count);
    return text;
}

using CharTable = std::array<uint8_t, 256>;

// Evaluates the test for all 256 byte values at compile time, so a later check is one lookup and
// any unsigned char is a valid index.
template <class Member>
constexpr CharTable MakeTable(Member member)
{
    CharTable table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = member(c) ? 1 : 0;
    return table;
}

// ASCII only, whatever the locale: accented capitals and umlauts are not upper case here.
constexpr bool IsUpper(int c)
{
    return c >= 'A' && c <= 'Z';
}
constexpr bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}
constexpr bool IsLineBreak(int c)
{
    return c == '\r' || c == '\n';
}

constexpr CharTable kUpperCase = MakeTable([](int c) { return IsUpper(c); });
constexpr CharTable kDigits = MakeTable([](int c) { return IsDigit(c); });
constexpr CharTable kUpperCaseDigits = MakeTable([](int c) { return IsUpper(c) || IsDigit(c); });
constexpr CharTable kUpperCaseDigitsBlank = MakeTable([](int c) { return IsUpper(c) || IsDigit(c) || c == ' '; });
constexpr CharTable kAlphaNumeric =
    MakeTable([](int c) { return IsUpper(c) || (c >= 'a' && c <= 'z') || IsDigit(c); });
// Accepts every byte except CR and LF, including zero and the values above 127.
constexpr CharTable kNoLineBreak = MakeTable([](int c) { return !IsLineBreak(c); });
constexpr CharTable kNoLineBreakNoAt = MakeTable([](int c) { return !IsLineBreak(c) && c != '@'; });
constexpr CharTable kLineBreakChars = MakeTable([](int c) { return IsLineBreak(c); });

} // namespace

// The tables never change; the readers over them keep per-read state and
// so exist once per thread.
thread_local CCharsReaderFlags gCharsReaderUpperCase(kUpperCase.data());
// The readers keep only a pointer to their table, which stays valid because the constexpr tables
// have static storage.
thread_local CCharsReaderFlags gCharsReaderDigits(kDigits.data());
thread_local CCharsReaderFlags gCharsReaderUpperCaseDigits(kUpperCaseDigits.data());
thread_local CCharsReaderFlags gCharsReaderUpperCaseDigitsBlank(kUpperCaseDigitsBlank.data());
thread_local CCharsReaderFlags gCharsReaderAlphaNumeric(kAlphaNumeric.data());
thread_local CCharsReaderFlags gCharsReaderNoLineBreak(kNoLineBreak.data());
thread_local CCharsReaderFlags gCharsReaderNoLineBreakNoAt(kNoLineBreakNoAt.data());
thread_local CCharsReaderFlags gCharsReaderLineBreakChars(kLineBreakChars.data());

// --- leaf readers ---
// Each reader answers its read as a code (ReadCode); Read turns the code
// into the failure.

int32_t CCharsReaderAll::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    // Takes the whole rest or nothing: with 256 bytes left it is no match rather than a cut text.
    // An empty rest succeeds with an empty text.
    const int32_t left = Remaining(input);
    if (left > 255)
        return ReaderErr::kNoMatch;
    text = RestoringOnFailure(input, [&] { return ReadBytes(input, left); });
    return 0;
}

int32_t CCharsReaderLength::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    // Takes as much as it can up to the maximum. With bounds 2..5, seven bytes left give 5 and
    // three give 3, while one byte left is the end of data.
    const int32_t left = Remaining(input);
    if (left < fMinimum)
        return ReaderErr::kEndOfData;
    if (fMaximum < fMinimum)
        return ReaderErr::kNoMatch;
    text = RestoringOnFailure(input, [&] { return ReadBytes(input, left < fMaximum ? left : fMaximum); });
    return 0;
}

int32_t CCharsReaderLengthAnd::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    return RestoringOnFailure(input, [&] {
        const int32_t start = input.GetPosition();
        CStr255_AC result;
        bool matched = false;
        {
            // The window shares the input's position and ends after maximum
            // characters; reading past it is the end of data.
            CLimitedStream window(input, fMaximum);
            matched = fReader->ReadCode(window, result) == 0;
        }
        // The inner reader may match fewer characters than the minimum; that counts as a failure
        // and the characters are given back below.
        if (matched && result.Length() >= fMinimum) {
            text = result;
            return 0;
        }
        // With a minimum of 0, the inner reader's failure is a match of nothing.
        if (!matched && fMinimum == 0) {
            text = CStr255_AC();
            return 0;
        }
        input.SetPosition(start);
        return ReaderErr::kNoMatch;
    });
}

// An empty string would match everywhere without consuming anything, so it is refused at
// construction.
CCharsReaderString::CCharsReaderString(const CStr255_AC& string) : fString(string)
{
    if (fString.IsEmpty())
        ThrowACError(ACErr::kBadLength);
}

int32_t CCharsReaderString::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    // Length is tested before content: with "ABC" expected, a rest of "XY" is the end of data, not
    // a mismatch.
    if (Remaining(input) < fString.Length())
        return ReaderErr::kEndOfData;
    if (!TryReadString(input, fString))
        return ReaderErr::kNoMatch;
    text = fString;
    return 0;
}

int32_t CCharsReaderLineBreak::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    // Asked at nearly every line of a statement: a text in memory is looked
    // at directly instead of read character by character.
    if (const unsigned char* memory = input.GetBuffer()) {
        // CR and LF are each optional but taken in this order: CR LF is one break of two bytes,
        // while LF CR yields only the LF and leaves the CR for the next read.
        const int32_t start = input.GetPosition();
        const int32_t size = input.GetSize();
        int32_t end = start;
        if (end < size && memory[end] == '\r')
            ++end;
        if (end < size && memory[end] == '\n')
            ++end;
        if (end == start)
            return ReaderErr::kNoMatch;
        CPascalStr_AC::AssignBytes(text, memory + start, end - start);
        input.SetPosition(end);
        return 0;
    }
    // Without a buffer the same rule runs through the stream, one character at a time.
    CStr255_AC result;
    if (TryReadChar(input, '\r'))
        result = CStr255_AC::ConcatChar(result, '\r');
    if (TryReadChar(input, '\n'))
        result = CStr255_AC::ConcatChar(result, '\n');
    if (result.IsEmpty())
        return ReaderErr::kNoMatch;
    text = result;
    return 0;
}

int32_t CCharsReaderEOF::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    // Whatever the stream (a limited window too), a byte can be read exactly
    // when the position is before its size.
    if (input.GetPosition() < input.GetSize())
        return ReaderErr::kNoMatch;
    text = CStr255_AC();
    return 0;
}

// Consumes what the inner reader matches but hands back an empty text, so a separator can be
// required inside a sequence without showing up in the result.
int32_t CCharsReaderSuppress::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    CStr255_AC ignored;
    if (const int32_t code = fReader->ReadCode(input, ignored))
        return code;
    text = CStr255_AC();
    return 0;
}

// --- combinators ---

void CCharsReaderDouble::Reset()
{
    fFirst->Reset();
    fSecond->Reset();
}

int32_t CCharsReaderOr::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    if (fFirst->ReadCode(input, text) == 0) {
        // The second reader was not asked, so state from an earlier read, such as a repetition's
        // count, must not be taken for this one.
        fSecond->Reset();
        return 0;
    }
    // Starts where the first reader left the position, so the alternatives work only if a failing
    // reader gives back what it consumed.
    return fSecond->ReadCode(input, text);
}

int32_t CCharsReaderAndNot::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    // The exclusion is tested first and only peeked at, so the first reader still starts at the
    // same place.
    if (fSecond->TryPeek(input))
        return ReaderErr::kNoMatch;
    return fFirst->ReadCode(input, text);
}

// Reads both parts and joins them. With firstOptional a failing first part counts as empty and the
// second is tried; a failing second part always fails the whole and gives the first part's
// characters back.
int32_t CCharsReaderDouble::ReadBothCode(CRandomAccessStream_AC& input, CStr255_AC& text, bool firstOptional)
{
    return RestoringOnFailure(input, [&] {
        const int32_t start = input.GetPosition();
        CStr255_AC first;
        CStr255_AC second;
        if (const int32_t code = fFirst->ReadCode(input, first)) {
            if (!firstOptional)
                return code;
            // Drops whatever the failed reader may have left in the text, so it can't end up in
            // the result.
            first = CStr255_AC();
        }
        if (const int32_t code = fSecond->ReadCode(input, second)) {
            input.SetPosition(start);
            return code;
        }
        text = CStr255_AC::Concat(first, second);
        return 0;
    });
}

int32_t CCharsReaderSequence1Mandatory2Mandatory::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    return ReadBothCode(input, text, false);
}

int32_t CCharsReaderSequence1Optional2Mandatory::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    return ReadBothCode(input, text, true);
}

int32_t CCharsReaderSequence::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    return RestoringOnFailure(input, [&] {
        const int32_t start = input.GetPosition();
        CStr255_AC result;
        // The caller's text is set only after the last reader has matched. A sequence without
        // readers succeeds with an empty text.
        for (CGObjectCharsReader* reader : fReaders) {
            CStr255_AC part;
            if (const int32_t code = reader->ReadCode(input, part)) {
                input.SetPosition(start);
                return code;
            }
            result = CStr255_AC::Concat(result, part);
        }
        text = result;
        return 0;
    });
}

void CCharsReaderSequence::Reset()
{
    for (CGObjectCharsReader* reader : fReaders)
        reader->Reset();
}

void CCharsReaderSequence::Add(CGObjectCharsReader* reader)
{
    fReaders.push_back(reader);
}

// The index counts from 1. Below 1 it throws here; above the count, at() throws the same exception
// type.
CGObjectCharsReader* CCharsReaderSequence::GetReader(int32_t index) const
{
    if (index < 1)
        throw std::out_of_range("CCharsReaderSequence::GetReader");
    return fReaders.at(static_cast<std::size_t>(index - 1));
}

// Repeats the inner reader until it fails or the maximum is reached, then checks the minimum. With
// bounds 2..4, three matches give all three joined, while a single match is given back as no
// match.
int32_t CCharsReaderRepeatReader::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    if (fMinimum > fMaximum)
        return ReaderErr::kNoMatch;
    return RestoringOnFailure(input, [&] {
        const int32_t start = input.GetPosition();
        fCount = 0;
        CStr255_AC result;
        while (fCount < fMaximum) {
            const int32_t before = input.GetPosition();
            CStr255_AC match;
            if (!fReader->TryRead(input, &match))
                break;
            result = CStr255_AC::Concat(result, match);
            ++fCount;
            if (input.GetPosition() == before) {
                // A match that consumed nothing matches again at the same
                // place: take the remaining repetitions at once instead of
                // looping up to the maximum (2^31 for no limit).
                while (fCount < fMaximum && !match.IsEmpty() && result.Length() < 255) {
                    result = CStr255_AC::Concat(result, match);
                    ++fCount;
                }
                // Ends the outer loop and also satisfies any minimum, since an empty match could
                // be repeated as often as needed.
                fCount = fMaximum;
            }
        }
        if (fCount < fMinimum) {
            input.SetPosition(start);
            return ReaderErr::kNoMatch;
        }
        text = result;
        return 0;
    });
}

// Clears only the count; the repeated reader isn't reset.
void CCharsReaderRepeatReader::Reset()
{
    fCount = 0;
}

uint32_t CCharsReaderRepeatReader::GetCount() const
{
    return fCount;
}

// --- character tests ---

int16_t CCharsReaderChar::CheckChar(const unsigned char* character)
{
    const bool equal = *character == fCharacter;
    // fStop turns the test round. When it is false only fCharacter is accepted; when it is true
    // everything up to fCharacter is accepted and fCharacter itself is rejected.
    if (equal == fStop) {
        fState = CharState::kCompleteFinal;
        return CharVerdict::kReject;
    }
    fState = CharState::kComplete;
    return CharVerdict::kAccept;
}

int16_t CCharsReaderFlags::CheckChar(const unsigned char* character)
{
    if (fTable[*character] != 0) {
        fState = CharState::kComplete;
        return CharVerdict::kAccept;
    }
    // A byte outside the table ends the text but doesn't spoil it: what was accepted before it
    // stands as complete.
    fState = CharState::kCompleteFinal;
    return CharVerdict::kReject;
}

int16_t CCharsReaderSet::CheckChar(const unsigned char* character)
{
    if (fCharacters.View().find(static_cast<char>(*character)) != std::string_view::npos) {
        fState = CharState::kComplete;
        return CharVerdict::kAccept;
    }
    fState = CharState::kCompleteFinal;
    return CharVerdict::kReject;
}

// A null list or a count below 1 becomes an empty list, which fails on the first byte. The
// characters aren't copied, so the array must outlive the reader.
CCharsReaderCharList::CCharsReaderCharList(const unsigned char* characters, int16_t count)
    : fCharacters(characters), fCount(characters != nullptr && count > 0 ? count : 0)
{
    fState = CharState::kIncomplete;
}

void CCharsReaderCharList::Reset()
{
    CCharsReaderState::Reset();
    // Set after the base Reset so that its state can't stand: this test needs one character before
    // it is complete.
    fState = CharState::kIncomplete;
}

int16_t CCharsReaderCharList::CheckChar(const unsigned char* character)
{
    if (fState != CharState::kIncomplete && fState != CharState::kComplete)
        return CharVerdict::kReject;
    for (int16_t i = 0; i < fCount; ++i) {
        if (fCharacters[i] == *character) {
            // Exactly one character is taken. The final state makes the check at the top reject
            // the next byte, even if it is in the list.
            fState = CharState::kCompleteFinal;
            return CharVerdict::kAccept;
        }
    }
    fState = CharState::kFailed;
    return CharVerdict::kReject;
}

CCharsReaderStringList::CCharsReaderStringList()
{
    fState = CharState::kIncomplete;
}

CCharsReaderStringList::CCharsReaderStringList(const CStr255_AC* strings, int16_t count)
{
    CCharsReaderStringList::SetStrings(strings, count);
    fState = CharState::kIncomplete;
}

// Keeps the pointer, not a copy, so the strings must outlive their use here. The comparison state
// is left alone; Reset starts it afresh.
void CCharsReaderStringList::SetStrings(const CStr255_AC* strings, int16_t count)
{
    // The alive flags have room for 128 strings.
    if (count < 0 || count > kMaxStrings || (count > 0 && strings == nullptr))
        ThrowACError(ACErr::kBadLength);
    fStrings = strings;
    fCount = count;
}

void CCharsReaderStringList::Reset()
{
    CCharsReaderState::Reset();
    fAlive.fill(1);
    fComparePosition = 1;
    fState = CharState::kIncomplete;
}

// Compares all strings in parallel and drops each one at its first mismatch. With "AB" and "ABC",
// the bytes A and B complete "AB" while "ABC" stays alive. A following C completes that too; a
// following D is rejected, but the state becomes final and "AB" stands.
int16_t CCharsReaderStringList::CheckChar(const unsigned char* character)
{
    if (fState != CharState::kIncomplete && fState != CharState::kComplete)
        return CharVerdict::kReject;
    bool matched = false;
    bool anyAlive = false;
    for (int16_t i = 0; i < fCount; ++i) {
        if (fAlive[static_cast<std::size_t>(i)] == 0)
            continue;
        const CStr255_AC& string = fStrings[i];
        // Only an empty string can be alive with the position behind its end, and the length test
        // drops it.
        if (string.CharAt(static_cast<std::size_t>(fComparePosition)) == *character &&
            fComparePosition <= string.Length()) {
            matched = true;
            if (fComparePosition == string.Length()) {
                fState = CharState::kComplete;
                fAlive[static_cast<std::size_t>(i)] = 0;
            } else {
                anyAlive = true;
            }
        } else {
            fAlive[static_cast<std::size_t>(i)] = 0;
        }
    }
    // The position is shared by all strings and moves on only while one of them still expects
    // more. Otherwise the result is final: complete if a string has ended, else failed.
    if (anyAlive)
        ++fComparePosition;
    else
        fState = fState == CharState::kComplete ? CharState::kCompleteFinal : CharState::kFailed;
    return matched ? CharVerdict::kAccept : CharVerdict::kReject;
}

// Rule 1 demands a decimal separator, rule 2 doesn't recognise one, and any other value makes it
// optional. A thousands separator of 0 turns grouping off.
CCharsReaderDecimal::CCharsReaderDecimal(int16_t rule, unsigned char decimalSeparator, int16_t maxFractionDigits,
                                         unsigned char thousandsSeparator)
    : fRule(rule),
      fDecimalSeparator(decimalSeparator),
      fThousandsSeparator(thousandsSeparator),
      fMaxFractionDigits(maxFractionDigits)
{
}

void CCharsReaderDecimal::Reset()
{
    CCharsReaderState::Reset();
    fDecimalSeen = false;
    fThousandsSeen = false;
    fIntegerDigits = 0;
    fFractionDigits = 0;
    fDigitsSinceThousands = 0;
}

// Runs after the caller has set an end state and may overrule it: "1.23" followed by a blank has
// only two digits in its last group and fails.
void CCharsReaderDecimal::CheckFinal()
{
    if ((fThousandsSeen && fDigitsSinceThousands != 3) || fFractionDigits > fMaxFractionDigits)
        fState = CharState::kFailed;
}

// Counts digits by section. For "1.234,56" with point and comma as separators, the point restarts
// the group count, 234 brings it to 3, the comma opens the fraction and 56 makes two fraction
// digits.
int16_t CCharsReaderDecimal::CheckChar(const unsigned char* character)
{
    const unsigned char c = *character;
    const bool digit = gCharsReaderDigits.TestChar(character) == CharVerdict::kAccept;
    if (fDecimalSeen) {
        if (digit) {
            // A digit too many fails the number instead of ending it: with two fraction digits
            // allowed, "1,234" isn't read as "1,23".
            if (fFractionDigits >= fMaxFractionDigits) {
                fState = CharState::kFailed;
                return CharVerdict::kReject;
            }
            ++fFractionDigits;
            return CharVerdict::kAccept;
        }
        fState = CharState::kCompleteFinal;
        CheckFinal();
        return CharVerdict::kReject;
    }
    // Needs a digit in front. After "1.23" the group count is 2, so another point isn't taken as a
    // separator.
    if (fThousandsSeparator != 0 && fIntegerDigits >= 1 &&
        (fDigitsSinceThousands == 0 || fDigitsSinceThousands == 3) && c == fThousandsSeparator) {
        fThousandsSeen = true;
        fDigitsSinceThousands = 0;
        return CharVerdict::kAccept;
    }
    if (fRule != 2 && c == fDecimalSeparator) {
        fDecimalSeen = true;
        // The last group must be full before the fraction starts, so "1.23,5" fails at the comma.
        if (fThousandsSeen && fDigitsSinceThousands != 3) {
            fState = CharState::kFailed;
            return CharVerdict::kReject;
        }
        return CharVerdict::kAccept;
    }
    if (digit) {
        ++fIntegerDigits;
        if (fThousandsSeen)
            ++fDigitsSinceThousands;
        return CharVerdict::kAccept;
    }
    // A byte that doesn't belong to the number ends it. Under rule 1 that is a failure, because no
    // decimal separator has been seen.
    fState = fRule == 1 ? CharState::kFailed : CharState::kCompleteFinal;
    CheckFinal();
    return CharVerdict::kReject;
}

// At the end of the data no further byte triggers CheckFinal, so an unfinished group is reported
// here: "1.23" is incomplete, "1.234" complete.
int32_t CCharsReaderDecimal::State() const
{
    if (fState == CharState::kComplete && !fDecimalSeen && fThousandsSeen && fDigitsSinceThousands != 3)
        return CharState::kIncomplete;
    return fState;
}

bool CCharsReaderDecimal::HasDecimalSeparator() const
{
    return fDecimalSeen;
}

int16_t CCharsReaderFilterSet::CheckChar(const unsigned char* character)
{
    // Without a set nothing is filtered. Otherwise the listed characters get kPassOver instead of
    // a rejection, and all others are accepted.
    if (fCharacters == nullptr || fCharacters->IsEmpty())
        return CharVerdict::kAccept;
    if (fCharacters->View().find(static_cast<char>(*character)) != std::string_view::npos)
        return CharVerdict::kPassOver;
    return CharVerdict::kAccept;
}
