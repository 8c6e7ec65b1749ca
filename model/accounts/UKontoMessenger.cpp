/*
 * Keeps the own and counter-party accounts in two lists sorted by name and mirrors them in the
 * menus and in the registered pop-ups. LoadAccounts fills the lists; afterwards EntityChanged
 * turns broadcasts into insertions, deletions and updates. An account's list position plus a
 * menu's fixed items gives its item number, so a list and its menus must change together. A list
 * holds one use of an account it contains. The counter-party button goes the other way and turns a
 * chosen item back into an account, or builds a new one from its view's fields.
 */
#include "UKontoMessenger.h"

#include "UCTreeDatabase.h"
#include "UDialog.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UFailure.h"
#include "UFremdkonto.h"
#include "UIndicator.h"
#include "ULinkRecords.h"
#include "UMessengerSupport.h"
#include "UMenus.h"
#include "USystemGlue.h"
#include "UWaehrung.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TKontoMessengerList, TSortedList)
MA_DEFINE_CLASS(TKontoMessenger, TEntityMessenger)
MA_DEFINE_CLASS(TEigenkontoPopup, TPopup)
MA_DEFINE_CLASS(TEigenkontoAllOverviewPopup, TEigenkontoPopup)
MA_DEFINE_CLASS(TFremdkontoAskPopUp, TBevelButton)

TKontoMessenger* gKontoMessenger = nullptr;

namespace {

// The first four are type codes and the next three event codes; EntityChanged tells broadcasts
// apart by both.
constexpr uint32_t kOwnAccountType = 0x454B4F4E;       // 'EKON'
constexpr uint32_t kCounterAccountType = 0x464B4F4E;   // 'FKON'
constexpr uint32_t kMessengerUserType = 0x55534552;    // 'USER'
constexpr uint32_t kMessengerEntryType = 0x4B4F4E54;   // 'KONT'
constexpr uint32_t kAccountInserted = 0x45494E53;      // 'EINS'
constexpr uint32_t kAccountUpdated = 0x45555044;       // 'EUPD'
constexpr uint32_t kAccountDeleted = 0x4544454C;       // 'EDEL'
// Items of the button's owner view from which a new counter-party account is prefilled; the name
// also goes into the search item of the menu.
constexpr uint32_t kFieldNameItem = 0x464E414D;        // 'FNAM'
constexpr uint32_t kFieldBankItem = 0x46424C5A;        // 'FBLZ'
constexpr uint32_t kFieldAccountItem = 0x464B544F;     // 'FKTO'
constexpr uint32_t kFieldMandateItem = 0x4D494944;     // 'MIID'
constexpr uint32_t kFieldMandateDateItem = 0x4D444154; // 'MDAT'

// Until one is set, menu items 5 and 6 of the counter-party button yield no account.
FremdkontoChooser* gFremdkontoChooser = nullptr;

// May be nil, so callers test the result before they refresh anything.
EigenkontoNeighbours* MessengerNeighbours() { return GetEigenkontoNeighbours(); }

// The new item lands at after + 1, so 0 puts it first. A nil menu is passed over, which lets the
// lists work even where a menu could not be had.
void InsertAccountMenuItem(ui::MenuRef menu, const std::string& text, int16_t after) {
    if (menu)
        ui::InsertMenuItemText(menu, text, after);
}

void DeleteAccountMenuItem(ui::MenuRef menu, int16_t item) {
    if (menu)
        ui::DeleteMenuItem(menu, item);
}

void InvalidateOwnBalance(TMAObject* element, void*) { static_cast<TEigenkonto*>(element)->InvalidateKontostand(); }

bool AccountHasID(TMAObject* element, void* id) {
    return static_cast<TEntity*>(element)->GetID() == *static_cast<int32_t*>(id);
}

// Carries both objects through the single context pointer of the load callback; progress may be
// nil.
struct AccountLoadContext {
    TKontoMessenger* messenger;
    TIndicatorEvtHandler* progress;
};

void LoadListedOwnAccount(TEntity* entity, void* context) {
    auto* load = static_cast<AccountLoadContext*>(context);
    auto* account = static_cast<TEigenkonto*>(entity);
    // Runs before the account enters the list and the menus.
    account->ReadZugang(0);
    load->messenger->OwnAccountInserted(account, false);
    if (load->progress)
        load->progress->StepForward(true);
}

// The use from the lookup ends with this function; the list takes its own in
// CounterAccountInserted. The answer is true whether or not the account was found or belongs in
// the menu.
bool LoadMenuCounterAccount(uint32_t, int32_t id, void* context) {
    TFremdkonto* account = GetFremdkontoByID(id);
    HeldEntityUse use(account);
    if (account)
        static_cast<TKontoMessenger*>(context)->CounterAccountInserted(account);
    return true;
}

} // namespace

void SetFremdkontoChooser(FremdkontoChooser* chooser) { gFremdkontoChooser = chooser; }

// ---------------------------------------------------------------- list

void TKontoMessengerList::InitKontoMessengerList() { InitSortedList(); }

// Equal names compare as 0, so a name does not identify an account. Positions are therefore looked
// up by object or by ID.
int16_t TKontoMessengerList::Compare(TMAObject* a, TMAObject* b) {
    const int order =
        CompareStr255(static_cast<TKonto*>(a)->GetBezeichnung(), static_cast<TKonto*>(b)->GetBezeichnung());
    return static_cast<int16_t>(order < 0 ? -1 : order > 0 ? 1 : 0);
}

// ------------------------------------------------------------ messenger

void TKontoMessenger::InitKontoMessenger() {
    // Free and the count methods test these pointers, so they must be nil before the first step
    // that can fail.
    fOwnAccounts = nullptr;
    fCounterAccounts = nullptr;
    fAccountsBarMenu = nullptr;
    fOwnAccountMenu = nullptr;
    fCounterAccountMenu = nullptr;
    fOwnAccountPopupMenu = nullptr;
    fPopups = nullptr;
    InitEntityMessenger();
    fOwnAccounts = new TKontoMessengerList();
    fOwnAccounts->InitKontoMessengerList();
    fCounterAccounts = new TKontoMessengerList();
    fCounterAccounts->InitKontoMessengerList();
    fAccountsBarMenu = GetMenuByID(kAccountsBarMenu);
    fOwnAccountMenu = GetAppMenu(kOwnAccountMenu);
    fCounterAccountMenu = GetAppMenu(kCounterAccountMenu);
    // Keeps the wording of item 6 with its placeholder. PopulateMenu overwrites the item with a
    // filled-in text at each opening, so the pattern could not be read back from the menu later.
    fSearchItemText = fCounterAccountMenu ? ui::GetMenuItemText(fCounterAccountMenu, 6) : std::string();
    fOwnAccountPopupMenu = GetAppMenu(kOwnAccountPopupMenu);
    fPopups = NewList();
}

// The uses held by the lists are given back before the lists themselves go. The pointers are then
// nil, so a later count yields 0 and a pop-up that unregisters late finds no list to touch.
void TKontoMessenger::Free() {
    for (TKontoMessengerList** list : {&fOwnAccounts, &fCounterAccounts}) {
        if (*list) {
            ReleaseAllEntities(*list);
            (*list)->Free();
            *list = nullptr;
        }
    }
    if (fPopups) {
        fPopups->Free();
        fPopups = nullptr;
    }
    TEntityMessenger::Free();
}

void TKontoMessenger::EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) {
    TEntityMessenger::EntityChanged(event, entity, typeCode, id);
    EigenkontoNeighbours* neighbours = MessengerNeighbours();
    // The three balance events return before the switch: they change neither names nor membership,
    // so lists and menus stay as they are.
    if (event == kEntryBalanceChanged) {
        if (typeCode == kMessengerEntryType && neighbours) {
            neighbours->RefreshMainEntrySums();
            neighbours->RefreshMainChart();
        }
        return;
    }
    if (event == kOwnBalanceChanged) {
        // For an entity that is not an own account the cast gives nil, and just the chart is
        // refreshed.
        if (auto* account = dynamic_cast<TEigenkonto*>(entity))
            account->InvalidateKontostand();
        if (neighbours)
            neighbours->RefreshMainChart();
        return;
    }
    if (event == kAllOwnBalancesChanged) {
        fOwnAccounts->Each(&InvalidateOwnBalance, nullptr);
        if (neighbours)
            neighbours->RefreshMainChart();
        return;
    }
    switch (typeCode) {
    case kOwnAccountType: {
        TEigenkonto* account = AcquireBroadcastEntity<TEigenkonto>(entity, id, &GetEigenkontoByID, true);
        // The dispatch's use lasts until the source list was told: a
        // deletion may give back the list's use, which may have been the
        // last but this one.
        HeldEntityUse use(account);
        if (account) {
            if (event == kAccountUpdated)
                OwnAccountUpdated(account);
            else if (event == kAccountDeleted)
                OwnAccountDeleted(account, 0, false);
            else if (event == kAccountInserted)
                OwnAccountInserted(account, false);
        } else if (event == kAccountDeleted) {
            // The record may already be gone when a deletion is announced, so no object can be
            // fetched; the ID still finds the entry in the list.
            OwnAccountDeleted(nullptr, id, false);
        }
        if (neighbours) {
            neighbours->RefreshMainBalance();
            neighbours->SourceEntityChanged(event, account, typeCode, id);
        }
        break;
    }
    case kCounterAccountType: {
        TFremdkonto* account = AcquireBroadcastEntity<TFremdkonto>(entity, id, &GetFremdkontoByID, false);
        HeldEntityUse use(account);
        if (account) {
            if (event == kAccountUpdated)
                CounterAccountUpdated(account);
            else if (event == kAccountDeleted)
                CounterAccountDeleted(account, 0);
            else if (event == kAccountInserted)
                CounterAccountInserted(account);
        } else if (event == kAccountDeleted) {
            CounterAccountDeleted(nullptr, id);
        }
        break;
    }
    case kMessengerUserType:
        // A change to another user than the current one leaves the shown name alone.
        if (neighbours && entity && event == kAccountUpdated && entity == neighbours->GetCurrentUser())
            neighbours->SetMainUserName(neighbours->GetUserName(entity), true);
        break;
    default:
        break;
    }
}

// Takes a plain function pointer, so the callbacks are lambdas without captures and receive their
// values through context. The context needs to live only until this returns.
void TKontoMessenger::ForEachPopup(void (*proc)(TEigenkontoPopup* popup, void* context), void* context) {
    if (!fPopups)
        return;
    for (int32_t k = 1; k <= fPopups->GetSize(); ++k)
        proc(static_cast<TEigenkontoPopup*>(fPopups->At(k)), context);
}

// Puts the account into the list, takes the list's use and adds the menu items at the matching
// places. With keepPopups the pop-ups are left out, because OwnAccountUpdated moves their items
// itself to preserve the choice.
void TKontoMessenger::OwnAccountInserted(TEigenkonto* account, bool keepPopups) {
    fOwnAccounts->Insert(account);
    account->Retain();
    const auto i = static_cast<int16_t>(fOwnAccounts->IdentityIndexOf(account));
    if (i == 0)
        return;
    const std::string text = account->GetBezeichnung();
    // The menus differ in the items ahead of the accounts: none in the first two, seven in the
    // counter-party menu, three in the pop-up menu. The first account (i = 1) is inserted after 0,
    // 0, 7 and 3 and so becomes item 1, 1, 8 and 4.
    InsertAccountMenuItem(fAccountsBarMenu, text, static_cast<int16_t>(i - 1));
    InsertAccountMenuItem(fOwnAccountMenu, text, static_cast<int16_t>(i - 1));
    InsertAccountMenuItem(fCounterAccountMenu, text, static_cast<int16_t>(i + 6));
    InsertAccountMenuItem(fOwnAccountPopupMenu, text, static_cast<int16_t>(i + 2));
    if (keepPopups)
        return;
    // Holds a reference to the local text, which outlives the loop over the pop-ups.
    struct Insertion {
        const std::string& text;
        int16_t position;
    } insertion{text, i};
    ForEachPopup(
        [](TEigenkontoPopup* popup, void* context) {
            auto* at = static_cast<Insertion*>(context);
            popup->InsertAccountItem(at->text, at->position, false);
        },
        &insertion);
}

// Finds the entry by object, or by ID when account is nil; an account not in the list changes
// nothing. The item numbers must mirror those of OwnAccountInserted: for i = 1 items 1, 1, 8 and 4
// go.
void TKontoMessenger::OwnAccountDeleted(TEigenkonto* account, int32_t id, bool keepPopups) {
    const int16_t i =
        account ? static_cast<int16_t>(fOwnAccounts->IdentityIndexOf(account)) : IndexOfID(fOwnAccounts, id);
    if (i == 0)
        return;
    // Taken from the list because account may be nil. The list's use is given back as the last
    // step, since the object may vanish with it.
    auto* removed = static_cast<TEntity*>(fOwnAccounts->At(i));
    fOwnAccounts->AtDelete(i);
    DeleteAccountMenuItem(fAccountsBarMenu, i);
    DeleteAccountMenuItem(fOwnAccountMenu, i);
    DeleteAccountMenuItem(fCounterAccountMenu, static_cast<int16_t>(i + 7));
    DeleteAccountMenuItem(fOwnAccountPopupMenu, static_cast<int16_t>(i + 3));
    // A pop-up that showed the account falls back to its first item and reports that as a choice
    // (reset is true).
    if (!keepPopups) {
        int16_t position = i;
        ForEachPopup(
            [](TEigenkontoPopup* popup, void* context) {
                bool wasChosen = false;
                popup->RemoveAccountItem(*static_cast<int16_t*>(context), wasChosen, true);
            },
            &position);
    }
    ReleaseEntity(removed);
}

// Takes the account out and puts it back, since a changed name may belong at another place in the
// sorted order. The extra use keeps it alive in between, when the list has given up its own.
void TKontoMessenger::OwnAccountUpdated(TEigenkonto* account) {
    account->Retain();
    HeldEntityUse use(account);
    const auto old = static_cast<int16_t>(fOwnAccounts->IdentityIndexOf(account));
    OwnAccountDeleted(account, 0, true);
    OwnAccountInserted(account, true);
    const auto now = static_cast<int16_t>(fOwnAccounts->IdentityIndexOf(account));
    struct Move {
        int16_t old;
        int16_t now;
        std::string text;
    } move{old, now, account->GetBezeichnung()};
    // The item is removed at the old position without a reset and inserted at the new one. A
    // pop-up that showed the account goes on showing it, under its new name and without an event.
    ForEachPopup(
        [](TEigenkontoPopup* popup, void* context) {
            auto* m = static_cast<Move*>(context);
            bool wasChosen = false;
            popup->RemoveAccountItem(m->old, wasChosen, false);
            popup->InsertAccountItem(m->text, m->now, wasChosen);
        },
        &move);
}

// Accounts not marked for the menu are left out of the list altogether, so list and menu section
// always cover the same accounts.
void TKontoMessenger::CounterAccountInserted(TFremdkonto* account) {
    if (!account->IsInMenu())
        return;
    fCounterAccounts->Insert(account);
    account->Retain();
    // The section follows the own accounts and one more item. With seven fixed items and two own
    // accounts, the first counter-party account is inserted after 10 and becomes item 11.
    const auto j = static_cast<int16_t>(fCounterAccounts->IdentityIndexOf(account));
    if (j != 0)
        InsertAccountMenuItem(fCounterAccountMenu, account->GetBezeichnung(),
                              static_cast<int16_t>(OwnAccountCount() + j + kCounterMenuFixedItems));
}

// The item number needs the current count of own accounts, so their items in the same menu must
// match their list when this runs.
void TKontoMessenger::CounterAccountDeleted(TFremdkonto* account, int32_t id) {
    const int16_t j =
        account ? static_cast<int16_t>(fCounterAccounts->IdentityIndexOf(account)) : IndexOfID(fCounterAccounts, id);
    if (j == 0)
        return;
    auto* removed = static_cast<TEntity*>(fCounterAccounts->At(j));
    fCounterAccounts->AtDelete(j);
    DeleteAccountMenuItem(fCounterAccountMenu,
                          static_cast<int16_t>(OwnAccountCount() + j + kCounterMenuFixedItems + 1));
    ReleaseEntity(removed);
}

// Also handles a changed menu mark: the deletion does nothing for an account not yet listed, and
// the insertion leaves out one no longer marked. The extra use bridges the gap between the two.
void TKontoMessenger::CounterAccountUpdated(TFremdkonto* account) {
    account->Retain();
    HeldEntityUse use(account);
    CounterAccountDeleted(account, 0);
    CounterAccountInserted(account);
}

// Loads the own accounts through a temporary Kartei, which is freed on failure too, then walks the
// links for the counter-party accounts. The lists are not emptied first, so RemoveAllAccounts must
// precede a reload. Without progress the load runs silently.
void TKontoMessenger::LoadAccounts(TIndicatorEvtHandler* progress) {
    auto* kartei = new TEigenkontoKartei();
    try {
        kartei->IEigenkontoKartei();
        if (progress) {
            progress->SetMessage(res::GetString(kLoadOwnAccountsString), true);
            progress->SetRange(0, 0, kartei->GetSize(), true);
        }
        AccountLoadContext context{this, progress};
        kartei->LoadEntitiesByKey(0, true, true, false, &LoadListedOwnAccount, &context);
    } catch (...) {
        kartei->Free();
        throw;
    }
    kartei->Free();
    if (progress)
        progress->SetMessage(res::GetString(kLoadCounterAccountsString), true);
    ProgressLinkWalk::Walk(progress, kCounterAccountType, &LoadMenuCounterAccount, this);
}

// Counts down so that a removal does not shift positions still to come. Pop-ups showing one of the
// accounts return to their first item.
void TKontoMessenger::RemoveAllAccounts() {
    for (int16_t i = OwnAccountCount(); i >= 1; --i)
        OwnAccountDeleted(static_cast<TEigenkonto*>(fOwnAccounts->At(i)), 0, false);
    for (int16_t j = CounterAccountCount(); j >= 1; --j)
        CounterAccountDeleted(static_cast<TFremdkonto*>(fCounterAccounts->At(j)), 0);
}

void TKontoMessenger::RegisterPopup(TEigenkontoPopup* popup) {
    if (fPopups)
        fPopups->InsertLast(popup);
}

void TKontoMessenger::UnregisterPopup(TEigenkontoPopup* popup) {
    if (fPopups)
        fPopups->Delete(popup);
}

// Takes the menu with its fixed items from the resource and adds the source's items from firstItem
// on. Without a source the fixed items are all there is.
ui::MenuRef TKontoMessenger::CopyWithAccounts(int16_t resourceID, ui::MenuRef source, int16_t firstItem) {
    ui::MenuRef menu = GetAppMenu(resourceID);
    if (!menu)
        Failure(-108, 0);
    const int16_t count = source ? ui::CountMenuItems(source) : int16_t{0};
    // Inserting after k - 1 gives an item the same number as in the source. This requires the
    // resource to bring exactly firstItem - 1 items of its own.
    for (int16_t k = firstItem; k <= count; ++k)
        ui::InsertMenuItemText(menu, ui::GetMenuItemText(source, k), static_cast<int16_t>(k - 1));
    return menu;
}

ui::MenuRef TKontoMessenger::NewOwnAccountPopupMenu() {
    return CopyWithAccounts(kOwnAccountPopupMenu, fOwnAccountPopupMenu, kOwnAccountPopupFixedItems + 1);
}

ui::MenuRef TKontoMessenger::NewOverviewPopupMenu() {
    return CopyWithAccounts(kOverviewPopupMenu, fOwnAccountPopupMenu, kOwnAccountPopupFixedItems + 1);
}

// The messenger keeps its own menu up to date; a copy stays as it was when made.
ui::MenuRef TKontoMessenger::GetOwnAccountMenu(bool copy) {
    return copy ? CopyWithAccounts(kOwnAccountMenu, fOwnAccountMenu, 1) : fOwnAccountMenu;
}

int16_t TKontoMessenger::IndexOfOwnAccount(TEntity* account) {
    return account ? static_cast<int16_t>(fOwnAccounts->IdentityIndexOf(account)) : int16_t{0};
}

int32_t TKontoMessenger::OwnAccountIDAt(int16_t position) {
    if (position < 1 || position > OwnAccountCount())
        return 0;
    return static_cast<TEntity*>(fOwnAccounts->At(position))->GetID();
}

// Positions start at 1; others give nil. With retain the caller receives a use and must give it
// back, without it the pointer is good only while the list holds the account.
TEigenkonto* TKontoMessenger::OwnAccountAt(int16_t position, bool retain) {
    if (position < 1 || position > OwnAccountCount())
        return nullptr;
    auto* account = static_cast<TEigenkonto*>(fOwnAccounts->At(position));
    if (retain)
        account->Retain();
    return account;
}

TFremdkonto* TKontoMessenger::CounterAccountAt(int16_t position, bool retain) {
    if (position < 1 || position > CounterAccountCount())
        return nullptr;
    auto* account = static_cast<TFremdkonto*>(fCounterAccounts->At(position));
    if (retain)
        account->Retain();
    return account;
}

// Returns the position counted from 1, or 0 for no list and no match, which callers take as "not
// listed".
int16_t TKontoMessenger::IndexOfID(TList* list, int32_t id) {
    int32_t index = 0;
    if (!list || !list->FirstThat(&AccountHasID, &id, true, index))
        return 0;
    return static_cast<int16_t>(index);
}

int16_t TKontoMessenger::OwnAccountCount() { return fOwnAccounts ? static_cast<int16_t>(fOwnAccounts->GetSize()) : 0; }

int16_t TKontoMessenger::CounterAccountCount() {
    return fCounterAccounts ? static_cast<int16_t>(fCounterAccounts->GetSize()) : 0;
}

// The filter is asked with the list position, not the account; without one no account is held
// back. Accounts lacking the sum option are then left out.
double TKontoMessenger::SumOfBalances(WaehrungCode currency, AccountFilter filter, void* context) {
    double sum = 0;
    for (int16_t i = 1; i <= OwnAccountCount(); ++i) {
        if (filter && !filter(i, context))
            continue;
        TEigenkonto* account = OwnAccountAt(i, false);
        if (account->IsOptionKSUM())
            sum += account->GetKontostandIn(currency);
    }
    return sum;
}

// Unlike SumOfBalances, this does not ask for the sum option; just the filter decides.
double TKontoMessenger::SumOfBalancesAndLimits(AccountFilter filter, void* context) {
    double sum = 0;
    for (int16_t i = 1; i <= OwnAccountCount(); ++i) {
        if (filter && !filter(i, context))
            continue;
        TEigenkonto* account = OwnAccountAt(i, false);
        const WaehrungCode currency = account->fKreditlimitWaehrung;
        // The balance is fetched in the currency of the credit limit, so the two can be added and
        // converted to euros once. A limit of 1000 and a balance of -200 enter as 800 of that
        // currency.
        const double amount = account->fKreditlimit + account->GetKontostandIn(currency);
        sum += currency == kWaehrungEUR || !gWaehrungKartei
                   ? amount
                   : gWaehrungKartei->ConvertByCode(currency, kWaehrungEUR, true, amount);
    }
    return sum;
}

// -------------------------------------------------------------- pop-ups

void TEigenkontoPopup::LoadPopupMenu() {
    if (gKontoMessenger)
        SetPopupMenu(gKontoMessenger->NewOwnAccountPopupMenu(), -1, 1, false);
}

void TEigenkontoAllOverviewPopup::LoadPopupMenu() {
    if (gKontoMessenger)
        SetPopupMenu(gKontoMessenger->NewOverviewPopupMenu(), -1, 1, false);
}

// From here on the messenger passes account changes to this pop-up, until DisposePopupMenu takes
// it off the list.
void TEigenkontoPopup::SetPopupMenu(ui::MenuRef menu, int16_t menuId, int16_t item, bool redraw) {
    TPopup::SetPopupMenu(menu, menuId, item, redraw);
    if (gKontoMessenger)
        gKontoMessenger->RegisterPopup(this);
}

void TEigenkontoPopup::DisposePopupMenu() {
    TPopup::DisposePopupMenu();
    if (gKontoMessenger)
        gKontoMessenger->UnregisterPopup(this);
}

// Position is the place in the account list; p is the item number the new entry will have, not the
// item it follows.
void TEigenkontoPopup::InsertAccountItem(const std::string& text, int16_t position, bool select) {
    const auto p = static_cast<int16_t>(position + GetFixedItemCount());
    const int16_t c = GetCurrentItem();
    SetCurrentItem(0, false);
    InsertItem(text, p);
    // The choice stays with the same entry although items shift. With three fixed items and
    // position 2, p is 5: a chosen item 5 becomes 6, a chosen item 4 stays.
    SetCurrentItem(select ? p : c >= p ? static_cast<int16_t>(c + 1) : c, false);
    Invalidate();
}

// Reports in wasChosen whether the removed entry was the current one. If so and reset is false, no
// item is chosen afterwards, and the caller is expected to choose one, as OwnAccountUpdated does
// through InsertAccountItem.
void TEigenkontoPopup::RemoveAccountItem(int16_t position, bool& wasChosen, bool reset) {
    const auto p = static_cast<int16_t>(position + GetFixedItemCount());
    const int16_t c = GetCurrentItem();
    wasChosen = c == p;
    DeleteItem(p);
    SetCurrentItem(0, false);
    if (c == p) {
        if (reset) {
            // Sends the same event as a choice, so that handlers learn that the shown account is
            // gone.
            SetCurrentItem(1, false);
            DoEvent(this, kPopupEvent);
        }
    } else {
        SetCurrentItem(c > p ? static_cast<int16_t>(c - 1) : c, false);
    }
    Invalidate();
}

// Item 1 stands for ID -1 and item 2 for ID 0. Other IDs select the account's item, or item 1 when
// the account is not listed. With three fixed items the second account is item 5.
void TEigenkontoPopup::SetAccountID(int32_t id, bool redraw) {
    int16_t item = 1;
    if (id == 0) {
        item = 2;
    } else if (id != -1) {
        TEigenkonto* account = GetEigenkontoByID(id);
        const int16_t i = gKontoMessenger ? gKontoMessenger->IndexOfOwnAccount(account) : int16_t{0};
        ReleaseEntity(account);
        item = i != 0 ? static_cast<int16_t>(i + GetFixedItemCount()) : int16_t{1};
    }
    SetCurrentItem(item, redraw);
}

// Reverses SetAccountID. Items that belong to no account, such as the last fixed one or no choice
// at all, give 0 through the range check of OwnAccountIDAt.
int32_t TEigenkontoPopup::GetAccountID() {
    const int16_t item = GetCurrentItem();
    if (item == 1)
        return -1;
    if (item == 2)
        return 0;
    return gKontoMessenger ? gKontoMessenger->OwnAccountIDAt(static_cast<int16_t>(item - GetFixedItemCount())) : 0;
}

// ------------------------------------------------ counter-party button

void TFremdkontoAskPopUp::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                           int32_t length, int32_t& position) {
    // The methods that use the owner view test it first, so the button also works without one.
    fOwnerView = nullptr;
    TBevelButton::InitFromResource(document, superview, record, length, position);
}

void TFremdkontoAskPopUp::CreateControl(const CGRect& bounds, const std::string& title, int32_t value, int32_t minimum,
                                        int32_t maximum, int16_t kind) {
    TBevelButton::CreateControl(bounds, title, value, minimum, maximum, kind);
    if (gKontoMessenger)
        SetMenuHandle(gKontoMessenger->GetCounterAccountMenu());
}

// Ticks, the enabled state and the search text depend on settings and on the view's present
// contents, so they are set anew at each opening.
void TFremdkontoAskPopUp::MenuOpening() {
    TBevelButton::MenuOpening();
    PopulateMenu();
}

bool TFremdkontoAskPopUp::IsAutoEnterKind() {
    if (!fOwnerView)
        return false;
    const int16_t kind = fOwnerView->GetEntryKind();
    return kind == 2 || kind == 3 || kind == 9 || kind == 10 || kind == 11;
}

bool TFremdkontoAskPopUp::IsAutoEnterOn() { return fOwnerView && GetAutoEnterFremdkonto(fOwnerView->GetEntryKind()); }

void TFremdkontoAskPopUp::SetAutoEnterOn(bool on) {
    if (fOwnerView)
        SetAutoEnterFremdkonto(fOwnerView->GetEntryKind(), on);
}

void TFremdkontoAskPopUp::PopulateMenu() {
    ui::MenuRef menu = GetMenuHandle();
    if (!menu)
        return;
    const int16_t count = ui::CountMenuItems(menu);
    for (int16_t k = 1; k <= count; ++k)
        ui::CheckMenuItem(menu, k, false);
    if (IsAutoEnterKind())
        ui::EnableMenuItem(menu, 2);
    else
        ui::DisableMenuItem(menu, 2);
    ui::CheckMenuItem(menu, 2, IsAutoEnterOn());
    ui::CheckMenuItem(menu, 3, GetAutoCompletionFK());
    // Works on a copy, so the placeholder is still there for the next opening. Without an owner
    // view it is replaced by nothing.
    std::string search = gKontoMessenger ? gKontoMessenger->fSearchItemText : std::string();
    ReplaceSubstring(search, "^0", fOwnerView ? fOwnerView->GetSubViewText(kFieldNameItem) : std::string());
    ui::SetMenuItemText(menu, 6, search);
}

// Items 2 and 3 just switch a setting and return nil, so nil means that there is no account to
// enter, not that something failed. Listed and newly made accounts come with a use that the caller
// must give back.
TKonto* TFremdkontoAskPopUp::ChooseAccount() {
    const int16_t v = GetMenuValue();
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    switch (v) {
    case 1:
        return NewFremdkontoFromView();
    case 2:
        SetAutoEnterOn(!IsAutoEnterOn());
        return nullptr;
    case 3:
        SetAutoCompletionFK(!GetAutoCompletionFK());
        return nullptr;
    case 5:
        return gFremdkontoChooser ? gFremdkontoChooser->ChooseFremdkonto(nullptr, std::string(), 1, window) : nullptr;
    case 6:
        return gFremdkontoChooser
                   ? gFremdkontoChooser->ChooseFremdkonto(
                         nullptr, fOwnerView ? fOwnerView->GetSubViewText(kFieldNameItem) : std::string(), 4, window)
                   : nullptr;
    default:
        break;
    }
    if (!gKontoMessenger)
        return nullptr;
    // With seven fixed items and two own accounts, items 8 and 9 are own accounts 1 and 2 and item
    // 11 is the first counter-party account. Item 10 gives position 0 and so nil, as do fixed
    // items not handled above.
    const int16_t n = gKontoMessenger->OwnAccountCount();
    if (v <= n + kCounterMenuFixedItems)
        return gKontoMessenger->OwnAccountAt(static_cast<int16_t>(v - kCounterMenuFixedItems), true);
    return gKontoMessenger->CounterAccountAt(static_cast<int16_t>(v - n - kCounterMenuFixedItems - 1), true);
}

// Makes an account, prefills it from the owner view and lets the user edit it in a modal dialog.
// Returns it with one use for the caller if the dialog was accepted, otherwise nil; without a
// writable database nothing is made.
TFremdkonto* TFremdkontoAskPopUp::NewFremdkontoFromView() {
    if (!gCurrentDatabase || gCurrentDatabase->IsReadOnly())
        return nullptr;
    auto* account = new TFremdkonto();
    account->IFremdkonto(0, nullptr);
    // The edit window takes the creation use and may give it back while
    // the dialog runs; this use keeps the account until the answer is in.
    account->Retain();
    bool accepted = false;
    try {
        account->PrepareNew();
        if (fOwnerView) {
            account->SetBankKennung(fOwnerView->GetBankCodeText(kFieldBankItem));
            // The view's texts may be longer than the account's fields, so they are cut to the
            // fields' capacities.
            account->SetKontonummer(fOwnerView->GetSubViewText(kFieldAccountItem).substr(0, kKontoTextLength));
            account->SetInhaber(fOwnerView->GetSubViewText(kFieldNameItem).substr(0, kInhaberLength));
            // Proposes the start of the holder's name as the account's name: of a holder with 40
            // characters the first 31 are taken.
            account->SetBezeichnung(account->GetInhaber().substr(0, kBezeichnungLength));
            account->fMandatsID = fOwnerView->GetSubViewText(kFieldMandateItem).substr(0, kMandatsIDLength);
            account->fMandatsDatum = fOwnerView->GetSubViewValue(kFieldMandateDateItem);
        }
        account->OpenEditWindow(nullptr, true, dynamic_cast<TWindow*>(GetWindow()));
        if (auto* editor = dynamic_cast<TDialogView*>(account->fEditView)) {
            auto* editWindow = dynamic_cast<TWindow*>(editor->GetWindow());
            // Any answer but the dialog's default item counts as a refusal. The window was looked
            // up beforehand and is closed in both cases.
            accepted = editor->PoseModally() == editor->fDefaultItem;
            if (editWindow)
                editWindow->Close();
        } else {
            ReleaseEntity(account); // no window took the creation use
        }
    } catch (...) {
        ReleaseEntity(account);
        throw;
    }
    // The use taken above passes to the caller here; on refusal it is given back below.
    if (accepted)
        return account;
    ReleaseEntity(account);
    return nullptr;
}

// ----------------------------------------------------------- unit start

void InitUKontoMessenger() {
    // The global is set only after initialisation has succeeded, so the pop-ups and the button,
    // which test it, never meet a half-built messenger. The lists are still empty then;
    // LoadAccounts fills them.
    gKontoMessenger = nullptr;
    auto* messenger = new TKontoMessenger();
    messenger->InitKontoMessenger();
    gKontoMessenger = messenger;
    if (gEntityMessenger)
        gEntityMessenger->RegisterReceiver(gKontoMessenger, true);
    RegisterClassName(TEigenkontoPopup::ClassRef());
    RegisterClassName(TEigenkontoAllOverviewPopup::ClassRef());
    RegisterClassName(TFremdkontoAskPopUp::ClassRef());
}
