/*
 * Shows the own-account list as a text grid with two sum lines below it and turns menu commands
 * into command objects. A row stands for the account at the same position in the global list
 * behind gKontoMessenger, so selection, totals, negative marking and type-ahead go from row number
 * to account. UpdateSumRow keeps fSumRow in step with the shown columns; content size, print
 * extent and the window's ideal size then add GetSumRowHeight to make room. Commands of other
 * subsystems go through the registered EigenkontoListCommands.
 */
#include "UEigenkontoKarteiView.h"

#include <algorithm>
#include <span>

#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UEntityLookups.h"
#include "UEntityRecordModel.h"
#include "UFailure.h"
#include "UHFPrintHandler.h"
#include "UImportCommand.h"
#include "UKontoMessenger.h"
#include "UMenus.h"
#include "UToolboxUtilities.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"
#include "ui/Views.h"

MA_DEFINE_CLASS(TEigenkontoKarteiView, TEntityTextGridView)

namespace {

// Registered from outside and not owned here. While it is null, forwarded commands return no
// command and the menu treats the kernel as not started.
EigenkontoListCommands* gEigenkontoListCommands = nullptr;

// The general record commands behind the list's own.
constexpr int16_t kDeleteRecords = 1010;
constexpr int16_t kImportRecords = 1011;
constexpr int16_t kExportRecords = 1012;
constexpr int16_t kNewRecord = 1013;
constexpr int16_t kOpenRecord = 1014;
constexpr int16_t kDuplicateRecord = 1015;

// DoMenuCommand ties these to the general numbers above: 2260 goes to the base as 1013, 2261 as
// 1014 and 2262 as 1010, while import, export and duplicate accept either number and build the
// command under the list's own.
constexpr int16_t kNewEigenkontoCommand = 2260;
constexpr int16_t kOpenEigenkontoCommand = 2261;
constexpr int16_t kDeleteEigenkontoCommand = 2262;
constexpr int16_t kDuplicateEigenkontoCommand = 2263;
constexpr int16_t kExportEigenkontenCommand = 2270;
constexpr int16_t kImportEigenkontenCommand = 2271;
constexpr int16_t kKontoAbgleichCommand = 2353;
constexpr int16_t kNewSepaCodeCommand = 2386;
constexpr int16_t kNewClipboardCommand = 2389;

// The commands of other subsystems that act on the selected accounts.
constexpr int16_t kSelectionCommands[] = {2280, 2281, 2282, 2283, 2284, 2285, 2286, 2287, 2290};
// The kinds of new account entry, for the first selected account.
constexpr int16_t kNewEntryCommands[] = {2330, 2332, 2334, 2336, 2338, 2339, 2340, 2344, 2345, 2346};

constexpr int16_t kPrintMargin = 36;
constexpr int16_t kNameLength = 31;
constexpr uint32_t kExportCreator = 0x5A54566F; // 'ZTVo'
// One map gives the fields the list offers as columns and the columns its
// text import reads: the stored fields in their order, as the list's
// export writes them, then the balances, which the import never reaches.
constexpr int16_t kImportColumnMap = 2250;
constexpr uint32_t kTextFileType = 0x54455854; // 'TEXT'
constexpr int16_t kListImportBlockSize = 1024;
constexpr uint32_t kEigenkontoChangedEvent = 0x454B4348; // 'EKCH'
constexpr uint32_t kEigenkontoChangedAllEvent = 0x454B4341; // 'EKCA'
// Event 8 asks the view to draw its sums again.
constexpr int16_t kRedrawSumsEvent = 8;
// The sum row's separator lines lie this far apart; its text begins below
// the second.
constexpr int16_t kSeparatorDistance = 3;
// The separator lines are one unit wide and centred 1.5 and 4.5 below the rows, so they cover 1 to
// 2 and 4 to 5, and the text can begin at 5. A change to kSeparatorDistance needs a matching
// change here.
constexpr int16_t kSumRowExtra = 5;
constexpr uint32_t kEigenkontoListItem = 0x4C495354; // 'LIST'
constexpr int32_t kEigenkontoListWindowMaxHeight = 32000;

// One such column is enough to bring up the sum lines. Identifier 204 is not among them and gets
// neither a total nor a negative marking.
bool IsBalanceColumn(int16_t identifier) {
    return identifier == 201 || identifier == 202 || identifier == 203 || identifier == 205;
}

bool Contains(std::span<const int16_t> commands, int16_t command) {
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

// The selected rows of the view: a row stands for the account at the same
// place of the global own-account list.
struct SelectedRows {
    // The messenger's filter is a plain function pointer with a context, so the address of this
    // struct travels as the context and must stay valid while the sum is formed.
    TEntityTextGridView* view;
    static bool Counted(int16_t position, void* context) {
        auto* rows = static_cast<SelectedRows*>(context);
        return rows->view->IsRowSelected(position);
    }
};

} // namespace

void SetEigenkontoListCommands(EigenkontoListCommands* commands) { gEigenkontoListCommands = commands; }
EigenkontoListCommands* GetEigenkontoListCommands() { return gEigenkontoListCommands; }

void TEigenkontoKarteiView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                             int32_t length, int32_t& position) {
    // Given a value before the base reads the resource, because UpdateSumRow compares with it. The
    // call at the end then brings it in line with the columns that were set up.
    fSumRow = false;
    TEntityTextGridView::InitFromResource(document, superview, record, length, position);
    fTypeSelectByKey = true;
    fSaveColumnSettings = true;
    SetPrintHandler(NewStdHeaderFooterPrintHandler(document, this, fTextStyle, kPrintMargin, kPrintMargin,
                                                   kPrintMargin, kPrintMargin, kEigenkontoListPrintTexts));
    SetSortColumn(1, true, false);
    UpdateSumRow();
}

// ---------------------------------------------------------------- the sum row

void TEigenkontoKarteiView::UpdateSumRow() {
    bool shown = false;
    for (int16_t column = 1; column <= fColumnCount && !shown; ++column)
        shown = IsBalanceColumn(GetColumnID(column));
    if (shown == fSumRow)
        return;
    fSumRow = shown;
    Invalidate();
}

void TEigenkontoKarteiView::SetColumnID(int16_t column, int16_t identifier) {
    TEntityTextGridView::SetColumnID(column, identifier);
    UpdateSumRow();
}

void TEigenkontoKarteiView::DeleteColumns(int16_t first, int16_t count) {
    TEntityTextGridView::DeleteColumns(first, count);
    UpdateSumRow();
}

int16_t TEigenkontoKarteiView::GetSumRowHeight() {
    if (!fSumRow)
        return 0;
    // Two text lines, the row gap and the strip with the separators: a line height of 12 and a gap
    // of 2 give 2 * 12 + 2 + 5 = 31.
    return static_cast<int16_t>(2 * fLineHeight + fRowGap + kSumRowExtra);
}

std::string TEigenkontoKarteiView::GetSumText(int16_t column, EigenkontoSumLine line) {
    const int16_t identifier = GetColumnID(column);
    // The first column carries the label whatever it shows, so a balance column placed first
    // displays the label instead of its total. In the literal the hex escape ends after 8A because
    // h is no hex digit; if a letter from a to f followed, the string would have to be split.
    if (column == 1)
        return line == EigenkontoSumLine::kAll ? "Summe" : "Summe ausgew\x8Ahlte"; // Mac Roman
    if (!IsBalanceColumn(identifier) || !gKontoMessenger)
        return std::string();
    SelectedRows rows{this};
    // A null filter sums all accounts; Counted limits the sum to the selected rows.
    const TKontoMessenger::AccountFilter filter = line == EigenkontoSumLine::kSelected ? &SelectedRows::Counted : nullptr;
    switch (identifier) {
    case 201:
        return CentsToSignedBetragStr(gKontoMessenger->SumOfBalances(kWaehrungDEM, filter, &rows));
    case 202:
        return CentsToSignedBetragStr(gKontoMessenger->SumOfBalances(kWaehrungEUR, filter, &rows));
    case 203:
        return CentsToSignedBetragWaehrungStr(kWaehrungEUR, gKontoMessenger->SumOfBalances(kWaehrungEUR, filter, &rows));
    default:
        // Balances with their limits, each converted to euro before it is
        // added: limits in different currencies add up.
        return CentsToSignedBetragWaehrungStr(kWaehrungEUR,
                                              gKontoMessenger->SumOfBalancesAndLimits(filter, &rows));
    }
}

void TEigenkontoKarteiView::GetContentSize(VPoint& size) {
    TEntityTextGridView::GetContentSize(size);
    const int32_t height = GetSumRowHeight();
    // The base may already report more than the rows need, so the larger value wins: rows of 200
    // with sum lines of 31 turn 210 into 231, while 400 stays 400.
    if (height > 0)
        size.v = std::max<int32_t>(size.v, fRowHeights->fTotalLength + height);
}

void TEigenkontoKarteiView::GetPrintExtent(VRect& extent) {
    TEntityTextGridView::GetPrintExtent(extent);
    extent.bottom += GetSumRowHeight();
}

void TEigenkontoKarteiView::Draw(cg::Context* context, const cg::Shape* shape) {
    TEntityTextGridView::Draw(context, shape);
    if (!context || !fSumRow || IsDrawingSuspended())
        return;
    const auto top = static_cast<float>(fRowHeights->fTotalLength);
    const auto width = static_cast<float>(fColumnWidths->fTotalLength);
    context->SaveState();
    context->SetStrokeColor(CreateCGColor(0x8000, 0x8000, 0x8000, 1.0f));
    context->SetLineWidth(1.0f);
    for (const float y : {top + 1.5f, top + 1.5f + kSeparatorDistance}) {
        context->BeginPath();
        context->MoveToPoint({0, y});
        context->AddLineToPoint({width, y});
        context->DrawPath(cg::PathMode::Stroke);
    }
    const float textTop = top + kSumRowExtra;
    for (int16_t column = 1; column <= fColumnCount; ++column) {
        const VRect columns = GetColumnsRect(column, 1);
        for (const EigenkontoSumLine line : {EigenkontoSumLine::kAll, EigenkontoSumLine::kSelected}) {
            const float lineTop = textTop + (line == EigenkontoSumLine::kAll ? 0.0f : float(fLineHeight));
            const CGRect rect{{static_cast<float>(columns.left), lineTop},
                              {static_cast<float>(columns.right - columns.left - fColumnGap),
                               static_cast<float>(fLineHeight)}};
            // The alignment is taken from row 1 of the column, so that the sums line up with the
            // figures above them.
            DrawTextLine(context, GetSumText(column, line), rect, GetColumnJustification(GridCell{1, column}));
        }
    }
    context->RestoreState();
}

bool TEigenkontoKarteiView::IsNegativeMarked(GridCell cell) {
    const int16_t identifier = GetColumnID(cell.h);
    if (!IsBalanceColumn(identifier) || !gKontoMessenger)
        return false;
    TEigenkonto* account = gKontoMessenger->OwnAccountAt(cell.v, false);
    // Without fOptionKRED an account is not marked, however far it is below zero.
    if (!account || !account->fOptionKRED)
        return false;
    // The balance is taken in the currency of the credit limit, as the two are added for column
    // 205. With a balance of -300 and a limit of 500, columns 201 to 203 are marked, while 205
    // yields 200 and is not; exactly 0 is not marked either.
    double balance = account->GetKontostandIn(account->fKreditlimitWaehrung);
    if (identifier == 205)
        balance += account->fKreditlimit;
    return balance < 0;
}

void TEigenkontoKarteiView::DrawCellText(cg::Context* context, const CGRect& rect, GridCell cell) {
    if (!IsNegativeMarked(cell)) {
        TEntityTextGridView::DrawCellText(context, rect, cell);
        return;
    }
    // The colour is exchanged in the view's own style for one base call and then put back, so that
    // the negative colour does not carry over to cells drawn afterwards.
    const RGBColor kept = fMeasuringStyle.color;
    GetStandardRGBColor(kNegativeBalanceColor, fMeasuringStyle.color);
    TEntityTextGridView::DrawCellText(context, rect, cell);
    fMeasuringStyle.color = kept;
}

// ---------------------------------------------------------------- type-ahead

void TEigenkontoKarteiView::FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) {
    if (auto* account = dynamic_cast<TEigenkonto*>(prototype))
        account->SetBezeichnung(typed.substr(0, kNameLength));
}

std::string TEigenkontoKarteiView::GetTypeSelectText(int16_t row) {
    std::string text;
    if (TEigenkonto* account = gKontoMessenger ? gKontoMessenger->OwnAccountAt(row, false) : nullptr)
        account->GetColumnText(1, kColumnTextDisplay, text);
    return text;
}

// ---------------------------------------------------------------- changes

void TEigenkontoKarteiView::EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) {
    TEntityTextGridView::EntityChanged(event, entity, typeCode, id);
    // A change to one account can alter the totals, so the whole view is redrawn and not just one
    // row.
    if (event == kEigenkontoChangedEvent || event == kEigenkontoChangedAllEvent)
        Invalidate();
}

void TEigenkontoKarteiView::DoEvent(TMAObject* source, int16_t eventNumber) {
    if (eventNumber == kRedrawSumsEvent) {
        if (fSumRow)
            Invalidate();
        return;
    }
    TEntityTextGridView::DoEvent(source, eventNumber);
}

void TEigenkontoKarteiView::Closing() {
    // The global pointer is dropped first, and only if it names this window, so that it does not
    // outlive the window and a different registered window stays known.
    if (gEigenkontoListWindow && gEigenkontoListWindow == GetWindow())
        SetEigenkontoListWindow(nullptr);
    TEntityTextGridView::Closing();
}

// ---------------------------------------------------------------- menus and commands

std::vector<TEigenkonto*> TEigenkontoKarteiView::SelectedAccounts() {
    // The accounts come in row order and without a use of their own, so the receiver must not
    // release them. Rows without an account are passed over, so the result can be shorter than the
    // selection.
    std::vector<TEigenkonto*> accounts;
    if (!gKontoMessenger)
        return accounts;
    for (int16_t row = 1; row <= fRowCount; ++row)
        if (IsRowSelected(row))
            if (TEigenkonto* account = gKontoMessenger->OwnAccountAt(row, false))
                accounts.push_back(account);
    return accounts;
}

TCommand* TEigenkontoKarteiView::ForwardedCommand(int16_t command, std::vector<TEigenkonto*> accounts) {
    if (!gEigenkontoListCommands)
        return nullptr;
    return gEigenkontoListCommands->MakeCommand(command, this, accounts, false);
}

void TEigenkontoKarteiView::DoSetupMenus() {
    TEntityTextGridView::DoSetupMenus();
    const bool writable = fEntityList != nullptr && !fEntityList->IsReadOnly();
    const bool selected = HasSelection();
    const bool kernel = gEigenkontoListCommands && gEigenkontoListCommands->IsKernelStarted();
    const bool online = gEigenkontoListCommands && gEigenkontoListCommands->IsOnlineOperationRunning();
    const std::string queryText = res::GetIndString(kKontostandabfrageTexts, 4);
    if (!queryText.empty())
        SetCommandText(kKontostandabfrageCommand, queryText);
    EnableCheckCommand(kShowEigenkontenCommand, true,
                       gEigenkontoListWindow != nullptr && gEigenkontoListWindow == GetWindow());
    EnableCommand(kOpenEigenkontoCommand, selected);
    EnableCommand(kDeleteEigenkontoCommand, selected && writable);
    EnableCommand(kDuplicateEigenkontoCommand, selected && writable);
    EnableCommand(kNewEigenkontoCommand, writable);
    EnableCommand(kImportEigenkontenCommand, writable);
    for (const int16_t command : {kExportEigenkontenCommand, int16_t{2280}, int16_t{2281}, int16_t{2282},
                                  int16_t{2283}, int16_t{2285}, int16_t{2290}})
        EnableCommand(command, selected);
    EnableCommand(2284, false);
    EnableCommand(2286, false);
    // Stays false unless the first selected account has a kernel HBCI access, the kernel is
    // started and no online operation is running. Other selected accounts are not looked at.
    bool securities = false;
    if (selected && kernel && !online && gKontoMessenger)
        if (TEigenkonto* first = gKontoMessenger->OwnAccountAt(FirstSelectedRow(), false))
            securities = first->HasKernelHBCIZugang();
    EnableCommand(kDepotAbfrageCommand, securities);
    EnableCommand(kKontoAbgleichCommand, SelectionIsOneRow());
    EnableCommand(kKontostandabfrageCommand, selected && writable && !online);
}

std::vector<int16_t> TEigenkontoKarteiView::GetColumnOrder() {
    return ColumnOrderFromMap(kImportColumnMap, TEntityTextGridView::GetColumnOrder());
}

TCommand* TEigenkontoKarteiView::MakeDeleteCommand(int16_t command) {
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    // Answer 2 ends without a command. Answer 3 sets deleteEntries, so the entries go with the
    // account; any other answer keeps them without an account. The list is checked for read-only
    // here as well, so the method does not depend on the menu state.
    const int16_t answer = ShowAlert(kEigenkontoDeleteAlert, window ? window->fWindow : nullptr, nullptr,
                                     std::string(), std::string(), std::string(), std::string());
    if (answer == 2 || !fEntityList || fEntityList->IsReadOnly())
        return nullptr;
    // A failing initialiser frees its command.
    auto* deletion = new TEigenkontoDeleteCommand();
    deletion->InitEigenkontoDeleteCommand(command, fDocument, this, fEntityList, 1, answer == 3);
    return deletion;
}

TCommand* TEigenkontoKarteiView::DoMenuCommand(int16_t command) {
    switch (command) {
    case kImportRecords:
    case kImportEigenkontenCommand: {
        if (!fEntityList || fEntityList->IsReadOnly())
            return nullptr;
        auto* import = new TImportCommand();
        // In contrast to the delete command, a failing initialiser does not free this object, so
        // it is freed here before the failure is passed on.
        try {
            import->InitImportCommand(kImportEigenkontenCommand, fDocument, this, fEntityList, 13, 9, kTextFileType,
                                      kListImportBlockSize, kImportColumnMap, kImportColumnMap);
        } catch (...) {
            import->Free();
            throw;
        }
        return import;
    }
    case kExportRecords:
    case kExportEigenkontenCommand:
        return MakeExportCommand(kExportEigenkontenCommand, kExportCreator, -1);
    case kDuplicateRecord:
    case kDuplicateEigenkontoCommand:
        return MakeDuplicateCommand(kDuplicateEigenkontoCommand, 1, kNameLength);
    case kNewEigenkontoCommand:
        return TEntityTextGridView::DoMenuCommand(kNewRecord);
    case kOpenEigenkontoCommand:
        return TEntityTextGridView::DoMenuCommand(kOpenRecord);
    case kDeleteEigenkontoCommand:
        return TEntityTextGridView::DoMenuCommand(kDeleteRecords);
    case kKontoAbgleichCommand: {
        const int16_t row = FirstSelectedRow();
        TEigenkonto* account = gKontoMessenger && row > 0 ? gKontoMessenger->OwnAccountAt(row, false) : nullptr;
        return account ? ForwardedCommand(command, {account}) : nullptr;
    }
    case kKontostandabfrageCommand: {
        // Checked again although the menu disables the command during an online operation, because
        // one may have begun since the menu was set up. The command key is read at this moment and
        // handed on, whereas ForwardedCommand passes false.
        if (!gEigenkontoListCommands || gEigenkontoListCommands->IsOnlineOperationRunning())
            return nullptr;
        const bool commandKey = (ui::GetCurrentKeyModifiers() & ui::cmdKey) != 0;
        return gEigenkontoListCommands->MakeCommand(command, this, SelectedAccounts(), commandKey);
    }
    default:
        break;
    }
    if (Contains(kSelectionCommands, command))
        return ForwardedCommand(command, SelectedAccounts());
    if (Contains(kNewEntryCommands, command) || command == kNewSepaCodeCommand || command == kNewClipboardCommand) {
        std::vector<TEigenkonto*> selected = SelectedAccounts();
        if (selected.empty())
            return nullptr;
        // SelectedAccounts goes through the rows from the top, so front() is the uppermost
        // selected account; the others are ignored.
        return ForwardedCommand(command, {selected.front()});
    }
    return TEntityTextGridView::DoMenuCommand(command);
}

// ---------------------------------------------------------------- the window

MA_DEFINE_CLASS(TEigenkontoListWindow, TGridviewSavePosWindow)

VPoint TEigenkontoListWindow::GetIdealSize() {
    VPoint ideal = TGridviewSavePosWindow::GetIdealSize();
    if (auto* list = dynamic_cast<TEigenkontoKarteiView*>(FindSubView(kEigenkontoListItem)))
        ideal.v = std::min<int32_t>(ideal.v + list->GetSumRowHeight(), kEigenkontoListWindowMaxHeight);
    return ideal;
}

void InitUEigenkontoKarteiView() {
    RegisterClassName(TEigenkontoKarteiView::ClassRef());
    RegisterClassName(TEigenkontoListWindow::ClassRef());
}
