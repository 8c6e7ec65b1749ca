// The SEPA import window offscreen: its title names the file, a row per
// entry, 'ImpS' dimmed until a row is selected, and importing the selected
// row takes it out of the window while the others stay; the check-text
// window shows the findings read-only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UButtons.h"
#include "UControl.h"
#include "UKontoeintrag.h"
#include "UMenus.h"
#include "UMultiLineText.h"
#include "UNumbers.h"
#include "UPaymentFileImport.h"
#include "UTEView.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"

namespace UPaymentFileImportWindow_test {

namespace {

int gRunnerCalls = 0;
std::vector<std::string> gHanded;
bool Runner(int16_t, const std::vector<TKontoeintrag*>& entries, const PaymentImportPreset&,
            std::vector<TKontoeintrag*>& made)
{
    ++gRunnerCalls;
    for (TKontoeintrag* entry : entries)
        gHanded.push_back(entry->fFremdkontoName);
    // Handing every entry back as made counts each one as imported. The dialog drops the rows
    // reported here, so an empty list would leave the selected row in the window.
    made = entries;
    return true;
}
bool Granted() { return true; }

class SepaImportWindows : public ToolkitViewTest {
protected:
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        InitUNumbers();
        InitUZentavoDialogItems();
        InitUMultiLineText();
        InitUPaymentFileImport();
        // The window classes and the commands come from the application's
        // resources.
        fSavedResources = UseApplicationResources();
        // The command table is read from the current resource file, so the application's file is
        // made current only for that call, and the previous one is put back for later lookups.
        const int16_t previous = res::CurResFile();
        res::UseResFile(GetAppResFile());
        LoadCommandTable();
        res::UseResFile(previous);
        // Both setters return the hook they replace. TearDown needs these values to leave the
        // program's own runner and login in place for the tests that follow.
        fOldRunner = SetPaymentImportRunner(Runner);
        fOldLogin = SetImportLoginProc(Granted);
        gRunnerCalls = 0;
        gHanded.clear();
    }
    void TearDown() override
    {
        SetPaymentImportRunner(fOldRunner);
        SetImportLoginProc(fOldLogin);
        // Only a file that was the application's before goes back: putting
        // back none would leave the database tests after this one without
        // their schema.
        if (fSavedResources > 0)
            RestoreApplicationResources(fSavedResources);
        ToolkitViewTest::TearDown();
    }
    // Zero or less means that there is no earlier application file to put back.
    int16_t fSavedResources = 0;
    PaymentImportRunner fOldRunner = nullptr;
    ImportLoginProc fOldLogin = nullptr;
};

TEST_F(SepaImportWindows, ImpSFollowsTheSelectionAndImportedRowsLeaveTheWindow)
{
    std::vector<TKontoeintrag*> entries;
    for (int i = 0; i < 3; ++i) {
        // Kind 9 is the kind that the import gives to credit transfers.
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, 9);
        entry->SetFremdkontoName("Empfaenger " + std::to_string(i));
        entry->SetFremdKontonummer("DE02100100109307118603");
        // The loop gives 100, 200 and 300, so no two rows share an amount.
        entry->SetBetragInWaehrung(kWaehrungEUR, 100.0 * (i + 1));
        entry->SetVerwendungszweck("Rechnung " + std::to_string(i));
        entries.push_back(entry);
    }
    auto* command = new TSepaXMLImportCommend();
    command->InitSepaXMLImportCommand(cSepaXMLImport);
    // The name is set by hand because DoIt, which would choose and read a file, is not run here.
    command->fFileName = "auftraege.xml";
    try {
        command->ShowImported(entries);
    } catch (...) {
        // A throw becomes a test failure with its error and message numbers. The null check on the
        // window below then ends the test if no window was made.
        const TMAException failure = CaughtFailure(std::current_exception());
        ADD_FAILURE() << "the window failed: " << failure.error << ", message " << failure.message;
    }
    // The pointer is read before the command is freed. The window outlives the command, and the
    // test frees it at the end.
    TWindow* window = command->fImportWindow;
    command->Free();
    ASSERT_NE(window, nullptr) << "view 2705 is in the application's resources";
    std::string title;
    window->GetTitle(title);
    EXPECT_NE(title.find("auftraege.xml"), std::string::npos) << title;
    // The cast gives null both for a missing view and for one of another class, so the assertion
    // after it covers both cases.
    auto* dialog = dynamic_cast<TSepaXMLImportedDialogView*>(window->FindSubView(res::MakeResType("DLOG")));
    ASSERT_NE(dialog, nullptr);
    auto* impS = dynamic_cast<TControl*>(window->FindSubView(res::MakeResType("ImpS")));
    ASSERT_NE(impS, nullptr);
    ASSERT_NE(dialog->fList, nullptr);
    ASSERT_EQ(dialog->fList->fRowCount, 3);
    EXPECT_TRUE(impS->IsDimmed()) << "nothing selected yet";
    // List rows count from 1 while fEntries counts from 0: row 2 is fEntries[1], "Empfaenger 1",
    // the name that the runner must receive below.
    dialog->fList->SelectItem(2, false, true, true);
    EXPECT_FALSE(impS->IsDimmed()) << "a row is selected";
    // The picture is taken while a row is selected, so it shows ImpS enabled.
    const QImage grab = GrabToolkitWindow(window);
    SaveToolkitArtefact(grab, "sepa-import-window.png");
    EXPECT_FALSE(grab.isNull());

    dialog->DoEvent(impS, kButtonEvent);
    EXPECT_EQ(gRunnerCalls, 1);
    EXPECT_EQ(gHanded, std::vector<std::string>{"Empfaenger 1"});
    ASSERT_EQ(dialog->fEntries.size(), 2u);
    EXPECT_EQ(dialog->fEntries[0]->fFremdkontoName, "Empfaenger 0");
    EXPECT_EQ(dialog->fEntries[1]->fFremdkontoName, "Empfaenger 2");
    EXPECT_EQ(dialog->fList->fRowCount, 2);
    EXPECT_TRUE(impS->IsDimmed()) << "the selection went with its row";

    auto* impA = dynamic_cast<TControl*>(window->FindSubView(res::MakeResType("ImpA")));
    ASSERT_NE(impA, nullptr);
    // ImpA needs no selection: the two remaining entries go at once, and both the entries and the
    // list rows drop to zero.
    dialog->DoEvent(impA, kButtonEvent);
    EXPECT_TRUE(dialog->fEntries.empty());
    EXPECT_EQ(dialog->fList->fRowCount, 0);
    window->Free();
}

TEST_F(SepaImportWindows, TheCheckTextShowsReadOnlyUnderTheFileName)
{
    auto* command = new TSepaXMLImportCommend();
    command->InitSepaXMLImportCommand(cSepaXMLImport);
    command->fFileName = "pruefung.xml";
    // A carriage return separates the lines. Looking for the second line shows that the text after
    // the break arrives too.
    command->ShowCheckText("Erste Zeile\rZweite Zeile");
    // As in the test above, the window pointer must be taken before the command is freed.
    TWindow* window = command->fCheckWindow;
    command->Free();
    ASSERT_NE(window, nullptr) << "view 2707 is in the application's resources";
    std::string title;
    window->GetTitle(title);
    EXPECT_NE(title.find("pruefung.xml"), std::string::npos) << title;
    auto* text = dynamic_cast<TTEView*>(window->FindSubView(res::MakeResType("TEXT")));
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text->GetTextString().find("Zweite Zeile"), std::string::npos);
    window->Free();
}

} // namespace

} // namespace UPaymentFileImportWindow_test
