// The dated SEPA single orders of FinTS 3.0, which the bank holds until
// their execution date: credit transfer (HKCSE), core direct debit (HKDSE),
// COR1 direct debit (HKDSC) and business-to-business direct debit (HKBSE),
// with their parameter segments and the answers that carry the bank's order
// id; their registration and the kernel entries that add such an order.
#pragma once

#include <cstdint>
#include <span>

#include "CHBCIAntwortAuftragIdentifikation.h"
#include "CHBCISepaLastschriftWahl.h"
#include "UHBCISepaEinzelUebLast.h"

HBCI_DECLARE_SEPA_EINZEL_ORDER(CHBCISepaEinzelTerminUeberweisung, CHBCISepaEinzelAuftragUeberweisung, "HKCSE");
HBCI_DECLARE_SEPA_EINZEL_ORDER(CHBCISepaEinzelTerminLastschrift, CHBCISepaEinzelAuftragLastschrift, "HKDSE");
HBCI_DECLARE_SEPA_EINZEL_ORDER(CHBCISepaEinzelTerminCor1Lastschrift, CHBCISepaEinzelAuftragLastschrift, "HKDSC");
HBCI_DECLARE_SEPA_EINZEL_ORDER(CHBCISepaEinzelTerminFirmenLastschrift, CHBCISepaEinzelAuftragLastschrift, "HKBSE");

// The answers: the bank's id of the held order (empty when it sent none).
#define HBCI_DECLARE_AUFTRAGS_ID_ANSWER(Class, Code)                                                             \
    class Class : public CHBCIAntwortAuftragIdentifikation {                                                     \
    public:                                                                                                      \
        static constexpr const char* kSegmentCode = Code;                                                        \
        HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                       \
    }

HBCI_DECLARE_AUFTRAGS_ID_ANSWER(CHBCIAntwortSepaEinzelTerminUeberweisung, "HICSE");
HBCI_DECLARE_AUFTRAGS_ID_ANSWER(CHBCIAntwortSepaEinzelTerminLastschrift, "HIDSE");
HBCI_DECLARE_AUFTRAGS_ID_ANSWER(CHBCIAntwortSepaEinzelTerminCor1Lastschrift, "HIDSC");
HBCI_DECLARE_AUFTRAGS_ID_ANSWER(CHBCIAntwortSepaEinzelTerminFirmenLastschrift, "HIBSE");

// A debit-type question for an order code the parameters do not serve.
inline constexpr int32_t kHBCIUnservedLastschriftCode = 101;

// The debit kind of a dated COR1 debit at a bank with these CORE
// parameters: COR1 (3) where they admit COR1, where the bank offers no
// pain.008.001.02 or where they do not admit CORE; else CORE (1), as the
// bank that has dropped COR1 takes such a debit as CORE.
int32_t HBCISepaCor1LastschriftArt(const CHBCIBPDSepaTerminLastschriftQueries& parameter);

// HICSES: minimum and maximum lead time in days.
class CHBCIBPDSepaEinzelTerminUeberweisung : public CHBCIBPDSepaEinzelTransfer, public CHBCIMinMaxVorlaufzeit {
public:
    static constexpr const char* kSegmentCode = "HICSES";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDSepaEinzelTerminUeberweisung);
};

// HIDSES: the lead times (four numbers in version 1; from version 2 the two
// lists by debit type and sequence type, then purpose codes and the bank's
// pain formats). The choice between CORE and COR1 asks it through
// CHBCIBPDSepaTerminLastschriftQueries.
class CHBCIBPDSepaEinzelTerminLastschrift : public CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat,
                                            public CHBCICalculateSepaLastschriftVorlaufzeiten,
                                            public CHBCIBPDSepaTerminLastschriftQueries {
public:
    static constexpr const char* kSegmentCode = "HIDSES";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDSepaEinzelTerminLastschrift);

    // HKDSE: 1 (CORE). HKDSC: 3 (COR1) when the lead times admit COR1, when
    // the bank offers no pain.008.001.02 or when they do not admit CORE;
    // else 1, as the bank takes a COR1 debit as CORE. Failure 101 for any
    // other code.
    int32_t GetLastschriftType(const CStr255_AC& orderCode) const override;

    Auftragsart GetTerminLastschriftAuftragsart() const override { return Auftragsart::kEinzel; }
    bool IsLastschriftArtAllowed(int32_t lastschriftArt) const override
    {
        return IsLastschriftTypeOffered(lastschriftArt);
    }
    bool SupportsPain00800102() const override { return IsPain00800102Supported(); }

private:
    void AddParameterMembers();
};

// HIDSCS: the four lead times of the old form, purpose codes, pain formats.
class CHBCIBPDSepaEinzelTerminCor1Lastschrift : public CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat,
                                                public CHBCIMinMaxSepaLastschriftVorlaufzeit {
public:
    static constexpr const char* kSegmentCode = "HIDSCS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDSepaEinzelTerminCor1Lastschrift);

private:
    void AddParameterMembers();
};

// HIBSES: as HIDSES with the business debits' lead times.
class CHBCIBPDSepaEinzelTerminFirmenLastschrift : public CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat,
                                                  public CHBCICalculateSepaFirmenLastschriftVorlaufzeiten {
public:
    static constexpr const char* kSegmentCode = "HIBSES";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDSepaEinzelTerminFirmenLastschrift);

private:
    void AddParameterMembers();
};

// Registers orders, answers and parameters (HKCSE and HKDSC version 1,
// HKDSE and HKBSE versions 1 and 2; HBCI 300) and maps each order code to
// its parameter code.
void RegisterSepaEinzelTerminSegments();
// The registration steps of this unit with those it relies on.
std::span<const HBCIKernelRegistration> SepaEinzelTerminKernelRegistrations();

// The entries: as the undated single orders, the execution date (packed)
// after the purpose code; the debits then add mandate, sequence type,
// creditor id and debtor address. A COR1 debit goes out inside HKDSE when
// the bank's HIDSES admits COR1 (as COR1) or has dropped it but takes
// pain.008.001.02 and CORE (as CORE); otherwise as HKDSC. Results as the
// undated entries; the bank's order id is read after execution through
// HBCIGetTerminAuftragID.
int32_t HBCIAddSepaTerminUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                      int32_t countryCode, const char* bankCode, const unsigned char* unterkonto,
                                      const unsigned char* ownName, const unsigned char* iban,
                                      const unsigned char* bic, const unsigned char* name, double amount,
                                      const unsigned char* currency, const unsigned char* purpose,
                                      const unsigned char* endToEndId, const unsigned char* purposeCode,
                                      int32_t ausfuehrungsDatum);
int32_t HBCIAddSepaTerminLastschrift(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                     int32_t countryCode, const char* bankCode, const unsigned char* unterkonto,
                                     const unsigned char* ownName, const unsigned char* iban,
                                     const unsigned char* bic, const unsigned char* name, double amount,
                                     const unsigned char* currency, const unsigned char* purpose,
                                     const unsigned char* endToEndId, const unsigned char* purposeCode,
                                     int32_t ausfuehrungsDatum, const unsigned char* mandatsId, int32_t mandatsDatum,
                                     int16_t sequenceType, const unsigned char* glaeubigerId,
                                     const unsigned char* adresse1, const unsigned char* adresse2,
                                     const unsigned char* adresseLand);
int32_t HBCIAddSepaTerminCor1Lastschrift(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                         int32_t countryCode, const char* bankCode, const unsigned char* unterkonto,
                                         const unsigned char* ownName, const unsigned char* iban,
                                         const unsigned char* bic, const unsigned char* name, double amount,
                                         const unsigned char* currency, const unsigned char* purpose,
                                         const unsigned char* endToEndId, const unsigned char* purposeCode,
                                         int32_t ausfuehrungsDatum, const unsigned char* mandatsId,
                                         int32_t mandatsDatum, int16_t sequenceType,
                                         const unsigned char* glaeubigerId, const unsigned char* adresse1,
                                         const unsigned char* adresse2, const unsigned char* adresseLand);
int32_t HBCIAddSepaTerminFirmenLastschrift(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                           int32_t countryCode, const char* bankCode,
                                           const unsigned char* unterkonto, const unsigned char* ownName,
                                           const unsigned char* iban, const unsigned char* bic,
                                           const unsigned char* name, double amount, const unsigned char* currency,
                                           const unsigned char* purpose, const unsigned char* endToEndId,
                                           const unsigned char* purposeCode, int32_t ausfuehrungsDatum,
                                           const unsigned char* mandatsId, int32_t mandatsDatum,
                                           int16_t sequenceType, const unsigned char* glaeubigerId,
                                           const unsigned char* adresse1, const unsigned char* adresse2,
                                           const unsigned char* adresseLand);
