// MT535 statements of holdings (ISO 15022) as German banks send them for
// depot statements: the parser that reads the message into field objects
// and then groups them into the blocks GENL ("asec"), FIN ("bsec", each
// with its SUBBAL blocks in "b1se") and ADDINFO ("csec"), and the field
// classes of the message. A text that carries the MT571 field :28: fails
// the parse with -32546, so that the caller can try the MT571 parser.
//
// Every field is offered to the host before it reads itself ("usca" is
// true). A field whose syntax fails keeps what it stored before the
// failure and its raw text in "valu"; a missing expected literal is only
// reported.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "CHBCISWIFTParser.h"

// --- reading helpers shared by the securities fields ---

// A code of `words`; otherwise the field reports the problem and reads
// `minimum` to `maximum` capital letters instead (fewer fail).
CStr255_AC ReadSWIFTKeyword(CHBCISWIFTObject& field, CRandomAccessStream_AC& input, std::span<const CStr255_AC> words,
                            uint8_t minimum = 4, uint8_t maximum = 4);
// Exactly `count` capital letters A-Z.
CStr255_AC ReadSWIFTLetters(CGObjectCharsReader& reader, CRandomAccessStream_AC& input, uint8_t count);
// 1 to 15 characters of digits with a decimal comma that must be there.
double ReadSWIFTDecimalAmount(CGObjectCharsReader& reader, CRandomAccessStream_AC& input);
// An "N" that stands before a currency: it counts only when it and the next
// three characters are capital letters (so "NOK" is a currency, "NEUR" a
// negative amount in euro). True when it was read.
bool ReadSWIFTCurrencySign(CGObjectCharsReader& reader, CRandomAccessStream_AC& input);
// `minimum` to `maximum` characters of the line (no CR, LF; no "@" in the
// "@@" mode, where it separates lines).
CStr255_AC ReadSWIFTLineText(CHBCISWIFTObject& field, CRandomAccessStream_AC& input, uint8_t minimum, uint8_t maximum);
// Field 35B, identification of the security: "isin", "wkn_" and the
// description lines "lin1" to "lin4" of at most `lineMaximum` characters.
void ReadSWIFTSecurityIdentification(CHBCISWIFTField& field, CRandomAccessStream_AC& input, uint8_t lineMaximum);

// Runs the host's report on the object; its non-zero answer fails.
void NotifyHostOrFail(CGObjectPublic& object);

// Moves every block that `extract` yields (null ends) under one container
// of class `containerCode`, made without parent and stored as the parser's
// owned pointer `pointerField`; each block and then the container are
// reported to the host. No block: no container.
template <class Extract>
void CollectSWIFTBlocks(CHBCISWIFTParser& parser, tGOType containerCode, tGOType pointerField, Extract&& extract)
{
    CGObjectPublic* block = extract();
    if (block == nullptr)
        return;
    auto container = MakeSWIFTObject<CHBCISWIFTObjectParserRef>(parser.GetObjectFactoryID(), containerCode, &parser);
    parser.SetAutoObject(pointerField, container.get());
    CHBCISWIFTObjectParserRef* holder = container.release();
    for (; block != nullptr; block = extract()) {
        block->SetParent(holder);
        NotifyHostOrFail(*block);
    }
    NotifyHostOrFail(*holder);
}

// The message parsers' last steps: the header block (100 when there is
// none) stored as the parser's owned pointer "asec" and reported to the host.
void StoreSWIFTHeaderBlock(CHBCISWIFTParser& parser, CHBCISWIFTObjectParserRef* block);

// The name of a country for its ISO code: "Deutschland" for "DE", else the
// kernel's country table's name, empty when the table has none.
CStr255_AC SWIFTCountryName(const CStr255_AC& code);

// A view of a field whose country codes read as country names; every other
// field is the host's to map.
class CSWIFTCountryMappedFields : public CGObjectMappedFields {
public:
    CSWIFTCountryMappedFields(const CGObjectPublic* source, std::initializer_list<tGOType> countryFields);
    bool LookupMappedValue(tGOType field, CStr255_AC& text) const override;

private:
    std::vector<tGOType> fCountryFields;
};

// --- the parser and its blocks ---

class CHBCIMT535ASequence;
class CHBCIMT535BSequence;
class CHBCIMT535B1Sequence;
class CHBCIMT535CSequence;

class CHBCIMT535Parser : public CHBCISWIFTParser {
public:
    explicit CHBCIMT535Parser(CGObjectPublic* parent = nullptr);

    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    // The message, then its blocks: GENL (100 without), FIN, ADDINFO.
    void DoParse(CRandomAccessStream_AC& input) override;
    bool UsesCallback() const override;

    virtual void CollectBSequences();
    virtual void CollectCSequences();
    // A new block without parent, owned by the caller; null without GENL.
    virtual CHBCIMT535ASequence* ExtractASequence();
    // The next FIN block, a child of the parser, split into its
    // sub-balances; null when there is none.
    virtual CHBCIMT535BSequence* ExtractBSequence();
    virtual CHBCIMT535CSequence* ExtractCSequence();
};

// The fields from one start marker :16R:<name> to its end marker
// :16S:<name> among the direct children of `object`, both included. False
// when either is missing, and when the end stands before the start (such a
// pair holds no block and must not be found again and again).
bool FindSWIFTBlock(const CGObjectTree& object, const CStr255_AC& name, int32_t& first, int32_t& last);

// GENL: the statement's general information.
class CHBCIMT535ASequence : public TGOClassCode<CHBCISWIFTObjectParserRef, GOType("535a")> {
public:
    using TGOClassCode::TGOClassCode;
    // The first :98A: with qualifier STAT, else the first such :98C:.
    virtual CHBCISWIFTField* GetStatementDateField() const;
    virtual tGOHandle GetStatementDateHandle() const;
    // The same with PREP.
    virtual CHBCISWIFTField* GetPreparationDateField() const;
    virtual tGOHandle GetPreparationDateHandle() const;
};

class CHBCIMT535BSequences : public TGOClassCode<CHBCISWIFTObjectParserRef, GOType("53bs")> {
public:
    using TGOClassCode::TGOClassCode;
};

// FIN: one holding.
class CHBCIMT535BSequence : public TGOClassCode<CHBCISWIFTObject, GOType("535b")> {
public:
    using TGOClassCode::TGOClassCode;
    // Moves the SUBBAL blocks into the container "b1se"; a holding without
    // sub-balances gets none.
    virtual void SplitSubBalances();
    // The next SUBBAL block, without parent and owned by the caller; null.
    virtual CHBCIMT535B1Sequence* ExtractSubBalance();
    // The first :19A: with qualifier HOLD.
    virtual CHBCISWIFTField* GetHoldingValueField() const;
    virtual tGOHandle GetHoldingValueHandle() const;
    // The field right after the holding value when it is one too.
    virtual CHBCISWIFTField* GetSecondHoldingValueField() const;
    virtual tGOHandle GetSecondHoldingValueHandle() const;
    // The first :19A: with qualifier ACRU.
    virtual CHBCISWIFTField* GetAccruedInterestField() const;
    virtual tGOHandle GetAccruedInterestHandle() const;
};

// SUBBAL: one sub-balance of a holding.
class CHBCIMT535B1Sequence : public TGOClassCode<CHBCISWIFTObject, GOType("53b1")> {
public:
    using TGOClassCode::TGOClassCode;
};

class CHBCIMT535CSequences : public TGOClassCode<CHBCISWIFTObjectParserRef, GOType("53cs")> {
public:
    using TGOClassCode::TGOClassCode;
};

// ADDINFO: additional information.
class CHBCIMT535CSequence : public TGOClassCode<CHBCISWIFTObject, GOType("535c")> {
public:
    using TGOClassCode::TGOClassCode;
};

// --- the fields ---

// A field class that reads its value with ParseValue.
template <tGOType Code>
class TMT535Field : public TGOClassCode<CHBCISWIFTField, Code> {
public:
    using TGOClassCode<CHBCISWIFTField, Code>::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
};

using CHBCIMT535Field13A = TMT535Field<GOType("13A_")>;
using CHBCIMT535Field16R = TMT535Field<GOType("16R_")>;
using CHBCIMT535Field16S = TGOClassCode<CHBCIMT535Field16R, GOType("16S_")>;
using CHBCIMT535Field17B = TMT535Field<GOType("17B_")>;
using CHBCIMT535Field19A = TMT535Field<GOType("19A_")>;
using CHBCIMT535Field20C = TMT535Field<GOType("20C_")>;
using CHBCIMT535Field22F = TMT535Field<GOType("22F_")>;
using CHBCIMT535Field23G = TMT535Field<GOType("23G_")>;
using CHBCIMT535Field28E = TMT535Field<GOType("28E_")>;
using CHBCIMT535Field35B = TMT535Field<GOType("35B_")>;
using CHBCIMT535Field90 = TMT535Field<GOType("90__")>;
using CHBCIMT535Field92B = TMT535Field<GOType("92B_")>;
using CHBCIMT535Field93B = TMT535Field<GOType("93B_")>;
using CHBCIMT535Field93C = TMT535Field<GOType("93C_")>;
using CHBCIMT535Field94B = TMT535Field<GOType("94B_")>;
using CHBCIMT535Field97A = TMT535Field<GOType("97A_")>;
using CHBCIMT535Field98A = TMT535Field<GOType("98A_")>;
using CHBCIMT535Field99A = TMT535Field<GOType("99A_")>;

// Each field's syntax, defined with the parser.
template <>
void TMT535Field<GOType("13A_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT535Field<GOType("16R_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT535Field<GOType("17B_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT535Field<GOType("19A_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT535Field<GOType("20C_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT535Field<GOType("22F_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT535Field<GOType("23G_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT535Field<GOType("28E_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT535Field<GOType("35B_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT535Field<GOType("90__")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT535Field<GOType("92B_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT535Field<GOType("93B_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT535Field<GOType("93C_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT535Field<GOType("94B_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT535Field<GOType("97A_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT535Field<GOType("98A_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT535Field<GOType("99A_")>::ParseValue(CRandomAccessStream_AC& input);

// The prices: the qualifier, then what the kind of price adds.
class CHBCIMT535Field90A : public TGOClassCode<CHBCIMT535Field90, GOType("90A_")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
};

class CHBCIMT535Field90B : public TGOClassCode<CHBCIMT535Field90, GOType("90B_")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
};

// A date with the time as six digits.
class CHBCIMT535Field98C : public TGOClassCode<CHBCIMT535Field98A, GOType("98C_")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
};

// :28: belongs to MT571: reading it aborts the whole parse with -32546.
class CHBCIMT535Field28 : public TGOClassCode<CHBCISWIFTField, GOType("28__")> {
public:
    using TGOClassCode::TGOClassCode;
    void DoParse(CRandomAccessStream_AC& input) override;
};

// The place of safekeeping; its view reads "cntr" as a country name.
class CHBCIMT535Field94C : public TGOClassCode<CHBCISWIFTField, GOType("94C_")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
    CGObjectMappedFields* NewMappedFields() const override;

    class CMT535Field94CMappedFields : public CSWIFTCountryMappedFields {
    public:
        explicit CMT535Field94CMappedFields(const CGObjectPublic* source);
    };
};

// "m535": the MT535 classes on top of the SWIFT ones.
class CHBCIMT535ObjectFactory : public CHBCISWIFTObjectFactory {
public:
    CHBCIMT535ObjectFactory();
    tGOType GetFactoryID() const override;

    static CHBCIMT535ObjectFactory& GetInstance();
};
