/*
 * Gives C callers access to the TAN lists, TANs and reader polling of the PIN/TAN media, and plugs
 * those media and their segments into the kernel at registration. An exported entry runs its body
 * through RunPINTANEntry, which refuses work before the kernel is started and hands a failure back
 * as a number. Inside, PINTANMediumOf checks the access and fetches its medium from the shared
 * registry, and a dynamic_cast then finds out what that medium can do. The registry can only make
 * media whose factories are installed, so both registration steps have to run before the entries
 * are used.
 */
#include "UHBCIPINTAN.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "CException_AC.h"
#include "CHBCIChallengeParameterHHD13.h"
#include "CHBCIIntern2SchrittTANFile.h"
#include "CHBCIIntern2SchrittTANManuell.h"
#include "CHBCIInternTANRSAChipkarte.h"
#include "CHBCIInternTANSmartTAN.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CHBCIPINTANBPD.h"
#include "CHBCIShortGeschaeftsvorfallDescription.h"
#include "CHBCIPINTANVerwaltung.h"
#include "CHBCITAN2SchrittParameter.h"
#include "KernelEntry.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCITANMedien.h"

using vodarur::DMYLong;

namespace {

// The alias kind the bank's rejection of the PIN/TAN access removes.
constexpr int32_t kPINTANAliasKind = 40;
constexpr int32_t kHBCIVersion220 = 220;

// The administration area comes first because it registers the orders, while the file area adds
// nothing but its media factories.
constexpr HBCIKernelRegistration kPINTANRegistrations[] = {
    {"RegisterPINTANAdministrationArea", &RegisterPINTANAdministrationArea},
    {"RegisterTANListFileMediaArea", &RegisterTANListFileMediaArea},
};

// The started check comes before the body, so an entry called too early leaves its output
// parameters untouched. Bodies signal failure by throwing, and GuardKernelEntry makes the return
// code of it.
template <class Body>
int32_t RunPINTANEntry(const char* name, Body&& body)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry(name, std::forward<Body>(body));
}

// The TAN-list medium of the access: -32502 for a code that is not
// PIN/TAN, 521 for a PIN/TAN medium without lists.
CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> ListMedium(int32_t countryCode, const unsigned char* bankCode,
                                                           const unsigned char* userID, int32_t procedure,
                                                           CHBCITANListenMedium*& file)
{
    // The list entries have no HBCI version among their parameters, so the registry is asked with
    // version 0.
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium =
        PINTANMediumOf(countryCode, bankCode, userID, procedure, 0);
    // A medium without lists leaves `file` null instead of throwing here, because the callers
    // answer differently: reading settings reports an empty list, setting and clearing report an
    // unsupported operation.
    file = dynamic_cast<CHBCITANListenMedium*>(medium.Get());
    // `file` points into the object this reference holds, so a caller has to keep the returned
    // pointer for as long as it uses `file`.
    return medium;
}

} // namespace

CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> PINTANMediumOf(int32_t countryCode, const unsigned char* bankCode,
                                                               const unsigned char* userID, int32_t procedure,
                                                               int32_t hbciVersion)
{
    if (bankCode == nullptr || userID == nullptr)
        ThrowACMemFullError();
    // This check also makes the narrowing below harmless: the accepted codes lie between 32 and 43
    // and fit an int16_t.
    if (!IsPINTANProcedure(procedure))
        ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
    return CRefCountingPtr_AC<CHBCIInternSicherheitsMedium>(
        CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(
            countryCode, CKreditinstitutsCode(bankCode), CStr255_AC(userID), static_cast<int16_t>(procedure),
            hbciVersion));
}

// Fills the factory table for the media that keep no TAN-list file. The smartTAN and RSA card
// media install themselves through their own functions.
void InstallPINTANManuellFactories()
{
    SetSicherheitsMediumFactory(HBCISicherheitsMediumKind::kTANManuell, &CHBCIInternTANManuell::Create);
    SetSicherheitsMediumFactory(HBCISicherheitsMediumKind::k2SchrittTANManuell,
                                &CHBCIIntern2SchrittTANManuell::Create);
    InstallSmartTANFactory();
    InstallTANRSAFactory();
}

void InstallPINTANFileFactories()
{
    SetSicherheitsMediumFactory(HBCISicherheitsMediumKind::kTANFile, &CHBCIInternTANFile::Create);
    SetSicherheitsMediumFactory(HBCISicherheitsMediumKind::k2SchrittTANFile, &CHBCIIntern2SchrittTANFile::Create);
}

void RegisterPINTANAdministrationArea()
{
    // HIPINS and DIPINS in segment version 1 from HBCI 2.2.
    RegisterSegment(CHBCIPINTANBPD::kSegmentCode, 1, kHBCIVersion220, &CHBCIPINTANBPD::CreateHIPINS);
    // DIPINS is the second segment code for the same kind of bank parameters, so both codes are
    // made by CHBCIPINTANBPD.
    RegisterSegment(CHBCIPINTANBPD::kSegmentCodeAlt, 1, kHBCIVersion220, &CHBCIPINTANBPD::CreateDIPINS);
    InstallPINTANVerwaltungSegments();
    InstallTANMedienSegments();
    InstallPINTANManuellFactories();
    // The two-step media read the bank's two-step segments from now on.
    SetTAN2SchrittLeser(&GetTAN2SchrittBankLeser());
    // HKTAN's challenge class and the orders' short descriptions for the
    // TAN dialog.
    SetChallengeKlasseFillerMaker(&MakeChallengeParameterFiller);
    SetAuftragsKurzBeschreibungFactory(&CHBCIShortGeschaeftsvorfallDescription::Create);
}

void RegisterTANListFileMediaArea()
{
    // The TAN-list orders come with the administration's orders; the area
    // brings its media.
    InstallPINTANFileFactories();
}

std::span<const HBCIKernelRegistration> PINTANKernelRegistrations()
{
    // The span refers to a constant of static storage duration, so the kernel may keep it without
    // copying.
    return kPINTANRegistrations;
}

void InstallHBCIPINTANHooks(const HBCIPINTANHooks& hooks)
{
    SetUPD2SchrittTANFinder(hooks.upd2SchrittTANFinder);
}

void RemovePINTANKeyAlias(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID)
{
    // Only CException_AC is swallowed; an exception of another type still reaches the caller.
    // RemoveAlias runs only for an entry that was found, so a second call for the same access does
    // nothing.
    try {
        CHBCIInternSchluesselAliasList& aliases = CHBCIInternSchluesselAliasList::GetInstance();
        if (CHBCIInternSchluesselAliasSegment* entry =
                aliases.FindAlias(countryCode, bankCode, userID, kPINTANAliasKind))
            aliases.RemoveAlias(entry);
    } catch (const CException_AC&) {
        // The alias is only a hint; the next run asks again.
    }
}

int32_t HBCIIsPINTANProcedure(int32_t procedure)
{
    return IsPINTANProcedure(procedure) ? 1 : 0;
}

int32_t HBCITANManuellCancelPolling(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                    const unsigned char* userID, int32_t procedure, void* owner)
{
    return RunPINTANEntry("HBCITANManuellCancelPolling", [&] {
        // The two-step manual medium and the smartTAN medium poll readers.
        const auto medium = PINTANMediumOf(countryCode, bankCode, userID, procedure, hbciVersion);
        // The polling interface is a separate class from the medium base, so the cast has to look
        // at the real object. `medium` holds its reference to the end of the body and keeps
        // `polling` valid during the call.
        auto* polling = dynamic_cast<CHBCITANReaderPolling*>(medium.Get());
        if (polling == nullptr)
            ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
        polling->CancelPolling(owner);
    });
}

int32_t HBCIPINTANReadTANWithATC(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                 const unsigned char* userID, int32_t procedure, unsigned char* tan, int32_t* atc)
{
    return RunPINTANEntry("HBCIPINTANReadTANWithATC", [&] {
        if (tan == nullptr || atc == nullptr)
            ThrowACMemFullError();
        // The outputs get their neutral values before the medium is looked up, so a later failure
        // leaves an empty string and counter -1 instead of old content.
        tan[0] = 0;
        *atc = -1;
        const auto medium = PINTANMediumOf(countryCode, bankCode, userID, procedure, hbciVersion);
        CSecureStr255_AC next;
        // Only the smartTAN branch hands this variable on to be filled. A TAN taken from a list
        // has no transaction counter and leaves it at -1.
        int32_t counter = -1;
        if (auto* smartTAN = dynamic_cast<CHBCIInternTANSmartTAN*>(medium.Get()))
            next = smartTAN->ReadTANWithATC(counter);
        else if (auto* file = dynamic_cast<CHBCITANListenMedium*>(medium.Get()))
            next = file->TakeNextTAN();
        else
            ThrowACError(HBCITANListErr::kNoTAN); // TANs typed in: the medium holds none
        // At most 255 characters plus the length byte fit the 256 bytes the caller provides.
        CPascalStr_AC::AssignMax(tan, next.Pascal(), 255);
        *atc = counter;
    });
}

int32_t HBCIPINTANGetSettings(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                              int32_t procedure, int32_t listNumber, uint8_t* activated, DMYLong* date,
                              unsigned char* listNumberText, int32_t* firstIndex, int32_t* count, int32_t capacity,
                              TANListEntry* buffer)
{
    return RunPINTANEntry("HBCIPINTANGetSettings", [&] {
        // `buffer` is left out of this check on purpose: a null buffer asks for the list's values
        // and count alone.
        if (activated == nullptr || date == nullptr || listNumberText == nullptr || firstIndex == nullptr ||
            count == nullptr)
            ThrowACMemFullError();
        *activated = 0;
        *date = DMYLong();
        // A length byte of 0 is the empty short string.
        listNumberText[0] = 0;
        *firstIndex = 1;
        *count = 0;
        CHBCITANListenMedium* file = nullptr;
        const auto medium = ListMedium(countryCode, bankCode, userID, procedure, file);
        if (file == nullptr)
            ThrowACError(HBCITANListErr::kListEmpty);
        const CHBCITANListe list = file->ReadTANListe(listNumber);
        if (list.IsEmpty())
            ThrowACError(HBCITANListErr::kListEmpty);
        const auto tanCount = static_cast<int32_t>(list.tans.size());
        *activated = list.activated ? 1 : 0;
        *date = list.date;
        CPascalStr_AC::AssignMax(listNumberText, list.number.Pascal(), kTANListNumberMaxLength);
        *firstIndex = list.tans.empty() ? 1 : list.firstIndex;
        *count = tanCount;
        // A caller can ask first without a buffer, allocate `count` entries and call again.
        if (buffer == nullptr)
            return;
        // The count is already written at this point, so the caller learns the size it needs. With
        // 120 TANs and a capacity of 100, `count` is 120, the answer is kBadLength and no entry is
        // copied.
        if (tanCount > capacity)
            ThrowACError(HBCITANListErr::kBadLength);
        for (int32_t i = 0; i < tanCount; ++i)
            CopyToTANListEntry(list.tans[static_cast<size_t>(i)], buffer[i]);
    });
}

int32_t HBCIPINTANSetSettings(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                              int32_t procedure, int32_t listNumber, uint8_t activated, const DMYLong* date,
                              const unsigned char* listNumberText, int32_t firstIndex, int32_t count,
                              const TANListEntry* buffer)
{
    return RunPINTANEntry("HBCIPINTANSetSettings", [&] {
        // The range is checked before the buffer is read, since the loop below trusts `count`. A
        // count of 0 with a null buffer is valid and stores a list without TANs.
        if (count < 0 || count > kTANListCapacity)
            ThrowACError(HBCITANListErr::kBadLength);
        if (count > 0 && buffer == nullptr)
            ThrowACMemFullError();
        CHBCITANListenMedium* file = nullptr;
        const auto medium = ListMedium(countryCode, bankCode, userID, procedure, file);
        if (file == nullptr)
            ThrowACError(HBCIMediumErr::kNotSupported);
        // The new list is put together in a local object and handed over in one call, so a failure
        // while it is being filled leaves the stored list as it was.
        CHBCITANListe list;
        list.activated = activated != 0;
        list.date = date != nullptr ? *date : DMYLong();
        if (listNumberText != nullptr)
            CPascalStr_AC::AssignMax(list.number.Pascal(), listNumberText, kTANListNumberMaxLength);
        list.firstIndex = firstIndex;
        for (int32_t i = 0; i < count; ++i)
            list.tans.push_back(CopyFromTANListEntry(buffer[i]));
        file->SetTANListe(listNumber, list);
    });
}

int32_t HBCIPINTANClearTANList(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                               int32_t procedure, int32_t listNumber)
{
    return RunPINTANEntry("HBCIPINTANClearTANList", [&] {
        CHBCITANListenMedium* file = nullptr;
        const auto medium = ListMedium(countryCode, bankCode, userID, procedure, file);
        if (file == nullptr)
            ThrowACError(HBCIMediumErr::kNotSupported);
        // Clearing can renumber: with both lists filled, clearing list 1 makes the former list 2
        // the new list 1. A caller that wants both gone clears 2 first, then 1.
        file->ClearTANListe(listNumber);
    });
}

int32_t HBCIPINTANImportTANList(const char* path, int32_t* firstIndex, int32_t* count, int32_t capacity,
                                TANListEntry* buffer)
{
    return RunPINTANEntry("HBCIPINTANImportTANList", [&] {
        if (path == nullptr || firstIndex == nullptr || count == nullptr || buffer == nullptr)
            ThrowACMemFullError();
        *firstIndex = 1;
        *count = 0;
        const std::unique_ptr<HBCISecByteBlock> bytes(HBCISecByteBlock::NewFromFile(path));
        std::vector<HBCITANListeEintrag> tans;
        int32_t first = 1;
        // The reader is given the capacity and answers with an error when the file holds more
        // TANs, so the copy loop below needs no bound of its own. The entries collect in `tans`
        // first, and the caller's buffer stays untouched when reading fails.
        const int32_t result = ReadTANListFile(std::span<const uint8_t>(bytes->data(), bytes->size()),
                                               capacity, first, tans);
        if (result != 0)
            ThrowACError(result);
        for (size_t i = 0; i < tans.size(); ++i)
            CopyToTANListEntry(tans[i], buffer[i]);
        *firstIndex = first;
        *count = static_cast<int32_t>(tans.size());
    });
}
