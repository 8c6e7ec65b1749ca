// MT571 statements of holdings (ISO 7775), which some banks send instead of
// MT535: the parser, the grouping of its fields into the statement header
// ("asec"), the holdings ("bsec") and the summary ("csec") found from the
// field tags, and the field classes. A text that carries the MT535 field
// :28E: fails the parse with -32546, so that the caller can try the MT535
// parser. Dates are YYMMDD (a year below 80 is 20xx).
#pragma once

#include <cstdint>

#include "CHBCIMT571Field72.h"

class CHBCIMT571ASequence;
class CHBCIMT571BSequence;
class CHBCIMT571CSequence;

class CHBCIMT571Parser : public CHBCISWIFTParser {
public:
    explicit CHBCIMT571Parser(CGObjectPublic* parent = nullptr);

    tGOType GetClass() const override;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;
    // The message, then its blocks: header (100 without), holdings, summary.
    void DoParse(CRandomAccessStream_AC& input) override;
    bool UsesCallback() const override;

    virtual void CollectBSequences();
    virtual void CollectCSequences();
    // :28: to :30: (else :67A:); a new block without parent owned by the
    // caller; null without.
    virtual CHBCIMT571ASequence* ExtractASequence();
    // :35H: up to the next :35H: or :18A:; without parent, owned by the
    // caller; null when no holding is followed by either.
    virtual CHBCIMT571BSequence* ExtractBSequence();
    // :18A: with a following :34E: and :72:; a child of the parser; null.
    virtual CHBCIMT571CSequence* ExtractCSequence();
    // The field-72 sub-field limiter for the message's line-break mode.
    virtual CGObjectCharsReader* GetSubFieldLimiter();

    // The sub-field separator state of the field 72 being read.
    Field72SeparatorState& GetField72SeparatorState() { return fSeparatorState; }

private:
    Field72SeparatorState fSeparatorState;
    CCharsReaderField72SubFieldLimiter<CCharsReaderLineBreak> fSubFieldLimiter{&fSeparatorState};
    CCharsReaderField72SubFieldLimiter<CCharsReaderAtLineBreak> fAtSubFieldLimiter{&fSeparatorState};
};

class CHBCIMT571ASequence : public TGOClassCode<CHBCISWIFTObjectParserRef, GOType("571a")> {
public:
    using TGOClassCode::TGOClassCode;
};

class CHBCIMT571BSequences : public TGOClassCode<CHBCISWIFTObjectParserRef, GOType("57bs")> {
public:
    using TGOClassCode::TGOClassCode;
};

class CHBCIMT571BSequence : public TGOClassCode<CHBCISWIFTObject, GOType("571b")> {
public:
    using TGOClassCode::TGOClassCode;
};

class CHBCIMT571CSequences : public TGOClassCode<CHBCISWIFTObjectParserRef, GOType("57cs")> {
public:
    using TGOClassCode::TGOClassCode;
};

class CHBCIMT571CSequence : public TGOClassCode<CHBCISWIFTObject, GOType("571c")> {
public:
    using TGOClassCode::TGOClassCode;
};

// A field class that reads its value with ParseValue.
template <tGOType Code>
class TMT571Field : public TGOClassCode<CHBCISWIFTField, Code> {
public:
    using TGOClassCode<CHBCISWIFTField, Code>::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
};

using CHBCIMT571Field18A = TMT571Field<GOType("18A_")>;
using CHBCIMT571Field20 = TMT571Field<GOType("20__")>;
using CHBCIMT571Field21 = TMT571Field<GOType("21__")>;
using CHBCIMT571Field28 = TMT571Field<GOType("28__")>;
using CHBCIMT571Field30 = TMT571Field<GOType("30__")>;
using CHBCIMT571Field32H = TMT571Field<GOType("32H_")>;
using CHBCIMT571Field33B = TMT571Field<GOType("33B_")>;
using CHBCIMT571Field34E = TMT571Field<GOType("34E_")>;
using CHBCIMT571Field35B = TMT571Field<GOType("35B_")>;
using CHBCIMT571Field35H = TMT571Field<GOType("35H_")>;
using CHBCIMT571Field36 = TMT571Field<GOType("36__")>;
using CHBCIMT571Field67A = TMT571Field<GOType("67A_")>;
using CHBCIMT571Field83C = TMT571Field<GOType("83C_")>;

// Each field's syntax, defined with the parser.
template <>
void TMT571Field<GOType("18A_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT571Field<GOType("20__")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT571Field<GOType("21__")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT571Field<GOType("28__")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT571Field<GOType("30__")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT571Field<GOType("32H_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT571Field<GOType("33B_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT571Field<GOType("34E_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT571Field<GOType("35B_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT571Field<GOType("35H_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT571Field<GOType("36__")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT571Field<GOType("67A_")>::ParseValue(CRandomAccessStream_AC& input);
template <>
void TMT571Field<GOType("83C_")>::ParseValue(CRandomAccessStream_AC& input);

// :28E: belongs to MT535: reading it aborts the whole parse with -32546.
class CHBCIMT571Field28E : public TGOClassCode<CHBCISWIFTField, GOType("28E_")> {
public:
    using TGOClassCode::TGOClassCode;
    void DoParse(CRandomAccessStream_AC& input) override;
};

// The amounts of the holding and the summary: an optional three-digit
// number, the currency and the amount with the sign of the class.
class CHBCIMT571Field34 : public TGOClassCode<CHBCISWIFTField, GOType("34__")> {
public:
    using TGOClassCode::TGOClassCode;
    void ParseValue(CRandomAccessStream_AC& input) override;
    // +1 or -1.
    virtual int32_t GetSign() const;
};

class CHBCIMT571Field34G : public TGOClassCode<CHBCIMT571Field34, GOType("34G_")> {
public:
    using TGOClassCode::TGOClassCode;
    int32_t GetSign() const override;
};

class CHBCIMT571Field34H : public TGOClassCode<CHBCIMT571Field34, GOType("34H_")> {
public:
    using TGOClassCode::TGOClassCode;
    int32_t GetSign() const override;
};

// "m571": the MT571 classes on top of the SWIFT ones.
class CHBCIMT571ObjectFactory : public CHBCISWIFTObjectFactory {
public:
    CHBCIMT571ObjectFactory();
    tGOType GetFactoryID() const override;

    static CHBCIMT571ObjectFactory& GetInstance();
};
