/*
 * Reads a statement into a flat list of field objects and then regroups that list into a header
 * block, one block per holding and a closing summary. The base class does the reading; the factory
 * at the end maps class codes to creators, and each field's ParseValue turns its text into typed
 * values. The Extract methods then cut index ranges out of the parser's children. Their order
 * matters, since an extracted range is gone from the list when the next search runs.
 */
#include "CHBCIMT571Parser.h"

namespace {

constexpr tGOType kM571 = GOType("m571");
constexpr tGOType kClasMT571Parser = GOType("clas");
constexpr tGOType kCurrMT571Parser = GOType("curr");
constexpr tGOType kBetr = GOType("betr");
constexpr tGOType kNumm = GOType("numm");
constexpr tGOType kDate = GOType("date");
constexpr tGOType k18A_ = GOType("18A_");
constexpr tGOType k28__ = GOType("28__");
constexpr tGOType k30__ = GOType("30__");
constexpr tGOType k34E_ = GOType("34E_");
constexpr tGOType k35H_ = GOType("35H_");
constexpr tGOType k67A_ = GOType("67A_");
constexpr tGOType k72__ = GOType("72__");

const CStr255_AC kQuantityTypesMT571Parser[] = {
    CStr255_AC("BON"), CStr255_AC("CER"), CStr255_AC("CPN"), CStr255_AC("FMT"), CStr255_AC("MSC"),
    CStr255_AC("OPC"), CStr255_AC("OPS"), CStr255_AC("PRC"), CStr255_AC("PRS"), CStr255_AC("RTE"),
    CStr255_AC("RTS"), CStr255_AC("SHS"), CStr255_AC("UNT"), CStr255_AC("WTS")};

tGOType ClassAt(const CGObjectTree& object, int32_t index)
{
    return object.GetChild(index)->GetGOType(kClasMT571Parser);
}

// The first direct child of the class from `from` on; 0 when there is none.
int32_t FindChild(const CGObjectTree& object, tGOType classCode, int32_t from = 1)
{
    // Children count from 1, which is why 0 can stand for "not found".
    for (int32_t i = from; i <= object.CountChildren(); ++i)
        if (ClassAt(object, i) == classCode)
            return i;
    return 0;
}

// Both ends belong to the range and must exist. Afterwards the remaining children have new
// indexes, so positions found earlier must not be used again.
void MoveRange(CGObjectTree& from, int32_t first, int32_t last, CGObjectTree* block)
{
    from.MoveChildren(from.GetChild(first), from.GetChild(last), block);
}

// The amount fields' sign, currency and amount.
void ReadSignedCurrencyAmount(CHBCISWIFTField& field, CRandomAccessStream_AC& input)
{
    // The sign is read first but applies to the amount read last: a negative 100,5 is stored as
    // -100.5.
    const bool negative = ReadSWIFTCurrencySign(field, input);
    field.SetString(kCurrMT571Parser, ReadSWIFTLetters(field, input, 3));
    const double amount = ReadSWIFTDecimalAmount(field, input);
    field.SetDouble(kBetr, negative ? -amount : amount);
}

} // namespace

// --- the parser ---

CHBCIMT571Parser::CHBCIMT571Parser(CGObjectPublic* parent) : CHBCISWIFTParser(parent) {}

tGOType CHBCIMT571Parser::GetClass() const
{
    return kM571;
}

bool CHBCIMT571Parser::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(kM571, callback, user, out) || CHBCISWIFTParser::IterateSuperClassesTill(callback, user, out);
}

bool CHBCIMT571Parser::UsesCallback() const
{
    return true;
}

void CHBCIMT571Parser::DoParse(CRandomAccessStream_AC& input)
{
    fSeparatorState = Field72SeparatorState();
    CHBCISWIFTParser::DoParse(input);
    StoreSWIFTHeaderBlock(*this, ExtractASequence());
    // Holdings must be taken before the summary. The last holding ends where 18A_ stands, and once
    // that field has moved into its own block ExtractBSequence would find no end and leave the
    // holding out.
    CollectBSequences();
    CollectCSequences();
}

void CHBCIMT571Parser::CollectBSequences()
{
    CollectSWIFTBlocks(*this, GOType("57bs"), GOType("bsec"), [this] { return ExtractBSequence(); });
}

void CHBCIMT571Parser::CollectCSequences()
{
    CollectSWIFTBlocks(*this, GOType("57cs"), GOType("csec"), [this] { return ExtractCSequence(); });
}

// The header runs from 28__ through the first 30__ or, without one, the first 67A_. With 20__,
// 28__, 30__, 35H_ as children, 2 and 3 move and 20__ stays with the parser.
CHBCIMT571ASequence* CHBCIMT571Parser::ExtractASequence()
{
    const int32_t first = FindChild(*this, k28__);
    int32_t last = FindChild(*this, k30__);
    if (last == 0)
        last = FindChild(*this, k67A_);
    if (first == 0 || last == 0)
        return nullptr;
    auto block = MakeSWIFTObject<CHBCIMT571ASequence>(GetObjectFactoryID(), GOType("571a"), this);
    // An end field placed before 28__ gives no range to move, so the block is returned empty.
    if (last >= first)
        MoveRange(*this, first, last, block.get());
    return block.release();
}

// Takes the first holding still in the list, so repeated calls walk through the holdings. With
// 35H_, 35B_, 35H_, 35B_, 18A_ as children, `first` is 1 and `next` is 3: children 1 and 2 move,
// and the following call begins at the former third.
CHBCIMT571BSequence* CHBCIMT571Parser::ExtractBSequence()
{
    const int32_t first = FindChild(*this, k35H_);
    if (first == 0)
        return nullptr;
    int32_t next = 0;
    for (int32_t i = first + 1; i <= CountChildren() && next == 0; ++i)
        if (ClassAt(*this, i) == k35H_ || ClassAt(*this, i) == k18A_)
            next = i;
    // A holding counts only when another holding or the summary follows it.
    if (next == 0)
        return nullptr;
    auto block = MakeSWIFTObject<CHBCIMT571BSequence>(GetObjectFactoryID(), GOType("571b"), nullptr);
    MoveRange(*this, first, next - 1, block.get());
    return block.release();
}

// The summary is 18A_, then an optional 34E_, then an optional 72__, with nothing between them. Of
// 18A_, 34E_, 72__ all three move; of 18A_, 30__ only the first does.
CHBCIMT571CSequence* CHBCIMT571Parser::ExtractCSequence()
{
    const int32_t first = FindChild(*this, k18A_);
    if (first == 0)
        return nullptr;
    int32_t last = first;
    const int32_t count = CountChildren();
    if (first < count && ClassAt(*this, first + 1) == k72__) {
        last = first + 1;
    } else if (first < count && ClassAt(*this, first + 1) == k34E_) {
        last = first + 1;
        if (first + 1 < count && ClassAt(*this, first + 2) == k72__)
            last = first + 2;
    }
    auto* block = MakeSWIFTObject<CHBCIMT571CSequence>(GetObjectFactoryID(), GOType("571c"), this).release();
    MoveRange(*this, first, last, block);
    return block;
}

// Field 72 ends its sub-field texts with this reader. Both candidates are members of the parser,
// so the caller must not delete the result or keep it beyond the parser's life.
CGObjectCharsReader* CHBCIMT571Parser::GetSubFieldLimiter()
{
    return IsAtLineBreakMode() ? static_cast<CGObjectCharsReader*>(&fAtSubFieldLimiter) : &fSubFieldLimiter;
}

// --- the fields ---

template <>
void TMT571Field<GOType("18A_")>::ParseValue(CRandomAccessStream_AC& input)
{
    SetLong(kNumm, ReadNumber(input, 1, 5));
}

template <>
void TMT571Field<GOType("20__")>::ParseValue(CRandomAccessStream_AC& input)
{
    CCharsReaderFlags noSlash(Field72TextTable());
    CCharsReaderLengthAnd bic(11, 11, &noSlash);
    CStr255_AC text;
    // The eleven characters may not include "/", which tells the two forms apart. In
    // "12345678/4711000" the slash stops this reading after eight, so it fails and the eight
    // digits are read as a number.
    if (bic.TryRead(input, &text))
        SetString(GOType("swif"), text);
    else
        SetLong(GOType("blz_"), ReadNumber(input, 8, 8));
    ReadChar(input, '/');
    SetLong(kNumm, ReadNumber(input, 4, 7));
}

template <>
void TMT571Field<GOType("21__")>::ParseValue(CRandomAccessStream_AC& input)
{
    // NONREF is consumed but not stored: a missing "refe" means that the statement gave no
    // reference.
    if (!TryReadString(input, CStr255_AC("NONREF")))
        SetString(GOType("refe"), ReadSWIFTLineText(*this, input, 1, 16));
}

template <>
void TMT571Field<GOType("28__")>::ParseValue(CRandomAccessStream_AC& input)
{
    SetLong(GOType("seit"), ReadNumber(input, 1, 5));
    // Without the slash "indi" stays unset; after a slash at least one digit is required.
    if (TryReadChar(input, '/'))
        SetLong(GOType("indi"), ReadNumber(input, 1, 2));
}

// Raises the abort error in DoParse itself, before any of the field's text is read.
void CHBCIMT571Field28E::DoParse(CRandomAccessStream_AC&)
{
    ThrowACError(SWIFTErr::kAbortParse);
}

template <>
void TMT571Field<GOType("30__")>::ParseValue(CRandomAccessStream_AC& input)
{
    SetDMYLong(kDate, ReadDateYYMMDD(input));
}

template <>
void TMT571Field<GOType("32H_")>::ParseValue(CRandomAccessStream_AC& input)
{
    ReadSignedCurrencyAmount(*this, input);
}

template <>
void TMT571Field<GOType("33B_")>::ParseValue(CRandomAccessStream_AC& input)
{
    const CStr255_AC code = ReadSWIFTLetters(*this, input, 3);
    const bool priceCode = code == CStr255_AC("PCT") || code == CStr255_AC("REN") || code == CStr255_AC("YLD");
    // Just one of the two keys is set, and it tells how to take the price: "PCT99,5" stores code
    // PCT, "EUR12,5" stores currency EUR.
    SetString(priceCode ? GOType("code") : kCurrMT571Parser, code);
    SetDouble(GOType("prei"), ReadSWIFTDecimalAmount(*this, input));
}

template <>
void TMT571Field<GOType("34E_")>::ParseValue(CRandomAccessStream_AC& input)
{
    ReadSignedCurrencyAmount(*this, input);
}

void CHBCIMT571Field34::ParseValue(CRandomAccessStream_AC& input)
{
    // The three-digit number is optional, hence the peek; with at most 999 it fits a short.
    if (TryPeekNumber(input, 3, 3))
        SetShort(kNumm, static_cast<int16_t>(ReadNumber(input, 3, 3)));
    SetString(kCurrMT571Parser, ReadSWIFTLetters(*this, input, 3));
    SetDouble(kBetr, GetSign() * ReadSWIFTDecimalAmount(*this, input));
}

int32_t CHBCIMT571Field34::GetSign() const
{
    return 1;
}

int32_t CHBCIMT571Field34G::GetSign() const
{
    return 1;
}

// ParseValue multiplies by this, so an amount of 100 is stored as -100.
int32_t CHBCIMT571Field34H::GetSign() const
{
    return -1;
}

template <>
void TMT571Field<GOType("35B_")>::ParseValue(CRandomAccessStream_AC& input)
{
    ReadSWIFTSecurityIdentification(*this, input, 35);
}

template <>
void TMT571Field<GOType("35H_")>::ParseValue(CRandomAccessStream_AC& input)
{
    // A quantity type outside the list is a currency, not a problem.
    CCharsReaderStringList types(kQuantityTypesMT571Parser, static_cast<int16_t>(std::size(kQuantityTypesMT571Parser)));
    CStr255_AC type;
    // The list goes first because its words are also three letters and would otherwise be stored
    // as currencies. "SHS100," gives type SHS, "EUR5000," currency EUR.
    if (types.TryRead(input, &type))
        SetString(GOType("type"), type);
    else
        SetString(kCurrMT571Parser, ReadSWIFTLetters(*this, input, 3));
    SetDouble(GOType("stue"), ReadSWIFTDecimalAmount(*this, input));
}

template <>
void TMT571Field<GOType("36__")>::ParseValue(CRandomAccessStream_AC& input)
{
    double price = 0;
    // A text that is no decimal leaves "kurs" unset instead of storing the initial 0.
    if (TryReadDecimal(input, 1, 12, 1, ',', 15, 0, &price))
        SetDouble(GOType("kurs"), price);
}

template <>
void TMT571Field<GOType("67A_")>::ParseValue(CRandomAccessStream_AC& input)
{
    SetDMYLong(kDate, ReadDateYYMMDD(input));
}

template <>
void TMT571Field<GOType("83C_")>::ParseValue(CRandomAccessStream_AC& input)
{
    ExpectString(input, CStr255_AC("/"));
    CCharsReaderString slash(CStr255_AC("/"));
    const CStr255_AC bank = slash.ReadUpTo(input, 11);
    // The length alone decides: "/12345678/4711" has eight characters between the slashes, so they
    // go to "blz_".
    SetString(bank.Length() == 8 ? GOType("blz_") : GOType("swif"), bank);
    ReadChar(input, '/');
    // Stored as text here, while 18A_ and 20__ store "numm" as a number.
    SetString(kNumm, GetLimiter()->ReadUpTo(input, 255));
}

// --- the "m571" factory ---

CHBCIMT571ObjectFactory::CHBCIMT571ObjectFactory()
{
    // The codes have to agree with those the Extract and Collect methods ask for, such as "571b"
    // and "57bs", and with the field codes FindChild searches for.
    RegisterCreator(kM571, NewSWIFTObjectUnder<CHBCIMT571Parser>);
    RegisterCreator(GOType("571a"), NewSWIFTObjectReferring<CHBCIMT571ASequence>);
    RegisterCreator(GOType("57bs"), NewSWIFTObjectReferring<CHBCIMT571BSequences>);
    RegisterCreator(GOType("57cs"), NewSWIFTObjectReferring<CHBCIMT571CSequences>);
    RegisterCreator(GOType("571b"), NewSWIFTObjectUnder<CHBCIMT571BSequence>);
    RegisterCreator(GOType("571c"), NewSWIFTObjectUnder<CHBCIMT571CSequence>);
    RegisterCreator(GOType("18A_"), NewSWIFTObjectUnder<CHBCIMT571Field18A>);
    RegisterCreator(GOType("20__"), NewSWIFTObjectUnder<CHBCIMT571Field20>);
    RegisterCreator(GOType("21__"), NewSWIFTObjectUnder<CHBCIMT571Field21>);
    RegisterCreator(GOType("28__"), NewSWIFTObjectUnder<CHBCIMT571Field28>);
    RegisterCreator(GOType("28E_"), NewSWIFTObjectUnder<CHBCIMT571Field28E>);
    RegisterCreator(GOType("30__"), NewSWIFTObjectUnder<CHBCIMT571Field30>);
    RegisterCreator(GOType("32H_"), NewSWIFTObjectUnder<CHBCIMT571Field32H>);
    RegisterCreator(GOType("33B_"), NewSWIFTObjectUnder<CHBCIMT571Field33B>);
    RegisterCreator(GOType("34E_"), NewSWIFTObjectUnder<CHBCIMT571Field34E>);
    RegisterCreator(GOType("34G_"), NewSWIFTObjectUnder<CHBCIMT571Field34G>);
    RegisterCreator(GOType("34H_"), NewSWIFTObjectUnder<CHBCIMT571Field34H>);
    RegisterCreator(GOType("35B_"), NewSWIFTObjectUnder<CHBCIMT571Field35B>);
    RegisterCreator(GOType("35H_"), NewSWIFTObjectUnder<CHBCIMT571Field35H>);
    RegisterCreator(GOType("36__"), NewSWIFTObjectUnder<CHBCIMT571Field36>);
    RegisterCreator(GOType("67A_"), NewSWIFTObjectUnder<CHBCIMT571Field67A>);
    RegisterCreator(GOType("72__"), NewSWIFTObjectUnder<CHBCIMT571Field72>);
    RegisterCreator(GOType("83C_"), NewSWIFTObjectUnder<CHBCIMT571Field83C>);
}

tGOType CHBCIMT571ObjectFactory::GetFactoryID() const
{
    return kM571;
}

CHBCIMT571ObjectFactory& CHBCIMT571ObjectFactory::GetInstance()
{
    // Built on the first call, so the registrations run once for this instance, and the reference
    // stays valid until the program ends.
    static CHBCIMT571ObjectFactory instance;
    return instance;
}
