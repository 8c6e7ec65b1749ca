// The field 86 of banks that fill it their own way, chosen by the bank's
// data-centre code, and the MT940 factories that make them:
//   9 "m9de" Deutsche Bank      (CHBCIMT940Field86DeutscheBank.h)
//  10 "m9fc" Fiducia            TAN lines and " TAN1: " endings, "/DA:" names
//  11 "m9fi" Finanz Informatik  "1.TAN " lines
//  12 "m9ga" GAD                " TAN " endings, "0" under SB-Einzahlung
//  13 "m9ha" Haspa              SVWZ pieces joined without line breaks
//  17 "m9po" Postbank           references behind German labels, TAN+IBAN lines
//  20 "m9sp" Sparda-Bank        (CHBCIMT940Field86SpardaBank.h)
// Every other field of such a statement is made as by the MT940 factory.
// A TAN the bank wrote into the purpose goes to the named field "tan_".
#pragma once

#include <cstdint>

#include "CHBCIMT940Field86.h"
#include "CHBCIMT940Parser.h"

// The six characters of a TAN in `text` after `label` at its start, when
// nothing else follows them; `alphaNumeric` allows letters as well as digits.
bool ReadTANAfterLabel(const CStr255_AC& text, const char* label, bool alphaNumeric, CStr255_AC& tan);

// The variants' common part: class code "86__" reported in front of the
// base chain.
class CHBCIMT940Field86Variant : public CHBCIMT940Field86 {
public:
    using CHBCIMT940Field86::CHBCIMT940Field86;
    bool IterateSuperClassesTill(GOClassCallback callback, void* user, void*& out) const override;

protected:
    void SetTAN(const CStr255_AC& tan);
};

class CHBCIMT940Field86Fiducia : public CHBCIMT940Field86Variant {
public:
    using CHBCIMT940Field86Variant::CHBCIMT940Field86Variant;
    bool ResolveCounterAccount() override;
    bool SkipPurposeLine(CStr255_AC& text) override;
    // Fails with -32545 when " TAN1: " stands more than 255 characters in.
    void DeriveBusinessCode() override;
    bool BreakPurposeText() const override;
};

class CHBCIMT940Field86FinanzInformatik : public CHBCIMT940Field86Variant {
public:
    using CHBCIMT940Field86Variant::CHBCIMT940Field86Variant;
    bool SkipPurposeLine(CStr255_AC& text) override;
    bool TakeAccountFromPurposeText(tGOType tagClass, CStr255_AC& text) override;
    // "1.TAN " and six digits, nothing else: "tan_" and true.
    virtual bool TakeTAN(const CStr255_AC& text);
};

class CHBCIMT940Field86GAD : public CHBCIMT940Field86Variant {
public:
    using CHBCIMT940Field86Variant::CHBCIMT940Field86Variant;
    bool SkipPurposeLine(CStr255_AC& text) override;
    bool TakeAccountFromPurposeText(tGOType tagClass, CStr255_AC& text) override;
    // Text, " TAN " and six digits: the text loses the TAN part and "tan_"
    // gets the digits. Always false.
    virtual bool TakeTAN(CStr255_AC& text);
};

class CHBCIMT940Field86Haspa : public CHBCIMT940Field86Variant {
public:
    using CHBCIMT940Field86Variant::CHBCIMT940Field86Variant;
    bool BreakPurposeText() const override;
};

class CHBCIMT940Field86Postbank : public CHBCIMT940Field86Variant {
public:
    using CHBCIMT940Field86Variant::CHBCIMT940Field86Variant;
    bool ResolveCounterAccount() override;
    // A SEPA tag of `tagCode` with the rest of the label line and the texts
    // of the sub-fields first + 1 ... end - 1, trimmed; -32545 for an index
    // out of order, an empty text or one over the tag's limit.
    virtual CHBCIMT940Field86SEPATag* MakeReferenceTag(int32_t first, const CStr255_AC& rest, int32_t end,
                                                       tGOType tagCode);

private:
    void TakeTANAndIBANLine();
};

// The bank factories: the MT940 classes with the bank's field 86 for
// "86__". One instance each, made on first use.
class CHBCIMT940BankObjectFactory : public CHBCIMT940ObjectFactory {
public:
    CHBCIMT940BankObjectFactory(tGOType factoryID, Creator field86);
    tGOType GetFactoryID() const override { return fFactoryID; }

private:
    tGOType fFactoryID;
};

#define ZENTAVO_MT940_BANK_FACTORY(Name)                                                                              \
    class Name : public CHBCIMT940BankObjectFactory {                                                                 \
    public:                                                                                                           \
        static Name& GetInstance();                                                                                   \
                                                                                                                      \
    private:                                                                                                          \
        Name();                                                                                                       \
    };
ZENTAVO_MT940_BANK_FACTORY(CHBCIMT940DeutscheBankObjectFactory)
ZENTAVO_MT940_BANK_FACTORY(CHBCIMT940FiduciaObjectFactory)
ZENTAVO_MT940_BANK_FACTORY(CHBCIMT940FinanzInformatikObjectFactory)
ZENTAVO_MT940_BANK_FACTORY(CHBCIMT940GADObjectFactory)
ZENTAVO_MT940_BANK_FACTORY(CHBCIMT940HaspaObjectFactory)
ZENTAVO_MT940_BANK_FACTORY(CHBCIMT940PostbankObjectFactory)
ZENTAVO_MT940_BANK_FACTORY(CHBCIMT940SpardaBankObjectFactory)
#undef ZENTAVO_MT940_BANK_FACTORY

// Registers the statement parsers' factories with the factory registry,
// after the object interface is initialised: SWIFT base, MT535, MT571,
// MT940, the bank factories in the order Deutsche Bank, Fiducia, Finanz
// Informatik, GAD, Haspa, Postbank, Sparda-Bank, then MT942. It is the
// function the kernel's SWIFT factory registrar is given; registering again
// replaces each factory by itself.
void InstallSWIFTObjectFactories();
