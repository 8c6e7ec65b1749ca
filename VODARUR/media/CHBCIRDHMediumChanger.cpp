#include "CHBCIRDHMediumChanger.h"

#include <charconv>
#include <memory>
#include <optional>
#include <string_view>

#include "CException_AC.h"
#include "CHBCIInternFile.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CHBCIInternSlaveMedium.h"
#include "HBCISecByteBlock.h"
#include "KernelEntry.h"
#include "UHBCIInternRDHChipkarte.h"
#include "UHBCIKernel.h"
#include "UHBCISCReader.h"
#include "UHBCISCReaderHandler.h"
#include "UHBCISmartCard.h"
#include "UHBCISmartCardAppGD.h"

namespace {

// The alias kinds under which a key file and an RDH card record their place
// for the access.
constexpr int32_t kKeyFileAliasKind = 11;
constexpr int32_t kRDHCardAliasKind = 10;
// The purpose whose profile version decides a profile change: signing.
constexpr int32_t kSignaturePurpose = 2;
// The family of the key files, which the medium pages name as a move's
// target.
constexpr int16_t kKeyFileFamily = 150;
// The chip-card family, which the card pages name as a move's target, and
// the media it resolves to by the card in the reader: the RDH card (GD and
// VR-NetWorld cards) and the SECCOS cards, whose family code is resolved in
// turn to a profile of the card.
constexpr int16_t kChipCardFamily = 250;
constexpr int16_t kRDHCard = 11;
constexpr int16_t kSECCOSFamily = 20;
// The communication service of the card records the kernel binds to.
constexpr int16_t kTCPService = 2;
// Family codes name a group of media and have no profile version of their
// own.
bool IsFamilyCode(int16_t procedure)
{
    return procedure == 20 || procedure == 100 || procedure == kKeyFileFamily || procedure == kChipCardFamily;
}

// The code the kernel's key entries answer for a refusal that carried none.
constexpr int32_t kNotAccepted = -32003;

// Zeroes the caller's password buffer (length byte and characters) when the
// entry ends, also on a failure.
class PasswordWiper {
public:
    explicit PasswordWiper(unsigned char* password) : fPassword(password) {}
    ~PasswordWiper()
    {
        if (fPassword != nullptr)
            SecureWipe(fPassword, 256);
    }
    PasswordWiper(const PasswordWiper&) = delete;
    PasswordWiper& operator=(const PasswordWiper&) = delete;

private:
    unsigned char* fPassword;
};

} // namespace

// What a change has done so far, undone in reverse unless the bank took the
// new keys: the registry gets its old medium back, both media their states,
// and a key file made for the change goes with the access's key alias put
// back to the old file.
class CHBCIRDHMediumChanger::Rollback {
public:
    Rollback(CHBCIInternSicherheitsMedienRegistry& registry, CHBCIInternSicherheitsMedium& oldMedium,
             CHBCIInternSicherheitsMedium& newMedium)
        : fRegistry(registry)
        , fOld(&oldMedium)
        , fNew(&newMedium)
        , fOldState(oldMedium.GetRDHVersion())
        , fNewState(newMedium.GetRDHVersion())
    {
    }
    ~Rollback()
    {
        if (!fCommitted)
            Undo();
    }
    Rollback(const Rollback&) = delete;
    Rollback& operator=(const Rollback&) = delete;

    void SetStates()
    {
        fOld->SetRDHVersion(kOldMediumState);
        fNew->SetRDHVersion(kNewMediumState);
    }

    // The new key file, created where the host says but never over an
    // existing file; the access's alias before it is kept for the undo.
    void CreateKeyFile(CHBCIInternFile& file, const CSecureStr255_AC& password)
    {
        SaveAlias(kKeyFileAliasKind);
        file.SetRefuseExistingFile(true);
        try {
            file.CreateFile(password, nullptr, false);
        } catch (...) {
            file.SetRefuseExistingFile(false);
            throw;
        }
        file.SetRefuseExistingFile(false);
        fMadeFile = true;
    }

    // The card in the reader of that name gets a record for the access
    // unless one of its records holds it already; the card's alias for the
    // access before the change is kept for the undo (binding the card stores
    // a new one).
    void WriteCardRecord(const CStr255_AC& readerName, const CStr255_AC& kundenID, const CStr255_AC& address)
    {
        SaveAlias(kRDHCardAliasKind);
        // The reader is looked up again: the registry may have changed its
        // readers since the card was chosen.
        uint16_t readerClass = 0;
        CHBCISmartCard& card = CHBCISCReaderHandler::GetInstance().GetReaderCardAndClass(readerName, readerClass);
        auto* application = dynamic_cast<CHBCISmartCardAppGD23*>(card.FindApplicationOfType(Chipkarte::kGD23));
        if (application == nullptr)
            ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
        const auto cardClass = static_cast<int16_t>(readerClass);
        const CStr255_AC bankCode = fOld->GetBankCode().AsStr255();
        CardBankVerbindung scratch;
        if (application->FindBankverbindung(cardClass, fOld->GetCountryCode(), bankCode, fOld->GetUserID(),
                                            kTCPService, 0, scratch) != 0)
            return;
        CardBankVerbindung record;
        record.countryCode = fOld->GetCountryCode();
        const std::string_view digits = bankCode.View();
        std::from_chars(digits.data(), digits.data() + digits.size(), record.bankCode);
        record.commService = kTCPService;
        record.commAddress = address;
        record.userID = fOld->GetUserID();
        record.customerID = kundenID;
        fCardApplication = application;
        fCardReaderClass = cardClass;
        fCardRecord = application->AddBankVerbindung(cardClass, record);
    }

    // The copy medium takes the old medium's place in the registry; it is in
    // the change state of the medium being replaced, so that the kernel's
    // lock of the old keys goes through it and leaves it registered.
    void Stand(CHBCIInternSicherheitsMedium* copy)
    {
        fCopy = copy;
        fCopy->SetRDHVersion(kOldMediumState);
        fRegistry.Remove(fOld.Get());
        fOldRemoved = true;
        fRegistry.Add(copy);
        fCopyAdded = true;
    }

    // The new medium takes the copy's place (to send its own first keys).
    void NewStands()
    {
        if (fCopyAdded)
            fRegistry.Remove(fCopy.Get());
        fCopyAdded = false;
        fRegistry.Add(fNew.Get());
        fNewAdded = true;
    }

    // The bank took the new keys: the new medium becomes the access's.
    void Commit()
    {
        if (!fNewAdded)
            NewStands();
        fCommitted = true;
        fOld->SetRDHVersion(fOldState);
        fNew->SetRDHVersion(fNewState);
    }

private:
    void Undo() noexcept
    {
        Step("the copy medium", [&] {
            if (fCopyAdded)
                fRegistry.Remove(fCopy.Get());
            if (fNewAdded)
                fRegistry.Remove(fNew.Get());
        });
        Step("the old medium", [&] {
            if (fOldRemoved)
                fRegistry.Add(fOld.Get());
            fOld->SetRDHVersion(fOldState);
        });
        Step("the new key file", [&] {
            fNew->SetRDHVersion(fNewState);
            if (fMadeFile)
                fNew->DeleteMedium();
        });
        Step("the card record", [&] { EmptyCardRecord(); });
        Step("the key alias", [&] { RestoreAlias(); });
    }

    void SaveAlias(int32_t kind)
    {
        CHBCIInternSchluesselAliasSegment* alias = CHBCIInternSchluesselAliasList::GetInstance().FindAlias(
            fOld->GetCountryCode(), fOld->GetBankCode(), fOld->GetUserID(), kind);
        fAliasKind = kind;
        if (alias != nullptr && alias->GetIdentity() != nullptr)
            fOldAlias.emplace(*alias->GetIdentity());
    }

    // The record written for the change is empty again (a deletion would
    // leave it marked deleted and make the card replace the keys of that
    // place).
    void EmptyCardRecord()
    {
        if (fCardApplication == nullptr || fCardRecord == 0)
            return;
        fCardApplication->WriteBankverbindung(fCardReaderClass, fCardRecord, CardBankVerbindung{}, CStr255_AC(),
                                              CardKeyInfo{8, 'S', 999, 999}, CardKeyInfo{8, 'V', 999, 999}, 6, 6,
                                              false);
    }

    void RestoreAlias()
    {
        if (fAliasKind == 0)
            return;
        const int32_t kind = fAliasKind;
        CHBCIInternSchluesselAliasList& aliases = CHBCIInternSchluesselAliasList::GetInstance();
        CHBCIInternSchluesselAliasSegment* alias =
            aliases.FindAlias(fOld->GetCountryCode(), fOld->GetBankCode(), fOld->GetUserID(), kind);
        if (fOldAlias) {
            if (alias != nullptr) {
                alias->SetIdentity(&*fOldAlias);
                aliases.SetChanged();
            } else {
                const CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment> entry(
                    new CHBCIInternSchluesselAliasSegment(fOld->GetCountryCode(), fOld->GetBankCode(),
                                                          fOld->GetUserID(), kind, &*fOldAlias));
                aliases.AddAlias(entry.Get());
            }
        } else if (alias != nullptr) {
            aliases.RemoveAlias(alias);
        }
    }

    // One undo step; a failure is logged and the next step still runs.
    template <class Body>
    static void Step(const char* what, Body&& body) noexcept
    {
        try {
            body();
        } catch (const CException_AC& failure) {
            KernelLogFailure(failure.GetError(), failure.GetSubCode(), what, "CHBCIRDHMediumChanger undo", __LINE__);
        } catch (...) {
            KernelLogFailure(ACErr::kForeign, 0, what, "CHBCIRDHMediumChanger undo", __LINE__);
        }
    }

    CHBCIInternSicherheitsMedienRegistry& fRegistry;
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> fOld;
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> fNew;
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> fCopy;
    int16_t fOldState;
    int16_t fNewState;
    bool fOldRemoved = false;
    bool fCopyAdded = false;
    bool fNewAdded = false;
    bool fMadeFile = false;
    // The alias kind saved for the undo; 0 when none was.
    int32_t fAliasKind = 0;
    CHBCISmartCardAppGD23* fCardApplication = nullptr;
    int16_t fCardReaderClass = 0;
    uint8_t fCardRecord = 0;
    std::optional<HBCISecByteBlock> fOldAlias;
    bool fCommitted = false;
};

CHBCIRDHMediumChanger::CHBCIRDHMediumChanger(int32_t hbciVersion, int32_t countryCode,
                                             const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                                             const CStr255_AC& kundenID, int16_t procedure, int16_t newProcedure,
                                             const CStr255_AC& bankAddress, bool forceProfileChange)
    : fHBCIVersion(hbciVersion)
    , fCountryCode(countryCode)
    , fBankCode(bankCode)
    , fUserID(userID)
    , fKundenID(kundenID)
    , fProcedure(procedure)
    , fNewProcedure(newProcedure)
    , fBankAddress(bankAddress)
    , fForceProfileChange(forceProfileChange)
    , fResultProcedure(procedure)
{
}

void CHBCIRDHMediumChanger::Change(const CSecureStr255_AC& password)
{
    // The chip-card family also names DDV cards; it is resolved to the card
    // in the reader below.
    if (!IsRDHProcedure(fProcedure) || (!IsRDHProcedure(fNewProcedure) && fNewProcedure != kChipCardFamily))
        ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
    CHBCIInternSicherheitsMedienRegistry& registry = CHBCIInternSicherheitsMedienRegistry::GetRegistry();
    const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> oldMedium(
        registry.GetSicherheitsMedium(fCountryCode, fBankCode, fUserID, fProcedure, fHBCIVersion));
    oldMedium->AssertAccessibleAndVerified();
    const CHBCISchluesselName oldSignier = oldMedium->GetKundenSignierSchluesselName();
    const CHBCISchluesselName oldChiffrier = oldMedium->GetKundenChiffrierSchluesselName();
    fNewProcedure = ConcreteNewProcedure();
    CheckProcedureAgainstBPD(fCountryCode, fBankCode, fNewProcedure, fHBCIVersion);
    const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> newMedium(
        NewSicherheitsMedium(fCountryCode, fBankCode, fUserID, fNewProcedure));
    fProfileChange = fForceProfileChange || oldMedium->GetVerfahrenVersion(kSignaturePurpose, fHBCIVersion) !=
                                                newMedium->GetVerfahrenVersion(kSignaturePurpose, fHBCIVersion);

    Rollback rollback(registry, *oldMedium, *newMedium);
    rollback.SetStates();
    if (auto* file = dynamic_cast<CHBCIInternFile*>(newMedium.Get()))
        rollback.CreateKeyFile(*file, password);
    else if (fNewProcedure == kRDHCard && !fCardReaderName.IsEmpty())
        rollback.WriteCardRecord(fCardReaderName, fKundenID, fBankAddress);
    newMedium->AssertAccessibleAndVerified();
    // The new medium speaks to the same bank: it starts with the bank keys
    // the old one holds.
    const HBCIBankSchluesselDaten chiffrier{&oldMedium->GetBankChiffrierSchluesselName(),
                                            &oldMedium->GetBankChiffrierSchluessel()};
    const HBCIBankSchluesselDaten signier{&oldMedium->GetBankSignierSchluesselName(),
                                          &oldMedium->GetBankSignierSchluessel()};
    newMedium->SetBankPublicKeys(&chiffrier, false, &signier, false);

    const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> copy(
        new CHBCIInternCopyRDHMedium(fCountryCode, fBankCode, fUserID, fProcedure, oldMedium.Get(), newMedium.Get(),
                                     fProfileChange, oldSignier, oldChiffrier));
    rollback.Stand(copy.Get());
    // Accepted means a clean answer and both new keys active: keys a key
    // test activated before failing, or an answer that never came, are not.
    const int32_t result = RunKeyChange(*oldMedium, *newMedium, rollback);
    if (result != 0 || !HasActiveKeys(*newMedium))
        ThrowACError(result != 0 ? result : kNotAccepted);
    rollback.Commit();
    fResultProcedure = fNewProcedure;
    if (auto* card = dynamic_cast<CHBCIInternRDHChipkarte*>(oldMedium.Get()))
        card->MarkBankverbindungOld();
}

int16_t CHBCIRDHMediumChanger::ConcreteNewProcedure()
{
    // The chip-card family means the card the user puts in; a concrete code
    // is taken as it is.
    if (fNewProcedure == kChipCardFamily)
        fNewProcedure = ChooseCard();
    if (fNewProcedure == kSECCOSFamily)
        return ProfileOf(kSECCOSFamily);
    if (fNewProcedure != kKeyFileFamily)
        return fNewProcedure;
    // A key file that replaces a key file keeps its profile unless the
    // caller asks for another one.
    if (IsRDHFileProcedure(fProcedure) && !IsFamilyCode(fProcedure) && !fForceProfileChange)
        return fProcedure;
    return ProfileOf(kKeyFileFamily);
}

int16_t CHBCIRDHMediumChanger::ProfileOf(int16_t family)
{
    // The profiles a new medium of the family offers among those the bank
    // offers (a card: those the card in the reader supports); a forced
    // change takes the first one that differs from the old medium's
    // profile where there is one.
    const CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> probe(
        NewSicherheitsMedium(fCountryCode, fBankCode, fUserID, family));
    HBCISecurityProfileList profiles;
    // A key file lists every profile it can take (the bank's word on the
    // chosen one follows); a card those it supports and the bank offers.
    probe->GetSecurityProfiles(fHBCIVersion, profiles, false, family == kKeyFileFamily);
    if (profiles.count == 0)
        ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
    if (fForceProfileChange && !IsFamilyCode(fProcedure)) {
        const int32_t oldProfile = GetVerfahrenVersion(fProcedure);
        for (uint16_t i = 0; i < profiles.count; ++i)
            if (GetVerfahrenVersion(profiles.codes[i]) != oldProfile)
                return static_cast<int16_t>(profiles.codes[i]);
    }
    return static_cast<int16_t>(profiles.codes[0]);
}

int16_t CHBCIRDHMediumChanger::ChooseCard()
{
    uint16_t readerClass = 0;
    CHBCISCReader& reader = CHBCISCReaderHandler::GetInstance().ChooseReaderForCard(
        fCountryCode, fBankCode, fUserID, kChipCardFamily, Chipkarte::kGD23, CStr255_AC(), nullptr, 0,
        kNewMediumState, readerClass);
    CHBCISmartCard& card = reader.GetCard();
    // The family is the card's: a GD or VR-NetWorld signature application
    // makes an RDH card, a notepad of bank accesses a SECCOS card; a DDV
    // card holds no keys the bank could take.
    const ChipkartenTyp type = card.GetCardType(Chipkarte::kGD23);
    int16_t procedure = 0;
    if (type == Chipkarte::kGD22 || type == Chipkarte::kGD23 || type == Chipkarte::kVRNetWorld)
        procedure = kRDHCard;
    else if (card.FindApplicationOfType(Chipkarte::kNotepad) != nullptr)
        procedure = kSECCOSFamily;
    else
        ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
    // Cards of one family share the access's key alias, through which the
    // new medium would find the old card again (the card that holds the
    // access already among them).
    if (SameFamily(procedure, fProcedure))
        ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
    if (procedure == kRDHCard)
        fCardReaderName = reader.GetClassName(readerClass);
    return procedure;
}

bool CHBCIRDHMediumChanger::SameFamily(int16_t procedure, int16_t oldProcedure)
{
    return (procedure == kRDHCard && IsRDHCardProcedure(oldProcedure)) ||
           (procedure == kSECCOSFamily && IsSECCOSProcedure(oldProcedure));
}

bool CHBCIRDHMediumChanger::HasFixedKeys(CHBCIInternSicherheitsMedium& medium)
{
    auto* card = dynamic_cast<CHBCIInternRDHChipkarte*>(&medium);
    return card != nullptr && card->GetCardType() == Chipkarte::kVRNetWorld;
}

bool CHBCIRDHMediumChanger::LocksOldKeys(CHBCIInternSicherheitsMedium& oldMedium,
                                         CHBCIInternSicherheitsMedium& newMedium) const
{
    // A SECCOS card's keys are made on the card once; the bank takes them
    // as first keys, not as a change of the old ones.
    if (IsSECCOSProcedure(fProcedure) || IsSECCOSProcedure(fNewProcedure))
        return true;
    // VR-NetWorld cards hold keys that cannot be changed, on either side.
    return HasFixedKeys(oldMedium) || HasFixedKeys(newMedium);
}

int32_t CHBCIRDHMediumChanger::RunKeyChange(CHBCIInternSicherheitsMedium& oldMedium,
                                            CHBCIInternSicherheitsMedium& newMedium, Rollback& rollback)
{
    const unsigned char* bank = fBankCode.Pascal();
    const unsigned char* user = fUserID.Pascal();
    const unsigned char* kunde = fKundenID.Pascal();
    const unsigned char* address = fBankAddress.Pascal();
    // A card whose keys are fixed sends those it holds.
    if (!HasFixedKeys(newMedium))
        if (const int32_t generated =
                HBCIMediumGenerateUserKeys(fHBCIVersion, fCountryCode, bank, user, fProcedure, true))
            return generated;
    if (LocksOldKeys(oldMedium, newMedium)) {
        if (const int32_t locked = HBCILockUserKeys(fHBCIVersion, fCountryCode, bank, user, kunde, fProcedure,
                                                    static_cast<int16_t>(HBCISperrArt::kMediumWechsel), kNullDMYLong,
                                                    kNullTimeLong, address))
            return locked;
        // The first keys are the new medium's, under its own procedure and
        // profile: it sends them as the access's medium.
        rollback.NewStands();
        bool iniLetterNeeded = true;
        return HBCISendUserKeys(fHBCIVersion, fCountryCode, bank, user, kunde, fNewProcedure, address, false,
                                &iniLetterNeeded);
    }
    return HBCIChangeUserKeys(fHBCIVersion, fCountryCode, bank, user, kunde, fProcedure, true, true, address);
}

bool CHBCIRDHMediumChanger::HasActiveKeys(CHBCIInternSicherheitsMedium& medium)
{
    try {
        medium.GetKundenSignierSchluesselName();
        medium.GetKundenChiffrierSchluesselName();
        // A card whose keys are fixed names its current keys as its new
        // ones too: nothing of them is waiting for the bank.
        if (HasFixedKeys(medium))
            return true;
        return !medium.HasNeuerKundenSignierSchluessel() && !medium.HasNeuerKundenChiffrierSchluessel();
    } catch (const CException_AC&) {
        return false;
    }
}

int32_t HBCIChangeRDHMedium(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                            const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                            int16_t newProcedure, const unsigned char* bankAddress, unsigned char* password,
                            bool forceProfileChange, int16_t* resultProcedure, int32_t* resultVersion)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    const PasswordWiper wiper(password);
    return GuardKernelEntry("VODARUR/CHBCIRDHMediumChanger HBCIChangeRDHMedium", [&] {
        if (bankCode == nullptr || userID == nullptr || kundenID == nullptr || bankAddress == nullptr ||
            resultProcedure == nullptr || resultVersion == nullptr)
            ThrowACMemFullError();
        *resultProcedure = procedure;
        *resultVersion = hbciVersion;
        CStr255_AC kunde;
        CPascalStr_AC::AssignMax(kunde, kundenID, 31);
        const CSecureStr255_AC secret = password != nullptr ? CSecureStr255_AC(password) : CSecureStr255_AC();
        CHBCIRDHMediumChanger changer(hbciVersion, countryCode, CKreditinstitutsCode(bankCode), CStr255_AC(userID),
                                      kunde, procedure, newProcedure, CStr255_AC(bankAddress), forceProfileChange);
        try {
            changer.Change(secret);
        } catch (...) {
            *resultProcedure = changer.GetResultProcedure();
            throw;
        }
        *resultProcedure = changer.GetResultProcedure();
    });
}
