// The entry editor on Qt offscreen, made from a 'view' resource of ours:
// the discount fields follow each other and the amount, the repetition's
// controls take count and limit, a bank's name and city fill one line in a
// field 20 points high and two in one 21 points high, a tab change is kept
// when the field being left validates and refused when it does not, and the
// debit return without an own account fails with its code.
#include <QApplication>
#include <QImage>

#include <optional>
#include <string>

#include "../../framework/AlertWindowSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UKontoeintragKategorie.h"
#include "UBank.h"
#include "UBetragFelder.h"
#include "UButtons.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UKontoeintragView.h"
#include "UNumbers.h"
#include "UZentavoDialogItems.h"
#include "UZentavoViews.h"
#include "ui/Controls.h"
#include "ui/Menus.h"

namespace entryeditoronscreentest {

constexpr int16_t kEditorView = 30211;

struct EditorResources {
    int16_t saved = UseApplicationResources();
    ~EditorResources() { RestoreApplicationResources(saved); }
};

class EntryEditorOnScreen : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        ASSERT_TRUE(InitUNumbers());
        InitUFormatNumber();
        InitUBank();
        InitUZentavoDialogItems();
        InitUBetragFelder();
        InitUZentavoViews();
        InitUKontoeintragView();
        // The split list on the categories' tab, as the program starts it.
        InitUKontoeintragKategorie();
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        resources_.emplace();
        try {
            ASSERT_NE(OpenWindow(kEditorView), nullptr);
        } catch (const TMAException& failure) {
            FAIL() << "the editor's window: " << failure.error << '/' << failure.message;
        }
        window_->Open();
        editor_ = dynamic_cast<TKontoeintragItemView*>(window_->FindSubView(ui::FourCC("DLOG")));
        ASSERT_NE(editor_, nullptr);
        ui::MenuRef tabs = ui::NewMenu(300, "Reiter");
        for (const char* name : {"Daten", "Notiz", "Kategorien", "Info"})
            ui::AppendMenuItemText(tabs, name);
        Find<TTabPanelView>("PZEG")->SetPopupMenu(tabs, 300, 1, false);
    }
    void TearDown() override {
        ToolkitViewTest::TearDown();
        resources_.reset();
    }
    template <class View>
    View* Find(const char (&id)[5]) {
        return dynamic_cast<View*>(window_->FindSubView(ui::FourCC(id)));
    }
    double Cents(const char (&id)[5]) {
        WaehrungCode currency = 0;
        return editor_->GetAmountField(ui::FourCC(id), currency);
    }

    std::optional<EditorResources> resources_;
    TKontoeintragItemView* editor_ = nullptr;
};

TEST_F(EntryEditorOnScreen, TheDiscountFieldsFollowEachOtherAndTheAmount) {
    const uint32_t amount = ui::FourCC("DMBT");
    editor_->SetAmountField(amount, kWaehrungEUR, 10000, false);
    // Gross: 2 % of 100,00 is 2,00.
    editor_->SetDiscount(false, kWaehrungEUR, 200, false);
    EXPECT_TRUE(Find<TRadio>("CSKP")->IsOn());
    EXPECT_DOUBLE_EQ(Cents("TSKD"), 200);
    EXPECT_DOUBLE_EQ(Find<TRealNumber>("TSKP")->GetRealValue(), 2);
    // By amount: 3,00 off 100,00 is 3 %.
    editor_->SetDiscount(true, kWaehrungEUR, 300, false);
    EXPECT_TRUE(Find<TRadio>("CSKD")->IsOn());
    EXPECT_FALSE(Find<TRadio>("CSKP")->IsOn());
    EXPECT_DOUBLE_EQ(Find<TRealNumber>("TSKP")->GetRealValue(), 3);
    // A new amount in amount mode gives a new percentage.
    editor_->SetAmountField(amount, kWaehrungEUR, 15000, false);
    editor_->AmountChanged();
    EXPECT_DOUBLE_EQ(Find<TRealNumber>("TSKP")->GetRealValue(), 2);
    // In percentage mode the discount amount follows instead.
    editor_->SetDiscount(false, kWaehrungEUR, 250, false);
    editor_->SetAmountField(amount, kWaehrungEUR, 20000, false);
    editor_->AmountChanged();
    EXPECT_DOUBLE_EQ(Cents("TSKD"), 500);
}

TEST_F(EntryEditorOnScreen, RepetitionTakesCountAndLimit) {
    editor_->SetRecurrence(true, 32767, 81, true, false);
    EXPECT_TRUE(Find<TCheckBox>("MRFH")->IsChecked());
    EXPECT_TRUE(Find<TRadio>("RULM")->IsOn());
    EXPECT_FALSE(Find<TRadio>("RMNY")->IsOn());
    EXPECT_EQ(Find<TNumberText>("MANY")->GetValue(), 1) << "unlimited shows 1";
    EXPECT_FALSE(Find<TNumberText>("MANY")->IsViewEnabled()) << "no count without a limit";
    editor_->SetRecurrence(true, 12, 75, true, false);
    EXPECT_TRUE(Find<TRadio>("RMNY")->IsOn());
    EXPECT_EQ(Find<TNumberText>("MANY")->GetValue(), 12);
    EXPECT_TRUE(Find<TNumberText>("MANY")->IsViewEnabled());
    // Not repeating: count 1 and the repetition's controls disabled.
    editor_->SetRecurrence(false, 12, 75, true, false);
    EXPECT_FALSE(Find<TCheckBox>("MRFH")->IsChecked());
    EXPECT_EQ(Find<TNumberText>("MANY")->GetValue(), 1);
    EXPECT_FALSE(Find<TView>("cMFH")->IsViewEnabled());
}

TEST_F(EntryEditorOnScreen, ABankNameFieldShowsNameAndCityByItsHeight) {
    auto* bank = new TBank();
    bank->IBank(37040044, nullptr);
    bank->fName = "Commerzbank";
    bank->fSitz = "K\x9Aln";
    bank->fBIC = "COBADEFFXXX";
    Find<TStaticText>("FKTO")->SetText("532013000", false);
    editor_->SetCounterpartyBank(bank, true, false);
    std::string name;
    Find<TStaticText>("FBNM")->GetText(name);
    EXPECT_EQ(name, "Commerzbank, K\x9Aln") << "20 points: one line";
    EXPECT_EQ(Find<TBankcodeText>("FBLZ")->GetBankIdentifier(), "37040044");
    Find<TView>("FBNM")->Resize(400, 21, false);
    editor_->SetCounterpartyBank(bank, true, false);
    Find<TStaticText>("FBNM")->GetText(name);
    EXPECT_EQ(name, "Commerzbank\rK\x9Aln") << "21 points: two lines";
    EXPECT_EQ(editor_->GetCounterpartyBank(), bank);
    // No bank empties the name and, when asked, the code.
    editor_->SetCounterpartyBank(nullptr, true, false);
    Find<TStaticText>("FBNM")->GetText(name);
    EXPECT_EQ(name, "");
    EXPECT_EQ(Find<TBankcodeText>("FBLZ")->GetBankIdentifier(), "");
    // Without a database uses are not counted: letting go of the bank
    // above freed it.
}

TEST_F(EntryEditorOnScreen, ATabChangeIsKeptWhenTheFieldValidatesAndRefusedWhenNot) {
    auto* date = Find<TDateText>("DPAF");
    auto* dates = Find<TView>("vDTM");
    auto* memo = Find<TView>("vMEM");
    ASSERT_TRUE(date && dates && memo);
    ASSERT_TRUE(date->TakeTarget());
    if (auto* editor = date->GetFieldEditor())
        editor->SetTextString("31.02.");
    // The field's alert is answered; the tab change fails with it.
    SeenAlert seen;
    const bool refused = WithAlert(
        [&] {
            try {
                editor_->ShowTab(2, false);
                return false;
            } catch (const TMAException&) {
                return true;
            }
        },
        Qt::Key_Return, seen);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(editor_->fTab, 1);
    EXPECT_TRUE(dates->IsShown());
    EXPECT_EQ(Find<TTabPanelView>("PZEG")->GetCurrentItem(), 1) << "the tabs show the kept tab";

    date->SetDate(MakeDMYLong(2024, 6, 3), false);
    if (auto* editor = date->GetFieldEditor())
        editor->SetTextString("03.06.2024");
    editor_->ShowTab(2, false);
    EXPECT_EQ(editor_->fTab, 2);
    EXPECT_FALSE(dates->IsShown());
    EXPECT_TRUE(memo->IsShown());
    EXPECT_EQ(memo->fLocation.h, 0);
    EXPECT_EQ(dates->fLocation.h, 1000);
}

// A domestic debit switched to SEPA and back keeps amount, counter-party
// name and account as typed.
TEST_F(EntryEditorOnScreen, TheDomesticSepaSwitchKeepsAmountAndCounterparty) {
    auto* entry = static_cast<TKontoeintrag*>(NewObjectOfClass(&TKontoeintrag::ClassRef()));
    ASSERT_NE(entry, nullptr);
    entry->InitKontoeintrag(0x4B4F4E54, 0, 3, nullptr);
    editor_->fEntity = entry;
    Find<TStaticText>("FKTO")->SetText("532013000", false);
    editor_->SetAmountField(ui::FourCC("DMBT"), kWaehrungEUR, 12345, false);
    editor_->ToggleSepaNational();
    EXPECT_EQ(entry->GetKind(), 11);
    editor_->ToggleSepaNational();
    EXPECT_EQ(entry->GetKind(), 3);
    EXPECT_DOUBLE_EQ(Cents("DMBT"), 12345);
    std::string account;
    Find<TStaticText>("FKTO")->GetText(account);
    EXPECT_EQ(account, "532013000");
    // Kinds without another form stay.
    entry->fEintragsart = 4;
    editor_->ToggleSepaNational();
    EXPECT_EQ(entry->GetKind(), 4);
    editor_->fEntity = nullptr;
    ReleaseEntity(entry);
}

TEST_F(EntryEditorOnScreen, ADebitReturnWithoutAnOwnAccountFails) {
    auto* entry = static_cast<TKontoeintrag*>(NewObjectOfClass(&TKontoeintrag::ClassRef()));
    ASSERT_NE(entry, nullptr);
    entry->InitKontoeintrag(0x4B4F4E54, 0, 11, nullptr);
    editor_->fEntity = entry;
    try {
        editor_->StartDebitReturn();
        ADD_FAILURE() << "no failure";
    } catch (const TMAException& failure) {
        EXPECT_EQ(failure.error, -32532);
    }
    editor_->fEntity = nullptr;
    ReleaseEntity(entry);
}

} // namespace entryeditoronscreentest
