/*
 * Carries an RDH chip card connection through the assistant, with the account handler holding what
 * one page leaves for the next. The choose page copies the key state from the card record into
 * fCardKeyState; the bank key, key creation and key sending pages read it there, so it must be set
 * before they run. The administer, change and add pages work on the card's connection records
 * instead. Adding a connection, creating keys and sending them do nothing unless the user moves
 * forward.
 */
#include "UZentavoAssistentRDH.h"

#include "UButtons.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UKontoAssistentHandler.h"
#include "UStaticText.h"
#include "UWindow.h"

MA_DEFINE_CLASS(TRDHBankverbindung, TItem)
MA_DEFINE_CLASS(TRDHChipcardBankverbindungPanel, TCardChoosePanelBase)
MA_DEFINE_CLASS(TRDHChipcardAdminBankverbindungPanel, TCardAdminPanelBase)
MA_DEFINE_CLASS(TRDHChipcardChangeBankverbindungPanel, TCardChangePanelBase)
MA_DEFINE_CLASS(TRDHChipcardNewBankverbindungPanel, TRDHChipcardChangeBankverbindungPanel)
MA_DEFINE_CLASS(TKontoRDHHBCIVersionAssistentPanel, TKontoHBCIVersionAssistentPanel)
MA_DEFINE_CLASS(TRDHBankKeyAssistentPanel, TBankKeyAssistentPanel)
MA_DEFINE_CLASS(TRDHCreateUserKeysAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TRDHSendUserKeyAssistentPanel, TBaseIPAssistentPanel)

using assistkernel::CardFamily;

namespace {

constexpr uint32_t kKeyStateText = ui::FourCC("SSta");
constexpr uint32_t kAlternativeAddress = ui::FourCC("BKBA");
constexpr uint32_t kAlternativeLabel = ui::FourCC("BKBS");
constexpr uint32_t kKeysOnCard = ui::FourCC("KCHP");
constexpr int16_t kChoiceEvent = 12;
constexpr int32_t kNoProcedureLeft = -32502;

// A failed kernel query counts as no: the bank then gets the ordinary delete alert, and the add
// page does not refuse it.
bool DataCentreWritesCards(int32_t bankCode)
{
    int32_t dataCentre = 0;
    return assistkernel::GetCardKernel().dataCentre(BLZToStr(bankCode), dataCentre) == 0 &&
           dataCentre == cardpanel::kOwnRDHDataCentre;
}

ui::WindowRef RDHWindowRef(TView* panel)
{
    auto* window = dynamic_cast<TWindow*>(panel->GetWindow());
    return window != nullptr ? window->fWindow : nullptr;
}

} // namespace

// The result -1 tells the caller to keep the inherited successor. State 3 goes to page 3389,
// states 4 and 5 share page 3356, and a state of 6 gives -1.
int16_t RDHBankKeyNextPanel(int16_t keyState)
{
    switch (keyState) {
    case 0:
        return cardpanel::kRDHGenerateKeys;
    case 1:
        return cardpanel::kRDHSendKeys;
    case 2:
        return cardpanel::kRDHIniLetter;
    case 3:
        return cardpanel::kRDHGenerateOneKind;
    case 4:
    case 5:
        return cardpanel::kRDHKeysDone;
    default:
        return -1;
    }
}

// These are the states that RDHBankKeyNextPanel sends to kRDHKeysDone. Change the two functions
// together, or an access could reach that page without its stage being stored.
bool RDHBankKeyRecordsStage(int16_t keyState) { return keyState == 4 || keyState == 5; }

// ---- the row

void TRDHBankverbindung::InitRDHBankverbindung(const CardBankVerbindung& record, int16_t number)
{
    // The row holds its own copy of the record; the number is what HandleCommand later passes on
    // with a card command.
    fRecord = record;
    fNumber = number;
    InitItem(false, cardpanel::kItemID);
}

std::string TRDHBankverbindung::GetCellText(int16_t column)
{
    // The inherited text is dropped and the column does not matter: the row gives the same text
    // for whichever column is asked.
    TItem::GetCellText(column);
    return CardRowText(CardFamily::kRDH, fRecord);
}

bool TRDHBankverbindung::HandleCommand(TItemListView* view, int16_t command)
{
    // Card commands are tried first; the inherited handling runs only when CardItemCommand returns
    // false.
    return CardItemCommand(CardFamily::kRDH, this, view, command, fNumber) || TItem::HandleCommand(view, command);
}

// ---- choose and administer

CardFamily TRDHChipcardBankverbindungPanel::Family() { return CardFamily::kRDH; }

TItemList* TRDHChipcardBankverbindungPanel::NewFamilyList(TKontoAssistentHandler* konto)
{
    return konto->NewRDHBankverbindungList(true, true, false);
}

void TRDHChipcardBankverbindungPanel::TakeConnection(TKontoAssistentHandler* konto, const CardBankVerbindung& record)
{
    TCardChoosePanelBase::TakeConnection(konto, record);
    // In an RDH record the field securityProfile carries the key state. Without this copy the key
    // pages would decide by whatever state the handler held before.
    konto->fCardKeyState = record.securityProfile;
}

CardFamily TRDHChipcardAdminBankverbindungPanel::Family() { return CardFamily::kRDH; }

// The limit depends on the card in the reader, so the kernel is asked on each call: type 3 gives
// kMaximumOnType3, any other type the page's fMaximum. Without a handler there is no reader to ask
// and fMaximum stands.
int16_t TRDHChipcardAdminBankverbindungPanel::Maximum()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return fMaximum;
    int16_t type = 0;
    const int32_t result =
        assistkernel::MapError(assistkernel::GetCardKernel().cardType(konto->GetCardReaderName(), type));
    // The error is dealt with before the type is compared, because after a failed query type may
    // still be 0 and would pass for a card with the ordinary limit.
    if (result != 0)
        FailHBCIError(result);
    return type == cardpanel::kTwoConnectionCardType ? cardpanel::kMaximumOnType3 : fMaximum;
}

int16_t TRDHChipcardAdminBankverbindungPanel::DeleteAlert(const CardBankVerbindung& record)
{
    return DataCentreWritesCards(record.bankCode) ? cardpanel::kDeleteDataCentreAlert : cardpanel::kDeleteRDHAlert;
}

// ---- change and add

CardFamily TRDHChipcardChangeBankverbindungPanel::Family() { return CardFamily::kRDH; }

void TRDHChipcardChangeBankverbindungPanel::ShowRecord(const CardBankVerbindung& record)
{
    TCardChangePanelBase::ShowRecord(record);
    if (auto* state = dynamic_cast<TStaticText*>(FindSubView(kKeyStateText)))
        state->SetText(std::to_string(record.securityProfile), false);
    TView* alternative = FindSubView(kAlternativeAddress);
    // The field is filled even while it stays hidden, because TakeFields reads it back whenever it
    // exists. Left empty, it would erase the record's bankText on saving.
    if (alternative != nullptr)
        SetPanelText(this, kAlternativeAddress, CardText(record.bankText));
    // Only a held Option key makes the alternative address and its label visible and editable; it
    // is checked once, when the record is shown.
    if (alternative != nullptr && TKontoAssistentHandler::OptionKeyHeld()) {
        alternative->SetViewEnabled(true, false);
        alternative->Show(true, true);
        if (TView* label = FindSubView(kAlternativeLabel))
            label->Show(true, true);
    }
}

void TRDHChipcardChangeBankverbindungPanel::TakeFields(CardBankVerbindung& record)
{
    TCardChangePanelBase::TakeFields(record);
    // The test is for the field's presence, not its visibility, so an untouched hidden field
    // writes back the text that ShowRecord put there.
    if (FindSubView(kAlternativeAddress) != nullptr)
        record.bankText = CStr255_AC(PanelText(this, kAlternativeAddress).c_str());
}

// Goes straight to TAssistentPanel, so what the change pages do when shown is not done for a
// connection that does not exist yet.
void TRDHChipcardNewBankverbindungPanel::DidShow() { TAssistentPanel::DidShow(); }

void TRDHChipcardNewBankverbindungPanel::WillLeave()
{
    // The new connection is taken before the inherited leaving code runs, which is written for a
    // page that already has its connection.
    TakeNewConnection();
    TRDHChipcardChangeBankverbindungPanel::WillLeave();
}

int32_t TRDHChipcardNewBankverbindungPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // The card is written on Next only.
    if (!forward || konto == nullptr)
        return 0;
    const CardBankVerbindung* record = CardRecordOf(Connection(konto));
    // The record is dereferenced in the next step, so a missing connection must fail here.
    FailNil(record);
    // Such a bank puts its connections on its cards itself.
    if (DataCentreWritesCards(record->bankCode)) {
        ShowAlertWithParamText(cardpanel::kAddDataCentreAlert, RDHWindowRef(this), nullptr);
        // The non-zero result reports the action as failed, and returning here keeps AddOnNext
        // from being reached.
        return kNoProcedureLeft;
    }
    return AddOnNext(forward);
}

// ---- version and keys

int32_t TKontoRDHHBCIVersionAssistentPanel::DoPanelAction(bool) { return 0; }

void TRDHBankKeyAssistentPanel::DidShow()
{
    TBankKeyAssistentPanel::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    // Key state 0 leaves the page's own preset choice alone.
    if (konto == nullptr || konto->fCardKeyState == 0)
        return;
    // The card holds the bank's keys already: that choice is shown.
    if (auto* radio = dynamic_cast<TRadio*>(FindSubView(kKeysOnCard))) {
        // Setting a radio button from code is not taken to clear its neighbours, so all radio
        // buttons of the group are switched off first and the wanted one is switched on
        // afterwards.
        radio->fSuperView->EachSubView(
            [](TView* sibling, void*) {
                if (auto* other = dynamic_cast<TRadio*>(sibling))
                    other->SetState(false, true);
            },
            nullptr);
        radio->SetState(true, true);
        // The choice event is sent by hand, so that the group reacts as it does to a choice made
        // by the user.
        radio->fSuperView->DoEvent(radio, kChoiceEvent);
    }
}

// Only Next consults the key state table. Other directions, a missing handler and states that
// yield -1 use the inherited target.
int16_t TRDHBankKeyAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    if (direction == kAssistentNext)
        if (TKontoAssistentHandler* konto = KontoOf(this))
            if (const int16_t next = RDHBankKeyNextPanel(konto->fCardKeyState); next != -1)
                return next;
    return TBankKeyAssistentPanel::GetTargetPanelID(direction);
}

// The inherited action runs first, and its result is returned unchanged. With key state 4 a
// successful Next stores stage 70 and leads to page 3356; with state 1 no stage is stored here and
// page 3374 follows.
int32_t TRDHBankKeyAssistentPanel::DoPanelAction(bool forward)
{
    const int32_t result = TBankKeyAssistentPanel::DoPanelAction(forward);
    TKontoAssistentHandler* konto = KontoOf(this);
    if (forward && result == 0 && konto != nullptr && RDHBankKeyRecordsStage(konto->fCardKeyState))
        konto->SaveZugangStage(cardpanel::kStageBankKeysOnCard);
    return result;
}

int32_t TRDHCreateUserKeysAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // New keys replace the card's: Next only.
    if (!forward || konto == nullptr)
        return 0;
    // Only state 3 asks for a single kind of key, since the other is already on the card. Every
    // other value, 0 included, generates both.
    const bool bothKinds = konto->fCardKeyState != cardpanel::kKeyStateOneKindPresent;
    return assistkernel::MapError(assistkernel::GetCardKernel().generateUserKeys(
        konto->fHBCIVersion, konto->GetBLZText(), konto->fBenutzerkennung, konto->fVerfahren, bothKinds));
}

int32_t TRDHSendUserKeyAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // Sending the keys talks to the bank: Next only.
    if (!forward || konto == nullptr)
        return 0;
    // The same state 3 tells the sending that one kind was present before. fIniLetterNeeded goes
    // into this call and is read by GetTargetPanelID, so the keys must be sent before the next
    // page is chosen.
    return SendCardUserKeys(konto, konto->fCardKeyState == cardpanel::kKeyStateOneKindPresent, fIniLetterNeeded);
}

int16_t TRDHSendUserKeyAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    // The flag starts as true, so the inherited successor applies unless the letter has been found
    // unnecessary.
    if (direction == kAssistentNext && !fIniLetterNeeded)
        return cardpanel::kRDHNoIniLetter;
    return TBaseIPAssistentPanel::GetTargetPanelID(direction);
}

void InitUZentavoAssistentRDH()
{
    RegisterClassName(TRDHChipcardBankverbindungPanel::ClassRef());
    RegisterClassName(TKontoRDHHBCIVersionAssistentPanel::ClassRef());
    RegisterClassName(TRDHBankKeyAssistentPanel::ClassRef());
    RegisterClassName(TRDHCreateUserKeysAssistentPanel::ClassRef());
    RegisterClassName(TRDHSendUserKeyAssistentPanel::ClassRef());
    RegisterClassName(TRDHChipcardAdminBankverbindungPanel::ClassRef());
    RegisterClassName(TRDHChipcardChangeBankverbindungPanel::ClassRef());
    RegisterClassName(TRDHChipcardNewBankverbindungPanel::ClassRef());
}
