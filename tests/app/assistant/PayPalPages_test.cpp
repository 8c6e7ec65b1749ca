// The PayPal pages of the bank-access assistant driven offscreen over a
// kernel whose PayPal entries are replaced by a fake that keeps the
// credentials it is given and answers balances from a table: the API page's
// checks and its way to 3338, the medium verified or created, the test
// environment chosen by "Sandbox", the balance's currency, the account-name
// page's choices and the stored account. After the assistant closes no
// byte of the API password or signature is left in the value table's
// released memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AssistentWindowTest.h"
#include "BridgeTestAccounts.h"
#include "UAssistentKernelOrders.h"
#include "UAssociation.h"
#include "UButtons.h"
#include "UEigenkonto.h"
#include "UKontoMessenger.h"
#include "UPopup.h"
#include "UZentavoAssistentPayPal.h"

// Runs single assistant pages against a table of lambdas in place of real PayPal orders. Before
// each test the fixture swaps two process-wide objects, the account messenger and the order
// kernel, and it replaces both again afterwards. The lambdas note their calls in one PayPalFake,
// and the tests check that list, the page shown next or the own account read back by its ID. fUser
// has to be set before a page starts, because the assistant's user and the faked balance both come
// from it. Where a test starts several assistants, each is closed and the queued commands are run
// before the next one starts.
extern bool gHBCIOperationRunning;

namespace paypal_pages_test {

// Credentials of this run: never constants another test could echo.
std::string Random(const char* prefix)
{
    // The process number separates runs, since an unseeded rand() repeats its sequence in every
    // process. The prefix separates values within a run: a password and a signature differ even if
    // rand() gave the same number twice.
    return std::string(prefix) + std::to_string(::getpid()) + "-" + std::to_string(std::rand());
}

// Holds what the fake kernel entries saw and what they answer. Tests compare `calls` as a whole
// vector, so an additional call or a changed order fails as surely as a missing one.
struct PayPalFake {
    std::vector<std::string> calls;
    // The medium's credentials by user: the fake keeps what it is given.
    std::map<std::string, std::pair<std::string, std::string>> media;
    // User name to account currency: "eurouser" passes the page's currency check, "dollaruser"
    // makes it fail.
    std::map<std::string, std::string> balances{{"eurouser", "EUR"}, {"dollaruser", "USD"}};
    // The environment asked for by the last job created.
    bool live = true;
};

class PayPalPages : public assistenttest::AssistentWindowTest {
protected:
    static void SetUpTestSuite()
    {
        AssistentWindowTest::SetUpTestSuite();
        // Called after the base class has set up the suite, once for all tests of the fixture.
        InitUZentavoAssistentPayPal();
    }
    void SetUp() override
    {
        AssistentWindowTest::SetUp();
        // Kept so that TearDown can put it back. While a test runs, the account list holds just
        // what Own() added, which gives the popup items known positions.
        fMessengerBefore = gKontoMessenger;
        gKontoMessenger = &fListed;
        // Starts from the standard table, so an entry not replaced below keeps its normal
        // behaviour.
        assistkernel::OrderKernel k = assistkernel::StandardOrderKernel();
        PayPalFake& f = fFake;
        k.reset = [](bool) { return 0; };
        k.queue = [&f](assistkernel::OrderJob) { f.calls.push_back("queue"); return 0; };
        k.execute = [&f](int16_t) { f.calls.push_back("execute"); return 0; };
        // Reports status 1 and return code 0 for whatever order is asked about, and leaves the
        // text untouched.
        k.orderResult = [](assistkernel::OrderJob, int32_t, int16_t& status, std::string&) {
            status = 1;
            return 0;
        };
        // Succeeds only if the user has a medium and both credentials match; an unknown user and a
        // wrong credential give the same -32508. The comparison has to come before the wiping,
        // because the strings are the caller's own and are gone afterwards.
        k.payPalCheckMedium = [&f](std::string_view user, std::string& signature, std::string& password, int32_t) {
            f.calls.push_back("check");
            const auto stored = f.media.find(std::string(user));
            const bool same = stored != f.media.end() && stored->second == std::make_pair(signature, password);
            assistkernel::WipeText(signature);
            assistkernel::WipeText(password);
            return same ? 0 : -32508;
        };
        // Copies the credentials into `media` first and then wipes the caller's strings, the file
        // text included. A second call for the same user replaces the earlier pair.
        k.payPalNewMedium = [&f](std::string_view user, std::string& signature, std::string& password, int32_t,
                                 std::string& file) {
            f.calls.push_back("new medium");
            f.media[std::string(user)] = {signature, password};
            assistkernel::WipeText(signature);
            assistkernel::WipeText(password);
            assistkernel::WipeText(file);
            return 0;
        };
        // Returns the fake's address merely as a non-null handle; the other entries replaced here
        // ignore the job they are given.
        k.newPayPalJob = [&f](bool live) -> assistkernel::OrderJob {
            f.live = live;
            f.calls.push_back(live ? "live job" : "sandbox job");
            return &f;
        };
        k.addPayPalUser = [&f](assistkernel::OrderJob, std::string_view user, int32_t procedure) {
            f.calls.push_back("user " + std::string(user) + " " + std::to_string(procedure));
            return 0;
        };
        k.addPayPalGetBalance = [&f](assistkernel::OrderJob, int32_t) { f.calls.push_back("balance"); return 0; };
        fUser = "eurouser";
        // Looks the currency up when called, with the fixture's fUser and not the user added to
        // the job. A user missing from the table gets an empty currency, because operator[]
        // inserts one.
        k.getPayPalBalance = [this](assistkernel::OrderJob, int32_t, assistkernel::PayPalBalance& balance) {
            balance.currency = fFake.balances[fUser];
            balance.amount = 1;
            return 0;
        };
        assistkernel::SetOrderKernelForTesting(k);
    }
    // The observer goes first: it refers to local variables of a test body that has already ended,
    // so a text released during the base class's clean-up would otherwise be written into dead
    // objects. The listed accounts are released last, once the assistant is gone and the former
    // messenger is back.
    void TearDown() override
    {
        SetAssociationReleaseObserverForTesting({});
        assistkernel::SetOrderKernelForTesting({});
        AssistentWindowTest::TearDown();
        gKontoMessenger = fMessengerBefore;
        for (TEigenkonto* account : fListed.fAccounts)
            ReleaseEntity(account);
        fListed.fAccounts.clear();
    }
    // Creates and saves an own account and adds it to the listed ones. `stage` goes into
    // fZugangsart; a `verfahren` other than 0 also gives the account a bank code and user, as if
    // it already had an access. The fixture keeps the reference until TearDown, so a test must not
    // release the returned pointer.
    TEigenkonto* Own(const std::string& name, int32_t stage, int16_t verfahren)
    {
        auto* account = new TEigenkonto();
        account->IEigenkonto(0, nullptr);
        account->PrepareNew();
        account->SetBezeichnung(name);
        account->SetBankKennung("10020030");
        // Numbers follow the list's size: the first account gets 100, the second 101, so no two in
        // a test collide.
        account->SetKontonummer(std::to_string(fListed.fAccounts.size() + 100));
        account->fZugangsart = stage;
        account->fVerfahren = verfahren;
        if (verfahren != 0) {
            account->fZugangBLZ = 10020030;
            account->fBenutzerkennung = "someone";
        }
        account->Save(nullptr, 0);
        fListed.fAccounts.push_back(account);
        return account;
    }
    // Opens the assistant directly on `page`. `setup` runs after the user and address are set, so
    // it can override them or add values to the table.
    void StartPayPal(int16_t page, const std::string& address = "", const std::function<void()>& setup = nullptr)
    {
        Start(page, static_cast<int16_t>(kPayPalVerfahren), "", [&] {
            fKonto->fBenutzerkennung = fUser;
            fKonto->fServerAddress = address;
            if (setup)
                setup();
        });
    }
    // Runs the queued commands after the click, so that a test looks at the page only when they
    // are done. A failed assertion ends just this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void Next()
    {
        ASSERT_NO_FATAL_FAILURE(Click(kAssistentNext));
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
    int32_t ShownError()
    {
        // The failure page's number text.
        return Current() == kKontoAssistentFailure ? fLastError : 0;
    }
    // An item the page does not have counts as not enabled.
    bool Enabled(uint32_t id) { return Item(id) != nullptr && Item(id)->IsViewEnabled(); }

    PayPalFake fFake;
    std::string fUser;
    int32_t fLastError = 0;
    bridgetest::TListedAccounts fListed;
    TKontoMessenger* fMessengerBefore = nullptr;
};

TEST_F(PayPalPages, TheAPIPageRefusesAnEmptyFieldAndFindsAStoredAccess)
{
    const std::string password = Random("pw"), signature = Random("sig");
    // The first three cases each leave one field empty and must stay on the page with one alert;
    // only the fourth, with all three filled, moves on.
    struct Case {
        const char* user;
        bool password, signature;
        bool refused;
    } cases[] = {{"", true, true, true}, {"apiuser", false, true, true}, {"apiuser", true, false, true},
                 {"apiuser", true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + (c.password ? " pw" : "") + (c.signature ? " sig" : ""));
        ASSERT_NO_FATAL_FAILURE(StartPayPal(assistpanel::kPayPalAPIDaten));
        Type(ui::FourCC("USER"), c.user);
        Type(ui::FourCC("PASW"), c.password ? password : "");
        Type(ui::FourCC("SIGN"), c.signature ? signature : "");
        // No answers are prepared; the object is here to collect the alerts that Next() raises.
        bridgetest::DialogSteps steps({});
        ASSERT_NO_FATAL_FAILURE(Next());
        if (c.refused) {
            ASSERT_EQ(steps.fAlerts.size(), 1u);
            EXPECT_NE(steps.fAlerts[0].find("API-Signatur"), std::string::npos) << steps.fAlerts[0];
            EXPECT_EQ(Current(), assistpanel::kPayPalAPIDaten);
        } else {
            EXPECT_EQ(Current(), assistpanel::kPayPalMedium);
            std::string value;
            // The comparison stands inside EXPECT_TRUE so that a failure prints the expression and
            // not the secret, as EXPECT_EQ would.
            EXPECT_TRUE(fKonto->GetValue("PASW", value) && value == password);
            EXPECT_TRUE(fKonto->GetValue("SIGN", value) && value == signature);
            EXPECT_EQ(fKonto->fBenutzerkennung, "apiuser");
            EXPECT_EQ(fKonto->fVerfahren, kPayPalVerfahren);
        }
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
    // A user name with a stored bank-access record leads to 3338.
    Store(80, kPayPalVerfahren, 0, "storeduser");
    ASSERT_NO_FATAL_FAILURE(StartPayPal(assistpanel::kPayPalAPIDaten));
    fKonto->fBLZ = 0;
    fKonto->fServerAddress = "127.0.0.1:9";
    Type(ui::FourCC("USER"), "storeduser");
    Type(ui::FourCC("PASW"), password);
    Type(ui::FourCC("SIGN"), signature);
    ASSERT_NO_FATAL_FAILURE(Next());
    EXPECT_EQ(Current(), assistpanel::kPayPalZugangExists);
}

TEST_F(PayPalPages, AnExistingMediumWithOtherCredentialsFails)
{
    const std::string password = Random("pw"), signature = Random("sig");
    // The pair is signature first, password second, the order in which the fake's check compares
    // it.
    fFake.media["eurouser"] = {signature, password};
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same ? "same credentials" : "other credentials");
        fFake.calls.clear();
        ASSERT_NO_FATAL_FAILURE(StartPayPal(assistpanel::kPayPalMedium, "", [&] {
            fKonto->SetValue("PASW", password);
            // "other" and "sig" begin differently, so this signature can never equal the stored
            // one by chance.
            fKonto->SetValue("SIGN", same ? signature : Random("other"));
        }));
        Choose(ui::FourCC("OLD "));
        ASSERT_NO_FATAL_FAILURE(Next());
        // Exactly one call: choosing the existing medium must not create a new one, whichever way
        // the check ends.
        EXPECT_EQ(fFake.calls, std::vector<std::string>{"check"});
        if (same) {
            EXPECT_EQ(Current(), assistpanel::kPayPalTest);
        } else {
            EXPECT_EQ(Current(), kKontoAssistentFailure);
        }
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
    // Without the secrets in the value table the page fails with -50 and
    // asks nothing.
    fFake.calls.clear();
    ASSERT_NO_FATAL_FAILURE(StartPayPal(assistpanel::kPayPalMedium));
    Choose(ui::FourCC("OLD "));
    // Called directly, because Next() would show the failure page but not the code behind it.
    EXPECT_EQ(fKonto->fCurrentPanel->DoPanelAction(true), -50);
    EXPECT_TRUE(fFake.calls.empty());
}

TEST_F(PayPalPages, TheTestRunsInTheSandboxOnlyWhenAskedAndWantsEuro)
{
    // The address is compared with its case: "Sandbox" selects the test environment, while
    // "sandbox" runs live like any other address. In the last case the order itself succeeds and
    // the USD balance alone leads to -32535.
    struct Case {
        const char* address;
        const char* user;
        bool live;
        int32_t result;
    } cases[] = {{"Sandbox", "eurouser", false, 0},
                 {"sandbox", "eurouser", true, 0},
                 {"api.example.com", "eurouser", true, 0},
                 {"Sandbox", "dollaruser", false, -32535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.user);
        fUser = c.user;
        fFake.calls.clear();
        ASSERT_NO_FATAL_FAILURE(StartPayPal(assistpanel::kPayPalTest, c.address));
        EXPECT_EQ(fKonto->fCurrentPanel->DoPanelAction(true), c.result);
        EXPECT_EQ(fFake.live, c.live);
        // The same five calls are expected for the dollar account, since its currency is known
        // only after the order has been executed.
        EXPECT_EQ(fFake.calls, (std::vector<std::string>{c.live ? "live job" : "sandbox job",
                                                          "user " + std::string(c.user) + " 5000", "balance",
                                                          "queue", "execute"}));
        // The flag must be cleared after the refused currency too, not just after a success.
        EXPECT_FALSE(gHBCIOperationRunning);
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
}

TEST_F(PayPalPages, TheNamePageOffersOnlyUnfinishedOnlineAccountsAndSavesKind21)
{
    TEigenkonto* online = Own("Girokonto online", 80, 150);
    TEigenkonto* paypal = Own("PayPal alt", 80, 5000);
    TEigenkonto* plain = Own("Haushaltskasse", 0, 0);
    ASSERT_NO_FATAL_FAILURE(StartPayPal(assistpanel::kPayPalKontoName, "Sandbox"));
    auto* popup = dynamic_cast<TPopup*>(Item(ui::FourCC("MEKN")));
    ASSERT_NE(popup, nullptr);
    // Popup items follow the order of the Own() calls. Items 1 and 2 already have stage 80 with a
    // procedure, 150 and 5000, so only the third can be chosen.
    EXPECT_FALSE(popup->IsItemEnabled(1)) << online->GetBezeichnung();
    EXPECT_FALSE(popup->IsItemEnabled(2)) << paypal->GetBezeichnung();
    EXPECT_TRUE(popup->IsItemEnabled(3)) << plain->GetBezeichnung();
    EXPECT_TRUE(dynamic_cast<TRadio*>(Item(ui::FourCC("OLD ")))->IsOn());
    EXPECT_TRUE(Enabled(ui::FourCC("MEKN")));
    EXPECT_FALSE(Enabled(ui::FourCC("NAME")));
    // The popup is left as it came up, so the page itself must have preselected the third account,
    // the one read back below.
    ASSERT_NO_FATAL_FAILURE(Next());
    EXPECT_EQ(Current(), assistpanel::kPayPalDone);
    TEigenkonto* stored = GetEigenkontoByID(plain->GetID());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->fAbrufart, 21);
    EXPECT_EQ(stored->fZugangsart, 80);
    EXPECT_EQ(stored->GetVerfahren(), 5000);
    EXPECT_EQ(stored->GetBenutzerkennung(), "eurouser");
    EXPECT_EQ(stored->GetZugangAdresse(), "Sandbox");
    ReleaseEntity(stored);
    fKonto->Close(false);
    fKonto = nullptr;
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();

    // No account left: 'OLD ' dimmed, 'NEW ' chosen.
    plain->fZugangsart = 80;
    // The listed object gets the values the first run stored, 80 and 5000, so now all three
    // accounts are taken.
    plain->fVerfahren = 5000;
    ASSERT_NO_FATAL_FAILURE(StartPayPal(assistpanel::kPayPalKontoName, "Sandbox"));
    EXPECT_FALSE(Enabled(ui::FourCC("OLD ")));
    EXPECT_TRUE(dynamic_cast<TRadio*>(Item(ui::FourCC("NEW ")))->IsOn());
    EXPECT_TRUE(Enabled(ui::FourCC("NAME")));
    EXPECT_FALSE(Enabled(ui::FourCC("MEKN")));
}

TEST_F(PayPalPages, TheNamePageIsSkippedWhenTheAssistantHoldsAnAccount)
{
    TEigenkonto* held = Own("Gehalten", 0, 0);
    ASSERT_NO_FATAL_FAILURE(StartPayPal(assistpanel::kPayPalTest, "Sandbox", [&] {
        // The additional reference is for the assistant; the fixture's own is still released in
        // TearDown.
        held->Retain();
        fKonto->SetEigenkonto(held);
    }));
    ASSERT_NO_FATAL_FAILURE(Next());
    // From the test page straight to the last one, without the name page, and the held account is
    // stored as kind 21 all the same.
    EXPECT_EQ(Current(), assistpanel::kPayPalDone);
    TEigenkonto* stored = GetEigenkontoByID(held->GetID());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->fAbrufart, 21);
    EXPECT_EQ(stored->fZugangsart, 80);
    ReleaseEntity(stored);
}

TEST_F(PayPalPages, NoByteOfTheSecretsStaysInTheValueTable)
{
    const std::string password = Random("pw-secret-"), signature = Random("sig-secret-");
    std::vector<std::string> released;
    size_t wiped = 0;
    // Installed before the assistant starts, so no release is missed. Each block is copied as it
    // is handed over, and counted if every byte is zero.
    SetAssociationReleaseObserverForTesting([&](const char* bytes, int32_t size) {
        released.emplace_back(bytes, static_cast<size_t>(size));
        if (std::all_of(bytes, bytes + size, [](char b) { return b == 0; }))
            ++wiped;
    });
    ASSERT_NO_FATAL_FAILURE(StartPayPal(assistpanel::kPayPalAPIDaten));
    Type(ui::FourCC("USER"), "eurouser");
    Type(ui::FourCC("PASW"), password);
    Type(ui::FourCC("SIGN"), signature);
    ASSERT_NO_FATAL_FAILURE(Next());
    ASSERT_EQ(Current(), assistpanel::kPayPalMedium);
    // A replaced value is overwritten as well.
    fKonto->SetValue("PASW", password + "x");
    Choose(ui::FourCC("NEW "));
    ASSERT_NO_FATAL_FAILURE(Next());
    ASSERT_EQ(Current(), assistpanel::kPayPalNewMedium);
    fKonto->Close(false);
    fKonto = nullptr;
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    // Two keys, two values and the replaced value make five. Without this minimum the checks below
    // would also pass if nothing had been released.
    ASSERT_GE(released.size(), 5u) << "keys and values of PASW and SIGN, and the replaced value";
    EXPECT_EQ(wiped, released.size()) << "every released text is zero";
    for (const std::string& bytes : released) {
        // Searching for the first eight characters, here "pw-secre", also finds a secret whose end
        // alone was overwritten.
        EXPECT_EQ(bytes.find(password.substr(0, 8)), std::string::npos);
        EXPECT_EQ(bytes.find(signature.substr(0, 8)), std::string::npos);
    }
}

} // namespace paypal_pages_test
