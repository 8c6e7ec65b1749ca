/*
 * Shows the bank directory in a list window and in a modal chooser, both ordered by code, name,
 * seat or BIC. The window changes its order by swapping in a list object of another class, while
 * the chooser keeps one TBankSubRangeList and changes its key and range. In the chooser, typed
 * text is picked up by DoIdle, turned into a range by ApplySearch and shown by ReloadList. Both
 * views share the type-ahead helpers, which follow the sort type of the bound list. The window's
 * list may also be the current bank list, a plain pointer that has to be moved or cleared before
 * that list goes away.
 */
#include "UBankViews.h"

#include <algorithm>
#include <cstring>

#include "UBankImportCommand.h"
#include "UButtons.h"
#include "UEntityRecordModel.h"
#include "UDialogTEView.h"
#include "UEditText.h"
#include "UFailure.h"
#include "UHFPrintHandler.h"
#include "UKontoView.h"
#include "UMenus.h"
#include "UPopup.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"

namespace {

TBankKartei* gCurrentBankList = nullptr;

constexpr uint32_t kBankListItem = 0x4C495354;     // 'LIST'
constexpr uint32_t kBankSortPopup = 0x534F5254;    // 'SORT'
constexpr uint32_t kBankCodeSearch = 0x73424C5A;   // 'sBLZ'
constexpr uint32_t kBankTextSearch = 0x73545854;   // 'sTXT'
constexpr uint32_t kBankNewItem = 0x4E455720;      // 'NEW '
constexpr uint32_t kBankChooserOK = 0x4F4B2020;    // 'OK  '
constexpr uint32_t kBankExportCreator = 0x5A54566F; // 'ZTVo'
constexpr uint32_t kBankUpdateEvent = 0x45555044;  // 'EUPD'
constexpr uint32_t kBankInsertEvent = 0x45494E53;  // 'EINS'
constexpr uint32_t kBankDeleteEvent = 0x4544454C;  // 'EDEL'

// The general record commands behind the bank list's own.
constexpr int16_t kBankDeleteRecords = 1010;
constexpr int16_t kBankImportRecords = 1011;
constexpr int16_t kBankExportRecords = 1012;
constexpr int16_t kBankNewRecord = 1013;
constexpr int16_t kBankOpenRecord = 1014;

constexpr int16_t kBankPrintMargin = 36;
constexpr int32_t kBankSearchIdleTicks = 20;
constexpr std::size_t kBankCodeDigits = 8;

// The column that shows the field a sort orders by.
int16_t ColumnOfBankSort(int16_t sortType) {
    switch (sortType) {
    case kBankSortByBLZ:
        return 1;
    case kBankSortBySitz:
        return 3;
    case kBankSortByBIC:
        return 5;
    default:
        return 2;
    }
}

// The way back from a column to its sort. Column 4 and all others without an order give 0, which
// CanSortByField takes as not sortable.
int16_t BankSortOfColumn(int16_t column) {
    switch (column) {
    case 1:
        return kBankSortByBLZ;
    case 2:
        return kBankSortByName;
    case 3:
        return kBankSortBySitz;
    case 5:
        return kBankSortByBIC;
    default:
        return 0;
    }
}

int16_t CommandOfBankSort(int16_t sortType) {
    switch (sortType) {
    case kBankSortByBLZ:
        return kSortBanksByBLZCommand;
    case kBankSortByName:
        return kSortBanksByNameCommand;
    case kBankSortBySitz:
        return kSortBanksBySitzCommand;
    case kBankSortByBIC:
        return kSortBanksByBICCommand;
    default:
        return 0;
    }
}

// The leading digits of a typed text padded on the right to eight digits.
BLZ PaddedBankCode(const std::string& typed, char pad) {
    // Gives one end of the code range that a typed beginning stands for: "370" becomes 37000000
    // with pad '0' and 37099999 with pad '9'. Reading stops at the first character that is no
    // digit. An empty text gives 0 or 99999999, which together span every eight-digit code.
    std::string digits;
    for (const char c : typed) {
        if (c < '0' || c > '9')
            break;
        digits.push_back(c);
    }
    // Has to come before the padding: with more than eight digits the unsigned subtraction below
    // would wrap to a huge count. After both steps there are exactly eight digits, so stol always
    // has a number to read and it fits a 32-bit long.
    digits = digits.substr(0, kBankCodeDigits);
    digits.append(kBankCodeDigits - digits.size(), pad);
    return static_cast<BLZ>(std::stol(digits));
}

// Type-ahead by the list's order: the typed text as the search bank's
// field, the code padded with '0'.
void FillBankSearchPrototype(int16_t sortType, TEntity* prototype, const std::string& typed) {
    auto* bank = dynamic_cast<TBank*>(prototype);
    if (!bank)
        return;
    switch (sortType) {
    case kBankSortByBLZ:
        bank->SetID(PaddedBankCode(typed, '0'));
        break;
    case kBankSortBySitz:
        bank->fSitz = typed.substr(0, kBankSitzLength);
        break;
    case kBankSortByBIC:
        bank->fBIC = typed.substr(0, kBICLength);
        break;
    default:
        bank->fName = typed.substr(0, kBankNameLength);
        // The seat is emptied so that the prototype does not carry one left from an earlier search
        // beside the new name.
        bank->fSitz.clear();
        break;
    }
}

std::string BankRowText(TEntityTextGridView* view, int16_t row) {
    std::string text;
    TEntity* entity = view->GetEntityAtRow(row);
    if (!entity)
        return text;
    // Takes the text from the column the list is ordered by, so that type-ahead compares the same
    // field that FillBankSearchPrototype fills.
    entity->GetColumnText(ColumnOfBankSort(BankListSortType(view->fEntityList)), kColumnTextDisplay, text);
    // The row's entity comes with a use, which is given back once the text has been fetched.
    entity->Release();
    return text;
}

// Each list class has an initialiser of its own name, so it is passed as a member pointer and one
// template serves all four classes.
template <class List, void (List::*Init)(TEntityTextGridView*, bool)>
TBankKartei* NewBankKartei(TEntityTextGridView* view) {
    auto* list = new List();
    (list->*Init)(view, false);
    return list;
}

TBankKartei* NewBankKarteiOfSort(int16_t sortType, TEntityTextGridView* view) {
    switch (sortType) {
    case kBankSortByBLZ:
        return NewBankKartei<TBankByBLZKartei, &TBankByBLZKartei::IBankByBLZKartei>(view);
    case kBankSortByName:
        return NewBankKartei<TBankByNameKartei, &TBankByNameKartei::IBankByNameKartei>(view);
    case kBankSortBySitz:
        return NewBankKartei<TBankBySitzKartei, &TBankBySitzKartei::IBankBySitzKartei>(view);
    case kBankSortByBIC:
        return NewBankKartei<TBankByBICKartei, &TBankByBICKartei::IBankByBICKartei>(view);
    default:
        // SwitchSort takes nil as an unknown sort and leaves the view as it is.
        return nullptr;
    }
}

void SetBankItemShown(TView* item, bool shown) {
    if (!item)
        return;
    // Shown and enabled change together, so a hidden search field is also a disabled one.
    item->Show(shown, true);
    item->SetViewEnabled(shown, true);
}

} // namespace

TBankKartei* GetCurrentBankList() { return gCurrentBankList; }
void SetCurrentBankList(TBankKartei* list) { gCurrentBankList = list; }

// The list window and the chooser use different list classes, so both are tried. A nil list fails
// both casts and gives 0.
int16_t BankListSortType(TEntityList* list) {
    if (auto* kartei = dynamic_cast<TBankKartei*>(list))
        return kartei->GetSortType();
    if (auto* range = dynamic_cast<TBankSubRangeList*>(list))
        return range->GetSortType();
    return 0;
}

// ---------------------------------------------------------------- the list window

MA_DEFINE_CLASS(TBankKarteiView, TEntityTextGridView)

void TBankKarteiView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                       int32_t length, int32_t& position) {
    TEntityTextGridView::InitFromResource(document, superview, record, length, position);
    fTypeSelectByKey = true;
    fSaveColumnSettings = true;
    SetPrintHandler(NewStdHeaderFooterPrintHandler(document, this, fTextStyle, kBankPrintMargin, kBankPrintMargin,
                                                   kBankPrintMargin, kBankPrintMargin, kBankListPrintTexts));
    // Opened sorted by bank code: the first list bound is one by code.
    SetSortColumn(ColumnOfBankSort(kBankSortByBLZ), true, false);
}

// Swaps the bound list for a new one of the class for the wanted sort. What has to be known about
// the old list, whether it is current and whether the view owns it, is noted first, because after
// SetEntityList the view describes the new one. The new list is made before anything is changed,
// so an unknown sort type returns with the old list still in place.
void TBankKarteiView::SwitchSort(int16_t sortType) {
    if (sortType == BankListSortType(fEntityList))
        return;
    TEntityList* old = fEntityList;
    const bool wasCurrent = old != nullptr && old == gCurrentBankList;
    // Only a list the view answers for goes with the switch; one that its
    // opener keeps stays with it.
    const bool ownedOld = fOwnsList;
    TBankKartei* list = NewBankKarteiOfSort(sortType, this);
    if (!list)
        return;
    // The selection belongs to the old list's rows and is dropped while that list is still bound.
    SelectNone(false);
    // The old list lets go of the view without closing its window.
    if (old)
        old->SetListView(nullptr, false);
    list->SetListView(this, false);
    SetEntityList(list, true);
    list->UpdateViewRowCount();
    // Moved before the old list is freed below, so that GetCurrentBankList does not hand out a
    // freed list.
    if (wasCurrent)
        gCurrentBankList = list;
    if (old && ownedOld)
        old->Free();
    SetSortColumn(ColumnOfBankSort(sortType), true, true);
    Invalidate();
}

// Translates the bank menu's commands into the general record commands of the base class and
// answers import, export and sorting itself. A sort is carried out at once, so there is no command
// object to return and nil goes back.
TCommand* TBankKarteiView::DoMenuCommand(int16_t command) {
    switch (command) {
    case kBankImportRecords:
    case kImportBanksCommand: {
        // Repeats the condition under which DoSetupMenus enables the import, because the general
        // import command arrives here as well.
        if (!fEntityList || fEntityList->IsReadOnly())
            return nullptr;
        auto* import = new TBankImportCommand();
        import->IBankImportCommand(kImportBanksCommand, fDocument, this, fEntityList);
        return import;
    }
    case kBankExportRecords:
    case kExportBanksCommand:
        return MakeExportCommand(kExportBanksCommand, kBankExportCreator, -1);
    case kNewBankCommand:
        return TEntityTextGridView::DoMenuCommand(kBankNewRecord);
    case kOpenBankCommand:
        return TEntityTextGridView::DoMenuCommand(kBankOpenRecord);
    case kDeleteBankCommand:
        return TEntityTextGridView::DoMenuCommand(kBankDeleteRecords);
    case kSortBanksByBLZCommand:
        SwitchSort(kBankSortByBLZ);
        return nullptr;
    case kSortBanksByNameCommand:
        SwitchSort(kBankSortByName);
        return nullptr;
    case kSortBanksBySitzCommand:
        SwitchSort(kBankSortBySitz);
        return nullptr;
    case kSortBanksByBICCommand:
        SwitchSort(kBankSortByBIC);
        return nullptr;
    default:
        return TEntityTextGridView::DoMenuCommand(command);
    }
}

void TBankKarteiView::DoSetupMenus() {
    // The base class sets up its items first; the lines below then decide the state of the bank
    // commands.
    TEntityTextGridView::DoSetupMenus();
    const bool writable = fEntityList != nullptr && !fEntityList->IsReadOnly();
    const bool selected = HasSelection();
    EnableCheckCommand(kShowBanksCommand, true, fEntityList != nullptr && fEntityList == gCurrentBankList);
    EnableCommand(kOpenBankCommand, selected);
    EnableCommand(kExportBanksCommand, selected);
    EnableCommand(kDeleteBankCommand, selected && writable);
    EnableCommand(kNewBankCommand, writable);
    EnableCommand(kImportBanksCommand, writable);
    const int16_t current = BankListSortType(fEntityList);
    // At most one sort is checked. Without a bank list the current sort is 0, which matches none
    // of the four.
    for (const int16_t sortType : {kBankSortByBLZ, kBankSortByName, kBankSortBySitz, kBankSortByBIC})
        EnableCheckCommand(CommandOfBankSort(sortType), true, sortType == current);
}

void TBankKarteiView::Closing() {
    // Only the window that shows the current list clears the pointer; closing another bank window
    // leaves it alone.
    if (fEntityList != nullptr && fEntityList == gCurrentBankList)
        gCurrentBankList = nullptr;
    TEntityTextGridView::Closing();
}

void TBankKarteiView::FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) {
    FillBankSearchPrototype(BankListSortType(fEntityList), prototype, typed);
}

std::string TBankKarteiView::GetTypeSelectText(int16_t row) { return BankRowText(this, row); }

// Refuses the order already shown as well as columns without one. In a list sorted by name, column
// 2 gives false, column 3 true and column 4 false.
bool TBankKarteiView::CanSortByField(int16_t field) {
    const int16_t sortType = BankSortOfColumn(field);
    return sortType != 0 && sortType != BankListSortType(fEntityList);
}

void TBankKarteiView::SortByField(int16_t field) {
    if (CanSortByField(field))
        SwitchSort(BankSortOfColumn(field));
}

// ---------------------------------------------------------------- the chooser list

MA_DEFINE_CLASS(TBankKarteiChooserView, TEntityChooserListView)

void TBankKarteiChooserView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                              int32_t length, int32_t& position) {
    TEntityChooserListView::InitFromResource(document, superview, record, length, position);
    fTypeSelectByKey = true;
    fSaveColumnSettings = true;
    // Has to agree with the sort the chooser starts with: ChooseBankDialog makes its list by name
    // and the dialog sets fSortType to name.
    SetSortColumn(ColumnOfBankSort(kBankSortByName), true, false);
}

void TBankKarteiChooserView::FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) {
    FillBankSearchPrototype(BankListSortType(fEntityList), prototype, typed);
}

std::string TBankKarteiChooserView::GetTypeSelectText(int16_t row) { return BankRowText(this, row); }

void TBankKarteiChooserView::GetSettingsKey(ListSettingsKey& key) {
    TEntityChooserListView::GetSettingsKey(key);
    // The chooser keeps its columns apart from the list window's.
    key.subKey = 1;
}

void TBankKarteiChooserView::EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) {
    TEntityChooserListView::EntityChanged(event, entity, typeCode, id);
    // Changes to other record types are ignored. An update counts as much as an insert or a
    // delete, since an edited bank may move to another place or out of the range shown.
    if (typeCode != kBankType ||
        (event != kBankUpdateEvent && event != kBankInsertEvent && event != kBankDeleteEvent))
        return;
    if (auto* dialog = dynamic_cast<TBankChooserDialogView*>(GetDialogView()))
        dialog->ReloadList();
}

// ---------------------------------------------------------------- the chooser dialog

MA_DEFINE_CLASS(TBankChooserDialogView, TChooserDlgWithNew)

void TBankChooserDialogView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                              int32_t length, int32_t& position) {
    TChooserDlgWithNew::InitFromResource(document, superview, record, length, position);
    // The sort type, the search field in use, the pop-up's item and the hidden code field describe
    // one state and have to start out matching: name order is item 2 and uses the text field.
    fSortType = kBankSortByName;
    fSearchField = kBankTextSearch;
    fLastSearch.clear();
    if (auto* popup = dynamic_cast<TPopup*>(FindSubView(kBankSortPopup)))
        popup->SetCurrentItem(2, false);
    if (TView* codes = FindSubView(kBankCodeSearch)) {
        codes->Show(false, false);
        codes->SetViewEnabled(false, false);
    }
    // No key handling here starts a search. DoIdle compares the field with fLastSearch, so the
    // idle rate decides how soon typed text takes effect.
    SetIdleFrequency(kBankSearchIdleTicks, kIdleAlways);
}

TBankSubRangeList* TBankChooserDialogView::GetBankList() {
    auto* view = dynamic_cast<TEntityTextGridView*>(FindSubView(kBankListItem));
    // Nil as long as the list view is missing or has no sub-range list bound; callers then skip
    // the work on the list.
    return view ? dynamic_cast<TBankSubRangeList*>(view->fEntityList) : nullptr;
}

void TBankChooserDialogView::ReloadList() {
    TBankSubRangeList* list = GetBankList();
    if (!list)
        return;
    // Needs no check for nil, because GetBankList has just found its list through this same view.
    auto* view = dynamic_cast<TEntityTextGridView*>(FindSubView(kBankListItem));
    view->SelectNone(false);
    // The rows go and come again, so that no row keeps a record of the old
    // range.
    view->DeleteRows(1, view->fRowCount);
    list->UpdateViewRowCount();
    view->Invalidate();
}

void TBankChooserDialogView::ChooseSort(int16_t item) {
    // Maps the pop-up's position to a sort type. The two differ for the last entry: item 4 is BIC,
    // whose sort type is 5.
    static constexpr int16_t kSortOfItem[] = {kBankSortByBLZ, kBankSortByName, kBankSortBySitz, kBankSortByBIC};
    if (item < 1 || item > 4)
        return;
    fSortType = kSortOfItem[item - 1];
    const uint32_t field = fSortType == kBankSortByBLZ ? kBankCodeSearch : kBankTextSearch;
    // Name, seat and BIC share the text field, so the fields are exchanged only when the sort goes
    // to or from the bank code. Changing from name to BIC keeps the field and merely empties it.
    if (field != fSearchField) {
        if (auto* old = dynamic_cast<TEditText*>(FindSubView(fSearchField)))
            old->SetText(std::string(), true);
        SetBankItemShown(FindSubView(fSearchField), false);
        fSearchField = field;
        SetBankItemShown(FindSubView(fSearchField), true);
    }
    auto* search = dynamic_cast<TEditText*>(FindSubView(fSearchField));
    if (search) {
        search->SetText(std::string(), true);
        search->BecomeTarget();
    }
    if (TBankSubRangeList* list = GetBankList()) {
        // The list's sort type, its key and its range have to fit together. The first two are set
        // here and the range follows in ApplySearch at the end, which also reads the rows again.
        list->fSortType = fSortType;
        list->SetKeySpec(fSortType == kBankSortByBLZ    ? kBankByBLZKey
                         : fSortType == kBankSortBySitz ? kBankBySitzKey
                         : fSortType == kBankSortByBIC  ? kBankByBICKey
                                                        : kBankByNameKey);
        if (auto* view = dynamic_cast<TEntityTextGridView*>(FindSubView(kBankListItem)))
            view->SetSortColumn(ColumnOfBankSort(fSortType), true, false);
    }
    ApplySearch(std::string());
}

void TBankChooserDialogView::ApplySearch(const std::string& text) {
    // Noted before anything can return, so that DoIdle does not start the same search again on its
    // next call.
    fLastSearch = text;
    TBankSubRangeList* list = GetBankList();
    if (!list)
        return;
    if (fSortType == kBankSortByBLZ) {
        BLZ code = 0;
        // An empty text is no error and leaves code at 0. A text that ParseBLZ refuses brings up
        // the alert and is then treated as empty, so the list shows every code again.
        if (!text.empty() && !ParseBLZ(text, code, false)) {
            auto* window = dynamic_cast<TWindow*>(GetWindow());
            ShowAlertWithStrings(kValidationAlert, window ? window->fWindow : nullptr,
                                 res::GetIndString(kBankFieldMessages, 1), std::string(), std::string(),
                                 std::string());
            code = 0;
        }
        // The code's digits without leading zeros stand for every code that
        // begins with them.
        const std::string digits = code > 0 ? std::to_string(code) : std::string();
        // The field is made to show the digits really searched for, and fLastSearch takes the same
        // text. If only the field changed, DoIdle would see a difference and search once more.
        if (digits != text) {
            if (auto* field = dynamic_cast<TEditText*>(FindSubView(kBankCodeSearch)))
                field->SetText(digits, true);
            fLastSearch = digits;
        }
        // With digits "12" the range runs from 12000000 to 12999999; with no digits it runs from 0
        // to 99999999.
        list->SetBLZRange(PaddedBankCode(digits, '0'), PaddedBankCode(digits, '9'));
    } else {
        list->SetTextPrefix(text);
    }
    ReloadList();
}

bool TBankChooserDialogView::DoIdle() {
    const bool result = TChooserDlgWithNew::DoIdle();
    if (auto* field = dynamic_cast<TEditText*>(FindSubView(fSearchField))) {
        const std::string text = ShownFieldText(field);
        // Only a changed text leads to a search, so an idle call without typing neither reloads
        // the rows nor drops the selection.
        if (text != fLastSearch)
            ApplySearch(text);
    }
    return result;
}

void TBankChooserDialogView::DoEvent(TMAObject* source, int16_t eventNumber) {
    auto* view = dynamic_cast<TView*>(source);
    if (view && view->fIdentifier == kBankSortPopup && eventNumber == kPopupEvent) {
        // The cast is unchecked and relies on the view with this identifier being a pop-up.
        ChooseSort(static_cast<TPopup*>(view)->GetCurrentItem());
        // The pop-up and the New button go on to TEntityChooserDialogView directly, passing over
        // the handling in TChooserDlgWithNew, as their work is done here. Other events take the
        // usual way through the direct base class.
        TEntityChooserDialogView::DoEvent(source, eventNumber);
        return;
    }
    if (view && view->fIdentifier == kBankNewItem && eventNumber == kButtonEvent) {
        // A new bank is edited in its own editor; the chooser then shows
        // the directory with it.
        if (TBankSubRangeList* list = GetBankList(); list && list->AddNewEntity()) {
            ReloadList();
            // OK may have been dimmed while the list had no rows, so it is enabled again once
            // there is something to choose. The new bank may lie outside the searched range, hence
            // the check of the size after the reload.
            if (TView* ok = FindSubView(kBankChooserOK); ok && list->GetSize() > 0)
                if (auto* control = dynamic_cast<TControl*>(ok)) {
                    control->SetDimmed(false, true);
                    control->SetViewEnabled(true, true);
                }
        }
        TEntityChooserDialogView::DoEvent(source, eventNumber);
        return;
    }
    TChooserDlgWithNew::DoEvent(source, eventNumber);
}

// ---------------------------------------------------------------- the chooser run

TBank* ChooseBankDialog(TBank* preselected, TWindow* parent) {
    auto* list = new TBankSubRangeList();
    list->IBankSubRangeList(nullptr, kBankSortByName);
    TWindow* window = nullptr;
    TBank* chosen = nullptr;
    try {
        window = NewWindowFromViewResource(kBankChooserView, nullptr);
        FailNil(window);
        auto* view = dynamic_cast<TEntityTextGridView*>(window->FindSubView(kBankListItem));
        auto* dialog = view ? dynamic_cast<TDialogView*>(view->GetDialogView()) : nullptr;
        FailNil(dialog);
        if (parent)
            window->SetParentWindow(parent, 0);
        list->SetListView(view, true);
        window->Open();
        int32_t index = preselected ? list->IndexOf(preselected) : 0;
        if (list->GetSize() > 0) {
            // Without a preselected bank the index is 0, which clamp raises to row 1. An index
            // beyond the last row is brought back to that row.
            view->SelectRow(static_cast<int16_t>(std::clamp<int32_t>(index, 1, view->fRowCount)), false, true, true);
            view->RevealSelection(true);
        }
        const uint32_t answer = dialog->PoseModally();
        // The selection is read while the window is still open, since CloseListView below takes
        // the view away. With any other answer the result stays nil.
        if (answer == kBankChooserOK)
            chosen = dynamic_cast<TBank*>(view->FirstSelectedEntity());
    } catch (...) {
        // Once the list has its view, closing goes through the list. If the failure came earlier,
        // the window is closed directly, provided it was made at all.
        if (list->fListView)
            list->CloseListView();
        else if (window)
            window->Close();
        list->Free();
        throw;
    }
    list->CloseListView();
    list->Free();
    return chosen;
}

void InitUBankViews() {
    RegisterClassName(TBankKarteiView::ClassRef());
    RegisterClassName(TBankKarteiChooserView::ClassRef());
    RegisterClassName(TBankChooserDialogView::ClassRef());
    gCurrentBankList = nullptr;
}
