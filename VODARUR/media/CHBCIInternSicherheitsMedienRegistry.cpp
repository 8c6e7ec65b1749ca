/*
 * Turns a bank access and a procedure code into a medium object, creating it on the first request
 * and answering the same object afterwards. A request first passes CheckProcedureAgainstBPD, then
 * searches the registered media, and only then reaches NewSicherheitsMedium, which maps the code
 * to a kind and the kind to a slot of gFactories. Kinds filled in by other layers need their
 * factory installed before their codes are requested. Media are handed out as bare pointers that
 * live on the registry's reference, so code that may outlast it takes its own. The callable
 * entries go through RunEntry, and those working on a medium hold such a reference for the whole
 * call.
 */
#include "CHBCIInternSicherheitsMedienRegistry.h"

#include <array>
#include <string>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCIInternRDHFile.h"
#include "UHBCIInternDDVChipkarte.h"
#include "UHBCIInternRDHChipkarte.h"
#include "UHBCIInternRDHSECCOSChipkarte.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIUser.h"
#include "HBCIKernelWiring.h"
#include "KernelEntry.h"

namespace {

using FactoryTable = std::array<HBCISicherheitsMediumFactory, static_cast<size_t>(HBCISicherheitsMediumKind::kCount)>;

// The media of this layer are there from the start; the other layers add
// theirs.
FactoryTable MakeFactoryTable()
{
    // The braces set every slot to null. A kind not assigned below stays null, and
    // NewSicherheitsMedium refuses its codes until SetSicherheitsMediumFactory fills the slot.
    FactoryTable table{};
    table[static_cast<size_t>(HBCISicherheitsMediumKind::kRDHFile)] = &CHBCIInternRDHFile::Create;
    table[static_cast<size_t>(HBCISicherheitsMediumKind::kDDVChipkarte)] = &CHBCIInternDDVChipkarte::Create;
    table[static_cast<size_t>(HBCISicherheitsMediumKind::kRDHChipkarte)] = &CHBCIInternRDHChipkarte::Create;
    table[static_cast<size_t>(HBCISicherheitsMediumKind::kRDHSECCOSChipkarte)] =
        &CHBCIInternRDHSECCOSChipkarte::Create;
    // The card-type detection of a DDV card asks for its default-to-DDV record.
    InstallDefaultToDDVServices();
    return table;
}

// Filled during static initialisation. A factory installed from another unit's static initialiser
// may run earlier and be overwritten here, so install factories once the program is running.
FactoryTable gFactories = MakeFactoryTable();

// Runs an entry's body unless the kernel is not started.
template <class Body>
int32_t RunEntry(const char* name, Body&& body)
{
    // Tested before the body runs, so ahead of the kernel's start an entry leaves its output
    // parameters untouched; a flag entry does not even clear its byte.
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry(name, std::forward<Body>(body));
}

// A flag entry: clears the byte, then sets it from the test.
template <class Test>
int32_t FlagEntry(const char* name, uint8_t* result, Test&& test)
{
    // The null test sits inside the guarded body so that its failure is reported like other kernel
    // failures. Clearing the byte before the test runs means a test that throws leaves 0, not an
    // old value.
    return RunEntry(name, [&] {
        if (result == nullptr)
            ThrowACMemFullError();
        *result = 0;
        *result = test() ? 1 : 0;
    });
}

// Called from inside the entries' guarded bodies, so a failure thrown while converting ends up as
// the entry's code.
CKreditinstitutsCode BankCodeOf(const unsigned char* bankCode)
{
    return CKreditinstitutsCode(bankCode);
}

CStr255_AC TextOf(const unsigned char* text)
{
    return CStr255_AC(text);
}

} // namespace

// The kind is used as an index through at(), so kCount or a value outside the enum throws
// std::out_of_range instead of touching memory beyond the table.
HBCISicherheitsMediumFactory SetSicherheitsMediumFactory(HBCISicherheitsMediumKind kind,
                                                         HBCISicherheitsMediumFactory factory)
{
    HBCISicherheitsMediumFactory& slot = gFactories.at(static_cast<size_t>(kind));
    // Copied before the assignment because slot is a reference into the table. A caller can pass
    // the answered value back in later to restore the earlier factory.
    HBCISicherheitsMediumFactory previous = slot;
    slot = factory;
    return previous;
}

// Refuses with the same code in two cases: the procedure maps to no kind, or its kind has no
// factory yet. For example 5001 maps to kPayPal, whose slot starts out null, so it is refused
// until a factory is installed. A factory that answers null counts as out of memory, so the result
// is never null.
CHBCIInternSicherheitsMedium* NewSicherheitsMedium(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                   const CStr255_AC& userID, int16_t procedure)
{
    HBCISicherheitsMediumKind kind{};
    if (!GetSicherheitsMediumKind(procedure, kind))
        ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
    const HBCISicherheitsMediumFactory factory = gFactories.at(static_cast<size_t>(kind));
    if (factory == nullptr)
        ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
    CHBCIInternSicherheitsMedium* medium = factory(countryCode, bankCode, userID, procedure);
    if (medium == nullptr)
        ThrowACMemFullError();
    return medium;
}

// The first matching test decides, so a new code must go ahead of any broader predicate that also
// covers it. On false, kind keeps the caller's value and must not be used.
bool GetSicherheitsMediumKind(int32_t p, HBCISicherheitsMediumKind& kind)
{
    using K = HBCISicherheitsMediumKind;
    if (IsDDVProcedure(p))
        kind = K::kDDVChipkarte;
    else if (p == 11)
        kind = K::kRDHChipkarte;
    else if (p == 32)
        kind = K::kTANManuell;
    else if (p == 33)
        kind = K::kTANFile;
    else if (p == 34)
        kind = K::kTANRSAChipkarte;
    else if (p == 35)
        kind = K::kTANSmartTAN;
    else if (p == 40 || p == 41)
        kind = K::k2SchrittTANManuell;
    else if (p == 42 || p == 43)
        kind = K::k2SchrittTANFile;
    else if (IsRDHFileProcedure(p))
        kind = K::kRDHFile;
    else if (IsSECCOSProcedure(p))
        kind = K::kRDHSECCOSChipkarte;
    else if (p == 5000 || p == 5001)
        kind = K::kPayPal;
    else if (p == 6000)
        kind = K::kSepaFile;
    else
        return false;
    return true;
}

const CStr255_AC& GetMaskStr255()
{
    // Built on the first call and shared from then on. The 200 characters stay within the 255 a
    // short string holds.
    static const CStr255_AC mask(std::string(200, '*'));
    return mask;
}

const char* GetMaskText10()
{
    return "**********";
}

// Passes without a check when the version is 0 or no parameter data exist for the bank, since then
// there is nothing to test against; this lets a first contact with a bank go ahead. Once data
// exist, a procedure they do not offer is refused.
void CheckProcedureAgainstBPD(int32_t countryCode, const CKreditinstitutsCode& bankCode, int16_t procedure,
                              int32_t hbciVersion)
{
    if (hbciVersion == 0 || !HasBPDForBank(hbciVersion, countryCode, bankCode))
        return;
    const CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
    bool allowed = false;
    if (IsPINTANProcedure(procedure)) {
        // Either segment is enough; the second search runs only when the first finds nothing.
        allowed = store.FindGeschaeftsVorfall(countryCode, bankCode, hbciVersion, CStr255_AC("HIPINS")) != nullptr ||
                  store.FindGeschaeftsVorfall(countryCode, bankCode, hbciVersion, CStr255_AC("DIPINS")) != nullptr;
    } else if (procedure == 20 || procedure == 100 || procedure == 150 || procedure == 6000) {
        // These codes pass without a look into the bank's list of procedures.
        allowed = true;
    } else {
        // Parameter data without a list of procedures give null here, which refuses the code just
        // as a list without its text does.
        const CHBCIBPDSicherheitsverfahren* procedures =
            store.GetBPDSicherheitsverfahren(countryCode, bankCode, hbciVersion);
        allowed = procedures != nullptr && procedures->IsVerfahrenSupported(GetVerfahrenText(procedure));
    }
    if (!allowed)
        ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
}

// ---------------------------------------------------------------------------

CHBCIInternSicherheitsMedienRegistry& CHBCIInternSicherheitsMedienRegistry::GetProcessRegistry()
{
    static CHBCIInternSicherheitsMedienRegistry registry;
    return registry;
}

CHBCIInternSicherheitsMedienRegistry& CHBCIInternSicherheitsMedienRegistry::GetRegistry()
{
    // The cast gives null both when no list is installed and when the installed one is of another
    // class; both cases fall through to the process-wide registry.
    if (auto* installed = dynamic_cast<CHBCIInternSicherheitsMedienRegistry*>(GetInstance()))
        return *installed;
    return GetProcessRegistry();
}

void AddMediaKernelHooks(HBCIKernelHooks& hooks)
{
    // The hooks get a plain pointer to the static object; ownership does not pass to them.
    hooks.sicherheitsMedien = &CHBCIInternSicherheitsMedienRegistry::GetProcessRegistry();
    InstallSECCOSFollowUpHook();
}

CHBCIInternSicherheitsMedienRegistry::CHBCIInternSicherheitsMedienRegistry() = default;

CHBCIInternSicherheitsMedienRegistry::~CHBCIInternSicherheitsMedienRegistry()
{
    // Uninstalled before the media are released, so GetInstance no longer answers an object being
    // destroyed. A different installed list is left in place.
    if (CHBCIInternSicherheitsMedienList::GetInstance() == this)
        CHBCIInternSicherheitsMedienList::SetInstance(nullptr);
    RemoveAll();
}

// Builds a temporary medium as the search key and compares it with each entry by the same Compare
// that sorts the list. The scan runs from 1 to GetCount and does not rely on the order, so it also
// finds a medium whose key changed after it was inserted.
CHBCIInternSicherheitsMedium* CHBCIInternSicherheitsMedienRegistry::Find(int32_t countryCode,
                                                                        const CKreditinstitutsCode& bankCode,
                                                                        const CStr255_AC& userID,
                                                                        int16_t procedure) const
{
    const CHBCIInternSicherheitsMedium key(countryCode, bankCode, userID, procedure);
    for (int32_t i = 1; i <= fMedia.GetCount(); ++i)
        if (CHBCIInternSicherheitsMedium::Compare(key, *fMedia.At(i)) == 0)
            return fMedia.At(i);
    return nullptr;
}

// The bank check comes first, so even a medium already registered is refused once the bank's data
// no longer offer its procedure. If the check or the creation throws, the registry is unchanged.
CHBCIInternSicherheitsMedium* CHBCIInternSicherheitsMedienRegistry::GetSicherheitsMedium(
    int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID, int16_t procedure,
    int32_t hbciVersion)
{
    CheckProcedureAgainstBPD(countryCode, bankCode, procedure, hbciVersion);
    if (CHBCIInternSicherheitsMedium* found = Find(countryCode, bankCode, userID, procedure))
        return found;
    // Takes the first reference to the new object, so it is freed if a later step throws.
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium(
        NewSicherheitsMedium(countryCode, bankCode, userID, procedure));
    fMedia.Add(medium.Get());
    // Asked only after the medium has joined the list. On a refusal it is taken out again, and the
    // local reference keeps it alive until the throw has left this method.
    if (!medium->IsUsable()) {
        fMedia.RemoveAndRelease(medium.Get());
        ThrowACError(HBCIMediumErr::kConflict);
    }
    // The local reference ends here; the one the list took in Add keeps the answered pointer
    // valid.
    return medium.Get();
}

CHBCIInternSicherheitsMedium* CHBCIInternSicherheitsMedienRegistry::GetForUser(const CHBCIUser& user,
                                                                              int32_t hbciVersion)
{
    return GetSicherheitsMedium(user.GetCountryCode(), user.GetBankCode(), user.GetUserID(),
                                static_cast<int16_t>(user.GetSecurityProcedure()), hbciVersion);
}

// Registers the medium as it is: unlike GetSicherheitsMedium, neither the bank's parameter data
// nor IsUsable is consulted.
void CHBCIInternSicherheitsMedienRegistry::Add(CHBCIInternSicherheitsMedium* medium)
{
    if (medium == nullptr)
        ThrowACMemFullError();
    fMedia.Add(medium);
}

// If the registry held the last reference, the medium is gone afterwards; a caller that goes on
// using it must hold its own.
void CHBCIInternSicherheitsMedienRegistry::Remove(CHBCIInternSicherheitsMedium* medium)
{
    fMedia.RemoveAndRelease(medium);
}

void CHBCIInternSicherheitsMedienRegistry::RemoveAll()
{
    fMedia.FreeAll();
}

// Despite its name this can create and register a medium, and it throws the same refusals as
// GetSicherheitsMedium instead of answering null.
CHBCIInternSicherheitsMedium* CHBCIInternSicherheitsMedienRegistry::FindSicherheitsMediumForUser(
    const CHBCIUser& user, int32_t hbciVersion)
{
    return GetForUser(user, hbciVersion);
}

// The given medium is not filtered out, so when it is registered itself it appears in the result.
// The pointers carry no reference and are valid only while the media stay registered.
std::vector<CHBCIInternSicherheitsMedium*> CHBCIInternSicherheitsMedienRegistry::GetSameZugangMedia(
    const CHBCIInternSicherheitsMedium& medium)
{
    std::vector<CHBCIInternSicherheitsMedium*> same;
    for (int32_t i = 1; i <= fMedia.GetCount(); ++i)
        if (CHBCIInternSicherheitsMedium::CompareZugang(medium, *fMedia.At(i)) == 0)
            same.push_back(fMedia.At(i));
    return same;
}

// For use after the access or procedure of registered media changed: adding each one again places
// it by its present Compare values. The objects stay the same, so pointers held elsewhere remain
// valid.
void CHBCIInternSicherheitsMedienRegistry::Resort()
{
    // Taking every medium out and adding it again keeps each one referenced
    // by the local list meanwhile.
    std::vector<CRefCountingPtr_AC<CHBCIInternSicherheitsMedium>> media;
    for (int32_t i = 1; i <= fMedia.GetCount(); ++i)
        media.emplace_back(fMedia.At(i));
    fMedia.FreeAll();
    for (const auto& medium : media)
        fMedia.Add(medium.Get());
}

// Searches the alias list as it stands in memory and does not read the file, so the answer depends
// on the list having been loaded before.
bool CHBCIInternSicherheitsMedienRegistry::HasKeyAlias(const CHBCIInternSicherheitsMedium& medium)
{
    return CHBCIInternSchluesselAliasList::GetInstance().FindAliasForProcedure(
               medium.GetCountryCode(), medium.GetBankCode(), medium.GetUserID(),
               medium.GetSicherheitsverfahren()) != nullptr;
}

// ---------------------------------------------------------------------------
// Callable entries.

int32_t HBCIIsHBCIProcedure(int32_t procedure, uint8_t* result)
{
    // A plain range test: 250 answers 1 and 251 answers 0, whether or not a medium can be created
    // for the code.
    return FlagEntry("HBCIIsHBCIProcedure", result, [&] { return procedure >= 1 && procedure <= 250; });
}

int32_t HBCIIsPayPalProcedure(int32_t procedure, uint8_t* result)
{
    // The same two codes are tested in GetSicherheitsMediumKind; a further code has to be added in
    // both places.
    return FlagEntry("HBCIIsPayPalProcedure", result, [&] { return procedure == 5000 || procedure == 5001; });
}

int32_t HBCIIsDDVProcedure(int32_t procedure, uint8_t* result)
{
    return FlagEntry("HBCIIsDDVProcedure", result, [&] { return IsDDVProcedure(procedure); });
}

int32_t HBCIIsRDHProcedure(int32_t procedure, uint8_t* result)
{
    return FlagEntry("HBCIIsRDHProcedure", result, [&] { return IsRDHProcedure(procedure); });
}

int32_t HBCIUsesCertificates(int32_t procedure, uint8_t* result)
{
    return FlagEntry("HBCIUsesCertificates", result, [&] { return UsesCertificates(procedure); });
}

int32_t HBCIIsRDHFileProcedure(int32_t procedure, uint8_t* result)
{
    return FlagEntry("HBCIIsRDHFileProcedure", result, [&] { return IsRDHFileProcedure(procedure); });
}

int32_t HBCIIsRDHChipCardProcedure(int32_t procedure, uint8_t* result)
{
    return FlagEntry("HBCIIsRDHChipCardProcedure", result, [&] { return IsRDHChipCardProcedure(procedure); });
}

int32_t HBCIIsRDHCardProcedure(int32_t procedure, uint8_t* result)
{
    return FlagEntry("HBCIIsRDHCardProcedure", result, [&] { return IsRDHCardProcedure(procedure); });
}

int32_t HBCIIsSECCOSProcedure(int32_t procedure, uint8_t* result)
{
    return FlagEntry("HBCIIsSECCOSProcedure", result, [&] { return IsSECCOSProcedure(procedure); });
}

int32_t HBCIIsTwoStepTANProcedure(int32_t procedure, uint8_t* result)
{
    return FlagEntry("HBCIIsTwoStepTANProcedure", result, [&] { return IsTwoStepTANProcedure(procedure); });
}

int32_t HBCINeedsKundenSystemID(int32_t procedure, uint8_t* result)
{
    return FlagEntry("HBCINeedsKundenSystemID", result, [&] { return NeedsKundenSystemID(procedure); });
}

int32_t HBCIIsKeyBasedProcedure(int32_t procedure, uint8_t* result)
{
    // 41 and 43 are added to the RDH codes one by one. Their neighbours 40 and 42 share the medium
    // kinds but are not added here.
    return FlagEntry("HBCIIsKeyBasedProcedure", result,
                     [&] { return IsRDHProcedure(procedure) || procedure == 41 || procedure == 43; });
}

int32_t HBCISameProcedureFamily(int32_t family, int32_t procedure, uint8_t* result)
{
    return FlagEntry("HBCISameProcedureFamily", result, [&] { return IsSameProcedureFamily(family, procedure); });
}

int32_t HBCIBPDSupportsProcedure(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                 int32_t procedure, uint8_t* result)
{
    return FlagEntry("HBCIBPDSupportsProcedure", result, [&] {
        return BPDSupportsProcedure(hbciVersion, countryCode, BankCodeOf(bankCode), procedure);
    });
}

int32_t HBCIMediumGetSecurityProfiles(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                      const unsigned char* userID, int32_t procedure,
                                      HBCISecurityProfileList* profiles, uint8_t flag, int32_t current)
{
    return RunEntry("HBCIMediumGetSecurityProfiles", [&] {
        if (profiles == nullptr)
            ThrowACMemFullError();
        // Fetching the medium creates and registers it when missing, so this query can change the
        // registry. The reference keeps the medium alive for the whole call, even if it is taken
        // out of the registry meanwhile.
        CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium(
            CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(
                countryCode, BankCodeOf(bankCode), TextOf(userID), static_cast<int16_t>(procedure), hbciVersion));
        medium->GetSecurityProfiles(hbciVersion, *profiles, flag != 0, false);
        // A current of 0 means nothing is to be left out. The count is checked against the
        // capacity before it bounds the loop over codes.
        if (current == 0 || profiles->count < 1 || profiles->count > HBCISecurityProfileList::kCapacity)
            return;
        for (uint16_t i = 0; i < profiles->count; ++i) {
            if (profiles->codes[i] == static_cast<uint16_t>(current)) {
                // Leaves at once because the removal changes the list being walked. With codes 10,
                // 20, 40 and current 20, the caller gets 10 and 40.
                RemoveSecurityProfileAt(*profiles, i);
                return;
            }
        }
    });
}

// Example: with 10 in *ioProcedure and the codes 20, 40, the medium of 10 is fetched and switched
// to 20; the caller gets 20 back and the list keeps 40. A further call then goes on from 20 to 40.
int32_t HBCIMediumSelectNextProfile(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                    const unsigned char* userID, int32_t* ioProcedure,
                                    HBCISecurityProfileList* profiles)
{
    return RunEntry("HBCIMediumSelectNextProfile", [&] {
        if (ioProcedure == nullptr || profiles == nullptr)
            ThrowACMemFullError();
        // The old code is saved and the output cleared at once, so a failure further down answers
        // 0 as the procedure.
        const int32_t before = *ioProcedure;
        *ioProcedure = 0;
        if (profiles->count == 0)
            ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
        if (profiles->count > HBCISecurityProfileList::kCapacity) {
            // Emptied so that a caller who ignores the failure does not go on to use an impossible
            // count.
            profiles->count = 0;
            ThrowACError(ACErr::kBadLength);
        }
        const int16_t next = static_cast<int16_t>(profiles->codes[0]);
        // Taken out before the medium is fetched, so a code that fails is used up and the next
        // call tries the one after it. A code of 0 is used up too, then refused.
        RemoveSecurityProfileAt(*profiles, 0);
        if (next == 0)
            ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
        // Looked up under the old code when there is one, because that is what the medium is
        // registered under; the new code would find or create a different one.
        CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium(
            CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(
                countryCode, BankCodeOf(bankCode), TextOf(userID),
                static_cast<int16_t>(before != 0 ? before : next), hbciVersion));
        // The shared object is switched in place, so others holding it see the new procedure too.
        // Nothing is set when it already has this code.
        if (medium->GetSicherheitsverfahren() != next)
            medium->SetSicherheitsverfahren(next);
        *ioProcedure = next;
    });
}

int32_t HBCIMediumHasKundenSystemID(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                    const unsigned char* userID, int32_t procedure, uint8_t* result)
{
    return FlagEntry("HBCIMediumHasKundenSystemID", result, [&] {
        CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium(
            CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(
                countryCode, BankCodeOf(bankCode), TextOf(userID), static_cast<int16_t>(procedure), hbciVersion));
        const CStr255_AC systemID = medium->GetKundenSystemID();
        // An empty ID and the text "0" both count as having none, "0" being the HBCI value for an
        // ID not yet assigned.
        return !systemID.IsEmpty() && CStr255_AC::CompareCString(systemID, "0") != 0;
    });
}

// The unnamed parameter is ignored and only keeps its place in the call. The old access and
// procedure select the medium, which is created when missing and then moved to the new access.
int32_t HBCIMediumChangeZugang(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                               const unsigned char* userID, int32_t, int32_t procedure, int32_t newCountryCode,
                               const unsigned char* newBankCode, const unsigned char* newUserID,
                               const unsigned char* newKundenID)
{
    return RunEntry("HBCIMediumChangeZugang", [&] {
        CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> medium(
            CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(
                countryCode, BankCodeOf(bankCode), TextOf(userID), static_cast<int16_t>(procedure), hbciVersion));
        CStr255_AC kundenID;
        // Limits the new customer ID to 31 characters before it reaches the medium.
        CPascalStr_AC::AssignMax(kundenID, newKundenID, 31);
        medium->ChangeZugang(hbciVersion, newCountryCode, BankCodeOf(newBankCode), TextOf(newUserID), kundenID);
    });
}
