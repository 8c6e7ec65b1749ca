// What the user sees of an execution: the question about a doubtful entry
// (its reasons, the default item disabled when the check failed, each
// item's answer) and the error window with its rows, both drawn offscreen
// and kept among the test artefacts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "AusfuehrungTestKonten.h"
#include "BridgeDialogSteps.h"
#include "BridgeViewEnvironment.h"
#include "UAusfuehrFehlerItem.h"
#include "UAusfuehrungCommand.h"
#include "UCommand.h"
#include "UContextMenu.h"
#include "UDialog.h"
#include "UEvtHandler.h"
#include "UStaticText.h"
#include "UWindow.h"
#include "ui/Views.h"

namespace bridge_fenster_test {

// Drives the standard services behind an execution's question and its error window against real
// views drawn offscreen. The view environment starts once for the suite; each test builds an
// application, then runs InitUAusfuehrung, then makes the entry both tests refer to. The question
// is modal, so a scripted step has to read and dismiss it from inside the ask call. The error
// window stays open after showErrorWindow returns, so its test can select rows and send keys to
// the list directly.
class ExecutionWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bridgetest::StartBridgeViews(); }
    void SetUp() override
    {
        ASSERT_TRUE(bridgetest::MakeBridgeApplication());
        // Set beforehand so that the check two lines down proves the init clears the flag; a flag
        // that was already false would prove nothing.
        gHBCIOperationRunning = true;
        InitUAusfuehrung();
        EXPECT_FALSE(gHBCIOperationRunning);
        EXPECT_EQ(GetSameContextMenuCommand(kCmdAusfuehrenAuswahl), kCmdAusfuehren);
        fEntry = ausfuehrungtest::NewTestEntry(nullptr, 2, 1);
    }
    void TearDown() override
    {
        // The entry goes before the application it was made under.
        ReleaseEntity(fEntry);
        bridgetest::FreeBridgeApplication();
    }
    ausfuehrungtest::TestEntry* fEntry = nullptr;
};

TEST_F(ExecutionWindows, TheQuestionShowsTheReasonsAndEachItemGivesItsAnswer)
{
    struct Case {
        bool ok;
        uint32_t item;
        AusfuehrAntwort expected;
    };
    // The failed check has only the SKIP row, because its default item is disabled and could not
    // be the user's answer.
    const std::vector<Case> cases = {
        {true, ui::FourCC("OK  "), AusfuehrAntwort::Ausfuehren},
        {true, ui::FourCC("SKIP"), AusfuehrAntwort::Ueberspringen},
        {true, ui::FourCC("CNCL"), AusfuehrAntwort::Abbrechen},
        {false, ui::FourCC("SKIP"), AusfuehrAntwort::Ueberspringen},
    };
    const AusfuehrungsBefehlDienste standard = StandardAusfuehrungsBefehlDienste();
    for (const Case& c : cases) {
        std::string shown;
        bool defaultEnabled = true;
        // The step runs inside ask below and writes to shown and defaultEnabled by reference, so
        // both are declared before it.
        bridgetest::DialogSteps steps({[&](TWindow& window, TDialogView& dialog) {
            if (auto* text = dynamic_cast<TStaticText*>(window.FindSubView(ui::FourCC("TEXT"))))
                text->GetText(shown);
            defaultEnabled = window.FindSubView(ui::FourCC("OK  "))->IsViewEnabled();
            if (!c.ok)
                SaveToolkitArtefact(GrabToolkitWindow(&window), "execution-question.png");
            dialog.Dismiss(c.item);
        }});
        EXPECT_EQ(standard.ask(fEntry, "Der Betrag liegt ueber dem Limit.", c.ok), c.expected);
        // Without this count a question that never opened could pass unnoticed in the fields that
        // keep their initial values.
        EXPECT_EQ(steps.Done(), 1u);
        EXPECT_EQ(shown, "Der Betrag liegt ueber dem Limit.");
        EXPECT_EQ(defaultEnabled, c.ok);
    }
}

TEST_F(ExecutionWindows, TheErrorWindowListsTheRowsItWasGiven)
{
    auto* rows = static_cast<TItemList*>(NewObjectOfClass(&TItemList::ClassRef()));
    rows->InitItemList(false);
    rows->InsertItem(NewAusfuehrFehlerItem("Die Bank hat den Auftrag abgelehnt.", fEntry));
    // Made with a reference of the test's own, given back only after the window with its rows has
    // been closed.
    auto* second = ausfuehrungtest::NewTestEntry(nullptr, 3, 1);
    rows->InsertItem(NewAusfuehrFehlerItem("Keine Verbindung zur Bank.", second));
    StandardAusfuehrungsBefehlDienste().showErrorWindow(rows, false);
    TWindow* window = FindFrameworkWindow(ui::FrontWindow());
    ASSERT_NE(window, nullptr);
    auto* list = dynamic_cast<TAusfuehrFehlerItemListView*>(window->FindSubView(ui::FourCC("ITEM")));
    ASSERT_NE(list, nullptr);
    // The window works on the very list it was given, which is why rows can still be asked for its
    // size below.
    EXPECT_EQ(list->fItemList, rows);
    EXPECT_EQ(list->fItemList->GetSize(), 2);
    SaveToolkitArtefact(GrabToolkitWindow(window), "execution-errors.png");

    // Return on the selected rows opens the entry of each (opening one
    // selects it alone, which must not end the walk).
    std::vector<TKontoeintrag*> opened;
    FehlerEintragOeffner previous = SetFehlerEintragOeffner([&](TKontoeintrag* e) { opened.push_back(e); });
    // Rows count from 1; the second argument is false for row 1 and true for row 2, which leaves
    // both selected when Return arrives.
    for (int32_t row = 1; row <= rows->GetSize(); ++row)
        list->SelectItemRow(static_cast<int16_t>(row), row > 1, false, false);
    EXPECT_TRUE(list->HasItemSelection());
    EventInfo event;
    event.what = 3;
    EXPECT_EQ(list->DoKeyCommand(13, 0, event), gNoChangesCommand);
    EXPECT_EQ(opened, (std::vector<TKontoeintrag*>{fEntry, second}));
    // Another key types into the list's selection instead.
    EXPECT_EQ(list->DoKeyCommand('k', 0, event), nullptr);
    SetFehlerEintragOeffner(previous);
    // Still two: the letter key opened no entry.
    EXPECT_EQ(opened.size(), 2u);
    window->Close();
    ReleaseEntity(second);
}

} // namespace bridge_fenster_test
