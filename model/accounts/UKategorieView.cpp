/*
 * Keeps the controls of the category editor in line with two of its items, the quick assignment
 * check box and the rule pop-up. DoEvent brings in the user's changes and SetAmountRule the stored
 * values. QuickAssignmentChanged ends in RuleChanged, so the currency item is settled last, from
 * both states.
 */
#include "UKategorieView.h"

#include "UButtons.h"
#include "UControl.h"
#include "UPopup.h"
#include "UStaticText.h"
#include "UZentavoDialogItems.h"

MA_DEFINE_CLASS(TKategorieView, TEntityViewWithNavigate)

namespace {

// Enabling and dimming change together; an identifier that the dialog does not have is skipped.
void OpenKategorieItem(TView* dialog, uint32_t identifier, bool open) {
    TView* item = dialog->FindSubView(identifier);
    if (!item)
        return;
    item->SetViewEnabled(open, true);
    if (auto* control = dynamic_cast<TControl*>(item))
        control->SetDimmed(!open, true);
}

} // namespace

bool TKategorieView::IsQuickAssignmentOn() {
    auto* quick = dynamic_cast<TCtlMgr*>(FindSubView(kKategorieISCHItem));
    return quick && quick->GetValue() != 0;
}

int16_t TKategorieView::ShownRule() {
    auto* rules = dynamic_cast<TPopup*>(FindSubView(kKategorieModsItem));
    return rules ? rules->GetCurrentItem() : int16_t{0};
}

void TKategorieView::RuleChanged() {
    OpenKategorieItem(this, kKategorieCurrencyItem,
                      IsQuickAssignmentOn() && ShownRule() == kKategorieFixedAmountRule);
}

void TKategorieView::QuickAssignmentChanged(bool byUser) {
    const bool on = IsQuickAssignmentOn();
    for (uint32_t item : {kKategorieModsItem, kKategorieTBDMItem, kKategorieAmountLabel, kKategorieInMenuItem})
        OpenKategorieItem(this, item, on);
    // A switch by the user in either direction clears the in-menu box; filling the editor with
    // stored values must leave it alone.
    if (byUser)
        if (auto* inMenu = dynamic_cast<TCtlMgr*>(FindSubView(kKategorieInMenuItem)))
            inMenu->SetValue(0, true);
    RuleChanged();
}

void TKategorieView::DoEvent(TMAObject* source, int16_t eventNumber) {
    TEntityViewWithNavigate::DoEvent(source, eventNumber);
    auto* control = dynamic_cast<TControl*>(source);
    // Of the events a control sends, the one that counts here is its own event number.
    if (!control || eventNumber != control->fEventNumber)
        return;
    if (control->fIdentifier == kKategorieISCHItem)
        QuickAssignmentChanged(true);
    else if (control->fIdentifier == kKategorieModsItem)
        RuleChanged();
}

void TKategorieView::SetAmountRule(WaehrungCode currency, int16_t mode, double value) {
    // The rule goes in first, because QuickAssignmentChanged below reads it back from the pop-up
    // to decide on the currency item.
    if (auto* rules = dynamic_cast<TPopup*>(FindSubView(kKategorieModsItem)))
        rules->SetCurrentItem(mode, true);
    if (auto* amount = dynamic_cast<TStaticText*>(FindSubView(kKategorieTBDMItem)))
        amount->SetText(mode == kKategorieFixedAmountRule ? CentsToWaehrungBetragStr(currency, value)
                                                          : CentsToBetragStr(value),
                        true);
    // The category's in-menu item is shown already: only the states follow.
    QuickAssignmentChanged(false);
}

void TKategorieView::PrepareNewEntity(TEntity* entity) {
    TEntityViewWithNavigate::PrepareNewEntity(entity);
    // fEntity is still the category shown, so its parent can be copied. If either one is no
    // category, the parent of the new entity stays as it is.
    auto* shown = dynamic_cast<TKategorie*>(fEntity);
    if (auto* next = dynamic_cast<TKategorie*>(entity); next && shown)
        next->fOberkategorieID = shown->GetOberkategorieID();
}

void InitUKategorieView() { RegisterClassName(TKategorieView::ClassRef()); }
