/*
 * Reads a narrative as numbered lines of sub-fields separated by "+" and stores those present as
 * named fields. ParseValue checks the qualifier and hands over to ParseNarrative, whose line loop
 * calls the virtual ParseNarrativeSubField for each sub-field. When that structured reading
 * throws, the stored sub-fields are removed, the input goes back to the start of the narrative and
 * up to four lines are kept as plain "text". Each kind supplies its table of sub-fields and the
 * matching list of fields to clear.
 */
#include "CHBCIMT535Field70.h"

#include <array>

namespace {

constexpr tGOType kText = GOType("text");

// Narrative characters: everything but CR, LF and the sub-field separator;
// in a message whose lines are separated by "@@" also not "@".
constexpr std::array<uint8_t, 256> NarrativeTable(bool atSeparatesLines)
{
    std::array<uint8_t, 256> table{};
    // An int counter, because a uint8_t would wrap from 255 to 0 and never reach 256.
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = c != '\r' && c != '\n' && c != '+' && (!atSeparatesLines || c != '@') ? 1 : 0;
    return table;
}
constexpr std::array<uint8_t, 256> kNarrativeTable = NarrativeTable(false);
constexpr std::array<uint8_t, 256> kNarrativeNoAtTable = NarrativeTable(true);

// Ends the structured reading: ParseNarrative catches the error and turns to plain text.
void NoSuchSubField()
{
    ThrowACError(ReaderErr::kNoMatch);
}

// minimum to maximum characters of the class into the field, when there are
// any; nothing is read otherwise.
void StoreRunIfPresent(CGObjectFields& field, CRandomAccessStream_AC& input, tGOType code, CCharsReaderTest& allowed,
                       uint8_t minimum, uint8_t maximum)
{
    // A run that does not fit is not an error here. Its characters stay in the input, and the line
    // loop then fails on them because it expects "+" or a line break.
    CCharsReaderLengthAnd run(minimum, maximum, &allowed);
    CStr255_AC text;
    if (run.TryRead(input, &text))
        field.SetString(code, text);
}

void StoreNarrativeIfPresent(CHBCISWIFTField& field, CRandomAccessStream_AC& input, tGOType code, uint8_t minimum,
                             uint8_t maximum)
{
    const CHBCISWIFTParser* parser = field.GetParser();
    // Without a parser the message counts as having ordinary line breaks, so "@" is allowed.
    const bool atMode = parser != nullptr && parser->IsAtLineBreakMode();
    CCharsReaderFlags narrative(atMode ? kNarrativeNoAtTable.data() : kNarrativeTable.data());
    StoreRunIfPresent(field, input, code, narrative, minimum, maximum);
}

bool DigitFollows(CGObjectCharsReader& reader, CRandomAccessStream_AC& input)
{
    return reader.TryPeekCharIn(input, &gCharsReaderDigits);
}

// A decimal of 1 to 15 characters with an optional comma, when a digit
// starts it.
void StoreDecimalIfDigit(CGObjectFields& field, CRandomAccessStream_AC& input, tGOType code)
{
    // One digit decides: from there on the decimal has to be readable, while an empty sub-field
    // stores nothing.
    if (DigitFollows(field, input))
        field.SetDouble(code, field.ReadDecimal(input, 1, 15, 0, ',', 15, 0));
}

void StoreDateIfEightDigits(CHBCISWIFTField& field, CRandomAccessStream_AC& input, tGOType code)
{
    if (field.TryPeekNumber(input, 8, 8))
        field.SetDMYLong(code, field.ReadDateYYYYMMDD(input));
}

void RemoveAll(CGObjectFields& field, std::initializer_list<const char*> codes)
{
    for (const char* code : codes)
        field.RemoveField(GOTypeFromString(CStr255_AC(code)));
}

} // namespace

// --- the narrative reader ---

void CHBCIMT535Field70::ParseQualifiedNarrative(CRandomAccessStream_AC& input, const char* qualifier)
{
    // The qualifier is read outside the try in ParseNarrative, so a wrong one fails the whole
    // value instead of being taken as plain text.
    ExpectString(input, CStr255_AC(":"));
    ExpectString(input, CStr255_AC(qualifier));
    ExpectString(input, CStr255_AC("//"));
    ParseNarrative(input);
}

void CHBCIMT535Field70::ParseNarrative(CRandomAccessStream_AC& input)
{
    // Taken after the qualifier, so the second reading starts at the narrative itself.
    const int32_t start = input.GetPosition();
    try {
        ParseNarrativeLines(input);
    } catch (const CException_AC&) {
        // Sub-fields stored before the failure would otherwise remain beside "text" and describe
        // the same characters twice.
        ClearNarrativeSubFields();
        input.SetPosition(start);
        ParseNarrativeText(input);
    }
}

void CHBCIMT535Field70::ParseNarrativeLines(CRandomAccessStream_AC& input)
{
    // Every line ends with a line break, so the loop always moves on; a
    // line beyond the kind's table fails in its first sub-field.
    for (int16_t line = 1;; ++line) {
        if (line <= 9)
            TryReadChar(input, static_cast<unsigned char>('0' + line));
        int16_t subField = 1;
        ParseNarrativeSubField(input, line, subField);
        // An empty sub-field still counts, since the number goes up with each "+". In 70E a second
        // line "2+EUR" leaves 21 empty and stores EUR as 22, "epcu".
        while (TryReadChar(input, '+'))
            ParseNarrativeSubField(input, line, ++subField);
        ReadLineBreak(input, 0);
        // The limiter is only peeked at, so it is still in the input for whoever reads on.
        if (GetLimiter()->TryPeek(input))
            return;
    }
}

void CHBCIMT535Field70::ParseNarrativeText(CRandomAccessStream_AC& input)
{
    CStr255_AC text;
    for (int line = 1; line <= 4; ++line) {
        text = CStr255_AC::Concat(text, ReadSWIFTLineText(*this, input, 0, 35));
        // Stored before the line break is read, so the field already holds this line if that read
        // throws.
        SetString(kText, text);
        ReadLineBreak(input, 0);
        if (GetLimiter()->TryPeek(input))
            return;
        // The break is added only when the limiter did not follow, so two lines A and B are stored
        // as A, CR LF, B.
        text = CStr255_AC::ConcatCString(text, "\r\n");
        SetString(kText, text);
    }
}

// A kind without a table of its own fails at its first sub-field and is therefore read as plain
// text.
void CHBCIMT535Field70::ParseNarrativeSubField(CRandomAccessStream_AC&, int16_t, int16_t)
{
    NoSuchSubField();
}

// Nothing to remove here, as the default ParseNarrativeSubField throws before storing.
void CHBCIMT535Field70::ClearNarrativeSubFields() {}

// --- 70C ---

void CHBCIMT535Field70C::ParseValue(CRandomAccessStream_AC& input)
{
    ParseQualifiedNarrative(input, "SUBB");
}

void CHBCIMT535Field70C::ParseNarrativeSubField(CRandomAccessStream_AC& input, int16_t line, int16_t subField)
{
    switch (line * 10 + subField) {
    case 11:
        return StoreNarrativeIfPresent(*this, input, GOType("schl"), 1, 34);
    case 21:
        return StoreRunIfPresent(*this, input, GOType("verw"), gCharsReaderDigits, 1, 1);
    case 22:
        return StoreNarrativeIfPresent(*this, input, GOType("lage"), 1, 15);
    case 23:
        return StoreDateIfEightDigits(*this, input, GOType("spbi"));
    case 31:
        return StoreNarrativeIfPresent(*this, input, GOType("spv1"), 1, 34);
    case 41:
        return StoreNarrativeIfPresent(*this, input, GOType("spv2"), 1, 34);
    default:
        NoSuchSubField();
    }
}

void CHBCIMT535Field70C::ClearNarrativeSubFields()
{
    // Must name each field the switch above can set; one left out would survive into the plain
    // text reading.
    RemoveAll(*this, {"schl", "verw", "lage", "spbi", "spv1", "spv2"});
}

// --- 70E ---

void CHBCIMT535Field70E::ParseValue(CRandomAccessStream_AC& input)
{
    ParseQualifiedNarrative(input, "HOLD");
}

void CHBCIMT535Field70E::ParseNarrativeSubField(CRandomAccessStream_AC& input, int16_t line, int16_t subField)
{
    switch (line * 10 + subField) {
    case 11:
        return StoreRunIfPresent(*this, input, GOType("curr"), gCharsReaderUpperCase, 3, 3);
    case 12:
        // A digit commits to exactly three, so "12" is an error and not an absent value. At most
        // 999, the number fits the 16 bits of the cast.
        if (DigitFollows(*this, input))
            SetShort(GOType("wert"), static_cast<int16_t>(ReadNumber(input, 3, 3)));
        return;
    case 13:
        // Five digits go up to 99999, too much for the short used for "wert".
        if (DigitFollows(*this, input))
            SetLong(GOType("bran"), ReadNumber(input, 5, 5));
        return;
    case 14:
        return StoreRunIfPresent(*this, input, GOType("cntr"), gCharsReaderUpperCaseDigits, 2, 2);
    case 15:
        return StoreDateIfEightDigits(*this, input, GOType("kauf"));
    case 16:
        return StoreDateIfEightDigits(*this, input, GOType("fael"));
    case 21:
        return StoreDecimalIfDigit(*this, input, GOType("epam"));
    case 22:
        return StoreRunIfPresent(*this, input, GOType("epcu"), gCharsReaderUpperCase, 3, 3);
    case 23: {
        double rate = 0;
        if (TryReadDecimal(input, 1, 15, 0, ',', 15, 0, &rate))
            SetDouble(GOType("zins"), rate);
        return;
    }
    case 31: {
        unsigned char kind = 0;
        // Peeked first: without an upper-case letter the sub-field counts as absent, another
        // letter than C, F or P is an error, and only an accepted one is taken from the input.
        if (!TryPeekCharIn(input, &gCharsReaderUpperCase, &kind))
            return;
        if (kind != 'C' && kind != 'F' && kind != 'P')
            NoSuchSubField();
        ReadCharIn(input);
        SetString(GOType("tksc"), CStr255_AC::ConcatChar(CStr255_AC(), static_cast<char>(kind)));
        return;
    }
    case 32:
        if (TryPeekNumber(input, 6, 6))
            SetDMYLong(GOType("tkvf"), ReadDateYYYYMM(input, 1));
        return;
    case 33:
        if (DigitFollows(*this, input))
            SetShort(GOType("tkve"), static_cast<int16_t>(ReadNumber(input, 1, 1)));
        return;
    case 34:
        if (DigitFollows(*this, input))
            SetLong(GOType("tkun"), ReadNumber(input, 1, 8));
        return;
    case 35:
        return StoreRunIfPresent(*this, input, GOType("tksy"), gCharsReaderUpperCase, 1, 4);
    case 36:
        if (DigitFollows(*this, input))
            SetLong(GOType("tkwk"), ReadNumber(input, 6, 6));
        return;
    case 41:
        // Exactly 12 narrative characters; the class does not limit them to letters and digits.
        return StoreNarrativeIfPresent(*this, input, GOType("isin"), 12, 12);
    case 42:
        return StoreDecimalIfDigit(*this, input, GOType("bpam"));
    case 43:
        return StoreRunIfPresent(*this, input, GOType("pbcu"), gCharsReaderUpperCase, 3, 3);
    default:
        NoSuchSubField();
    }
}

void CHBCIMT535Field70E::ClearNarrativeSubFields()
{
    // Has to stay in step with the codes set in the switch, as in 70C.
    RemoveAll(*this, {"curr", "wert", "bran", "cntr", "kauf", "fael", "epam", "epcu", "zins", "tksc", "tkvf", "tkve",
                      "tkun", "tksy", "tkwk", "isin", "bpam", "pbcu"});
}

CGObjectMappedFields* CHBCIMT535Field70E::NewMappedFields() const
{
    return new CMT535Field70EMappedFields(this);
}

// Hands the base "cntr" as its one field code, the two upper-case letters or digits read as
// sub-field 14.
CHBCIMT535Field70E::CMT535Field70EMappedFields::CMT535Field70EMappedFields(const CGObjectPublic* source)
    : CSWIFTCountryMappedFields(source, {GOType("cntr")})
{
}
