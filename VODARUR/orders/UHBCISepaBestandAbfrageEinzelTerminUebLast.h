// Stock queries of the dated SEPA single orders a bank holds for an
// account: credit transfers (HKCSB), core and COR1 direct debits (HKDBS) and
// business-to-business direct debits (HKBBS). Each answer carries one held
// order as a pain message, which is read into a stored SEPA order as the
// answer is read. With the parameter segments, the registration, the adding
// and reading entries, the creators the deletions use, and the matching of
// two answers.
#pragma once

#include <cstdint>
#include <span>

#include "CHBCITransfer.h"
#include "HBCIKernelWiring.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCIInternationalKontoVerbindung.h"
#include "UHBCISepaAuftragsParameter.h"
#include "UHBCISepaBestandsAbfrage.h"

// Ordering account, the pain formats the answer may use, from and to date,
// maximum entries (never filled) and the continuation point.
class CHBCISepaBestandAbfrageEinzelTerminTransfer : public CHBCISepaBestandsAbfrageWithDateRangeSegment,
                                                    public CHBCIAuftragsSegmentEigenkontoInternational {
public:
    CHBCISepaBestandAbfrageEinzelTerminTransfer(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion);
    CHBCISepaBestandAbfrageEinzelTerminTransfer(const CHBCISepaBestandAbfrageEinzelTerminTransfer& other);
    ~CHBCISepaBestandAbfrageEinzelTerminTransfer() override;

    // A query of the same class for the same ordering account.
    bool IsSameAbfrage(const CHBCIBestandsAbfrageSegment& other) const override;

private:
    void AddMembers();
};

#define HBCI_DECLARE_SEPA_BESTAND_EINZEL_TERMIN_QUERY(Class, Code)                                               \
    class Class : public CHBCISepaBestandAbfrageEinzelTerminTransfer {                                           \
    public:                                                                                                      \
        static constexpr const char* kSegmentCode = Code;                                                        \
        HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                       \
        void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;                                              \
    }

HBCI_DECLARE_SEPA_BESTAND_EINZEL_TERMIN_QUERY(CHBCISepaBestandAbfrageEinzelTerminUeberweisung, "HKCSB");
HBCI_DECLARE_SEPA_BESTAND_EINZEL_TERMIN_QUERY(CHBCISepaBestandAbfrageEinzelTerminLastschrift, "HKDBS");
HBCI_DECLARE_SEPA_BESTAND_EINZEL_TERMIN_QUERY(CHBCISepaBestandAbfrageEinzelTerminFirmenLastschrift, "HKBBS");

// Ordering account, descriptor, pain message, order id, and two or three
// further fields kept as read: version 1 a J/N flag, from version 2 a digit,
// then a J/N flag, and from version 2 another digit.
class CHBCIAntwortSepaBestandAbfrageEinzelTerminTransfer : public CHBCISepaAntwortSegment {
public:
    CHBCIAntwortSepaBestandAbfrageEinzelTerminTransfer(CHBCIElement* parent, const char* segmentCode,
                                                       int32_t segmentVersion);
    CHBCIAntwortSepaBestandAbfrageEinzelTerminTransfer(const CHBCIAntwortSepaBestandAbfrageEinzelTerminTransfer& other);
    ~CHBCIAntwortSepaBestandAbfrageEinzelTerminTransfer() override;

    CStr255_AC GetAuftragsIdentifikation() const { return fAuftragsIdentifikation.GetValue(); }

    CHBCIString fAuftragsIdentifikation;
    CHBCIYesNoChar fKennzeichen1;
    CHBCINumber fZiffer1;
    CHBCIYesNoChar fKennzeichen2;
    CHBCINumber fZiffer2;

private:
    void AddMembers();
};

#define HBCI_DECLARE_SEPA_BESTAND_EINZEL_TERMIN_CLASS(Class, Base, Code)                                         \
    class Class : public Base {                                                                                  \
    public:                                                                                                      \
        static constexpr const char* kSegmentCode = Code;                                                        \
        HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                       \
    }

HBCI_DECLARE_SEPA_BESTAND_EINZEL_TERMIN_CLASS(CHBCIAntwortSepaBestandAbfrageEinzelTerminUeberweisung,
                                              CHBCIAntwortSepaBestandAbfrageEinzelTerminTransfer, "HICSB");

// The debit answers give a debit the pain message leaves without a kind the
// family's: CORE (HIDBS) or B2B (HIBBS).
class CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift
    : public CHBCIAntwortSepaBestandAbfrageEinzelTerminTransfer {
public:
    static constexpr const char* kSegmentCode = "HIDBS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift);
    void ReadPainDocument() override;

protected:
    CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift(CHBCIElement* parent, const char* segmentCode,
                                                          int32_t segmentVersion, int16_t defaultArt);

private:
    int16_t fDefaultArt;
};

class CHBCIAntwortSepaBestandAbfrageEinzelTerminFirmenLastschrift
    : public CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift {
public:
    static constexpr const char* kSegmentCode = "HIBBS";
    HBCI_DECLARE_SEGMENT_CLASS(CHBCIAntwortSepaBestandAbfrageEinzelTerminFirmenLastschrift);
};

// A first J/N flag (kept, not evaluated), whether the bank accepts a date
// range, and from version 2 the bank's own pain formats, which take
// precedence over HISPAS's for the query's descriptors.
class CHBCIBPDSepaBestandAbfrageEinzelTerminTransfer : public CHBCIBPDSepaGeschaeftsVorfall,
                                                       public CHBCISepaPainFormate {
public:
    CHBCIBPDSepaBestandAbfrageEinzelTerminTransfer(CHBCIElement* parent, const char* segmentCode,
                                                   int32_t segmentVersion, bool ueberweisung);
    CHBCIBPDSepaBestandAbfrageEinzelTerminTransfer(const CHBCIBPDSepaBestandAbfrageEinzelTerminTransfer& other);
    ~CHBCIBPDSepaBestandAbfrageEinzelTerminTransfer() override;

    bool IsZeitraumErlaubt() const { return fZeitraumErlaubt.GetValue() == 'J'; }

    CHBCIYesNoChar fMaxEintraegeErlaubt;
    CHBCIYesNoChar fZeitraumErlaubt;

private:
    void AddMembers();
};

HBCI_DECLARE_SEPA_BESTAND_EINZEL_TERMIN_CLASS(CHBCIBPDSepaBestandAbfrageEinzelTerminUeberweisung,
                                              CHBCIBPDSepaBestandAbfrageEinzelTerminTransfer, "HICSBS");
HBCI_DECLARE_SEPA_BESTAND_EINZEL_TERMIN_CLASS(CHBCIBPDSepaBestandAbfrageEinzelTerminLastschrift,
                                              CHBCIBPDSepaBestandAbfrageEinzelTerminTransfer, "HIDBSS");
HBCI_DECLARE_SEPA_BESTAND_EINZEL_TERMIN_CLASS(CHBCIBPDSepaBestandAbfrageEinzelTerminFirmenLastschrift,
                                              CHBCIBPDSepaBestandAbfrageEinzelTerminTransfer, "HIBBSS");

// Registers the nine segments (versions 1 and 2, HBCI 300) and maps each
// query code to its parameter code.
void RegisterSepaBestandAbfrageEinzelTerminSegments();
std::span<const HBCIKernelRegistration> SepaBestandAbfrageEinzelTerminKernelRegistrations();

// The creators (also for the deletions): a query of the family in the job
// for the account, with the pain formats the bank offers for it and the
// dates (packed; 0 none) only where its parameters accept a date range.
// Failure 100 without job or query; -32503 without any parameter class.
CRefCountingPtr_AC<CHBCISepaBestandAbfrageEinzelTerminTransfer> NewSepaBestandAbfrageEinzelTerminUeberweisung(
    CHBCIJob* job, const CHBCIInternationalKontoVerbindung& konto, int32_t vonDatum, int32_t bisDatum);
CRefCountingPtr_AC<CHBCISepaBestandAbfrageEinzelTerminTransfer> NewSepaBestandAbfrageEinzelTerminLastschrift(
    CHBCIJob* job, const CHBCIInternationalKontoVerbindung& konto, int32_t vonDatum, int32_t bisDatum);
CRefCountingPtr_AC<CHBCISepaBestandAbfrageEinzelTerminTransfer> NewSepaBestandAbfrageEinzelTerminFirmenLastschrift(
    CHBCIJob* job, const CHBCIInternationalKontoVerbindung& konto, int32_t vonDatum, int32_t bisDatum);

// Whether two answers describe the same held order, Item being the stored
// order class of the family. Two non-empty order ids decide alone when the
// content differs (equal: the same order, different: not); otherwise the
// same ordering account and pairwise the same stored orders. `exact` when
// the ids agree and account and every order agree in every detail.
template <class Answer, class Item>
bool MeansSameSepaData(const Answer& a, const Answer& b, bool& exact)
{
    const CStr255_AC idA = a.GetAuftragsIdentifikation();
    const CStr255_AC idB = b.GetAuftragsIdentifikation();
    const bool idsPresent = !idA.IsEmpty() && !idB.IsEmpty();
    const bool idsAgree = !idsPresent || idA == idB;
    bool kontoExact = false;
    const bool sameKonto = a.fEigenkonto.MeansSameKonto(b.fEigenkonto, kontoExact);
    exact = idsAgree && kontoExact;
    bool contentMatches = false;
    if (idsAgree && sameKonto) {
        const int32_t count = a.GetAuftragsList().GetCount();
        contentMatches = count == b.GetAuftragsList().GetCount();
        for (int32_t index = 1; contentMatches && index <= count; ++index) {
            const auto* left = dynamic_cast<const Item*>(a.GetAuftragsList().At(index));
            const auto* right = dynamic_cast<const Item*>(b.GetAuftragsList().At(index));
            bool pairExact = false;
            contentMatches = left != nullptr && right != nullptr && left->MeansSameData(*right, pairExact);
            exact = exact && pairExact;
        }
    }
    if (contentMatches)
        return true;
    exact = exact && contentMatches;
    return idsPresent && idA == idB;
}

bool MeansSameSepaData(const CHBCIAntwortSepaBestandAbfrageEinzelTerminUeberweisung& a,
                       const CHBCIAntwortSepaBestandAbfrageEinzelTerminUeberweisung& b, bool& exact);
bool MeansSameSepaData(const CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift& a,
                       const CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift& b, bool& exact);

// The adding entries: job, the caller's reference, the account (number,
// country, bank code, sub-account feature) and from and to date (packed).
// 0; -32516 without started kernel; 100 without job; -32503 without
// parameter class; the host's code (or -32532) without IBAN and BIC.
int32_t HBCIAddSepaTerminUeberweisungBestand(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                             int32_t countryCode, const unsigned char* bankCode,
                                             const unsigned char* unterkonto, int32_t vonDatum, int32_t bisDatum);
int32_t HBCIAddSepaTerminLastschriftBestand(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                            int32_t countryCode, const unsigned char* bankCode,
                                            const unsigned char* unterkonto, int32_t vonDatum, int32_t bisDatum);
int32_t HBCIAddSepaTerminFirmenLastschriftBestand(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                                  int32_t countryCode, const unsigned char* bankCode,
                                                  const unsigned char* unterkonto, int32_t vonDatum,
                                                  int32_t bisDatum);

// The reading entries: the n-th answer (1-based) of the query with the
// caller's reference: its one held order as the stored order's own reader
// gives it (the debits' order id buffer after the creditor id), the account
// record holding the answer's ordering account, and the order id (buffer
// may be null).
// -32511 past the last answer, for an answer of another family or one whose
// pain message holds not exactly one order (nothing written then); 100 for
// an order of the wrong kind.
int32_t HBCIGetSepaTerminUeberweisungBestand(CHBCIJob* job, void* refCon, int32_t index,
                                             HBCISepaKontoverbindungRecord* konto, unsigned char* ownName,
                                             unsigned char* iban, unsigned char* bic, unsigned char* name,
                                             double* amount, unsigned char* currency, unsigned char* purpose,
                                             unsigned char* endToEndId, unsigned char* purposeCode,
                                             int32_t* executionDate, unsigned char* auftragsId);
int32_t HBCIGetSepaTerminLastschriftBestand(CHBCIJob* job, void* refCon, int32_t index,
                                            HBCISepaKontoverbindungRecord* konto, unsigned char* ownName,
                                            unsigned char* iban, unsigned char* bic, unsigned char* name,
                                            double* amount, unsigned char* currency, unsigned char* purpose,
                                            unsigned char* endToEndId, unsigned char* purposeCode,
                                            int32_t* executionDate, unsigned char* mandatsId, int32_t* mandatsDatum,
                                            int16_t* lastschriftArt, int16_t* sequenceType,
                                            unsigned char* glaeubigerId, unsigned char* auftragsId,
                                            unsigned char* adresse1, unsigned char* adresse2,
                                            unsigned char* adresseLand);
int32_t HBCIGetSepaTerminFirmenLastschriftBestand(CHBCIJob* job, void* refCon, int32_t index,
                                                  HBCISepaKontoverbindungRecord* konto, unsigned char* ownName,
                                                  unsigned char* iban, unsigned char* bic, unsigned char* name,
                                                  double* amount, unsigned char* currency, unsigned char* purpose,
                                                  unsigned char* endToEndId, unsigned char* purposeCode,
                                                  int32_t* executionDate, unsigned char* mandatsId,
                                                  int32_t* mandatsDatum, int16_t* lastschriftArt,
                                                  int16_t* sequenceType, unsigned char* glaeubigerId,
                                                  unsigned char* auftragsId, unsigned char* adresse1,
                                                  unsigned char* adresse2, unsigned char* adresseLand);
