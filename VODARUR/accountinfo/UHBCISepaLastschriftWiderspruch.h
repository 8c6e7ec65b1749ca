// Objection to a booked SEPA direct debit (HKDSW), with the stock query of
// objectionable debits (HKDSB) and its answers (HIDSB) that give the bank's
// identification of the debit, and the job parameters HIDSWS and HIDSBS.
// HBCI 3.0 only. The kernel's stock-query command runs the query first for
// orders that need it (CHBCIDeletionWithBestandAbfrageAuftrag).
#pragma once

#include <cstdint>
#include <functional>

#include "CHBCIBPDSegmente.h"
#include "CHBCIDEGs.h"
#include "CHBCIDeletionWithBestandAbfrageAuftrag.h"
#include "CHBCISegment.h"
#include "UHBCIInternationalKontoVerbindung.h"

class CHBCIJob;

// The filter that keeps only the characters SEPA texts allow. The SEPA
// layer installs it at the kernel's start; without one texts pass unchanged.
using HBCISepaTextFilter = CStr255_AC (*)(const unsigned char* text);
HBCISepaTextFilter SetSepaTextFilter(HBCISepaTextFilter filter);
CStr255_AC FilterSepaText(const unsigned char* text);

// The members the order and the stock answer share. They belong to the
// segment that holds them, which adds them in its own order; `status` is
// that of date and time, amount, creditor account and creditor name.
class CHBCISepaLastschriftWiderspruchElements {
public:
    CHBCISepaLastschriftWiderspruchElements(CHBCIElement* parent, int32_t status);
    // Copies every member; they keep the original's parent until the
    // holder adopts them (AdoptElements).
    CHBCISepaLastschriftWiderspruchElements(const CHBCISepaLastschriftWiderspruchElements& other);
    virtual ~CHBCISepaLastschriftWiderspruchElements();

    void AdoptElements(CHBCIElement* parent);
    // Every member's value from `other`.
    void Assign(const CHBCISepaLastschriftWiderspruchElements& other);
    // Whether the two name the same debit: compatible when no member present
    // on both sides contradicts; `exact` when all agree fully (see the .cpp).
    bool MeansSame(const CHBCISepaLastschriftWiderspruchElements& other, bool& exact) const;

    CHBCITimeStamp fZeitpunkt;
    CHBCIBetragElement fBetrag;
    CHBCIInternationalKontoVerbindung fGlaeubigerKonto;
    CHBCIString fGlaeubigerName;
    CHBCIString fText1;
    CHBCIString fSepaReferenz;
    CHBCIString fMandatsReferenz;
    CHBCIString fGlaeubigerID;
    CHBCIString fVerwendungszweck;
    CHBCIString fIdentifikation;
};

// HKDSW.
class CHBCISepaLastschriftWiderspruch : public CHBCIAuftragsSegment,
                                        public CHBCIAuftragsSegmentEigenkontoInternational,
                                        public CHBCIDeletionWithBestandAbfrageAuftrag,
                                        public CHBCISepaLastschriftWiderspruchElements {
public:
    static constexpr const char* kSegmentCode = "HKDSW";
    CHBCISepaLastschriftWiderspruch(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISepaLastschriftWiderspruch(const CHBCISepaLastschriftWiderspruch& other);
    ~CHBCISepaLastschriftWiderspruch() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    // An HKDSB for the job, with this order's own account and, when the
    // bank's HIDSBS asks for it and the order has a date, that date as its
    // range; 100 when the job makes none.
    CHBCIBestandsAbfrageSegment* CreateBestandAbfrage() override;
    // True when the bank's HIDSWS does not say "J" and the order has no
    // identification; false without job or HIDSWS.
    bool NeedsBestandAbfrage() const override;
    // Takes the identification of the matching stock answer, unless the
    // order has one.
    void ApplyBestandAbfrage(CHBCIBestandsAbfrageSegment& query) override;

    CHBCIString fCode;

private:
    void AddMembers();
};

// HKDSB.
class CHBCIBestandAbfrageSepaLastschriftWiderspruch : public CHBCIBestandsAbfrageWithDateRangeSegment,
                                                      public CHBCIAuftragsSegmentEigenkontoInternational {
public:
    static constexpr const char* kSegmentCode = "HKDSB";
    CHBCIBestandAbfrageSepaLastschriftWiderspruch(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBestandAbfrageSepaLastschriftWiderspruch(const CHBCIBestandAbfrageSepaLastschriftWiderspruch& other);
    ~CHBCIBestandAbfrageSepaLastschriftWiderspruch() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    // Another HKDSB for the same own account.
    bool IsSameAbfrage(const CHBCIBestandsAbfrageSegment& other) const override;

private:
    void AddMembers();
};

// HIDSB: one objectionable debit.
class CHBCIAntwortBestandSepaLastschriftWiderspruch : public CHBCIAntwortSegment,
                                                      public CHBCISegmentEigenkontoInternational,
                                                      public CHBCISepaLastschriftWiderspruchElements {
public:
    static constexpr const char* kSegmentCode = "HIDSB";
    CHBCIAntwortBestandSepaLastschriftWiderspruch(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIAntwortBestandSepaLastschriftWiderspruch(const CHBCIAntwortBestandSepaLastschriftWiderspruch& other);
    ~CHBCIAntwortBestandSepaLastschriftWiderspruch() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    CHBCIDate fDatum2;
    CHBCIYesNoChar fKennzeichen;
    CHBCIDate fDatum3;

private:
    void AddMembers();
};

// HIDSWS: whether orders without identification go without stock query,
// and an amount.
class CHBCIBPDSepaLastschriftWiderspruch : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = "HIDSWS";
    CHBCIBPDSepaLastschriftWiderspruch(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDSepaLastschriftWiderspruch(const CHBCIBPDSepaLastschriftWiderspruch& other);
    ~CHBCIBPDSepaLastschriftWiderspruch() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    CHBCIYesNoChar fOhneBestandAbfrage;
    CHBCIBetragElement fBetrag;
};

// HIDSBS: a flag, whether the query is restricted to the debit's date, and
// a number.
class CHBCIBPDBestandAbfrageSepaLastschriftWiderspruch : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = "HIDSBS";
    CHBCIBPDBestandAbfrageSepaLastschriftWiderspruch(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDBestandAbfrageSepaLastschriftWiderspruch(const CHBCIBPDBestandAbfrageSepaLastschriftWiderspruch& other);
    ~CHBCIBPDBestandAbfrageSepaLastschriftWiderspruch() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    CHBCIYesNoChar fKennzeichen1;
    CHBCIYesNoChar fNurDatum;
    CHBCINumber fAnzahl;
};

// The stock answer among `answerAt(1)`, `answerAt(2)`, ... (up to the
// first that is no HIDSB) that names the debit of `reference`: the first
// exact one, else the first compatible one (`exact` cleared); null when
// none.
const CHBCIAntwortBestandSepaLastschriftWiderspruch*
FindAntwortSegment(const std::function<const CHBCISegment*(int32_t)>& answerAt,
                   const CHBCIAntwortBestandSepaLastschriftWiderspruch& reference, bool& exact);

// Registers the five segments (version 1, HBCI 3.0) and maps HKDSW and
// HKDSB to their parameter codes. Called once by the kernel's registration.
void RegisterSepaLastschriftWiderspruchSegments();

extern "C" {
// After the currency: date (DMYLong, 32-bit), time (TimeLong, 32-bit,
// -1 = none), then seven short strings: purpose, SEPA reference, mandate
// reference, creditor identifier, identification, text 1, code.
int32_t HBCIAddSepaLastschriftWiderspruch(CHBCIJob* job, void* refCon, const unsigned char* accountNumber,
                                          int32_t country, const unsigned char* bankCode,
                                          const unsigned char* subAccount, const unsigned char* creditorIBAN,
                                          const unsigned char* creditorBIC, const unsigned char* creditorName,
                                          double amount, const unsigned char* currency, ...);
}
