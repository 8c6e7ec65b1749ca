// The views of the bank directory: the list window with its four sort
// orders and type-ahead by the current order, the list inside the bank
// chooser, the chooser dialog with its sort pop-up and search fields, and
// the chooser run that the account editors call.
#pragma once

#include <cstdint>
#include <string>

#include "UBank.h"
#include "UEntityChooser.h"
#include "UEntityView.h"

class TWindow;

// The bank list's commands.
inline constexpr int16_t kShowBanksCommand = 2100;
inline constexpr int16_t kNewBankCommand = 2110;
inline constexpr int16_t kOpenBankCommand = 2111;
inline constexpr int16_t kDeleteBankCommand = 2112;
inline constexpr int16_t kExportBanksCommand = 2120;
inline constexpr int16_t kImportBanksCommand = 2121;
inline constexpr int16_t kSortBanksByBLZCommand = 2130;
inline constexpr int16_t kSortBanksByNameCommand = 2131;
inline constexpr int16_t kSortBanksBySitzCommand = 2132;
inline constexpr int16_t kSortBanksByBICCommand = 2133;
inline constexpr int16_t kBankListMenu = 21;
inline constexpr int16_t kBankListPrintTexts = 2101;

// The list shown in the bank window, or none; not retained.
TBankKartei* GetCurrentBankList();
void SetCurrentBankList(TBankKartei* list);

// The sort type of a bank list (1 code, 2 name, 3 seat, 5 BIC); 0 for none.
int16_t BankListSortType(TEntityList* list);

class TBankKarteiView : public TEntityTextGridView {
    MA_DECLARE_CLASS(TBankKarteiView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void Closing() override;
    int16_t GetMenuID() override { return kBankListMenu; }
    void FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) override;
    std::string GetTypeSelectText(int16_t row) override;
    void SortByField(int16_t field) override;
    bool CanSortByField(int16_t field) override;

    // A new list of the sort's class in place of the shown one (which is
    // freed); it becomes the current bank list when the old one was.
    virtual void SwitchSort(int16_t sortType);
};

class TBankKarteiChooserView : public TEntityChooserListView {
    MA_DECLARE_CLASS(TBankKarteiChooserView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) override;
    std::string GetTypeSelectText(int16_t row) override;
    void GetSettingsKey(ListSettingsKey& key) override;
    // A change of a bank makes the dialog reload its list.
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override;
};

class TBankChooserDialogView : public TChooserDlgWithNew {
    MA_DECLARE_CLASS(TBankChooserDialogView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    // Applies a changed search text to the list's range.
    bool DoIdle() override;

    // The sort of the pop-up's item (1 code, 2 name, 3 seat, 4 BIC): the
    // matching search field shown, the other hidden and emptied, the
    // search started again with an empty text.
    virtual void ChooseSort(int16_t item);
    // The list's range for the text of the search field in use, then the
    // list shown again.
    virtual void ApplySearch(const std::string& text);
    // The list read again with its range.
    virtual void ReloadList();
    virtual TBankSubRangeList* GetBankList();

    int16_t fSortType = kBankSortByName;
    uint32_t fSearchField = 0;
    std::string fLastSearch;
};

// The bank chooser over the window: every bank sorted by name, the given
// bank (nil: none) selected. The chosen bank with one use for the caller,
// nil when cancelled.
TBank* ChooseBankDialog(TBank* preselected, TWindow* parent);

// Registers the views for view resources; no current bank list.
void InitUBankViews();
