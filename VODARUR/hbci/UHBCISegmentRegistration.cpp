/*
 * Keeps a process-wide sorted table from segment code and version to factory, and creates, reads
 * and groups segments. Creation runs from a lookup, by exact segment version or by HBCI version,
 * through CreateFromRegistration to a segment that nobody holds yet. ReadSegment learns code and
 * version from the head, then lets the created segment read itself from the same position. The
 * collectors share the count, limit and size total of their base class: Collect asks Fits, adds
 * the segment and then calls Count.
 */
#include "UHBCISegmentRegistration.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "CException_AC.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCIJobAccess.h"
#include "CHBCIProtokollHandler.h"
#include "KernelEntry.h"

namespace {

constexpr int32_t kProtokollLevel = 1;

// A null code counts as the empty code. strcmp compares unsigned bytes, so the order does not
// depend on the locale.
int CompareCodesSegmentRegistration(const char* a, const char* b)
{
    return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "");
}

// Match function for a search by code alone: sign of (sought - element).
int16_t MatchCode(const CHBCISegmentRegistration& element, void* data)
{
    const int result = CompareCodesSegmentRegistration(static_cast<const char*>(data), element.segmentCode);
    // Reduced to -1, 0 or 1 before narrowing: strcmp may return any int, and 65536 cut to 16 bits
    // would be 0, a false match.
    return static_cast<int16_t>((result > 0) - (result < 0));
}

// Search key handed to Find as untyped data; it borrows the code pointer, so the string must
// outlive the search.
struct CodeAndVersion {
    const char* code;
    int32_t version;
};

// Must rank as CHBCIRegisteredSegments::Compare does, code first and version second, because the
// search relies on the order in which the array was sorted.
int16_t MatchCodeAndVersion(const CHBCISegmentRegistration& element, void* data)
{
    const auto* key = static_cast<const CodeAndVersion*>(data);
    int result = CompareCodesSegmentRegistration(key->code, element.segmentCode);
    if (result == 0)
        result = (key->version > element.segmentVersion) - (key->version < element.segmentVersion);
    return static_cast<int16_t>((result > 0) - (result < 0));
}

void WriteProtokollLine(const std::string& line)
{
    CHBCIProtokollHandler::GetInstance().WriteCString(line.c_str(), kProtokollLevel, false);
}

// Runs the factory and stamps the registered version into the head.
CHBCISegment* CreateFromRegistration(const CHBCISegmentRegistration& registration, CHBCIElement* parent)
{
    CHBCISegment* segment = registration.factory(registration.segmentVersion, parent);
    if (segment != nullptr)
        segment->SetSegmentVersion(registration.segmentVersion);
    return segment;
}

// Hands a segment back without deleting it: the caller takes the first
// reference.
void DropHolderKeepSegment(CRefCountingPtr_AC<CHBCISegment>& holder)
{
    CHBCISegment* segment = holder.Get();
    if (segment == nullptr)
        return;
    // The flag goes off first because Reset may release the last reference and would delete the
    // segment. It goes on again so that the caller's final release does delete it.
    segment->SetDeleteWhenUnreferenced(false);
    holder.Reset();
    segment->SetDeleteWhenUnreferenced(true);
}

// Deletes a segment that nobody holds yet.
void DiscardUnadoptedSegmentRegistration(CHBCISegment* segment)
{
    if (segment == nullptr)
        return;
    // This reference is the first and the last one, so leaving the scope deletes the segment.
    CRefCountingPtr_AC<CHBCISegment> holder(segment);
}

// The 64-bit parameters widen int32_t sizes before the addition: INT32_MAX plus 1 gives 2147483648
// instead of overflowing.
int64_t AddSizes(int64_t a, int64_t b)
{
    return a + b;
}

// Saturates rather than wraps, since a negative total would make Fits accept more: 2147483000 +
// 1000 is stored as 2147483647.
int32_t ClampSize(int64_t size)
{
    if (size > INT32_MAX)
        return INT32_MAX;
    if (size < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(size);
}

} // namespace

CHBCISegmentRegistration::Iterator::Iterator(const char* segmentCode, bool forward) : fForward(forward)
{
    const CHBCIRegisteredSegments& registry = CHBCIRegisteredSegments::Get();
    int32_t index = 0;
    // The const_cast only suits Find's void pointer; MatchCode just reads. On a miss the range
    // keeps its defaults 0 and -1, which Next and GetCount treat as empty.
    if (registry.Find(&MatchCode, const_cast<char*>(segmentCode != nullptr ? segmentCode : ""), index) == nullptr)
        return;
    fFirst = index;
    fLast = index;
    // Find may hit any registration of the code, so the range is widened both ways: a hit at 5 in
    // a run from 4 to 6 gives fFirst 4 and fLast 6. The index tests come first to keep At within 1
    // to GetCount.
    while (fFirst > 1 && CompareCodesSegmentRegistration(registry.At(fFirst - 1)->segmentCode, segmentCode) == 0)
        --fFirst;
    while (fLast < registry.GetCount() && CompareCodesSegmentRegistration(registry.At(fLast + 1)->segmentCode, segmentCode) == 0)
        ++fLast;
    fNext = fForward ? fFirst : fLast;
}

const CHBCISegmentRegistration* CHBCISegmentRegistration::Iterator::Next()
{
    // At the end fNext stands one step outside the run, for 4 to 6 at 7 forward or 3 backward, so
    // further calls keep returning null.
    if (fLast < fFirst || fNext < fFirst || fNext > fLast)
        return nullptr;
    const CHBCISegmentRegistration* registration = CHBCIRegisteredSegments::Get().At(fNext);
    fNext += fForward ? 1 : -1;
    return registration;
}

int16_t CHBCIRegisteredSegments::Compare(const CHBCISegmentRegistration& a, const CHBCISegmentRegistration& b) const
{
    int result = CompareCodesSegmentRegistration(a.segmentCode, b.segmentCode);
    if (result == 0)
        result = (a.segmentVersion > b.segmentVersion) - (a.segmentVersion < b.segmentVersion);
    return static_cast<int16_t>((result > 0) - (result < 0));
}

CHBCIRegisteredSegments& CHBCIRegisteredSegments::Get()
{
    // Constructed on the first call; C++ guarantees that concurrent first calls construct it once.
    static CHBCIRegisteredSegments registry;
    return registry;
}

void ResetSegmentRegistry()
{
    CHBCIRegisteredSegments::Get().RemoveAll();
}

void RegisterSegment(const char* segmentCode, int32_t segmentVersion, int32_t hbciVersion, HBCISegmentFactory factory)
{
    if (segmentCode == nullptr || factory == nullptr)
        return;
    CHBCIRegisteredSegments& registry = CHBCIRegisteredSegments::Get();
    CodeAndVersion key{segmentCode, segmentVersion};
    int32_t index = 0;
    // The first registration stays, even if the second names another factory or HBCI version.
    if (registry.Find(&MatchCodeAndVersion, &key, index) != nullptr)
        return;
    registry.Add(CHBCISegmentRegistration{segmentCode, factory, segmentVersion, hbciVersion});
}

// Within the code's run the registration with the highest HBCI version not
// above the request wins; a later one (higher segment version) wins a tie.
const CHBCISegmentRegistration* FindSegmentRegistration(const char* segmentCode, int32_t hbciVersion)
{
    CHBCISegmentRegistration::Iterator iterator(segmentCode, true);
    const CHBCISegmentRegistration* best = nullptr;
    while (const CHBCISegmentRegistration* registration = iterator.Next()) {
        // With segment versions 1, 2, 3 and 4 registered for HBCI 201, 220, 220 and 300, a request
        // for 220 takes 1, then 2, then 3 through the >= and passes over 4. A request for 200
        // leaves best null.
        if (registration->hbciVersion <= hbciVersion && (best == nullptr || registration->hbciVersion >= best->hbciVersion))
            best = registration;
    }
    return best;
}

CHBCISegment* CreateSegmentForHBCIVersion(const char* segmentCode, int32_t hbciVersion, CHBCIElement* parent)
{
    const CHBCISegmentRegistration* registration = FindSegmentRegistration(segmentCode, hbciVersion);
    if (registration == nullptr) {
        char line[320];
        // snprintf stops at 319 characters and the terminator, so an overlong code shortens the
        // line instead of overrunning the buffer.
        std::snprintf(line, sizeof line, "The application doesn't contain the segment %s for HBCI-Version %ld.",
                      segmentCode != nullptr ? segmentCode : "", static_cast<long>(hbciVersion));
        WriteProtokollLine(line);
        THROW_AC_ERROR(kHBCIErrSegmentNotRegistered);
    }
    return CreateFromRegistration(*registration, parent);
}

CHBCISegment* CreateRegisteredSegment(const char* segmentCode, int32_t segmentVersion, CHBCIElement* parent)
{
    CodeAndVersion key{segmentCode != nullptr ? segmentCode : "", segmentVersion};
    int32_t index = 0;
    const CHBCISegmentRegistration* registration =
        CHBCIRegisteredSegments::Get().Find(&MatchCodeAndVersion, &key, index);
    // Answers null instead of throwing, which ReadSegment needs in order to skip unknown segments
    // and go on.
    if (registration == nullptr) {
        char line[320];
        std::snprintf(line, sizeof line, "The application doesn't contain the segment %s Version %ld.", key.code,
                      static_cast<long>(segmentVersion));
        WriteProtokollLine(line);
        return nullptr;
    }
    return CreateFromRegistration(*registration, parent);
}

CHBCISegment* ReadSegment(CRandomAccessStream_AC& stream, int32_t& start, int32_t& end, CHBCIElement* parent)
{
    start = stream.GetPosition();
    // Provisional head: it supplies the code and version for the lookup and, for an unknown
    // segment, does the skipping.
    CHBCISegmentHeader head(parent, '(', 0, "", 0, 0);
    head.Read(stream);
    const std::string code(head.GetSegmentCode().View());
    // The holder owns the segment while it reads, so an exception from Read deletes it.
    CRefCountingPtr_AC<CHBCISegment> segment(CreateRegisteredSegment(code.c_str(), head.GetSegmentVersion(), parent));
    if (segment) {
        // The provisional head has already consumed the head, which the segment must read again
        // itself.
        stream.SetPosition(start);
        segment->SetStatus(0);
        segment->Read(stream);
    } else {
        head.SkipRestOfElement(HBCISyntax::kSegmentEnd, stream);
    }
    end = stream.GetPosition();
    CHBCISegment* result = segment.Get();
    DropHolderKeepSegment(segment);
    return result;
}

CHBCISegment* ReadNextSegment(CRandomAccessStream_AC& stream, int32_t& start, int32_t& end, CHBCIElement* parent)
{
    for (;;) {
        // Each round overwrites start and end, so on return they enclose the returned segment and
        // not the skipped ones. Apart from that return, only an exception ends the loop.
        if (CHBCISegment* segment = ReadSegment(stream, start, end, parent))
            return segment;
    }
}

int32_t HBCIGetSegmentName(const unsigned char* segmentCode, unsigned char* name)
{
    // Emptied before the first return, so the not-started case also leaves an empty name.
    if (name != nullptr)
        name[0] = 0;
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry(__func__, [&] {
        const std::string code = CStr255_AC::ToStdString(segmentCode);
        // Created even when name is null, so the result still tells whether the code is known. The
        // holder deletes the segment after its name has been copied.
        CRefCountingPtr_AC<CHBCISegment> segment(CreateSegmentForHBCIVersion(code.c_str(), 300, nullptr));
        if (!segment)
            ThrowACMemFullError();
        if (name != nullptr)
            CStr255_AC::Assign(name, segment->GetLocalizedName().Pascal());
    });
}

CHBCISegmentCollector::CHBCISegmentCollector(int32_t sizeLimit) : fSizeLimit(sizeLimit) {}

CHBCISegmentCollector::~CHBCISegmentCollector() = default;

bool CHBCISegmentCollector::Fits(int32_t size) const
{
    // The limit itself is excluded: with a limit of 1000 and a total of 900, a size of 99 fits and
    // 100 does not.
    return AddSizes(size, fSizeTotal) < fSizeLimit && fCount < fMaxCount;
}

void CHBCISegmentCollector::Count(int32_t size)
{
    fSizeTotal = ClampSize(AddSizes(fSizeTotal, size));
    ++fCount;
}

CHBCIAuftragsSegmentCollector::CHBCIAuftragsSegmentCollector(CHBCIAuftragsJobAccess& job, int32_t sizeLimit,
                                                             CHBCIAuftragsSegment* first)
    : CHBCISegmentCollector(sizeLimit)
{
    if (first != nullptr) {
        fSegmentCode = first->GetSegmentCode();
        fMaxCount = job.GetMaxAuftraege(*first);
    }
    if (job.UsesPINTAN()) {
        // Held for the whole block because pintan is a plain pointer into the same object. The
        // cast gives null for a medium without the PIN/TAN queries, and the job's limit then
        // stays.
        const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium = job.GetSicherheitsMedium();
        const auto* pintan = dynamic_cast<const CHBCIPINTANMediumQueries*>(medium.Get());
        if (pintan != nullptr && pintan->NeedsTANForSegment(fSegmentCode, job.GetHBCIVersion())) {
            fTANPerAuftrag = true;
            // Overrides the job's limit. With a first segment fCount becomes 1 below, so Fits
            // refuses all further ones.
            fMaxCount = 1;
        }
    }
    if (first != nullptr) {
        fSegmente.Add(first);
        fSizeTotal = first->GetApproxDataSize();
        fCount = 1;
    }
}

CHBCIAuftragsSegmentCollector::~CHBCIAuftragsSegmentCollector() = default;

bool CHBCIAuftragsSegmentCollector::Collect(CHBCIAuftragsSegment* segment, int32_t size)
{
    if (segment == nullptr || !Fits(size))
        return false;
    if (CStr255_AC::Compare(segment->GetSegmentCode().Pascal(), fSegmentCode.Pascal()) != 0)
        return false;
    fSegmente.Add(segment);
    Count(size);
    return true;
}

CHBCISammlerCollector::CHBCISammlerCollector(CHBCIAuftragsJobAccess& job, int32_t sizeLimit, CHBCIAuftragsSegment* firstItem)
    : CHBCISegmentCollector(sizeLimit)
{
    if (firstItem == nullptr)
        ThrowACMemFullError();
    // Items are grouped by this code, not by their own segment code, and Collect compares the same
    // value.
    fSegmentCode = firstItem->GetGeschaeftsvorfallKennung();
    CHBCIAuftragsSegment* created = job.NewAuftragsSegment(fSegmentCode);
    auto* sammler = dynamic_cast<CHBCISammlerAuftrag*>(created);
    if (sammler == nullptr) {
        // The cast failed, so no holder has taken the created segment and it must be deleted here
        // before the throw.
        DiscardUnadoptedSegmentRegistration(created);
        ThrowACMemFullError();
    }
    // Adopted before the calls below, so that an exception from them does not leak the collective
    // order.
    fSammler = sammler;
    fMaxCount = job.GetMaxSammlerPosten(*sammler);
    sammler->InitFromEinzelPosten(job.GetJob(), firstItem);
    // Measured before the item is added, whose size is then added separately: 300 for the order
    // and 120 for the item start the total at 420. fCount counts items only.
    fSizeTotal = ClampSize(AddSizes(fSizeTotal, sammler->GetApproxDataSize()));
    sammler->AddEinzelPosten(firstItem);
    fSizeTotal = ClampSize(AddSizes(fSizeTotal, firstItem->GetApproxDataSize()));
    fCount = 1;
}

CHBCISammlerCollector::~CHBCISammlerCollector() = default;

bool CHBCISammlerCollector::Collect(CHBCIAuftragsSegment* item, int32_t size)
{
    if (item == nullptr || !Fits(size))
        return false;
    if (CStr255_AC::Compare(item->GetGeschaeftsvorfallKennung().Pascal(), fSegmentCode.Pascal()) != 0)
        return false;
    // Asked last, once limits and code agree; a refusal leaves count and total unchanged.
    if (!fSammler->CanAddEinzelPosten(item))
        return false;
    fSammler->AddEinzelPosten(item);
    Count(size);
    return true;
}
