// The SEPA collective orders of FinTS 3.0: credit transfer (HKCCM), urgent
// credit transfer (HKCMU), core direct debit (HKCDD) and business-to-business
// direct debit (HKBDD), each with its bank parameter segment; their
// registration and the kernel entries that add one payment after the other
// to a job, which gathers them into collective orders.
#pragma once

#include <cstdint>
#include <span>

#include "CHBCITransfer.h"
#include "HBCIKernelWiring.h"
#include "UHBCISepaAuftragsParameter.h"
#include "UHBCISepaAuftragsSegmente.h"

#define HBCI_DECLARE_SEPA_SAMMEL_ORDER(Class, Base, Code)                                                        \
    class Class : public Base {                                                                                  \
    public:                                                                                                      \
        static constexpr const char* kSegmentCode = Code;                                                        \
        HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                       \
        void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;                                              \
        void TakeOverFromSepaTransfer(CHBCIJob* job, CHBCIAuftragsSegment* item) override;                       \
    }

// The direct debits: one collective order holds debits of one sequence
// type, debit kind and creditor only.
class CHBCISepaBaseSammelLastschrift : public CHBCISepaSammelAuftragLastschrift {
public:
    using CHBCISepaSammelAuftragLastschrift::CHBCISepaSammelAuftragLastschrift;
    bool FitsSepaTransfer(const CHBCIAuftragsSegment* item) const override;
};

HBCI_DECLARE_SEPA_SAMMEL_ORDER(CHBCISepaSammelUeberweisung, CHBCISepaSammelAuftragUeberweisung, "HKCCM");
HBCI_DECLARE_SEPA_SAMMEL_ORDER(CHBCISepaSammelEilUeberweisung, CHBCISepaSammelAuftragUeberweisung, "HKCMU");
HBCI_DECLARE_SEPA_SAMMEL_ORDER(CHBCISepaSammelLastschrift, CHBCISepaBaseSammelLastschrift, "HKCDD");
HBCI_DECLARE_SEPA_SAMMEL_ORDER(CHBCISepaSammelFirmenLastschrift, CHBCISepaBaseSammelLastschrift, "HKBDD");

// Parameters: item maximum, sum field required, single booking allowed.
class CHBCIBPDSepaSammelAuftrag : public CHBCIBPDSepaSammelTransfer {
public:
    CHBCIBPDSepaSammelAuftrag(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                              int32_t parameterCapacity, bool ueberweisung);
    CHBCIBPDSepaSammelAuftrag(const CHBCIBPDSepaSammelAuftrag& other);
    ~CHBCIBPDSepaSammelAuftrag() override;
};

#define HBCI_DECLARE_SEPA_SAMMEL_PARAMETER(Class, Code)                                                          \
    class Class : public CHBCIBPDSepaSammelAuftrag {                                                             \
    public:                                                                                                      \
        static constexpr const char* kSegmentCode = Code;                                                        \
        HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                       \
    }

HBCI_DECLARE_SEPA_SAMMEL_PARAMETER(CHBCIBPDSepaSammelUeberweisung, "HICCMS");
HBCI_DECLARE_SEPA_SAMMEL_PARAMETER(CHBCIBPDSepaSammelLastschrift, "HICDDS");
HBCI_DECLARE_SEPA_SAMMEL_PARAMETER(CHBCIBPDSepaSammelFirmenLastschrift, "HIBDDS");

// The urgent transfer's parameters add the allowed purpose codes and the
// bank's own pain formats, which take precedence over HISPAS's when given.
class CHBCIBPDSepaSammelEilUeberweisung : public CHBCIBPDSepaSammelAuftrag, public CHBCISepaPurposeCodesAndPainFormat {
public:
    static constexpr const char* kSegmentCode = "HICMUS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDSepaSammelEilUeberweisung);
};

// Registers the four orders and their parameters (version 1, HBCI 300) and
// maps each order code to its parameter code.
void RegisterSepaSammelSegments();
std::span<const HBCIKernelRegistration> SepaSammelKernelRegistrations();

// The entries: job, the caller's reference, the ordering account, the
// payment's fields and the single-booking wish (1 yes, 3 not stated, any
// other value no); the debits add mandate, sequence type, creditor id and
// debtor address. 0 when the payment was added to the job; -32516 without a
// started kernel; 100 without job or item; the kernel code of a failure
// while the item is made. A failure leaves the job without the payment.
int32_t HBCIAddSepaSammelUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                      int32_t countryCode, const char* bankCode, const unsigned char* unterkonto,
                                      const unsigned char* ownName, const unsigned char* iban,
                                      const unsigned char* bic, const unsigned char* name, double amount,
                                      const unsigned char* currency, const unsigned char* purpose,
                                      const unsigned char* endToEndId, const unsigned char* purposeCode,
                                      int16_t einzelbuchung);
int32_t HBCIAddSepaSammelEilUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                         int32_t countryCode, const char* bankCode, const unsigned char* unterkonto,
                                         const unsigned char* ownName, const unsigned char* iban,
                                         const unsigned char* bic, const unsigned char* name, double amount,
                                         const unsigned char* currency, const unsigned char* purpose,
                                         const unsigned char* endToEndId, const unsigned char* purposeCode,
                                         int16_t einzelbuchung);
int32_t HBCIAddSepaSammelLastschrift(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                     int32_t countryCode, const char* bankCode, const unsigned char* unterkonto,
                                     const unsigned char* ownName, const unsigned char* iban,
                                     const unsigned char* bic, const unsigned char* name, double amount,
                                     const unsigned char* currency, const unsigned char* purpose,
                                     const unsigned char* endToEndId, const unsigned char* purposeCode,
                                     int16_t einzelbuchung, const unsigned char* mandatsId, int32_t mandatsDatum,
                                     int16_t sequenceType, const unsigned char* glaeubigerId,
                                     const unsigned char* adresse1, const unsigned char* adresse2,
                                     const unsigned char* adresseLand);
int32_t HBCIAddSepaSammelFirmenLastschrift(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                           int32_t countryCode, const char* bankCode,
                                           const unsigned char* unterkonto, const unsigned char* ownName,
                                           const unsigned char* iban, const unsigned char* bic,
                                           const unsigned char* name, double amount, const unsigned char* currency,
                                           const unsigned char* purpose, const unsigned char* endToEndId,
                                           const unsigned char* purposeCode, int16_t einzelbuchung,
                                           const unsigned char* mandatsId, int32_t mandatsDatum,
                                           int16_t sequenceType, const unsigned char* glaeubigerId,
                                           const unsigned char* adresse1, const unsigned char* adresse2,
                                           const unsigned char* adresseLand);
