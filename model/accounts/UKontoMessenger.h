// The account messenger: while a database is open it keeps every list of
// accounts by name in step with the store. It holds all own accounts in
// the order of their names (the global own-account list that windows walk
// by position) and the counter-party accounts the logged-in user shows in
// menus, four menus whose account items follow these two lists, and the
// live own-account pop-ups, whose private menus it updates item by item.
// It also turns balance events into refreshes of the main window and sums
// the own accounts' balances.
//
// Item positions, with n own accounts, own account i and counter-party
// account j (from 1):
//   menu 25 of the menu bar and 'MENU' 2251: own account i is item i;
//   'MENU' 2252 and every own-account pop-up: three fixed items, then own
//     account i as item i + 3;
//   'MENU' 2500: seven fixed items, own account i as item i + 7, the
//     resource's eighth item, then counter-party account j as n + 8 + j.
#pragma once

#include <cstdint>
#include <string>

#include "UButtons.h"
#include "UEntity.h"
#include "UPopup.h"
#include "UWaehrungCode.h"
#include "ui/Menus.h"

class TEigenkonto;
class TFremdkonto;
class TIndicatorEvtHandler;
class TKonto;
class TWindow;

inline constexpr int16_t kAccountsBarMenu = 25;
inline constexpr int16_t kOwnAccountMenu = 2251;
inline constexpr int16_t kOwnAccountPopupMenu = 2252;
inline constexpr int16_t kOverviewPopupMenu = 2253;
inline constexpr int16_t kCounterAccountMenu = 2500;
inline constexpr int16_t kLoadOwnAccountsString = 2252;
inline constexpr int16_t kLoadCounterAccountsString = 2202;
inline constexpr int16_t kOwnAccountPopupFixedItems = 3;
inline constexpr int16_t kCounterMenuFixedItems = 7;

// The events of the account entries about balances.
inline constexpr uint32_t kEntryBalanceChanged = 0x4B424348;   // 'KBCH'
inline constexpr uint32_t kOwnBalanceChanged = 0x454B4348;     // 'EKCH'
inline constexpr uint32_t kAllOwnBalancesChanged = 0x454B4341; // 'EKCA'

// Accounts ordered by their names in the system's localized order.
class TKontoMessengerList : public TSortedList {
    MA_DECLARE_CLASS(TKontoMessengerList)
public:
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    virtual void InitKontoMessengerList();
};

class TEigenkontoPopup;

class TKontoMessenger : public TEntityMessenger {
    MA_DECLARE_CLASS(TKontoMessenger)
public:
    void Free() override;
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override;

    virtual void InitKontoMessenger();
    virtual void OwnAccountUpdated(TEigenkonto* account);
    virtual void OwnAccountDeleted(TEigenkonto* account, int32_t id, bool keepPopups);
    virtual void OwnAccountInserted(TEigenkonto* account, bool keepPopups);
    virtual void CounterAccountInserted(TFremdkonto* account);
    virtual void CounterAccountDeleted(TFremdkonto* account, int32_t id);
    virtual void CounterAccountUpdated(TFremdkonto* account);
    // Fills both lists at login, one progress step per own account.
    virtual void LoadAccounts(TIndicatorEvtHandler* progress);
    virtual void RegisterPopup(TEigenkontoPopup* popup);
    virtual void UnregisterPopup(TEigenkontoPopup* popup);
    // New menus with the fixed items and the own accounts; the caller owns
    // them.
    virtual ui::MenuRef NewOwnAccountPopupMenu();
    virtual ui::MenuRef NewOverviewPopupMenu();
    virtual ui::MenuRef GetOwnAccountMenu(bool copy);
    virtual int16_t IndexOfOwnAccount(TEntity* account);
    virtual int32_t OwnAccountIDAt(int16_t position);
    virtual ui::MenuRef GetCounterAccountMenu() { return fCounterAccountMenu; }
    // Nil outside the list; with `retain` one more use for the caller.
    virtual TEigenkonto* OwnAccountAt(int16_t position, bool retain);
    virtual TFremdkonto* CounterAccountAt(int16_t position, bool retain);
    virtual int16_t IndexOfID(TList* list, int32_t id);
    virtual void RemoveAllAccounts();
    virtual int16_t OwnAccountCount();
    virtual int16_t CounterAccountCount();
    // Which accounts a sum takes, by their place in the own-account list;
    // nil: all of them.
    using AccountFilter = bool (*)(int16_t position, void* context);
    // In cents: the balances of the accounts counted in sums, in the
    // currency.
    virtual double SumOfBalances(WaehrungCode currency, AccountFilter filter = nullptr, void* context = nullptr);
    // In cents of euro: every account's balance plus its credit limit, each
    // converted from the limit's currency to euro (rounded) before it is
    // added, so that accounts with limits in different currencies add up.
    virtual double SumOfBalancesAndLimits(AccountFilter filter = nullptr, void* context = nullptr);

    TKontoMessengerList* fOwnAccounts = nullptr;
    TKontoMessengerList* fCounterAccounts = nullptr;
    ui::MenuRef fAccountsBarMenu = nullptr;
    ui::MenuRef fOwnAccountMenu = nullptr;
    ui::MenuRef fCounterAccountMenu = nullptr;
    ui::MenuRef fOwnAccountPopupMenu = nullptr;
    TList* fPopups = nullptr;
    std::string fSearchItemText;

private:
    void ForEachPopup(void (*proc)(TEigenkontoPopup* popup, void* context), void* context);
    ui::MenuRef CopyWithAccounts(int16_t resourceID, ui::MenuRef source, int16_t firstItem);
};

extern TKontoMessenger* gKontoMessenger;

// A popup of the own accounts: -1 (item 1), 0 (item 2), no account (item
// 3, also 0), then the accounts. It stays registered with the messenger
// while it has a menu.
class TEigenkontoPopup : public TPopup {
    MA_DECLARE_CLASS(TEigenkontoPopup)
public:
    void LoadPopupMenu() override;
    void DisposePopupMenu() override;
    void SetPopupMenu(ui::MenuRef menu, int16_t menuId, int16_t item, bool redraw) override;

    virtual void InsertAccountItem(const std::string& text, int16_t position, bool select);
    virtual void RemoveAccountItem(int16_t position, bool& wasChosen, bool reset);
    virtual void SetAccountID(int32_t id, bool redraw);
    virtual int32_t GetAccountID();
    virtual int16_t GetFixedItemCount() { return kOwnAccountPopupFixedItems; }
};

class TEigenkontoAllOverviewPopup : public TEigenkontoPopup {
    MA_DECLARE_CLASS(TEigenkontoAllOverviewPopup)
public:
    void LoadPopupMenu() override;
};

// What the counter-party button reads of the entry editor it sits in.
class FremdkontoAskOwner {
public:
    virtual int16_t GetEntryKind() = 0;
    // The bank field's text (bank code or BIC).
    virtual std::string GetBankCodeText(uint32_t item) = 0;
    virtual std::string GetSubViewText(uint32_t item) = 0;
    virtual int32_t GetSubViewValue(uint32_t item) = 0;

protected:
    ~FremdkontoAskOwner() = default;
};

// The counter-party chooser: the chosen account with one use, or nil.
class FremdkontoChooser {
public:
    virtual TFremdkonto* ChooseFremdkonto(TFremdkonto* current, const std::string& search, int16_t sortColumn,
                                          TWindow* parent) = 0;

protected:
    ~FremdkontoChooser() = default;
};
void SetFremdkontoChooser(FremdkontoChooser* chooser);

// The counter-party button of the entry editor: every one shows the
// messenger's 'MENU' 2500, own and counter-party accounts with commands
// about counter-party accounts.
class TFremdkontoAskPopUp : public TBevelButton {
    MA_DECLARE_CLASS(TFremdkontoAskPopUp)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void CreateControl(const CGRect& bounds, const std::string& title, int32_t value, int32_t minimum, int32_t maximum,
                       int16_t kind) override;
    void MenuOpening() override;

    // Prepares the shared menu for this button before it shows.
    virtual void PopulateMenu();
    // Acts on the chosen item; an account comes with one use for the
    // caller.
    virtual TKonto* ChooseAccount();
    virtual void SetOwnerView(FremdkontoAskOwner* view) { fOwnerView = view; }
    virtual TFremdkonto* NewFremdkontoFromView();
    virtual bool IsAutoEnterOn();
    virtual void SetAutoEnterOn(bool on);
    virtual bool IsAutoEnterKind();

    FremdkontoAskOwner* fOwnerView = nullptr;
};

// Starts the unit: the messenger, registered with the entity messenger,
// and the classes of its controls.
void InitUKontoMessenger();
