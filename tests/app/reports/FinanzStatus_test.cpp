// The financial status as a command over a scripted kernel: one balance
// query per bank access with the all-accounts flag, stored balances for the
// accounts no bank reported, rows in currency order with subtotals and a
// euro total that python3's decimal arithmetic confirms, the busy flag held
// for the run and cleared on every way out, and the clipboard text; then
// the same command whole against the loopback test bank, which answers with
// recorded balances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../model/store/EntityUnitStart.h"
#include "FinanzStatusTestSupport.h"
#include "OnlineReportTestBank.h"
#include "SummeTestSupport.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UFinanzStatus.h"
#include "UList.h"
#include "UNumbers.h"
#include "UZentavoDialogItems.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"

// The command raises this flag for the length of a run, and the tests both read it and set it by
// hand. It is global to the process, so a value left true would make the next test's run fail with
// -50; TearDown therefore clears it.
extern bool gHBCIOperationRunning;

namespace finanz_status_test {

constexpr double kUSDJeEuro = 1.0832; // the test's rate: 1 EUR = 1.0832 USD

using finanzstatustest::Text;

// One balance in a scripted bank answer. The amount is in whole units of the currency, 1000.50 for
// a thousand and a half, while stored balances are given to Account in cents. The two flags ask
// for a pending balance and a credit line, and default to false so that three values are enough in
// a braced list.
struct Antwort {
    std::string konto, waehrung;
    double saldo = 0;
    bool vorgemerkt = false, kredit = false;
};

// Turns the outcome of a step into a number the tests can compare: 0 when it returns normally,
// otherwise the error code carried by whatever it threw. Nothing gets past it, so callers can free
// their objects in the next statement without a handler of their own.
int32_t FailureOf(const std::function<void()>& step)
{
    try {
        step();
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
    return 0;
}

class FinanzStatus : public ::testing::Test {
protected:
    // If the resource file does not open, the assertion leaves before the view is made. GoogleTest
    // still calls TearDown then, which is why TearDown tests the view and the resource number
    // before using them.
    void SetUp() override
    {
        entitytest::StartEntityUnit();
        InitUNumbers();
        InitUZentavoDialogItems();
        // The program's resources, opened once for the process and never
        // closed: other suites hold the same file.
        static const int16_t appFile = res::OpenResFile(zentavo_test_paths::AppResourceFile());
        ASSERT_GT(appFile, 0);
        fResources = res::CurResFile();
        res::UseResFile(appFile);
        fView = summetest::NewSelectionView();
        // The services installed so far come back as the result and are kept for TearDown. The new
        // ones capture this fixture, so they must not stay installed once the test object is gone.
        fPrevious = SetFinanzStatusDienste(Dienste());
    }
    void TearDown() override
    {
        // The earlier services return first, before the accounts and the view that the scripted
        // ones refer to are given up.
        SetFinanzStatusDienste(fPrevious);
        gHBCIOperationRunning = false;
        // Gives back the fixture's own reference to each account. The rows in shown are not
        // handled here: a test whose run succeeded calls FreeShown itself.
        for (TEigenkonto* a : fAccounts)
            ReleaseEntity(a);
        if (fView != nullptr)
            fView->Free();
        if (fResources > 0)
            res::UseResFile(fResources);
    }

    // Makes an account and selects it in the view, so the order of calls is both the order of the
    // selection and the index in fAccounts. hksal decides whether the bank may be asked for its
    // balance; storedCents is what gespeicherterSaldo reports for it.
    TEigenkonto* Account(int32_t zugangBLZ, const std::string& user, const std::string& nummer, bool hksal,
                         double storedCents = 0)
    {
        auto* a = new TEigenkonto();
        a->IEigenkonto(0, nullptr);
        a->fZugangBLZ = zugangBLZ;
        a->fBenutzerkennung = user;
        a->fKundenID = user;
        a->fHBCIVersion = 300;
        // The address follows from the bank code alone, so two accounts with the same code and
        // user agree in every field that describes their access. That is how a test makes two
        // accounts of one access.
        a->fZugangAdresse = "https://bank" + std::to_string(zugangBLZ) + ".example/fints";
        a->fKontoformat = kKontoFormatNational;
        a->fKontonummer = nummer;
        a->fBankKennung = std::to_string(zugangBLZ);
        a->fBezeichnung = "Konto " + nummer;
        fAccounts.push_back(a);
        fView->selection.push_back(a);
        fHKSAL[a] = hksal;
        fStored[a] = storedCents;
        return a;
    }

    // Starts from the standard services and replaces those that would reach the kernel, the stored
    // data, the clock or the screen. The replacements note what they were asked in calls, in
    // order, and answer from the fixture's maps, which they read at the time of the call; a test
    // may therefore fill answers after SetUp.
    FinanzStatusDienste Dienste()
    {
        FinanzStatusDienste d = StandardFinanzStatusDienste();
        // No statement-retrieval document in these runs.
        d.kernel.openAbrufDocument = [] {};
        d.kernel.executionMode = [] { return int16_t{0}; };
        // The argument is kept in the text, so the log tells the opening reset, "reset 0", from
        // the closing one, "reset 1".
        d.kernel.kernelReset = [this](bool close) {
            calls.push_back(close ? "reset 1" : "reset 0");
            return 0;
        };
        d.kernel.kernelExecute = [this](int16_t) {
            calls.push_back("execute");
            // Sampled in the middle of the run, because after Run the flag is down again and would
            // prove nothing about the time between.
            busyDuringRun = gHBCIOperationRunning;
            // With nested set, a second command starts while the first one is inside its
            // execution. FailureOf keeps its error code here, so the failure does not travel out
            // through the outer run.
            if (nested)
                nestedResult = FailureOf([this] {
                    TFinanzStatusCommand* other = NewFinanzStatusCommand(kFinanzStatusCommandNumber, fView);
                    try {
                        other->DoIt();
                    } catch (...) {
                        // The inner command is freed on both paths; the exception goes on so that
                        // FailureOf can read its code.
                        other->Free();
                        throw;
                    }
                    other->Free();
                });
            return executeResult;
        };
        d.kernel.mapError = [](int32_t code) { return code; };
        // The address is a length-prefixed string: byte 0 holds the length and the text starts at
        // byte 1. The same reading applies to the user and the account number below.
        d.kernel.jobCreate = [this](int32_t, const unsigned char* address) {
            calls.push_back("job " + std::string(reinterpret_cast<const char*>(address + 1), address[0]));
            // A made-up handle that the scripted services pass around but do not dereference. The
            // entry was pushed just before, so the size is at least 1 and the handle is not null;
            // as the log grows, each job in a run gets its own. After "reset 0" the first job is
            // the second entry and becomes 0x200.
            return reinterpret_cast<CHBCIJob*>(uintptr_t{0x100} * calls.size());
        };
        d.kernel.jobAddUser = [this](CHBCIJob*, int32_t, const unsigned char*, const unsigned char* user,
                              const unsigned char*, int16_t, bool) {
            calls.push_back("user " + std::string(reinterpret_cast<const char*>(user + 1), user[0]));
            return 0;
        };
        // Notes which account stands for its access in the query and whether all accounts were
        // asked for, and files the job under its reference so that findJobByRefCon can return it
        // after the execution.
        d.addSaldoAbfrage = [this](CHBCIJob* job, int32_t refCon, const unsigned char* number, int32_t,
                                   const unsigned char*, const unsigned char*, bool all) {
            calls.push_back("HKSAL " + std::string(reinterpret_cast<const char*>(number + 1), number[0]) +
                            (all ? " all" : ""));
            jobs[refCon] = job;
            queried.push_back(std::string(reinterpret_cast<const char*>(number + 1), number[0]));
            return 0;
        };
        d.kernel.jobQueue = [](CHBCIJob*) { return 0; };
        // Looks with count first, since indexing alone would add an empty entry for an unknown
        // reference.
        d.findJobByRefCon = [this](int32_t refCon) { return jobs.count(refCon) ? jobs[refCon] : nullptr; };
        // Hands out the scripted balances one at a time, with index counted from 1. The reference
        // is traced back through refs to the account that was asked, and its number selects the
        // list. Three scripted answers are served for 1, 2 and 3, and 4 gives -32511. An account
        // without a script gets an empty list, so its first index already gives that code.
        d.getSaldoAntwort = [this](CHBCIJob*, int32_t refCon, int32_t index, HBCISaldoRecord& r) -> int32_t {
            // The answers belong to the access of the account first asked.
            std::string first;
            for (auto& [a, ref] : refs)
                if (ref == refCon)
                    first = a->fKontonummer;
            const auto& list = answers[first];
            if (index < 1 || index > static_cast<int32_t>(list.size()))
                return -32511;
            const Antwort& x = list[size_t(index - 1)];
            r = finanzstatustest::SaldoAntwort(x.konto, x.waehrung, x.saldo, x.vorgemerkt, x.kredit,
                                               MakeTimeLong(8, 30, 0));
            return 0;
        };
        // Says yes to the balance segment alone; any other segment name is refused, even for an
        // account made with hksal true.
        d.kernel.jobErlaubt = [this](TEigenkonto* a, const char* segment) {
            return std::string(segment) == "HKSAL" && fHKSAL[a];
        };
        // The stored balance is in euro and in cents, with a date of its own that differs from the
        // day today reports.
        d.gespeicherterSaldo = [this](TEigenkonto* a, double& cents, DMYLong& date, WaehrungCode& currency) {
            cents = fStored[a];
            date = MakeDMYLong(2026, 12, 1);
            currency = kWaehrungEUR;
        };
        // Finds the test's account for a connection the bank named. A number that no account has,
        // such as 1000009 in the first test, gives null, and the row is still expected in the
        // list.
        d.findKonto = [this](const HBCISepaKontoverbindungRecord& k) -> TEigenkonto* {
            for (TEigenkonto* a : fAccounts)
                if (a->fKontonummer == Text(k.kontonummer)) {
                    // The caller receives a reference of its own. Without this, releasing it would
                    // use up the reference that TearDown gives back.
                    a->Retain();
                    return a;
                }
            return nullptr;
        };
        // The currencies that can be converted. Another one, like XYZ, still gets its rows and a
        // subtotal, but adds nothing to the euro total.
        d.waehrungBekannt = [](WaehrungCode c) {
            return c == kWaehrungEUR || c == kWaehrungDEM || c == TextToWaehrungCode("USD");
        };
        // Takes cents of the currency and returns cents of euro, with halves rounded away from
        // zero: -20025 cents of DEM divided by 1.95583 is about -10238.6 and becomes -10239. Euro
        // amounts pass unchanged, and so does an unknown currency, which is why waehrungBekannt
        // has to be asked as well.
        d.inEuro = [](WaehrungCode c, double cents) {
            if (c == kWaehrungDEM)
                return std::round(cents / 1.95583);
            if (c == TextToWaehrungCode("USD"))
                return std::round(cents / kUSDJeEuro);
            return cents;
        };
        // Keeps the finished list and title where a window would open. A run that fails before
        // this point leaves shown as it was, so null afterwards means that no window was asked
        // for.
        d.openWindow = [this](TItemList* rows, const std::string& title) {
            shown = rows;
            shownTitle = title;
        };
        // A fixed day makes the date in the title the same on each run.
        d.today = [] { return MakeDMYLong(2026, 12, 16); };
        return d;
    }

    // Runs the command; the rows shown stay the test's until the end.
    int32_t Run()
    {
        // The references must be in refs before DoIt, because getSaldoAntwort looks them up during
        // the run. The command is freed whether or not it failed, and the error code, or 0, is the
        // result; the list it built stays in shown.
        TFinanzStatusCommand* command = NewFinanzStatusCommand(kFinanzStatusCommandNumber, fView);
        // The kernel contexts the command will use, to find the answers.
        for (TEigenkonto* a : fAccounts)
            refs[a] = KontoToKernelContextForTest(a);
        const int32_t result = FailureOf([&] { command->DoIt(); });
        command->Free();
        return result;
    }
    // Only declared here, since KontoToKernelContext becomes known with the header included after
    // the class.
    static int32_t KontoToKernelContextForTest(TEigenkonto* a);

    // Each row as "kind currency amount [euro]".
    std::vector<std::string> Rows()
    {
        std::vector<std::string> out;
        // The list counts from 1. Amounts are turned from units into rounded cents, so 1000.50
        // compares as the text 100050 without any trouble from binary fractions. An item of none
        // of the three kinds leaves an empty string, which keeps the row count right and shows up
        // in the comparison.
        for (int32_t i = 1; shown != nullptr && i <= shown->GetSize(); ++i) {
            TItem* item = shown->ItemAt(i);
            std::ostringstream s;
            if (auto* end = dynamic_cast<TFinanzStatusEndSaldoItem*>(item))
                s << "total " << std::llround(end->fSumme * 100);
            else if (auto* sub = dynamic_cast<TFinanzStatusSaldoItem*>(item))
                s << "sub " << WaehrungCodeToText(sub->fWaehrung) << ' ' << std::llround(sub->fSumme * 100) << ' '
                  << std::llround(sub->fEuroSumme * 100) << (sub->fUmrechenbar ? "" : " unknown");
            else if (auto* row = dynamic_cast<TFinanzStatusItem*>(item))
                s << (row->fOnline ? "bank " : "stored ") << Text(row->fRecord.konto.kontonummer) << ' '
                  << Text(row->fRecord.kontoWaehrung) << ' ' << std::llround(row->fRecord.gebuchtSaldo * 100);
            out.push_back(s.str());
        }
        return out;
    }
    // Frees the items and then the list, which belong to the test after a run. Counting down works
    // whether or not an item takes itself out of the list when freed. The pointer is cleared so
    // that a later check for null speaks of the next run.
    void FreeShown()
    {
        if (shown == nullptr)
            return;
        for (int32_t i = shown->GetSize(); i >= 1; --i)
            shown->ItemAt(i)->Free();
        shown->Free();
        shown = nullptr;
    }

    int16_t fResources = 0; // the file current before the test
    summetest::TSelectionView* fView = nullptr;
    FinanzStatusDienste fPrevious;
    // In the order of the Account calls; the fixture holds one reference to each entry.
    std::vector<TEigenkonto*> fAccounts;
    std::map<TEigenkonto*, bool> fHKSAL;
    std::map<TEigenkonto*, double> fStored;
    // From account to kernel reference, written by Run. It connects a reference in an answer with
    // the key used in answers.
    std::map<TEigenkonto*, int32_t> refs;
    std::map<int32_t, CHBCIJob*> jobs;
    // Keyed by the number of the account that was asked, not by the bank or the user. Balances of
    // the other accounts of the access go into the same list.
    std::map<std::string, std::vector<Antwort>> answers;
    std::vector<std::string> calls, queried;
    TItemList* shown = nullptr;
    std::string shownTitle;
    // busyDuringRun is a result, nested is a switch the test sets.
    bool busyDuringRun = false, nested = false;
    int32_t executeResult = 0, nestedResult = 0;
};

} // namespace finanz_status_test

#include "UZugangKeys.h"

namespace finanz_status_test {

int32_t FinanzStatus::KontoToKernelContextForTest(TEigenkonto* a) { return KontoToKernelContext(a); }

// The euro total as decimal arithmetic makes it: each bank row converted
// to cents of euro, rounded half up, and summed.
const char* const kPythonTotal = R"(
import sys
from decimal import Decimal, ROUND_HALF_UP
rate = {'DEM': Decimal('1.95583'), 'EUR': Decimal(1), 'USD': Decimal(sys.argv[2])}
total = Decimal(0)
for line in open(sys.argv[1]):
    cur, cents = line.split()
    if cur in rate:
        total += (Decimal(cents) / rate[cur]).quantize(Decimal(1), rounding=ROUND_HALF_UP)
print(int(total))
)";

// Four accounts over three accesses: one access with two accounts, one without permission for the
// balance query, and one whose bank also reports a currency nobody can convert. The row order, the
// subtotals and the total are all checked on this one run.
TEST_F(FinanzStatus, OneQueryPerAccessRowsInCurrencyOrderAndTheEuroTotal)
{
    TEigenkonto* giro = Account(12030000, "kunde1", "1000001", true);
    Account(12030000, "kunde1", "1000002", true); // the same access: no second query
    Account(50010517, "kunde9", "3000003", false, 5555); // no HKSAL: stored balance
    Account(10020030, "kunde2", "2000002", true);
    // The one query for 1000001 brings back three balances: the account itself, its neighbour in
    // another currency, and an account the test has not created.
    answers["1000001"] = {{"1000001", "EUR", 1000.50}, {"1000002", "DEM", -200.25, true, true},
                          {"1000009", "EUR", 17.01}};
    answers["2000002"] = {{"2000002", "USD", 99.99}, {"2000009", "XYZ", 12.34}};
    ASSERT_EQ(Run(), 0);
    // 1000002 is covered by the query for 1000001, and 3000003 has no permission, so two queries
    // remain for four accounts.
    EXPECT_EQ(queried, (std::vector<std::string>{"1000001", "2000002"}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "HKSAL 1000001 all"), 1);
    EXPECT_EQ(calls.front(), "reset 0");
    EXPECT_EQ(calls.back(), "reset 1");
    EXPECT_FALSE(gHBCIOperationRunning);
    EXPECT_TRUE(busyDuringRun);
    const std::vector<std::string> rows = Rows();
    // DEM, EUR (bank text, then account: the stored one's bank code sorts
    // after 12030000), USD, then the unknown currency.
    const std::vector<std::string> expected = {
        "bank 1000002 DEM -20025", "sub DEM -20025 -10239",
        "bank 1000001 EUR 100050", "bank 1000009 EUR 1701",   "stored 3000003 EUR 5555", "sub EUR 107306 107306",
        "bank 2000002 USD 9999",   "sub USD 9999 9231",       "bank 2000009 XYZ 1234",   "sub XYZ 1234 0 unknown",
        "total 106298"};
    ASSERT_EQ(rows.size(), expected.size());
    // Stops before the last row, the total, which is compared with python3's figure further down
    // instead of the literal.
    for (size_t i = 0; i + 1 < rows.size(); ++i)
        EXPECT_EQ(rows[i], expected[i]) << i;
    // The total against python3's decimal arithmetic.
    std::ostringstream input;
    // Sends every scripted answer to the script, XYZ included; the script skips currencies it has
    // no rate for. The stored balance is not among the answers, so it is added by hand after the
    // loop.
    for (const auto& [number, list] : answers)
        for (const Antwort& x : list)
            input << x.waehrung << ' ' << std::llround(x.saldo * 100) << '\n';
    input << "EUR 5555\n";
    const std::string script = std::string(kPythonTotal);
    // The script reads its input file from argv[1], and the appended rate becomes argv[2].
    // std::to_string writes six decimals, 1.083200 here, so the decimal rate is exact; a rate with
    // more places would be cut.
    const std::string want = summetest::RunPython(
        "import sys\nsys.argv.append('" + std::to_string(kUSDJeEuro) + "')\n" + script, input.str());
    ASSERT_FALSE(want.empty()) << "python3 did not run";
    EXPECT_EQ(rows.back(), "total " + want.substr(0, want.find('\n')));
    // Row heights: the DEM row has a pending balance and a credit line.
    auto* dem = dynamic_cast<TFinanzStatusItem*>(shown->ItemAt(1));
    ASSERT_NE(dem, nullptr);
    // Four lines of 15 plus 3 make 63: the account, the booked balance, the pending one and the
    // credit line.
    EXPECT_EQ(dem->fRowHeight, 4 * 15 + 3);
    EXPECT_EQ(dem->GetKonto(), fAccounts[1]);
    EXPECT_EQ(shown->ItemAt(2)->fRowHeight, 2 * 15 + 3); // DEM subtotal with its euro line
    EXPECT_EQ(shown->ItemAt(10)->fRowHeight, 1 * 15 + 3); // unknown currency: one line
    EXPECT_EQ(shownTitle, res::GetIndString(kFinanzStatusTexte, 9) + " 16.12.2026");
    (void)giro;
    FreeShown();
}

// An empty selection is no failure. The kernel is still opened and closed, a window is shown, and
// its list holds not even a total row.
TEST_F(FinanzStatus, NoSelectionGivesAnEmptyListWithoutAnyJob)
{
    ASSERT_EQ(Run(), 0);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetSize(), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"reset 0", "reset 1"}));
    FreeShown();
}

// Three runs in one test: one that succeeds while another is refused, one whose execution fails,
// and one that is itself refused.
TEST_F(FinanzStatus, TheBusyFlagIsHeldAndClearedOnEveryWayOut)
{
    Account(12030000, "kunde1", "1000001", true);
    answers["1000001"] = {{"1000001", "EUR", 1}};
    // Another online run meanwhile gets -50; the run itself goes on.
    nested = true;
    EXPECT_EQ(Run(), 0);
    // The outer run returned 0 above, so the refusal stayed with the inner command.
    EXPECT_EQ(nestedResult, -50);
    EXPECT_FALSE(gHBCIOperationRunning);
    FreeShown();
    // A failing execution: the flag cleared, the kernel reset, no window.
    nested = false;
    executeResult = -32000;
    calls.clear();
    EXPECT_NE(Run(), 0);
    EXPECT_FALSE(gHBCIOperationRunning);
    EXPECT_EQ(calls.back(), "reset 1");
    EXPECT_EQ(shown, nullptr);
    // Running while another operation runs: -50 before anything else.
    gHBCIOperationRunning = true;
    // The log still holds the failed run, and the check that a refused run touches no kernel
    // service needs it empty.
    calls.clear();
    EXPECT_EQ(Run(), -50);
    // The flag is still true at this point, because the test raised it itself; TearDown lowers it.
    EXPECT_TRUE(calls.empty());
}

// Columns are divided by tabs and each line ends with a carriage return alone. Amounts carry a
// decimal comma and a point between thousands.
TEST_F(FinanzStatus, TheClipboardTextByteForByte)
{
    Account(12030000, "kunde1", "1000001", true);
    answers["1000001"] = {{"1000001", "DEM", -200.25, true, true}};
    ASSERT_EQ(Run(), 0);
    ASSERT_NE(shown, nullptr);
    // Builds an expected line from the program's own string resource, so the test fixes the values
    // and their places, not the wording.
    const auto label = [](int16_t item, const std::string& a, const std::string& b, const std::string& c) {
        std::string t = res::GetIndString(kFinanzStatusTexte, item);
        ReplaceSubstring(t, "^0", a);
        ReplaceSubstring(t, "^1", b);
        ReplaceSubstring(t, "^2", c);
        return t;
    };
    // Four lines for the account, then the DEM subtotal with its euro line, then the total. With a
    // single account both euro figures are the same: -20025 / 1.95583 rounds to -10239 cents,
    // written -102,39.
    const std::string expected =
        "Giro 12030000 1000001\t\t\r"
        "\t" + label(1, "15.12.2026", "08:30:00", "") + "\tDEM\t-200,25\r"
        "\t" + label(3, "16.12.2026", "", "-12,50 DEM") + "\r"
        "\t" + label(4, "", "", "5.000,00+ DEM") + "\r" +
        label(7, "DEM", "", "") + "\t\tDEM\t-200,25\r"
        "\t\tEUR\t-102,39\r" +
        label(8, "", "", "") + "\t\tEUR\t-102,39\r";
    EXPECT_EQ(FinanzStatusText(shown), expected);
    FreeShown();
}

// The same command with its jobs built, sent to the test bank and its
// answers read by the kernel: the balances the bank sends are the recorded
// ones (and a second account's, edited from them), as python3 reads them
// off the answer.
class FinanzStatusAtTheTestBank : public FinanzStatus {
protected:
    // Without the recorded answers the skip leaves SetUp before the bank kernel exists; the test
    // body is then not run, but TearDown is.
    void SetUp() override
    {
        FinanzStatus::SetUp();
        if (!testbank::HBCITestBank::HaveRecordedData())
            GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
        fBankKernel.emplace();
        // Takes the scripted services the base class installed and exchanges the kernel part. The
        // standard functions for building the query and reading the answer come back, so real
        // segments are written and parsed, while accounts, rates, stored balances, the date and
        // the window stay scripted.
        FinanzStatusDienste d = GetFinanzStatusDienste();
        fBankKernel->Install(d.kernel);
        const FinanzStatusDienste standard = StandardFinanzStatusDienste();
        d.addSaldoAbfrage = standard.addSaldoAbfrage;
        d.getSaldoAntwort = standard.getSaldoAntwort;
        d.findJobByRefCon = [this](int32_t refCon) { return fBankKernel->FindJob(refCon); };
        // The result is dropped on purpose: it is the scripted set, and fPrevious already holds
        // the services to restore.
        SetFinanzStatusDienste(d);
    }
    void TearDown() override
    {
        // The base class first uninstalls the services that refer to the bank kernel; after that
        // the kernel can be destroyed.
        FinanzStatus::TearDown();
        fBankKernel.reset();
    }

    std::optional<onlinereporttest::TestBankKernel> fBankKernel;
};

// Each HISAL the bank sent, as "account currency cents yyyymmdd text" with
// the amount as the window writes it.
const char* const kPythonHISAL = R"(
import re, sys
data = open(sys.argv[1], 'rb').read().decode('latin-1')
def split(text, sep):
    out, cur, i = [], '', 0
    while i < len(text):
        c = text[i]
        if c == '?':
            cur += text[i:i + 2]; i += 2; continue
        if c == sep:
            out.append(cur); cur = ''
        else:
            cur += c
        i += 1
    return out + [cur]
for segment in split(data, "'"):
    elements = split(segment, '+')
    if not elements[0].startswith('HISAL:'):
        continue
    account = split(elements[1], ':')[0]
    currency = elements[3]
    sign, amount, _, date = split(elements[4], ':')[:4]
    units, _, frac = amount.partition(',')
    cents = int(units) * 100 + int((frac + '00')[:2])
    if sign == 'D':
        cents = -cents
    text = '{:,.2f}'.format(abs(cents) / 100).replace(',', 'X').replace('.', ',').replace('X', '.')
    print(account, currency, cents, date, ('-' if cents < 0 else '') + text)
)";

TEST_F(FinanzStatusAtTheTestBank, OneDialogPerAccessAndTheBalancesTheBankSent)
{
    using onlinereporttest::Edited;
    const std::string hisals =
        onlinereporttest::RecordedSegment("hbci4java-deutschebank-01-response.txt", "HISALS", 5);
    const std::string hisal = onlinereporttest::RecordedSegment("phpfints-dkb-06-response.txt", "HISAL", 5);
    if (hisals.empty() || hisal.empty())
        GTEST_SKIP() << "recorded HISALS 5 or HISAL 5 not found";
    fBankKernel->AddParameter("12030000", hisals);
    // The recorded balance of account 1234567890 at 12030000, and a second
    // account of the access in USD with a debit balance.
    const std::string first = Edited(hisal, "HISAL:7:5:3+", "HISAL:7:5:HKSAL+");
    // The second answer needs a segment number of its own, hence 8. It becomes a debit of 77,1 in
    // USD, a fraction with one digit, which must be read as 77.10 and so as -7710 cents.
    std::string second = Edited(Edited(first, "HISAL:7:", "HISAL:8:"), "1234567890", "1234567891");
    second = std::regex_replace(second, std::regex("EUR"), "USD");
    second = Edited(second, "+C:123,45:", "+D:77,1:");
    ASSERT_FALSE(first.empty() || second.empty()) << hisal;

    testbank::Script script(testbank::Transport::kTCP);
    // The bank expects the query for the first account with J, the flag for all accounts, and
    // answers it with both balances at once. That is why the second account needs no query.
    onlinereporttest::OneDialog(script, "12030000", {"HKSAL"})
        .Value("HKSAL:0:3", "5")
        .Value("HKSAL:1:1", "1234567890")
        .Value("HKSAL:1:3", "280")
        .Value("HKSAL:1:4", "12030000")
        .Value("HKSAL:2", "J")
        .AnswerSegment(first)
        .AnswerSegment(second);
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    // Both accounts get the address of the running bank before the run. It has to be the same for
    // both, or they would no longer be one access.
    for (TEigenkonto* a : {Account(12030000, "kunde1", "1234567890", true),
                           Account(12030000, "kunde1", "1234567891", true)})
        a->fZugangAdresse = bank.URL();
    Account(50010517, "kunde9", "3000003", false, 5555); // no HKSAL: its stored balance
    ASSERT_EQ(Run(), 0);
    bank.ExpectNoDeviation();
    EXPECT_EQ(bank.Requests().size(), 3u); // opening, the one HKSAL, the end
    EXPECT_EQ(fBankKernel->users, (std::vector<std::string>{"12030000 kunde1"}));
    EXPECT_EQ(fBankKernel->executions, 1);
    EXPECT_TRUE(fBankKernel->busyDuringRun);
    EXPECT_FALSE(gHBCIOperationRunning);

    // This local string hides the fixture's map of the same name, which has no part here because
    // the standard function reads the answers.
    std::string answers;
    for (const std::string& answer : bank.Answers())
        answers += answer;
    const std::string read = summetest::RunPython(kPythonHISAL, answers);
    std::istringstream lines(read);
    std::map<std::string, std::vector<std::string>> sent; // by account
    // Reads five words per line. The formatted amount contains no blanks, so it arrives as a
    // single word.
    for (std::string account, currency, cents, date, text; lines >> account >> currency >> cents >> date >> text;)
        sent[account] = {currency, cents, date, text};
    ASSERT_EQ(sent.size(), 2u) << read;
    ASSERT_EQ(sent["1234567890"][0], "EUR") << read;
    ASSERT_EQ(sent["1234567891"][0], "USD") << read;

    // EUR (the bank's row, then the stored one), USD; the euro total of
    // both bank rows and the stored balance.
    const std::vector<std::string> rows = Rows();
    // Rounds the way inEuro does, halves away from zero: -7710 / 1.0832 is about -7117.8 and gives
    // -7118.
    const long long usdInEuro = std::llround(std::stod(sent["1234567891"][1]) / kUSDJeEuro);
    const long long eur = std::stoll(sent["1234567890"][1]) + 5555;
    // With the recorded 123,45 the euro subtotal is 12345 + 5555 = 17900 cents, and the total
    // 17900 - 7118 = 10782.
    const std::vector<std::string> expected = {
        "bank 1234567890 EUR " + sent["1234567890"][1],
        "stored 3000003 EUR 5555",
        "sub EUR " + std::to_string(eur) + " " + std::to_string(eur),
        "bank 1234567891 USD " + sent["1234567891"][1],
        "sub USD " + sent["1234567891"][1] + " " + std::to_string(usdInEuro),
        "total " + std::to_string(eur + usdInEuro)};
    EXPECT_EQ(rows, expected);
    // The booking day the bank sent, and the amounts as the list writes them.
    auto* row = dynamic_cast<TFinanzStatusItem*>(shown->ItemAt(1));
    ASSERT_NE(row, nullptr);
    // Rearranges yyyymmdd into the written form: 20261216 would become 16.12.2026.
    EXPECT_EQ(DateToString(row->fRecord.gebuchtDatum),
              sent["1234567890"][2].substr(6, 2) + "." + sent["1234567890"][2].substr(4, 2) + "." +
                  sent["1234567890"][2].substr(0, 4));
    EXPECT_EQ(row->GetKonto(), fAccounts[0]);
    const std::string text = FinanzStatusText(shown);
    EXPECT_NE(text.find("\tEUR\t" + sent["1234567890"][3] + "\r"), std::string::npos) << text;
    EXPECT_NE(text.find("\tUSD\t" + sent["1234567891"][3] + "\r"), std::string::npos) << text;
    FreeShown();
}

} // namespace finanz_status_test
