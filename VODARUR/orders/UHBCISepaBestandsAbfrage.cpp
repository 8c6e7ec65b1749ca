/*
 * Gives SEPA stock queries their list of readable pain formats, turns the pain message of an
 * answer into stored orders, and decides whether two answers mean the same held order. Both query
 * bases own a descriptor list that starts empty, and both fill it through one shared function,
 * which takes the formats from the parameter segment of the job's bank. On the way back, Read
 * parses the segment first and the pain document after it. The comparison then works on the ids,
 * the accounts and the order lists that reading produced.
 */
#include "UHBCISepaBestandsAbfrage.h"

#include <vector>

#include "CException_AC.h"
#include "UHBCISepaAuftragsSegmente.h"

using namespace HBCIElementArgs;

namespace {

constexpr int32_t kMaxDescriptors = 99;
constexpr int32_t kMaxDescriptorLength = 256;

// The list derives new entries from this element, so it has no parent itself. A new one is made
// for each list constructed, so two lists do not start from the same prototype object.
CHBCIText* NewDescriptorPrototype()
{
    return new CHBCIText(nullptr, kDE, kOptional, 1, kMaxDescriptorLength);
}

} // namespace

void FillPainFormateFromBPD(CHBCIJob* job, const CStr255_AC& segmentCode, int32_t segmentVersion,
                            CHBCISepaDescriptorList& list)
{
    if (job == nullptr)
        ThrowACMemFullError();
    // Held by a counting pointer until the function ends, because the segment may be one made just
    // for this call.
    const CRefCountingPtr_AC<CHBCIBPDGeschaeftsVorfall> parameter =
        HBCIFindOrMakeSepaParameter(*job, segmentCode, segmentVersion);
    std::vector<CStr255_AC> formats;
    parameter->CopyPainFormate(formats);
    for (const CStr255_AC& format : formats) {
        // Made from the list's prototype, the entry has the same element kind and length limits;
        // it gets its text before it joins the list.
        CHBCIText* entry = list.GetList().NewFromPrototype();
        entry->SetValue(format.Pascal());
        list.GetList().AddMember(entry);
    }
}

// ---- queries

CHBCISepaBestandsAbfrageSegment::CHBCISepaBestandsAbfrageSegment(CHBCIElement* parent, int32_t elementType,
                                                                 int32_t status, const char* segmentCode,
                                                                 int32_t segmentVersion, int32_t memberCapacity)
    : CHBCIBestandsAbfrageSegment(parent, elementType, status, segmentCode, segmentVersion, memberCapacity + 1),
      fSepaDescriptors(this, 0, kMaxDescriptors, NewDescriptorPrototype(), 0)
{
}

CHBCISepaBestandsAbfrageSegment::CHBCISepaBestandsAbfrageSegment(const CHBCISepaBestandsAbfrageSegment& other)
    : CHBCIBestandsAbfrageSegment(other), fSepaDescriptors(other.fSepaDescriptors)
{
    // The copied list has to name this segment as its parent, not the one it was copied from.
    fSepaDescriptors.SetParent(this);
}

CHBCISepaBestandsAbfrageSegment::~CHBCISepaBestandsAbfrageSegment() = default;

void CHBCISepaBestandsAbfrageSegment::SetPainFormateFromBPD(CHBCIJob* job)
{
    FillPainFormateFromBPD(job, GetSegmentCode(), GetSegmentVersion(), fSepaDescriptors);
}

CHBCISepaBestandsAbfrageWithDateRangeSegment::CHBCISepaBestandsAbfrageWithDateRangeSegment(
    CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode, int32_t segmentVersion,
    int32_t memberCapacity)
    : CHBCIBestandsAbfrageWithDateRangeSegment(parent, elementType, status, segmentCode, segmentVersion,
                                               memberCapacity + 1),
      fSepaDescriptors(this, 0, kMaxDescriptors, NewDescriptorPrototype(), 0)
{
}

CHBCISepaBestandsAbfrageWithDateRangeSegment::CHBCISepaBestandsAbfrageWithDateRangeSegment(
    const CHBCISepaBestandsAbfrageWithDateRangeSegment& other)
    : CHBCIBestandsAbfrageWithDateRangeSegment(other), fSepaDescriptors(other.fSepaDescriptors)
{
    fSepaDescriptors.SetParent(this);
}

CHBCISepaBestandsAbfrageWithDateRangeSegment::~CHBCISepaBestandsAbfrageWithDateRangeSegment() = default;

void CHBCISepaBestandsAbfrageWithDateRangeSegment::SetPainFormateFromBPD(CHBCIJob* job)
{
    FillPainFormateFromBPD(job, GetSegmentCode(), GetSegmentVersion(), fSepaDescriptors);
}

// ---- answers

CHBCISepaAntwortSegment::CHBCISepaAntwortSegment(CHBCIElement* parent, int32_t elementType, int32_t status,
                                                 const char* segmentCode, int32_t segmentVersion,
                                                 int32_t memberCapacity)
    : CHBCIAntwortSegment(parent, elementType, status, segmentCode, segmentVersion, memberCapacity),
      CHBCISepaDataWithList(this, kHBCISepaKontoForm)
{
    fPainMessage.SetPending(false);
}

CHBCISepaAntwortSegment::CHBCISepaAntwortSegment(const CHBCISepaAntwortSegment& other)
    : CHBCIAntwortSegment(other), CHBCISepaDataWithList(other, this)
{
}

CHBCISepaAntwortSegment::~CHBCISepaAntwortSegment() = default;

void CHBCISepaAntwortSegment::Read(CRandomAccessStream_AC& stream)
{
    // The order is fixed: the pain document can only be parsed once the segment's own elements,
    // the message among them, have been read.
    CHBCIAntwortSegment::Read(stream);
    ReadPainDocument();
}

bool CHBCISepaAntwortSegment::IsValid(bool checkFlag)
{
    // Called ahead of the && so that a failing segment check cannot short-circuit the document
    // check away.
    const bool document = CheckPainDocument();
    return CHBCIAntwortSegment::IsValid(checkFlag) && document;
}

// Ids "A1" and "A2" differ, so the result is false without a look at the orders. With "A1" on both
// sides the result is true even if one side holds two orders and the other three, but `exact` is
// then false. With one id empty, account and orders alone decide.
bool HBCIMeansSameSepaData(const CStr255_AC& idA, const CHBCISepaData& a, const CStr255_AC& idB,
                           const CHBCISepaData& b, bool& exact)
{
    // An id missing on either side counts as no contradiction, so idsAgree stays true and the data
    // are compared.
    const bool bothIds = !idA.IsEmpty() && !idB.IsEmpty();
    const bool idsAgree = !bothIds || idA == idB;
    bool kontoExact = false;
    const bool sameKonto = a.fEigenkonto.MeansSameKonto(b.fEigenkonto, kontoExact);
    exact = idsAgree && kontoExact;
    if (idsAgree && sameKonto) {
        // Orders are compared by position, so the same orders in another sequence do not match.
        // Two empty lists do match.
        const int32_t count = a.GetAuftragsList().GetCount();
        bool sameOrders = count == b.GetAuftragsList().GetCount();
        for (int32_t i = 1; sameOrders && i <= count; ++i) {
            bool orderExact = false;
            sameOrders = a.GetSepaAuftragAt(i)->MeansSameData(*b.GetSepaAuftragAt(i), orderExact);
            exact = exact && orderExact;
        }
        if (sameOrders)
            return true;
    }
    // Reached when ids, account or orders differ; `exact` may still be true from the account
    // comparison and has to be taken back.
    exact = false;
    return bothIds && idsAgree;
}
