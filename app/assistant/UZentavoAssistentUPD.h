// The pages that bring the accounts of the bank's user parameter data
// (UPD) into the program: the list of the UPD accounts, the pages that link
// one of them to an existing own account, create a new own account from it
// or take an account entered by hand, and the synchronisation pages that
// refresh the parameter data, the customer system id and the signature id
// and link the own accounts of the access to the UPD accounts again.
//
// The decisions of the pages are free functions over plain values, so that
// they read as tables; the kernel's answers come through two small sources
// that a test replaces.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "HBCIHostRecords.h"
#include "UItemList.h"
#include "UZentavoAssistent.h"

class TEigenkonto;
class TList;
class TUPDKontoData;

namespace assistpanel {
inline constexpr int16_t kUPDKonten = 3320;
inline constexpr int16_t kNewHBCIEigenkonto = 3358;
inline constexpr int16_t kOldEigenkonto = 3359;
inline constexpr int16_t kManuellEigenkonto = 3360;
inline constexpr int16_t kUPDChangedAccounts = 3444;
} // namespace assistpanel

// Alerts and texts of the pages.
inline constexpr int16_t kUPDKontoRowText = 3301;       // 'STR '
inline constexpr int16_t kEigenkontoOnlineAlert = 3312;  // manual account already online
inline constexpr int16_t kShortenedNumberAlert = 3314;   // "123400" for own account "1234"?
inline constexpr int16_t kAllRowsUnusedAlert = 3316;
inline constexpr int16_t kSomeRowsUnusedAlert = 3317;
inline constexpr int16_t kCheckDigitAlert = 3318;
// Items of 'STR#' 3310.
inline constexpr int16_t kNoUPDRowChosen = 5;
inline constexpr int16_t kEigenkontoNameTaken = 6;
inline constexpr int16_t kManualFieldsMissing = 7;
inline constexpr int16_t kForeignCurrencyUPDKonto = 32;
inline constexpr int16_t kUPDKontoUnreadable = 35;

// The largest limit the pages show (in the limit's currency units).
inline constexpr double kLargestShownLimit = 99999999999.0;
double ShownLimit(double amount);

// ---- the kernel's user parameter data as the pages read them

struct UPDKontenQuelle {
    std::function<int32_t(int32_t version, std::string_view bankCode, std::string_view userID, int16_t& count)>
        count;
    std::function<int32_t(int32_t version, std::string_view bankCode, std::string_view userID, int16_t index,
                          HBCIUPDKontoRecord& record)>
        account;
};
// An empty source goes back to the kernel's.
void SetUPDKontenQuelleForTesting(UPDKontenQuelle source);
const UPDKontenQuelle& GetUPDKontenQuelle();

// The kernel calls of the synchronisation pages, results unmapped.
struct SynchKernel {
    std::function<int32_t(int32_t procedure, bool& needs)> needsKundenSystemID;
    // 1 when the access has a key alias, 0 when not, else a failure.
    std::function<int32_t(std::string_view bankCode, std::string_view userID, int32_t procedure)> hasAlias;
    std::function<int32_t(const assistkernel::PINTANZugang& zugang, bool discardUPD)> synchronize;
    std::function<int32_t(const assistkernel::PINTANZugang& zugang, bool keepBPD, bool keepUPD)> updateBPDAndUPD;
    std::function<int32_t(const assistkernel::PINTANZugang& zugang)> synchronizeSignatureID;
    std::function<bool(int32_t procedure)> isTwoStepTAN;
    std::function<int32_t(const assistkernel::PINTANZugang& zugang)> fetchTANMedia;
    std::function<int32_t(const assistkernel::PINTANZugang& zugang)> requestSepaKontoverbindungen;
};
void SetSynchKernelForTesting(SynchKernel kernel);
const SynchKernel& GetSynchKernel();

// ---- decisions

// The statement retrieval method of the first business transaction the
// UPD allow, in the order "HKCAZ" 10, "HKKAZ" 7, "HKCAN" 9, "HKKAN" 5,
// "HKSAL" 6, "DKKKU" 8; 0 for none.
int16_t UPDAbrufmethode(const std::function<bool(std::string_view code)>& allowed);

// The two order settings (form, order type) an account's transaction test
// `allows(kind, orderType)` leads to: {4, 1}, {4, 3}, or {0, 0} to keep them.
struct OrderDefaults {
    int16_t form = 0;
    int16_t orderType = 0;
};
OrderDefaults DecideOrderDefaults(const std::function<bool(int16_t kind, int16_t orderType)>& allows);

// One UPD account as the matching compares it.
struct UPDMatchEntry {
    std::string kontonummer; // reduced
    std::string blz;
    std::string kundenID;
    std::string unterkonto;
    bool jobRating = false;
    bool depot = false;
};
// The own account's side of the matching.
struct UPDMatchKey {
    std::string kontonummer; // reduced
    std::string blz;
    std::string kundenID;
    std::string unterkonto;
};
// The index the twelve passes find, -1 for none; `unique` false when the
// pass that found it found a second one.
int32_t MatchUPDPasses(const UPDMatchKey& key, std::span<const UPDMatchEntry> entries, bool& unique);
// The securities twin of the entry `found` with the account's UPD
// sub-account feature; -1 for none.
int32_t FindDepotTwin(std::span<const UPDMatchEntry> entries, int32_t found, std::string_view updUnterkonto);
// The customer id the UPD accounts make the access's, in list order; empty
// when none.
std::string UPDKundenIDCandidate(std::span<const std::string> kundenIDs, std::string_view current);

// ---- own accounts and UPD accounts

// The own account (retained) with the UPD account's bank code, account
// number, customer id and sub-account feature; nil for none.
TEigenkonto* FindEigenkontoForUPDKonto(TUPDKontoData* upd);
// Customer id, sub-account features, business transactions and limit of
// the UPD account into the own account (not stored).
void SetEigenkontoFromUPDKontoData(TEigenkonto* account, TUPDKontoData* upd);

// ---- the pages

class THBCIUPDKontoItem : public TItem {
    MA_DECLARE_CLASS(THBCIUPDKontoItem)
public:
    virtual void InitFromUPDRecord(const HBCIUPDKontoRecord& record, int16_t index, std::string_view userID,
                                   std::string_view bankCode);
    std::string GetCellText(int16_t column) override;
    bool HandleCommand(TItemListView* view, int16_t command) override;
    bool IsEnabled() override { return CanBeUsed(); }
    virtual bool CanBeUsed();
    virtual bool IsOtherAccess() { return fOtherAccess; }

    HBCIUPDKontoRecord fRecord{};
    int16_t fIndex = 0;
    bool fEigenkontoExists = false;
    bool fOnline = false;
    bool fOtherAccess = false;
};

class TKontoUPDKontoAssistentPanel : public TItemListKontoAssistentPanel {
    MA_DECLARE_CLASS(TKontoUPDKontoAssistentPanel)
public:
    TItemList* NewItemList() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    int16_t GetTargetPanelID(uint32_t direction) override;
    bool CanLeave(uint32_t direction) override;
    virtual void UseSelectedRow();
};

class TOldEigenKontoAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TOldEigenKontoAssistentPanel)
public:
    void Free() override;
    void DidShow() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    int32_t DoPanelAction(bool forward) override;
    virtual void ShowTransactionGroup(int16_t group, bool redraw);
    // The boxes, order settings and limit of the page into the account; on
    // Next only, so that Previous leaves the account as it was.
    virtual void TakeTransactions(TEigenkonto* account);
    virtual void SetOrderDefaults(TEigenkonto* account);

    int16_t fTransactionGroup = 0;
};

class TNewEigenKontoAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TNewEigenKontoAssistentPanel)
public:
    bool CanLeave(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
    // The new own account of the name, the assistant's own account.
    virtual TEigenkonto* MakeEigenkonto();
};

class TNewHBCIEigenKontoAssistentPanel : public TNewEigenKontoAssistentPanel {
    MA_DECLARE_CLASS(TNewHBCIEigenKontoAssistentPanel)
public:
    void DidShow() override;
    int32_t DoPanelAction(bool forward) override;
};

class TManuellHBCIEigenKontoAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TManuellHBCIEigenKontoAssistentPanel)
public:
    void DidShow() override;
    bool CanLeave(uint32_t direction) override;
    void WillLeave() override;
    int16_t GetTargetPanelID(uint32_t direction) override;
    virtual bool IsForeignCurrencyUPDAccount(std::string_view bankCode, std::string_view kontonummer,
                                             std::string_view kundenID, std::string_view unterkonto);
};

class TSynchUPDBPDAssistentPanel : public TBaseIPAssistentPanel {
    MA_DECLARE_CLASS(TSynchUPDBPDAssistentPanel)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Free() override;
    int32_t DoPanelAction(bool forward) override;
    int16_t GetTargetPanelID(uint32_t direction) override;
    virtual int16_t LoadUPDAccounts();
    virtual int16_t MatchAccounts();
    virtual void UpdateKundenID();
    virtual void MatchEigenkonto(TEigenkonto* account);
    virtual void TakeZugangData(TEigenkonto* account);
    virtual int16_t RemoveKnownAccounts();

    // The euro accounts of the UPD not yet linked.
    TList* fUPDKonten = nullptr;
    // A UPD account could not be read: no own account loses its access on
    // the strength of this list.
    bool fUPDReadFailed = false;
    // The reduced numbers of the UPD's accounts in 'DEM', which the list
    // leaves out but own accounts may still be linked to.
    std::vector<std::string> fDEMKonten;
};

class TSynchExistingUPDBPDAssistentPanel : public TSynchUPDBPDAssistentPanel {
    MA_DECLARE_CLASS(TSynchExistingUPDBPDAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TSynchExistingUPDBPDUpdateMedienSepaAssistentPanel : public TSynchUPDBPDAssistentPanel {
    MA_DECLARE_CLASS(TSynchExistingUPDBPDUpdateMedienSepaAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TSynchSignaturIDAssistentPanel : public TBaseIPAssistentPanel {
    MA_DECLARE_CLASS(TSynchSignaturIDAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TSynchKundensystemIDAssistentPanel : public TBaseIPAssistentPanel {
    MA_DECLARE_CLASS(TSynchKundensystemIDAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
    int16_t GetTargetPanelID(uint32_t direction) override;
};

// Registers the classes of the pages (called from InitUZentavoAssistent).
void InitUZentavoAssistentUPD();

namespace updpages {
// The global own-account list, each account retained for the caller.
std::vector<TEigenkonto*> AllEigenkonten();
void ReleaseAll(std::vector<TEigenkonto*>& accounts);
} // namespace updpages
