// The own-account window's list offscreen over a database with stored own
// accounts: the sum row below the rows while a balance column is shown,
// its two lines over all and over the selected accounts, a marked negative
// balance drawn in the warning colour (read back from the window's
// pixels), the menu set-up of the list, the commands it hands to other
// subsystems, and the delete's three answers.
#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTimer>

#include <map>
#include <string>
#include <vector>

#include "../../../fuzz/NullEntityModel.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "AlertAnswer.h"
#include "EigenkontoBridgeFake.h"
#include "MessengerTestSupport.h"
#include "UCommand.h"
#include "UDialog.h"
#include "UEigenkontoKartei.h"
#include "UEigenkontoKarteiView.h"
#include "UEntityView.h"
#include "UEvtHandler.h"
#include "UImportCommand.h"
#include "UMapPopup.h"
#include "UMenus.h"
#include "UScroller.h"
#include "UTEView.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"

namespace eigenkontolisttest {

using namespace messengertest;
using alertanswer::AnswerAlert;

// What the list hands to the program: every command asked for, with the
// names of the accounts it acts on.
class RecordingCommands : public EigenkontoListCommands {
public:
    bool IsKernelStarted() override { return fKernel; }
    bool IsOnlineOperationRunning() override { return fOnline; }
    TCommand* MakeCommand(int16_t command, TEntityTextGridView*, const std::vector<TEigenkonto*>& accounts,
                          bool) override
    {
        std::string names;
        for (TEigenkonto* account : accounts)
            names += (names.empty() ? "" : ",") + account->GetBezeichnung();
        fMade.push_back(std::to_string(command) + " " + names);
        return nullptr;
    }
    bool fKernel = false;
    bool fOnline = false;
    std::vector<std::string> fMade;
};

// The records a command takes of the selected rows: the account of the
// row, as the program's record model reads it.
struct RowAccounts : NullEntityModel {
    TEntity* GetEntityForAccess(TEntityList*, int32_t index, int16_t) override
    {
        return gKontoMessenger ? gKontoMessenger->OwnAccountAt(static_cast<int16_t>(index), true) : nullptr;
    }
};

class OwnAccountList : public MessengerTest {
public:
    static void SetUpTestSuite()
    {
        MessengerTest::SetUpTestSuite();
        InitUTEView();
        InitUDialog();
        RegisterDialogClasses();
        InitUEntityView();
        // The code columns read their maps in the program's byte order.
        InitUMapPopup();
        InitUEigenkonto();
    }
    void SetUp() override
    {
        MessengerTest::SetUp();
        if (IsSkipped())
            return;
        fKernelBefore = &GetEigenkontoKernel();
        SetEigenkontoKernel(&fKernel);
        SetEigenkontoListCommands(&fCommands);
        fRecordsBefore = GetEntityRecordModel();
        SetEntityRecordModel(&fRecords);
        LoadCommandTable();
        if (!ui::GetMenuHandle(kEigenkontoListMenu))
            ui::InsertMenu(GetAppMenu(kEigenkontoListMenu), 0);
        // Balances in whole units (the neighbours read the reference as
        // euros); Dispo is overdrawn and asks for the warning colour.
        fAccounts = {Account("Giro", 120, false), Account("Spar", 300, false), Account("Dispo", -50, true)};
    }
    void TearDown() override
    {
        if (fWindow)
            fWindow->Close();
        // The target chain ended in the list's window, whose application
        // goes with the test.
        gTarget = nullptr;
        for (TEigenkonto* account : fAccounts)
            ReleaseEntity(account);
        SetEigenkontoListCommands(nullptr);
        SetEntityRecordModel(fRecordsBefore);
        if (fKernelBefore)
            SetEigenkontoKernel(fKernelBefore);
        MessengerTest::TearDown();
    }

    TEigenkonto* Account(const std::string& name, double euros, bool marked)
    {
        TEigenkonto* account = NewOwn(name);
        account->fDateiReferenz = euros;
        account->fOptionKRED = marked;
        account->Save(nullptr, 0);
        account->InvalidateKontostand();
        return account;
    }

    TEigenkontoKarteiView* OpenList()
    {
        auto* list = new TEigenkontoKartei();
        list->IEigenkontoKartei();
        list->OpenListWindow(std::string(), false, nullptr);
        auto* view = dynamic_cast<TEigenkontoKarteiView*>(list->fListView);
        EXPECT_NE(view, nullptr);
        if (!view)
            return nullptr;
        view->fOwnsList = true;
        fWindow = dynamic_cast<TWindow*>(view->GetWindow());
        fWindow->Select(false);
        return view;
    }

    // The row that shows the account of the name.
    static int16_t RowOf(TEigenkontoKarteiView* view, const std::string& name)
    {
        for (int16_t row = 1; row <= view->fRowCount; ++row)
            if (view->GetTypeSelectText(row) == name)
                return row;
        return 0;
    }
    static void Select(TEigenkontoKarteiView* view, const std::vector<int16_t>& rows)
    {
        view->SelectNone(false);
        for (const int16_t row : rows)
            view->SelectRow(row, true, false, false);
    }

    eigenkontobridge::ProcedureKernel fKernel;
    EigenkontoKernel* fKernelBefore = nullptr;
    RecordingCommands fCommands;
    RowAccounts fRecords;
    EntityRecordModel* fRecordsBefore = nullptr;
    std::vector<TEigenkonto*> fAccounts;
    TWindow* fWindow = nullptr;
};

TEST_F(OwnAccountList, TheSumRowSumsAllAndTheSelectedAccountsWhileABalanceColumnIsShown)
{
    TEigenkontoKarteiView* view = OpenList();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->fRowCount, 3);
    ASSERT_EQ(view->GetColumnID(4), 203) << "the window opens with the balance in the account's currency";
    EXPECT_TRUE(view->fSumRow);
    const int16_t giro = RowOf(view, "Giro");
    const int16_t dispo = RowOf(view, "Dispo");
    ASSERT_TRUE(giro && dispo);
    Select(view, {giro, dispo});

    struct Case {
        int16_t identifier;
        std::string all, selected;
    };
    const std::vector<Case> cases = {
        {203, CentsToSignedBetragWaehrungStr(kWaehrungEUR, 37000), CentsToSignedBetragWaehrungStr(kWaehrungEUR, 7000)},
        {202, CentsToSignedBetragStr(37000), CentsToSignedBetragStr(7000)},
        {205, CentsToSignedBetragWaehrungStr(kWaehrungEUR, 37000), CentsToSignedBetragWaehrungStr(kWaehrungEUR, 7000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        view->SetColumnID(4, c.identifier);
        EXPECT_TRUE(view->fSumRow);
        EXPECT_EQ(view->GetSumText(1, EigenkontoSumLine::kAll), "Summe");
        EXPECT_EQ(view->GetSumText(1, EigenkontoSumLine::kSelected), "Summe ausgew\x8Ahlte");
        EXPECT_EQ(view->GetSumText(4, EigenkontoSumLine::kAll), c.all);
        EXPECT_EQ(view->GetSumText(4, EigenkontoSumLine::kSelected), c.selected);
        EXPECT_EQ(view->GetSumText(2, EigenkontoSumLine::kAll), "") << "no sum under a column without balances";
    }
    EXPECT_EQ(view->GetSumText(4, EigenkontoSumLine::kAll), "370,00+ EUR") << "as a person reads it";

    // The rows and the sum row make the content.
    VPoint withSums;
    view->GetContentSize(withSums);
    EXPECT_GE(withSums.v, view->fRowHeights->fTotalLength + view->GetSumRowHeight());
    EXPECT_EQ(view->GetSumRowHeight(), 2 * view->fLineHeight + view->fRowGap + 5);
    SaveToolkitArtefact(GrabToolkitWindow(fWindow), "own-account-list-sums.png");
    auto* window = dynamic_cast<TEigenkontoListWindow*>(fWindow);
    ASSERT_NE(window, nullptr);
    const VPoint idealWithSums = window->GetIdealSize();
    const int16_t sumHeight = view->GetSumRowHeight();

    // Without a balance column there is no sum row.
    view->SetColumnID(4, 5);
    EXPECT_FALSE(view->fSumRow);
    EXPECT_EQ(view->GetSumRowHeight(), 0);
    const VPoint idealWithout = window->GetIdealSize();
    EXPECT_EQ(idealWithSums.v, std::min<int32_t>(idealWithout.v + sumHeight, 32000))
        << "the window's ideal size makes room for the sum row";
    EXPECT_EQ(idealWithSums.h, idealWithout.h);

    // Zoomed to its ideal size the window shows the whole grid: the grid's
    // scroller needs no scrolling.
    view->SetColumnID(4, 205);
    ASSERT_TRUE(view->fSumRow);
    const VPoint ideal = window->GetIdealSize();
    window->Resize(ideal.h, ideal.v, true);
    auto* scroller = dynamic_cast<TScroller*>(view->fSuperView);
    ASSERT_NE(scroller, nullptr);
    VPoint content;
    view->GetContentSize(content);
    const int16_t bar = GetScrollBarWidth();
    // The vertical bar takes width, the horizontal one height.
    EXPECT_GE(scroller->fSize.v - (scroller->fBarWanted[1] ? bar : 0), content.v) << "every row and the sum row";
    EXPECT_GE(scroller->fSize.h - (scroller->fBarWanted[0] ? bar : 0), view->fSize.h) << "every column";
    SaveToolkitArtefact(GrabToolkitWindow(fWindow), "own-account-list-zoomed.png");
}

// The pixels of the grab near the colour.
int CountNear(const QImage& image, QColor color, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) <= tolerance && std::abs(pixel.green() - color.green()) <= tolerance &&
                std::abs(pixel.blue() - color.blue()) <= tolerance)
                ++count;
        }
    return count;
}

TEST_F(OwnAccountList, AMarkedNegativeBalanceIsDrawnInTheWarningColour)
{
    TEigenkontoKarteiView* view = OpenList();
    ASSERT_NE(view, nullptr);
    RGBColor warning;
    GetStandardRGBColor(kNegativeBalanceColor, warning);
    const QColor colour(warning.red >> 8, warning.green >> 8, warning.blue >> 8);
    const int16_t dispo = RowOf(view, "Dispo");
    ASSERT_NE(dispo, 0);
    EXPECT_TRUE(view->IsNegativeMarked(GridCell{dispo, 4}));
    EXPECT_FALSE(view->IsNegativeMarked(GridCell{dispo, 1})) << "only balance cells";
    EXPECT_FALSE(view->IsNegativeMarked(GridCell{RowOf(view, "Giro"), 4}));
    const QImage marked = GrabToolkitWindow(fWindow);
    SaveToolkitArtefact(marked, "own-account-list-negative.png");
    EXPECT_GT(CountNear(marked, colour, 24), 10) << "the overdrawn balance's text is in the warning colour";

    // Without the account's mark the same balance is drawn as any other.
    fAccounts[2]->fOptionKRED = false;
    fAccounts[2]->Save(nullptr, 0);
    view->Invalidate();
    EXPECT_FALSE(view->IsNegativeMarked(GridCell{dispo, 4}));
    EXPECT_EQ(CountNear(GrabToolkitWindow(fWindow), colour, 24), 0);
}

TEST_F(OwnAccountList, TheMenuSetUpFollowsTheSelectionTheKernelAndOnlineOperations)
{
    TEigenkontoKarteiView* view = OpenList();
    ASSERT_NE(view, nullptr);
    const int16_t giro = RowOf(view, "Giro");
    const int16_t spar = RowOf(view, "Spar");
    // Giro has a bank access through the kernel with an HBCI procedure.
    fAccounts[0]->fZugangsart = 80;
    fAccounts[0]->fVerfahren = 1;
    fAccounts[0]->Save(nullptr, 0);

    struct Case {
        const char* what;
        std::vector<int16_t> rows;
        bool kernel, online;
        std::map<int16_t, bool> enabled;
    };
    const std::vector<Case> cases = {
        {"nothing selected", {}, true, false,
         {{2260, true}, {2271, true}, {2261, false}, {2262, false}, {2263, false}, {2270, false}, {2280, false},
          {2287, false}, {2353, false}, {2651, false}, {2284, false}, {2286, false}}},
        {"the account with access", {giro}, true, false,
         {{2261, true}, {2262, true}, {2263, true}, {2270, true}, {2281, true}, {2285, true}, {2290, true},
          {2287, true}, {2353, true}, {2651, true}, {2284, false}, {2286, false}}},
        {"kernel not started", {giro}, false, false, {{2287, false}, {2651, true}}},
        {"online operation running", {giro}, true, true, {{2287, false}, {2651, false}, {2281, true}}},
        {"the first selected account has no access", {spar, RowOf(view, "Dispo")}, true, false,
         {{2287, false}, {2353, false}, {2651, true}, {2282, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fCommands.fKernel = c.kernel;
        fCommands.fOnline = c.online;
        Select(view, c.rows);
        view->DoSetupMenus();
        for (const auto& [command, enabled] : c.enabled)
            EXPECT_EQ(IsCommandEnabled(command), enabled) << command;
    }
    // The window is the own-account window: the list's command is marked.
    SetEigenkontoListWindow(fWindow);
    view->DoSetupMenus();
    int16_t menu = 0, item = 0;
    ui::MenuRef listMenu = GetCommandMenu(kShowEigenkontenCommand, menu, item);
    ASSERT_NE(listMenu, nullptr);
    EXPECT_TRUE(ui::IsMenuItemChecked(listMenu, item));
    fWindow->Close();
    fWindow = nullptr;
    EXPECT_EQ(gEigenkontoListWindow, nullptr) << "closing the list clears the own-account window";
}

TEST_F(OwnAccountList, CommandsOfOtherSubsystemsGetTheAccountsTheyActOn)
{
    TEigenkontoKarteiView* view = OpenList();
    ASSERT_NE(view, nullptr);
    Select(view, {RowOf(view, "Giro"), RowOf(view, "Spar")});
    struct Case {
        int16_t command;
        std::string made;
    };
    const std::vector<Case> cases = {
        {2281, "2281 Giro,Spar"}, {2282, "2282 Giro,Spar"}, {2290, "2290 Giro,Spar"},
        {2330, "2330 Giro"},      {2346, "2346 Giro"},      {2386, "2386 Giro"},
        {2389, "2389 Giro"},      {2353, "2353 Giro"},      {2651, "2651 Giro,Spar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        fCommands.fMade.clear();
        EXPECT_EQ(view->DoMenuCommand(c.command), nullptr);
        EXPECT_EQ(fCommands.fMade, std::vector<std::string>{c.made});
    }
    fCommands.fMade.clear();
    fCommands.fOnline = true;
    view->DoMenuCommand(2651);
    EXPECT_TRUE(fCommands.fMade.empty()) << "no balance query while an online operation runs";
}

TEST_F(OwnAccountList, TheDeleteAsksWhetherTheEntriesGoToo)
{
    TEigenkontoKarteiView* view = OpenList();
    ASSERT_NE(view, nullptr);
    Select(view, {RowOf(view, "Spar")});
    struct Case {
        const char* button;
        bool made;
        bool deleteEntries;
    };
    const Case cases[] = {
        {"Abbrechen", false, false},
        {"Buchungen behalten", true, false},
        {"Buchungen löschen", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        AnswerAlert answer(QString::fromUtf8(c.button));
        TCommand* command = nullptr;
        try {
            command = view->DoMenuCommand(2262);
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            ADD_FAILURE() << "failure " << failure.error << ", message " << failure.message;
        }
        EXPECT_TRUE(answer.fShown);
        EXPECT_EQ(answer.fButtons.size(), 3);
        auto* deletion = dynamic_cast<TEigenkontoDeleteCommand*>(command);
        EXPECT_EQ(deletion != nullptr, c.made);
        if (deletion) {
            EXPECT_EQ(deletion->fDeleteEntries, c.deleteEntries);
            ASSERT_EQ(deletion->fSelected.size(), 1u);
            EXPECT_EQ(deletion->fSelected[0], fAccounts[1]) << "the selected account";
            deletion->Free();
        }
    }
}

// The list offers the account's fields in the order its text import reads
// them, which is the order the list's export writes them without a map;
// the balances and the next retrieval follow, so a balance column the user
// took away can be chosen again, each under its own title. A line exported
// from one account imports into a new account with the same fields.
TEST_F(OwnAccountList, TheListsFieldsAreItsImportsColumnsWithTheBalancesAfterThem)
{
    TEigenkontoKarteiView* view = OpenList();
    ASSERT_NE(view, nullptr);
    const std::vector<int16_t> order = view->GetColumnOrder();
    ASSERT_EQ(order.size(), 85u);
    for (int16_t field = 1; field <= 80; ++field)
        EXPECT_EQ(order[field - 1], field);
    EXPECT_EQ(std::vector<int16_t>(order.begin() + 80, order.end()), (std::vector<int16_t>{201, 202, 203, 204, 205}));
    const std::map<int16_t, std::string> titles = {{201, "Kontostand DEM"},
                                                   {202, "Kontostand EUR"},
                                                   {203, "Kontostand"},
                                                   {204, "N\x8A" "chster Abruf"},
                                                   {205, "Verf\x9F" "gbar"}};
    for (const auto& [field, title] : titles) {
        std::string text;
        fAccounts[0]->GetColumnTitle(field, text);
        EXPECT_EQ(text, title) << field;
    }

    auto* source = new TEigenkonto();
    source->IEigenkonto(0, nullptr);
    source->PrepareNew();
    source->SetBezeichnung("Tagesgeld");
    source->SetInhaber("Erika Muster");
    source->SetOrt("50667 K\x9Aln");
    source->SetKontonummer("532013000");
    source->fDateiAnschrift = "Erika Muster\rRing 1";
    source->fTageB = {1, 2, 3, 4, 5};
    source->fKreditlimit = 150000;
    source->fIBAN = "DE89370400440532013000";
    source->fBIC = "COBADEFFXXX";
    source->fOptionKRED = true;
    source->fAnzahlschwelle = 12;
    std::string line;
    for (int16_t field = 1; field <= 80; ++field) {
        std::string text;
        source->GetColumnText(field, 3, text);
        line += (field > 1 ? "\t" : "") + text;
    }
    line += "\r";
    std::string preset;
    source->GetColumnText(35, 3, preset);
    EXPECT_EQ(preset, "ohne") << "the channel of new orders by its name";

    // The import asks the program's record model, not the rows' stand-in.
    ASSERT_NE(fRecordsBefore, nullptr);
    SetEntityRecordModel(fRecordsBefore);
    TCommand* made = view->DoMenuCommand(2271);
    auto* import = dynamic_cast<TImportCommand*>(made);
    ASSERT_NE(import, nullptr) << "the list's import is made";
    import->SetEventData(line, -30000, kDuplicateSkipAll);
    int32_t error = 0;
    try {
        import->DoIt();
    } catch (...) {
        error = CaughtFailure(std::current_exception()).error;
    }
    import->Free();
    EXPECT_EQ(error, 0) << "a refused column answers -30000 minus its number";
    // The account's check may leave remarks in the import's log window.
    if (TLogErrorView* log = CurrentLogErrorView())
        if (auto* window = dynamic_cast<TWindow*>(log->GetWindow()))
            window->Close();
    TEigenkonto* imported = nullptr;
    for (int16_t position = 1; position <= gKontoMessenger->OwnAccountCount(); ++position)
        if (TEigenkonto* account = gKontoMessenger->OwnAccountAt(position, false);
            account && account->GetBezeichnung() == "Tagesgeld")
            imported = account;
    ASSERT_NE(imported, nullptr);
    for (int16_t field = 1; field <= 80; ++field) {
        std::string want, got;
        source->GetColumnText(field, 3, want);
        imported->GetColumnText(field, 3, got);
        EXPECT_EQ(got, want) << "field " << field;
    }
    ReleaseEntity(source);
}

} // namespace eigenkontolisttest
