// The securities query as a command: the kernel run around it with the
// securities handler installed, every way out restoring the previous
// handler and the running flag (a failing final reset too), one job per
// account with the account's values, one list per answering account in
// list order, and the statement object deleted once, by its last list.
#include <gtest/gtest.h>

#include <cmath>

#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <QImage>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "../reports/ReportScreenTestSupport.h"
#include "ProgramOutput.h"
#include "UToolbarWindow.h"
#include "AusfuehrungTestKonten.h"
#include "BridgeViewEnvironment.h"
#include "ListLayoutStore.h"
#include "UEntityView.h"
#include "UWaehrung.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"
#include "CStr255_AC.h"
#include "DepotTestStatements.h"
#include "UDepotAbfrage.h"
#include "UToolboxUtilities.h"
#include "UDepotAbfrageItem.h"
#include "CommandFailure.h"
#include "UFailure.h"
#include "UHBCIAusfuehrungKernel.h"
#include "UList.h"
#include "UZugangKeys.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"

namespace depot_command_test {

using ausfuehrungtest::CountedAccount;
using ausfuehrungtest::NewCountedAccount;
using ausfuehrungtest::ZugangWerte;

// Turns a length-prefixed Pascal string into a std::string, so that Script's lambdas can put the
// kernel's arguments into their log lines.
std::string Text(const unsigned char* pascal) { return std::string(CStr255_AC(pascal).View()); }

// Two holdings, 50 units and a nominal amount of 100, identified by ISIN alone and without name
// lines. With the closing row of the statement itself this gives three rows, and the first column
// stays empty.
const std::string kStatement = ":16R:GENL\r\n:28E:1/ONLY\r\n:13A::STAT//004\r\n:20C::SEME//NONREF\r\n:23G:NEWM\r\n"
                               ":98A::STAT//20260315\r\n:97A::SAFE//10020030/1234567\r\n:17B::ACTI//Y\r\n:16S:GENL\r\n"
                               ":16R:FIN\r\n:35B:ISIN DE0005190003\r\n:93B::AGGR//UNIT/50,\r\n:16S:FIN\r\n"
                               ":16R:FIN\r\n:35B:ISIN DE0001102580\r\n:93B::AGGR//FAMT/100,\r\n:16S:FIN\r\n-";

// A kernel that records every call and answers as scripted.
struct Script {
    // One line per recorded call, in the order in which the command makes them. Its length also
    // yields the fake job pointers, and a test that runs the command several times has to clear it
    // between the runs.
    std::vector<std::string> calls;
    // Return codes for the scripted steps, 0 meaning success. The lambdas read them through this
    // when they are called, so a test may set them after the services have been installed in
    // SetUp.
    int32_t resetStart = 0, resetEnd = 0, execute = 0, addUser = 0, addOrder = 0;
    // The key is the value KontoToKernelContext gives for an account. An account without an entry
    // counts as not having answered.
    std::map<int32_t, DepotHandle> statements; // by host reference
    std::vector<std::string> titles;
    // Runs parallel to titles and holders: the same index in all three belongs to the same opened
    // list.
    std::vector<std::vector<DepotHandle>> lists;
    // The holders arrive with a reference that no window takes over here, so the fixture's
    // TearDown has to release them.
    std::vector<TGObjectRefCount*> holders;
    // What the handler and the flag were while the kernel ran.
    THBCIOutputHandler* handlerDuringRun = nullptr;
    bool runningDuringRun = false;

    // Starts from the standard services and replaces those that would reach the kernel, a window
    // or the clock; a service not named here keeps its standard behaviour. The lambdas capture
    // this, so the Script must outlive their installation, which TearDown sees to by putting the
    // earlier services back.
    DepotAbfrageDienste Dienste()
    {
        DepotAbfrageDienste d = StandardDepotAbfrageDienste();
        // The argument tells the first reset from the final one: false is logged as "reset 0" and
        // answers resetStart, true is logged as "reset 1" and answers resetEnd. The two can thus
        // fail independently.
        d.kernelReset = [this](bool close) {
            calls.push_back(close ? "reset 1" : "reset 0");
            return close ? resetEnd : resetStart;
        };
        // Handler and flag are sampled in here because the command has put both back by the time
        // Run returns; afterwards their values during the run could no longer be seen.
        d.kernelExecute = [this](int16_t mode) {
            calls.push_back("execute " + std::to_string(mode));
            handlerDuringRun = gHBCIOutputHandler;
            runningDuringRun = gHBCIOperationRunning;
            return execute;
        };
        // Codes pass through unchanged, so this service does not alter what a test has scripted.
        d.mapError = [](int32_t code) { return code; };
        d.jobCreate = [this](int32_t version, const unsigned char* address) {
            calls.push_back("job " + std::to_string(version) + " " + Text(address));
            // A made-up pointer that is not null and differs from job to job, since the log has
            // just grown by one entry. With "reset 0" as call 1 and the job as call 2 it is 0x200.
            // The lambdas here do not dereference it.
            return reinterpret_cast<CHBCIJob*>(uintptr_t{0x100} * calls.size());
        };
        d.jobAddUser = [this](CHBCIJob*, int32_t country, const unsigned char* bank, const unsigned char* user,
                              const unsigned char* kunde, int16_t procedure, bool signer) {
            // The last word appears only when the signer flag is set, so a missing flag shows up
            // as a different log line.
            calls.push_back("user " + std::to_string(country) + " " + Text(bank) + " " + Text(user) + " " +
                            Text(kunde) + " " + std::to_string(procedure) + (signer ? " signer" : ""));
            return addUser;
        };
        d.addDepotAufstellung = [this](CHBCIJob*, int32_t refCon, const unsigned char* number, int32_t country,
                                       const unsigned char* bank, const unsigned char* sub) {
            // The sub-account stands in brackets so that an empty one is visible as "[]". The
            // reference is turned back into an account at this point, and "ref" shows that it
            // still leads to one when the order is added.
            calls.push_back("depot " + Text(number) + " " + std::to_string(country) + " " + Text(bank) + " [" +
                            Text(sub) + "]" + (KernelContextToKonto(refCon) != nullptr ? " ref" : " noref"));
            return addOrder;
        };
        d.jobQueue = [this](CHBCIJob*) {
            calls.push_back("queue");
            return 0;
        };
        d.findJobByRefCon = [this](int32_t refCon) {
            // Any pointer other than null means that the account has answered. The lookup uses
            // count and not the index operator, which would insert an entry for an unknown
            // reference.
            return statements.count(refCon) != 0 ? reinterpret_cast<CHBCIJob*>(uintptr_t{0x10}) : nullptr;
        };
        d.getDepotAufstellung = [this](CHBCIJob*, int32_t refCon, DepotHandle& handle) {
            // Reached for references findJobByRefCon has confirmed; for an unknown one the index
            // operator would insert an empty handle and hand that out.
            handle = statements[refCon];
            return 0;
        };
        d.openAbrufDocument = [] {};
        d.executionMode = [] { return int16_t{2}; };
        d.setAbrufKonto = [](TEigenkonto*) {};
        // Records what would be shown and opens no window. As the holder is not released here, the
        // statement stays alive and a test can still inspect it after the command has ended.
        d.openDepotList = [this](TGObjectRefCount* holder, const std::vector<DepotHandle>& rows,
                                 const std::string& title) {
            holders.push_back(holder);
            lists.push_back(rows);
            titles.push_back(title);
        };
        // A fixed date and time, so that the list titles do not depend on the day of the test run.
        d.today = [] { return std::pair<std::string, std::string>("15.03.2026", "09:30"); };
        return d;
    }
};

// Runs the command against the scripted services. SetUp installs them and notes the output handler
// found there; TearDown undoes this and gives back the references that the tests have collected in
// fScript.holders and fAccounts.
class DepotCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_GT(res::OpenResFile(zentavo_test_paths::AppResourceFile()), 0); }
    void SetUp() override
    {
        // Installing returns the services that were active before. They are kept because TearDown
        // has to put them back before fScript, to which the lambdas point, is destroyed.
        fPrevious = SetDepotAbfrageDienste(fScript.Dienste());
        fHandlerBefore = gHBCIOutputHandler;
    }
    void TearDown() override
    {
        // The holders go first, while their statements still exist, since the last release of a
        // holder deletes its statement. DeleteAll at the end is for what no holder has taken
        // along.
        for (TGObjectRefCount* holder : fScript.holders)
            holder->Release();
        SetDepotAbfrageDienste(fPrevious);
        // Needed after the test that sets the flag itself and expects the command to leave it set;
        // otherwise the next test's command would be refused.
        gHBCIOperationRunning = false;
        for (CountedAccount* account : fAccounts)
            account->Drop();
        depottest::DeleteAll();
    }
    CountedAccount* Account(const std::string& number, const std::string& name)
    {
        ZugangWerte z;
        // The bank code given here is the one that appears in the "depot" log lines. The "user"
        // lines carry 12030000 instead, which is not taken from this argument. The account is
        // noted in fAccounts, and TearDown drops it.
        fAccounts.push_back(NewCountedAccount(z, number, 10020030));
        fAccounts.back()->fBezeichnung = name;
        return fAccounts.back();
    }
    // A command for the accounts, run; the failure's code or 0.
    int32_t Run(const std::vector<CountedAccount*>& accounts)
    {
        auto* command = static_cast<TDepotAbfrageCommandHBCI*>(NewObjectOfClass(&TDepotAbfrageCommandHBCI::ClassRef()));
        command->InitDepotAbfrageCommandHBCI(kDepotAbfrageCommandNumber, nullptr);
        command->fKontoList = NewList();
        for (CountedAccount* account : accounts) {
            // A reference for the command's list, separate from the test's own, which TearDown
            // gives back with Drop. The account can therefore still be used by the test after the
            // command is gone.
            account->Retain();
            command->fKontoList->InsertLast(account);
        }
        return commandtest::DoItAndFree(command);
    }
    void ExpectRestored()
    {
        // Compared with the handler found in SetUp and not with null, so the check holds whichever
        // handler was installed before the test.
        EXPECT_EQ(gHBCIOutputHandler, fHandlerBefore);
        EXPECT_FALSE(gHBCIOperationRunning);
    }
    Script fScript;
    DepotAbfrageDienste fPrevious;
    THBCIOutputHandler* fHandlerBefore = nullptr;
    std::vector<CountedAccount*> fAccounts;
};

// Each case lets at most one step fail and compares the returned code, the end of the call log and
// the restored globals. When adding the user fails, for example, the calls are "reset 0", "job",
// "user", "reset 1": nothing is queued or executed, but the final reset still comes.
TEST_F(DepotCommand, EveryWayOutRestoresTheHandlerAndTheFlagAndResetsOnce)
{
    struct Case {
        const char* what;
        int32_t resetStart, addUser, execute, resetEnd;
        int32_t expected;
        std::vector<std::string> tail; // the last kernel calls
    };
    const std::vector<Case> cases = {
        {"success", 0, 0, 0, 0, 0, {"execute 2", "reset 1"}},
        {"first reset fails", -32516, 0, 0, 0, -32516, {"reset 0", "reset 1"}},
        {"adding the user fails", 0, -32530, 0, 0, -32530, {"user 280 12030000 kunde1 kunde1 1 signer", "reset 1"}},
        {"the run fails", 0, 0, -32000, 0, -32000, {"execute 2", "reset 1"}},
        // The final reset's failure is reported after the handler and the
        // flag are back.
        {"final reset fails", 0, 0, 0, -32516, -32516, {"execute 2", "reset 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one script. Without clearing, the count of "reset 1" below would be 2 in
        // the second case.
        fScript.calls.clear();
        fScript.resetStart = c.resetStart;
        fScript.addUser = c.addUser;
        fScript.execute = c.execute;
        fScript.resetEnd = c.resetEnd;
        // The expectation goes through the kernel's own mapping, so the table of codes is not
        // repeated here. Where the mapping gives 0 the raw code is expected, which also covers the
        // success case.
        EXPECT_EQ(Run({Account("1234567", "Depot A")}), HBCIKernelMapError(c.expected) == 0 ? c.expected
                                                                                          : HBCIKernelMapError(c.expected));
        ExpectRestored();
        // Guards the iterator arithmetic of the next check: with fewer calls than the tail has
        // entries, end() minus the tail's size would lie before the beginning.
        ASSERT_GE(fScript.calls.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(fScript.calls.end() - c.tail.size(), fScript.calls.end()), c.tail);
        // The tail proves the order at the end only. An additional final reset earlier in the run
        // would pass it and is caught by this count.
        EXPECT_EQ(std::count(fScript.calls.begin(), fScript.calls.end(), "reset 1"), 1);
    }
}

TEST_F(DepotCommand, TheKernelRunsWithTheSecuritiesHandlerAndTheFlagSet)
{
    ASSERT_EQ(Run({Account("1234567", "Depot A")}), 0);
    // Checked apart from the comparison that follows, because a null handler would also differ
    // from an earlier handler that is not null.
    ASSERT_NE(fScript.handlerDuringRun, nullptr);
    EXPECT_NE(fScript.handlerDuringRun, fHandlerBefore);
    EXPECT_TRUE(fScript.runningDuringRun);
    // The securities handler leaves the end of the run to the command.
    ExpectRestored();
}

// The flag is set as if another operation were under way. The refusal comes before the first
// reset, so the log stays empty, and the flag must remain set because it belongs to that other
// operation. ExpectRestored does not fit here, as it expects the flag to be cleared.
TEST_F(DepotCommand, ARunningOperationRefusesAndChangesNothing)
{
    gHBCIOperationRunning = true;
    EXPECT_EQ(Run({Account("1234567", "Depot A")}), -50);
    EXPECT_TRUE(fScript.calls.empty());
    EXPECT_TRUE(gHBCIOperationRunning);
    EXPECT_EQ(gHBCIOutputHandler, fHandlerBefore);
}

// With an empty account list there is no job to run, so "execute" is missing between the two
// resets. This is a success with code 0 and without a list, not a failure.
TEST_F(DepotCommand, WithoutAccountsNothingIsSentAndTheKernelIsResetTwice)
{
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(fScript.calls, (std::vector<std::string>{"reset 0", "reset 1"}));
    EXPECT_TRUE(fScript.lists.empty());
}

TEST_F(DepotCommand, TwoAccountsGiveOneJobEachAndTwoListsInListOrder)
{
    CountedAccount* first = Account("1111111", "Depot Eins");
    CountedAccount* second = Account("2222222", "Depot Zwei");
    // Gets no entry in fScript.statements and stands between the two others in the account list,
    // so a missing answer must neither end the collecting nor shift the titles of the accounts
    // behind it.
    CountedAccount* silent = Account("3333333", "Depot Drei");
    int32_t error = 0;
    // The same conversion yields the reference the command hands to the kernel, so the script
    // finds the statement under the reference that comes back.
    fScript.statements[KontoToKernelContext(second)] = depottest::ParseStatement(kStatement, true, error);
    fScript.statements[KontoToKernelContext(first)] = depottest::ParseStatement(kStatement, true, error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(Run({first, silent, second}), 0);
    // Four calls per account (job, user, depot, queue) between the first reset and a single
    // execute for all jobs, 3 + 3 * 4 = 15 entries. The user is added anew to each job although it
    // is the same one, and the account without an answer is asked like the others.
    const std::vector<std::string> expected = {
        "reset 0",
        "job 300 https://banking.example/fints",
        "user 280 12030000 kunde1 kunde1 1 signer",
        "depot 1111111 280 10020030 [] ref",
        "queue",
        "job 300 https://banking.example/fints",
        "user 280 12030000 kunde1 kunde1 1 signer",
        "depot 3333333 280 10020030 [] ref",
        "queue",
        "job 300 https://banking.example/fints",
        "user 280 12030000 kunde1 kunde1 1 signer",
        "depot 2222222 280 10020030 [] ref",
        "queue",
        "execute 2",
        "reset 1",
    };
    EXPECT_EQ(fScript.calls, expected);
    // The account without an answer is left out.
    ASSERT_EQ(fScript.titles.size(), 2u);
    // Searched for and not compared as a whole, so the wording around the account's name and the
    // date may change without breaking the test.
    EXPECT_NE(fScript.titles[0].find("Depot Eins"), std::string::npos) << fScript.titles[0];
    EXPECT_NE(fScript.titles[1].find("Depot Zwei"), std::string::npos) << fScript.titles[1];
    EXPECT_NE(fScript.titles[0].find("15.03.2026"), std::string::npos);
    // Two holdings, then the closing row of the statement itself.
    ASSERT_EQ(fScript.lists[0].size(), 3u);
    // The closing row is the very handle the holder owns, not a copy, so the rows are valid only
    // as long as the holder keeps the statement.
    EXPECT_EQ(fScript.lists[0][2], fScript.holders[0]->fHandle);
    ExpectRestored();
}

TEST_F(DepotCommand, TheStatementGoesWithTheLastListThatShowsIt)
{
    for (const bool detailsFirst : {false, true}) {
        SCOPED_TRACE(detailsFirst ? "details window closed first" : "list window closed first");
        int32_t error = 0;
        const DepotHandle statement = depottest::ParseStatement(kStatement, true, error);
        ASSERT_EQ(error, 0);
        // The count runs 1 after InitGObjectRefCount, 2 after AddRef, 1 after the first Release
        // and 0 after the second. Only the step to 0 deletes the statement, whichever window the
        // release belongs to.
        auto* holder = static_cast<TGObjectRefCount*>(NewObjectOfClass(&TGObjectRefCount::ClassRef()));
        holder->InitGObjectRefCount(statement); // the securities list
        holder->AddRef();                       // a details list opened from it
        holder->Release();
        EXPECT_TRUE(depottest::Lives(statement)) << "one list still shows it";
        holder->Release();
        EXPECT_FALSE(depottest::Lives(statement));
    }
}

// The standard list: one row per holding and the bold closing row in the
// window of 'view' 3604, grabbed offscreen; the statement goes when both
// the list and a details list opened from it are gone.
// The program's views as far as the securities windows need them.
bool StartDepotWindows()
{
    bridgetest::StartBridgeViews();
    // Without an application no view can be opened. The callers wrap the result in ASSERT_TRUE, so
    // the test ends here; on success they have to call FreeBridgeApplication after closing their
    // windows.
    if (!bridgetest::MakeBridgeApplication())
        return false;
    entitytest::StartEntityUnit();
    InitUEntityView();
    InitUDepotAbfrage();
    InitUZentavoDialogItems();
    InitUWaehrung();
    InitUFormatNumber();
    InitUHFPrintHandler();
    return true;
}

// Every row at least as high as the list font in the row's own face asks,
// and high enough for each cell's text at its column's width.
void ExpectEveryCellShownWhole(TEntityList* list, TEntityTextGridView* view)
{
    for (int16_t row = 1; row <= view->fRowCount; ++row) {
        TextStyle style = view->fTextStyle;
        // Bit 1 of the face is bold. It is added for the closing row because a bold face may be
        // higher than the plain one; the cast is needed because the bitwise or is computed as int.
        style.face = static_cast<uint8_t>(style.face | (IsDepotZeileFett(list, row) ? 1 : 0));
        EXPECT_GE(view->GetRowHeight(row), DepotZeilenHoehe(style, 0) + view->fRowGap) << "row " << row;
        view->PrepareRow(row, 1, view->fColumnCount);
        for (int16_t column = 1; column <= view->fColumnCount; ++column) {
            std::string text;
            view->GetCellTextFor(text, 2, {row, column});
            // Both gaps are taken off, so the text is compared with the space really left to it: a
            // column 100 wide with a gap of 4 breaks its text at 96, and a row 30 high with a gap
            // of 2 offers 28.
            EXPECT_LE(GetTextHeight(text, view->GetColumnWidth(column) - view->fColumnGap, false, view->fTextStyle),
                      view->GetRowHeight(row) - view->fRowGap)
                << "row " << row << ", column " << column << ": " << text;
        }
    }
}

// Follows one statement through both windows: the list is opened, its rows measured before and
// after a font change, a details window opened from it, and then the list closed before the
// details to show that the statement lasts until the second close.
TEST_F(DepotCommand, TheListWindowShowsTheRowsAndTheStatementOutlivesItForItsDetails)
{
    ASSERT_TRUE(StartDepotWindows());
    int32_t error = 0;
    const DepotHandle statement = depottest::ParseStatement(kStatement, true, error);
    ASSERT_EQ(error, 0);
    auto* holder = static_cast<TGObjectRefCount*>(NewObjectOfClass(&TGObjectRefCount::ClassRef()));
    // This first reference passes to the list window, which gives it back on closing; the test
    // does not release it. The details window holds one of its own.
    holder->InitGObjectRefCount(statement);
    const std::vector<DepotHandle> rows = DepotZeilen(statement);
    TEntityList* list = nullptr;
    ASSERT_EQ(commandtest::FailureOf([&] { list = OpenDepotList(holder, rows, "Depot Eins vom 15.03.2026, 09:30 Uhr"); }), 0);
    TEntityTextGridView* view = list->fListView;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->fRowCount, 3);
    ASSERT_EQ(list->GetSize(), 3);
    EXPECT_FALSE(IsDepotZeileFett(list, 1));
    EXPECT_TRUE(IsDepotZeileFett(list, 3));
    std::string text;
    // Column 2 joins WKN and ISIN with " / ". This statement has no /DE/ line, so the ISIN stands
    // alone, without the separator.
    EXPECT_EQ(commandtest::FailureOf([&] { list->EntityAt(1)->GetColumnText(2, kDepotFormatListe, text); }), 0);
    EXPECT_EQ(text, "DE0005190003");
    auto* window = dynamic_cast<TWindow*>(view->GetWindow());
    ASSERT_NE(window, nullptr);
    std::string title;
    EXPECT_EQ(commandtest::FailureOf([&] { window->GetTitle(title); }), 0);
    EXPECT_EQ(title, "Depot Eins vom 15.03.2026, 09:30 Uhr");
    QImage grab;
    EXPECT_EQ(commandtest::FailureOf([&] { grab = GrabToolkitWindow(window); }), 0);
    EXPECT_FALSE(grab.isNull());
    SaveToolkitArtefact(grab, "securities-list.png");

    // Every row as high as the list font in its own face asks; a new list
    // font keeps the closing row bold and gives every row its height again.
    const auto heightsFollowTheStyles = [&] {
        for (int16_t row = 1; row <= view->fRowCount; ++row) {
            TextStyle style = view->fTextStyle;
            style.face = static_cast<uint8_t>(style.face | (IsDepotZeileFett(list, row) ? 1 : 0));
            // The three measures are rounded one by one, as rounding their sum can give another
            // height: 11.4, 2.4 and 0.4 make 11 + 2 + 0 = 13, while their sum of 14.2 would round
            // to 14.
            const cg::FontMetrics m = cg::MeasureFont(FontOfStyle(style));
            EXPECT_EQ(view->GetRowHeight(row), std::lround(m.ascent) + std::lround(m.descent) +
                                                   std::lround(m.leading) + view->fRowGap)
                << "row " << row;
        }
    };
    // Opened, the rows grow to what their cells need in the window's columns;
    // rows made again take the heights of their styles.
    ExpectEveryCellShownWhole(list, view);
    list->UpdateViewRowCount();
    heightsFollowTheStyles();
    // Taken after the rows were made again, so the comparison below sets one style's height
    // against another's and not against a height grown to fit a cell.
    const int16_t before = view->GetRowHeight(1);
    ListDisplaySettingsRecord settings;
    // Filled from the view first, so that of all the settings applied only the font size differs.
    view->FillColumnSettings(settings);
    settings.fontSize = static_cast<int16_t>(settings.fontSize * 2);
    view->ApplyColumnSettings(settings, true);
    EXPECT_GT(view->GetRowHeight(1), before);
    EXPECT_TRUE(IsDepotZeileFett(list, 3));
    heightsFollowTheStyles();
    // Rows made again keep their heights.
    list->UpdateViewRowCount();
    EXPECT_EQ(view->fRowCount, 3);
    heightsFollowTheStyles();

    // The first row's details in a window of their own.
    TEntityList* details = nullptr;
    // Where the first row's first cell stands when its details are opened.
    QDPoint cellTopLeft = 0, cellBottomRight = 0;
    view->VRectToGlobal(view->GetCellRect({1, 1}), cellTopLeft, cellBottomRight);
    ASSERT_EQ(commandtest::FailureOf([&] { details = OpenDepotDetails(list, rows[0], "Position"); }), 0);
    ASSERT_NE(details, nullptr);
    ASSERT_NE(details->fListView, nullptr);
    // A heading and a blank row come before the values, so a size above 3 means that more than the
    // first value is listed.
    EXPECT_GT(details->GetSize(), 3);
    std::string first;
    // Rows 1 and 2 are the heading and the blank row. The holding has no name and empty columns
    // are left out, so row 3 already shows the identification.
    details->EntityAt(3)->GetColumnText(2, kDepotFormatListe, first);
    EXPECT_EQ(first, "DE0005190003");
    auto* detailsWindow = dynamic_cast<TWindow*>(details->fListView->GetWindow());
    SaveToolkitArtefact(GrabToolkitWindow(detailsWindow), "securities-details.png");
    // The details stand 10 points right of and 20 below the bottom-left
    // corner of that cell.
    EXPECT_EQ(detailsWindow->fLocation.h, QDPointH(cellTopLeft) + 10);
    EXPECT_EQ(detailsWindow->fLocation.v, QDPointV(cellBottomRight) + 20);

    EXPECT_EQ(commandtest::FailureOf([&] { window->Close(); }), 0);
    EXPECT_TRUE(depottest::Lives(statement)) << "the details still show it";
    EXPECT_EQ(commandtest::FailureOf([&] { detailsWindow->Close(); }), 0);
    EXPECT_FALSE(depottest::Lives(statement));
    bridgetest::FreeBridgeApplication();
}

// A holding whose name the bank gives on two lines: its row grows to both
// lines when the list opens.
TEST_F(DepotCommand, ARowOfSeveralLinesIsShownWhole)
{
    ASSERT_TRUE(StartDepotWindows());
    // The first holding has two name lines after its WKN, the second has none. The two-line row
    // thus stands beside one of ordinary height.
    const std::string twoLines = ":16R:GENL\r\n:28E:1/ONLY\r\n:13A::STAT//004\r\n:20C::SEME//NONREF\r\n:23G:NEWM\r\n"
                                 ":98A::STAT//20260315\r\n:97A::SAFE//10020030/1234567\r\n:17B::ACTI//Y\r\n"
                                 ":16S:GENL\r\n:16R:FIN\r\n:35B:ISIN DE0005190003\r\n/DE/519000\r\n"
                                 "BAY.MOTOREN WERKE AG\r\nSTAMMAKTIEN\r\n:93B::AGGR//UNIT/50,\r\n:16S:FIN\r\n"
                                 ":16R:FIN\r\n:35B:ISIN DE0001102580\r\n:93B::AGGR//FAMT/100,\r\n:16S:FIN\r\n-";
    int32_t error = 0;
    const DepotHandle statement = depottest::ParseStatement(twoLines, true, error);
    ASSERT_EQ(error, 0);
    auto* holder = static_cast<TGObjectRefCount*>(NewObjectOfClass(&TGObjectRefCount::ClassRef()));
    holder->InitGObjectRefCount(statement);
    TEntityList* list = nullptr;
    ASSERT_EQ(commandtest::FailureOf([&] { list = OpenDepotList(holder, DepotZeilen(statement), "Depot"); }), 0);
    TEntityTextGridView* view = list->fListView;
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->fRowCount, 3);
    const cg::FontMetrics m = cg::MeasureFont(FontOfStyle(view->fTextStyle));
    const int32_t line = std::lround(m.ascent) + std::lround(m.descent) + std::lround(m.leading);
    EXPECT_GE(view->GetRowHeight(1), 2 * line + view->fRowGap) << "both lines of the name";
    ExpectEveryCellShownWhole(list, view);
    EXPECT_TRUE(IsDepotZeileFett(list, 3));
    auto* window = dynamic_cast<TWindow*>(view->GetWindow());
    ASSERT_NE(window, nullptr);
    SaveToolkitArtefact(GrabToolkitWindow(window), "securities-list-two-lines.png");
    EXPECT_EQ(commandtest::FailureOf([&] { window->Close(); }), 0);
    // No details window was opened, so the list held the sole reference and closing it deletes the
    // statement.
    EXPECT_FALSE(depottest::Lives(statement));
    bridgetest::FreeBridgeApplication();
}

// Window positions and list layouts as the database keeps them: records by
// their 12 key bytes after the first two.
using Key = std::array<uint8_t, 12>;
// Takes bytes 2 to 13 of a record as its key, so the record must be at least 14 bytes long.
// Copying with memcpy avoids reading through a pointer of another type or alignment.
Key KeyOf(const void* record)
{
    Key key{};
    std::memcpy(key.data(), static_cast<const uint8_t*>(record) + 2, key.size());
    return key;
}

// Keeps window positions in memory and copies whole records in. The windows write to it through
// the database interface, while the tests look into records directly.
class PositionStore : public WindowPositionDatabase {
public:
    bool IsReadOnly() override { return false; }
    // Answers an exact key match only and does not go on to the next greater record. Without a
    // match the test function is not called, which is how the caller learns that nothing is kept.
    void SearchGreaterEqual(int16_t, const PositionKeyDescription&, const void* record, RecordTest test,
                            void* context) override
    {
        if (auto it = records.find(KeyOf(record)); it != records.end())
            test(&it->second, context);
    }
    void RewriteRecord(int16_t, const PositionKeyDescription&, const void* record) override
    {
        auto it = records.find(KeyOf(record));
        // A missing record is a failure here, so a new one has to come in through AddRecord. The
        // copy below relies on Failure leaving the method, as the iterator would otherwise point
        // past the end.
        if (it == records.end())
            Failure(kNoSuchKeyError, 0);
        std::memcpy(&it->second, record, sizeof(WindowPositionRecord));
    }
    void AddRecord(int16_t, const void* record) override
    {
        // The index operator creates the entry or overwrites one with the same key, so adding a
        // duplicate is not reported.
        std::memcpy(&records[KeyOf(record)], record, sizeof(WindowPositionRecord));
    }
    std::map<Key, WindowPositionRecord> records;
};

using LayoutStore = listlayouttest::LayoutStore;

constexpr int32_t kUser = 7;
constexpr uint32_t kWind = 0x77696E64; // 'wind'

// A statement with names under the ISINs, short enough for the first column.
const std::string kNamedStatement =
    ":16R:GENL\r\n:28E:1/ONLY\r\n:13A::STAT//004\r\n:20C::SEME//NONREF\r\n:23G:NEWM\r\n"
    ":98A::STAT//20260315\r\n:97A::SAFE//10020030/1234567\r\n:17B::ACTI//Y\r\n:16S:GENL\r\n"
    ":16R:FIN\r\n:35B:ISIN DE0005190003\r\nMOTOREN AG\r\n:93B::AGGR//UNIT/50,\r\n:16S:FIN\r\n"
    ":16R:FIN\r\n:35B:ISIN DE0001102580\r\nBUND 2031\r\n:93B::AGGR//FAMT/100,\r\n:16S:FIN\r\n-";

// Adds to DepotCommand what the windows read and write: in-memory stores for positions and list
// layouts, a fixed user and a switchable Option key. The statement is parsed once and shared by
// the windows a test opens one after another.
class DepotWindows : public DepotCommand {
protected:
    void SetUp() override
    {
        DepotCommand::SetUp();
        ASSERT_TRUE(StartDepotWindows());
        // The stores are members handed over by address, so TearDown must take them out again
        // before the fixture is destroyed.
        SetWindowPositionDatabase(&fPositions);
        SetEntityListDatabase(&fLayouts);
        SetCurrentUserIDSource([] { return kUser; });
        // The lambda reads fOption at each query, so a test can press and release Option between
        // two windows.
        SetOptionKeySourceForTesting([this] { return fOption; });
        int32_t error = 0;
        fStatement = depottest::ParseStatement(kNamedStatement, true, error);
        ASSERT_EQ(error, 0);
        fHolder = static_cast<TGObjectRefCount*>(NewObjectOfClass(&TGObjectRefCount::ClassRef()));
        fHolder->InitGObjectRefCount(fStatement);
        // The holder's first reference is the test's: the statement stays
        // across the windows.
        fRows = DepotZeilen(fStatement);
    }
    void TearDown() override
    {
        // With the test's windows closed this is the last reference and deletes the statement,
        // before the base class clears what is left. The rest is undone after it, and the base
        // class, set up first, comes last.
        fHolder->Release();
        SetOptionKeySourceForTesting(nullptr);
        SetCurrentUserIDSource(nullptr);
        SetEntityListDatabase(nullptr);
        SetWindowPositionDatabase(nullptr);
        bridgetest::FreeBridgeApplication();
        DepotCommand::TearDown();
    }
    TEntityList* OpenList()
    {
        // Each list window takes over one reference and gives it back on closing. Without this the
        // first Close would use up the test's own reference, and the next OpenList would show rows
        // of a deleted statement.
        fHolder->AddRef();
        TEntityList* list = nullptr;
        EXPECT_EQ(commandtest::FailureOf([&] { list = OpenDepotList(fHolder, fRows, "Depot"); }), 0);
        return list;
    }
    static TWindow* WindowOf(TEntityList* list) { return dynamic_cast<TWindow*>(list->fListView->GetWindow()); }

    PositionStore fPositions;
    LayoutStore fLayouts;
    bool fOption = false;
    DepotHandle fStatement = 0;
    TGObjectRefCount* fHolder = nullptr;
    std::vector<DepotHandle> fRows;
};

// The securities list takes its kept size back when it opens again, even
// one below the windows' least size, but stays where it was opened; with
// Option held it opens as its resource says. The size is kept per user
// under the view resource.
TEST_F(DepotWindows, TheListKeepsItsSizeButNotItsPlace)
{
    // The first opening finds no kept record, so its size is the resource's and serves as
    // reference for the Option case at the end.
    TEntityList* list = OpenList();
    ASSERT_NE(list, nullptr);
    auto* window = dynamic_cast<TSaveSizeWindow*>(WindowOf(list));
    ASSERT_NE(window, nullptr);
    const VPoint opened = window->fLocation;
    const VPoint resourceSize = window->fSize;
    // The first member of VPoint is v, hence the vertical difference comes first. For a window 500
    // wide and a scroller 485 wide the horizontal margin is -15, and it must be the same after the
    // window has been resized.
    const VPoint scrollerMargin{window->FindSubView(0x726F6C6C)->fSize.v - resourceSize.v,
                                window->FindSubView(0x726F6C6C)->fSize.h - resourceSize.h};
    struct Case {
        int32_t width, height;
    };
    // The second pass starts with a record already kept, so the new size has to replace the
    // earlier one and not merely be added.
    for (const Case c : {Case{700, 240}, Case{1200, 500}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ASSERT_EQ(commandtest::FailureOf([&] { window->Resize(c.width, c.height, false); }), 0);
        // Moved well away from where it opened, so that a place wrongly kept would show in the
        // location checks below.
        window->MoveTo(opened.h + 150, opened.v + 90, false);
        EXPECT_EQ(commandtest::FailureOf([&] { window->Close(); }), 0);
        // Only user and view are filled in; the remaining key bytes keep the record's defaults and
        // have to match those the window writes.
        WindowPositionRecord key;
        key.userID = kUser;
        key.viewID = 3604;
        ASSERT_EQ(fPositions.records.count(KeyOf(&key)), 1u);
        const WindowPositionRecord& kept = fPositions.records[KeyOf(&key)];
        EXPECT_EQ(kept.width, c.width);
        EXPECT_EQ(kept.height, c.height);

        list = OpenList();
        ASSERT_NE(list, nullptr);
        window = dynamic_cast<TSaveSizeWindow*>(WindowOf(list));
        ASSERT_NE(window, nullptr);
        // Fetches the position the window really has on screen, so the comparison does not rest on
        // a value set before it was shown.
        window->SyncLocationFromWindow(false);
        EXPECT_EQ(window->fSize.h, c.width);
        EXPECT_EQ(window->fSize.v, c.height);
        EXPECT_EQ(window->fLocation.h, opened.h);
        EXPECT_EQ(window->fLocation.v, opened.v);
    }
    // The list's scroller follows the window, below the header.
    TView* scroller = window->FindSubView(0x726F6C6C); // 'roll'
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(scroller->fSize.h - window->fSize.h, scrollerMargin.h);
    EXPECT_EQ(scroller->fSize.v - window->fSize.v, scrollerMargin.v);
    const QImage grab = GrabToolkitWindow(window);
    EXPECT_EQ(grab.width(), 1200);
    SaveToolkitArtefact(grab, "securities-list-kept-size.png");
    EXPECT_EQ(commandtest::FailureOf([&] { window->Close(); }), 0);

    // Option held: the resource's size, and nothing kept on closing.
    fOption = true;
    list = OpenList();
    window = dynamic_cast<TSaveSizeWindow*>(WindowOf(list));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->fSize.h, resourceSize.h);
    EXPECT_EQ(window->fSize.v, resourceSize.v);
    // A size unlike both kept ones. That the next window, opened without Option, is 1200 wide
    // again proves that this 640 was not stored.
    window->Resize(640, 200, false);
    EXPECT_EQ(commandtest::FailureOf([&] { window->Close(); }), 0);
    fOption = false;
    list = OpenList();
    window = dynamic_cast<TSaveSizeWindow*>(WindowOf(list));
    EXPECT_EQ(window->fSize.h, 1200);
    EXPECT_EQ(commandtest::FailureOf([&] { window->Close(); }), 0);
}

// A font chosen for either list is kept under the user, the list's kind
// and its window, and comes back when the list opens again: the rows as
// high as the kept font asks, the closing row still bold.
TEST_F(DepotWindows, EachListKeepsItsFontAndReadsItBack)
{
    // List and details get different sizes, 7 and 3 above the original, so that a mix-up of their
    // records would be noticed.
    TEntityList* list = OpenList();
    ASSERT_NE(list, nullptr);
    TEntityTextGridView* view = list->fListView;
    const int16_t size = view->fTextStyle.size;
    const int16_t rowHeight = view->GetRowHeight(1);
    ListDisplaySettingsRecord settings;
    view->FillColumnSettings(settings);
    settings.fontSize = static_cast<int16_t>(size + 7);
    view->ApplyColumnSettings(settings, true);
    view->SaveColumnSettings();
    TEntityList* details = nullptr;
    ASSERT_EQ(commandtest::FailureOf([&] { details = OpenDepotDetails(list, fRows[0], "Position"); }), 0);
    details->fListView->FillColumnSettings(settings);
    settings.fontSize = static_cast<int16_t>(size + 3);
    details->fListView->ApplyColumnSettings(settings, true);
    details->fListView->SaveColumnSettings();
    EXPECT_EQ(commandtest::FailureOf([&] { WindowOf(details)->Close(); }), 0);
    EXPECT_EQ(commandtest::FailureOf([&] { WindowOf(list)->Close(); }), 0);

    // One record per list: user, kind, then the window's identifier.
    std::map<uint32_t, int16_t> kept;
    for (const auto& stored : fLayouts.files[kListDisplaySettingsFile]) {
        ListDisplaySettingsRecord record;
        // The store holds raw bytes; they are copied into a record before its fields are read.
        std::memcpy(&record, stored.data(), sizeof record);
        EXPECT_EQ(record.userID, kUser);
        EXPECT_EQ(static_cast<uint32_t>(record.subKey), kWind);
        kept[record.listKind] = record.fontSize;
    }
    // The map is keyed by list kind, the securities list first and the details second. With an
    // original size of 9 the kept sizes are 16 and 12.
    EXPECT_EQ(kept, (std::map<uint32_t, int16_t>{{0x6465706F, size + 7}, {0x64656465, size + 3}})); // 'depo', 'dede'

    list = OpenList();
    view = list->fListView;
    EXPECT_EQ(view->fTextStyle.size, size + 7);
    EXPECT_GT(view->GetRowHeight(1), rowHeight);
    ExpectEveryCellShownWhole(list, view);
    EXPECT_TRUE(IsDepotZeileFett(list, view->fRowCount));
    // Opened for the other holding on purpose: the font belongs to the kind of list and not to the
    // position whose details were shown when it was chosen.
    ASSERT_EQ(commandtest::FailureOf([&] { details = OpenDepotDetails(list, fRows[1], "Position"); }), 0);
    EXPECT_EQ(details->fListView->fTextStyle.size, size + 3);
    EXPECT_EQ(commandtest::FailureOf([&] { WindowOf(details)->Close(); }), 0);
    EXPECT_EQ(commandtest::FailureOf([&] { WindowOf(list)->Close(); }), 0);
}

// The details view is locked, as its rows are read-only, but the scroller
// holding its columns stays usable; rows cannot be deleted or opened.
TEST_F(DepotWindows, TheDetailsAreLockedButTheirColumnsStayUsable)
{
    TEntityList* list = OpenList();
    ASSERT_NE(list, nullptr);
    TEntityList* details = nullptr;
    ASSERT_EQ(commandtest::FailureOf([&] { details = OpenDepotDetails(list, fRows[0], "Position"); }), 0);
    TWindow* window = WindowOf(details);
    auto* entityView = dynamic_cast<TDepotDetailsEntityView*>(window->FindSubView(0x444C4F47)); // 'DLOG'
    ASSERT_NE(entityView, nullptr);
    EXPECT_TRUE(entityView->fLocked);
    TView* columns = window->FindSubView(0x4353504C); // 'CSPL'
    ASSERT_NE(columns, nullptr);
    // The scroller is disabled by hand first, so that finding it enabled can only come from
    // SetLocked. The view is locked already, so the call has to do this work even when the locked
    // state does not change.
    columns->SetViewEnabled(false, false);
    entityView->SetLocked(true);
    EXPECT_TRUE(columns->IsViewEnabled());
    // gNoChangesCommand stands for no action, so neither deleting nor opening a details row leads
    // anywhere.
    EXPECT_EQ(details->fListView->MakeDeleteCommand(0), gNoChangesCommand);
    EXPECT_EQ(details->fListView->MakeOpenCommand(0), gNoChangesCommand);
    EXPECT_EQ(list->fListView->MakeDeleteCommand(0), gNoChangesCommand);
    SaveToolkitArtefact(GrabToolkitWindow(window), "securities-details-locked.png");
    EXPECT_EQ(commandtest::FailureOf([&] { window->Close(); }), 0);
    EXPECT_EQ(commandtest::FailureOf([&] { WindowOf(list)->Close(); }), 0);
}

// Printed on the PDF printer, the securities list and the details read
// back with pdftotext: the holdings' names and amounts, and the footer.
TEST_F(DepotWindows, BothListsPrintTheirRows)
{
    // The printed file is checked through this external tool; where it is missing the test is
    // skipped and does not count as failed.
    if (!std::filesystem::exists("/usr/bin/pdftotext"))
        GTEST_SKIP() << "poppler-utils is not installed; scripts/install-deps installs it";
    TEntityList* list = OpenList();
    ASSERT_NE(list, nullptr);
    const std::filesystem::path pdf = std::filesystem::path(ZENTAVO_TEST_ARTEFACT_DIR) / "securities-list.pdf";
    auto* handler = dynamic_cast<TStdPrintHandler*>(list->fListView->fPrintHandler);
    ASSERT_NE(handler, nullptr);
    ASSERT_TRUE(PrintToPdf(handler, pdf));
    // The -layout option keeps the columns of a row side by side, and the final dash sends the
    // text to standard output, from which it is read. The quotes keep a path with blanks together.
    const std::string text = OutputOf("/usr/bin/pdftotext -layout '" + pdf.string() + "' -");
    for (const std::string& expected : {std::string("MOTOREN AG"), std::string("BUND 2031"),
                                        std::string("DE0005190003"), std::string("DE0001102580"),
                                        std::string("Seite 1 von ")})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    std::string amount;
    list->EntityAt(1)->GetColumnText(3, kDepotFormatListe, amount);
    // Read from the list itself, so the printed text must agree with the shown one, unit included.
    // This check must come before the search, because an empty amount would be found in any text.
    EXPECT_NE(amount.find("50"), std::string::npos) << amount;
    EXPECT_NE(text.find(amount), std::string::npos) << amount << "\n" << text;
    list->EntityAt(2)->GetColumnText(3, kDepotFormatListe, amount);
    EXPECT_NE(amount.find("100"), std::string::npos) << amount;
    EXPECT_NE(text.find(amount), std::string::npos) << amount << "\n" << text;

    TEntityList* details = nullptr;
    // The second holding is used here, so the name and the ISIN searched for below must come from
    // the row passed in and not simply from the first one.
    ASSERT_EQ(commandtest::FailureOf([&] { details = OpenDepotDetails(list, fRows[1], "Position"); }), 0);
    const std::filesystem::path detailsPdf =
        std::filesystem::path(ZENTAVO_TEST_ARTEFACT_DIR) / "securities-details.pdf";
    handler = dynamic_cast<TStdPrintHandler*>(details->fListView->fPrintHandler);
    ASSERT_NE(handler, nullptr);
    ASSERT_TRUE(PrintToPdf(handler, detailsPdf));
    const std::string detailText = OutputOf("/usr/bin/pdftotext -layout '" + detailsPdf.string() + "' -");
    EXPECT_NE(detailText.find("BUND 2031"), std::string::npos) << detailText;
    EXPECT_NE(detailText.find("DE0001102580"), std::string::npos) << detailText;
    EXPECT_EQ(commandtest::FailureOf([&] { WindowOf(details)->Close(); }), 0);
    EXPECT_EQ(commandtest::FailureOf([&] { WindowOf(list)->Close(); }), 0);
}

} // namespace depot_command_test
