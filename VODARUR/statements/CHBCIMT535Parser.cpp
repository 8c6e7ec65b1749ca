/*
 * Turns the text of an MT535 statement into a tree of typed field objects. The base parser first
 * reads the message into a flat list of fields, each reading its own syntax through ParseValue;
 * DoParse then regroups that list into blocks by finding pairs of start and end markers and moving
 * the fields between them. Extraction rests on this moving: a block that has been taken out is no
 * longer among the children, so the same search yields the next one. The factory at the end ties
 * the four-character class codes to the classes, and the codes are also what the searches compare.
 */
#include "CHBCIMT535Parser.h"

#include <algorithm>

#include "CHBCIInternLandsElementList.h"
#include "CHBCIMT535Field70.h"

namespace {

constexpr tGOType kM535 = GOType("m535");
constexpr tGOType kClas = GOType("clas");
constexpr tGOType kCode = GOType("code");
constexpr tGOType kQual = GOType("qual");
constexpr tGOType kCurr = GOType("curr");
constexpr tGOType k16R_ = GOType("16R_");
constexpr tGOType k16S_ = GOType("16S_");
constexpr tGOType k19A_ = GOType("19A_");
constexpr tGOType k98A_ = GOType("98A_");
constexpr tGOType k98C_ = GOType("98C_");

// Each of these objects ties a class code and a field code to a const getter, here "stic" of
// "535a". The getters return handles, with 0 standing for a field the block does not have.
CGObjectFieldsConstFunctionIntegral<CHBCIMT535ASequence, tGOHandle, CGObjectPointer, GOType("poin")>
    gStatementDate(GOType("535a"), GOType("stic"), &CHBCIMT535ASequence::GetStatementDateHandle);
CGObjectFieldsConstFunctionIntegral<CHBCIMT535ASequence, tGOHandle, CGObjectPointer, GOType("poin")>
    gPreparationDate(GOType("535a"), GOType("erst"), &CHBCIMT535ASequence::GetPreparationDateHandle);
CGObjectFieldsConstFunctionIntegral<CHBCIMT535BSequence, tGOHandle, CGObjectPointer, GOType("poin")>
    gHoldingValue(GOType("535b"), GOType("wer1"), &CHBCIMT535BSequence::GetHoldingValueHandle);
CGObjectFieldsConstFunctionIntegral<CHBCIMT535BSequence, tGOHandle, CGObjectPointer, GOType("poin")>
    gSecondHoldingValue(GOType("535b"), GOType("wer2"), &CHBCIMT535BSequence::GetSecondHoldingValueHandle);
CGObjectFieldsConstFunctionIntegral<CHBCIMT535BSequence, tGOHandle, CGObjectPointer, GOType("poin")>
    gAccruedInterest(GOType("535b"), GOType("stzi"), &CHBCIMT535BSequence::GetAccruedInterestHandle);

// The comparisons made with this code are exact and do not look at base classes. An end marker is
// therefore not mistaken for a start marker, although 16S_ derives from 16R_.
tGOType ClassOf(const CGObjectTree& object)
{
    return object.GetGOType(kClas);
}

// The first direct child of the class whose field has the text; null.
CHBCISWIFTField* FirstChildWith(const CGObjectTree& object, tGOType classCode, tGOType field, const char* text)
{
    // Children are counted from 1, so the last index is the count itself.
    for (int32_t i = 1; i <= object.CountChildren(); ++i) {
        CGObjectTree* child = object.GetChild(i);
        // The class is compared first, so the text is read only from children of the wanted class.
        // The first match ends the search, even if the cast then yields null.
        if (ClassOf(*child) == classCode && child->GetValAsString(field) == CStr255_AC(text))
            return dynamic_cast<CHBCISWIFTField*>(child);
    }
    return nullptr;
}

tGOHandle HandleOfMT535Parser(const CGObjectPublic* object)
{
    return object != nullptr ? object->GetHandle() : 0;
}

// 98C_ derives from 98A_ but has its own class code, so it needs a search of its own. A matching
// 98A_ wins even when a 98C_ with the same qualifier stands before it.
CHBCISWIFTField* StatementDate(const CGObjectTree& block, const char* qualifier)
{
    if (CHBCISWIFTField* date = FirstChildWith(block, k98A_, kQual, qualifier))
        return date;
    return FirstChildWith(block, k98C_, kQual, qualifier);
}

// Moves the block's markers and everything between them into `block`.
void MoveBlock(CGObjectTree& from, int32_t first, int32_t last, CGObjectTree* block)
{
    // The children leave `from`, and the repeated extraction depends on that: if they were copied,
    // the same block would be found without end.
    from.MoveChildren(from.GetChild(first), from.GetChild(last), block);
}

// The extractors pick their name by position: 0 GENL, 1 FIN, 2 SUBBAL, 3 ADDINFO. A new name
// belongs at the end, or those indices have to change with it. The whole table also serves as the
// list of known names for the 16R_ and 16S_ markers.
const CStr255_AC kBlockNames[] = {CStr255_AC("GENL"), CStr255_AC("FIN"), CStr255_AC("SUBBAL"), CStr255_AC("ADDINFO")};
const CStr255_AC kPriceQualifiers[] = {CStr255_AC("MRKT"), CStr255_AC("INDC")};
const CStr255_AC kHoldingQualifiers[] = {CStr255_AC("HOLD"), CStr255_AC("HOLP"), CStr255_AC("ACRU")};
const CStr255_AC kPageIndicators[] = {CStr255_AC("LAST"), CStr255_AC("MORE"), CStr255_AC("ONLY")};
const CStr255_AC kQuantityTypes[] = {CStr255_AC("FAMT"), CStr255_AC("UNIT")};
const CStr255_AC kBalanceQualifiers[] = {
    CStr255_AC("BLOK"), CStr255_AC("BORR"), CStr255_AC("COLI"), CStr255_AC("LOAN"), CStr255_AC("NOMI"),
    CStr255_AC("PECA"), CStr255_AC("PEND"), CStr255_AC("PENR"), CStr255_AC("REGO"), CStr255_AC("RSTR"),
    CStr255_AC("SPOS"), CStr255_AC("TAVI"), CStr255_AC("TRAN")};
const CStr255_AC kAvailability[] = {CStr255_AC("AVAI"), CStr255_AC("NAVL")};
const CStr255_AC kPricePlaces[] = {CStr255_AC("LMAR"), CStr255_AC("THEO"), CStr255_AC("VEND")};
const CStr255_AC kDateQualifiers[] = {CStr255_AC("PREP"), CStr255_AC("STAT"), CStr255_AC("PRIC")};

// The expected literals in order; each missing one is only reported.
void ExpectAll(CHBCISWIFTObject& field, CRandomAccessStream_AC& input, std::initializer_list<const char*> literals)
{
    for (const char* literal : literals)
        field.ExpectString(input, CStr255_AC(literal));
}

} // namespace

// --- reading helpers ---

CStr255_AC ReadSWIFTKeyword(CHBCISWIFTObject& field, CRandomAccessStream_AC& input, std::span<const CStr255_AC> words,
                            uint8_t minimum, uint8_t maximum)
{
    CCharsReaderStringList list(words.data(), static_cast<int16_t>(words.size()));
    CStr255_AC word;
    if (list.TryRead(input, &word))
        return word;
    // The problem is reported before the fallback read moves the input on. The fallback then
    // accepts an unknown code of the right shape: with the default limits "ABCD" is reported and
    // returned, while "AB1" fails for having too few letters.
    field.ReportParseProblem(input);
    CCharsReaderLengthAnd letters(minimum, maximum, &gCharsReaderUpperCase);
    return letters.Read(input);
}

CStr255_AC ReadSWIFTLetters(CGObjectCharsReader&, CRandomAccessStream_AC& input, uint8_t count)
{
    CCharsReaderLengthAnd letters(count, count, &gCharsReaderUpperCase);
    return letters.Read(input);
}

double ReadSWIFTDecimalAmount(CGObjectCharsReader& reader, CRandomAccessStream_AC& input)
{
    return reader.ReadDecimal(input, 1, 15, 1, ',', 15, 0);
}

bool ReadSWIFTCurrencySign(CGObjectCharsReader& reader, CRandomAccessStream_AC& input)
{
    CCharsReaderLengthAnd fourLetters(4, 4, &gCharsReaderUpperCase);
    // Both tests only peek, so after false the input has not moved and the "N" is still there to
    // be read as part of the currency. In "NOK100," the fourth character is a digit, so no sign is
    // taken; in "NEUR5," four letters stand in a row and the "N" is read.
    if (!reader.TryPeekChar(input, 'N') || !fourLetters.TryPeek(input))
        return false;
    reader.ReadChar(input, 'N');
    return true;
}

CStr255_AC ReadSWIFTLineText(CHBCISWIFTObject& field, CRandomAccessStream_AC& input, uint8_t minimum, uint8_t maximum)
{
    // A field without a parser is read with the plain character set, as if the "@@" mode were off.
    const CHBCISWIFTParser* parser = field.GetParser();
    CCharsReaderFlags& allowed =
        parser != nullptr && parser->IsAtLineBreakMode() ? gCharsReaderNoLineBreakNoAt : gCharsReaderNoLineBreak;
    CCharsReaderLengthAnd text(minimum, maximum, &allowed);
    return text.Read(input);
}

namespace {

// Moves to the next line of the field: false (nothing read) when the field
// ends here, otherwise the line break is required.
bool NextLineOfField(CHBCISWIFTField& field, CRandomAccessStream_AC& input)
{
    if (field.GetLimiter()->TryPeek(input))
        return false;
    field.ReadLineBreak(input, 0);
    // The field can also end directly after the line break. The break has then been read, but
    // there is no further line, and the caller stops just as in the first case.
    return !field.GetLimiter()->TryPeek(input);
}

} // namespace

// Two layouts are read. With "ISIN" in front, the next line is either the national number or the
// first line of description; without it the national number must come first. For example "ISIN
// DE0001234567", "/DE/123456", "SAMPLE AG" stores "isin" DE0001234567, "wkn_" 123456 and "lin2"
// SAMPLE AG: the number has taken the place of "lin1", which stays unset.
void ReadSWIFTSecurityIdentification(CHBCISWIFTField& field, CRandomAccessStream_AC& input, uint8_t lineMaximum)
{
    static const CStr255_AC kNational("/DE/");
    static const CStr255_AC kWKN("WKNR ");
    // A line that is missing ends the field there: reading on would take
    // the next field's tag for a description line.
    if (field.TryReadString(input, CStr255_AC("ISIN"))) {
        // The blank after "ISIN" is optional, and skipping it keeps it out of the stored number
        // and its limit of 12 characters.
        field.TryReadChar(input, ' ');
        field.SetString(GOType("isin"), ReadSWIFTLineText(field, input, 1, 12));
        if (!NextLineOfField(field, input))
            return;
        // The prefix decides what the second line is, and it is not stored. Without a prefix the
        // line is description, limited here to 35 characters even if the caller allows more: a
        // `lineMaximum` of 255 gives 35 for this "lin1" but 255 for "lin2" to "lin4".
        if (field.TryReadString(input, kNational) || field.TryReadString(input, kWKN))
            field.SetString(GOType("wkn_"), ReadSWIFTLineText(field, input, 1, 35));
        else
            field.SetString(GOType("lin1"), ReadSWIFTLineText(field, input, 0, std::min<uint8_t>(35, lineMaximum)));
    } else {
        // The tag may be followed by an empty line here. After it one of the two prefixes is
        // required: the first is only tried, the second is read and fails the field when it is
        // missing too.
        field.TryReadLineBreak(input, 0);
        if (!field.TryReadString(input, kNational))
            field.ReadString(input, kWKN);
        field.SetString(GOType("wkn_"), ReadSWIFTLineText(field, input, 1, 8));
        if (!NextLineOfField(field, input))
            return;
        field.SetString(GOType("lin1"), ReadSWIFTLineText(field, input, 0, lineMaximum));
    }
    // A minimum of 0 lets a blank line pass as an empty description, so the later lines keep their
    // numbers. Lines that are not there leave their fields unset.
    for (const tGOType line : {GOType("lin2"), GOType("lin3"), GOType("lin4")}) {
        if (!NextLineOfField(field, input))
            return;
        field.SetString(line, ReadSWIFTLineText(field, input, 0, lineMaximum));
    }
}

void NotifyHostOrFail(CGObjectPublic& object)
{
    if (const int32_t result = object.NotifyHost(); result != 0)
        ThrowACError(result);
}

void StoreSWIFTHeaderBlock(CHBCISWIFTParser& parser, CHBCISWIFTObjectParserRef* block)
{
    // A null block means that the message has no GENL. The throw ends DoParse at this point,
    // before FIN and ADDINFO are collected.
    if (block == nullptr)
        ThrowACMemFullError();
    // The parser takes ownership before the host is told, so a refusal by the host leaves the
    // block with an owner.
    parser.SetAutoObject(GOType("asec"), block);
    NotifyHostOrFail(*block);
}

// --- country names ---

CStr255_AC SWIFTCountryName(const CStr255_AC& code)
{
    // "DE" is answered here without asking the table, so its name does not depend on what the
    // table holds.
    if (code == CStr255_AC("DE"))
        return CStr255_AC("Deutschland");
    CStr255_AC name;
    GetLandName(code, name);
    return name;
}

CSWIFTCountryMappedFields::CSWIFTCountryMappedFields(const CGObjectPublic* source,
                                                     std::initializer_list<tGOType> countryFields)
    : CGObjectMappedFields(source), fCountryFields(countryFields)
{
}

bool CSWIFTCountryMappedFields::LookupMappedValue(tGOType field, CStr255_AC& text) const
{
    if (std::find(fCountryFields.begin(), fCountryFields.end(), field) == fCountryFields.end())
        return false;
    // The code is read from the source object, which keeps it as it was sent; the name exists only
    // in this view.
    const CGObjectPublic& source = *GetSource();
    text = SWIFTCountryName(source.GetValAsString(field));
    return true;
}

// --- blocks ---

bool FindSWIFTBlock(const CGObjectTree& object, const CStr255_AC& name, int32_t& first, int32_t& last)
{
    first = 0;
    last = 0;
    // Start and end are looked for independently, and the loop stops once both are found. With
    // :16R:FIN at 3, :16R:SUBBAL at 4, :16S:SUBBAL at 6 and :16S:FIN at 8, the name FIN gives 3
    // and 8, because the inner markers carry another name.
    for (int32_t i = 1; i <= object.CountChildren() && (first == 0 || last == 0); ++i) {
        const CGObjectTree& child = *object.GetChild(i);
        const tGOType code = ClassOf(child);
        if (first == 0 && code == k16R_ && child.GetValAsString(kCode) == name)
            first = i;
        else if (last == 0 && code == k16S_ && child.GetValAsString(kCode) == name)
            last = i;
    }
    // After false one of the two positions may still be set, so callers must use them only after
    // true.
    return first != 0 && last > first;
}

CHBCISWIFTField* CHBCIMT535ASequence::GetStatementDateField() const
{
    return StatementDate(*this, "STAT");
}

tGOHandle CHBCIMT535ASequence::GetStatementDateHandle() const
{
    return HandleOfMT535Parser(GetStatementDateField());
}

CHBCISWIFTField* CHBCIMT535ASequence::GetPreparationDateField() const
{
    return StatementDate(*this, "PREP");
}

tGOHandle CHBCIMT535ASequence::GetPreparationDateHandle() const
{
    return HandleOfMT535Parser(GetPreparationDateField());
}

// The block must already hang below its parser, which GetParserOrFail has to find, and must
// already hold its fields, among which the SUBBAL markers are looked for.
void CHBCIMT535BSequence::SplitSubBalances()
{
    // The first sub-balance is taken out before the container is made, so a holding without one
    // gets no empty container.
    std::unique_ptr<CHBCIMT535B1Sequence> subBalance(ExtractSubBalance());
    if (!subBalance)
        return;
    // The container refers to the statement's parser, so that the host
    // hears of the sub-balances and their problems reach the job.
    CHBCISWIFTParser* parser = GetParserOrFail();
    auto container = MakeSWIFTObject<CHBCISWIFTObjectParserRef>(parser->GetObjectFactoryID(), GOType("sfop"), parser);
    // The unique_ptr keeps the container until the holding has taken it over; only then is it
    // released, and the plain pointer serves for attaching the sub-balances.
    SetAutoObject(GOType("b1se"), container.get());
    CHBCISWIFTObjectParserRef* holder = container.release();
    while (subBalance) {
        CHBCIMT535B1Sequence* moved = subBalance.release();
        // The sub-balance is attached before it is reported, because its way to the parser leads
        // through the container. The container itself is not reported here.
        moved->SetParent(holder);
        NotifyHostOrFail(*moved);
        subBalance.reset(ExtractSubBalance());
    }
}

CHBCIMT535B1Sequence* CHBCIMT535BSequence::ExtractSubBalance()
{
    int32_t first = 0;
    int32_t last = 0;
    if (!FindSWIFTBlock(*this, kBlockNames[2], first, last))
        return nullptr;
    // Made without a parent, so the unique_ptr has to own the block while the fields are moved;
    // with the return the caller becomes the owner.
    auto block = MakeSWIFTObject<CHBCIMT535B1Sequence>(GetParserOrFail()->GetObjectFactoryID(), GOType("53b1"), nullptr);
    MoveBlock(*this, first, last, block.get());
    return block.release();
}

// Only direct children are searched. Once SplitSubBalances has moved the SUBBAL blocks away, those
// are the holding's own fields, and an amount inside a sub-balance is not taken for the holding's
// value.
CHBCISWIFTField* CHBCIMT535BSequence::GetHoldingValueField() const
{
    return FirstChildWith(*this, k19A_, kQual, "HOLD");
}

tGOHandle CHBCIMT535BSequence::GetHoldingValueHandle() const
{
    return HandleOfMT535Parser(GetHoldingValueField());
}

CHBCISWIFTField* CHBCIMT535BSequence::GetSecondHoldingValueField() const
{
    const CHBCISWIFTField* first = GetHoldingValueField();
    if (first == nullptr)
        return nullptr;
    // Only the immediate neighbour counts. HOLD followed by HOLD gives the second one; HOLD, ACRU,
    // HOLD gives null, although another holding value follows later.
    CGObjectTree* next = first->GetNext();
    if (next == nullptr || ClassOf(*next) != k19A_ || next->GetValAsString(kQual) != CStr255_AC("HOLD"))
        return nullptr;
    return dynamic_cast<CHBCISWIFTField*>(next);
}

tGOHandle CHBCIMT535BSequence::GetSecondHoldingValueHandle() const
{
    return HandleOfMT535Parser(GetSecondHoldingValueField());
}

CHBCISWIFTField* CHBCIMT535BSequence::GetAccruedInterestField() const
{
    return FirstChildWith(*this, k19A_, kQual, "ACRU");
}

tGOHandle CHBCIMT535BSequence::GetAccruedInterestHandle() const
{
    return HandleOfMT535Parser(GetAccruedInterestField());
}

// --- the parser ---

CHBCIMT535Parser::CHBCIMT535Parser(CGObjectPublic* parent) : CHBCISWIFTParser(parent) {}

tGOType CHBCIMT535Parser::GetClass() const
{
    return kM535;
}

bool CHBCIMT535Parser::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    // Reports this class first and then its bases; a true answer ends the walk without asking the
    // base class.
    return ReportClass(kM535, callback, user, out) || CHBCISWIFTParser::IterateSuperClassesTill(callback, user, out);
}

bool CHBCIMT535Parser::UsesCallback() const
{
    return true;
}

// The base class must run first, since the blocks are cut out of the fields it reads. A :28: in
// the text throws during that step, so no block has been made by then.
void CHBCIMT535Parser::DoParse(CRandomAccessStream_AC& input)
{
    CHBCISWIFTParser::DoParse(input);
    StoreSWIFTHeaderBlock(*this, ExtractASequence());
    CollectBSequences();
    CollectCSequences();
}

void CHBCIMT535Parser::CollectBSequences()
{
    // The lambda calls the virtual extractor, so a subclass can change how a block is made without
    // repeating the collecting. Each call yields the next FIN block until null ends the loop.
    CollectSWIFTBlocks(*this, GOType("53bs"), GOType("bsec"), [this] { return ExtractBSequence(); });
}

void CHBCIMT535Parser::CollectCSequences()
{
    CollectSWIFTBlocks(*this, GOType("53cs"), GOType("csec"), [this] { return ExtractCSequence(); });
}

CHBCIMT535ASequence* CHBCIMT535Parser::ExtractASequence()
{
    int32_t first = 0;
    int32_t last = 0;
    if (!FindSWIFTBlock(*this, kBlockNames[0], first, last))
        return nullptr;
    // The parser is passed as the object that the block refers to, not as its parent. The block
    // therefore has no owner yet, and the unique_ptr holds it until the caller takes it.
    auto block = MakeSWIFTObject<CHBCIMT535ASequence>(GetObjectFactoryID(), GOType("535a"), this);
    MoveBlock(*this, first, last, block.get());
    return block.release();
}

CHBCIMT535BSequence* CHBCIMT535Parser::ExtractBSequence()
{
    int32_t first = 0;
    int32_t last = 0;
    if (!FindSWIFTBlock(*this, kBlockNames[1], first, last))
        return nullptr;
    // Unlike the GENL block, this one is created as a child of the parser, which owns it, so the
    // pointer can be released at once. The positions found above are used after this new child has
    // joined the list, which requires that it is added behind them.
    auto* block = MakeSWIFTObject<CHBCIMT535BSequence>(GetObjectFactoryID(), GOType("535b"), this).release();
    MoveBlock(*this, first, last, block);
    // The split comes after the move, as the sub-balances must be among the block's children. It
    // also comes before CollectSWIFTBlocks reports the block, so the host hears of the
    // sub-balances before it hears of their holding.
    block->SplitSubBalances();
    return block;
}

CHBCIMT535CSequence* CHBCIMT535Parser::ExtractCSequence()
{
    int32_t first = 0;
    int32_t last = 0;
    if (!FindSWIFTBlock(*this, kBlockNames[3], first, last))
        return nullptr;
    // Owned by the parser from the start, like a FIN block, until CollectSWIFTBlocks gives it the
    // container as its parent.
    auto* block = MakeSWIFTObject<CHBCIMT535CSequence>(GetObjectFactoryID(), GOType("535c"), this).release();
    MoveBlock(*this, first, last, block);
    return block;
}

// --- the fields ---

template <>
void TMT535Field<GOType("13A_")>::ParseValue(CRandomAccessStream_AC& input)
{
    // The value begins with a colon of its own after the one that closes the tag:
    // ":13A::STAT//001" stores 1.
    ExpectAll(*this, input, {":", "STAT", "//"});
    SetLong(GOType("nuid"), ReadNumber(input, 1, 7));
}

template <>
void TMT535Field<GOType("16R_")>::ParseValue(CRandomAccessStream_AC& input)
{
    // The end marker 16S_ inherits this, so both markers store their name in "code", where
    // FindSWIFTBlock compares it. "FIN" has only three letters and passes because the table is
    // tried first; the limits of 4 to 16 apply to unknown names.
    SetString(kCode, ReadSWIFTKeyword(*this, input, kBlockNames, 4, 16));
}

template <>
void TMT535Field<GOType("17B_")>::ParseValue(CRandomAccessStream_AC& input)
{
    ExpectAll(*this, input, {":", "ACTI", "//"});
    // The position before the flag is kept so that a mismatch is placed at the wrong character and
    // not behind it.
    const int32_t start = input.GetPosition();
    const unsigned char flag = ReadCharIn(input);
    if (flag != 'Y' && flag != 'N')
        NoMatchAt(input, start);
    SetBool(GOType("flag"), flag == 'Y');
}

template <>
void TMT535Field<GOType("19A_")>::ParseValue(CRandomAccessStream_AC& input)
{
    ExpectString(input, CStr255_AC(":"));
    SetString(kQual, ReadSWIFTKeyword(*this, input, kHoldingQualifiers));
    // This separator is required, while a missing colon before the qualifier is only reported.
    ReadString(input, CStr255_AC("//"));
    // The sign stands before the currency and has to be settled first. ":HOLD//NEUR1234,5" stores
    // EUR and -1234.5; ":HOLD//NOK100," stores NOK and 100.
    const bool negative = ReadSWIFTCurrencySign(*this, input);
    SetString(kCurr, ReadSWIFTLetters(*this, input, 3));
    const double amount = ReadSWIFTDecimalAmount(*this, input);
    SetDouble(GOType("amon"), negative ? -amount : amount);
}

template <>
void TMT535Field<GOType("20C_")>::ParseValue(CRandomAccessStream_AC& input)
{
    // Nothing is stored from this field: it only checks fixed text, and a different reference is a
    // reported problem, not a failure. 22F_ and 23G_ work the same way.
    ExpectAll(*this, input, {":", "SEME", "//", "NONREF"});
}

template <>
void TMT535Field<GOType("22F_")>::ParseValue(CRandomAccessStream_AC& input)
{
    ExpectAll(*this, input, {":", "STTY", "//", "CUST"});
}

template <>
void TMT535Field<GOType("23G_")>::ParseValue(CRandomAccessStream_AC& input)
{
    ExpectString(input, CStr255_AC("NEWM"));
}

void CHBCIMT535Field28::DoParse(CRandomAccessStream_AC&)
{
    // Thrown from DoParse and not from ParseValue, because a value that fails merely leaves its
    // field with the raw text, whereas this error has to end the whole message.
    ThrowACError(SWIFTErr::kAbortParse);
}

template <>
void TMT535Field<GOType("28E_")>::ParseValue(CRandomAccessStream_AC& input)
{
    // "2/LAST" stores page number 2 and the indicator LAST.
    SetLong(GOType("pnum"), ReadNumber(input, 1, 5));
    ExpectString(input, CStr255_AC("/"));
    SetString(GOType("indi"), ReadSWIFTKeyword(*this, input, kPageIndicators));
}

template <>
void TMT535Field<GOType("35B_")>::ParseValue(CRandomAccessStream_AC& input)
{
    ReadSWIFTSecurityIdentification(*this, input, 255);
}

template <>
void TMT535Field<GOType("90__")>::ParseValue(CRandomAccessStream_AC& input)
{
    // Reads only what the price fields share. 90A_ and 90B_ call this first and go on from where
    // it stops, behind the "//".
    ExpectString(input, CStr255_AC(":"));
    SetString(kQual, ReadSWIFTKeyword(*this, input, kPriceQualifiers));
    ExpectString(input, CStr255_AC("//"));
}

void CHBCIMT535Field90A::ParseValue(CRandomAccessStream_AC& input)
{
    CHBCIMT535Field90::ParseValue(input);
    // ":MRKT//PRCT/98,5" stores the qualifier MRKT and the price 98.5; a percentage has no
    // currency, so "curr" stays unset.
    ExpectAll(*this, input, {"PRCT", "/"});
    SetDouble(GOType("pric"), ReadSWIFTDecimalAmount(*this, input));
}

void CHBCIMT535Field90B::ParseValue(CRandomAccessStream_AC& input)
{
    CHBCIMT535Field90::ParseValue(input);
    // ":MRKT//ACTU/EUR12,5" stores EUR and 12.5. The currency follows the slash directly and has
    // exactly three letters, which is what separates it from the price.
    ExpectAll(*this, input, {"ACTU", "/"});
    SetString(kCurr, ReadSWIFTLetters(*this, input, 3));
    SetDouble(GOType("pric"), ReadSWIFTDecimalAmount(*this, input));
}

template <>
void TMT535Field<GOType("92B_")>::ParseValue(CRandomAccessStream_AC& input)
{
    ExpectAll(*this, input, {":", "EXCH", "//"});
    // ":EXCH//EUR/USD/1,25" stores EUR in "cur1", USD in "cur2" and the rate 1.25.
    SetString(GOType("cur1"), ReadSWIFTLetters(*this, input, 3));
    ExpectString(input, CStr255_AC("/"));
    SetString(GOType("cur2"), ReadSWIFTLetters(*this, input, 3));
    ExpectString(input, CStr255_AC("/"));
    SetDouble(GOType("rate"), ReadSWIFTDecimalAmount(*this, input));
}

namespace {

// "N" before a number that follows.
double ReadSignedAmount(CHBCISWIFTField& field, CRandomAccessStream_AC& input)
{
    // No look ahead is needed as in ReadSWIFTCurrencySign: a number follows directly, so an "N"
    // here cannot be the start of a currency.
    const bool negative = field.TryReadChar(input, 'N');
    const double amount = ReadSWIFTDecimalAmount(field, input);
    return negative ? -amount : amount;
}

} // namespace

template <>
void TMT535Field<GOType("93B_")>::ParseValue(CRandomAccessStream_AC& input)
{
    ExpectAll(*this, input, {":", "AGGR", "//"});
    // ":AGGR//UNIT/N100," stores UNIT and -100. The comma must be there even without decimals.
    SetString(GOType("type"), ReadSWIFTKeyword(*this, input, kQuantityTypes));
    ExpectString(input, CStr255_AC("/"));
    SetDouble(GOType("bala"), ReadSignedAmount(*this, input));
}

template <>
void TMT535Field<GOType("93C_")>::ParseValue(CRandomAccessStream_AC& input)
{
    ExpectString(input, CStr255_AC(":"));
    SetString(kQual, ReadSWIFTKeyword(*this, input, kBalanceQualifiers));
    // The slashes are expected one by one, so if just one is present it is read and only the
    // second is reported.
    ExpectAll(*this, input, {"/", "/"});
    SetString(GOType("type"), ReadSWIFTKeyword(*this, input, kQuantityTypes));
    ExpectString(input, CStr255_AC("/"));
    SetString(kCode, ReadSWIFTKeyword(*this, input, kAvailability));
    ExpectString(input, CStr255_AC("/"));
    SetDouble(GOType("bala"), ReadSignedAmount(*this, input));
}

template <>
void TMT535Field<GOType("94B_")>::ParseValue(CRandomAccessStream_AC& input)
{
    ExpectAll(*this, input, {":", "PRIC", "//"});
    SetString(GOType("plac"), ReadSWIFTKeyword(*this, input, kPricePlaces));
    // The text is optional. Without the slash "text" stays unset, while a slash with nothing
    // behind it stores an empty text.
    if (TryReadChar(input, '/'))
        SetString(GOType("text"), ReadSWIFTLineText(*this, input, 0, 30));
}

void CHBCIMT535Field94C::ParseValue(CRandomAccessStream_AC& input)
{
    ExpectAll(*this, input, {":", "SAFE", "//"});
    // The two-letter code is what is stored; the country name appears only through the view from
    // NewMappedFields.
    SetString(GOType("cntr"), ReadSWIFTLetters(*this, input, 2));
}

CGObjectMappedFields* CHBCIMT535Field94C::NewMappedFields() const
{
    return new CMT535Field94CMappedFields(this);
}

CHBCIMT535Field94C::CMT535Field94CMappedFields::CMT535Field94CMappedFields(const CGObjectPublic* source)
    : CSWIFTCountryMappedFields(source, {GOType("cntr")})
{
}

template <>
void TMT535Field<GOType("97A_")>::ParseValue(CRandomAccessStream_AC& input)
{
    ExpectAll(*this, input, {":", "SAFE", "//"});
    // The first slash ends "blz_", and what remains up to the end of the field is the account,
    // including further slashes. ":SAFE//12345678/0012345" gives 12345678 and 0012345; both are
    // text, so leading zeros survive.
    CCharsReaderString slash(CStr255_AC("/"));
    SetString(GOType("blz_"), slash.ReadUpTo(input, 11));
    ReadChar(input, '/');
    SetString(GOType("kont"), GetLimiter()->ReadUpTo(input, 255));
}

template <>
void TMT535Field<GOType("98A_")>::ParseValue(CRandomAccessStream_AC& input)
{
    ExpectString(input, CStr255_AC(":"));
    SetString(kQual, ReadSWIFTKeyword(*this, input, kDateQualifiers));
    ExpectString(input, CStr255_AC("//"));
    SetDMYLong(GOType("date"), ReadDateYYYYMMDD(input));
}

void CHBCIMT535Field98C::ParseValue(CRandomAccessStream_AC& input)
{
    // Reads qualifier and date as 98A_ does and leaves the input at the time, which follows
    // without a separator.
    CHBCIMT535Field98A::ParseValue(input);
    // The six digits are stored as one number and not converted to seconds: "143005" becomes
    // 143005, and "093000" becomes 93000 without its leading zero.
    SetDouble(GOType("time"), ReadDecimal(input, 6, 6, 0, ',', 15, 0));
}

template <>
void TMT535Field<GOType("99A_")>::ParseValue(CRandomAccessStream_AC& input)
{
    ExpectAll(*this, input, {":", "DAAC", "//"});
    const bool negative = TryReadChar(input, 'N');
    // Exactly three digits are read, so the value is at most 999 and fits the short with either
    // sign: "N005" gives -5.
    const auto days = static_cast<int16_t>(ReadNumber(input, 3, 3));
    SetShort(GOType("days"), negative ? static_cast<int16_t>(-days) : days);
}

// --- the "m535" factory ---

CHBCIMT535ObjectFactory::CHBCIMT535ObjectFactory()
{
    // Classes derived from CHBCISWIFTObjectParserRef are registered with NewSWIFTObjectReferring,
    // the others with NewSWIFTObjectUnder. The choice must match the base class, as it decides
    // whether the object passed in is referred to or becomes the parent. The code must equal the
    // one in the class itself, because the searches compare class codes.
    RegisterCreator(kM535, NewSWIFTObjectUnder<CHBCIMT535Parser>);
    RegisterCreator(GOType("535a"), NewSWIFTObjectReferring<CHBCIMT535ASequence>);
    RegisterCreator(GOType("53bs"), NewSWIFTObjectReferring<CHBCIMT535BSequences>);
    RegisterCreator(GOType("53cs"), NewSWIFTObjectReferring<CHBCIMT535CSequences>);
    RegisterCreator(GOType("535b"), NewSWIFTObjectUnder<CHBCIMT535BSequence>);
    RegisterCreator(GOType("53b1"), NewSWIFTObjectUnder<CHBCIMT535B1Sequence>);
    RegisterCreator(GOType("535c"), NewSWIFTObjectUnder<CHBCIMT535CSequence>);
    RegisterCreator(GOType("13A_"), NewSWIFTObjectUnder<CHBCIMT535Field13A>);
    RegisterCreator(GOType("16R_"), NewSWIFTObjectUnder<CHBCIMT535Field16R>);
    RegisterCreator(GOType("16S_"), NewSWIFTObjectUnder<CHBCIMT535Field16S>);
    RegisterCreator(GOType("17B_"), NewSWIFTObjectUnder<CHBCIMT535Field17B>);
    RegisterCreator(GOType("19A_"), NewSWIFTObjectUnder<CHBCIMT535Field19A>);
    RegisterCreator(GOType("20C_"), NewSWIFTObjectUnder<CHBCIMT535Field20C>);
    RegisterCreator(GOType("22F_"), NewSWIFTObjectUnder<CHBCIMT535Field22F>);
    RegisterCreator(GOType("23G_"), NewSWIFTObjectUnder<CHBCIMT535Field23G>);
    // Registered although it is no MT535 field, so that a :28: creates the object whose DoParse
    // ends the parse.
    RegisterCreator(GOType("28__"), NewSWIFTObjectUnder<CHBCIMT535Field28>);
    RegisterCreator(GOType("28E_"), NewSWIFTObjectUnder<CHBCIMT535Field28E>);
    RegisterCreator(GOType("35B_"), NewSWIFTObjectUnder<CHBCIMT535Field35B>);
    RegisterCreator(GOType("70C_"), NewSWIFTObjectUnder<CHBCIMT535Field70C>);
    RegisterCreator(GOType("70E_"), NewSWIFTObjectUnder<CHBCIMT535Field70E>);
    RegisterCreator(GOType("90__"), NewSWIFTObjectUnder<CHBCIMT535Field90>);
    RegisterCreator(GOType("90A_"), NewSWIFTObjectUnder<CHBCIMT535Field90A>);
    RegisterCreator(GOType("90B_"), NewSWIFTObjectUnder<CHBCIMT535Field90B>);
    RegisterCreator(GOType("92B_"), NewSWIFTObjectUnder<CHBCIMT535Field92B>);
    RegisterCreator(GOType("93B_"), NewSWIFTObjectUnder<CHBCIMT535Field93B>);
    RegisterCreator(GOType("93C_"), NewSWIFTObjectUnder<CHBCIMT535Field93C>);
    RegisterCreator(GOType("94B_"), NewSWIFTObjectUnder<CHBCIMT535Field94B>);
    RegisterCreator(GOType("94C_"), NewSWIFTObjectUnder<CHBCIMT535Field94C>);
    RegisterCreator(GOType("97A_"), NewSWIFTObjectUnder<CHBCIMT535Field97A>);
    RegisterCreator(GOType("98A_"), NewSWIFTObjectUnder<CHBCIMT535Field98A>);
    RegisterCreator(GOType("98C_"), NewSWIFTObjectUnder<CHBCIMT535Field98C>);
    RegisterCreator(GOType("99A_"), NewSWIFTObjectUnder<CHBCIMT535Field99A>);
}

tGOType CHBCIMT535ObjectFactory::GetFactoryID() const
{
    return kM535;
}

CHBCIMT535ObjectFactory& CHBCIMT535ObjectFactory::GetInstance()
{
    // Built on the first call and shared from then on; C++ guarantees that this happens once, even
    // with several threads.
    static CHBCIMT535ObjectFactory instance;
    return instance;
}
