/*
 * Runs the split editor and the list of an entry's splits, and turns dropped categories and splits
 * into splits of the entry. For a new split the editor compares the typed amount with the rest of
 * the entry, on events and when idle, and makes OK the default once they are equal, otherwise OK
 * and next. Dismiss reads that default in fDefaultItem to decide whether to store and continue
 * with a new split. A drop fills the split it is given or adds to one the entry has; one left
 * without a category is rejected by CheckConsistency.
 */
#include "UKontoeintragKategorieView.h"

#include "UButtons.h"
#include "UEntityCommands.h"
#include "UEntityRecordModel.h"
#include "UHierTextGridView.h"
#include "UKategorie.h"
#include "UToolboxUtilities.h"
#include "UEditText.h"
#include "UFailure.h"
#include "UZentavoDialogItems.h"
#include "ui/Controls.h"

MA_DEFINE_CLASS(TKontoeintragKategorieView, TEntityViewWithNavigate)
MA_DEFINE_CLASS(TKontoeintragKategorieKarteiView, TEntityTextGridView)
MA_DEFINE_CLASS(TDropKategorieCommand, TEntityPasteDropCommand)

namespace {

constexpr int32_t kSplitViewIdleTicks = 20;

void DrawAsDefaultButton(TView* view, bool isDefault) {
    if (auto* button = dynamic_cast<TCtlMgr*>(view)) {
        const uint8_t flag = isDefault ? 1 : 0;
        button->SetData(ui::kControlButtonPart, ui::kControlPushButtonDefaultTag, sizeof flag, &flag);
    }
}

} // namespace

void TKontoeintragKategorieView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                  int32_t length, int32_t& position) {
    // Empty to begin with, so the first idle call that finds text in the amount field updates the
    // default button.
    fLastBetragText.clear();
    TEntityViewWithNavigate::InitFromResource(document, superview, record, length, position);
    // The record-navigation menu is there although the window is modal.
    fNavigateInModal = true;
    SetIdleFrequency(kSplitViewIdleTicks, kIdleAlways);
}

TKontoeintragKategorie* TKontoeintragKategorieView::GetSplit() {
    return dynamic_cast<TKontoeintragKategorie*>(fEntity);
}

// The result tells an unreadable text from a real 0, which UpdateDefaultButton needs: with a rest
// of 0, such a text must not count as completing the entry.
bool TKontoeintragKategorieView::ReadBetrag(double& cents, WaehrungCode& currency) {
    cents = 0;
    currency = kWaehrungEUR;
    std::string text;
    GetItemText(kSplitBetragItem, text);
    bool known = false;
    WaehrungCode code = 0;
    if (!ParseBetragWithWaehrung(text, cents, known, code))
        return false;
    if (code != 0)
        currency = code;
    return true;
}

double TKontoeintragKategorieView::RestOfEntry(WaehrungCode currency) {
    TKontoeintragKategorie* split = GetSplit();
    if (!split)
        return 0;
    if (auto* list = dynamic_cast<TKontoeintragKategorieKartei*>(split->fOwnerList))
        return list->GetRestBetrag(nullptr, currency);
    // A temporary list with no view has no entry editor to ask, so GetRestBetrag takes the stored
    // entry by its id. The list is freed on the failing path too.
    auto* list = new TKontoeintragKategorieKartei();
    double rest = 0;
    try {
        list->IKontoeintragKategorieKartei(nullptr, split->fKontoeintragID);
        rest = list->GetRestBetrag(nullptr, currency);
    } catch (...) {
        list->Free();
        throw;
    }
    list->Free();
    return rest;
}

void TKontoeintragKategorieView::SetRestBetrag() {
    TKontoeintragKategorie* split = GetSplit();
    if (!split)
        return;
    double shown = 0;
    WaehrungCode currency = kWaehrungEUR;
    ReadBetrag(shown, currency);
    double rest = RestOfEntry(currency);
    // RestOfEntry has already subtracted a stored split's own amount, so it is added back. With an
    // entry of 10000, this split stored at 3000 and another at 2500, the rest is 4500 and the
    // field gets 7500.
    if (!split->IsNew())
        rest += split->GetBetragIn(currency);
    const std::string text = CentsToWaehrungBetragStr(currency, rest);
    SetItemText(kSplitBetragItem, text, true);
    fLastBetragText = text;
    UpdateDefaultButton();
}

void TKontoeintragKategorieView::SetDefaultButton(uint32_t identifier) {
    DrawAsDefaultButton(FindSubView(kSplitOKItem), identifier == kSplitOKItem);
    DrawAsDefaultButton(FindSubView(kSplitOKWEItem), identifier == kSplitOKWEItem);
    fDefaultItem = identifier;
}

void TKontoeintragKategorieView::UpdateDefaultButton() {
    TKontoeintragKategorie* split = GetSplit();
    // Stored splits are left alone: their amount is already subtracted from the rest, so the
    // comparison below would not fit them.
    if (!split || !split->IsNew() || !FindSubView(kSplitOKWEItem))
        return;
    double cents = 0;
    WaehrungCode currency = kWaehrungEUR;
    // Both sides are in the typed currency. With a rest of 4500 cents, typing 4500 completes the
    // entry and makes OK the default; 2000 leaves 2500 to split, so OK and next is the default.
    const bool completes = ReadBetrag(cents, currency) && cents == RestOfEntry(currency);
    SetDefaultButton(completes ? kSplitOKItem : kSplitOKWEItem);
}

bool TKontoeintragKategorieView::DoIdle() {
    std::string text;
    GetItemText(kSplitBetragItem, text);
    // Catches changes to the field that raise no event. The comparison keeps UpdateDefaultButton,
    // which for a new split reads the entry's splits, from running at every idle call.
    if (text != fLastBetragText) {
        fLastBetragText = text;
        UpdateDefaultButton();
    }
    return TEntityViewWithNavigate::DoIdle();
}

void TKontoeintragKategorieView::DoEvent(TMAObject* source, int16_t eventNumber) {
    auto* view = dynamic_cast<TView*>(source);
    const uint32_t item = view ? view->fIdentifier : 0;
    if (item == kSplitBetragItem && (eventNumber == kEditTextEvent || eventNumber == kEventStoppedTarget)) {
        TEntityViewWithNavigate::DoEvent(source, eventNumber);
        UpdateDefaultButton();
        return;
    }
    auto* button = dynamic_cast<TButton*>(view);
    if (item == kSplitRestItem && button && eventNumber == button->fEventNumber) {
        SetRestBetrag();
        return;
    }
    TEntityViewWithNavigate::DoEvent(source, eventNumber);
}

void TKontoeintragKategorieView::Dismiss(uint32_t identifier) {
    // OK stands for the default here: while OK and next is the default, pressing OK in a split
    // list also stores and goes on.
    if (identifier == kSplitOKItem && fDefaultItem == kSplitOKWEItem)
        identifier = kSplitOKWEItem;
    TKontoeintragKategorie* split = GetSplit();
    // fStoringForNext bars a second entry: a Dismiss that arrives while NewRecord runs goes to the
    // base. A split without a list has no next one and goes there too.
    if (identifier == kSplitOKWEItem && !fStoringForNext && split &&
        dynamic_cast<TKontoeintragKategorieKartei*>(split->fOwnerList)) {
        // Store and go on with the next split of the entry in this editor.
        // The store is the default item's, whichever button was pressed:
        // pressing one is no reason to ask whether to store.
        fStoringForNext = true;
        try {
            NewRecord();
        } catch (...) {
            // Reset on failure as well, or later presses of OK and next would skip this branch.
            fStoringForNext = false;
            throw;
        }
        fStoringForNext = false;
        return;
    }
    TEntityViewWithNavigate::Dismiss(identifier);
}

// ---------------------------------------------------------- split list

namespace {

bool IsSplitDropKind(uint32_t type) { return type == kKategorieType || type == kKontoeintragKategorieType; }

} // namespace

TCommand* TKontoeintragKategorieKarteiView::DoMenuCommand(int16_t command) {
    switch (command) {
    case kNewSplitCommand: return MakeNewCommand(command);
    case kOpenSplitCommand: return MakeOpenCommand(command);
    case kDeleteSplitCommand: return MakeDeleteCommand(command);
    default: return TEntityTextGridView::DoMenuCommand(command);
    }
}

void TKontoeintragKategorieKarteiView::DoSetupMenus() {
    TEntityTextGridView::DoSetupMenus();
    // Opening stays possible in a read-only list; new and delete need a writable one.
    const bool writable = fEntityList && !fEntityList->IsReadOnly();
    EnableCommand(kNewSplitCommand, writable);
    EnableCommand(kOpenSplitCommand, HasSelection());
    EnableCommand(kDeleteSplitCommand, writable && HasSelection());
}

int16_t TKontoeintragKategorieKarteiView::GetMenuID() { return kSplitListMenu; }

bool TKontoeintragKategorieKarteiView::CanAcceptDrag(ui::DragRef drag) {
    if (!fEntityList || fEntityList->IsReadOnly())
        return false;
    std::vector<EntityReferenceRecord> items;
    if (!ReadEntityReferences(drag, items))
        return false;
    for (const EntityReferenceRecord& item : items)
        if (!IsSplitDropKind(item.typeCode))
            return false;
    return true;
}

// Categories and splits come from other views.
bool TKontoeintragKategorieKarteiView::AcceptsDragFlavor(ui::DragRef, const CurrentDrag&) { return true; }

TCommand* TKontoeintragKategorieKarteiView::NewDropCommand(ui::DragRef drag) {
    return NewInitialisedCommand<TDropKategorieCommand>(
        [&](TDropKategorieCommand* c) { c->InitDropKategorieCommand(kDropCommand, this, drag); });
}

// ---------------------------------------------------------------- drop

void TDropKategorieCommand::InitDropKategorieCommand(int16_t command, TView* view, ui::DragRef drag) {
    ui::Drag dragged;
    if (drag)
        dragged.flavors = drag->flavors;
    InitEntityPasteDropCommand(command, view, kKategorieType, &dragged, nullptr);
}

// Widens the category type given to the base above, so that dropped splits are accepted as well.
bool TDropKategorieCommand::AcceptsFlavorType(uint32_t, uint32_t dragged) { return IsSplitDropKind(dragged); }

void TDropKategorieCommand::OpenSplitEditor(TKontoeintragKategorie* split) {
    if (EntityRecordModel* records = GetEntityRecordModel())
        records->OpenEditWindowIn(split, split->fOwnerList, true, 0);
}

void TDropKategorieCommand::FillFromReference(TEntity*& entity, int32_t id, uint32_t flavorType) {
    auto* split = dynamic_cast<TKontoeintragKategorie*>(entity);
    auto* list = split ? dynamic_cast<TKontoeintragKategorieKartei*>(split->fOwnerList) : nullptr;
    if (!split || !list)
        return;
    int32_t kategorieID = 0;
    double amount = 0;
    WaehrungCode currency = kWaehrungEUR;
    if (flavorType == kKategorieType) {
        TKategorie* kategorie = GetKategorieByID(id);
        if (!kategorie)
            return;
        kategorieID = kategorie->GetID();
        // Also sets currency to that of the entry, so the amounts below are in it. A category that
        // uses the rest is computed from what the stored splits leave over.
        const double entry = list->GetEintragBetrag(currency);
        amount = kategorie->UsesRestbetrag()
                     ? kategorie->ComputeBetragFrom(currency, list->GetRestBetrag(nullptr, currency), entry)
                     : kategorie->ComputeBetrag(currency, entry);
        ReleaseEntity(kategorie);
    } else if (flavorType == kKontoeintragKategorieType) {
        TKontoeintragKategorie* dropped = GetKontoeintragKategorieByID(id);
        if (!dropped)
            return;
        kategorieID = dropped->fKategorieID;
        amount = dropped->fBetrag;
        currency = dropped->fWaehrung;
        ReleaseEntity(dropped);
    }
    // Category 0 leaves the split without one, and CheckConsistency then rejects it.
    if (kategorieID == 0)
        return;
    TKontoeintragKategorie* target = split;
    // Dropping a category the entry already has adds to that split: 500 cents dropped where 1000
    // in the same currency are stored make 1500.
    if (const int32_t existing = FindKontoeintragKategorieID(list->fKontoeintragID, kategorieID)) {
        if (TKontoeintragKategorie* had = GetKontoeintragKategorieByID(existing)) {
            // The new split gives way to the one the entry has.
            ReleaseEntity(split);
            // The reference to the existing split passes to the caller through entity, so it is
            // not released here, while the new split is given up.
            entity = had;
            target = had;
            target->AddBetrag(currency, amount);
        }
    }
    if (target == split) {
        split->fKategorieID = kategorieID;
        split->SetBetrag(currency, amount);
    }
    // The amount tested is what this drop brought, not the total after adding. With 0 the editor
    // opens so that one can be typed; the Option key opens it for any amount.
    if (amount == 0 || IsOptionKeyDown())
        OpenSplitEditor(target);
}

bool TDropKategorieCommand::CheckConsistency(TEntity* entity, int16_t command) {
    auto* split = dynamic_cast<TKontoeintragKategorie*>(entity);
    if (split && split->fKategorieID == 0)
        return false;
    return TEntityPasteDropCommand::CheckConsistency(entity, command);
}

void InitUKontoeintragKategorieView() {
    RegisterClassName(TKontoeintragKategorieView::ClassRef());
    RegisterClassName(TKontoeintragKategorieKarteiView::ClassRef());
}
