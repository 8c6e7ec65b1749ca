// Field 86 of an MT940 or MT942 statement: the business transaction code,
// then structured sub-fields (?00, ?10, ?20 ... ?29, ?60 ... ?63, ?30 ...
// ?34) or free text; the SEPA tags (EREF+, SVWZ+, ...) that structured
// purpose lines may carry; the readers of a labelled IBAN or BIC; and the
// way back to MT940 text in sub-fields of 27 characters wrapped at 65.
//
// What the field finds goes into named fields of the field object ("86gv",
// "bute", "kred", "kont", "name", "vzwe", "86se", ...). Bad structured text
// is never a failure of the field: it is read again as free text. Only free
// text that cannot be read (a line over 255 characters, a last line without
// line break) fails the field, which then keeps its raw text.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>

#include "CHBCISWIFTParser.h"

class CHBCIMT940Parser;
class TempHBCISecByteBlockStream;

// The three-digit business code at the start of the field. Structured when
// a "?" follows (unless the code is 999); otherwise exactly three digits
// with no fourth one.
class CCharsReader86GVC : public CGObjectCharsReader {
public:
    void DoParse(CRandomAccessStream_AC& input) override;
    void Reset() override;
    int16_t GetCode() const { return fCode; }
    bool IsStructured() const { return fStructured; }

private:
    int16_t fCode = 0;
    bool fStructured = false;
};

// "?", then two digits, each pair of characters possibly split by one line
// break; the result is the two digits. Only numbers whose sub-field class
// the parser's factory makes are identifiers (-32545 otherwise).
class CCharsReader86StructuredTagID : public CCharsReaderWithResult {
public:
    explicit CCharsReader86StructuredTagID(CHBCISWIFTParser* parser) : fParser(parser) {}
    void DoParse(CRandomAccessStream_AC& input) override;

protected:
    int32_t DoParseCode(CRandomAccessStream_AC& input) override;

public:
    bool TryRead(CRandomAccessStream_AC& input, CStr255_AC* text = nullptr) override
    {
        return NextByteIsOneOf(input, "?") && CCharsReaderWithResult::TryRead(input, text);
    }

private:
    CHBCISWIFTParser* fParser;
};

namespace Field86ReaderParts {
// The match of a sub-field's end (an identifier, or a line break before a
// tag or a message end) beginning at `at` of a text in memory with line
// breaks of CR LF, CR or LF: where it ends, or -1 when none begins there.
// Answers as the readers of the limiter below do, without their calls.
int32_t SubFieldEndInMemory(const unsigned char* memory, int32_t size, int32_t at, CHBCISWIFTParser& parser);

template <class LB>
struct Limiter {
    explicit Limiter(CHBCISWIFTParser* parser) : owner(parser), tagID(parser) {}
    CHBCISWIFTParser* owner;
    CCharsReader86StructuredTagID tagID;
    CCharsReaderSWIFTLimiterLineBreak<LB> fieldEnd;
    CCharsReaderOr tagOrFieldEnd{&tagID, &fieldEnd};
    CCharsReaderLengthAnd oneAlphaNumeric{1, 1, &gCharsReaderAlphaNumeric};
};
} // namespace Field86ReaderParts

// Where the text of a sub-field ends: not on a letter or digit, and before
// an identifier or the end of the SWIFT field.
template <class LB>
class CCharsReader86StructuredTagLimiter : private Field86ReaderParts::Limiter<LB>, public CCharsReaderAndNot {
public:
    explicit CCharsReader86StructuredTagLimiter(CHBCISWIFTParser* parser)
        : Field86ReaderParts::Limiter<LB>(parser), CCharsReaderAndNot(&this->tagOrFieldEnd, &this->oneAlphaNumeric)
    {
    }
    // Sub-field texts are scanned byte by byte for their end, and each
    // place that may be one is asked whether it is, about twenty times per
    // booking: where only that is wanted, a text in memory is looked at
    // directly instead of through the readers.
    bool TryRead(CRandomAccessStream_AC& input, CStr255_AC* text = nullptr) override
    {
        if (!NextByteIsOneOf(input, "?\r\n@"))
            return false;
        if constexpr (std::is_same_v<LB, CCharsReaderLineBreak>) {
            const unsigned char* memory = text == nullptr && !this->owner->IsAtLineBreakMode() ? input.GetBuffer() : nullptr;
            if (memory != nullptr) {
                const int32_t end = Field86ReaderParts::SubFieldEndInMemory(memory, input.GetSize(), input.GetPosition(),
                                                                            *this->owner);
                if (end < 0)
                    return false;
                input.SetPosition(end);
                return true;
            }
        }
        return CCharsReaderAndNot::TryRead(input, text);
    }
    // Where a match can begin ("?", CR, LF or "@") no letter or digit stands,
    // so the exclusion need not be asked there.
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override
    {
        if (NextByteIsOneOf(input, "?\r\n@"))
            return this->tagOrFieldEnd.ReadCode(input, text);
        return CCharsReaderAndNot::ReadCode(input, text);
    }
    std::string_view MatchFirstBytes() const override { return "?\r\n@"; }
};

// One of the 15 tag identifiers followed by "+"; the result is the
// identifier without the "+" (which is consumed). Exact and case-sensitive.
class CCharsReader86SEPATagID : public CCharsReaderStringList {
public:
    CCharsReader86SEPATagID();
    int32_t ReadCode(CRandomAccessStream_AC& input, CStr255_AC& text) override;
    CStr255_AC GetResult() const override;

private:
    CStr255_AC fResult;
};

// The tag catalogue: index 1 to 15 in the order of "HBCIText" 9016.
namespace SEPATagCatalogue {
inline constexpr int32_t kCount = 15;
inline constexpr int32_t kSVWZ = 11;
// The identifier of an index ("" outside 1 to 15).
CStr255_AC IdOf(int32_t index);
// The class code of an index: the identifier made four characters with "_".
tGOType ClassOf(int32_t index);
// 0 when the identifier is none of the catalogue.
int32_t IndexOfId(const CStr255_AC& id);
} // namespace SEPATagCatalogue

class CHBCIMT940Field86 : public CHBCISWIFTField {
public:
    explicit CHBCIMT940Field86(CGObjectPublic* parent = nullptr);

    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    void ParseValue(CRandomAccessStream_AC& input) override;
    void Write(CRandomAccessStream_AC& output) override;

    virtual void ParseStructured(CRandomAccessStream_AC& input);
    virtual bool ResolveCounterAccount();
    virtual CGObjectTree* FindAccountInPurposeLines(CStr255_AC& account, CStr255_AC& bankCode);
    virtual void JoinPurposeLines();
    // The text may be shortened in place before it is joined.
    virtual bool SkipPurposeLine(CStr255_AC& text);
    virtual void DeriveBusinessCode();
    // Null when nothing was collected; the caller owns the stream.
    virtual std::unique_ptr<TempHBCISecByteBlockStream> PurposeLinesAsStream(int32_t first, int32_t last,
                                                                             bool withBreaks);
    virtual int32_t FindPurposeLineWithPrefix(const CStr255_AC& prefix, CStr255_AC& rest, CGObjectTree*& line);
    virtual CStr255_AC ConcatSubFieldTexts(int32_t first, int32_t last);
    virtual bool ParseSEPATags();
    // The text may be shortened in place before the tag reads it.
    virtual bool TakeAccountFromPurposeText(tGOType tagClass, CStr255_AC& text);
    virtual void TrimPurposeText();
    virtual void ParseUnstructured(CRandomAccessStream_AC& input);
    virtual bool ResolveCounterAccountInLines();
    virtual CGObjectTree* FindAccountInLines(CStr255_AC& account, CStr255_AC& bankCode);
    virtual void JoinLines();
    virtual bool SkipLine(const CStr255_AC& text);
    virtual bool ContainsWord(const CStr255_AC& text, const CStr255_AC& word);
    virtual bool ReadKtoBlz(const CStr255_AC& text, CStr255_AC& account, CStr255_AC& bankCode);
    virtual bool ReadBlzKto(const CStr255_AC& text, CStr255_AC& account, CStr255_AC& bankCode);
    virtual bool ReadKtoSlashBlz(const CStr255_AC& text, CStr255_AC& account, CStr255_AC& bankCode);
    virtual bool ReadCodeToken(const CStr255_AC& text, int32_t maximum, CStr255_AC& out);
    virtual bool ReadCodeTokenFrom(CRandomAccessStream_AC& input, int32_t maximum, CStr255_AC& out);
    virtual bool JoinWithLineBreaks() const;
    virtual bool BreakPurposeText() const;
    struct SubFieldOptions {
        bool keepLeadingTag = false; // a tag at the very start stays as it is
        bool trim = false;
    };
    // Cuts the text of `input` into new sub-field children first ... last;
    // answers the number for the next sub-field.
    virtual int32_t WriteSubFields(CRandomAccessStream_AC& input, int32_t first, int32_t last,
                                   SubFieldOptions options);
    virtual void WriteSEPATag(int32_t index, int32_t& number);
    virtual void WriteSEPATags();
    virtual void WriteWrapped(CRandomAccessStream_AC& input, CRandomAccessStream_AC& output);
    virtual int32_t TagIndexFromId();
    virtual CStr255_AC TagIdFromIndex();
    virtual int32_t TagIndexFromName();
    virtual CStr255_AC TagNameFromIndex();
    virtual int32_t TagIndexFromClass();
    virtual tGOType TagClassFromIndex();
    virtual tGOType TagClassFromListPosition();

    // The MT940 parser; -32587 for a parser of another kind.
    CHBCIMT940Parser& GetMT940Parser() const;

protected:
    // The text of the parser's "libr".
    CStr255_AC LineSeparator() const;
    // Whether the child at the index is a purpose line (?20 ... ?29, ?60 ... ?63).
    bool IsPurposeLineAt(int32_t index) const;
    // A new sub-field child "86nn" with the text.
    void AddSubField(int32_t number, const CStr255_AC& text);
};

// One sub-field ?nn: its text in "valu"; the numbered classes run their
// effect on the field after reading.
class CHBCIMT940Field86StructuredTag : public CHBCISWIFTObject {
public:
    explicit CHBCIMT940Field86StructuredTag(CGObjectPublic* parent = nullptr);
    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    void DoParse(CRandomAccessStream_AC& input) override;
    // "?", the last two characters of the class code, "valu".
    void Write(CRandomAccessStream_AC& output) override;

protected:
    // The field object this sub-field belongs to; 100 without one.
    CHBCIMT940Field86& GetOwningField() const;
};

using CHBCIMT940Field86StructuredTag2x = TGOClassCode<CHBCIMT940Field86StructuredTag, GOType("862x")>;
using CHBCIMT940Field86StructuredTag3x = TGOClassCode<CHBCIMT940Field86StructuredTag, GOType("863x")>;

// The purpose lines ?20 ... ?29 and ?60 ... ?63.
using CHBCIMT940Field86StructuredTag20 = TGOClassCode<CHBCIMT940Field86StructuredTag2x, GOType("8620")>;
using CHBCIMT940Field86StructuredTag21 = TGOClassCode<CHBCIMT940Field86StructuredTag2x, GOType("8621")>;
using CHBCIMT940Field86StructuredTag22 = TGOClassCode<CHBCIMT940Field86StructuredTag2x, GOType("8622")>;
using CHBCIMT940Field86StructuredTag23 = TGOClassCode<CHBCIMT940Field86StructuredTag2x, GOType("8623")>;
using CHBCIMT940Field86StructuredTag24 = TGOClassCode<CHBCIMT940Field86StructuredTag2x, GOType("8624")>;
using CHBCIMT940Field86StructuredTag25 = TGOClassCode<CHBCIMT940Field86StructuredTag2x, GOType("8625")>;
using CHBCIMT940Field86StructuredTag26 = TGOClassCode<CHBCIMT940Field86StructuredTag2x, GOType("8626")>;
using CHBCIMT940Field86StructuredTag27 = TGOClassCode<CHBCIMT940Field86StructuredTag2x, GOType("8627")>;
using CHBCIMT940Field86StructuredTag28 = TGOClassCode<CHBCIMT940Field86StructuredTag2x, GOType("8628")>;
using CHBCIMT940Field86StructuredTag29 = TGOClassCode<CHBCIMT940Field86StructuredTag2x, GOType("8629")>;
using CHBCIMT940Field86StructuredTag60 = TGOClassCode<CHBCIMT940Field86StructuredTag2x, GOType("8660")>;
using CHBCIMT940Field86StructuredTag61 = TGOClassCode<CHBCIMT940Field86StructuredTag2x, GOType("8661")>;
using CHBCIMT940Field86StructuredTag62 = TGOClassCode<CHBCIMT940Field86StructuredTag2x, GOType("8662")>;
using CHBCIMT940Field86StructuredTag63 = TGOClassCode<CHBCIMT940Field86StructuredTag2x, GOType("8663")>;

// A sub-field whose reading sets fields of the field object.
template <tGOType Code>
class CHBCIMT940Field86StructuredTagWithEffect : public TGOClassCode<CHBCIMT940Field86StructuredTag, Code> {
public:
    using TGOClassCode<CHBCIMT940Field86StructuredTag, Code>::TGOClassCode;
    void DoParse(CRandomAccessStream_AC& input) override;
};

using CHBCIMT940Field86StructuredTag00 = CHBCIMT940Field86StructuredTagWithEffect<GOType("8600")>;
using CHBCIMT940Field86StructuredTag10 = CHBCIMT940Field86StructuredTagWithEffect<GOType("8610")>;
using CHBCIMT940Field86StructuredTag30 = CHBCIMT940Field86StructuredTagWithEffect<GOType("8630")>;
using CHBCIMT940Field86StructuredTag31 = CHBCIMT940Field86StructuredTagWithEffect<GOType("8631")>;
using CHBCIMT940Field86StructuredTag34 = CHBCIMT940Field86StructuredTagWithEffect<GOType("8634")>;

// The name parts ?32 and ?33.
template <tGOType Code>
class CHBCIMT940Field86StructuredTagName : public TGOClassCode<CHBCIMT940Field86StructuredTag3x, Code> {
public:
    using TGOClassCode<CHBCIMT940Field86StructuredTag3x, Code>::TGOClassCode;
    void DoParse(CRandomAccessStream_AC& input) override;
};
using CHBCIMT940Field86StructuredTag32 = CHBCIMT940Field86StructuredTagName<GOType("8632")>;
using CHBCIMT940Field86StructuredTag33 = CHBCIMT940Field86StructuredTagName<GOType("8633")>;

// One free-text line, its text in "valu".
class CHBCIMT940Field86UnstructuredLine : public CHBCISWIFTObject {
public:
    explicit CHBCIMT940Field86UnstructuredLine(CGObjectPublic* parent = nullptr);
    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    void DoParse(CRandomAccessStream_AC& input) override;
    // Free text carries no mark of its own.
    void Write(CRandomAccessStream_AC& output) override;
};

// One SEPA tag of a field: its text in "valu", its field's handle in "SE86".
// The field owns the tag through a field named by the tag's class code.
class CHBCIMT940Field86SEPATag : public CHBCISWIFTObject {
public:
    explicit CHBCIMT940Field86SEPATag(CGObjectPublic* parent = nullptr);
    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    // The whole rest of the input is the text (trimmed when it fits 255).
    void DoParse(CRandomAccessStream_AC& input) override;
    // The identifier, "+", "valu".
    void Write(CRandomAccessStream_AC& output) override;

    // 0: no limit.
    virtual int32_t MaxLength() const;
    virtual CStr255_AC GetTagId() const;
    virtual CStr255_AC GetTagName() const;
    virtual int32_t GetTagNameIndex() const;
    virtual void ClearNotProvided();

protected:
    // The field the tag belongs to; 100 without one.
    CHBCIMT940Field86& GetOwningField() const;
    // Empties "valu" and fails with -32545.
    [[noreturn]] void RejectText();
};

// The tag of catalogue index `Index`: its class code, limit and effect.
template <int32_t Index, tGOType Code, int32_t Limit>
class CHBCIMT940Field86SEPATagOf : public TGOClassCode<CHBCIMT940Field86SEPATag, Code> {
public:
    using TGOClassCode<CHBCIMT940Field86SEPATag, Code>::TGOClassCode;
    void DoParse(CRandomAccessStream_AC& input) override;
    int32_t MaxLength() const override { return Limit; }
    int32_t GetTagNameIndex() const override { return Index; }
};

using CHBCIMT940Field86SEPATagIBAN = CHBCIMT940Field86SEPATagOf<1, GOType("IBAN"), 34>;
using CHBCIMT940Field86SEPATagBIC = CHBCIMT940Field86SEPATagOf<2, GOType("BIC_"), 11>;
using CHBCIMT940Field86SEPATagEREF = CHBCIMT940Field86SEPATagOf<3, GOType("EREF"), 35>;
using CHBCIMT940Field86SEPATagKREF = CHBCIMT940Field86SEPATagOf<4, GOType("KREF"), 35>;
using CHBCIMT940Field86SEPATagMREF = CHBCIMT940Field86SEPATagOf<5, GOType("MREF"), 35>;
using CHBCIMT940Field86SEPATagCRED = CHBCIMT940Field86SEPATagOf<6, GOType("CRED"), 35>;
using CHBCIMT940Field86SEPATagDEBT = CHBCIMT940Field86SEPATagOf<7, GOType("DEBT"), 35>;
using CHBCIMT940Field86SEPATagCOAM = CHBCIMT940Field86SEPATagOf<8, GOType("COAM"), 0>;
using CHBCIMT940Field86SEPATagOAMT = CHBCIMT940Field86SEPATagOf<9, GOType("OAMT"), 0>;
using CHBCIMT940Field86SEPATagPURP = CHBCIMT940Field86SEPATagOf<10, GOType("PURP"), 0>;
using CHBCIMT940Field86SEPATagSVWZ = CHBCIMT940Field86SEPATagOf<11, GOType("SVWZ"), 0>;
using CHBCIMT940Field86SEPATagABWA = CHBCIMT940Field86SEPATagOf<12, GOType("ABWA"), 70>;
using CHBCIMT940Field86SEPATagABWE = CHBCIMT940Field86SEPATagOf<13, GOType("ABWE"), 70>;
using CHBCIMT940Field86SEPATagBREF = CHBCIMT940Field86SEPATagOf<14, GOType("BREF"), 35>;
using CHBCIMT940Field86SEPATagRREF = CHBCIMT940Field86SEPATagOf<15, GOType("RREF"), 35>;

// A labelled IBAN or BIC: "IBAN" or "BIC", one separator (":", ": " or a
// blank), the value, nothing after it. The text is trimmed in place first.
// A mismatch answers false and never fails; the out text may then hold a
// partial value.
bool ParseLabelledIBAN(CStr255_AC& text, CStr255_AC& iban, bool blanksAllowed);
bool ParseLabelledBIC(CStr255_AC& text, CStr255_AC& bic);
// The same from the stream's position; on success the stream is at its end.
// Without blanks the IBAN is only read, not checked; with blanks its groups
// are joined until they form an IBAN with valid check digits.
bool ReadIBANField(CRandomAccessStream_AC& input, CStr255_AC& iban, bool blanksAllowed);
bool ReadBICField(CRandomAccessStream_AC& input, CStr255_AC& bic);
// 8 or 11 characters, the first a letter: the shape of a BIC, nothing more.
bool IsBICLike(std::string_view text);
