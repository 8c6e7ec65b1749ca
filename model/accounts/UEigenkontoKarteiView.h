// The own-account window's list: rows of the global own-account list, a
// sum row below them while a balance column is shown (all accounts, then
// the selected ones), negative balances of accounts that ask for it in the
// warning colour, the menu of the list and its commands. The commands of
// other subsystems (account books, views, balances, online queries, new
// entries) are made through an interface that the program installs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UEntityView.h"
#include "UZentavoViews.h"

class TEigenkonto;

inline constexpr int16_t kShowEigenkontenCommand = 2250;
inline constexpr int16_t kEigenkontoListPrintTexts = 2251;
inline constexpr int16_t kEigenkontoDeleteAlert = 2252;
inline constexpr int16_t kEigenkontoListMenu = 24;
// Text of the balance query's command: an item of this string list.
inline constexpr int16_t kKontostandabfrageTexts = 2650;
inline constexpr int16_t kKontostandabfrageCommand = 2651;
inline constexpr int16_t kDepotAbfrageCommand = 2287;
// The colour of a negative balance that the account marks.
inline constexpr int16_t kNegativeBalanceColor = 32;

// The sum row's two lines.
enum class EigenkontoSumLine { kAll = 1, kSelected = 2 };

// What the list asks of the program beyond the accounts: the state of the
// banking kernel and of online operations, and the commands of other
// subsystems, each made with its command number and the accounts it acts
// on (the view's selection, the first selected account or the current
// row's, as the command needs).
class EigenkontoListCommands {
public:
    virtual ~EigenkontoListCommands() = default;
    virtual bool IsKernelStarted() = 0;
    virtual bool IsOnlineOperationRunning() = 0;
    // Nil when the program makes no command of the kind.
    virtual TCommand* MakeCommand(int16_t command, TEntityTextGridView* view,
                                  const std::vector<TEigenkonto*>& accounts, bool commandKey) = 0;
};
void SetEigenkontoListCommands(EigenkontoListCommands* commands);
EigenkontoListCommands* GetEigenkontoListCommands();

class TEigenkontoKarteiView : public TEntityTextGridView {
    MA_DECLARE_CLASS(TEigenkontoKarteiView)
public:
    // The order of 'IMAP' 2250 when the program has it.
    std::vector<int16_t> GetColumnOrder() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void Closing() override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    void DrawCellText(cg::Context* context, const CGRect& rect, GridCell cell) override;
    void GetContentSize(VPoint& size) override;
    void GetPrintExtent(VRect& extent) override;
    void SetColumnID(int16_t column, int16_t identifier) override;
    void DeleteColumns(int16_t first, int16_t count) override;
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override;
    void FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) override;
    std::string GetTypeSelectText(int16_t row) override;
    TCommand* MakeDeleteCommand(int16_t command) override;

    // Shown while one of the displayed columns is a balance column.
    virtual void UpdateSumRow();
    // The height the sum row adds below the rows; 0 while it is hidden.
    virtual int16_t GetSumRowHeight();
    // The text of a column in one of the sum row's lines.
    virtual std::string GetSumText(int16_t column, EigenkontoSumLine line);
    // Whether the cell's balance is drawn in the warning colour.
    virtual bool IsNegativeMarked(GridCell cell);

    bool fSumRow = false;

private:
    std::vector<TEigenkonto*> SelectedAccounts();
    TCommand* ForwardedCommand(int16_t command, std::vector<TEigenkonto*> accounts);
};

// The own-account window: zoomed, it fits its list whole and makes room
// for the list's sum row below the rows.
class TEigenkontoListWindow : public TGridviewSavePosWindow {
    MA_DECLARE_CLASS(TEigenkontoListWindow)
public:
    VPoint GetIdealSize() override;
};

void InitUEigenkontoKarteiView();
