// The pages of the user parameter data's accounts and the synchronisation
// pages driven offscreen over fake UPD lists (the kernel's list readers and
// the synchronisation calls replaced): the rows and their flags, the
// shortened account number asked with 3314, the alerts on leaving, the
// existing account taking the access on Next, the matching run of a
// parameter-data refresh over own accounts of the database (links, resets,
// the customer id taken over), the refresh chosen by the procedure, the
// change level leading to 3444, requests that never fail a page, and
// Previous, which runs no dialog and writes nothing. A UPD account that
// cannot be read, or is kept in 'DEM', costs no own account its access.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "AssistentWindowTest.h"
#include "BridgeTestAccounts.h"
#include "UEigenkonto.h"
#include "UUPDKontoData.h"
#include "UHBCIZugangChanges.h"
#include "UKontoMessenger.h"
#include "UPopup.h"
#include "UZentavoAssistentUPD.h"

namespace upd_pages_test {

// The same bank as the text "10020030" in Record and Own, here as the number the access field of
// an own account takes. The three must stay equal, or the accounts no longer belong to the bank of
// the UPD.
constexpr int32_t kBank = 10020030;

HBCIUPDKontoRecord Record(const std::string& number, const std::string& currency, const std::string& kunde,
                          const std::string& unterkonto = "", const std::string& product = "Girokonto")
{
    // The empty braces give the fields not set below, the limit among them, a defined value. A
    // test that needs another value sets it on the returned copy.
    HBCIUPDKontoRecord record{};
    record.updVerwendung = 1;
    // The text fields have types of their own, so each value is built through the field's decltype
    // and the helper need not name those types.
    record.kontonummer = decltype(record.kontonummer)(std::string_view(number));
    record.laenderkennzeichen = 280;
    record.bankleitzahl = decltype(record.bankleitzahl)(std::string_view("10020030"));
    record.kundenID = decltype(record.kundenID)(std::string_view(kunde));
    record.waehrung = decltype(record.waehrung)(std::string_view(currency));
    record.name1 = decltype(record.name1)(std::string_view("Anna Muster"));
    record.produktbezeichnung = decltype(record.produktbezeichnung)(std::string_view(product));
    record.unterkontomerkmal = decltype(record.unterkontomerkmal)(std::string_view(unterkonto));
    record.bewertung = 1;
    return record;
}

// The calls a synchronisation page made.
struct Calls {
    int updates = 0;
    int synchronizations = 0;
    // Holds the argument of the latest synchronisation and means something only while
    // synchronizations is above 0.
    bool lastDiscard = false;
    int mediaFetches = 0;
    int sepaRequests = 0;
    int signatures = 0;
};

// The fixture stands in for the bank and the kernel's lists. The fakes read the members through
// this at the time of the call, so a test may change fUPD, fAliases or fUpdateResult between two
// steps and the next call sees the new value.
class UPDPages : public assistenttest::AssistentWindowTest {
protected:
    void SetUp() override
    {
        AssistentWindowTest::SetUp();
        fMessengerBefore = gKontoMessenger;
        // Own accounts are looked up through the global messenger, so the fixture puts its own
        // list there and keeps the former pointer for TearDown.
        gKontoMessenger = &fListed;
        SetUPDKontenQuelleForTesting(
            {[this](int32_t, std::string_view, std::string_view, int16_t& count) {
                 // The count and the reader below work on the same vector, so the count matches
                 // the indexes that can be read.
                 count = static_cast<int16_t>(fUPD.size());
                 return 0;
             },
             [this](int32_t, std::string_view, std::string_view, int16_t index, HBCIUPDKontoRecord& record) {
                 // Indexes of the UPD list start at 1, which is why -1 in fFailingIndex hits no
                 // account and the vector is read at index - 1. With fFailingIndex 2 the second
                 // record fails and the others are still delivered.
                 if (index == fFailingIndex)
                     return -32000;
                 record = fUPD.at(static_cast<size_t>(index - 1));
                 return 0;
             }});
        // The functions are given by position, so their order has to follow the members of the
        // struct. Those that count do so before they answer, which lets a test see a call even
        // when its result is an error.
        SetSynchKernelForTesting({
            [this](int32_t, bool& needs) {
                needs = fNeedsSystemID;
                return 0;
            },
            [this](std::string_view, std::string_view, int32_t) { return fAliases.empty() ? 1 : Next(fAliases); },
            [this](const assistkernel::PINTANZugang&, bool discard) {
                ++fCalls.synchronizations;
                fCalls.lastDiscard = discard;
                return 0;
            },
            [this](const assistkernel::PINTANZugang&, bool, bool) {
                ++fCalls.updates;
                return fUpdateResult;
            },
            [this](const assistkernel::PINTANZugang&) {
                ++fCalls.signatures;
                return 0;
            },
            [](int32_t) { return true; },
            [this](const assistkernel::PINTANZugang&) {
                ++fCalls.mediaFetches;
                return -32000;
            },
            [this](const assistkernel::PINTANZugang&) {
                ++fCalls.sepaRequests;
                return -32503;
            },
        });
    }
    void TearDown() override
    {
        // The fakes capture this and have to go before the fixture does. The third source is set
        // by one test only, but is cleared here too in case that test ends early on a failed
        // ASSERT.
        SetUPDKontenQuelleForTesting({});
        SetSynchKernelForTesting({});
        SetUPDKontoSourceForTesting({});
        AssistentWindowTest::TearDown();
        // fListed is a member, so the global pointer must not outlast the fixture. It is put back
        // after the base class's TearDown, and the accounts are released last.
        gKontoMessenger = fMessengerBefore;
        for (TEigenkonto* account : fListed.fAccounts)
            ReleaseEntity(account);
        fListed.fAccounts.clear();
    }
    // Plays back a script whose last answer repeats for ever: {1, 0} gives 1, 0, 0 and so on. The
    // vector must not be empty, since front is read unchecked; the caller tests that first.
    static int32_t Next(std::vector<int32_t>& answers)
    {
        const int32_t answer = answers.front();
        if (answers.size() > 1)
            answers.erase(answers.begin());
        return answer;
    }
    // An own account of bank 10020030 stored in the database; with a user
    // id it is online for that access.
    TEigenkonto* Own(const std::string& number, const std::string& user = "", const std::string& kunde = "")
    {
        auto* account = new TEigenkonto();
        account->IEigenkonto(0, nullptr);
        account->PrepareNew();
        // The name follows from the number, so Own("8000") occupies the name "Konto 8000", which
        // the test of a new account's name relies on.
        account->SetBezeichnung("Konto " + number);
        account->SetBankKennung("10020030");
        account->SetKontonummer(number);
        if (!user.empty()) {
            account->fZugangsart = 80;
            account->fZugangBLZ = kBank;
            account->fBenutzerkennung = user;
            account->fKundenID = kunde.empty() ? user : kunde;
            account->fVerfahren = 150;
            account->fHBCIVersion = 220;
            account->fZugangAdresse = "old.example.de";
        }
        // Comes after all fields are set, because the tests compare what is read back by id.
        account->Save(nullptr, 0);
        fListed.fAccounts.push_back(account);
        return account;
    }
    // The account as the database holds it now.
    static TEigenkonto* Stored(TEigenkonto* account)
    {
        TEigenkonto* stored = GetEigenkontoByID(account->GetID());
        return stored;
    }
    // The assistant on page `first` of an access of user `user`.
    void StartWith(int16_t first, const std::string& user, int16_t verfahren,
                   const std::function<void()>& setup = nullptr)
    {
        Start(first, verfahren, user, setup);
    }
    TItemList* Rows()
    {
        // The cast gives null when the page has no such list, and Rows then returns null as well.
        // Tests that go on to use the rows directly check this first or rely on the page number.
        auto* view = dynamic_cast<TItemListView*>(Item(ui::FourCC("ITEM")));
        return view != nullptr ? view->fItemList : nullptr;
    }
    // The row of a UPD account number; the rows are sorted by their text.
    THBCIUPDKontoItem* Row(const std::string& number)
    {
        for (int32_t index = 1; Rows() != nullptr && index <= Rows()->GetSize(); ++index)
            if (auto* row = dynamic_cast<THBCIUPDKontoItem*>(Rows()->ItemAt(index));
                row != nullptr && row->fRecord.kontonummer.View() == number)
                return row;
        ADD_FAILURE() << "no row " << number;
        static THBCIUPDKontoItem none;
        return &none;
    }
    // The ASSERT leaves only this helper, so after a missing box the test is marked as failed but
    // continues.
    void SetBox(uint32_t id, bool on)
    {
        auto* box = dynamic_cast<TCheckBox*>(Item(id));
        ASSERT_NE(box, nullptr);
        box->SetState(on, true);
    }

    bridgetest::TListedAccounts fListed;
    TKontoMessenger* fMessengerBefore = nullptr;
    std::vector<HBCIUPDKontoRecord> fUPD;
    // Position from 1 of the UPD account whose reading fails; -1 for none.
    int16_t fFailingIndex = -1;
    // Whether the procedure needs a customer system id. With false the page refreshes without
    // regard to the alias.
    bool fNeedsSystemID = true;
    // Answers to the question for the alias, used up from the front; empty means that the alias
    // exists.
    std::vector<int32_t> fAliases;
    // Result of the refresh. A value other than 0 makes the page ask for the alias once more.
    int32_t fUpdateResult = 0;
    Calls fCalls;
};

// Runs once with the question accepted and once refused. Each round has its own number, because
// the first one turns the own account 1234 into 123400 and a second round could not ask about it
// again.
TEST_F(UPDPages, RowsListEuroAndDEMAccountsAndAShortenedNumberIsAsked)
{
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "refused");
        TEigenkonto* own = Own(accept ? "1234" : "4321");
        fUPD = {Record("7654321", "EUR", "rowuser"), Record("555", "USD", "rowuser"), Record("777", "DEM", "rowuser"),
                Record("888", "", "rowuser"), Record(accept ? "123400" : "432100", "EUR", "rowuser")};
        {
            // The second argument true makes the step object decline the questions, so it is the
            // reverse of accept. It has to exist before the page opens, as the question comes
            // while the rows are built.
            bridgetest::DialogSteps steps({}, !accept);
            ASSERT_NO_FATAL_FAILURE(StartWith(assistpanel::kUPDKonten, "rowuser", 150));
            ASSERT_EQ(Current(), 3320);
            ASSERT_EQ(steps.fAlerts.size(), 1u) << "the shortened number is asked once";
        }
        ASSERT_NE(Rows(), nullptr);
        // Five records go in and four rows come out: euro, DEM, the empty currency and the
        // lengthened number.
        ASSERT_EQ(Rows()->GetSize(), 4) << "USD is no row";
        EXPECT_EQ(Row("7654321")->GetCellText(1), "7654321 Anna Muster Girokonto (EUR, Kunden-ID rowuser)");
        EXPECT_EQ(Row("777")->GetCellText(1), "777 Anna Muster Girokonto (DEM, Kunden-ID rowuser)");
        EXPECT_EQ(Row("888")->GetCellText(1), "888 Anna Muster Girokonto (EUR, Kunden-ID rowuser)")
            << "an empty currency counts as euro";
        // The row counts as an existing own account only if the user agreed that 1234 and 123400
        // are the same.
        EXPECT_EQ(Row(accept ? "123400" : "432100")->fEigenkontoExists, accept);
        if (accept)
            Grab("assistant-upd-accounts");
        TEigenkonto* stored = Stored(own);
        ASSERT_NE(stored, nullptr);
        // Consent also writes the long number to the stored account; a refusal leaves 4321 as it
        // was.
        EXPECT_EQ(stored->GetKontonummer(1), accept ? "123400" : "4321");
        ReleaseEntity(stored);
        // Ends the round: close the assistant, drop the pointer, then run the commands still
        // queued, so that nothing from this window reaches the one the next round starts.
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
}

TEST_F(UPDPages, OnlineRowsOfAnotherAccessStayUsableAndLeavingAsks)
{
    // 4711 is online for another user, 4712 for the very access under test, and 4713 has no own
    // account at all. These are the three states a row can have here.
    Own("4711", "other");
    Own("4712", "leaver");
    struct Case {
        std::vector<HBCIUPDKontoRecord> upd;
        const char* alert; // a word of the alert's message
    };
    // The first list holds 4712, so some accounts of the access are in use but not all of them.
    // The second lacks it, none is in use, and the wording of the question changes.
    const std::vector<Case> cases = {
        {{Record("4711", "EUR", "leaver"), Record("4712", "EUR", "leaver"), Record("4713", "EUR", "leaver")},
         "nicht alle"},
        {{Record("4711", "EUR", "leaver"), Record("4713", "EUR", "leaver")}, "keines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alert);
        fUPD = c.upd;
        ASSERT_NO_FATAL_FAILURE(StartWith(assistpanel::kUPDKonten, "leaver", 150));
        ASSERT_EQ(Rows()->GetSize(), static_cast<int32_t>(c.upd.size()));
        EXPECT_TRUE(Row("4711")->fOnline);
        EXPECT_TRUE(Row("4711")->IsOtherAccess());
        EXPECT_TRUE(Row("4711")->CanBeUsed());
        EXPECT_TRUE(Row("4713")->CanBeUsed());
        // Only the longer list has a row for 4712; asking for it in the other round would count as
        // a failure in Row.
        if (c.upd.size() == 3) {
            EXPECT_TRUE(Row("4712")->fOnline);
            EXPECT_FALSE(Row("4712")->IsOtherAccess());
            EXPECT_FALSE(Row("4712")->CanBeUsed()) << "online for this access already";
        }
        {
            // Declined: the page stays.
            bridgetest::DialogSteps steps({}, true);
            Click(kAssistentNext);
            ASSERT_EQ(steps.fAlerts.size(), 1u);
            EXPECT_NE(steps.fAlerts[0].find(c.alert), std::string::npos) << steps.fAlerts[0];
            EXPECT_EQ(Current(), 3320);
        }
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
}

TEST_F(UPDPages, AnExistingAccountTakesTheAccessOnNextOnly)
{
    TEigenkonto* own = Own("6000");
    HBCIUPDKontoRecord record = Record("6000", "EUR", "oldkunde", "");
    // Above the largest limit shown, so the page has to display eleven nines instead of
    // 1000000000000.
    record.limit.betrag = 1e12;
    // The setup gives the assistant what the list page would otherwise have left there, a row and
    // an own account, since the test starts directly on the later page.
    ASSERT_NO_FATAL_FAILURE(StartWith(assistpanel::kOldEigenkonto, "olduser", 150, [&] {
        auto* item = new THBCIUPDKontoItem();
        item->InitItem(false, 0);
        item->fRecord = record;
        item->fIndex = 1;
        fKonto->SetUPDKontoItem(item);
        // The assistant takes over one use and gives it back at its close. The one in fListed is
        // released by TearDown, so without this Retain the account would be released once too
        // often.
        own->Retain();
        fKonto->SetEigenkonto(own);
    }));
    ASSERT_EQ(Current(), 3359);
    std::string limit;
    dynamic_cast<TStaticText*>(Item(ui::FourCC("HHBD")))->GetText(limit);
    EXPECT_EQ(limit, "99999999999");
    EXPECT_TRUE(Item(ui::FourCC("HAUT"))->IsShown());
    EXPECT_FALSE(Item(ui::FourCC("AAUT"))->IsShown());
    Grab("assistant-existing-account-group-1");
    // The popup's second group replaces the first.
    auto* popup = dynamic_cast<TPopup*>(Item(ui::FourCC("vART")));
    ASSERT_NE(popup, nullptr);
    popup->SetCurrentItem(2, true);
    // Setting the popup's item does not by itself show that the page reacts, so the event is
    // handed to the page directly. The two groups then change places.
    fKonto->fCurrentPanel->DoEvent(popup, 11);
    EXPECT_FALSE(Item(ui::FourCC("HAUT"))->IsShown());
    EXPECT_TRUE(Item(ui::FourCC("AAUT"))->IsShown());
    Grab("assistant-existing-account-group-2");

    // Previous writes neither the account nor the stage.
    Click(kAssistentBack);
    TEigenkonto* stored = Stored(own);
    // 0 and an empty user id are the state Own left, and -1 below means that no stage was stored.
    EXPECT_EQ(stored->fZugangsart, 0);
    EXPECT_TRUE(stored->fBenutzerkennung.empty());
    ReleaseEntity(stored);
    EXPECT_EQ(StoredStage(), -1);
}

TEST_F(UPDPages, AnExistingAccountTakesTheAccessAndTheTransactionsOnNext)
{
    // The UPD allow a transfer, statements by camt and the direct debits
    // CORE and COR1 (bits 1, 34 and 36).
    const std::set<std::string> allowed = {"HKUEB", "HKCAZ", "HKSAL", "HKDDE"};
    // The three functions answer whether an order is allowed, deliver its record, and say whether
    // a direct debit scheme is offered. Scheme 2 is refused although HKDDE is allowed, which has
    // to leave the B2B box off and disabled.
    SetUPDKontoSourceForTesting(
        {[&](int32_t, int32_t, std::string_view, std::string_view code) { return allowed.count(std::string(code)) > 0; },
         [&](int32_t, int32_t, std::string_view, std::string_view, int16_t, std::string_view code,
             HBCIErlaubterVorfallRecord&) { return allowed.count(std::string(code)) > 0 ? 0 : -32511; },
         [](int32_t, int32_t, std::string_view, int16_t scheme) { return scheme != 2; }});
    TEigenkonto* own = Own("6100");
    ASSERT_NO_FATAL_FAILURE(StartWith(assistpanel::kOldEigenkonto, "taker", 150, [&] {
        auto* item = new THBCIUPDKontoItem();
        item->InitItem(false, 0);
        item->fRecord = Record("6100", "EUR", "takerkunde", "");
        item->fIndex = 1;
        fKonto->SetUPDKontoItem(item);
        own->Retain();
        fKonto->SetEigenkonto(own);
    }));
    // The boxes of the orders the UPD allow start checked and can be changed; the test leaves them
    // so and Next stores them.
    for (const uint32_t id : {ui::FourCC("HGSE"), ui::FourCC("HLSD"), ui::FourCC("HLS1")}) {
        auto* box = dynamic_cast<TCheckBox*>(Item(id));
        ASSERT_NE(box, nullptr) << id;
        EXPECT_TRUE(box->IsChecked() && box->IsViewEnabled()) << id;
    }
    auto* b2b = dynamic_cast<TCheckBox*>(Item(ui::FourCC("HLSB")));
    EXPECT_FALSE(b2b->IsChecked() || b2b->IsViewEnabled()) << "the bank offers no B2B scheme";
    Click(kAssistentNext);
    // The functions refer to the local set allowed, so they are removed while it still exists.
    // TearDown would come too late for that.
    SetUPDKontoSourceForTesting({});
    TEigenkonto* stored = Stored(own);
    ASSERT_NE(stored, nullptr);
    // Bits 1, 34 and 36 add up to 2 + 17179869184 + 68719476736 = 85899345922. HKCAZ and HKSAL set
    // no bit here; they show in the retrieval method below.
    EXPECT_EQ(stored->fGeschaeftsvorfaelle, (uint64_t{1} << 1) | (uint64_t{1} << 34) | (uint64_t{1} << 36));
    EXPECT_EQ(stored->fZugangsart, 80);
    EXPECT_EQ(stored->fBenutzerkennung, "taker");
    EXPECT_EQ(stored->fKundenID, "takerkunde");
    EXPECT_EQ(stored->fVerfahren, 150);
    EXPECT_EQ(stored->fHBCIVersion, 300);
    EXPECT_EQ(stored->fZugangAdresse, "127.0.0.1:9");
    // Both HKCAZ and HKSAL are allowed, and by the precedence of the retrieval methods HKCAZ gives
    // 10, where HKSAL alone would give 6.
    EXPECT_EQ(stored->fAbrufart, 10) << "camt statements before the balance";
    ReleaseEntity(stored);
    EXPECT_EQ(StoredStage(), 80);
}

TEST_F(UPDPages, ARefreshLinksTheOwnAccountsOfTheAccessAndOffersTheRest)
{
    // Listed first, so that it is matched while the UPD account is still
    // there: its customer id differs, and the account that owns the UPD
    // account is the next one.
    TEigenkonto* notOwner = Own("1111", "syncer", "nobody");
    TEigenkonto* linked = Own("1111", "syncer", "syncer");
    // Neither 2222 nor 3333 is in the UPD. The first belongs to the refreshed user and loses its
    // access, the second to someone else and must not be touched.
    TEigenkonto* gone = Own("2222", "syncer");
    TEigenkonto* foreign = Own("3333", "someone");
    TEigenkonto* inDEM = Own("4444", "syncer");
    TEigenkonto* inUSD = Own("5555", "syncer");
    // 9999 is the one UPD account without an own account, so it is what the list page has to offer
    // after the refresh.
    fUPD = {Record("1111", "EUR", "syncer"), Record("4444", "DEM", "syncer"), Record("5555", "USD", "syncer"),
            Record("9999", "EUR", "syncer")};
    ASSERT_NO_FATAL_FAILURE(StartWith(assistpanel::kSynchBPD, "syncer", 150));
    ASSERT_EQ(Current(), 3413);
    Click(kAssistentNext);
    EXPECT_EQ(fCalls.updates, 1);
    EXPECT_EQ(fCalls.synchronizations, 0) << "the medium has its alias";
    EXPECT_EQ(Current(), 3320) << "the account 9999 is offered";

    struct Expect {
        TEigenkonto* account;
        const char* what;
        bool keepsAccess;
    };
    // An empty user id stands for a lost access. DEM and USD part here: the account kept in DEM
    // stays linked although it is not in euro, the one in USD is treated like a missing one.
    for (const Expect& e : {Expect{linked, "linked", true}, Expect{notOwner, "owned by another", false},
                            Expect{gone, "not in the UPD", false},
                            Expect{foreign, "another user", true}, Expect{inDEM, "kept in DEM", true},
                            Expect{inUSD, "in USD", false}}) {
        TEigenkonto* stored = Stored(e.account);
        ASSERT_NE(stored, nullptr) << e.what;
        EXPECT_EQ(!stored->fBenutzerkennung.empty(), e.keepsAccess) << e.what;
        ReleaseEntity(stored);
    }
    TEigenkonto* stored = Stored(linked);
    // Own stored the address "old.example.de" and version 220, so the new values prove that the
    // link was written anew and not merely left standing.
    EXPECT_EQ(stored->fZugangAdresse, "127.0.0.1:9");
    EXPECT_EQ(stored->fHBCIVersion, 300);
    EXPECT_EQ(stored->fDepotUnterkontomerkmal, std::string(1, '\xA5'))
        << "no securities account of the UPD confirms a sub-account feature";
    ReleaseEntity(stored);
}

TEST_F(UPDPages, AnUnreadableUPDAccountCostsNoOwnAccountItsAccess)
{
    TEigenkonto* linked = Own("1111", "reader");
    TEigenkonto* unread = Own("2222", "reader");
    fUPD = {Record("1111", "EUR", "reader"), Record("2222", "EUR", "reader")};
    // Counted from 1, so 2222 is the record that cannot be read.
    fFailingIndex = 2;
    ASSERT_NO_FATAL_FAILURE(StartWith(assistpanel::kSynchBPD, "reader", 150));
    {
        // The user is told that an account could not be read.
        bridgetest::DialogSteps steps({});
        Click(kAssistentNext);
        ASSERT_EQ(steps.fAlerts.size(), 1u);
        EXPECT_NE(steps.fAlerts[0].find("ließen sich lesen"), std::string::npos) << steps.fAlerts[0];
    }
    // An account missing from a list that was read with a gap is not known to be gone. 2222
    // therefore keeps its access just like 1111, which was found.
    for (TEigenkonto* account : {linked, unread}) {
        TEigenkonto* stored = Stored(account);
        EXPECT_EQ(stored->fBenutzerkennung, "reader") << account->GetKontonummer(1);
        ReleaseEntity(stored);
    }
}

TEST_F(UPDPages, TheCustomerIdOfTheUPDBecomesTheAccesss)
{
    Own("1111", "kid");
    // Both records carry "newkid" and none the current "kid", so the current id has no account to
    // support it and the new one is taken over.
    fUPD = {Record("1111", "EUR", "newkid"), Record("1112", "EUR", "newkid")};
    ASSERT_NO_FATAL_FAILURE(StartWith(assistpanel::kSynchBPD, "kid", 150));
    Click(kAssistentNext);
    EXPECT_EQ(fKonto->fKundenID, "newkid");
    EXPECT_EQ(StoredStage(), 80);
}

TEST_F(UPDPages, TheRefreshFollowsTheProcedureAndTheBoxes)
{
    Own("1111", "boxes");
    fUPD = {Record("1111", "EUR", "boxes")};
    ASSERT_NO_FATAL_FAILURE(StartWith(assistpanel::kSynchBPD, "boxes", 150));
    // The page's action is called directly, without a click on Next. The assistant stays on the
    // page, and one start serves the whole table.
    auto* page = dynamic_cast<TSynchUPDBPDAssistentPanel*>(fKonto->fCurrentPanel);
    ASSERT_NE(page, nullptr);
    struct Case {
        const char* what;
        bool needs;
        std::vector<int32_t> aliases;
        int32_t updateResult;
        bool keepUPD;
        int updates;
        int synchronizations;
        bool discard;
    };
    // With aliases {1, 0} and -50 the first question finds an alias, the refresh is refused, the
    // second question finds none, and the synchronisation follows. With {1, 1} the alias is still
    // there, so -50 is the page's result.
    const std::vector<Case> cases = {
        {"a DDV card is refreshed, never synchronised", false, {0}, 0, false, 1, 0, false},
        {"a medium without alias is synchronised", true, {0}, 0, false, 0, 1, true},
        {"keeping the UPD keeps them in the synchronisation", true, {0}, 0, true, 0, 1, false},
        {"a medium with alias is refreshed", true, {1}, 0, false, 1, 0, false},
        {"a refused refresh whose alias is gone is synchronised", true, {1, 0}, -50, false, 1, 1, true},
        {"a refused refresh with alias stays refused", true, {1, 1}, -50, false, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fCalls = {};
        fNeedsSystemID = c.needs;
        // Set again for each case, since the questions use up the answers.
        fAliases = c.aliases;
        fUpdateResult = c.updateResult;
        SetBox(ui::FourCC("UUPD"), c.keepUPD);
        const int32_t result = page->DoPanelAction(true);
        EXPECT_EQ(fCalls.updates, c.updates);
        EXPECT_EQ(fCalls.synchronizations, c.synchronizations);
        // The discard flag is the reverse of the box that keeps the UPD, and is compared only when
        // a synchronisation took place.
        if (c.synchronizations > 0)
            EXPECT_EQ(fCalls.lastDiscard, c.discard);
        // The refusal comes through only if no synchronisation made up for it; a synchronisation
        // that succeeds turns the result into 0.
        EXPECT_EQ(result, c.updateResult != 0 && c.synchronizations == 0 ? c.updateResult : 0);
    }
    // Previous talks to no bank.
    fCalls = {};
    // The argument false stands for going back, for which the action ends successfully without a
    // call to the bank.
    EXPECT_EQ(page->DoPanelAction(false), 0);
    EXPECT_EQ(fCalls.updates + fCalls.synchronizations, 0);
}

TEST_F(UPDPages, WithoutMatchingNoOwnAccountChanges)
{
    TEigenkonto* gone = Own("2222", "nomatch");
    fUPD = {Record("9999", "EUR", "nomatch")};
    ASSERT_NO_FATAL_FAILURE(StartWith(assistpanel::kSynchBPD, "nomatch", 150));
    // Turns the matching off. 2222 is not in the UPD and would lose its access in a matching run,
    // so its user id afterwards shows that none took place. The refresh itself still runs.
    SetBox(ui::FourCC("ABEK"), false);
    Click(kAssistentNext);
    EXPECT_EQ(fCalls.updates, 1);
    TEigenkonto* stored = Stored(gone);
    EXPECT_EQ(stored->fBenutzerkennung, "nomatch");
    ReleaseEntity(stored);
    EXPECT_EQ(Current(), 3357) << "no accounts to offer";
}

TEST_F(UPDPages, PreviousOnASynchronisationPageRunsNothing)
{
    // Missing from the UPD, so a matching run started by mistake would clear its user id. The same
    // account passes through all five rounds.
    TEigenkonto* gone = Own("2222", "backer");
    fUPD = {Record("9999", "EUR", "backer")};
    for (int16_t first : {assistpanel::kSynchBPD, assistpanel::kSynchKundenSystemID, assistpanel::kSynchSignaturID,
                          int16_t{3416}, int16_t{3419}}) {
        SCOPED_TRACE(first);
        fCalls = {};
        ASSERT_NO_FATAL_FAILURE(StartWith(first, "backer", 150));
        Click(kAssistentBack);
        EXPECT_EQ(Current(), 3412);
        // The sum covers four of the counters; as they only count up from 0, it is 0 exactly when
        // none of these calls was made.
        EXPECT_EQ(fCalls.updates + fCalls.synchronizations + fCalls.signatures + fCalls.sepaRequests, 0);
        TEigenkonto* stored = Stored(gone);
        EXPECT_EQ(stored->fBenutzerkennung, "backer");
        ReleaseEntity(stored);
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
}

TEST_F(UPDPages, TheMediaAndSepaRequestsNeverFailThePage)
{
    TEigenkonto* gone = Own("2222", "medien");
    fUPD = {Record("1111", "EUR", "medien")};
    ASSERT_NO_FATAL_FAILURE(StartWith(3419, "medien", 42));
    // Both requests return errors from the fakes. The counters show that the second one was still
    // made after the first had failed.
    Click(kAssistentNext);
    EXPECT_EQ(fCalls.mediaFetches, 1);
    EXPECT_EQ(fCalls.sepaRequests, 1);
    EXPECT_EQ(Current(), 3320) << "no failure page; the account 1111 is offered";
    TEigenkonto* stored = Stored(gone);
    // The lost access of 2222 proves that the page went on to the matching after the failed
    // requests.
    EXPECT_TRUE(stored->fBenutzerkennung.empty()) << "the accounts were matched";
    ReleaseEntity(stored);
}

TEST_F(UPDPages, AChangeOfLevelTwoLeadsToTheChangedAccounts)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(assistpanel::kSynchKundenSystemID, "levels", 150));
    auto* page = dynamic_cast<TSynchKundensystemIDAssistentPanel*>(fKonto->fCurrentPanel);
    ASSERT_NE(page, nullptr);
    struct Case {
        int32_t level;
        int16_t next;
    };
    for (const Case& c : {Case{2, 3444}, Case{3, 3444}, Case{1, 3357}, Case{0, 3357}}) {
        // Level 0 stands for no change record at all, which has to lead to the same page as level
        // 1.
        if (c.level > 0)
            fKonto->fOutputHandler->NewUPDChangeRecord("10020030", "levels", c.level);
        // Asking for the target is more than a query: it uses up the pending record. Each case
        // therefore makes a new one, and a second call would no longer see the level.
        EXPECT_EQ(page->GetTargetPanelID(kAssistentNext), c.next) << c.level;
        EXPECT_EQ(fKonto->fOutputHandler->PendingUPDChange(), nullptr) << "freed after the answer";
    }
    // A former user id kept in the assistant leads to the changed accounts as well, here with no
    // change record pending. The value is removed again at the end.
    fKonto->SetValue("OldBenutzerkennung", "before");
    EXPECT_EQ(page->GetTargetPanelID(kAssistentNext), 3444);
    fKonto->DeleteValue("OldBenutzerkennung");
}

TEST_F(UPDPages, ANewAccountsNameIsProposedCutAndMustBeFree)
{
    // Supplies the name that is already taken, "Konto 8000", for the first attempt below.
    Own("8000");
    HBCIUPDKontoRecord record = Record("8000123456", "EUR", "namer", "", "Tagesgeldkonto mit langem Namen dazu");
    ASSERT_NO_FATAL_FAILURE(StartWith(assistpanel::kNewHBCIEigenkonto, "namer", 150, [&] {
        auto* item = new THBCIUPDKontoItem();
        item->InitItem(false, 0);
        item->fRecord = record;
        item->fIndex = 1;
        fKonto->SetUPDKontoItem(item);
    }));
    std::string name;
    dynamic_cast<TStaticText*>(Item(ui::FourCC("NAME")))->GetText(name);
    // The number and the space take 11 characters, which leaves 20 of the product: "8000123456
    // Tagesgeldkonto mit l".
    EXPECT_EQ(name, std::string("8000123456 Tagesgeldkonto mit langem Namen dazu").substr(0, 31));
    Type(ui::FourCC("NAME"), "Konto 8000");
    {
        bridgetest::DialogSteps steps({});
        Click(kAssistentNext);
        ASSERT_EQ(steps.fAlerts.size(), 1u) << "the name is taken";
        EXPECT_NE(steps.fAlerts[0].find("Namens gibt es schon"), std::string::npos) << steps.fAlerts[0];
        EXPECT_EQ(Current(), 3358);
    }
    // A free name lets the same page go on. The own account now exists in the assistant, with its
    // number and holder taken from the UPD record and its name from the field.
    Type(ui::FourCC("NAME"), "Tagesgeld");
    Click(kAssistentNext);
    EXPECT_EQ(Current(), 3359);
    ASSERT_NE(fKonto->fEigenkonto, nullptr);
    EXPECT_EQ(fKonto->fEigenkonto->GetBezeichnung(), "Tagesgeld");
    EXPECT_EQ(fKonto->fEigenkonto->GetKontonummer(1), "8000123456");
    EXPECT_EQ(fKonto->fEigenkonto->GetInhaber(), "Anna Muster");
}

TEST_F(UPDPages, AManualAccountInAForeignCurrencyOfTheUPDIsRefused)
{
    fUPD = {Record("7000", "USD", "manual")};
    // One version on each side of the limit: eUKM appears from 220 on, so 210 hides it and 300
    // shows it. The refusal has to be the same for both.
    for (const int32_t version : {210, 300}) {
        SCOPED_TRACE(version);
        // The version is set in the setup, because the page decides on the field's visibility when
        // it is built.
        ASSERT_NO_FATAL_FAILURE(StartWith(assistpanel::kManuellEigenkonto, "manual", 150,
                                          [&] { fKonto->fHBCIVersion = version; }));
        EXPECT_EQ(Item(ui::FourCC("eUKM"))->IsShown(), version > 219);
        Type(ui::FourCC("KTO "), "7000");
        // A check-digit question (without the bank's method) is answered
        // with going on.
        bridgetest::DialogSteps steps({});
        Click(kAssistentNext);
        ASSERT_FALSE(steps.fAlerts.empty());
        // The last alert is looked at, because a check-digit question may come before the refusal.
        EXPECT_NE(steps.fAlerts.back().find("Währung"), std::string::npos) << steps.fAlerts.back();
        EXPECT_EQ(Current(), 3360) << "the UPD keep 7000 in USD";
        // 7001 is neither in the UPD nor an own account, so no currency speaks against it and the
        // page for a new account follows.
        Type(ui::FourCC("KTO "), "7001");
        Click(kAssistentNext);
        EXPECT_EQ(Current(), 3358) << "no own account 7001 yet";
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
}

} // namespace upd_pages_test

namespace upd_pages_test {

// Without user parameter data the kernel counts no account (or answers
// "none"): an empty list, nothing shown.
TEST_F(UPDPages, TheKernelsEmptyUPDGiveAnEmptyListWithoutAMessage)
{
    // Takes the fixture's list away, so that the count below comes from the kernel itself.
    SetUPDKontenQuelleForTesting({});
    // Starts at 7, so that the 0 expected later must have been written by the call.
    int16_t count = 7;
    const int32_t result = assistkernel::MapError(assistkernel::UPDAccountCount(300, "10020030", "nobody", count));
    EXPECT_TRUE(result == 0 || result == -32511) << result;
    EXPECT_EQ(count, 0);
    // Declared before the start, so that an alert raised while the page opens would be recorded
    // too.
    bridgetest::DialogSteps steps({});
    ASSERT_NO_FATAL_FAILURE(StartWith(assistpanel::kUPDKonten, "nobody", 150));
    ASSERT_NE(Rows(), nullptr);
    EXPECT_EQ(Rows()->GetSize(), 0);
    EXPECT_TRUE(steps.fAlerts.empty());
}

// The list's open command checks a row and unchecks it again.
TEST_F(UPDPages, TheOpenCommandTogglesARowsCheckMark)
{
    fUPD = {Record("3000", "EUR", "toggler")};
    ASSERT_NO_FATAL_FAILURE(StartWith(assistpanel::kUPDKonten, "toggler", 150));
    auto* view = dynamic_cast<TItemListView*>(Item(ui::FourCC("ITEM")));
    ASSERT_NE(view, nullptr);
    THBCIUPDKontoItem* row = Row("3000");
    // The test compares with the state found at the start, not with a fixed value, and so does not
    // depend on how a new row is checked.
    const int16_t before = row->fCheckState;
    EXPECT_TRUE(row->HandleCommand(view, view->fOpenCommand));
    EXPECT_NE(row->fCheckState, before);
    EXPECT_TRUE(row->HandleCommand(view, view->fOpenCommand));
    EXPECT_EQ(row->fCheckState, before);
}

} // namespace upd_pages_test

namespace upd_pages_test {

// 'NEW ' takes the selected row into the assistant and goes to the page of
// a new or of the existing own account; without a row it says so; 'MANU'
// goes to the page of an account entered by hand.
TEST_F(UPDPages, TheChosenRowLeadsToTheNewOrTheExistingAccountsPage)
{
    Own("3200");
    fUPD = {Record("3100", "EUR", "chooser"), Record("3200", "EUR", "chooser")};
    struct Case {
        const char* number; // "" for no selection
        uint32_t button;
        int16_t page;
    };
    // 3100 has no own account and leads to 3358, 3200 has one and leads to 3359. Without a
    // selection 'NEW ' stays on 3320, whereas 'MANU' needs none.
    for (const Case& c : {Case{"", ui::FourCC("NEW "), 3320}, Case{"3100", ui::FourCC("NEW "), 3358},
                          Case{"3200", ui::FourCC("NEW "), 3359}, Case{"", ui::FourCC("MANU"), 3360}}) {
        SCOPED_TRACE(std::string(c.number) + " " + std::to_string(c.page));
        ASSERT_NO_FATAL_FAILURE(StartWith(assistpanel::kUPDKonten, "chooser", 150));
        auto* view = dynamic_cast<TItemListView*>(Item(ui::FourCC("ITEM")));
        ASSERT_NE(view, nullptr);
        THBCIUPDKontoItem* row = nullptr;
        if (*c.number != 0) {
            row = Row(c.number);
            // The list selects by position, and the rows are sorted by text, so the position is
            // looked up from the row object itself.
            view->SelectItemRow(static_cast<int16_t>(Rows()->IdentityIndexOf(row)), false, true, true);
        }
        {
            bridgetest::DialogSteps steps({});
            Click(c.button);
            // Commands the click has queued are run before the page number is read.
            dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
            ASSERT_EQ(steps.fAlerts.size(), c.page == 3320 ? 1u : 0u) << "no row chosen";
            if (c.page == 3320)
                EXPECT_NE(steps.fAlerts[0].find("Konto aus der Liste"), std::string::npos) << steps.fAlerts[0];
        }
        EXPECT_EQ(Current(), c.page);
        if (row != nullptr) {
            // Compares pointers: the assistant works with the row object of the list, not with a
            // copy of its record.
            EXPECT_EQ(fKonto->fUPDKontoItem, row) << "the row went into the assistant";
            // An own account is present only for the row that has one; for a new account it is
            // created later, on the page that asks for its name.
            EXPECT_EQ(fKonto->fEigenkonto != nullptr, c.page == 3359);
        }
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
}

} // namespace upd_pages_test

namespace upd_pages_test {

// An account entered by hand that is online already is asked about (3312);
// declined, the page stays. Missing fields are refused first.
TEST_F(UPDPages, AManualAccountOnlineAlreadyIsAsked)
{
    Own("7100", "someone");
    ASSERT_NO_FATAL_FAILURE(StartWith(assistpanel::kManuellEigenkonto, "manual2", 150));
    {
        // Here true declines, but the message about missing fields holds the page back in either
        // case.
        bridgetest::DialogSteps steps({}, true);
        Click(kAssistentNext);
        ASSERT_EQ(steps.fAlerts.size(), 1u) << "no account number";
        EXPECT_NE(steps.fAlerts[0].find("Kontonummer, Kunden-ID und Bankleitzahl"), std::string::npos)
            << steps.fAlerts[0];
        EXPECT_EQ(Current(), 3360);
    }
    Type(ui::FourCC("KTO "), "7100");
    // Again declines, so the question about the account's present access ends with the page
    // unchanged.
    bridgetest::DialogSteps steps({}, true);
    Click(kAssistentNext);
    ASSERT_FALSE(steps.fAlerts.empty());
    EXPECT_NE(steps.fAlerts[0].find("Online-Banking"), std::string::npos) << steps.fAlerts[0];
    EXPECT_EQ(Current(), 3360);
}

} // namespace upd_pages_test

namespace upd_pages_test {

// The assistant keeps one use of the own account it works on, however often
// the pages find that account again: a row chosen once more after Previous,
// or the manual page's number given again. A second use kept beyond the
// assistant's close held the account alive in the process, and a later
// database's account of the same id was answered with it (without its
// IBAN, so its SEPA orders were refused before they were sent).
TEST_F(UPDPages, TheSameAccountFoundTwiceIsHeldNoLongerThanTheAssistant)
{
    fUPD = {Record("7300", "EUR", "twice"), Record("7301", "EUR", "twice")};
    struct Path {
        const char* name;
        const char* number;
        // Contains ASSERTs, which leave only the function itself. The loop below wraps the call so
        // that a failure on the way also ends the test.
        std::function<void(const std::string&)> forward; // from 3320 to 3359
    };
    const std::vector<Path> paths = {
        {"a row of the UPD", "7300",
         [this](const std::string& number) {
             auto* view = dynamic_cast<TItemListView*>(Item(ui::FourCC("ITEM")));
             ASSERT_NE(view, nullptr);
             view->SelectItemRow(static_cast<int16_t>(Rows()->IdentityIndexOf(Row(number))), false, true, true);
             Click(ui::FourCC("NEW "));
             dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
         }},
        {"the manual page", "7302",
         [this](const std::string& number) {
             Click(ui::FourCC("MANU"));
             dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
             ASSERT_EQ(Current(), assistpanel::kManuellEigenkonto);
             Type(ui::FourCC("KTO "), number);
             // A check-digit question is answered with going on.
             bridgetest::DialogSteps steps({});
             Click(kAssistentNext);
             dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
         }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        TEigenkonto* own = Own(path.number);
        // Copied now, because after the last release the account can no longer be asked for its
        // id.
        const int32_t id = own->GetID();
        ASSERT_NO_FATAL_FAILURE(StartWith(assistpanel::kUPDKonten, "twice", 150));
        // The second round finds the account while the assistant still knows it from the first,
        // which is the moment an additional use could be kept.
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_NO_FATAL_FAILURE(path.forward(path.number));
            ASSERT_EQ(Current(), assistpanel::kOldEigenkonto);
            // The very object the test created is expected, since it is still in use and a lookup
            // by number has to lead back to it.
            EXPECT_EQ(fKonto->fEigenkonto, own);
            Click(kAssistentBack);
            dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
            ASSERT_EQ(Current(), assistpanel::kUPDKonten);
        }
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
        // With the test's own use given back nothing holds the account.
        fListed.fAccounts.erase(std::find(fListed.fAccounts.begin(), fListed.fAccounts.end(), own));
        own->Release();
        // Asks the table of entities in use and does not load from the database, so null means
        // that no one holds the account any more.
        TEntity* live = gUsedEntities->Lookup(kEigenkontoType, id, kStoredEntityTag);
        EXPECT_EQ(live, nullptr);
        ReleaseEntity(live);
    }
}

} // namespace upd_pages_test
