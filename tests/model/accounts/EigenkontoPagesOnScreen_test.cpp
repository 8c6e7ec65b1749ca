// The own-account editor's view offscreen over a test view with the seven
// pages and the items their set-ups touch: pages by the page control and
// by Ctrl+digit, a refused name that keeps the page, the bank-access page
// of a payment-service access, the retrieval choices by access kind, the
// IBAN made from a typed bank code and number (checked with
// python3-stdnum), the kernel buttons without a kernel, the access cleared
// after its alert, and the single-booking items that follow each other.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QMessageBox>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../framework/AlertWindowSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "../store/EntityUnitStart.h"
#include "../support/PythonScripts.h"
#include "AlertAnswer.h"
#include "EigenkontoBridgeFake.h"
#include "UBetragFelder.h"
#include "UEigenkontoKernel.h"
#include "UMenus.h"
#include "UButtons.h"
#include "UEigenkonto.h"
#include "UEigenkontoEditorView.h"
#include "UToolbarWindow.h"
#include "UMapPopup.h"
#include "UPopup.h"
#include "UNorvakBinding.h"
#include "UZentavoDialogItems.h"
#include "ZentavoTestPaths.h"
#include "ui/TextView.h"
#include "ui/Views.h"

namespace eigenkontopagestest {

// Packs four characters with the first in the highest byte, so "ID  " gives 0x49442020. Shorter
// identifiers must be padded with spaces, since four characters are read whatever the length. The
// step through uint8_t keeps a character above 127 from being sign-extended over the other bytes.
uint32_t PageItem(const char* identifier)
{
    return uint32_t(uint8_t(identifier[0])) << 24 | uint32_t(uint8_t(identifier[1])) << 16 |
           uint32_t(uint8_t(identifier[2])) << 8 | uint8_t(identifier[3]);
}

// Takes the place of the program behind the editor and writes each request into fLog instead of
// carrying it out. The tests compare the whole log, so the wording and the order of the entries
// matter.
class RecordingActions : public EigenkontoEditorActions {
public:
    bool IsKernelStarted() override { return fKernel; }
    // Clears the kind of access as well as logging, so a test can tell from fZugangsart whether
    // the access is gone.
    void ResetZugang(TEigenkonto* account) override
    {
        fLog.push_back("reset " + account->GetBezeichnung());
        account->fZugangsart = 0;
    }
    void StartForButton(uint32_t button, TEigenkonto*) override
    {
        // Undoes PageItem: the bytes come out highest first, and the closing zero ends the string
        // for the append below.
        const char code[5] = {char(button >> 24), char(button >> 16), char(button >> 8), char(button), 0};
        fLog.push_back(std::string("start ") + code);
    }
    void OpenPayPalMedium(TEigenkonto* account) override { fLog.push_back("open " + account->GetBezeichnung()); }
    void ReopenPayPalMedium(TEigenkonto* account) override
    {
        fLog.push_back("reopen " + account->GetBezeichnung());
    }
    // Returns no command, so a menu command sent through the view ends in nullptr and the log
    // entry is the proof that it arrived.
    TCommand* MakeEditorCommand(int16_t command, TEigenkonto* account) override
    {
        fLog.push_back("command " + std::to_string(command) + " " + account->GetBezeichnung());
        return nullptr;
    }
    // Off at the start of each test; a test that needs a started kernel sets it itself.
    bool fKernel = false;
    std::vector<std::string> fLog;
};

// Builds an account and an open editor window for each test and links the two. The account belongs
// to the fixture and goes through ReleaseEntity; the links have to be cut before that.
class OwnAccountPages : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        entitytest::StartEntityUnit();
        InitUKonto();
        InitUMapPopup();
        InitUZentavoDialogItems();
        InitUEigenkonto();
    }
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        // Kept for TearDown, which puts it back after the toolkit's own clean-up.
        fSavedAppResFile = GetAppResFile();
        // Read before the fixture file is opened, so that the file that was current can be made
        // current again after ToolboxStartup has run on the fixture file.
        const int16_t current = res::CurResFile();
        res::UseResFile(res::OpenResFile(ZENTAVO_FIXTURE_RESOURCE_FILE));
        ToolboxStartup();
        res::UseResFile(current);
        // The kernel and the actions are members of the fixture and are registered by address, so
        // TearDown has to take both registrations back before the fixture goes away.
        SetEigenkontoKernel(&fKernel);
        SetEigenkontoEditorActions(&fActions);
        fKonto = new TEigenkonto();
        fKonto->IEigenkonto(0, nullptr);
        fKonto->SetBezeichnung("Giro");
        // The single-booking test expects this 12 back as the count.
        fKonto->fAnzahlschwelle = 12;
        // A failed ASSERT here skips the test body but still runs TearDown. fKonto is set by then
        // and fView may be null, which is why TearDown checks both.
        ASSERT_NE(OpenWindow(5980), nullptr);
        fView = dynamic_cast<TEigenkontoView*>(window_->FindSubView(PageItem("DLOG")));
        ASSERT_NE(fView, nullptr);
        // View and account point at each other, and both links are set before the window opens, so
        // the opening view already finds its account.
        fView->fEntity = fKonto;
        fKonto->fEditView = fView;
        window_->Open();
    }
    void TearDown() override
    {
        // Both links are cut before the account is released; the window is still there until the
        // base TearDown and must not reach a released account through them.
        if (fKonto) {
            fKonto->fEditView = nullptr;
            if (fView)
                fView->fEntity = nullptr;
            ReleaseEntity(fKonto);
        }
        SetEigenkontoEditorActions(nullptr);
        SetEigenkontoKernel(nullptr);
        ToolkitViewTest::TearDown();
        RestoreApplicationResources(fSavedAppResFile);
    }
    // Finds items on hidden pages too, which ShownPages relies on. The result is not checked here,
    // so callers that use it directly need an identifier the view has.
    TView* Item(const char* identifier) { return fView->FindSubView(PageItem(identifier)); }
    // Asks eight page views for seven pages, because page 6 is either HSUB or YSUB. Comparing the
    // result with a one-element list therefore also proves that the other seven are hidden.
    std::vector<std::string> ShownPages()
    {
        std::vector<std::string> shown;
        for (const char* page : {"KSUB", "ASUB", "LSUB", "PSUB", "DSUB", "HSUB", "YSUB", "SSUB"})
            if (Item(page)->IsShown())
                shown.push_back(page);
        return shown;
    }
    // The field becomes the target and gets the keys, as typing does.
    void Type(const char* identifier, const char* keys)
    {
        // The ASSERT macros need a function that returns void. When one fails it leaves only Type,
        // and the calling test carries on.
        auto* field = dynamic_cast<TEditText*>(Item(identifier));
        ASSERT_NE(field, nullptr) << identifier;
        ASSERT_TRUE(field->BecomeTarget());
        // The keys go to the Qt widget inside the field, so they pass through the field's own key
        // handling. Select-all and Delete first empty it, so the typed text replaces the old one.
        auto* editor = static_cast<QWidget*>(ui::TextViewEditorWidget(field->fFieldEditor->fHIView));
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, keys);
    }
    // Gives an empty string both for an empty field and for an item that is missing or holds no
    // static text, so an expected "" does not prove that the item exists.
    std::string Text(const char* identifier)
    {
        std::string text;
        if (auto* field = dynamic_cast<TStaticText*>(Item(identifier)))
            field->GetText(text);
        return text;
    }
    // Runs the step and answers the failure it raised; 1 when none.
    template <class Step>
    static TMAException FailureOf(Step step)
    {
        try {
            step();
        } catch (...) {
            return CaughtFailure(std::current_exception());
        }
        // 1 stands for no failure because 0 is taken: the silent failure of a refused field
        // carries error 0.
        return TMAException{1, 0};
    }

    int16_t fSavedAppResFile = 0;
    eigenkontobridge::ProcedureKernel fKernel;
    RecordingActions fActions;
    TEigenkonto* fKonto = nullptr;
    TEigenkontoView* fView = nullptr;
};

TEST_F(OwnAccountPages, ThePageControlAndCtrlDigitsSwitchThePages)
{
    EXPECT_EQ(ShownPages(), std::vector<std::string>{"KSUB"}) << "it opens on page 1";
    auto* control = dynamic_cast<TPopup*>(Item("vART"));
    ASSERT_NE(control, nullptr);
    // The choice is set first and the popup event is then handed over directly, as no mouse is
    // involved.
    control->SetCurrentItem(3, true);
    control->DoEvent(control, kPopupEvent);
    EXPECT_EQ(fView->fPage, 3);
    EXPECT_EQ(ShownPages(), std::vector<std::string>{"LSUB"});

    struct Case {
        int key;
        int16_t page;
        std::string shown;
    };
    // The cases run on one view and build on each other: the 8 is pressed on page 1, which the
    // case before it selected, and has to leave that page showing.
    const Case cases[] = {{Qt::Key_5, 5, "DSUB"}, {Qt::Key_7, 7, "SSUB"}, {Qt::Key_6, 6, "HSUB"},
                          {Qt::Key_1, 1, "KSUB"}, {Qt::Key_8, 1, "KSUB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EventInfo event;
        event.modifiers = static_cast<int16_t>(ui::controlKey);
        // Turns the Qt key into the character the toolkit expects: Key_5 minus Key_0 is 5, and '0'
        // + 5 is '5'.
        fView->DoCommandKey(static_cast<int16_t>('0' + (c.key - Qt::Key_0)), event);
        EXPECT_EQ(fView->fPage, c.page);
        EXPECT_EQ(ShownPages(), std::vector<std::string>{c.shown});
        // The control's item number equals the page number, so a page chosen by key must move the
        // control as well.
        EXPECT_EQ(control->GetCurrentItem(), c.page) << "the control shows the page";
    }
    SaveToolkitArtefact(GrabToolkitWindow(window_), "own-account-editor-page-1.png");
}

TEST_F(OwnAccountPages, ARefusedNameKeepsThePageWithoutAnAlert)
{
    auto* name = dynamic_cast<TEditText*>(Item("ID  "));
    ASSERT_NE(name, nullptr);
    // A field that takes fewer characters than were typed refuses them.
    Type("ID  ", "Tagesgeld");
    // Lowered only after typing, so the nine characters of "Tagesgeld" are already in the field
    // when the limit of 4 makes them too many.
    name->fMaximumLength = 4;
    // Leaving page 1 checks the name, and the refusal arrives as a raised failure, so the page
    // change never takes place.
    const TMAException failure = FailureOf([&] { fView->SelectPage(2); });
    EXPECT_EQ(failure.error, 0);
    // The message has 130 in its upper 16 bits and 0 in the lower ones; together with error 0 this
    // is the failure that shows no alert.
    EXPECT_EQ(failure.message, 130 * 65536) << "silent";
    EXPECT_EQ(fView->fPage, 1);
    EXPECT_EQ(ShownPages(), std::vector<std::string>{"KSUB"});

    // An accepted name goes into the empty holder name.
    name->fMaximumLength = 31;
    // The text is still the one typed above. Nine characters fit into 31, so the same page change
    // now succeeds.
    fView->SelectPage(2);
    EXPECT_EQ(fView->fPage, 2);
    EXPECT_EQ(Text("KNAM"), "Tagesgeld");
}

TEST_F(OwnAccountPages, TheAccessPagesFollowTheKindOfAccess)
{
    // The choices are the popup's values, not its item positions; the checks below translate them
    // with ValueToItem.
    struct Case {
        const char* what;
        int32_t zugangsart;
        int16_t verfahren;
        std::string page6;
        bool deleteEnabled;
        std::vector<int16_t> enabledChoices, disabledChoices;
    };
    // The first two cases share the access kind 80 and differ only in fVerfahren, so 1 against
    // 5000 decides between HSUB and YSUB. The delete button follows fZugangsart instead: enabled
    // for 80, disabled for 0.
    const std::vector<Case> cases = {
        {"HBCI through the kernel", 80, 1, "HSUB", true, {7, 5, 6, 8, 0, 1, 3}, {20, 21}},
        {"payment service", 80, 5000, "YSUB", true, {20, 21, 0}, {7, 5, 6, 8}},
        {"no access", 0, 0, "HSUB", false, {0, 1, 3}, {7, 5, 6, 8, 20, 21}},
    };
    auto* retrieval = dynamic_cast<TMapPopup*>(Item("pSAB"));
    ASSERT_NE(retrieval, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The account's fields are assigned directly, without telling the view, so the access page
        // has to be entered anew for each case.
        fView->SelectPage(1);
        fKonto->fZugangsart = c.zugangsart;
        fKonto->fVerfahren = c.verfahren;
        // Each case starts from 7, which only the first one allows. This makes the fall back to 0
        // visible in the other two.
        retrieval->SetCurrentValue(7, false);
        fView->SelectPage(6);
        EXPECT_EQ(ShownPages(), std::vector<std::string>{c.page6});
        EXPECT_EQ(Item("bDEL")->IsViewEnabled(), c.deleteEnabled);
        fView->SelectPage(7);
        for (const int16_t choice : c.enabledChoices)
            EXPECT_TRUE(retrieval->IsItemEnabled(retrieval->ValueToItem(choice))) << choice;
        for (const int16_t choice : c.disabledChoices)
            EXPECT_FALSE(retrieval->IsItemEnabled(retrieval->ValueToItem(choice))) << choice;
        EXPECT_EQ(retrieval->GetCurrentValue(), c.verfahren == 1 ? 7 : 0)
            << "a retrieval the access does not allow becomes none";
        // KCAM follows the retrieval left after the correction: enabled while 7 stands, dimmed
        // once it has become 0.
        EXPECT_EQ(Item("KCAM")->IsViewEnabled(), retrieval->GetCurrentValue() != 0);
    }
}

TEST_F(OwnAccountPages, ABankCodeAndNumberTypedIntoAnEmptyIBANMakeIBANAndBIC)
{
    // The Python module and the check-digit library may be absent on a machine, so both checks
    // skip the test instead of failing it.
    if (!PythonHasModule("stdnum"))
        GTEST_SKIP() << "python3-stdnum is not installed";
    const std::string folder = zentavo_test_paths::NorvakDir();
    if (folder.empty() || !zentavo::LoadNorvakLibrary(folder))
        GTEST_SKIP() << "the check-digit library is not available";
    // The bank code and the number give DE89370400440532013000: country, check digits, the
    // eight-digit bank code and the number padded to ten digits as 0532013000.
    Type("KBLZ", "37040044");
    Type("KKTO", "532013000");
    // Leaving the number field fills the IBAN.
    ASSERT_TRUE(dynamic_cast<TEditText*>(Item("ID  "))->BecomeTarget());
    EXPECT_NE(Text("KIBN"), "") << "filled when the number field lost the focus";
    const std::string iban = Text("KIBN");
    const std::string bic = Text("KBIC");
    // The expected line holds the two check results followed by the bank code and the account
    // number, the latter without its padding zero.
    EXPECT_EQ(accounttest::StdnumIBANAndBIC(iban, bic), "True True 37040044 532013000\n") << iban << " " << bic;

    // The derived IBAN follows a changed number: it must not name the old account.
    Type("KKTO", "532013001");
    // Here the event is handed to the view directly instead of moving the focus to another field.
    fView->DoEvent(Item("KKTO"), kEventStoppedTarget);
    EXPECT_EQ(accounttest::StdnumIBANAndBIC(Text("KIBN"), Text("KBIC")), "True True 37040044 532013001\n")
        << Text("KIBN");

    // An IBAN typed in stays whatever the number.
    fView->SetItemText(PageItem("KIBN"), iban, false);
    Type("KKTO", "1234567");
    fView->DoEvent(Item("KKTO"), kEventStoppedTarget);
    EXPECT_EQ(Text("KIBN"), iban);
}

TEST_F(OwnAccountPages, KernelButtonsNeedTheKernelAndTheAccessIsClearedAfterItsAlert)
{
    fView->SelectPage(6);
    auto* update = dynamic_cast<TButton*>(Item("bUPD"));
    ASSERT_NE(update, nullptr);
    // fActions.fKernel is still false, and the button answers with failure -32516. Once it is true
    // the same event gives 1, which is FailureOf's value for no failure.
    EXPECT_EQ(FailureOf([&] { fView->DoEvent(update, kButtonEvent); }).error, -32516);
    fActions.fKernel = true;
    EXPECT_EQ(FailureOf([&] { fView->DoEvent(update, kButtonEvent); }).error, 1);
    EXPECT_TRUE(fActions.fLog.empty()) << "the button shows the access data itself";

    fKonto->fZugangsart = 80;
    fKonto->fVerfahren = 1;
    struct Case {
        int key;
        std::vector<std::string> log;
    };
    // Escape comes first because it must leave the access alone; Return then still has one to
    // clear.
    const Case cases[] = {{Qt::Key_Escape, {}}, {Qt::Key_Return, {"reset Giro"}}};
    for (const Case& c : cases) {
        fActions.fLog.clear();
        SeenAlert seen;
        // The event runs inside WithAlert, which answers the alert with the case's key and notes
        // in seen that it appeared.
        WithAlert([&] { fView->DoEvent(Item("bDEL"), kButtonEvent); }, c.key, seen);
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(fActions.fLog, c.log);
    }
    // The zero is written by RecordingActions::ResetZugang, so it confirms that the request
    // reached the program's side.
    EXPECT_EQ(fKonto->fZugangsart, 0);
}

TEST_F(OwnAccountPages, TheSingleBookingItemsFollowEachOther)
{
    fView->SelectPage(7);
    auto* retrieval = dynamic_cast<TMapPopup*>(Item("pSAB"));
    // Value 1 is among the retrievals an account without access may use, and the event lets the
    // view react to it before the single-booking items are tried.
    retrieval->SetCurrentValue(1, false);
    fView->DoEvent(retrieval, kPopupEvent);
    auto* choice = dynamic_cast<TPopup*>(Item("pBok"));
    auto* single = dynamic_cast<TCheckBox*>(Item("obkz"));
    auto* count = dynamic_cast<TNumberText*>(Item("onkz"));
    ASSERT_TRUE(choice && single && count);
    struct Case {
        int16_t item;
        bool on;
        int32_t count;
    };
    // On: the larger of 1 and the account's threshold (12); off: 0 and dimmed.
    const Case cases[] = {{3, true, 12}, {2, false, 0}, {4, true, 12}, {1, true, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        choice->SetCurrentItem(c.item, false);
        fView->DoEvent(choice, kPopupEvent);
        EXPECT_EQ(single->IsChecked(), c.on);
        EXPECT_EQ(count->GetValue(), c.count);
        EXPECT_EQ(count->IsViewEnabled(), c.on);
        EXPECT_EQ(Item("tskz")->IsViewEnabled(), c.on);
    }
    // Without a bank that books collective orders singly the choice is
    // hidden and the texts say so.
    EXPECT_FALSE(choice->IsShown());
    std::string title;
    single->GetTitle(title);
    EXPECT_EQ(title, res::GetIndString(kEinzelbuchungTexts, 3));
}


// An entry of the user parameter data with an amount limit.
class LimitUPD : public eigenkontobridge::TableUPD {
public:
    LimitUPD(eigenkontobridge::UPDValues values, double limit, WaehrungCode currency)
        : TableUPD(std::move(values)), fLimit(limit), fCurrency(currency)
    {
    }
    double GetLimitBetrag() override { return fLimit; }
    WaehrungCode GetLimitWaehrung() override { return fCurrency; }
    double fLimit;
    WaehrungCode fCurrency;
};

// An account whose bank-access data come from the test.
class UPDEigenkonto : public TEigenkonto {
public:
    // Builds a new entry on every call and hands its ownership to the caller. An empty fUPD means
    // the bank's data have no entry for this account.
    std::unique_ptr<EigenkontoUPDDaten> FindUPDKonto() override
    {
        if (!fUPD)
            return nullptr;
        return std::make_unique<LimitUPD>(*fUPD, fLimit, fCurrency);
    }
    // Leaves verbindung untouched when it returns false.
    bool GetSepaKontoverbindung(EigenkontoSepaVerbindung& verbindung) override
    {
        if (!fSepa)
            return false;
        verbindung = *fSepa;
        return true;
    }
    // Writes "-" for a null entry, so an fStatusFor that is still empty shows that the call was
    // not made at all.
    void FillUPDStatusView(EigenkontoUPDDaten* upd) override { fStatusFor = upd ? upd->GetKundenID() : "-"; }
    std::optional<eigenkontobridge::UPDValues> fUPD;
    double fLimit = 0;
    WaehrungCode fCurrency = kWaehrungEUR;
    std::optional<EigenkontoSepaVerbindung> fSepa;
    std::string fStatusFor;
};

// The position in this list is the bit number in the entry's job mask: HAOM is bit 0, HSEU bit 31,
// HLCE bit 32 and HLS1 bit 36. Reordering the list would test the wrong boxes.
const char* const kJobBoxes[] = {"HAOM", "HGSE", "HLSE", "HGSZ", "HLSZ", "HGTE", "HASP", "HGTZ", "HLTZ", "HGDA",
                                 "HAEU", "HGUM", "HGEE", "HGEZ", "HAUS", "HGPE", "HGPS", "HLPE", "HLPS", "HLBE",
                                 "HLBS", "HGPT", "HGPZ", "HLPT", "HLPZ", "HLBT", "HLBZ", "HGUR", "HSEE", "HSES",
                                 "HSED", "HSEU", "HLCE", "HLCZ", "HLSD", "HLSB", "HLS1"};

TEST_F(OwnAccountPages, ShowingTheAccessSetsTheJobBoxesTheLimitAndTheSepaConnection)
{
    auto* account = new UPDEigenkonto();
    account->IEigenkonto(0, nullptr);
    account->SetBezeichnung("Tagesgeld");
    // Takes the place of the fixture's account in the view for this test; the end of the test
    // hands the view back to fKonto.
    fView->fEntity = account;
    account->fEditView = fView;
    fView->SelectPage(6);
    auto* limitField = dynamic_cast<TBetragNumberText*>(Item("HHBD"));
    ASSERT_NE(limitField, nullptr);

    struct Case {
        const char* what;
        bool entry;
        uint64_t jobs;
        double limit;
        double limitShown; // cents, with the currency
        WaehrungCode currency;
        std::optional<EigenkontoSepaVerbindung> sepa;
        std::string iban, bic; // shown afterwards
    };
    // Sets bits on both sides of the 32-bit border, so a mask cut to 32 bits would lose HLCE and
    // HLS1. The shifts need 1ull, because shifting an int by 32 or more is undefined.
    const uint64_t mixed = (1ull << 0) | (1ull << 5) | (1ull << 31) | (1ull << 32) | (1ull << 36);
    // The order matters, as the fields keep what an earlier case wrote. The 1e13 of the second
    // case is cut to kZugangLimitMaxCents, and the third, with limit 0, expects to find that value
    // still there; the IBAN and BIC of the first case stay throughout.
    const std::vector<Case> cases = {
        {"low and high bits, a limit in euro", true, mixed, 250000, 250000, kWaehrungEUR,
         EigenkontoSepaVerbindung{"DE89370400440532013000", "COBADEFFXXX"}, "DE89370400440532013000", "COBADEFFXXX"},
        {"a limit beyond the field is capped; empty SEPA data leave the fields", true, (1ull << 3) | (1ull << 33),
         1e13, kZugangLimitMaxCents, kWaehrungEUR, EigenkontoSepaVerbindung{"", ""}, "DE89370400440532013000",
         "COBADEFFXXX"},
        {"no limit leaves the field", true, 0, 0, kZugangLimitMaxCents, kWaehrungEUR, std::nullopt,
         "DE89370400440532013000", "COBADEFFXXX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Switches all boxes on first, so a cleared bit passes only if ShowZugang really turns its
        // box off.
        for (const char* box : kJobBoxes)
            fView->SetOnOff(PageItem(box), true, false);
        account->fUPD = eigenkontobridge::UPDValues{37040044, "KD-77", "", c.jobs};
        account->fLimit = c.limit;
        account->fCurrency = c.currency;
        account->fSepa = c.sepa;
        // Starts each case from method 8, so that the 7 expected below must come from ShowZugang.
        account->SetAbrufartInView(8, false);
        account->fStatusFor.clear();
        fView->ShowZugang();
        for (size_t bit = 0; bit < std::size(kJobBoxes); ++bit)
            EXPECT_EQ(fView->IsItemOn(PageItem(kJobBoxes[bit])), ((c.jobs >> bit) & 1) != 0) << kJobBoxes[bit];
        EXPECT_EQ(Text("HKID"), "KD-77");
        EXPECT_EQ(account->fStatusFor, "KD-77") << "the status texts follow the entry";
        WaehrungCode shownCurrency = 0;
        EXPECT_EQ(limitField->GetValue(shownCurrency), c.limitShown);
        EXPECT_EQ(shownCurrency, c.currency);
        EXPECT_EQ(account->GetAbrufartFromView(), 7) << "the nearest method the bank allows";
        EXPECT_EQ(Text("KIBN"), c.iban);
        EXPECT_EQ(Text("KBIC"), c.bic);
    }
    SaveToolkitArtefact(GrabToolkitWindow(window_), "own-account-editor-access.png");

    // Without an entry in the bank's data nothing changes.
    fView->SetItemText(PageItem("HKID"), "alt", false);
    fView->SetOnOff(PageItem("HAOM"), true, false);
    account->fUPD.reset();
    account->fStatusFor.clear();
    fView->ShowZugang();
    EXPECT_EQ(Text("HKID"), "alt");
    // Empty rather than "-" means that FillUPDStatusView was not even called with a null entry.
    EXPECT_EQ(account->fStatusFor, "");
    EXPECT_TRUE(fView->IsItemOn(PageItem("HAOM")));

    // The view goes back to fKonto before this account is released, so TearDown finds the pair of
    // links it expects to cut.
    account->fEditView = nullptr;
    fView->fEntity = fKonto;
    ReleaseEntity(account);
}

TEST_F(OwnAccountPages, ThePaymentServiceButtonsAskTheKernelAndClearTheAccessAfterTheAlert)
{
    fKonto->fZugangsart = 80;
    fView->DoEvent(Item("bPAl"), kButtonEvent);
    EXPECT_EQ(fActions.fLog, std::vector<std::string>{"open Giro"});

    struct Case {
        const char* button;
        std::vector<std::string> log;
    };
    // The cases cover the three buttons of the alert. In the last one the medium is reopened
    // before the access is reset, and the log comparison holds that order.
    const Case cases[] = {
        {"Abbrechen", {}},
        {"Löschen", {"reset Giro"}},
        {"Löschen und Medium zurücksetzen", {"reopen Giro", "reset Giro"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        fActions.fLog.clear();
        // Set again for each case, since a reset in an earlier one leaves 0.
        fKonto->fZugangsart = 80;
        // Put in place before the event, because the alert appears while DoEvent is still running.
        // The label goes through fromUtf8 for its umlauts.
        alertanswer::AnswerAlert answer(QString::fromUtf8(c.button));
        EXPECT_EQ(FailureOf([&] { fView->DoEvent(Item("yDEL"), kButtonEvent); }).error, 1);
        EXPECT_TRUE(answer.fShown);
        EXPECT_EQ(answer.fButtons.size(), 3);
        EXPECT_EQ(fActions.fLog, c.log);
        // An empty log stands for the cancelled alert, after which the access must still be 80.
        EXPECT_EQ(fKonto->fZugangsart, c.log.empty() ? 80 : 0);
    }
}

// The buttons that start an assistant: the access button of the second
// kind runs the editor's own administration command, the first one the
// program's command for a new access (which does not reach the editor's
// actions), the others ask the program by their identifier.
TEST_F(OwnAccountPages, TheAssistantButtonsRunTheEditorsCommandsOrAskTheProgram)
{
    LoadCommandTable();
    fView->SelectPage(6);
    // Counts the kernel as started, so a button without a log entry cannot be explained by a
    // missing kernel.
    fActions.fKernel = true;
    const struct {
        const char* button;
        std::vector<std::string> log;
    } cases[] = {
        {"bAS3", {"command 2291 Giro"}},
        {"bAS1", {}},
        {"bAS2", {"start bAS2"}},
        {"bVBS", {"start bVBS"}},
        {"bTXT", {"start bTXT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        fActions.fLog.clear();
        TView* button = Item(c.button);
        ASSERT_NE(button, nullptr);
        // This check matters most for bAS1, whose empty log would look the same if the button had
        // failed.
        EXPECT_EQ(FailureOf([&] { fView->DoEvent(button, kButtonEvent); }).error, 1);
        EXPECT_EQ(fActions.fLog, c.log);
    }
}

TEST_F(OwnAccountPages, TheEditorsMenuCommandsOfOtherPartsGoToTheProgram)
{
    LoadCommandTable();
    for (const int16_t command : kEigenkontoEditorCommands) {
        SCOPED_TRACE(command);
        fActions.fLog.clear();
        // The nullptr comes from RecordingActions::MakeEditorCommand; the log entry checked next
        // is what shows that the command was passed on with the account.
        EXPECT_EQ(fView->DoMenuCommand(command), nullptr);
        EXPECT_EQ(fActions.fLog, std::vector<std::string>{"command " + std::to_string(command) + " Giro"});
    }
    // With no actions registered the command must end in nullptr without calling through the
    // missing pointer. They are registered again afterwards.
    SetEigenkontoEditorActions(nullptr);
    EXPECT_EQ(fView->DoMenuCommand(2291), nullptr) << "without the program nothing runs";
    SetEigenkontoEditorActions(&fActions);
}

// Window positions by their key, as the position file keeps them.
class PositionStore : public WindowPositionDatabase {
public:
    using Key = std::array<uint8_t, kWindowPositionKeyLength>;
    static Key KeyOf(const void* record)
    {
        Key key{};
        // The key starts two bytes into the record and is kWindowPositionKeyLength bytes long. All
        // calls below derive it this way, so a search key and a stored record meet on the same
        // bytes.
        std::memcpy(key.data(), static_cast<const uint8_t*>(record) + 2, key.size());
        return key;
    }
    bool IsReadOnly() override { return false; }
    // Offers only the record whose key matches exactly, and calls test at most once. Without a
    // match test is not called, which the window has to take as nothing stored.
    void SearchGreaterEqual(int16_t, const PositionKeyDescription&, const void* record, RecordTest test,
                            void* context) override
    {
        if (auto it = fRecords.find(KeyOf(record)); it != fRecords.end())
            test(&it->second, context);
    }
    // Replaces an existing record only; an unknown key raises failure 101 instead of adding one.
    void RewriteRecord(int16_t, const PositionKeyDescription&, const void* record) override
    {
        auto it = fRecords.find(KeyOf(record));
        if (it == fRecords.end())
            Failure(101, 0);
        std::memcpy(&it->second, record, sizeof(WindowPositionRecord));
    }
    // A second record with the same key replaces the first, so the map holds one position per key.
    void AddRecord(int16_t, const void* record) override
    {
        WindowPositionRecord copy;
        std::memcpy(&copy, record, sizeof copy);
        fRecords[KeyOf(record)] = copy;
    }
    std::map<Key, WindowPositionRecord> fRecords;
};

TEST_F(OwnAccountPages, TheWindowKeepsThePageShownPerAccount)
{
    auto* window = dynamic_cast<TEigenkontoWindow*>(window_);
    ASSERT_NE(window, nullptr);
    PositionStore store;
    // The store is a local object registered by address, so it has to be taken out again at the
    // end of the test.
    SetWindowPositionDatabase(&store);
    // Set before the key is made, because the account's id is part of it.
    fKonto->fID = 41;
    fView->SelectPage(3);
    EXPECT_EQ(window->GetPage(), 3);
    WindowPositionRecord key;
    window->MakePositionKey(key);
    // The record is packed: its fields are read by value.
    const int32_t keyEntity = key.entityID;
    const uint32_t keyView = key.viewID;
    EXPECT_EQ(keyEntity, 41) << "the account's id is the key's third value";
    EXPECT_EQ(keyView, window->fIdentifier);
    window->SavePosition();
    ASSERT_EQ(store.fRecords.size(), 1u);
    const int32_t storedPage = store.fRecords.begin()->second.extra;
    EXPECT_EQ(storedPage, 3) << "the page shown is stored";

    struct Case {
        int32_t id;
        int16_t page;
    };
    // The stored account opens on its page; another one on page 1.
    for (const Case& c : {Case{41, 3}, Case{42, 1}}) {
        SCOPED_TRACE(c.id);
        auto* account = new TEigenkonto();
        account->IEigenkonto(0, nullptr);
        account->fID = c.id;
        auto* other = dynamic_cast<TEigenkontoWindow*>(NewWindowFromViewResource(5980, nullptr));
        ASSERT_NE(other, nullptr);
        TEigenkontoView* view = other->GetEigenkontoView();
        ASSERT_NE(view, nullptr);
        // The account is linked before Open, since the stored page is looked up by the account's
        // id while the window opens.
        view->fEntity = account;
        account->fEditView = view;
        other->Open();
        EXPECT_EQ(other->GetPage(), c.page);
        EXPECT_EQ(view->FindSubView(PageItem("LSUB"))->IsShown(), c.page == 3);
        // 9 lies outside the pages, so the call must leave the current one, 3 or 1, as it is.
        other->SelectPage(9);
        EXPECT_EQ(other->GetPage(), c.page) << "only pages 1 to 7 are chosen";
        // Links first, then the window, then the account, so that the closing window does not
        // touch an account that is being released.
        account->fEditView = nullptr;
        view->fEntity = nullptr;
        other->Close();
        ReleaseEntity(account);
    }
    SetWindowPositionDatabase(nullptr);
}

} // namespace eigenkontopagestest
