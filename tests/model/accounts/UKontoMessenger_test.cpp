// The account messenger over a database: the four menus and every
// registered pop-up follow insertions, renames and deletions of own and
// menu-listed counter-party accounts at their places in the localized
// order; the counter-party button's menu and choices; the balance events;
// loading at login and emptying; and the sums over the own accounts.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "CurrencyTestList.h"
#include "MessengerTestSupport.h"
#include "UCTreeDatabase.h"
#include "UIndicator.h"
#include "UPreferences.h"

namespace kontomessengertest {

using namespace messengertest;

// Each constant packs the four ASCII letters of its name with the first one in the highest byte:
// 0x45, 0x4B, 0x4F, 0x4E are E, K, O, N.
constexpr uint32_t kEKON = 0x454B4F4E;
constexpr uint32_t kKONT = 0x4B4F4E54;
constexpr uint32_t kEDEL = 0x4544454C;
constexpr uint32_t kEUPD = 0x45555044;
constexpr uint32_t kUSER = 0x55534552;
constexpr uint32_t kFNAM = 0x464E414D;

// Separators read back as empty items.
const std::vector<std::string> kPopupFixed = {"Alle Konten", "Ohne Konto", ""};
// ^0 is the place where the button puts the name typed in the entry. 0xE3 and 0xD2 are the German
// opening and closing quotation marks in Mac Roman, and 0xC9 is the ellipsis.
const std::string kSearchText = "Fremdkonto \xE3^0\xD2 suchen \xC9";
// Seven fixed items come first, so the own accounts start at item 8. A separator and the
// counter-party accounts follow them.
const std::vector<std::string> kCounterFixed = {"Neues Fremdkonto aus den Angaben \xC9",
                                                "Fremdkonten automatisch eintragen",
                                                "Namen beim Tippen erg\x8Anzen",
                                                "",
                                                "Fremdkonto ausw\x8Ahlen \xC9",
                                                kSearchText,
                                                ""};

// A pop-up that notes the change events it sends to itself.
class TNotingPopup : public TEigenkontoPopup {
    MA_DECLARE_CLASS(TNotingPopup)
public:
    void DoEvent(TMAObject* source, int16_t number) override
    {
        // The number is noted before the inherited handler runs, which then treats the event as
        // usual.
        fEvents.push_back(number);
        TEigenkontoPopup::DoEvent(source, number);
    }
    std::vector<int16_t> fEvents;
};
ENTITY_TEST_CLASS(TNotingPopup, TEigenkontoPopup)

class AccountMessenger : public MessengerTest {
public:
    void TearDown() override
    {
        // The pop-ups go first because the messenger keeps a list of them, and they must not
        // outlive what the base class takes down.
        for (TPopup* popup : fPopups)
            popup->Free();
        fPopups.clear();
        MessengerTest::TearDown();
    }
    // The fixture owns the pop-up and frees it in TearDown, so a test must not free it.
    // ExpectMenus also checks each pop-up made here.
    TNotingPopup* NewPopup()
    {
        auto* popup = new TNotingPopup();
        popup->InitPopup(nullptr, VPoint{}, VPoint{20, 200}, kSizeFixed, kSizeFixed, -1, 1, 0);
        popup->LoadPopupMenu();
        fPopups.push_back(popup);
        return popup;
    }
    // Every menu as the layout asks for the own and counter-party names.
    void ExpectMenus(const std::vector<std::string>& own, const std::vector<std::string>& counter)
    {
        EXPECT_EQ(MenuItems(fMessenger->fAccountsBarMenu), own);
        EXPECT_EQ(MenuItems(fMessenger->fOwnAccountMenu), own);
        EXPECT_EQ(MenuItems(fMessenger->fOwnAccountPopupMenu), Joined(kPopupFixed, own));
        // The separator after the own accounts is there even when both lists are empty. With two
        // own accounts and one counter-party account, the own ones are items 8 and 9, the
        // separator is 10 and the counter-party account is 11.
        EXPECT_EQ(MenuItems(fMessenger->GetCounterAccountMenu()),
                  Joined(Joined(Joined(kCounterFixed, own), {""}), counter));
        for (TPopup* popup : fPopups)
            EXPECT_EQ(MenuItems(popup->fMenu), Joined(kPopupFixed, own));
        EXPECT_EQ(fMessenger->OwnAccountCount(), static_cast<int16_t>(own.size()));
        EXPECT_EQ(fMessenger->CounterAccountCount(), static_cast<int16_t>(counter.size()));
    }

    std::vector<TPopup*> fPopups;
};

TEST_F(AccountMessenger, EveryMenuFollowsOwnAndCounterPartyAccountsInLocalizedOrder)
{
    // The pop-up is made before the first account, so its menu can only become right by following
    // each change.
    NewPopup();
    ASSERT_NE(fMessenger->fAccountsBarMenu, nullptr);
    ASSERT_EQ(fMessenger->fSearchItemText, kSearchText) << "item 6 of 'MENU' 2500 as loaded";
    std::vector<TEntity*> mine;
    struct Step {
        const char* what;
        std::vector<std::string> own;
        std::vector<std::string> counter;
    };
    const auto check = [&](const Step& step) {
        // The trace adds the step's name to a failure, which would otherwise only point into
        // ExpectMenus.
        SCOPED_TRACE(step.what);
        ExpectMenus(step.own, step.counter);
    };
    check({"none", {}, {}});
    TEigenkonto* bank = NewOwn("Bank");
    check({"one", {"Bank"}, {}});
    TEigenkonto* zins = NewOwn("Zins");
    TEigenkonto* aerger = NewOwn("\x80rger");
    check({"three, the umlaut first", {"\x80rger", "Bank", "Zins"}, {}});
    TFremdkonto* miete = NewCounter("Miete", true);
    TFremdkonto* hidden = NewCounter("Ausgeblendet", false);
    TFremdkonto* arzt = NewCounter("Arzt", true);
    check({"counter-party accounts after the own ones", {"\x80rger", "Bank", "Zins"}, {"Arzt", "Miete"}});
    // The insertion among the own accounts shifts the separator and the counter-party items in the
    // shared menu by one, so places remembered from before would be wrong.
    TEigenkonto* depot = NewOwn("Depot");
    check({"an own account moves the counter-party items", {"\x80rger", "Bank", "Depot", "Zins"}, {"Arzt", "Miete"}});
    Rename(zins, "Anlage");
    Rename(miete, "Wohnung");
    check({"renamed", {"Anlage", "\x80rger", "Bank", "Depot"}, {"Arzt", "Wohnung"}});
    // One account leaves the menu and another joins it, each by nothing more than a changed flag
    // and a save.
    arzt->fInMenu = false;
    arzt->Save(nullptr, 0);
    hidden->fInMenu = true;
    hidden->Save(nullptr, 0);
    check({"in-menu flags switched", {"Anlage", "\x80rger", "Bank", "Depot"}, {"Ausgeblendet", "Wohnung"}});
    bank->Delete();
    miete->Delete();
    check({"deleted", {"Anlage", "\x80rger", "Depot"}, {"Ausgeblendet"}});
    // Deleting an account does not give up the test's use of the object, so the deleted ones are
    // released here too.
    for (TEntity* entity : std::vector<TEntity*>{bank, zins, aerger, miete, hidden, arzt, depot})
        ReleaseEntity(entity);

    // A copy of the own-account menu and new pop-up menus carry the accounts.
    ui::MenuRef copy = fMessenger->GetOwnAccountMenu(true);
    // With true the caller gets a menu of its own and has to dispose of it; the messenger's menu
    // must stay untouched.
    EXPECT_NE(copy, fMessenger->fOwnAccountMenu);
    EXPECT_EQ(MenuItems(copy), (std::vector<std::string>{"Anlage", "\x80rger", "Depot"}));
    ui::DisposeMenu(copy);
    ui::MenuRef overview = fMessenger->NewOverviewPopupMenu();
    // The string is split after \x86 because the b and e that follow are hex digits and would
    // otherwise be read as part of the escape.
    EXPECT_EQ(MenuItems(overview),
              (std::vector<std::string>{"Alle Konten (\x86" "bersicht)", "Ohne Konto", "", "Anlage", "\x80rger",
                                        "Depot"}));
    ui::DisposeMenu(overview);

    fMessenger->RemoveAllAccounts();
    check({"emptied", {}, {}});
}

TEST_F(AccountMessenger, PopupsKeepTheirChoiceAndOnlyTheDeletedChoiceFallsBackToItemOne)
{
    TEigenkonto* bank = NewOwn("Bank");
    TEigenkonto* kasse = NewOwn("Kasse");
    TNotingPopup* onBank = NewPopup();
    TNotingPopup* onKasse = NewPopup();
    TNotingPopup* onNone = NewPopup();
    // The false keeps the choice from being announced, so that fEvents starts out empty.
    onBank->SetAccountID(bank->GetID(), false);
    onKasse->SetAccountID(kasse->GetID(), false);
    onNone->SetAccountID(0, false);
    const auto choices = [&] {
        return std::vector<int32_t>{onBank->GetAccountID(), onKasse->GetAccountID(), onNone->GetAccountID()};
    };
    const std::vector<int32_t> chosen = {bank->GetID(), kasse->GetID(), 0};
    EXPECT_EQ(choices(), chosen);

    TEigenkonto* first = NewOwn("Anfang");  // before both
    TEigenkonto* middle = NewOwn("Giro");   // between them
    TEigenkonto* last = NewOwn("Zins");     // after both
    EXPECT_EQ(choices(), chosen) << "inserts before and after";
    // The items are now three fixed ones, then Anfang 4, Bank 5, Giro 6, Kasse 7 and Zins 8.
    EXPECT_EQ(onBank->GetCurrentItem(), 5);
    EXPECT_EQ(onKasse->GetCurrentItem(), 7);
    Rename(bank, "Zzz Bank");
    Rename(middle, "Aaa");
    EXPECT_EQ(choices(), chosen) << "renames";
    // After the renames the order is Aaa 4, Anfang 5, Kasse 6, Zins 7 and Zzz Bank 8. The choice
    // moves along with its account.
    EXPECT_EQ(onBank->GetCurrentItem(), 8);
    // The item numbers changed but the chosen accounts did not, so no pop-up may report a change.
    EXPECT_TRUE(onBank->fEvents.empty() && onKasse->fEvents.empty() && onNone->fEvents.empty());

    kasse->Delete();
    // The chosen account is gone, so the pop-up falls back to item 1, which stands for all
    // accounts and answers -1. This is a real change of choice and is announced exactly once.
    EXPECT_EQ(onKasse->GetCurrentItem(), 1);
    EXPECT_EQ(onKasse->GetAccountID(), -1);
    EXPECT_EQ(onKasse->fEvents, std::vector<int16_t>{kPopupEvent});
    EXPECT_TRUE(onBank->fEvents.empty() && onNone->fEvents.empty()) << "the others are not told";
    EXPECT_EQ(onBank->GetAccountID(), bank->GetID());
    EXPECT_EQ(onNone->GetAccountID(), 0);
    for (TEntity* entity : std::vector<TEntity*>{bank, kasse, first, middle, last})
        ReleaseEntity(entity);

    // Ids to items and back: -1, 0, an id that is not listed, 0 for item 3.
    struct Case {
        int32_t id;
        int16_t item;
        int32_t answer;
    };
    // An id that is not listed selects item 1 and then reads back as -1; the pop-up does not
    // remember the number it was given.
    for (const Case& c : {Case{-1, 1, -1}, Case{0, 2, 0}, Case{987654, 1, -1}}) {
        onNone->SetAccountID(c.id, false);
        EXPECT_EQ(onNone->GetCurrentItem(), c.item) << c.id;
        EXPECT_EQ(onNone->GetAccountID(), c.answer) << c.id;
    }
    onNone->SetCurrentItem(3, false);
    EXPECT_EQ(onNone->GetAccountID(), 0);

    // A pop-up whose menu is gone is no longer told of changes.
    onNone->DisposePopupMenu();
    // Indexes in the list count from 1, so 0 means not found. The two other pop-ups remain listed.
    EXPECT_EQ(fMessenger->fPopups->IdentityIndexOf(onNone), 0);
    EXPECT_EQ(fMessenger->fPopups->GetSize(), 2);
}

// The entry editor as the counter-party button reads it.
class FakeEntryEditor : public FremdkontoAskOwner {
public:
    int16_t GetEntryKind() override { return fKind; }
    std::string GetBankCodeText(uint32_t) override { return "37040044"; }
    // Only the name field answers with text. A search built from some other field would come out
    // empty and fail the test.
    std::string GetSubViewText(uint32_t item) override { return item == kFNAM ? fName : std::string(); }
    int32_t GetSubViewValue(uint32_t) override { return 0; }
    int16_t fKind = 2;
    std::string fName = "Stadtwerke";
};

// Counts the uses of the chooser.
class FakeFremdkontoChooser : public FremdkontoChooser {
public:
    TFremdkonto* ChooseFremdkonto(TFremdkonto*, const std::string& search, int16_t sortColumn, TWindow*) override
    {
        // Search text and sort column are joined into one string, so a single comparison checks
        // both arguments and the order of the calls. The null answer stands for a chooser closed
        // without a choice.
        fCalls.push_back(search + "/" + std::to_string(sortColumn));
        return nullptr;
    }
    std::vector<std::string> fCalls;
};

// Switches kept in memory.
class TSwitchPreferences : public TPreferences {
public:
    void SetBoolean(bool value, std::string_view key) override { fSwitches[std::string(key)] = value; }
    bool GetBoolean(std::string_view key, bool defaultValue) override
    {
        const auto found = fSwitches.find(std::string(key));
        // A key that was never set answers with the caller's default, so the test starts from the
        // program's own defaults.
        return found == fSwitches.end() ? defaultValue : found->second;
    }
    std::map<std::string, bool> fSwitches;
};

// A database that answers read-only.
class TReadOnlyDatabase : public TCTreeDatabase {
    MA_DECLARE_CLASS(TReadOnlyDatabase)
public:
    bool IsReadOnly() const override { return true; }
};
ENTITY_TEST_CLASS(TReadOnlyDatabase, TCTreeDatabase)

TEST_F(AccountMessenger, TheCounterPartyButtonMarksItsMenuAndTurnsItemsIntoAccounts)
{
    TEigenkonto* own = NewOwn("Giro");
    TFremdkonto* counter = NewCounter("Miete", true);
    auto* button = new TFremdkontoAskPopUp();
    button->InitBevelButton(nullptr, VPoint{}, VPoint{22, 60}, kSizeFixed, kSizeFixed, "", 0, 0, 0, 1);
    ASSERT_EQ(button->GetMenuHandle(), fMessenger->GetCounterAccountMenu()) << "the one shared menu";
    FakeEntryEditor editor;
    button->SetOwnerView(&editor);
    FakeFremdkontoChooser chooser;
    SetFremdkontoChooser(&chooser);
    ui::MenuRef menu = button->GetMenuHandle();
    TSwitchPreferences preferences;
    TPreferences* savedPreferences = gPreferences;
    // The toggles below now change only this local object. Up to the restore at the end there are
    // only EXPECT checks, which do not leave the function; an ASSERT could leave the global
    // pointing to a dead local.
    gPreferences = &preferences;

    const bool autoEnterBefore = GetAutoEnterFremdkonto(2);
    const bool completionBefore = GetAutoCompletionFK();
    // Marks and enabling by entry kind.
    for (int16_t kind = 1; kind <= 12; ++kind) {
        editor.fKind = kind;
        const bool autoKind = kind == 2 || kind == 3 || kind == 9 || kind == 10 || kind == 11;
        // Item 5 never carries a mark of its own. One is set by hand in each round to see that
        // PopulateMenu removes it.
        ui::CheckMenuItem(menu, 5, true);
        button->PopulateMenu();
        EXPECT_EQ(ui::IsMenuItemEnabled(menu, 2), autoKind) << kind;
        EXPECT_EQ(ui::IsMenuItemChecked(menu, 2), GetAutoEnterFremdkonto(kind)) << kind;
        EXPECT_EQ(ui::IsMenuItemChecked(menu, 3), GetAutoCompletionFK()) << kind;
        EXPECT_FALSE(ui::IsMenuItemChecked(menu, 5)) << "stray marks are cleared";
    }
    EXPECT_EQ(ui::GetMenuItemText(menu, 6), "Fremdkonto \xE3Stadtwerke\xD2 suchen \xC9");
    // The menu's text no longer contains ^0 after the first fill, so a second name can only appear
    // if the loaded text is filled in again. The ampersand has to come through as an ordinary
    // character.
    editor.fName = "Gas & Wasser";
    button->PopulateMenu();
    EXPECT_EQ(ui::GetMenuItemText(menu, 6), "Fremdkonto \xE3Gas & Wasser\xD2 suchen \xC9")
        << "the loaded text, not the last one shown";

    // n = 1: the own account is item 8, the counter-party account item 10.
    editor.fKind = 2;
    struct Case {
        int16_t item;
        TEntity* account;
    };
    // Items 4, 7 and 9 are separators and item 11 lies past the end; all of them give no account.
    for (const Case& c : {Case{4, nullptr}, Case{7, nullptr}, Case{9, nullptr}, Case{8, own}, Case{10, counter},
                          Case{11, nullptr}}) {
        button->SetMenuValue(c.item);
        TKonto* chosen = button->ChooseAccount();
        EXPECT_EQ(chosen, c.account) << c.item;
        // ChooseAccount hands over a use of the account, which is given back here for each case.
        ReleaseEntity(chosen);
    }
    // These two items are switches: choosing one flips a preference and gives no account.
    for (int16_t item : {2, 3}) {
        button->SetMenuValue(item);
        EXPECT_EQ(button->ChooseAccount(), nullptr);
    }
    EXPECT_NE(GetAutoEnterFremdkonto(2), autoEnterBefore) << "item 2 toggles automatic entry for the kind";
    EXPECT_NE(GetAutoCompletionFK(), completionBefore) << "item 3 toggles completion";
    // Choosing both again flips them back, which shows that they toggle and do not merely switch
    // on.
    for (int16_t item : {2, 3}) {
        button->SetMenuValue(item);
        button->ChooseAccount();
    }
    EXPECT_EQ(GetAutoEnterFremdkonto(2), autoEnterBefore);
    EXPECT_EQ(GetAutoCompletionFK(), completionBefore);
    // Both items open the chooser. Item 5 passes no search text and sort column 1, item 6 passes
    // the name from the entry and sort column 4.
    for (int16_t item : {5, 6}) {
        button->SetMenuValue(item);
        EXPECT_EQ(button->ChooseAccount(), nullptr);
    }
    EXPECT_EQ(chooser.fCalls, (std::vector<std::string>{"/1", "Gas & Wasser/4"}));

    // A read-only database makes no new account and opens no window.
    TCTreeDatabase* saved = gCurrentDatabase;
    auto* readOnly = new TReadOnlyDatabase();
    gCurrentDatabase = readOnly;
    button->SetMenuValue(1);
    EXPECT_EQ(button->ChooseAccount(), nullptr);
    // The direct call has to refuse as well, not only the way through the menu.
    EXPECT_EQ(button->NewFremdkontoFromView(), nullptr);
    // The global gets its old database back before the temporary one is deleted, so it never
    // points to a deleted object.
    gCurrentDatabase = saved;
    delete readOnly;

    gPreferences = savedPreferences;
    // The chooser is a local variable, so the global link to it has to go before the test returns.
    SetFremdkontoChooser(nullptr);
    button->Free();
    ReleaseEntity(own);
    ReleaseEntity(counter);
}

TEST_F(AccountMessenger, BalanceEventsRefreshTheMainWindowAndDeletionsReachTheSourceListAlive)
{
    TEigenkonto* giro = NewOwn("Giro");
    TEigenkonto* depot = NewOwn("Depot");
    const int32_t giroID = giro->GetID();
    // Making the accounts may have left entries in the log, and the checks below compare it as a
    // whole.
    fNeighbours.fLog.clear();

    // The same event is sent twice and differs only in the entity type: for an entry it refreshes
    // the sums and the chart, for an own account it does nothing.
    fMessenger->EntityChanged(kEntryBalanceChanged, nullptr, kKONT, 5);
    EXPECT_EQ(fNeighbours.fLog, (std::vector<std::string>{"sums", "chart"}));
    fNeighbours.fLog.clear();
    fMessenger->EntityChanged(kEntryBalanceChanged, nullptr, kEKON, 5);
    EXPECT_TRUE(fNeighbours.fLog.empty()) << "only entries' balance changes";

    // Balances are read once until an event says they changed.
    const auto readBalances = [&] {
        giro->GetKontostandIn(kWaehrungEUR);
        depot->GetKontostandIn(kWaehrungEUR);
    };
    readBalances();
    // The first round has filled the remembered balances, so the second one must not raise this
    // count.
    const int reads = fNeighbours.fBalanceReads;
    readBalances();
    EXPECT_EQ(fNeighbours.fBalanceReads, reads);
    fMessenger->EntityChanged(kOwnBalanceChanged, giro, kEKON, giroID);
    readBalances();
    EXPECT_EQ(fNeighbours.fBalanceReads, reads + 1) << "'EKCH' invalidates the one account";
    fMessenger->EntityChanged(kAllOwnBalancesChanged, nullptr, kEKON, 0);
    readBalances();
    // One read came after the first event and two more after this one, as both accounts have to be
    // read again: 1 + 2 = 3.
    EXPECT_EQ(fNeighbours.fBalanceReads, reads + 3) << "'EKCA' invalidates every account";
    // Each of the two events redraws the chart once, and neither refreshes the sums.
    EXPECT_EQ(fNeighbours.fLog, (std::vector<std::string>{"chart", "chart"}));

    // A new name of the current user reaches the main window; other users'
    // do not.
    auto* user = new TTestBank();
    user->IEntity(kUSER, 7, nullptr, kStoredEntityTag, false, true);
    auto* other = new TTestBank();
    other->IEntity(kUSER, 8, nullptr, kStoredEntityTag, false, true);
    fNeighbours.fUser = user;
    fNeighbours.fLog.clear();
    // Three events, of which only the last may count: the first concerns another user, the second
    // is a deletion and not an update.
    fMessenger->EntityChanged(kEUPD, other, kUSER, 8);
    fMessenger->EntityChanged(kEDEL, user, kUSER, 7);
    fMessenger->EntityChanged(kEUPD, user, kUSER, 7);
    EXPECT_EQ(fNeighbours.fLog, (std::vector<std::string>{"name user 7 redraw"}));
    // The fake must not keep pointing to the user once it is released.
    fNeighbours.fUser = nullptr;
    ReleaseEntity(user);
    ReleaseEntity(other);

    // A deletion told without the account: the messenger's lookup finds the
    // listed object, whose list use goes; the source list still reads it.
    ReleaseEntity(giro);
    fNeighbours.fLog.clear();
    // The test has already given up its use, so only the messenger's list still holds the account.
    // The name Giro in the log shows that the object could still be read when the source list was
    // told.
    fMessenger->EntityChanged(kEDEL, nullptr, kEKON, giroID);
    EXPECT_EQ(fNeighbours.fLog,
              (std::vector<std::string>{"balance", "source EDEL " + std::to_string(giroID) + " Giro"}));
    EXPECT_EQ(fMessenger->OwnAccountCount(), 1);
    EXPECT_EQ(gUsedEntities->Lookup(kEKON, giroID, kStoredEntityTag), nullptr) << "its last use went after that";
    fNeighbours.fLog.clear();
    // An id that is not listed is still passed on, but without an object, and the messenger must
    // not stumble over it.
    fMessenger->EntityChanged(kEDEL, nullptr, kEKON, 424242);
    EXPECT_EQ(fNeighbours.fLog, (std::vector<std::string>{"balance", "source EDEL 424242 nil"}));
    ReleaseEntity(depot);
}

// Counts what the login's progress window is told.
class TCountingProgress : public TIndicatorEvtHandler {
    MA_DECLARE_CLASS(TCountingProgress)
public:
    void SetMessage(const std::string& text, bool) override { fMessages.push_back(text); }
    void SetRange(int32_t value, int32_t minimum, int32_t maximum, bool) override
    {
        // Stored in the order value, minimum, maximum, so {0, 0, 3} is a range of three steps that
        // starts at zero.
        fRanges.push_back({value, minimum, maximum});
    }
    void StepForward(bool) override { ++fSteps; }
    void Advance(int32_t amount, bool) override { fAdvanced += amount; }
    std::vector<std::string> fMessages;
    std::vector<std::vector<int32_t>> fRanges;
    int fSteps = 0;
    int32_t fAdvanced = 0;
};
ENTITY_TEST_CLASS(TCountingProgress, TIndicatorEvtHandler)

TEST_F(AccountMessenger, LoadingAtLoginFillsBothListsWithOneStepPerOwnAccount)
{
    // Stored while no messenger listens.
    gEntityMessenger->RegisterReceiver(fMessenger, false);
    // Two of these five cannot simply be taken in the order stored: the umlaut name has to sort
    // first, and the account without the in-menu flag has to stay out.
    std::vector<TEntity*> stored = {NewOwn("Kasse"), NewOwn("Giro"), NewOwn("\x80lteres"),
                                    NewCounter("Miete", true), NewCounter("Ohne Men\x9F", false)};
    for (TEntity* entity : stored)
        ReleaseEntity(entity);
    gEntityMessenger->RegisterReceiver(fMessenger, true);
    // Registering again does not catch up on what was stored in the meantime; only LoadAccounts
    // reads it.
    ExpectMenus({}, {});

    auto* progress = new TCountingProgress();
    fMessenger->LoadAccounts(progress);
    ExpectMenus({"\x80lteres", "Giro", "Kasse"}, {"Miete"});
    EXPECT_EQ(progress->fSteps, 3) << "one step per own account";
    // Then the walk over the one menu link of the counter-party accounts.
    EXPECT_EQ(progress->fRanges, (std::vector<std::vector<int32_t>>{{0, 0, 3}, {0, 0, 1}}));
    EXPECT_EQ(progress->fAdvanced, 1);
    EXPECT_EQ(progress->fMessages,
              (std::vector<std::string>{res::GetString(kLoadOwnAccountsString),
                                        res::GetString(kLoadCounterAccountsString)}));
    // Two missing strings would also compare as equal, so at least the first must have text.
    EXPECT_FALSE(progress->fMessages[0].empty());
    delete progress;

    fMessenger->RemoveAllAccounts();
    ExpectMenus({}, {});
}

TEST_F(AccountMessenger, SumsLeaveOutExcludedAccountsAndAddLimitsInEuro)
{
    // The conversions between mark and euro need the loaded currencies, so the list has to live as
    // long as the test.
    CurrencyList currencies;
    ASSERT_NE(gWaehrungKartei, nullptr);
    // The fake balance is the account's file reference in whole units.
    TEigenkonto* euro = NewOwn("Euro");
    // The fields are set without a save. The sums still see them because the messenger's list
    // holds these same objects. 200 whole units count as 20000 hundredths.
    euro->fDateiReferenz = 200;
    euro->fKreditlimit = 100000;
    euro->fKreditlimitWaehrung = kWaehrungEUR;
    TEigenkonto* mark = NewOwn("Mark");
    mark->fDateiReferenz = 100;
    // 195583 is 1955.83 marks, which is exactly 1000 euro at the fixed rate.
    mark->fKreditlimit = 195583;
    mark->fKreditlimitWaehrung = kWaehrungDEM;
    euro->fOptionKSUMAus = true;
    mark->fOptionKSUMAus = true;
    // Both accounts are left out, so the sum is zero. Letting them in one at a time shows what
    // each adds: 20000 and then 10000.
    EXPECT_EQ(fMessenger->SumOfBalances(kWaehrungEUR), 0) << "no account counts";
    euro->fOptionKSUMAus = false;
    EXPECT_EQ(fMessenger->SumOfBalances(kWaehrungEUR), 20000);
    mark->fOptionKSUMAus = false;
    EXPECT_EQ(fMessenger->SumOfBalances(kWaehrungEUR), 30000);

    constexpr double kRate = 1.95583;
    const double markBalance = std::round(10000 * kRate);
    // The mark account is added up in its own currency and converted once: 195583 + 19558 =
    // 215141, and divided by 1.95583 this rounds to 110000. With 120000 from the euro account the
    // result is 230000. The tolerance of 1.0 allows for rounding at a different step.
    const double expected = 100000 + 20000 + std::round((195583 + markBalance) / kRate);
    EXPECT_NEAR(fMessenger->SumOfBalancesAndLimits(), expected, 1.0);
    ReleaseEntity(euro);
    ReleaseEntity(mark);
}

} // namespace kontomessengertest
