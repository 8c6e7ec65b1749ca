/*
 * Deletes single SEPA orders that are held for an execution date: a credit transfer, a core debit
 * (which also covers COR1) or a B2B debit. The entry functions at the end pack their arguments and
 * go through AddDeletion, whose maker puts the order id and the COR1 choice into the new segment.
 * NeedsBestandAbfrage, CreateBestandAbfrage and ApplyBestandAbfrage work as a set: they decide on
 * a stock query, build it from the stored order, and take order id and data from the matching
 * answer. The bank's parameters steer both that decision and whether Prepare leaves the pain
 * message pending. Macros generate the near-identical classes, so a change in one of them reaches
 * several order kinds at once.
 */
#include "UHBCISepaDeleteEinzelTerminUebLast.h"

#include <string>

#include "CException_AC.h"
#include "HBCIOrderEntryTools.h"
#include "HBCISepaBestandAbfrageTools.h"
#include "HBCISepaSegmentRegistration.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCISepaBestandAbfrageEinzelTerminUebLast.h"
#include "UHBCISepaEinzelTerminUebLast.h"
#include "UHBCISepaEinzelUebLast.h"
#include "UHBCISepaKontoverbindungAnfordern.h"

using namespace HBCIElementArgs;
using namespace hbciorderentry;

namespace {

// No pain format in the bank's parameters.
constexpr int32_t kKeineSepaParameterSepaDeleteEinzelTerminUebLast = -32503;

} // namespace

// ---- parameters

CHBCIBPDSepaDeleteEinzelTerminTransfer::CHBCIBPDSepaDeleteEinzelTerminTransfer(CHBCIElement* parent,
                                                                               const char* segmentCode,
                                                                               int32_t segmentVersion,
                                                                               bool ueberweisung)
    : CHBCIBPDSepaGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kOptional, segmentCode, segmentVersion, true, 1,
                                    ueberweisung),
      fAuftragsdatenErforderlich(&fParameter, kGE, kMandatory)
{
    // The flag belongs to the parameter group, not to the segment itself. The group takes the
    // member's address, so both live and die with this object.
    fParameter.AddElement(&fAuftragsdatenErforderlich);
}

// A copy needs its own wiring, because the group refers to its elements by address.
CHBCIBPDSepaDeleteEinzelTerminTransfer::CHBCIBPDSepaDeleteEinzelTerminTransfer(
    const CHBCIBPDSepaDeleteEinzelTerminTransfer& other)
    : CHBCIBPDSepaGeschaeftsVorfall(other), fAuftragsdatenErforderlich(other.fAuftragsdatenErforderlich)
{
    // Parent and group are set to those of the new object. Left out, the copied flag would not be
    // an element of the copy's own fParameter.
    fAuftragsdatenErforderlich.SetParent(&fParameter);
    fParameter.AddElement(&fAuftragsdatenErforderlich);
}

// Defined here once for the three parameter classes; the flag is a plain member, so nothing has to
// be released by hand.
CHBCIBPDSepaDeleteEinzelTerminTransfer::~CHBCIBPDSepaDeleteEinzelTerminTransfer() = default;

// Makes the constructors and the factory of one parameter class. kSegmentCode is looked up in the
// scope of Class, so each expansion passes its own code to the base. The defaulted copy
// constructor is enough only because the base's copy constructor does the wiring; a class with an
// element of its own would have to wire that itself.
#define HBCI_DEFINE_SEPA_DELETE_EINZEL_TERMIN_PARAMETER(Class, ueberweisung)                                    \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCIBPDSepaDeleteEinzelTerminTransfer(parent, kSegmentCode, segmentVersion, ueberweisung)             \
    {                                                                                                            \
    }                                                                                                            \
    Class::Class(const Class& other) = default;                                                                  \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

// The second argument reaches the base as `ueberweisung`: true for the credit transfer, false for
// both kinds of debit.
HBCI_DEFINE_SEPA_DELETE_EINZEL_TERMIN_PARAMETER(CHBCIBPDSepaDeleteEinzelTerminUeberweisung, true)
HBCI_DEFINE_SEPA_DELETE_EINZEL_TERMIN_PARAMETER(CHBCIBPDSepaDeleteEinzelTerminLastschrift, false)
HBCI_DEFINE_SEPA_DELETE_EINZEL_TERMIN_PARAMETER(CHBCIBPDSepaDeleteEinzelTerminFirmenLastschrift, false)

// ---- the deletion base

CHBCISepaDeleteEinzelTerminTransfer::CHBCISepaDeleteEinzelTerminTransfer(CHBCIElement* parent,
                                                                         const char* segmentCode,
                                                                         int32_t segmentVersion)
    : CHBCISepaEinzelAuftrag(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion, 4),
      fAuftragsIdentifikation(this, kDE, kMandatory, 0, 99)
{
    // The SEPA members go in first, so the order id added below comes after account, descriptor
    // and pain message. The copy constructor must keep the same sequence.
    AddSepaMembers();
    // The bank may want the order id alone.
    fPainDescriptor.SetStatus(kOptional);
    fPainMessage.SetStatus(kOptional);
    // The element is mandatory, yet the caller may leave its value empty at first: an empty id
    // makes NeedsBestandAbfrage ask for a stock query, whose matching answer supplies it.
    AddElement(&fAuftragsIdentifikation);
}

// Both bases are copied by name. The stock query part is a base of its own, and without its entry
// in the list it would be default-constructed instead of copied.
CHBCISepaDeleteEinzelTerminTransfer::CHBCISepaDeleteEinzelTerminTransfer(
    const CHBCISepaDeleteEinzelTerminTransfer& other)
    : CHBCISepaEinzelAuftrag(other),
      CHBCIDeletionWithBestandAbfrageAuftrag(other),
      fAuftragsIdentifikation(other.fAuftragsIdentifikation)
{
    // Same layout as in the main constructor: the SEPA members, then the order id, here bound to
    // the new segment.
    fAuftragsIdentifikation.SetParent(this);
    AddSepaMembers();
    AddElement(&fAuftragsIdentifikation);
}

CHBCISepaDeleteEinzelTerminTransfer::~CHBCISepaDeleteEinzelTerminTransfer() = default;

// Looks up the parameters by this segment's own code and version, so each deletion class finds its
// matching parameter class. The result is null when the lookup gives nothing or a segment of
// another type. Both callers have to handle that case.
const CHBCIBPDSepaDeleteEinzelTerminTransfer* CHBCISepaDeleteEinzelTerminTransfer::FindDeleteParameter() const
{
    return dynamic_cast<const CHBCIBPDSepaDeleteEinzelTerminTransfer*>(
        FindBPDParameterForJobVersion(GetJob(), GetSegmentCode(), GetSegmentVersion()));
}

// Drops the pain message when the bank's parameters do not require order data, so that the order
// id can go alone. If no parameters are found, the message stays pending.
void CHBCISepaDeleteEinzelTerminTransfer::Prepare()
{
    // This has to come before the base class's Prepare, which would otherwise still see the
    // message as pending.
    if (fPainMessage.IsPending()) {
        const CHBCIBPDSepaDeleteEinzelTerminTransfer* parameter = FindDeleteParameter();
        if (parameter != nullptr && !parameter->AreAuftragsdatenErforderlich())
            fPainMessage.SetPending(false);
    }
    CHBCISepaEinzelAuftrag::Prepare();
}

// An empty order id means a query in every case. With an id such as "4711" the answer is true if
// the parameters require order data, and false if they do not or if no parameters are found.
bool CHBCISepaDeleteEinzelTerminTransfer::NeedsBestandAbfrage() const
{
    if (GetAuftragsIdentifikation().IsEmpty())
        return true;
    // A known id is not enough when order data are required: the query then runs as well, and
    // TakeListedOrder receives the listed order's data along with its id.
    const CHBCIBPDSepaDeleteEinzelTerminTransfer* parameter = FindDeleteParameter();
    return parameter != nullptr && parameter->AreAuftragsdatenErforderlich();
}

// Called by the ApplyBestandAbfrage of each class, and only after a match. The id is passed
// separately from `listed`, because the latter is seen here only as general SEPA data.
void CHBCISepaDeleteEinzelTerminTransfer::TakeListedOrder(const CStr255_AC& auftragsIdentifikation,
                                                          const CHBCIBaseSepaData& listed)
{
    HBCITakeListedSepaOrder(*this, auftragsIdentifikation, listed);
}

// Common base of the core and the B2B deletion. It adds no elements, so the segment layout is that
// of the credit transfer deletion.
CHBCISepaDeleteEinzelTerminBaseLastschrift::CHBCISepaDeleteEinzelTerminBaseLastschrift(CHBCIElement* parent,
                                                                                       const char* segmentCode,
                                                                                       int32_t segmentVersion)
    : CHBCISepaDeleteEinzelTerminTransfer(parent, segmentCode, segmentVersion)
{
}

// Defaulting is enough here, as the base class's copy constructor wires the elements.
CHBCISepaDeleteEinzelTerminBaseLastschrift::CHBCISepaDeleteEinzelTerminBaseLastschrift(
    const CHBCISepaDeleteEinzelTerminBaseLastschrift& other) = default;

CHBCISepaDeleteEinzelTerminBaseLastschrift::~CHBCISepaDeleteEinzelTerminBaseLastschrift() = default;

// ---- stock query and answer of each member

namespace {

// The deletion's stock query made by `newQuery` (job, account, from and to
// date) for the stored order of class Item: its ordering account, both
// dates its execution date. 100 without job or such a stored order.
template <class Item, class NewQuery>
CHBCIBestandsAbfrageSegment* NewDeletionQuery(CHBCISepaDeleteEinzelTerminTransfer& deletion, NewQuery newQuery)
{
    // The job is needed first, since the maker of the query takes it as its first argument.
    CHBCIJob& job = RequireJobOf(deletion);
    const auto& orders = deletion.GetAuftragsList();
    // The list counts from 1, so At(1) is the first order, and the count is checked before the
    // access. Only this first order shapes the query. An empty list and an order of another class
    // both give null and end in the same error.
    const auto* item = orders.GetCount() > 0 ? dynamic_cast<const Item*>(orders.At(1)) : nullptr;
    if (item == nullptr)
        ThrowACMemFullError();
    // Using one date for both ends narrows the query to a single day: an order due on 15 March
    // asks for 15 March to 15 March.
    const int32_t datum = DateOf(item->fAusfuehrungsDatum);
    return HBCIHandOverDeletionQuery(newQuery(&job, item->fEigenkonto, datum, datum));
}

// This deletion as the bank would list it (an answer of class Answer in the
// query's version: its order id, stored orders and ordering account), and
// the listed order it takes.
template <class Answer>
const Answer* FindListedOrder(const CHBCISepaDeleteEinzelTerminTransfer& deletion,
                              const CHBCIBestandsAbfrageSegment& abfrage)
{
    // A stand-alone answer on the stack, without a parent, that serves only as the pattern for the
    // comparison. It has the query's version, so that answers of like version are compared. As it
    // is gone on return, the pointer returned must be to one of the query's answers, not to it.
    Answer self(abfrage.GetSegmentVersion(), nullptr);
    self.fAuftragsIdentifikation.SetValue(deletion.GetAuftragsIdentifikation());
    const auto& orders = deletion.GetAuftragsList();
    // Runs from 1 up to and including the count: with two stored orders the indexes are 1 and 2.
    for (int32_t index = 1; index <= orders.GetCount(); ++index)
        self.GetAuftragsList().Add(orders.At(index));
    self.fEigenkonto.Assign(deletion.fEigenkonto);
    // The comparison returns whether both mean the same data and reports through `exact` how close
    // the match is. Without a match the result is null, and ApplyBestandAbfrage then leaves the
    // deletion unchanged.
    return HBCIFindBestandAntwort<Answer>(abfrage, self, [](const Answer& answer, const Answer& own, bool& exact) {
        return MeansSameSepaData(answer, own, exact);
    });
}

} // namespace

// Makes everything of a deletion class but its copy constructor. The arguments must belong
// together: Item is the class of the stored order, newQuery the maker of the query, and Answer the
// class of that query's answers. If Item does not fit the stored order, NewDeletionQuery throws;
// if Answer does not fit, the listed order cannot be found.
#define HBCI_DEFINE_SEPA_DELETE_EINZEL_TERMIN_MEMBER(Class, Base, VisitOperation, Item, Answer, newQuery)         \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent) : Base(parent, kSegmentCode, segmentVersion) {}   \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)                                                                           \
    void Class::Accept(CHBCIAuftragsSegmentVisitor& visitor)                                                     \
    {                                                                                                            \
        visitor.VisitOperation(*this);                                                                           \
    }                                                                                                            \
    CHBCIBestandsAbfrageSegment* Class::CreateBestandAbfrage()                                                   \
    {                                                                                                            \
        return NewDeletionQuery<Item>(*this, &newQuery);                                                         \
    }                                                                                                            \
    void Class::ApplyBestandAbfrage(CHBCIBestandsAbfrageSegment& abfrage)                                        \
    {                                                                                                            \
        if (const Answer* taken = FindListedOrder<Answer>(*this, abfrage))                                       \
            TakeListedOrder(taken->GetAuftragsIdentifikation(), *taken);                                         \
    }

// The core and the B2B deletion share the stored order class CHBCIInternSepaLastschrift, but each
// has its own query and answer, so their stocks are searched separately.
HBCI_DEFINE_SEPA_DELETE_EINZEL_TERMIN_MEMBER(CHBCISepaDeleteEinzelTerminUeberweisung,
                                             CHBCISepaDeleteEinzelTerminTransfer,
                                             VisitSepaDeleteEinzelTerminUeberweisung, CHBCIInternSepaUeberweisung,
                                             CHBCIAntwortSepaBestandAbfrageEinzelTerminUeberweisung,
                                             NewSepaBestandAbfrageEinzelTerminUeberweisung)
HBCI_DEFINE_SEPA_DELETE_EINZEL_TERMIN_MEMBER(CHBCISepaDeleteEinzelTerminLastschrift,
                                             CHBCISepaDeleteEinzelTerminBaseLastschrift,
                                             VisitSepaDeleteEinzelTerminLastschrift, CHBCIInternSepaLastschrift,
                                             CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift,
                                             NewSepaBestandAbfrageEinzelTerminLastschrift)
HBCI_DEFINE_SEPA_DELETE_EINZEL_TERMIN_MEMBER(CHBCISepaDeleteEinzelTerminFirmenLastschrift,
                                             CHBCISepaDeleteEinzelTerminBaseLastschrift,
                                             VisitSepaDeleteEinzelTerminFirmenLastschrift, CHBCIInternSepaLastschrift,
                                             CHBCIAntwortSepaBestandAbfrageEinzelTerminFirmenLastschrift,
                                             NewSepaBestandAbfrageEinzelTerminFirmenLastschrift)

CHBCISepaDeleteEinzelTerminUeberweisung::CHBCISepaDeleteEinzelTerminUeberweisung(
    const CHBCISepaDeleteEinzelTerminUeberweisung& other) = default;
// The defaulted copy takes fCor1 along, so a copied COR1 deletion still chooses its descriptor
// from the COR1 parameters.
CHBCISepaDeleteEinzelTerminLastschrift::CHBCISepaDeleteEinzelTerminLastschrift(
    const CHBCISepaDeleteEinzelTerminLastschrift& other) = default;
CHBCISepaDeleteEinzelTerminFirmenLastschrift::CHBCISepaDeleteEinzelTerminFirmenLastschrift(
    const CHBCISepaDeleteEinzelTerminFirmenLastschrift& other) = default;

// Core and COR1 debits are deleted with the same segment, and fCor1 alone tells them apart. It
// must therefore be set before this call; AddDeletion does so while making the order.
void CHBCISepaDeleteEinzelTerminLastschrift::PrepareFromBPD(CHBCIJob* job)
{
    if (fCor1) {
        PrepareFromCor1BPD(job);
    } else {
        CHBCISepaDeleteEinzelTerminBaseLastschrift::PrepareFromBPD(job);
    }
}

// Takes the pain descriptor from the parameters of the dated COR1 order instead of those of the
// deletion.
void CHBCISepaDeleteEinzelTerminLastschrift::PrepareFromCor1BPD(CHBCIJob* job)
{
    // The code is that of the COR1 order, but the version is the deletion's own: a deletion in
    // version 1 looks for COR1 parameters in version 1.
    const auto* cor1 = dynamic_cast<const CHBCIBPDSepaEinzelTerminCor1Lastschrift*>(FindBPDParameterForJobVersion(
        job, CStr255_AC(CHBCISepaEinzelTerminCor1Lastschrift::kSegmentCode), GetSegmentVersion()));
    // Without COR1 parameters the deletion is prepared like a core debit.
    if (cor1 == nullptr) {
        CHBCISepaDeleteEinzelTerminBaseLastschrift::PrepareFromBPD(job);
        return;
    }
    // Parameters that are there but name no pain format are an error, not a reason to fall back:
    // the call ends with -32503 and no descriptor is set.
    const CHBCIText* format = cor1->GetPainFormat();
    if (format == nullptr)
        ThrowACError(kKeineSepaParameterSepaDeleteEinzelTerminUebLast);
    SetPainDescriptor(*format);
}

// ---- registration

namespace {

// The stock queries the deletions put, the dated COR1 parameters a COR1
// deletion takes its descriptor from, and what those rely on.
constexpr HBCIKernelRegistration kRegistrationsSepaDeleteEinzelTerminUebLast[] = {
    {"RegisterSepaKontoverbindungSegments", &RegisterSepaKontoverbindungSegments},
    {"RegisterInternSepaSegments", &RegisterInternSepaSegments},
    {"RegisterSepaEinzelSegments", &RegisterSepaEinzelSegments},
    {"RegisterSepaEinzelTerminSegments", &RegisterSepaEinzelTerminSegments},
    {"RegisterSepaBestandAbfrageEinzelTerminSegments", &RegisterSepaBestandAbfrageEinzelTerminSegments},
    {"RegisterSepaDeleteEinzelTerminSegments", &RegisterSepaDeleteEinzelTerminSegments},
};

} // namespace

// Registers each deletion together with its parameter segment, in version 1. COR1 has no pair of
// its own, because it uses the one of the core debit.
void RegisterSepaDeleteEinzelTerminSegments()
{
    HBCIRegisterSepaPair<CHBCISepaDeleteEinzelTerminUeberweisung, CHBCIBPDSepaDeleteEinzelTerminUeberweisung>({1});
    HBCIRegisterSepaPair<CHBCISepaDeleteEinzelTerminLastschrift, CHBCIBPDSepaDeleteEinzelTerminLastschrift>({1});
    HBCIRegisterSepaPair<CHBCISepaDeleteEinzelTerminFirmenLastschrift,
                         CHBCIBPDSepaDeleteEinzelTerminFirmenLastschrift>({1});
}

// The span refers to a constant array with static lifetime, so it stays valid and the caller has
// nothing to free. The deletions' own registration stands last, behind those it relies on.
std::span<const HBCIKernelRegistration> SepaDeleteEinzelTerminKernelRegistrations()
{
    return kRegistrationsSepaDeleteEinzelTerminUebLast;
}

// ---- entries

namespace {

constexpr int16_t kLastschriftCORE = HBCISepaLastschriftArt::kCORE;
constexpr int16_t kLastschriftB2B = HBCISepaLastschriftArt::kB2B;
// Used at both ends: the COR1 entry passes it as the kind of debit, and AddDeletion compares
// against it to set fCor1.
constexpr int16_t kLastschriftCOR1 = HBCISepaLastschriftArt::kCOR1;

// The common entry of the dated single orders with a maker that gives the
// deletion its order id and, for COR1, the COR1 descriptor choice.
template <class Order>
int32_t AddDeletion(const char* entryName, CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                    int32_t countryCode, const unsigned char* bankCode, const unsigned char* unterkonto,
                    const HBCISepaZahlungArgs& zahlung, HBCISepaLastschriftArgs* lastschrift,
                    int32_t ausfuehrungsDatum, const unsigned char* auftragsId)
{
    // Keeps the converted bank code alive for the whole call, as only its c_str pointer is passed
    // on.
    const std::string bank = CText(bankCode);
    // The maker captures the pointer auftragsId, not the text, so the caller's buffer must stay
    // valid until the maker has run.
    return HBCIAddSepaEinzelOrder(
        entryName, job, refCon, {kontonummer, countryCode, bank.c_str(), unterkonto}, zahlung, 0, lastschrift,
        ausfuehrungsDatum, [auftragsId](CHBCIJob& target, [[maybe_unused]] HBCISepaLastschriftArgs* args) {
            // The new order comes back under its general type, hence the cast to reach the order
            // id. The counted pointer releases the order if a later step throws.
            CRefCountingPtr_AC<CHBCISepaEinzelAuftrag> order = HBCINewSepaEinzelOrder<Order>(target);
            if (auto* deletion = dynamic_cast<Order*>(order.Get())) {
                // An empty id is accepted here and later leads to the stock query.
                deletion->fAuftragsIdentifikation.SetValue(Text(auftragsId));
                // Compiled only for classes that have SetCor1; for the others the statement drops
                // out. A COR1 entry gives true and a core entry false. The null check comes first,
                // since a credit transfer has no debit arguments.
                if constexpr (requires { deletion->SetCor1(true); })
                    deletion->SetCor1(args != nullptr && args->lastschriftArt == kLastschriftCOR1);
            }
            return order;
        });
}

} // namespace

// Passes nullptr for the debit arguments, which marks the order as a credit transfer with no
// mandate or creditor data.
int32_t HBCIAddSepaTerminUeberweisungLoeschung(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                               int32_t countryCode, const unsigned char* bankCode,
                                               const unsigned char* unterkonto, const unsigned char* ownName,
                                               const unsigned char* iban, const unsigned char* bic,
                                               const unsigned char* name, double amount,
                                               const unsigned char* currency, const unsigned char* purpose,
                                               const unsigned char* endToEndId, const unsigned char* purposeCode,
                                               int32_t ausfuehrungsDatum, const unsigned char* auftragsId)
{
    return AddDeletion<CHBCISepaDeleteEinzelTerminUeberweisung>(
        "VODARUR/UHBCISepaDeleteEinzelTerminUebLast HBCIAddSepaTerminUeberweisungLoeschung", job, refCon,
        kontonummer, countryCode, bankCode, unterkonto,
        {ownName, iban, bic, name, amount, currency, purpose, endToEndId, purposeCode}, nullptr, ausfuehrungsDatum,
        auftragsId);
}

// Makes one debit entry. The debit arguments are filled by position, and several neighbours have
// the same pointer type, so a swap such as adresse1 with adresse2 would still compile. The struct
// is local and passed by address, so it must not be used after the call. #Name adds the entry's
// own name to the text passed as entryName.
#define HBCI_SEPA_DELETE_TERMIN_LASTSCHRIFT_ENTRY(Name, Order, kind)                                             \
    int32_t Name(CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode,             \
                 const unsigned char* bankCode, const unsigned char* unterkonto, const unsigned char* ownName,   \
                 const unsigned char* iban, const unsigned char* bic, const unsigned char* name, double amount,  \
                 const unsigned char* currency, const unsigned char* purpose, const unsigned char* endToEndId,   \
                 const unsigned char* purposeCode, int32_t ausfuehrungsDatum, const unsigned char* mandatsId,    \
                 int32_t mandatsDatum, int16_t sequenceType, const unsigned char* glaeubigerId,                  \
                 const unsigned char* auftragsId, const unsigned char* adresse1, const unsigned char* adresse2,  \
                 const unsigned char* adresseLand)                                                               \
    {                                                                                                            \
        HBCISepaLastschriftArgs lastschrift{kind,         mandatsId, mandatsDatum, sequenceType,                 \
                                            glaeubigerId, adresse1,  adresse2,     adresseLand};                 \
        return AddDeletion<Order>("VODARUR/UHBCISepaDeleteEinzelTerminUebLast " #Name, job, refCon, kontonummer, \
                                  countryCode, bankCode, unterkonto,                                             \
                                  {ownName, iban, bic, name, amount, currency, purpose, endToEndId, purposeCode}, \
                                  &lastschrift, ausfuehrungsDatum, auftragsId);                                  \
    }

// The first two entries build the same class and differ only in the kind, which decides between
// PrepareFromCor1BPD and the usual preparation. The B2B entry has a class, and so a segment, of
// its own.
HBCI_SEPA_DELETE_TERMIN_LASTSCHRIFT_ENTRY(HBCIAddSepaTerminLastschriftLoeschung,
                                          CHBCISepaDeleteEinzelTerminLastschrift, kLastschriftCORE)
HBCI_SEPA_DELETE_TERMIN_LASTSCHRIFT_ENTRY(HBCIAddSepaTerminCor1LastschriftLoeschung,
                                          CHBCISepaDeleteEinzelTerminLastschrift, kLastschriftCOR1)
HBCI_SEPA_DELETE_TERMIN_LASTSCHRIFT_ENTRY(HBCIAddSepaTerminFirmenLastschriftLoeschung,
                                          CHBCISepaDeleteEinzelTerminFirmenLastschrift, kLastschriftB2B)
