/*
 * Checks the server address of a job against the list of addresses known for its bank access, and
 * asks the host when it is not on it. CheckAddress calls IsKnown, which gets the list from
 * GetOrCreate; that in turn loads the stored segment or makes and stores a new one from the bank's
 * published address. The center keeps no list between calls, so a change lasts only if Store
 * writes it back to the key-alias payload. Entry 1 is the bank's own address, and addresses the
 * user accepts are added to it.
 */
#include "CHBCIInternKnownInternetAddressCenter.h"

#include <vector>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIInternKommunikationsElementList.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCIJob.h"
#include "CHBCIKeyAliasAccess.h"
#include "CInternetStream.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCISegmentRegistration.h"

using namespace HBCIElementArgs;

namespace {

constexpr int32_t kSegmentVersion = 1;
constexpr int32_t kRegisteredForHBCIVersion = 201;
constexpr int32_t kMemberCount = 1;
constexpr int32_t kAddressMaxLength = 255;
constexpr int32_t kAliasKindPINTAN = 81;
constexpr int32_t kAliasKindOthers = 80;
constexpr int32_t kPayloadGrowStep = 256;

// Load and Store both take the kind from here; if they differed, a stored list would not be found
// again.
int32_t AliasKindOf(const CHBCIInternSicherheitsMedium& access)
{
    return IsPINTANProcedure(access.GetSicherheitsverfahren()) ? kAliasKindPINTAN : kAliasKindOthers;
}

bool UsesHTTPS(const CHBCIInternSicherheitsMedium& access)
{
    return IsPINTANProcedure(access.GetSicherheitsverfahren());
}

// For callers that cannot go on without a medium: they get a counted pointer that is not null, or
// an exception.
CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> RequireMedium(CHBCIJob& job)
{
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = job.GetSicherheitsMedium();
    if (medium.Get() == nullptr)
        ThrowACMemFullError();
    return medium;
}

} // namespace

// The list is a member of the segment and is registered by address, so it lives exactly as long as
// the segment. Its prototype string limits each address to 255 characters.
CHBCIInternKnownInternetAddressSegment::CHBCIInternKnownInternetAddressSegment(CHBCIElement* parent,
                                                                               int32_t segmentVersion)
    : CHBCISegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, kMemberCount),
      fAdressen(this, 0, kHBCIUnboundedCount,
                new CHBCIString(nullptr, HBCISyntax::kElementEnd, kOptional, 0, kAddressMaxLength), 4)
{
    AddElement(&fAdressen);
}

CHBCIInternKnownInternetAddressSegment::CHBCIInternKnownInternetAddressSegment(
    const CHBCIInternKnownInternetAddressSegment& other)
    : CHBCISegment(other), fAdressen(other.fAdressen)
{
    // The copy registers its own list; the original's registration refers to the original's
    // member.
    AddElement(&fAdressen);
}

CHBCIInternKnownInternetAddressSegment::~CHBCIInternKnownInternetAddressSegment() = default;

CHBCISegment* CHBCIInternKnownInternetAddressSegment::Clone() const
{
    return new CHBCIInternKnownInternetAddressSegment(*this);
}

// The factory given to RegisterSegment. It takes its arguments in the opposite order from the
// constructor.
CHBCISegment* CHBCIInternKnownInternetAddressSegment::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIInternKnownInternetAddressSegment(parent, segmentVersion);
}

void CHBCIInternKnownInternetAddressSegment::AddAddress(const CStr255_AC& address)
{
    CHBCIString* member = fAdressen.NewFromPrototype();
    member->SetValue(address);
    fAdressen.AddMember(member);
}

// Since an index out of range gives an empty string, GetOrCreate can ask for entry 1 without
// looking at the count.
CStr255_AC CHBCIInternKnownInternetAddressSegment::GetAddressAt(int32_t index) const
{
    if (index < 1 || index > fAdressen.GetCount())
        return CStr255_AC();
    return fAdressen.At(index)->GetValue();
}

void RegisterKnownAddressSegment()
{
    RegisterSegment(CHBCIInternKnownInternetAddressSegment::kSegmentCode, kSegmentVersion,
                    kRegisteredForHBCIVersion, &CHBCIInternKnownInternetAddressSegment::Create);
}

CHBCIInternKnownInternetAddressCenter& CHBCIInternKnownInternetAddressCenter::GetInstance()
{
    static CHBCIInternKnownInternetAddressCenter center;
    return center;
}

// Null stands for several cases alike: no payload store, no or an empty payload, unreadable bytes,
// or a segment of another type, for which the dynamic_cast gives null. GetOrCreate answers all of
// them with a new list.
CRefCountingPtr_AC<CHBCIInternKnownInternetAddressSegment>
CHBCIInternKnownInternetAddressCenter::Load(const CHBCIInternSicherheitsMedium& access)
{
    const CHBCIKeyAliasAccess* payloads = GetHBCIKeyAliasAccess();
    std::vector<uint8_t> payload;
    if (payloads == nullptr ||
        !payloads->FindPayload(access.GetCountryCode(), access.GetBankCode(), access.GetUserID(),
                               AliasKindOf(access), payload) ||
        payload.empty())
        return nullptr;
    try {
        HBCIReadStream stream(payload.data(), static_cast<int32_t>(payload.size()));
        int32_t start = 0;
        int32_t end = 0;
        CRefCountingPtr_AC<CHBCISegment> segment(ReadNextSegment(stream, start, end, nullptr));
        return CRefCountingPtr_AC<CHBCIInternKnownInternetAddressSegment>(
            dynamic_cast<CHBCIInternKnownInternetAddressSegment*>(segment.Get()));
    } catch (const CException_AC&) {
        // An unreadable list counts as none: a new one is made from the
        // bank's published address.
        return nullptr;
    }
}

void CHBCIInternKnownInternetAddressCenter::Store(const CHBCIInternSicherheitsMedium& access,
                                                  const CHBCIInternKnownInternetAddressSegment& segment)
{
    CHBCIKeyAliasAccess* payloads = GetHBCIKeyAliasAccess();
    // Without a payload store nothing is kept. The current job goes on, but the next check starts
    // again from the published address alone and asks about an accepted one again.
    if (payloads == nullptr)
        return;
    TempHBCISecByteBlockStream stream(segment.GetApproxDataSize(), kPayloadGrowStep);
    int32_t lastDataPosition = 0;
    segment.Write(stream, lastDataPosition);
    // Holds the bytes while the span passed below points into them.
    const std::unique_ptr<HBCISecByteBlock> bytes(stream.DetachSecByteBlock());
    payloads->StorePayload(access.GetCountryCode(), access.GetBankCode(), access.GetUserID(), AliasKindOf(access),
                           std::span<const uint8_t>(bytes->data(), bytes->size()));
}

CRefCountingPtr_AC<CHBCIInternKnownInternetAddressSegment>
CHBCIInternKnownInternetAddressCenter::GetOrCreate(CHBCIJob& job)
{
    const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = RequireMedium(job);
    const bool https = UsesHTTPS(*medium.Get());
    // PIN/TAN accesses are looked up under the HTTPS service, all others under TCP, and the job's
    // HBCI version selects the entry.
    const CStr255_AC published = GetBPDKommunikationsAdresseForVersion(
        medium->GetCountryCode(), medium->GetBankCode(), job.GetHBCIVersion(),
        https ? HBCIKommunikationsDienst::kHTTPS : HBCIKommunikationsDienst::kTCP);
    if (published.IsEmpty())
        return nullptr;
    CRefCountingPtr_AC<CHBCIInternKnownInternetAddressSegment> stored = Load(*medium.Get());
    // Only entry 1 is compared. With A and an accepted B stored, the list is kept while the bank
    // publishes A; once it publishes C, the list becomes just C.
    if (stored.Get() != nullptr && IsSameServerURL(stored->GetAddressAt(1), published, https))
        return stored;
    // A bank that publishes another address starts a new list: addresses
    // accepted for the old one are forgotten.
    CRefCountingPtr_AC<CHBCIInternKnownInternetAddressSegment> created(
        new CHBCIInternKnownInternetAddressSegment(nullptr, kSegmentVersion));
    created->AddAddress(published);
    Store(*medium.Get(), *created.Get());
    return created;
}

// True also means that there is nothing to compare, because the job has no address or the bank
// publishes none. The empty address is tested first, so such a job needs no medium here.
bool CHBCIInternKnownInternetAddressCenter::IsKnown(CHBCIJob& job)
{
    const CStr255_AC address = job.GetBankAddress();
    if (address.IsEmpty())
        return true;
    const CRefCountingPtr_AC<CHBCIInternKnownInternetAddressSegment> known = GetOrCreate(job);
    if (known.Get() == nullptr)
        return true;
    const bool https = UsesHTTPS(*RequireMedium(job).Get());
    for (int32_t i = 1; i <= known->GetAddressCount(); ++i)
        if (IsSameServerURL(address, known->GetAddressAt(i), https))
            return true;
    return false;
}

// Ends in one of three ways: the job's address stands, it is replaced by entry 1, or an exception
// leaves both job and list unchanged.
void CHBCIInternKnownInternetAddressCenter::CheckAddress(CHBCIJob& job)
{
    if (IsKnown(job))
        return;
    const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = RequireMedium(job);
    const CRefCountingPtr_AC<CHBCIInternKnownInternetAddressSegment> known = GetOrCreate(job);
    // IsKnown answers false only after it had a list, so null here means that the second lookup
    // came out differently.
    if (known.Get() == nullptr)
        ThrowACMemFullError();
    const CStr255_AC address = job.GetBankAddress();
    const CStr255_AC first = known->GetAddressAt(1);
    // Starts as a refusal: a host that answers 0 without setting it makes the job use the known
    // address.
    bool keepJobAddress = false;
    // A nonzero answer is thrown before either branch below, so neither the job nor the stored
    // list has been touched.
    if (const int32_t answer = CHBCICallback::GetInstance().InternetAddressChanged(
            medium->GetCountryCode(), medium->GetBankCode(), medium->GetUserID(), address, first,
            UsesHTTPS(*medium.Get()), keepJobAddress);
        answer != 0)
        ThrowACError(answer);
    if (keepJobAddress) {
        // Added to the list just fetched, which is then stored whole, so addresses accepted
        // earlier stay known.
        known->AddAddress(address);
        Store(*medium.Get(), *known.Get());
    } else {
        job.SetBankAddress(first);
    }
}
