// Payee completion in an entry editor's counter-party field, offscreen
// over a database of counter-party accounts, driven by typed keys: nothing
// for two characters, the accounts whose holder name holds three in any
// case (Mac Roman umlauts too) in name order, narrowing and rebuilding,
// Down with an empty field, Escape and Up in the list, Return handing the
// account to the editor, and the switch that turns it off. Each state is
// grabbed.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstring>
#include <string>
#include <vector>

#include "../../model/accounts/AccountTestSupport.h"
#include "../../model/accounts/ChooserTestSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UDialog.h"
#include "UFremdkonto.h"
#include "UFremdkontoEditText.h"
#include "UKontoeintragEditorView.h"
#include "UMacApp.h"
#include "ui/Drags.h"
#include "UViewResources.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"
#include "ui/TextView.h"

namespace payeecompletiontest {

using namespace choosertest;

// The entry editor as the field sees it: only the account handed over
// counts.
class TPayeeTestDialog : public TDialogView, public KontoeintragEditorView {
    MA_DECLARE_CLASS(TPayeeTestDialog)
public:
    bool HasItem(uint32_t) override { return false; }
    bool IsItemEnabled(uint32_t) override { return false; }
    std::string GetItemText(uint32_t) override { return {}; }
    void SetItemText(uint32_t, const std::string&) override {}
    int32_t GetItemValue(uint32_t) override { return {}; }
    void SetItemValue(uint32_t, int32_t) override {}
    double GetItemDouble(uint32_t) override { return {}; }
    void SetItemDouble(uint32_t, double) override {}
    bool GetItemFlag(uint32_t) override { return false; }
    void SetItemFlag(uint32_t, bool) override {}
    void SetItemDimmed(uint32_t, bool) override {}
    void SetItemShownEnabled(uint32_t, bool) override {}
    int16_t GetPopupIndex(uint32_t) override { return {}; }
    void SetPopupIndex(uint32_t, int16_t) override {}
    int16_t GetPopupMenuID(uint32_t) override { return {}; }
    void SetPopupMenuID(uint32_t, int16_t) override {}
    void SendEvent(uint32_t, int16_t) override {}
    void SetBetragItem(uint32_t, WaehrungCode, double) override {}
    double GetBetragItem(uint32_t, WaehrungCode&) override { return {}; }
    void SetBetragInWorten(uint32_t, double) override {}
    std::string GetBankcodeItem(uint32_t) override { return {}; }
    void SetZweck(const std::string&, const TPlatzhalterListe&) override {}
    void GetZweck(std::string&, TPlatzhalterListe&) override {}
    void ZeigeZweckDatum(DMYLong) override {}
    TEigenkonto* GetEigenkonto() override { return {}; }
    TKonto* GetFremdkonto() override { return {}; }
    void LoeseFremdkonto() override {}
    void SetEigenkonto(TEigenkonto*, const std::string&, const std::string&, const std::string&, const std::string&, bool) override {}
    void SetFremdkonto(TKonto* account, const std::string&, const std::string&, const std::string&, const std::string&) override { fChosen = account ? account->GetInhaber() : std::string("nil"); ++fHandOvers; }
    void RichteFremdkontoWahlEin() override {}
    void SetAuftragsDaten(int16_t, int16_t, int32_t) override {}
    void SetSkonto(bool, WaehrungCode, double) override {}
    void SetWiederholung(bool, int16_t, int16_t, bool) override {}
    void SetLayoutFuerArt(int16_t) override {}
    DMYLong GetAusfuehrungsdatum() override { return {}; }
    int16_t GetTurnusCode(DMYLong) override { return {}; }
    void PasseFenstergrenzeAn() override {}
    void ZeigeListe(uint32_t, TEntityList*, bool, bool) override {}
    TBank* GetFremdBankEntity() override { return {}; }
    bool IsAuslandView() override { return false; }
    AuslandBankFelder GetAuslandBank() override { return {}; }
    void SetAuslandBank(const AuslandBankFelder&) override {}

    std::string fChosen;
    int fHandOvers = 0;
};
MA_DEFINE_CLASS(TPayeeTestDialog, TDialogView)

constexpr int16_t kHostView = 5995;

// Holder names; 0x86 is "Ü" and 0x9F "ü" in the stored character set.
const char* const kHolders[] = {"M\x86LLER", "Hans M\x9fller", "Meier", "Stadtwerke", "M\x9fller Apotheke"};

class PayeeCompletion : public BankViewTest {
protected:
    static void SetUpTestSuite()
    {
        BankViewTest::SetUpTestSuite();
        InitUFremdkonto();
        InitUFremdkontoEditText();
        RegisterClassName(TPayeeTestDialog::ClassRef());
    }
    void SetUp() override
    {
        BankViewTest::SetUp();
        SetAutoCompletionFK(true);
        for (const char* holder : kHolders)
            Store(holder);
        fFixtures = res::OpenResFile(ZENTAVO_FIXTURE_RESOURCE_FILE);
        ASSERT_GT(fFixtures, 0);
        ASSERT_NE(OpenWindow(kHostView), nullptr);
        fDialog = dynamic_cast<TPayeeTestDialog*>(window_->FindSubView(ui::FourCC("DLOG")));
        fField = dynamic_cast<TFremdkontoEditText*>(window_->FindSubView(ui::FourCC("FNAM")));
        ASSERT_TRUE(fDialog && fField);
        window_->Open();
        window_->Select(false);
    }
    void TearDown() override
    {
        SetAutoCompletionFK(true);
        BankViewTest::TearDown();
        if (fFixtures > 0)
            res::CloseResFile(fFixtures);
    }
    static void Store(const char* holder) { accounttest::StoreFremdkonto(holder, "37040044", "532013000", holder); }
    QWidget* Editor()
    {
        if (!fField->fFieldEditor)
            ui::SynthesizeClick(fField->fHIView, cg::Point{20, 12}, ui::kMouseButtonPrimary, 0);
        return fField->fFieldEditor ? static_cast<QWidget*>(ui::TextViewEditorWidget(fField->fFieldEditor->fHIView))
                                    : nullptr;
    }
    // Keys into the field as the user types them (UTF-8), then one idle
    // step of the field.
    void Type(const char* keys)
    {
        QWidget* editor = Editor();
        ASSERT_NE(editor, nullptr);
        // Umlauts come as key events with their text, as a German keyboard
        // sends them.
        for (const QChar c : QString::fromUtf8(keys)) {
            if (c.unicode() < 128)
                QTest::keyClick(editor, static_cast<char>(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, editor, static_cast<Qt::Key>(c.toUpper().unicode()), QString(c),
                                    Qt::NoModifier);
        }
        fField->DoIdle();
    }
    void Backspace(int count)
    {
        QWidget* editor = Editor();
        ASSERT_NE(editor, nullptr);
        for (int i = 0; i < count; ++i)
            QTest::keyClick(editor, Qt::Key_Backspace);
        fField->DoIdle();
    }
    // The holder names the suggestions show, in order.
    std::vector<std::string> Suggested()
    {
        if (!fField->IsAuswahlSichtbar() || !fField->fAuswahlListe)
            return {};
        return ColumnShown(fField->fAuswahlListe, 4);
    }
    void Grab(const char* name)
    {
        SaveToolkitArtefact(GrabToolkitWindow(window_), std::string("payee-") + name + "-field.png");
        if (fField->IsAuswahlSichtbar())
            SaveToolkitArtefact(GrabToolkitWindow(fField->fAuswahlFenster), std::string("payee-") + name + ".png");
    }
    void Key(TView* view, int16_t character)
    {
        EventInfo event;
        view->DoKeyCommand(character, 0, event);
    }

    int16_t fFixtures = 0;
    TPayeeTestDialog* fDialog = nullptr;
    TFremdkontoEditText* fField = nullptr;
};

TEST_F(PayeeCompletion, TypingShowsNarrowsAndRebuildsTheSuggestions)
{
    Type("m\xc3\xbc");
    EXPECT_FALSE(fField->IsAuswahlSichtbar()) << "two characters show nothing";
    Grab("two-characters");

    Type("l");
    EXPECT_EQ(Suggested(), (std::vector<std::string>{"Hans M\x9fller", "M\x86LLER", "M\x9fller Apotheke"}))
        << "any case, anywhere in the name, in name order";
    Grab("three-characters");

    // A new account now is not among the narrowed ones...
    Store("Karl M\x9fller");
    Type("ler a");
    EXPECT_EQ(Suggested(), (std::vector<std::string>{"M\x9fller Apotheke"}));
    Grab("narrowed");

    // ... but deleting back to two characters rebuilds from the records.
    Backspace(5);
    EXPECT_TRUE(fField->IsAuswahlSichtbar()) << "shown, so two characters filter too";
    EXPECT_EQ(Suggested(), (std::vector<std::string>{"Hans M\x9fller", "Karl M\x9fller", "M\x86LLER",
                                                     "M\x9fller Apotheke"}));
    Grab("rebuilt");

    // Nothing matching hides the window.
    Type("xyz");
    EXPECT_FALSE(fField->IsAuswahlSichtbar());

    // A text set by the program is no typing.
    fField->SetText("Stadtwerke", true);
    fField->DoIdle();
    EXPECT_FALSE(fField->IsAuswahlSichtbar());
}

TEST_F(PayeeCompletion, KeysMoveBetweenFieldAndListAndReturnChooses)
{
    // Down with an empty field lists every account.
    Editor();
    Key(fField, 31);
    ASSERT_TRUE(fField->IsAuswahlSichtbar());
    EXPECT_EQ(Suggested().size(), 5u);
    Grab("all");

    // Down again goes into the list on row 1; Up there returns to the
    // field and hides the list.
    Key(fField, 31);
    TFremdkontoMatchingListView* list = fField->fAuswahlListe;
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->IsRowSelected(1));
    EXPECT_TRUE(fField->IsAuswahlSichtbar()) << "the focus moving into the list keeps it";
    Key(list, 30);
    EXPECT_FALSE(fField->IsAuswahlSichtbar());
    EXPECT_TRUE(fField->IsTarget());

    // Escape in the list does the same; Down on the last row wraps.
    Key(fField, 31);
    Key(fField, 31);
    for (int i = 1; i < list->fRowCount; ++i)
        Key(list, 31);
    EXPECT_TRUE(list->IsRowSelected(list->fRowCount));
    Key(list, 31);
    EXPECT_TRUE(list->IsRowSelected(1)) << "from the last row to the first";
    Key(list, 8);
    EXPECT_EQ(list->fRowCount, 5) << "Backspace deletes nothing";
    Key(list, 27);
    EXPECT_FALSE(fField->IsAuswahlSichtbar());
    EXPECT_TRUE(fField->IsTarget());

    // Return hands the selected account to the editor.
    Type("sta");
    ASSERT_EQ(Suggested(), (std::vector<std::string>{"Stadtwerke"}));
    Key(fField, 31);
    Key(list, 13);
    EXPECT_EQ(fDialog->fHandOvers, 1);
    EXPECT_EQ(fDialog->fChosen, "Stadtwerke");
    EXPECT_FALSE(fField->IsAuswahlSichtbar());
    EXPECT_TRUE(fField->IsTarget());
    Grab("chosen");

    // Escape in the field hides the list.
    Type("r");
    Key(fField, 31);
    EXPECT_TRUE(fField->IsAuswahlSichtbar());
    Key(fField, 27);
    EXPECT_FALSE(fField->IsAuswahlSichtbar());
}

TEST_F(PayeeCompletion, SwitchedOffTypingShowsNothingButDownStillDoes)
{
    SetAutoCompletionFK(false);
    Type("meier");
    EXPECT_FALSE(fField->IsAuswahlSichtbar());
    Grab("switched-off");
    Key(fField, 31);
    EXPECT_EQ(Suggested(), (std::vector<std::string>{"Meier"}));
}

// An entity dragged as the program drags it: type code and id.
ui::DragData DraggedEntity(uint32_t typeCode, int32_t id)
{
    ui::DragData drag;
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &typeCode, 4);
    std::memcpy(bytes.data() + 4, &id, 4);
    drag.flavors.emplace_back(FlavorToMimeType(0x49544E45), bytes); // 'ITNE'
    return drag;
}

TEST_F(PayeeCompletion, ADroppedAccountGoesToTheEditor)
{
    TFremdkonto* meier = FindFremdkontoByName("Meier");
    ASSERT_NE(meier, nullptr);
    ui::DragData counterParty = DraggedEntity(kFremdkontoType, meier->GetID());
    ReleaseEntity(meier);
    EXPECT_TRUE(fField->CanAcceptDrag(&counterParty));
    EXPECT_EQ(fField->NewDropCommand(&counterParty), nullptr) << "handed over at once, no command";
    EXPECT_EQ(fDialog->fChosen, "Meier");

    // An own account that is not stored hands over none.
    ui::DragData own = DraggedEntity(0x454B4F4E, 4711); // 'EKON'
    EXPECT_TRUE(fField->CanAcceptDrag(&own));
    EXPECT_EQ(fField->NewDropCommand(&own), nullptr);
    EXPECT_EQ(fDialog->fChosen, "nil");
    EXPECT_EQ(fDialog->fHandOvers, 2);

    // Another kind of entity is no account.
    ui::DragData bank = DraggedEntity(0x42414E4B, 37040044); // 'BANK'
    EXPECT_FALSE(fField->CanAcceptDrag(&bank));
}

// A window freed with its suggestions showing (an editor dropped without
// closing) takes them along; left behind, they pointed at what was freed.
TEST_F(PayeeCompletion, FreeingTheFieldsWindowTakesTheShownSuggestionsAlong)
{
    const int32_t before = CountFrameworkWindows();
    Type("m\xc3\xbcl");
    ASSERT_TRUE(fField->IsAuswahlSichtbar());
    EXPECT_EQ(CountFrameworkWindows(), before + 1);
    window_->Free();
    window_ = nullptr;
    EXPECT_EQ(CountFrameworkWindows(), before - 1) << "the field's window and its suggestions are gone";
}

TEST(PayeeFilter, MatchesTheLowerCasedFilterAnywhereInTheName)
{
    struct Case {
        const char* filter;
        const char* name;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"", "anything", true},           {"m\x9fl", "M\x86LLER", true}, {"ler", "M\x86LLER", true},
        {"\x8a", "\x80PFEL", true},       {"\x9a", "KOELN", false},      {"xyz", "Meier", false},
        {"\x9a", "K\x85LN", true}, // "ö" in "KÖLN"
    };
    for (const Case& c : cases)
        EXPECT_EQ(PasstZuFilter(c.filter, c.name), c.matches) << c.filter << " in " << c.name;
}

} // namespace payeecompletiontest
