// The bank's own view of the account: its user parameter data and SEPA
// account connection compared with the account and taken over on the
// user's word, and the start of the account-list assistant.
#include "UButtons.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UPreferences.h"
#include "UWaehrung.h"

namespace {

// Null until SetEigenkontoBridge has been called. The bridge is only borrowed: nothing here
// deletes it, so it has to stay valid for as long as it is set.
EigenkontoBridge* gEigenkontoBridge = nullptr;

constexpr const char* kChangedMinorUPDKey = "HBCISyncChangedMinorUPD713";
constexpr const char* kSyncSepaKey = "HBCISyncSEPA713";
constexpr int16_t kChangedUPDAlert = 3138;
constexpr int16_t kChangedSepaAlert = 3141;
constexpr int32_t kKernelNotOpen = -32516;

constexpr uint32_t kUPDBLZItem = 0x4B424C5A;  // 'KBLZ'
constexpr uint32_t kUPDKundenIDItem = 0x484B4944; // 'HKID'
constexpr uint32_t kUPDIBANItem = 0x4B49424E; // 'KIBN'
constexpr uint32_t kUPDBICItem = 0x4B424943;  // 'KBIC'

// A null view, an identifier the view lacks and an item of another kind all end in a null pointer
// here, and the call then does nothing.
void ShowItemText(TView* editView, uint32_t identifier, const std::string& text) {
    if (auto* item = dynamic_cast<TStaticText*>(editView ? editView->FindSubView(identifier) : nullptr))
        item->SetText(text, true);
}

} // namespace

void SetEigenkontoBridge(EigenkontoBridge* bridge) { gEigenkontoBridge = bridge; }

EigenkontoBridge* GetEigenkontoBridge() { return gEigenkontoBridge; }

// Kernel errors here are no failure: the bank simply has no data for the
// account.
std::unique_ptr<EigenkontoUPDDaten> TEigenkonto::FindUPDKonto() {
    const EigenkontoZugang zugang{GetHBCIVersion(), GetLaenderkennzeichen(), GetZugangBLZText(), GetBenutzerkennung()};
    const EigenkontoUPDKonto konto{GetLaenderkennzeichen(), GetBLZText(), GetKontonummer(1000),
                                   GetUnterkontomerkmal(), WaehrungCodeToText(GetKontowaehrung())};
    EigenkontoKernel& kernel = GetEigenkontoKernel();
    int16_t index = 0;
    // An index of 0 counts as not found even when the kernel reports success, so the entry is read
    // only for a real position.
    if (kernel.UPDFindAccount(zugang, konto, index) != 0 || index == 0)
        return nullptr;
    EigenkontoUPDEintrag eintrag;
    if (kernel.UPDGetAccount(zugang, index, eintrag) != 0 || !gEigenkontoBridge)
        return nullptr;
    return gEigenkontoBridge->NewUPDKontoData(eintrag, index, zugang);
}

bool TEigenkonto::GetSepaKontoverbindung(EigenkontoSepaVerbindung& verbindung) {
    const EigenkontoZugang zugang{GetHBCIVersion(), GetLaenderkennzeichen(), GetZugangBLZText(), GetBenutzerkennung()};
    // Unlike FindUPDKonto, this query fixes the country at 280, asks for bank code and account
    // number in format 1 and leaves the currency empty.
    const EigenkontoUPDKonto konto{280, GetBankKennung(1), GetKontonummer(1), GetUnterkontomerkmal(), {}};
    return GetEigenkontoKernel().GetSepaKontoverbindung(zugang, konto, verbindung) == 0;
}

// Compares the bank's data with the stored fields and, on a difference, either asks or follows the
// stored answer. Only the answer 1 leads to UebernimmUPD.
void TEigenkonto::PruefeUPDAenderungen(int32_t argument) {
    if (!gEigenkontoBridge)
        return;
    std::unique_ptr<EigenkontoUPDDaten> upd = FindUPDKonto();
    if (!upd)
        return;
    EigenkontoSepaVerbindung sepa;
    // An IBAN or BIC the bank leaves empty is no difference; otherwise an account would be
    // reported as changed merely because the bank sent nothing.
    const bool sepaChanged = GetSepaKontoverbindung(sepa) &&
                             ((!sepa.iban.empty() && sepa.iban != GetKontonummer(2000)) ||
                              (!sepa.bic.empty() && sepa.bic != fBIC));
    const bool changed = upd->GetBLZ() != GetBLZ() || upd->GetKundenID() != fKundenID ||
                         upd->GetGeschaeftsvorfaelle() != fGeschaeftsvorfaelle || sepaChanged;
    if (!changed)
        return;
    // The stored answer decides alone unless it is 0 or 4: a stored 1 takes the data over without
    // a dialog, and other values leave the account as it is.
    const int16_t stored = gPreferences ? gPreferences->GetShort(kChangedMinorUPDKey, 0) : 0;
    int16_t answer = stored;
    if (stored == 0 || stored == 4) {
        // Only one dialog appears. When SEPA data and user parameter data both differ, the SEPA
        // dialog is shown, and its yes still takes over both, as UebernimmUPD copies everything.
        if (sepaChanged)
            answer = gEigenkontoBridge->ConfirmZugangDialog(GetBLZText(), {}, GetKontonummer(0), sepa.iban, sepa.bic,
                                                            kChangedSepaAlert, kSyncSepaKey, 0, argument);
        else
            answer = gEigenkontoBridge->ConfirmZugangDialog(GetBLZText(), {}, GetKontonummer(0), {}, {},
                                                            kChangedUPDAlert, kChangedMinorUPDKey, stored, argument);
    }
    if (answer == 1)
        UebernimmUPD(*upd);
}

// Changes the fields first and then the open editor, so that the items show the new values.
// Without an edit view only the fields change.
void TEigenkonto::UebernimmUPD(EigenkontoUPDDaten& upd) {
    if (upd.GetBLZ() != GetBLZ())
        SetBLZ(upd.GetBLZ());
    fKundenID = upd.GetKundenID();
    fUnterkontomerkmal = upd.GetUnterkontomerkmal().substr(0, 31);
    fGeschaeftsvorfaelle = upd.GetGeschaeftsvorfaelle();
    if (fEditView) {
        ShowItemText(fEditView, kUPDBLZItem, GetBankKennung(fKontoformat));
        ShowItemText(fEditView, kUPDKundenIDItem, fKundenID);
        // The box at position n shows bit n: the value 5 (binary 101) checks boxes 0 and 2 and
        // clears the rest.
        for (int16_t bit = 0; bit < kGeschaeftsvorfallCount; ++bit)
            if (auto* box = dynamic_cast<TCheckBox*>(fEditView->FindSubView(GetGeschaeftsvorfall(bit).checkBox)))
                box->SetState(((fGeschaeftsvorfaelle >> bit) & 1U) != 0, true);
    }
    // Adjusted from the previous method, and before the view is told, so that the editor shows the
    // adjusted value.
    fAbrufart = upd.AdjustAbrufart(fAbrufart);
    if (fEditView)
        SetAbrufartInView(fAbrufart, true);
    // The connection is fetched again, because only the user parameter data is passed in. If the
    // query fails or a part is empty, the old IBAN or BIC stays.
    EigenkontoSepaVerbindung sepa;
    if (GetSepaKontoverbindung(sepa)) {
        if (!sepa.iban.empty())
            fIBAN = sepa.iban.substr(0, 43);
        if (!sepa.bic.empty())
            fBIC = sepa.bic.substr(0, 11);
        if (fEditView) {
            ShowItemText(fEditView, kUPDIBANItem, fIBAN);
            ShowItemText(fEditView, kUPDBICItem, fBIC);
        }
    }
    // Saved last, when the fields from both sources are in place.
    Save(nullptr, 0);
}

void TEigenkonto::StartKontoListAssistent(bool startPanel) {
    // The call of the bridge at the end has no null check of its own and relies on FailOSErr
    // leaving the function.
    if (!gEigenkontoBridge || !gEigenkontoBridge->IsKernelOpen())
        FailOSErr(kKernelNotOpen);
    // Asked for the scheduled orders, the assistant opens on their page
    // (3502) whatever standing orders the account allows; 3505 names no
    // page of the assistant, which could not open on it.
    int16_t panel = 3502;
    // One permitted combination is enough for page 3500. With startPanel set, none of them is
    // looked at and 3502 stays.
    if (!startPanel && (IsZahlungsartErlaubt(2, 4, 6) || IsZahlungsartErlaubt(9, 4, 46) ||
                        IsZahlungsartErlaubt(11, 4, 48) || IsZahlungsartErlaubt(11, 4, 49) ||
                        IsZahlungsartErlaubt(11, 4, 50)))
        panel = 3500;
    // Taken before the bridge receives the pointer, so that the account already carries the extra
    // reference when the assistant starts.
    Retain();
    gEigenkontoBridge->RunKontoListAssistent(panel, this);
}
