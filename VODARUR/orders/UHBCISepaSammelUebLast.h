// The SEPA collective orders of FinTS 3.0: credit transfer (HKCCM), urgent
// credit transfer (HKCMU), core direct debit (HKCDD) and business-to-business
// direct debit (HKBDD), each with its bank parameter segment; their
// registration and the kernel entries that add one payment after the other
// to a job, which gathers them into collective orders.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "CHBCITransfer.h"
#include "HBCIKernelWiring.h"
#include "UHBCISepaAuftragsParameter.h"
#include "UHBCISepaAuftragsSegmente.h"
#include "UHBCISepaEinzelUebLast.h"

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
    // The debits' rule for any collective order: the base test, then an
    // empty order takes the item, else sequence type, debit kind and
    // creditor id must be those of the first item.
    static bool FitsLastschrift(const CHBCISepaSammelAuftrag& order, const CHBCIAuftragsSegment* item);
};

// Every member takes the first item's data, then the bank's parameters.
#define HBCI_DEFINE_SEPA_SAMMEL_ORDER(Class, Base, VisitOperation)                                               \
    HBCI_DEFINE_SEPA_ORDER(Class, Base, VisitOperation)                                                          \
    void Class::TakeOverFromSepaTransfer(CHBCIJob* job, CHBCIAuftragsSegment* item)                              \
    {                                                                                                            \
        CHBCISepaSammelAuftrag::TakeOverFromSepaTransfer(job, item);                                             \
        CHBCISepaSammelAuftrag::PrepareFromBPD(job);                                                             \
    }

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

// ---- what every collective entry does

// Where a collective entry's item goes: the code of the collective orders it
// joins and whether the bank's parameters forbid single booking there.
struct HBCISepaSammelRoute {
    CStr255_AC code;
    bool einzelbuchungVerboten = false;
};

// Finds the route; a direct debit's router may change the debit kind.
using HBCISepaSammelRouter = std::function<HBCISepaSammelRoute(CHBCIJob& job, HBCISepaLastschriftArgs* lastschrift)>;

// Order's code; single booking is forbidden only by parameters of class
// Parameter whose single-booking flag is not 'J'.
template <class Order, class Parameter>
HBCISepaSammelRoute HBCISepaSammelRouteOf(CHBCIJob& job, HBCISepaLastschriftArgs* /*lastschrift*/)
{
    const CStr255_AC code(Order::kSegmentCode);
    const auto* parameter = dynamic_cast<const Parameter*>(FindBPDParameterForJob(&job, code));
    return {code, parameter != nullptr && !parameter->IsEinzelbuchungErlaubt()};
}

// The common entry: the route, the item (credit transfer, or direct debit
// when `lastschrift` is given) with the caller's reference, the route's
// code and the execution date (packed; 0 none), its single-booking element
// from the wish (1 'J', 3 unset, other 'N'; unset where forbidden), and the
// item handed to the job. Result codes as the entries below.
int32_t HBCIAddSepaSammelItem(const char* entryName, CHBCIJob* job, void* refCon, const HBCISepaEigenkontoArgs& konto,
                              const HBCISepaZahlungArgs& zahlung, uint8_t urgent, HBCISepaLastschriftArgs* lastschrift,
                              int32_t ausfuehrungsDatum, int16_t einzelbuchung, const HBCISepaSammelRouter& route);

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
