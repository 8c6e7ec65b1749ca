/*
 * Runs the card pages of the account assistant: choosing a bank connection stored on a chip card,
 * administering the card's records, changing or adding one, then fetching bank parameters and
 * testing the access. Records read through the card kernel become list items that carry the record
 * and its number on the card, and CardRecordOf leads back from an item to both. The pages share
 * their state through TKontoAssistentHandler, which holds the chosen access data and the
 * connection being edited. WillLeave has to fill that state before DoPanelAction uses it.
 */
#include "UZentavoAssistentDDV.h"

#include <new>

#include "UApplication.h"
#include "UBank.h"
#include "UBankViews.h"
#include "UBankleitzahl.h"
#include "UButtons.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UKontoAssistentHandler.h"
#include "UStaticText.h"
#include "UWindow.h"
#include "UZentavoAssistentRDH.h"
#include "UZentavoAssistentSECCOS.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TCardBankverbindungListView, TItemListView)
MA_DEFINE_CLASS(TDDVBankverbindung, TItem)
MA_DEFINE_CLASS(TCardChoosePanelBase, TItemListKontoAssistentPanel)
MA_DEFINE_CLASS(TCardAdminPanelBase, TItemListKontoAssistentPanel)
MA_DEFINE_CLASS(TCardChangePanelBase, TAssistentPanel)
MA_DEFINE_CLASS(TDDVChipcardBankverbindungPanel, TCardChoosePanelBase)
MA_DEFINE_CLASS(TDDVChipcardAdminBankverbindungPanel, TCardAdminPanelBase)
MA_DEFINE_CLASS(TDDVChipcardChangeBankverbindungPanel, TCardChangePanelBase)
MA_DEFINE_CLASS(TDDVChipcardNewBankverbindungPanel, TDDVChipcardChangeBankverbindungPanel)
MA_DEFINE_CLASS(TKontoDDVHBCIVersionAssistentPanel, TKontoHBCIVersionAssistentPanel)
MA_DEFINE_CLASS(TDDVChipcardTryConnectPanel, TBaseIPAssistentPanel)

using assistkernel::CardFamily;

namespace {

uint32_t SourceID(TMAObject* source)
{
    auto* view = dynamic_cast<TView*>(source);
    return view != nullptr ? view->fIdentifier : 0;
}

constexpr uint32_t kItemList = ui::FourCC("ITEM");
constexpr uint32_t kAdminButton = ui::FourCC("ADMI");
constexpr uint32_t kDeleteButton = ui::FourCC("DEL ");
constexpr uint32_t kChangeButton = ui::FourCC("CHAN");
constexpr uint32_t kNewButton = ui::FourCC("NEW ");
constexpr uint32_t kBLZField = ui::FourCC("BLZ ");
constexpr uint32_t kChooseBank = ui::FourCC("?BLZ");
constexpr uint32_t kInfoButton = ui::FourCC("INFO");
constexpr uint32_t kAddressField = ui::FourCC("IP  ");
constexpr uint32_t kUserField = ui::FourCC("BENU");
constexpr uint32_t kShortNameField = ui::FourCC("KURZ");
constexpr uint32_t kKundeField = ui::FourCC("KDID");
constexpr uint32_t kDialog = ui::FourCC("DLOG");
// Plays three parts: the choose page returns it when an access is already stored, FailureCode
// answers it when there is no handler, and the connection test takes it as the sign to try the
// next profile.
constexpr int32_t kStoredElsewhere = -50;
constexpr int32_t kStageFinished = 80;

// Empty unless SetCardBankEditorForTesting fills it; when set, CreateBank asks it instead of
// opening the bank's edit window.
CardBankEditor gBankEditor;

int32_t FailureCode(TAssistentPanel* panel)
{
    int32_t error = kStoredElsewhere;
    if (TAssistentHandler* handler = panel->GetHandler(); handler != nullptr)
        handler->GetNumValue(kAssistentErrorKey, error);
    return error;
}

TItemListView* ListOf(TView* panel) { return dynamic_cast<TItemListView*>(panel->FindSubView(kItemList)); }

ui::WindowRef WindowRefOf(TView* panel)
{
    auto* window = dynamic_cast<TWindow*>(panel->GetWindow());
    return window != nullptr ? window->fWindow : nullptr;
}

// The delete command of a card list cannot be undone: the card record is
// cleared when the row goes.
TCommand* NotUndoable(TCommand* command)
{
    if (auto* deletion = dynamic_cast<TDelItemCommand*>(command))
        deletion->fCanUndo = false;
    return command;
}

std::string ServiceName(int16_t index) { return res::GetIndString(cardpanel::kServiceNames, index); }

// Makes `page` current once the button's event is over; nil pages are
// none.
void SwitchTo(TAssistentPanel* from, TAssistentPanel* page)
{
    TKontoAssistentHandler* konto = KontoOf(from);
    if (page == nullptr)
        return;
    // The page was made for this switch, so without an assistant to take it over it has to be
    // freed here.
    if (konto == nullptr) {
        page->Free();
        return;
    }
    PostPanelSwitch(konto, from, page);
}

} // namespace

// ---- the rows

std::string CardText(const CStr255_AC& text) { return std::string(text.View()); }

std::string CardRowText(CardFamily family, const CardBankVerbindung& record)
{
    // The row is a template whose marks are replaced one by one: ^0 bank code, ^1 user id, ^2
    // service name, ^3 address, ^4 customer id.
    std::string text = res::GetString(cardpanel::kRowText);
    ReplaceSubstring(text, "^0", BLZToDisplayStr(record.bankCode));
    ReplaceSubstring(text, "^1", CardText(record.userID));
    // DDV cards keep no customer id of their own: their reader copies the
    // user id, so no row shows a bare placeholder.
    ReplaceSubstring(text, "^4", CardText(record.customerID));
    const int16_t service = record.commService;
    int16_t index = service == 1 ? 1 : 2;
    bool alternative = false;
    // Services 3 and 99 have names of their own only on RDH cards, and there the bank text stands
    // in for the address. An RDH record with service 99 gets name 4 and bankText; a DDV record
    // with the same number gets name 2 and commAddress.
    if (family == CardFamily::kRDH && (service == 3 || service == 99)) {
        index = service == 3 ? 3 : 4;
        alternative = true;
    }
    ReplaceSubstring(text, "^2", ServiceName(index));
    ReplaceSubstring(text, "^3", CardText(alternative ? record.bankText : record.commAddress));
    return text;
}

// Decides which records become rows. The two service flags count only when filtered is true, since
// the unfiltered answer is given before they are read.
bool CardRecordListed(CardFamily family, const CardBankVerbindung& record, bool filtered, bool needService2,
                      bool needService3)
{
    // An empty slot has neither bank code nor user id and is left out even of the unfiltered list.
    // A record with just one of them still shows there, so it can be deleted or completed.
    if (record.bankCode == 0 && record.userID.IsEmpty())
        return false;
    if (!filtered)
        return true;
    if (record.countryCode != cardpanel::kCountry || record.bankCode == 0 || record.userID.IsEmpty())
        return false;
    switch (family) {
    case CardFamily::kDDV:
        return record.commService != 1;
    case CardFamily::kRDH:
        // The two flags exclude each other: with both set, service 3 fails the first test and
        // service 2 the second, so a filtered list would have no rows.
        if (needService2 && record.commService != 2)
            return false;
        if (needService3 && record.commService != 3)
            return false;
        return true;
    case CardFamily::kSECCOS:
        return !needService2 || record.commService == 2;
    }
    return false;
}

CardBankVerbindung NewCardRecord(CardFamily family)
{
    CardBankVerbindung record;
    record.countryCode = cardpanel::kCountry;
    record.commService = cardpanel::kServiceTCP;
    // Only a SECCOS record starts with security profile 1, the others with 0. Bank code and ids
    // stay as the record's constructor leaves them.
    record.securityProfile = family == CardFamily::kSECCOS ? 1 : 0;
    return record;
}

// Finds record and number inside an item of one of the three families. The pointers lead into the
// item itself, so writing through them changes it, and they are valid only as long as it lives.
// Nil or a foreign item gives nil for both; number may be nil when the caller does not want it.
CardBankVerbindung* CardRecordOf(TMAObject* item, int16_t** number)
{
    CardBankVerbindung* record = nullptr;
    int16_t* recordNumber = nullptr;
    if (auto* ddv = dynamic_cast<TDDVBankverbindung*>(item)) {
        record = &ddv->fRecord;
        recordNumber = &ddv->fNumber;
    } else if (auto* rdh = dynamic_cast<TRDHBankverbindung*>(item)) {
        record = &rdh->fRecord;
        recordNumber = &rdh->fNumber;
    } else if (auto* seccos = dynamic_cast<TSECCOSBankverbindung*>(item)) {
        record = &seccos->fRecord;
        recordNumber = &seccos->fNumber;
    }
    if (number != nullptr)
        *number = recordNumber;
    return record;
}

// The number is the record's place on the card, not its row; 0 stands for a connection not yet
// written. The caller takes over the new item.
TItem* NewCardItem(CardFamily family, const CardBankVerbindung& record, int16_t number)
{
    switch (family) {
    case CardFamily::kDDV: {
        auto* item = new (std::nothrow) TDDVBankverbindung();
        FailNil(item);
        item->InitDDVBankverbindung(record, number);
        return item;
    }
    case CardFamily::kRDH: {
        auto* item = new (std::nothrow) TRDHBankverbindung();
        FailNil(item);
        item->InitRDHBankverbindung(record, number);
        return item;
    }
    case CardFamily::kSECCOS: {
        auto* item = new (std::nothrow) TSECCOSBankverbindung();
        FailNil(item);
        item->InitSECCOSBankverbindung(record, number);
        return item;
    }
    }
    return nullptr;
}

TItemList* NewCardBankverbindungList(TKontoAssistentHandler* konto, CardFamily family, bool filtered, bool needService2,
                                     bool needService3)
{
    auto* list = new (std::nothrow) TItemList();
    FailNil(list);
    try {
        list->InitItemList(false);
        const std::string reader = konto->GetCardReaderName();
        const auto& kernel = assistkernel::GetCardKernel();
        // Numbers start at 1 and rise until the reader reports the end. Records left out still use
        // up a number: if record 2 is an empty slot, records 1 and 3 become rows 1 and 2 but keep
        // the numbers 1 and 3, which change and clear need.
        for (int16_t number = 1;; ++number) {
            CardBankVerbindung record;
            bool skip = false;
            const int32_t result = kernel.read(family, reader, number, record, skip);
            // The end mark is compared before MapError, as it is the kernel's raw code and a
            // normal end, not a failure.
            if (result == assistkernel::kNoMoreCardRecords)
                break;
            if (result != 0)
                FailHBCIError(assistkernel::MapError(result));
            if (skip || !CardRecordListed(family, record, filtered, needService2, needService3))
                continue;
            // Rows keep the card's order: appended, not sorted.
            list->InsertLast(NewCardItem(family, record, number));
        }
    } catch (...) {
        // An error halfway drops the list together with the rows made so far, so the caller gets
        // either a complete list or an exception.
        list->FreeAll();
        throw;
    }
    return list;
}

TItemList* TKontoAssistentHandler::NewDDVBankverbindungList(bool filtered)
{
    return NewCardBankverbindungList(this, CardFamily::kDDV, filtered, false, false);
}

TItemList* TKontoAssistentHandler::NewRDHBankverbindungList(bool filtered, bool needService2, bool needService3)
{
    return NewCardBankverbindungList(this, CardFamily::kRDH, filtered, needService2, needService3);
}

TItemList* TKontoAssistentHandler::NewSECCOSBankverbindungList(bool filtered, bool needService2)
{
    return NewCardBankverbindungList(this, CardFamily::kSECCOS, filtered, needService2, false);
}

// Answers true when the command is dealt with here; on false, TDDVBankverbindung passes it on to
// TItem.
bool CardItemCommand(CardFamily family, TItem* item, TItemListView* view, int16_t command, int16_t number)
{
    if (command == kItemRemovedCommand) {
        // The item knows its record number but not the reader, so the reader's name comes from the
        // open account assistant.
        TKontoAssistentHandler* konto = OpenKontoAssistent();
        const std::string reader = konto != nullptr ? konto->GetCardReaderName() : std::string();
        const int32_t result = assistkernel::MapError(assistkernel::GetCardKernel().clear(family, reader, number));
        if (result != 0)
            FailHBCIError(result);
        return true;
    }
    // The card record is gone: an undone delete shows the row only.
    if (command == kItemInsertedCommand)
        return true;
    if (view != nullptr && command == view->fOpenCommand) {
        if (view->fItemList != nullptr)
            if (const int32_t row = view->fItemList->IdentityIndexOf(item); row > 0)
                view->SelectItemRow(static_cast<int16_t>(row), false, true, true);
        return true;
    }
    return false;
}

TCommand* TCardBankverbindungListView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event)
{
    // A deletion can start from the keyboard or from a menu, so both ways mark the command.
    return NotUndoable(TItemListView::DoKeyCommand(character, keyCode, event));
}

TCommand* TCardBankverbindungListView::DoMenuCommand(int16_t command)
{
    return NotUndoable(TItemListView::DoMenuCommand(command));
}

void TDDVBankverbindung::InitDDVBankverbindung(const CardBankVerbindung& record, int16_t number)
{
    fRecord = record;
    fNumber = number;
    InitItem(false, cardpanel::kItemID);
}

std::string TDDVBankverbindung::GetCellText(int16_t column)
{
    TItem::GetCellText(column);
    return CardRowText(CardFamily::kDDV, fRecord);
}

bool TDDVBankverbindung::HandleCommand(TItemListView* view, int16_t command)
{
    return CardItemCommand(CardFamily::kDDV, this, view, command, fNumber) || TItem::HandleCommand(view, command);
}

// DDV is the default branch here, in HandCardConnectionOver and in PagesOf; a new family has to be
// added to all three.
TMAObject* CardConnectionOf(TKontoAssistentHandler* konto, CardFamily family)
{
    switch (family) {
    case CardFamily::kRDH:
        return konto->fRDHBankverbindung;
    case CardFamily::kSECCOS:
        return konto->fSECCOSBankverbindung;
    default:
        return konto->fDDVBankverbindung;
    }
}

void HandCardConnectionOver(TKontoAssistentHandler* konto, CardFamily family, TMAObject* item)
{
    switch (family) {
    case CardFamily::kRDH:
        konto->SetRDHBankverbindung(item);
        break;
    case CardFamily::kSECCOS:
        konto->SetSECCOSBankverbindung(item);
        break;
    default:
        konto->SetDDVBankverbindung(item);
        break;
    }
}

const CardFamilyPages& PagesOf(CardFamily family)
{
    // The second value is the procedure number that TakeConnection writes to fVerfahren: 100 for
    // DDV, 11 for RDH, 20 for SECCOS. The tables are static, so the returned reference stays valid
    // after the call.
    static const CardFamilyPages kDDV{CardFamily::kDDV, 100, cardpanel::kDDVAdmin, cardpanel::kDDVChange,
                                      cardpanel::kDDVAdd};
    static const CardFamilyPages kRDH{CardFamily::kRDH, 11, cardpanel::kRDHAdmin, cardpanel::kRDHChange,
                                      cardpanel::kRDHAdd};
    static const CardFamilyPages kSECCOS{CardFamily::kSECCOS, 20, cardpanel::kSECCOSAdmin, cardpanel::kSECCOSChange,
                                         cardpanel::kSECCOSAdd};
    switch (family) {
    case CardFamily::kRDH:
        return kRDH;
    case CardFamily::kSECCOS:
        return kSECCOS;
    default:
        return kDDV;
    }
}

void SetCardBankEditorForTesting(CardBankEditor editor) { gBankEditor = std::move(editor); }

// ---- the choose page

CardFamily TCardChoosePanelBase::Family() { return CardFamily::kDDV; }

TItemList* TCardChoosePanelBase::NewFamilyList(TKontoAssistentHandler* konto)
{
    return konto->NewDDVBankverbindungList(true);
}

TItemList* TCardChoosePanelBase::NewItemList()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    return konto != nullptr ? NewFamilyList(konto) : nullptr;
}

void TCardChoosePanelBase::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TItemListKontoAssistentPanel::DoEvent(source, eventNumber);
    // The administer page comes in place of this one, which is left without
    // its work.
    if (eventNumber == kButtonEvent && SourceID(source) == kAdminButton)
        SwitchTo(this, NewPanelFor(kAdminButton));
}

int16_t TCardChoosePanelBase::GetTargetPanelID(uint32_t direction)
{
    // Button codes double as directions: the page that DoEvent requests with
    // NewPanelFor(kAdminButton) is found under the button's own id.
    if (direction == kAdminButton)
        return PagesOf(Family()).adminPanel;
    // DoPanelAction reports a stored access as -50, and the failure then leads to the page for
    // that access instead of the usual failure page. An answer of -1 means there is no such page,
    // and the base class decides.
    if (direction == kAssistentFailure && FailureCode(this) == kStoredElsewhere)
        if (const int16_t stored = StoredZugangPanelID(KontoOf(this)); stored != -1)
            return stored;
    return TItemListKontoAssistentPanel::GetTargetPanelID(direction);
}

bool TCardChoosePanelBase::CanLeave(uint32_t direction)
{
    if (!TItemListKontoAssistentPanel::CanLeave(direction))
        return false;
    // Previous and Cancel take no connection.
    if (direction != kAssistentNext)
        return true;
    TItemListView* view = ListOf(this);
    const CardBankVerbindung* record = view != nullptr ? CardRecordOf(view->SingleSelectedItem()) : nullptr;
    if (record == nullptr) {
        ShowPanelAlert(kNoRowChosen);
        return false;
    }
    if (TBank* bank = GetBankByID(record->bankCode)) {
        bank->Release();
        return true;
    }
    const std::string code = BLZToDisplayStr(record->bankCode);
    // Answer 1 agrees to creating the bank; any other answer keeps the user on this page. After
    // agreeing, the page is left only if the new bank was stored.
    if (ShowAlert(cardpanel::kUnknownBankAlert, WindowRefOf(this), nullptr, code, "", "", "") != 1)
        return false;
    return CreateBank(record->bankCode);
}

bool TCardChoosePanelBase::CreateBank(int32_t bankCode)
{
    auto* bank = new (std::nothrow) TBank();
    FailNil(bank);
    bank->IBank(bankCode, nullptr);
    bank->PrepareNew();
    auto* over = dynamic_cast<TWindow*>(GetWindow());
    bool stored = false;
    if (gBankEditor) {
        try {
            stored = gBankEditor(bank, over);
        } catch (...) {
            bank->Release();
            throw;
        }
        bank->Release();
        return stored;
    }
    // The edit window takes a use of the bank and gives it back when it
    // closes; a window that does not open leaves it to us.
    bank->Retain();
    try {
        bank->OpenEditWindow(nullptr, false, over);
    } catch (...) {
        // Two releases: one for the use just taken for the window, which did not open, and one for
        // the use from creation.
        bank->Release();
        bank->Release();
        throw;
    }
    try {
        bank->SetID(0);
        auto* dialog =
            bank->fEditView != nullptr ? dynamic_cast<TDialogView*>(bank->fEditView->GetDialogView()) : nullptr;
        const uint32_t leftWith = dialog != nullptr ? dialog->PoseModally() : kNoIdentifier;
        // Only leaving the dialog by its default button counts as storing; a missing dialog counts
        // as not stored. The same answer is handed to CloseEditView.
        stored = dialog != nullptr && leftWith == dialog->fDefaultItem;
        if (bank->fEditView != nullptr)
            bank->CloseEditView(stored);
    } catch (...) {
        // The open window has its own use by now, so just the one from creation is given back.
        bank->Release();
        throw;
    }
    bank->Release();
    return stored;
}

void TCardChoosePanelBase::TakeConnection(TKontoAssistentHandler* konto, const CardBankVerbindung& record)
{
    konto->fBLZ = record.bankCode;
    // The procedure comes from the family's table, since the family alone decides it. With these
    // values in the handler, DoPanelAction and later pages need neither the list nor its items.
    konto->fVerfahren = PagesOf(Family()).procedure;
    konto->fServerAddress = CardText(record.commAddress);
    konto->fBenutzerkennung = CardText(record.userID);
    konto->fKundenID = CardText(record.customerID);
}

void TCardChoosePanelBase::WillLeave()
{
    TItemListView* view = ListOf(this);
    TKontoAssistentHandler* konto = KontoOf(this);
    const CardBankVerbindung* record = view != nullptr ? CardRecordOf(view->SingleSelectedItem()) : nullptr;
    if (konto != nullptr && record != nullptr)
        TakeConnection(konto, *record);
}

int32_t TCardChoosePanelBase::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // Binding the card to the access writes the alias store: Next only.
    if (!forward || konto == nullptr)
        return 0;
    uint8_t stored[kZugangRecordLength];
    // An access counts as stored when its record can be read and its Zugangsart is not 0. The
    // alias is then left alone, and -50 sends the assistant to the stored access through
    // GetTargetPanelID.
    if (konto->ReadZugangRecord(false, stored) == 0 && GetRecordInt32(stored, zugang::kZugangsart) != 0)
        return kStoredElsewhere;
    return assistkernel::MapError(assistkernel::GetCardKernel().storeAlias(
        konto->GetBLZText(), konto->GetBenutzerkennung(), konto->fVerfahren, konto->GetCardReaderName()));
}

// ---- the administer page

CardFamily TCardAdminPanelBase::Family() { return CardFamily::kDDV; }

void TCardAdminPanelBase::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                           int32_t length, int32_t& position)
{
    // The limit is set before the base class reads the page, so it holds from the start. DidShow
    // and DoEvent take a value of 0 or less as no limit.
    fMaximum = cardpanel::kMaximumConnections;
    TItemListKontoAssistentPanel::InitFromResource(document, superview, record, length, position);
}

int16_t TCardAdminPanelBase::Maximum() { return fMaximum; }

TItemList* TCardAdminPanelBase::NewItemList()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return nullptr;
    // Unfiltered, so that incomplete records can be deleted too; the service flags passed for the
    // other families are therefore not looked at.
    switch (Family()) {
    case CardFamily::kRDH:
        return konto->NewRDHBankverbindungList(false, true, true);
    case CardFamily::kSECCOS:
        return konto->NewSECCOSBankverbindungList(false, true);
    default:
        return konto->NewDDVBankverbindungList(false);
    }
}

void TCardAdminPanelBase::DidShow()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (const int16_t maximum = Maximum(); konto != nullptr && maximum > 0) {
        TView* window = konto->AssistentWindow();
        if (auto* dialog = window != nullptr ? dynamic_cast<TDialogView*>(window->FindSubView(kDialog)) : nullptr)
            dialog->SetParameter("^0", std::to_string(maximum));
    }
    TItemListKontoAssistentPanel::DidShow();
}

int16_t TCardAdminPanelBase::DeleteAlert(const CardBankVerbindung&) { return cardpanel::kDeleteAlert; }

void TCardAdminPanelBase::HandOver(TKontoAssistentHandler* konto, TMAObject* item)
{
    HandCardConnectionOver(konto, Family(), item);
}

void TCardAdminPanelBase::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TItemListKontoAssistentPanel::DoEvent(source, eventNumber);
    if (eventNumber != kButtonEvent)
        return;
    const uint32_t id = SourceID(source);
    TItemListView* view = ListOf(this);
    TKontoAssistentHandler* konto = KontoOf(this);
    if (view == nullptr || konto == nullptr)
        return;
    if (id == kDeleteButton || id == kChangeButton) {
        TItem* item = view->SingleSelectedItem();
        const CardBankVerbindung* record = CardRecordOf(item);
        if (record == nullptr) {
            ShowPanelAlert(cardpanel::kNoConnectionChosen);
            return;
        }
        if (id == kDeleteButton) {
            if (ShowAlertWithParamText(DeleteAlert(*record), WindowRefOf(this), nullptr) != 1)
                return;
            // Nothing is cleared on the card yet: the posted command removes the row, and the card
            // record goes when the item receives kItemRemovedCommand, which CardItemCommand
            // answers by clearing the item's card number.
            auto* command = new (std::nothrow) TDelItemCommand();
            FailNil(command);
            command->InitDelItemCommand(view, view->fDeleteCommand);
            command->fCanUndo = false;
            gApplication->PostCommand(command);
            return;
        }
        // The assistant owns the connection from here on; the row goes
        // from the list without the item.
        TAssistentPanel* page = NewPanelFor(kChangeButton);
        // The page is made before anything is moved, so a page that cannot be made leaves the list
        // and the handler's connection as they were.
        if (page == nullptr)
            return;
        HandOver(konto, item);
        if (view->fItemList != nullptr)
            if (const int32_t row = view->fItemList->IdentityIndexOf(item); row > 0) {
                view->DeleteRows(static_cast<int16_t>(row), 1);
                view->fItemList->Delete(item);
            }
        SwitchTo(this, page);
    } else if (id == kNewButton) {
        // Rows are counted, so empty slots do not use up the limit: with a limit of 5, four rows
        // still allow adding, and a fifth row blocks it.
        if (const int16_t maximum = Maximum(); maximum > 0 && view->fRowCount >= maximum) {
            ShowPanelAlert(cardpanel::kCardFull);
            return;
        }
        SwitchTo(this, NewPanelFor(kNewButton));
    }
}

int16_t TCardAdminPanelBase::GetTargetPanelID(uint32_t direction)
{
    if (direction == kNewButton)
        return PagesOf(Family()).addPanel;
    if (direction == kChangeButton)
        return PagesOf(Family()).changePanel;
    return TItemListKontoAssistentPanel::GetTargetPanelID(direction);
}

// ---- the change and add pages

CardFamily TCardChangePanelBase::Family() { return CardFamily::kDDV; }

TMAObject* TCardChangePanelBase::Connection(TKontoAssistentHandler* konto) { return CardConnectionOf(konto, Family()); }

void TCardChangePanelBase::HandOver(TKontoAssistentHandler* konto, TMAObject* item)
{
    HandCardConnectionOver(konto, Family(), item);
}

void TCardChangePanelBase::TakeNewConnection()
{
    // Number 0 marks the connection as not yet on the card; AddCardConnection replaces it after a
    // successful write.
    if (TKontoAssistentHandler* konto = KontoOf(this))
        HandOver(konto, NewCardItem(Family(), NewCardRecord(Family()), 0));
}

int32_t TCardChangePanelBase::AddOnNext(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // The card is written on Next only.
    if (!forward || konto == nullptr)
        return 0;
    return AddCardConnection(konto, Family(), Connection(konto));
}

void TCardChangePanelBase::ShowRecord(const CardBankVerbindung& record)
{
    if (auto* field = dynamic_cast<TBLZNumberText*>(FindSubView(kBLZField)))
        field->SetValue(record.bankCode, false);
    SetPanelText(this, kAddressField, CardText(record.commAddress));
    SetPanelText(this, kUserField, CardText(record.userID));
    // The last field depends on the family: DDV pages show the record's name, the others the
    // customer id. TakeFields makes the same distinction, so the two have to change together.
    if (Family() == CardFamily::kDDV)
        SetPanelText(this, kShortNameField, CardText(record.name));
    else
        SetPanelText(this, kKundeField, CardText(record.customerID));
}

void TCardChangePanelBase::DidShow()
{
    TAssistentPanel::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    // Both checks raise a failure: the page cannot work without an assistant that already holds a
    // connection, which the administer page hands over before it switches here.
    FailNil(konto);
    const CardBankVerbindung* record = CardRecordOf(Connection(konto));
    FailNil(record);
    ShowRecord(*record);
}

void TCardChangePanelBase::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TAssistentPanel::DoEvent(source, eventNumber);
    if (eventNumber != kButtonEvent)
        return;
    const uint32_t id = SourceID(source);
    if (id == kChooseBank) {
        if (TBank* bank = ChooseBankDialog(nullptr, dynamic_cast<TWindow*>(GetWindow()))) {
            if (auto* field = dynamic_cast<TBLZNumberText*>(FindSubView(kBLZField)))
                field->SetValue(bank->GetBankleitzahl(), true);
            bank->Release();
        }
    } else if (id == kInfoButton) {
        FillFromBankAccessData(this, false);
    }
}

void TCardChangePanelBase::TakeFields(CardBankVerbindung& record)
{
    if (auto* field = dynamic_cast<TBLZNumberText*>(FindSubView(kBLZField)))
        record.bankCode = field->GetValue();
    record.commAddress = CStr255_AC(PanelText(this, kAddressField).c_str());
    record.commService = cardpanel::kServiceTCP;
    record.commAddressSuffix = CStr255_AC();
    const std::string user = PanelText(this, kUserField);
    record.userID = CStr255_AC(user.c_str());
    record.countryCode = cardpanel::kCountry;
    if (Family() == CardFamily::kDDV) {
        record.name = CStr255_AC(PanelText(this, kShortNameField).c_str());
        return;
    }
    record.name = CStr255_AC();
    const std::string kunde = PanelText(this, kKundeField);
    // An empty customer id is filled with the user id: user 4711 without a customer id gives 4711
    // for both.
    record.customerID = CStr255_AC((kunde.empty() ? user : kunde).c_str());
}

void TCardChangePanelBase::WillLeave()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    // The record pointer leads into the handler's own item, so the fields land where DoPanelAction
    // and a later DidShow read them.
    if (CardBankVerbindung* record = CardRecordOf(Connection(konto)))
        TakeFields(*record);
}

int32_t TCardChangePanelBase::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // The card is written on Next only: Previous leaves its records as
    // they were.
    if (!forward || konto == nullptr)
        return 0;
    int16_t* number = nullptr;
    const CardBankVerbindung* record = CardRecordOf(Connection(konto), &number);
    FailNil(record);
    return assistkernel::MapError(
        assistkernel::GetCardKernel().change(Family(), konto->GetCardReaderName(), *number, *record));
}

int32_t AddCardConnection(TKontoAssistentHandler* konto, CardFamily family, TMAObject* item)
{
    int16_t* number = nullptr;
    const CardBankVerbindung* record = CardRecordOf(item, &number);
    FailNil(record);
    // The kernel reports through this variable which number the new record got. It goes into the
    // item only on success, so a failed add leaves the item's number as it was.
    int16_t used = 0;
    const int32_t result =
        assistkernel::MapError(assistkernel::GetCardKernel().add(family, konto->GetCardReaderName(), *record, used));
    if (result == 0)
        *number = used;
    return result;
}

// Goes past TCardChangePanelBase::DidShow, which raises a failure when the handler holds no
// connection yet; this page makes its own in WillLeave.
void TDDVChipcardNewBankverbindungPanel::DidShow() { TAssistentPanel::DidShow(); }

void TDDVChipcardNewBankverbindungPanel::WillLeave()
{
    // The blank connection must be in place first, as the inherited WillLeave fills whatever
    // connection the handler holds. Without this step the entries would overwrite one handed over
    // earlier.
    TakeNewConnection();
    TDDVChipcardChangeBankverbindungPanel::WillLeave();
}

int32_t TDDVChipcardNewBankverbindungPanel::DoPanelAction(bool forward) { return AddOnNext(forward); }

// ---- version, connection test and keys

int32_t SendCardUserKeys(TKontoAssistentHandler* konto, bool keysPresent, bool& iniLetterNeeded)
{
    // Set at once, so that a failure also leaves the letter marked as needed; only a successful
    // answer can turn it off.
    iniLetterNeeded = true;
    const assistkernel::PINTANZugang zugang{konto->fHBCIVersion, konto->GetBLZText(), konto->fBenutzerkennung,
                                            konto->fKundenID,    konto->fVerfahren,   konto->fServerAddress};
    bool needed = true;
    const int32_t result =
        assistkernel::MapError(assistkernel::GetCardKernel().sendUserKeys(zugang, keysPresent, needed));
    if (result == 0)
        iniLetterNeeded = needed;
    return result;
}

int32_t CardVersionLeave(TKontoHBCIVersionAssistentPanel* panel)
{
    TKontoAssistentHandler* konto = KontoOf(panel);
    if (konto == nullptr)
        return 0;
    // The set-up goes on whatever the bank answers: the next pages ask
    // again.
    assistkernel::GetCardKernel().fetchBPDAnonymous(konto->fHBCIVersion, konto->GetBLZText(), konto->fVerfahren,
                                                    konto->fServerAddress);
    // When a change is reported, the page is marked and its id is stored in the handler under this
    // key; otherwise both stay as they were.
    if (konto->TakeZugangChange(true)) {
        panel->fZugangChanged = true;
        konto->SetNumValue("ChangedZugangContinuePanel", panel->fPanelID);
    }
    return 0;
}

int32_t TKontoDDVHBCIVersionAssistentPanel::DoPanelAction(bool forward)
{
    // The parameter-data dialog talks to the bank: Next only.
    return forward ? CardVersionLeave(this) : 0;
}

int32_t TDDVChipcardTryConnectPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // The test runs dialogs with the bank and stores the stage: Next only.
    if (!forward || konto == nullptr)
        return 0;
    const auto& kernel = assistkernel::GetCardKernel();
    const std::string bank = konto->GetBLZText();
    int32_t result = 0;
    // The first pass tests the current procedure. If it gives -50 and there are profiles, the next
    // pass selects another profile and, if that works, tests again. Say the first update gives -50
    // and the second 0: the loop ends and stage 80 is saved. Another error, or -50 without
    // profiles, ends the loop at once and is returned.
    do {
        if (result == kStoredElsewhere && konto->fProfiles.count != 0) {
            int32_t verfahren = konto->fVerfahren;
            result = assistkernel::MapError(kernel.selectNextProfile(konto->fHBCIVersion, bank, konto->fBenutzerkennung,
                                                                     verfahren, konto->fProfiles));
            konto->fVerfahren = static_cast<int16_t>(verfahren);
        }
        if (result == 0) {
            const assistkernel::PINTANZugang zugang{konto->fHBCIVersion,     bank,
                                                    konto->fBenutzerkennung, konto->fKundenID,
                                                    konto->fVerfahren,       konto->fServerAddress};
            result = assistkernel::MapError(kernel.updateBPDAndUPD(zugang, true, true));
        }
    } while (result == kStoredElsewhere && konto->fProfiles.count != 0);
    // The stage is stored only after a successful test, so that a failed one does not mark the
    // access as finished.
    if (result == 0)
        konto->SaveZugangStage(kStageFinished);
    return result;
}

void InitUZentavoAssistentDDV()
{
    // The classes used as pages and as their list are registered; the common bases and the row
    // item are defined above but not registered.
    RegisterClassName(TDDVChipcardBankverbindungPanel::ClassRef());
    RegisterClassName(TDDVChipcardAdminBankverbindungPanel::ClassRef());
    RegisterClassName(TDDVChipcardNewBankverbindungPanel::ClassRef());
    RegisterClassName(TDDVChipcardChangeBankverbindungPanel::ClassRef());
    RegisterClassName(TKontoDDVHBCIVersionAssistentPanel::ClassRef());
    RegisterClassName(TDDVChipcardTryConnectPanel::ClassRef());
    // The lists of the card pages.
    RegisterClassName(TCardBankverbindungListView::ClassRef());
}
