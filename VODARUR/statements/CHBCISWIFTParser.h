// The common base of the SWIFT message parsers (MT940, MT942, MT535, MT571):
// the parser splits a message stream into field objects made by their tags,
// fields fall back to their raw text when their class cannot read them, and
// every SWIFT object finds its parser from anywhere in the tree.
//
// Accepted text: lines separated by CR LF, CR or LF (and by "@@" when the
// data begins with it); empty lines anywhere; a field starts with its tag
// (":", two digits, an optional capital letter, ":") and runs to the line
// break before the next tag or message end; a line "-" ends a message and
// another may follow. A line that is none of these is reported (9210 at the
// parser's job) and skipped up to the next line with a tag or message end.
#pragma once

#include <cstdint>
#include <memory>

#include "CachedDynamicCast.h"
#include "CCharsReaders.h"
#include "CGObjectFactoryTree.h"
#include "CGObjectPublic.h"

class CHBCIJob;
class HBCISecByteBlock;
class CHBCISWIFTParser;

namespace SWIFTErr {
// Ends a parse and reaches the parser's creator, whatever was read before.
inline constexpr int32_t kAbortParse = -32546;
// Return code of a statement problem filed at the job.
inline constexpr int32_t kProblemReport = 9210;
} // namespace SWIFTErr

// The next at most 30 characters, the stream position unchanged; LF shows
// as 0xA0, CR as 0xC2 and every other control character as 0xA5.
CStr255_AC GetStreamPreview(CRandomAccessStream_AC& input);

// A field tag: ":", two digits, an optional capital letter, ":"; the result
// is the tag without its colons.
class CCharsReaderFieldID : public CCharsReaderWithResult {
public:
    void DoParse(CRandomAccessStream_AC& input) override;

protected:
    int32_t DoParseCode(CRandomAccessStream_AC& input) override;
};

// "@@" or an ordinary line break.
class CCharsReaderAtLineBreak : public CCharsReaderLineBreak {
public:
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override;
    std::string_view MatchFirstBytes() const override { return "@\r\n"; }
};

class CHBCISWIFTObject;

// As many characters as the string is long; a different text is the
// result all the same and is reported by the owner.
class CCharsReaderWeak : public CCharsReaderString {
public:
    CCharsReaderWeak(const CStr255_AC& string, CHBCISWIFTObject* owner, CRandomAccessStream_AC* input);
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override;

private:
    CStr255_AC fExpected;
    CHBCISWIFTObject* fOwner;
    CRandomAccessStream_AC* fInput;
};

namespace SWIFTReaderParts {
// The parts of the readers below, built before the combinator that uses
// them.
template <class LB>
struct LineBreakOrEnd {
    LB lineBreak;
    CCharsReaderEOF end;
};
} // namespace SWIFTReaderParts

template <class LB>
class CCharsReaderSWIFTLineBreakOrEnd : private SWIFTReaderParts::LineBreakOrEnd<LB>, public CCharsReaderOr {
public:
    CCharsReaderSWIFTLineBreakOrEnd() : CCharsReaderOr(&this->lineBreak, &this->end) {}
};

namespace SWIFTReaderParts {
template <class LB>
struct End {
    CCharsReaderEOF end;
    CCharsReaderString dash{CStr255_AC("-")};
    CCharsReaderSWIFTLineBreakOrEnd<LB> after;
    CCharsReaderSequence1Mandatory2Mandatory dashLine{&dash, &after};
};
} // namespace SWIFTReaderParts

// The end of the input, or "-" followed by a line break or the end.
template <class LB>
class CCharsReaderSWIFTEnd : private SWIFTReaderParts::End<LB>, public CCharsReaderOr {
public:
    CCharsReaderSWIFTEnd() : CCharsReaderOr(&this->end, &this->dashLine) {}
};

namespace SWIFTReaderParts {
template <class LB>
struct TagOrEnd {
    CCharsReaderFieldID tag;
    CCharsReaderSWIFTEnd<LB> end;
};
template <class LB>
struct Limiter {
    LB lineBreak;
    CCharsReaderFieldID tag;
    CCharsReaderSWIFTEnd<LB> end;
    CCharsReaderOr tagOrEnd{&tag, &end};
};
} // namespace SWIFTReaderParts

// Right before a tag or a message end.
template <class LB>
class CCharsReaderSWIFTLimiterNoLF : private SWIFTReaderParts::TagOrEnd<LB>, public CCharsReaderOr {
public:
    CCharsReaderSWIFTLimiterNoLF() : CCharsReaderOr(&this->tag, &this->end) {}
};

// An optional line break, then a tag or a message end.
template <class LB>
class CCharsReaderSWIFTLimiter : private SWIFTReaderParts::Limiter<LB>, public CCharsReaderSequence1Optional2Mandatory {
public:
    CCharsReaderSWIFTLimiter() : CCharsReaderSequence1Optional2Mandatory(&this->lineBreak, &this->tagOrEnd) {}
    // A line break, a tag's colon or a message end's dash.
    std::string_view MatchFirstBytes() const override { return "\r\n@:-"; }
};

// A line break, then a tag or a message end.
template <class LB>
class CCharsReaderSWIFTLimiterLineBreak : private SWIFTReaderParts::Limiter<LB>,
                                          public CCharsReaderSequence1Mandatory2Mandatory {
public:
    CCharsReaderSWIFTLimiterLineBreak() : CCharsReaderSequence1Mandatory2Mandatory(&this->lineBreak, &this->tagOrEnd) {}
    std::string_view MatchFirstBytes() const override { return "\r\n@"; }
};

// What the key-alias list of the key media offers the parser: the identity
// block of the entry of a bank access and alias kind, and storing one.
class CHBCISchluesselAliasAccess {
public:
    virtual ~CHBCISchluesselAliasAccess();
    // A copy of the entry's identity block; null when there is no entry or
    // it has no block.
    virtual std::unique_ptr<HBCISecByteBlock> FindIdentityBlock(int32_t countryCode, const CStr255_AC& bankCode,
                                                                const CStr255_AC& userID, int32_t aliasKind) = 0;
    // Gives the entry the block, or adds an entry with it; the list is then
    // marked as changed.
    virtual void StoreIdentityBlock(int32_t countryCode, const CStr255_AC& bankCode, const CStr255_AC& userID,
                                    int32_t aliasKind, const HBCISecByteBlock& block) = 0;
};
// Installed by the kernel's start (not owned; null removes it); answers the
// previous one. Without one nothing is cached.
CHBCISchluesselAliasAccess* SetSWIFTSchluesselAliasAccess(CHBCISchluesselAliasAccess* access);

// The bank's data-centre code from the kernel's communication entries: 0 and
// the code in `dataCentre`, or a failure code (-32516 before the start).
using HBCIBankDataCentreQuery = int32_t (*)(int32_t countryCode, const CStr255_AC& bankCode, int32_t& dataCentre);
// Installed by the kernel's start; answers the previous one. Without one
// every bank has no data centre.
HBCIBankDataCentreQuery SetSWIFTBankDataCentreQuery(HBCIBankDataCentreQuery query);

// Alias kind under which the data centre of a bank access is cached.
inline constexpr int32_t kSWIFTDataCentreAliasKind = 70;

class CHBCISWIFTObject : public CGObjectPublic {
public:
    explicit CHBCISWIFTObject(CGObjectPublic* parent = nullptr);

    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    // The parser's reader for its line-break mode; 100 without parser.
    CGObjectCharsReader* GetLineBreakReader() override;
    // What the parser answers; false without parser.
    bool UsesCallback() const override;

    const CHBCISWIFTObject* AsSWIFTObject() const override { return this; }
    // The parent's parser when the parent is a SWIFT object; null.
    virtual CGObjectPublic* GetParserObject() const;
    virtual CHBCISWIFTParser* GetParser() const;
    // 100 without parser.
    virtual CHBCISWIFTParser* GetParserOrFail() const;
    virtual tGOHandle GetParserHandle() const;
    // True when the string was read; otherwise reported, nothing consumed.
    virtual bool ExpectString(CRandomAccessStream_AC& input, const CStr255_AC& string);
    virtual CStr255_AC ReadWeak(CRandomAccessStream_AC& input, const CStr255_AC& string);
    virtual CGObjectCharsReader* GetLineBreakOrEnd();
    virtual CGObjectCharsReader* GetLimiter();
    virtual CGObjectCharsReader* GetLimiterNoLF();
    // Files the text at the parser's job (9210); dropped without one.
    virtual void ReportProblem(CRandomAccessStream_AC& input, const CStr255_AC& text);
    // "Parser-Objekt: <path>; Stream-Inhalt: <preview>".
    virtual void ReportParseProblem(CRandomAccessStream_AC& input);
};

// The parser of a collection that lives outside the parser's children.
class CHBCISWIFTObjectParserRef : public CHBCISWIFTObject {
public:
    // Refers to `parser` when it is a SWIFT parser; to none otherwise.
    explicit CHBCISWIFTObjectParserRef(CGObject* parser);

    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    CGObjectPublic* GetParserObject() const override;
    CHBCISWIFTParser* GetParser() const override;

private:
    tGOHandle fParser;
};

class CHBCISWIFTParser : public CHBCISWIFTObject {
public:
    explicit CHBCISWIFTParser(CGObjectPublic* parent = nullptr);

    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    // Splits the message stream into fields, children in input order.
    void DoParse(CRandomAccessStream_AC& input) override;
    CGObjectCharsReader* GetLineBreakReader() override;
    bool UsesCallback() const override;
    CGObjectPublic* GetParserObject() const override;
    CHBCISWIFTParser* GetParser() const override;
    CGObjectCharsReader* GetLineBreakOrEnd() override;
    CGObjectCharsReader* GetLimiter() override;
    CGObjectCharsReader* GetLimiterNoLF() override;

    // 220 without job.
    virtual int32_t GetHBCIVersion() const;
    // 280 without job, 0 for a job without bank access.
    virtual int32_t GetCountryCode() const;
    // "" without job, "0" for a job without bank access.
    virtual CStr255_AC GetBankCode() const;
    // The ordering account of the order segment; "" when not found.
    virtual CStr255_AC GetAccountNumber() const;
    // 0 with "mprz" false or no bank code; asks once per bank access and
    // caches the answer in the key-alias list.
    virtual int16_t GetDataCentre();
    virtual bool GetStoredDataCentre(int16_t& dataCentre) const;
    virtual void StoreDataCentre(int16_t dataCentre);
    virtual tGOType GetObjectFactoryID() const;

    void SetJob(CHBCIJob* job) { fJob = job; }
    CHBCIJob* GetJob() const { return fJob; }
    // The reference under which the application added the order (a
    // pointer-sized value of its own).
    void SetOrderReference(void* reference) { fOrderReference = reference; }
    void* GetOrderReference() const { return fOrderReference; }
    bool IsAtLineBreakMode() const { return fAtMode; }

private:
    // Moves to the next line that begins with a tag or a message end;
    // false when the input ends first.
    bool ResumeAtNextFieldLine(CRandomAccessStream_AC& input);
    // One field from its tag on; the field's text fallback failing drops it.
    void ReadField(CRandomAccessStream_AC& input);

    CHBCIJob* fJob = nullptr;
    void* fOrderReference = nullptr;
    bool fAtMode = false;
    CCharsReaderLineBreak fLineBreak;
    CCharsReaderAtLineBreak fAtLineBreak;
    CCharsReaderSWIFTLineBreakOrEnd<CCharsReaderLineBreak> fLineBreakOrEnd;
    CCharsReaderSWIFTLineBreakOrEnd<CCharsReaderAtLineBreak> fAtLineBreakOrEnd;
    CCharsReaderSWIFTLimiter<CCharsReaderLineBreak> fLimiter;
    CCharsReaderSWIFTLimiter<CCharsReaderAtLineBreak> fAtLimiter;
    CCharsReaderSWIFTLimiterNoLF<CCharsReaderLineBreak> fLimiterNoLF;
    CCharsReaderSWIFTLimiterNoLF<CCharsReaderAtLineBreak> fAtLimiterNoLF;
};

class CHBCISWIFTField : public CHBCISWIFTObject {
public:
    explicit CHBCISWIFTField(CGObjectPublic* parent = nullptr);

    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    // ParseContent; when it fails: reported, and the raw text up to the
    // limiter becomes "valu". Only a failing raw read fails the field.
    void DoParse(CRandomAccessStream_AC& input) override;
    void Reset() override;
    // CR, LF, ":", the tag (the class code up to its first "_"), ":".
    void Write(CRandomAccessStream_AC& output) override;

    virtual void ParseContent(CRandomAccessStream_AC& input);
    // The text up to the limiter (at most 255 characters) into "valu".
    virtual void ParseValue(CRandomAccessStream_AC& input);

    vodarur::DMYLong ReadDateYYYYMMDD(CRandomAccessStream_AC& input);
    vodarur::DMYLong ReadDateYYMMDD(CRandomAccessStream_AC& input);
    vodarur::DMYLong ReadDateYYYYMM(CRandomAccessStream_AC& input, uint8_t day);
    vodarur::DMYLong ReadDateYYMM(CRandomAccessStream_AC& input, uint8_t day);
    // 13 to 34 characters (42 with blanks allowed) of IBAN syntax.
    static bool IsIBAN(const CStr255_AC& text, bool blanksAllowed);
};

// A field whose value must end its line.
class CHBCISWIFTFieldFailOnTrailing : public CHBCISWIFTField {
public:
    explicit CHBCISWIFTFieldFailOnTrailing(CGObjectPublic* parent = nullptr);

    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    void ParseContent(CRandomAccessStream_AC& input) override;
};

// The object of the class from the factory, checked to be a T; 100 when it
// is none. An object made under a parent belongs to the parent.
template <class T>
std::unique_ptr<T> MakeSWIFTObject(tGOType factory, tGOType classCode, CGObjectTree* parent)
{
    std::unique_ptr<CGObject> made(CreateGObject(factory, classCode, parent));
    auto* typed = CachedDynamicCast<T>(made.get());
    if (typed == nullptr) {
        if (auto* tree = CachedDynamicCast<CGObjectTree>(made.get()); tree != nullptr && tree->GetParent() != nullptr)
            made.release();
        ThrowACMemFullError();
    }
    made.release();
    return std::unique_ptr<T>(typed);
}

// Factory creators: an object under the given parent (when it is a public
// object), and a container without parent that refers to the given parser.
template <class T>
CGObject* NewSWIFTObjectUnder(CGObjectTree* parent)
{
    return new T(CachedDynamicCast<CGObjectPublic>(parent));
}
template <class T>
CGObject* NewSWIFTObjectReferring(CGObjectTree* parser)
{
    return new T(parser);
}

// "sftp": the SWIFT base classes; a class code without creator becomes a
// generic field that records the code in "clas". Message factories derive
// from it under their parser's class code.
class CHBCISWIFTObjectFactory : public CGObjectFactoryPublic {
public:
    CHBCISWIFTObjectFactory();
    tGOType GetFactoryID() const override;
    CGObject* CreateObject(tGOType classCode, CGObjectTree* parent) override;

    static CHBCISWIFTObjectFactory& GetInstance();
};
