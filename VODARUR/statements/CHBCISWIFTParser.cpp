/*
 * Splits a SWIFT message stream into field objects and keeps going past text it cannot read. The
 * parser's loop skips line breaks and a closing dash, turns each tag into a class code, has the
 * factory make the child for it, and lets that child read its own value up to the next tag. Fields
 * reach the parser through their chain of parents, and through it the readers for the current
 * line-break mode and the job where problems are filed. Two pointers installed from outside and
 * shared by all parsers supply a bank's data centre and the place to cache it; without the query
 * and a cached entry the data centre is 0.
 */
#include "CHBCISWIFTParser.h"

#include "CachedDynamicCast.h"
#include "CHBCIInternKommunikationsElementList.h"
#include "CHBCIJob.h"
#include "CHBCISegment.h"
#include "HBCIIBANSyntax.h"
#include "HBCISecByteBlock.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIText.h"

using vodarur::DMYLong;

namespace {

// Null means not installed. Both pointers are checked before each use, so a parser also runs
// without either.
CHBCISchluesselAliasAccess* gAliasAccess = nullptr;
HBCIBankDataCentreQuery gDataCentreQuery = nullptr;

constexpr tGOType kSfob = GOType("sfob");
constexpr tGOType kSfop = GOType("sfop");
constexpr tGOType kSftp = GOType("sftp");
constexpr tGOType kSftf = GOType("sftf");
constexpr tGOType kSfft = GOType("sfft");
// A field name, unlike the class codes above: the raw text of a field is stored under it.
constexpr tGOType kValuSWIFTParser = GOType("valu");

// Problem texts: group and index of the kernel's text for a statement problem.
constexpr int16_t kProblemTextGroup = 9002;
constexpr int16_t kProblemTextIndex = 33;

// Each of these objects ties a class code and a field name to a getter, so the value comes from
// the call and not from a stored member.
CGObjectFieldsConstFunctionIntegral<CHBCISWIFTObject, tGOHandle, CGObjectPointer, GOType("poin")>
    gParserHandle(kSfob, GOType("pars"), &CHBCISWIFTObject::GetParserHandle);
CGObjectFieldsConstFunctionIntegral<CHBCISWIFTParser, int32_t, CGObjectIntegral, GOType("long")>
    gVersion(kSftp, GOType("vers"), &CHBCISWIFTParser::GetHBCIVersion);
CGObjectFieldsConstFunctionIntegral<CHBCISWIFTParser, int32_t, CGObjectIntegral, GOType("long")>
    gCountry(kSftp, GOType("cntr"), &CHBCISWIFTParser::GetCountryCode);
CGObjectFieldsConstFunctionString<CHBCISWIFTParser> gBankCode(kSftp, GOType("kred"), &CHBCISWIFTParser::GetBankCode);
CGObjectFieldsConstFunctionString<CHBCISWIFTParser> gAccount(kSftp, GOType("kont"), &CHBCISWIFTParser::GetAccountNumber);
// The non-const variant is needed here because GetDataCentre may write its answer into the object
// and into the alias cache.
CGObjectFieldsFunctionIntegral<CHBCISWIFTParser, int16_t, CGObjectIntegral, GOType("shor")>
    gDataCentre(kSftp, GOType("reze"), &CHBCISWIFTParser::GetDataCentre);
CGObjectFieldsConstFunctionIntegral<CHBCISWIFTParser, tGOType, CGObjectGOTypeBase, GOType("goty")>
    gFactory(kSftp, GOType("obfa"), &CHBCISWIFTParser::GetObjectFactoryID);

template <class T>
CGObject* NewUnderSWIFTParser(CGObjectTree* parent)
{
    return new T(CachedDynamicCast<CGObjectPublic>(parent));
}

} // namespace

CStr255_AC GetStreamPreview(CRandomAccessStream_AC& input)
{
    // The lower bound 0 lets a stream with fewer than 30 characters left still give a preview.
    CCharsReaderLength upTo30(0, 30);
    CStr255_AC text = upTo30.Peek(input);
    // Characters count from 1 to Length(). The three substitutes keep the preview on one line and
    // the kinds of control character apart: "A", CR, LF, "B" becomes "A", 0xC2, 0xA0, "B".
    for (std::size_t i = 1; i <= text.Length(); ++i) {
        unsigned char& c = text[i];
        if (c == 10)
            c = 0xA0;
        else if (c == 13)
            c = 0xC2;
        else if (c < 32)
            c = 0xA5;
    }
    return text;
}

// --- readers ---

void CCharsReaderFieldID::DoParse(CRandomAccessStream_AC& input)
{
    if (const int32_t code = DoParseCode(input))
        ThrowACError(code);
}

// Asked at every line of a statement, so a line without a tag answers a
// code; the input is set back by the caller (ReadCode).
int32_t CCharsReaderFieldID::DoParseCode(CRandomAccessStream_AC& input)
{
    Reset();
    if (const int32_t code = ReadCharCode(input, ':'))
        return code;
    CStr255_AC tag;
    CCharsReaderLengthAnd twoDigits(2, 2, &gCharsReaderDigits);
    if (const int32_t code = twoDigits.ReadCode(input, tag))
        return code;
    unsigned char letter = 0;
    // The letter is optional and must be a capital. A lower-case one is not taken here and then
    // fails the check for the closing colon.
    if (TryReadCharIn(input, &gCharsReaderUpperCase, &letter))
        tag = CStr255_AC::ConcatChar(tag, static_cast<char>(letter));
    if (const int32_t code = ReadCharCode(input, ':'))
        return code;
    // Set only once the closing colon has matched, so a failed read stores no partial tag. ":61:"
    // gives "61", ":60F:" gives "60F".
    SetResult(tag);
    return 0;
}

int32_t CCharsReaderAtLineBreak::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    static const CStr255_AC kAt("@@");
    // "@@" is tried first and the ordinary break second, so data in "@@" mode may mix both kinds.
    if (TryReadString(input, kAt)) {
        text = kAt;
        return 0;
    }
    return CCharsReaderLineBreak::ReadCode(input, text);
}

// Owner and stream are kept as plain pointers and must outlive the reader. ReadWeak meets this by
// building the reader on its stack for a single read.
CCharsReaderWeak::CCharsReaderWeak(const CStr255_AC& string, CHBCISWIFTObject* owner, CRandomAccessStream_AC* input)
    : CCharsReaderString(string), fExpected(string), fOwner(owner), fInput(input)
{
}

int32_t CCharsReaderWeak::ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text)
{
    const int32_t start = input.GetPosition();
    // Too little input is still a failure: with three characters expected, two remaining ones
    // fail, while three wrong ones are accepted and reported.
    if (input.GetSize() - start < fExpected.Length())
        return ReaderErr::kEndOfData;
    CCharsReaderLength exactly(fExpected.Length(), fExpected.Length());
    if (const int32_t code = exactly.ReadCode(input, text))
        return code;
    // By now the characters have been read, so the preview in the report begins behind the text
    // that did not match.
    if (text != fExpected && fOwner != nullptr)
        fOwner->ReportParseProblem(fInput != nullptr ? *fInput : input);
    return 0;
}

// --- interfaces to the layers above ---

CHBCISchluesselAliasAccess::~CHBCISchluesselAliasAccess() = default;

// Handing back the previous pointer lets a caller restore it later; the setter below works the
// same way.
CHBCISchluesselAliasAccess* SetSWIFTSchluesselAliasAccess(CHBCISchluesselAliasAccess* access)
{
    CHBCISchluesselAliasAccess* previous = gAliasAccess;
    gAliasAccess = access;
    return previous;
}

HBCIBankDataCentreQuery SetSWIFTBankDataCentreQuery(HBCIBankDataCentreQuery query)
{
    HBCIBankDataCentreQuery previous = gDataCentreQuery;
    gDataCentreQuery = query;
    return previous;
}

// --- CHBCISWIFTObject ---

CHBCISWIFTObject::CHBCISWIFTObject(CGObjectPublic* parent) : CGObjectPublic(parent) {}

tGOType CHBCISWIFTObject::GetClass() const
{
    return kSfob;
}

// Walks from the most derived class towards the base. The || ends the walk at the first call that
// answers true, so overriding classes must keep this order and end with their direct base.
bool CHBCISWIFTObject::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(kSfob, callback, user, out) || CGObjectPublic::IterateSuperClassesTill(callback, user, out);
}

CGObjectCharsReader* CHBCISWIFTObject::GetLineBreakReader()
{
    return GetParserOrFail()->GetLineBreakReader();
}

bool CHBCISWIFTObject::UsesCallback() const
{
    const CHBCISWIFTParser* parser = GetParser();
    return parser != nullptr && parser->UsesCallback();
}

CGObjectPublic* CHBCISWIFTObject::GetParserObject() const
{
    return GetParser();
}

// Climbs the tree by recursion: each SWIFT parent asks its own parent until a class that overrides
// this method answers, such as the parser, which returns itself. The first parent that is not a
// SWIFT object breaks the chain and gives null, even if a parser stands above it.
CHBCISWIFTParser* CHBCISWIFTObject::GetParser() const
{
    const CGObjectTree* parent = GetParent();
    const CHBCISWIFTObject* swiftParent = parent != nullptr ? parent->AsSWIFTObject() : nullptr;
    return swiftParent != nullptr ? swiftParent->GetParser() : nullptr;
}

// For callers that cannot work without a parser, such as the reader getters. The memory error
// serves as a general failure code here; no allocation has failed.
CHBCISWIFTParser* CHBCISWIFTObject::GetParserOrFail() const
{
    CHBCISWIFTParser* parser = GetParser();
    if (parser == nullptr)
        ThrowACMemFullError();
    return parser;
}

tGOHandle CHBCISWIFTObject::GetParserHandle() const
{
    const CHBCISWIFTParser* parser = GetParser();
    return parser != nullptr ? parser->GetHandle() : 0;
}

bool CHBCISWIFTObject::ExpectString(CRandomAccessStream_AC& input, const CStr255_AC& string)
{
    if (TryReadString(input, string))
        return true;
    ReportParseProblem(input);
    return false;
}

// Differs from ExpectString in that a text that does not match is consumed and returned, so the
// caller continues behind it.
CStr255_AC CHBCISWIFTObject::ReadWeak(CRandomAccessStream_AC& input, const CStr255_AC& string)
{
    CCharsReaderWeak weak(string, this, &input);
    return weak.Read(input);
}

CGObjectCharsReader* CHBCISWIFTObject::GetLineBreakOrEnd()
{
    return GetParserOrFail()->GetLineBreakOrEnd();
}

CGObjectCharsReader* CHBCISWIFTObject::GetLimiter()
{
    return GetParserOrFail()->GetLimiter();
}

CGObjectCharsReader* CHBCISWIFTObject::GetLimiterNoLF()
{
    return GetParserOrFail()->GetLimiterNoLF();
}

void CHBCISWIFTObject::ReportProblem(CRandomAccessStream_AC&, const CStr255_AC& text)
{
    const CHBCISWIFTParser* parser = GetParser();
    if (parser == nullptr || parser->GetJob() == nullptr)
        return;
    parser->GetJob()->ReportError(SWIFTErr::kProblemReport, text, GetHBCIText(kProblemTextGroup, kProblemTextIndex));
}

namespace {

CStr255_AC ParseProblemText(const CStr255_AC& objectName, CRandomAccessStream_AC& input)
{
    CStr255_AC text = CStr255_AC::Concat(CStr255_AC("Parser-Objekt: "), objectName);
    text = CStr255_AC::ConcatCString(text, "; Stream-Inhalt: ");
    return CStr255_AC::Concat(text, GetStreamPreview(input));
}

} // namespace

// The preview starts at the current stream position. A caller that wants the unreadable text in
// the report must set the stream back first, as CHBCISWIFTField::DoParse does.
void CHBCISWIFTObject::ReportParseProblem(CRandomAccessStream_AC& input)
{
    ReportProblem(input, ParseProblemText(GetPath(), input));
}

// --- CHBCISWIFTObjectParserRef ---

CHBCISWIFTObjectParserRef::CHBCISWIFTObjectParserRef(CGObject* parser)
    : fParser(CachedDynamicCast<CHBCISWIFTParser>(parser) != nullptr ? static_cast<CHBCISWIFTParser*>(parser)->GetHandle() : 0)
{
}

tGOType CHBCISWIFTObjectParserRef::GetClass() const
{
    return kSfop;
}

bool CHBCISWIFTObjectParserRef::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(kSfop, callback, user, out) || CHBCISWIFTObject::IterateSuperClassesTill(callback, user, out);
}

CGObjectPublic* CHBCISWIFTObjectParserRef::GetParserObject() const
{
    return GetParser();
}

// Resolves the handle at each call instead of keeping a pointer that could outlive the parser. The
// parent is not consulted, so this also works for objects outside the parser's tree.
CHBCISWIFTParser* CHBCISWIFTObjectParserRef::GetParser() const
{
    return CachedDynamicCast<CHBCISWIFTParser>(FindObject(fParser));
}

// --- CHBCISWIFTParser ---

CHBCISWIFTParser::CHBCISWIFTParser(CGObjectPublic* parent) : CHBCISWIFTObject(parent)
{
    SetString(GOType("libr"), CStr255_AC("\n"));
    // With "mprz" false GetDataCentre answers 0 at once, without looking at the cache or asking
    // the query.
    SetBool(GOType("mprz"), true);
}

tGOType CHBCISWIFTParser::GetClass() const
{
    return kSftp;
}

bool CHBCISWIFTParser::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(kSftp, callback, user, out) || CHBCISWIFTObject::IterateSuperClassesTill(callback, user, out);
}

// A tag counts only directly behind a line break, so the position where reading failed is never
// accepted itself; this keeps DoParse from failing on the same tag forever. From "xx", CR LF,
// ":61:" it steps over both letters, reads the break and stops at the colon, which is only peeked
// at and left for ReadField.
bool CHBCISWIFTParser::ResumeAtNextFieldLine(CRandomAccessStream_AC& input)
{
    CGObjectCharsReader* lineBreak = GetLineBreakReader();
    CGObjectCharsReader* tagOrEnd = GetLimiterNoLF();
    while (!IsAtEnd(input)) {
        if (lineBreak->TryRead(input)) {
            if (tagOrEnd->TryPeek(input))
                return true;
            // The break is already consumed, so no extra step is taken: the next character may
            // itself begin another break.
            continue;
        }
        input.SetPosition(input.GetPosition() + 1);
    }
    return false;
}

void CHBCISWIFTParser::ReadField(CRandomAccessStream_AC& input)
{
    CCharsReaderFieldID tagReader;
    const CStr255_AC tag = tagReader.Read(input);
    // Pads the tag to a four-character class code: "61" becomes "61__". "60F" becomes "60F__", of
    // which the code takes "60F_", the form in which the field classes are registered.
    const tGOType classCode = GOTypeFromString(CStr255_AC::ConcatCString(tag, "__"));
    std::unique_ptr<CGObject> made(CreateGObject(GetObjectFactoryID(), classCode, this));
    auto* field = CachedDynamicCast<CHBCISWIFTField>(made.get());
    if (field == nullptr)
        ThrowACMemFullError();
    // The field was made with this parser as its parent and belongs to the tree, so the unique_ptr
    // must let go. A successful parse needs no further step to attach it.
    made.release();
    try {
        field->Parse(input);
    } catch (const CException_AC&) {
        // The field could not even keep its raw text: it is named (with its
        // tag, which a generic field's class does not show) and dropped.
        const CStr255_AC name = CStr255_AC::ConcatCString(
            CStr255_AC::Concat(CStr255_AC::ConcatCString(field->GetPath(), " :"), tag), ":");
        // Must come before the delete, because the way to the job runs through the field. The
        // exception is then passed on so that DoParse can resume at a later tag.
        field->ReportProblem(input, ParseProblemText(name, input));
        delete field;
        throw;
    }
}

void CHBCISWIFTParser::DoParse(CRandomAccessStream_AC& input)
{
    // The mode is decided once, by the first two characters, and selects the set of readers that
    // all fields get from this parser. It must be set before the first line break is read.
    fAtMode = TryReadString(input, CStr255_AC("@@"));
    bool fieldRead = false;
    bool problem = false;
    for (;;) {
        try {
            while (TryReadLineBreak(input, 0)) {
            }
            // The dash is optional. After it the loop simply goes on, so the fields of several
            // messages in one stream become children of the same parser.
            TryReadChar(input, '-');
            while (TryReadLineBreak(input, 0)) {
            }
            if (IsAtEnd(input))
                break;
            ReadField(input);
            fieldRead = true;
        } catch (const CException_AC& failure) {
            // Reported, then the rest is read from the next line with a tag:
            // ending here would drop the remaining bookings silently.
            ReportParseProblem(input);
            // Tested after the report, so an abort is filed as well. Other failures are skipped
            // over.
            if (failure.GetError() == SWIFTErr::kAbortParse)
                throw;
            problem = true;
            if (!ResumeAtNextFieldLine(input))
                break;
        }
    }
    // One field is enough for success, even one that kept only its raw text; unreadable lines then
    // show up only in the reports. Input of nothing but line breaks has neither a problem nor a
    // field and succeeds without children.
    if (problem && !fieldRead)
        ThrowACError(ReaderErr::kNoMatch);
}

// The parser must override this and the other reader getters: the inherited versions ask
// GetParser(), which is this object, and would call themselves without end.
CGObjectCharsReader* CHBCISWIFTParser::GetLineBreakReader()
{
    return fAtMode ? static_cast<CGObjectCharsReader*>(&fAtLineBreak) : &fLineBreak;
}

// Also ends a recursion, since the inherited version would ask this same object again.
bool CHBCISWIFTParser::UsesCallback() const
{
    return false;
}

CGObjectPublic* CHBCISWIFTParser::GetParserObject() const
{
    return const_cast<CHBCISWIFTParser*>(this);
}

// The end of the climb from the fields. The parser's own parent is not looked at, so a parser
// placed under another one serves its own fields.
CHBCISWIFTParser* CHBCISWIFTParser::GetParser() const
{
    return const_cast<CHBCISWIFTParser*>(this);
}

CGObjectCharsReader* CHBCISWIFTParser::GetLineBreakOrEnd()
{
    return fAtMode ? static_cast<CGObjectCharsReader*>(&fAtLineBreakOrEnd) : &fLineBreakOrEnd;
}

CGObjectCharsReader* CHBCISWIFTParser::GetLimiter()
{
    return fAtMode ? static_cast<CGObjectCharsReader*>(&fAtLimiter) : &fLimiter;
}

CGObjectCharsReader* CHBCISWIFTParser::GetLimiterNoLF()
{
    return fAtMode ? static_cast<CGObjectCharsReader*>(&fAtLimiterNoLF) : &fLimiterNoLF;
}

int32_t CHBCISWIFTParser::GetHBCIVersion() const
{
    return fJob != nullptr ? fJob->GetHBCIVersion() : 220;
}

int32_t CHBCISWIFTParser::GetCountryCode() const
{
    if (fJob == nullptr)
        return 280;
    const CHBCIUser* user = fJob->GetUser();
    return user != nullptr ? user->GetCountryCode() : 0;
}

CStr255_AC CHBCISWIFTParser::GetBankCode() const
{
    if (fJob == nullptr)
        return CStr255_AC();
    const CHBCIUser* user = fJob->GetUser();
    // "0" is not empty, so GetDataCentre goes on for a job without a user, while the empty string
    // of a parser without a job stops it.
    return user != nullptr ? CStr255_AC(user->GetBankCode().View()) : CStr255_AC("0");
}

CStr255_AC CHBCISWIFTParser::GetAccountNumber() const
{
    if (fJob == nullptr)
        return CStr255_AC();
    // The cast also filters: an order segment without an own account gives null, and thus an empty
    // account number, just like a segment that was not found.
    const auto* order =
        dynamic_cast<const CHBCIAuftragsSegmentEigenkonto*>(fJob->FindAuftragsSegment(fOrderReference, true, 1));
    return order != nullptr ? order->GetEigenkontoData().kontonummer : CStr255_AC();
}

// Looks in the alias cache first and asks the query only if nothing usable is there. A successful
// answer of 0 is cached too, so that bank is not asked again; a failed question gives 0 for this
// call only.
int16_t CHBCISWIFTParser::GetDataCentre()
{
    const CHBCISWIFTParser& self = *this;
    if (!self.GetBool(GOType("mprz")) || GetBankCode().IsEmpty())
        return 0;
    int16_t dataCentre = 0;
    if (!GetStoredDataCentre(dataCentre)) {
        int32_t asked = 0;
        // A failed question is not cached: it would stand for every later run.
        if (gDataCentreQuery != nullptr && gDataCentreQuery(GetCountryCode(), GetBankCode(), asked) == 0) {
            dataCentre = static_cast<int16_t>(asked);
            StoreDataCentre(dataCentre);
        }
    }
    // Records the latest answer, also the 0 of a failed question. The value is not read back here:
    // the next call starts at the cache again. The early return above leaves the field untouched.
    SetShort(GOType("reze"), dataCentre);
    return dataCentre;
}

namespace {

struct BankAccess {
    int32_t countryCode = 0;
    CStr255_AC bankCode{"0"};
    CStr255_AC userID;
};

// Reading and storing both build their key here, so they address the same cache entry. A job
// without a user keeps the defaults, country 0 and bank code "0".
BankAccess AccessOf(const CHBCIJob& job)
{
    BankAccess access;
    if (const CHBCIUser* user = job.GetUser()) {
        access.countryCode = user->GetCountryCode();
        access.bankCode = CStr255_AC(user->GetBankCode().View());
        access.userID = user->GetUserID();
    }
    return access;
}

} // namespace

// The counterpart of StoreDataCentre: the block holds one written segment, which is read back and
// checked for its type. The output value is set only on success, so a false answer leaves the
// caller's value as it was.
bool CHBCISWIFTParser::GetStoredDataCentre(int16_t& dataCentre) const
{
    if (fJob == nullptr || gAliasAccess == nullptr)
        return false;
    try {
        const BankAccess access = AccessOf(*fJob);
        const std::unique_ptr<HBCISecByteBlock> block =
            gAliasAccess->FindIdentityBlock(access.countryCode, access.bankCode, access.userID, kSWIFTDataCentreAliasKind);
        if (!block || block->empty())
            return false;
        HBCIReadStream stream(*block);
        int32_t start = 0;
        int32_t end = 0;
        CRefCountingPtr_AC<CHBCISegment> segment(ReadNextSegment(stream, start, end, nullptr));
        const auto* kommunikation = dynamic_cast<const CHBCIInternKommunikation*>(segment.Get());
        if (kommunikation == nullptr)
            return false;
        dataCentre = static_cast<int16_t>(kommunikation->GetRechenzentrum());
        return true;
    } catch (...) {
        return false; // a damaged cache entry is asked again
    }
}

// Stores the code as a complete segment, since GetStoredDataCentre reads the block with the
// ordinary segment reader. The bank is written along with it, though only the data centre is read
// back. An exception from here also leaves GetDataCentre before it sets "reze".
void CHBCISWIFTParser::StoreDataCentre(int16_t dataCentre)
{
    if (fJob == nullptr || gAliasAccess == nullptr)
        return;
    const BankAccess access = AccessOf(*fJob);
    CRefCountingPtr_AC<CHBCIInternKommunikation> segment(new CHBCIInternKommunikation(nullptr, 1));
    segment->SetSegmentNumber(1);
    segment->fKreditInstitut.fCountryCode.SetValue(GetCountryCode());
    segment->fKreditInstitut.fBankCode.SetValue(GetBankCode());
    segment->fRechenzentrum.SetValue(dataCentre);
    TempHBCISecByteBlockStream stream(segment->GetApproxDataSize(), 1024);
    int32_t last = 0;
    try {
        segment->Write(stream, last);
    } catch (const CException_AC&) {
        ThrowACMemFullError();
    }
    // The block is reached through the local stream, so it is handed on before the stream goes out
    // of scope.
    const HBCISecByteBlock* written = stream.GetSecByteBlock();
    if (written == nullptr)
        ThrowACMemFullError();
    gAliasAccess->StoreIdentityBlock(access.countryCode, access.bankCode, access.userID, kSWIFTDataCentreAliasKind,
                                     *written);
}

// Parser and factory share one code, here "sftp". A derived parser with its own GetClass therefore
// needs a factory registered under that code, or must override this method.
tGOType CHBCISWIFTParser::GetObjectFactoryID() const
{
    return GetClass();
}

// --- CHBCISWIFTField ---

CHBCISWIFTField::CHBCISWIFTField(CGObjectPublic* parent) : CHBCISWIFTObject(parent) {}

tGOType CHBCISWIFTField::GetClass() const
{
    return kSftf;
}

bool CHBCISWIFTField::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(kSftf, callback, user, out) || CHBCISWIFTObject::IterateSuperClassesTill(callback, user, out);
}

void CHBCISWIFTField::DoParse(CRandomAccessStream_AC& input)
{
    // The tag is already consumed, so this is the first character of the value.
    const int32_t start = input.GetPosition();
    try {
        ParseContent(input);
    } catch (const CException_AC&) {
        // The order matters: members set before the failure are dropped, then the stream goes back
        // so that both the report and the raw read begin at the start of the value. The raw read
        // stands outside the try block, so its failure reaches ReadField, which drops the field.
        Reset();
        input.SetPosition(start);
        ReportParseProblem(input);
        SetString(kValuSWIFTParser, GetLimiter()->ReadUpTo(input, 255));
    }
}

void CHBCISWIFTField::Reset()
{
    CHBCISWIFTObject::Reset();
    RemoveField(kValuSWIFTParser);
}

void CHBCISWIFTField::Write(CRandomAccessStream_AC& output)
{
    // Cuts the class code at its first "_": "60F_" gives "60F", "61__" gives "61". A generic field
    // has the code of its tag in "clas", set by the factory, and so writes that tag. Only the head
    // is written here.
    CStr255_AC tag = GOTypeToString(GetGOType(GOType("clas")));
    for (std::size_t i = 1; i <= tag.Length(); ++i)
        if (tag.CharAt(i) == '_') {
            tag.SetLength(i - 1);
            break;
        }
    const CStr255_AC head = CStr255_AC::ConcatChar(CStr255_AC::Concat(CStr255_AC("\r\n:"), tag), ':');
    output.WritePString(head);
}

// The step between the fallback in DoParse and the reading of the value. A derived class can add
// checks behind the value here, and a failure still ends in the raw text.
void CHBCISWIFTField::ParseContent(CRandomAccessStream_AC& input)
{
    ParseValue(input);
}

void CHBCISWIFTField::ParseValue(CRandomAccessStream_AC& input)
{
    SetString(kValuSWIFTParser, GetLimiter()->ReadUpTo(input, 255));
}

// All three numbers count as one read: if one fails, the stream returns to the start of the date.
// "20240315" gives 2024, 3 and 15.
DMYLong CHBCISWIFTField::ReadDateYYYYMMDD(CRandomAccessStream_AC& input)
{
    return RestoringOnFailure(input, [&] {
        const int32_t year = ReadNumber(input, 4, 4);
        const int32_t month = ReadNumber(input, 2, 2);
        const int32_t day = ReadNumber(input, 2, 2);
        return DMYLong(static_cast<int16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day));
    });
}

// No century is added here: "240315" hands the year to DMYLong as 24, in an unsigned char where
// the four-digit form passes an int16_t. Keep the casts, as they carry this difference.
DMYLong CHBCISWIFTField::ReadDateYYMMDD(CRandomAccessStream_AC& input)
{
    return RestoringOnFailure(input, [&] {
        const int32_t year = ReadNumber(input, 2, 2);
        const int32_t month = ReadNumber(input, 2, 2);
        const int32_t day = ReadNumber(input, 2, 2);
        return DMYLong(static_cast<unsigned char>(year), static_cast<unsigned char>(month),
                       static_cast<unsigned char>(day));
    });
}

// The text has no day, so the caller supplies one: "202403" with day 1 gives 1 March 2024.
DMYLong CHBCISWIFTField::ReadDateYYYYMM(CRandomAccessStream_AC& input, uint8_t day)
{
    return RestoringOnFailure(input, [&] {
        const int32_t year = ReadNumber(input, 4, 4);
        const int32_t month = ReadNumber(input, 2, 2);
        return DMYLong(static_cast<int16_t>(year), static_cast<uint8_t>(month), day);
    });
}

DMYLong CHBCISWIFTField::ReadDateYYMM(CRandomAccessStream_AC& input, uint8_t day)
{
    return RestoringOnFailure(input, [&] {
        const int32_t year = ReadNumber(input, 2, 2);
        const int32_t month = ReadNumber(input, 2, 2);
        return DMYLong(static_cast<unsigned char>(year), static_cast<unsigned char>(month),
                       static_cast<unsigned char>(day));
    });
}

bool CHBCISWIFTField::IsIBAN(const CStr255_AC& text, bool blanksAllowed)
{
    // 34 characters in groups of four make eight full groups and a rest of two, with eight blanks
    // between them: 34 + 8 = 42. The lower limit of 13 counts blanks as well.
    const std::size_t maximum = blanksAllowed ? 42 : 34;
    if (text.Length() < 13 || text.Length() > maximum)
        return false;
    return CheckIBANSyntax(text, blanksAllowed);
}

CHBCISWIFTFieldFailOnTrailing::CHBCISWIFTFieldFailOnTrailing(CGObjectPublic* parent) : CHBCISWIFTField(parent) {}

tGOType CHBCISWIFTFieldFailOnTrailing::GetClass() const
{
    return kSfft;
}

bool CHBCISWIFTFieldFailOnTrailing::IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const
{
    return ReportClass(kSfft, callback, user, out) || CHBCISWIFTField::IterateSuperClassesTill(callback, user, out);
}

void CHBCISWIFTFieldFailOnTrailing::ParseContent(CRandomAccessStream_AC& input)
{
    ParseValue(input);
    // Only peeks, so the line break stays for the parser's loop. If other text follows the value,
    // the failure goes to DoParse, which discards the parsed value and keeps the whole text raw.
    GetLineBreakOrEnd()->Peek(input);
}

// --- the "sftp" factory ---

CHBCISWIFTObjectFactory::CHBCISWIFTObjectFactory()
{
    RegisterCreator(kSfob, NewUnderSWIFTParser<CHBCISWIFTObject>);
    // This constructor takes the parser to refer to, not a parent, so the shared creator template
    // does not fit.
    RegisterCreator(kSfop, [](CGObjectTree* parent) -> CGObject* { return new CHBCISWIFTObjectParserRef(parent); });
    RegisterCreator(kSftp, NewUnderSWIFTParser<CHBCISWIFTParser>);
    RegisterCreator(kSftf, NewUnderSWIFTParser<CHBCISWIFTField>);
    RegisterCreator(kSfft, NewUnderSWIFTParser<CHBCISWIFTFieldFailOnTrailing>);
}

tGOType CHBCISWIFTObjectFactory::GetFactoryID() const
{
    return kSftp;
}

// An unknown class code gives a field and not null, which lets ReadField handle tags that have no
// class.
CGObject* CHBCISWIFTObjectFactory::CreateObject(tGOType classCode, CGObjectTree* parent)
{
    if (CGObject* made = CGObjectFactory::CreateObject(classCode, parent))
        return made;
    // A tag without a class of its own: a generic field that records it.
    auto field = std::make_unique<CHBCISWIFTField>(CachedDynamicCast<CGObjectPublic>(parent));
    // Keeps the code for Write: an unregistered "99__" is written as ":99:" again.
    if (classCode != kSftf)
        field->SetGOType(GOType("clas"), classCode);
    return field.release();
}

CHBCISWIFTObjectFactory& CHBCISWIFTObjectFactory::GetInstance()
{
    // Built at the first call and shared by all later ones.
    static CHBCISWIFTObjectFactory instance;
    return instance;
}
