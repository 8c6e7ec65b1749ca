// Deletions of the dated SEPA single orders a bank holds: credit transfers
// (HKCSL), core and COR1 direct debits (HKDSL) and business-to-business
// direct debits (HKBSL), with their parameter segments, the registration and
// the entries that add a deletion to a created job. A deletion carries the
// bank's order id and, where the bank wants it, the order as the bank holds
// it; both come from a stock query of dated single orders that the deletion
// command runs first.
#pragma once

#include <cstdint>
#include <span>

#include "CHBCIDeletionWithBestandAbfrageAuftrag.h"
#include "CHBCITransfer.h"
#include "HBCIKernelWiring.h"
#include "UHBCISepaAuftragsParameter.h"
#include "UHBCISepaAuftragsSegmente.h"

// HICSLS, HIDSLS, HIBSLS: whether the bank wants the order's SEPA data with
// every deletion.
class CHBCIBPDSepaDeleteEinzelTerminTransfer : public CHBCIBPDSepaGeschaeftsVorfall {
public:
    CHBCIBPDSepaDeleteEinzelTerminTransfer(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                                           bool ueberweisung);
    CHBCIBPDSepaDeleteEinzelTerminTransfer(const CHBCIBPDSepaDeleteEinzelTerminTransfer& other);
    ~CHBCIBPDSepaDeleteEinzelTerminTransfer() override;

    bool AreAuftragsdatenErforderlich() const { return fAuftragsdatenErforderlich.GetValue() == 'J'; }

    CHBCIYesNoChar fAuftragsdatenErforderlich;
};

#define HBCI_DECLARE_SEPA_DELETE_EINZEL_TERMIN_PARAMETER(Class, Code)                                           \
    class Class : public CHBCIBPDSepaDeleteEinzelTerminTransfer {                                                \
    public:                                                                                                      \
        static constexpr const char* kSegmentCode = Code;                                                        \
        HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                       \
    }

HBCI_DECLARE_SEPA_DELETE_EINZEL_TERMIN_PARAMETER(CHBCIBPDSepaDeleteEinzelTerminUeberweisung, "HICSLS");
HBCI_DECLARE_SEPA_DELETE_EINZEL_TERMIN_PARAMETER(CHBCIBPDSepaDeleteEinzelTerminLastschrift, "HIDSLS");
HBCI_DECLARE_SEPA_DELETE_EINZEL_TERMIN_PARAMETER(CHBCIBPDSepaDeleteEinzelTerminFirmenLastschrift, "HIBSLS");

// Ordering account, descriptor and pain message (both optional here) and the
// order id; the order's content is the one stored order of the SEPA data.
class CHBCISepaDeleteEinzelTerminTransfer : public CHBCISepaEinzelAuftrag,
                                            public CHBCIDeletionWithBestandAbfrageAuftrag {
public:
    CHBCISepaDeleteEinzelTerminTransfer(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion);
    CHBCISepaDeleteEinzelTerminTransfer(const CHBCISepaDeleteEinzelTerminTransfer& other);
    ~CHBCISepaDeleteEinzelTerminTransfer() override;

    // While the deletion would still build its own pain message and the
    // bank's deletion parameters say no order data are wanted, it goes out
    // with the descriptor only; then the single order's preparation.
    void Prepare() override;

    // True without an order id; with one, exactly when the bank's deletion
    // parameters for this code and version want order data.
    bool NeedsBestandAbfrage() const override;

    CStr255_AC GetAuftragsIdentifikation() const { return fAuftragsIdentifikation.GetValue(); }

    CHBCIString fAuftragsIdentifikation;

protected:
    // The bank's deletion parameters for this code and version; null
    // without job, bank access or such a segment.
    const CHBCIBPDSepaDeleteEinzelTerminTransfer* FindDeleteParameter() const;
    // The taken answer's order id while this deletion has none, and its
    // descriptor and pain message, which then go out as the bank sent them.
    void TakeListedOrder(const CStr255_AC& auftragsIdentifikation, const CHBCIBaseSepaData& listed);
};

// Each member: its code, and the stock query of its family made for the
// stored order's account with both dates its execution date (100 without job
// or stored order of the member's kind); of the query's answers it takes the
// listed order that means the same as the deletion, the first exact one,
// else the first.
#define HBCI_SEPA_DELETE_EINZEL_TERMIN_MEMBERS(Class)                                                           \
    HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                           \
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;                                                  \
    CHBCIBestandsAbfrageSegment* CreateBestandAbfrage() override;                                                \
    void ApplyBestandAbfrage(CHBCIBestandsAbfrageSegment& abfrage) override

// HKCSL, queried through HKCSB.
class CHBCISepaDeleteEinzelTerminUeberweisung : public CHBCISepaDeleteEinzelTerminTransfer {
public:
    static constexpr const char* kSegmentCode = "HKCSL";
    HBCI_SEPA_DELETE_EINZEL_TERMIN_MEMBERS(CHBCISepaDeleteEinzelTerminUeberweisung);
};

// What the debit deletions share: their stored order is a direct debit.
class CHBCISepaDeleteEinzelTerminBaseLastschrift : public CHBCISepaDeleteEinzelTerminTransfer {
public:
    CHBCISepaDeleteEinzelTerminBaseLastschrift(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion);
    CHBCISepaDeleteEinzelTerminBaseLastschrift(const CHBCISepaDeleteEinzelTerminBaseLastschrift& other);
    ~CHBCISepaDeleteEinzelTerminBaseLastschrift() override;
};

// HKDSL for CORE and COR1 debits, both queried through HKDBS.
class CHBCISepaDeleteEinzelTerminLastschrift : public CHBCISepaDeleteEinzelTerminBaseLastschrift {
public:
    static constexpr const char* kSegmentCode = "HKDSL";
    HBCI_SEPA_DELETE_EINZEL_TERMIN_MEMBERS(CHBCISepaDeleteEinzelTerminLastschrift);

    // A COR1 deletion takes its descriptor through PrepareFromCor1BPD.
    void PrepareFromBPD(CHBCIJob* job) override;
    // The descriptor of the bank's dated COR1 parameters (HKDSC) in this
    // segment version, -32503 when they name none; without them as a CORE
    // deletion chooses.
    void PrepareFromCor1BPD(CHBCIJob* job);

    void SetCor1(bool cor1) { fCor1 = cor1; }

private:
    bool fCor1 = false;
};

// HKBSL, queried through HKBBS.
class CHBCISepaDeleteEinzelTerminFirmenLastschrift : public CHBCISepaDeleteEinzelTerminBaseLastschrift {
public:
    static constexpr const char* kSegmentCode = "HKBSL";
    HBCI_SEPA_DELETE_EINZEL_TERMIN_MEMBERS(CHBCISepaDeleteEinzelTerminFirmenLastschrift);
};

// Registers the six segments in version 1 for HBCI 300 and maps each
// deletion code to its parameter code.
void RegisterSepaDeleteEinzelTerminSegments();
// The registration steps of this unit with those it relies on (the stock
// queries and the dated orders' parameters).
std::span<const HBCIKernelRegistration> SepaDeleteEinzelTerminKernelRegistrations();

// The entries: job, the caller's reference, the ordering account (account
// number, country, bank code, sub-account feature), the stored order's
// fields as the dated orders take them with the execution date (packed),
// and the bank's order id (empty when the application has none; the debits
// take it after the creditor id). The job must be one the application
// created and will run through HBCIDeleteWithBestandAbfrage. 0; -32516
// without a started kernel; 100 without job, deletion or stored order;
// -32503 without usable bank parameters; the host's code (or -32532)
// without IBAN and BIC of the ordering account.
//
// The three debit entries share one form: the transfer's fields, then
// mandate id and date, sequence type, creditor id, the order id and the
// debtor's address.
using HBCISepaTerminLastschriftLoeschungEntry = int32_t(
    CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode, const unsigned char* bankCode,
    const unsigned char* unterkonto, const unsigned char* ownName, const unsigned char* iban, const unsigned char* bic,
    const unsigned char* name, double amount, const unsigned char* currency, const unsigned char* purpose,
    const unsigned char* endToEndId, const unsigned char* purposeCode, int32_t ausfuehrungsDatum,
    const unsigned char* mandatsId, int32_t mandatsDatum, int16_t sequenceType, const unsigned char* glaeubigerId,
    const unsigned char* auftragsId, const unsigned char* adresse1, const unsigned char* adresse2,
    const unsigned char* adresseLand);

extern "C" {
int32_t HBCIAddSepaTerminUeberweisungLoeschung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                               int32_t countryCode, const unsigned char* bankCode,
                                               const unsigned char* unterkonto, const unsigned char* ownName,
                                               const unsigned char* iban, const unsigned char* bic,
                                               const unsigned char* name, double amount,
                                               const unsigned char* currency, const unsigned char* purpose,
                                               const unsigned char* endToEndId, const unsigned char* purposeCode,
                                               int32_t ausfuehrungsDatum, const unsigned char* auftragsId);
HBCISepaTerminLastschriftLoeschungEntry HBCIAddSepaTerminLastschriftLoeschung;
HBCISepaTerminLastschriftLoeschungEntry HBCIAddSepaTerminCor1LastschriftLoeschung;
HBCISepaTerminLastschriftLoeschungEntry HBCIAddSepaTerminFirmenLastschriftLoeschung;
}
