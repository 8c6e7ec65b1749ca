// SEPA direct-debit standing orders: set up (HKDDE, answer HIDDE with the
// bank's order id), the stock of one account (HKDDB, one HIDDB per standing
// order, each with its pain.008 message) and deletion (HKDDL), with their
// bank parameters. The details and suspension groups and the interval
// parameters are those of the national standing orders. A deletion without
// the bank's order id finds it, and the bank's own copy of the order, in
// the answers of a stock query run first.
#pragma once

#include <cstdint>
#include <span>

#include "CHBCIAntwortAuftragIdentifikation.h"
#include "CHBCITransfer.h"
#include "HBCIKernelWiring.h"
#include "HBCISepaDauerauftragFamily.h"
#include "UHBCIDauerauftragTransfer.h"
#include "UHBCISepaAuftragsParameter.h"
#include "UHBCISepaAuftragsSegmente.h"
#include "UHBCISepaBestandsAbfrage.h"

class CHBCISepaDauerauftragLastschrift;
class CHBCIBestandAbfrageSepaDauerauftragLastschrift;
class CHBCILoeschungSepaDauerauftragLastschrift;
class CHBCIAntwortBestandSepaDauerauftragLastschrift;
class CHBCIBPDLoeschungSepaDauerauftragLastschrift;

// The visitor operations of these orders. A visitor that wants them derives
// from this as well; the orders' Accept finds it there, and any other
// visitor passes them by.
class CHBCISepaDauerauftragLastschriftVisitor {
public:
    virtual ~CHBCISepaDauerauftragLastschriftVisitor() = default;
    virtual void VisitSepaDauerauftragLastschrift(CHBCISepaDauerauftragLastschrift& /*order*/) {}
    virtual void VisitBestandAbfrageSepaDauerauftragLastschrift(
        CHBCIBestandAbfrageSepaDauerauftragLastschrift& /*order*/)
    {
    }
    virtual void VisitLoeschungSepaDauerauftragLastschrift(CHBCILoeschungSepaDauerauftragLastschrift& /*order*/) {}
};

// What set-up and deletion share: one stored direct debit and the
// standing-order details.
class CHBCISepaDauerauftragBaseLastschrift : public TemplateSepaDauerauftragBase<CHBCISepaEinzelAuftragLastschrift> {
public:
    using TemplateSepaDauerauftragBase::TemplateSepaDauerauftragBase;
};

// HKDDE: account, descriptor, pain message, details.
class CHBCISepaDauerauftragLastschrift : public CHBCISepaDauerauftragBaseLastschrift {
public:
    static constexpr const char* kSegmentCode = "HKDDE";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCISepaDauerauftragLastschrift);
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
};

// HIDDE: the bank's order id of the new standing order.
class CHBCIAntwortSepaDauerauftragLastschrift : public CHBCIAntwortAuftragIdentifikation {
public:
    static constexpr const char* kSegmentCode = "HIDDE";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIAntwortSepaDauerauftragLastschrift);
};

// HIDDES: the debit kinds offered ("CORE", "B2B", "COR1"), lead times, the
// offered intervals, purpose codes and the bank's pain formats.
class CHBCIBPDSepaDauerauftragLastschrift : public CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat,
                                            public CHBCIMinMaxVorlaufzeit,
                                            public CHBCIBPDDauerauftragTurnus {
public:
    static constexpr const char* kSegmentCode = "HIDDES";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDSepaDauerauftragLastschrift);

    // The segment names no purpose lines: a SEPA standing order has one.
    int16_t GetMaxVerwendungszweckzeilen() const override;
    // Whether the list names the kind's text (1 "CORE", 2 "B2B", 3 "COR1";
    // any other number asks for the empty text).
    bool IsLastschriftArtOffered(int32_t lastschriftArt) const;

    CHBCISemikolonElementList<CHBCIString> fLastschriftArten;

private:
    void AddParameterMembers();
};

// HKDDB: the standing orders of one account, optionally of one order id,
// in the pain formats the program reads.
class CHBCIBestandAbfrageSepaDauerauftragLastschrift : public CHBCIBestandAbfrageSepaDauerauftragTransfer {
public:
    static constexpr const char* kSegmentCode = "HKDDB";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBestandAbfrageSepaDauerauftragLastschrift);
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
};

// HIDDB: one standing order with its pain message (read into one stored
// direct debit), order id, details and suspension; three trailing flags
// some banks send are kept.
class CHBCIAntwortBestandSepaDauerauftragLastschrift : public CHBCIAntwortBestandSepaDauerauftragTransfer {
public:
    static constexpr const char* kSegmentCode = "HIDDB";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIAntwortBestandSepaDauerauftragLastschrift);

    // A debit without local instrument is a core debit; as every listed
    // standing order, each ignores its collection date.
    void ReadPainDocument() override;
};

// HIDDBS: one flag, kept, and the bank's own pain formats for the query
// (its pain.008 entries are offered before those of HISPAS).
class CHBCIBPDBestandAbfrageSepaDauerauftragLastschrift : public CHBCIBPDSepaGeschaeftsVorfall,
                                                          public CHBCISepaPainFormate {
public:
    static constexpr const char* kSegmentCode = "HIDDBS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDBestandAbfrageSepaDauerauftragLastschrift);

    CHBCIYesNoChar fFlag;

private:
    void AddParameterMembers();
};

// What the deletion takes from its family: the HKDDB query, its HIDDB
// answers and the HIDDLS parameters. The deletion's debits stand for a
// listed one as they are.
using HBCISepaDauerauftragLastschriftFamily =
    TemplateSepaDauerauftragFamily<CHBCIBestandAbfrageSepaDauerauftragLastschrift,
                                   CHBCIAntwortBestandSepaDauerauftragLastschrift,
                                   CHBCIBPDLoeschungSepaDauerauftragLastschrift, false>;

// HKDDL: account, descriptor and pain message (both optional), a date that
// is never filled, order id, details; without the order id it runs an HKDDB
// first and takes the matching listed order.
class CHBCILoeschungSepaDauerauftragLastschrift
    : public TemplateLoeschungSepaDauerauftrag<CHBCISepaDauerauftragBaseLastschrift,
                                               HBCISepaDauerauftragLastschriftFamily> {
public:
    static constexpr const char* kSegmentCode = "HKDDL";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCILoeschungSepaDauerauftragLastschrift);
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
};

extern template class TemplateSepaDauerauftragBase<CHBCISepaEinzelAuftragLastschrift>;
extern template class TemplateLoeschungSepaDauerauftrag<CHBCISepaDauerauftragBaseLastschrift,
                                                        HBCISepaDauerauftragLastschriftFamily>;

// HIDDLS: lead times, a flag that is kept, whether order data are required
// with a deletion, and the bank's pain formats.
class CHBCIBPDLoeschungSepaDauerauftragLastschrift : public CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat,
                                                     public CHBCIMinMaxVorlaufzeit {
public:
    static constexpr const char* kSegmentCode = "HIDDLS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDLoeschungSepaDauerauftragLastschrift);

    bool AreAuftragsdatenErforderlich() const { return fAuftragsdatenErforderlich.GetValue() == 'J'; }

    CHBCIYesNoChar fFlag;
    CHBCIYesNoChar fAuftragsdatenErforderlich;

private:
    void AddParameterMembers();
};

// A new HKDDB of the job (100 when none can be made), unadopted: its
// account taken over from `konto` (national data as the bank allows), the
// order id set and the descriptors the bank offers listed.
CHBCIBestandAbfrageSepaDauerauftragLastschrift* NewSepaDauerauftragLastschriftBestandAbfrage(
    CHBCIJob* job, const CHBCIInternationalKontoVerbindung& konto, const CStr255_AC& auftragsIdentifikation);

// Registers the eight segments in version 1 for HBCI 3.0 and maps the order
// codes to their parameter codes. Called once by the kernel's registration.
void RegisterSepaDauerauftragLastschriftSegments();
std::span<const HBCIKernelRegistration> SepaDauerauftragLastschriftKernelRegistrations();

// Kernel entries. Texts are short strings, dates packed (0 for none); the
// unit is taken only when it has exactly one character. The SEPA values
// follow the stored direct debit's order: own name, IBAN, BIC, name, amount,
// currency, purpose, end-to-end id, purpose code, debit kind (1 CORE, 2 B2B,
// 3 COR1), mandate id, mandate date, sequence type (1 FRST, 2 RCUR, 3 FNAL,
// 4 OOFF), creditor id, then the debtor's two address lines and country.
extern "C" {
// 1 when the bank's HIDDES offers the debit kind; without HIDDES 1 only for
// a bank of which nothing is stored; 0 on every failure (logged).
int32_t HBCIBPDSupportsSepaDauerauftragLastschriftArt(int32_t hbciVersion, int32_t countryCode,
                                                      const unsigned char* bankCode, int16_t lastschriftArt);
int32_t HBCIAddSepaDauerauftragLastschrift(
    CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode, const unsigned char* bankCode,
    const unsigned char* unterkonto, const unsigned char* ownName, const unsigned char* iban,
    const unsigned char* bic, const unsigned char* name, double amount, const unsigned char* currency,
    const unsigned char* purpose, const unsigned char* endToEndId, const unsigned char* purposeCode,
    int16_t lastschriftArt, const unsigned char* mandatsId, int32_t mandatsDatum, int16_t sequenceType,
    const unsigned char* glaeubigerId, int32_t firstDate, int32_t lastDate, const unsigned char* unit,
    int32_t interval, int32_t executionDay, const unsigned char* adresse1, const unsigned char* adresse2,
    const unsigned char* adresseLand);
int32_t HBCIAddSepaDauerauftragLastschriftLoeschung(
    CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode, const unsigned char* bankCode,
    const unsigned char* unterkonto, const unsigned char* ownName, const unsigned char* iban,
    const unsigned char* bic, const unsigned char* name, double amount, const unsigned char* currency,
    const unsigned char* purpose, const unsigned char* endToEndId, const unsigned char* purposeCode,
    int16_t lastschriftArt, const unsigned char* mandatsId, int32_t mandatsDatum, int16_t sequenceType,
    const unsigned char* glaeubigerId, int32_t firstDate, int32_t lastDate, const unsigned char* unit,
    int32_t interval, int32_t executionDay, const unsigned char* orderId, const unsigned char* adresse1,
    const unsigned char* adresse2, const unsigned char* adresseLand);
int32_t HBCIAddSepaDauerauftragLastschriftBestand(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                                  int32_t countryCode, const unsigned char* bankCode,
                                                  const unsigned char* unterkonto, const unsigned char* orderId);
// -32511 past the last answer and for an answer that does not hold exactly
// one standing order; the record and number buffers must be given. The
// collection date is 0 where the bank gave 1 January 1999.
int32_t HBCIGetSepaDauerauftragLastschriftBestandAntwort(
    CHBCIJob* job, void* refCon, int32_t index, HBCISepaKontoverbindungRecord* konto, unsigned char* ownName,
    unsigned char* iban, unsigned char* bic, unsigned char* name, double* amount, unsigned char* currency,
    unsigned char* purpose, unsigned char* endToEndId, unsigned char* purposeCode, unsigned char* mandatsId,
    int32_t* mandatsDatum, int16_t* lastschriftArt, int16_t* sequenceType, unsigned char* glaeubigerId,
    int32_t* collectionDate, int32_t* firstDate, int32_t* lastDate, unsigned char* unit, int32_t* interval,
    int32_t* executionDay, unsigned char* orderId, unsigned char* adresse1, unsigned char* adresse2,
    unsigned char* adresseLand);
}
