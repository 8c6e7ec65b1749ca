/*
 * Reads and writes field 86 of an MT940 statement, which is either structured (a three-digit code,
 * then sub-fields marked "?" and two digits) or free text lines. Parsing makes one child object
 * per sub-field or line through the parser's object factory; later steps work on these children
 * and on named fields of the field 86, where several sub-fields and SEPA tags store their values
 * directly. The order matters: SEPA tags first, then the counter account, whose line may be
 * deleted, then the joined purpose text, and last the business code, which searches that text.
 * Writing goes back from the named fields to new children, sorts them and wraps their text into
 * lines.
 */
#include "CHBCIMT940Field86.h"

#include <array>
#include <string>

#include "CachedDynamicCast.h"
#include "CHBCIMT940Parser.h"
#include "ChequeNumberFromReference.h"
#include "HBCIIBANSyntax.h"
#include "HBCISecByteBlock.h"
#include "HBCISecByteBlockStream.h"
#include "HBCISepaIdentifierChecks.h"
#include "UHBCIText.h"

namespace {

// The codes serve both as class codes for the factory and as names of stored fields, and case
// matters: "iban" and "bic_" are flags of the field 86 that tell the form of "kont" and "kred",
// while "IBAN" and "BIC_" are tag classes.
constexpr tGOType k86__ = GOType("86__");
constexpr tGOType k86S_ = GOType("86S_");
constexpr tGOType k862x = GOType("862x");
constexpr tGOType k86UN = GOType("86UN");
constexpr tGOType kSEPA = GOType("SEPA");
constexpr tGOType kValu = GOType("valu");
constexpr tGOType kKred = GOType("kred");
constexpr tGOType kKont = GOType("kont");
constexpr tGOType kIban = GOType("iban");
constexpr tGOType kBic_ = GOType("bic_");
constexpr tGOType kKbpa = GOType("kbpa");
constexpr tGOType kName = GOType("name");
constexpr tGOType kVzwe = GOType("vzwe");
constexpr tGOType kChnu = GOType("chnu");
constexpr tGOType kSE86 = GOType("SE86");
constexpr tGOType kSVWZ = GOType("SVWZ");
constexpr tGOType k86se = GOType("86se");
constexpr tGOType k86fv = GOType("86fv");
constexpr tGOType k86lv = GOType("86lv");
constexpr tGOType kMini = GOType("mini");
constexpr tGOType kLibr = GOType("libr");

// The posting text, the purpose and the name are written in pieces of at most 27 characters; bank
// code and account have limits of their own in Write. WriteWrapped starts a new line once 65
// characters stand on the current one.
constexpr int32_t kSubFieldLength = 27;
constexpr int32_t kWrapColumn = 65;
// Group 9013 is indexed like the catalogue, 1 to 15, and holds the names for "SENa". Group 9012 is
// indexed by a list position instead and yields identifiers, so its numbers must not be used as
// catalogue indexes.
constexpr int16_t kTagNameGroup = 9013;
constexpr int16_t kTagListGroup = 9012;

// The catalogue's identifiers, in index order; the kernel texts 9016:1-15
// hold the same words.
constexpr std::array<const char*, SEPATagCatalogue::kCount> kTagIds = {
    "IBAN", "BIC", "EREF", "KREF", "MREF", "CRED", "DEBT", "COAM",
    "OAMT", "PURP", "SVWZ", "ABWA", "ABWE", "BREF", "RREF"};

// Takes a copy, so the caller's text keeps its blanks.
CStr255_AC Trimmed(CStr255_AC text)
{
    CPascalStr_AC::Trim(text);
    return text;
}

// Account numbers are compared in this form, so that "0001234567" and "1234567" count as the same
// account.
CStr255_AC WithoutLeadingZeros(CStr255_AC text)
{
    CPascalStr_AC::TrimLeadingZeros(text);
    return text;
}

// The object a pointer field names, as a tree; null when there is none.
CGObjectTree* ChildAt(const CGObjectTree& tree, int32_t index)
{
    // Children count from 1, so 0, which "86fv" and "86lv" hold when there is no purpose line, is
    // out of range too.
    if (index < 1 || index > tree.CountChildren())
        return nullptr;
    return tree.GetChild(index);
}

std::string TextOf(const CGObjectFields& object, tGOType field)
{
    return object.GetValAsStdString(field);
}

// A stream over the bytes of a text of any length.
class TextStream {
public:
    explicit TextStream(std::string text) : fText(std::move(text)), fStream(fText.data(), static_cast<int32_t>(fText.size())) {}
    CRandomAccessStream_AC& Get() { return fStream; }

private:
    // Must stay declared before fStream: members are initialised in the order of declaration, and
    // the stream is built on the address of this text. The stream is therefore usable only as long
    // as this object lives.
    std::string fText;
    HBCIReadStream fStream;
};

} // namespace

// --- catalogue ---

CStr255_AC SEPATagCatalogue::IdOf(int32_t index)
{
    // Indexes count from 1, the array from 0. Anything outside 1 to 15 gives an empty identifier,
    // so callers can pass a "not found" 0 on without a test of their own.
    if (index < 1 || index > kCount)
        return CStr255_AC();
    return CStr255_AC(kTagIds[static_cast<std::size_t>(index - 1)]);
}

tGOType SEPATagCatalogue::ClassOf(int32_t index)
{
    // The "_" fills a three-letter identifier up to four characters, "BIC" to "BIC_". For the
    // others it is a fifth character that must not count, because their classes are named "IBAN",
    // "EREF" and so on.
    return GOTypeFromString(CStr255_AC::ConcatCString(IdOf(index), "_"));
}

// Searches in catalogue order and answers 1 to 15, or 0 for an unknown identifier. An empty one is
// not found either, since no entry is empty.
int32_t SEPATagCatalogue::IndexOfId(const CStr255_AC& id)
{
    for (int32_t index = 1; index <= kCount; ++index)
        if (CStr255_AC::Compare(IdOf(index), id) == 0)
            return index;
    return 0;
}

// --- readers ---

void CCharsReader86GVC::Reset()
{
    CGObjectCharsReader::Reset();
    fCode = 0;
    fStructured = false;
}

void CCharsReader86GVC::DoParse(CRandomAccessStream_AC& input)
{
    // A "?" after one to three digits ends the code: "166?00" gives 166, structured, and "999?00"
    // gives 999 but counts as free text. Without "?" the code needs exactly three digits and no
    // fourth one behind them, because "0051234" is more likely text than a code; only 999 is
    // accepted with a digit following. Everything else is no match.
    Reset();
    const int32_t start = input.GetPosition();
    CStr255_AC digits;
    const int32_t code = ReadNumber(input, 1, 3, &digits);
    if (TryPeekChar(input, '?')) {
        fCode = static_cast<int16_t>(code);
        fStructured = code != 999;
        return;
    }
    if (digits.Length() == 3 && (code == 999 || !TryPeekNumber(input, 1, 1))) {
        fCode = static_cast<int16_t>(code);
        return;
    }
    NoMatchAt(input, start);
}

void CCharsReader86StructuredTagID::DoParse(CRandomAccessStream_AC& input)
{
    if (const int32_t code = DoParseCode(input))
        ThrowACError(code);
}

namespace {

// The identifier of a sub-field in a text in memory with line breaks of CR
// LF, CR or LF: "?", then two digits, each pair of characters possibly split
// by one line break. Moves `at` past it; -32545 or 301 when there is none.
int32_t ScanStructuredTagID(const unsigned char* memory, int32_t size, int32_t& at, unsigned char& first,
                            unsigned char& second)
{
    // Takes CR LF, CR or LF as one break and tells whether it moved.
    const auto skipLineBreak = [&] {
        const int32_t before = at;
        if (at < size && memory[at] == '\r')
            ++at;
        if (at < size && memory[at] == '\n')
            ++at;
        return at != before;
    };
    const auto readDigit = [&](unsigned char& digit) {
        if (at >= size)
            return ReaderErr::kEndOfData;
        if (memory[at] < '0' || memory[at] > '9')
            return ReaderErr::kNoMatch;
        digit = memory[at++];
        return 0;
    };
    if (at >= size)
        return ReaderErr::kEndOfData;
    if (memory[at] != '?')
        return ReaderErr::kNoMatch;
    ++at;
    // A break is accepted at one place only, because wrapping can cut the three characters just
    // once: "?" break "20" and "?2" break "0" are identifiers, but with breaks at both places the
    // second digit is not found and the text is no identifier.
    const bool breakAfterMark = skipLineBreak();
    if (const int32_t code = readDigit(first))
        return code;
    if (!breakAfterMark)
        skipLineBreak();
    return readDigit(second);
}

tGOType StructuredTagClass(unsigned char first, unsigned char second)
{
    // Packs "86" and the two digits with the first character in the highest byte: '2' and '0' give
    // 0x38363230, the class "8620".
    return static_cast<tGOType>((static_cast<uint32_t>('8') << 24) | (static_cast<uint32_t>('6') << 16) |
                                (static_cast<uint32_t>(first) << 8) | second);
}

} // namespace

int32_t Field86ReaderParts::SubFieldEndInMemory(const unsigned char* memory, int32_t size, int32_t at,
                                                CHBCISWIFTParser& parser)
{
    // The result is the position behind whatever ends the sub-field, not where it starts, and -1
    // when nothing ends at `at`. The end of the text counts only after a line break, so a caller
    // that has run to the end must notice that itself.
    if (at >= size)
        return -1;
    if (memory[at] == '?') {
        // An identifier whose sub-field class the parser's factory makes; a
        // line break, the other match, cannot begin here.
        unsigned char first = 0;
        unsigned char second = 0;
        // Two digits for which the factory has no class do not end a sub-field, so a "?" with such
        // digits in a purpose text stays text. The scan has already moved `at` behind the
        // identifier, which is the position answered.
        if (ScanStructuredTagID(memory, size, at, first, second) != 0 ||
            !CanCreateGObject(parser.GetObjectFactoryID(), StructuredTagClass(first, second)))
            return -1;
        return at;
    }
    // A line break, then a tag (":", two digits, an optional capital letter,
    // ":"), "-" followed by a line break or the end, or the end itself.
    const int32_t lineStart = at;
    if (at < size && memory[at] == '\r')
        ++at;
    if (at < size && memory[at] == '\n')
        ++at;
    // Neither "?" nor a line break stands here, so the text goes on.
    if (at == lineStart)
        return -1;
    if (at == size)
        return at;
    const auto isDigit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    // Traced for CR LF and ":61:" starting at position 10: the colon is at 12, the digits are at
    // 13 and 14, the closing colon is at 15, and the answer is 16. With a letter, as in ":60F:",
    // it is one more.
    if (memory[at] == ':') {
        ++at;
        if (size - at < 2 || !isDigit(memory[at]) || !isDigit(memory[at + 1]))
            return -1;
        at += 2;
        if (at < size && memory[at] >= 'A' && memory[at] <= 'Z')
            ++at;
        return at < size && memory[at] == ':' ? at + 1 : -1;
    }
    if (memory[at] != '-')
        return -1;
    ++at;
    const int32_t afterDash = at;
    if (at < size && memory[at] == '\r')
        ++at;
    if (at < size && memory[at] == '\n')
        ++at;
    // The "-" must stand alone on its line to be the end of a message. A line such as "-5,00" has
    // neither a break nor the end behind the dash and belongs to the text.
    return at != afterDash || at == size ? at : -1;
}

// Asked at every "?" and every line break of a purpose text, so a miss
// answers a code; the input is set back by the caller (ReadCode).
int32_t CCharsReader86StructuredTagID::DoParseCode(CRandomAccessStream_AC& input)
{
    Reset();
    unsigned char first = 0;
    unsigned char second = 0;
    // The scan in memory knows only CR and LF as line breaks. In the other line-break mode, and
    // for streams without a buffer, the parser's own line-break reader has to decide.
    const unsigned char* memory = fParser->IsAtLineBreakMode() ? nullptr : input.GetBuffer();
    if (memory != nullptr) {
        // The same steps on a text in memory, without a reader call per
        // character.
        int32_t at = input.GetPosition();
        // The scan works on a copy of the position, so a miss on this path leaves the input where
        // it was.
        if (const int32_t code = ScanStructuredTagID(memory, input.GetSize(), at, first, second))
            return code;
        input.SetPosition(at);
    } else {
        if (const int32_t code = ReadCharCode(input, '?'))
            return code;
        // Keeps the rule of the scan in memory: one line break at most, either behind the "?" or
        // between the digits. Both branches have to accept the same texts, or the result would
        // depend on the kind of stream.
        CGObjectCharsReader* lineBreak = fParser->GetLineBreakReader();
        const bool breakAfterMark = lineBreak->TryRead(input);
        if (const int32_t code = ReadCharInCode(input, &gCharsReaderDigits, first))
            return code;
        if (!breakAfterMark)
            lineBreak->TryRead(input);
        if (const int32_t code = ReadCharInCode(input, &gCharsReaderDigits, second))
            return code;
    }
    // Digits without a class in the factory are a miss, although the input has already moved
    // behind them.
    if (!CanCreateGObject(fParser->GetObjectFactoryID(), StructuredTagClass(first, second)))
        return ReaderErr::kNoMatch;
    // The result is the two digits without the "?", from which ParseStructured builds the class
    // code of the sub-field.
    const char digits[2] = {static_cast<char>(first), static_cast<char>(second)};
    CStr255_AC number;
    CPascalStr_AC::AssignBytes(number, digits, 2);
    SetResult(number);
    return 0;
}

namespace {

const CStr255_AC* SEPATagReaderStrings()
{
    // Built once, at first use, and kept for the whole run, because each reader is constructed
    // with a pointer to this array and not with strings of its own.
    static const std::array<CStr255_AC, SEPATagCatalogue::kCount> strings = [] {
        std::array<CStr255_AC, SEPATagCatalogue::kCount> list;
        for (int32_t index = 1; index <= SEPATagCatalogue::kCount; ++index)
            list[static_cast<std::size_t>(index - 1)] = CStr255_AC::ConcatChar(SEPATagCatalogue::IdOf(index), '+');
        return list;
    }();
    return strings.data();
}

} // namespace

CCharsReader86SEPATagID::CCharsReader86SEPATagID()
    : CCharsReaderStringList(SEPATagReaderStrings(), SEPATagCatalogue::kCount)
{
}

int32_t CCharsReader86SEPATagID::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    // Every identifier ends in its only "+", so at most one of them can
    // stand at the position, and the reader takes exactly that one: a text
    // in memory is compared with each instead of read character by
    // character against all fifteen. Anything else goes the long way, which
    // also gives the failure its code.
    if (const unsigned char* memory = input.GetBuffer()) {
        const int32_t position = input.GetPosition();
        const int32_t size = input.GetSize();
        const std::string_view rest(reinterpret_cast<const char*>(memory) + position,
                                    static_cast<std::size_t>(size > position ? size - position : 0));
        const CStr255_AC* strings = SEPATagReaderStrings();
        for (int32_t index = 0; index < SEPATagCatalogue::kCount; ++index) {
            const std::string_view tag = strings[index].View();
            if (rest.substr(0, tag.size()) == tag) {
                Reset();
                // The "+" is left out of the identifier but consumed: with "EREF+123" at position
                // 0 the text becomes "EREF" and the input stands at 5, on the first character of
                // the value.
                CPascalStr_AC::AssignBytes(text, tag.data(), static_cast<int32_t>(tag.size()) - 1);
                fResult = text;
                input.SetPosition(position + static_cast<int32_t>(tag.size()));
                return 0;
            }
        }
    }
    // The base class answers the entry as it is in the list, with its "+", so that is cut here to
    // give the same result as the quick way.
    if (const int32_t code = CCharsReaderStringList::ReadCode(input, text))
        return code;
    if (text.Length() > 0 && text.CharAt(text.Length()) == '+')
        text.SetLength(text.Length() - 1);
    fResult = text;
    return 0;
}

CStr255_AC CCharsReader86SEPATagID::GetResult() const
{
    return fResult;
}

// --- the field ---

CHBCIMT940Field86::CHBCIMT940Field86(CGObjectPublic* parent) : CHBCISWIFTField(parent) {}

tGOType CHBCIMT940Field86::GetClass() const
{
    return k86__;
}

bool CHBCIMT940Field86::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(k86__, callback, user, out) || CHBCISWIFTField::IterateSuperClassesTill(callback, user, out);
}

// Needed by the structured form alone; the free text form gets by with the general SWIFT parser.
CHBCIMT940Parser& CHBCIMT940Field86::GetMT940Parser() const
{
    auto* parser = CachedDynamicCast<CHBCIMT940Parser>(GetParserOrFail());
    if (parser == nullptr)
        ThrowACBadClassError();
    return *parser;
}

CStr255_AC CHBCIMT940Field86::LineSeparator() const
{
    // The separator belongs to the parser and is the same for all its fields. Joining inserts the
    // whole text of it, while WriteSubFields and WriteWrapped recognise it by its first character.
    const CHBCISWIFTParser& parser = *GetParserOrFail();
    return parser.GetValAsString(kLibr);
}

bool CHBCIMT940Field86::IsPurposeLineAt(int32_t index) const
{
    // Between the first and the last purpose line there can be sub-fields of other kinds, such as
    // a bank code or a name, so loops over "86fv" to "86lv" have to ask this for each index.
    const CGObjectTree* child = ChildAt(*this, index);
    return child != nullptr && child->IsKindOf(k862x);
}

void CHBCIMT940Field86::ParseValue(CRandomAccessStream_AC& input)
{
    CCharsReader86GVC code;
    // When no code can be read, "86gv" is not set and the text is read as free text from its
    // beginning.
    const bool codeRead = code.TryRead(input);
    if (codeRead)
        SetShort(GOType("86gv"), code.GetCode());
    // A second attempt starts here, behind the code, so that the code does not end up in the
    // purpose text.
    const int32_t afterCode = input.GetPosition();
    if (codeRead && code.IsStructured()) {
        try {
            ParseStructured(input);
        } catch (const CException_AC&) {
            // Structured text that does not hold together is read as free
            // text; what the attempt stored in named fields stays.
            Reset();
            input.SetPosition(afterCode);
            ParseUnstructured(input);
        }
    } else {
        ParseUnstructured(input);
    }
    const CHBCISWIFTParser& parser = *GetParserOrFail();
    // Has to come last: the account search and the joining of lines read the children. Afterwards
    // their values are in the named fields, and SEPA tags are not children, so they stay.
    if (parser.GetBool(GOType("stri")))
        DeleteChildren();
}

void CHBCIMT940Field86::ParseStructured(CRandomAccessStream_AC& input)
{
    CHBCIMT940Parser& parser = GetMT940Parser();
    CCharsReader86StructuredTagID identifier(&parser);
    // The first identifier is required. A code with "?" that is not followed by a known sub-field
    // fails here, and ParseValue goes on with free text.
    CStr255_AC number = identifier.Read(input);
    int32_t firstPurpose = 0;
    int32_t lastPurpose = 0;
    do {
        const tGOType code = StructuredTagClass(static_cast<unsigned char>(number.CharAt(1)),
                                                static_cast<unsigned char>(number.CharAt(2)));
        std::unique_ptr<CGObject> made(CreateGObject(parser.GetObjectFactoryID(), code, this));
        auto* subField = CachedDynamicCast<CHBCIMT940Field86StructuredTag>(made.get());
        if (subField == nullptr)
            ThrowACMemFullError();
        // The object was made with this field as its parent and is one of its children from now
        // on, so the unique_ptr must let go of it before Parse can throw.
        made.release();
        subField->Parse(input);
        if (subField->IsKindOf(k862x)) {
            // The new child is the last one, so the count is its index. For "?00", "?20", "?21"
            // and "?30" the children are 1 to 4, and the purpose runs from 2 to 3. Both values
            // stay 0 without a purpose line.
            lastPurpose = CountChildren();
            if (firstPurpose == 0)
                firstPurpose = lastPurpose;
        } else if (GetPointer(code) != 0) {
            // Only purpose sub-fields may occur more than once. A second one of another kind means
            // that the text is not structured after all; the exception makes ParseValue read it as
            // free text.
            ThrowACError(ReaderErr::kNoMatch);
        }
        SetObject(code, subField);
    } while (identifier.TryRead(input, &number));

    // The sub-fields 32 and 33 have appended their parts to the name by now, so the blanks at both
    // ends can go.
    SetString(kName, Trimmed(GetValAsString(kName)));
    SetLong(k86fv, firstPurpose);
    SetLong(k86lv, lastPurpose);
    SetBool(GOType("86st"), true);
    // Must be known before the counter account is resolved, because ResolveCounterAccount searches
    // purpose lines for an account only when there are no SEPA tags.
    SetBool(k86se, ParseSEPATags());
    // A false answer means SEPA tags were found. The purpose text then comes from the SVWZ tag,
    // and joining the raw lines would overwrite it with text that still contains the tags.
    if (ResolveCounterAccount())
        JoinPurposeLines();
    DeriveBusinessCode();
}

bool CHBCIMT940Field86::ResolveCounterAccount()
{
    const CHBCISWIFTParser& parser = *GetParserOrFail();
    // Accounts are compared without leading zeros, bank codes exactly as they stand. The answer
    // tells the caller whether the purpose lines are still to be joined.
    const CStr255_AC ownAccount = WithoutLeadingZeros(parser.GetValAsString(kKont));
    const CStr255_AC ownBank = parser.GetValAsString(kKred);
    CStr255_AC counterAccount = WithoutLeadingZeros(GetValAsString(kKont));
    CStr255_AC counterBank = GetValAsString(kKred);
    bool counterParty = !counterAccount.IsEmpty() || !counterBank.IsEmpty();
    // Sub-fields that name the account of the statement itself say nothing about the other side,
    // so bank code, account and name are emptied, and an account found in the purpose lines may
    // take their place below.
    if (counterParty && counterBank == ownBank && counterAccount == ownAccount) {
        SetString(kKred, CStr255_AC());
        SetString(kKont, CStr255_AC());
        SetString(kName, CStr255_AC());
        SetBool(kKbpa, false);
        counterParty = false;
    }
    if (GetBool(k86se))
        return false;
    CStr255_AC account;
    CStr255_AC bankCode;
    CGObjectTree* line = FindAccountInPurposeLines(account, bankCode);
    if (line == nullptr)
        return true;
    account = WithoutLeadingZeros(account);
    const bool isOwn = account == ownAccount && bankCode == ownBank;
    // With a counter party from the sub-fields, the line goes only if it repeats that account or
    // our own. A third account is information found nowhere else and stays in the purpose text.
    if (counterParty) {
        const bool isCounter = account == counterAccount && bankCode == counterBank;
        if (!isOwn && !isCounter)
            return true;
    } else if (!isOwn) {
        // Nothing was known about the other side, so the account in the text becomes the counter
        // account. "kbpa" records that it came from the purpose and not from sub-fields.
        SetString(kKred, bankCode);
        SetString(kKont, account);
        SetBool(kKbpa, true);
    }
    delete line;
    SetLong(k86lv, GetLong(k86lv) - 1);
    return true;
}

CGObjectTree* CHBCIMT940Field86::FindAccountInPurposeLines(CStr255_AC& account, CStr255_AC& bankCode)
{
    // The first line that matches one of the three patterns wins. A pattern that fails halfway can
    // already have filled one of the two texts, so they count only when a line is returned.
    const int32_t first = GetLong(k86fv);
    if (first == 0)
        return nullptr;
    for (int32_t index = first; index <= GetLong(k86lv); ++index) {
        if (!IsPurposeLineAt(index))
            continue;
        CGObjectTree* line = GetChild(index);
        const CStr255_AC text = Trimmed(static_cast<const CGObjectTree*>(line)->GetValAsString(kValu));
        if (ReadKtoBlz(text, account, bankCode) || ReadBlzKto(text, account, bankCode) ||
            ReadKtoSlashBlz(text, account, bankCode))
            return line;
    }
    return nullptr;
}

void CHBCIMT940Field86::JoinPurposeLines()
{
    std::string joined;
    const std::string separator(LineSeparator().View());
    const bool withBreaks = GetBool(GOType("line"));
    // The test for 1 keeps the loop from running when there is no purpose line and "86fv" is 0.
    for (int32_t index = GetLong(k86fv); index >= 1 && index <= GetLong(k86lv); ++index) {
        if (!IsPurposeLineAt(index))
            continue;
        CStr255_AC text = Trimmed(static_cast<const CGObjectTree*>(GetChild(index))->GetValAsString(kValu));
        // Empty lines are left out before the separator is added, so they leave no double
        // separator behind.
        if (text.IsEmpty() || SkipPurposeLine(text))
            continue;
        if (withBreaks && !joined.empty())
            joined += separator;
        joined += text.View();
    }
    // The joined lines can exceed 255 characters, so the text is stored by pointer and length and
    // not as a CStr255_AC. Without any line the purpose becomes empty, which also replaces an
    // older value.
    SetText(kVzwe, joined.data(), static_cast<int32_t>(joined.size()));
}

bool CHBCIMT940Field86::SkipPurposeLine(CStr255_AC&)
{
    // Keeps every line. JoinPurposeLines appends the text after this call, so a change made to it
    // here would reach the purpose.
    return false;
}

void CHBCIMT940Field86::DeriveBusinessCode()
{
    static constexpr std::array<const char*, 4> kCashMachineMarks = {"Barauszahlung GA", "GA NR00", "GA-NR00",
                                                                     "EC-AUTOMAT"};
    // The code as read stays in "86gv"; the derived one goes to "86g2". With code 5 and "GA
    // NR00001234" in the purpose, "86g2" becomes 83 and "86gv" remains 5. The purpose and the name
    // must be complete before this runs, and the marks are searched with their exact case.
    int16_t code = GetShort(GOType("86gv"));
    const std::string purpose = TextOf(*this, kVzwe);
    const std::string name = TextOf(*this, kName);
    for (const char* mark : kCashMachineMarks)
        if (purpose.find(mark) != std::string::npos || name.find(mark) != std::string::npos)
            code = 83;
    SetShort(GOType("86g2"), code);
}

std::unique_ptr<TempHBCISecByteBlockStream> CHBCIMT940Field86::PurposeLinesAsStream(int32_t first, int32_t last,
                                                                                    bool withBreaks)
{
    // Answers null for an empty range and when nothing was written, so callers need not test for
    // an empty stream. Otherwise the caller owns the stream, which stands at its beginning. The
    // lines are not trimmed, and the result is not bound to 255 characters.
    if (first == 0 || last < first)
        return nullptr;
    auto stream = std::make_unique<TempHBCISecByteBlockStream>(256, 256);
    const CStr255_AC separator = LineSeparator();
    for (int32_t index = first; index <= last; ++index) {
        if (!IsPurposeLineAt(index))
            continue;
        if (withBreaks && index > first)
            stream->WritePString(separator);
        const char* text = nullptr;
        int32_t length = 0;
        static_cast<const CGObjectTree*>(GetChild(index))->GetValAsText(kValu, text, length);
        if (length > 0)
            stream->Write(text, length);
    }
    if (stream->GetSize() == 0)
        return nullptr;
    stream->SetPosition(0);
    return stream;
}

int32_t CHBCIMT940Field86::FindPurposeLineWithPrefix(const CStr255_AC& prefix, CStr255_AC& rest, CGObjectTree*& line)
{
    // Compares the lines untrimmed, so a line with a blank before the prefix is not found. For the
    // prefix "REF " and the line "REF 123" the rest is "123" and the answer is the child's index;
    // with the answer 0, rest and line keep their former values.
    for (int32_t index = GetLong(k86fv); index >= 1 && index <= GetLong(k86lv); ++index) {
        if (!IsPurposeLineAt(index))
            continue;
        const CStr255_AC text = static_cast<const CGObjectTree*>(GetChild(index))->GetValAsString(kValu);
        if (text.View().starts_with(prefix.View())) {
            rest = CStr255_AC(text.View().substr(prefix.Length()));
            line = GetChild(index);
            return index;
        }
    }
    return 0;
}

CStr255_AC CHBCIMT940Field86::ConcatSubFieldTexts(int32_t first, int32_t last)
{
    CStr255_AC joined;
    if (first == 0 || last < first)
        return joined;
    // Unlike the joining of purpose lines this takes sub-fields of every kind in the range,
    // untrimmed and without separators. Indexes beyond the last child are passed over.
    for (int32_t index = first; index <= last; ++index) {
        const CGObjectTree* child = ChildAt(*this, index);
        if (child != nullptr && child->IsKindOf(k86S_))
            joined = CStr255_AC::Concat(joined, child->GetValAsString(kValu));
    }
    return joined;
}

void CHBCIMT940Field86::ParseUnstructured(CRandomAccessStream_AC& input)
{
    // Set explicitly, because an attempt as structured text may have set it to true before it
    // failed.
    SetBool(GOType("86st"), false);
    CHBCISWIFTParser& parser = *GetParserOrFail();
    // At least one line is read before the limiter is asked for. Each line consumes its own line
    // break, so the limiter is looked for at the start of a line, and it is only peeked at, not
    // consumed.
    do {
        std::unique_ptr<CGObject> made(CreateGObject(parser.GetObjectFactoryID(), k86UN, this));
        auto* line = CachedDynamicCast<CHBCISWIFTObject>(made.get());
        if (line == nullptr)
            ThrowACMemFullError();
        made.release();
        line->Parse(input);
    } while (!GetLimiterNoLF()->TryPeek(input));
    if (ResolveCounterAccountInLines())
        JoinLines();
    DeriveBusinessCode();
}

bool CHBCIMT940Field86::ResolveCounterAccountInLines()
{
    CStr255_AC account;
    CStr255_AC bankCode;
    CGObjectTree* line = FindAccountInLines(account, bankCode);
    // Both ways out answer true: free text has no SEPA tags that would supply the purpose, so its
    // lines are joined in either case.
    if (line == nullptr)
        return true;
    const CHBCISWIFTParser& parser = *GetParserOrFail();
    const bool isOwn = bankCode == parser.GetValAsString(kKred) &&
                       WithoutLeadingZeros(account) == WithoutLeadingZeros(parser.GetValAsString(kKont));
    if (!isOwn) {
        SetString(kKred, bankCode);
        SetString(kKont, account);
        SetBool(kKbpa, true);
    }
    // Deleted also when it names our own account, which adds nothing to the purpose. No range has
    // to be corrected here, since JoinLines runs over all children.
    delete line;
    return true;
}

CGObjectTree* CHBCIMT940Field86::FindAccountInLines(CStr255_AC& account, CStr255_AC& bankCode)
{
    // Runs over all children and not over "86fv" to "86lv", which only the structured form sets.
    for (int32_t index = 1; index <= CountChildren(); ++index) {
        CGObjectTree* line = GetChild(index);
        if (!line->IsKindOf(k86UN))
            continue;
        const CStr255_AC text = Trimmed(static_cast<const CGObjectTree*>(line)->GetValAsString(kValu));
        if (ReadKtoBlz(text, account, bankCode) || ReadBlzKto(text, account, bankCode) ||
            ReadKtoSlashBlz(text, account, bankCode))
            return line;
    }
    return nullptr;
}

void CHBCIMT940Field86::JoinLines()
{
    std::string joined;
    const std::string separator(LineSeparator().View());
    const bool withBreaks = GetBool(GOType("line"));
    for (int32_t index = 1; index <= CountChildren(); ++index) {
        CStr255_AC text = static_cast<const CGObjectTree*>(GetChild(index))->GetValAsString(kValu);
        if (text.IsEmpty() || SkipLine(text))
            continue;
        // Trimmed only when separators are put in. Without them the blank at the end of a line may
        // be all that keeps two words apart: "Miete " and "Mai" become "Miete Mai".
        if (withBreaks) {
            text = Trimmed(text);
            if (!joined.empty() && !text.IsEmpty())
                joined += separator;
        }
        joined += text.View();
    }
    SetText(kVzwe, joined.data(), static_cast<int32_t>(joined.size()));
}

bool CHBCIMT940Field86::SkipLine(const CStr255_AC&)
{
    // Keeps every line. The text cannot be changed here, unlike in SkipPurposeLine.
    return false;
}

bool CHBCIMT940Field86::ContainsWord(const CStr255_AC& text, const CStr255_AC& word)
{
    // Only capital letters next to the place make it part of a longer word; digits, blanks,
    // punctuation and small letters are boundaries. "GEHALT" is found in "LOHN/GEHALT 05" but not
    // in "GEHALTSKONTO". The first occurrence decides, and an empty word is never contained.
    const auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const std::string_view view = text.View();
    const std::size_t at = view.find(word.View());
    if (at == std::string_view::npos || word.IsEmpty())
        return false;
    if (at > 0 && isUpper(view[at - 1]))
        return false;
    const std::size_t end = at + word.Length();
    return end == view.size() || !isUpper(view[end]);
}

namespace {

// The parts of the account patterns, read from a stream over the text.
struct AccountPatternReader {
    // Each part moves the stream on when it matches, so the patterns are chains of && in the order
    // of the text and stop at the first part that is missing.
    explicit AccountPatternReader(const CStr255_AC& text) : stream(text) {}

    bool Separator() { return reader.TryReadCharIn(stream, &separators); }
    bool Account(CStr255_AC& account)
    {
        // The account takes exactly ten characters, digits or blanks. "0001234567" and "
        // 1234567" both give "1234567", while a shorter number at the end of the line does not
        // match.
        CCharsReaderLengthAnd tenCharacters(10, 10, &accountCharacters);
        CStr255_AC read;
        if (!tenCharacters.TryRead(stream, &read))
            return false;
        account = WithoutLeadingZeros(Trimmed(read));
        return true;
    }
    bool BankCode(CStr255_AC& bankCode)
    {
        // A German bank code, the "BLZ", has exactly eight digits.
        CCharsReaderLengthAnd eightDigits(8, 8, &gCharsReaderDigits);
        return eightDigits.TryRead(stream, &bankCode);
    }
    bool Text(const char* expected) { return reader.TryReadString(stream, CStr255_AC(expected)); }

    CConstStr255Stream stream;
    CGObjectCharsReader reader;
    CCharsReaderCharList separators{reinterpret_cast<const unsigned char*>(" :"), 2};
    CCharsReaderSet accountCharacters{CStr255_AC(" 0123456789")};
};

} // namespace

bool CHBCIMT940Field86::ReadKtoBlz(const CStr255_AC& text, CStr255_AC& account, CStr255_AC& bankCode)
{
    // For "KTO: 123456789 BLZ 12345678" the separator is the colon alone; the blank behind it is
    // the first of the ten account characters and is trimmed away. The account is "123456789" and
    // the bank code "12345678".
    AccountPatternReader read(text);
    return (read.Text("KTO") || read.Text("Kto")) && read.Separator() && read.Account(account) && read.Text(" BLZ") &&
           read.Separator() && read.BankCode(bankCode);
}

bool CHBCIMT940Field86::ReadBlzKto(const CStr255_AC& text, CStr255_AC& account, CStr255_AC& bankCode)
{
    // The same parts in the other order: "BLZ 12345678 KTO 0001234567" gives the bank code
    // "12345678" and the account "1234567". The account is last here, so all ten of its characters
    // must be there.
    AccountPatternReader read(text);
    return read.Text("BLZ") && read.Separator() && read.BankCode(bankCode) && (read.Text(" KTO") || read.Text(" Kto")) &&
           read.Separator() && read.Account(account);
}

bool CHBCIMT940Field86::ReadKtoSlashBlz(const CStr255_AC& text, CStr255_AC& account, CStr255_AC& bankCode)
{
    // Takes one fixed form, such as "KTO/BLZ 0001234567/12345678", with a blank and no colon
    // behind the label.
    AccountPatternReader read(text);
    return read.Text("KTO/BLZ ") && read.Account(account) && read.Text("/") && read.BankCode(bankCode);
}

bool CHBCIMT940Field86::ReadCodeToken(const CStr255_AC& text, int32_t maximum, CStr255_AC& out)
{
    CConstStr255Stream stream(text);
    return ReadCodeTokenFrom(stream, maximum, out);
}

bool CHBCIMT940Field86::ReadCodeTokenFrom(CRandomAccessStream_AC& input, int32_t maximum, CStr255_AC& out)
{
    // A maximum below 1 can match nothing and would not fit the unsigned length of the reader;
    // above 255 it is capped, because that length is one byte.
    if (maximum < 1)
        return false;
    CCharsReaderLengthAnd token(1, static_cast<uint8_t>(maximum > 255 ? 255 : maximum), &gCharsReaderUpperCaseDigits);
    if (!token.TryRead(input, &out))
        return false;
    // The token must end at the end of the text or at a blank. With a maximum of 4, "ABCD 12"
    // gives "ABCD" and leaves the input on "12", but in "ABCDE" an "E" follows and the answer is
    // false, although `out` has been filled.
    if (IsAtEnd(input))
        return true;
    if (!TryReadChar(input, ' '))
        return false;
    while (TryReadChar(input, ' ')) {
    }
    return true;
}

bool CHBCIMT940Field86::JoinWithLineBreaks() const
{
    // Reached through the computed field "line", which JoinPurposeLines and JoinLines ask for.
    return true;
}

bool CHBCIMT940Field86::BreakPurposeText() const
{
    // Reached through the computed field "lins". It concerns only the text of the SVWZ tag, where
    // ParseSEPATags then keeps the line structure.
    return true;
}

// --- SEPA tags of the field ---

bool CHBCIMT940Field86::ParseSEPATags()
{
    // True when the purpose lines consist of SEPA tags. A line either begins with a tag or
    // continues the one before it, so the lines "EREF+AB1", "2" and "SVWZ+Miete" give "AB12" for
    // EREF and "Miete" for SVWZ. Any error undoes the attempt, and the lines are then treated as
    // plain purpose text.
    struct Saved {
        tGOType field;
        bool present;
        CStr255_AC text;
    };
    // The fields that the tags or a labelled account in the purpose can overwrite. Whether a field
    // was there is kept apart from its text, so that a missing field is removed again and not left
    // behind empty.
    std::array<Saved, 5> saved = {Saved{kKont, false, {}}, Saved{kIban, false, {}}, Saved{kKred, false, {}},
                                  Saved{kBic_, false, {}}, Saved{kChnu, false, {}}};
    for (Saved& entry : saved) {
        entry.present = GetStoredField(entry.field) != nullptr;
        entry.text = GetValAsString(entry.field);
    }
    std::vector<tGOType> made;
    std::string collected;
    CHBCIMT940Field86SEPATag* current = nullptr;
    tGOType currentCode = kGOTypeNone;
    bool found = false;
    // A value can run over several lines, so a tag gets its text only when the next tag begins or
    // the lines end. At the first tag there is nothing to hand over yet.
    const auto handOver = [&] {
        if (current == nullptr)
            return;
        TextStream text(collected);
        current->Parse(text.Get());
        collected.clear();
    };
    try {
        CHBCISWIFTParser& parser = *GetParserOrFail();
        const std::string separator(parser.GetValAsString(kLibr).View());
        for (int32_t index = 1; index <= CountChildren(); ++index) {
            const CGObjectTree* line = GetChild(index);
            if (!line->IsKindOf(k862x))
                continue;
            const CStr255_AC value = line->GetValAsString(kValu);
            CConstStr255Stream stream(value);
            CCharsReader86SEPATagID tagReader;
            CStr255_AC id;
            const bool tagHere = tagReader.TryRead(stream, &id);
            // The first purpose line must begin with a tag. Nothing has been changed up to here,
            // so no field needs to be restored.
            if (!tagHere && current == nullptr)
                return false;
            if (tagHere) {
                handOver();
                const tGOType code = GOTypeFromString(CStr255_AC::ConcatChar(id, '_'));
                // A tag that comes a second time makes the whole attempt fail, since the field has
                // room for one object per tag.
                if (GetPointer(code) != 0)
                    ThrowACError(ReaderErr::kNoMatch);
                // Made without a parent and stored in a field of its own, so the tag does not join
                // the children that this loop is counting, and DeleteChildren leaves it alone. The
                // link "SE86" replaces the parent and must be set before the tag parses its text.
                std::unique_ptr<CGObject> object(CreateGObject(parser.GetObjectFactoryID(), code, nullptr));
                auto* tag = CachedDynamicCast<CHBCIMT940Field86SEPATag>(object.get());
                if (tag == nullptr)
                    ThrowACMemFullError();
                object.release();
                SetAutoObject(code, tag);
                made.push_back(code);
                tag->SetObject(kSE86, this);
                current = tag;
                currentCode = code;
                found = true;
            }
            // The stream stands behind the "+" when a tag was read and at 0 otherwise, so this is
            // the value part of the line in both cases.
            CStr255_AC piece(value.View().substr(static_cast<std::size_t>(stream.GetPosition())));
            // A line of the purpose that is nothing but a labelled BIC or IBAN becomes the counter
            // party and is left out of the purpose text.
            if (TakeAccountFromPurposeText(currentCode, piece))
                continue;
            // Only the purpose gets separators. Other values, such as a reference, were cut at the
            // sub-field length and have to be put together again without a gap.
            if (currentCode == kSVWZ && !collected.empty() && GetBool(GOType("lins")))
                collected += separator;
            collected += piece.View();
        }
        // The last tag has no successor that would trigger its parsing. The purpose text can be
        // trimmed only after this, because SVWZ may be that last tag.
        handOver();
        TrimPurposeText();
        return found;
    } catch (const CException_AC&) {
        // The tag objects made so far are removed too, as they would otherwise still count as
        // present. The purpose text is not restored here: after a false answer ParseStructured
        // joins the lines and sets it anew.
        for (const Saved& entry : saved) {
            if (entry.present)
                SetString(entry.field, entry.text);
            else
                RemoveField(entry.field);
        }
        for (const tGOType code : made)
            RemoveField(code);
        return false;
    }
}

bool CHBCIMT940Field86::TakeAccountFromPurposeText(tGOType tagClass, CStr255_AC& text)
{
    // An account or bank code from sub-fields takes precedence, and nothing is taken from the
    // text. With "kbpa" set, what is there came from the text itself, so an IBAN may still follow
    // a BIC found on an earlier line.
    if ((!WithoutLeadingZeros(GetValAsString(kKont)).IsEmpty() || !GetValAsString(kKred).IsEmpty()) &&
        !GetBool(kKbpa))
        return false;
    if (tagClass != kSVWZ)
        return false;
    // The label functions trim the text they are given. They work on a copy because the line keeps
    // its blanks if it remains part of the purpose.
    CStr255_AC copy = text;
    CStr255_AC value;
    if (ParseLabelledBIC(copy, value) && GetValAsString(kKred).IsEmpty()) {
        SetString(kKred, value);
        SetBool(kBic_, true);
        SetBool(kKbpa, true);
        return true;
    }
    copy = text;
    if (!ParseLabelledIBAN(copy, value, false) || !GetValAsString(kKont).IsEmpty())
        return false;
    // The reader takes any run of IBAN characters; only a real IBAN becomes
    // the counter party's account, anything else stays purpose text.
    if (!_CheckIBANSyntax(value, false) || !CheckIBANChecksum(value))
        return false;
    SetString(kKont, value);
    SetBool(kIban, true);
    SetBool(kKbpa, true);
    return true;
}

void CHBCIMT940Field86::TrimPurposeText()
{
    std::string text = TextOf(*this, kVzwe);
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    // Sets the field only where it exists, so a text without an SVWZ tag does not gain an empty
    // purpose. A purpose of blanks alone becomes empty.
    if (GetStoredField(kVzwe) != nullptr)
        SetText(kVzwe, text.data(), static_cast<int32_t>(text.size()));
}

// --- writing ---

void CHBCIMT940Field86::AddSubField(int32_t number, const CStr255_AC& text)
{
    char code[8];
    // Two digits are always written, so number 0 gives the class "8600" and 20 gives "8620". The
    // new object is a child of this field, and its place among the others is settled by the sort
    // in Write.
    std::snprintf(code, sizeof code, "86%.2d", static_cast<int>(number));
    std::unique_ptr<CGObject> made(
        CreateGObject(GetParserOrFail()->GetObjectFactoryID(), GOTypeFromString(CStr255_AC(code)), this));
    auto* subField = CachedDynamicCast<CGObjectTree>(made.get());
    if (subField == nullptr)
        ThrowACMemFullError();
    made.release();
    subField->SetString(kValu, text);
}

void CHBCIMT940Field86::Write(CRandomAccessStream_AC& output)
{
    // The text is made from the named fields alone: sub-fields read from a
    // statement, or made by an earlier write, would be written a second time.
    DeleteChildren();
    CHBCISWIFTField::Write(output);
    char code[16];
    // Padded to three digits, 5 to "005", which is the length a reader needs when no "?" follows
    // the code.
    std::snprintf(code, sizeof code, "%.3d", static_cast<int>(GetShort(GOType("86gv"))));
    output.WritePString(CStr255_AC(code));
    if (GetBool(k86se)) {
        WriteSEPATags();
    } else {
        const CStr255_AC postingText = GetValAsString(GOType("bute"));
        if (!postingText.IsEmpty())
            AddSubField(0, CStr255_AC(postingText.View().substr(0, kSubFieldLength)));
        const std::string purpose = TextOf(*this, kVzwe);
        if (!purpose.empty()) {
            TextStream text(purpose);
            // The numbers 20 to 29 and 60 to 63 give 14 sub-fields of 27 characters, so at most
            // 378 characters of the purpose are written.
            WriteSubFields(text.Get(), 20, 63, {.trim = true});
        }
    }
    const CStr255_AC bankCode = GetValAsString(kKred);
    if (!bankCode.IsEmpty())
        AddSubField(30, CStr255_AC(bankCode.View().substr(0, 12)));
    const CStr255_AC account = GetValAsString(kKont);
    if (!account.IsEmpty())
        AddSubField(31, CStr255_AC(account.View().substr(0, 34)));
    const CStr255_AC name = Trimmed(GetValAsString(kName));
    CConstStr255Stream nameStream(name);
    // Two sub-fields, hence at most 54 characters of the name.
    WriteSubFields(nameStream, 32, 33, {});
    const CStr255_AC keyExtension = GetValAsString(GOType("tser"));
    if (!keyExtension.IsEmpty())
        AddSubField(34, keyExtension);
    // The purpose sub-fields 60 to 63 were added before bank code, account and name. Sorted by
    // class, "8630" comes before "8660".
    SortChildren(GOType("clas"), &CGObjectTree::CompareFieldTexts);
    // The sub-fields go to a temporary stream first, because the line width counts across their
    // borders.
    TempHBCISecByteBlockStream subFields(1024, 1024);
    CGObjectTree::Write(subFields);
    WriteWrapped(subFields, output);
}

int32_t CHBCIMT940Field86::WriteSubFields(CRandomAccessStream_AC& input, int32_t first, int32_t last,
                                         SubFieldOptions options)
{
    const bool keepLeadingTag = options.keepLeadingTag;
    const bool trim = options.trim;
    CHBCISWIFTParser& parser = *GetParserOrFail();
    const CStr255_AC separator = parser.GetValAsString(kLibr);
    CCharsReader86StructuredTagID identifier(&parser);
    int32_t number = first;
    input.SetPosition(0);
    for (;;) {
        // Answers the next free number, so that several texts can share one range. Once the range
        // is used up, the rest of the input is not written.
        if (number > last || IsAtEnd(input))
            return number;
        CStr255_AC piece;
        // Only the tag at the very start may stay, and only if asked for: it is the one that
        // WriteSEPATag has put there. Elsewhere a tag at the beginning of a piece would be read
        // back as a new tag.
        if (!(keepLeadingTag && input.GetPosition() == 0)) {
            CCharsReader86SEPATagID tag;
            CStr255_AC id;
            // A continuation never starts with a tag: "EREF+" becomes "EREF ".
            if (tag.TryRead(input, &id))
                piece = CStr255_AC::ConcatChar(id, ' ');
        }
        bool complete = piece.Length() >= kSubFieldLength;
        while (!complete && !IsAtEnd(input)) {
            CStr255_AC digits;
            // An identifier within the text would start a new sub-field when read back, so "?20"
            // becomes " 20". With room for fewer than three characters it is read character by
            // character instead, and the end of the piece cuts it apart.
            if (piece.Length() + 3 <= kSubFieldLength && identifier.TryRead(input, &digits)) {
                piece = CStr255_AC::Concat(CStr255_AC::ConcatChar(piece, ' '), digits);
                complete = piece.Length() >= kSubFieldLength;
                continue;
            }
            const unsigned char c = ReadCharIn(input);
            // A separator ends the piece early, so each line of the purpose starts a sub-field of
            // its own. Only its first character is compared; if it is CR LF, the LF reaches the
            // next piece and is dropped there with the other CR and LF.
            if (!separator.IsEmpty() && c == separator.CharAt(1)) {
                complete = true;
            } else if (c != '\r' && c != '\n') {
                piece = CStr255_AC::ConcatChar(piece, static_cast<char>(c));
                complete = piece.Length() >= kSubFieldLength;
            }
        }
        if (trim)
            CPascalStr_AC::Trim(piece);
        // An empty piece, for instance between two separators, uses up no number.
        if (piece.IsEmpty())
            continue;
        AddSubField(number, piece);
        // The purpose continues at 60 after 29, because 30 to 34 are taken by bank code, account,
        // name and key extension.
        number = number == 29 ? 60 : number + 1;
        if (number == last + 1)
            return number;
    }
}

void CHBCIMT940Field86::WriteSEPATag(int32_t index, int32_t& number)
{
    auto* tag = CachedDynamicCast<CHBCIMT940Field86SEPATag>(GetObject(SEPATagCatalogue::ClassOf(index)));
    // An absent tag uses up no number.
    if (tag == nullptr)
        return;
    TempHBCISecByteBlockStream text(256, 256);
    tag->Write(text);
    number = WriteSubFields(text, number, 63, {.keepLeadingTag = true, .trim = true});
}

void CHBCIMT940Field86::WriteSEPATags()
{
    // One counter runs through all tags, and each tag begins a new sub-field. "EREF+" with 35
    // characters has 40 in all and takes numbers 20 and 21, so the next tag starts at 22.
    int32_t number = 20;
    for (int32_t index = 1; index <= SEPATagCatalogue::kCount; ++index) {
        // The SVWZ object is made anew from "vzwe", so a purpose that was changed after reading is
        // what gets written. The other tags are written from the objects the field holds.
        if (index == SEPATagCatalogue::kSVWZ) {
            std::unique_ptr<CGObject> made(
                CreateGObject(GetParserOrFail()->GetObjectFactoryID(), kSVWZ, nullptr));
            auto* tag = CachedDynamicCast<CHBCIMT940Field86SEPATag>(made.get());
            if (tag == nullptr)
                ThrowACMemFullError();
            made.release();
            SetAutoObject(kSVWZ, tag);
            tag->SetObject(kSE86, this);
            const std::string purpose = TextOf(*this, kVzwe);
            tag->SetText(kValu, purpose.data(), static_cast<int32_t>(purpose.size()));
        }
        WriteSEPATag(index, number);
    }
}

void CHBCIMT940Field86::WriteWrapped(CRandomAccessStream_AC& input, CRandomAccessStream_AC& output)
{
    const CStr255_AC separator = LineSeparator();
    const int32_t size = input.GetSize();
    input.SetPosition(0);
    int32_t column = 3; // the business code stands on the first line
    bool breakPending = false;
    std::string buffer;
    for (int32_t position = 0; position < size; ++position) {
        unsigned char c = 0;
        input.Read(&c, 1);
        // The break is only noted here and written before the next character. Several separators
        // in a row therefore give one line break, and one at the end gives none.
        if (!separator.IsEmpty() && c == separator.CharAt(1)) {
            breakPending = true;
            continue;
        }
        // A line holds 65 characters. The first has room for 62, since the code already takes
        // three.
        if (breakPending || column >= kWrapColumn) {
            buffer += "\r\n";
            column = 0;
            breakPending = false;
        }
        // A line of ours must not look like a message end or a field tag.
        if (column == 0 && (c == '-' || c == ':'))
            c = ' ';
        buffer += static_cast<char>(c);
        ++column;
    }
    if (!buffer.empty())
        output.Write(buffer.data(), static_cast<int32_t>(buffer.size()));
}

// --- catalogue lookups ---

int32_t CHBCIMT940Field86::TagIndexFromId()
{
    // The lookups take their input from one field, store the answer in another and also return it.
    // An identifier that is not in the catalogue stores 0.
    const int32_t index = SEPATagCatalogue::IndexOfId(GetValAsString(GOType("SEId")));
    SetLong(GOType("SEIn"), index);
    return index;
}

CStr255_AC CHBCIMT940Field86::TagIdFromIndex()
{
    const CStr255_AC id = SEPATagCatalogue::IdOf(GetLong(GOType("SEIn")));
    SetString(GOType("SEId"), id);
    return id;
}

int32_t CHBCIMT940Field86::TagIndexFromName()
{
    const CStr255_AC name = GetValAsString(GOType("SENa"));
    int32_t found = 0;
    // Stops at the first match, so with equal names the lower index wins; 0 stays when no name
    // fits.
    for (int32_t index = 1; index <= SEPATagCatalogue::kCount && found == 0; ++index)
        if (CStr255_AC::Compare(GetHBCIText(kTagNameGroup, static_cast<int16_t>(index)), name) == 0)
            found = index;
    SetLong(GOType("SEIn"), found);
    return found;
}

CStr255_AC CHBCIMT940Field86::TagNameFromIndex()
{
    const int32_t index = GetLong(GOType("SEIn"));
    // The index comes from a field that callers can set freely, so it is checked before it is used
    // as a text number. Outside the catalogue the name becomes empty.
    const CStr255_AC name = index >= 1 && index <= SEPATagCatalogue::kCount
                                ? GetHBCIText(kTagNameGroup, static_cast<int16_t>(index))
                                : CStr255_AC();
    SetString(GOType("SENa"), name);
    return name;
}

int32_t CHBCIMT940Field86::TagIndexFromClass()
{
    // The filling "_" must go before the search: "BIC_" becomes "BIC", which has index 2.
    CStr255_AC id = GOTypeToString(GetGOType(GOType("SECl")));
    CPascalStr_AC::TrimRightChar(id, '_');
    const int32_t index = SEPATagCatalogue::IndexOfId(id);
    SetLong(GOType("SEIn"), index);
    return index;
}

tGOType CHBCIMT940Field86::TagClassFromIndex()
{
    const tGOType code = SEPATagCatalogue::ClassOf(GetLong(GOType("SEIn")));
    SetGOType(GOType("SECl"), code);
    return code;
}

tGOType CHBCIMT940Field86::TagClassFromListPosition()
{
    const int32_t position = GetLong(GOType("SELI"));
    // The text number is an int16_t. Without the upper bound a position such as 65537 would wrap
    // around to 1 and give the wrong tag.
    const CStr255_AC id = position >= 1 && position <= INT16_MAX
                              ? GetHBCIText(kTagListGroup, static_cast<int16_t>(position))
                              : CStr255_AC();
    const tGOType code = GOTypeFromString(CStr255_AC::ConcatChar(id, '_'));
    SetGOType(GOType("SECl"), code);
    return code;
}

// --- sub-fields ---

CHBCIMT940Field86StructuredTag::CHBCIMT940Field86StructuredTag(CGObjectPublic* parent) : CHBCISWIFTObject(parent) {}

tGOType CHBCIMT940Field86StructuredTag::GetClass() const
{
    return k86S_;
}

bool CHBCIMT940Field86StructuredTag::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(k86S_, callback, user, out) || CHBCISWIFTObject::IterateSuperClassesTill(callback, user, out);
}

CHBCIMT940Field86& CHBCIMT940Field86StructuredTag::GetOwningField() const
{
    // Works only for a sub-field whose parent is a field 86, which is how ParseStructured and
    // AddSubField make them.
    auto* field = CachedDynamicCast<CHBCIMT940Field86>(GetParent());
    if (field == nullptr)
        ThrowACMemFullError();
    return *field;
}

void CHBCIMT940Field86StructuredTag::DoParse(CRandomAccessStream_AC& input)
{
    auto* parser = CachedDynamicCast<CHBCIMT940Parser>(GetParserOrFail());
    if (parser == nullptr)
        ThrowACBadClassError();
    // At most 255 characters before the limiter, or the end of the input.
    CStr255_AC raw = parser->Get86StructuredTagLimiter()->ReadUpTo(input, 255);
    // Gets the text with its line breaks still in it, before they are removed below.
    ParseOCMTAndCHGS(*this, raw);
    CStr255_AC joined;
    if (!parser->IsAtLineBreakMode()) {
        // Every byte is either text or part of a line break (CR LF, CR or
        // LF), so the lines joined are the text without CR and LF.
        char kept[255];
        int32_t count = 0;
        // At most 255 characters were read, so the buffer is large enough whatever is kept. A text
        // of nothing but line breaks sets no value at all.
        for (const char c : raw.View())
            if (c != '\r' && c != '\n')
                kept[count++] = c;
        CPascalStr_AC::AssignBytes(joined, kept, count);
        if (!joined.IsEmpty())
            SetString(kValu, joined);
        return;
    }
    CConstStr255Stream text(raw);
    CCharsReaderFlags& allowed = gCharsReaderNoLineBreakNoAt;
    while (!IsAtEnd(text)) {
        CStr255_AC run;
        allowed.TryRead(text, &run);
        joined = CStr255_AC::Concat(joined, run);
        // Each round has to take some text or a line break. When neither is possible, an
        // unsuitable character stands here, and without the error the loop would not end.
        if (!TryReadLineBreak(text, 0) && run.IsEmpty())
            ThrowACError(ReaderErr::kNoMatch);
    }
    if (!joined.IsEmpty())
        SetString(kValu, joined);
}

void CHBCIMT940Field86StructuredTag::Write(CRandomAccessStream_AC& output)
{
    const CStr255_AC code = GOTypeToString(GetClass());
    // The last two characters of the class are the number: "8620" is written as "?20", followed
    // directly by the value.
    CStr255_AC text("?");
    text = CStr255_AC::ConcatChar(CStr255_AC::ConcatChar(text, static_cast<char>(code.CharAt(3))),
                                  static_cast<char>(code.CharAt(4)));
    output.WritePString(text);
    const char* value = nullptr;
    int32_t length = 0;
    static_cast<const CGObjectFields*>(this)->GetValAsText(kValu, value, length);
    if (length > 0)
        output.Write(value, length);
}

template <tGOType Code>
void CHBCIMT940Field86StructuredTagWithEffect<Code>::DoParse(CRandomAccessStream_AC& input)
{
    // The base class has to run first, because it stores the value that is copied to the field 86
    // here.
    CHBCIMT940Field86StructuredTag::DoParse(input);
    CHBCIMT940Field86& field = this->GetOwningField();
    const CStr255_AC text = static_cast<const CGObjectFields*>(this)->GetValAsString(kValu);
    // In the minimal mode the texts of sub-fields 10 and 34 are not copied to the field.
    const bool minimal = static_cast<const CHBCISWIFTParser*>(this->GetParserOrFail())->GetBool(kMini);
    if constexpr (Code == GOType("8600")) {
        field.SetString(GOType("bute"), Trimmed(text));
    } else if constexpr (Code == GOType("8610")) {
        if (!minimal)
            field.SetString(GOType("prim"), text);
    } else if constexpr (Code == GOType("8630")) {
        const CStr255_AC bankCode = Trimmed(text);
        // An empty sub-field leaves bank code and flag unset, so a bank code found in the purpose
        // lines can still be used.
        if (!bankCode.IsEmpty()) {
            field.SetString(kKred, bankCode);
            field.SetBool(kBic_, LooksLikeBIC(bankCode));
        }
    } else if constexpr (Code == GOType("8631")) {
        const CStr255_AC account = Trimmed(text);
        if (!account.IsEmpty()) {
            field.SetString(kKont, account);
            field.SetBool(kIban, CHBCISWIFTField::IsIBAN(account, false));
        }
    } else if constexpr (Code == GOType("8634")) {
        if (!minimal)
            field.SetString(GOType("tser"), text);
    }
}

template <tGOType Code>
void CHBCIMT940Field86StructuredTagName<Code>::DoParse(CRandomAccessStream_AC& input)
{
    CHBCIMT940Field86StructuredTag::DoParse(input);
    CStr255_AC part = static_cast<const CGObjectFields*>(this)->GetValAsString(kValu);
    // The name is split over 32 and 33. Blanks at the outer ends are removed, but those at the
    // joint are only reduced, because they can separate two words. The parts are appended in the
    // order in which they are read.
    if constexpr (Code == GOType("8632")) {
        CPascalStr_AC::TrimLeft(part);
        CPascalStr_AC::ReduceTrailingBlanks(part);
    } else {
        CPascalStr_AC::TrimRight(part);
        CPascalStr_AC::ReduceLeadingBlanks(part);
    }
    CHBCIMT940Field86& field = this->GetOwningField();
    field.SetString(kName, CStr255_AC::Concat(field.GetValAsString(kName), part));
}

// The bodies of the templates are in this source file, so each sub-field code used elsewhere must
// be instantiated here, or the program does not link.
template class CHBCIMT940Field86StructuredTagWithEffect<GOType("8600")>;
template class CHBCIMT940Field86StructuredTagWithEffect<GOType("8610")>;
template class CHBCIMT940Field86StructuredTagWithEffect<GOType("8630")>;
template class CHBCIMT940Field86StructuredTagWithEffect<GOType("8631")>;
template class CHBCIMT940Field86StructuredTagWithEffect<GOType("8634")>;
template class CHBCIMT940Field86StructuredTagName<GOType("8632")>;
template class CHBCIMT940Field86StructuredTagName<GOType("8633")>;

// --- free-text lines ---

CHBCIMT940Field86UnstructuredLine::CHBCIMT940Field86UnstructuredLine(CGObjectPublic* parent)
    : CHBCISWIFTObject(parent)
{
}

tGOType CHBCIMT940Field86UnstructuredLine::GetClass() const
{
    return k86UN;
}

bool CHBCIMT940Field86UnstructuredLine::IterateSuperClassesTill(GOClassCallback callback, void* user,
                                                               void*& out) const
{
    return ReportClass(k86UN, callback, user, out) || CHBCISWIFTObject::IterateSuperClassesTill(callback, user, out);
}

void CHBCIMT940Field86UnstructuredLine::DoParse(CRandomAccessStream_AC& input)
{
    const int32_t start = input.GetPosition();
    const CStr255_AC text = GetLineBreakReader()->ReadUpTo(input, 255);
    SetString(kValu, text);
    // The line break is required and consumed, so the next line starts right behind it. A line of
    // more than 255 characters finds no break here and fails.
    if (!TryReadLineBreak(input, 0))
        NoMatchAt(input, start);
}

// Free text lines write nothing: the field removes its children before writing and makes the text
// from the purpose field.
void CHBCIMT940Field86UnstructuredLine::Write(CRandomAccessStream_AC&) {}

// --- SEPA tags ---

CHBCIMT940Field86SEPATag::CHBCIMT940Field86SEPATag(CGObjectPublic* parent) : CHBCISWIFTObject(parent) {}

tGOType CHBCIMT940Field86SEPATag::GetClass() const
{
    return kSEPA;
}

bool CHBCIMT940Field86SEPATag::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(kSEPA, callback, user, out) || CHBCISWIFTObject::IterateSuperClassesTill(callback, user, out);
}

int32_t CHBCIMT940Field86SEPATag::MaxLength() const
{
    // 0 means that the length is not limited, which is how DoParse reads it.
    return 0;
}

CStr255_AC CHBCIMT940Field86SEPATag::GetTagId() const
{
    const CStr255_AC code = GOTypeToString(GetClass());
    CStr255_AC id;
    // Removes the filling, so the class "BIC_" gives "BIC" and Write can put the "+" directly
    // behind it.
    for (const char c : code.View())
        if (c != '_')
            id = CStr255_AC::ConcatChar(id, c);
    return id;
}

CStr255_AC CHBCIMT940Field86SEPATag::GetTagName() const
{
    const int32_t index = GetTagNameIndex();
    return index == 0 ? CStr255_AC() : GetHBCIText(kTagNameGroup, static_cast<int16_t>(index));
}

int32_t CHBCIMT940Field86SEPATag::GetTagNameIndex() const
{
    return 0;
}

void CHBCIMT940Field86SEPATag::ClearNotProvided()
{
    // "NOTPROVIDED" is the usual SEPA filler for a missing value. It is emptied so that it does
    // not become an account or a bank code.
    if (GetValAsStdString(kValu) == "NOTPROVIDED")
        SetString(kValu, CStr255_AC());
}

CHBCIMT940Field86& CHBCIMT940Field86SEPATag::GetOwningField() const
{
    // A tag has no parent, so it finds its field through the link "SE86", which must be set before
    // Parse is called.
    auto* field = CachedDynamicCast<CHBCIMT940Field86>(GetObject(kSE86));
    if (field == nullptr)
        ThrowACMemFullError();
    return *field;
}

void CHBCIMT940Field86SEPATag::RejectText()
{
    // The value is emptied before the exception, so the tag does not keep a text it has refused.
    SetString(kValu, CStr255_AC());
    ThrowACError(ReaderErr::kNoMatch);
}

void CHBCIMT940Field86SEPATag::DoParse(CRandomAccessStream_AC& input)
{
    const int32_t length = input.GetSize() - input.GetPosition();
    // A tag without text is no error; it just gets no value.
    if (length <= 0)
        return;
    const int32_t limit = MaxLength();
    // The length reader takes one-byte lengths, so longer texts are read directly and stored
    // untrimmed. Here the limit applies to the length as read.
    if (length > 255) {
        if (limit != 0 && limit < length)
            ThrowACError(ReaderErr::kNoMatch);
        std::string text(static_cast<std::size_t>(length), '\0');
        input.Read(text.data(), length);
        SetText(kValu, text.data(), length);
        return;
    }
    CCharsReaderLength exactly(static_cast<uint8_t>(length), static_cast<uint8_t>(length));
    const CStr255_AC text = Trimmed(exactly.Read(input));
    // The limit applies after trimming: 35 characters and two blanks are accepted with a limit of
    // 35.
    if (limit != 0 && limit < text.Length())
        ThrowACError(ReaderErr::kNoMatch);
    SetString(kValu, text);
}

void CHBCIMT940Field86SEPATag::Write(CRandomAccessStream_AC& output)
{
    output.WritePString(CStr255_AC::ConcatChar(GetTagId(), '+'));
    const char* value = nullptr;
    int32_t length = 0;
    static_cast<const CGObjectFields*>(this)->GetValAsText(kValu, value, length);
    if (length > 0)
        output.Write(value, length);
}

template <int32_t Index, tGOType Code, int32_t Limit>
void CHBCIMT940Field86SEPATagOf<Index, Code, Limit>::DoParse(CRandomAccessStream_AC& input)
{
    CHBCIMT940Field86SEPATag::DoParse(input);
    const auto& self = static_cast<const CGObjectFields&>(*this);
    if constexpr (Code == GOType("IBAN") || Code == GOType("BIC_")) {
        constexpr tGOType target = Code == GOType("IBAN") ? kKont : kKred;
        constexpr tGOType flag = Code == GOType("IBAN") ? kIban : kBic_;
        this->ClearNotProvided();
        CHBCIMT940Field86& field = this->GetOwningField();
        const CStr255_AC text = self.GetValAsString(kValu);
        const CStr255_AC present = field.GetValAsString(target);
        // A sub-field has already given a different account or bank code. The two statements
        // contradict each other, so the exception ends the attempt and ParseSEPATags restores the
        // former values.
        if (!present.IsEmpty() && CStr255_AC::Compare(present, text) != 0)
            ThrowACError(ReaderErr::kNoMatch);
        field.SetString(target, text);
        field.SetBool(flag, true);
    } else if constexpr (Code == GOType("EREF")) {
        const CStr255_AC text = self.GetValAsString(kValu);
        // A reference of invalid form rejects not just this tag but the whole reading as SEPA
        // tags, and the same goes for the mandate and the creditor identifier below.
        if (!IsValidSepaReference(text))
            this->RejectText();
        if (text.IsEmpty())
            return;
        const CStr255_AC cheque = ChequeNumberFromReference(CStr255_AC(text.View().substr(0, 35)));
        if (!cheque.IsEmpty())
            this->GetOwningField().SetString(kChnu, cheque);
    } else if constexpr (Code == GOType("MREF")) {
        if (!IsValidSepaIdentification(self.GetValAsString(kValu)))
            this->RejectText();
    } else if constexpr (Code == GOType("CRED")) {
        if (!IsValidSepaCreditorId(self.GetValAsString(kValu)))
            this->RejectText();
    } else if constexpr (Code == GOType("PURP")) {
        const CStr255_AC text = self.GetValAsString(kValu);
        CHBCIMT940Field86& field = this->GetOwningField();
        CStr255_AC code = text;
        // The blank is counted from 1 and the view from 0, so the remark starts right behind it:
        // in "SALA Gehalt" the blank is at 5, the code becomes "SALA" and the remark "Gehalt".
        if (const int32_t blank = CPascalStr_AC::PosChar(text, ' '); blank > 0) {
            field.SetString(GOType("pute"), CStr255_AC(text.View().substr(static_cast<std::size_t>(blank))));
            code.SetLength(static_cast<std::size_t>(blank - 1));
        }
        // SEPA purpose codes have at most four characters, so a longer first word is not a code.
        if (code.Length() > 4)
            ThrowACError(ReaderErr::kNoMatch);
        field.SetString(GOType("puco"), code);
    } else if constexpr (Code == GOType("SVWZ")) {
        // Read as std::string, because the purpose can be longer than 255 characters.
        const std::string text = self.GetValAsStdString(kValu);
        if (!text.empty())
            this->GetOwningField().SetText(kVzwe, text.data(), static_cast<int32_t>(text.size()));
    }
}

// The index has to match the place of the identifier in kTagIds, and the code is the identifier
// filled up with "_". The last number is the longest text allowed, such as 34 for an IBAN and 11
// for a BIC; 0 sets no limit.
template class CHBCIMT940Field86SEPATagOf<1, GOType("IBAN"), 34>;
template class CHBCIMT940Field86SEPATagOf<2, GOType("BIC_"), 11>;
template class CHBCIMT940Field86SEPATagOf<3, GOType("EREF"), 35>;
template class CHBCIMT940Field86SEPATagOf<4, GOType("KREF"), 35>;
template class CHBCIMT940Field86SEPATagOf<5, GOType("MREF"), 35>;
template class CHBCIMT940Field86SEPATagOf<6, GOType("CRED"), 35>;
template class CHBCIMT940Field86SEPATagOf<7, GOType("DEBT"), 35>;
template class CHBCIMT940Field86SEPATagOf<8, GOType("COAM"), 0>;
template class CHBCIMT940Field86SEPATagOf<9, GOType("OAMT"), 0>;
template class CHBCIMT940Field86SEPATagOf<10, GOType("PURP"), 0>;
template class CHBCIMT940Field86SEPATagOf<11, GOType("SVWZ"), 0>;
template class CHBCIMT940Field86SEPATagOf<12, GOType("ABWA"), 70>;
template class CHBCIMT940Field86SEPATagOf<13, GOType("ABWE"), 70>;
template class CHBCIMT940Field86SEPATagOf<14, GOType("BREF"), 35>;
template class CHBCIMT940Field86SEPATagOf<15, GOType("RREF"), 35>;

// --- labelled IBAN and BIC ---

namespace {

// "IBAN" or "BIC" and one of the separators ":", ": " and " ".
bool ReadLabel(CGObjectCharsReader& reader, CRandomAccessStream_AC& input, const char* label)
{
    static const std::array<CStr255_AC, 3> kSeparators = {CStr255_AC(":"), CStr255_AC(": "), CStr255_AC(" ")};
    // If the label matches but no separator follows, the input stays behind the label. A caller
    // that wants to read the same text in another way has to set the position back.
    if (!reader.TryReadString(input, CStr255_AC(label)))
        return false;
    CCharsReaderStringList separator(kSeparators.data(), static_cast<int16_t>(kSeparators.size()));
    return separator.TryRead(input);
}

} // namespace

bool ReadBICField(CRandomAccessStream_AC& input, CStr255_AC& bic)
{
    CGObjectCharsReader reader;
    if (!ReadLabel(reader, input, "BIC"))
        return false;
    CCharsReaderLengthAnd value(8, 11, &gCharsReaderUpperCaseDigits);
    // The value must reach the end of the input. A line that mentions a BIC and goes on is not
    // taken, so its other words are not lost.
    return value.TryRead(input, &bic) && reader.IsAtEnd(input);
}

bool ReadIBANField(CRandomAccessStream_AC& input, CStr255_AC& iban, bool blanksAllowed)
{
    CGObjectCharsReader reader;
    if (!ReadLabel(reader, input, "IBAN"))
        return false;
    if (!blanksAllowed) {
        CCharsReaderLengthAnd value(13, 34, &gCharsReaderUpperCaseDigits);
        return value.TryRead(input, &iban) && reader.IsAtEnd(input);
    }
    // An IBAN has at most 34 characters. Printed in groups of four that is eight full groups and
    // two characters, with eight blanks between them, hence 42.
    CCharsReaderLengthAnd value(13, 42, &gCharsReaderUpperCaseDigitsBlank);
    CStr255_AC work;
    if (!value.TryRead(input, &work))
        return false;
    iban = CStr255_AC();
    std::string_view rest = work.View();
    while (!rest.empty()) {
        const std::size_t blank = rest.find(' ');
        const std::string_view group = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
        iban = CStr255_AC::Concat(iban, CStr255_AC(group));
        // Groups are added until they form a valid IBAN, and then nothing may follow. A German
        // IBAN has 22 characters and is complete after its sixth group. The checksum decides
        // because the length differs between countries. After a false answer `iban` can hold the
        // groups joined so far.
        if (iban.Length() >= 13 && _CheckIBANSyntax(iban, false) && CheckIBANChecksum(iban))
            return rest.empty() && reader.IsAtEnd(input);
    }
    return false;
}

bool ParseLabelledIBAN(CStr255_AC& text, CStr255_AC& iban, bool blanksAllowed)
{
    // Trims the caller's own text, also when the answer is false. The test of the first letter
    // then spares most lines the stream and the readers.
    CPascalStr_AC::Trim(text);
    if (text.CharAt(1) != 'I')
        return false;
    CConstStr255Stream stream(text);
    return ReadIBANField(stream, iban, blanksAllowed);
}

bool IsBICLike(std::string_view text)
{
    // A BIC has 8 or 11 characters. This looks only at the length and at the first character,
    // which may also be a small letter; the size test comes first, so front() is not called on an
    // empty text.
    if (text.size() != 8 && text.size() != 11)
        return false;
    const auto first = static_cast<unsigned char>(text.front());
    return (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
}

bool ParseLabelledBIC(CStr255_AC& text, CStr255_AC& bic)
{
    // Changes the caller's text in the same way as ParseLabelledIBAN.
    CPascalStr_AC::Trim(text);
    if (text.CharAt(1) != 'B')
        return false;
    CConstStr255Stream stream(text);
    return ReadBICField(stream, bic);
}

// --- computed fields ---

namespace {

constexpr tGOType kField86Class = GOType("86__");

// These objects are constructed at program start and tie a field name of the class "86__" to a
// method. Reading "line" or "lins" therefore calls the method and does not look up a stored value.
CGObjectFieldsConstFunctionIntegral<CHBCIMT940Field86, bool, CGObjectIntegral, GOType("bool")>
    gJoinWithLineBreaks(kField86Class, GOType("line"), &CHBCIMT940Field86::JoinWithLineBreaks);
CGObjectFieldsConstFunctionIntegral<CHBCIMT940Field86, bool, CGObjectIntegral, GOType("bool")>
    gBreakPurposeText(kField86Class, GOType("lins"), &CHBCIMT940Field86::BreakPurposeText);
// Reading this field is not a plain query: it runs the whole tag parsing and can change the
// account, the purpose and the tag objects.
CGObjectFieldsFunctionIntegral<CHBCIMT940Field86, bool, CGObjectIntegral, GOType("bool")>
    gParseSEPATags(kField86Class, GOType("86ps"), &CHBCIMT940Field86::ParseSEPATags);
// The names give source and target, so "IdIn" goes from the identifier to the index. The source
// field has to be set before the computed one is read.
CGObjectFieldsFunctionIntegral<CHBCIMT940Field86, int32_t, CGObjectIntegral, GOType("long")>
    gTagIndexFromId(kField86Class, GOType("IdIn"), &CHBCIMT940Field86::TagIndexFromId);
CGObjectFieldsFunctionString<CHBCIMT940Field86> gTagIdFromIndex(kField86Class, GOType("InId"),
                                                               &CHBCIMT940Field86::TagIdFromIndex);
CGObjectFieldsFunctionIntegral<CHBCIMT940Field86, int32_t, CGObjectIntegral, GOType("long")>
    gTagIndexFromName(kField86Class, GOType("NaIn"), &CHBCIMT940Field86::TagIndexFromName);
CGObjectFieldsFunctionString<CHBCIMT940Field86> gTagNameFromIndex(kField86Class, GOType("InNa"),
                                                                 &CHBCIMT940Field86::TagNameFromIndex);
CGObjectFieldsFunctionIntegral<CHBCIMT940Field86, int32_t, CGObjectIntegral, GOType("long")>
    gTagIndexFromClass(kField86Class, GOType("ClIn"), &CHBCIMT940Field86::TagIndexFromClass);
CGObjectFieldsFunctionIntegral<CHBCIMT940Field86, tGOType, CGObjectGOTypeBase, GOType("goty")>
    gTagClassFromIndex(kField86Class, GOType("InCl"), &CHBCIMT940Field86::TagClassFromIndex);
CGObjectFieldsFunctionIntegral<CHBCIMT940Field86, tGOType, CGObjectGOTypeBase, GOType("goty")>
    gTagClassFromListPosition(kField86Class, GOType("LICl"), &CHBCIMT940Field86::TagClassFromListPosition);
// Belongs to the tag class "SEPA" and is computed there, whereas "SENa" of the field 86 is an
// ordinary field that the lookups read and set.
CGObjectFieldsConstFunctionString<CHBCIMT940Field86SEPATag> gTagName(GOType("SEPA"), GOType("SENa"),
                                                                    &CHBCIMT940Field86SEPATag::GetTagName);

} // namespace
