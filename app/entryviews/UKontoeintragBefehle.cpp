// Un-booking, balance reconciliation, order stock and deletion of entries.
#include "UKontoeintragBefehle.h"

#include <algorithm>
#include <memory>

#include "UBetragFelder.h"
#include "UButtons.h"
#include "UDialog.h"
#include "UEditText.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragServices.h"
#include "UKontoeintragSpeicher.h"
#include "UKontoMessenger.h"
#include "UPopup.h"
#include "UStaticText.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"

// Runs the commands that act on existing account entries: taking a booking back, reconciling a
// balance, asking for an account's order stock, and deleting. InitUKontoeintragBefehle registers a
// maker per command; each maker picks its view, list or account out of the request's object list,
// and the command's work is done in DoIt or MarkEntry. Questions to the user go through the hooks
// of GetEintragsBefehlsFragen when one is set, and through the dialogs built here otherwise.
// Deletion is the longest path: the initialiser sorts the selection into owners and bank orders,
// DoIt runs the bank step first, and the inherited DoIt follows. A cancelled account choice or
// bank question ends the command through Failure, while a cancelled balance dialog just saves
// nothing.
MA_DEFINE_CLASS(TMarkAsNichtGebuchtCommand, TMarkAsCommand)
MA_DEFINE_CLASS(TKontoAbgleichCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TCheckTerminOrDauerTransfersCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TKontoeintragDeleteCommand, TDeleteEntityCommand)

namespace {


// Item ids the dialogs are searched with. A value that does not match the view resource raises no
// error: AbgleichItem returns null and that field is neither filled nor read.
constexpr uint32_t kBfKontostand = 0x4153414C;  // 'ASAL'
constexpr uint32_t kBfNeuerStand = 0x444D6274;  // 'DMbt'
constexpr uint32_t kBfAuszugNr = 0x53484E4F;    // 'SHNO'
constexpr uint32_t kBfAnlage = 0x44414E4C;      // 'DANL'
constexpr uint32_t kBfStandDatum = 0x44474248;  // 'DGBH'
constexpr uint32_t kBfZweck = 0x565A434B;       // 'VZCK'
constexpr uint32_t kBfKontoPopup = 0x504F454B;  // 'POEK'
constexpr uint32_t kBfBeiBank = 0x4244454C;     // 'BDEL'
constexpr uint32_t kBfGespeicherteIDs = 0x41464944; // 'AFID'

// While this is null, the order stock command still asks for an account but queries nothing.
AuftragsbestandAbfrage gBfBestandAbfrage = nullptr;
// Called with 1 before the balance entry is saved and with 2 before the correction; null means
// both saves run without it.
AbgleichSchreibPruefung gBfSchreibPruefung = nullptr;

// The default bank run works in place: DoIt of the delete command does not go on until Execute has
// returned, so any changes to the selection are complete by then.
void BfProgrammBankLoeschLauf(KontoeintragLoeschAuftrag* command) {
    TDeleteHBCITransfersAusfuehrungsCommand run;
    run.InitDeleteHBCITransfersAusfuehrungsCommand(command);
    run.Execute();
}
// Never null: it starts with the default run, and SetBankLoeschLauf puts the default back when it
// is given null. DoIt therefore calls it without a check.
BankLoeschLauf gBfBankLoeschLauf = &BfProgrammBankLoeschLauf;

// A window from the view resource over the parent, its dialog view found;
// the window is freed when the dialog is missing.
TDialogView* BefehlsDialogAus(int16_t viewID, TWindow* parent, TWindow*& window) {
    window = NewWindowFromViewResource(viewID, nullptr);
    if (!window)
        Failure(eintragsbefehl::kKeinSpeicher, 0);
    // The cast also gives null when the item exists but is not a dialog view, so both cases end in
    // the same failure.
    auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(eintragsbefehl::kDialogItem));
    if (!dialog) {
        // Callers enter their try block only after this function has returned, so the window has
        // to be freed here. Clearing the reference keeps the caller from holding a freed window.
        window->Free();
        window = nullptr;
        Failure(eintragsbefehl::kKeinSpeicher, 0);
    }
    if (parent)
        window->SetParentWindow(parent, eintragsbefehl::kUeberElternfenster);
    return dialog;
}

// The dialogShown hook gets the finished window just before it goes modal, when the fields are
// already filled. Any closing item other than kOKItem counts as cancel.
bool BfPose(TWindow* window, TDialogView* dialog) {
    if (auto shown = GetEintragsBefehlsFragen().dialogShown)
        shown(window, dialog);
    return dialog->PoseModally() == eintragsbefehl::kOKItem;
}

// Null for an item that is missing or of another class. Callers test each result, so a view
// without some field still works and that value keeps what was passed in.
template <class Item>
Item* AbgleichItem(TView* dialog, uint32_t id) {
    return dynamic_cast<Item*>(dialog->FindSubView(id));
}

// Edits values in place. They are written back only after OK, so a cancel leaves the caller's
// numbers as they were. The window is freed on both the normal and the failing path, and an
// exception goes on to the caller.
bool BfProgrammSaldoDialog(SaldoAngaben& values, TWindow* parent) {
    TWindow* window = nullptr;
    TDialogView* dialog = BefehlsDialogAus(kSaldoAbgleichView, parent, window);
    bool ok = false;
    try {
        if (auto* balance = AbgleichItem<TBetragNumberText>(dialog, kBfKontostand)) {
            // Accounts can be overdrawn, so the lower limit is moved far below zero before the
            // value goes in.
            balance->fMinimum = -2000000000;
            balance->SetValue(values.currency, false, values.balance);
        }
        if (auto* target = AbgleichItem<TBetragNumberText>(dialog, kBfNeuerStand)) {
            target->fMinimum = -2000000000;
            target->SetValue(values.currency, false, values.newBalance);
        }
        if (auto* number = AbgleichItem<TNumberText>(dialog, kBfAuszugNr))
            number->SetValue(values.statementNumber, false);
        if (auto* created = AbgleichItem<TDateText>(dialog, kBfAnlage))
            created->SetDate(values.creationDate, false);
        if (auto* date = AbgleichItem<TDateText>(dialog, kBfStandDatum))
            date->SetDate(values.balanceDate, false);
        if (auto* purpose = AbgleichItem<TStaticText>(dialog, kBfZweck))
            purpose->SetText(values.purpose, false);
        ok = BfPose(window, dialog);
        if (ok) {
            // Read before the target field: the currency that comes back with the balance is
            // stored in values, and it is the one handed over when the new balance is read.
            if (auto* balance = AbgleichItem<TBetragNumberText>(dialog, kBfKontostand)) {
                WaehrungCode currency = values.currency;
                values.balance = balance->GetValue(currency);
                values.currency = currency;
            }
            if (auto* target = AbgleichItem<TBetragNumberText>(dialog, kBfNeuerStand)) {
                WaehrungCode currency = values.currency;
                values.newBalance = target->GetValue(currency);
            }
            if (auto* number = AbgleichItem<TNumberText>(dialog, kBfAuszugNr))
                values.statementNumber = number->GetValue();
            if (auto* created = AbgleichItem<TDateText>(dialog, kBfAnlage))
                values.creationDate = created->GetDate();
            if (auto* date = AbgleichItem<TDateText>(dialog, kBfStandDatum))
                values.balanceDate = date->GetDate();
            if (auto* purpose = AbgleichItem<TStaticText>(dialog, kBfZweck))
                purpose->GetText(values.purpose);
        }
    } catch (...) {
        window->Free();
        throw;
    }
    window->Free();
    return ok;
}

// atBank presets its box, but useStoredIDs is output only and does not preset the other one. After
// a cancel both keep the values they came in with.
bool BfProgrammBankDialog(bool& atBank, bool& useStoredIDs, TWindow* parent) {
    TWindow* window = nullptr;
    TDialogView* dialog = BefehlsDialogAus(kBankLoeschenView, parent, window);
    bool ok = false;
    try {
        if (auto* box = AbgleichItem<TCheckBox>(dialog, kBfBeiBank))
            box->SetState(atBank, false);
        ok = BfPose(window, dialog);
        if (ok) {
            if (auto* box = AbgleichItem<TCheckBox>(dialog, kBfBeiBank))
                atBank = box->IsChecked();
            if (auto* box = AbgleichItem<TCheckBox>(dialog, kBfGespeicherteIDs))
                useStoredIDs = box->IsChecked();
        }
    } catch (...) {
        window->Free();
        throw;
    }
    window->Free();
    return ok;
}

// On cancel accountID is left alone. OK in a view without the popup gives 0, which
// ChooseOwnAccount then looks up like any other id.
bool BfProgrammKontoWahl(int32_t& accountID) {
    TWindow* window = nullptr;
    TDialogView* dialog = BefehlsDialogAus(kKontoWahlView, nullptr, window);
    bool ok = false;
    try {
        ok = BfPose(window, dialog);
        if (ok) {
            auto* popup = AbgleichItem<TEigenkontoPopup>(dialog, kBfKontoPopup);
            accountID = popup ? popup->GetAccountID() : 0;
        }
    } catch (...) {
        window->Free();
        throw;
    }
    window->Free();
    return ok;
}

// The position of the view in the request differs between commands: it is object 0 here, but
// object 2 for the order stock and for deletion, where object 1 is the list.
TCommand* MacheNichtGebucht(const EintragsBefehl& request) {
    return NeuerEintragsBefehl<TMarkAsNichtGebuchtCommand>([&](TMarkAsNichtGebuchtCommand* command) {
        command->InitMarkAsNichtGebuchtCommand(request.command, BefehlsObjekt<TView>(request, 0));
    });
}

// An empty request, or a first object that is no own account, still makes a command. It fails only
// when DoIt checks for the account.
TCommand* MacheAbgleich(const EintragsBefehl& request) {
    auto* account = request.objects.empty() ? nullptr : dynamic_cast<TEigenkonto*>(request.objects[0]);
    return NeuerEintragsBefehl<TKontoAbgleichCommand>(
        [&](TKontoAbgleichCommand* command) { command->InitKontoAbgleichCommand(request.command, account); });
}

TCommand* MacheBestand(const EintragsBefehl& request) {
    return NeuerEintragsBefehl<TCheckTerminOrDauerTransfersCommand>([&](TCheckTerminOrDauerTransfersCommand* command) {
        command->InitNoChangesCommand(request.command, nullptr, BefehlsObjekt<TView>(request, 2), nullptr);
    });
}

TCommand* MacheLoeschen(const EintragsBefehl& request) {
    auto* list = request.objects.size() > 1 ? dynamic_cast<TEntityList*>(request.objects[1]) : nullptr;
    auto* command = new TKontoeintragDeleteCommand();
    // The initialiser frees the command when it fails.
    command->InitKontoeintragDeleteCommand(request.command, BefehlsObjekt<TView>(request, 2), list, nullptr);
    return command;
}

} // namespace

// ---- un-booking

void TMarkAsNichtGebuchtCommand::InitMarkAsNichtGebuchtCommand(int16_t command, TView* view) {
    InitMarkAsCommand(command, kNichtGebuchtAlert, view);
}

// Only entries that are pending and booked at the same time can be un-booked. Balance kinds are
// refused, and so is a member of a collective order, even when it is booked itself.
bool TMarkAsNichtGebuchtCommand::AcceptsEntry(TKontoeintrag* entry) {
    return entry->IsPendingEntry() && entry->IsGebucht() && !eintragsbefehl::IstSaldoArt(entry->GetKind()) &&
           !OwnerHatArt(entry, kArtSammelauftrag);
}

void TMarkAsNichtGebuchtCommand::MarkEntry(TKontoeintrag* entry) { entry->LoeseVomKontoauszugMitMitgliedern(); }

// ---- balance reconciliation

void SetAbgleichSchreibPruefung(AbgleichSchreibPruefung check) { gBfSchreibPruefung = check; }

// Takes over the caller's use of the account: nothing is retained here, yet Free releases it. A
// caller that has only borrowed the account must retain it first, as KontenlisteEintragsBefehle
// does.
void TKontoAbgleichCommand::InitKontoAbgleichCommand(int16_t command, TEigenkonto* account) {
    InitNoChangesCommand(command, nullptr, nullptr, nullptr);
    fAccount = account;
}

void TKontoAbgleichCommand::Free() {
    if (fAccount)
        ReleaseEntity(fAccount);
    fAccount = nullptr;
    TNoChangesCommand::Free();
}

// Fills the dialog from the balance entry and writes the answers back to it. difference goes both
// ways: on entry it is added to the proposed new balance, on return it is the gap between the two
// balances entered. False means cancelled, with the entry, difference and currency unchanged.
bool TKontoAbgleichCommand::RunBalanceDialog(TKontoeintrag* balanceEntry, double& difference, WaehrungCode& currency) {
    SaldoAngaben values;
    values.currency = balanceEntry->GetWaehrung();
    values.balance = balanceEntry->GetSaldo(values.currency);
    // With a balance of 500, an amount of 20 and a difference of 0, the dialog opens with 520 as
    // the new balance.
    values.newBalance = values.balance + balanceEntry->GetBetrag(values.currency) + difference;
    values.statementNumber = static_cast<int32_t>(balanceEntry->fSchecknummer);
    values.creationDate = balanceEntry->GetErfassungsdatum();
    values.balanceDate = balanceEntry->GetBuchungsdatum();
    values.purpose = balanceEntry->GetVerwendungszweck(0);
    TWindow* parent = FensterVon(fView);
    const EintragsBefehlsFragen& fragen = GetEintragsBefehlsFragen();
    const bool ok = fragen.balance ? fragen.balance(values, parent) : BfProgrammSaldoDialog(values, parent);
    if (!ok)
        return false;
    currency = values.currency;
    // A balance of 500 and a new balance of 530 give 30, which DoIt books as the correction; a new
    // balance of 480 gives -20.
    difference = values.newBalance - values.balance;
    // The entry's balance is what the bank says; its amount the change
    // up to it (none: the correction entry carries the difference).
    balanceEntry->SetSaldoInWaehrung(currency, values.balance);
    balanceEntry->SetBetragInWaehrung(currency, values.balance);
    balanceEntry->fSchecknummer = values.statementNumber;
    balanceEntry->fErfassungsdatum = values.creationDate;
    balanceEntry->SetVerwendungszweck(values.purpose);
    // The one balance date goes into all six booking and execution dates, so that they agree. The
    // creation date is separate and was set above.
    const DMYLong date = values.balanceDate;
    balanceEntry->fBuchungsdatum = date;
    balanceEntry->fGebuchtDatum = date;
    balanceEntry->fKontobuchDatum = date;
    balanceEntry->fValutaDatum = date;
    balanceEntry->fAusfuehrungsdatum = date;
    balanceEntry->fLetzteAusfuehrung = date;
    return true;
}

// Makes a balance entry, lets the user edit it, and then adds a correction entry that belongs to
// it and carries the difference. On cancel no correction is made and the unsaved balance entry is
// just released. Both pointers live outside the try block so that every path can release them.
void TKontoAbgleichCommand::DoIt() {
    FailNil(fAccount);
    const std::string text = res::GetString(kSaldoAbgleichText);
    TKontoeintrag* balance = NewKontoeintrag(kKontobuchEintragType, 0, kArtKontoauszug);
    FailNil(balance);
    TKontoeintrag* correction = nullptr;
    try {
        balance->InitKontoauszug(fAccount, text, Today());
        balance->PrepareNew();
        double difference = 0;
        WaehrungCode currency = balance->GetWaehrung();
        if (RunBalanceDialog(balance, difference, currency)) {
            correction = NewKontoeintrag(kKontobuchEintragType, 0, kArtUmsatz);
            FailNil(correction);
            correction->PrepareNew();
            correction->SetEigenkontoEntity(fAccount);
            // Makes the balance entry the owner of the correction. The ID is read before the
            // balance entry is saved, so it has to be assigned by this point.
            correction->fSammlerID = balance->GetID();
            correction->PositionAmEnde(false);
            correction->SetVerwendungszweck(text);
            correction->SetBetragInWaehrung(currency, difference);
            // Taken after the dialog, so this is the date the user confirmed. The correction also
            // uses it as its creation date, unlike the balance entry, which keeps the one from the
            // dialog.
            const DMYLong date = balance->GetBuchungsdatum();
            correction->fErfassungsdatum = date;
            correction->fKontobuchDatum = date;
            correction->fGebuchtDatum = date;
            correction->fBuchungsdatum = date;
            correction->fValutaDatum = date;
            correction->fAusfuehrungsdatum = date;
            correction->fLetzteAusfuehrung = date;
            // Both entries or neither: a balance entry without its
            // correction would show a balance its entries do not reach.
            TEintragSpeicherScope scope;
            if (gBfSchreibPruefung)
                gBfSchreibPruefung(1);
            balance->Save(nullptr, 0);
            // An exception here comes after the first save but before Commit, so the scope is left
            // uncommitted although the balance entry was already written.
            if (gBfSchreibPruefung)
                gBfSchreibPruefung(2);
            correction->Save(nullptr, 0);
            scope.Commit();
        }
    } catch (...) {
        if (correction)
            ReleaseEntity(correction);
        ReleaseEntity(balance);
        throw;
    }
    if (correction)
        ReleaseEntity(correction);
    ReleaseEntity(balance);
}

// ---- order stock

void SetAuftragsbestandAbfrage(AuftragsbestandAbfrage query) { gBfBestandAbfrage = query; }

// The result is never null, because both a cancel and an unknown id end in Failure. The caller
// owns a use of the account and must release it.
TEigenkonto* ChooseOwnAccount() {
    int32_t id = 0;
    const EintragsBefehlsFragen& fragen = GetEintragsBefehlsFragen();
    const bool ok = fragen.chooseAccount ? fragen.chooseAccount(id) : BfProgrammKontoWahl(id);
    if (!ok)
        Failure(eintragsbefehl::kAbbruch, 0);
    TEigenkonto* account = GetEigenkontoByID(id);
    if (!account)
        Failure(eintragsbefehl::kKeinSpeicher, 0);
    return account;
}

// One class serves two menu commands: the query's second argument is false for
// kTerminBestandCommand and true for any other number. The account is chosen outside the try block
// because there is nothing to release until it exists.
void TCheckTerminOrDauerTransfersCommand::DoIt() {
    TEigenkonto* account = ChooseOwnAccount();
    try {
        if (gBfBestandAbfrage)
            gBfBestandAbfrage(account, fCommandNumber != kTerminBestandCommand);
    } catch (...) {
        ReleaseEntity(account);
        throw;
    }
    ReleaseEntity(account);
}

// ---- deletion

void SetBankLoeschLauf(BankLoeschLauf run) { gBfBankLoeschLauf = run ? run : &BfProgrammBankLoeschLauf; }

// True for a scheduled order whose execution date lies after today; one due today no longer
// counts. Types 5, 39, 41 and 43 count only for a collective order, so a single entry of type 5
// gives false.
bool IsKuenftigerTermin(TKontoeintrag* entry, DMYLong today) {
    const int16_t type = entry->GetAuftragsart();
    const bool collective = entry->GetKind() == kArtSammelauftrag;
    bool scheduled = type == 4 || type == 38 || type == 40 || type == 42;
    if (collective)
        scheduled = scheduled || type == 5 || type == 39 || type == 41 || type == 43;
    if (!scheduled || entry->GetAusfuehrungsdatum() <= today)
        return false;
    if (collective) {
        // A collective of foreign payments is never held by the bank.
        bool foreign = false;
        // The first member decides for the whole collective. Without members foreign stays false
        // and the order counts as scheduled. The loop still runs to the end because it releases
        // each member it visits.
        JedesUndGibFrei(entry->GetSammlerMitglieder(), [&, first = true](TKontoeintrag* member) mutable {
            if (first)
                foreign = member->GetKind() == kArtAuslandUeberweisung;
            first = false;
        });
        if (foreign)
            return false;
    }
    return true;
}

// Decides which entries SortSelection puts into fBankOrders, and so whether the bank question
// comes up at all. A standing order qualifies whatever its date, a scheduled one only while it
// lies in the future.
bool IsBankseitigerAuftrag(TKontoeintrag* entry, DMYLong today) {
    return entry->GetStatus() == eintragsbefehl::kOnline && entry->IsPendingEntry() &&
           (IsKuenftigerTermin(entry, today) || IsDauerAuftragsart(entry->GetAuftragsart()));
}

// With an explicit selection the base gets no view and fSelected is filled from the vector
// instead. fView is set in both cases, since AskDeleteAtBank needs it to find the parent window.
void TKontoeintragDeleteCommand::InitKontoeintragDeleteCommand(int16_t command, TView* view, TEntityList* list,
                                                               const std::vector<TKontoeintrag*>* selection) {
    // The framework's initialiser frees the command itself when it fails.
    InitDeleteEntityCommand(command, nullptr, selection ? nullptr : view, list, 1);
    try {
        fView = view;
        if (selection)
            fSelected.assign(selection->begin(), selection->end());
        fLookUpOrderIDs = true;
        fCanUndo = false;
        fCausesChange = true;
        // Has to come after fSelected is filled. If it throws, Free gives back the owners and bank
        // orders collected so far.
        SortSelection();
    } catch (...) {
        Free();
        throw;
    }
}

// Works on a copy of the selected entries, because the last loop takes items out of fSelected.
// Selected entities that are no account entries stay selected and are not looked at.
void TKontoeintragDeleteCommand::SortSelection() {
    std::vector<TKontoeintrag*> entries;
    for (TEntity* entity : fSelected)
        if (auto* entry = dynamic_cast<TKontoeintrag*>(entity))
            entries.push_back(entry);
    // Read once, so that all entries are judged by the same day.
    const DMYLong today = Today();
    for (TKontoeintrag* entry : entries) {
        const int16_t kind = entry->GetKind();
        if (kind == kArtSammler || kind == kArtKontoauszug || kind == kArtSammelauftrag) {
            // fOwners and fBankOrders hold uses of their own. Their entries stay valid after they
            // leave the selection, until Free releases them.
            entry->Retain();
            fOwners.push_back(entry);
        }
        if (entry->HasGegenbuchung())
            for (TKontoeintrag* other : entries)
                if (other != entry && entry->IsGegenbuchungVon(other)) {
                    // Both go: neither may take the other along or ask
                    // about it.
                    entry->TrenneGegenbuchung(other, false, false, false);
                    break;
                }
        if (IsBankseitigerAuftrag(entry, today)) {
            entry->Retain();
            fBankOrders.push_back(entry);
        }
    }
    // Needs the complete fOwners, hence a second loop. If collective 10 and its member 11 are both
    // selected, 11 is taken out and only 10 remains to be deleted. The release gives back the use
    // the selection held.
    for (TKontoeintrag* entry : entries)
        if (FindDeletedOwner(entry) && RemoveFromSelection(entry))
            ReleaseEntity(entry);
}

// Climbs from the entry's owner upwards and returns the first one that is in fOwners, or null; the
// entry itself is not tested. Example: the entry belongs to 20, 20 belongs to 10, and only 10 is
// in fOwners. The first round loads 20 to learn its owner, the second finds 10. The result is
// borrowed from fOwners, so callers must not release it on that account.
TKontoeintrag* TKontoeintragDeleteCommand::FindDeletedOwner(TKontoeintrag* entry) {
    int32_t ownerID = entry->GetSammlerID();
    const uint32_t type = entry->GetTypeCode();
    // An owner chain is short; the bound only guards against a loop of
    // broken records.
    for (int depth = 0; ownerID != 0 && depth < 64; ++depth) {
        for (TKontoeintrag* owner : fOwners)
            if (owner->GetID() == ownerID)
                return owner;
        TKontoeintrag* owner = GetKontoeintragByID(type, ownerID);
        if (!owner)
            return nullptr;
        ownerID = owner->GetSammlerID();
        ReleaseEntity(owner);
    }
    return nullptr;
}

// Does not release the entry: on true the use that fSelected held passes to the caller.
// DeleteEntryNow relies on this to keep the entry alive while it is being deleted.
bool TKontoeintragDeleteCommand::RemoveFromSelection(TKontoeintrag* entry) {
    auto at = std::find(fSelected.begin(), fSelected.end(), static_cast<TEntity*>(entry));
    if (at == fSelected.end())
        return false;
    fSelected.erase(at);
    return true;
}

// Returns whether the orders are to be deleted at the bank too. A no still lets the local deletion
// go on, whereas a cancel raises a failure and stops the whole command.
bool TKontoeintragDeleteCommand::AskDeleteAtBank() {
    fLookUpOrderIDs = true;
    bool atBank = std::any_of(fBankOrders.begin(), fBankOrders.end(),
                              [](TKontoeintrag* entry) { return entry->IsPendingEntry(); });
    bool useStoredIDs = false;
    const EintragsBefehlsFragen& fragen = GetEintragsBefehlsFragen();
    TWindow* parent = FensterVon(fView);
    const bool ok = fragen.deleteAtBank ? fragen.deleteAtBank(atBank, useStoredIDs, parent)
                                        : BfProgrammBankDialog(atBank, useStoredIDs, parent);
    if (!ok)
        Failure(eintragsbefehl::kAbbruch, 0);
    // The dialog asks for the opposite of what the field says: ticking the box for stored IDs
    // switches the lookup off.
    fLookUpOrderIDs = !useStoredIDs;
    return atBank;
}

// Takes the entry out of the pending deletion. If it is not selected itself, it may be there
// through its owner, as SortSelection drops members of selected owners. Then the owner is taken
// out instead, which also spares the owner's other members.
void TKontoeintragDeleteCommand::KeepEntry(TKontoeintrag* entry) {
    if (RemoveFromSelection(entry)) {
        ReleaseEntity(entry);
        return;
    }
    if (TKontoeintrag* owner = FindDeletedOwner(entry))
        if (RemoveFromSelection(owner))
            ReleaseEntity(owner);
}

// Deletes one entry ahead of the rest. It leaves the selection first, so the later general
// deletion does not meet it again; an entry no longer selected is ignored. The selection's use is
// released whether or not the deletion succeeds.
void TKontoeintragDeleteCommand::DeleteEntryNow(TKontoeintrag* entry) {
    if (!RemoveFromSelection(entry))
        return;
    try {
        DeleteEntity(entry);
    } catch (...) {
        ReleaseEntity(entry);
        throw;
    }
    ReleaseEntity(entry);
}

void TKontoeintragDeleteCommand::DoIt() {
    // A run of deletions asks once about linked counter entries.
    BeginFrageGegenbuchung();
    try {
        // The bank run comes before the general deletion, so that KeepEntry and DeleteEntryNow can
        // still change what is selected. Without bank orders the question is skipped.
        if (!fBankOrders.empty() && AskDeleteAtBank())
            gBfBankLoeschLauf(this);
        TDeleteEntityCommand::DoIt();
    } catch (...) {
        EndFrageGegenbuchung();
        throw;
    }
    EndFrageGegenbuchung();
}

// Releases the uses taken in SortSelection; the selection itself is left to the base class.
// Entries may be in both lists, each with its own use, so both loops are needed.
void TKontoeintragDeleteCommand::Free() {
    for (TKontoeintrag* entry : fBankOrders)
        ReleaseEntity(entry);
    fBankOrders.clear();
    for (TKontoeintrag* entry : fOwners)
        ReleaseEntity(entry);
    fOwners.clear();
    TDeleteEntityCommand::Free();
}

// Has to run before these commands can be made by name. The strings are the lookup keys, so
// renaming a class here does not change what requests must ask for.
void InitUKontoeintragBefehle() {
    RegisterEintragsBefehl("TMarkAsNichtGebuchtCommand", &MacheNichtGebucht);
    RegisterEintragsBefehl("TKontoAbgleichCommand", &MacheAbgleich);
    RegisterEintragsBefehl("TCheckTerminOrDauerTransfersCommand", &MacheBestand);
    RegisterEintragsBefehl("TKontoeintragDeleteCommand", &MacheLoeschen);
}
