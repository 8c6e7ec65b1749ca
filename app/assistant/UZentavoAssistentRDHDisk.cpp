/*
 * Sets up an access with a key file along two paths that meet at the bank key page. An existing
 * file supplies bank code and user to the account handler and leads there directly; a new file
 * first passes through bank code, profile and password pages. Kernel calls name the access by bank
 * code, user and method from the handler, so these must be set before an alias is looked up, a
 * file made or keys checked. Results come back as error codes, some of which select a page instead
 * of ending in a plain failure.
 */
#include "UZentavoAssistentRDHDisk.h"

#include <charconv>
#include <string>

#include "UButtons.h"
#include "UKontoAssistentHandler.h"

MA_DEFINE_CLASS(TKontoDiskNewOldAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TKontoBLZNewAssistentPanel, TKontoBLZAssistentPanel)
MA_DEFINE_CLASS(TKontoDiskProfilAssistentPanel, TProfilAssistentPanel)
MA_DEFINE_CLASS(TKontoSetPINAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TKontoDiskBankKeyAssistentPanel, TBankKeyAssistentPanel)
MA_DEFINE_CLASS(TKontoDiskSeedKeyAssistentPanel, TKontoSeedKeyAssistentPanel)

namespace {

// This code does not come from the kernel: the first page returns it itself when the chosen file
// belongs to an access already stored, and recognises it again when choosing the failure page.
constexpr int32_t kDiskAccessStored = -50;
constexpr int32_t kDiskNoBankKey = -32507;
constexpr int32_t kDiskKeysInactive = -32506;
constexpr int32_t kDiskStageFile = 30;
constexpr int32_t kDiskStageVerified = 70;
constexpr uint32_t kDiskOldFile = ui::FourCC("OLD ");
constexpr uint32_t kDiskPassword = ui::FourCC("PIN1");
constexpr uint32_t kDiskRepetition = ui::FourCC("PIN2");

// A missing button, or a view that is no radio button, counts as not chosen, which puts the page
// on the path for a new file.
bool DiskOldFileChosen(TView* panel)
{
    auto* radio = dynamic_cast<TRadio*>(panel->FindSubView(kDiskOldFile));
    return radio != nullptr && radio->IsOn();
}

int32_t DiskFailureCode(TAssistentPanel* panel)
{
    // The preset value remains if there is no handler or the handler leaves the variable
    // untouched.
    int32_t error = kDiskAccessStored;
    if (TAssistentHandler* handler = panel->GetHandler(); handler != nullptr)
        handler->GetNumValue(kAssistentErrorKey, error);
    return error;
}

} // namespace

// ---- new or existing key file

int32_t TKontoDiskNewOldAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // The chosen file takes the assistant over: Next only.
    if (!forward || konto == nullptr || !DiskOldFileChosen(this))
        return 0;
    int32_t country = 0;
    std::string bankCode, userID;
    const int32_t chosen = assistkernel::ChooseAnyKeyFile(country, bankCode, userID);
    // The user ID is cut to 255 characters. It is set before the stored access is looked up below,
    // because that call is given neither user nor bank code and depends on the handler for them.
    konto->fBenutzerkennung = userID.substr(0, 255);
    // A bank code the chooser read counts even when the choice failed later.
    if (!bankCode.empty()) {
        int32_t blz = 0;
        const auto [end, error] = std::from_chars(bankCode.data(), bankCode.data() + bankCode.size(), blz);
        // The bank code is taken only if the whole text is a number that fits. "12345678" is
        // accepted, while "1234 678" stops at the space and leaves fBLZ as it was; so does an
        // overflow.
        if (error == std::errc() && end == bankCode.data() + bankCode.size())
            konto->fBLZ = blz;
    }
    if (chosen == 0) {
        uint8_t stored[kZugangRecordLength];
        // The record buffer is not preset, so it may be read only after ReadZugangRecord has
        // returned 0. A Zugangsart of 0 counts as no stored access.
        if (konto->ReadZugangRecord(false, stored) == 0 && GetRecordInt32(stored, zugang::kZugangsart) != 0)
            return kDiskAccessStored;
    }
    return assistkernel::MapError(chosen);
}

// Failure does not always mean staying: a stored access leads to its own page if
// StoredZugangPanelID names one, and missing or inactive bank keys lead to page 3328, where they
// are dealt with. On Next an existing file goes to 3328 and a new one to 3312.
int16_t TKontoDiskNewOldAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    if (direction == kAssistentFailure) {
        const int32_t error = DiskFailureCode(this);
        if (error == kDiskAccessStored)
            if (const int16_t stored = StoredZugangPanelID(KontoOf(this)); stored != -1)
                return stored;
        if (error == kDiskNoBankKey || error == kDiskKeysInactive)
            return assistpanel::kDiskBankKeys;
    } else if (direction == kAssistentNext) {
        return DiskOldFileChosen(this) ? assistpanel::kDiskBankKeys : assistpanel::kDiskBLZ;
    }
    return TAssistentPanel::GetTargetPanelID(direction);
}

// ---- bank code of a new file

int32_t TKontoBLZNewAssistentPanel::DoPanelAction(bool forward)
{
    // The alias is touched only after the inherited action succeeded. A failed deletion becomes
    // the result of the page.
    int32_t result = TKontoBLZAssistentPanel::DoPanelAction(forward);
    TKontoAssistentHandler* konto = KontoOf(this);
    // A new file gets a new alias; the old one of the access goes first.
    if (forward && result == 0 && konto != nullptr)
        result = assistkernel::MapError(
            assistkernel::DeleteKeyAlias(konto->GetBLZText(), konto->GetBenutzerkennung(), konto->fVerfahren));
    return result;
}

// ---- security profile

int16_t TKontoDiskProfilAssistentPanel::AliasPanelID()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // Only the answer 1 counts as an existing alias; any other result leads to the password page.
    const bool alias = konto != nullptr && assistkernel::KeyAliasExists(konto->GetBLZText(), konto->GetBenutzerkennung(),
                                                                        konto->fVerfahren) == 1;
    return alias ? assistpanel::kDiskAliasExists : assistpanel::kDiskSetPIN;
}

int16_t TKontoDiskProfilAssistentPanel::RedirectPanelID(uint32_t direction)
{
    // The page is forced before the inherited redirect runs, so that the redirect already finds
    // the override.
    if (direction == kAssistentNext)
        fNextPanelOverride = AliasPanelID();
    return TProfilAssistentPanel::RedirectPanelID(direction);
}

int16_t TKontoDiskProfilAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    // The alias is asked again: the page may have stood a while.
    if (direction == kAssistentNext)
        return AliasPanelID();
    return TAssistentPanel::GetTargetPanelID(direction);
}

// ---- password of the new file

void TKontoSetPINAssistentPanel::Free()
{
    // Both password fields are cleared before the inherited Free, as the page's views cannot be
    // relied on after it.
    ClearPasswordField(this, kDiskPassword);
    ClearPasswordField(this, kDiskRepetition);
    TAssistentPanel::Free();
}

bool TKontoSetPINAssistentPanel::CanLeave(uint32_t direction)
{
    if (!TAssistentPanel::CanLeave(direction))
        return false;
    // Cancel needs no password. Every other direction requires a pair that CheckPasswordPair
    // accepts with 0; any other result is the number of the alert to show, and the page stays.
    if (direction == kAssistentCancel)
        return true;
    const int16_t alert = CheckPasswordPair(this);
    if (alert == 0)
        return true;
    ShowPanelAlert(alert);
    return false;
}

int32_t TKontoSetPINAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // The file is made with Next only.
    if (!forward || konto == nullptr)
        return 0;
    // The password is read from its field just before use and kept in a local object, not in the
    // handler or in a field of the page.
    PanelSecret password;
    password.ReadField(this, kDiskPassword);
    const int32_t result = assistkernel::MapError(assistkernel::CreateKeyFile(
        konto->GetBLZText(), konto->GetBenutzerkennung(), konto->fVerfahren, password.Span()));
    // Stage 30 is stored only once the file exists, so a failed attempt does not leave an access
    // that claims to have one.
    if (result == 0)
        konto->SaveZugangStage(kDiskStageFile);
    return result;
}

// ---- bank keys of the file

int32_t TKontoDiskBankKeyAssistentPanel::DoPanelAction(bool forward)
{
    const int32_t result = TBankKeyAssistentPanel::DoPanelAction(forward);
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || result != 0 || konto == nullptr)
        return result;
    const int32_t checked = assistkernel::MapError(
        assistkernel::CheckBankKeys(konto->GetBLZText(), konto->GetBenutzerkennung(), konto->fVerfahren));
    // Inactive keys are turned into a success with a forced page: -32506 gives the result 0 and
    // page 3315. Returned as an error, it would take the failure route instead.
    if (checked == kDiskKeysInactive) {
        fNextPanelOverride = assistpanel::kDiskInactiveKeys;
        return 0;
    }
    // Only verified keys store stage 70 and force page 3327. Any other error is returned without
    // an override being set here.
    if (checked == 0) {
        konto->SaveZugangStage(kDiskStageVerified);
        fNextPanelOverride = assistpanel::kDiskKeysVerified;
    }
    return checked;
}

// ---- start

void InitUZentavoAssistentRDHDisk()
{
    RegisterClassName(TKontoDiskSeedKeyAssistentPanel::ClassRef());
    RegisterClassName(TKontoDiskNewOldAssistentPanel::ClassRef());
    RegisterClassName(TKontoSetPINAssistentPanel::ClassRef());
    RegisterClassName(TKontoDiskProfilAssistentPanel::ClassRef());
    RegisterClassName(TKontoDiskBankKeyAssistentPanel::ClassRef());
    RegisterClassName(TKontoBLZNewAssistentPanel::ClassRef());
}
