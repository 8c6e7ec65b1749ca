// The SEPA single orders of FinTS 3.0: credit transfer (HKCCS), urgent
// credit transfer (HKCSU), rebooking between own accounts (HKCUM), core
// direct debit (HKCDS) and business-to-business direct debit (HKBDS), each
// with its bank parameter segment; their registration and the kernel
// entries that add such an order to a job.
#pragma once

#include <cstdint>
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
