// The pages that send one order for an own account (free-text message,
// form order, debit objection), the page of an own account entered by
// hand, and the standing and scheduled order stocks with their list,
// driven offscreen over a kernel whose order entries are replaced by a
// recording fake. The run's steps as a table; Previous sends nothing; a
// standing-order query that fails after two orders lists them with a note;
// a failing scheduled query empties the list. The schedule codes, the
// postcode rule, the first execution on or after today (Python's datetime)
// and the IBAN of an account entered by hand (python3-stdnum) are checked
// against outside truth where it exists.
#include <gtest/gtest.h>

#include <QTest>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "AssistentWindowTest.h"
#include "InstalledEigenkontoAnswers.h"
#include "UAssistentKernel.h"
#include "BridgeTestAccounts.h"
#include "UAssistentKernelOrders.h"
#include "UEigenkonto.h"
#include "UEigenkontoEditorView.h"
#include "UKontoMessenger.h"
#include "UEigenkontoKernel.h"
#include "UKontoeintrag.h"
#include "UKontoeintragView.h"
#include "UKontonummer.h"
#include "UNumbers.h"
#include "UPopup.h"
#include "UTEView.h"
#include "UZentavoAssistentOther.h"
#include "UZentavoAssistentPayPal.h"
#include "UZugangKeys.h"
#include "UNorvakBinding.h"
#include "ZentavoTestPaths.h"
#include "ui/TextView.h"

// Defined in the program. The tests set it to pretend that an execution is running, the fake
// kernel samples it while it executes, and TearDown clears it so that one test cannot block the
// next.
extern bool gHBCIOperationRunning;

namespace order_pages_test {

// Own writes the same bank as the text "10020030" into the account, so the two must change
// together.
constexpr int32_t kBank = 10020030;

// Runs a script with the system's Python and returns what it prints. The shell gets the script in
// single quotes, so a script must not contain one; the database query below writes \x27 instead
// and leaves the decoding to Python. Error output is merged into the result, so a script that
// fails returns its error text and the comparison shows it.
std::string Python(const std::string& script)
{
    const std::string command = "/usr/bin/python3 -c '" + script + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        // A line longer than the buffer arrives in several pieces, which are simply joined again.
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        pclose(pipe);
    }
    // print ends its output with a newline. Without this the results could not be compared with
    // plain texts such as "1" or "True".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// ---- decisions

TEST(OrderDecisions, StandingOrderSchedulesFollowTheCodeTable)
{
    // Codes are compared as numbers, so 'Z' stands for 90. In the monthly rows with a day up to
    // 30, the code is the day plus an amount fixed by the interval: 0 for 1, 49 for 2, 99 for 3,
    // 130 for 6 and 161 for 12, so day 15 every 12 gives 176. The rows with day 99 have codes of
    // their own outside this sum.
    struct Case {
        const char* unit;
        int32_t day, interval;
        bool representable;
        int16_t code;
        const char* note;
    } cases[] = {
        {"M", 15, 12, true, 176, ""},
        {"M", 99, 3, true, 'Z', ""},
        {"M", 1, 1, true, 1, ""},
        {"M", 30, 1, true, 30, ""},
        {"M", 99, 1, true, ' ', ""},
        {"M", 10, 2, true, 59, ""},
        {"M", 99, 2, true, 'Q', ""},
        {"M", 5, 3, true, 104, ""},
        {"M", 7, 6, true, 137, ""},
        {"M", 99, 6, true, '[', ""},
        {"M", 99, 12, true, '\\', ""},
        {"W", 3, 1, true, '(', ""},
        {"W", 6, 2, true, ')', ""},
        {"M", 1, 4, false, 0, "DAUERAUFTRAG: M+4+1"},
        {"M", 31, 1, false, 0, "DAUERAUFTRAG: M+1+31"},
        {"M", 0, 1, false, 0, "DAUERAUFTRAG: M+1+0"},
        {"M", 100, 1, false, 0, "DAUERAUFTRAG: M+1+100"},
        {"W", 2, 3, false, 0, "DAUERAUFTRAG: W+3+2"},
        {"T", 1, 1, false, 0, "DAUERAUFTRAG: T+1+1"},
    };
    for (const Case& c : cases) {
        // The trace names the unit, day and interval, because the expectations alone would not
        // tell which row failed.
        SCOPED_TRACE(std::string(c.unit) + " day " + std::to_string(c.day) + " every " + std::to_string(c.interval));
        const Turnus turnus = TurnusFor(c.unit, c.day, c.interval);
        EXPECT_EQ(turnus.representable, c.representable);
        // A schedule that has no code is described by its note, written as unit, interval, day:
        // day 31 every 1 month becomes "M+1+31". The 0 in the code column of those rows is not
        // checked.
        if (c.representable)
            EXPECT_EQ(turnus.code, c.code);
        // Compared for the representable rows too, where the note has to stay empty.
        EXPECT_EQ(turnus.note, c.note);
    }
}

TEST(OrderDecisions, PostcodesOfADeliveryAddress)
{
    // Leading blanks do not count: "  12345" passes although it has seven characters, while "
    // 1234" has five but leaves four digits. What remains must be exactly five digits and not all
    // zeros, so "00001" is accepted and "00000" is not.
    const std::map<std::string, bool> cases{{" 1234", false}, {"00000", false}, {"99999", true}, {"00001", true},
                                            {"12345", true},  {"  12345", true}, {"1234", false}, {"123456", false},
                                            {"", false},      {"9999A", false}};
    for (const auto& [typed, accepted] : cases)
        EXPECT_EQ(PostcodeAccepted(typed), accepted) << "'" << typed << "'";
}

// ---- the pages

struct Fake {
    // One text per recorded kernel call, in order, so a test can compare a whole run at once.
    // Callbacks that just hand out data, such as the maximum length, the form kinds and the
    // reading of orders, leave no trace here.
    std::vector<std::string> calls;
    // The key is the reference the page passes with its query. A test makes one query of a run
    // fail by giving its reference a status other than 1.
    std::map<int32_t, int16_t> status; // by reference; 1 when absent
    int32_t maxLength = 0;
    std::vector<assistkernel::FormKind> kinds;
    std::vector<assistkernel::StandingOrder> national, sepa;
    // Returned when a national order past the end of the list is read. The default is the code the
    // other read callbacks return after their last record; another code makes the read fail after
    // the orders already delivered.
    int32_t nationalEnd = -32511;
    // Keyed by the reference of the query, which for the scheduled stocks equals the number of the
    // row on the page.
    std::map<int32_t, std::vector<assistkernel::DatedOrder>> dated;
    std::map<int32_t, std::vector<assistkernel::DatedCollective>> collectives;
    // Copy of gHBCIOperationRunning taken inside the two callbacks that execute a job. It keeps
    // its value when a test clears the calls.
    bool flagWhileExecuting = false;
    int32_t checkResult = 0;
    int32_t mediumCloseResult = 0;
    int32_t mediumOpenResult = 0;
    std::string balanceCurrency = "EUR";
    bool lastLive = false;
    // Its address serves as the job handle given to the pages. The fake does not read the value.
    int jobToken = 0;
    // Reference of the query for the SEPA debits, kept so that a test can ask after the run
    // whether it still names an object.
    int32_t debitsRef = 0;
    bool debitsByPage = false;
};

// Puts a list of test accounts and the fake kernel in the place of the program's own around each
// test. Tests create accounts with Own, open a page with StartOn or StartList, press Next and then
// read fFake.calls, the alerts and the page reached.
class OrderPages : public assistenttest::AssistentWindowTest {
protected:
    // The base suite is set up first, then the units with the order and PayPal pages, once for all
    // tests of the fixture.
    static void SetUpTestSuite()
    {
        AssistentWindowTest::SetUpTestSuite();
        InitUZentavoAssistentOther();
        InitUZentavoAssistentPayPal();
    }
    void SetUp() override
    {
        // The base class runs before the messenger is exchanged here, and its TearDown runs before
        // the old one is put back, so it still finds the test accounts alive while it cleans up.
        AssistentWindowTest::SetUp();
        fMessengerBefore = gKontoMessenger;
        gKontoMessenger = &fListed;
        fPrevious = assistkernel::SetOrderKernelForTesting(Kernel());
    }
    void TearDown() override
    {
        // Cleared first, so that a test that stopped early does not leave the mark of a running
        // execution behind.
        gHBCIOperationRunning = false;
        // A test may have closed the assistant itself or the run may have ended it, so it is
        // closed here only while one is really open.
        if (fKonto != nullptr && IsAccountAssistantOpen())
            fKonto->Close(false);
        fKonto = nullptr;
        // The callbacks refer to fFake, a member of this fixture, so they have to be taken out
        // before the fixture is destroyed. The replaced date goes with them.
        assistkernel::SetOrderKernelForTesting({});
        SetTodayForTesting({});
        AssistentWindowTest::TearDown();
        gKontoMessenger = fMessengerBefore;
        // Gives back the reference that Own left in the list. This comes after the assistant is
        // closed and the base class has cleaned up, since both may still use the accounts.
        for (TEigenkonto* account : fListed.fAccounts)
            ReleaseEntity(account);
        fListed.fAccounts.clear();
    }

    // Builds the fake. Its callbacks report success unless a field of fFake says otherwise, so a
    // test sets just the one value it is about.
    assistkernel::OrderKernel Kernel()
    {
        using namespace assistkernel;
        OrderKernel k;
        // The lambdas capture this reference and so reach the fixture's member itself. They stay
        // valid after Kernel returns, and every copy of the kernel writes into the same log.
        Fake& f = fFake;
        auto call = [&f](std::string text) { f.calls.push_back(std::move(text)); };
        // The two texts tell the reset that begins a run from the one that ends it and closes the
        // media.
        k.reset = [call](bool closeMedia) { call(closeMedia ? "reset closed" : "reset"); return 0; };
        k.jobCreate = [call, &f](int32_t, std::string_view) -> OrderJob { call("job"); return &f.jobToken; };
        k.addUser = [call](OrderJob, std::string_view, std::string_view, std::string_view, int32_t) {
            call("user");
            return 0;
        };
        k.queue = [call](OrderJob) { call("queue"); return 0; };
        // The flag is sampled here because the run clears it again; looking at it after the run
        // would show nothing.
        k.execute = [call, &f](int16_t) {
            f.flagWhileExecuting = gHBCIOperationRunning;
            call("execute");
            return 0;
        };
        // Stands for the one call that takes the place of both queue and execute in a SEPA
        // objection, so it samples the flag as well.
        k.deleteWithBestandAbfrage = [call, &f](int16_t) {
            f.flagWhileExecuting = gHBCIOperationRunning;
            call("stock and delete");
            return 0;
        };
        // The call itself succeeds and the bank's verdict travels in the status. The count check
        // matters: indexing the map with an unknown reference would insert a status of 0 where 1
        // is meant.
        k.orderResult = [call, &f](OrderJob, int32_t refCon, int16_t& status, std::string&) {
            call("result");
            status = f.status.count(refCon) != 0 ? f.status[refCon] : 1;
            return 0;
        };
        k.executionMode = [] { return int16_t{0}; };
        k.freitextMaxLength = [&f](int32_t, std::string_view, int32_t& maximum) {
            maximum = f.maxLength;
            return 0;
        };
        // Logs the length in bytes and the subject instead of the text, so a 20-letter message
        // with the subject Frage reads "free text 20 Frage".
        k.addFreitext = [call](OrderJob, int32_t, const OrderKonto&, std::string_view text, std::string_view subject,
                               std::string_view) {
            call("free text " + std::to_string(text.size()) + " " + std::string(subject));
            return 0;
        };
        k.formKinds = [&f](int32_t, std::string_view, std::vector<FormKind>& kinds) {
            kinds = f.kinds;
            return 0;
        };
        // The order of the logged values is delivery, form code, quantity and postcode.
        k.addFormOrder = [call](OrderJob, int32_t, const OrderKonto&, const FormOrder& o) {
            call("form " + std::to_string(o.delivery) + " " + std::to_string(o.formCode) + " " +
                 std::to_string(o.quantity) + " " + o.postcode);
            return 0;
        };
        k.addObjection = [call](OrderJob, int32_t, const OrderKonto&, const Objection&) {
            call("national objection");
            return 0;
        };
        k.addSepaObjection = [call](OrderJob, int32_t, const OrderKonto&, const Objection& o) {
            call("sepa objection " + o.orderID);
            return 0;
        };
        k.addDauerauftragBestand = [call](OrderJob, int32_t, const OrderKonto&) { call("stock national"); return 0; };
        k.addSepaDauerauftragBestand = [call](OrderJob, int32_t, const OrderKonto&) { call("stock sepa"); return 0; };
        // Resolves the reference while the query is being made. After the run the page has
        // released it, so this is the moment at which it can be shown to name the page.
        k.addSepaLastschriftDauerauftragBestand = [call, &f](OrderJob, int32_t refCon, const OrderKonto&) {
            f.debitsRef = refCon;
            f.debitsByPage =
                dynamic_cast<TKontoDauerauftragBestandAssistentPanel*>(KernelContextToKonto(refCon)) != nullptr;
            call("stock sepa debits");
            return 0;
        };
        // Orders are numbered from 1, as the pages read them until a call returns something other
        // than 0. With two orders, the call with n = 3 returns nationalEnd.
        k.getDauerauftrag = [&f](OrderJob, int32_t, int32_t n, StandingOrder& order) {
            if (n > static_cast<int32_t>(f.national.size()))
                return f.nationalEnd;
            order = f.national[static_cast<size_t>(n - 1)];
            return 0;
        };
        k.getSepaDauerauftrag = [&f](OrderJob, int32_t, int32_t n, StandingOrder& order) {
            if (n > static_cast<int32_t>(f.sepa.size()))
                return -32511;
            order = f.sepa[static_cast<size_t>(n - 1)];
            return 0;
        };
        // No test has SEPA debit standing orders, so the first read already reports the end.
        k.getSepaLastschriftDauerauftrag = [](OrderJob, int32_t, int32_t, StandingOrder&) { return -32511; };
        // Logs row and reference separately, so a test sees that they agree, as in "scheduled 4
        // ref 4".
        k.addTerminBestand = [call](OrderJob, int32_t refCon, TerminRow row, const OrderKonto&) {
            call("scheduled " + std::to_string(static_cast<int>(row)) + " ref " + std::to_string(refCon));
            return 0;
        };
        // Looking up an unknown reference creates an empty list, and the first read then reports
        // the end of it.
        k.getTermin = [&f](OrderJob, int32_t refCon, TerminRow, int32_t n, DatedOrder& order) {
            const auto& list = f.dated[refCon];
            if (n > static_cast<int32_t>(list.size()))
                return -32511;
            order = list[static_cast<size_t>(n - 1)];
            return 0;
        };
        k.getTerminSammler = [&f](OrderJob, int32_t refCon, TerminRow, int32_t n, DatedCollective& order) {
            const auto& list = f.collectives[refCon];
            if (n > static_cast<int32_t>(list.size()))
                return -32511;
            order = list[static_cast<size_t>(n - 1)];
            return 0;
        };
        // The texts are logged before they are wiped. The wiping acts on the caller's own strings,
        // so the page has nothing left in them when the call returns.
        k.payPalCheckMedium = [call, &f](std::string_view user, std::string& signature, std::string& password,
                                         int32_t) {
            call("check " + std::string(user) + " " + signature + " " + password);
            WipeText(signature);
            WipeText(password);
            return f.checkResult;
        };
        k.payPalNewMedium = [call](std::string_view user, std::string& signature, std::string& password, int32_t,
                                   std::string& file) {
            call("new medium " + std::string(user) + " " + signature + " " + password + " " + file);
            WipeText(signature);
            WipeText(password);
            WipeText(file);
            return 0;
        };
        k.payPalMediumOpen = [call, &f](std::string_view user, int32_t procedure) {
            call("medium open " + std::string(user) + " " + std::to_string(procedure));
            return f.mediumOpenResult;
        };
        k.payPalMediumClose = [call, &f](std::string_view user, int32_t procedure) {
            call("medium close " + std::string(user) + " " + std::to_string(procedure));
            return f.mediumCloseResult;
        };
        k.newPayPalJob = [call, &f](bool live) -> OrderJob {
            f.lastLive = live;
            call(live ? "paypal live" : "paypal sandbox");
            return &f.jobToken;
        };
        k.addPayPalUser = [call](OrderJob, std::string_view user, int32_t procedure) {
            call("paypal user " + std::string(user) + " " + std::to_string(procedure));
            return 0;
        };
        k.addPayPalGetBalance = [call](OrderJob, int32_t) { call("balance"); return 0; };
        k.getPayPalBalance = [&f](OrderJob, int32_t, PayPalBalance& balance) {
            balance.currency = f.balanceCurrency;
            balance.amount = 12.5;
            return 0;
        };
        return k;
    }

    // An own account of bank 10020030 with an access (procedure PIN/TAN,
    // HBCI 3.0) and the online kinds given as (kind, order type).
    TEigenkonto* Own(const std::string& number, std::initializer_list<std::pair<int16_t, int16_t>> kinds = {},
                     bool online = true)
    {
        // The account is filled, saved and put into the list in this order. The reference made by
        // new belongs to fListed and is released in TearDown, so a test does not release what Own
        // returns.
        auto* account = new TEigenkonto();
        account->IEigenkonto(0, nullptr);
        account->PrepareNew();
        account->SetBezeichnung("Konto " + number);
        account->SetBankKennung("10020030");
        account->SetKontonummer(number);
        // An offline account gets no access data at all. The test of the account entered by hand
        // needs just such a stored account as a duplicate.
        if (online) {
            account->fZugangsart = 80;
            account->fZugangBLZ = kBank;
            account->fBenutzerkennung = "orderuser";
            account->fKundenID = "orderuser";
            account->fVerfahren = 900;
            account->fHBCIVersion = 300;
            account->fZugangAdresse = "127.0.0.1:9";
        }
        // Each pair sets one bit of a 64-bit mask. The 1 has to be a 64-bit value, since shifting
        // a plain int by 32 or more is undefined.
        for (const auto& [kind, orderType] : kinds)
            account->fGeschaeftsvorfaelle |= uint64_t{1} << GeschaeftsvorfallBit(kind, orderType);
        account->Save(nullptr, 0);
        fListed.fAccounts.push_back(account);
        return account;
    }
    // Opens a page with an ordinary assistant. The account is set before the extra setup runs, so
    // that setup can rely on it; a null account leaves the assistant without one.
    void StartOn(int16_t page, TEigenkonto* account, const std::function<void()>& setup = nullptr)
    {
        Start(page, 0, "", [&] {
            if (account != nullptr) {
                // The assistant gets a reference of its own beside the one in fListed, which
                // TearDown releases separately.
                account->Retain();
                fKonto->SetEigenkonto(account);
            }
            if (setup)
                setup();
        });
    }
    // For pages that collect orders into a list and so need the list assistant. Handler, account
    // and window are put together by hand, and fKonto is set early so that TearDown finds the
    // assistant even if opening it fails. The account must not be null.
    void StartList(int16_t page, TEigenkonto* account)
    {
        auto* konto = new TKontoListAssistentHandler();
        konto->InitKontoListAssistentHandler(kKontoAssistentWindowView, page, kKontoAssistentFailure);
        fKonto = konto;
        account->Retain();
        konto->SetEigenkonto(account);
        konto->Open();
        ASSERT_NE(fKonto->AssistentWindow(), nullptr);
    }
    // Null when the open assistant was started with StartOn and has no list.
    TKontoListAssistentHandler* List() { return dynamic_cast<TKontoListAssistentHandler*>(fKonto); }
    std::vector<std::string> Calls() const { return fFake.calls; }
    // Compares the whole text of a call, so the values in it must match as well.
    bool Has(const std::string& call) const
    {
        return std::find(fFake.calls.begin(), fFake.calls.end(), call) != fFake.calls.end();
    }
    // Null on a page without the list view, which is why tests check the result before counting
    // rows.
    TItemList* Rows()
    {
        auto* view = dynamic_cast<TItemListView*>(Item(ui::FourCC("ITEM")));
        return view != nullptr ? view->fItemList : nullptr;
    }
    // Selects an item and then sends the panel the popup's event by hand, so that the panel
    // adjusts the fields that depend on the choice. Items count from 1.
    void ChoosePopup(uint32_t id, int16_t item)
    {
        auto* popup = dynamic_cast<TPopup*>(Item(id));
        ASSERT_NE(popup, nullptr);
        popup->SetCurrentItem(item, true);
        fKonto->fCurrentPanel->DoEvent(popup, 11);
    }
    // Also false when the page has no view with this id, as is Shown. An expectation of false
    // therefore does not prove that the view exists.
    bool Enabled(uint32_t id) { return Item(id) != nullptr && Item(id)->IsViewEnabled(); }
    bool Shown(uint32_t id) { return Item(id) != nullptr && Item(id)->IsShown(); }
    // Presses the button and then runs the commands it queued, so that the caller finds the
    // finished run and the page it led to.
    void Next()
    {
        ASSERT_NO_FATAL_FAILURE(Click(kAssistentNext));
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
    // Lets a test open several assistants in turn. Clearing fKonto keeps TearDown from closing the
    // same one again.
    void Close()
    {
        if (fKonto != nullptr && IsAccountAssistantOpen())
            fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }

    Fake fFake;
    assistkernel::OrderKernel fPrevious;
    bridgetest::TListedAccounts fListed;
    TKontoMessenger* fMessengerBefore = nullptr;
};

TEST_F(OrderPages, TheOrderRunAsATable)
{
    // The run is called directly with one step that sends a free text, so the table shows the
    // frame that every order shares: reset, job, user, the step, execution, result and the closing
    // reset.
    TEigenkonto* account = Own("1234567");
    struct Case {
        const char* name;
        // A run that finds another execution under way must not touch the kernel at all, not even
        // to reset it. A run without an account fails later and still makes the closing reset.
        bool running;
        bool withAccount;
        int16_t status;
        int32_t result;
        std::vector<std::string> calls;
    } cases[] = {
        {"an execution is running", true, true, 1, -50, {}},
        {"no own account", false, false, 1, -32532, {"reset closed"}},
        {"executed", false, true, 1, 0,
         {"reset", "job", "user", "free text 3 x", "queue", "execute", "result", "reset closed"}},
        {"status 2", false, true, 2, -50,
         {"reset", "job", "user", "free text 3 x", "queue", "execute", "result", "reset closed"}},
    };
    ASSERT_NO_FATAL_FAILURE(StartOn(assistpanel::kFreitextMeldung, account));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fFake.calls.clear();
        // Assigned directly, past the setter, so no reference is counted. The account has to be
        // put back after the loop, or the assistant would end without the one it holds.
        fKonto->fEigenkonto = c.withAccount ? account : nullptr;
        const int32_t context = KontoToKernelContext(account);
        // The run uses the account's token as its reference, so the status for this row is filed
        // under it.
        fFake.status[context] = c.status;
        gHBCIOperationRunning = c.running;
        int32_t result = 0;
        // A run returns its result or throws a failure. Both end up in one number, so the table
        // needs a single column: 0 for the executed order, -50 for status 2.
        try {
            result = OnlineOrderRun(fKonto, {[](assistkernel::OrderJob job, int32_t ref,
                                                const assistkernel::OrderKonto& konto) {
                                                 return assistkernel::GetOrderKernel().addFreitext(job, ref, konto,
                                                                                                    "abc", "x", "");
                                             },
                                             nullptr});
        } catch (...) {
            result = CaughtFailure(std::current_exception()).error;
        }
        gHBCIOperationRunning = false;
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Calls(), c.calls);
        // Rows that stop before execution have no sample of the flag and are left out.
        if (!c.running && c.withAccount)
            EXPECT_TRUE(fFake.flagWhileExecuting) << "the flag is set while the kernel executes";
        EXPECT_FALSE(gHBCIOperationRunning);
    }
    fKonto->fEigenkonto = account;
}

TEST_F(OrderPages, AFreeTextOfTheBanksMaximumIsTakenAndNoCharacterMore)
{
    // Set before the page opens, so that the page finds the limit whenever it asks for it.
    fFake.maxLength = 20;
    ASSERT_NO_FATAL_FAILURE(StartOn(assistpanel::kFreitextMeldung, Own("1234567")));
    auto* text = dynamic_cast<TTEView*>(Item(ui::FourCC("TEXT")));
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->BecomeTarget());
    auto* editor = static_cast<QWidget*>(ui::TextViewEditorWidget(text->fHIView));
    ASSERT_NE(editor, nullptr);
    // Real key events go to the Qt widget, because the limit concerns typing; setting the text in
    // code would pass it by. Of the 21 letters the final u is dropped.
    QTest::keyClicks(editor, "abcdefghijklmnopqrstu");
    EXPECT_EQ(text->GetTextString(), "abcdefghijklmnopqrst") << "the 21st character cannot be typed";
    // A short text still fills the enclosing view.
    ASSERT_NE(text->fSuperView, nullptr);
    VPoint size{};
    text->ComputeSize(size);
    // Margins 0 and 2 are the ones above and below the text. The computed height must reach the
    // enclosing view less these two.
    EXPECT_GE(size.v, text->fSuperView->fSize.v - text->fMargins[0] - text->fMargins[2]);
    // The height also has to exceed that of the text with its margins, which shows that the view
    // and not the single line of text determines it.
    EXPECT_GT(size.v, text->GetTextHeight() + text->fMargins[0] + text->fMargins[2]);
    Type(ui::FourCC("SUBJ"), "Frage");
    // Drops the calls made while the page opened, so that what follows belongs to Next.
    fFake.calls.clear();
    ASSERT_NO_FATAL_FAILURE(Next());
    EXPECT_TRUE(Has("free text 20 Frage"));
    EXPECT_EQ(Calls().back(), "reset closed");
}

TEST_F(OrderPages, AnEmptyMessageIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(StartOn(assistpanel::kFreitextMeldung, Own("1234567")));
    fFake.calls.clear();
    {
        // Collects the alerts raised while it lives, so it must exist before the button is
        // pressed.
        bridgetest::DialogSteps steps({});
        ASSERT_NO_FATAL_FAILURE(Next());
        ASSERT_EQ(steps.fAlerts.size(), 1u);
        EXPECT_NE(steps.fAlerts[0].find("Text der Nachricht"), std::string::npos) << steps.fAlerts[0];
    }
    // The text is checked before the run begins, so there is not even a reset, and the user stays
    // on the page.
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(Current(), assistpanel::kFreitextMeldung);
}

TEST_F(OrderPages, TheFormOrderChecksItsPostcodeAndAddressGroup)
{
    // The two kinds differ in their last field, and the choice of kind below shows its effect:
    // without it the address box is disabled and a note appears, with it the box is enabled and
    // the note goes.
    fFake.kinds = {{"Überweisungsvordrucke", 1, false}, {"Scheckvordrucke", 2, true}};
    TEigenkonto* account = Own("1234567");
    ASSERT_NO_FATAL_FAILURE(StartOn(assistpanel::kVordruckbestellung, account));
    const uint32_t group[] = {ui::FourCC("NAM1"), ui::FourCC("STRA"), ui::FourCC("PLZ "), ui::FourCC("ORT ")};
    // The name, street, postcode and town can be filled in for the third delivery item alone.
    for (const int16_t delivery : {1, 2, 3}) {
        ChoosePopup(ui::FourCC("pVER"), delivery);
        for (const uint32_t id : group)
            EXPECT_EQ(Enabled(id), delivery == 3) << "delivery item " << delivery;
    }
    ChoosePopup(ui::FourCC("pVOR"), 1);
    EXPECT_FALSE(Enabled(ui::FourCC("cADR")));
    EXPECT_TRUE(Shown(ui::FourCC("sADR")));
    ChoosePopup(ui::FourCC("pVOR"), 2);
    EXPECT_TRUE(Enabled(ui::FourCC("cADR")));
    EXPECT_FALSE(Shown(ui::FourCC("sADR")));
    Grab("assistant-form-order");

    // The postcode matters only with a delivery address, so the third item is chosen before the
    // fields are typed.
    ChoosePopup(ui::FourCC("pVER"), 3);
    Type(ui::FourCC("ANZL"), "2");
    Type(ui::FourCC("NAM1"), "Anna Muster");
    Type(ui::FourCC("STRA"), "Hauptstraße 1");
    Type(ui::FourCC("ORT "), "Berlin");
    // The accepted postcode has to come last, because it sends the order and leaves the page that
    // the others still need.
    for (const std::string postcode : {" 1234", "00000", "99999"}) {
        SCOPED_TRACE(postcode);
        Type(ui::FourCC("PLZ "), postcode);
        fFake.calls.clear();
        // Created anew in each pass, so the alerts of one postcode are not counted for the next.
        bridgetest::DialogSteps steps({});
        ASSERT_NO_FATAL_FAILURE(Next());
        if (postcode != "99999") {
            ASSERT_EQ(steps.fAlerts.size(), 1u);
            EXPECT_NE(steps.fAlerts[0].find("Lieferanschrift"), std::string::npos) << steps.fAlerts[0];
            EXPECT_TRUE(Calls().empty());
        } else {
            EXPECT_TRUE(steps.fAlerts.empty());
            // The popup's third item is sent as delivery 2, since the kernel counts from 0. The
            // second 2 is the code of the chosen form kind, the third the quantity typed.
            EXPECT_TRUE(Has("form 2 2 2 99999"));
        }
    }
}

TEST_F(OrderPages, WithoutFormKindsTheFormPageCannotBeLeft)
{
    ASSERT_NO_FATAL_FAILURE(StartOn(assistpanel::kVordruckbestellung, Own("1234567")));
    // With a quantity given, the absence of form kinds is what the alert complains about. The fake
    // offers none unless a test sets them.
    Type(ui::FourCC("ANZL"), "1");
    fFake.calls.clear();
    bridgetest::DialogSteps steps({});
    ASSERT_NO_FATAL_FAILURE(Next());
    ASSERT_EQ(steps.fAlerts.size(), 1u);
    EXPECT_NE(steps.fAlerts[0].find("keine Vordrucke"), std::string::npos) << steps.fAlerts[0];
    EXPECT_TRUE(Calls().empty());
}

TEST_F(OrderPages, ANationalObjectionIsQueuedAndASepaOneQueriesTheStockFirst)
{
    TEigenkonto* account = Own("1234567");
    // Entries of kind 3 take the national way and those of kind 11 the SEPA way; apart from that
    // the two passes are alike.
    for (const int16_t kind : {3, 11}) {
        SCOPED_TRACE(kind == 3 ? "national" : "SEPA");
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
        entry->PrepareNew();
        entry->fEintragsart = kind;
        entry->SetEigenkontoEntity(account);
        entry->fFremdkontoName = "Stadtwerke";
        entry->fBetragEUR = 4200;
        entry->fZusatztext = "ORDER-7";
        // The page receives the entry as a number, a token that the registry turns back into the
        // object.
        const int32_t token = KontoToKernelContext(entry);
        ASSERT_NO_FATAL_FAILURE(StartOn(assistpanel::kLastschriftWiderspruch, account,
                                        [&] { fKonto->SetNumValue(kObjectionEntryKey, token); }));
        // The account was made without any online kinds, so the page shows its note. Next still
        // sends the objection.
        EXPECT_TRUE(Shown(ui::FourCC("sDEN"))) << "the account does not allow the objection";
        fFake.calls.clear();
        ASSERT_NO_FATAL_FAILURE(Next());
        if (kind == 3) {
            EXPECT_EQ(Calls(), (std::vector<std::string>{"reset", "job", "user", "national objection", "queue",
                                                         "execute", "result", "reset closed"}));
        } else {
            // Queue and execute are missing here because one kernel call queries the stock and
            // deletes the order. The id comes from the entry's additional text.
            EXPECT_EQ(Calls(), (std::vector<std::string>{"reset", "job", "user", "sepa objection ORDER-7",
                                                         "stock and delete", "result", "reset closed"}));
        }
        EXPECT_TRUE(fFake.flagWhileExecuting);
        Close();
        // The token goes before the entry, so the registry is not left with a number for an object
        // that no longer exists.
        ReleaseKernelContext(entry);
        entry->Release();
    }
}

// The entry editor's direct-debit return: the account assistant opens on
// the objection page of the entry with the access the editor hands over,
// in the window and with the failure page it names; a second return while
// it is open opens nothing, and the entry's token goes with the assistant.
TEST_F(OrderPages, ADebitReturnFromTheEditorOpensTheObjectionPageWithTheHandedAccess)
{
    TEigenkonto* account = Own("1234567");
    TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, 3);
    entry->PrepareNew();
    entry->fEintragsart = 3;
    entry->SetEigenkontoEntity(account);
    KontoAssistentStart start;
    start.resources = {kKontoAssistentWindowView, 3516, kKontoAssistentFailure};
    // Bank, user and customer differ from those Own gave the account. The checks below can
    // therefore tell the access that was handed over from the account's own.
    start.zugangBLZ = 37040044;
    start.zugangsart = 80;
    // Server address, user and customer id, in this order; they are told apart by position alone.
    start.zugangTexte = {"https://fints.bank.example/fints", "rueckgabe", "kunde-7"};
    start.nummer = 300;
    start.panel = ui::FourCC("ABBG");
    start.entry = entry;
    ASSERT_FALSE(IsAccountAssistantOpen());
    OpenRueckgabeAssistent(start);
    // Returns the assistant that is already open. Keeping it in fKonto lets the helpers and
    // TearDown work with it.
    fKonto = OpenKontoAssistent();
    ASSERT_NE(fKonto, nullptr);
    ASSERT_NE(fKonto->fCurrentPanel, nullptr);
    EXPECT_EQ(fKonto->fCurrentPanel->fPanelID, assistpanel::kLastschriftWiderspruch);
    EXPECT_EQ(fKonto->fWindowViewID, kKontoAssistentWindowView);
    EXPECT_EQ(fKonto->fFailurePanel, kKontoAssistentFailure);
    EXPECT_EQ(fKonto->fEigenkonto, account);
    EXPECT_EQ(fKonto->fBLZ, 37040044);
    EXPECT_EQ(fKonto->fServerAddress, "https://fints.bank.example/fints");
    EXPECT_EQ(fKonto->fBenutzerkennung, "rueckgabe");
    EXPECT_EQ(fKonto->fKundenID, "kunde-7");
    EXPECT_EQ(fKonto->fHBCIVersion, 300);
    auto* page = dynamic_cast<TLastschriftWiderspruchAssistentPanel*>(fKonto->fCurrentPanel);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ObjectionEntry(), entry);
    // Read now, because the assistant that holds the number is gone after Close.
    int32_t token = 0;
    ASSERT_TRUE(fKonto->GetNumValue(kObjectionEntryKey, token));
    OpenRueckgabeAssistent(start);
    EXPECT_EQ(OpenKontoAssistent(), fKonto) << "one account assistant at a time";
    Close();
    EXPECT_EQ(KernelContextToKonto(token), nullptr) << "the token goes with the assistant";
    entry->Release();
}

TEST_F(OrderPages, AnUnknownOrReleasedObjectionTokenFailsWith108)
{
    TEigenkonto* account = Own("1234567");
    TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, 11);
    entry->PrepareNew();
    entry->fEintragsart = 11;
    entry->SetEigenkontoEntity(account);
    // The token is valid while the page opens and is released afterwards, so the failure arises
    // when the objection is about to be sent.
    const int32_t token = KontoToKernelContext(entry);
    ASSERT_NO_FATAL_FAILURE(StartOn(assistpanel::kLastschriftWiderspruch, account,
                                    [&] { fKonto->SetNumValue(kObjectionEntryKey, token); }));
    ReleaseKernelContext(entry);
    fFake.calls.clear();
    // Calls the panel directly, with true for going forward, to get the code itself instead of an
    // alert. Nothing reaches the kernel in either case.
    EXPECT_EQ(fKonto->fCurrentPanel->DoPanelAction(true), -108);
    fKonto->SetNumValue(kObjectionEntryKey, token + 2);
    EXPECT_EQ(fKonto->fCurrentPanel->DoPanelAction(true), -108) << "a token never handed out";
    EXPECT_TRUE(Calls().empty());
    entry->Release();
}

TEST_F(OrderPages, PreviousOnTheOrderStockAndTestPagesSendsNothing)
{
    TEigenkonto* account = Own("1234567", {{2, 6}, {9, 46}});
    for (const int16_t page : {assistpanel::kFreitextMeldung, assistpanel::kVordruckbestellung,
                               assistpanel::kDauerauftragBestand, assistpanel::kTerminauftragBestand,
                               assistpanel::kPayPalTest, assistpanel::kPayPalMedium,
                               assistpanel::kPayPalNewMedium}) {
        SCOPED_TRACE(page);
        ASSERT_NO_FATAL_FAILURE(StartList(page, account));
        // With a password and a signature in place, the PayPal pages would have something to send.
        // An empty log then shows that going back does not use them.
        fKonto->SetValue("PASW", "pw");
        fKonto->SetValue("SIGN", "sig");
        fFake.calls.clear();
        // False stands for the Previous button, and 0 lets the assistant leave the page.
        EXPECT_EQ(fKonto->fCurrentPanel->DoPanelAction(false), 0);
        EXPECT_TRUE(Calls().empty());
        Close();
    }
}

// The own-account editor's PayPal buttons as the program answers them: the
// medium of the account's user and procedure is opened, or closed and
// opened again; a kernel failure is raised with its mapped code, and a
// failed closing opens nothing.
TEST_F(OrderPages, TheEditorsPayPalButtonsCloseAndOpenTheAccountsMedium)
{
    // The program's answers stand for this case only.
    const assistenttest::InstalledEigenkontoAnswers answers;
    EigenkontoEditorActions* actions = GetEigenkontoEditorActions();
    ASSERT_NE(actions, nullptr);
    // Own fills in an ordinary online access, so user and procedure are replaced afterwards by
    // those the calls are expected to carry.
    TEigenkonto* account = Own("1234567");
    account->fBenutzerkennung = "api-user";
    account->fVerfahren = 5000;
    const struct {
        const char* name;
        bool reopen;
        int32_t closeResult, openResult;
        std::vector<std::string> calls;
        int32_t error; // 1: none
    } cases[] = {
        {"open", false, 0, 0, {"medium open api-user 5000"}, 1},
        {"open fails", false, 0, -32508, {"medium open api-user 5000"}, assistkernel::MapError(-32508)},
        {"close and open", true, 0, 0, {"medium close api-user 5000", "medium open api-user 5000"}, 1},
        {"close fails", true, -32508, 0, {"medium close api-user 5000"}, assistkernel::MapError(-32508)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fFake.calls.clear();
        fFake.mediumCloseResult = c.closeResult;
        fFake.mediumOpenResult = c.openResult;
        // 1 marks that nothing was raised, so a row without an error can be compared the same way
        // as one with a mapped code.
        int32_t error = 1;
        try {
            // Both ways lead to the opening, but the second closes the medium first. The row in
            // which closing fails expects no opening in the log.
            if (c.reopen)
                actions->ReopenPayPalMedium(account);
            else
                actions->OpenPayPalMedium(account);
        } catch (...) {
            error = CaughtFailure(std::current_exception()).error;
        }
        EXPECT_EQ(fFake.calls, c.calls);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(OrderPages, StandingOrdersBecomePendingEntriesAndAPartialStockSaysSo)
{
    // The functions take year, month, day. Two days after the 15th, the date makes the yearly
    // order's next execution fall into the following year.
    SetTodayForTesting([] { return MakeDMYLong(2026, 12, 17); });
    TEigenkonto* account = Own("1234567", {{2, 6}, {9, 46}, {11, 48}});
    assistkernel::StandingOrder monthly;
    monthly.ownKonto = "1234567";
    monthly.ownBLZ = "10020030";
    monthly.name = "Vermieter";
    monthly.konto = "7654321";
    monthly.blz = "10020030";
    monthly.amount = 750;
    monthly.currency = "EUR";
    monthly.unit = "M";
    monthly.day = 15;
    monthly.interval = 12;
    monthly.firstDate = MakeDMYLong(2001, 1, 15);
    monthly.orderID = "DA-1";
    // A copy of the first order with an interval of 4 months, for which there is no schedule code,
    // and with a next date supplied by the bank.
    assistkernel::StandingOrder odd = monthly;
    odd.name = "Verein";
    odd.interval = 4;
    odd.day = 1;
    odd.nextDate = MakeDMYLong(2027, 1, 1);
    odd.orderID = "DA-2";
    fFake.national = {monthly, odd};
    // The page reads n = 1 and 2 with success and meets this error at n = 3, so it knows two
    // orders and that there may be more.
    fFake.nationalEnd = -32000; // the third read fails
    assistkernel::StandingOrder sepa = monthly;
    sepa.name = "Versicherung";
    sepa.iban = "DE02100200300000000001";
    sepa.unit = "W";
    sepa.interval = 2;
    sepa.day = 3;
    sepa.orderID = "SEPA-1";
    fFake.sepa = {sepa};
    const int32_t context = KontoToKernelContext(account);
    // The SEPA query uses the account's token plus 1 as its reference. As its status is not 1, its
    // order is not listed, which is why two rows are expected and not three.
    fFake.status[context + 1] = 9; // the SEPA query fails
    ASSERT_NO_FATAL_FAILURE(StartList(assistpanel::kDauerauftragBestand, account));
    fFake.calls.clear();
    ASSERT_NO_FATAL_FAILURE(Next());
    ASSERT_EQ(Current(), assistpanel::kBestandList) << "the orders read are listed";
    EXPECT_TRUE(Has("stock national"));
    EXPECT_TRUE(Has("stock sepa"));
    EXPECT_TRUE(Has("stock sepa debits"));
    // The debits' reference is a token of the registry that names the
    // querying page, not whatever the account's token plus two would name.
    EXPECT_TRUE(fFake.debitsByPage);
    EXPECT_EQ(KernelContextToKonto(fFake.debitsRef), nullptr) << "released after the run";
    ASSERT_NE(Rows(), nullptr);
    ASSERT_EQ(Rows()->GetSize(), 2);
    EXPECT_TRUE(Shown(ui::FourCC("sINC"))) << "the list says it is incomplete";
    EXPECT_NE(PanelText(fKonto->fCurrentPanel, ui::FourCC("sINC")).find("Liste ist"), std::string::npos);
    Grab("assistant-standing-orders");

    // Rows count from 1. Their order is not part of the test, so the two entries are sorted out by
    // their order id.
    TKontoeintrag* first = dynamic_cast<TBestandEintragItem*>(Rows()->ItemAt(1))->fEntry;
    TKontoeintrag* second = dynamic_cast<TBestandEintragItem*>(Rows()->ItemAt(2))->fEntry;
    if (first->fZusatztext != "DA-1")
        std::swap(first, second);
    EXPECT_EQ(first->fZusatztext, "DA-1");
    EXPECT_EQ(first->GetKind(), 2);
    EXPECT_EQ(first->GetAuftragsart(), 6);
    EXPECT_EQ(first->GetStatus(), 4);
    // Day 15 every 12 months, the first row of the code table at the top.
    EXPECT_EQ(first->GetTurnusCode(), 176);
    EXPECT_TRUE(first->IsWiederholung());
    // The entry holds cents, so an amount of 750 becomes 75000.
    EXPECT_EQ(first->fBetragEUR, 75000);
    // A first execution long ago and no next date: the first execution on
    // or after today, as Python's calendar counts yearly on the 15th.
    const std::string expected = Python(
        "import datetime\n"
        "d = datetime.date(2001, 1, 15)\n"
        "today = datetime.date(2026, 12, 17)\n"
        "while d < today: d = d.replace(year=d.year + 1)\n"
        "print(d.year * 65536 + d.month * 256 + d.day)");
    // Dates are packed as year * 65536 + month * 256 + day. From 2001 the script steps year by
    // year past 15 December-side dates of 2026 to 15 January 2027, which is 132841743.
    EXPECT_EQ(std::to_string(first->fAusfuehrungsdatum), expected);
    // The entry's date is that next execution, so no execution before it
    // is due when the order is taken.
    EXPECT_EQ(std::to_string(first->fBuchungsdatum), expected);
    EXPECT_EQ(second->fZusatztext, "DA-2");
    EXPECT_EQ(second->fBuchungsdatum, MakeDMYLong(2027, 1, 1)) << "the bank's next execution";
    // With no code for every 4 months, the entry does not count as repeating, and the note keeps
    // the schedule for the user to read.
    EXPECT_FALSE(second->IsWiederholung());
    EXPECT_EQ(second->GetNotiz(), "DAUERAUFTRAG: M+4+1");
}

// The user parameter data of the access as the own account asks them:
// HKTUB and HKCSB allowed; HKTSB, HKCMB and HKBMB refused with the kernel's
// flag cleared, the rest refused with it set.
class RowParameters : public EigenkontoKernel {
public:
    // Every procedure counts as HBCI and, below, the bank supports every job. The rows on the page
    // thus depend on the answer of UPDIsJobAllowed alone.
    bool IsHBCIProcedure(int32_t) override { return true; }
    bool IsPayPalProcedure(int32_t) override { return false; }
    int32_t GetVorlaufzeit(const EigenkontoZugang&, std::string_view, int32_t&, int32_t&) override { return 0; }
    int32_t GetSepaLastschriftVorlaufzeiten(const EigenkontoZugang&, std::string_view, int16_t, int32_t&,
                                            int32_t&) override
    {
        return 0;
    }
    bool BPDSupportsJob(const EigenkontoZugang&, std::string_view) override { return true; }
    bool IsSepaEinzelbuchungErlaubt(const EigenkontoZugang&, std::string_view) override { return false; }
    bool UPDIsJobAllowed(const EigenkontoZugang&, const EigenkontoUPDKonto&, std::string_view segment, bool& flag,
                         EigenkontoJobLimit&) override
    {
        if (segment == "HKTUB" || segment == "HKCSB")
            return true;
        // The flag belongs to the caller and is changed for these three segments only. For other
        // refused segments it keeps the value it came with, and that difference selects the text
        // of the note.
        if (segment == "HKTSB" || segment == "HKCMB" || segment == "HKBMB")
            flag = false;
        return false;
    }
    // No account is found in the user parameter data, here or in the two queries that follow.
    int32_t UPDFindAccount(const EigenkontoZugang&, const EigenkontoUPDKonto&, int16_t&) override { return -1; }
    int32_t UPDGetAccount(const EigenkontoZugang&, int16_t, EigenkontoUPDEintrag&) override { return -1; }
    int32_t GetSepaKontoverbindung(const EigenkontoZugang&, const EigenkontoUPDKonto&,
                                   EigenkontoSepaVerbindung&) override
    {
        return -1;
    }
    bool IsValidSepaCreditorId(std::string_view) override { return true; }
};

TEST_F(OrderPages, ScheduledRowsFollowTheAccountAndAFailingQueryEmptiesTheList)
{
    // Declared before the guard, so it is destroyed after it. The program's pointer is cleared
    // while the object still exists, also when an assertion ends the test early.
    RowParameters parameters;
    SetEigenkontoKernel(&parameters);
    struct Restore {
        ~Restore() { SetEigenkontoKernel(nullptr); }
    } restore;
    TEigenkonto* account = Own("1234567");
    ASSERT_NO_FATAL_FAILURE(StartList(assistpanel::kTerminauftragBestand, account));
    // The two arrays run in parallel: index i is row i + 1, with its box here and its note below.
    const uint32_t boxes[] = {ui::FourCC("TEUB"), ui::FourCC("TSUB"), ui::FourCC("TSLS"),
                              ui::FourCC("TPGE"), ui::FourCC("TPGS"), ui::FourCC("TPLE"),
                              ui::FourCC("TPLS"), ui::FourCC("TPBE"), ui::FourCC("TPBS")};
    const uint32_t notes[] = {ui::FourCC("sEUB"), ui::FourCC("sSUB"), ui::FourCC("sSLS"),
                              ui::FourCC("sPGE"), ui::FourCC("sPGS"), ui::FourCC("sPLE"),
                              ui::FourCC("sPLS"), ui::FourCC("sPBE"), ui::FourCC("sPBS")};
    // Rows by the account's parameter data: allowed rows are checked with
    // an empty note; a refused row shows item 2 of 'STR#' 3303 while the
    // kernel's flag stays set, else item 1.
    const std::string itemOne = res::GetIndString(kTerminRowNotes, 1);
    const std::string itemTwo = res::GetIndString(kTerminRowNotes, 2);
    // An empty expectation means an allowed row, so an empty note text would make refused rows
    // look allowed.
    ASSERT_FALSE(itemOne.empty());
    ASSERT_NE(itemOne, itemTwo);
    // Rows 1 and 4 are allowed. Rows 2, 5 and 9 belong to the segments that clear the flag and
    // show the first text, the remaining four show the second.
    const std::string expected[] = {"", itemOne, itemTwo, "", itemOne, itemTwo, itemTwo, itemTwo, itemOne};
    for (size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i + 1);
        auto* box = dynamic_cast<TCheckBox*>(Item(boxes[i]));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->IsChecked(), expected[i].empty());
        EXPECT_EQ(PanelText(fKonto->fCurrentPanel, notes[i]), expected[i]);
    }
    Grab("assistant-scheduled-orders");
    // Rows 1 and 4 checked: a dated transfer is read, then the SEPA query
    // fails and the list is emptied.
    dynamic_cast<TCheckBox*>(Item(boxes[0]))->SetState(true, true);
    dynamic_cast<TCheckBox*>(Item(boxes[3]))->SetState(true, true);
    assistkernel::DatedOrder transfer;
    transfer.name = "Handwerker";
    transfer.amount = 99.5;
    transfer.date = MakeDMYLong(2027, 2, 1);
    transfer.orderID = "T-1";
    // The reference is the row number: row 1 delivers one transfer, and the query of row 4 gets a
    // status other than 1.
    fFake.dated[1] = {transfer};
    fFake.status[4] = 3;
    fFake.calls.clear();
    ASSERT_NO_FATAL_FAILURE(Next());
    EXPECT_TRUE(Has("scheduled 1 ref 1"));
    EXPECT_TRUE(Has("scheduled 4 ref 4"));
    // An unchecked row is not asked for.
    EXPECT_FALSE(Has("scheduled 2 ref 2"));
    EXPECT_EQ(Current(), kKontoAssistentFailure);
    ASSERT_NE(List()->fEntries, nullptr);
    // The transfer of row 1 had been read by then and is dropped again, unlike the standing
    // orders, which stay listed with a note.
    EXPECT_EQ(List()->fEntries->GetSize(), 0) << "a failing scheduled query empties the list";
}

TEST_F(OrderPages, TakingAListedOrderStoresItAndRemovesItsRow)
{
    TEigenkonto* account = Own("1234567");
    ASSERT_NO_FATAL_FAILURE(StartList(assistpanel::kTerminauftragBestand, account));
    dynamic_cast<TCheckBox*>(Item(ui::FourCC("TSUB")))->SetState(true, true);
    // Filed under reference 2, the number of the row just checked. Each collective becomes one row
    // of the list.
    fFake.collectives[2] = {{MakeDMYLong(2027, 3, 1), 1234.5, "EUR", 3, "S-1"},
                            {MakeDMYLong(2027, 4, 1), 10, "EUR", 1, "S-2"}};
    ASSERT_NO_FATAL_FAILURE(Next());
    ASSERT_EQ(Current(), assistpanel::kBestandList);
    ASSERT_NE(Rows(), nullptr);
    ASSERT_EQ(Rows()->GetSize(), 2);
    auto* view = dynamic_cast<TItemListView*>(Item(ui::FourCC("ITEM")));
    view->SelectItemRow(1, false, true, true);
    TKontoeintrag* taken = dynamic_cast<TBestandEintragItem*>(view->SingleSelectedItem())->fEntry;
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->GetKind(), 16);
    EXPECT_EQ(taken->GetAuftragsart(), 5);
    // A search that may start at position 0 alone, so the result is 0 exactly when the note begins
    // with this text.
    EXPECT_EQ(taken->GetNotiz().rfind("TERMINSAMMELAUSFÜHRUNG: ", 0), 0u);
    // Copied before the click, because taking the order removes the row through which the entry
    // was reached.
    const std::string id = taken->fZusatztext;
    ASSERT_NO_FATAL_FAILURE(Click(ui::FourCC("IMPO")));
    EXPECT_EQ(Rows()->GetSize(), 1);
    // The stored entry as Python's sqlite3 reads the database: one pending
    // entry holds the taken order's id.
    const std::string count = Python("import sqlite3\n"
                                     "db = sqlite3.connect(\"file:" + fDatabase->Path() + "?mode=ro\", uri=True)\n"
                                     "n = 0\n"
                                     "for (name,) in db.execute(\"select name from sqlite_master where type=\\x27table\\x27\"):\n"
                                     "    for row in db.execute(\"select * from \\x22\" + name + \"\\x22\"):\n"
                                     "        n += sum(1 for v in row if isinstance(v, bytes) and b\"" + id + "\" in v)\n"
                                     "print(n)");
    // The script opens the database read-only and counts the binary values of all tables that
    // contain the id. More than 1 would mean that the order was stored twice; a Python error would
    // appear here as text.
    EXPECT_EQ(count, "1") << count;
}

TEST_F(OrderPages, AnOwnAccountByHandChecksItsFieldsAndTakesTheIBAN)
{
    // Made without Own, since it must be neither saved nor listed before the page stores it. The
    // test holds the reference and releases it at the end.
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    account->PrepareNew();
    // The stored account that the last row of the table collides with.
    Own("1111111", {}, false);
    ASSERT_NO_FATAL_FAILURE(StartOn(assistpanel::kEigenkontoVonHand, account));
    struct Case {
        const char* name;
        const char* number;
        const char* blz;
        const char* alert;
    } cases[] = {
        {"", "123", "10020030", "Name, Kontonummer"},
        {"Giro", "", "10020030", "Name, Kontonummer"},
        {"Giro", "1111111", "10020030", "gibt es schon"},
    };
    // Every row must raise one alert and leave the page open, so the next row can type over the
    // same fields.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alert);
        Type(ui::FourCC("NAME"), c.name);
        Type(ui::FourCC("KTO "), c.number);
        Type(ui::FourCC("BLZ "), c.blz);
        bridgetest::DialogSteps steps({});
        ASSERT_NO_FATAL_FAILURE(Next());
        ASSERT_EQ(steps.fAlerts.size(), 1u);
        EXPECT_NE(steps.fAlerts[0].find(c.alert), std::string::npos) << steps.fAlerts[0];
        EXPECT_EQ(Current(), assistpanel::kEigenkontoVonHand);
    }
    // A bank of the directory whose check-digit method rejects the number:
    // alert 3318, and only its button 1 goes on.
    auto* strict = new TBank();
    strict->IBank(37040044, nullptr);
    strict->fName = "Prüfbank";
    strict->Insert(0);
    // Asks the bank whether its method accepts the number, after bringing it into the same normal
    // form. If it does, there is nothing to refuse and the step below is left out.
    const bool digitsHold = strict->CheckKontonummer(NormalizeKontonummer("532013001", true));
    strict->Release();
    Type(ui::FourCC("NAME"), "Giro");
    Type(ui::FourCC("BLZ "), "37040044");
    Type(ui::FourCC("KTO "), "532013001");
    if (!digitsHold) {
        // The second argument makes the alert be answered with the refusing button, so the page
        // stays.
        bridgetest::DialogSteps refuse({}, true);
        ASSERT_NO_FATAL_FAILURE(Next());
        ASSERT_EQ(refuse.fAlerts.size(), 1u);
        EXPECT_NE(refuse.fAlerts[0].find("532013001"), std::string::npos) << refuse.fAlerts[0];
        EXPECT_EQ(Current(), assistpanel::kEigenkontoVonHand);
    }
    // The number of the standard rule: its IBAN as the check-digit library
    // makes it, valid for python3-stdnum.
    const std::string folder = zentavo_test_paths::NorvakDir();
    // Loaded before the last Next, as the IBAN is made when the account is stored. Without the
    // library the storing is still tested and the IBAN part skipped.
    const bool library = !folder.empty() && zentavo::LoadNorvakLibrary(folder);
    Type(ui::FourCC("KTO "), "532013000");
    {
        // Alerts are answered so that the run continues, and their number is not checked.
        bridgetest::DialogSteps goOn({});
        ASSERT_NO_FATAL_FAILURE(Next());
    }
    EXPECT_NE(account->GetID(), 0) << "the account is stored";
    EXPECT_EQ(account->GetKontonummer(1), "532013000");
    // A successful import prints nothing, while a missing module leaves an error text. GTEST_SKIP
    // returns from the test, so the account is released first.
    if (!library || Python("import stdnum") != "") {
        account->Release();
        GTEST_SKIP() << "the check-digit library or python3-stdnum is not available";
    }
    EXPECT_EQ(Python("from stdnum import iban; print(iban.is_valid(\"" + account->fIBAN + "\"))"), "True")
        << account->fIBAN;
    // A German IBAN ends with the account number filled with zeros to ten digits, so 532013000
    // appears as 0532013000.
    EXPECT_EQ(account->fIBAN.substr(account->fIBAN.size() - 10), "0532013000");
    EXPECT_FALSE(account->fBIC.empty());
    account->Release();
}

} // namespace order_pages_test
