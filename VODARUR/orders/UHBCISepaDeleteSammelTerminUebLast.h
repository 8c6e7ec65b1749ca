// Deletions of the dated SEPA collective orders a bank holds: collective
// credit transfers (HKCML), direct debits (HKDML) and business-to-business
// direct debits (HKBML), with their parameter segments, the registration and
// the entries that add a deletion to a created job. A deletion carries no
// pain message: it names the collective order by its order id, ordering
// account, two dates, number of payments and total. Without the order id it
// takes the id of the listed order that describes the same collective order
// in a stock query the deletion command runs first.
#pragma once

#include <cstdint>
#include <span>

#include "CHBCIDeletionWithBestandAbfrageAuftrag.h"
#include "CHBCISammlerAuftragDTA.h"
#include "CHBCITransfer.h"
#include "HBCIKernelWiring.h"
#include "UHBCIInternationalKontoVerbindung.h"
#include "UHBCISepaAuftragsParameter.h"

// Order id, ordering account, first and second date, number of payments (up
// to six digits) and total, laid out as in the collective stock answers.
class CHBCISepaDeleteSammelTerminTransfer : public CHBCIAuftragsSegment,
                                            public CHBCIBestandSammelTerminElement,
                                            public CHBCIAuftragsSegmentEigenkontoInternational,
                                            public CHBCIDeletionWithBestandAbfrageAuftrag {
public:
    CHBCISepaDeleteSammelTerminTransfer(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion);
    CHBCISepaDeleteSammelTerminTransfer(const CHBCISepaDeleteSammelTerminTransfer& other);
    ~CHBCISepaDeleteSammelTerminTransfer() override;

    // True exactly while the order id is empty; the bank's parameters play
    // no part.
    bool NeedsBestandAbfrage() const override;

    CStr255_AC GetAuftragsIdentifikation() const { return fAuftragsIdentifikation.GetValue(); }

    CHBCIString fAuftragsIdentifikation;
};

// Each member: its code, and the collective stock query of its family for
// the ordering account, both dates the deletion's second date (100 without
// job); of the query's answers it takes the order id of the one that
// describes the same collective order (the first whose account agrees
// exactly, else the first), and only while it has none.
#define HBCI_DECLARE_SEPA_DELETE_SAMMEL_TERMIN(Class, Code)                                                     \
    class Class : public CHBCISepaDeleteSammelTerminTransfer {                                                   \
    public:                                                                                                      \
        static constexpr const char* kSegmentCode = Code;                                                        \
        HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                       \
        void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;                                              \
        CHBCIBestandsAbfrageSegment* CreateBestandAbfrage() override;                                            \
        void ApplyBestandAbfrage(CHBCIBestandsAbfrageSegment& abfrage) override;                                 \
    }

HBCI_DECLARE_SEPA_DELETE_SAMMEL_TERMIN(CHBCISepaDeleteSammelTerminUeberweisung, "HKCML");
HBCI_DECLARE_SEPA_DELETE_SAMMEL_TERMIN(CHBCISepaDeleteSammelTerminLastschrift, "HKDML");
HBCI_DECLARE_SEPA_DELETE_SAMMEL_TERMIN(CHBCISepaDeleteSammelTerminFirmenLastschrift, "HKBML");

// HICMLS, HIDMLS, HIBMLS: the common fields of every SEPA parameter
// segment, no parameters of their own.
class CHBCIBPDSepaDeleteSammelTerminTransfer : public CHBCIBPDSepaGeschaeftsVorfall {
public:
    CHBCIBPDSepaDeleteSammelTerminTransfer(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                                           bool ueberweisung);
    CHBCIBPDSepaDeleteSammelTerminTransfer(const CHBCIBPDSepaDeleteSammelTerminTransfer& other);
    ~CHBCIBPDSepaDeleteSammelTerminTransfer() override;
};

#define HBCI_DECLARE_SEPA_DELETE_SAMMEL_TERMIN_PARAMETER(Class, Code)                                           \
    class Class : public CHBCIBPDSepaDeleteSammelTerminTransfer {                                                \
    public:                                                                                                      \
        static constexpr const char* kSegmentCode = Code;                                                        \
        HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                       \
    }

HBCI_DECLARE_SEPA_DELETE_SAMMEL_TERMIN_PARAMETER(CHBCIBPDSepaDeleteSammelTerminUeberweisung, "HICMLS");
HBCI_DECLARE_SEPA_DELETE_SAMMEL_TERMIN_PARAMETER(CHBCIBPDSepaDeleteSammelTerminLastschrift, "HIDMLS");
HBCI_DECLARE_SEPA_DELETE_SAMMEL_TERMIN_PARAMETER(CHBCIBPDSepaDeleteSammelTerminFirmenLastschrift, "HIBMLS");

// Registers the six segments in version 1 for HBCI 300 and maps each
// deletion code to its parameter code.
void RegisterSepaDeleteSammelTerminSegments();
// The registration steps of this unit with those it relies on (the
// collective stock queries).
std::span<const HBCIKernelRegistration> SepaDeleteSammelTerminKernelRegistrations();

// The entries: job, the caller's reference, the ordering account (account
// number, country, bank code, sub-account feature), the total and its
// currency, the number of payments, the first and the second date (packed)
// and the bank's order id (empty when the application has none). The job
// must be one the application created and will run through
// HBCIDeleteWithBestandAbfrage. 0; -32516 without a started kernel; 100
// without job or deletion; the host's code (or -32532) without IBAN and BIC
// of the ordering account.
using HBCISepaTerminSammelLoeschungEntry = int32_t(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                                   int32_t countryCode, const unsigned char* bankCode,
                                                   const unsigned char* unterkonto, double betrag,
                                                   const unsigned char* waehrung, int32_t anzahl, int32_t datum1,
                                                   int32_t datum2, const unsigned char* auftragsId);

extern "C" {
HBCISepaTerminSammelLoeschungEntry HBCIAddSepaTerminSammelUeberweisungLoeschung;
HBCISepaTerminSammelLoeschungEntry HBCIAddSepaTerminSammelLastschriftLoeschung;
HBCISepaTerminSammelLoeschungEntry HBCIAddSepaTerminSammelFirmenLastschriftLoeschung;
}
