// The SEPA single orders of FinTS 3.0: credit transfer (HKCCS), urgent
// credit transfer (HKCSU), rebooking between own accounts (HKCUM), core
// direct debit (HKCDS) and business-to-business direct debit (HKBDS), each
// with its bank parameter segment; their registration and the kernel
// entries that add such an order to a job.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "CHBCITransfer.h"
#include "HBCIKernelWiring.h"
#include "UHBCISepaAuftragsParameter.h"
#include "UHBCISepaAuftragsSegmente.h"

#define HBCI_DECLARE_SEPA_EINZEL_ORDER(Class, Base, Code)                                                        \
    class Class : public Base {                                                                                  \
    public:                                                                                                      \
        static constexpr const char* kSegmentCode = Code;                                                        \
        HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                       \
        void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;                                              \
    }

HBCI_DECLARE_SEPA_EINZEL_ORDER(CHBCISepaEinzelUeberweisung, CHBCISepaEinzelAuftragUeberweisung, "HKCCS");
HBCI_DECLARE_SEPA_EINZEL_ORDER(CHBCISepaEinzelEilUeberweisung, CHBCISepaEinzelAuftragUeberweisung, "HKCSU");
HBCI_DECLARE_SEPA_EINZEL_ORDER(CHBCISepaEinzelUmbuchung, CHBCISepaEinzelAuftragUeberweisung, "HKCUM");
HBCI_DECLARE_SEPA_EINZEL_ORDER(CHBCISepaEinzelLastschrift, CHBCISepaEinzelAuftragLastschrift, "HKCDS");
HBCI_DECLARE_SEPA_EINZEL_ORDER(CHBCISepaEinzelFirmenLastschrift, CHBCISepaEinzelAuftragLastschrift, "HKBDS");

#define HBCI_DECLARE_SEPA_EINZEL_PARAMETER(Class, Base, Code)                                                    \
    class Class : public Base {                                                                                  \
    public:                                                                                                      \
        static constexpr const char* kSegmentCode = Code;                                                        \
        HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                       \
    }

// Only the common parameter elements.
HBCI_DECLARE_SEPA_EINZEL_PARAMETER(CHBCIBPDSepaEinzelUeberweisung, CHBCIBPDSepaEinzelTransfer, "HICCSS");
HBCI_DECLARE_SEPA_EINZEL_PARAMETER(CHBCIBPDSepaEinzelLastschrift, CHBCIBPDSepaEinzelTransfer, "HICDSS");
HBCI_DECLARE_SEPA_EINZEL_PARAMETER(CHBCIBPDSepaEinzelFirmenLastschrift, CHBCIBPDSepaEinzelTransfer, "HIBDSS");
// Allowed purpose codes, then the bank's own pain formats for the order.
HBCI_DECLARE_SEPA_EINZEL_PARAMETER(CHBCIBPDSepaEinzelEilUeberweisung,
                                   CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat, "HICSUS");
HBCI_DECLARE_SEPA_EINZEL_PARAMETER(CHBCIBPDSepaEinzelUmbuchung,
                                   CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat, "HICUMS");

// Registers the five orders and their parameters (version 1, HBCI 300),
// maps each order code to its parameter code, and lets SEPA orders ask the
// bank's HISPAS whether national account data may go out.
void RegisterSepaEinzelSegments();
// The registration steps of this unit (with the HISPAS and stored SEPA
// order segments they rely on), for HBCIKernelHooks::upperRegistrations.
std::span<const HBCIKernelRegistration> SepaEinzelKernelRegistrations();

// ---- what every SEPA single-order entry does

// The ordering account as the entries receive it.
struct HBCISepaEigenkontoArgs {
    const unsigned char* kontonummer;
    int32_t countryCode;
    const char* bankCode;
    const unsigned char* unterkonto;
};

// The payment's fields every SEPA entry takes.
struct HBCISepaZahlungArgs {
    const unsigned char* ownName;
    const unsigned char* iban;
    const unsigned char* bic;
    const unsigned char* name;
    double amount;
    const unsigned char* currency;
    const unsigned char* purpose;
    const unsigned char* endToEndId;
    const unsigned char* purposeCode;
};

// A direct debit's further fields; the kind is 1 CORE, 2 B2B, 3 COR1.
struct HBCISepaLastschriftArgs {
    int16_t lastschriftArt;
    const unsigned char* mandatsId;
    int32_t mandatsDatum;
    int16_t sequenceType;
    const unsigned char* glaeubigerId;
    const unsigned char* adresse1;
    const unsigned char* adresse2;
    const unsigned char* adresseLand;
};

// The item of an entry: a credit transfer, or a direct debit when
// `lastschrift` is given (absent account texts count as empty ones); null
// when none could be made.
CRefCountingPtr_AC<CHBCIInternSepaTransfer> HBCICreateSepaItem(CHBCIJob* job, const HBCISepaEigenkontoArgs& konto,
                                                               const HBCISepaZahlungArgs& zahlung, uint8_t urgent,
                                                               const HBCISepaLastschriftArgs* lastschrift);

// Makes the entry's order segment, parented to the job; null (failure 100)
// when none can be made or it is not of the entry's class. A direct debit's
// maker may change the debit kind, as the bank's parameters route it.
using HBCISepaEinzelOrderMaker =
    std::function<CRefCountingPtr_AC<CHBCISepaEinzelAuftrag>(CHBCIJob& job, HBCISepaLastschriftArgs* lastschrift)>;

// The order segment of the job's version for Order's code, when it is one
// (a maker that leaves the debit kind as it is).
template <class Order>
CRefCountingPtr_AC<CHBCISepaEinzelAuftrag> HBCINewSepaEinzelOrder(CHBCIJob& job,
                                                                  HBCISepaLastschriftArgs* /*lastschrift*/ = nullptr)
{
    CRefCountingPtr_AC<CHBCIAuftragsSegment> created(job.NewAuftragsSegment(CStr255_AC(Order::kSegmentCode)));
    return CRefCountingPtr_AC<CHBCISepaEinzelAuftrag>(dynamic_cast<Order*>(created.Get()));
}

// The common entry: the order segment made by `makeOrder`, the bank's
// parameters, the caller's reference, the ordering account completed by the
// host, the item (a credit transfer, or a direct debit when `lastschrift` is
// given) with the execution date `ausfuehrungsDatum` (packed; 0 none), and
// the segment handed to the job. Result codes as the entries below.
int32_t HBCIAddSepaEinzelOrder(const char* entryName, CHBCIJob* job, void* refCon,
                               const HBCISepaEigenkontoArgs& konto, const HBCISepaZahlungArgs& zahlung,
                               uint8_t urgent, HBCISepaLastschriftArgs* lastschrift, int32_t ausfuehrungsDatum,
                               const HBCISepaEinzelOrderMaker& makeOrder);

// The entries: job, the caller's reference, the ordering account (account
// number, country, bank code as a C string, sub-account feature), then the
// payment's fields. 0 when the order was added to the job; -32516 without
// a started kernel; 100 without job, order or item; -32503 without usable
// bank parameters; -32532 (or the host's code) without IBAN and BIC of the
// ordering account. A failure leaves the job without the order.
int32_t HBCIAddSepaEinzelUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                      int32_t countryCode, const char* bankCode, const unsigned char* unterkonto,
                                      const unsigned char* ownName, const unsigned char* iban,
                                      const unsigned char* bic, const unsigned char* name, double amount,
                                      const unsigned char* currency, const unsigned char* purpose,
                                      const unsigned char* endToEndId, const unsigned char* purposeCode);
int32_t HBCIAddSepaEinzelEilUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                         int32_t countryCode, const char* bankCode, const unsigned char* unterkonto,
                                         const unsigned char* ownName, const unsigned char* iban,
                                         const unsigned char* bic, const unsigned char* name, double amount,
                                         const unsigned char* currency, const unsigned char* purpose,
                                         const unsigned char* endToEndId, const unsigned char* purposeCode);
int32_t HBCIAddSepaEinzelUmbuchung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                   int32_t countryCode, const char* bankCode, const unsigned char* unterkonto,
                                   const unsigned char* ownName, const unsigned char* iban, const unsigned char* bic,
                                   const unsigned char* name, double amount, const unsigned char* currency,
                                   const unsigned char* purpose, const unsigned char* endToEndId,
                                   const unsigned char* purposeCode);
int32_t HBCIAddSepaEinzelLastschrift(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                     int32_t countryCode, const char* bankCode, const unsigned char* unterkonto,
                                     const unsigned char* ownName, const unsigned char* iban,
                                     const unsigned char* bic, const unsigned char* name, double amount,
                                     const unsigned char* currency, const unsigned char* purpose,
                                     const unsigned char* endToEndId, const unsigned char* purposeCode,
                                     const unsigned char* mandatsId, int32_t mandatsDatum, int16_t sequenceType,
                                     const unsigned char* glaeubigerId, const unsigned char* adresse1,
                                     const unsigned char* adresse2, const unsigned char* adresseLand);
int32_t HBCIAddSepaEinzelFirmenLastschrift(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                           int32_t countryCode, const char* bankCode,
                                           const unsigned char* unterkonto, const unsigned char* ownName,
                                           const unsigned char* iban, const unsigned char* bic,
                                           const unsigned char* name, double amount, const unsigned char* currency,
                                           const unsigned char* purpose, const unsigned char* endToEndId,
                                           const unsigned char* purposeCode, const unsigned char* mandatsId,
                                           int32_t mandatsDatum, int16_t sequenceType,
                                           const unsigned char* glaeubigerId, const unsigned char* adresse1,
                                           const unsigned char* adresse2, const unsigned char* adresseLand);
