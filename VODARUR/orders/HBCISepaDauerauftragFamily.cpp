/*
 * Builds the SEPA standing-order stock query and the answer segment that lists one order, and
 * compares each with another of its kind. Both constructors of a class end in AddMembers, which
 * registers the member elements in segment order. For an answer, ReadPainDocument turns the pain
 * message into stored orders. A deletion without an order id then builds an answer describing
 * itself, and MeansSameSepaData helps find the listed order it stands for.
 */
#include "HBCISepaDauerauftragFamily.h"

#include <initializer_list>
#include <typeinfo>

using namespace HBCIElementArgs;

// ---- the stock query

CHBCIBestandAbfrageSepaDauerauftragTransfer::CHBCIBestandAbfrageSepaDauerauftragTransfer(CHBCIElement* parent,
                                                                                         const char* segmentCode,
                                                                                         int32_t segmentVersion)
    : CHBCISepaBestandsAbfrageSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion, 2),
      CHBCIAuftragsSegmentEigenkontoInternational(this, kDEG, kMandatory, kHBCISepaKontoForm),
      fAuftragsIdentifikation(this, kDE, kOptional, 0, 99)
{
    AddMembers();
}

CHBCIBestandAbfrageSepaDauerauftragTransfer::CHBCIBestandAbfrageSepaDauerauftragTransfer(
    const CHBCIBestandAbfrageSepaDauerauftragTransfer& other)
    : CHBCISepaBestandsAbfrageSegment(other),
      CHBCIAuftragsSegmentEigenkontoInternational(other, this),
      fAuftragsIdentifikation(other.fAuftragsIdentifikation)
{
    // The account base gets the new parent through its constructor. This member is copied plainly,
    // so it has to be attached to the new segment here.
    fAuftragsIdentifikation.SetParent(this);
    AddMembers();
}

CHBCIBestandAbfrageSepaDauerauftragTransfer::~CHBCIBestandAbfrageSepaDauerauftragTransfer() = default;

void CHBCIBestandAbfrageSepaDauerauftragTransfer::AddMembers()
{
    // The order of these calls is the order of the elements in the segment, so a new element must
    // go in at its place, ahead of the continuation elements.
    AddElement(&fEigenkonto);
    AddElement(&fSepaDescriptors);
    AddElement(&fAuftragsIdentifikation);
    AddAufsetzElements();
}

bool CHBCIBestandAbfrageSepaDauerauftragTransfer::IsSameAbfrage(const CHBCIBestandsAbfrageSegment& other) const
{
    // A credit-transfer query never merges with a direct-debit one.
    if (typeid(other) != typeid(*this))
        return false;
    // The equal dynamic types make this downcast valid. Only the account is compared, not the
    // order id or the descriptors.
    return IsSameEigenkonto(static_cast<const CHBCIBestandAbfrageSepaDauerauftragTransfer&>(other));
}

// The query has no from or to date among its elements, so there is no range to widen.
void CHBCIBestandAbfrageSepaDauerauftragTransfer::MergeDateRange(const CHBCIBestandsAbfrageSegment& /*other*/) {}

// ---- the stock answer

CHBCIAntwortBestandSepaDauerauftragTransfer::CHBCIAntwortBestandSepaDauerauftragTransfer(CHBCIElement* parent,
                                                                                         const char* segmentCode,
                                                                                         int32_t segmentVersion)
    : CHBCISepaAntwortSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion, 9),
      fAuftragsIdentifikation(this, kDE, kOptional, 0, 99),
      fDetails(this, kDEG, kMandatory),
      fAussetzung(this, kDEG, kOptional, true),
      fAenderbar(this, kDE, kOptional),
      fAussetzbar(this, kDE, kOptional),
      fLoeschbar(this, kDE, kOptional)
{
    AddMembers();
}

CHBCIAntwortBestandSepaDauerauftragTransfer::CHBCIAntwortBestandSepaDauerauftragTransfer(
    const CHBCIAntwortBestandSepaDauerauftragTransfer& other)
    : CHBCISepaAntwortSegment(other),
      fAuftragsIdentifikation(other.fAuftragsIdentifikation),
      fDetails(other.fDetails),
      fAussetzung(other.fAussetzung),
      fAenderbar(other.fAenderbar),
      fAussetzbar(other.fAussetzbar),
      fLoeschbar(other.fLoeschbar)
{
    // Only the members declared in this class are reattached; the account, descriptor and pain
    // message belong to the base.
    for (CHBCIElement* member : std::initializer_list<CHBCIElement*>{
             &fAuftragsIdentifikation, &fDetails, &fAussetzung, &fAenderbar, &fAussetzbar, &fLoeschbar})
        member->SetParent(this);
    AddMembers();
}

CHBCIAntwortBestandSepaDauerauftragTransfer::~CHBCIAntwortBestandSepaDauerauftragTransfer() = default;

void CHBCIAntwortBestandSepaDauerauftragTransfer::AddMembers()
{
    // These nine elements match the 9 the constructor passes to its base; change both together.
    for (CHBCIElement* member : std::initializer_list<CHBCIElement*>{
             &fEigenkonto, &fPainDescriptor, &fPainMessage, &fAuftragsIdentifikation, &fDetails, &fAussetzung,
             &fAenderbar, &fAussetzbar, &fLoeschbar})
        AddElement(member);
}

void CHBCIAntwortBestandSepaDauerauftragTransfer::ReadPainDocument()
{
    // The base must read first, because the loop marks the orders it has stored.
    CHBCISepaAntwortSegment::ReadPainDocument();
    // The list counts from 1, so the last index equals the count, and an empty list is left alone.
    for (int32_t i = 1; i <= GetAuftragsList().GetCount(); ++i)
        GetSepaAuftragAt(i)->fIgnoreExecutionDate = 1;
}

bool CHBCIAntwortBestandSepaDauerauftragTransfer::MeansSameSepaData(
    const CHBCIAntwortBestandSepaDauerauftragTransfer& other, bool& exact) const
{
    // TakeListedOrder calls this on the listed answer, with the deletion's own as `other`. Details
    // and suspension are compared there, and `exact` is combined with their results.
    return HBCIMeansSameSepaData(GetAuftragsIdentifikation(), *this, other.GetAuftragsIdentifikation(), other, exact);
}
