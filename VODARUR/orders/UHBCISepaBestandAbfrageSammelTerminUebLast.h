// Stock queries of the dated SEPA collective orders a bank holds for an
// account: collective credit transfers (HKCMB), direct debits (HKDMB) and
// business-to-business direct debits (HKBMB). Each answer describes one
// collective order by its order id, ordering account, two dates, number of
// payments and total; it carries no pain message. With the parameter
// segments, the registration, the adding and reading entries, the creators
// the deletions use, and the matching of two answers.
#pragma once

#include <cstdint>
#include <span>

#include "CHBCIAntwortAuftragIdentifikation.h"
#include "CHBCISammlerAuftragDTA.h"
#include "CHBCITransfer.h"
#include "HBCIKernelWiring.h"
#include "UHBCIInternationalKontoVerbindung.h"
#include "UHBCISepaAuftragsParameter.h"

// Ordering account, from and to date, maximum entries (never filled) and
// the continuation point.
class CHBCISepaBestandAbfrageSammelTerminTransfer : public CHBCIBestandsAbfrageWithDateRangeSegment,
                                                    public CHBCIAuftragsSegmentEigenkontoInternational {
public:
    CHBCISepaBestandAbfrageSammelTerminTransfer(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion);
    CHBCISepaBestandAbfrageSammelTerminTransfer(const CHBCISepaBestandAbfrageSammelTerminTransfer& other);
    ~CHBCISepaBestandAbfrageSammelTerminTransfer() override;

    // A query of the same class for the same ordering account, which can
    // be merged with this one.
    bool IsSameAbfrage(const CHBCIBestandsAbfrageSegment& other) const override;

private:
    void AddMembers();
};

#define HBCI_DECLARE_SEPA_BESTAND_SAMMEL_TERMIN_QUERY(Class, Code)                                               \
    class Class : public CHBCISepaBestandAbfrageSammelTerminTransfer {                                           \
    public:                                                                                                      \
        static constexpr const char* kSegmentCode = Code;                                                        \
        HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                       \
        void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;                                              \
    }

HBCI_DECLARE_SEPA_BESTAND_SAMMEL_TERMIN_QUERY(CHBCISepaBestandAbfrageSammelTerminUeberweisung, "HKCMB");
HBCI_DECLARE_SEPA_BESTAND_SAMMEL_TERMIN_QUERY(CHBCISepaBestandAbfrageSammelTerminLastschrift, "HKDMB");
HBCI_DECLARE_SEPA_BESTAND_SAMMEL_TERMIN_QUERY(CHBCISepaBestandAbfrageSammelTerminFirmenLastschrift, "HKBMB");

// Order id, ordering account, first and second date, number of payments
// (up to six digits) and total amount.
class CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer : public CHBCIAntwortAuftragIdentifikation,
                                                           public CHBCISegmentEigenkontoInternational,
                                                           public CHBCIBestandSammelTerminElement {
public:
    CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer(CHBCIElement* parent, const char* segmentCode,
                                                       int32_t segmentVersion);
    CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer(const CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer& other);
    ~CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer() override;
};

#define HBCI_DECLARE_SEPA_BESTAND_SAMMEL_TERMIN_CLASS(Class, Base, Code)                                         \
    class Class : public Base {                                                                                  \
    public:                                                                                                      \
        static constexpr const char* kSegmentCode = Code;                                                        \
        HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                       \
    }

HBCI_DECLARE_SEPA_BESTAND_SAMMEL_TERMIN_CLASS(CHBCIAntwortSepaBestandAbfrageSammelTerminUeberweisung,
                                              CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer, "HICMB");
HBCI_DECLARE_SEPA_BESTAND_SAMMEL_TERMIN_CLASS(CHBCIAntwortSepaBestandAbfrageSammelTerminLastschrift,
                                              CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer, "HIDMB");
HBCI_DECLARE_SEPA_BESTAND_SAMMEL_TERMIN_CLASS(CHBCIAntwortSepaBestandAbfrageSammelTerminFirmenLastschrift,
                                              CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer, "HIBMB");

// Whether the bank limits the number of entries (kept, not evaluated), then
// whether it accepts a date range.
class CHBCIBPDSepaBestandAbfrageSammelTerminTransfer : public CHBCIBPDSepaGeschaeftsVorfall {
public:
    CHBCIBPDSepaBestandAbfrageSammelTerminTransfer(CHBCIElement* parent, const char* segmentCode,
                                                   int32_t segmentVersion, bool ueberweisung);
    CHBCIBPDSepaBestandAbfrageSammelTerminTransfer(const CHBCIBPDSepaBestandAbfrageSammelTerminTransfer& other);
    ~CHBCIBPDSepaBestandAbfrageSammelTerminTransfer() override;

    bool IsZeitraumErlaubt() const { return fZeitraumErlaubt.GetValue() == 'J'; }

    CHBCIYesNoChar fMaxEintraegeErlaubt;
    CHBCIYesNoChar fZeitraumErlaubt;
};

HBCI_DECLARE_SEPA_BESTAND_SAMMEL_TERMIN_CLASS(CHBCIBPDSepaBestandAbfrageSammelTerminUeberweisung,
                                              CHBCIBPDSepaBestandAbfrageSammelTerminTransfer, "HICMBS");
HBCI_DECLARE_SEPA_BESTAND_SAMMEL_TERMIN_CLASS(CHBCIBPDSepaBestandAbfrageSammelTerminLastschrift,
                                              CHBCIBPDSepaBestandAbfrageSammelTerminTransfer, "HIDMBS");
HBCI_DECLARE_SEPA_BESTAND_SAMMEL_TERMIN_CLASS(CHBCIBPDSepaBestandAbfrageSammelTerminFirmenLastschrift,
                                              CHBCIBPDSepaBestandAbfrageSammelTerminTransfer, "HIBMBS");

// Registers the nine segments (version 1, HBCI 300) and maps each query
// code to its parameter code.
void RegisterSepaBestandAbfrageSammelTerminSegments();
std::span<const HBCIKernelRegistration> SepaBestandAbfrageSammelTerminKernelRegistrations();

// The creators (also for the deletions): a query of the family in the job
// for the account, with the dates (packed; 0 none) only where the bank's
// parameters accept a date range. Failure 100 without job or query.
CRefCountingPtr_AC<CHBCISepaBestandAbfrageSammelTerminTransfer> NewSepaBestandAbfrageSammelTerminUeberweisung(
    CHBCIJob* job, const CHBCIInternationalKontoVerbindung& konto, int32_t vonDatum, int32_t bisDatum);
CRefCountingPtr_AC<CHBCISepaBestandAbfrageSammelTerminTransfer> NewSepaBestandAbfrageSammelTerminLastschrift(
    CHBCIJob* job, const CHBCIInternationalKontoVerbindung& konto, int32_t vonDatum, int32_t bisDatum);
CRefCountingPtr_AC<CHBCISepaBestandAbfrageSammelTerminTransfer> NewSepaBestandAbfrageSammelTerminFirmenLastschrift(
    CHBCIJob* job, const CHBCIInternationalKontoVerbindung& konto, int32_t vonDatum, int32_t bisDatum);

// Whether two answers describe the same collective order: number, dates,
// total and currency equal, and the same ordering account; `exact` when
// the accounts agree in every detail as well. Order ids are not compared.
bool MeansSameSepaSammelTerminData(const CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer& a,
                                   const CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer& b, bool& exact);

// The adding entries: job, the caller's reference, the account (number,
// country, bank code, sub-account feature) and from and to date (packed).
// 0; -32516 without started kernel; 100 without job; the host's code (or
// -32532) without IBAN and BIC of the account.
int32_t HBCIAddSepaTerminSammelUeberweisungBestand(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                                   int32_t countryCode, const unsigned char* bankCode,
                                                   const unsigned char* unterkonto, int32_t vonDatum,
                                                   int32_t bisDatum);
int32_t HBCIAddSepaTerminSammelLastschriftBestand(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                                  int32_t countryCode, const unsigned char* bankCode,
                                                  const unsigned char* unterkonto, int32_t vonDatum,
                                                  int32_t bisDatum);
int32_t HBCIAddSepaTerminSammelFirmenLastschriftBestand(CHBCIJob* job, void* refCon,
                                                        const unsigned char* kontonummer, int32_t countryCode,
                                                        const unsigned char* bankCode,
                                                        const unsigned char* unterkonto, int32_t vonDatum,
                                                        int32_t bisDatum);

// The reading entries: the n-th answer (1-based) of the query with the
// caller's reference: its ordering account, total, currency, number of
// payments, first and second date (packed) and order id. Text buffers may
// be null; the others must be given (100). -32511 past the last answer or
// for an answer of another family, nothing written then.
int32_t HBCIGetSepaTerminSammelUeberweisungBestand(CHBCIJob* job, void* refCon, int32_t index,
                                                   HBCISepaKontoverbindungRecord* konto, double* betrag,
                                                   unsigned char* waehrung, int32_t* anzahl, int32_t* datum1,
                                                   int32_t* datum2, unsigned char* auftragsId);
int32_t HBCIGetSepaTerminSammelLastschriftBestand(CHBCIJob* job, void* refCon, int32_t index,
                                                  HBCISepaKontoverbindungRecord* konto, double* betrag,
                                                  unsigned char* waehrung, int32_t* anzahl, int32_t* datum1,
                                                  int32_t* datum2, unsigned char* auftragsId);
int32_t HBCIGetSepaTerminSammelFirmenLastschriftBestand(CHBCIJob* job, void* refCon, int32_t index,
                                                        HBCISepaKontoverbindungRecord* konto, double* betrag,
                                                        unsigned char* waehrung, int32_t* anzahl, int32_t* datum1,
                                                        int32_t* datum2, unsigned char* auftragsId);
