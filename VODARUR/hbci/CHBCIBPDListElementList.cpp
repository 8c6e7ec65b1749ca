/*
 * Keeps bank parameter data in memory, keyed by country, bank code and HBCI version, and moves it
 * to and from a file. An entry holds up to four single segments and a sorted list of parameter
 * segments, each pointing back to its entry. ReplaceBPD fills an entry from a bank's answer, the
 * Find methods pick parameter segments by code and version, and Load and Save exchange entries
 * with the file through ReadItem and WriteItem. A failed Load blocks Save until a later Load
 * succeeds, the path changes or ReplaceStoreFile is called.
 */
#include "CHBCIBPDListElementList.h"

#include <memory>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIDEGs.h"
#include "CHBCISepaLastschriftWahl.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "MRefCountable_AC.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIText.h"

namespace {

// With nine digits the largest stored number is 999999999, which still fits an int32_t.
constexpr int32_t kNumberDigits = 9;
// Answer of GetHBCIVersionInUse for a bank without an entry.
constexpr int32_t kDefaultHBCIVersionInUse = 220;
// Upper limit that ReplaceBPD puts on the version in use of a new entry.
constexpr int32_t kHighestHBCIVersionInUse = 300;
// Start value of the size estimate, before the segments are added.
constexpr int32_t kEntryFixedSize = 52;
constexpr int32_t kStreamGrowStep = 1024;
constexpr int32_t kAlertKindError = 2;
constexpr const char* kKommunikationCode = "HIKOM";

// The function-local static is built on the first call, so registrations made during program start
// find a finished list whatever the initialisation order of the source files.
CLongintList_AC& RegisteredVersions()
{
    static CLongintList_AC versions;
    return versions;
}

// Reduces a comparison result to -1, 0 or 1 before it is narrowed. A plain cast to int16_t would
// turn 65536 into 0 and make two different codes look equal.
int16_t Sign(int value)
{
    return static_cast<int16_t>((value > 0) - (value < 0));
}

int16_t CompareCodes(const CStr255_AC& a, const CStr255_AC& b)
{
    return Sign(CStr255_AC::Compare(a.Pascal(), b.Pascal()));
}

// The communication parameters' class lives with the account information
// services; here they are known by their code.
bool IsKommunikationSegment(const CHBCISegment* segment)
{
    // The code alone does not decide: the segment must also be a BPD segment and not a parameter
    // segment. The first test is what makes the callers' static_cast to CHBCIBPDSegment valid.
    return dynamic_cast<const CHBCIBPDSegment*>(segment) != nullptr &&
           dynamic_cast<const CHBCIBPDGeschaeftsVorfall*>(segment) == nullptr &&
           segment->GetSegmentCode().View() == kKommunikationCode;
}

// Bisection key over a parameter list: code only, or code and version.
struct ParameterKey {
    // Borrowed for one search; the compare function fetches the elements through it.
    const CHBCIBPDGeschaeftsVorfallSortedAutoList* list;
    CStr255_AC code;
    int32_t version;
    // When false, version is ignored and all versions of the code compare as equal.
    bool withVersion;
};

// Negative when the key sorts before the element at index, positive when it sorts after. The
// bisection works only while the list is ordered by code first and by version second.
int16_t CompareParameterKeyAt(int32_t index, void* data)
{
    const auto* key = static_cast<const ParameterKey*>(data);
    const CHBCIBPDGeschaeftsVorfall* element = key->list->At(index);
    if (element == nullptr)
        ThrowACMemFullError();
    const int16_t byCode = CompareCodes(key->code, element->GetSegmentCode());
    if (byCode != 0 || !key->withVersion)
        return byCode;
    const int32_t version = element->GetSegmentVersion();
    return static_cast<int16_t>((key->version > version) - (key->version < version));
}

bool HasCode(const CHBCIBPDGeschaeftsVorfall* segment, const CStr255_AC& code)
{
    if (segment == nullptr)
        ThrowACMemFullError();
    return segment->GetSegmentCode() == code;
}

// Reads one '+' number of a stored entry; a missing or malformed one means
// the entry is damaged.
int32_t ReadStoredNumber(CRandomAccessStream_AC& stream)
{
    CHBCINumber number(nullptr, HBCISyntax::kElementEnd, 0, 0, kNumberDigits);
    number.Read(stream);
    if (!number.IsAvailable() || number.HasReadError())
        ThrowACError(ACErr::kAssertion);
    return number.GetValue();
}

void WriteStoredNumber(CRandomAccessStream_AC& stream, int32_t& lastDataPosition, int32_t value)
{
    // A negative number would not read back; such an entry cannot be stored.
    if (value < 0)
        ThrowACError(ACErr::kAssertion);
    CHBCINumber number(nullptr, HBCISyntax::kElementEnd, 0, 0, kNumberDigits, value);
    number.Write(stream, lastDataPosition);
}

} // namespace

CHBCIBPDListElement::CHBCIBPDListElement() = default;

CHBCIBPDListElement::CHBCIBPDListElement(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                         int32_t hbciVersion, int32_t hbciVersionInUse)
    : fCountryCode(countryCode), fBankCode(bankCode), fHBCIVersion(hbciVersion), fHBCIVersionInUse(hbciVersionInUse)
{
}

CHBCIBPDListElement::~CHBCIBPDListElement()
{
    // Segments that are still referenced elsewhere outlive the entry and must not keep a pointer
    // to it.
    Clear();
}

// Puts a segment into one of the single slots; null empties the slot. An occupied slot holds a
// reference of its own, and its segment names this entry as owner.
template <class S>
void CHBCIBPDListElement::Attach(S*& slot, S* segment)
{
    if (slot == segment)
        return;
    S* old = slot;
    // The old segment may live on through other references, so its pointer to this entry is
    // cleared before it is let go.
    if (old != nullptr)
        old->SetOwner(nullptr);
    S::Retain(segment);
    slot = segment;
    if (segment != nullptr)
        segment->SetOwner(this);
    // Released last, because this may destroy the old segment; by now the slot already holds the
    // new one.
    S::Release(old);
}

void CHBCIBPDListElement::Clear()
{
    // Positions count from 1. The owners are reset before FreeAll, since afterwards the segments
    // can no longer be reached through the list.
    for (int32_t index = 1; index <= fGeschaeftsVorfaelle.GetCount(); ++index) {
        if (CHBCIBPDGeschaeftsVorfall* segment = fGeschaeftsVorfaelle.At(index))
            segment->SetOwner(nullptr);
    }
    fGeschaeftsVorfaelle.FreeAll();
    // Setting null runs through Attach, which clears the owner and gives up the reference; an
    // empty slot is left as it is.
    SetAllgemein(nullptr);
    SetKommunikation(nullptr);
    SetSicherheitsverfahren(nullptr);
    SetKomprimierungsverfahren(nullptr);
}

void CHBCIBPDListElement::SetAllgemein(CHBCIBPDAllgemein* segment)
{
    Attach(fAllgemein, segment);
}

void CHBCIBPDListElement::SetKommunikation(CHBCIBPDSegment* segment)
{
    Attach(fKommunikation, segment);
}

void CHBCIBPDListElement::SetSicherheitsverfahren(CHBCIBPDSicherheitsverfahren* segment)
{
    Attach(fSicherheitsverfahren, segment);
}

void CHBCIBPDListElement::SetKomprimierungsverfahren(CHBCIBPDKomprimierungsverfahren* segment)
{
    Attach(fKomprimierungsverfahren, segment);
}

void CHBCIBPDListElement::AddGeschaeftsVorfall(CHBCIBPDGeschaeftsVorfall* segment)
{
    if (segment == nullptr)
        return;
    // The list is sorted, so the call order does not matter to the lookups by code and version.
    fGeschaeftsVorfaelle.Add(segment);
    segment->SetOwner(this);
}

// Returns the highest stored version of the code, or null when the code is not stored.
CHBCIBPDGeschaeftsVorfall* CHBCIBPDListElement::FindGeschaeftsVorfall(const CStr255_AC& parameterCode) const
{
    ParameterKey key{&fGeschaeftsVorfaelle, parameterCode, 0, false};
    int32_t index = 0;
    if (!fGeschaeftsVorfaelle.Search(&CompareParameterKeyAt, &key, index))
        return nullptr;
    // The search may stop at any version of the code. With versions 1, 2 and 3 stored and a hit on
    // 2, the loop moves to 3 and ends at the next code or at the end of the list.
    while (index < fGeschaeftsVorfaelle.GetCount() && HasCode(fGeschaeftsVorfaelle.At(index + 1), parameterCode))
        ++index;
    return fGeschaeftsVorfaelle.At(index);
}

CHBCIBPDGeschaeftsVorfall* CHBCIBPDListElement::FindGeschaeftsVorfallUpToVersion(const CStr255_AC& parameterCode,
                                                                                 int32_t segmentVersion) const
{
    // The search ignores the version, because the wanted one need not be stored; the limit is
    // applied by walking from the hit.
    ParameterKey key{&fGeschaeftsVorfaelle, parameterCode, 0, false};
    int32_t index = 0;
    if (!fGeschaeftsVorfaelle.Search(&CompareParameterKeyAt, &key, index))
        return nullptr;
    const auto versionAt = [this](int32_t i) { return fGeschaeftsVorfaelle.At(i)->GetSegmentVersion(); };
    // With versions 1, 3 and 5 stored and a limit of 4, a hit on 5 steps down to 3, while a hit on
    // 1 climbs to 3 and stops before 5.
    if (versionAt(index) > segmentVersion) {
        while (versionAt(index) > segmentVersion) {
            --index;
            // The walk has left the list or reached another code, so no stored version is within
            // the limit.
            if (index < 1 || !HasCode(fGeschaeftsVorfaelle.At(index), parameterCode))
                return nullptr;
        }
    } else {
        while (index < fGeschaeftsVorfaelle.GetCount() &&
               HasCode(fGeschaeftsVorfaelle.At(index + 1), parameterCode) && versionAt(index + 1) <= segmentVersion)
            ++index;
    }
    return fGeschaeftsVorfaelle.At(index);
}

CHBCIBPDGeschaeftsVorfall* CHBCIBPDListElement::FindGeschaeftsVorfallVersion(const CStr255_AC& parameterCode,
                                                                             int32_t segmentVersion) const
{
    // Code and version must both match; there is no fallback to a neighbouring version.
    ParameterKey key{&fGeschaeftsVorfaelle, parameterCode, segmentVersion, true};
    int32_t index = 0;
    if (!fGeschaeftsVorfaelle.Search(&CompareParameterKeyAt, &key, index))
        return nullptr;
    return fGeschaeftsVorfaelle.At(index);
}

// Strings the descriptions together in the order in which WriteTo stores the segments, each
// followed by two carriage returns. An entry without segments gives an empty text.
std::string CHBCIBPDListElement::GetText() const
{
    std::string text;
    const auto append = [&text](const CHBCISegment* segment) {
        if (segment != nullptr) {
            text += segment->GetDescription("");
            text += "\r\r";
        }
    };
    append(fAllgemein);
    append(fKommunikation);
    append(fSicherheitsverfahren);
    append(fKomprimierungsverfahren);
    for (int32_t index = 1; index <= fGeschaeftsVorfaelle.GetCount(); ++index)
        append(fGeschaeftsVorfaelle.At(index));
    return text;
}

int32_t CHBCIBPDListElement::GetApproxDataSize() const
{
    // Summed in 64 bits, so that adding up large segments does not overflow an int32_t before the
    // result is capped at INT32_MAX.
    int64_t size = kEntryFixedSize;
    const auto add = [&size](const CHBCISegment* segment) {
        if (segment != nullptr)
            size += segment->GetApproxDataSize();
    };
    add(fAllgemein);
    add(fKommunikation);
    add(fSicherheitsverfahren);
    add(fKomprimierungsverfahren);
    for (int32_t index = 1; index <= fGeschaeftsVorfaelle.GetCount(); ++index)
        add(fGeschaeftsVorfaelle.At(index));
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// The order written here is the one ReadFrom relies on: four header elements, the single segments,
// then the parameter segments. A single segment that is not set leaves no mark; the reader notices
// its absence from the type of the segment that follows.
void CHBCIBPDListElement::WriteTo(CRandomAccessStream_AC& stream) const
{
    // Passed by reference through all writes of this entry, so that each one continues from the
    // state the previous one left.
    int32_t lastDataPosition = 0;
    WriteStoredNumber(stream, lastDataPosition, fCountryCode);
    CHBCIKreditinstitutCode bankCode(nullptr, HBCISyntax::kElementEnd, 0, fBankCode.Pascal());
    bankCode.Write(stream, lastDataPosition);
    WriteStoredNumber(stream, lastDataPosition, fHBCIVersion);
    WriteStoredNumber(stream, lastDataPosition, fHBCIVersionInUse);
    const auto write = [&](const CHBCISegment* segment) {
        if (segment != nullptr)
            segment->Write(stream, lastDataPosition);
    };
    write(fAllgemein);
    write(fKommunikation);
    write(fSicherheitsverfahren);
    write(fKomprimierungsverfahren);
    for (int32_t index = 1; index <= fGeschaeftsVorfaelle.GetCount(); ++index) {
        const CHBCIBPDGeschaeftsVorfall* segment = fGeschaeftsVorfaelle.At(index);
        if (segment == nullptr)
            ThrowACMemFullError();
        write(segment);
    }
}

// Meant for a fresh entry, as nothing is cleared first. An exception can leave the entry half
// filled, which is why ReadItem then throws it away.
void CHBCIBPDListElement::ReadFrom(CRandomAccessStream_AC& stream)
{
    fCountryCode = ReadStoredNumber(stream);
    CHBCIKreditinstitutCode bankCode(nullptr, HBCISyntax::kElementEnd, 0);
    bankCode.Read(stream);
    if (bankCode.HasReadError())
        ThrowACError(ACErr::kAssertion);
    fBankCode = CKreditinstitutsCode(bankCode.GetValue().Pascal());
    fHBCIVersion = ReadStoredNumber(stream);
    fHBCIVersionInUse = ReadStoredNumber(stream);

    // Which of the single segments may still come: HIBPA only first, then
    // HIKOM, HISHV and HIKPV in this order; after them parameter segments.
    enum Expect { kAllgemein, kKommunikation, kSicherheit, kKomprimierung, kParameter };
    // The state only moves forward. For HIBPA, HIKPV and a parameter segment, the first fills its
    // slot, the second passes the HIKOM and HISHV states unmatched within one pass and is taken as
    // HIKPV, and the third goes into the list.
    Expect expect = kAllgemein;
    while (stream.GetPosition() < stream.GetSize()) {
        int32_t start = 0;
        int32_t end = 0;
        // Holds the segment for this pass only; what is to stay must be given to a setter or to
        // the list before the pass ends.
        const CRefCountingPtr_AC<CHBCISegment> segment(ReadSegment(stream, start, end, nullptr));
        if (!segment)
            continue;
        CHBCISegment* read = segment.Get();
        // The state advances whether or not the first segment is a HIBPA, so a HIBPA further back
        // is not accepted. A segment that does not match falls through to the next test.
        if (expect == kAllgemein) {
            expect = kKommunikation;
            if (auto* hibpa = dynamic_cast<CHBCIBPDAllgemein*>(read)) {
                SetAllgemein(hibpa);
                continue;
            }
        }
        if (expect == kKommunikation) {
            if (IsKommunikationSegment(read)) {
                SetKommunikation(static_cast<CHBCIBPDSegment*>(read));
                expect = kSicherheit;
                continue;
            }
            // Not a HIKOM: the same segment is now offered as HISHV. A HIKOM that comes after this
            // point matches no later test and is dropped.
            expect = kSicherheit;
        }
        if (expect == kSicherheit) {
            expect = kKomprimierung;
            if (auto* hishv = dynamic_cast<CHBCIBPDSicherheitsverfahren*>(read)) {
                SetSicherheitsverfahren(hishv);
                continue;
            }
        }
        if (expect == kKomprimierung) {
            // From here on only parameter segments are taken, so a second HIKPV is dropped too.
            expect = kParameter;
            if (auto* hikpv = dynamic_cast<CHBCIBPDKomprimierungsverfahren*>(read)) {
                SetKomprimierungsverfahren(hikpv);
                continue;
            }
        }
        // Sorted insertion keeps the lookups' bisection sound even when a
        // file holds its parameter segments out of order.
        if (auto* parameter = dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(read))
            AddGeschaeftsVorfall(parameter);
    }
}

CHBCIBPDListElementList& CHBCIBPDListElementList::GetInstance()
{
    // One store for the whole process, built on first use.
    static CHBCIBPDListElementList store;
    return store;
}

CHBCIBPDListElementList::CHBCIBPDListElementList() = default;

CHBCIBPDListElementList::~CHBCIBPDListElementList() = default;

// Orders by country, then bank code, then HBCI version. The version in use is left out on purpose
// of the key: FindBank searches with 0 there and still meets the entry.
int16_t CHBCIBPDListElementList::Compare(const CHBCIBPDListElement* a, const CHBCIBPDListElement* b) const
{
    if (a->GetCountryCode() != b->GetCountryCode())
        return a->GetCountryCode() < b->GetCountryCode() ? -1 : 1;
    const int16_t byBank = Sign(CStr255_AC::Compare(a->GetBankCode().Pascal(), b->GetBankCode().Pascal()));
    if (byBank != 0)
        return byBank;
    if (a->GetHBCIVersion() != b->GetHBCIVersion())
        return a->GetHBCIVersion() < b->GetHBCIVersion() ? -1 : 1;
    return 0;
}

void CHBCIBPDListElementList::SetFilePath(const std::string& path)
{
    // A load failure belongs to the file it came from; with another path Save is no longer
    // blocked. Setting the same path again keeps the block.
    if (path != fFile.GetPath())
        fLoadFailure = 0;
    fFile.SetPath(path);
}

void CHBCIBPDListElementList::RegisterGeschaeftsVorfallCode(const CStr255_AC& orderCode, const char* parameterCode)
{
    // Only the pointer is kept, so the parameter code's text must outlive the store. A second
    // registration of the same order code replaces the first.
    fJobCodes[std::string(orderCode.View())] = parameterCode;
}

// Null means that the order code was not registered; the lookups by order code then find nothing.
const char* CHBCIBPDListElementList::GetParameterCode(const CStr255_AC& orderCode) const
{
    const auto found = fJobCodes.find(std::string(orderCode.View()));
    return found != fJobCodes.end() ? found->second : nullptr;
}

CHBCIBPDListElement* CHBCIBPDListElementList::FindBank(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                       int32_t hbciVersion) const
{
    // A temporary entry without segments serves as search key. The result still belongs to the
    // list.
    const CHBCIBPDListElement key(countryCode, bankCode, hbciVersion, 0);
    return GetSame(&key);
}

void CHBCIBPDListElementList::RemoveBank(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                         int32_t hbciVersion)
{
    CHBCIBPDListElement* entry = FindBank(countryCode, bankCode, hbciVersion);
    if (entry == nullptr)
        return;
    // Taken out of the list before it is deleted, so that the list never holds a dangling pointer.
    // Pointers to the entry from earlier lookups become invalid here.
    Remove(entry);
    delete entry;
}

int32_t CHBCIBPDListElementList::GetBPDVersion(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                               int32_t hbciVersion) const
{
    const CHBCIBPDAllgemein* hibpa = GetBPDAllgemein(countryCode, bankCode, hbciVersion);
    // 0 stands both for missing parameter data and for data whose version ReadItem has reset.
    return hibpa != nullptr ? hibpa->GetBPDVersion() : 0;
}

int32_t CHBCIBPDListElementList::GetHBCIVersionInUse(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                     int32_t hbciVersion) const
{
    const CHBCIBPDListElement* entry = FindBank(countryCode, bankCode, hbciVersion);
    return entry != nullptr ? entry->GetHBCIVersionInUse() : kDefaultHBCIVersionInUse;
}

void CHBCIBPDListElementList::SetHBCIVersionInUse(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                  int32_t hbciVersion, int32_t versionInUse)
{
    // A bank without an entry gets one that has no segments, so an existing entry does not prove
    // that parameter data is present.
    if (CHBCIBPDListElement* entry = FindBank(countryCode, bankCode, hbciVersion))
        entry->SetHBCIVersionInUse(versionInUse);
    else
        Add(std::make_unique<CHBCIBPDListElement>(countryCode, bankCode, hbciVersion, versionInUse).release());
    fChanged = true;
}

// Asks the HIBPA stored under hbciVersion itself, or else the first one found under another
// registered version. If 300 is asked for and only 220 has a HIBPA, that one decides whether 300
// is listed. Throws when there is none at all.
bool CHBCIBPDListElementList::IsHBCIVersionSupported(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                     int32_t hbciVersion) const
{
    if (const CHBCIBPDAllgemein* hibpa = GetBPDAllgemein(countryCode, bankCode, hbciVersion))
        return hibpa->IsHBCIVersionListed(hbciVersion);
    const CLongintList_AC& versions = RegisteredVersions();
    for (int32_t index = 1; index <= versions.GetCount(); ++index) {
        const int32_t registered = versions.GetLongAt(index);
        // Already looked up before the loop.
        if (registered == hbciVersion)
            continue;
        // The first HIBPA found settles the answer, even a negative one; later versions are not
        // asked.
        if (const CHBCIBPDAllgemein* hibpa = GetBPDAllgemein(countryCode, bankCode, registered))
            return hibpa->IsHBCIVersionListed(hbciVersion);
    }
    ThrowACError(kHBCIErrBPDNotAvailable);
}

// Returns the first supported version in the order of the registered list, not the highest one.
// Throws when none is supported, also when no version is registered.
int32_t CHBCIBPDListElementList::FindSupportedHBCIVersion(int32_t countryCode,
                                                          const CKreditinstitutsCode& bankCode) const
{
    const CLongintList_AC& versions = RegisteredVersions();
    for (int32_t index = 1; index <= versions.GetCount(); ++index) {
        const int32_t version = versions.GetLongAt(index);
        try {
            if (IsHBCIVersionSupported(countryCode, bankCode, version))
                return version;
        } catch (const CException_AC&) {
            // No BPD for this version: try the next one.
        }
    }
    ThrowACError(kHBCIErrNoSupportedHBCIVersion);
}

CHBCIBPDAllgemein* CHBCIBPDListElementList::GetBPDAllgemein(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                            int32_t hbciVersion) const
{
    const CHBCIBPDListElement* entry = FindBank(countryCode, bankCode, hbciVersion);
    // Null covers two cases: the bank has no entry, or its entry has no HIBPA.
    return entry != nullptr ? entry->GetAllgemein() : nullptr;
}

CHBCIBPDSegment* CHBCIBPDListElementList::GetBPDKommunikation(int32_t countryCode,
                                                              const CKreditinstitutsCode& bankCode,
                                                              int32_t hbciVersion) const
{
    const CHBCIBPDListElement* entry = FindBank(countryCode, bankCode, hbciVersion);
    return entry != nullptr ? entry->GetKommunikation() : nullptr;
}

CHBCIBPDSicherheitsverfahren* CHBCIBPDListElementList::GetBPDSicherheitsverfahren(
    int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion) const
{
    const CHBCIBPDListElement* entry = FindBank(countryCode, bankCode, hbciVersion);
    return entry != nullptr ? entry->GetSicherheitsverfahren() : nullptr;
}

bool CHBCIBPDListElementList::HasBPDSicherheitsverfahren(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                         int32_t hbciVersion) const
{
    return GetBPDSicherheitsverfahren(countryCode, bankCode, hbciVersion) != nullptr;
}

std::string CHBCIBPDListElementList::GetBPDText(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                int32_t hbciVersion) const
{
    const CHBCIBPDListElement* entry = FindBank(countryCode, bankCode, hbciVersion);
    return entry != nullptr ? entry->GetText() : std::string();
}

CHBCIBPDGeschaeftsVorfall* CHBCIBPDListElementList::FindGeschaeftsVorfallForJob(
    int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion, const CStr255_AC& orderCode) const
{
    // An order is looked up through the code of its parameter segment, which the registration
    // supplies. The result is the highest stored version of that segment.
    const char* parameterCode = GetParameterCode(orderCode);
    if (parameterCode == nullptr)
        return nullptr;
    return FindGeschaeftsVorfall(countryCode, bankCode, hbciVersion, CStr255_AC(std::string_view(parameterCode)));
}

CHBCIBPDGeschaeftsVorfall* CHBCIBPDListElementList::FindGeschaeftsVorfall(int32_t countryCode,
                                                                          const CKreditinstitutsCode& bankCode,
                                                                          int32_t hbciVersion,
                                                                          const CStr255_AC& parameterCode) const
{
    const CHBCIBPDListElement* entry = FindBank(countryCode, bankCode, hbciVersion);
    return entry != nullptr ? entry->FindGeschaeftsVorfall(parameterCode) : nullptr;
}

CHBCIBPDGeschaeftsVorfall* CHBCIBPDListElementList::FindGeschaeftsVorfallForJobUpToVersion(
    int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion, const CStr255_AC& orderCode,
    int32_t segmentVersion) const
{
    const char* parameterCode = GetParameterCode(orderCode);
    const CHBCIBPDListElement* entry = FindBank(countryCode, bankCode, hbciVersion);
    if (parameterCode == nullptr || entry == nullptr)
        return nullptr;
    // Gives the highest version not above segmentVersion, so a newer parameter segment of the bank
    // does not hide an older one the caller can use.
    return entry->FindGeschaeftsVorfallUpToVersion(CStr255_AC(std::string_view(parameterCode)), segmentVersion);
}

CHBCIBPDGeschaeftsVorfall* CHBCIBPDListElementList::FindGeschaeftsVorfallForJobVersion(
    int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion, const CStr255_AC& orderCode,
    int32_t segmentVersion) const
{
    const char* parameterCode = GetParameterCode(orderCode);
    if (parameterCode == nullptr)
        return nullptr;
    return FindGeschaeftsVorfallVersion(countryCode, bankCode, hbciVersion,
                                        CStr255_AC(std::string_view(parameterCode)), segmentVersion);
}

CHBCIBPDGeschaeftsVorfall* CHBCIBPDListElementList::FindGeschaeftsVorfallVersion(
    int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion, const CStr255_AC& parameterCode,
    int32_t segmentVersion) const
{
    const CHBCIBPDListElement* entry = FindBank(countryCode, bankCode, hbciVersion);
    return entry != nullptr ? entry->FindGeschaeftsVorfallVersion(parameterCode, segmentVersion) : nullptr;
}

CHBCIBPDGeschaeftsVorfall* CHBCIBPDListElementList::FindGeschaeftsVorfallMapped(
    int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion, const CStr255_AC& orderCode,
    CStr255_AC& sendCode) const
{
    const CHBCIBPDMapping mapping(*this, countryCode, bankCode, hbciVersion, orderCode);
    // Set in either case, even when the mapping has no parameter segment and null is returned.
    sendCode = mapping.GetAuftragsCode();
    return mapping.GetGeschaeftsVorfall();
}

// Returns true only when the HIBPA and all recognised segments were taken. False does not mean
// that nothing changed: after a rejected later segment the entry holds the new data without it.
bool CHBCIBPDListElementList::ReplaceBPD(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                         int32_t hbciVersion, const CStr255_AC& userID, CHBCIBPDAllgemein* hibpa,
                                         std::span<CHBCISegment* const> segments)
{
    const auto tellUser = [&]() {
        CHBCICallback::GetInstance().Message(countryCode, bankCode, userID,
                                             GetHBCIText(HBCIBPDText::kMessageGroup, HBCIBPDText::kPartlyRejected),
                                             0);
    };
    // Without a HIBPA there is nothing to replace; the old entry stays and the user is not told.
    if (hibpa == nullptr)
        return false;
    // Checked before the entry is touched, so a rejected HIBPA leaves the stored data as it was.
    if (hibpa->GetInternExecutionStatus() != HBCIExecutionStatus::kExecuted) {
        tellUser();
        return false;
    }

    CHBCIBPDListElement* entry = FindBank(countryCode, bankCode, hbciVersion);
    if (entry != nullptr) {
        // Old and new data are never mixed: whatever the new answer lacks is gone from the entry
        // afterwards. The version in use survives, as Clear only drops segments.
        entry->Clear();
    } else {
        // A new entry starts with its own version, capped at 300: 220 stays 220, while a number
        // above 300 becomes 300.
        const int32_t inUse = hbciVersion > kHighestHBCIVersionInUse ? kHighestHBCIVersionInUse : hbciVersion;
        auto created = std::make_unique<CHBCIBPDListElement>(countryCode, bankCode, hbciVersion, inUse);
        // The plain pointer is taken first, because created is empty after release.
        entry = created.get();
        Add(created.release());
    }
    fChanged = true;
    entry->SetAllgemein(hibpa);

    bool allTaken = true;
    for (CHBCISegment* segment : segments) {
        // The HIBPA may appear among the segments as well; it is already in place.
        if (segment == nullptr || segment == hibpa)
            continue;
        auto* hishv = dynamic_cast<CHBCIBPDSicherheitsverfahren*>(segment);
        auto* hikpv = dynamic_cast<CHBCIBPDKomprimierungsverfahren*>(segment);
        auto* parameter = dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(segment);
        const bool isKommunikation = IsKommunikationSegment(segment);
        // Segments of other kinds are passed over and do not count as rejected.
        if (hishv == nullptr && hikpv == nullptr && parameter == nullptr && !isKommunikation)
            continue;
        if (segment->GetInternExecutionStatus() != HBCIExecutionStatus::kExecuted) {
            // One rejected segment does not stop the others from being stored.
            allTaken = false;
            continue;
        }
        if (isKommunikation)
            entry->SetKommunikation(static_cast<CHBCIBPDSegment*>(segment));
        else if (hishv != nullptr)
            entry->SetSicherheitsverfahren(hishv);
        else if (hikpv != nullptr)
            entry->SetKomprimierungsverfahren(hikpv);
        else
            entry->AddGeschaeftsVorfall(parameter);
    }
    // The user gets one message, however many segments were rejected.
    if (!allTaken)
        tellUser();
    return allTaken;
}

void CHBCIBPDListElementList::AlertStoreFailure(int16_t textIndex, int32_t code) const
{
    CHBCICallback::GetInstance().AlertError(0, CKreditinstitutsCode(), CStr255_AC(), kAlertKindError, code,
                                            GetHBCIText(HBCIBPDText::kAlertGroup, textIndex), 0);
}

// Replaces the content of the store with that of the file. The result may be an error although
// entries were read: a damaged record is noted in fReadError while the intact ones are kept.
int32_t CHBCIBPDListElementList::Load()
{
    FreeAll();
    fReadError = 0;
    int32_t failure = GuardKernelEntry("CHBCIBPDListElementList::Load", [this] {
        CHBCIInternFileList<CHBCIBPDListElementList> list(this, new CHBCIInternFileListItem(0, 0, nullptr),
                                                          kHBCIInternFileRecordKind);
        list.ReadItemList();
    });
    // A failure of the reading as a whole takes precedence over that of a single record.
    if (failure == 0)
        failure = fReadError;
    fReadError = 0;
    // Remembered beyond this call, because Save checks it; a load without failure sets it to 0 and
    // lifts the block.
    fLoadFailure = failure;
    if (failure != 0)
        AlertStoreFailure(HBCIBPDText::kLoadFailed, failure);
    return failure;
}

int32_t CHBCIBPDListElementList::Save()
{
    // Writing now would replace the records that could not be read with
    // nothing.
    if (fLoadFailure != 0)
        return fLoadFailure;
    int32_t failure = GuardKernelEntry("CHBCIBPDListElementList::Save", [this] {
        CHBCIInternFileList<CHBCIBPDListElementList> list(this, new CHBCIInternFileListItem(0, 0, nullptr),
                                                          kHBCIInternFileRecordKind);
        list.WriteItemList();
    });
    if (failure != 0) {
        // fChanged stays as it is, so the unsaved state remains visible after a failed write.
        AlertStoreFailure(HBCIBPDText::kSaveFailed, failure);
        return failure;
    }
    fChanged = false;
    return 0;
}

int32_t CHBCIBPDListElementList::ReplaceStoreFile()
{
    // Lifts the block on purpose: the file is written from memory, and records that could not be
    // read are given up. The block stays lifted even if this Save fails.
    fLoadFailure = 0;
    return Save();
}

void CHBCIBPDListElementList::WriteItem(CHBCIInternFileListItem& item, int32_t index)
{
    // Positions run from 1 to GetCount().
    if (index < 1 || index > GetCount())
        ThrowACMemFullError();
    const CHBCIBPDListElement* entry = At(index);
    if (entry == nullptr)
        ThrowACMemFullError();
    // The estimate only sets the first size of the buffer; the second argument lets it grow in
    // steps.
    TempHBCISecByteBlockStream stream(entry->GetApproxDataSize(), kStreamGrowStep);
    entry->WriteTo(stream);
    item.SetVersion(kHBCIBPDItemVersion);
    // The stream hands its block over to the item, so this must come after WriteTo.
    item.SetPayload(stream.DetachSecByteBlock());
}

// Turns one stored record into an entry. Errors are noted rather than thrown, so that one damaged
// record does not end the reading of the rest.
void CHBCIBPDListElementList::ReadItem(CHBCIInternFileListItem& item)
{
    const int32_t version = item.GetVersion();
    // Records outside the known version range are skipped without being counted as an error.
    if (version != kHBCIBPDItemVersionOld && (version < kHBCIBPDItemFamilyFirst || version > kHBCIBPDItemFamilyLast))
        return;
    auto entry = std::make_unique<CHBCIBPDListElement>();
    try {
        const HBCISecByteBlock* payload = item.GetPayload();
        // A record without content is treated like a damaged one, through the handler below.
        if (payload == nullptr || payload->empty())
            ThrowACError(ACErr::kAssertion);
        HBCIReadStream stream(*payload);
        entry->ReadFrom(stream);
    } catch (const CException_AC& e) {
        // An error code of 0 would look like success to Load, so it is replaced. With several
        // damaged records the last error stays.
        fReadError = e.GetError() != 0 ? e.GetError() : ACErr::kAssertion;
        return;
    }
    // The low 16 bits of the item version give the format: 0x10002 would mean format 2. The old
    // version number has no such part and counts as format 0.
    const int32_t formatVersion = version == kHBCIBPDItemVersionOld ? 0 : (version & 0xFFFF);
    // In formats other than 2 the stored BPD version is not used; with 0, GetBPDVersion answers as
    // if the bank had no data, while the segments themselves stay available.
    if (formatVersion != 2 && entry->GetAllgemein() != nullptr)
        entry->GetAllgemein()->SetBPDVersion(0);
    Add(entry.release());
}

// Registering a version again has no effect, so the list holds each version once.
void RegisterHBCIVersion(int32_t hbciVersion)
{
    CLongintList_AC& versions = RegisteredVersions();
    for (int32_t index = 1; index <= versions.GetCount(); ++index)
        if (versions.GetLongAt(index) == hbciVersion)
            return;
    versions.AddLong(hbciVersion);
}

const CLongintList_AC& GetRegisteredHBCIVersions()
{
    // Refers to the shared list itself, so later registrations and a reset show through it.
    return RegisteredVersions();
}

void ResetRegisteredHBCIVersions()
{
    RegisteredVersions().RemoveAll();
}
