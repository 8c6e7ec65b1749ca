// The dated SEPA collective orders of FinTS 3.0: credit transfer (HKCME),
// core direct debit (HKDME), COR1 direct debit (HKDMC) and
// business-to-business direct debit (HKBME), with their parameter segments
// and the answers that carry the bank's order id; their registration and
// the kernel entries that add one payment after the other to a job, which
// gathers them into collective orders of one execution date.
#pragma once

#include <cstdint>
#include <span>

#include "UHBCISepaEinzelTerminUebLast.h"
#include "UHBCISepaSammelUebLast.h"

// The direct debits: one collective order holds debits of one sequence
// type, debit kind and creditor only.
class CHBCISepaBaseSammelTerminLastschrift : public CHBCISepaSammelAuftragLastschrift {
public:
    using CHBCISepaSammelAuftragLastschrift::CHBCISepaSammelAuftragLastschrift;
    bool FitsSepaTransfer(const CHBCIAuftragsSegment* item) const override;
};

HBCI_DECLARE_SEPA_SAMMEL_ORDER(CHBCISepaSammelTerminUeberweisung, CHBCISepaSammelAuftragUeberweisung, "HKCME");
HBCI_DECLARE_SEPA_SAMMEL_ORDER(CHBCISepaSammelTerminLastschrift, CHBCISepaBaseSammelTerminLastschrift, "HKDME");
HBCI_DECLARE_SEPA_SAMMEL_ORDER(CHBCISepaSammelTerminCor1Lastschrift, CHBCISepaBaseSammelTerminLastschrift, "HKDMC");
HBCI_DECLARE_SEPA_SAMMEL_ORDER(CHBCISepaSammelTerminFirmenLastschrift, CHBCISepaBaseSammelTerminLastschrift, "HKBME");

HBCI_DECLARE_AUFTRAGS_ID_ANSWER(CHBCIAntwortSepaSammelTerminUeberweisung, "HICME");
HBCI_DECLARE_AUFTRAGS_ID_ANSWER(CHBCIAntwortSepaSammelTerminLastschrift, "HIDME");
HBCI_DECLARE_AUFTRAGS_ID_ANSWER(CHBCIAntwortSepaSammelTerminCor1Lastschrift, "HIDMC");
HBCI_DECLARE_AUFTRAGS_ID_ANSWER(CHBCIAntwortSepaSammelTerminFirmenLastschrift, "HIBME");

// ---- parameter segments

// The base of all four: item maximum of up to seven digits.
class CHBCIBPDSepaSammelTerminAuftrag : public CHBCIBPDSepaSammelTransfer {
public:
    CHBCIBPDSepaSammelTerminAuftrag(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                                    bool ueberweisung);
    CHBCIBPDSepaSammelTerminAuftrag(const CHBCIBPDSepaSammelTerminAuftrag& other);
    ~CHBCIBPDSepaSammelTerminAuftrag() override;
};

// HICMES: minimum and maximum lead time, then item maximum, sum field
// required, single booking allowed.
class CHBCIBPDSepaSammelTerminUeberweisung : public CHBCIBPDSepaSammelTerminAuftrag, public CHBCIMinMaxVorlaufzeit {
public:
    static constexpr const char* kSegmentCode = "HICMES";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDSepaSammelTerminUeberweisung);
};

class CHBCIBPDSepaBaseSammelTerminLastschrift : public CHBCIBPDSepaSammelTerminAuftrag {
public:
    CHBCIBPDSepaBaseSammelTerminLastschrift(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion);
    CHBCIBPDSepaBaseSammelTerminLastschrift(const CHBCIBPDSepaBaseSammelTerminLastschrift& other);
    ~CHBCIBPDSepaBaseSammelTerminLastschrift() override;
};

// The debits' parameters with the bank's own purpose codes and pain formats,
// which take precedence over HISPAS's when the list is not empty.
class CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat : public CHBCIBPDSepaBaseSammelTerminLastschrift,
                                                                     public CHBCISepaPurposeCodesAndPainFormat {
public:
    CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat(CHBCIElement* parent, const char* segmentCode,
                                                                 int32_t segmentVersion);
    CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat(
        const CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat& other);
    ~CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat() override;

    // The own list when not empty (a format naming "008.001.02"), else
    // HISPAS's.
    bool IsPain00800102Supported() const override;
    // Whether the parameters admit the debit kind (1 CORE, 2 B2B, 3 COR1).
    virtual bool IsLastschriftTypeOffered(int32_t lastschriftType) const = 0;
};

// HIDMES: version 1 the four lead times, version 2 the two lists; then item
// maximum, sum field, single booking; version 2 adds purpose codes and pain
// formats. The choice between CORE and COR1 asks it.
class CHBCIBPDSepaSammelTerminLastschrift : public CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat,
                                            public CHBCICalculateSepaLastschriftVorlaufzeiten,
                                            public CHBCIBPDSepaTerminLastschriftQueries {
public:
    static constexpr const char* kSegmentCode = "HIDMES";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDSepaSammelTerminLastschrift);

    // HKDME: 1; HKDMC: as HBCISepaCor1LastschriftArt; failure 101 for any
    // other code.
    int32_t GetLastschriftType(const CStr255_AC& orderCode) const override;
    bool IsLastschriftTypeOffered(int32_t lastschriftType) const override
    {
        return CHBCICalculateSepaLastschriftVorlaufzeiten::IsLastschriftTypeOffered(lastschriftType);
    }

    Auftragsart GetTerminLastschriftAuftragsart() const override { return Auftragsart::kSammel; }
    bool IsLastschriftArtAllowed(int32_t lastschriftArt) const override
    {
        return IsLastschriftTypeOffered(lastschriftArt);
    }
    bool SupportsPain00800102() const override { return IsPain00800102Supported(); }

private:
    void AddParameterMembers();
};

// HIDMCS: item maximum, sum field, single booking, the four lead times,
// purpose codes, pain formats. Admits COR1 only.
class CHBCIBPDSepaSammelTerminCor1Lastschrift : public CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat,
                                                public CHBCIMinMaxSepaLastschriftVorlaufzeit {
public:
    static constexpr const char* kSegmentCode = "HIDMCS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDSepaSammelTerminCor1Lastschrift);
    bool IsLastschriftTypeOffered(int32_t lastschriftType) const override;

private:
    void AddParameterMembers();
};

// HIBMES: as HIDMES with the business debits' lead times. Admits B2B only.
class CHBCIBPDSepaSammelTerminFirmenLastschrift
    : public CHBCIBPDSepaSammelTerminLastschriftPurposeCodesAndPainFormat,
      public CHBCICalculateSepaFirmenLastschriftVorlaufzeiten {
public:
    static constexpr const char* kSegmentCode = "HIBMES";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIBPDSepaSammelTerminFirmenLastschrift);
    bool IsLastschriftTypeOffered(int32_t lastschriftType) const override;

private:
    void AddParameterMembers();
};

// Registers orders, answers and parameters (HKCME and HKDMC version 1,
// HKDME and HKBME versions 1 and 2; HBCI 300) and maps each order code to
// its parameter code.
void RegisterSepaSammelTerminSegments();
std::span<const HBCIKernelRegistration> SepaSammelTerminKernelRegistrations();

// The entries: as the undated collective entries, with the execution date
// (packed) before the single-booking wish. Payments of different dates
// never share a collective order. A COR1 debit joins an HKDME collective
// when the bank's HIDMES admits COR1 (as COR1) or has dropped it but takes
// pain.008.001.02 and CORE (as CORE); otherwise an HKDMC collective.
int32_t HBCIAddSepaTerminSammelUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                            int32_t countryCode, const char* bankCode,
                                            const unsigned char* unterkonto, const unsigned char* ownName,
                                            const unsigned char* iban, const unsigned char* bic,
                                            const unsigned char* name, double amount, const unsigned char* currency,
                                            const unsigned char* purpose, const unsigned char* endToEndId,
                                            const unsigned char* purposeCode, int32_t ausfuehrungsDatum,
                                            int16_t einzelbuchung);
int32_t HBCIAddSepaTerminSammelLastschrift(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                           int32_t countryCode, const char* bankCode,
                                           const unsigned char* unterkonto, const unsigned char* ownName,
                                           const unsigned char* iban, const unsigned char* bic,
                                           const unsigned char* name, double amount, const unsigned char* currency,
                                           const unsigned char* purpose, const unsigned char* endToEndId,
                                           const unsigned char* purposeCode, int32_t ausfuehrungsDatum,
                                           int16_t einzelbuchung, const unsigned char* mandatsId,
                                           int32_t mandatsDatum, int16_t sequenceType,
                                           const unsigned char* glaeubigerId, const unsigned char* adresse1,
                                           const unsigned char* adresse2, const unsigned char* adresseLand);
int32_t HBCIAddSepaTerminSammelCor1Lastschrift(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                               int32_t countryCode, const char* bankCode,
                                               const unsigned char* unterkonto, const unsigned char* ownName,
                                               const unsigned char* iban, const unsigned char* bic,
                                               const unsigned char* name, double amount,
                                               const unsigned char* currency, const unsigned char* purpose,
                                               const unsigned char* endToEndId, const unsigned char* purposeCode,
                                               int32_t ausfuehrungsDatum, int16_t einzelbuchung,
                                               const unsigned char* mandatsId, int32_t mandatsDatum,
                                               int16_t sequenceType, const unsigned char* glaeubigerId,
                                               const unsigned char* adresse1, const unsigned char* adresse2,
                                               const unsigned char* adresseLand);
int32_t HBCIAddSepaTerminSammelFirmenLastschrift(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                                 int32_t countryCode, const char* bankCode,
                                                 const unsigned char* unterkonto, const unsigned char* ownName,
                                                 const unsigned char* iban, const unsigned char* bic,
                                                 const unsigned char* name, double amount,
                                                 const unsigned char* currency, const unsigned char* purpose,
                                                 const unsigned char* endToEndId, const unsigned char* purposeCode,
                                                 int32_t ausfuehrungsDatum, int16_t einzelbuchung,
                                                 const unsigned char* mandatsId, int32_t mandatsDatum,
                                                 int16_t sequenceType, const unsigned char* glaeubigerId,
                                                 const unsigned char* adresse1, const unsigned char* adresse2,
                                                 const unsigned char* adresseLand);
