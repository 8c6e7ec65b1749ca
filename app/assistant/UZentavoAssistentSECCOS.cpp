/*
 * Takes a SECCOS card connection from its choice to the sending of the user's keys. Choosing a
 * connection puts its key state, card application and the fixed protocol version into the account
 * handler; the key state and the method then select the page after the bank keys. The change page
 * guards the key state behind a check box and writes it back only after a deliberate edit, tracked
 * by the pair fReceivedKeyState and fKeyStateChanged. Sending the keys settles whether an INI
 * letter is needed, which decides both the stored stage and the next page.
 */
#include "UZentavoAssistentSECCOS.h"

#include "UButtons.h"
#include "UKontoAssistentHandler.h"
#include "UPopup.h"

MA_DEFINE_CLASS(TSECCOSBankverbindung, TItem)
MA_DEFINE_CLASS(TSECCOSChipcardBankverbindungPanel, TCardChoosePanelBase)
MA_DEFINE_CLASS(TSECCOSChipcardAdminBankverbindungPanel, TCardAdminPanelBase)
MA_DEFINE_CLASS(TSECCOSChipcardChangeBankverbindungPanel, TCardChangePanelBase)
MA_DEFINE_CLASS(TSECCOSChipcardNewBankverbindungPanel, TSECCOSChipcardChangeBankverbindungPanel)
MA_DEFINE_CLASS(TSECCOSHBCIVersionAssistentPanel, TKontoHBCIVersionAssistentPanel)
MA_DEFINE_CLASS(TSECCOSBankKeyAssistentPanel, TBankKeyAssistentPanel)
MA_DEFINE_CLASS(TSECCOSSendUserKeyAssistentPanel, TBaseIPAssistentPanel)

using assistkernel::CardFamily;

namespace {

// A source that is null or no view gives 0, which matches none of the identifiers compared in
// DoEvent.
uint32_t SourceID(TMAObject* source)
{
    auto* view = dynamic_cast<TView*>(source);
    return view != nullptr ? view->fIdentifier : 0;
}

constexpr uint32_t kKeyStatePopup = ui::FourCC("pSta");
constexpr uint32_t kKeyStateUnlock = ui::FourCC("cSta");
constexpr uint32_t kVersionPopup = ui::FourCC("pVER");
// The popup's items are the key states.
constexpr int16_t kNewKeyState = 1;

// The result is null when the page has no such popup, so each caller tests it.
TPopup* KeyStatePopup(TView* panel) { return dynamic_cast<TPopup*>(panel->FindSubView(kKeyStatePopup)); }

} // namespace

// State 1 goes to the sending of keys whatever the method or Option key. In state 5 method 205
// leads to kSECCOSActivateOption, while 207 leads to kSECCOSActivate unless the Option key is
// held. All other states give -1, and the caller falls back to the inherited page.
int16_t SECCOSBankKeyNextPanel(int16_t keyState, int32_t procedure, bool optionKey)
{
    if (keyState == 1)
        return cardpanel::kSECCOSSendKeys;
    if (keyState != 5)
        return -1;
    const bool optionPage = procedure == 205 || procedure == 208 || procedure == 209 || procedure == 229;
    // The || binds more tightly than the ?:, so either condition alone selects the option page.
    return optionPage || optionKey ? cardpanel::kSECCOSActivateOption : cardpanel::kSECCOSActivate;
}

// ---- the row

void TSECCOSBankverbindung::InitSECCOSBankverbindung(const CardBankVerbindung& record, int16_t number)
{
    // The record is copied into the row, so the row's text does not depend on the caller's record
    // afterwards.
    fRecord = record;
    fNumber = number;
    InitItem(false, cardpanel::kItemID);
}

std::string TSECCOSBankverbindung::GetCellText(int16_t column)
{
    TItem::GetCellText(column);
    return CardRowText(CardFamily::kSECCOS, fRecord);
}

bool TSECCOSBankverbindung::HandleCommand(TItemListView* view, int16_t command)
{
    // The inherited handling sees a command only if CardItemCommand has not taken it.
    return CardItemCommand(CardFamily::kSECCOS, this, view, command, fNumber) || TItem::HandleCommand(view, command);
}

// ---- choose and administer

CardFamily TSECCOSChipcardBankverbindungPanel::Family() { return CardFamily::kSECCOS; }

TItemList* TSECCOSChipcardBankverbindungPanel::NewFamilyList(TKontoAssistentHandler* konto)
{
    return konto->NewSECCOSBankverbindungList(true, true);
}

void TSECCOSChipcardBankverbindungPanel::TakeConnection(TKontoAssistentHandler* konto, const CardBankVerbindung& record)
{
    TCardChoosePanelBase::TakeConnection(konto, record);
    // The record's securityProfile is the key state here, and its cardVersion becomes the card
    // application. Both are copied now because later pages read the handler, not the card record.
    konto->fCardKeyState = record.securityProfile;
    konto->fCardApplication = record.cardVersion;
    // SECCOS cards speak FinTS 3.0 only.
    konto->fHBCIVersion = cardpanel::kSECCOSVersion;
}

CardFamily TSECCOSChipcardAdminBankverbindungPanel::Family() { return CardFamily::kSECCOS; }

int16_t TSECCOSChipcardAdminBankverbindungPanel::Maximum() { return 0; }

// ---- change and add

CardFamily TSECCOSChipcardChangeBankverbindungPanel::Family() { return CardFamily::kSECCOS; }

// The state serves directly as the popup's item number. Even without a popup the state is
// remembered, so that a later lock of the check box has a value to return to. The change mark is
// cleared last, so filling the popup does not count as an edit.
void TSECCOSChipcardChangeBankverbindungPanel::ShowKeyState(int16_t state)
{
    if (TPopup* popup = KeyStatePopup(this)) {
        popup->SetCurrentItem(state, false);
        popup->SetDimmed(true, true);
    }
    fReceivedKeyState = state;
    fKeyStateChanged = false;
}

void TSECCOSChipcardChangeBankverbindungPanel::DidShow()
{
    TCardChangePanelBase::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    // Without a handler or a chosen record the popup and the remembered state stay as they are.
    if (const CardBankVerbindung* record = konto != nullptr ? CardRecordOf(Connection(konto)) : nullptr)
        ShowKeyState(record->securityProfile);
}

// The check box unlocks the popup, and locking it again discards the edit. With a received state
// of 2, unlocking and choosing 4 sets the change mark, and TakeFields writes 4; locking again puts
// the popup back to 2 and clears the mark, so the record keeps 2.
void TSECCOSChipcardChangeBankverbindungPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TCardChangePanelBase::DoEvent(source, eventNumber);
    const uint32_t id = SourceID(source);
    if (id == kKeyStatePopup && eventNumber == kPopupEvent) {
        fKeyStateChanged = true;
    } else if (id == kKeyStateUnlock && eventNumber == kCheckBoxEvent) {
        auto* box = dynamic_cast<TCheckBox*>(source);
        const bool unlocked = box != nullptr && box->IsChecked();
        TPopup* popup = KeyStatePopup(this);
        if (!unlocked) {
            if (popup != nullptr)
                popup->SetCurrentItem(fReceivedKeyState, true);
            // The mark is cleared after the popup has been put back, so an event raised by that
            // step cannot leave it set.
            fKeyStateChanged = false;
        }
        if (popup != nullptr)
            popup->SetDimmed(!unlocked, true);
    }
}

void TSECCOSChipcardChangeBankverbindungPanel::TakeFields(CardBankVerbindung& record)
{
    TCardChangePanelBase::TakeFields(record);
    // An unedited popup is not read. This preserves a received state that has no item of its own,
    // such as 0, which reading the popup could replace.
    if (TPopup* popup = KeyStatePopup(this); popup != nullptr && fKeyStateChanged)
        record.securityProfile = popup->GetCurrentItem();
}

void TSECCOSChipcardNewBankverbindungPanel::DidShow()
{
    // Skips the change page's DidShow, which would show the key state of a connection already in
    // the handler; the popup shows state 1 instead.
    TAssistentPanel::DidShow();
    ShowKeyState(kNewKeyState);
}

void TSECCOSChipcardNewBankverbindungPanel::WillLeave()
{
    // Taken before the inherited leaving code, which expects a connection to work on.
    TakeNewConnection();
    TSECCOSChipcardChangeBankverbindungPanel::WillLeave();
}

int32_t TSECCOSChipcardNewBankverbindungPanel::DoPanelAction(bool forward) { return AddOnNext(forward); }

// ---- version and keys

void TSECCOSHBCIVersionAssistentPanel::FillVersionPopup(bool)
{
    auto* popup = dynamic_cast<TPopup*>(FindSubView(kVersionPopup));
    if (popup == nullptr)
        return;
    // Popup items count from 1 and the array from 0, so the version at index 3 is item 4. Every
    // item is set, not just the matching one, because other controls may have enabled more.
    for (size_t i = 0; i < kHBCIVersions.size(); ++i)
        popup->EnableItem(static_cast<int16_t>(i + 1), kHBCIVersions[i] == cardpanel::kSECCOSVersion);
    // The selection follows in a second pass, once the item to be selected has been enabled.
    for (size_t i = 0; i < kHBCIVersions.size(); ++i)
        if (kHBCIVersions[i] == cardpanel::kSECCOSVersion)
            popup->SetCurrentItem(static_cast<int16_t>(i + 1), true);
}

void TSECCOSHBCIVersionAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    // The inherited handler must run first: it may change the popup, and the refill below then has
    // the last word.
    TKontoHBCIVersionAssistentPanel::DoEvent(source, eventNumber);
    // The page's other controls offer more versions: SECCOS keeps its one.
    if (eventNumber == kButtonEvent || eventNumber == kCheckBoxEvent)
        FillVersionPopup(false);
}

// The version is dealt with on leaving forward only; going back returns 0 without calling
// CardVersionLeave.
int32_t TSECCOSHBCIVersionAssistentPanel::DoPanelAction(bool forward) { return forward ? CardVersionLeave(this) : 0; }

// The Option key is read at the moment the target is asked for, so it has to be held while the
// user clicks Next.
int16_t TSECCOSBankKeyAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    if (direction == kAssistentNext)
        if (TKontoAssistentHandler* konto = KontoOf(this))
            if (const int16_t next = SECCOSBankKeyNextPanel(konto->fCardKeyState, konto->fVerfahren,
                                                            TKontoAssistentHandler::OptionKeyHeld());
                next != -1)
                return next;
    return TBankKeyAssistentPanel::GetTargetPanelID(direction);
}

int32_t TSECCOSSendUserKeyAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // Sending the keys talks to the bank: Next only.
    if (!forward || konto == nullptr)
        return 0;
    // The second argument is fixed to false, where the RDH page passes whether one kind of key was
    // already on the card.
    const int32_t result = SendCardUserKeys(konto, false, fIniLetterNeeded);
    // The stage is stored only after a successful sending and records whether a letter is still
    // due, so the flag must not be read before the call above.
    if (result == 0)
        konto->SaveZugangStage(fIniLetterNeeded ? cardpanel::kStageKeysSentWithLetter
                                                : cardpanel::kStageKeysSentWithoutLetter);
    return result;
}

int16_t TSECCOSSendUserKeyAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    // Without a letter there is nothing to print or post, so the activation page follows directly.
    if (direction == kAssistentNext && !fIniLetterNeeded)
        return cardpanel::kSECCOSActivate;
    return TBaseIPAssistentPanel::GetTargetPanelID(direction);
}

void InitUZentavoAssistentSECCOS()
{
    // The page classes are registered here; the row class TSECCOSBankverbindung is not one of
    // them.
    RegisterClassName(TSECCOSChipcardBankverbindungPanel::ClassRef());
    // The profile page of the set-up serves the SECCOS cards as it is.
    RegisterClassName(TProfilAssistentPanel::ClassRef());
    RegisterClassName(TSECCOSBankKeyAssistentPanel::ClassRef());
    RegisterClassName(TSECCOSSendUserKeyAssistentPanel::ClassRef());
    RegisterClassName(TSECCOSChipcardAdminBankverbindungPanel::ClassRef());
    RegisterClassName(TSECCOSChipcardChangeBankverbindungPanel::ClassRef());
    RegisterClassName(TSECCOSChipcardNewBankverbindungPanel::ClassRef());
    RegisterClassName(TSECCOSHBCIVersionAssistentPanel::ClassRef());
}
