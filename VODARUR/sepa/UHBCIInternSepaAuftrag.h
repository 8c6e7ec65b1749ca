// Stored SEPA orders: one SEPA payment (credit transfer IHKCCS or direct
// debit IHKCDS) captured as an internal order segment that carries all its
// data in element form. An item is never sent itself: it rides in a single,
// dated or standing order segment, or the job gathers the items of one
// business transaction code into a collective order. The pain document
// creators read the items, the bank's answers are mapped back onto them,
// and two items can be compared to decide whether they are one payment.
//
// Also the SEPA text filters that every writer of SEPA free text uses.
#pragma once

#include <cstdint>
#include <span>

#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCISegment.h"
#include "CHBCIVerwendungszweck.h"
#include "HBCIKernelWiring.h"
#include "UHBCIInternationalKontoVerbindung.h"

class CHBCIJob;

// SEPA character rule: each character is mapped to the wire set and back,
// then dropped when it is a control character (0x00-0x1F, 0x7F: one of them
// in a name or purpose makes the pain message ill-formed, and the bank
// refuses the whole collective order) or one of ! " # ; < = > @ [ \ ] ^ _
// { } §. Every other character is appended; appending stops at 255.
void AppendSepaChar(CStr255_AC& text, unsigned char c);
// `in` with every character through AppendSepaChar. Null counts as empty.
CStr255_AC MakeSepaText(const unsigned char* in);
void ReleaseSepaText(CStr255_AC& text);
// As MakeSepaText, CR and LF first turned into blanks, trailing blanks cut.
CStr255_AC MakeSepaTextSingleLine(const unsigned char* in);
void ReleaseSepaTextSingleLine(CStr255_AC& text);
// The same rule, then Ä Ö Ü ä ö ü as A O U a o u, ß as s, $ % * as '.' and
// & as '+' (the basic Latin set of the older pain versions).
void AppendSepaCharBasic(CStr255_AC& text, unsigned char c);
CStr255_AC MakeSepaTextBasic(const unsigned char* in);
void ReleaseSepaTextBasic(CStr255_AC& text);

// The value of <tag>...</tag> in `text`: its offset (0-based) and length.
// False when either tag is missing or the tag name is longer than 250.
bool FindTaggedValue(const unsigned char* text, const char* tag, int32_t& offset, int32_t& length);

// Debtor address of a direct debit: two lines and a country code.
class CHBCIInternSEPAAdresseElement : public CHBCIMVEElement {
public:
    CHBCIInternSEPAAdresseElement(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIInternSEPAAdresseElement(const CHBCIInternSEPAAdresseElement& other);
    CHBCIInternSEPAAdresseElement& operator=(const CHBCIInternSEPAAdresseElement&) = delete;
    ~CHBCIInternSEPAAdresseElement() override;

    // Whether the two addresses may be the same (lines similar straight or
    // crossed, an empty line or an absent address standing for anything);
    // `exact` when nothing was left to chance.
    bool MeansSameAdresse(const CHBCIInternSEPAAdresseElement& other, bool& exact) const;

    CHBCIString fZeile1;
    CHBCIString fZeile2;
    CHBCIString fLand;

private:
    void AddMembers();
};

class CHBCIInternSepaTransfer : public CHBCIAuftragsSegment {
public:
    // The purpose: one line of at most 140 characters.
    using Verwendungszweck = CHBCIVerwendungszweck<CHBCIString>;
    // The initial execution date, which GetDaten answers as 0.
    static vodarur::DMYLong InitialExecutionDate();

    CHBCIInternSepaTransfer(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                            int32_t extraCapacity);
    CHBCIInternSepaTransfer(const CHBCIInternSepaTransfer& other);
    CHBCIInternSepaTransfer& operator=(const CHBCIInternSepaTransfer&) = delete;
    ~CHBCIInternSepaTransfer() override;

    // Counterparty IBAN, BIC, name, amount, purpose, end-to-end id, date and
    // purpose code, plus 2.
    int32_t GetApproxDataSize() const override;
    // From the enclosing message for the enclosing collective order; 3
    // (or the text 9003:22) without either.
    CStr255_AC GetErrorText() const override;
    int32_t GetInternExecutionStatus() const override;
    int32_t GetExecutionStatus() const override;
    // A parameter holding <EndToEndId>X</EndToEndId> concerns the item with
    // that end-to-end id; a parameter of digits only (or empty) the item at
    // that 1-based position of its collective order; anything else none.
    bool IsEinzelPostenInSammlerForRueckmeldungsParameter(const CStr255_AC& parameter) const override;
    CStr255_AC GetGeschaeftsvorfallKennung() const override;
    // An item always travels in a collective order of the job.
    bool MustCreateSammler() const override;

    void SetGeschaeftsvorfallKennung(const CStr255_AC& kennung) { fKennung = kennung; }
    // Sets the structured-reference flag when the text is an ISO 11649
    // creditor reference (5 to 25 characters, "RF", IBAN syntax and check
    // digits); never clears it. The text becomes the single purpose line; a
    // text longer than a line is reported as 3030 by the list.
    void SetVerwendungszweck(const unsigned char* text);
    CStr255_AC GetVerwendungszweck() const { return fVerwendungszweck.Get(); }
    // The amount, 0 when none is set.
    double GetBetrag() const;
    void SetExecutionDate(const vodarur::DMYLong& date) { fAusfuehrungsDatum.SetDate(date); }

    // Copies the data into host buffers (texts 256 bytes; null buffers are
    // skipped): the ordering account, own name, counterparty IBAN, BIC and
    // name, amount (0 when unset), currency, purpose lines joined with CR,
    // end-to-end id, purpose code and execution date (packed; 0 for the
    // initial date).
    void GetDaten(HBCISepaKontoverbindungRecord* konto, unsigned char* ownName, unsigned char* iban,
                  unsigned char* bic, unsigned char* name, double* amount, unsigned char* currency,
                  unsigned char* purpose, unsigned char* endToEndId, unsigned char* purposeCode,
                  int32_t* executionDate) const;

    // Whether the two denote the same payment; `exact` whether they agree
    // in every compared detail as well.
    virtual bool MeansSameData(const CHBCIInternSepaTransfer& other, bool& exact) const;

    CHBCIInternationalKontoVerbindungAuftrag fEigenkonto;
    CHBCIString fName;
    CHBCIString fIBAN;
    CHBCIString fBIC;
    CHBCIString fGegenName;
    CHBCIBetragElement fBetrag;
    Verwendungszweck fVerwendungszweck;
    CHBCIString fEndToEndId;
    CHBCIDate fAusfuehrungsDatum;
    CHBCIYesNoChar fEinzelbuchung;
    CHBCIString fPurposeCode;

    CStr255_AC fKennung;
    uint8_t fIgnoreExecutionDate = 0;
    uint8_t fStructuredReference = 0;

protected:
    // Steps shared by both Create functions: the ordering account from the
    // job and the host, then the texts, amount and purpose.
    void FillCommon(CHBCIJob* job, const unsigned char* kontonummer, int32_t countryCode,
                    const unsigned char* bankCode, const unsigned char* unterkonto, const unsigned char* ownName,
                    const unsigned char* iban, const unsigned char* bic, const unsigned char* name, double amount,
                    const unsigned char* currency, const unsigned char* purpose, const unsigned char* endToEndId,
                    const unsigned char* purposeCode);
    // A new item of class Item through the job's registry, filled by
    // FillCommon; 100 without job or item. A failure deletes the item.
    template <class Item, class... Args>
    static Item* CreateFilled(CHBCIJob* job, Args... args);
    // S: the summed sizes the three classes build on.
    int32_t TransactionDataSize() const;

private:
    void AddMembers();
};

class CHBCIInternSepaUeberweisung : public CHBCIInternSepaTransfer {
public:
    static constexpr const char* kSegmentCode = "IHKCCS";

    explicit CHBCIInternSepaUeberweisung(CHBCIElement* parent = nullptr, int32_t segmentVersion = 1);
    CHBCIInternSepaUeberweisung(const CHBCIInternSepaUeberweisung& other);
    ~CHBCIInternSepaUeberweisung() override;

    static CHBCISegment* CreateSegment(int32_t segmentVersion, CHBCIElement* parent);
    // A new item of the job with the payment's data (texts filtered, the
    // ordering account completed by the host). Throws 100 without a job or
    // item, and what CompleteIBANBIC throws. The item is parented to the
    // job and unadopted: the caller hands it to its order or the job.
    static CHBCIInternSepaUeberweisung* Create(CHBCIJob* job, const unsigned char* kontonummer, int32_t countryCode,
                                               const unsigned char* bankCode, const unsigned char* unterkonto,
                                               const unsigned char* ownName, const unsigned char* iban,
                                               const unsigned char* bic, const unsigned char* name, double amount,
                                               const unsigned char* currency, const unsigned char* purpose,
                                               const unsigned char* endToEndId, const unsigned char* purposeCode,
                                               uint8_t urgent);

    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
    int32_t GetApproxDataSize() const override;
    bool MeansSameData(const CHBCIInternSepaTransfer& other, bool& exact) const override;

    void GetDaten(HBCISepaKontoverbindungRecord* konto, unsigned char* ownName, unsigned char* iban,
                  unsigned char* bic, unsigned char* name, double* amount, unsigned char* currency,
                  unsigned char* purpose, unsigned char* endToEndId, unsigned char* purposeCode,
                  int32_t* executionDate, uint8_t* urgent) const;

    uint8_t fEilig = 0;
};

class CHBCIInternSepaLastschrift : public CHBCIInternSepaTransfer {
public:
    static constexpr const char* kSegmentCode = "IHKCDS";

    explicit CHBCIInternSepaLastschrift(CHBCIElement* parent = nullptr, int32_t segmentVersion = 1);
    CHBCIInternSepaLastschrift(const CHBCIInternSepaLastschrift& other);
    ~CHBCIInternSepaLastschrift() override;

    static CHBCISegment* CreateSegment(int32_t segmentVersion, CHBCIElement* parent);
    // As the credit transfer's, with the mandate, sequence type (1 FRST,
    // 2 RCUR, 3 FNAL, 4 OOFF), creditor id, debit kind (1 CORE, 2 B2B,
    // 3 COR1) and debtor address.
    static CHBCIInternSepaLastschrift* Create(
        CHBCIJob* job, const unsigned char* kontonummer, int32_t countryCode, const unsigned char* bankCode,
        const unsigned char* unterkonto, const unsigned char* ownName, const unsigned char* iban,
        const unsigned char* bic, const unsigned char* name, double amount, const unsigned char* currency,
        const unsigned char* purpose, const unsigned char* endToEndId, const unsigned char* purposeCode,
        int16_t lastschriftArt, const unsigned char* mandatsId, int32_t mandatsDatum, int16_t sequenceType,
        const unsigned char* glaeubigerId, const unsigned char* adresse1, const unsigned char* adresse2,
        const unsigned char* adresseLand);

    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
    int32_t GetApproxDataSize() const override;
    bool MeansSameData(const CHBCIInternSepaTransfer& other, bool& exact) const override;

    void GetDaten(HBCISepaKontoverbindungRecord* konto, unsigned char* ownName, unsigned char* iban,
                  unsigned char* bic, unsigned char* name, double* amount, unsigned char* currency,
                  unsigned char* purpose, unsigned char* endToEndId, unsigned char* purposeCode,
                  int32_t* executionDate, unsigned char* mandatsId, int32_t* mandatsDatum, int16_t* lastschriftArt,
                  int16_t* sequenceType, unsigned char* glaeubigerId, unsigned char* adresse1,
                  unsigned char* adresse2, unsigned char* adresseLand) const;

    CHBCIString fMandatsId;
    CHBCIDate fMandatsDatum;
    CHBCINumber fSequenceType;
    CHBCIString fGlaeubigerId;
    CHBCIInternSEPAAdresseElement fAdresse;

    int16_t fLastschriftArt = 0;

private:
    void AddMembers();
};

// Registers IHKCCS and IHKCDS, version 1, for HBCI 300.
void RegisterInternSepaSegments();
// The registration steps of this layer, for HBCIKernelHooks::upperRegistrations.
std::span<const HBCIKernelRegistration> SepaKernelRegistrations();
