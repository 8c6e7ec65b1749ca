/*
 * Extends the MT940 parser to MT942 messages: it adds readers for the floor limit, creation time
 * and turnover total fields, and a factory that makes them by tag. Parsing itself runs in the base
 * class, and the factory id chosen for the data centre decides which field classes a parse gets.
 * Each reader consumes its text strictly left to right and, in minimal mode, still checks the text
 * but stores nothing.
 */
#include "CHBCIMT942Parser.h"

using vodarur::DMYLong;

namespace {

constexpr tGOType kM942 = GOType("m942");

// A parent that is not a CGObjectPublic turns into null in the cast, and the constructor receives
// that null.
template <class T>
CGObject* NewUnder(CGObjectTree* parent)
{
    return new T(dynamic_cast<CGObjectPublic*>(parent));
}

CStr255_AC ReadUpperCaseCode(CRandomAccessStream_AC& input)
{
    CCharsReaderLengthAnd currency(3, 3, &gCharsReaderUpperCase);
    return currency.Read(input);
}

CStr255_AC ReadFourDigits(CRandomAccessStream_AC& input)
{
    CCharsReaderLengthAnd digits(4, 4, &gCharsReaderDigits);
    return digits.Read(input);
}

} // namespace

tGOType CHBCIMT942Parser::GetClass() const
{
    return kM942;
}

bool CHBCIMT942Parser::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(kM942, callback, user, out) || CHBCIMT940Parser::IterateSuperClassesTill(callback, user, out);
}

void CHBCIMT942Parser::DoParse(CRandomAccessStream_AC& input)
{
    CHBCIMT940Parser::DoParse(input);
}

tGOType CHBCIMT942Parser::FactoryForDataCentre(int16_t dataCentre) const
{
    // The class code doubles as the factory id, so GetClass() must keep matching GetFactoryID() of
    // the MT942 factory.
    return dataCentre == 9 ? GetClass() : CHBCIMT940Parser::FactoryForDataCentre(dataCentre);
}

void CHBCIMT942Field34F::ParseValue(CRandomAccessStream_AC& input)
{
    const CStr255_AC currency = ReadUpperCaseCode(input);
    // The mark is optional, and without one the amount counts as a credit: "EURD100,50" stores
    // -100500, "EUR100,50" stores 100500.
    bool debit = false;
    if (TryReadChar(input, 'D'))
        debit = true;
    else
        TryReadChar(input, 'C');
    const int64_t amount = ReadSWIFTAmount(*this, input);
    ExpectFieldEnd(input);
    if (IsMinimal())
        return;
    SetString(GOType("waeh"), currency);
    SetLongLong(GOType("betr"), debit ? -amount : amount);
}

void CHBCIMT942Field13::ParseValue(CRandomAccessStream_AC& input)
{
    const DMYLong date = ReadStatementDate(input);
    const CStr255_AC time = ReadFourDigits(input);
    if (IsMinimal())
        return;
    SetDMYLong(GOType("date"), date);
    SetString(GOType("time"), time);
}

void CHBCIMT942Field13D::ParseValue(CRandomAccessStream_AC& input)
{
    // This stores date and time before the offset is read, so both remain when the offset does not
    // match.
    CHBCIMT942Field13::ParseValue(input);
    const int32_t start = input.GetPosition();
    const unsigned char sign = ReadCharIn(input);
    // The sign is already consumed here, so the mismatch is reported at its saved position.
    if (sign != '+' && sign != '-')
        NoMatchAt(input, start);
    const CStr255_AC offset = ReadFourDigits(input);
    if (IsMinimal())
        return;
    SetString(GOType("sign"), CStr255_AC::ConcatChar(CStr255_AC(), static_cast<char>(sign)));
    SetString(GOType("diff"), offset);
}

void CHBCIMT942Field90a::ParseValue(CRandomAccessStream_AC& input)
{
    const int32_t count = ReadNumber(input, 1, 5);
    const CStr255_AC currency = ReadUpperCaseCode(input);
    const int64_t amount = ReadSWIFTAmount(*this, input);
    ExpectFieldEnd(input);
    if (IsMinimal())
        return;
    SetLong(GOType("anza"), count);
    SetString(GOType("waeh"), currency);
    // No mark is read, so unlike in :34F: the amount carries no debit sign: "3EUR1200,00" gives 3,
    // EUR and 1200000.
    SetLongLong(GOType("betr"), amount);
}

CHBCIMT942ObjectFactory::CHBCIMT942ObjectFactory()
{
    RegisterCreator(kM942, NewUnder<CHBCIMT942Parser>);
    RegisterCreator(GOType("34F_"), NewUnder<CHBCIMT942Field34F>);
    RegisterCreator(GOType("13__"), NewUnder<CHBCIMT942Field13>);
    RegisterCreator(GOType("13D_"), NewUnder<CHBCIMT942Field13D>);
    RegisterCreator(GOType("90a_"), NewUnder<CHBCIMT942Field90a>);
    RegisterCreator(GOType("90D_"), NewUnder<CHBCIMT942Field90D>);
    RegisterCreator(GOType("90C_"), NewUnder<CHBCIMT942Field90C>);
}

tGOType CHBCIMT942ObjectFactory::GetFactoryID() const
{
    return kM942;
}

CHBCIMT942ObjectFactory& CHBCIMT942ObjectFactory::GetInstance()
{
    static CHBCIMT942ObjectFactory instance;
    return instance;
}
