#include "CHBCIInternSchluesselAliasList.h"

#include <cerrno>
#include <memory>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "HBCISecByteBlockStream.h"
#include "KernelEntry.h"
#include "UHBCIText.h"
#include "files/SafeFile.h"

namespace {

using namespace HBCIElementArgs;

constexpr int32_t kAlertKindErrorSchluesselAliasList = 2;
constexpr int32_t kMaxIdentityLength = 2147483647;
constexpr int32_t kBufferGrowStep = 1024;

int16_t Sign(int value)
{
    return static_cast<int16_t>(value < 0 ? -1 : value > 0 ? 1 : 0);
}

} // namespace

// ---------------------------------------------------------------------------

bool HBCIElementTreeHasReadError(const CHBCIElement& element)
{
    if (element.HasReadError())
        return true;
    const auto* group = dynamic_cast<const CHBCIMVEElement*>(&element);
    for (int32_t i = 1; group != nullptr && i <= group->GetElementCount(); ++i)
        if (HBCIElementTreeHasReadError(*group->GetElementAt(i)))
            return true;
    return false;
}

CHBCIInternSchluesselAliasSegment::CHBCIInternSchluesselAliasSegment(int32_t segmentVersion)
    : CHBCISegment(nullptr, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 4),
      fBank(this, kDEG, kMandatory),
      fUserID(this, kDE, kMandatory),
      fAliasKind(this, kDE, kMandatory, 2, 2),
      fIdentity(this, kDE, kOptional, 0, kMaxIdentityLength)
{
    AddMembers();
}

CHBCIInternSchluesselAliasSegment::CHBCIInternSchluesselAliasSegment(int32_t countryCode,
                                                                     const CKreditinstitutsCode& bankCode,
                                                                     const CStr255_AC& userID, int32_t aliasKind,
                                                                     const HBCISecByteBlock* identity)
    : CHBCIInternSchluesselAliasSegment(1)
{
    fBank.fCountryCode.SetValue(countryCode);
    fBank.fBankCode.SetValue(bankCode);
    fUserID.SetValue(userID);
    fAliasKind.SetValue(aliasKind);
    fIdentity.SetBlockCopy(identity);
}

CHBCIInternSchluesselAliasSegment::CHBCIInternSchluesselAliasSegment(const CHBCIInternSchluesselAliasSegment& other)
    : CHBCISegment(other),
      fBank(other.fBank),
      fUserID(other.fUserID),
      fAliasKind(other.fAliasKind),
      fIdentity(other.fIdentity)
{
    AddMembers();
}

CHBCIInternSchluesselAliasSegment::~CHBCIInternSchluesselAliasSegment() = default;

void CHBCIInternSchluesselAliasSegment::AddMembers()
{
    AddElement(&fBank);
    AddElement(&fUserID);
    AddElement(&fAliasKind);
    AddElement(&fIdentity);
}

CHBCISegment* CHBCIInternSchluesselAliasSegment::Clone() const
{
    return new CHBCIInternSchluesselAliasSegment(*this);
}

bool CHBCIInternSchluesselAliasSegment::IsValidAliasKind(int32_t kind)
{
    switch (kind) {
    case 0: case 1: case 10: case 11: case 20: case 33: case 34: case 35: case 39: case 40:
    case 41: case 42: case 51: case 52: case 60: case 65: case 70: case 80: case 81: case 90:
        return true;
    default:
        return false;
    }
}

bool CHBCIInternSchluesselAliasSegment::IsValid(bool checkFlag)
{
    bool valid = true;
    if (fAliasKind.IsAvailable() && !IsValidAliasKind(fAliasKind.GetValue())) {
        fAliasKind.ReportElementError(HBCIElementErr::kValueNotAllowed, CStr255_AC(),
                                      HBCIElementErr::kTextValueNotAllowed);
        valid = false;
    }
    return CHBCISegment::IsValid(checkFlag) && valid;
}

CHBCIInternSchluesselAliasSegment* ReadSchluesselAliasEntry(const HBCISecByteBlock& payload)
{
    auto entry = std::make_unique<CHBCIInternSchluesselAliasSegment>(1);
    HBCIReadStream stream(payload);
    entry->Read(stream);
    if (HBCIElementTreeHasReadError(*entry) || CStr255_AC::CompareCString(entry->GetSegmentCode(), entry->kSegmentCode) != 0 ||
        stream.GetPosition() != stream.GetSize() || !entry->IsValid(false))
        ThrowACError(ACErr::kAssertion);
    return entry.release();
}

// ---------------------------------------------------------------------------

CHBCIInternSchluesselAliasList& CHBCIInternSchluesselAliasList::GetInstance()
{
    static CHBCIInternSchluesselAliasList list;
    return list;
}

CHBCIInternSchluesselAliasList::CHBCIInternSchluesselAliasList() = default;

CHBCIInternSchluesselAliasList::~CHBCIInternSchluesselAliasList() = default;

int16_t CHBCIInternSchluesselAliasList::Compare(const CHBCIInternSchluesselAliasSegment* a,
                                                const CHBCIInternSchluesselAliasSegment* b) const
{
    if (a->GetAliasKind() != b->GetAliasKind())
        return a->GetAliasKind() < b->GetAliasKind() ? -1 : 1;
    if (a->GetCountryCode() != b->GetCountryCode())
        return a->GetCountryCode() < b->GetCountryCode() ? -1 : 1;
    const int order = CStr255_AC::Compare(a->GetBankCode(), b->GetBankCode());
    if (order != 0)
        return Sign(order);
    return Sign(CStr255_AC::Compare(a->GetUserID(), b->GetUserID()));
}

CHBCIInternSchluesselAliasSegment* CHBCIInternSchluesselAliasList::FindAlias(int32_t countryCode,
                                                                            const CKreditinstitutsCode& bankCode,
                                                                            const CStr255_AC& userID,
                                                                            int32_t aliasKind) const
{
    const CHBCIInternSchluesselAliasSegment key(countryCode, bankCode, userID, aliasKind, nullptr);
    for (int32_t i = 1; i <= GetCount(); ++i)
        if (Compare(&key, At(i)) == 0)
            return At(i);
    return nullptr;
}

CHBCIInternSchluesselAliasSegment* CHBCIInternSchluesselAliasList::FindAliasForProcedure(
    int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID, int32_t procedure) const
{
    return FindAlias(countryCode, bankCode, userID, ProcedureToAliasKind(procedure));
}

void CHBCIInternSchluesselAliasList::AddAlias(CHBCIInternSchluesselAliasSegment* entry)
{
    if (entry == nullptr)
        ThrowACMemFullError();
    Add(entry);
    fChanged = true;
}

void CHBCIInternSchluesselAliasList::RemoveAlias(CHBCIInternSchluesselAliasSegment* entry)
{
    RemoveAndRelease(entry);
    fChanged = true;
}

void CHBCIInternSchluesselAliasList::AlertFailure(int16_t textIndex, int32_t code) const
{
    CHBCICallback::GetInstance().AlertError(0, CKreditinstitutsCode(), CStr255_AC(), kAlertKindErrorSchluesselAliasList, code,
                                            GetHBCIText(HBCIAliasText::kAlertGroup, textIndex), 0);
}

int32_t CHBCIInternSchluesselAliasList::SetFileAside()
{
    std::string aside;
    if (const int error = files::SetFileAside(fFile.GetPath(), ".unreadable", aside); error != 0)
        return MapErrnoToError(error);
    fSetAsidePath = aside;
    return 0;
}

int32_t CHBCIInternSchluesselAliasList::Load()
{
    fReadError = 0;
    fSaveBlocked = 0;
    fSetAsidePath.clear();
    const int32_t failure = GuardKernelEntry("CHBCIInternSchluesselAliasList::Load", [this] {
        CHBCIInternFileList<CHBCIInternSchluesselAliasList> list(this, new CHBCIInternFileListItem(0, 0, nullptr),
                                                                 kHBCIInternFileRecordKind);
        list.ReadItemList();
    });
    if (failure != 0) {
        // Writing the list now would replace a file that may hold every
        // alias of the user with what little could be read.
        const int32_t asideFailure = SetFileAside();
        fSaveBlocked = asideFailure;
        AlertFailure(HBCIAliasText::kDamagedItems, failure);
        fChanged = true;
        return asideFailure != 0 ? asideFailure : failure;
    }
    const int32_t itemFailure = fReadError;
    if (itemFailure != 0) {
        AlertFailure(HBCIAliasText::kDamagedItems, itemFailure);
        fChanged = true;
        fReadError = 0;
    }
    return itemFailure;
}

int32_t CHBCIInternSchluesselAliasList::Save()
{
    // The unreadable file is still where the list would be written.
    if (fSaveBlocked != 0)
        return fSaveBlocked;
    const int32_t failure = GuardKernelEntry("CHBCIInternSchluesselAliasList::Save", [this] {
        CHBCIInternFileList<CHBCIInternSchluesselAliasList> list(this, new CHBCIInternFileListItem(0, 0, nullptr),
                                                                 kHBCIInternFileRecordKind);
        list.WriteItemList();
    });
    if (failure != 0) {
        AlertFailure(HBCIAliasText::kSaveFailed, failure);
        return failure;
    }
    fChanged = false;
    return 0;
}

void CHBCIInternSchluesselAliasList::WriteItem(CHBCIInternFileListItem& item, int32_t index)
{
    if (index < 1 || index > GetCount())
        ThrowACMemFullError();
    const CHBCIInternSchluesselAliasSegment* entry = At(index);
    TempHBCISecByteBlockStream stream(entry->GetApproxDataSize() + 256, kBufferGrowStep);
    int32_t lastDataPosition = 0;
    entry->Write(stream, lastDataPosition);
    item.SetVersion(kHBCISchluesselAliasItemVersion);
    item.SetPayload(stream.DetachSecByteBlock());
}

void CHBCIInternSchluesselAliasList::ReadItem(CHBCIInternFileListItem& item)
{
    if (item.GetVersion() != kHBCISchluesselAliasItemVersion)
        return;
    try {
        const HBCISecByteBlock* payload = item.GetPayload();
        if (payload == nullptr)
            ThrowACError(ACErr::kAssertion);
        CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment> entry(ReadSchluesselAliasEntry(*payload));
        // One entry per key: a later duplicate replaces nothing.
        if (FindAlias(entry->GetCountryCode(), entry->GetBankCode(), entry->GetUserID(), entry->GetAliasKind()) ==
            nullptr)
            Add(entry.Get());
    } catch (const CException_AC& failure) {
        fReadError = failure.GetError() != 0 ? failure.GetError() : ACErr::kAssertion;
    }
}

namespace {

// The kernel's view of the process-wide list.
class SchluesselAliasAccess : public CHBCIKeyAliasAccess {
public:
    bool FindPayload(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                     int32_t aliasKind, std::vector<uint8_t>& payload) const override
    {
        const CHBCIInternSchluesselAliasSegment* entry =
            CHBCIInternSchluesselAliasList::GetInstance().FindAlias(countryCode, bankCode, userID, aliasKind);
        if (entry == nullptr)
            return false;
        payload.clear();
        if (const HBCISecByteBlock* identity = entry->GetIdentity())
            payload.assign(identity->data(), identity->data() + identity->size());
        return true;
    }
    bool HasAliasForProcedure(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                              int32_t procedure) const override
    {
        return CHBCIInternSchluesselAliasList::GetInstance().FindAliasForProcedure(countryCode, bankCode, userID,
                                                                                   procedure) != nullptr;
    }
    void RemoveAliasForProcedure(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                                 int32_t procedure) override
    {
        CHBCIInternSchluesselAliasList& list = CHBCIInternSchluesselAliasList::GetInstance();
        if (CHBCIInternSchluesselAliasSegment* entry =
                list.FindAliasForProcedure(countryCode, bankCode, userID, procedure))
            list.RemoveAlias(entry);
    }
    void StorePayload(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                      int32_t aliasKind, std::span<const uint8_t> payload) override
    {
        CHBCIInternSchluesselAliasList& list = CHBCIInternSchluesselAliasList::GetInstance();
        const HBCISecByteBlock block(payload.data(), static_cast<uint32_t>(payload.size()));
        if (CHBCIInternSchluesselAliasSegment* entry = list.FindAlias(countryCode, bankCode, userID, aliasKind)) {
            entry->SetIdentity(&block);
            list.SetChanged();
            return;
        }
        const CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment> entry(
            new CHBCIInternSchluesselAliasSegment(countryCode, bankCode, userID, aliasKind, &block));
        list.AddAlias(entry.Get());
    }
};

} // namespace

CHBCIKeyAliasAccess& GetSchluesselAliasAccess()
{
    static SchluesselAliasAccess access;
    return access;
}
