/*
 * Implements HBCI orders with an execution date: single transfers, collective transfers and
 * collective direct debits, each with submission, stock query, deletion and bank parameters.
 * RegisterTerminTransferSegments announces the segment classes by version and links order codes to
 * parameter codes. The HBCIAdd entries build orders and put them into a job under the host's
 * refCon; the HBCIGet and HBCIFind entries later read the answers by the same refCon. A deletion
 * that has no order ID creates a stock query for its execution date and takes the ID from the
 * matching answer, using the same FindAntwortSegment functions as the HBCIFind entries.
 */
#include "UHBCITerminTransfer.h"

#include <cstring>
#include <string>

#include "CHBCIBPDListElementList.h"
#include "HBCIOrderEntryTools.h"
#include "CHBCIJob.h"
#include "CKreditinstitutsCode.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIUebLast.h"

using vodarur::DMYLong;

using namespace HBCIElementArgs;

using namespace hbciorderentry;

namespace {

constexpr const char* kUnitTerminTransfer = "VODARUR/UHBCITerminTransfer";

// The bank allows the date range of a stock query.
bool ZeitraumErlaubt(const CHBCIJob* job, const CStr255_AC& abfrageCode)
{
    // The cast gives null both when the lookup finds nothing and when it finds a parameter of
    // another class, so the range counts as not allowed in either case. The three stock parameter
    // classes share this base, which lets one check serve single transfers, collective transfers
    // and collective debits.
    const auto* parameter =
        dynamic_cast<const CHBCIBPDBestandAbfrageTerminTransfer*>(FindBPDParameterForJob(job, abfrageCode));
    return parameter != nullptr && parameter->IsZeitraumErlaubt();
}

// Sets the account in every case, but the dates only where the bank's parameters permit a range.
// Otherwise the dates are dropped without an error: a query meant for 1 to 31 March then goes out
// with no range, and its answers may lie outside March. Code that needs a certain date must
// therefore compare it in the answers.
template <class Query>
void FillAbfrage(Query& query, const CHBCIJob* job, const unsigned char* kontonummer, int32_t countryCode,
                 const unsigned char* bankCode, const unsigned char* unterkonto, int32_t vonDatum, int32_t bisDatum)
{
    SetKontoVerbindung(query.GetEigenkonto(), kontonummer, countryCode, bankCode, unterkonto);
    // The lookup uses the query's own segment code, so the permission is checked separately for
    // each kind of stock query.
    if (ZeitraumErlaubt(job, query.GetSegmentCode())) {
        SetDate(query.fVonDatum, vonDatum);
        SetDate(query.fBisDatum, bisDatum);
    }
}

} // namespace

// Concrete classes that only name their code.
bool SameAusfuehrungsDatum(const CHBCIVirtualDate& a, const CHBCIVirtualDate& b)
{
    // A date missing on either side counts as a match; only two present dates that differ rule an
    // answer out. The availability tests come first so that GetLong is not reached for a missing
    // date. For example, 5 March against no date is a match, 5 March against 6 March is not.
    return !a.IsAvailable() || !b.IsAvailable() || a.GetLong() == b.GetLong();
}

// ---- HKTUE, HITUE, HITUES

CHBCIEinzelTerminUeberweisung::CHBCIEinzelTerminUeberweisung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCITransfer(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,
                    {.withUnterkonto = segmentVersion > 2, .withDatum = true, .withLangtext = segmentVersion < 4})
{
}

// The constructor adds no elements beyond those its base builds, so the default copy will do.
// Classes further down that add element members of their own need a handwritten copy constructor.
CHBCIEinzelTerminUeberweisung::CHBCIEinzelTerminUeberweisung(const CHBCIEinzelTerminUeberweisung& other) = default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIEinzelTerminUeberweisung)

void CHBCIEinzelTerminUeberweisung::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    // The static type of *this selects the visitor method, so a visitor learns the concrete
    // segment class without a cast.
    visitor.VisitEinzelTerminUeberweisung(*this);
}

HBCI_DEFINE_AUFTRAGS_ID_ANSWER(CHBCIAntwortEinzelTerminUeberweisung)
HBCI_DEFINE_AUFTRAGS_ID_ANSWER(CHBCIAntwortSammelTerminUeberweisung)
HBCI_DEFINE_AUFTRAGS_ID_ANSWER(CHBCIAntwortSammelTerminLastschrift)

CHBCIBPDEinzelTerminUeberweisung::CHBCIBPDEinzelTerminUeberweisung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDTransfer(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,
                       segmentVersion >= 4, segmentVersion == 2 ? 32767 : 99, 4),
      CHBCIMinMaxVorlaufzeit(&fParameter, kGE, kMandatory, 0, 4)
{
    // Has to run in the body, after both bases are built: the lead time elements come from
    // CHBCIMinMaxVorlaufzeit, while fParameter, which takes them in, belongs to the other base.
    // The number 32767 applies to segment version 2 only; versions 3 and 4 pass 99.
    AddParameterMembers();
}

CHBCIBPDEinzelTerminUeberweisung::CHBCIBPDEinzelTerminUeberweisung(const CHBCIBPDEinzelTerminUeberweisung& other)
    : CHBCIBPDTransfer(other), CHBCIMinMaxVorlaufzeit(other, &fParameter)
{
    // AddElement takes the addresses of members, so the copy has to enter its own elements. The
    // lead time base also gets this object's fParameter, not the one of the source.
    AddParameterMembers();
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDEinzelTerminUeberweisung)

void CHBCIBPDEinzelTerminUeberweisung::AddParameterMembers()
{
    // HBCI tells the elements of a group apart by position, so the order of these calls is part of
    // the format. Moving one would make the bank's values land in the wrong fields.
    fParameter.AddElement(&fMinVorlaufzeit);
    fParameter.AddElement(&fMaxVorlaufzeit);
    fParameter.AddElement(&fMaxVerwendungszweckzeilen);
    fParameter.AddElement(&fTextschluessel);
}

// ---- HKTUB, HITUB, HITUBS

CHBCITerminBestandAbfrage::CHBCITerminBestandAbfrage(CHBCIElement* parent, const char* segmentCode,
                                                     int32_t segmentVersion)
    : CHBCIBestandsAbfrageWithDateRangeSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode,
                                               segmentVersion, 1),
      CHBCIAuftragsSegmentEigenkontoNational(this, kDEG, kMandatory, segmentVersion > 1)
{
    // Both constructors share AddMembers, so a new query and a copied one have the same elements
    // in the same order.
    AddMembers();
}

CHBCITerminBestandAbfrage::CHBCITerminBestandAbfrage(const CHBCITerminBestandAbfrage& other)
    : CHBCIBestandsAbfrageWithDateRangeSegment(other), CHBCIAuftragsSegmentEigenkontoNational(other, this)
{
    // The account base is built with this as its parent, and the copy then adds its own members. A
    // new element member has to be handled here as well as in the other constructor.
    AddMembers();
}

CHBCITerminBestandAbfrage::~CHBCITerminBestandAbfrage() = default;

// Fixes the layout of the query: account first, then the date range, then the elements for
// continuing an earlier query. The last two groups come from the base class, but the call order
// here decides where they stand.
void CHBCITerminBestandAbfrage::AddMembers()
{
    AddElement(&fEigenkonto);
    AddDateRangeElements();
    AddAufsetzElements();
}

// Compares the kind of query and the account. The dates are not looked at, so two queries on one
// account for March and for April count as the same.
bool CHBCITerminBestandAbfrage::IsSameAbfrage(const CHBCIBestandsAbfrageSegment& other) const
{
    const auto* same = dynamic_cast<const CHBCITerminBestandAbfrage*>(&other);
    // The cast alone is not enough, since single and collective queries both derive from this
    // class. The segment code tells them apart, and the null test has to come before it because
    // the cast fails for foreign query types.
    return same != nullptr && same->GetSegmentCode() == GetSegmentCode() && IsSameEigenkonto(*same);
}

HBCI_DEFINE_CODE_SUBCLASS(CHBCIBestandAbfrageEinzelTerminUeberweisung, CHBCITerminBestandAbfrage)

void CHBCIBestandAbfrageEinzelTerminUeberweisung::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitBestandAbfrageEinzelTerminUeberweisung(*this);
}

// Lets the base class handle the status first and then goes through the answers to this query to
// complete the bank codes in their accounts, with the query's own account as the model.
void CHBCIBestandAbfrageEinzelTerminUeberweisung::ReportExecutionStatus(CHBCIJobAccess* job, int32_t errorCode)
{
    CHBCIBestandsAbfrageWithDateRangeSegment::ReportExecutionStatus(job, errorCode);
    // The lambda spells out a reference as its return type. Without it the type would be deduced
    // as a value, and the helper would change a copy of the account instead of the one in the
    // answer.
    CompleteBankCodes<CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung>(
        *this, fEigenkonto,
        [](CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung& answer) -> CHBCIKontoVerbindungElement& {
            return answer.fTransfer.GetEigenkonto();
        });
}

CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung::CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung(
    int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAntwortTransfer(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,
                           {.withUnterkonto = segmentVersion > 1, .withDatum = true, .withLangtext = true})
{
    // The purpose lines sit inside fTransfer, which the base constructor builds, so their limit
    // can only be set here in the body.
    fTransfer.fVerwendungszweck.GetList().SetMaximumCount(99);
}

CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung::CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung(
    const CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung& other) = default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung)

CHBCIBPDBestandAbfrageTerminTransfer::CHBCIBPDBestandAbfrageTerminTransfer(CHBCIElement* parent,
                                                                           const char* segmentCode,
                                                                           int32_t segmentVersion,
                                                                           bool withSicherheitsklasse)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion,
                                withSicherheitsklasse, 1),
      fZeitraumErlaubt(&fParameter, kGE, kMandatory)
{
    // This single flag is what ZeitraumErlaubt reads before it puts dates into a stock query.
    fParameter.AddElement(&fZeitraumErlaubt);
}

CHBCIBPDBestandAbfrageTerminTransfer::CHBCIBPDBestandAbfrageTerminTransfer(
    const CHBCIBPDBestandAbfrageTerminTransfer& other)
    : CHBCIBPDGeschaeftsVorfall(other), fZeitraumErlaubt(other.fZeitraumErlaubt)
{
    // The flag was copied from the other segment without naming a new parent. It is attached to
    // this object's fParameter before being added there, so that the copy does not depend on the
    // source object.
    fZeitraumErlaubt.SetParent(&fParameter);
    fParameter.AddElement(&fZeitraumErlaubt);
}

CHBCIBPDBestandAbfrageTerminTransfer::~CHBCIBPDBestandAbfrageTerminTransfer() = default;

// The parameter segments of the three stock queries; the security class in
// version 3.
#define HBCI_DEFINE_BESTAND_PARAMETER(Class)                                                                     \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCIBPDBestandAbfrageTerminTransfer(parent, kSegmentCode, segmentVersion, segmentVersion >= 3)        \
    {                                                                                                            \
    }                                                                                                            \
    Class::Class(const Class& other) = default;                                                                  \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

// These classes differ only in the segment code. The shared base matters, because ZeitraumErlaubt
// casts to it and not to one of the three.
HBCI_DEFINE_BESTAND_PARAMETER(CHBCIBPDBestandAbfrageEinzelTerminUeberweisung)
HBCI_DEFINE_BESTAND_PARAMETER(CHBCIBPDBestandSammelTerminUeberweisung)
HBCI_DEFINE_BESTAND_PARAMETER(CHBCIBPDBestandSammelTerminLastschrift)

// Parameter segments with the common elements only.
#define HBCI_DEFINE_PLAIN_PARAMETER(Class)                                                                       \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,   \
                                    segmentVersion >= 3, 0)                                                      \
    {                                                                                                            \
    }                                                                                                            \
    Class::Class(const Class& other) = default;                                                                  \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

HBCI_DEFINE_PLAIN_PARAMETER(CHBCIBPDLoeschungEinzelTerminUeberweisung)
HBCI_DEFINE_PLAIN_PARAMETER(CHBCIBPDLoeschungSammelTerminUeberweisung)
HBCI_DEFINE_PLAIN_PARAMETER(CHBCIBPDLoeschungSammelTerminLastschrift)

CHBCIBestandAbfrageEinzelTerminUeberweisung* NewTerminUeberweisungBestandAbfrage(
    CHBCIJob* job, const unsigned char* kontonummer, int32_t countryCode, const unsigned char* bankCode,
    const unsigned char* unterkonto, int32_t vonDatum, int32_t bisDatum)
{
    // The new query is held by a plain pointer until it is returned, and from then on the caller
    // is responsible for it.
    auto* query = NewOrderOfJob<CHBCIBestandAbfrageEinzelTerminUeberweisung>(job);
    // Filling may throw. The query is then deleted and the exception passed on, so the caller
    // never receives a half-filled query and nothing leaks.
    try {
        FillAbfrage(*query, job, kontonummer, countryCode, bankCode, unterkonto, vonDatum, bisDatum);
    } catch (...) {
        delete query;
        throw;
    }
    return query;
}

// Finds the stock answer to the given query that describes the same transfer as the comparison
// segment. The result is null if none fits; exact tells whether the hit agrees exactly or only
// well enough.
CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung* FindAntwortSegment(
    const CHBCIAuftragsSegment& abfrage, const CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung& vergleich,
    bool& exact)
{
    return HBCIFindBestandAntwort(
        abfrage, vergleich,
        [](CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung& answer,
           const CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung& own, bool& answerExact) {
            // The execution date is tested in addition to the transfer data. This matters most
            // where the bank permits no date range, because the answers can then include the same
            // transfer on several dates, such as rent due on 1 April and on 1 May.
            return answer.IsSameTransfer(own, answerExact) &&
                   SameAusfuehrungsDatum(answer.fTransfer.fDatum, own.fTransfer.fDatum);
        },
        exact);
}

// ---- HKTUL, HITULS

CHBCILoeschungEinzelTerminUeberweisung::CHBCILoeschungEinzelTerminUeberweisung(int32_t segmentVersion,
                                                                               CHBCIElement* parent)
    : CHBCITransfer(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,
                    {.withUnterkonto = segmentVersion > 1, .withDatum = true, .withLangtext = true})
{
}

// Both bases have to be named. In a handwritten copy constructor a base left out of the list is
// default constructed, and the copy would silently lose the deletion's link to its stock query.
CHBCILoeschungEinzelTerminUeberweisung::CHBCILoeschungEinzelTerminUeberweisung(
    const CHBCILoeschungEinzelTerminUeberweisung& other)
    : CHBCITransfer(other), CHBCIDeletionWithBestandAbfrageAuftrag(other)
{
}

HBCI_DEFINE_SEGMENT_FACTORY(CHBCILoeschungEinzelTerminUeberweisung)

void CHBCILoeschungEinzelTerminUeberweisung::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitLoeschungEinzelTerminUeberweisung(*this);
}

bool CHBCILoeschungEinzelTerminUeberweisung::ChecksTextschluessel() const
{
    // Holds for every deletion of this kind, whatever text key the transfer carries.
    return false;
}

// True as long as the deletion has no order ID. Once ApplyBestandAbfrage has stored one, the
// answer changes to false.
bool CHBCILoeschungEinzelTerminUeberweisung::NeedsBestandAbfrage() const
{
    return GetAuftragsIdentifikation().IsEmpty();
}

// Builds the stock query that is to supply the missing order ID, from the account and the
// execution date of the transfer to be deleted. The deletion has to belong to a job, which
// RequireJobOf enforces.
CHBCIBestandsAbfrageSegment* CHBCILoeschungEinzelTerminUeberweisung::CreateBestandAbfrage()
{
    CHBCIJob* job = &RequireJobOf(*this);
    const CHBCIKontoVerbindungElement& konto = fTransfer.GetEigenkonto();
    // The same date serves as start and end, so a transfer due on 15 March asks for 15 March to 15
    // March. If the bank permits no range, FillAbfrage drops both dates and the comparison in
    // FindAntwortSegment has to do the selection.
    const int32_t datum = DateOf(fTransfer.fDatum);
    const CStr255_AC unterkonto = konto.fUnterkontomerkmal.GetValue();
    // Temporary strings behind the Pascal pointers live until the end of this whole expression.
    // The builder may read them during the call but must not keep the pointers.
    return HBCIHandOverDeletionQuery(NewTerminUeberweisungBestandAbfrage(
        job, konto.fKontonummer.GetValue().Pascal(), konto.fKreditInstitut.fCountryCode.GetValue(),
        konto.fKreditInstitut.fBankCode.GetValue().Pascal(), unterkonto.Pascal(), datum, datum));
}

// Second half of the lookup: turns the transfer into an answer segment for comparison, searches
// the answers to the query and stores the ID found. Without a match the deletion stays unchanged
// and still has no ID.
void CHBCILoeschungEinzelTerminUeberweisung::ApplyBestandAbfrage(CHBCIBestandsAbfrageSegment& abfrage)
{
    // The comparison segment takes the version of the query, because the version decides which
    // elements an answer has, for example a sub-account from version 2 on.
    CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung vergleich(abfrage.GetSegmentVersion(), GetJob());
    // The code passed is that of the order that submitted the transfer, not that of the deletion,
    // because the stock answer describes the submitted order.
    FillAntwortFromTransfer(vergleich, fTransfer, CHBCIEinzelTerminUeberweisung::kSegmentCode);
    bool exact = false;
    // The leading :: selects the free function, which a class member of the same name would
    // otherwise hide. The exact flag is not evaluated, so a match that is not exact is accepted
    // too.
    const CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung* answer = ::FindAntwortSegment(abfrage, vergleich, exact);
    // An ID that is already there is never overwritten. In this segment the ID is kept in
    // fLangtext, the field in which the stock answer delivers it as well.
    if (answer != nullptr && NeedsBestandAbfrage())
        fTransfer.fLangtext.SetValue(answer->GetAuftragsIdentifikation());
}

// ---- dated collective orders

#define HBCI_DEFINE_TERMIN_POSTEN(Class, Sammler)                                                                \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCISammelTransfer(parent, kSegmentCode, segmentVersion, Sammler)                                     \
    {                                                                                                            \
    }                                                                                                            \
    Class::Class(const Class& other) = default;                                                                  \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

// Besides its own kSegmentCode, each item class hands its base the second macro argument, HKTSE
// for transfers and HKSLE for debits. The collector classes below follow the same split with the
// DTAUS letters G for credits and L for debits.
HBCI_DEFINE_TERMIN_POSTEN(CHBCITerminSammelUeberweisung, "HKTSE")
HBCI_DEFINE_TERMIN_POSTEN(CHBCITerminSammelLastschrift, "HKSLE")

#define HBCI_DEFINE_TERMIN_SAMMLER(Class, Art)                                                                   \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCIDTAUSSammlerAuftrag(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,    \
                                   segmentVersion > 1, Art, DMYLong())                                           \
    {                                                                                                            \
    }                                                                                                            \
    Class::Class(const Class& other) = default;                                                                  \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

HBCI_DEFINE_TERMIN_SAMMLER(CHBCITerminSammlerUeberweisung, 'G')
HBCI_DEFINE_TERMIN_SAMMLER(CHBCITerminSammlerLastschrift, 'L')

CHBCIBPDTerminSammelTransfer::CHBCIBPDTerminSammelTransfer(CHBCIElement* parent, const char* segmentCode,
                                                           int32_t segmentVersion)
    : CHBCIBPDSammelTransfer(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion,
                             segmentVersion >= 3, 99, 5),
      CHBCIMinMaxVorlaufzeit(&fParameter, kGE, kMandatory, 0, 4)
{
    // Needs both bases complete, as in the parameter class for single transfers.
    AddParameterMembers();
}

CHBCIBPDTerminSammelTransfer::CHBCIBPDTerminSammelTransfer(const CHBCIBPDTerminSammelTransfer& other)
    : CHBCIBPDSammelTransfer(other), CHBCIMinMaxVorlaufzeit(other, &fParameter)
{
    // The copy enters its own elements in its own fParameter.
    AddParameterMembers();
}

CHBCIBPDTerminSammelTransfer::~CHBCIBPDTerminSammelTransfer() = default;

// Same layout as for single transfers, except that the limit for C records stands between the lead
// times and the purpose lines. The two lists therefore cannot be merged without care: from the
// third position on they differ.
void CHBCIBPDTerminSammelTransfer::AddParameterMembers()
{
    fParameter.AddElement(&fMinVorlaufzeit);
    fParameter.AddElement(&fMaxVorlaufzeit);
    fParameter.AddElement(&fMaxAnzahlCSaetze);
    fParameter.AddElement(&fMaxVerwendungszweckzeilen);
    fParameter.AddElement(&fTextschluessel);
}


HBCI_DEFINE_CODE_SUBCLASS(CHBCIBPDTerminSammelUeberweisung, CHBCIBPDTerminSammelTransfer)
HBCI_DEFINE_CODE_SUBCLASS(CHBCIBPDTerminSammelLastschrift, CHBCIBPDTerminSammelTransfer)

CHBCIBestandAbfrageSammelTerminTransfer::~CHBCIBestandAbfrageSammelTerminTransfer() = default;

// Transfers and debits reach the same visitor method. A visitor that needs to tell them apart has
// to look at the segment code.
void CHBCIBestandAbfrageSammelTerminTransfer::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitBestandAbfrageSammelTerminTransfer(*this);
}

// Works like the version for single transfers. The answers are addressed through the common base
// class, so one function covers collective transfers and debits.
void CHBCIBestandAbfrageSammelTerminTransfer::ReportExecutionStatus(CHBCIJobAccess* job, int32_t errorCode)
{
    CHBCIBestandsAbfrageWithDateRangeSegment::ReportExecutionStatus(job, errorCode);
    CompleteBankCodes<CHBCIAntwortBestandSammelTerminTransfer>(
        *this, fEigenkonto, [](CHBCIAntwortBestandSammelTerminTransfer& answer) -> CHBCIKontoVerbindungElement& {
            return answer.GetEigenkonto();
        });
}

HBCI_DEFINE_CODE_SUBCLASS(CHBCIBestandAbfrageSammelTerminUeberweisung, CHBCIBestandAbfrageSammelTerminTransfer)
HBCI_DEFINE_CODE_SUBCLASS(CHBCIBestandAbfrageSammelTerminLastschrift, CHBCIBestandAbfrageSammelTerminTransfer)

CHBCIAntwortBestandSammelTerminTransfer::CHBCIAntwortBestandSammelTerminTransfer(CHBCIElement* parent,
                                                                                 const char* segmentCode,
                                                                                 int32_t segmentVersion)
    : CHBCIAntwortAuftragIdentifikation(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion, 5),
      CHBCIBestandSammelTerminElement(this),
      CHBCIAuftragsSegmentEigenkontoNational(this, kDEG, kMandatory, segmentVersion > 1)
{
    // The order ID comes from the base class and the account follows it; AddTo then appends the
    // elements of the collective stock entry.
    AddElement(&fEigenkonto);
    AddTo(*this);
}

CHBCIAntwortBestandSammelTerminTransfer::CHBCIAntwortBestandSammelTerminTransfer(
    const CHBCIAntwortBestandSammelTerminTransfer& other)
    : CHBCIAntwortAuftragIdentifikation(other),
      CHBCIBestandSammelTerminElement(other, this),
      CHBCIAuftragsSegmentEigenkontoNational(other, this)
{
    // The two element bases were already built with this as their parent, so no SetParent is
    // needed before the elements are added.
    AddElement(&fEigenkonto);
    AddTo(*this);
}

CHBCIAntwortBestandSammelTerminTransfer::~CHBCIAntwortBestandSammelTerminTransfer() = default;

HBCI_DEFINE_CODE_SUBCLASS(CHBCIAntwortBestandSammelTerminUeberweisung, CHBCIAntwortBestandSammelTerminTransfer)
HBCI_DEFINE_CODE_SUBCLASS(CHBCIAntwortBestandSammelTerminLastschrift, CHBCIAntwortBestandSammelTerminTransfer)

CHBCILoeschungTerminSammelTransfer::CHBCILoeschungTerminSammelTransfer(CHBCIElement* parent,
                                                                       const char* segmentCode,
                                                                       int32_t segmentVersion)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion, 6),
      CHBCIBestandSammelTerminElement(this),
      CHBCIAuftragsSegmentEigenkontoNational(this, kDEG, kMandatory, segmentVersion > 1),
      fAuftragsIdentifikation(this, kDE, kOptional, 0, 99)
{
    // The ID element is declared optional with a minimum length of 0, which is what allows a
    // deletion to exist without an ID until the stock query supplies one.
    AddMembers();
}

CHBCILoeschungTerminSammelTransfer::CHBCILoeschungTerminSammelTransfer(
    const CHBCILoeschungTerminSammelTransfer& other)
    : CHBCIAuftragsSegment(other),
      CHBCIBestandSammelTerminElement(other, this),
      CHBCIAuftragsSegmentEigenkontoNational(other, this),
      CHBCIDeletionWithBestandAbfrageAuftrag(other),
      fAuftragsIdentifikation(other.fAuftragsIdentifikation)
{
    // The ID is the only element here that is copied without naming a parent, so it is attached by
    // hand before AddMembers puts it into the segment.
    fAuftragsIdentifikation.SetParent(this);
    AddMembers();
}

CHBCILoeschungTerminSammelTransfer::~CHBCILoeschungTerminSammelTransfer() = default;

// The ID has to be added here because the base of this class, unlike that of the stock answer,
// does not provide one. It comes first, so deletion and answer have the same sequence of ID,
// account and stock elements.
void CHBCILoeschungTerminSammelTransfer::AddMembers()
{
    AddElement(&fAuftragsIdentifikation);
    AddElement(&fEigenkonto);
    AddTo(*this);
}

void CHBCILoeschungTerminSammelTransfer::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitLoeschungTerminSammelTransfer(*this);
}

// The kind is derived from the segment code and is not stored separately. Any other code counts as
// a debit, so a third subclass would be taken for one.
bool CHBCILoeschungTerminSammelTransfer::IsUeberweisung() const
{
    return GetSegmentCode().View() == CHBCILoeschungTerminSammelUeberweisung::kSegmentCode;
}

bool CHBCILoeschungTerminSammelTransfer::NeedsBestandAbfrage() const
{
    // Turns false as soon as an ID is present, whether the host gave it or ApplyBestandAbfrage
    // found it.
    return GetAuftragsIdentifikation().IsEmpty();
}

// Like its counterpart for single transfers, asks for the execution date alone, with the kind of
// query following the kind of deletion.
CHBCIBestandsAbfrageSegment* CHBCILoeschungTerminSammelTransfer::CreateBestandAbfrage()
{
    CHBCIJob* job = &RequireJobOf(*this);
    // The execution date is in fDatum2; FillSammlerBestand puts the other date of the collective
    // order into fDatum1, which plays no part in the query.
    const int32_t datum = DateOf(fDatum2);
    const CStr255_AC unterkonto = fEigenkonto.fUnterkontomerkmal.GetValue();
    return HBCIHandOverDeletionQuery(NewTerminSammlerBestandAbfrage(
        job, IsUeberweisung(), fEigenkonto.fKontonummer.GetValue().Pascal(),
        fEigenkonto.fKreditInstitut.fCountryCode.GetValue(), fEigenkonto.fKreditInstitut.fBankCode.GetValue().Pascal(),
        unterkonto.Pascal(), datum, datum));
}

namespace {

// Copies the deletion's data into an answer segment of the matching kind and searches the query's
// answers with it. The result is empty both when nothing matches and when the match has no ID, and
// the caller treats the two alike.
template <class Answer>
CStr255_AC FindSammlerIdentifikation(const CHBCILoeschungTerminSammelTransfer& loeschung,
                                     const CHBCIBestandsAbfrageSegment& abfrage)
{
    Answer vergleich(abfrage.GetSegmentVersion(), nullptr);
    vergleich.SetAuftragsIdentifikation(loeschung.GetAuftragsIdentifikation());
    vergleich.GetEigenkonto() = loeschung.GetEigenkonto();
    // Deletion and answer are unrelated classes that share this one base. The cast limits the
    // assignment to the stock elements; the ID and the account are copied separately above.
    static_cast<CHBCIBestandSammelTerminElement&>(vergleich) = loeschung;
    bool exact = false;
    const Answer* answer = FindAntwortSegment<Answer>(abfrage, vergleich, exact);
    return answer != nullptr ? answer->GetAuftragsIdentifikation() : CStr255_AC();
}

} // namespace

// Chooses the answer class by the kind of deletion, since a search for the wrong class could not
// match the answers that belong to this query.
void CHBCILoeschungTerminSammelTransfer::ApplyBestandAbfrage(CHBCIBestandsAbfrageSegment& abfrage)
{
    const CStr255_AC found =
        IsUeberweisung() ? FindSammlerIdentifikation<CHBCIAntwortBestandSammelTerminUeberweisung>(*this, abfrage)
                         : FindSammlerIdentifikation<CHBCIAntwortBestandSammelTerminLastschrift>(*this, abfrage);
    // An empty result must not be stored, and an ID that the host gave takes precedence over one
    // that was looked up.
    if (!found.IsEmpty() && NeedsBestandAbfrage())
        fAuftragsIdentifikation.SetValue(found);
}

HBCI_DEFINE_CODE_SUBCLASS(CHBCILoeschungTerminSammelUeberweisung, CHBCILoeschungTerminSammelTransfer)
HBCI_DEFINE_CODE_SUBCLASS(CHBCILoeschungTerminSammelLastschrift, CHBCILoeschungTerminSammelTransfer)

CHBCIBestandAbfrageSammelTerminTransfer* NewTerminSammlerBestandAbfrage(
    CHBCIJob* job, bool ueberweisung, const unsigned char* kontonummer, int32_t countryCode,
    const unsigned char* bankCode, const unsigned char* unterkonto, int32_t vonDatum, int32_t bisDatum)
{
    // The two new query types are siblings, and the conditional operator finds no common type for
    // their pointers. Casting one to the base lets the other convert by itself.
    CHBCIBestandAbfrageSammelTerminTransfer* query =
        ueberweisung ? static_cast<CHBCIBestandAbfrageSammelTerminTransfer*>(
                           NewOrderOfJob<CHBCIBestandAbfrageSammelTerminUeberweisung>(job))
                     : NewOrderOfJob<CHBCIBestandAbfrageSammelTerminLastschrift>(job);
    // Until the return this function owns the query, so it deletes it if filling fails and passes
    // the exception on.
    try {
        FillAbfrage(*query, job, kontonummer, countryCode, bankCode, unterkonto, vonDatum, bisDatum);
    } catch (...) {
        delete query;
        throw;
    }
    return query;
}

// Matches collective stock entries by their stock elements and account. As with single transfers,
// null means no match.
template <class T>
T* FindAntwortSegment(const CHBCIAuftragsSegment& abfrage, const T& vergleich, bool& exact)
{
    return HBCIFindBestandAntwort(
        abfrage, vergleich,
        [](T& answer, const T& own, bool& answerExact) {
            // The two comparison functions report their own exactness, but these values are not
            // used. They exist only to satisfy the calls.
            bool same = false;
            bool sameKonto = false;
            if (!answer.CHBCIBestandSammelTerminElement::IsSame(own, same) ||
                !answer.GetEigenkonto().IsSameKonto(own.GetEigenkonto(), sameKonto))
                return false;
            // For collective orders exactness depends on the account alone: it is set when both
            // accounts are literally the same, not merely accepted as equal by IsSameKonto.
            answerExact = IsLiterallySameKonto(answer.GetEigenkonto(), own.GetEigenkonto());
            return true;
        },
        exact);
}

// The template body is in this source file, so other units can link only against the
// instantiations listed here. A further answer class needs a line of its own, or its callers fail
// to link.
template CHBCIAntwortBestandSammelTerminUeberweisung* FindAntwortSegment(
    const CHBCIAuftragsSegment&, const CHBCIAntwortBestandSammelTerminUeberweisung&, bool&);
template CHBCIAntwortBestandSammelTerminLastschrift* FindAntwortSegment(
    const CHBCIAuftragsSegment&, const CHBCIAntwortBestandSammelTerminLastschrift&, bool&);

// ---- registration

namespace {

struct TerminVersion {
    int32_t segmentVersion;
    int32_t hbciVersion;
};

// Registers every listed class in every listed version; the fold expression runs once per version.
// Three classes with three versions make nine registrations. Each class has to offer kSegmentCode
// and a static Create.
template <class... Classes>
void RegisterAllTerminTransfer(std::initializer_list<TerminVersion> versions)
{
    for (const TerminVersion& v : versions)
        (RegisterSegment(Classes::kSegmentCode, v.segmentVersion, v.hbciVersion, &Classes::Create), ...);
}

// Links the code of an order to the code of the parameter segment that holds the bank's rules for
// it. ZeitraumErlaubt, for instance, starts from the query's code and expects the parameter
// object.
template <class Order, class Parameter>
void MapParameter()
{
    CHBCIBPDListElementList::GetInstance().RegisterGeschaeftsVorfallCode(CStr255_AC(Order::kSegmentCode),
                                                                         Parameter::kSegmentCode);
}

} // namespace

// Makes all segments of this unit known and then links the order codes to their parameters. A new
// segment class needs an entry in the matching version list, and an order class also needs a link
// below.
void RegisterTerminTransferSegments()
{
    // This group counts from 2 to 4, the others from 1 to 3, which explains the different limits
    // in the constructors. The sub-account, for example, comes with HBCI 2.2 in both cases: above
    // 2 for this order, above 1 for its stock query and deletion.
    RegisterAllTerminTransfer<CHBCIEinzelTerminUeberweisung, CHBCIBPDEinzelTerminUeberweisung,
                CHBCIAntwortEinzelTerminUeberweisung>({{2, kHBCI201}, {3, kHBCI220}, {4, kHBCI300}});
    RegisterAllTerminTransfer<CHBCIBestandAbfrageEinzelTerminUeberweisung, CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung,
                CHBCIBPDBestandAbfrageEinzelTerminUeberweisung, CHBCILoeschungEinzelTerminUeberweisung,
                CHBCIBPDLoeschungEinzelTerminUeberweisung>({{1, kHBCI201}, {2, kHBCI220}, {3, kHBCI300}});
    // Collective segments start with HBCI 2.1 and not 2.01, so their version 1 must not be merged
    // with the group above. The 18 classes with three versions make 54 registrations.
    RegisterAllTerminTransfer<CHBCITerminSammelUeberweisung, CHBCITerminSammelLastschrift, CHBCITerminSammlerUeberweisung,
                CHBCITerminSammlerLastschrift, CHBCIAntwortSammelTerminUeberweisung,
                CHBCIAntwortSammelTerminLastschrift, CHBCIBPDTerminSammelUeberweisung,
                CHBCIBPDTerminSammelLastschrift, CHBCIBestandAbfrageSammelTerminUeberweisung,
                CHBCIBestandAbfrageSammelTerminLastschrift, CHBCIAntwortBestandSammelTerminUeberweisung,
                CHBCIAntwortBestandSammelTerminLastschrift, CHBCIBPDBestandSammelTerminUeberweisung,
                CHBCIBPDBestandSammelTerminLastschrift, CHBCILoeschungTerminSammelUeberweisung,
                CHBCILoeschungTerminSammelLastschrift, CHBCIBPDLoeschungSammelTerminUeberweisung,
                CHBCIBPDLoeschungSammelTerminLastschrift>({{1, kHBCI210}, {2, kHBCI220}, {3, kHBCI300}});

    MapParameter<CHBCIEinzelTerminUeberweisung, CHBCIBPDEinzelTerminUeberweisung>();
    MapParameter<CHBCIBestandAbfrageEinzelTerminUeberweisung, CHBCIBPDBestandAbfrageEinzelTerminUeberweisung>();
    MapParameter<CHBCILoeschungEinzelTerminUeberweisung, CHBCIBPDLoeschungEinzelTerminUeberweisung>();
    // A collective item and its collector share one parameter segment, so two order codes lead to
    // the same parameter code here, and likewise for debits.
    MapParameter<CHBCITerminSammelUeberweisung, CHBCIBPDTerminSammelUeberweisung>();
    MapParameter<CHBCITerminSammlerUeberweisung, CHBCIBPDTerminSammelUeberweisung>();
    MapParameter<CHBCITerminSammelLastschrift, CHBCIBPDTerminSammelLastschrift>();
    MapParameter<CHBCITerminSammlerLastschrift, CHBCIBPDTerminSammelLastschrift>();
    MapParameter<CHBCIBestandAbfrageSammelTerminUeberweisung, CHBCIBPDBestandSammelTerminUeberweisung>();
    MapParameter<CHBCIBestandAbfrageSammelTerminLastschrift, CHBCIBPDBestandSammelTerminLastschrift>();
    MapParameter<CHBCILoeschungTerminSammelUeberweisung, CHBCIBPDLoeschungSammelTerminUeberweisung>();
    MapParameter<CHBCILoeschungTerminSammelLastschrift, CHBCIBPDLoeschungSammelTerminLastschrift>();
}

// ---- entries

namespace {

// The unit's name in the protocol log, followed by the entry's.
std::string EntryNameTerminTransfer(const char* entry)
{
    return std::string(kUnitTerminTransfer) + " " + entry;
}

// Fills in the transfer data and adds the execution date, which HBCITransferArgs has no field for.
// Single orders, collective items and deletions all use it, so a submitted order and its deletion
// get their values in the same way.
void FillTerminTransfer(CHBCITransfer& order, const HBCITransferArgs& args, int32_t executionDate)
{
    FillTransfer(order, args, false);
    SetDate(order.fTransfer.fDatum, executionDate);
}

// Common path for collective transfer and debit items; the class parameter alone decides which is
// created. The owner's name is set separately because HBCITransferArgs does not carry it.
template <class Item>
int32_t AddTerminPosten(const char* entry, CHBCIJob* job, void* refCon, const unsigned char* ownName,
                        const HBCITransferArgs& args, int32_t executionDate)
{
    // The temporary name string lives until RunOrderEntry returns, so the pointer from c_str stays
    // valid for the whole call. The lambda captures by reference, which requires it to be run
    // within this call.
    return RunOrderEntry(EntryNameTerminTransfer(entry).c_str(), [&] {
        AddFilledOrder<Item>(job, refCon, [&](Item& item) {
            FillTerminTransfer(item, args, executionDate);
            item.SetAuftraggeberName(ownName);
        });
    });
}

// Hands a query that a builder made to the job with the host's reference.
template <class Query>
void AddQuery(CHBCIJob* job, void* refCon, Query* query)
{
    // If setting the reference fails, the query does not belong to a job yet and has to be deleted
    // here.
    try {
        query->SetRefCon(refCon, true);
    } catch (...) {
        delete query;
        throw;
    }
    // Stands outside the try block on purpose of ownership: once the query is handed to the job,
    // this function no longer deletes it.
    job->AddAuftragsSegment(query);
}

// Sets a collective stock element as the deletion and lookup entries do.
void FillSammlerBestand(CHBCIBestandSammelTerminElement& bestand, double amount, const unsigned char* currency,
                        int32_t itemCount, int32_t firstDate, int32_t executionDate)
{
    // Deletion and lookup are filled by the same code so that they are compared with the bank's
    // entries on the same fields. Swapping the two dates would also break CreateBestandAbfrage,
    // which reads the execution date from fDatum2.
    bestand.fSumme.fWert.SetValue(amount);
    bestand.fSumme.fWaehrung.SetValue(Text(currency));
    bestand.fAnzahl.SetValue(itemCount);
    SetDate(bestand.fDatum1, firstDate);
    SetDate(bestand.fDatum2, executionDate);
}

// Looks up the ID of a collective order among the stock answers already in the job; it sends
// nothing. The result is 0 with the ID copied out, or kNoSuchAnswer.
template <class Answer>
int32_t FindSammlerID(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber, int32_t ownCountry,
                      const unsigned char* ownBankCode, const unsigned char* ownSubAccount, double amount,
                      const unsigned char* currency, int32_t itemCount, int32_t firstDate, int32_t executionDate,
                      unsigned char* orderId)
{
    // The first answer serves only to check the kind and to supply the segment version. The cast
    // gives null if there is no answer or if it is of the other kind, for example when the host
    // asks for debits but had queried transfers.
    const auto* first = dynamic_cast<const Answer*>(job->FindAntwortForRefCon(refCon, true, 1));
    if (first == nullptr)
        return kNoSuchAnswer;
    const CHBCIAuftragsSegment* abfrage = job->FindAuftragsSegment(refCon, true, 1);
    // The counting pointer releases the comparison segment on every way out, including an
    // exception while it is being filled.
    CRefCountingPtr_AC<Answer> vergleich(new Answer(first->GetSegmentVersion(), job));
    SetKontoVerbindung(vergleich->GetEigenkonto(), ownAccountNumber, ownCountry, ownBankCode, ownSubAccount);
    FillSammlerBestand(*vergleich, amount, currency, itemCount, firstDate, executionDate);
    bool exact = false;
    // Without the query there is nothing to search, so a missing query ends in the same result as
    // a missing match.
    const Answer* answer = abfrage != nullptr ? FindAntwortSegment<Answer>(*abfrage, *vergleich, exact) : nullptr;
    if (answer == nullptr)
        return kNoSuchAnswer;
    CopyOut(orderId, answer->GetAuftragsIdentifikation());
    return 0;
}

} // namespace

// Collects the 13 transfer values by the parameter names of the calling function, so it works only
// where exactly these names are in scope. The order has to follow the fields of HBCITransferArgs,
// as nothing here names them.
#define HBCI_TERMIN_TRANSFER_ARGS                                                                                \
    HBCITransferArgs{ownAccountNumber, ownCountry,    ownBankCode, ownSubAccount, payeeAccountNumber,            \
                     payeeCountry,     payeeBankCode, payeeName,   amount,        currency,                      \
                     textKey,          textKeySupplement, purposeText}

// Adds a single dated transfer to the job. The execution date travels beside the macro's values.
int32_t HBCIAddTerminUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                  int32_t ownCountry, const unsigned char* ownBankCode,
                                  const unsigned char* ownSubAccount, const unsigned char* payeeAccountNumber,
                                  int32_t payeeCountry, const unsigned char* payeeBankCode,
                                  const unsigned char* payeeName, double amount, const unsigned char* currency,
                                  const unsigned char* textKey, const unsigned char* textKeySupplement,
                                  const unsigned char* purposeText, int32_t executionDate)
{
    return RunOrderEntry(EntryNameTerminTransfer("HBCIAddTerminUeberweisung").c_str(), [&] {
        AddFilledOrder<CHBCIEinzelTerminUeberweisung>(job, refCon, [&](CHBCIEinzelTerminUeberweisung& order) {
            FillTerminTransfer(order, HBCI_TERMIN_TRANSFER_ARGS, executionDate);
        });
    });
}

// The owner's name stands between bank code and sub-account in this signature. Most neighbouring
// parameters have the same pointer type, so the compiler would not notice a mix-up.
int32_t HBCIAddTerminSammelUeberweisungPosten(
    CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber, int32_t ownCountry,
    const unsigned char* ownBankCode, const unsigned char* ownName, const unsigned char* ownSubAccount,
    const unsigned char* payeeAccountNumber, int32_t payeeCountry, const unsigned char* payeeBankCode,
    const unsigned char* payeeName, double amount, const unsigned char* currency, const unsigned char* textKey,
    const unsigned char* textKeySupplement, const unsigned char* purposeText, int32_t executionDate)
{
    return AddTerminPosten<CHBCITerminSammelUeberweisung>("HBCIAddTerminSammelUeberweisungPosten", job, refCon,
                                                          ownName, HBCI_TERMIN_TRANSFER_ARGS, executionDate);
}

int32_t HBCIAddTerminSammelLastschriftPosten(
    CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber, int32_t ownCountry,
    const unsigned char* ownBankCode, const unsigned char* ownName, const unsigned char* ownSubAccount,
    const unsigned char* payerAccountNumber, int32_t payerCountry, const unsigned char* payerBankCode,
    const unsigned char* payerName, double amount, const unsigned char* currency, const unsigned char* textKey,
    const unsigned char* textKeySupplement, const unsigned char* purposeText, int32_t executionDate)
{
    // The parameters are named after the payer here, so the macro cannot be used. The payer's data
    // goes into the positions that hold the payee of a transfer, since both are the other party to
    // the order.
    const HBCITransferArgs args{ownAccountNumber, ownCountry, ownBankCode, ownSubAccount,
                                payerAccountNumber, payerCountry, payerBankCode, payerName,
                                amount, currency, textKey, textKeySupplement, purposeText};
    return AddTerminPosten<CHBCITerminSammelLastschrift>("HBCIAddTerminSammelLastschriftPosten", job, refCon,
                                                         ownName, args, executionDate);
}

int32_t HBCIAddTerminUeberweisungBestand(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                         int32_t ownCountry, const unsigned char* ownBankCode,
                                         const unsigned char* ownSubAccount, int32_t fromDate, int32_t toDate)
{
    return RunOrderEntry(EntryNameTerminTransfer("HBCIAddTerminUeberweisungBestand").c_str(), [&] {
        // The query is built completely before it gets the refCon, under which its answers are
        // found later. The dates take effect only if the bank permits a range.
        AddQuery(job, refCon,
                 NewTerminUeberweisungBestandAbfrage(job, ownAccountNumber, ownCountry, ownBankCode, ownSubAccount,
                                                     fromDate, toDate));
    });
}

int32_t HBCIAddTerminUeberweisungLoeschung(
    CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber, int32_t ownCountry,
    const unsigned char* ownBankCode, const unsigned char* ownSubAccount, const unsigned char* payeeAccountNumber,
    int32_t payeeCountry, const unsigned char* payeeBankCode, const unsigned char* payeeName, double amount,
    const unsigned char* currency, const unsigned char* textKey, const unsigned char* textKeySupplement,
    const unsigned char* purposeText, int32_t executionDate, const unsigned char* orderId)
{
    return RunOrderEntry(EntryNameTerminTransfer("HBCIAddTerminUeberweisungLoeschung").c_str(), [&] {
        AddFilledOrder<CHBCILoeschungEinzelTerminUeberweisung>(
            job, refCon, [&](CHBCILoeschungEinzelTerminUeberweisung& order) {
                // The transfer data is filled in even if the host knows the ID, because the
                // segment carries both and a lookup without an ID compares exactly this data.
                FillTerminTransfer(order, HBCI_TERMIN_TRANSFER_ARGS, executionDate);
                // Set last so that the order ID is what fLangtext holds in the end. With an empty
                // ID, NeedsBestandAbfrage returns true and the stock query has to supply it.
                order.fTransfer.fLangtext.SetValue(Text(orderId));
            });
    });
}

int32_t HBCIAddTerminSammlerBestand(CHBCIJob* job, void* refCon, uint8_t ueberweisung,
                                    const unsigned char* ownAccountNumber, int32_t ownCountry,
                                    const unsigned char* ownBankCode, const unsigned char* ownSubAccount,
                                    int32_t fromDate, int32_t toDate)
{
    // Any flag other than 0 means collective transfers; 0 means collective debits.
    return RunOrderEntry(EntryNameTerminTransfer("HBCIAddTerminSammlerBestand").c_str(), [&] {
        AddQuery(job, refCon,
                 NewTerminSammlerBestandAbfrage(job, ueberweisung != 0, ownAccountNumber, ownCountry, ownBankCode,
                                                ownSubAccount, fromDate, toDate));
    });
}

int32_t HBCIAddTerminSammlerLoeschung(CHBCIJob* job, void* refCon, uint8_t ueberweisung,
                                      const unsigned char* ownAccountNumber, int32_t ownCountry,
                                      const unsigned char* ownBankCode, const unsigned char* ownSubAccount,
                                      double amount, const unsigned char* currency, int32_t itemCount,
                                      int32_t firstDate, int32_t executionDate, const unsigned char* orderId)
{
    return RunOrderEntry(EntryNameTerminTransfer("HBCIAddTerminSammlerLoeschung").c_str(), [&] {
        // Takes the common base class, so the same lambda fills the deletion of a transfer or of a
        // debit. An empty order ID leads to a stock query here as well.
        const auto fill = [&](CHBCILoeschungTerminSammelTransfer& order) {
            SetKontoVerbindung(order.GetEigenkonto(), ownAccountNumber, ownCountry, ownBankCode, ownSubAccount);
            FillSammlerBestand(order, amount, currency, itemCount, firstDate, executionDate);
            order.fAuftragsIdentifikation.SetValue(Text(orderId));
        };
        if (ueberweisung != 0)
            AddFilledOrder<CHBCILoeschungTerminSammelUeberweisung>(job, refCon, fill);
        else
            AddFilledOrder<CHBCILoeschungTerminSammelLastschrift>(job, refCon, fill);
    });
}

int32_t HBCIGetTerminAuftragID(CHBCIJob* job, void* refCon, int32_t index, unsigned char* orderId)
{
    return RunOrderEntry(EntryNameTerminTransfer("HBCIGetTerminAuftragID").c_str(), [&] {
        RequireJob(job);
        // The output buffer is checked before the answer is looked up, so a null buffer is
        // reported as such even if there is no answer.
        if (orderId == nullptr)
            ThrowACMemFullError();
        // Asks for the base class of answers with an order ID, so it accepts more than the answers
        // to submitted orders: collective stock answers derive from it too.
        CopyOut(orderId, RequireAnswer<CHBCIAntwortAuftragIdentifikation>(job, refCon, index).GetAuftragsIdentifikation());
    });
}

// Copies one single transfer from the stock answers into the host's buffers, with index choosing
// the answer.
int32_t HBCIGetTerminUeberweisungBestandAntwort(
    CHBCIJob* job, void* refCon, int32_t index, unsigned char* ownAccountNumber, int32_t* ownCountry,
    unsigned char* ownBankCode, unsigned char* ownSubAccount, unsigned char* payeeAccountNumber,
    int32_t* payeeCountry, unsigned char* payeeBankCode, unsigned char* payeeName, double* amount,
    unsigned char* currency, unsigned char* textKey, unsigned char* textKeySupplement, unsigned char* purposeText,
    int32_t* executionDate, unsigned char* orderId)
{
    return RunOrderEntry(EntryNameTerminTransfer("HBCIGetTerminUeberweisungBestandAntwort").c_str(), [&] {
        RequireJob(job);
        // Covers the numeric outputs, which are written through the pointer here or in
        // CopyKontoOut. The check comes before the first copy, so a missing one does not leave the
        // host with partly filled buffers.
        RequireOutputs(ownCountry, payeeCountry, amount, executionDate);
        const CHBCITransferElement& t =
            RequireAnswer<CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung>(job, refCon, index).fTransfer;
        CopyKontoOut(t.GetEigenkonto(), ownAccountNumber, ownCountry, ownBankCode, ownSubAccount);
        // There is no output for the payee's sub-account, hence the null pointer.
        CopyKontoOut(t.fEmpfaengerKonto, payeeAccountNumber, payeeCountry, payeeBankCode, nullptr);
        CopyOut(payeeName, JoinedDTAName(t.fName1, t.fName2));
        *amount = t.fBetrag.fWert.GetValue();
        CopyOut(currency, t.fBetrag.fWaehrung.GetValue());
        CopyOut(textKey, t.fTextschluessel.GetValue());
        CopyOut(textKeySupplement, t.fTextschluesselErgaenzung.GetValue());
        CopyOut(purposeText, t.fVerwendungszweck.Get());
        *executionDate = DateOf(t.fDatum);
        // The stock answer delivers the order ID in fLangtext, the same field in which a deletion
        // sends it back.
        CopyOut(orderId, t.fLangtext.GetValue());
    });
}

int32_t HBCIGetTerminSammlerBestandAntwort(CHBCIJob* job, void* refCon, int32_t index, uint8_t ueberweisung,
                                           unsigned char* ownAccountNumber, int32_t* ownCountry,
                                           unsigned char* ownBankCode, unsigned char* ownSubAccount,
                                           double* amount, unsigned char* currency, int32_t* itemCount,
                                           int32_t* firstDate, int32_t* executionDate, unsigned char* orderId)
{
    return RunOrderEntry(EntryNameTerminTransfer("HBCIGetTerminSammlerBestandAntwort").c_str(), [&] {
        RequireJob(job);
        RequireOutputs(ownCountry, amount, itemCount, firstDate, executionDate);
        // The cast to the common base gives both branches one type, and the reference binds to the
        // answer itself without copying it. An answer of the other kind does not pass
        // RequireAnswer, so the flag has to match the query.
        const CHBCIAntwortBestandSammelTerminTransfer& answer =
            ueberweisung != 0
                ? static_cast<const CHBCIAntwortBestandSammelTerminTransfer&>(
                      RequireAnswer<CHBCIAntwortBestandSammelTerminUeberweisung>(job, refCon, index))
                : RequireAnswer<CHBCIAntwortBestandSammelTerminLastschrift>(job, refCon, index);
        // An entry without an item count is reported with a count of 0 below, so the host cannot
        // tell a missing count from a real 0.
        CopyKontoOut(answer.GetEigenkonto(), ownAccountNumber, ownCountry, ownBankCode, ownSubAccount);
        *amount = answer.fSumme.fWert.GetValue();
        CopyOut(currency, answer.fSumme.fWaehrung.GetValue());
        *itemCount = answer.fAnzahl.IsAvailable() ? answer.fAnzahl.GetValue() : 0;
        *firstDate = DateOf(answer.fDatum1);
        *executionDate = DateOf(answer.fDatum2);
        CopyOut(orderId, answer.GetAuftragsIdentifikation());
    });
}

int32_t HBCIFindTerminUeberweisungID(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                     int32_t ownCountry, const unsigned char* ownBankCode,
                                     const unsigned char* ownSubAccount, const unsigned char* payeeAccountNumber,
                                     int32_t payeeCountry, const unsigned char* payeeBankCode,
                                     const unsigned char* payeeName, double amount, const unsigned char* currency,
                                     const unsigned char* textKey, const unsigned char* textKeySupplement,
                                     const unsigned char* purposeText, int32_t executionDate,
                                     unsigned char* orderId)
{
    // Empties the ID before anything can fail, so after an error or a fruitless search the host
    // does not find an old ID in its buffer.
    CopyOut(orderId, CStr255_AC());
    return RunOrderEntry(EntryNameTerminTransfer("HBCIFindTerminUeberweisungID").c_str(), [&]() -> int32_t {
        RequireJob(job);
        const auto* first =
            dynamic_cast<const CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung*>(job->FindAntwortForRefCon(refCon, true, 1));
        const CHBCIAuftragsSegment* abfrage = job->FindAuftragsSegment(refCon, true, 1);
        // Both are needed: the first answer supplies the version and proves the kind, the query is
        // the starting point for the search.
        if (first == nullptr || abfrage == nullptr)
            return kNoSuchAnswer;
        const int32_t version = first->GetSegmentVersion();
        CRefCountingPtr_AC<CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung> vergleich(
            new CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung(version, job));
        // Uses the code of the submitting order, as ApplyBestandAbfrage does, so that both lookups
        // compare in the same way. The date is not among these values and is set separately below.
        FillAntwortFromArgs(*vergleich, HBCI_TERMIN_TRANSFER_ARGS, CHBCIEinzelTerminUeberweisung::kSegmentCode);
        SetDate(vergleich->fTransfer.fDatum, executionDate);
        bool exact = false;
        const CHBCIAntwortBestandAbfrageEinzelTerminUeberweisung* answer = FindAntwortSegment(*abfrage, *vergleich, exact);
        if (answer == nullptr)
            return kNoSuchAnswer;
        CopyOut(orderId, answer->GetAuftragsIdentifikation());
        return 0;
    });
}

int32_t HBCIFindTerminSammlerID(CHBCIJob* job, void* refCon, uint8_t ueberweisung,
                                const unsigned char* ownAccountNumber, int32_t ownCountry,
                                const unsigned char* ownBankCode, const unsigned char* ownSubAccount, double amount,
                                const unsigned char* currency, int32_t itemCount, int32_t firstDate,
                                int32_t executionDate, unsigned char* orderId)
{
    // As in the lookup for single transfers, the ID is emptied first, so that FindSammlerID has to
    // write it only on success.
    CopyOut(orderId, CStr255_AC());
    return RunOrderEntry(EntryNameTerminTransfer("HBCIFindTerminSammlerID").c_str(), [&]() -> int32_t {
        RequireJob(job);
        // The flag has to name the kind that was queried under this refCon. Otherwise the cast in
        // FindSammlerID fails and the result is kNoSuchAnswer.
        if (ueberweisung != 0)
            return FindSammlerID<CHBCIAntwortBestandSammelTerminUeberweisung>(
                job, refCon, ownAccountNumber, ownCountry, ownBankCode, ownSubAccount, amount, currency, itemCount,
                firstDate, executionDate, orderId);
        return FindSammlerID<CHBCIAntwortBestandSammelTerminLastschrift>(job, refCon, ownAccountNumber, ownCountry,
                                                                         ownBankCode, ownSubAccount, amount,
                                                                         currency, itemCount, firstDate,
                                                                         executionDate, orderId);
    });
}
