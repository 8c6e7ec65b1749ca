/*
 * Decides whether a received answer has to be acknowledged and builds the HKQTG order that does
 * it. MustQuittieren finds the order behind the answer, looks up the bank's parameters through
 * FindBPDParameter and asks the host; NewQuittungsSegment then lets the job make the order, copies
 * the receipt code and links the order to the answer. That link is a counted reference, so the
 * answer stays alive as long as the order does. RegisterQuittungSegments has to run before the
 * segments can be created by code.
 */
#include "UHBCIQuittung.h"

#include <climits>

#include "CHBCIKontoinformationVisitor.h"
#include "HBCIKontoinformationSegments.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCICallback.h"
#include "CHBCIJob.h"
#include "CHBCIUser.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCISegmentRegistration.h"

using namespace HBCIElementArgs;

// ---- HKQTG

CHBCIQuittungsSegment::CHBCIQuittungsSegment(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 1),
      fQuittungsCode(this, kDE, kOptional, 0, INT32_MAX)
{
    AddElement(&fQuittungsCode);
}

CHBCIQuittungsSegment::CHBCIQuittungsSegment(const CHBCIQuittungsSegment& other)
    : CHBCIAuftragsSegment(other), fQuittungsCode(other.fQuittungsCode)
{
    fQuittungsCode.SetParent(this);
    AddElement(&fQuittungsCode);
    // fAntwort starts as null here, so SetAntwort takes a reference of its own for the copy.
    // Copying the bare pointer would leave two destructors releasing one reference.
    SetAntwort(other.fAntwort);
}

CHBCIQuittungsSegment::~CHBCIQuittungsSegment()
{
    SetAntwort(nullptr);
}

CHBCISegment* CHBCIQuittungsSegment::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIQuittungsSegment(segmentVersion, parent);
}

CHBCISegment* CHBCIQuittungsSegment::Clone() const
{
    return new CHBCIQuittungsSegment(*this);
}

void CHBCIQuittungsSegment::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    AcceptKontoinformation(*this, visitor, &CHBCIKontoinformationVisitor::VisitQuittung);
}

void CHBCIQuittungsSegment::SetAntwort(CHBCISegment* answer)
{
    if (answer == fAntwort)
        return;
    // Retain comes before Release because dropping the previous answer could destroy the last
    // holder of the new one. The early return above means that setting the same answer again
    // leaves the count unchanged.
    MRefCountable_AC::Retain(answer);
    CHBCISegment* previous = fAntwort;
    fAntwort = answer;
    MRefCountable_AC::Release(previous);
}

// ---- HIQTGS

CHBCIBPDQuittungsSegment::CHBCIBPDQuittungsSegment(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, true, 0)
{
}

CHBCIBPDQuittungsSegment::CHBCIBPDQuittungsSegment(const CHBCIBPDQuittungsSegment& other) = default;

CHBCIBPDQuittungsSegment::~CHBCIBPDQuittungsSegment() = default;

CHBCISegment* CHBCIBPDQuittungsSegment::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIBPDQuittungsSegment(segmentVersion, parent);
}

CHBCISegment* CHBCIBPDQuittungsSegment::Clone() const
{
    return new CHBCIBPDQuittungsSegment(*this);
}

// ---- acknowledgeable answers

CHBCIQuittierbarAntwortSegment::CHBCIQuittierbarAntwortSegment(CHBCIElement* parent, int32_t elementType,
                                                               int32_t status, const char* segmentCode,
                                                               int32_t segmentVersion, int32_t memberCapacity)
    : CHBCIAntwortSegment(parent, elementType, status, segmentCode, segmentVersion, memberCapacity + 1),
      fQuittungsCode(this, kDE, kOptional, 0, INT32_MAX)
{
}

CHBCIQuittierbarAntwortSegment::CHBCIQuittierbarAntwortSegment(const CHBCIQuittierbarAntwortSegment& other)
    : CHBCIAntwortSegment(other), fQuittungsCode(other.fQuittungsCode)
{
    // Only the parent is corrected here. A subclass has to add the element in its copy constructor
    // as well, since the position among its members is its own choice.
    fQuittungsCode.SetParent(this);
}

CHBCIQuittierbarAntwortSegment::~CHBCIQuittierbarAntwortSegment() = default;

bool CHBCIQuittierbarAntwortSegment::NeedsAcknowledgement() const
{
    // Goes through the virtual MustQuittieren, so a subclass can change the decision. No result is
    // kept: each call that gets past the checks there asks the host again.
    return MustQuittieren();
}

CHBCIAuftragsSegment* CHBCIQuittierbarAntwortSegment::CreateFollowUpSegment()
{
    return NewQuittungsSegment();
}

bool CHBCIQuittierbarAntwortSegment::MustQuittieren() const
{
    const CHBCIJob* job = GetJob();
    // The cast also yields null when there is no message, so an answer held outside an answer
    // message ends here without a callback.
    if (job == nullptr || dynamic_cast<const CHBCIAntwortNachricht*>(GetNachricht()) == nullptr)
        return false;
    const auto* order = dynamic_cast<const CHBCIAuftragsSegment*>(GetAuftragsSegment());
    if (order == nullptr || order->GetExecutionStatus() != HBCIExecutionStatus::kExecuted)
        return false;
    // The cast gives null both when no parameter segment is found and when it is of a kind without
    // the acknowledgement flag; either way the acknowledgement counts as not required.
    const auto* parameters =
        dynamic_cast<const CHBCIBPDDQuittierbarerAuftrag*>(FindBPDParameter(*job, order->GetSegmentCode()));
    const bool required = parameters != nullptr && parameters->IsQuittungErforderlich();
    // The host hears of every executed answer, also when the bank wants no
    // acknowledgement.
    const bool consent = AskClientToAcceptReceipt(*order, required);
    // Consent is fetched into a local first because && would skip the callback when required is
    // false. With required false and consent true the result is false, as it is with required true
    // and consent false.
    return required && consent;
}

bool CHBCIQuittierbarAntwortSegment::AskClientToAcceptReceipt(const CHBCIAuftragsSegment& order, bool required) const
{
    const CHBCIJob* job = GetJob();
    const CHBCIUser* user = job != nullptr ? job->GetUser() : nullptr;
    const CStr255_AC code = order.GetSegmentCode();
    bool accepted = false;
    // Without a user the callback still runs, with country code 0 and "0" as bank code and user
    // ID. The string temporaries live until the call returns, so the callback must not keep
    // pointers into them.
    const int32_t result = CHBCICallback::GetInstance().AskClientToAcceptReceipt(
        user != nullptr ? user->GetCountryCode() : 0,
        user != nullptr ? user->GetBankCode() : CKreditinstitutsCode("0"),
        user != nullptr ? user->GetUserID() : CStr255_AC("0"), const_cast<CHBCIJob*>(job), code.Pascal(),
        order.GetRefCon(), order.IsExternRefCon(), GetAntwortIndex(), required, accepted);
    if (result != 0)
        ThrowACError(result);
    return accepted;
}

CHBCIQuittungsSegment* CHBCIQuittierbarAntwortSegment::NewQuittungsSegment()
{
    CHBCIJob* job = GetJob();
    if (job == nullptr)
        return nullptr;
    // The new order is only returned, not added to the job here; that is left to the caller.
    CHBCIAuftragsSegment* segment = job->NewAuftragsSegment(CStr255_AC(CHBCIQuittungsSegment::kSegmentCode));
    auto* quittung = AsOrderOfClass<CHBCIQuittungsSegment>(segment);
    // The order serves as its own reference value, and false marks it as not supplied by the host.
    quittung->SetRefCon(quittung, false);
    // The receipt code is optional in both segments: an answer without one gives an HKQTG without
    // one.
    if (fQuittungsCode.IsAvailable())
        quittung->fQuittungsCode.SetBlockCopy(fQuittungsCode.GetBlock());
    quittung->SetAntwort(this);
    return quittung;
}

// ---- parameters of acknowledgeable orders

CHBCIBPDDQuittierbarerAuftrag::CHBCIBPDDQuittierbarerAuftrag(CHBCIElement* parent, int32_t elementType,
                                                             int32_t status, const char* segmentCode,
                                                             int32_t segmentVersion, bool withSicherheitsklasse,
                                                             int32_t parameterCapacity)
    : CHBCIBPDGeschaeftsVorfall(parent, elementType, status, segmentCode, segmentVersion, withSicherheitsklasse,
                                parameterCapacity + 1),
      fQuittungErforderlich(&fParameter, kGE, kMandatory)
{
}

CHBCIBPDDQuittierbarerAuftrag::CHBCIBPDDQuittierbarerAuftrag(const CHBCIBPDDQuittierbarerAuftrag& other)
    : CHBCIBPDGeschaeftsVorfall(other), fQuittungErforderlich(other.fQuittungErforderlich)
{
    // The flag belongs to this copy's parameter group, not to the group of the segment it was
    // copied from.
    fQuittungErforderlich.SetParent(&fParameter);
}

CHBCIBPDDQuittierbarerAuftrag::~CHBCIBPDDQuittierbarerAuftrag() = default;

bool CHBCIBPDDQuittierbarerAuftrag::IsQuittungErforderlich() const
{
    // Availability is tested first, so a flag the bank did not send reads as "not required".
    return fQuittungErforderlich.IsAvailable() && fQuittungErforderlich.GetValue() == 'J';
}

const CHBCIBPDGeschaeftsVorfall* FindBPDParameter(const CHBCIJob& job, const CStr255_AC& orderCode)
{
    // Country code, bank code and HBCI version together select the bank's parameters, so the same
    // order code can give different segments for two jobs.
    const CHBCIUser* user = job.GetUser();
    if (user == nullptr)
        return nullptr;
    return CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfallForJob(
        user->GetCountryCode(), user->GetBankCode(), job.GetHBCIVersion(), orderCode);
}

void RegisterQuittungSegments()
{
    RegisterSegment(CHBCIQuittungsSegment::kSegmentCode, 1, 300, &CHBCIQuittungsSegment::Create);
    RegisterSegment(CHBCIBPDQuittungsSegment::kSegmentCode, 1, 300, &CHBCIBPDQuittungsSegment::Create);
    CHBCIBPDListElementList::GetInstance().RegisterGeschaeftsVorfallCode(CStr255_AC("HKQTG"),
                                                                         CHBCIBPDQuittungsSegment::kSegmentCode);
}
