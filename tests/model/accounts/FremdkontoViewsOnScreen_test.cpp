// The counter-party views offscreen over a database with a small bank
// directory: the editor's two forms and the conversion between them (IBANs
// checked with python3-stdnum), the pending alert of a bank the IBAN rules
// do not know, a foreign IBAN, the BIC completed from the directory; the
// list window's three sorts with type-ahead; the chooser's pop-up and
// filter fields and the chooser run.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <array>
#include <numeric>
#include <cstring>
#include <string>
#include <vector>

#include "../../framework/AlertWindowSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "AccountTestSupport.h"
#include "BankFieldTyping.h"
#include "BankTestDatabase.h"
#include "ChooserTestSupport.h"
#include "UButtons.h"
#include "UFremdkonto.h"
#include "UFremdkontoViews.h"
#include "ULinkRecords.h"
#include "UList.h"
#include "UNorvakBinding.h"
#include "UPopup.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"
#include "ui/TextView.h"
#include "ui/Views.h"

namespace fremdkontoviewtest {

using namespace choosertest;

// Drives the counter-party editor, list window and chooser through their windows and compares what
// they show with the accounts and bank directory behind them. The fixture imports the small
// directory before each test. Editor tests fill an account in a callback, show it through
// OpenEditor, then type or click; list tests store accounts and open a list window; the chooser
// test acts from a callback while the modal dialog runs. The members fView, fKonto and fListWindow
// tell TearDown what is still open, so a test that closes one of these itself must set its member
// to null.
const char kDirectory[] = "37040044\tCommerzbank\tK\x9aln\t13\tCOBADEFFXXX\r\n"
                          "50010517\tING-DiBa\tFrankfurt am Main\t09\tINGDDEFFXXX\r\n"
                          "12345679\tTestbank ohne Regel\tBerlin\t09\t\r\n";

struct Row {
    const char* name;
    const char* bank;
    const char* account;
    const char* holder;
};

// Names, holders and bank codes in three different orders.
const Row kAccounts[] = {
    {"Vermieter", "37040044", "532013000", "Zahnarzt Brand"},
    {"Apotheke", "70020270", "15050500", "Meier Apotheke"},
    {"Versicherung", "10020500", "1234567", "Allianz"},
    {"Kita", "50010517", "1111111", "Stadt Bonn"},
};

// Brings Mac Roman text into the encoding of the literals it is compared with, such as
// "Commerzbank, Köln". A failed conversion gives "?", so the comparison fails with a visible
// value.
std::string Utf8(const std::string& macRoman)
{
    return cf::ConvertText(macRoman, cf::Encoding::MacRoman, cf::Encoding::UTF8).value_or("?");
}

class CounterPartyViews : public BankViewTest {
protected:
    static void SetUpTestSuite()
    {
        BankViewTest::SetUpTestSuite();
        InitUFremdkonto();
    }
    void SetUp() override
    {
        BankViewTest::SetUp();
        // All three lines count, including the last one, which has no BIC. A fatal failure here
        // keeps the test body from running.
        ASSERT_EQ(banktest::ImportText(kDirectory).stored, 3);
    }
    void TearDown() override
    {
        // The account lets go of the view before it is released, and the view is unregistered
        // while the database is still there. The base class tears down last, because these steps
        // use what it set up.
        if (fKonto) {
            fKonto->fEditView = nullptr;
            ReleaseEntity(fKonto);
        }
        if (fView && gCurrentDatabase)
            gCurrentDatabase->UnregisterWindow(fView);
        if (fListWindow)
            fListWindow->Close();
        SetCurrentFremdkontoList(nullptr);
        BankViewTest::TearDown();
    }
    static bool LibraryLoaded()
    {
        const std::string folder = zentavo_test_paths::NorvakDir();
        // An empty folder means no library is configured; the result is then false without a load
        // attempt, and the tests that need it are skipped.
        return !folder.empty() && zentavo::LoadNorvakLibrary(folder);
    }
    // The editor window over an account filled by the test.
    void OpenEditor(const std::function<void(TFremdkonto*)>& fill)
    {
        ASSERT_NE(OpenWindow(kFremdkontoEditView), nullptr);
        fView = dynamic_cast<TFremdkontoView*>(window_->FindSubView(ui::FourCC("DLOG")));
        ASSERT_NE(fView, nullptr);
        window_->Open();
        window_->Select(false);
        // Needs a matching UnregisterWindow, done by TearDown or by the test that closes the
        // editor itself.
        gCurrentDatabase->RegisterWindow(fView);
        fKonto = new TFremdkonto();
        fKonto->IFremdkonto(0, nullptr);
        // Runs before the view is attached, so the test sets up the account alone; WriteToView
        // then puts the finished data on screen in one go.
        fill(fKonto);
        fKonto->fEditView = fView;
        fKonto->WriteToView();
    }
    // The parameter type admits only four-character literals, the fifth char being the terminator;
    // padding blanks count, as in "ID  ". Text items give their text and controls their title. A
    // missing item gives the empty string, just as an empty field does.
    std::string Shown(const char (&identifier)[5])
    {
        std::string text;
        TView* item = window_->FindSubView(ui::FourCC(identifier));
        if (auto* field = dynamic_cast<TStaticText*>(item))
            field->GetText(text);
        else if (auto* control = dynamic_cast<TCtlMgr*>(item))
            control->GetTitle(text);
        return text;
    }
    bool Visible(const char (&identifier)[5])
    {
        TView* item = window_->FindSubView(ui::FourCC(identifier));
        return item && item->IsShown();
    }
    // Gives null when the item is missing or is no edit field.
    TEditText* Field(const char (&identifier)[5])
    {
        return dynamic_cast<TEditText*>(window_->FindSubView(ui::FourCC(identifier)));
    }
    void ClickConvert()
    {
        // Sends a mouse click to the button's own view, so the test also covers the way from the
        // button to the conversion. The point lies ten units in from the view's corner.
        auto* button = dynamic_cast<TControl*>(window_->FindSubView(kFremdkontoConvertItem));
        ASSERT_NE(button, nullptr);
        ui::SynthesizeClick(button->fHIView, cg::Point{10, 10}, ui::kMouseButtonPrimary, 0);
    }
    // The national form's labels and title, or the IBAN form's.
    void ExpectForm(bool national)
    {
        // Checks the flag, both pairs of labels, the title and the kind of bank identifier the
        // field takes, since a form switch has to change them all together. The title is text 1 of
        // the list for the national form and text 2 for the IBAN form.
        EXPECT_EQ(fView->IsNationalFormShown(), national);
        EXPECT_EQ(Visible("sKto"), national);
        EXPECT_EQ(Visible("sBLZ"), national);
        EXPECT_EQ(Visible("sIBN"), !national);
        EXPECT_EQ(Visible("sBIC"), !national);
        EXPECT_EQ(Shown("bKto"), res::GetIndString(kFremdkontoFormTitles, national ? 1 : 2));
        auto* bank = dynamic_cast<TBankcodeText*>(Field("KBLZ"));
        ASSERT_NE(bank, nullptr);
        EXPECT_EQ(bank->AcceptsBLZ(), national);
        EXPECT_EQ(bank->AcceptsBIC(), !national);
    }
    static void StoreAccounts()
    {
        for (const Row& row : kAccounts)
            accounttest::StoreFremdkonto(row.name, row.bank, row.account, row.holder);
    }

    // Belongs to window_ and is only borrowed here; not null means it is registered with the
    // database.
    TFremdkontoView* fView = nullptr;
    // Held by the fixture and given back with ReleaseEntity.
    TFremdkonto* fKonto = nullptr;
    // Set only while a list window is open; TearDown closes it.
    TWindow* fListWindow = nullptr;
};

TEST_F(CounterPartyViews, ANewAccountOpensInIBANFormOneWithANationalNumberInNationalForm)
{
    struct Case {
        const char* name;
        const char* bank;
        const char* account;
        bool national;
    };
    const std::vector<Case> cases = {
        {"new and empty", "", "", false},
        {"national", "37040044", "532013000", true},
        {"IBAN", "COBADEFFXXX", "DE89370400440532013000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenEditor([&](TFremdkonto* konto) {
            konto->SetBankKennung(c.bank);
            konto->SetKontonummer(c.account);
            // Works the form out from the same two texts: 37040044 with 532013000 gives the
            // national form, a BIC with an IBAN the other one, and two empty texts the IBAN form
            // as well.
            konto->fKontoformat = konto->CalcKontoformat(c.bank, c.account);
        });
        ExpectForm(c.national);
        EXPECT_EQ(Shown("KKTO"), c.account);
        // Without a bank there is no name to look up.
        if (*c.bank)
            EXPECT_EQ(Utf8(Shown("KBNM")), "Commerzbank, Köln") << "the bank by code or by BIC";
        if (c.national)
            SaveToolkitArtefact(GrabToolkitWindow(window_), "counter-party-national.png");
        // The next round opens a new editor, so this one is taken down here in the order TearDown
        // uses. Each member is set to null so that nothing is released or closed twice.
        fKonto->fEditView = nullptr;
        ReleaseEntity(fKonto);
        fKonto = nullptr;
        gCurrentDatabase->UnregisterWindow(fView);
        fView = nullptr;
        window_->Close();
        window_ = nullptr;
    }
}

TEST_F(CounterPartyViews, NationalDataConvertedToIBANAndBackGiveTheTypedData)
{
    if (!PythonHasModule("stdnum"))
        GTEST_SKIP() << "python3-stdnum is not installed";
    if (!LibraryLoaded())
        GTEST_SKIP() << "the check-digit library is not available";
    std::string probeIBAN, probeBIC;
    // Tries the library directly first: 0 means it can build an IBAN for this bank, so a later
    // failure points to the editor and not to the library.
    ASSERT_EQ(CreateIBAN("37040044", "532013000", probeIBAN, probeBIC), 0) << "a bank of the standard rule";
    OpenEditor([](TFremdkonto* konto) {
        // The account starts with the number "1", so that typing 532013000 below is a real change
        // and the conversion must use the typed text.
        konto->SetBankKennung("37040044");
        konto->SetKontonummer("1");
    });
    ExpectForm(true);
    banktest::TypeIntoField(Field("KKTO"), "532013000");
    banktest::TypeIntoField(Field("KBLZ"), "37040044");

    ClickConvert();
    ExpectForm(false);
    const std::string iban = Shown("KKTO");
    const std::string bic = Shown("KBLZ");
    // Checks the result with a second implementation: both texts must be valid, and the IBAN must
    // lead back to the bank code and account number typed above.
    EXPECT_EQ(accounttest::StdnumIBANAndBIC(iban, bic), "True True 37040044 532013000\n") << iban << " " << bic;
    EXPECT_EQ(Utf8(Shown("KBNM")), "Commerzbank, Köln");
    EXPECT_TRUE(fView->fPendingAlerts.empty());
    SaveToolkitArtefact(GrabToolkitWindow(window_), "counter-party-iban.png");

    ClickConvert();
    ExpectForm(true);
    // Compared in normalised form, so the test pins down the number and not the way the field
    // writes it. The bank code is likewise read through GetBankIdentifier.
    EXPECT_EQ(NormalizeKontonummer(Shown("KKTO"), false), "532013000");
    EXPECT_EQ(dynamic_cast<TBankcodeText*>(Field("KBLZ"))->GetBankIdentifier(), "37040044");
    EXPECT_EQ(Utf8(Shown("KBNM")), "Commerzbank, Köln");

    // What the editor stores is what was typed.
    fKonto->ReadFromView();
    EXPECT_EQ(fKonto->GetKontoformat(), kKontoFormatNational);
    EXPECT_EQ(fKonto->GetBLZ(), 37040044);
}

TEST_F(CounterPartyViews, ABankWithoutIBANRuleSwitchesAndAlertsOnceTheWindowIsInFront)
{
    if (!LibraryLoaded())
        GTEST_SKIP() << "the check-digit library is not available";
    std::string noIBAN, noBIC;
    // The library's own result is kept because it later serves as the index of the expected
    // message; the test therefore does not depend on a particular error number.
    const int32_t expected = CreateIBAN("12345679", "1234567", noIBAN, noBIC);
    ASSERT_NE(expected, 0) << "the test bank is in no IBAN rule";
    OpenEditor([](TFremdkonto* konto) {
        konto->SetBankKennung("12345679");
        konto->SetKontonummer("1234567");
    });
    ExpectForm(true);

    // Another window in front of the editor: the alert waits.
    TWindow* other = NewWindowFromViewResource(kFremdkontoEditView, nullptr);
    ASSERT_NE(other, nullptr);
    other->Open();
    other->Select(false);
    SeenAlert behind;
    // One action converts and then idles, so an alert shown at either moment would be seen. The
    // form switches although no IBAN was made, and the alert stays queued.
    WithAlert([&] { fView->ConvertAccount(); return fView->DoIdle(); }, Qt::Key_Return, behind);
    EXPECT_FALSE(behind.shown);
    ExpectForm(false);
    ASSERT_EQ(fView->fPendingAlerts.size(), 1u);
    EXPECT_EQ(fView->fPendingAlerts[0].alertID, kFremdkontoIBANAlert);

    // The editor's window comes to the front before the other one closes. The next DoIdle then
    // finds it in front, shows the queued alert and empties the queue.
    window_->Select(false);
    other->Close();
    SeenAlert inFront;
    WithAlert([&] { return fView->DoIdle(); }, Qt::Key_Return, inFront);
    ASSERT_TRUE(inFront.shown);
    const std::string message = Utf8(res::GetIndString(kFremdkontoIBANMessages, int16_t(expected)));
    ASSERT_FALSE(message.empty()) << "a text for result " << expected;
    EXPECT_TRUE(inFront.text.contains(QString::fromStdString(message))) << inFront.text.toStdString();
    EXPECT_TRUE(fView->fPendingAlerts.empty());
}

TEST_F(CounterPartyViews, AForeignIBANEmptiesBothFieldsAndAnEmptyBICIsCompleted)
{
    OpenEditor([](TFremdkonto* konto) {
        konto->SetBankKennung("BKAUATWWXXX");
        konto->SetKontonummer("AT611904300234573201");
        konto->fKontoformat = konto->CalcKontoformat("BKAUATWWXXX", "AT611904300234573201");
    });
    ExpectForm(false);
    SeenAlert splitFailed;
    // A foreign IBAN holds no German bank code and account number to split off. The form still
    // switches, both fields end up empty and no alert comes.
    WithAlert([&] { ClickConvert(); return 0; }, Qt::Key_Return, splitFailed);
    EXPECT_FALSE(splitFailed.shown) << "no alert: " << splitFailed.text.toStdString();
    ExpectForm(true);
    EXPECT_EQ(Shown("KKTO"), "");
    EXPECT_EQ(Shown("KBLZ"), "");
    EXPECT_EQ(Shown("KBNM"), "");

    // In IBAN form, leaving the account field with an empty BIC fills it
    // from the directory by the IBAN's bank code.
    // Nothing to convert: the library's answer for missing input, at once
    // as the window is in front.
    SeenAlert empty;
    // Both fields are empty from the step before, so this conversion fails and the alert shows
    // message 6. The form switches back to IBAN all the same, which the typing below relies on.
    WithAlert([&] { ClickConvert(); return 0; }, Qt::Key_Return, empty);
    ExpectForm(false);
    ASSERT_TRUE(empty.shown);
    EXPECT_TRUE(empty.text.contains(QString::fromStdString(Utf8(res::GetIndString(kFremdkontoIBANMessages, 6)))))
        << empty.text.toStdString();
    // The bank code is the eight digits after the check digits: DE89 37040044 0532013000 gives
    // 37040044, whose directory line has COBADEFFXXX.
    banktest::TypeIntoField(Field("KKTO"), "DE89370400440532013000");
    EXPECT_EQ(Shown("KBLZ"), "COBADEFFXXX");
    EXPECT_EQ(Utf8(Shown("KBNM")), "Commerzbank, Köln");
    // A bank code the directory lacks leaves it empty.
    banktest::TypeIntoField(Field("KBLZ"), "");
    // The BIC was emptied first, because only an empty one is completed. This IBAN carries
    // 12030000, which is none of the three banks imported.
    banktest::TypeIntoField(Field("KKTO"), "DE02120300000000202051");
    EXPECT_EQ(Shown("KBLZ"), "");
    EXPECT_EQ(Shown("KBNM"), "");
}

TEST_F(CounterPartyViews, TheNameBecomesTheHolderWhenThatIsEmpty)
{
    // Nothing is filled in, so name and holder both start empty and the first name typed can
    // become the holder.
    OpenEditor([](TFremdkonto*) {});
    banktest::TypeIntoField(Field("ID  "), "Stadtwerke");
    EXPECT_EQ(Shown("KNAM"), "Stadtwerke");
    banktest::TypeIntoField(Field("KNAM"), "Stadtwerke Bonn GmbH");
    banktest::TypeIntoField(Field("ID  "), "Strom");
    EXPECT_EQ(Shown("KNAM"), "Stadtwerke Bonn GmbH") << "a holder typed stays";
}

TEST_F(CounterPartyViews, TheListSortsThreeWaysWithTypeAheadByTheSort)
{
    StoreAccounts();
    auto* list = new TFremdkontoByIDNameKartei();
    list->IFremdkontoByIDNameKartei(nullptr, false);
    list->OpenListWindow(std::string(), false, nullptr);
    auto* view = dynamic_cast<TFremdkontoKarteiView*>(list->fListView);
    ASSERT_NE(view, nullptr);
    // Hands the list to the window, which frees it at the next sort switch or on closing. From
    // then on the test goes through view->fEntityList and does not free the list itself.
    view->fOwnsList = true;
    fListWindow = dynamic_cast<TWindow*>(view->GetWindow());
    fListWindow->Select(false);
    SetCurrentFremdkontoList(list);
    EXPECT_EQ(ColumnShown(view, 1), (std::vector<std::string>{"Apotheke", "Kita", "Vermieter", "Versicherung"}));

    struct Case {
        int16_t command;
        // The number FremdkontoListSortOrder gives: 1 by name, 2 by holder, 3 by bank code.
        int16_t order;
        // The column sorted by: 1 shows the name, 2 the bank code, 4 the holder.
        int16_t column;
        std::vector<std::string> shown;
        const char* keys;
        std::string selected;
    };
    // Bank codes are texts: "5" lands on 50010517, "6" on the first code
    // not less than it.
    const std::vector<Case> cases = {
        {kSortFremdkontenByNameCommand, 2, 4, {"Allianz", "Meier Apotheke", "Stadt Bonn", "Zahnarzt Brand"}, "S",
         "Stadt Bonn"},
        {kSortFremdkontenByBankcodeCommand, 3, 2, {"100 205 00", "370 400 44", "500 105 17", "700 202 70"}, "6",
         "700 202 70"},
        {kSortFremdkontenByBankcodeCommand, 3, 2, {"100 205 00", "370 400 44", "500 105 17", "700 202 70"}, "37",
         "370 400 44"},
        {kSortFremdkontenByIDNameCommand, 1, 1, {"Apotheke", "Kita", "Vermieter", "Versicherung"}, "K", "Kita"},
    };
    int32_t when = 100000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        view->DoMenuCommand(c.command);
        EXPECT_EQ(FremdkontoListSortOrder(view->fEntityList), c.order);
        EXPECT_EQ(view->fSortCommand, c.command);
        EXPECT_EQ(GetCurrentFremdkontoList(), view->fEntityList) << "the current list moves along";
        EXPECT_EQ(ColumnShown(view, c.column), c.shown);
        // The column already sorted by is not offered as a sort again.
        EXPECT_FALSE(view->CanSortByField(c.column));
        // Keys of one case share a time and so build one text, while the jump makes the next case
        // start afresh. Without it, "6" followed by "37" would be searched as "637" and land on
        // 700 202 70 instead of 370 400 44.
        when += 1000;
        for (const char* key = c.keys; *key; ++key) {
            EventInfo event;
            event.when = when;
            view->DoKeyCommand(static_cast<uint8_t>(*key), 0, event);
        }
        int16_t row = 0;
        // Stops at the first selected row; rows count from 1, so 0 means that none is selected.
        for (int16_t r = 1; r <= view->fRowCount && !row; ++r)
            if (view->IsRowSelected(r))
                row = r;
        ASSERT_NE(row, 0);
        EXPECT_EQ(CellShown(view, row, c.column), c.selected);
        EXPECT_EQ(view->GetTypeSelectText(row), c.selected);
    }
    EXPECT_FALSE(view->CanSortByField(3)) << "the account number is no sort";
    SaveToolkitArtefact(GrabToolkitWindow(fListWindow), "counter-party-list.png");

    fListWindow->Close();
    // Keeps TearDown from closing the window a second time.
    fListWindow = nullptr;
    EXPECT_EQ(GetCurrentFremdkontoList(), nullptr) << "closing the window clears the current list";
}

TEST_F(CounterPartyViews, ASortSwitchLeavesAListItsOpenerKeeps)
{
    StoreAccounts();
    // The opener keeps the list, the window only shows it.
    auto* kept = new TFremdkontoByIDNameKartei();
    kept->IFremdkontoByIDNameKartei(nullptr, false);
    kept->OpenListWindow(std::string(), false, nullptr);
    auto* view = dynamic_cast<TFremdkontoKarteiView*>(kept->fListView);
    ASSERT_NE(view, nullptr);
    fListWindow = dynamic_cast<TWindow*>(view->GetWindow());
    // fOwnsList was left alone here, so the switch gives the view a new list and must not free the
    // one the test holds.
    view->DoMenuCommand(kSortFremdkontenByNameCommand);
    EXPECT_EQ(FremdkontoListSortOrder(view->fEntityList), 2);
    EXPECT_EQ(kept->fListView, nullptr) << "the kept list lets go of the window";
    // Reading the records again shows that the list still works without its window; the four are
    // those of kAccounts.
    kept->Refresh();
    EXPECT_EQ(kept->GetSize(), 4) << "and is still whole";
    // The sorted list is the window's own: the next switch frees it.
    view->DoMenuCommand(kSortFremdkontenByBankcodeCommand);
    EXPECT_EQ(FremdkontoListSortOrder(view->fEntityList), 3);
    fListWindow->Close();
    fListWindow = nullptr;
    // The opener frees its own list, after the window that once showed it is gone.
    kept->Free();
}

// The account's menu links of the users other than the current one.
int32_t OtherUsersLinks(TFremdkonto* account)
{
    // The array belongs to the caller, hence the Free once the count is taken.
    TDynamicArray* links = account->LoadOtherUserLinks(0);
    const int32_t count = links->GetSize();
    links->Free();
    return count;
}

TEST_F(CounterPartyViews, DeletingFromTheListTakesEveryUsersMenuChoiceAndUndoBringsThemBack)
{
    StoreAccounts();
    auto* account = new TFremdkonto();
    account->IFremdkonto(0, nullptr);
    account->PrepareNew();
    account->SetBezeichnung("Hausarzt");
    account->fInMenu = true;
    account->Save(nullptr, 0);
    // Two other users show it in their menus as well.
    for (const int32_t user : {2, 3}) {
        // Starts from the account's own link record and overwrites only the user number, four
        // bytes at offset 2. Copying bytewise avoids an unaligned write into the record.
        std::array<uint8_t, kInMenuLinkLength> link{};
        account->FillLinkRecord(link.data());
        std::memcpy(link.data() + 2, &user, sizeof user);
        int32_t position = 0;
        gCurrentDatabase->AddRecord(kMenuLinkFile, position, link.data());
    }
    // Makes sure both links are there beforehand; otherwise the count of 0 after the deletion
    // would prove nothing.
    ASSERT_EQ(OtherUsersLinks(account), 2);

    auto* list = new TFremdkontoByIDNameKartei();
    list->IFremdkontoByIDNameKartei(nullptr, false);
    list->OpenListWindow(std::string(), false, nullptr);
    auto* view = dynamic_cast<TFremdkontoKarteiView*>(list->fListView);
    ASSERT_NE(view, nullptr);
    view->fOwnsList = true;
    fListWindow = dynamic_cast<TWindow*>(view->GetWindow());
    view->SelectRow(RowShowing(view, "Hausarzt"), false, true, false);
    // The menu command only hands back the command object; the test runs DoIt and UndoIt itself
    // and frees it afterwards.
    auto* deletion = dynamic_cast<TFremdkontoDeleteCommand*>(view->DoMenuCommand(kDeleteFremdkontoCommand));
    ASSERT_NE(deletion, nullptr);

    // The rows as the stored records give them.
    auto stored = [&] {
        view->fEntityList->Refresh();
        return ColumnShown(view, 1);
    };
    deletion->DoIt();
    EXPECT_EQ(stored(), (std::vector<std::string>{"Apotheke", "Kita", "Vermieter", "Versicherung"}));
    // The test still holds the account object after its record is gone, so it can go on asking for
    // the links.
    EXPECT_EQ(OtherUsersLinks(account), 0) << "the other users' menu choices go with the account";

    deletion->UndoIt();
    EXPECT_EQ(stored(), (std::vector<std::string>{"Apotheke", "Hausarzt", "Kita", "Vermieter", "Versicherung"}));
    EXPECT_EQ(OtherUsersLinks(account), 2) << "and come back with the undo";
    deletion->Free();
    ReleaseEntity(account);

    // A read-only list makes no deletion.
    view->fEntityList->SetReadOnly(true);
    EXPECT_EQ(view->DoMenuCommand(kDeleteFremdkontoCommand), nullptr);
}

TEST_F(CounterPartyViews, TheColumnDialogOffersEveryFieldOnceNameFirst)
{
    auto* list = new TFremdkontoByIDNameKartei();
    list->IFremdkontoByIDNameKartei(nullptr, false);
    list->OpenListWindow(std::string(), false, nullptr);
    auto* view = dynamic_cast<TFremdkontoKarteiView*>(list->fListView);
    ASSERT_NE(view, nullptr);
    view->fOwnsList = true;
    fListWindow = dynamic_cast<TWindow*>(view->GetWindow());
    const std::vector<int16_t> order = view->GetColumnOrder();
    // Sorts a copy, because the original order is still needed for the checks on the leading
    // column and on the program's own order.
    std::vector<int16_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int16_t> fields(static_cast<size_t>(kFremdkontoColumnCount));
    // Gives 1 up to the column count. Equality with the sorted order rules out both a missing and
    // a repeated field: 1, 3, 2 would pass for three columns, 1, 3, 3 would not.
    std::iota(fields.begin(), fields.end(), int16_t{1});
    EXPECT_EQ(sorted, fields) << "each of the account's fields exactly once";
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), 1) << "the identifying name leads";
    EXPECT_NE(order, fields) << "the program's own order, not the plain field order";
}

TEST_F(CounterPartyViews, TheChooserSwitchesItsFilterFieldAndChooses)
{
    StoreAccounts();
    // Filled while the dialog runs and checked after it has closed, since the dialog's views can
    // be used only inside the callback.
    std::vector<std::string> narrowed, afterSwitch, byCode;
    bool codeShown = false, textHidden = false;
    // Starts as "?" so that the empty text expected later can only come from the field.
    std::string codeText = "?";
    WhileModal choose([&](TDialogView* dialog) {
        auto* chooser = dynamic_cast<TFremdkontoChooserDialogView*>(dialog);
        ASSERT_NE(chooser, nullptr);
        auto* list = dynamic_cast<TEntityTextGridView*>(dialog->FindSubView(ui::FourCC("LIST")));
        auto* popup = dynamic_cast<TPopup*>(dialog->FindSubView(ui::FourCC("SORT")));
        auto* codes = dynamic_cast<TEditText*>(dialog->FindSubView(ui::FourCC("sBLZ")));
        auto* texts = dynamic_cast<TEditText*>(dialog->FindSubView(ui::FourCC("sTXT")));
        ASSERT_TRUE(list && popup && codes && texts);
        EXPECT_EQ(popup->GetCurrentItem(), 2) << "opened by holder name";
        // The field needs to be the target to have an editor, and the key strokes go to that
        // editor's widget.
        ASSERT_TRUE(texts->BecomeTarget());
        auto* editor = static_cast<QWidget*>(ui::TextViewEditorWidget(texts->fFieldEditor->fHIView));
        QTest::keyClicks(editor, "Sta");
        // The typed text takes effect on idling, so the test idles once itself before reading the
        // rows. "Sta" leaves Stadt Bonn as the only holder.
        chooser->DoIdle();
        narrowed = ColumnShown(list, 4);
        SaveToolkitArtefact(GrabToolkitWindow(dynamic_cast<TWindow*>(dialog->GetWindow())),
                            "counter-party-chooser.png");

        popup->SetCurrentItem(3, true);
        // Sends the event that follows a user's choice in the pop-up, so that the dialog changes
        // its sort and filter field.
        popup->DoEvent(popup, kPopupEvent);
        codeShown = codes->IsShown();
        textHidden = !texts->IsShown();
        codes->GetText(codeText);
        afterSwitch = ColumnShown(list, 2);

        // No BecomeTarget this time: the switch itself is expected to have moved the typing to the
        // code field.
        auto* codeEditor = static_cast<QWidget*>(ui::TextViewEditorWidget(codes->fFieldEditor->fHIView));
        QTest::keyClicks(codeEditor, "37");
        chooser->DoIdle();
        byCode = ColumnShown(list, 1);
        list->SelectRow(1, false, true, true);
        EventInfo key;
        // Character 13 with key code 36 is Return, which accepts the selected row and ends the
        // dialog.
        list->DoKeyCommand(13, 36, key);
    });
    // Returns only when the callback has ended the dialog; fActed tells whether the callback ran
    // at all.
    TFremdkonto* chosen = ChooseFremdkonto(nullptr, std::string(), kFremdkontoRangeByName, nullptr);
    ASSERT_TRUE(choose.fActed);
    EXPECT_EQ(narrowed, (std::vector<std::string>{"Stadt Bonn"}));
    EXPECT_TRUE(codeShown);
    EXPECT_TRUE(textHidden);
    EXPECT_EQ(codeText, "");
    EXPECT_EQ(afterSwitch, (std::vector<std::string>{"100 205 00", "370 400 44", "500 105 17", "700 202 70"}))
        << "every account again, by bank code";
    EXPECT_EQ(byCode, (std::vector<std::string>{"Vermieter"}));
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->GetBezeichnung(), "Vermieter");

    // Opened with a text and column, the dialog shows them; the current
    // account is selected; cancel gives nil.
    int16_t item = 0;
    std::string filter, selected;
    WhileModal look([&](TDialogView* dialog) {
        auto* list = dynamic_cast<TEntityTextGridView*>(dialog->FindSubView(ui::FourCC("LIST")));
        item = dynamic_cast<TPopup*>(dialog->FindSubView(ui::FourCC("SORT")))->GetCurrentItem();
        dynamic_cast<TEditText*>(dialog->FindSubView(ui::FourCC("sTXT")))->GetText(filter);
        // The filter "Ver" leaves Vermieter and Versicherung in the list, so the selection shows
        // that the account passed in is picked out and not simply any match.
        for (int16_t row = 1; row <= list->fRowCount; ++row)
            if (list->IsRowSelected(row))
                selected = CellShown(list, row, 1);
        dialog->Dismiss(ui::FourCC("CNCL"));
    });
    EXPECT_EQ(ChooseFremdkonto(chosen, "Ver", kFremdkontoRangeByIDName, nullptr), nullptr);
    // Released only now, because the second chooser run still needed it as the current account.
    ReleaseEntity(chosen);
    EXPECT_EQ(item, 1);
    EXPECT_EQ(filter, "Ver");
    EXPECT_EQ(selected, "Vermieter");
}

} // namespace fremdkontoviewtest
