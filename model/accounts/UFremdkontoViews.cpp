/*
 * Runs the windows for counter-party accounts: an editor that shows an account either as account
 * number and BLZ or as IBAN and BIC, a list window with three orders, and a chooser dialog
 * filtered by typed text. The list window changes its order by putting a new list in place of the
 * old one, while the chooser keeps one sub-range list and moves its bounds. In the chooser, the
 * sort pop-up and idle time both lead to ApplyFilter, which sets the range and reloads the rows.
 * InitUFremdkontoViews has to register the view classes and the chooser before they are used.
 */
#include "UFremdkontoViews.h"

#include <algorithm>
#include <vector>

#include "UBank.h"
#include "UButtons.h"
#include "UControl.h"
#include "UDialogTEView.h"
#include "UEditText.h"
#include "UEntityLookups.h"
#include "UEntityRecordModel.h"
#include "UFailure.h"
#include "UHFPrintHandler.h"
#include "UImportCommand.h"
#include "UKontoMessenger.h"
#include "UKontonummer.h"
#include "UMenus.h"
#include "UNorvakBinding.h"
#include "UPopup.h"
#include "UStaticText.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TFremdkontoView, TKontoView)
MA_DEFINE_CLASS(TFremdkontoIDText, TEditTextToWindowTitle)
MA_DEFINE_CLASS(TFremdkontoKarteiView, TEntityTextGridView)
MA_DEFINE_CLASS(TFremdkontoKarteiChooserView, TEntityChooserListView)
MA_DEFINE_CLASS(TFremdkontoChooserDialogView, TChooserDlgWithNew)
MA_DEFINE_CLASS(TFremdkontoDeleteCommand, TInMenueListDeleteCommand)

namespace {

FremdkontoListCommands* gFremdkontoListCommands = nullptr;

constexpr uint32_t kNationalAccountLabel = 0x734B746F; // 'sKto'
constexpr uint32_t kNationalBankLabel = 0x73424C5A;    // 'sBLZ'
constexpr uint32_t kIBANLabel = 0x7349424E;            // 'sIBN'
constexpr uint32_t kBICLabel = 0x73424943;             // 'sBIC'

constexpr uint32_t kChooserList = 0x4C495354;   // 'LIST'
constexpr uint32_t kChooserSort = 0x534F5254;   // 'SORT'
constexpr uint32_t kChooserText = 0x73545854;   // 'sTXT'
constexpr uint32_t kChooserCode = 0x73424C5A;   // 'sBLZ'
constexpr uint32_t kChooserNew = 0x4E455720;    // 'NEW '
constexpr uint32_t kListExportCreator = 0x5A54566F; // 'ZTVo'
constexpr uint32_t kListTextFileType = 0x54455854;      // 'TEXT'

// A failure without an alert (string list 130, item 0).
constexpr int32_t kSilentFailureMessage = 130 * 65536;

// The general record commands behind the list's own.
constexpr int16_t kListDeleteRecords = 1010;
constexpr int16_t kListImportRecords = 1011;
constexpr int16_t kListExportRecords = 1012;
constexpr int16_t kListNewRecord = 1013;
constexpr int16_t kListOpenRecord = 1014;
constexpr int16_t kListDuplicateRecord = 1015;

constexpr int16_t kListPrintMargin = 36;
constexpr int16_t kImportBlockSize = 1024;
constexpr int16_t kImportTags = 1225;
constexpr int32_t kFilterIdleTicks = 20;
constexpr int16_t kIdleWhenOpen = 2;

// Both DoSetupMenus and DoMenuCommand read this table, so a number added here is enabled and
// passed on to gFremdkontoListCommands without further changes.
constexpr int16_t kListNewEntryCommands[] = {2330, 2332, 2334, 2336, 2338, 2339, 2344, 2345, 2346};

// The data-file key numbers of the three list orders.
constexpr int16_t kKeyByIDName = 2;
constexpr int16_t kKeyByName = 3;
constexpr int16_t kKeyByBankcode = 4;

// Ties a sort command to the account column that its list is ordered by. The column numbers are 1,
// 4 and 2 in the table's order, so a column is not a position in the table.
struct SortOrder {
    int16_t command;
    int16_t column;
    int16_t key;
};
constexpr SortOrder kSortOrders[] = {
    {kSortFremdkontenByIDNameCommand, kFremdkontoRangeByIDName, kKeyByIDName},
    {kSortFremdkontenByNameCommand, kFremdkontoRangeByName, kKeyByName},
    {kSortFremdkontenByBankcodeCommand, kFremdkontoRangeByBankcode, kKeyByBankcode},
};

const SortOrder* SortOfCommand(int16_t command) {
    for (const SortOrder& order : kSortOrders)
        if (order.command == command)
            return &order;
    return nullptr;
}

const SortOrder* SortOfColumn(int16_t column) {
    for (const SortOrder& order : kSortOrders)
        if (order.column == column)
            return &order;
    return nullptr;
}

int16_t ListKey(TEntityList* list) {
    if (!list)
        return 0;
    TKeySpec key;
    list->GetKeySpec(key);
    return key.indexOffset;
}

// The column of a list's order: identifying name unless it is ordered by
// holder or bank code.
int16_t ColumnOfListKey(TEntityList* list) {
    switch (ListKey(list)) {
    case kKeyByName:
        return kFremdkontoRangeByName;
    case kKeyByBankcode:
        return kFremdkontoRangeByBankcode;
    default:
        return kFremdkontoRangeByIDName;
    }
}

TFremdkontoKartei* NewKarteiOfCommand(int16_t command, TEntityTextGridView* view) {
    switch (command) {
    case kSortFremdkontenByIDNameCommand: {
        auto* list = new TFremdkontoByIDNameKartei();
        list->IFremdkontoByIDNameKartei(view, false);
        return list;
    }
    case kSortFremdkontenByNameCommand: {
        auto* list = new TFremdkontoByNameKartei();
        list->IFremdkontoByNameKartei(view, false);
        return list;
    }
    case kSortFremdkontenByBankcodeCommand: {
        auto* list = new TFremdkontoByBankcodeKartei();
        list->IFremdkontoByBankcodeKartei(view, false);
        return list;
    }
    default:
        return nullptr;
    }
}

// Type-ahead in any order: the typed text as the prototype's name, holder
// and bank text, so that the search key of every order holds it.
void FillFremdkontoPrototype(TEntity* prototype, const std::string& typed) {
    auto* konto = dynamic_cast<TFremdkonto*>(prototype);
    if (!konto)
        return;
    konto->fBezeichnung = typed.substr(0, kBezeichnungLength);
    konto->fInhaber = typed.substr(0, kInhaberLength);
    konto->fBankKennung = typed.substr(0, kBankIdentifierLength);
}

std::string RowTextOfColumn(TEntityTextGridView* view, int16_t row, int16_t column) {
    std::string text;
    TEntity* entity = view->GetEntityAtRow(row);
    if (!entity)
        return text;
    entity->GetColumnText(column, kColumnTextDisplay, text);
    entity->Release();
    return text;
}

void SetItemShownAndEnabled(TView* item, bool shown) {
    if (!item)
        return;
    item->Show(shown, true);
    item->SetViewEnabled(shown, true);
}

// The chooser run's answer to the account pop-ups.
class RealFremdkontoChooser : public FremdkontoChooser {
public:
    TFremdkonto* ChooseFremdkonto(TFremdkonto* current, const std::string& search, int16_t sortColumn,
                                  TWindow* parent) override {
        // The leading :: picks the free function; without it the call would find this method
        // again, with the same arguments, and call itself without end.
        return ::ChooseFremdkonto(current, search, sortColumn, parent);
    }
};
RealFremdkontoChooser gRealFremdkontoChooser;

} // namespace

void SetFremdkontoListCommands(FremdkontoListCommands* commands) { gFremdkontoListCommands = commands; }

// ---------------------------------------------------------------- the editor

void TFremdkontoView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                       int32_t length, int32_t& position) {
    TKontoView::InitFromResource(document, superview, record, length, position);
    fNationalShown = true;
}

bool TFremdkontoView::IsNationalFormShown() { return fNationalShown; }

// Labels, the bank field's mode, the button title and fNationalShown change together. Items
// missing from the window are passed over, and the account text is not touched.
void TFremdkontoView::ShowNationalForm(bool redraw) {
    fNationalShown = true;
    for (const uint32_t label : {kNationalAccountLabel, kNationalBankLabel})
        if (TView* item = FindSubView(label))
            item->Show(true, redraw);
    for (const uint32_t label : {kIBANLabel, kBICLabel})
        if (TView* item = FindSubView(label))
            item->Show(false, redraw);
    // ConvertAccount picks its direction from this mode, not from fNationalShown, so the mode must
    // match the labels.
    if (auto* bank = dynamic_cast<TBankcodeText*>(FindSubView(kKontoBLZItem)))
        bank->AcceptBLZOnly();
    if (auto* button = dynamic_cast<TCtlMgr*>(FindSubView(kFremdkontoConvertItem)))
        button->SetTitle(res::GetIndString(kFremdkontoFormTitles, 1), redraw);
}

void TFremdkontoView::ShowIBANForm(bool redraw) {
    fNationalShown = false;
    for (const uint32_t label : {kNationalAccountLabel, kNationalBankLabel})
        if (TView* item = FindSubView(label))
            item->Show(false, redraw);
    for (const uint32_t label : {kIBANLabel, kBICLabel})
        if (TView* item = FindSubView(label))
            item->Show(true, redraw);
    if (auto* bank = dynamic_cast<TBankcodeText*>(FindSubView(kKontoBLZItem))) {
        bank->AcceptBICOnly();
        if (auto* linked = dynamic_cast<TEFKontoBankcodeText*>(bank))
            linked->SetIBANFieldIdentifier(kKontoNummerItem);
        // The bank follows from the BIC already in the field. With an empty BIC, no directory or
        // no match SetShownBank gets null, and only a bank that was found is released.
        KontoBankDirectory* directory = GetKontoBankDirectory();
        const std::string bic = bank->GetBankIdentifier();
        TEntity* shown = directory && !bic.empty() ? directory->FindBankByBIC(bic) : nullptr;
        SetShownBank(shown, false, redraw);
        if (shown)
            ReleaseEntity(shown);
    }
    if (auto* button = dynamic_cast<TCtlMgr*>(FindSubView(kFremdkontoConvertItem)))
        button->SetTitle(res::GetIndString(kFremdkontoFormTitles, 2), redraw);
}

void TFremdkontoView::ShowFormOfData(bool national) {
    if (national)
        ShowNationalForm(false);
    else
        ShowIBANForm(false);
}

// Turns the shown account into the other form in place: the texts are read first, then the form is
// switched, then the new texts and the bank are written. Only the fields of the window change
// here; the account object is not written.
void TFremdkontoView::ConvertAccount() {
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    // The text field being edited gets the focus back afterwards.
    auto* focus = dynamic_cast<TEditText*>(gTarget);
    if (focus && focus->GetWindow() != window)
        focus = nullptr;
    // Its editing ends first; a text it refuses leaves everything as it is.
    if (!window || !window->BecomeTarget())
        Failure(0, kSilentFailureMessage);

    auto* bankField = dynamic_cast<TBankcodeText*>(FindSubView(kKontoBLZItem));
    auto* accountField = dynamic_cast<TEditText*>(FindSubView(kKontoNummerItem));
    KontoBankDirectory* directory = GetKontoBankDirectory();
    if (bankField && accountField) {
        std::string accountText;
        accountField->GetText(accountText);
        // Both texts have to be in hand before the form changes, since the fields are overwritten
        // below.
        const std::string bankText = bankField->GetBankIdentifier();
        if (bankField->AcceptsBLZ()) {
            // ShowIBANForm also looks up a bank, but with the BLZ still in the field; the
            // SetShownBank after the texts are set replaces that by the bank of the new BIC.
            ShowIBANForm(true);
            std::string iban, bic;
            const int32_t result = CreateIBAN(bankText, NormalizeKontonummer(accountText, false), iban, bic);
            accountField->SetText(iban.substr(0, kKontoTextLength), true);
            bankField->SetText(bic.substr(0, kBankIdentifierLength), true);
            TEntity* bank = directory && !bic.empty() ? directory->FindBankByBIC(bic) : nullptr;
            SetShownBank(bank, false, true);
            if (bank)
                ReleaseEntity(bank);
            // CreateIBAN answers 0 for success; another answer is also the number of the message
            // in the string list. By then the fields have been filled with whatever came back, cut
            // to their lengths.
            if (result != 0)
                QueueAlert(kFremdkontoIBANAlert, res::GetIndString(kFremdkontoIBANMessages, int16_t(result)));
        } else {
            ShowNationalForm(true);
            std::string number, code;
            // A German IBAN has 22 characters: country code, two check digits, eight digits of BLZ
            // and ten of account number. So characters 5 to 12 become the bank text and those
            // after them the account.
            if (SplitGermanIBAN(accountText, kKontoTargetUnpadded, number, code)) {
                accountField->SetText(number.substr(0, kKontoTextLength), true);
                bankField->SetText(code, true);
                BLZ blz = 0;
                TEntity* bank = directory && ParseBLZ(code, blz, true) ? directory->GetBankByID(blz) : nullptr;
                SetShownBank(bank, false, true);
                if (bank)
                    ReleaseEntity(bank);
            } else {
                // An account that does not split, such as a foreign IBAN, has no national form
                // here, so the account field is emptied and no bank is handed to SetShownBank.
                accountField->SetText(std::string(), true);
                SetShownBank(nullptr, true, true);
            }
        }
    }
    if (focus && !focus->IsTarget())
        focus->BecomeTarget();
}

// Works in the IBAN form only, where the bank field takes a BIC and no BLZ. A BIC already entered
// is kept and only its bank is looked up; an empty one is derived from the account text by way of
// the BLZ inside a German IBAN and the bank directory.
void TFremdkontoView::CompleteBIC() {
    auto* bankField = dynamic_cast<TBankcodeText*>(FindSubView(kKontoBLZItem));
    KontoBankDirectory* directory = GetKontoBankDirectory();
    if (!bankField || !directory || bankField->AcceptsBLZ() || !bankField->AcceptsBIC())
        return;
    const std::string bic = bankField->GetBankIdentifier();
    TEntity* bank = nullptr;
    if (!bic.empty()) {
        bank = directory->FindBankByBIC(bic);
    } else {
        std::string number, code;
        BLZ blz = 0;
        if (SplitGermanIBAN(ShownFieldText(FindSubView(kKontoNummerItem)), kKontoFormatNational, number, code) &&
            ParseBLZ(code, blz, true))
            bank = directory->GetBankByID(blz);
        if (bank)
            bankField->SetText(directory->GetBankBIC(bank), true);
    }
    SetShownBank(bank, false, true);
    if (bank)
        ReleaseEntity(bank);
}

// The button starts the conversion. The BIC is completed when the account field is left, so the
// directory is not searched on each keystroke.
void TFremdkontoView::DoEvent(TMAObject* source, int16_t eventNumber) {
    TKontoView::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    if (!view)
        return;
    if (view->fIdentifier == kFremdkontoConvertItem && eventNumber == kButtonEvent)
        ConvertAccount();
    else if (view->fIdentifier == kKontoNummerItem && eventNumber == kEventStoppedTarget)
        CompleteBIC();
}

// ---------------------------------------------------------------- the name field

int32_t TFremdkontoIDText::ValidateText(const std::string& text, std::string* message) {
    // The base class judges the text first; only an accepted name, answer 0, is copied to the
    // holder field, so a refused one never spreads.
    const int32_t result = TEditTextToWindowTitle::ValidateText(text, message);
    if (result == 0)
        CopyNameToEmptyHolder(this, text);
    return result;
}

// ---------------------------------------------------------------- the list window

int16_t FremdkontoListSortOrder(TEntityList* list) {
    // The answers 1 to 3 are neither the column numbers nor the key numbers: the bank code order
    // is 3 here, but column 2 and key 4. Null and the sub-range list, which does not derive from
    // these classes, give 0.
    if (dynamic_cast<TFremdkontoByIDNameKartei*>(list))
        return 1;
    if (dynamic_cast<TFremdkontoByNameKartei*>(list))
        return 2;
    if (dynamic_cast<TFremdkontoByBankcodeKartei*>(list))
        return 3;
    return 0;
}

void TFremdkontoKarteiView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                             int32_t length, int32_t& position) {
    TEntityTextGridView::InitFromResource(document, superview, record, length, position);
    // SwitchSort ignores a command equal to fSortCommand, so this start value has to agree with
    // the order of the list the window is opened with.
    fSortCommand = kSortFremdkontenByIDNameCommand;
    fTypeSelectByKey = true;
    fSaveColumnSettings = true;
    SetPrintHandler(NewStdHeaderFooterPrintHandler(document, this, fTextStyle, kListPrintMargin, kListPrintMargin,
                                                   kListPrintMargin, kListPrintMargin, kFremdkontoListPrintTexts));
    SetSortColumn(kFremdkontoRangeByIDName, true, false);
}

std::vector<int16_t> TFremdkontoKarteiView::GetColumnOrder() {
    return ColumnOrderFromMap(kFremdkontoColumnMap, TEntityTextGridView::GetColumnOrder());
}

TCommand* TFremdkontoKarteiView::MakeDeleteCommand(int16_t command) {
    if (fEntityList == nullptr || fEntityList->IsReadOnly())
        return nullptr;
    return NewInitialisedCommand<TFremdkontoDeleteCommand>([&](TFremdkontoDeleteCommand* deletion) {
        deletion->InitFremdkontoDeleteCommand(command, fDocument, this, fEntityList);
    });
}

void TFremdkontoDeleteCommand::InitFremdkontoDeleteCommand(int16_t command, TEvtHandler* context, TView* view,
                                                           TEntityList* list) {
    InitInMenueListDeleteCommand(command, context, view, list);
}

// Changes the order by building another list, since each list class is bound to one key and one
// comparison. The steps keep the window, the current-list pointer and ownership in agreement; an
// unknown command or the present order changes nothing.
void TFremdkontoKarteiView::SwitchSort(int16_t command) {
    const SortOrder* order = SortOfCommand(command);
    if (!order || command == fSortCommand)
        return;
    TEntityList* old = fEntityList;
    const bool wasCurrent = old != nullptr && old == GetCurrentFremdkontoList();
    // Only a list the view answers for goes with the switch; one that its
    // opener keeps stays with it.
    const bool ownedOld = fOwnsList;
    // Made before anything is changed, so a failure while building it leaves the window with its
    // old list.
    TFremdkontoKartei* list = NewKarteiOfCommand(command, this);
    if (!list)
        return;
    SelectNone(false);
    // The old list lets go of the view without closing its window.
    if (old)
        old->SetListView(nullptr, false);
    list->SetListView(this, false);
    SetEntityList(list, true);
    list->UpdateViewRowCount();
    // The global pointer moves to the new list before the old one is freed; otherwise
    // GetCurrentFremdkontoList would answer with a deleted list.
    if (wasCurrent)
        SetCurrentFremdkontoList(list);
    if (old && ownedOld)
        old->Free();
    fSortCommand = command;
    SetSortColumn(order->column, true, true);
    Invalidate();
}

// Takes both the general record numbers and the list's own numbers for import, export and
// duplicate, and translates its own new, open and delete into the general ones for the base class.
// Null means that there is no command to carry out, for example because the list cannot be changed
// or because the sorting is already done.
TCommand* TFremdkontoKarteiView::DoMenuCommand(int16_t command) {
    const bool writable = fEntityList != nullptr && !fEntityList->IsReadOnly();
    switch (command) {
    case kListImportRecords:
    case kImportFremdkontenCommand: {
        if (!writable)
            return nullptr;
        // Nobody else knows the command until it is returned, so a failed setup has to free it
        // here before the failure goes on.
        auto* import = new TImportCommand();
        try {
            import->InitImportCommand(kImportFremdkontenCommand, fDocument, this, fEntityList, 13, 9, kListTextFileType,
                                      kImportBlockSize, kImportTags, kImportTags);
        } catch (...) {
            import->Free();
            throw;
        }
        return import;
    }
    case kListExportRecords:
    case kExportFremdkontenCommand:
        return MakeExportCommand(kExportFremdkontenCommand, kListExportCreator, -1);
    case kListDuplicateRecord:
    case kDuplicateFremdkontoCommand:
        return writable ? MakeDuplicateCommand(kDuplicateFremdkontoCommand, 1, kBezeichnungLength) : nullptr;
    case kNewFremdkontoCommand:
        return TEntityTextGridView::DoMenuCommand(kListNewRecord);
    case kOpenFremdkontoCommand:
        return TEntityTextGridView::DoMenuCommand(kListOpenRecord);
    case kDeleteFremdkontoCommand:
        return writable ? TEntityTextGridView::DoMenuCommand(kListDeleteRecords) : nullptr;
    case kSortFremdkontenByIDNameCommand:
    case kSortFremdkontenByNameCommand:
    case kSortFremdkontenByBankcodeCommand:
        SwitchSort(command);
        return nullptr;
    default:
        break;
    }
    if (std::find(std::begin(kListNewEntryCommands), std::end(kListNewEntryCommands), command) !=
        std::end(kListNewEntryCommands)) {
        // The first selected account is handed to the maker of the command. Its use is given back
        // right afterwards, so a command that keeps the account needs a use of its own.
        auto* account = dynamic_cast<TFremdkonto*>(FirstSelectedEntity());
        TCommand* made = account && gFremdkontoListCommands
                             ? gFremdkontoListCommands->MakeNewEntryCommand(command, this, account)
                             : nullptr;
        if (account)
            ReleaseEntity(account);
        return made;
    }
    return TEntityTextGridView::DoMenuCommand(command);
}

void TFremdkontoKarteiView::DoSetupMenus() {
    TEntityTextGridView::DoSetupMenus();
    // New and import need a list that is not read-only, delete and duplicate need a selection as
    // well. Export only reads, so the selection is enough, and the sort commands are always on,
    // with a check at the present one.
    const bool writable = fEntityList != nullptr && !fEntityList->IsReadOnly();
    const bool selected = HasSelection();
    EnableCheckCommand(kShowFremdkontenCommand, true,
                       fEntityList != nullptr && fEntityList == GetCurrentFremdkontoList());
    EnableCommand(kNewFremdkontoCommand, writable);
    EnableCommand(kOpenFremdkontoCommand, selected);
    EnableCommand(kDeleteFremdkontoCommand, selected && writable);
    EnableCommand(kDuplicateFremdkontoCommand, selected && writable);
    EnableCommand(kExportFremdkontenCommand, selected);
    EnableCommand(kImportFremdkontenCommand, writable);
    for (const SortOrder& order : kSortOrders)
        EnableCheckCommand(order.command, true, order.command == fSortCommand);
    for (const int16_t command : kListNewEntryCommands)
        EnableCommand(command, selected && gFremdkontoListCommands != nullptr);
}

// The pointer is cleared before the base class closes the view, which may end the list's life. The
// comparison keeps the list of another window from being cleared.
void TFremdkontoKarteiView::Closing() {
    if (fEntityList != nullptr && fEntityList == GetCurrentFremdkontoList())
        SetCurrentFremdkontoList(nullptr);
    TEntityTextGridView::Closing();
}

void TFremdkontoKarteiView::FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) {
    FillFremdkontoPrototype(prototype, typed);
}

std::string TFremdkontoKarteiView::GetTypeSelectText(int16_t row) {
    const SortOrder* order = SortOfCommand(fSortCommand);
    return RowTextOfColumn(this, row, order ? order->column : kFremdkontoRangeByIDName);
}

// Columns 1, 2 and 4 have an order; column 3, for example, finds none and answers false. So does
// the column already sorted by, which means there is no reversed order.
bool TFremdkontoKarteiView::CanSortByField(int16_t field) {
    const SortOrder* order = SortOfColumn(field);
    return order != nullptr && order->command != fSortCommand;
}

void TFremdkontoKarteiView::SortByField(int16_t field) {
    if (CanSortByField(field))
        SwitchSort(SortOfColumn(field)->command);
}

// ---------------------------------------------------------------- the chooser list

void TFremdkontoKarteiChooserView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                    int32_t length, int32_t& position) {
    TEntityChooserListView::InitFromResource(document, superview, record, length, position);
    fTypeSelectByKey = true;
    fSaveColumnSettings = true;
    SetSortColumn(kFremdkontoRangeByName, true, false);
}

// Asked of the list every time, not remembered, because SetSubRangeText can give the same list
// another key.
int16_t TFremdkontoKarteiChooserView::GetKeyColumn() { return ColumnOfListKey(fEntityList); }

TCommand* TFremdkontoKarteiChooserView::DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) {
    // With the option key Return and Enter press the dialog's default
    // button at once.
    if ((character == 13 || character == 3) && event.option)
        if (TView* dialog = GetDialogView())
            return dialog->DoKeyCommand(character, keyCode, event);
    return TEntityChooserListView::DoKeyCommand(character, keyCode, event);
}

void TFremdkontoKarteiChooserView::FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) {
    FillFremdkontoPrototype(prototype, typed);
}

std::string TFremdkontoKarteiChooserView::GetTypeSelectText(int16_t row) {
    return RowTextOfColumn(this, row, GetKeyColumn());
}

void TFremdkontoKarteiChooserView::GetSettingsKey(ListSettingsKey& key) {
    TEntityChooserListView::GetSettingsKey(key);
    // The chooser keeps its columns apart from the list window's.
    key.subKey = 1;
}

// A changed account may enter or leave the filtered range or move within it, so the whole list is
// reloaded instead of one row. The base class is asked only for other types or outside the chooser
// dialog.
void TFremdkontoKarteiChooserView::EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) {
    if (typeCode == kFremdkontoType)
        if (auto* dialog = dynamic_cast<TFremdkontoChooserDialogView*>(GetDialogView())) {
            dialog->ReloadList();
            return;
        }
    TEntityChooserListView::EntityChanged(event, entity, typeCode, id);
}

// ---------------------------------------------------------------- the chooser dialog

namespace {

// Indexed by pop-up item minus one: item 3 gives entry 2, the bank code, which is column 2. An
// index is valid only for items 1 to 3, which ChooseSort and ApplyFilter make sure of.
constexpr int16_t kColumnOfSortItem[] = {kFremdkontoRangeByIDName, kFremdkontoRangeByName,
                                         kFremdkontoRangeByBankcode};

} // namespace

void TFremdkontoChooserDialogView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                    int32_t length, int32_t& position) {
    TChooserDlgWithNew::InitFromResource(document, superview, record, length, position);
    // The state until the chooser hands over its list: holder name order, the text field as
    // filter, the code field hidden. SetUpFromList then adjusts it. One of the two filter fields
    // is in use at a time, and fFilterField names it.
    fSortItem = 2;
    fFilterField = kChooserText;
    fLastFilter.clear();
    if (auto* popup = dynamic_cast<TPopup*>(FindSubView(kChooserSort)))
        popup->SetCurrentItem(2, false);
    if (TView* codes = FindSubView(kChooserCode)) {
        codes->Show(false, false);
        codes->SetViewEnabled(false, false);
    }
    SetIdleFrequency(kFilterIdleTicks, static_cast<IdleMode>(kIdleWhenOpen));
}

TFremdkontoSubRangeList* TFremdkontoChooserDialogView::GetFremdkontoList() {
    auto* view = dynamic_cast<TEntityTextGridView*>(FindSubView(kChooserList));
    return view ? dynamic_cast<TFremdkontoSubRangeList*>(view->fEntityList) : nullptr;
}

void TFremdkontoChooserDialogView::ReloadList() {
    auto* view = dynamic_cast<TEntityTextGridView*>(FindSubView(kChooserList));
    TFremdkontoSubRangeList* list = GetFremdkontoList();
    if (!view || !list)
        return;
    view->SelectNone(false);
    // The rows go and come again, so that no row keeps a record of the old
    // range.
    view->DeleteRows(1, view->fRowCount);
    list->UpdateViewRowCount();
    view->Invalidate();
}

void TFremdkontoChooserDialogView::SetChooser(TEntityChooser* chooser) {
    TChooserDlgWithNew::SetChooser(chooser);
    // The chooser has given the dialog its list.
    if (chooser)
        SetUpFromList();
}

// fFilterField changes between the two SetItemShownAndEnabled calls, so the first hides the old
// field and the second shows the new one. The old field is emptied beforehand, so its text is not
// there again when it returns.
void TFremdkontoChooserDialogView::SwitchFilterField(uint32_t field) {
    if (field == fFilterField)
        return;
    if (auto* old = dynamic_cast<TEditText*>(FindSubView(fFilterField)))
        old->SetText(std::string(), true);
    SetItemShownAndEnabled(FindSubView(fFilterField), false);
    fFilterField = field;
    SetItemShownAndEnabled(FindSubView(fFilterField), true);
}

void TFremdkontoChooserDialogView::SetUpFromList() {
    TFremdkontoSubRangeList* list = GetFremdkontoList();
    if (!list)
        return;
    int16_t item = 2;
    switch (ListKey(list)) {
    case kKeyByIDName:
        item = 1;
        break;
    case kKeyByBankcode:
        item = 3;
        break;
    default:
        break;
    }
    if (auto* popup = dynamic_cast<TPopup*>(FindSubView(kChooserSort)))
        popup->SetCurrentItem(item, false);
    fSortItem = item;
    SwitchFilterField(item == 3 ? kChooserCode : kChooserText);
    if (auto* view = dynamic_cast<TEntityTextGridView*>(FindSubView(kChooserList)))
        view->SetSortColumn(kColumnOfSortItem[item - 1], true, false);
    const std::string text = list->GetSubRangeText();
    if (auto* filter = dynamic_cast<TEditText*>(FindSubView(fFilterField))) {
        filter->SetText(text, false);
        // The selection runs from the start to the largest 16-bit position, so it takes in the
        // whole text and the first character typed replaces it.
        filter->SetSelection(0, 32767, false);
    }
    // Remembering the text keeps DoIdle from seeing a change and searching again for the range
    // already shown.
    fLastFilter = text;
}

// Items 1 and 2 share the text field, so switching between them leaves the typed text there. The
// range is first opened to all accounts; if the field has the focus and holds "Mey", the next
// DoIdle finds it different from the empty fLastFilter and filters the new column by it.
void TFremdkontoChooserDialogView::ChooseSort(int16_t item) {
    if (item < 1 || item > 3)
        return;
    fSortItem = item;
    const uint32_t field = item == 3 ? kChooserCode : kChooserText;
    if (field != fFilterField) {
        SwitchFilterField(field);
        if (auto* filter = dynamic_cast<TEditText*>(FindSubView(fFilterField))) {
            filter->SetText(std::string(), true);
            filter->BecomeTarget();
        }
    }
    if (auto* view = dynamic_cast<TEntityTextGridView*>(FindSubView(kChooserList)))
        view->SetSortColumn(kColumnOfSortItem[item - 1], true, false);
    ApplyFilter(std::string());
}

// Takes the column from fSortItem, so ChooseSort sets that before calling. For item 1 and "Mey"
// the range becomes the accounts whose identifying name begins with "Mey"; an empty text lifts the
// limit.
void TFremdkontoChooserDialogView::ApplyFilter(const std::string& text) {
    fLastFilter = text;
    if (TFremdkontoSubRangeList* list = GetFremdkontoList())
        list->SetSubRangeText(kColumnOfSortItem[std::clamp<int16_t>(fSortItem, 1, 3) - 1], text);
    ReloadList();
}

bool TFremdkontoChooserDialogView::DoIdle() {
    const bool result = TChooserDlgWithNew::DoIdle();
    auto* field = dynamic_cast<TEditText*>(FindSubView(fFilterField));
    // The field is compared at each idle call instead of following keystrokes, so several
    // characters typed within one interval cause one search, and an unchanged text none.
    if (field && field->IsTarget()) {
        const std::string text = ShownFieldText(field);
        if (text != fLastFilter)
            ApplyFilter(text);
    }
    return result;
}

void TFremdkontoChooserDialogView::DoEvent(TMAObject* source, int16_t eventNumber) {
    auto* view = dynamic_cast<TView*>(source);
    if (view && view->fIdentifier == kChooserSort && eventNumber == kPopupEvent) {
        ChooseSort(static_cast<TPopup*>(view)->GetCurrentItem());
        TEntityChooserDialogView::DoEvent(source, eventNumber);
        return;
    }
    if (view && view->fIdentifier == kChooserNew && eventNumber == kButtonEvent) {
        // The new account comes through the list's own editor; then the
        // list is shown again from its first entry.
        TChooserDlgWithNew::DoEvent(source, eventNumber);
        ReloadList();
        auto* list = dynamic_cast<TEntityTextGridView*>(FindSubView(kChooserList));
        if (list && list->fRowCount > 0)
            list->SelectRow(1, false, true, true);
        return;
    }
    TChooserDlgWithNew::DoEvent(source, eventNumber);
}

// ---------------------------------------------------------------- the chooser run

TFremdkonto* ChooseFremdkonto(TFremdkonto* current, const std::string& text, int16_t column, TWindow* parent) {
    // Until RunEntityChooser gets the list, it belongs to this function, so a failure while it is
    // set up frees it.
    auto* list = new TFremdkontoSubRangeList();
    try {
        list->IFremdkontoSubRangeList(nullptr, column);
        // Uses list->fColumn rather than column: an unknown column has been replaced by the holder
        // name there, while SetSubRangeText would ignore it and drop the text.
        list->SetSubRangeText(list->fColumn, text);
    } catch (...) {
        list->Free();
        throw;
    }
    TEntity* chosen = RunEntityChooser(new TEntityChooser(), list, current, true, parent);
    // Null when nothing was chosen. A result of another class is released here, since the caller
    // sees null and could not do so; otherwise the use passes on to the caller.
    auto* konto = dynamic_cast<TFremdkonto*>(chosen);
    if (chosen && !konto)
        ReleaseEntity(chosen);
    return konto;
}

// The views are created from resources by class name, which needs the classes registered.
// TFremdkontoDeleteCommand is absent because MakeDeleteCommand creates it directly.
void InitUFremdkontoViews() {
    RegisterClassName(TFremdkontoView::ClassRef());
    RegisterClassName(TFremdkontoIDText::ClassRef());
    RegisterClassName(TFremdkontoKarteiView::ClassRef());
    RegisterClassName(TFremdkontoKarteiChooserView::ClassRef());
    RegisterClassName(TFremdkontoChooserDialogView::ClassRef());
    SetFremdkontoChooser(&gRealFremdkontoChooser);
}
