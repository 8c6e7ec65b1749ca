#include "CHBCIInternKommunikationsElementList.h"

#include <atomic>
#include <mutex>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "HBCISecByteBlockStream.h"
#include "MRefCountable_AC.h"
#include "UHBCISegmentRegistration.h"

namespace {

using namespace HBCIElementArgs;
constexpr int32_t kSegmentVersion = 1;
constexpr int32_t kRegisteredForHBCIVersion = 300;
constexpr int32_t kMemberCount = 4;
constexpr int32_t kPayloadGrowStep = 512;

// The path is written when the kernel is opened and read by every lookup,
// which may run on another thread than the one that opens the kernel.
std::mutex gPathMutex;
std::string gKommunikationsFilePath;

std::atomic<HBCIKommunikationsAdresseReader> gAdresseReader{nullptr};

// Fills `list` for the bank from the address book after emptying it.
void ReadListForBank(CHBCIInternKommunikationsElementList& list, int32_t countryCode,
                     const CKreditinstitutsCode& bankCode)
{
    list.FreeAll();
    list.SetBank(countryCode, bankCode);
    ReadKommunikationFile(list);
}

} // namespace

CHBCIInternKommunikation::CHBCIInternKommunikation(CHBCIElement* parent, int32_t segmentVersion)
    : CHBCISegment(parent, HBCISyntax::kSegmentEnd, kOptional, kSegmentCode, segmentVersion, kMemberCount),
      fKreditInstitut(this, HBCISyntax::kTypeGroupAsElement, kMandatory),
      fTCPAdresse(this, HBCISyntax::kElementEnd, kOptional, 0, 255),
      fHTTPSAdresse(this, HBCISyntax::kElementEnd, kOptional, 0, 255),
      fRechenzentrum(this, HBCISyntax::kElementEnd, kOptional, 0, 2)
{
    AddMembers();
}

CHBCIInternKommunikation::CHBCIInternKommunikation(const CHBCIInternKommunikation& other)
    : CHBCISegment(other),
      fKreditInstitut(other.fKreditInstitut),
      fTCPAdresse(other.fTCPAdresse),
      fHTTPSAdresse(other.fHTTPSAdresse),
      fRechenzentrum(other.fRechenzentrum)
{
    AddMembers();
}

CHBCIInternKommunikation::~CHBCIInternKommunikation() = default;

void CHBCIInternKommunikation::AddMembers()
{
    AddElement(&fKreditInstitut);
    AddElement(&fTCPAdresse);
    AddElement(&fHTTPSAdresse);
    AddElement(&fRechenzentrum);
}

bool CHBCIInternKommunikation::IsValid(bool checkFlag)
{
    bool valid = true;
    if (IsAvailable()) {
        const int32_t code = GetRechenzentrum();
        if (code > kMaxRechenzentrum) {
            fRechenzentrum.ReportElementError(HBCIElementErr::kNumberTooLong, CStr255_AC::FromLong(code),
                                              HBCIElementErr::kTextTooLong);
            valid = false;
        }
    }
    const bool segmentValid = CHBCISegment::IsValid(checkFlag);
    return valid && segmentValid;
}

CHBCISegment* CHBCIInternKommunikation::Clone() const
{
    return new CHBCIInternKommunikation(*this);
}

CHBCISegment* CHBCIInternKommunikation::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIInternKommunikation(parent, segmentVersion);
}

int32_t CHBCIInternKommunikation::GetRechenzentrum() const
{
    return fRechenzentrum.IsAvailable() ? fRechenzentrum.GetValue() : 0;
}

void RegisterHBCIInternKommunikationSegments()
{
    RegisterSegment(CHBCIInternKommunikation::kSegmentCode, kSegmentVersion, kRegisteredForHBCIVersion,
                    &CHBCIInternKommunikation::Create);
}

CHBCIInternKommunikationsElementList::CHBCIInternKommunikationsElementList(unsigned char suffix)
{
    std::string path = GetKommunikationsFilePath();
    // Without a configured address book there is no file at all: a bare
    // suffix would otherwise name a file in the working directory.
    if (!path.empty() && suffix != 0)
        path.push_back(static_cast<char>(suffix));
    fFile.SetPath(path);
}

CHBCIInternKommunikationsElementList::~CHBCIInternKommunikationsElementList() = default;

void CHBCIInternKommunikationsElementList::SetKommunikationsFilePath(const std::string& path)
{
    const std::lock_guard lock(gPathMutex);
    gKommunikationsFilePath = path;
}

std::string CHBCIInternKommunikationsElementList::GetKommunikationsFilePath()
{
    const std::lock_guard lock(gPathMutex);
    return gKommunikationsFilePath;
}

void CHBCIInternKommunikationsElementList::SetBank(int32_t countryCode, const CKreditinstitutsCode& bankCode)
{
    fLaenderkennzeichen = countryCode;
    fBankleitzahl = bankCode;
}

// In: a list index and an empty item. Out: the entry's ISKOM segment in
// wire form as the item's plain payload, version 200. An index outside
// 1..count throws 100; a failure to write the segment passes.
void CHBCIInternKommunikationsElementList::WriteItem(CHBCIInternFileListItem& item, int32_t index)
{
    if (index < 1 || index > GetCount())
        ThrowACMemFullError();
    const CHBCIInternKommunikation* segment = At(index);
    if (segment == nullptr)
        ThrowACMemFullError();
    TempHBCISecByteBlockStream stream(segment->GetApproxDataSize(), kPayloadGrowStep);
    int32_t lastDataPosition = 0;
    segment->Write(stream, lastDataPosition);
    item.SetPayload(stream.DetachSecByteBlock());
    item.SetVersion(kHBCIKommunikationsItemVersion);
}

// In: one decrypted record of the address book. Records of another version
// and segments other than ISKOM are passed over; malformed element values
// are reported by the elements and read as not available. Out: on the
// first ISKOM of the wanted bank the list holds it and 301 is thrown to end
// the whole read; data that end inside a segment throw 301 too.
void CHBCIInternKommunikationsElementList::ReadItem(CHBCIInternFileListItem& item)
{
    if (item.GetVersion() != kHBCIKommunikationsItemVersion)
        return;
    const HBCISecByteBlock* payload = item.GetPayload();
    if (payload == nullptr || payload->empty())
        return;
    const CStr255_AC wantedBank = fBankleitzahl.AsStr255();
    HBCIReadStream stream(*payload);
    while (stream.GetPosition() < stream.GetSize()) {
        int32_t start = 0;
        int32_t end = 0;
        const CRefCountingPtr_AC<CHBCISegment> segment(ReadNextSegment(stream, start, end, nullptr));
        auto* entry = dynamic_cast<CHBCIInternKommunikation*>(segment.Get());
        if (entry == nullptr)
            continue;
        if (entry->GetLaenderkennzeichen() != fLaenderkennzeichen)
            continue;
        if (CStr255_AC::Compare(entry->GetBankleitzahl(), wantedBank) != 0)
            continue;
        Add(entry);
        ThrowACError(ACErr::kEndOfData);
    }
}

void ReadKommunikationFile(CHBCIInternKommunikationsElementList& list)
{
    if (list.GetFile().GetPath().empty())
        return;
    try {
        CHBCIInternFileList<CHBCIInternKommunikationsElementList> fileList(
            &list, new CHBCIInternFileListItem(0, 0, nullptr), kHBCIInternFileRecordKind);
        fileList.ReadItemList();
    } catch (const CException_AC&) {
        // The match itself ends the read with 301; a damaged or missing
        // book simply has no answer, and the caller then goes without.
    }
}

HBCIKommunikationsAdresseReader SetKommunikationsAdresseReader(HBCIKommunikationsAdresseReader reader)
{
    return gAdresseReader.exchange(reader);
}

CStr255_AC GetBPDKommunikationsAdresse(int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t service)
{
    const HBCIKommunikationsAdresseReader reader = gAdresseReader.load();
    if (reader == nullptr)
        return CStr255_AC();
    const CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
    const CLongintList_AC& versions = GetRegisteredHBCIVersions();
    for (int32_t index = 1; index <= versions.GetCount(); ++index) {
        const CHBCIBPDSegment* kommunikation =
            store.GetBPDKommunikation(countryCode, bankCode, versions.GetLongAt(index));
        if (kommunikation == nullptr)
            continue;
        const CStr255_AC address = reader(*kommunikation, service);
        if (!address.IsEmpty())
            return address;
    }
    return CStr255_AC();
}

CStr255_AC GetBPDKommunikationsAdresseForVersion(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                 int32_t hbciVersion, int32_t service)
{
    const HBCIKommunikationsAdresseReader reader = gAdresseReader.load();
    const CHBCIBPDSegment* kommunikation =
        CHBCIBPDListElementList::GetInstance().GetBPDKommunikation(countryCode, bankCode, hbciVersion);
    if (reader == nullptr || kommunikation == nullptr)
        return CStr255_AC();
    return reader(*kommunikation, service);
}

CStr255_AC GetStoredTCPAddress(CHBCIInternKommunikationsElementList& list, int32_t countryCode,
                               const CKreditinstitutsCode& bankCode)
{
    const CStr255_AC fromBPD = GetBPDKommunikationsAdresse(countryCode, bankCode, HBCIKommunikationsDienst::kTCP);
    if (!fromBPD.IsEmpty())
        return fromBPD;
    ReadListForBank(list, countryCode, bankCode);
    const CHBCIInternKommunikation* entry = list.First();
    return entry != nullptr ? entry->GetTCPAdresse() : CStr255_AC();
}

CStr255_AC GetStoredHTTPSAddress(CHBCIInternKommunikationsElementList& list, int32_t countryCode,
                                 const CKreditinstitutsCode& bankCode)
{
    const CStr255_AC fromBPD =
        GetBPDKommunikationsAdresse(countryCode, bankCode, HBCIKommunikationsDienst::kHTTPS);
    if (!fromBPD.IsEmpty())
        return fromBPD;
    ReadListForBank(list, countryCode, bankCode);
    const CHBCIInternKommunikation* entry = list.First();
    return entry != nullptr ? entry->GetHTTPSAdresse() : CStr255_AC();
}

int32_t GetStoredDataCentre(CHBCIInternKommunikationsElementList& list, int32_t countryCode,
                            const CKreditinstitutsCode& bankCode)
{
    ReadListForBank(list, countryCode, bankCode);
    const CHBCIInternKommunikation* entry = list.First();
    return entry != nullptr ? entry->GetRechenzentrum() : 0;
}
