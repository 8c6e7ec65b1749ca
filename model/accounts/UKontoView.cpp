/*
 * Ties the bank field of an account editor to one bank entity held by the view. Each new bank,
 * whether picked in the chooser or reported by a directory event, goes through SetShownBank, which
 * swaps the held use and rewrites the code and name fields. Directory events reach EntityChanged,
 * which refreshes or drops the held bank and queues an alert. The rest sets up the account list
 * for choosers and offers helpers that read a field's current text and prefill an empty holder
 * name.
 */
#include "UKontoView.h"

#include "UBankViews.h"
#include "UButtons.h"
#include "UDialogTEView.h"
#include "UEditText.h"
#include "UWindow.h"

namespace {

constexpr uint32_t kKontoBankUpdated = 0x45555044; // 'EUPD'
constexpr uint32_t kKontoBankDeleted = 0x4544454C; // 'EDEL'

} // namespace

MA_DEFINE_CLASS(TKontoView, TPendingAlertEntityView)

void TKontoView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                  int32_t& position) {
    fShownBank = nullptr;
    TPendingAlertEntityView::InitFromResource(document, superview, record, length, position);
}

void TKontoView::Free() {
    // The use is given back before the inherited Free, because the object's fields may not be
    // touched after it.
    if (fShownBank)
        ReleaseEntity(fShownBank);
    fShownBank = nullptr;
    TPendingAlertEntityView::Free();
}

// Needs both a bank and the directory to fill the fields; with a bank but no directory the bank is
// still held, while the fields are treated as if there were none.
void TKontoView::SetShownBank(TEntity* bank, bool clear, bool redraw) {
    // Retaining before releasing matters when the same bank is passed again: the other order could
    // drop its last use and leave a dead pointer.
    if (bank)
        bank->Retain();
    if (fShownBank)
        ReleaseEntity(fShownBank);
    fShownBank = bank;
    KontoBankDirectory* directory = GetKontoBankDirectory();
    TView* field = FindSubView(kKontoBLZItem);
    auto* bankcode = dynamic_cast<TBankcodeText*>(field);
    auto* number = dynamic_cast<TBLZNumberText*>(field);
    auto* name = dynamic_cast<TStaticText*>(FindSubView(kKontoBankNameItem));
    if (bank && directory) {
        if (number)
            number->SetValue(directory->GetBankCode(bank), redraw);
        else if (bankcode && bankcode->AcceptsBLZ())
            bankcode->SetText(BLZToStr(directory->GetBankCode(bank)), redraw);
        else if (bankcode && bankcode->AcceptsBIC())
            bankcode->SetText(directory->GetBankBIC(bank), redraw);
        if (name)
            name->SetText(directory->GetBankNameAndSeat(bank), redraw);
    } else {
        // Without the clear flag the code stays readable in the field, as after a deletion, and
        // only the name beside it goes.
        if (clear && field)
            if (auto* text = dynamic_cast<TStaticText*>(field))
                text->SetText(std::string(), redraw);
        if (name)
            name->SetText(std::string(), redraw);
    }
    if (auto* edit = dynamic_cast<TEditText*>(field))
        edit->SetSelection(0, 32767, redraw);
}

void TKontoView::AddPendingAlert(int16_t alertID, const std::string& parameter) { QueueAlert(alertID, parameter); }

void TKontoView::EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) {
    TPendingAlertEntityView::EntityChanged(event, entity, typeCode, id);
    // IDs are compared only once the type matches, so an account with the same ID as the shown
    // bank is ignored.
    if (typeCode != kBankType || !fShownBank || fShownBank->GetID() != id)
        return;
    KontoBankDirectory* directory = GetKontoBankDirectory();
    if (event == kKontoBankUpdated) {
        // A change that comes without the bank is read afresh.
        TEntity* bank = entity;
        // Both branches leave one use in this method's hands, so the single release below balances
        // either. If the lookup finds nothing, SetShownBank empties the fields and the alert is
        // still queued.
        if (bank)
            bank->Retain();
        else if (directory)
            bank = directory->GetBankByID(id);
        SetShownBank(bank, true, true);
        if (bank)
            ReleaseEntity(bank);
        QueueAlert(kShownBankChangedAlert, std::string());
    } else if (event == kKontoBankDeleted) {
        SetShownBank(nullptr, false, true);
        // The alert text is built from the event's ID, since the held bank has already been
        // released here.
        QueueAlert(kBankNotInDirectoryAlert, BLZToDisplayStr(id));
    }
}

void TKontoView::DoEvent(TMAObject* source, int16_t eventNumber) {
    TPendingAlertEntityView::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    if (eventNumber != kButtonEvent || !view || view->fIdentifier != kKontoBankChooserItem)
        return;
    TBank* chosen = ChooseBankDialog(dynamic_cast<TBank*>(fShownBank), dynamic_cast<TWindow*>(GetWindow()));
    // No choice leaves the shown bank and the fields untouched.
    if (!chosen)
        return;
    SetShownBank(chosen, true, true);
    // SetShownBank took its own use, so the one that came with the chooser's result is given back.
    ReleaseEntity(chosen);
}

// ---------------------------------------------------------------- the chooser list

MA_DEFINE_CLASS(TKontoKarteiChooserView, TEntityChooserListView)

void TKontoKarteiChooserView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                               int32_t length, int32_t& position) {
    TEntityChooserListView::InitFromResource(document, superview, record, length, position);
    fTypeSelectByKey = true;
    fSaveColumnSettings = true;
}

void TKontoKarteiChooserView::GetSettingsKey(ListSettingsKey& key) {
    // The inherited call fills the key first; setting the sub-key before it could be overwritten.
    TEntityChooserListView::GetSettingsKey(key);
    key.subKey = 1;
}

void TKontoKarteiChooserView::FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) {
    // Typed text beyond the name's maximum length is cut, so the prototype holds no name longer
    // than that limit.
    if (auto* konto = dynamic_cast<TKonto*>(prototype))
        konto->SetBezeichnung(typed.substr(0, kBezeichnungLength));
}

std::string ShownFieldText(TView* item) {
    std::string text;
    // The edit field is tested before the plain label, because its newest text may still be in the
    // field editor. A nil item yields an empty string.
    if (auto* field = dynamic_cast<TEditText*>(item)) {
        if (TDialogTEView* editor = field->fFieldEditor; editor && field->IsTarget())
            text = editor->GetTextString();
        else
            field->GetText(text);
    } else if (auto* label = dynamic_cast<TStaticText*>(item)) {
        label->GetText(text);
    }
    return text;
}

void CopyNameToEmptyHolder(TView* field, const std::string& name) {
    TView* window = field ? field->GetWindow() : nullptr;
    auto* holder = window ? dynamic_cast<TEditText*>(window->FindSubView(kKontoNameItem)) : nullptr;
    if (!holder)
        return;
    std::string shown;
    holder->GetText(shown);
    if (shown.empty())
        holder->SetText(name, true);
}

void InitUKontoView() {
    InitUPendingAlertEntityView();
    RegisterClassName(TKontoView::ClassRef());
    RegisterClassName(TKontoKarteiChooserView::ClassRef());
}
