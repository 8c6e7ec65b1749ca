// The financial status: the current balances of the selected own accounts
// as the banks report them. One online run asks every bank access once for
// the balances of all its accounts; the accounts no bank reported are
// listed with their stored balance; each currency closes with a subtotal
// and the whole list with a total in euro.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "HBCIUmsatzRecords.h"
#include "UCommand.h"
#include "UItemList.h"
#include "UNumbers.h"
#include "UWaehrungCode.h"

class CHBCIJob;
class TEigenkonto;
class TList;

inline constexpr int16_t kFinanzStatusCommandNumber = 2284;
inline constexpr int16_t kFinanzStatusWindow = 3602;
// 1 online, 2 stored balance ("^0" date, "^1" time), 3 pending balance, 4
// credit line, 5 available, 6 used ("^2" amount), 7 subtotal ("^0"
// currency), 8 total, 9 window title.
inline constexpr int16_t kFinanzStatusTexte = 3602;
inline constexpr int16_t kFinanzStatusDruckTexte = 3600;
inline constexpr int16_t kFinanzStatusZeilenHoehe = 15;

class TFinanzStatusItem : public TItem {
    MA_DECLARE_CLASS(TFinanzStatusItem)
public:
    void Free() override;
    void GetSortText(mm::Handle text) override;
    void DrawCell(cg::Context* context, const CGRect& rect, const TextStyle& style, int16_t column) override;
    virtual void InitFinanzStatusItem(const HBCISaldoRecord& record, bool online);
    // One use for the caller's list; nil when no own account matches.
    virtual TEigenkonto* GetKonto();
    virtual std::string GetBankText();
    virtual std::string GetKontoText(bool normalise, bool pad);

    // Line 1, the label of line 2 and the labels of the optional parts.
    std::string ZeileEins();
    std::string Beschriftung(int16_t item);
    int16_t Zeilen();

    HBCISaldoRecord fRecord{};
    bool fOnline = false;
    TEigenkonto* fKonto = nullptr;
};

class TFinanzStatusSaldoItem : public TItem {
    MA_DECLARE_CLASS(TFinanzStatusSaldoItem)
public:
    void GetSortText(mm::Handle text) override;
    void DrawCell(cg::Context* context, const CGRect& rect, const TextStyle& style, int16_t column) override;
    virtual void InitFinanzStatusSaldoItem(WaehrungCode currency);
    virtual void AddItemBalance(TFinanzStatusItem* row);
    virtual std::string GetLabel();

    WaehrungCode fWaehrung = 0;
    double fSumme = 0;     // currency units
    double fEuroSumme = 0; // euro
    bool fUmrechenbar = false;
};

class TFinanzStatusEndSaldoItem : public TFinanzStatusSaldoItem {
    MA_DECLARE_CLASS(TFinanzStatusEndSaldoItem)
public:
    std::string GetLabel() override;
    virtual void InitFinanzStatusEndSaldoItem(WaehrungCode currency);
};

// By account currency (DEM, EUR, then the others by code), bank text and
// account text.
class TFinanzStatusSaldoItemList : public TItemList {
    MA_DECLARE_CLASS(TFinanzStatusSaldoItemList)
public:
    int16_t Compare(TMAObject* a, TMAObject* b) override;
};

class TFinanzStatusItemListView : public TItemListView {
    MA_DECLARE_CLASS(TFinanzStatusItemListView)
public:
    void Free() override;
};

// What an online report asks of the kernel and of the program around it:
// the financial status and the electronic statements run alike. Tests put
// in their own.
struct OnlineBerichtKernel {
    std::function<int32_t(bool closeMedia)> kernelReset;
    std::function<int32_t(int16_t mode)> kernelExecute;
    std::function<int32_t(int32_t code)> mapError;
    std::function<CHBCIJob*(int32_t hbciVersion, const unsigned char* address)> jobCreate;
    std::function<int32_t(CHBCIJob* job, int32_t country, const unsigned char* bankCode, const unsigned char* userID,
                          const unsigned char* kundenID, int16_t procedure, bool signer)>
        jobAddUser;
    std::function<int32_t(CHBCIJob* job)> jobQueue;
    // The statement-retrieval document: opened when needed, and its mode.
    std::function<void()> openAbrufDocument;
    std::function<int16_t()> executionMode;
    // Whether the account's access allows the order segment.
    std::function<bool(TEigenkonto* account, const char* segment)> jobErlaubt;
    // The selected own accounts of the context, one use each; nil for none.
    std::function<TList*(TEvtHandler* context)> selectedKonten;
};
OnlineBerichtKernel StandardOnlineBerichtKernel();
// A job for the account's bank access with its user added as signer;
// raises -32512 without a job and the kernel's failure of the user.
CHBCIJob* NewOnlineBerichtJob(const OnlineBerichtKernel& kernel, TEigenkonto* account);
// Releases the accounts (and their kernel contexts) and frees the list.
void ReleaseOnlineKontoList(TList*& list);

struct FinanzStatusDienste {
    OnlineBerichtKernel kernel;
    std::function<int32_t(CHBCIJob* job, int32_t refCon, const unsigned char* accountNumber, int32_t country,
                          const unsigned char* bankCode, const unsigned char* subAccount, bool allAccounts)>
        addSaldoAbfrage;
    std::function<CHBCIJob*(int32_t refCon)> findJobByRefCon;
    std::function<int32_t(CHBCIJob* job, int32_t refCon, int32_t index, HBCISaldoRecord& record)> getSaldoAntwort;
    // The latest stored balance: cents, its date and currency.
    std::function<void(TEigenkonto* account, double& cents, DMYLong& date, WaehrungCode& currency)> gespeicherterSaldo;
    // The own account of a reported account connection, one use; nil when
    // none.
    std::function<TEigenkonto*(const HBCISepaKontoverbindungRecord& konto)> findKonto;
    // Known to the currency list; cents of the currency in euro cents.
    std::function<bool(WaehrungCode currency)> waehrungBekannt;
    std::function<double(WaehrungCode currency, double cents)> inEuro;
    // Shows the rows; the window takes the list. Nil window: only tests.
    std::function<void(TItemList* rows, const std::string& title)> openWindow;
    std::function<DMYLong()> today;
};
FinanzStatusDienste StandardFinanzStatusDienste();
FinanzStatusDienste SetFinanzStatusDienste(FinanzStatusDienste dienste);
const FinanzStatusDienste& GetFinanzStatusDienste();

class TFinanzStatusCommand : public TNoChangesCommand {
    MA_DECLARE_CLASS(TFinanzStatusCommand)
public:
    void Free() override;
    void DoIt() override;
    virtual void InitFinanzStatusCommand(int16_t command, TEvtHandler* context);
    virtual void AddTotals();
    virtual void AddLocalBalances();
    virtual void ReadAnswers(TList* accesses);
    virtual void ReadBalanceAnswers(TEigenkonto* account);
    virtual void AddJobs(TList* accesses);
    virtual void AddBalanceJob(TEigenkonto* account);
    virtual void SetupListView(TItemListView* view);
    virtual void CollectAccounts();

    TItemList* fDisplayList = nullptr;
    TList* fKontoList = nullptr;
    TFinanzStatusSaldoItemList* fStatusList = nullptr;
};

TFinanzStatusCommand* NewFinanzStatusCommand(int16_t command, TEvtHandler* context);

// The clipboard text of the rows of a list, in order.
std::string FinanzStatusText(TItemList* rows);

// Registers the status window's list view.
void InitUFinanzStatus();
