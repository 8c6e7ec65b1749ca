/*
 * Queries the bank's stock of dated single SEPA orders and hands the answers out field by field,
 * for credit transfers, direct debits and company direct debits. Each kind has a query, an answer
 * and a parameter segment, which are registered together for versions 1 and 2. An Add entry places
 * a query in a job; a Get entry later picks one answer by index, requires exactly one held order
 * in it and copies that order's data to the caller. The segment version decides in the AddMembers
 * methods which elements of answers and parameters take part.
 */
#include "UHBCISepaBestandAbfrageEinzelTerminUebLast.h"

#include <typeinfo>

#include "CHBCIBPDListElementList.h"
#include "HBCISepaBestandAbfrageTools.h"
#include "HBCISepaSegmentRegistration.h"
#include "UHBCISepaEinzelUebLast.h"

using namespace HBCIElementArgs;
using namespace hbciorderentry;

// ---- queries

CHBCISepaBestandAbfrageEinzelTerminTransfer::CHBCISepaBestandAbfrageEinzelTerminTransfer(CHBCIElement* parent,
                                                                                         const char* segmentCode,
                                                                                         int32_t segmentVersion)
    : CHBCISepaBestandsAbfrageWithDateRangeSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode,
                                                   segmentVersion, 1),
      CHBCIAuftragsSegmentEigenkontoInternational(this, kDEG, kMandatory, kHBCISepaKontoForm)
{
    // Runs in the constructor body because the account element belongs to the second base, which
    // has to be constructed before its address can be registered.
    AddMembers();
}

CHBCISepaBestandAbfrageEinzelTerminTransfer::CHBCISepaBestandAbfrageEinzelTerminTransfer(
    const CHBCISepaBestandAbfrageEinzelTerminTransfer& other)
    : CHBCISepaBestandsAbfrageWithDateRangeSegment(other), CHBCIAuftragsSegmentEigenkontoInternational(other, this)
{
    // The copy registers its own elements; the addresses registered in the source point into the
    // source.
    AddMembers();
}

CHBCISepaBestandAbfrageEinzelTerminTransfer::~CHBCISepaBestandAbfrageEinzelTerminTransfer() = default;

// Account and descriptors come first, then the elements the date-range base adds for itself. The
// sequence of calls fixes the sequence of elements in the segment, so a new element must be
// inserted at its place in the message.
void CHBCISepaBestandAbfrageEinzelTerminTransfer::AddMembers()
{
    AddElement(&fEigenkonto);
    AddElement(&fSepaDescriptors);
    AddDateRangeElements();
    AddAufsetzElements();
}

// The cast gives access to the account, and the typeid test then demands the very same class,
// since the three kinds share this base. A credit-transfer query and a direct-debit query for one
// account are therefore different queries. Date range and segment version are not compared here,
// so two queries that differ only in their dates count as the same.
bool CHBCISepaBestandAbfrageEinzelTerminTransfer::IsSameAbfrage(const CHBCIBestandsAbfrageSegment& other) const
{
    const auto* same = dynamic_cast<const CHBCISepaBestandAbfrageEinzelTerminTransfer*>(&other);
    return same != nullptr && typeid(*same) == typeid(*this) && IsSameEigenkonto(*same);
}

// Accept is generated in each concrete class so that `*this` has that class as its static type and
// the visitor operation named for it is called. The shared base could not supply this, as it knows
// only itself.
#define HBCI_DEFINE_SEPA_BESTAND_EINZEL_TERMIN_QUERY(Class, VisitOperation)                                      \
    HBCI_DEFINE_CODE_SUBCLASS(Class, CHBCISepaBestandAbfrageEinzelTerminTransfer)                                \
    void Class::Accept(CHBCIAuftragsSegmentVisitor& visitor)                                                     \
    {                                                                                                            \
        visitor.VisitOperation(*this);                                                                           \
    }

// The three queries differ in class, segment code and visitor operation; elements and comparison
// come from the common base.
HBCI_DEFINE_SEPA_BESTAND_EINZEL_TERMIN_QUERY(CHBCISepaBestandAbfrageEinzelTerminUeberweisung,
                                             VisitSepaBestandAbfrageEinzelTerminUeberweisung)
HBCI_DEFINE_SEPA_BESTAND_EINZEL_TERMIN_QUERY(CHBCISepaBestandAbfrageEinzelTerminLastschrift,
                                             VisitSepaBestandAbfrageEinzelTerminLastschrift)
HBCI_DEFINE_SEPA_BESTAND_EINZEL_TERMIN_QUERY(CHBCISepaBestandAbfrageEinzelTerminFirmenLastschrift,
                                             VisitSepaBestandAbfrageEinzelTerminFirmenLastschrift)

// ---- answers

CHBCIAntwortSepaBestandAbfrageEinzelTerminTransfer::CHBCIAntwortSepaBestandAbfrageEinzelTerminTransfer(
    CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion)
    : CHBCISepaAntwortSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion, 7),
      fAuftragsIdentifikation(this, kDE, kOptional, 0, 99),
      fKennzeichen1(this, kDE, kOptional),
      fZiffer1(this, kDE, kOptional, 0, 1),
      fKennzeichen2(this, kDE, kOptional),
      fZiffer2(this, kDE, kOptional, 0, 1)
{
    // All five own elements are constructed in every version, and AddMembers then registers those
    // that the version uses. The capacity of 7 fits the larger layout.
    AddMembers();
}

CHBCIAntwortSepaBestandAbfrageEinzelTerminTransfer::CHBCIAntwortSepaBestandAbfrageEinzelTerminTransfer(
    const CHBCIAntwortSepaBestandAbfrageEinzelTerminTransfer& other)
    : CHBCISepaAntwortSegment(other),
      fAuftragsIdentifikation(other.fAuftragsIdentifikation),
      fKennzeichen1(other.fKennzeichen1),
      fZiffer1(other.fZiffer1),
      fKennzeichen2(other.fKennzeichen2),
      fZiffer2(other.fZiffer2)
{
    // The members have different classes, but a braced list in a range loop needs one common type,
    // hence the casts to CHBCIElement. Each copied element must get the new segment as parent; an
    // element added to the class belongs in this list and in the initializers above.
    for (CHBCIElement* member : {static_cast<CHBCIElement*>(&fAuftragsIdentifikation),
                                 static_cast<CHBCIElement*>(&fKennzeichen1), static_cast<CHBCIElement*>(&fZiffer1),
                                 static_cast<CHBCIElement*>(&fKennzeichen2), static_cast<CHBCIElement*>(&fZiffer2)})
        member->SetParent(this);
    // Must follow the copy of the base, because the segment version read in there decides the
    // layout.
    AddMembers();
}

CHBCIAntwortSepaBestandAbfrageEinzelTerminTransfer::~CHBCIAntwortSepaBestandAbfrageEinzelTerminTransfer() = default;

// Version 1 has a J/N flag where later versions have a digit, and no
// closing digit.
void CHBCIAntwortSepaBestandAbfrageEinzelTerminTransfer::AddMembers()
{
    // The bank may leave out the descriptor; the pain message names its
    // version anyway.
    fPainDescriptor.SetStatus(kOptional);
    // Version 1 registers six elements: account, descriptor, message, identification,
    // fKennzeichen1 and fKennzeichen2. Version 2 registers seven: fZiffer1 stands in the place of
    // fKennzeichen1, and fZiffer2 closes the segment. The element that is left out still exists as
    // a member but takes no part in the segment.
    const bool version1 = GetSegmentVersion() < 2;
    AddElement(&fEigenkonto);
    AddElement(&fPainDescriptor);
    AddElement(&fPainMessage);
    AddElement(&fAuftragsIdentifikation);
    if (version1) {
        AddElement(&fKennzeichen1);
    } else {
        AddElement(&fZiffer1);
    }
    AddElement(&fKennzeichen2);
    if (!version1)
        AddElement(&fZiffer2);
}

// Credit transfers add nothing to the common answer; the two direct-debit answers need a class
// with a default type and so are written out below.
HBCI_DEFINE_CODE_SUBCLASS(CHBCIAntwortSepaBestandAbfrageEinzelTerminUeberweisung,
                          CHBCIAntwortSepaBestandAbfrageEinzelTerminTransfer)

CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift::CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift(
    CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion, int16_t defaultArt)
    : CHBCIAntwortSepaBestandAbfrageEinzelTerminTransfer(parent, segmentCode, segmentVersion), fDefaultArt(defaultArt)
{
}

// Passes on its own segment code and CORE as the type for debits whose message names none. The
// delegated constructor stays open to a derived answer that needs another code and default.
CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift::CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift(
    int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift(parent, kSegmentCode, segmentVersion,
                                                             HBCISepaLastschriftArt::kCORE)
{
}

// The defaulted copy is enough: the base's copy constructor sets parents and registers elements,
// and fDefaultArt is a plain number that is copied along.
CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift::CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift(
    const CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift& other) = default;

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift)

void CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift::ReadPainDocument()
{
    // The inherited reading has to come first, since it fills the list that is walked below.
    CHBCISepaAntwortSegment::ReadPainDocument();
    AuftragsList& list = GetAuftragsList();
    for (int32_t index = 1; index <= list.GetCount(); ++index) {
        auto* debit = dynamic_cast<CHBCIInternSepaLastschrift*>(list.At(index));
        // A type of 0 is taken as not given. With CORE as default, a list holding one debit of
        // type 0 and one of type B2B ends as CORE and B2B: a type that was read is kept. Entries
        // that are no direct debits are skipped.
        if (debit != nullptr && debit->fLastschriftArt == 0)
            debit->fLastschriftArt = fDefaultArt;
    }
}

using FirmenLastschriftAntwort = CHBCIAntwortSepaBestandAbfrageEinzelTerminFirmenLastschrift;

// Only segment code and default type differ from the plain direct-debit answer. The reading is
// inherited, and it uses the B2B value stored here.
FirmenLastschriftAntwort::CHBCIAntwortSepaBestandAbfrageEinzelTerminFirmenLastschrift(
    int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift(parent, kSegmentCode, segmentVersion,
                                                             HBCISepaLastschriftArt::kB2B)
{
}

// As in the base, the default type travels with the copy, so a copied answer fills in B2B too.
FirmenLastschriftAntwort::CHBCIAntwortSepaBestandAbfrageEinzelTerminFirmenLastschrift(
    const CHBCIAntwortSepaBestandAbfrageEinzelTerminFirmenLastschrift& other) = default;

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIAntwortSepaBestandAbfrageEinzelTerminFirmenLastschrift)

bool MeansSameSepaData(const CHBCIAntwortSepaBestandAbfrageEinzelTerminUeberweisung& a,
                       const CHBCIAntwortSepaBestandAbfrageEinzelTerminUeberweisung& b, bool& exact)
{
    // The explicit template arguments select the template and not this overload of the same name,
    // which would otherwise call itself. They also name the class of stored order that the
    // comparison works on.
    return MeansSameSepaData<CHBCIAntwortSepaBestandAbfrageEinzelTerminUeberweisung, CHBCIInternSepaUeberweisung>(
        a, b, exact);
}

// The company direct-debit answer derives from the class compared here, and this file defines no
// separate overload for it.
bool MeansSameSepaData(const CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift& a,
                       const CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift& b, bool& exact)
{
    return MeansSameSepaData<CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift, CHBCIInternSepaLastschrift>(
        a, b, exact);
}

// ---- parameters

CHBCIBPDSepaBestandAbfrageEinzelTerminTransfer::CHBCIBPDSepaBestandAbfrageEinzelTerminTransfer(
    CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion, bool ueberweisung)
    : CHBCIBPDSepaGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kOptional, segmentCode, segmentVersion, true, 3,
                                    ueberweisung),
      CHBCISepaPainFormate(&fParameter),
      fMaxEintraegeErlaubt(&fParameter, kGE, kMandatory),
      fZeitraumErlaubt(&fParameter, kGE, kMandatory)
{
    // The elements hang below fParameter, not directly below the segment. That group is a member
    // of the base and so is already constructed when its address is used in the initializers.
    AddMembers();
}

CHBCIBPDSepaBestandAbfrageEinzelTerminTransfer::CHBCIBPDSepaBestandAbfrageEinzelTerminTransfer(
    const CHBCIBPDSepaBestandAbfrageEinzelTerminTransfer& other)
    : CHBCIBPDSepaGeschaeftsVorfall(other),
      CHBCISepaPainFormate(other, &fParameter),
      fMaxEintraegeErlaubt(other.fMaxEintraegeErlaubt),
      fZeitraumErlaubt(other.fZeitraumErlaubt)
{
    // The parent must be the fParameter of this copy. The format list needs no such line, because
    // its copy constructor above is given that parent directly.
    fMaxEintraegeErlaubt.SetParent(&fParameter);
    fZeitraumErlaubt.SetParent(&fParameter);
    AddMembers();
}

CHBCIBPDSepaBestandAbfrageEinzelTerminTransfer::~CHBCIBPDSepaBestandAbfrageEinzelTerminTransfer() = default;

// The format list from version 2.
void CHBCIBPDSepaBestandAbfrageEinzelTerminTransfer::AddMembers()
{
    fParameter.AddElement(&fMaxEintraegeErlaubt);
    fParameter.AddElement(&fZeitraumErlaubt);
    // In version 1 the format list exists as a member but is not registered, which leaves two
    // elements in the group; from version 2 there are three, matching the capacity passed to the
    // base.
    if (GetSegmentVersion() >= 2)
        fParameter.AddElement(&fPainFormate);
}

#define HBCI_DEFINE_SEPA_BESTAND_EINZEL_TERMIN_PARAMETER(Class, ueberweisung)                                    \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCIBPDSepaBestandAbfrageEinzelTerminTransfer(parent, kSegmentCode, segmentVersion, ueberweisung)     \
    {                                                                                                            \
    }                                                                                                            \
    Class::Class(const Class& other) = default;                                                                  \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

// The flag separates credit transfers from the two direct-debit kinds and is handed through to the
// base class; apart from it, the classes differ in their segment code.
HBCI_DEFINE_SEPA_BESTAND_EINZEL_TERMIN_PARAMETER(CHBCIBPDSepaBestandAbfrageEinzelTerminUeberweisung, true)
HBCI_DEFINE_SEPA_BESTAND_EINZEL_TERMIN_PARAMETER(CHBCIBPDSepaBestandAbfrageEinzelTerminLastschrift, false)
HBCI_DEFINE_SEPA_BESTAND_EINZEL_TERMIN_PARAMETER(CHBCIBPDSepaBestandAbfrageEinzelTerminFirmenLastschrift, false)

// ---- registration

namespace {

// The stored orders the answers read their pain messages into, and the
// bank's rule on national account data (with the single orders).
constexpr HBCIKernelRegistration kRegistrations[] = {
    {"RegisterSepaKontoverbindungSegments", &RegisterSepaKontoverbindungSegments},
    {"RegisterInternSepaSegments", &RegisterInternSepaSegments},
    {"RegisterSepaEinzelSegments", &RegisterSepaEinzelSegments},
    {"RegisterSepaBestandAbfrageEinzelTerminSegments", &RegisterSepaBestandAbfrageEinzelTerminSegments},
};

} // namespace

// Query, answer and parameter of a kind are registered in one call with the same versions, so that
// the three stay in step. Versions 1 and 2 are the layouts the AddMembers methods tell apart;
// before a further version is added here, check that their tests, below 2 and from 2 on, suit it.
void RegisterSepaBestandAbfrageEinzelTerminSegments()
{
    HBCIRegisterSepaTriple<CHBCISepaBestandAbfrageEinzelTerminUeberweisung,
                          CHBCIAntwortSepaBestandAbfrageEinzelTerminUeberweisung,
                          CHBCIBPDSepaBestandAbfrageEinzelTerminUeberweisung>({1, 2});
    HBCIRegisterSepaTriple<CHBCISepaBestandAbfrageEinzelTerminLastschrift,
                          CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift,
                          CHBCIBPDSepaBestandAbfrageEinzelTerminLastschrift>({1, 2});
    HBCIRegisterSepaTriple<CHBCISepaBestandAbfrageEinzelTerminFirmenLastschrift,
                          CHBCIAntwortSepaBestandAbfrageEinzelTerminFirmenLastschrift,
                          CHBCIBPDSepaBestandAbfrageEinzelTerminFirmenLastschrift>({1, 2});
}

std::span<const HBCIKernelRegistration> SepaBestandAbfrageEinzelTerminKernelRegistrations()
{
    // The span refers to a constexpr array at namespace scope, so it stays valid after the return
    // and the caller has nothing to release.
    return kRegistrations;
}

// ---- creators and entries

namespace {

// The one held order of the answer, of class Item; -32511 when the answer's
// pain message gave none or several, 100 for one of another class.
template <class Answer, class Item>
const Item& RequireHeldOrder(CHBCIJob* job, void* refCon, int32_t index, const Answer*& answer)
{
    // The index chooses the answer, not an order inside it. The job is checked before it is
    // searched, and the count before the first entry is read. The returned reference points to an
    // order in the answer's list, so it can be used only as long as that answer exists.
    RequireJob(job);
    answer = &RequireAnswer<Answer>(job, refCon, index);
    // An empty list fails here with the same code as a list of two, so At(1) is reached with
    // exactly one entry.
    if (answer->GetAuftragsList().GetCount() != 1)
        ThrowACError(kNoSuchAnswer);
    const auto* item = dynamic_cast<const Item*>(answer->GetAuftragsList().At(1));
    if (item == nullptr)
        ThrowACMemFullError();
    return *item;
}

// The answer's ordering account in place of the stored order's.
template <class Answer>
void CopyAnswerKonto(const Answer& answer, HBCISepaKontoverbindungRecord* konto, unsigned char* auftragsId)
{
    // A null `konto` means that the caller does not want the account; the order identification is
    // still copied out.
    if (konto != nullptr)
        CopyKontoverbindungRecord(*konto, answer.fEigenkonto.GetKontoData());
    CopyOut(auftragsId, answer.GetAuftragsIdentifikation());
}

} // namespace

// Generates two functions per kind. For Lastschrift these are
// NewSepaBestandAbfrageEinzelTerminLastschrift, which builds the query with its matching parameter
// class, and HBCIAddSepaTerminLastschriftBestand, which takes raw account fields and passes the
// first function on as the builder. The checks and conversions shared by the kinds thus stay in
// one helper.
#define HBCI_SEPA_BESTAND_EINZEL_TERMIN_ADD(Name, Query, Parameter)                                              \
    CRefCountingPtr_AC<CHBCISepaBestandAbfrageEinzelTerminTransfer> NewSepaBestandAbfrageEinzelTermin##Name(     \
        CHBCIJob* job, const CHBCIInternationalKontoVerbindung& konto, int32_t vonDatum, int32_t bisDatum)      \
    {                                                                                                            \
        return HBCINewSepaTerminBestandAbfrage<Query, Parameter>(job, konto, vonDatum, bisDatum);                \
    }                                                                                                            \
    int32_t HBCIAddSepaTermin##Name##Bestand(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,     \
                                             int32_t countryCode, const unsigned char* bankCode,                 \
                                             const unsigned char* unterkonto, int32_t vonDatum, int32_t bisDatum) \
    {                                                                                                            \
        return HBCIAddSepaTerminBestandAbfrage("VODARUR/UHBCISepaBestandAbfrageEinzelTerminUebLast "             \
                                               "HBCIAddSepaTermin" #Name "Bestand",                              \
                                               job, refCon, kontonummer, countryCode, bankCode, unterkonto,      \
                                               vonDatum, bisDatum, &NewSepaBestandAbfrageEinzelTermin##Name);    \
    }

// Query and Parameter must belong to the same kind; the pairing is made here by hand.
HBCI_SEPA_BESTAND_EINZEL_TERMIN_ADD(Ueberweisung, CHBCISepaBestandAbfrageEinzelTerminUeberweisung,
                                    CHBCIBPDSepaBestandAbfrageEinzelTerminUeberweisung)
HBCI_SEPA_BESTAND_EINZEL_TERMIN_ADD(Lastschrift, CHBCISepaBestandAbfrageEinzelTerminLastschrift,
                                    CHBCIBPDSepaBestandAbfrageEinzelTerminLastschrift)
HBCI_SEPA_BESTAND_EINZEL_TERMIN_ADD(FirmenLastschrift, CHBCISepaBestandAbfrageEinzelTerminFirmenLastschrift,
                                    CHBCIBPDSepaBestandAbfrageEinzelTerminFirmenLastschrift)

int32_t HBCIGetSepaTerminUeberweisungBestand(CHBCIJob* job, void* refCon, int32_t index,
                                             HBCISepaKontoverbindungRecord* konto, unsigned char* ownName,
                                             unsigned char* iban, unsigned char* bic, unsigned char* name,
                                             double* amount, unsigned char* currency, unsigned char* purpose,
                                             unsigned char* endToEndId, unsigned char* purposeCode,
                                             int32_t* executionDate, unsigned char* auftragsId)
{
    // Answered before the guarded part, so a call before the kernel has started touches neither
    // the job nor an output.
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry("VODARUR/UHBCISepaBestandAbfrageEinzelTerminUebLast HBCIGetSepaTerminUeberweisungBestand",
                            [&] {
                                // Filled through the reference parameter of RequireHeldOrder,
                                // because the account and the identification come from the answer
                                // and not from the order.
                                const CHBCIAntwortSepaBestandAbfrageEinzelTerminUeberweisung* answer = nullptr;
                                // This step receives none of the output pointers, so when the job,
                                // the answer or the held order is unsuitable, it fails before the
                                // lambda has written a result.
                                const auto& item =
                                    RequireHeldOrder<CHBCIAntwortSepaBestandAbfrageEinzelTerminUeberweisung,
                                                     CHBCIInternSepaUeberweisung>(job, refCon, index, answer);
                                // Naming the base class picks its shorter GetDaten, with the
                                // fields common to all SEPA orders.
                                item.CHBCIInternSepaTransfer::GetDaten(konto, ownName, iban, bic, name, amount,
                                                                       currency, purpose, endToEndId, purposeCode,
                                                                       executionDate);
                                // Has to follow GetDaten, which receives the same `konto`: the
                                // answer's account is meant to replace the one from the stored
                                // order, and in the reverse order the stored one would remain.
                                CopyAnswerKonto(*answer, konto, auftragsId);
                            });
}

// Both direct-debit entries share this body and its parameter list. Compared with credit transfers
// they also return mandate, debit type, sequence type, creditor identifier and address, so the
// order's own longer GetDaten is called. The order of steps is the same: find the held order, copy
// its data, then put the answer's account over it.
#define HBCI_SEPA_BESTAND_EINZEL_TERMIN_GET_LASTSCHRIFT(Name, Answer)                                            \
    int32_t HBCIGetSepaTermin##Name##Bestand(                                                                    \
        CHBCIJob* job, void* refCon, int32_t index, HBCISepaKontoverbindungRecord* konto, unsigned char* ownName, \
        unsigned char* iban, unsigned char* bic, unsigned char* name, double* amount, unsigned char* currency,   \
        unsigned char* purpose, unsigned char* endToEndId, unsigned char* purposeCode, int32_t* executionDate,  \
        unsigned char* mandatsId, int32_t* mandatsDatum, int16_t* lastschriftArt, int16_t* sequenceType,        \
        unsigned char* glaeubigerId, unsigned char* auftragsId, unsigned char* adresse1, unsigned char* adresse2, \
        unsigned char* adresseLand)                                                                              \
    {                                                                                                            \
        if (!IsKernelStarted())                                                                                  \
            return ACErr::kNotStarted;                                                                           \
        return GuardKernelEntry("VODARUR/UHBCISepaBestandAbfrageEinzelTerminUebLast HBCIGetSepaTermin" #Name     \
                                "Bestand",                                                                       \
                                [&] {                                                                            \
                                    const Answer* answer = nullptr;                                              \
                                    const auto& item = RequireHeldOrder<Answer, CHBCIInternSepaLastschrift>(     \
                                        job, refCon, index, answer);                                             \
                                    item.GetDaten(konto, ownName, iban, bic, name, amount, currency, purpose,    \
                                                  endToEndId, purposeCode, executionDate, mandatsId,             \
                                                  mandatsDatum, lastschriftArt, sequenceType, glaeubigerId,      \
                                                  adresse1, adresse2, adresseLand);                              \
                                    CopyAnswerKonto(*answer, konto, auftragsId);                                 \
                                });                                                                              \
    }

// The Answer argument decides which answer class is looked up, while the held order is a
// CHBCIInternSepaLastschrift in both cases. The debit type returned is the one left by
// ReadPainDocument, so it may be the default of the answer class.
HBCI_SEPA_BESTAND_EINZEL_TERMIN_GET_LASTSCHRIFT(Lastschrift, CHBCIAntwortSepaBestandAbfrageEinzelTerminLastschrift)
HBCI_SEPA_BESTAND_EINZEL_TERMIN_GET_LASTSCHRIFT(FirmenLastschrift,
                                                CHBCIAntwortSepaBestandAbfrageEinzelTerminFirmenLastschrift)
