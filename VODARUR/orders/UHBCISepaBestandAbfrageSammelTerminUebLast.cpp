/*
 * Implements the SEPA stock queries for collective dated orders in three families: credit
 * transfers, direct debits and business-to-business direct debits. Each family has a query, an
 * answer and a parameter segment; the shared layout sits in one base class per kind, and macros
 * stamp out the thin subclasses. An adding entry puts a query into a job through the family's
 * creator, and the reading entry later finds the answers by the same job and caller's reference
 * and copies one into the caller's buffers. Unlike a single order's answer, an answer here yields
 * only totals: sum, currency, number of payments, two dates and the order id. The segments have to
 * be registered before these classes can be used for a bank dialogue.
 */
#include "UHBCISepaBestandAbfrageSammelTerminUebLast.h"

#include <typeinfo>

#include "CHBCIBPDListElementList.h"
#include "HBCISepaBestandAbfrageTools.h"
#include "HBCISepaSegmentRegistration.h"
#include "UHBCISepaEinzelUebLast.h"

using namespace HBCIElementArgs;
using namespace hbciorderentry;

// ---- queries

CHBCISepaBestandAbfrageSammelTerminTransfer::CHBCISepaBestandAbfrageSammelTerminTransfer(CHBCIElement* parent,
                                                                                         const char* segmentCode,
                                                                                         int32_t segmentVersion)
    : CHBCIBestandsAbfrageWithDateRangeSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode,
                                               segmentVersion, 1),
      CHBCIAuftragsSegmentEigenkontoInternational(this, kDEG, kMandatory, kHBCISepaKontoForm)
{
    // Shared with the copy constructor, so that a new query and a copied one have the same field
    // order.
    AddMembers();
}

CHBCISepaBestandAbfrageSammelTerminTransfer::CHBCISepaBestandAbfrageSammelTerminTransfer(
    const CHBCISepaBestandAbfrageSammelTerminTransfer& other)
    : CHBCIBestandsAbfrageWithDateRangeSegment(other), CHBCIAuftragsSegmentEigenkontoInternational(other, this)
{
    // AddElement takes the address of a member, so the copy has to enter its own fields; entries
    // pointing into the other query would dangle once that one is destroyed.
    AddMembers();
}

CHBCISepaBestandAbfrageSammelTerminTransfer::~CHBCISepaBestandAbfrageSammelTerminTransfer() = default;

// The order of the calls is the order of the fields in the segment: account, date range,
// continuation point. HBCI identifies fields by position, so swapping two calls would put values
// into the wrong fields without any compile error.
void CHBCISepaBestandAbfrageSammelTerminTransfer::AddMembers()
{
    AddElement(&fEigenkonto);
    AddDateRangeElements();
    AddAufsetzElements();
}

// Compares class and ordering account only. The dates and the continuation point are not looked at
// here, so two queries of one family for one account count as the same even when their date ranges
// differ.
bool CHBCISepaBestandAbfrageSammelTerminTransfer::IsSameAbfrage(const CHBCIBestandsAbfrageSegment& other) const
{
    const auto* same = dynamic_cast<const CHBCISepaBestandAbfrageSammelTerminTransfer*>(&other);
    // The cast alone is not enough, because all three families derive from this base: a transfer
    // query and a debit query for the same account pass the cast and are told apart only by
    // typeid. The null test must come first, since typeid on a dereferenced null pointer throws.
    return same != nullptr && typeid(*same) == typeid(*this) && IsSameEigenkonto(*same);
}

// Accept has to be defined once per class: inside the expansion *this has the concrete type, so
// the visitor receives the family's own class and not the common base. VisitOperation is the name
// of the visitor's method for that family.
#define HBCI_DEFINE_SEPA_BESTAND_SAMMEL_TERMIN_QUERY(Class, VisitOperation)                                      \
    HBCI_DEFINE_CODE_SUBCLASS(Class, CHBCISepaBestandAbfrageSammelTerminTransfer)                                \
    void Class::Accept(CHBCIAuftragsSegmentVisitor& visitor)                                                     \
    {                                                                                                            \
        visitor.VisitOperation(*this);                                                                           \
    }

HBCI_DEFINE_SEPA_BESTAND_SAMMEL_TERMIN_QUERY(CHBCISepaBestandAbfrageSammelTerminUeberweisung,
                                             VisitSepaBestandAbfrageSammelTerminUeberweisung)
HBCI_DEFINE_SEPA_BESTAND_SAMMEL_TERMIN_QUERY(CHBCISepaBestandAbfrageSammelTerminLastschrift,
                                             VisitSepaBestandAbfrageSammelTerminLastschrift)
HBCI_DEFINE_SEPA_BESTAND_SAMMEL_TERMIN_QUERY(CHBCISepaBestandAbfrageSammelTerminFirmenLastschrift,
                                             VisitSepaBestandAbfrageSammelTerminFirmenLastschrift)

// ---- answers

namespace {

// The SEPA answers carry up to 999999 payments.
constexpr int32_t kAnzahlDigits = 6;

} // namespace

// The segment base is built first, and the account and the collective order's fields then receive
// this object as their parent. The account comes first in the segment, and AddTo appends the
// fields of the collective order element after it.
CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer::CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer(
    CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion)
    : CHBCIAntwortAuftragIdentifikation(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion, 5),
      CHBCISegmentEigenkontoInternational(this, kDEG, kMandatory, kHBCISepaKontoForm),
      CHBCIBestandSammelTerminElement(this, kAnzahlDigits)
{
    AddElement(&fKonto);
    AddTo(*this);
}

// The copied parts are given this object, not the source, as their owner, and are then entered
// again in the same order as in the other constructor. Keep both bodies alike, or a copied answer
// gets another field layout than a fresh one.
CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer::CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer(
    const CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer& other)
    : CHBCIAntwortAuftragIdentifikation(other),
      CHBCISegmentEigenkontoInternational(other, this),
      CHBCIBestandSammelTerminElement(other, this)
{
    AddElement(&fKonto);
    AddTo(*this);
}

CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer::~CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer() = default;

// The three answers take their whole layout from the base. They remain separate classes because
// registration and the reading entries select an answer by its type.
HBCI_DEFINE_CODE_SUBCLASS(CHBCIAntwortSepaBestandAbfrageSammelTerminUeberweisung,
                          CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer)
HBCI_DEFINE_CODE_SUBCLASS(CHBCIAntwortSepaBestandAbfrageSammelTerminLastschrift,
                          CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer)
HBCI_DEFINE_CODE_SUBCLASS(CHBCIAntwortSepaBestandAbfrageSammelTerminFirmenLastschrift,
                          CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer)

bool MeansSameSepaSammelTerminData(const CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer& a,
                                   const CHBCIAntwortSepaBestandAbfrageSammelTerminTransfer& b, bool& exact)
{
    // Cleared first, so that the early return below leaves a defined value for the caller.
    exact = false;
    bool same = false;
    // The comparison of the order data comes first; if it fails, the accounts are not compared at
    // all.
    if (!a.IsSame(b, same))
        return false;
    bool kontoExact = false;
    const bool result = a.fKonto.MeansSameKonto(b.fKonto, kontoExact);
    // The return value says whether both answers mean the same order, exact whether the account
    // also agrees in every detail. If the accounts mean the same but differ in a detail, the
    // result is true with exact false; exact is never true when the result is false.
    exact = result && kontoExact;
    return result;
}

// ---- parameters

CHBCIBPDSepaBestandAbfrageSammelTerminTransfer::CHBCIBPDSepaBestandAbfrageSammelTerminTransfer(
    CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion, bool ueberweisung)
    : CHBCIBPDSepaGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kOptional, segmentCode, segmentVersion, true, 2,
                                    ueberweisung),
      fMaxEintraegeErlaubt(&fParameter, kGE, kMandatory),
      fZeitraumErlaubt(&fParameter, kGE, kMandatory)
{
    // Both flags go into the parameter group, not directly into the segment, and their order is
    // their position there: first the one for the maximum entries, then the one for the date
    // range.
    fParameter.AddElement(&fMaxEintraegeErlaubt);
    fParameter.AddElement(&fZeitraumErlaubt);
}

CHBCIBPDSepaBestandAbfrageSammelTerminTransfer::CHBCIBPDSepaBestandAbfrageSammelTerminTransfer(
    const CHBCIBPDSepaBestandAbfrageSammelTerminTransfer& other)
    : CHBCIBPDSepaGeschaeftsVorfall(other),
      fMaxEintraegeErlaubt(other.fMaxEintraegeErlaubt),
      fZeitraumErlaubt(other.fZeitraumErlaubt)
{
    // The copied flags must belong to this object's own parameter group, so the parent is set anew
    // before they are entered.
    fMaxEintraegeErlaubt.SetParent(&fParameter);
    fZeitraumErlaubt.SetParent(&fParameter);
    fParameter.AddElement(&fMaxEintraegeErlaubt);
    fParameter.AddElement(&fZeitraumErlaubt);
}

CHBCIBPDSepaBestandAbfrageSammelTerminTransfer::~CHBCIBPDSepaBestandAbfrageSammelTerminTransfer() = default;

// The segment's constructor work is all in the base; each class adds only its code and the
// ueberweisung flag. The defaulted copy constructor is enough because it runs the base's copy
// constructor, which enters the flags again.
#define HBCI_DEFINE_SEPA_BESTAND_SAMMEL_TERMIN_PARAMETER(Class, ueberweisung)                                    \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCIBPDSepaBestandAbfrageSammelTerminTransfer(parent, kSegmentCode, segmentVersion, ueberweisung)     \
    {                                                                                                            \
    }                                                                                                            \
    Class::Class(const Class& other) = default;                                                                  \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

// The flag is true for credit transfers and false for both kinds of debit, so the two debit
// families differ by class and segment code, not by this argument.
HBCI_DEFINE_SEPA_BESTAND_SAMMEL_TERMIN_PARAMETER(CHBCIBPDSepaBestandAbfrageSammelTerminUeberweisung, true)
HBCI_DEFINE_SEPA_BESTAND_SAMMEL_TERMIN_PARAMETER(CHBCIBPDSepaBestandAbfrageSammelTerminLastschrift, false)
HBCI_DEFINE_SEPA_BESTAND_SAMMEL_TERMIN_PARAMETER(CHBCIBPDSepaBestandAbfrageSammelTerminFirmenLastschrift, false)

// ---- registration

namespace {

// With the single orders' steps, which install the bank's rule on national
// account data.
constexpr HBCIKernelRegistration kRegistrationsSepaBestandAbfrageSammelTerminUebLast[] = {
    {"RegisterSepaKontoverbindungSegments", &RegisterSepaKontoverbindungSegments},
    {"RegisterInternSepaSegments", &RegisterInternSepaSegments},
    {"RegisterSepaEinzelSegments", &RegisterSepaEinzelSegments},
    {"RegisterSepaBestandAbfrageSammelTerminSegments", &RegisterSepaBestandAbfrageSammelTerminSegments},
};

} // namespace

void RegisterSepaBestandAbfrageSammelTerminSegments()
{
    // The type arguments stand in the order query, answer, parameter and must belong to one
    // family. Only version 1 is registered; a further version would have to be added to the list
    // of each family that supports it.
    HBCIRegisterSepaTriple<CHBCISepaBestandAbfrageSammelTerminUeberweisung,
                          CHBCIAntwortSepaBestandAbfrageSammelTerminUeberweisung,
                          CHBCIBPDSepaBestandAbfrageSammelTerminUeberweisung>({1});
    HBCIRegisterSepaTriple<CHBCISepaBestandAbfrageSammelTerminLastschrift,
                          CHBCIAntwortSepaBestandAbfrageSammelTerminLastschrift,
                          CHBCIBPDSepaBestandAbfrageSammelTerminLastschrift>({1});
    HBCIRegisterSepaTriple<CHBCISepaBestandAbfrageSammelTerminFirmenLastschrift,
                          CHBCIAntwortSepaBestandAbfrageSammelTerminFirmenLastschrift,
                          CHBCIBPDSepaBestandAbfrageSammelTerminFirmenLastschrift>({1});
}

std::span<const HBCIKernelRegistration> SepaBestandAbfrageSammelTerminKernelRegistrations()
{
    // The span only points to the table, which is valid after the return because the table has
    // static storage duration.
    return kRegistrationsSepaBestandAbfrageSammelTerminUebLast;
}

// ---- creators and entries

#define HBCI_SEPA_BESTAND_SAMMEL_TERMIN_FAMILY(Name, Query, Answer, Parameter)                                   \
    CRefCountingPtr_AC<CHBCISepaBestandAbfrageSammelTerminTransfer> NewSepaBestandAbfrageSammelTermin##Name(     \
        CHBCIJob* job, const CHBCIInternationalKontoVerbindung& konto, int32_t vonDatum, int32_t bisDatum)      \
    {                                                                                                            \
        return HBCINewSepaTerminBestandAbfrage<Query, Parameter>(job, konto, vonDatum, bisDatum);                \
    }                                                                                                            \
    int32_t HBCIAddSepaTerminSammel##Name##Bestand(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,     \
                                             int32_t countryCode, const unsigned char* bankCode,                 \
                                             const unsigned char* unterkonto, int32_t vonDatum, int32_t bisDatum) \
    {                                                                                                            \
        return HBCIAddSepaTerminBestandAbfrage("VODARUR/UHBCISepaBestandAbfrageSammelTerminUebLast "             \
                                               "HBCIAddSepaTerminSammel" #Name "Bestand",                        \
                                               job, refCon, kontonummer, countryCode, bankCode, unterkonto,      \
                                               vonDatum, bisDatum, &NewSepaBestandAbfrageSammelTermin##Name);    \
    }                                                                                                            \
    int32_t HBCIGetSepaTerminSammel##Name##Bestand(CHBCIJob* job, void* refCon, int32_t index,                         \
                                             HBCISepaKontoverbindungRecord* konto, double* betrag,               \
                                             unsigned char* waehrung, int32_t* anzahl, int32_t* datum1,          \
                                             int32_t* datum2, unsigned char* auftragsId)                         \
    {                                                                                                            \
        return ReadSammelTerminBestand<Answer>("VODARUR/UHBCISepaBestandAbfrageSammelTerminUebLast "             \
                                               "HBCIGetSepaTerminSammel" #Name "Bestand",                        \
                                               job, refCon, index, konto, betrag, waehrung, anzahl, datum1,      \
                                               datum2, auftragsId);                                              \
    }

namespace {

// The reading entries of all three families run through this function; Answer decides which answer
// class is accepted. It has to be declared ahead of the family macro's uses below, whose
// expansions call it, although the macro itself is defined further up.
template <class Answer>
int32_t ReadSammelTerminBestand(const char* entryName, CHBCIJob* job, void* refCon, int32_t index,
                                HBCISepaKontoverbindungRecord* konto, double* betrag, unsigned char* waehrung,
                                int32_t* anzahl, int32_t* datum1, int32_t* datum2, unsigned char* auftragsId)
{
    // Tested outside the guard, so without a started kernel the job is not touched and no output
    // is written.
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    // The lambda returns nothing: the result code comes from GuardKernelEntry, which also receives
    // the entry's name.
    return GuardKernelEntry(entryName, [&] {
        RequireJob(job);
        // The job is checked before it is searched. RequireAnswer hands back a reference, so the
        // lines below need no null test.
        const Answer& answer = RequireAnswer<Answer>(job, refCon, index);
        // Covers the five pointers that are dereferenced directly below; the two text buffers are
        // not among them and go through CopyOut instead. All checks stand before the first write,
        // so a failed one leaves the caller's outputs unchanged.
        RequireOutputs(konto, betrag, anzahl, datum1, datum2);
        CopyKontoverbindungRecord(*konto, answer.fKonto.GetKontoData());
        *betrag = answer.fSumme.fWert.GetValue();
        // The number of payments that follows is 0 when the bank's answer has none, so a caller
        // cannot tell a missing number from a number of zero.
        CopyOut(waehrung, answer.fSumme.fWaehrung.GetValue());
        *anzahl = answer.fAnzahl.IsAvailable() ? answer.fAnzahl.GetValue() : 0;
        *datum1 = DateOf(answer.fDatum1);
        *datum2 = DateOf(answer.fDatum2);
        CopyOut(auftragsId, answer.GetAuftragsIdentifikation());
    });
}

} // namespace

// Each use defines three functions. With Ueberweisung these are
// NewSepaBestandAbfrageSammelTerminUeberweisung, HBCIAddSepaTerminSammelUeberweisungBestand and
// HBCIGetSepaTerminSammelUeberweisungBestand; the name is also pasted into the entry names passed
// on. Query, answer and parameter class must be of the same family: a mixed set could still
// compile, but the reading entry would then ask for an answer class that does not belong to the
// query.
HBCI_SEPA_BESTAND_SAMMEL_TERMIN_FAMILY(Ueberweisung, CHBCISepaBestandAbfrageSammelTerminUeberweisung,
                                       CHBCIAntwortSepaBestandAbfrageSammelTerminUeberweisung,
                                       CHBCIBPDSepaBestandAbfrageSammelTerminUeberweisung)
HBCI_SEPA_BESTAND_SAMMEL_TERMIN_FAMILY(Lastschrift, CHBCISepaBestandAbfrageSammelTerminLastschrift,
                                       CHBCIAntwortSepaBestandAbfrageSammelTerminLastschrift,
                                       CHBCIBPDSepaBestandAbfrageSammelTerminLastschrift)
HBCI_SEPA_BESTAND_SAMMEL_TERMIN_FAMILY(FirmenLastschrift, CHBCISepaBestandAbfrageSammelTerminFirmenLastschrift,
                                       CHBCIAntwortSepaBestandAbfrageSammelTerminFirmenLastschrift,
                                       CHBCIBPDSepaBestandAbfrageSammelTerminFirmenLastschrift)
