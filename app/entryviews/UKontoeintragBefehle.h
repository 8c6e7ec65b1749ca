// Commands on existing entries: un-booking, the reconciliation of an own
// account's balance with the bank's by a balance entry and a correction
// entry, the bank's stock of scheduled or standing orders, and deletion
// (bank-side scheduled and standing orders are cancelled at the bank
// first).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UAusfuehrungLoeschen.h"
#include "UCommand.h"
#include "UEntityCommands.h"
#include "UMarkAsCommand.h"

class TEigenkonto;
class TEntityList;
class TKontoeintrag;
class TView;

inline constexpr int16_t kSaldoAbgleichView = 2343;
inline constexpr int16_t kKontoWahlView = 2349;
// The own-account list's reconciliation of the current row's account.
inline constexpr int16_t kKontoAbgleichCommandNumber = 2353;
inline constexpr int16_t kBankLoeschenView = 2345;
inline constexpr int16_t kSaldoAbgleichText = 2305;
inline constexpr int16_t kTerminBestandCommand = 2387;
inline constexpr int16_t kDauerBestandCommand = 2388;

class TMarkAsNichtGebuchtCommand : public TMarkAsCommand {
    MA_DECLARE_CLASS(TMarkAsNichtGebuchtCommand)
public:
    virtual void InitMarkAsNichtGebuchtCommand(int16_t command, TView* view);
    bool AcceptsEntry(TKontoeintrag* entry) override;
    void MarkEntry(TKontoeintrag* entry) override;
};

class TKontoAbgleichCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TKontoAbgleichCommand)
public:
    void DoIt() override;
    void Free() override;
    // Takes over one use of the account.
    virtual void InitKontoAbgleichCommand(int16_t command, TEigenkonto* account);
    // The dialog over the balance entry; the difference and its currency
    // come back when confirmed.
    virtual bool RunBalanceDialog(TKontoeintrag* balanceEntry, double& difference, WaehrungCode& currency);

    TEigenkonto* fAccount = nullptr;
};

class TCheckTerminOrDauerTransfersCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TCheckTerminOrDauerTransfersCommand)
public:
    void DoIt() override;
};
// The own account the user chooses (one use for the caller); -128 when
// cancelled.
TEigenkonto* ChooseOwnAccount();

// The bank's order stock of an own account (scheduled or standing); the
// bridge installs the query.
using AuftragsbestandAbfrage = void (*)(TEigenkonto* account, bool standing);
void SetAuftragsbestandAbfrage(AuftragsbestandAbfrage query);

class TKontoeintragDeleteCommand : public TDeleteEntityCommand, public KontoeintragLoeschAuftrag {
    MA_DECLARE_CLASS(TKontoeintragDeleteCommand)
public:
    void DoIt() override;
    void Free() override;
    // With a selection the command takes it over (one use of each entry);
    // without one it takes the view's.
    virtual void InitKontoeintragDeleteCommand(int16_t command, TView* view, TEntityList* list,
                                               const std::vector<TKontoeintrag*>* selection);
    // The selected owner in the entry's owner chain; nil for none.
    virtual TKontoeintrag* FindDeletedOwner(TKontoeintrag* entry);
    virtual bool AskDeleteAtBank();

    // What the bank's cancellation run asks.
    std::vector<TKontoeintrag*> BankAuftragsEintraege() override { return fBankOrders; }
    bool SucheAuftragsIDs() override { return fLookUpOrderIDs; }
    void KeepEntry(TKontoeintrag* entry) override;
    void DeleteEntryNow(TKontoeintrag* entry) override;

    std::vector<TKontoeintrag*> fOwners;
    std::vector<TKontoeintrag*> fBankOrders;
    bool fLookUpOrderIDs = true;

private:
    void SortSelection();
    bool RemoveFromSelection(TKontoeintrag* entry);
};

// Whether the entry counts as a scheduled order due after today.
bool IsKuenftigerTermin(TKontoeintrag* entry, DMYLong today);
// Whether the entry is held by the bank as well: a pending order of form 4
// that is a future scheduled or a standing order.
bool IsBankseitigerAuftrag(TKontoeintrag* entry, DMYLong today);

// The bank's cancellation run for a delete command; the program's runs the
// bridge's command, tests put a fake bank in place (nil restores).
using BankLoeschLauf = void (*)(KontoeintragLoeschAuftrag* command);
void SetBankLoeschLauf(BankLoeschLauf run);

// Test seam: called before each of the reconciliation's two saves (1, 2);
// a failure it raises stands for a failing store.
using AbgleichSchreibPruefung = void (*)(int32_t write);
void SetAbgleichSchreibPruefung(AbgleichSchreibPruefung check);

void InitUKontoeintragBefehle();
