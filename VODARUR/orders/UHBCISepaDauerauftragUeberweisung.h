// SEPA standing orders for credit transfers: set up (HKCDE, answer HICDE
// with the bank's order id), the stock of one account (HKCDB, one HICDB per
// standing order, each with its pain message) and deletion (HKCDL), with
// their bank parameters. The details and suspension groups and the interval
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

class CHBCIBestandAbfrageSepaDauerauftragUeberweisung;
class CHBCIAntwortBestandSepaDauerauftragUeberweisung;
class CHBCIBPDLoeschungSepaDauerauftragUeberweisung;

// What set-up and deletion share: one stored credit transfer and the
// standing-order details.
class CHBCISepaDauerauftragBaseUeberweisung
    : public TemplateSepaDauerauftragBase<CHBCISepaEinzelAuftragUeberweisung> {
public:
    using TemplateSepaDauerauftragBase::TemplateSepaDauerauftragBase;
};

// HKCDE: account, descriptor, pain message, details.
class CHBCISepaDauerauftragUeberweisung : public CHBCISepaDauerauftragBaseUeberweisung {
public:
    static constexpr const char* kSegmentCode = "HKCDE";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCISepaDauerauftragUeberweisung);
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
};

// HICDE: the bank's order id of the new standing order.
class CHBCIAntwortSepaDauerauftragUeberweisung : public CHBCIAntwortAuftragIdentifikation {
public:
    static constexpr const char* kSegmentCode = "HICDE";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIAntwortSepaDauerauftragUeberweisung);
};

// HICDES: purpose lines, lead times and the offered intervals.
class CHBCIBPDSepaDauerauftragUeberweisung : public CHBCIBPDSepaEinzelTransfer,
                                             public CHBCIMinMaxVorlaufzeit,
                                             public CHBCIBPDDauerauftragTurnus {
public:
    static constexpr const char* kSegmentCode = "HICDES";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDSepaDauerauftragUeberweisung);

    // A SEPA standing order has one purpose line, whatever the bank says.
    int16_t GetMaxVerwendungszweckzeilen() const override;

private:
    void AddParameterMembers();
};

// HKCDB: the standing orders of one account, optionally of one order id,
// in the pain formats the program reads.
class CHBCIBestandAbfrageSepaDauerauftragUeberweisung : public CHBCIBestandAbfrageSepaDauerauftragTransfer {
public:
    static constexpr const char* kSegmentCode = "HKCDB";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBestandAbfrageSepaDauerauftragUeberweisung);
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
};

// HICDB: one standing order with its pain message (read into one stored
// transfer), order id, details, suspension and three flags that are kept;
// the descriptor may be missing.
class CHBCIAntwortBestandSepaDauerauftragUeberweisung : public CHBCIAntwortBestandSepaDauerauftragTransfer {
public:
    static constexpr const char* kSegmentCode = "HICDB";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIAntwortBestandSepaDauerauftragUeberweisung);
};

// HICDBS: one flag, kept.
class CHBCIBPDBestandAbfrageSepaDauerauftragUeberweisung : public CHBCIBPDSepaGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = "HICDBS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDBestandAbfrageSepaDauerauftragUeberweisung);

    CHBCIYesNoChar fFlag;
};

// What the deletion takes from its family: the HKCDB query, its HICDB
// answers and the HICDLS parameters. A listed transfer is dated with the
// first execution.
using HBCISepaDauerauftragUeberweisungFamily =
    TemplateSepaDauerauftragFamily<CHBCIBestandAbfrageSepaDauerauftragUeberweisung,
                                   CHBCIAntwortBestandSepaDauerauftragUeberweisung,
                                   CHBCIBPDLoeschungSepaDauerauftragUeberweisung, true>;

// HKCDL: account, descriptor and pain message (both optional), a date that
// is never filled, order id, details; without the order id it runs an HKCDB
// first and takes the matching listed order.
class CHBCILoeschungSepaDauerauftragUeberweisung
    : public TemplateLoeschungSepaDauerauftrag<CHBCISepaDauerauftragBaseUeberweisung,
                                               HBCISepaDauerauftragUeberweisungFamily> {
public:
    static constexpr const char* kSegmentCode = "HKCDL";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCILoeschungSepaDauerauftragUeberweisung);
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
};

extern template class TemplateSepaDauerauftragBase<CHBCISepaEinzelAuftragUeberweisung>;
extern template class TemplateLoeschungSepaDauerauftrag<CHBCISepaDauerauftragBaseUeberweisung,
                                                        HBCISepaDauerauftragUeberweisungFamily>;

// HICDLS: lead times, a flag that is kept, and whether order data are
// required with a deletion.
class CHBCIBPDLoeschungSepaDauerauftragUeberweisung : public CHBCIBPDSepaEinzelTransfer,
                                                      public CHBCIMinMaxVorlaufzeit {
public:
    static constexpr const char* kSegmentCode = "HICDLS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDLoeschungSepaDauerauftragUeberweisung);

    bool AreAuftragsdatenErforderlich() const { return fAuftragsdatenErforderlich.GetValue() == 'J'; }

    CHBCIYesNoChar fFlag;
    CHBCIYesNoChar fAuftragsdatenErforderlich;

private:
    void AddParameterMembers();
};

// A new HKCDB of the job (100 when none can be made), unadopted: its
// account taken over from `konto` (national data as the bank allows), the
// order id set and the descriptors the bank offers listed.
CHBCIBestandAbfrageSepaDauerauftragUeberweisung* NewSepaDauerauftragBestandAbfrage(
    CHBCIJob* job, const CHBCIInternationalKontoVerbindung& konto, const CStr255_AC& auftragsIdentifikation);

// Registers the eight segments in version 1 for HBCI 3.0 and maps the order
// codes to their parameter codes. Called once by the kernel's registration.
void RegisterSepaDauerauftragSegments();
std::span<const HBCIKernelRegistration> SepaDauerauftragKernelRegistrations();

// Kernel entries. Texts are short strings, dates packed (0 for none); the
// unit is taken only when it has exactly one character.
extern "C" {
int32_t HBCIAddSepaDauerauftrag(CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode,
                                const unsigned char* bankCode, const unsigned char* unterkonto,
                                const unsigned char* ownName, const unsigned char* iban, const unsigned char* bic,
                                const unsigned char* name, double amount, const unsigned char* currency,
                                const unsigned char* purpose, const unsigned char* endToEndId,
                                const unsigned char* purposeCode, int32_t firstDate, int32_t lastDate,
                                const unsigned char* unit, int32_t interval, int32_t executionDay);
int32_t HBCIAddSepaDauerauftragLoeschung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                         int32_t countryCode, const unsigned char* bankCode,
                                         const unsigned char* unterkonto, const unsigned char* ownName,
                                         const unsigned char* iban, const unsigned char* bic,
                                         const unsigned char* name, double amount, const unsigned char* currency,
                                         const unsigned char* purpose, const unsigned char* endToEndId,
                                         const unsigned char* purposeCode, int32_t firstDate, int32_t lastDate,
                                         const unsigned char* unit, int32_t interval, int32_t executionDay,
                                         const unsigned char* orderId);
int32_t HBCIAddSepaDauerauftragBestand(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                       int32_t countryCode, const unsigned char* bankCode,
                                       const unsigned char* unterkonto, const unsigned char* orderId);
// -32511 past the last answer and for an answer that does not hold exactly
// one standing order; the record and number buffers must be given.
int32_t HBCIGetSepaDauerauftragBestand(CHBCIJob* job, void* refCon, int32_t index, HBCISepaKontoverbindungRecord* konto,
                                       unsigned char* ownName, unsigned char* iban, unsigned char* bic,
                                       unsigned char* name, double* amount, unsigned char* currency,
                                       unsigned char* purpose, unsigned char* endToEndId,
                                       unsigned char* purposeCode, int32_t* executionDate, int32_t* firstDate,
                                       int32_t* lastDate, unsigned char* unit, int32_t* interval,
                                       int32_t* executionDay, unsigned char* orderId);
}
