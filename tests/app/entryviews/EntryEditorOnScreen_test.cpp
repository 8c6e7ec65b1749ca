// The entry editor on Qt offscreen, made from a 'view' resource of ours:
// the discount fields follow each other and the amount, the repetition's
// controls take count and limit, a bank's name and city fill one line in a
// field 20 points high and two in one 21 points high, a tab change is kept
// when the field being left validates and refused when it does not, and the
// debit return without an own account fails with its code, and with one
// that passes its checks hands the account assistant the account's access
// and the objection page; the counter-party button shows the account its
// chooser gives; the purpose is laid out anew for the entry's lines as one
// insert, or refused with alert 150 when it would not fit; every editor
// window builds the entry toolbar under an identifier of its own.
#include <QApplication>
#include <QImage>

#include <algorithm>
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
#include "UStdTransferToolbarSavePosWindow.h"
#include "UToolbarWindow.h"
#include "TestFiles.h"
#include "cf/Preferences.h"
#include "ui/Toolbars.h"
#include "UEigenkonto.h"
#include "UFremdkonto.h"
#include "UFuDialog.h"
#include "UKontoMessenger.h"
#include "UKontoabgleichFenster.h"
#include "UZweckEditText.h"
#include "../../model/accounts/EigenkontoBridgeFake.h"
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
        InitUZweckEditText();
        RegisterClassName(TFremdkontoAskPopUp::ClassRef());
        RegisterClassName(TNotAllEigenKontoPopup::ClassRef());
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

// An entry whose debit return passes every check: the assistant gets the
// resources 3300, 3516 and 3305, the access of the own account (its bank
// code standing in for the access's missing one) and the objection page.
TEST_F(EntryEditorOnScreen, ADebitReturnHandsTheAssistantTheAccountsAccessAndTheObjectionPage) {
    eigenkontobridge::ProcedureKernel kernel;
    SetEigenkontoKernel(&kernel);
    auto* account = new TEigenkonto();
    account->IEigenkonto(12, nullptr);
    account->fBezeichnung = "Girokonto";
    account->fKontonummer = "532013000";
    account->SetBLZ(37040044);
    account->fZugangsart = kKernelZugangsart;
    account->fVerfahren = 1;
    account->fZugangAdresse = "https://fints.bank.example/fints";
    account->fBenutzerkennung = "NUTZER1";
    account->fKundenID = std::string(300, 'K'); // cut to 255
    account->fHBCIVersion = 300;
    auto* entry = static_cast<TKontoeintrag*>(NewObjectOfClass(&TKontoeintrag::ClassRef()));
    ASSERT_NE(entry, nullptr);
    entry->InitKontoeintrag(0x4B4F4E54, 0, 3, nullptr);
    entry->fEigenKontonummer = "532013000";
    entry->fEigenBankcode = "37040044";
    entry->SetFremdKontonummer("1234567890");
    entry->SetFremdBankcode("37040044");
    entry->SetFremdkontoName("Stadtwerke");
    entry->SetBetragInWaehrung(kWaehrungEUR, 4200);
    entry->fBuchungsdatum = Today();
    editor_->fEntity = entry;
    editor_->fOwnAccount = account;
    std::vector<KontoAssistentStart> started;
    SetRueckgabeAssistentStarter([&](const KontoAssistentStart& start) { started.push_back(start); });
    try {
        editor_->StartDebitReturn();
    } catch (const TMAException& failure) {
        ADD_FAILURE() << "failure " << failure.error << '/' << failure.message;
    }
    SetRueckgabeAssistentStarter({});
    ASSERT_EQ(started.size(), 1u);
    const KontoAssistentStart& start = started[0];
    EXPECT_EQ(start.resources, (std::array<int16_t, 3>{3300, 3516, 3305}));
    EXPECT_EQ(start.panel, ui::FourCC("ABBG"));
    EXPECT_EQ(start.entry, entry);
    EXPECT_EQ(start.zugangBLZ, 37040044);
    EXPECT_EQ(start.zugangsart, kKernelZugangsart);
    EXPECT_EQ(start.zugangTexte[0], "https://fints.bank.example/fints");
    EXPECT_EQ(start.zugangTexte[1], "NUTZER1");
    EXPECT_EQ(start.zugangTexte[2], std::string(255, 'K'));
    EXPECT_EQ(start.nummer, 300);

    // Without the counter-party's name the return stops at its check: alert
    // 2320 names it, and no assistant starts.
    entry->SetFremdkontoName("");
    started.clear();
    SetRueckgabeAssistentStarter([&](const KontoAssistentStart& start) { started.push_back(start); });
    SeenAlert seen;
    WithAlert(
        [&] {
            editor_->StartDebitReturn();
            return true;
        },
        Qt::Key_Return, seen);
    SetRueckgabeAssistentStarter({});
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.explanation.toStdString(), "Der Name des Empf\u00e4ngers fehlt.");
    EXPECT_TRUE(started.empty());
    editor_->fEntity = nullptr;
    editor_->fOwnAccount = nullptr;
    ReleaseEntity(entry);
    account->Release();
    SetEigenkontoKernel(nullptr);
}

// The chooser behind the counter-party button, recording what it is asked.
struct RecordingChooser : FremdkontoChooser {
    TFremdkonto* ChooseFremdkonto(TFremdkonto* current, const std::string& search, int16_t sortColumn,
                                  TWindow* parent) override {
        asked.push_back({current, search, sortColumn, parent});
        auto* account = new TFremdkonto();
        account->IFremdkonto(0, nullptr);
        account->SetKontonummer("DE89370400440532013000");
        account->SetBankKennung("COBADEFFXXX");
        account->SetInhaber("Hausverwaltung Nord");
        account->SetBezeichnung("Hausverwaltung Nord");
        return account;
    }
    struct Question {
        TFremdkonto* current;
        std::string search;
        int16_t sortColumn;
        TWindow* parent;
    };
    std::vector<Question> asked;
};

// Command-5 and Command-6 press the counter-party button's chooser items:
// the whole list by name, and the list searched for the typed name by
// holder; the chosen account fills the counter-party's fields and is held.
TEST_F(EntryEditorOnScreen, TheCounterpartyButtonsChoosersShowTheChosenAccount) {
    auto* entry = static_cast<TKontoeintrag*>(NewObjectOfClass(&TKontoeintrag::ClassRef()));
    ASSERT_NE(entry, nullptr);
    entry->InitKontoeintrag(0x4B4F4E54, 0, 9, nullptr);
    editor_->fEntity = entry;
    auto* button = Find<TFremdkontoAskPopUp>("PFKT");
    ASSERT_NE(button, nullptr);
    ui::MenuRef menu = ui::NewMenu(301, "Konten");
    for (int i = 1; i <= 8; ++i)
        ui::AppendMenuItemText(menu, "Eintrag " + std::to_string(i));
    button->SetMenuHandle(menu);
    editor_->RichteFremdkontoWahlEin();
    EXPECT_EQ(button->fOwnerView, static_cast<FremdkontoAskOwner*>(editor_));
    RecordingChooser chooser;
    SetFremdkontoChooser(&chooser);
    for (const char key : {'5', '6'}) {
        SCOPED_TRACE(testing::Message() << "Command-" << key);
        Find<TStaticText>("FNAM")->SetText("Hausverw", false);
        EventInfo event;
        event.command = true;
        EXPECT_EQ(editor_->DoCommandKey(key, event), nullptr);
    }
    SetFremdkontoChooser(nullptr);
    ASSERT_EQ(chooser.asked.size(), 2u);
    EXPECT_EQ(chooser.asked[0].current, nullptr);
    EXPECT_EQ(chooser.asked[0].search, "");
    EXPECT_EQ(chooser.asked[0].sortColumn, 1);
    EXPECT_EQ(chooser.asked[0].parent, window_);
    EXPECT_EQ(chooser.asked[1].search, "Hausverw");
    EXPECT_EQ(chooser.asked[1].sortColumn, 4);
    ASSERT_NE(editor_->GetCounterparty(), nullptr);
    std::string text;
    Find<TStaticText>("FKTO")->GetText(text);
    EXPECT_EQ(text, "DE89370400440532013000");
    Find<TStaticText>("FNAM")->GetText(text);
    EXPECT_EQ(text, "Hausverwaltung Nord");
    Find<TStaticText>("FBLZ")->GetText(text);
    EXPECT_EQ(text, "COBADEFFXXX");
    editor_->LoeseFremdkonto();
    editor_->fEntity = nullptr;
    ReleaseEntity(entry);
}

// The button NVKR lays the purpose out for the entry's lines (two of 27
// characters for a domestic transfer, cut at the width): the whole text is
// replaced by its lines, one carriage return between them; a text that would no longer fit
// the field brings alert 150 and stays; placeholders in it only beep.
TEST_F(EntryEditorOnScreen, TheStandardPurposeIsLaidOutForTheEntrysLinesOrRefused) {
    auto* entry = static_cast<TKontoeintrag*>(NewObjectOfClass(&TKontoeintrag::ClassRef()));
    ASSERT_NE(entry, nullptr);
    entry->InitKontoeintrag(0x4B4F4E54, 0, 2, nullptr);
    editor_->fEntity = entry;
    std::vector<int16_t> alerts;
    KontoeintragEditorDienste dienste = GetKontoeintragEditorDienste();
    dienste.alert = [&](int16_t alert, TView*) -> int16_t {
        alerts.push_back(alert);
        return 1;
    };
    KontoeintragEditorDienste saved = SetKontoeintragEditorDienste(std::move(dienste));
    auto* field = Find<TZweckEditText>("VZCK");
    ASSERT_NE(field, nullptr);
    const std::string tooLong(60, 'X'); // one word: three lines of at most 27
    const struct {
        const char* name;
        std::string text;
        bool placeholder;
        std::string expected;
        std::vector<int16_t> alerts;
    } rows[] = {
        {"two lines", "Miete Juni Wohnung 3 Hausnummer 12", false, "Miete Juni Wohnung 3 Hausnu\rmmer 12", {}},
        {"its own line breaks", "Miete Juni\rWohnung 3", false, "Miete Juni\rWohnung 3", {}},
        {"one line", "Miete Juni", false, "Miete Juni", {}},
        {"no room for the breaks", tooLong, false, tooLong, {150}},
        {"placeholders", "Miete Juni Wohnung 3 Hausnummer 12", true, "Miete Juni Wohnung 3 Hausnummer 12", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        alerts.clear();
        field->SetText(row.text, false);
        if (field->fFuList)
            field->fFuList->Clear();
        if (row.placeholder) {
            if (!field->fFuList) {
                field->fFuList = field->NewFuList();
            }
            FuItem item{};
            item.start = 0;
            item.length = 5;
            field->fFuList->Add(item);
        }
        editor_->DoEvent(Find<TButton>("NVKR"), 3);
        if (TView* target = window_->fTargetView)
            target->ResignTarget();
        std::string text;
        field->GetText(text);
        // The platform's text view gives its line breaks back as line feeds.
        std::replace(text.begin(), text.end(), '\n', '\r');
        EXPECT_EQ(text, row.expected);
        EXPECT_EQ(alerts, row.alerts);
    }
    if (field->fFuList)
        field->fFuList->Clear();
    SetKontoeintragEditorDienste(std::move(saved));
    editor_->fEntity = nullptr;
    ReleaseEntity(entry);
}

// The entry editors' windows, whatever view they come from, build the
// toolbar of 'TLBA' 2300 (its default set first), each window kind under
// the toolbar's identifier with its own window identifier appended, so
// that each kind keeps a configuration of its own.
// Points an environment variable at a value for the object's life and
// puts back what it was (or unsets it).
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* previous = getenv(name))
            previous_ = previous;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (previous_)
            setenv(name_, previous_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

class EntryEditorToolbar : public ToolkitViewTest {
protected:
    static void SetUpTestSuite() {
        ToolkitViewTest::SetUpTestSuite();
        InitUStdTransferToolbarSavePosWindow();
    }
    void SetUp() override {
        ToolkitViewTest::SetUp();
        // The toolbars' settings go to a folder of the test's own.
        configHome_.emplace("XDG_CONFIG_HOME", folder_.Path());
        store_.emplace("entry-toolbar-test");
        ui::SetToolbarPreferences(&*store_);
        InitUToolbarWindow();
        resources_.emplace();
    }
    void TearDown() override {
        for (TWindow* window : windows_)
            window->Free();
        windows_.clear();
        resources_.reset();
        ToolkitViewTest::TearDown();
        ui::SetToolbarPreferences(nullptr);
        store_.reset();
        configHome_.reset();
    }

    testfiles::TempFolder folder_;
    std::optional<ScopedEnvironment> configHome_;
    std::optional<cf::Preferences> store_;
    std::optional<EditorResources> resources_;
    std::vector<TWindow*> windows_;
};

TEST_F(EntryEditorToolbar, EachEditorWindowKindBuildsTheEntryToolbarUnderItsOwnIdentifier) {
    const struct {
        int16_t view;
        const char* identifier;
    } kinds[] = {{30213, "de.zentavo.toolbar.eintrag.UEBW"}, {30214, "de.zentavo.toolbar.eintrag.LASW"}};
    std::vector<TToolbar*> toolbars;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.view);
        auto* window = dynamic_cast<TStdTransferToolbarSavePosWindow*>(NewWindowFromViewResource(kind.view, nullptr));
        ASSERT_NE(window, nullptr);
        windows_.push_back(window);
        ASSERT_TRUE(window->HasToolbar());
        EXPECT_EQ(window->fToolbar->GetIdentifier(), kind.identifier);
        std::vector<std::string> labels;
        for (ui::HIToolbarItemRef item : ui::HIToolbarCopyItems(window->fToolbar->fHIToolbar))
            labels.push_back(ui::HIToolbarItemIsStandard(item) ? "-" : ui::HIToolbarItemGetLabel(item));
        EXPECT_EQ(labels, (std::vector<std::string>{"Vorheriger", "N\x8a" "chster", "-", "Neu", "Sichern",
                                                    "Ausf\x9f" "hren"}));
        toolbars.push_back(window->fToolbar);
    }
    EXPECT_NE(toolbars[0], toolbars[1]) << "each window kind has its own";
}

} // namespace entryeditoronscreentest
