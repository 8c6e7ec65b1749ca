// Template and category commands of the entry lists.
#include "UVorlageBefehle.h"

#include <algorithm>

#include "UBetragFelder.h"
#include "UButtons.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UKategorie.h"
#include "UKategorieEditText.h"
#include "UKontoeintrag.h"
#include "UKontoeintragBefehle.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragView.h"
#include "UNamensDialog.h"
#include "UNewKontoeintragCommand.h"
#include "UEntityRecordModel.h"
#include "UViewResources.h"
#include "UVorlageKontoeintrag.h"
#include "UWindow.h"
#include "UKontoeintragDropCommand.h"
#include "UUmdisponieren.h"
#include "resources/ResourceManager.h"

// The second name on each line is the direct base and has to agree with the class declaration in
// the header. Re-use and transfer back derive from TCreateVorlageCommand, so they inherit its DoIt
// loop and Free and replace ProcessEntry.
MA_DEFINE_CLASS(TAbreissVorlageCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TAbreissVorlageFromMenuCommand, TAbreissVorlageCommand)
MA_DEFINE_CLASS(TCreateVorlageCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TWiederverwendenCommand, TCreateVorlageCommand)
MA_DEFINE_CLASS(TTransmitBackCommand, TCreateVorlageCommand)
MA_DEFINE_CLASS(TChangeVorlageNameCommand, TNoChangesCommand)
MA_DEFINE_CLASS(TAddCategoryCommand, TMarkAsCommand)
MA_DEFINE_CLASS(TAddCategorieDialog, TDialogView)

namespace {

constexpr int16_t kVorlageNational = 1;
constexpr int16_t kVorlageEinzelAuftrag = 1;

// Identifiers by which views are looked up. All but the last belong to the category dialog;
// kVorlageEditorBetrag is searched for in the window of an entry's editor instead.
constexpr uint32_t kVorlageKategorie = 0x4B415445;  // 'KATE'
constexpr uint32_t kVorlageNeueKategorie = 0x504B5445; // 'PKTE'
constexpr uint32_t kVorlageCluster = 0x636C7573;    // 'clus'
constexpr uint32_t kVorlageFest = 0x46495820;       // 'FIX '
constexpr uint32_t kVorlageBetrag = 0x42455452;     // 'BETR'
constexpr uint32_t kVorlageWaehrung = 0x70455452;   // 'pETR'
constexpr uint32_t kVorlageBetragLabel = 0x73426574; // 'sBet'
constexpr uint32_t kVorlageEditorBetrag = 0x444D4254; // 'DMBT'

// A bare pointer that is not deleted here: whoever installs a menu keeps it alive, or installs
// null, as long as menu commands may run. Null counts as a menu without templates.
VorlagenMenue* gVlMenue = nullptr;
// Each member is tested for null at its call, so a surface may replace one question and leave the
// others to the program's own functions.
VorlagenOberflaeche gVorlagenOberflaeche;

// The editor window keeps a use of its own: the command lets go of the new
// entry once it is open (a window holding only the command's use closed as
// soon as the command was done).
void VlProgrammNeuerEintrag(TKontoeintrag* entry) {
    entry->Retain();
    try {
        entry->OpenEditWindow(nullptr, false, nullptr);
    } catch (...) {
        // No window has taken over the use from Retain, so it goes back here. The caller still
        // holds its own use and releases that itself.
        ReleaseEntity(entry);
        throw;
    }
}


void VlProgrammFormWahl(TKontoeintrag* entry, int16_t state, int16_t orderType) {
    // Without an open editor of this class the cast gives null and the choice is dropped silently;
    // the entry itself is not changed.
    if (auto* editor = dynamic_cast<TKontoeintragItemView*>(eintragsbefehl::EditorVon(entry)))
        editor->SetOrderForm(state, orderType, 0, true);
}

bool VlNameFragen(TVorlageKontoeintrag* tmpl, TWindow* window) {
    return gVorlagenOberflaeche.askName ? gVorlagenOberflaeche.askName(tmpl, window) : tmpl->AskName(window);
}

// The new order's editor opens and takes it as a new entry.
void VlNeuerEintragImEditor(TKontoeintrag* entry) {
    if (gVorlagenOberflaeche.openNewEntry)
        gVorlagenOberflaeche.openNewEntry(entry);
    else
        VlProgrammNeuerEintrag(entry);
}

// A new order copied from the entry through a template of it, changed by
// the step and opened in its editor; false when the entry makes none.
template <class Step>
bool VlKopieImEditor(TKontoeintrag* entry, Step step) {
    // The copy arrives with one use that belongs to this function, which gives it back on success
    // and on failure alike. Null is the one case that returns false; an exception passes through
    // to the caller.
    TKontoeintrag* copy = entry->Dupliziere();
    if (!copy)
        return false;
    try {
        // The step runs before the editor opens, so the window starts from the changed values and
        // needs no refresh.
        step(copy);
        VlNeuerEintragImEditor(copy);
    } catch (...) {
        ReleaseEntity(copy);
        throw;
    }
    ReleaseEntity(copy);
    return true;
}

template <class Entry>
void VlGibAlleFrei(std::vector<Entry*>& entries) {
    // The member is emptied before the first release. A second call, for example from DoIt and
    // later from Free, then finds an empty list and releases nothing twice.
    std::vector<Entry*> held;
    held.swap(entries);
    for (Entry* entry : held)
        ReleaseEntity(entry);
}

template <class Entry>
std::vector<Entry*> VlAusgewaehltVon(TView* view) {
    std::vector<Entry*> chosen;
    // The selection comes with one use per entry. Entries of the wanted class pass that use on to
    // the caller through the list; the others are released at once, since nobody else would do it.
    for (TKontoeintrag* entry : AusgewaehlteEintraege(view)) {
        if (auto* as = dynamic_cast<Entry*>(entry))
            chosen.push_back(as);
        else
            ReleaseEntity(entry);
    }
    return chosen;
}

bool VlProgrammKategorieDialog(KategorieAngaben& values, TWindow* parent) {
    TWindow* window = NewWindowFromViewResource(kKategorieDialogView, nullptr);
    if (!window)
        Failure(eintragsbefehl::kKeinSpeicher, 0);
    bool ok = false;
    try {
        // Looked up inside the try block, so that a missing dialog view raises a failure that
        // still frees the window.
        auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(eintragsbefehl::kDialogItem));
        FailNil(dialog);
        if (parent)
            window->SetParentWindow(parent, eintragsbefehl::kUeberElternfenster);
        // The dialog starts with zero euros and its amount parts disabled, which is the state for
        // a category's own rule. Choosing the fixed amount enables them through
        // TAddCategorieDialog::DoEvent.
        if (auto* amount = dynamic_cast<TBetragNumberText*>(dialog->FindSubView(kVorlageBetrag)))
            amount->SetValue(kWaehrungEUR, false, 0);
        if (auto* categories = dynamic_cast<TAddCategorieDialog*>(dialog))
            categories->SwitchAmountParts(false);
        // Any item other than OK counts as cancelling: the values stay as the caller passed them
        // and false comes back.
        ok = dialog->PoseModally() == eintragsbefehl::kOKItem;
        if (ok) {
            auto* category = dynamic_cast<TKategorieEditText*>(dialog->FindSubView(kVorlageKategorie));
            // An ID of 0 stands for no category; AskCategory turns it into a null category, and
            // AssignCategory then leaves the entries alone.
            values.categoryID = category ? category->GetKategorieID() : 0;
            auto* cluster = dynamic_cast<TCluster*>(dialog->FindSubView(kVorlageCluster));
            values.fixedAmount = cluster && cluster->GetSelectedRadio() == kVorlageFest;
            if (auto* amount = dynamic_cast<TBetragNumberText*>(dialog->FindSubView(kVorlageBetrag))) {
                // GetValue reports the field's currency through its argument, so the amount has to
                // be read before the currency is stored.
                WaehrungCode currency = kWaehrungEUR;
                values.amount = amount->GetValue(currency);
                values.currency = currency;
            }
        }
    } catch (...) {
        window->Free();
        throw;
    }
    // The subviews belong to the window, so everything needed from them has to be in values by
    // now.
    window->Free();
    return ok;
}

TCommand* MacheAbreissen(const EintragsBefehl& request) {
    // Object 0 is the view and object 1 the account, which may be left out. A shorter request, or
    // an object of another class, gives a null account; a missing first value means today.
    auto* account = request.objects.size() > 1 ? dynamic_cast<TEigenkonto*>(request.objects[1]) : nullptr;
    const bool tomorrow = !request.values.empty() && request.values[0] != 0;
    return NeuerEintragsBefehl<TAbreissVorlageCommand>([&](TAbreissVorlageCommand* command) {
        command->InitAbreissVorlageCommand(request.command, BefehlsObjekt<TView>(request, 0), account, tomorrow);
    });
}
TCommand* MacheAusMenue(const EintragsBefehl& request) {
    // A menu request has no view, so here the account is object 0. Values 0 to 2 are group, index
    // and the flag for tomorrow. Missing values read as 0, and group 0 maps to no kind, so an
    // incomplete request opens nothing.
    auto* account = request.objects.empty() ? nullptr : dynamic_cast<TEigenkonto*>(request.objects[0]);
    const auto value = [&](size_t at) { return at < request.values.size() ? request.values[at] : 0; };
    return NeuerEintragsBefehl<TAbreissVorlageFromMenuCommand>([&](TAbreissVorlageFromMenuCommand* command) {
        command->InitFromMenu(static_cast<int16_t>(value(0)), static_cast<int16_t>(value(1)), account, value(2) != 0);
    });
}
TCommand* MacheVorlage(const EintragsBefehl& request) {
    return NeuerEintragsBefehl<TCreateVorlageCommand>([&](TCreateVorlageCommand* command) {
        command->InitCreateVorlageCommand(request.command, BefehlsObjekt<TView>(request, 0));
    });
}
TCommand* MacheWiederverwenden(const EintragsBefehl& request) {
    return NeuerEintragsBefehl<TWiederverwendenCommand>([&](TWiederverwendenCommand* command) {
        command->InitWiederverwendenCommand(request.command, BefehlsObjekt<TView>(request, 0));
    });
}
TCommand* MacheZurueck(const EintragsBefehl& request) {
    return NeuerEintragsBefehl<TTransmitBackCommand>([&](TTransmitBackCommand* command) {
        command->InitTransmitBackCommand(request.command, BefehlsObjekt<TView>(request, 0));
    });
}
TCommand* MacheUmbenennen(const EintragsBefehl& request) {
    return NeuerEintragsBefehl<TChangeVorlageNameCommand>([&](TChangeVorlageNameCommand* command) {
        command->InitChangeVorlageNameCommand(request.command, BefehlsObjekt<TView>(request, 0));
    });
}
TCommand* MacheKategorie(const EintragsBefehl& request) {
    return NeuerEintragsBefehl<TAddCategoryCommand>([&](TAddCategoryCommand* command) {
        command->InitAddCategoryCommand(request.command, BefehlsObjekt<TView>(request, 0));
    });
}

} // namespace

int16_t ArtFuerMenuegruppe(int16_t group) {
    // The kinds do not follow the groups evenly: 30 to 33 give 2 to 5, but 34 gives 9 and 35 gives
    // 11. A new group needs its own case, or GetTemplates returns an empty list for it.
    switch (group) {
    case 30: return 2;
    case 31: return 3;
    case 32: return 4;
    case 33: return 5;
    case 34: return 9;
    case 35: return 11;
    default: return 0;
    }
}

void SetVorlagenMenue(VorlagenMenue* menu) { gVlMenue = menu; }
// The whole surface is copied, so a default-constructed one puts all the program's own functions
// back.
void SetVorlagenOberflaeche(const VorlagenOberflaeche& surface) { gVorlagenOberflaeche = surface; }

// ---- new orders from templates

void TAbreissVorlageCommand::InitAbreissVorlageCommand(int16_t command, TView* view, TEigenkonto* account,
                                                       bool tomorrow) {
    InitNoChangesCommand(command, nullptr, view, nullptr);
    fAccount = account;
    fTomorrow = tomorrow;
}

std::vector<TVorlageKontoeintrag*> TAbreissVorlageCommand::GetTemplates() {
    return VlAusgewaehltVon<TVorlageKontoeintrag>(fView);
}

void TAbreissVorlageCommand::DoIt() {
    // On a repeated run the uses from the earlier one go back first; assigning over the list would
    // lose them.
    VlGibAlleFrei(fTemplates);
    // A virtual call: this class takes the selected templates, the menu command the one behind its
    // menu item. The rest of DoIt is shared by both.
    fTemplates = GetTemplates();
    // Worked out once, so all orders of this run carry the same date even when it passes midnight.
    const DMYLong date = fTomorrow ? AddToDate(1, 0, 0, Today(), false) : Today();
    for (TVorlageKontoeintrag* tmpl : fTemplates) {
        TKontoeintrag* entry = tmpl->ErzeugeEintrag(date);
        // The failure ends the whole run. Orders opened for earlier templates stay open, and the
        // template list is released later by Free.
        if (!entry)
            Failure(eintragsbefehl::kKeinSpeicher, 0);
        try {
            // The account fills a gap and does not override: an order whose template already names
            // an account keeps it. This happens before the editor opens, so that the editor shows
            // the account.
            if (fAccount && entry->GetEigenkontoID() == 0)
                entry->SetEigenkontoEntity(fAccount);
            VlNeuerEintragImEditor(entry);
            // The form is selected after the editor has opened, because VlProgrammFormWahl works
            // on the open editor. Without an account there is nothing to check the form against,
            // and the editor stays as it opened.
            if (TEigenkonto* own = entry->GetEigenkonto()) {
                const int16_t state = tmpl->GetStatus();
                const int16_t orderType = tmpl->GetAuftragsart();
                // State and order type come from the template and may not suit the account. They
                // are selected when the account allows them for the kind of the new entry,
                // otherwise they are left out without a message.
                if (entry->IsStatusErlaubt(entry->IsPendingEntry(), own, entry->GetKind(), state, orderType)) {
                    if (gVorlagenOberflaeche.selectForm)
                        gVorlagenOberflaeche.selectForm(entry, state, orderType);
                    else
                        VlProgrammFormWahl(entry, state, orderType);
                }
            }
        } catch (...) {
            ReleaseEntity(entry);
            throw;
        }
        // Gives back the use from ErzeugeEintrag; the editor window opened by the program's
        // function holds its own.
        ReleaseEntity(entry);
    }
}

void TAbreissVorlageCommand::Free() {
    VlGibAlleFrei(fTemplates);
    // Matches the use taken over in InitAbreissVorlageCommand. The base's Free comes last, after
    // the members have been given up.
    if (fAccount)
        ReleaseEntity(fAccount);
    fAccount = nullptr;
    TNoChangesCommand::Free();
}

void TAbreissVorlageFromMenuCommand::InitFromMenu(int16_t group, int16_t index, TEigenkonto* account, bool tomorrow) {
    // No view is passed, since the templates come from the menu and not from a selection; the
    // overridden GetTemplates does not touch fView.
    InitAbreissVorlageCommand(kVorlageAusMenueCommand, nullptr, account, tomorrow);
    fGroup = group;
    fIndex = index;
}

std::vector<TVorlageKontoeintrag*> TAbreissVorlageFromMenuCommand::GetTemplates() {
    std::vector<TVorlageKontoeintrag*> templates;
    const int16_t kind = ArtFuerMenuegruppe(fGroup);
    if (kind == 0 || fIndex < 1)
        return templates;
    // Without an installed menu the count is 0, and item 2 still makes a fresh order. With three
    // templates, items 1 to 3 are the templates, 4 is the separator and 5 is the fresh order.
    // Indexes above that give an empty list.
    const int16_t count = gVlMenue ? gVlMenue->CountMenuTemplates(kind) : int16_t{0};
    if (fIndex <= count) {
        if (TVorlageKontoeintrag* tmpl = gVlMenue->GetMenuTemplate(kind, fIndex))
            templates.push_back(tmpl);
    } else if (fIndex == count + 2) {
        // The menu's item for a fresh order: an empty template of the kind.
        templates.push_back(NewVorlageKontoeintrag(kind));
    }
    // count + 1 is the menu's separator.
    return templates;
}

// ---- templates, re-use and transfers back

void TCreateVorlageCommand::InitCreateVorlageCommand(int16_t command, TView* view) {
    InitNoChangesCommand(command, nullptr, view, nullptr);
}

void TCreateVorlageCommand::Free() {
    VlGibAlleFrei(fEntries);
    TNoChangesCommand::Free();
}

void TCreateVorlageCommand::DoIt() {
    VlGibAlleFrei(fEntries);
    // The list holds one use of each selected entry until the next run or Free, so the entries
    // outlive the dialogs and editors that ProcessEntry opens.
    fEntries = AusgewaehlteEintraege(fView);
    int32_t failed = 0;
    // A false result is counted and the loop goes on with the next entry. An exception ends the
    // loop instead, and the summary alert does not appear.
    for (TKontoeintrag* entry : fEntries)
        if (!ProcessEntry(entry))
            ++failed;
    if (failed > 0)
        EintragsBefehlAlert(kEintraegeAusgelassenAlert, FensterVon(fView),
                            {std::to_string(failed), "", "", BefehlsText(fCommandNumber)});
}

bool TCreateVorlageCommand::ProcessEntry(TKontoeintrag* entry) {
    // An entry that yields no template returns false and is counted as left out in DoIt's alert.
    auto* tmpl = dynamic_cast<TVorlageKontoeintrag*>(entry->ErzeugeVorlage());
    if (!tmpl)
        return false;
    try {
        // The name is asked first, and nothing is copied or saved when the user cancels.
        // Cancelling still returns true, so that the alert does not report the entry as skipped.
        if (VlNameFragen(tmpl, FensterVon(fView))) {
            entry->KopiereKategorieSplits(tmpl);
            entry->KopiereMeldesaetze(tmpl);
            tmpl->Save(nullptr, 0);
        }
    } catch (...) {
        ReleaseEntity(tmpl);
        throw;
    }
    ReleaseEntity(tmpl);
    return true;
}

void TWiederverwendenCommand::InitWiederverwendenCommand(int16_t command, TView* view) {
    InitCreateVorlageCommand(command, view);
}

bool TWiederverwendenCommand::ProcessEntry(TKontoeintrag* entry) {
    // The step is empty: re-use opens the copy exactly as Dupliziere made it.
    return VlKopieImEditor(entry, [](TKontoeintrag*) {});
}

void TTransmitBackCommand::InitTransmitBackCommand(int16_t command, TView* view) {
    InitCreateVorlageCommand(command, view);
}

bool TTransmitBackCommand::ProcessEntry(TKontoeintrag* entry) {
    const int16_t kind = entry->GetKind();
    // Accepts kinds 2 to 5, 7 to 9 and 11. Others, such as 6 or 10, return false before a copy is
    // made and show up in the count of entries left out.
    if (!((kind >= 2 && kind <= 5) || (kind >= 7 && kind <= 9) || kind == 11))
        return false;
    return VlKopieImEditor(entry, [](TKontoeintrag* copy) {
        copy->SetTypeCode(kKontoeintragType);
        // A counter-party given by account number and bank code is paid
        // back nationally, one given by IBAN by a SEPA credit transfer.
        const int16_t target = copy->GetFremdFormat() == kVorlageNational ? kArtUeberweisung : kArtSepaUeberweisung;
        // The kind changes before status and order type are set, so the values assigned below are
        // the ones that remain, whatever the change of kind does to them.
        copy->WechsleArtMitBetrag(target);
        // These two values serve a copy without an account; otherwise the account's defaults
        // replace both.
        int16_t state = eintragsbefehl::kOnline;
        int16_t orderType = kVorlageEinzelAuftrag;
        if (TEigenkonto* own = copy->GetEigenkonto()) {
            state = own->GetVorgabeArt();
            orderType = own->GetVorgabeAuftragsart();
        }
        // The order type is converted for the SEPA kind after the account's default is known. A
        // national transfer takes the default as it stands.
        if (target == kArtSepaUeberweisung)
            orderType = WandleAuftragsartNationalSepa(target, state, orderType, 0, 0, 0);
        copy->fStatus = state;
        copy->fAuftragsart = orderType;
        // Called once kind, status and order type have their final values, so that it works on the
        // finished order.
        copy->NormalisierePurposeCode();
        // The flag copied from the source entry is cleared, so the new order does not inherit it.
        copy->fGesperrt = false;
    });
}

// ---- renaming templates

void TChangeVorlageNameCommand::InitChangeVorlageNameCommand(int16_t command, TView* view) {
    InitNoChangesCommand(command, nullptr, view, nullptr);
}

void TChangeVorlageNameCommand::Free() {
    VlGibAlleFrei(fTemplates);
    TNoChangesCommand::Free();
}

void TChangeVorlageNameCommand::DoIt() {
    VlGibAlleFrei(fTemplates);
    fTemplates = VlAusgewaehltVon<TVorlageKontoeintrag>(fView);
    // Each template is asked about and saved by itself: cancelling one name leaves that template
    // unsaved, and the loop goes on to the next.
    for (TVorlageKontoeintrag* tmpl : fTemplates)
        if (VlNameFragen(tmpl, FensterVon(fView)))
            tmpl->Save(nullptr, 0);
    // The view is redrawn as a whole even when each name was cancelled; a command without a view
    // skips this.
    if (fView)
        fView->Invalidate();
}

// ---- one category for many entries

void TAddCategoryCommand::InitAddCategoryCommand(int16_t command, TView* view) {
    InitMarkAsCommand(command, -1, view);
    // AcceptsEntry refuses collective orders too, so the category goes to neither the collective
    // itself nor, through it, its parts.
    fExpandCollectives = false;
    fFixedAmount = false;
    fCategory = nullptr;
    fAmount = 0;
    fCurrency = kWaehrungEUR;
}

void TAddCategoryCommand::Free() {
    if (fCategory)
        ReleaseEntity(fCategory);
    fCategory = nullptr;
    TMarkAsCommand::Free();
}

bool TAddCategoryCommand::AcceptsEntry(TKontoeintrag* entry) {
    const int16_t kind = entry->GetKind();
    return !eintragsbefehl::IstSaldoArt(kind) && kind != kArtSammelauftrag;
}

// Asking here, ahead of the marking, lets one answer serve all chosen entries.
void TAddCategoryCommand::BeforeMarking() { AskCategory(); }

void TAddCategoryCommand::AskCategory() {
    KategorieAngaben values;
    const EintragsBefehlsFragen& fragen = GetEintragsBefehlsFragen();
    const bool ok = fragen.category ? fragen.category(values, FensterVon(fView))
                                    : VlProgrammKategorieDialog(values, FensterVon(fView));
    // Cancelling raises a silent failure, which leaves the command without an alert. It comes
    // before the members change, so a category held from before stays in place.
    if (!ok)
        Failure(0, eintragsbefehl::kStilleMeldung);
    if (fCategory)
        ReleaseEntity(fCategory);
    // The command keeps the use it gets here until Free or the next question; the previous
    // category was released just above.
    fCategory = values.categoryID != 0 ? GetKategorieByID(values.categoryID) : nullptr;
    fFixedAmount = values.fixedAmount;
    // Without a fixed amount fAmount and fCurrency are not read: AssignCategory then works out an
    // amount for each entry.
    if (fFixedAmount) {
        fAmount = values.amount;
        fCurrency = values.currency;
    }
}

void TAddCategoryCommand::MarkEntry(TKontoeintrag* entry) { AssignCategory(entry, fCategory); }

void TAddCategoryCommand::AssignCategory(TKontoeintrag* entry, TKategorie* category) {
    if (!entry || !category)
        return;
    double amount = fAmount;
    WaehrungCode currency = fCurrency;
    // The rule is applied to each entry separately, and a result of zero adds no split. A fixed
    // amount goes on as it was entered, zero included.
    if (!fFixedAmount) {
        amount = KategorieRegelBetrag(entry, category, currency);
        if (amount == 0)
            return;
    }
    // The split is already saved when it comes back, so the caller's use is given up at once.
    ReleaseEntity(AddiereKategorieSplit(entry, category->GetID(), currency, amount));
}

double KategorieRegelBetrag(TKontoeintrag* entry, TKategorie* category, WaehrungCode& currency) {
    // Set first, because it is the currency in which the entry's amount is requested next. The
    // amount field of an open editor can replace both below.
    currency = entry->GetWaehrung();
    double entryAmount = entry->GetBetrag(currency);
    // An open editor's amount is the one the user sees.
    if (TView* editor = eintragsbefehl::EditorVon(entry)) {
        TView* window = editor->GetWindow();
        if (auto* field = window ? dynamic_cast<TBetragNumberText*>(window->FindSubView(kVorlageEditorBetrag)) : nullptr) {
            WaehrungCode typed = currency;
            entryAmount = field->GetValue(typed);
            currency = typed;
        }
    }
    // Rules that do not work on the remainder take the full amount, and the stored splits are not
    // loaded for them.
    if (!category->UsesRestbetrag())
        return category->ComputeBetrag(currency, entryAmount);
    // The splits as stored, each in the entry's currency.
    auto* splits = new TKontoeintragKategorieKartei();
    double covered = 0;
    try {
        splits->IKontoeintragKategorieKartei(nullptr, entry->GetID());
        // The sum is requested in the currency of entryAmount, so the subtraction below stays
        // within one currency.
        covered = splits->SumSplits(nullptr, currency);
    } catch (...) {
        splits->Free();
        throw;
    }
    splits->Free();
    // The rule gets both the remainder and the full amount. For an entry of 100 with stored splits
    // of 30, it is handed 70 and 100.
    return category->ComputeBetragFrom(currency, entryAmount - covered, entryAmount);
}

TKontoeintragKategorie* AddiereKategorieSplit(TKontoeintrag* entry, int32_t categoryID, WaehrungCode currency,
                                              double amount) {
    TKontoeintragKategorie* split = nullptr;
    // Looking for a split first keeps one per entry and category: adding 5 to a split of 20 in the
    // same currency gives one of 25, not a second of 5. An ID of 0 means there is none yet.
    if (const int32_t id = FindKontoeintragKategorieID(entry->GetID(), categoryID); id != 0)
        split = GetKontoeintragKategorieByID(id);
    try {
        if (split) {
            split->AddBetrag(currency, amount);
            split->Save(nullptr, 0);
        } else {
            split = new TKontoeintragKategorie();
            split->IKontoeintragKategorie(0, entry->GetID(), nullptr);
            split->fKategorieID = categoryID;
            split->SetBetrag(currency, amount);
            // The new split gets its entry, category and amount before PrepareNew and Save, so no
            // half-filled record is written.
            split->PrepareNew();
            split->Save(nullptr, 0);
        }
    } catch (...) {
        // Covers a found split as well as a new one; split is still null when creating the new
        // object failed.
        if (split)
            ReleaseEntity(split);
        throw;
    }
    return split;
}

bool FrageVorlagenName(TVorlageKontoeintrag* tmpl, TWindow* window) { return VlNameFragen(tmpl, window); }

namespace {

// Two categories never share a name.
bool KategorieNameFrei(const std::string& name, void*) {
    TKategorie* taken = FindKategorieByName(name);
    if (!taken)
        return true;
    // The lookup hands over a use of the category found, and only its existence matters here.
    ReleaseEntity(taken);
    return false;
}

} // namespace

void TAddCategorieDialog::SwitchAmountParts(bool fixed) {
    // Items missing from the view resource are passed over, so a dialog without one of them still
    // works.
    for (uint32_t id : {kVorlageBetrag, kVorlageWaehrung, kVorlageBetragLabel})
        if (TView* item = FindSubView(id))
            item->SetViewEnabled(fixed, true);
    // The field takes the target after it has been enabled, so the user can type the amount right
    // away. Switching off does not move the target.
    if (TView* amount = FindSubView(kVorlageBetrag); amount && fixed)
        amount->BecomeTarget();
}

void TAddCategorieDialog::DoEvent(TMAObject* source, int16_t eventNumber) {
    TView* from = dynamic_cast<TView*>(source);
    // Only a press of the button makes a category: the focus passing over
    // it on the way from the typed name must leave that name alone.
    if (from && from->fIdentifier == kVorlageNeueKategorie && eventNumber == kButtonEvent) {
        // The new category is named first; cancelling the name makes none.
        std::string name;
        bool inMenu = false;
        if (!AskNameDialog(dynamic_cast<TWindow*>(GetWindow()), name, inMenu, nullptr, &KategorieNameFrei, false))
            return;
        // The category is made at once. Nothing here takes it back when the surrounding dialog is
        // cancelled later.
        const int32_t id = InsertKategorie(name, inMenu);
        if (auto* category = dynamic_cast<TKategorieEditText*>(FindSubView(kVorlageKategorie)))
            category->SetKategorieByID(id, false, true);
        return;
    }
    if (from && from->fIdentifier == kVorlageCluster) {
        auto* cluster = dynamic_cast<TCluster*>(from);
        // An event from a view that is not a cluster counts as no fixed amount, so the parts go
        // off.
        SwitchAmountParts(cluster && cluster->GetSelectedRadio() == kVorlageFest);
        return;
    }
    TDialogView::DoEvent(source, eventNumber);
}

void InitUVorlageBefehle() {
    RegisterClassName(TAddCategorieDialog::ClassRef());
    // Each string is the key under which a command is requested and has to match the requests
    // exactly. The builders above expect the objects and values in the order in which they read
    // them.
    RegisterEintragsBefehl("TAbreissVorlageCommand", &MacheAbreissen);
    RegisterEintragsBefehl("TAbreissVorlageFromMenuCommand", &MacheAusMenue);
    RegisterEintragsBefehl("TCreateVorlageCommand", &MacheVorlage);
    RegisterEintragsBefehl("TWiederverwendenCommand", &MacheWiederverwenden);
    RegisterEintragsBefehl("TTransmitBackCommand", &MacheZurueck);
    RegisterEintragsBefehl("TChangeVorlageNameCommand", &MacheUmbenennen);
    RegisterEintragsBefehl("TAddCategoryCommand", &MacheKategorie);
}

// The entry commands' place in the entry lists, in one start.
void InitEintragsBefehle() {
    InitUMarkAsCommand();
    InitUKontoeintragBefehle();
    InitUNewKontoeintragCommand();
    InitUVorlageBefehle();
    InitUUmdisponieren();
    InitUKontoeintragDropCommand();
}
