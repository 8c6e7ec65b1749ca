/*
 * Lets a customer object to a booked SEPA direct debit, and finds out from the bank's own list
 * which debit is meant. The C entry creates an order in the job and fills it. An order that lacks
 * the bank's identification, where the bank's parameters do not waive the query, builds a stock
 * query for the same account; the answers are then compared with the order, and the matching one
 * supplies the identification. Order and answer share one group of members and one comparison,
 * which separates contradiction from mere incompleteness. Registration must come first, since
 * orders are created and parameters looked up by segment code.
 */
#include "UHBCISepaLastschriftWiderspruch.h"

#include <atomic>
#include <cstdarg>

#include "CHBCIBPDListElementList.h"
#include "CHBCIJob.h"
#include "CHBCIKontoinformationVisitor.h"
#include "HBCIKontoinformationSegments.h"
#include "UHBCIQuittung.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIUmsatzAbfrage.h"

using vodarur::TimeLong;

using namespace HBCIElementArgs;

namespace {

// The bank's parameters name no SEPA settings for the order.
constexpr int32_t kHBCIErrNoBPD = -32503;

// Process-wide and atomic, so a filter can be installed while another thread is filtering a text.
// Null stands for no filter.
std::atomic<HBCISepaTextFilter> gSepaTextFilter{nullptr};

// A flag the bank left out counts as no. Availability is tested first, so the value of an absent
// element is not consulted.
bool IsYes(const CHBCIYesNoChar& flag)
{
    return flag.IsAvailable() && flag.GetValue() == 'J';
}

// Trims a copy; the element keeps its blanks. Used for the tolerant comparison, where padding at
// the end of a name or purpose must not count as a difference.
CStr255_AC WithoutTrailingBlanks(const CHBCIText& text)
{
    CStr255_AC value = text.GetValue();
    CPascalStr_AC::TrimRight(value);
    return value;
}

// One member's comparison: both present, one side only, or neither.
enum class Presence { kBoth, kOne, kNone };

// Reduces two availability flags to the three cases MeansSame treats differently: values to
// compare, a gap on one side, or nothing to say.
Presence PresenceOf(const CHBCIElement& a, const CHBCIElement& b)
{
    if (a.IsAvailable() && b.IsAvailable())
        return Presence::kBoth;
    return a.IsAvailable() || b.IsAvailable() ? Presence::kOne : Presence::kNone;
}

} // namespace

// Swaps in one atomic step and hands back the former filter, so a caller can restore it later.
// Null switches filtering off.
HBCISepaTextFilter SetSepaTextFilter(HBCISepaTextFilter filter)
{
    return gSepaTextFilter.exchange(filter);
}

CStr255_AC FilterSepaText(const unsigned char* text)
{
    // Loaded once into a local: the null test and the call then see the same pointer even if
    // SetSepaTextFilter runs in between.
    const HBCISepaTextFilter filter = gSepaTextFilter.load();
    return filter != nullptr ? filter(ShortOrEmpty(text)) : CStr255_AC(ShortOrEmpty(text));
}

// ---- shared members

CHBCISepaLastschriftWiderspruchElements::CHBCISepaLastschriftWiderspruchElements(CHBCIElement* parent,
                                                                                 int32_t status)
    : fZeitpunkt(parent, kDEG, status, status, kOptional),
      fBetrag(parent, kDEG, status),
      fGlaeubigerKonto(parent, kDEG, status, kHBCISepaKontoForm),
      fGlaeubigerName(parent, kDE, status, 0, 70),
      fText1(parent, kDE, kOptional, 0, 35),
      fSepaReferenz(parent, kDE, kOptional, 0, 35),
      fMandatsReferenz(parent, kDE, kOptional, 0, 35),
      fGlaeubigerID(parent, kDE, kOptional, 0, 35),
      fVerwendungszweck(parent, kDE, kOptional, 0, 140),
      fIdentifikation(parent, kDE, kOptional, 0, 99)
{
}

CHBCISepaLastschriftWiderspruchElements::CHBCISepaLastschriftWiderspruchElements(
    const CHBCISepaLastschriftWiderspruchElements& other) = default;

CHBCISepaLastschriftWiderspruchElements::~CHBCISepaLastschriftWiderspruchElements() = default;

// Must follow a copy, before the holder adds the members to itself. Without it the copied members
// would still name the original segment as their parent, which may be deleted before the copy.
void CHBCISepaLastschriftWiderspruchElements::AdoptElements(CHBCIElement* parent)
{
    // The element type is spelled out because the addresses are of different classes, from which a
    // plain braced list could not deduce a common type.
    for (CHBCIElement* member : std::initializer_list<CHBCIElement*>{
             &fZeitpunkt, &fBetrag, &fGlaeubigerKonto, &fGlaeubigerName, &fText1, &fSepaReferenz, &fMandatsReferenz,
             &fGlaeubigerID, &fVerwendungszweck, &fIdentifikation})
        member->SetParent(parent);
}

// Takes over values only; nothing here sets a parent, so the members stay part of the segment that
// holds them. The order uses this to lend its data to a reference answer.
void CHBCISepaLastschriftWiderspruchElements::Assign(const CHBCISepaLastschriftWiderspruchElements& other)
{
    fZeitpunkt = other.fZeitpunkt;
    fBetrag = other.fBetrag;
    fGlaeubigerKonto.Assign(other.fGlaeubigerKonto);
    // The seven texts are copied as raw data with their length, so no conversion or filter touches
    // them on the way. A new text member must be added here as well as in AdoptElements and
    // MeansSame.
    for (auto [target, source] : {std::pair{&fGlaeubigerName, &other.fGlaeubigerName},
                                  std::pair{&fText1, &other.fText1},
                                  std::pair{&fSepaReferenz, &other.fSepaReferenz},
                                  std::pair{&fMandatsReferenz, &other.fMandatsReferenz},
                                  std::pair{&fGlaeubigerID, &other.fGlaeubigerID},
                                  std::pair{&fVerwendungszweck, &other.fVerwendungszweck},
                                  std::pair{&fIdentifikation, &other.fIdentifikation}})
        target->SetData(source->GetData(), source->GetLength());
}

// Members in a fixed order; once one contradicts, later ones are not
// compared. A member present on one side only clears `exact`; names and
// purposes that are only similar (DTA-tolerant) are compatible, not exact.
bool CHBCISepaLastschriftWiderspruchElements::MeansSame(const CHBCISepaLastschriftWiderspruchElements& other,
                                                        bool& exact) const
{
    // The answer is kept in separate flags because a pair can be compatible without being exact.
    // Contradictions clear `compatible`; gaps and loose similarities clear one of the others. Two
    // groups with no member present at all end up compatible and exact.
    bool compatible = true;
    bool allPresentAlike = true;
    bool kontoExact = true;
    bool nameEqual = true;
    bool purposeEqual = true;
    // Runs one member through the three cases. The comparison is passed as a callable so that it
    // is evaluated only when both sides are present and nothing has contradicted yet.
    auto member = [&](const CHBCIElement& mine, const CHBCIElement& theirs, auto&& compare) {
        switch (PresenceOf(mine, theirs)) {
        case Presence::kBoth:
            if (compatible)
                compatible = compare();
            break;
        case Presence::kOne:
            // A gap is no contradiction. If the order has no mandate reference but the answer
            // does, and the rest agrees, the result is compatible with `exact` false.
            allPresentAlike = false;
            break;
        case Presence::kNone:
            break;
        }
    };
    // Strict comparison for references and identifiers: trailing blanks count here, unlike in
    // similarText.
    auto sameText = [](const CHBCIText& a, const CHBCIText& b) { return a.GetValue() == b.GetValue(); };
    // Tolerant comparison for free text. The return value says whether the texts are close enough,
    // while `equal` reports separately whether they agree fully.
    auto similarText = [](const CHBCIText& a, const CHBCIText& b, bool& equal) {
        const CStr255_AC left = WithoutTrailingBlanks(a);
        const CStr255_AC right = WithoutTrailingBlanks(b);
        return IsSimilarDTAText(left.Pascal(), right.Pascal(), equal);
    };

    // The return value of IsEqual decides compatibility. Its second result, when cleared, costs
    // only exactness, like a member present on one side.
    member(fZeitpunkt, other.fZeitpunkt, [&] {
        bool sameParts = true;
        const bool equal = fZeitpunkt.IsEqual(other.fZeitpunkt, sameParts);
        if (!sameParts)
            allPresentAlike = false;
        return equal;
    });
    // The account comparison has the same two-level result as the whole method: its return value
    // feeds `compatible`, and `kontoExact` is held back for the final verdict.
    member(fGlaeubigerKonto, other.fGlaeubigerKonto,
           [&] { return fGlaeubigerKonto.MeansSameKonto(other.fGlaeubigerKonto, kontoExact); });
    member(fIdentifikation, other.fIdentifikation, [&] { return sameText(fIdentifikation, other.fIdentifikation); });
    member(fBetrag, other.fBetrag, [&] { return !fBetrag.IsDifferent(other.fBetrag); });
    member(fGlaeubigerName, other.fGlaeubigerName,
           [&] { return similarText(fGlaeubigerName, other.fGlaeubigerName, nameEqual); });
    member(fText1, other.fText1, [&] { return sameText(fText1, other.fText1); });
    member(fSepaReferenz, other.fSepaReferenz, [&] { return sameText(fSepaReferenz, other.fSepaReferenz); });
    member(fMandatsReferenz, other.fMandatsReferenz,
           [&] { return sameText(fMandatsReferenz, other.fMandatsReferenz); });
    member(fGlaeubigerID, other.fGlaeubigerID, [&] { return sameText(fGlaeubigerID, other.fGlaeubigerID); });
    member(fVerwendungszweck, other.fVerwendungszweck,
           [&] { return similarText(fVerwendungszweck, other.fVerwendungszweck, purposeEqual); });
    // Set on every path, so callers need not initialise it. `compatible` has to be part of the
    // condition: after a contradiction the later comparisons are skipped and their flags still
    // hold their initial true.
    exact = compatible && allPresentAlike && kontoExact && nameEqual && purposeEqual;
    return compatible;
}

// ---- HKDSW

CHBCISepaLastschriftWiderspruch::CHBCISepaLastschriftWiderspruch(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 12),
      CHBCIAuftragsSegmentEigenkontoInternational(this, kDEG, kMandatory, kHBCISepaKontoForm),
      CHBCISepaLastschriftWiderspruchElements(this, kOptional),
      fCode(this, kDE, kOptional, 0, 4)
{
    AddMembers();
}

CHBCISepaLastschriftWiderspruch::CHBCISepaLastschriftWiderspruch(const CHBCISepaLastschriftWiderspruch& other)
    : CHBCIAuftragsSegment(other),
      CHBCIAuftragsSegmentEigenkontoInternational(other, this),
      CHBCIDeletionWithBestandAbfrageAuftrag(other),
      CHBCISepaLastschriftWiderspruchElements(other),
      fCode(other.fCode)
{
    // Adoption comes before AddMembers. The code is adopted separately because it belongs to this
    // order alone and not to the shared group; the own account gets its parent in its base's copy
    // constructor.
    AdoptElements(this);
    fCode.SetParent(this);
    AddMembers();
}

void CHBCISepaLastschriftWiderspruch::AddMembers()
{
    // HBCI data elements are recognised by position, so this order is the wire format. The code
    // stands between creditor identifier and purpose, in the middle of the shared members, which
    // is why the shared group cannot add itself. The twelve entries match the 12 passed to the
    // base constructor.
    AddMembersInOrder(*this, {&fEigenkonto, &fZeitpunkt, &fBetrag, &fGlaeubigerKonto, &fGlaeubigerName, &fText1,
                              &fSepaReferenz, &fMandatsReferenz, &fGlaeubigerID, &fCode, &fVerwendungszweck,
                              &fIdentifikation});
}

void CHBCISepaLastschriftWiderspruch::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    AcceptKontoinformation(*this, visitor, &CHBCIKontoinformationVisitor::VisitSepaLastschriftWiderspruch);
}

bool CHBCISepaLastschriftWiderspruch::NeedsBestandAbfrage() const
{
    const CHBCIJob* job = GetJob();
    if (job == nullptr)
        return false;
    // The lookup goes by the order's code, not by that of the parameter segment. The cast yields
    // null for a missing segment as well as for one of another class, and both mean no query.
    const auto* parameters = dynamic_cast<const CHBCIBPDSepaLastschriftWiderspruch*>(
        FindBPDParameter(*job, CStr255_AC(kSegmentCode)));
    // A parameter segment whose flag is absent or not 'J' asks for the query, but an
    // identification given by the caller makes it unnecessary.
    return parameters != nullptr && !IsYes(parameters->fOhneBestandAbfrage) && !fIdentifikation.IsAvailable();
}

// Returns a new query that the caller takes over. It copies the own account and at most the date;
// amount, creditor and texts are left for ApplyBestandAbfrage to compare with the answers.
CHBCIBestandsAbfrageSegment* CHBCISepaLastschriftWiderspruch::CreateBestandAbfrage()
{
    CHBCIJob* job = GetJob();
    if (job == nullptr)
        ThrowACMemFullError();
    CHBCIAuftragsSegment* segment =
        job->NewAuftragsSegment(CStr255_AC(CHBCIBestandAbfrageSepaLastschriftWiderspruch::kSegmentCode));
    auto* query = AsOrderOfClass<CHBCIBestandAbfrageSepaLastschriftWiderspruch>(segment);
    // Until the return nobody else holds the query, so a failure while filling it must delete it
    // before the exception goes on.
    try {
        query->fEigenkonto.ApplyKontonummerErlaubt(job);
        query->fEigenkonto.Assign(fEigenkonto);
        const auto* parameters = dynamic_cast<const CHBCIBPDBestandAbfrageSepaLastschriftWiderspruch*>(
            FindBPDParameter(*job, CStr255_AC(CHBCIBestandAbfrageSepaLastschriftWiderspruch::kSegmentCode)));
        // Start and end get the same date: a debit of 5 March is queried from 5 March to 5 March.
        // Otherwise both ends stay unset. The time of the debit plays no part in the range.
        if (parameters != nullptr && IsYes(parameters->fNurDatum) && fZeitpunkt.fDatum.IsAvailable()) {
            query->fVonDatum.SetDate(fZeitpunkt.fDatum.GetDate());
            query->fBisDatum.SetDate(fZeitpunkt.fDatum.GetDate());
        }
        // The query's own address serves as its reference, which no other living object shares.
        // The second argument is false here, whereas the entry function passes true with the
        // caller's reference.
        query->SetRefCon(query, false);
    } catch (...) {
        delete query;
        throw;
    }
    return query;
}

void CHBCISepaLastschriftWiderspruch::ApplyBestandAbfrage(CHBCIBestandsAbfrageSegment& query)
{
    // The order is recast as an answer segment so that both sides of the comparison have the same
    // class. It is a local without parent, serves only as a pattern and is never sent.
    CHBCIAntwortBestandSepaLastschriftWiderspruch reference(query.GetSegmentVersion(), nullptr);
    reference.fKonto.Assign(fEigenkonto);
    // Copies the shared members, including an identification the order may have. The order's code
    // has no counterpart in an answer and takes no part in the match.
    reference.Assign(*this);
    bool exact = false;
    // Answers are fetched by index through the query, so the search needs no knowledge of how they
    // are stored. The leading :: selects the free function rather than a similarly named member.
    // An exact and a merely compatible hit are both accepted, so `exact` is not read afterwards.
    const CHBCIAntwortBestandSepaLastschriftWiderspruch* found = ::FindAntwortSegment(
        [&](int32_t index) -> const CHBCISegment* { return query.FindAntwortSegmentByIndex(index); }, reference,
        exact);
    // An identification the order has already is never replaced.
    if (found != nullptr && !fIdentifikation.IsAvailable())
        fIdentifikation.SetValue(FilterSepaText(found->fIdentifikation.GetValue().Pascal()));
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCISepaLastschriftWiderspruch)

// ---- HKDSB

CHBCIBestandAbfrageSepaLastschriftWiderspruch::CHBCIBestandAbfrageSepaLastschriftWiderspruch(int32_t segmentVersion,
                                                                                             CHBCIElement* parent)
    : CHBCIBestandsAbfrageWithDateRangeSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode,
                                               segmentVersion, 1),
      CHBCIAuftragsSegmentEigenkontoInternational(this, kDEG, kMandatory, kHBCISepaKontoForm)
{
    AddMembers();
}

CHBCIBestandAbfrageSepaLastschriftWiderspruch::CHBCIBestandAbfrageSepaLastschriftWiderspruch(
    const CHBCIBestandAbfrageSepaLastschriftWiderspruch& other)
    : CHBCIBestandsAbfrageWithDateRangeSegment(other), CHBCIAuftragsSegmentEigenkontoInternational(other, this)
{
    AddMembers();
}

void CHBCIBestandAbfrageSepaLastschriftWiderspruch::AddMembers()
{
    // The order of these three calls is the order on the wire: account, then date range, then the
    // elements for continuing a partial answer.
    AddElement(&fEigenkonto);
    AddDateRangeElements();
    AddAufsetzElements();
}

void CHBCIBestandAbfrageSepaLastschriftWiderspruch::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    AcceptKontoinformation(*this, visitor,
                           &CHBCIKontoinformationVisitor::VisitBestandAbfrageSepaLastschriftWiderspruch);
}

bool CHBCIBestandAbfrageSepaLastschriftWiderspruch::IsSameAbfrage(const CHBCIBestandsAbfrageSegment& other) const
{
    // A query of another kind gives null here and so counts as different before the accounts are
    // compared.
    const auto* same = dynamic_cast<const CHBCIBestandAbfrageSepaLastschriftWiderspruch*>(&other);
    return same != nullptr && IsSameEigenkonto(*same);
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIBestandAbfrageSepaLastschriftWiderspruch)

// ---- HIDSB

CHBCIAntwortBestandSepaLastschriftWiderspruch::CHBCIAntwortBestandSepaLastschriftWiderspruch(int32_t segmentVersion,
                                                                                             CHBCIElement* parent)
    : CHBCIAntwortSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 14),
      CHBCISegmentEigenkontoInternational(this, kDEG, kMandatory, kHBCISepaKontoForm),
      CHBCISepaLastschriftWiderspruchElements(this, kMandatory),
      fDatum2(this, kDE, kOptional),
      fKennzeichen(this, kDE, kMandatory),
      fDatum3(this, kDE, kOptional)
{
    AddMembers();
}

CHBCIAntwortBestandSepaLastschriftWiderspruch::CHBCIAntwortBestandSepaLastschriftWiderspruch(
    const CHBCIAntwortBestandSepaLastschriftWiderspruch& other)
    : CHBCIAntwortSegment(other),
      CHBCISegmentEigenkontoInternational(other, this),
      CHBCISepaLastschriftWiderspruchElements(other),
      fDatum2(other.fDatum2),
      fKennzeichen(other.fKennzeichen),
      fDatum3(other.fDatum3)
{
    AdoptElements(this);
    // The three members outside the shared group need their own adoption; the account is already
    // bound to this copy by its base's constructor.
    AdoptMembers(*this, {&fDatum2, &fKennzeichen, &fDatum3});
    AddMembers();
}

void CHBCIAntwortBestandSepaLastschriftWiderspruch::AddMembers()
{
    // Unlike in the order there is no code before the purpose, and three members of the answer's
    // own follow the identification. That makes fourteen entries, matching the 14 passed to the
    // base constructor.
    AddMembersInOrder(*this, {&fKonto, &fZeitpunkt, &fBetrag, &fGlaeubigerKonto, &fGlaeubigerName, &fText1,
                              &fSepaReferenz, &fMandatsReferenz, &fGlaeubigerID, &fVerwendungszweck,
                              &fIdentifikation, &fDatum2, &fKennzeichen, &fDatum3});
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIAntwortBestandSepaLastschriftWiderspruch)

// ---- parameters

CHBCIBPDSepaLastschriftWiderspruch::CHBCIBPDSepaLastschriftWiderspruch(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, true, 2),
      fOhneBestandAbfrage(&fParameter, kGE, kMandatory),
      fBetrag(&fParameter, kNested, kOptional)
{
    // Added to the parameter group, not to the segment itself, because the group is one nested
    // element of the parameter segment. The flag has to come before the amount.
    fParameter.AddElement(&fOhneBestandAbfrage);
    fParameter.AddElement(&fBetrag);
}

CHBCIBPDSepaLastschriftWiderspruch::CHBCIBPDSepaLastschriftWiderspruch(const CHBCIBPDSepaLastschriftWiderspruch& other)
    : CHBCIBPDGeschaeftsVorfall(other), fOhneBestandAbfrage(other.fOhneBestandAbfrage), fBetrag(other.fBetrag)
{
    // The new parent is this copy's own parameter group, not the segment. Both members are then
    // added again, in the same order as in the other constructor.
    AdoptMembers(fParameter, {&fOhneBestandAbfrage, &fBetrag});
    fParameter.AddElement(&fOhneBestandAbfrage);
    fParameter.AddElement(&fBetrag);
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIBPDSepaLastschriftWiderspruch)

CHBCIBPDBestandAbfrageSepaLastschriftWiderspruch::CHBCIBPDBestandAbfrageSepaLastschriftWiderspruch(
    int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, true, 3),
      fKennzeichen1(&fParameter, kGE, kMandatory),
      fNurDatum(&fParameter, kGE, kMandatory),
      fAnzahl(&fParameter, kGE, kMandatory, 1, 4)
{
    AddMembersInOrder(fParameter, {&fKennzeichen1, &fNurDatum, &fAnzahl});
}

CHBCIBPDBestandAbfrageSepaLastschriftWiderspruch::CHBCIBPDBestandAbfrageSepaLastschriftWiderspruch(
    const CHBCIBPDBestandAbfrageSepaLastschriftWiderspruch& other)
    : CHBCIBPDGeschaeftsVorfall(other),
      fKennzeichen1(other.fKennzeichen1),
      fNurDatum(other.fNurDatum),
      fAnzahl(other.fAnzahl)
{
    // Adopt first, then add, as in the other copy constructors; the parent is again the parameter
    // group.
    AdoptMembers(fParameter, {&fKennzeichen1, &fNurDatum, &fAnzahl});
    AddMembersInOrder(fParameter, {&fKennzeichen1, &fNurDatum, &fAnzahl});
}

HBCI_DEFINE_KONTOINFORMATION_FACTORY(CHBCIBPDBestandAbfrageSepaLastschriftWiderspruch)

// ---- finding the matching stock answer

const CHBCIAntwortBestandSepaLastschriftWiderspruch*
FindAntwortSegment(const std::function<const CHBCISegment*(int32_t)>& answerAt,
                   const CHBCIAntwortBestandSepaLastschriftWiderspruch& reference, bool& exact)
{
    // Cleared at the start, so a value left over from an earlier search cannot survive when
    // nothing matches.
    exact = false;
    const CHBCIAntwortBestandSepaLastschriftWiderspruch* compatible = nullptr;
    // There is no upper bound: the loop relies on `answerAt` returning null, or a segment of
    // another class, after the last answer. Anything behind such a segment is not looked at.
    for (int32_t index = 1;; ++index) {
        const auto* answer = dynamic_cast<const CHBCIAntwortBestandSepaLastschriftWiderspruch*>(answerAt(index));
        if (answer == nullptr)
            break;
        bool membersExact = false;
        bool kontoExact = false;
        // The own account is not among the shared members and is compared separately. Either
        // comparison alone can rule the answer out, and each reports its exactness in its own
        // flag.
        if (!answer->MeansSame(reference, membersExact) || !answer->fKonto.MeansSameKonto(reference.fKonto, kontoExact))
            continue;
        // Only a full match on both counts ends the search early. With answer 1 compatible, 2
        // contradicting and 3 exact, the result is 3; without the third it would be 1.
        if (membersExact && kontoExact) {
            exact = true;
            return answer;
        }
        // Only the first compatible answer is remembered; later ones do not displace it.
        if (compatible == nullptr)
            compatible = answer;
    }
    return compatible;
}

// ---- registration and entry

void RegisterSepaLastschriftWiderspruchSegments()
{
    // The numbers are segment version 1 and HBCI version 300. NewAuftragsSegment is later called
    // with these same codes to obtain an order or a query.
    RegisterSegment(CHBCISepaLastschriftWiderspruch::kSegmentCode, 1, 300, &CHBCISepaLastschriftWiderspruch::Create);
    RegisterSegment(CHBCIBPDSepaLastschriftWiderspruch::kSegmentCode, 1, 300,
                    &CHBCIBPDSepaLastschriftWiderspruch::Create);
    RegisterSegment(CHBCIBestandAbfrageSepaLastschriftWiderspruch::kSegmentCode, 1, 300,
                    &CHBCIBestandAbfrageSepaLastschriftWiderspruch::Create);
    RegisterSegment(CHBCIAntwortBestandSepaLastschriftWiderspruch::kSegmentCode, 1, 300,
                    &CHBCIAntwortBestandSepaLastschriftWiderspruch::Create);
    RegisterSegment(CHBCIBPDBestandAbfrageSepaLastschriftWiderspruch::kSegmentCode, 1, 300,
                    &CHBCIBPDBestandAbfrageSepaLastschriftWiderspruch::Create);
    // Ties each order code to its parameter segment. The parameter lookups above pass the order's
    // code, so they depend on these two entries.
    CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
    store.RegisterGeschaeftsVorfallCode(CStr255_AC(CHBCISepaLastschriftWiderspruch::kSegmentCode),
                                        CHBCIBPDSepaLastschriftWiderspruch::kSegmentCode);
    store.RegisterGeschaeftsVorfallCode(CStr255_AC(CHBCIBestandAbfrageSepaLastschriftWiderspruch::kSegmentCode),
                                        CHBCIBPDBestandAbfrageSepaLastschriftWiderspruch::kSegmentCode);
}

namespace {

// Carries the variadic arguments from the entry function into the filling step. The texts are told
// apart by index alone, so their order must agree with the argument list and with `targets` in
// FillWiderspruch.
struct WiderspruchTexts {
    int32_t date;
    int32_t time;
    const unsigned char* texts[7]; // purpose, SEPA reference, mandate, creditor id, identification, text 1, code
};

// Fills an order not yet in the job and throws on failure, leaving its deletion to the caller. The
// parameter check comes first, so an order the bank has no settings for fails before anything is
// filled in.
void FillWiderspruch(CHBCIJob& job, CHBCISepaLastschriftWiderspruch& order, const HBCIKontoArgs& konto,
                     const unsigned char* creditorIBAN, const unsigned char* creditorBIC,
                     const unsigned char* creditorName, double amount, const unsigned char* currency,
                     const WiderspruchTexts& rest)
{
    // The order's SEPA settings come from the bank's parameters.
    if (FindBPDParameter(job, CStr255_AC(CHBCISepaLastschriftWiderspruch::kSegmentCode)) == nullptr)
        ThrowACError(kHBCIErrNoBPD);
    FillEigenkonto(job, order.fEigenkonto, konto, false);
    order.fGlaeubigerKonto.SetIBANBIC(ShortOrEmpty(creditorIBAN), ShortOrEmpty(creditorBIC));
    order.fGlaeubigerName.SetValue(FilterSepaText(creditorName));
    // Zero or a negative amount means none was given: value and currency then both stay unset, and
    // a currency passed along is ignored.
    if (amount > 0) {
        order.fBetrag.fWert.SetValue(amount);
        order.fBetrag.fWaehrung.SetValue(ShortOrEmpty(currency));
    }
    SetDateIfGiven(order.fZeitpunkt.fDatum, rest.date);
    // Only -1 stands for no time; 0 is passed on as a time like other values.
    if (rest.time != -1)
        order.fZeitpunkt.fZeit.SetTime(TimeLong(rest.time));
    // Paired by index with the texts of WiderspruchTexts: index 0 is the purpose, 4 the
    // identification, 6 the code. Changing one list without the other would put texts into the
    // wrong elements.
    CHBCIText* targets[7] = {&order.fVerwendungszweck, &order.fSepaReferenz, &order.fMandatsReferenz,
                             &order.fGlaeubigerID,     &order.fIdentifikation, &order.fText1,
                             &order.fCode};
    for (int i = 0; i < 7; ++i)
        targets[i]->SetValue(FilterSepaText(rest.texts[i]));
}

} // namespace

int32_t HBCIAddSepaLastschriftWiderspruch(CHBCIJob* job, void* refCon, const unsigned char* accountNumber,
                                          int32_t country, const unsigned char* bankCode,
                                          const unsigned char* subAccount, const unsigned char* creditorIBAN,
                                          const unsigned char* creditorBIC, const unsigned char* creditorName,
                                          double amount, const unsigned char* currency, ...)
{
    WiderspruchTexts rest{};
    // The arguments are read here and not in the lambda below, because va_start works only inside
    // the variadic function itself. They are taken strictly in the order the header gives, with
    // date and time as 32-bit integers before the seven pointers.
    va_list arguments;
    va_start(arguments, currency);
    rest.date = va_arg(arguments, int32_t);
    rest.time = va_arg(arguments, int32_t);
    for (const unsigned char*& text : rest.texts)
        text = va_arg(arguments, const unsigned char*);
    va_end(arguments);
    // The work runs inside the wrapper, whose result is the return value of this C function. The
    // null check for the job is placed inside too, so that its error takes the same route as the
    // others.
    return RunKontoinformationEntry("VODARUR/UHBCISepaLastschriftWiderspruch HBCIAddSepaLastschriftWiderspruch", [&] {
        if (job == nullptr)
            ThrowACMemFullError();
        CHBCIAuftragsSegment* segment =
            job->NewAuftragsSegment(CStr255_AC(CHBCISepaLastschriftWiderspruch::kSegmentCode));
        auto* order = AsOrderOfClass<CHBCISepaLastschriftWiderspruch>(segment);
        // The order belongs to this function until the job takes it. If filling fails it is
        // deleted, and the job is left without a half-filled order.
        try {
            order->SetRefCon(refCon, true);
            FillWiderspruch(*job, *order, {accountNumber, country, bankCode, subAccount}, creditorIBAN, creditorBIC,
                            creditorName, amount, currency, rest);
        } catch (...) {
            delete order;
            throw;
        }
        // Stands after the try block on purpose: the order is handed over only when complete, and
        // the handler above can no longer delete one the job has received.
        job->AddAuftragsSegment(order);
    });
}
