/*
 * Reads field 72 of a securities statement into typed values and keeps its raw text when that
 * fails. ParseValue tries ParseStructured, which takes the first line and lets ParseSubFields loop
 * over the numbered ids; each goes to ParseSubField, and number 9 on to ParseDerivative. A
 * CException_AC thrown at a deeper level ends in ParseValue, which discards the partial values.
 * The id reader and the parser's sub-field limiter share one separator state, which has to be
 * reset before a field's first id is read.
 */
#include "CHBCIMT571Field72.h"

#include <array>

#include "CHBCIMT571Parser.h"

namespace {

constexpr tGOType kTextMT571Field72 = GOType("text");

constexpr std::array<uint8_t, 256> kTextTable = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = c != '\r' && c != '\n' && c != '/' ? 1 : 0;
    return table;
}();

const CStr255_AC kStatusWords[] = {CStr255_AC("NOHLDGS"),  CStr255_AC("DISCOUNT"), CStr255_AC("PREMIUM"),
                                   CStr255_AC("REGOPEN"),  CStr255_AC("BLOCKED"),  CStr255_AC("LOANDOUT"),
                                   CStr255_AC("BORROWED"), CStr255_AC("VALUDATE"), CStr255_AC("COLLATER")};

[[noreturn]] void NoMatch()
{
    ThrowACError(ReaderErr::kNoMatch);
}

// When exactly `digits` digits follow, they as a number; false otherwise.
bool ReadDigitsIfThere(CGObjectCharsReader& reader, CRandomAccessStream_AC& input, uint8_t digits, int32_t& value)
{
    // Peeking first keeps a missing number from being an error: nothing is consumed and `value`
    // stays as it was.
    if (!reader.TryPeekNumber(input, digits, digits))
        return false;
    value = reader.ReadNumber(input, digits, digits);
    return true;
}

void StoreLettersIfThere(CGObjectFields& field, CRandomAccessStream_AC& input, tGOType code, uint8_t count)
{
    CCharsReaderLengthAnd letters(count, count, &gCharsReaderUpperCase);
    CStr255_AC text;
    if (letters.TryRead(input, &text))
        field.SetString(code, text);
}

CHBCIMT571Parser& MT571ParserOf(const CHBCISWIFTObject& field)
{
    auto* parser = dynamic_cast<CHBCIMT571Parser*>(field.GetParserOrFail());
    if (parser == nullptr)
        ThrowACBadClassError();
    return *parser;
}

} // namespace

// Field 20__ of the parser uses this table too, to take eleven characters without a slash, so a
// change to the table alters how that field is read.
const uint8_t* Field72TextTable()
{
    return kTextTable.data();
}

// --- the sub-field id ---

CCharsReaderField72SubFieldID::CCharsReaderField72SubFieldID(Field72SeparatorState* state) : fShared(state)
{
    fState = CharState::kIncomplete;
}

void CCharsReaderField72SubFieldID::Reset()
{
    CCharsReaderState::Reset();
    fState = CharState::kIncomplete;
    fPosition = 0;
    fSeparator = 0;
}

// fPosition counts the characters taken: at 0 a separator is expected, at 1 and 2 a digit. "?07"
// is complete at the 7, "?0x" is rejected at the x.
int16_t CCharsReaderField72SubFieldID::CheckChar(const unsigned char* character)
{
    const unsigned char c = *character;
    const bool digit = c >= '0' && c <= '9';
    if (fPosition == 0 && (c == '?' || c == '/') && (!fShared->fixed || c == fShared->separator)) {
        fSeparator = c;
        fPosition = 1;
        return CharVerdict::kAccept;
    }
    if (fPosition == 1 && digit) {
        fPosition = 2;
        return CharVerdict::kAccept;
    }
    // Only a whole id fixes the separator. The candidate waits in fSeparator until here, so a
    // stray "/5" in a text does not bind the following ids to "/".
    if (fPosition == 2 && digit) {
        fState = CharState::kCompleteFinal;
        fShared->fixed = true;
        fShared->separator = fSeparator;
        return CharVerdict::kAccept;
    }
    fState = CharState::kFailed;
    return CharVerdict::kReject;
}

// --- the field ---

void CHBCIMT571Field72::ParseValue(CRandomAccessStream_AC& input)
{
    const int32_t start = input.GetPosition();
    try {
        ParseStructured(input);
    } catch (const CException_AC&) {
        // Clearing comes before the raw text is stored, because it removes "text" as well. The
        // position goes back so that the text includes what the structured reading had already
        // consumed.
        ClearSubFields();
        input.SetPosition(start);
        SetString(kTextMT571Field72, GetLimiter()->ReadUpTo(input, 255));
    }
}

void CHBCIMT571Field72::ParseStructured(CRandomAccessStream_AC& input)
{
    TryReadChar(input, '/');
    CCharsReaderStringList status(kStatusWords, static_cast<int16_t>(std::size(kStatusWords)));
    CStr255_AC code;
    // The status is optional. "/BLOCKED//Depot" gives code BLOCKED and text Depot; without a
    // listed word the characters stay for the short text.
    if (status.TryRead(input, &code))
        SetString(GOType("code"), code);
    TryReadChar(input, '/');
    TryReadChar(input, '/');
    CCharsReaderFlags textClass(kTextTable.data());
    CCharsReaderLengthAnd shortText(0, 25, &textClass);
    SetString(kTextMT571Field72, shortText.Read(input));
    ReadLineBreak(input, 255);
    TryReadString(input, CStr255_AC("//"));
    ParseSubFields(input);
}

void CHBCIMT571Field72::ParseSubFields(CRandomAccessStream_AC& input)
{
    // Both words would also pass as three capital letters, so they are tested before the currency.
    if (TryReadString(input, CStr255_AC("STK")))
        SetString(GOType("ccod"), CStr255_AC("STK"));
    else if (TryReadString(input, CStr255_AC("KON")))
        SetString(GOType("ccod"), CStr255_AC("KON"));
    else
        StoreLettersIfThere(*this, input, GOType("curr"), 3);
    Field72SeparatorState& separator = MT571ParserOf(*this).GetField72SeparatorState();
    // Without this reset a field that failed on "/05" would leave "/" fixed, and the "?" ids of
    // the next field would be rejected.
    separator = Field72SeparatorState();
    // Every pass reads an id, so the loop ends with the field's text.
    for (;;) {
        if (GetLimiter()->TryPeek(input))
            return;
        TryReadLineBreak(input, 0);
        // Tested again because the line break just read may have been the last thing in the field.
        if (GetLimiter()->TryPeek(input))
            return;
        CCharsReaderField72SubFieldID idReader(&separator);
        CStr255_AC id;
        // The reader also completes an id with "/", but here it makes the whole field fall back to
        // text. CharAt counts from 1: "?10" gives 1 * 10 + 0 = 10.
        if (!idReader.TryRead(input, &id) || id.CharAt(1) != '?')
            NoMatch();
        ParseSubField(input, static_cast<int16_t>((id.CharAt(2) - '0') * 10 + (id.CharAt(3) - '0')));
    }
}

// A number that is too short is neither stored nor consumed. In "?0012" two digits are too few for
// sub-field 0; the loop then finds "1" where an id should start, and the field falls back to text.
void CHBCIMT571Field72::ParseSubField(CRandomAccessStream_AC& input, int16_t number)
{
    int32_t value = 0;
    switch (number) {
    case 0:
        if (ReadDigitsIfThere(*this, input, 3, value))
            SetShort(GOType("wert"), static_cast<int16_t>(value));
        return;
    case 1:
        TryReadChar(input, '1');
        return;
    case 2:
        return StoreLettersIfThere(*this, input, GOType("land"), 2);
    case 3:
        if (ReadDigitsIfThere(*this, input, 2, value))
            SetShort(GOType("verw"), static_cast<int16_t>(value));
        return;
    case 4:
        if (ReadDigitsIfThere(*this, input, 5, value))
            SetLong(GOType("bran"), value);
        return;
    case 5:
        return StoreLettersIfThere(*this, input, GOType("lsch"), 2);
    case 6:
        if (ReadDigitsIfThere(*this, input, 8, value))
            SetLong(GOType("emit"), value);
        return;
    case 7:
        if (TryPeekNumber(input, 6, 6))
            SetDMYLong(GOType("speb"), ReadDateYYMMDD(input));
        return;
    case 8: {
        const CStr255_AC text = MT571ParserOf(*this).GetSubFieldLimiter()->ReadUpTo(input, 110);
        if (!text.IsEmpty())
            SetString(GOType("spev"), text);
        return;
    }
    case 9:
        return ParseDerivative(input);
    case 10:
        if (TryPeekNumber(input, 6, 6))
            SetDMYLong(GOType("fael"), ReadDateYYMMDD(input));
        return;
    default:
        NoMatch();
    }
}

void CHBCIMT571Field72::ParseDerivative(CRandomAccessStream_AC& input)
{
    static const CStr255_AC kISIN("ISIN ");
    SetString(GOType("symb"), ReadSWIFTLineText(*this, input, 4, 4));
    const int32_t kindAt = input.GetPosition();
    const unsigned char kind = ReadCharIn(input);
    if (kind != 'C' && kind != 'P' && kind != 'F')
        NoMatchAt(input, kindAt);
    SetString(GOType("schl"), CStr255_AC::ConcatChar(CStr255_AC(), static_cast<char>(kind)));
    SetDMYLong(GOType("verf"), ReadDateYYMM(input, 1));
    SetString(GOType("bpwa"), ReadSWIFTLetters(*this, input, 3));
    // The amount has no end mark of its own: its length is what remains
    // before the fixed-width parts that follow it (version, unit and ISIN
    // or WKN). Held in a byte, a short rest wraps to a length that cannot
    // be read.
    CStr255_AC before;
    uint8_t length = 0;
    if (TryPeekUpToString(input, kISIN, 24, &before)) {
        // The 9 is one version character plus eight for the unit; the 15 below adds six for the
        // WKN. With 16 characters before "ISIN " the amount takes 7, as in "1234,50".
        length = static_cast<uint8_t>(before.Length() - 9);
    } else {
        if (!MT571ParserOf(*this).GetSubFieldLimiter()->TryPeekUpTo(input, 30, &before))
            NoMatch();
        length = static_cast<uint8_t>(before.Length() - 15);
    }
    if (length == 0)
        NoMatch();
    // Least and greatest length are equal, so the amount must fill the computed length exactly;
    // otherwise version and unit would be read from the wrong place.
    SetDouble(GOType("bpbe"), ReadDecimal(input, length, length, 0, ',', 15, 0));
    SetString(GOType("vers"), ReadSWIFTLineText(*this, input, 1, 1));
    SetString(GOType("unit"), ReadSWIFTLineText(*this, input, 8, 8));
    if (TryReadString(input, kISIN))
        SetString(GOType("isin"), ReadSWIFTLineText(*this, input, 12, 12));
    else
        SetString(GOType("wkn_"), ReadSWIFTLineText(*this, input, 6, 6));
}

// ParseValue relies on this to undo a half-finished reading. A code newly stored by a parsing
// method has to join the list, or it would survive beside the raw text.
void CHBCIMT571Field72::ClearSubFields()
{
    // "isin" too: a fallback must not leave a value of the failed reading.
    for (const char* code : {"text", "code", "ccod", "curr", "wert", "land", "verw", "bran", "lsch", "emit", "speb",
                             "spev", "symb", "schl", "verf", "bpwa", "bpbe", "vers", "unit", "isin", "wkn_", "fael"})
        RemoveField(GOTypeFromString(CStr255_AC(code)));
}

CGObjectMappedFields* CHBCIMT571Field72::NewMappedFields() const
{
    return new CHBCIMT571Field72MappedFields(this);
}

CHBCIMT571Field72::CHBCIMT571Field72MappedFields::CHBCIMT571Field72MappedFields(const CGObjectPublic* source)
    : CSWIFTCountryMappedFields(source, {GOType("land"), GOType("lsch")})
{
}
