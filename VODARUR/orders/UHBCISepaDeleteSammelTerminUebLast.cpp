/*
 * Deletions of dated SEPA collective orders share one base class, and a macro stamps out three
 * variants that differ in visitor call, answer class and stock query. An entry creates the segment
 * through the job, fills in account, total, count, dates and order id, and adds it to the job.
 * While the order id is empty, the deletion asks for a stock query, which CreateBestandAbfrage
 * builds and ApplyBestandAbfrage reads to take over the id of the matching listed order. That
 * match rests on the other fields, so they must be filled before the query is made or applied.
 */
#include "UHBCISepaDeleteSammelTerminUebLast.h"

#include "CException_AC.h"
#include "HBCIOrderEntryTools.h"
#include "HBCISepaBestandAbfrageTools.h"
#include "HBCISepaSegmentRegistration.h"
#include "KernelEntry.h"
#include "UHBCISepaBestandAbfrageSammelTerminUebLast.h"
#include "UHBCISepaEinzelUebLast.h"

using namespace HBCIElementArgs;
using namespace hbciorderentry;

namespace {

// The SEPA collective orders carry up to 999999 payments.
constexpr int32_t kAnzahlDigitsSepaDeleteSammelTerminUebLast = 6;

} // namespace

// ---- the deletion base

CHBCISepaDeleteSammelTerminTransfer::CHBCISepaDeleteSammelTerminTransfer(CHBCIElement* parent,
                                                                         const char* segmentCode,
                                                                         int32_t segmentVersion)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion, 6),
      CHBCIBestandSammelTerminElement(this, kAnzahlDigitsSepaDeleteSammelTerminUebLast),
      CHBCIAuftragsSegmentEigenkontoInternational(this, kDEG, kMandatory, kHBCISepaKontoForm),
      fAuftragsIdentifikation(this, kDE, kMandatory, 0, 99)
{
    // The order of these calls fixes the field order in the segment: order id, account, then the
    // dates, count and total that AddTo appends. The base classes are constructed before the id,
    // so construction order does not give this layout.
    AddElement(&fAuftragsIdentifikation);
    AddElement(&fEigenkonto);
    AddTo(*this);
}

// Each base that holds elements gets the new segment passed in, so that its elements belong to the
// copy and not to the source.
CHBCISepaDeleteSammelTerminTransfer::CHBCISepaDeleteSammelTerminTransfer(
    const CHBCISepaDeleteSammelTerminTransfer& other)
    : CHBCIAuftragsSegment(other),
      CHBCIBestandSammelTerminElement(other, this),
      CHBCIAuftragsSegmentEigenkontoInternational(other, this),
      CHBCIDeletionWithBestandAbfrageAuftrag(other),
      fAuftragsIdentifikation(other.fAuftragsIdentifikation)
{
    // The copied id has to be tied to this segment, and the element list is built again from the
    // copy's own members, in the same order as in the other constructor. A field added to one
    // constructor must be added to the other, or copies would be laid out differently.
    fAuftragsIdentifikation.SetParent(this);
    AddElement(&fAuftragsIdentifikation);
    AddElement(&fEigenkonto);
    AddTo(*this);
}

CHBCISepaDeleteSammelTerminTransfer::~CHBCISepaDeleteSammelTerminTransfer() = default;

// Turns false once ApplyBestandAbfrage has found an id, and stays true when the query's answers
// hold no matching order.
bool CHBCISepaDeleteSammelTerminTransfer::NeedsBestandAbfrage() const
{
    return GetAuftragsIdentifikation().IsEmpty();
}

namespace {

// The deletion's collective stock query made by `newQuery` (job, account,
// from and to date): both dates its second date, as the bank keeps a
// collective order under it. 100 without job.
template <class NewQuery>
CHBCIBestandsAbfrageSegment* NewDeletionQuerySepaDeleteSammelTerminUebLast(CHBCISepaDeleteSammelTerminTransfer& deletion, NewQuery newQuery)
{
    CHBCIJob& job = RequireJobOf(deletion);
    // The first date plays no part in the range: a deletion with first date 10 May and second date
    // 13 May asks for 13 May to 13 May.
    const int32_t datum = DateOf(deletion.fDatum2);
    return HBCIHandOverDeletionQuery(newQuery(&job, deletion.fEigenkonto, datum, datum));
}

// The order id of the listed collective order (an answer of class Answer)
// that describes the same one as the deletion; empty without.
template <class Answer>
CStr255_AC FindListedId(const CHBCISepaDeleteSammelTerminTransfer& deletion,
                        const CHBCIBestandsAbfrageSegment& abfrage)
{
    // The deletion is recast as an answer of the same segment version, so that the comparison
    // works on two objects of one class. It is a local helper without a parent and belongs to no
    // message.
    Answer self(abfrage.GetSegmentVersion(), nullptr);
    // Called from ApplyBestandAbfrage, this id is empty, so account, dates, count and total have
    // to identify the order.
    self.SetAuftragsIdentifikation(deletion.GetAuftragsIdentifikation());
    self.fKonto.Assign(deletion.fEigenkonto);
    // The cast selects the assignment of the shared base part, so just the collective order's
    // fields are copied and the helper keeps its own segment data and account.
    static_cast<CHBCIBestandSammelTerminElement&>(self) = deletion;
    // The comparison reports through `exact` whether a match is exact. If the second and fourth
    // listed orders match and just the fourth is exact, the fourth is taken; if neither is exact,
    // the second is.
    const Answer* taken = HBCIFindBestandAntwort<Answer>(
        abfrage, self, [](const Answer& answer, const Answer& own, bool& exact) {
            return MeansSameSepaSammelTerminData(answer, own, exact);
        });
    // Without a match the empty id is written over an empty one, which leaves the deletion
    // unchanged.
    return taken != nullptr ? taken->GetAuftragsIdentifikation() : CStr255_AC();
}

} // namespace

// `newQuery` is passed by address to a template that deduces its type, so the name must stand for
// a single function, not an overloaded one. The check in ApplyBestandAbfrage keeps an id given by
// the application or taken from an earlier answer.
#define HBCI_DEFINE_SEPA_DELETE_SAMMEL_TERMIN(Class, VisitOperation, Answer, newQuery)                           \
    HBCI_DEFINE_CODE_SUBCLASS(Class, CHBCISepaDeleteSammelTerminTransfer)                                        \
    void Class::Accept(CHBCIAuftragsSegmentVisitor& visitor)                                                     \
    {                                                                                                            \
        visitor.VisitOperation(*this);                                                                           \
    }                                                                                                            \
    CHBCIBestandsAbfrageSegment* Class::CreateBestandAbfrage()                                                   \
    {                                                                                                            \
        return NewDeletionQuerySepaDeleteSammelTerminUebLast(*this, &newQuery);                                                               \
    }                                                                                                            \
    void Class::ApplyBestandAbfrage(CHBCIBestandsAbfrageSegment& abfrage)                                        \
    {                                                                                                            \
        if (GetAuftragsIdentifikation().IsEmpty())                                                               \
            fAuftragsIdentifikation.SetValue(FindListedId<Answer>(*this, abfrage));                              \
    }

// Nothing in the macro ties the answer class to the query function, so both must be of the same
// family and be changed together.
HBCI_DEFINE_SEPA_DELETE_SAMMEL_TERMIN(CHBCISepaDeleteSammelTerminUeberweisung, VisitSepaDeleteSammelTerminUeberweisung,
                                      CHBCIAntwortSepaBestandAbfrageSammelTerminUeberweisung,
                                      NewSepaBestandAbfrageSammelTerminUeberweisung)
HBCI_DEFINE_SEPA_DELETE_SAMMEL_TERMIN(CHBCISepaDeleteSammelTerminLastschrift, VisitSepaDeleteSammelTerminLastschrift,
                                      CHBCIAntwortSepaBestandAbfrageSammelTerminLastschrift,
                                      NewSepaBestandAbfrageSammelTerminLastschrift)
HBCI_DEFINE_SEPA_DELETE_SAMMEL_TERMIN(CHBCISepaDeleteSammelTerminFirmenLastschrift,
                                      VisitSepaDeleteSammelTerminFirmenLastschrift,
                                      CHBCIAntwortSepaBestandAbfrageSammelTerminFirmenLastschrift,
                                      NewSepaBestandAbfrageSammelTerminFirmenLastschrift)

// ---- parameters

CHBCIBPDSepaDeleteSammelTerminTransfer::CHBCIBPDSepaDeleteSammelTerminTransfer(CHBCIElement* parent,
                                                                               const char* segmentCode,
                                                                               int32_t segmentVersion,
                                                                               bool ueberweisung)
    : CHBCIBPDSepaGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kOptional, segmentCode, segmentVersion, true, 0,
                                    ueberweisung)
{
}

// The default copy is enough because this class adds no fields that would need a new parent.
CHBCIBPDSepaDeleteSammelTerminTransfer::CHBCIBPDSepaDeleteSammelTerminTransfer(
    const CHBCIBPDSepaDeleteSammelTerminTransfer& other) = default;

CHBCIBPDSepaDeleteSammelTerminTransfer::~CHBCIBPDSepaDeleteSammelTerminTransfer() = default;

// The classes take version before parent, while the base expects parent, code, version, so the
// arguments are reordered here.
#define HBCI_DEFINE_SEPA_DELETE_SAMMEL_TERMIN_PARAMETER(Class, ueberweisung)                                    \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCIBPDSepaDeleteSammelTerminTransfer(parent, kSegmentCode, segmentVersion, ueberweisung)             \
    {                                                                                                            \
    }                                                                                                            \
    Class::Class(const Class& other) = default;                                                                  \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

// The flag is true for the credit transfers and false for both kinds of debit.
HBCI_DEFINE_SEPA_DELETE_SAMMEL_TERMIN_PARAMETER(CHBCIBPDSepaDeleteSammelTerminUeberweisung, true)
HBCI_DEFINE_SEPA_DELETE_SAMMEL_TERMIN_PARAMETER(CHBCIBPDSepaDeleteSammelTerminLastschrift, false)
HBCI_DEFINE_SEPA_DELETE_SAMMEL_TERMIN_PARAMETER(CHBCIBPDSepaDeleteSammelTerminFirmenLastschrift, false)

// ---- registration

namespace {

// The collective stock queries the deletions put, with what they rely on.
constexpr HBCIKernelRegistration kRegistrationsSepaDeleteSammelTerminUebLast[] = {
    {"RegisterSepaKontoverbindungSegments", &RegisterSepaKontoverbindungSegments},
    {"RegisterInternSepaSegments", &RegisterInternSepaSegments},
    {"RegisterSepaEinzelSegments", &RegisterSepaEinzelSegments},
    {"RegisterSepaBestandAbfrageSammelTerminSegments", &RegisterSepaBestandAbfrageSammelTerminSegments},
    {"RegisterSepaDeleteSammelTerminSegments", &RegisterSepaDeleteSammelTerminSegments},
};

} // namespace

// Each call registers a deletion together with its parameter segment, such as HKCML with HICMLS;
// the braces list the versions, here 1 alone.
void RegisterSepaDeleteSammelTerminSegments()
{
    HBCIRegisterSepaPair<CHBCISepaDeleteSammelTerminUeberweisung, CHBCIBPDSepaDeleteSammelTerminUeberweisung>({1});
    HBCIRegisterSepaPair<CHBCISepaDeleteSammelTerminLastschrift, CHBCIBPDSepaDeleteSammelTerminLastschrift>({1});
    HBCIRegisterSepaPair<CHBCISepaDeleteSammelTerminFirmenLastschrift,
                         CHBCIBPDSepaDeleteSammelTerminFirmenLastschrift>({1});
}

std::span<const HBCIKernelRegistration> SepaDeleteSammelTerminKernelRegistrations()
{
    // The span points at a constant table with static lifetime, so callers may keep it. The unit's
    // own step stands last, after those it relies on.
    return kRegistrationsSepaDeleteSammelTerminUebLast;
}

// ---- entries

namespace {

template <class Order>
int32_t AddDeletionSepaDeleteSammelTerminUebLast(const char* entryName, CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                    int32_t countryCode, const unsigned char* bankCode, const unsigned char* unterkonto,
                    double betrag, const unsigned char* waehrung, int32_t anzahl, int32_t datum1, int32_t datum2,
                    const unsigned char* auftragsId)
{
    // Checked ahead of the guard, so without a started kernel the job is not even looked at.
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    // Errors thrown inside the lambda end here and reach the caller as a return code.
    return GuardKernelEntry(entryName, [&] {
        RequireJob(job);
        CRefCountingPtr_AC<CHBCIAuftragsSegment> created(job->NewAuftragsSegment(CStr255_AC(Order::kSegmentCode)));
        // The cast gives null both when no segment was created and when it has another class, so
        // one check covers both cases.
        CRefCountingPtr_AC<Order> deletion(dynamic_cast<Order*>(created.Get()));
        if (!deletion)
            ThrowACMemFullError();
        deletion->SetRefCon(refCon, true);
        // Fails when the host supplies no IBAN and BIC for the account; the deletion is then never
        // added to the job.
        HBCISetEigenkontoFromHost(deletion->fEigenkonto, job, kontonummer, countryCode, bankCode, unterkonto);
        deletion->fSumme.fWert.SetValue(betrag);
        deletion->fSumme.fWaehrung.SetValue(Text(waehrung));
        deletion->fAnzahl.SetValue(anzahl);
        SetDate(deletion->fDatum1, datum1);
        SetDate(deletion->fDatum2, datum2);
        // An empty id is accepted here and is what later makes NeedsBestandAbfrage ask for the
        // stock query.
        deletion->fAuftragsIdentifikation.SetValue(Text(auftragsId));
        // Added last, so that a failure in any step above leaves the job without a half-filled
        // deletion.
        job->AddAuftragsSegment(deletion.Get());
    });
}

} // namespace

// The C linkage comes from the header's declarations. A parameter list that differs from
// HBCISepaTerminSammelLoeschungEntry would define a C++ overload and leave the declared entry
// undefined.
#define HBCI_SEPA_DELETE_SAMMEL_TERMIN_ENTRY(Name, Order)                                                        \
    int32_t Name(CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode,             \
                 const unsigned char* bankCode, const unsigned char* unterkonto, double betrag,                  \
                 const unsigned char* waehrung, int32_t anzahl, int32_t datum1, int32_t datum2,                  \
                 const unsigned char* auftragsId)                                                                \
    {                                                                                                            \
        return AddDeletionSepaDeleteSammelTerminUebLast<Order>("VODARUR/UHBCISepaDeleteSammelTerminUebLast " #Name, job, refCon, kontonummer, \
                                  countryCode, bankCode, unterkonto, betrag, waehrung, anzahl, datum1, datum2,   \
                                  auftragsId);                                                                   \
    }

// The order class decides which segment code an entry creates: HKCML, HKDML and HKBML in this
// sequence.
HBCI_SEPA_DELETE_SAMMEL_TERMIN_ENTRY(HBCIAddSepaTerminSammelUeberweisungLoeschung,
                                     CHBCISepaDeleteSammelTerminUeberweisung)
HBCI_SEPA_DELETE_SAMMEL_TERMIN_ENTRY(HBCIAddSepaTerminSammelLastschriftLoeschung,
                                     CHBCISepaDeleteSammelTerminLastschrift)
HBCI_SEPA_DELETE_SAMMEL_TERMIN_ENTRY(HBCIAddSepaTerminSammelFirmenLastschriftLoeschung,
                                     CHBCISepaDeleteSammelTerminFirmenLastschrift)
