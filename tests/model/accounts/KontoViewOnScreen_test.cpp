// The account editor's view offscreen over a database with a small bank
// directory: the bank of a typed code shown by name and seat at once, the
// editor's alerts about its bank kept until its window is in front, a
// change and a deletion of the shown bank, and the '?   ' button that
// chooses a bank in the bank chooser with the shown one selected.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "../../framework/AlertWindowSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "BankTestDatabase.h"
#include "ChooserTestSupport.h"
#include "UBankViews.h"
#include "UButtons.h"
#include "UKonto.h"
#include "UKontoView.h"
#include "UPopup.h"
#include "ui/TextView.h"
#include "ui/Views.h"

namespace kontoviewtest {

using namespace choosertest;

constexpr int16_t kKontoViewFixture = 5931;
constexpr uint32_t kKontoKind = 0x464B4F4E; // 'FKON'

// One bank per line, with columns separated by tabs; the last line leaves its final column, the
// BIC, empty. The lines are not in name order, so the chooser test can tell a sorted list from one
// in file order.
const char kViewDirectory[] = "37040044\tCommerzbank\tK\x9aln\t13\tCOBADEFFXXX\r\n"
                              "50010517\tING-DiBa\tFrankfurt am Main\t09\tINGDDEFFXXX\r\n"
                              "10020000\tBerliner Bank\tBerlin\t09\t\r\n";

std::string Utf8(const std::string& macRoman)
{
    return cf::ConvertText(macRoman, cf::Encoding::MacRoman, cf::Encoding::UTF8).value_or("?");
}

class KontoViewOnScreen : public BankViewTest {
protected:
    void SetUp() override
    {
        BankViewTest::SetUp();
        // Comes after the base class's SetUp, which provides the database, and before the window
        // is opened, so the editor finds the banks from the start.
        ASSERT_EQ(banktest::ImportText(kViewDirectory).stored, 3);
        ASSERT_NE(OpenWindow(kKontoViewFixture), nullptr);
        fView = dynamic_cast<TKontoView*>(window_->FindSubView(ui::FourCC("DLOG")));
        ASSERT_NE(fView, nullptr);
        window_->Open();
        window_->Select(false);
        // Registers the view with the database, so that saving or deleting a bank reaches the
        // editor; TearDown takes it out again before the window goes.
        gCurrentDatabase->RegisterWindow(fView);
        fKonto = new TKonto();
        fKonto->IKonto(kKontoKind, 0, nullptr);
        fKonto->SetBezeichnung("Giro");
        fKonto->fEditView = fView;
    }
    void TearDown() override
    {
        // Each step checks its pointer because SetUp may have stopped early. The account loses its
        // link to the view before it is released, and the view is unregistered before the base
        // class takes down window and database.
        if (fKonto) {
            fKonto->fEditView = nullptr;
            ReleaseEntity(fKonto);
        }
        if (fOther)
            fOther->Close();
        if (gCurrentDatabase && fView)
            gCurrentDatabase->UnregisterWindow(fView);
        BankViewTest::TearDown();
    }
    // Takes an array of exactly five characters, four and the terminator, so an identifier of the
    // wrong length does not compile.
    std::string Shown(const char (&identifier)[5])
    {
        std::string text;
        if (auto* item = dynamic_cast<TStaticText*>(window_->FindSubView(ui::FourCC(identifier))))
            item->GetText(text);
        return text;
    }
    // Clicks into the bank field, types the keys and stays in the field.
    void TypeIntoBankField(const char* keys, bool leave)
    {
        auto* field = dynamic_cast<TEditText*>(window_->FindSubView(ui::FourCC("KBLZ")));
        ASSERT_NE(field, nullptr);
        ui::SynthesizeClick(field->fHIView, cg::Point{20, 12}, ui::kMouseButtonPrimary, 0);
        ASSERT_NE(field->fFieldEditor, nullptr);
        auto* editor = static_cast<QWidget*>(ui::TextViewEditorWidget(field->fFieldEditor->fHIView));
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, keys);
        // Without the Tab the field keeps the focus and its editor, as while the user is still
        // typing.
        if (leave)
            QTest::keyClick(editor, Qt::Key_Tab);
    }

    TKontoView* fView = nullptr;
    TKonto* fKonto = nullptr;
    // Set by the one test that needs a second window; TearDown closes it even if that test stops
    // at an assertion.
    TWindow* fOther = nullptr;
};

TEST_F(KontoViewOnScreen, ATypedCodeOfTheDirectoryShowsTheBanksNameAndSeat)
{
    struct Case {
        const char* keys;
        std::string shown; // Mac Roman
        int32_t bank;
    };
    // The empty entry comes last, while ING-DiBa is still shown, so it proves that clearing the
    // code also removes the bank and its name.
    const std::vector<Case> cases = {
        {"37040044", "Commerzbank, K\x9aln", 37040044},
        {"500 105 17", "ING-DiBa, Frankfurt am Main", 50010517},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TypeIntoBankField(c.keys, true);
        EXPECT_EQ(Utf8(Shown("KBNM")), Utf8(c.shown));
        EXPECT_EQ(fView->GetShownBank() ? fView->GetShownBank()->GetID() : 0, c.bank);
    }
    // The last case left the field empty; a bank is typed again so that the picture has one to
    // show.
    TypeIntoBankField("37040044", true);
    SaveToolkitArtefact(GrabToolkitWindow(window_), "konto-view-bank-shown.png");
}

TEST_F(KontoViewOnScreen, AnAlertAboutTheBankWaitsUntilTheWindowIsInFront)
{
    // Another window in front of the editor.
    fOther = NewWindowFromViewResource(kKontoViewFixture, nullptr);
    ASSERT_NE(fOther, nullptr);
    fOther->Open();
    fOther->Select(false);
    ASSERT_NE(TheApplication()->GetFrontWindow(), window_);

    // The account's code is not in the directory: the editor queues 2100.
    fKonto->SetBLZ(12345678);
    SeenAlert behind;
    // Both the filling and the idle call run under WithAlert, so an alert that wrongly came up
    // would be answered and recorded instead of blocking the test.
    WithAlert([&] { fKonto->WriteToView(); return fView->DoIdle(); }, Qt::Key_Return, behind);
    EXPECT_FALSE(behind.shown) << "no alert while the window lies behind another";
    ASSERT_EQ(fView->fPendingAlerts.size(), 1u);
    EXPECT_EQ(fView->fPendingAlerts[0].alertID, kBankNotInDirectoryAlert);
    EXPECT_EQ(Shown("KBNM"), "");

    window_->Select(false);
    ASSERT_EQ(TheApplication()->GetFrontWindow(), window_);
    SeenAlert inFront;
    // The idle call is made directly, so the test does not depend on a timer. The queued alert is
    // shown in it and then leaves the queue, as the last check confirms.
    WithAlert([&] { return fView->DoIdle(); }, Qt::Key_Return, inFront);
    ASSERT_TRUE(inFront.shown);
    EXPECT_TRUE(inFront.text.contains("123 456 78")) << inFront.text.toStdString();
    EXPECT_TRUE(fView->fPendingAlerts.empty());
}

TEST_F(KontoViewOnScreen, AChangedAndADeletedShownBankAreShownWithTheirAlerts)
{
    fKonto->SetBLZ(37040044);
    fKonto->WriteToView();
    ASSERT_EQ(Utf8(Shown("KBNM")), "Commerzbank, Köln");

    TBank* bank = GetBankByID(37040044);
    ASSERT_NE(bank, nullptr);
    bank->fName = "Commerzbank AG";
    SeenAlert changed;
    // The alert comes up inside Save, since the saved change reaches the registered view at once;
    // WithAlert therefore has to surround the call.
    WithAlert([&] { bank->Save(nullptr, 0); return 0; }, Qt::Key_Return, changed);
    EXPECT_TRUE(changed.shown) << "alert 2101 at once: the window is in front";
    EXPECT_EQ(Utf8(Shown("KBNM")), "Commerzbank AG, Köln");
    EXPECT_EQ(Shown("KBLZ"), "370 400 44");

    SeenAlert deleted;
    WithAlert([&] { bank->Delete(); return 0; }, Qt::Key_Return, deleted);
    // Deleting the stored bank does not give back the test's own reference; that is released
    // separately.
    ReleaseEntity(bank);
    ASSERT_TRUE(deleted.shown);
    EXPECT_TRUE(deleted.text.contains("370 400 44")) << deleted.text.toStdString();
    EXPECT_EQ(fView->GetShownBank(), nullptr);
    EXPECT_EQ(Shown("KBNM"), "");
    EXPECT_EQ(Shown("KBLZ"), "370 400 44") << "the typed code stays for the user to mend";

    // A change of another bank leaves the editor alone.
    fKonto->SetBLZ(50010517);
    fKonto->WriteToView();
    TBank* other = GetBankByID(10020000);
    ASSERT_NE(other, nullptr);
    // The editor now shows 50010517 and the changed bank is 10020000, so neither an alert nor a
    // new name may appear.
    other->fName = "Berliner Bank AG";
    SeenAlert unrelated;
    WithAlert([&] { other->Save(nullptr, 0); return 0; }, Qt::Key_Return, unrelated);
    ReleaseEntity(other);
    EXPECT_FALSE(unrelated.shown);
    EXPECT_EQ(Shown("KBNM"), "ING-DiBa, Frankfurt am Main");
}

TEST_F(KontoViewOnScreen, TheChooserButtonChoosesABankWithTheShownOneSelected)
{
    fKonto->SetBLZ(37040044);
    fKonto->WriteToView();
    auto* button = dynamic_cast<TControl*>(window_->FindSubView(ui::FourCC("?   ")));
    ASSERT_NE(button, nullptr);

    bool preselected = false;
    std::vector<std::string> rows;
    // Set up before the click, because the chooser is modal: the click does not return until it
    // has closed, and this function works in it meanwhile.
    WhileModal choose([&](TDialogView* dialog) {
        auto* list = dynamic_cast<TEntityTextGridView*>(dialog->FindSubView(ui::FourCC("LIST")));
        ASSERT_NE(list, nullptr);
        // Rows count from 1, and column 2 holds the bank's name.
        for (int16_t row = 1; row <= list->fRowCount; ++row)
            rows.push_back(CellShown(list, row, 2));
        // The row is found by the grouped code it shows, and must be selected before the test
        // selects anything itself.
        preselected = list->IsRowSelected(RowShowing(list, "370 400 44"));
        SaveToolkitArtefact(GrabToolkitWindow(dynamic_cast<TWindow*>(dialog->GetWindow())), "bank-chooser.png");
        list->SelectRow(RowShowing(list, "500 105 17"), false, true, true);
        EventInfo key;
        // Character 13 is Return, which accepts the row selected just above and closes the
        // chooser.
        list->DoKeyCommand(13, 36, key);
    });
    ui::SynthesizeClick(button->fHIView, cg::Point{10, 10}, ui::kMouseButtonPrimary, 0);
    ASSERT_TRUE(choose.fActed) << "the chooser came up";
    EXPECT_EQ(rows, (std::vector<std::string>{"Berliner Bank", "Commerzbank", "ING-DiBa"})) << "sorted by name";
    EXPECT_TRUE(preselected);
    EXPECT_EQ(Shown("KBNM"), "ING-DiBa, Frankfurt am Main");
    EXPECT_EQ(Shown("KBLZ"), "500 105 17");

    // Cancelled, the editor keeps its bank.
    WhileModal cancel([](TDialogView* dialog) { dialog->Dismiss(ui::FourCC("CNCL")); });
    ui::SynthesizeClick(button->fHIView, cg::Point{10, 10}, ui::kMouseButtonPrimary, 0);
    ASSERT_TRUE(cancel.fActed);
    EXPECT_EQ(Shown("KBNM"), "ING-DiBa, Frankfurt am Main");
}

} // namespace kontoviewtest
