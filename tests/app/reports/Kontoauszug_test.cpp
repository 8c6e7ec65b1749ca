// Electronic statements as a command over a scripted kernel: PDF where the
// access allows it and the bank lists a format, the fallback to the other
// order, the MT940 note with its preference, the choice of one statement,
// cancels that execute nothing, and the failures of the run; then the
// orders on the wire at the loopback test bank, from recorded parameters.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../model/store/EntityUnitStart.h"
#include "OnlineReportTestBank.h"
#include "SummeTestSupport.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UKontoauszug.h"
#include "ZentavoTestPaths.h"
#include "resources/ResourceManager.h"

// Shared by the whole program: the command must hold it true while the kernel executes and have it
// false again when it ends. A test that finds it true on entry stands for another online run.
extern bool gHBCIOperationRunning;

namespace kontoauszug_test {

// Decodes a length-prefixed string: the first byte is the count and the characters follow without
// needing a terminator. The bytes 3, 'a', 'b', 'c' give "abc".
std::string Text(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// What the scripted kernel answers for one account: segments holds the orders its access allows,
// pdf the parameters returned for HKEKP and other those for HKEKA. An order can have parameters
// and still not be allowed.
struct Bank {
    std::set<std::string> segments; // HKEKP, HKEKA
    KontoauszugParameter pdf, other;
};

// Runs the real command against services that write what they are asked into calls, so a test can
// compare order and arguments as plain strings. The scripted answers come from fBanks, choices,
// prefs and the note flags, which a test may change between two runs.
class Kontoauszug : public ::testing::Test {
protected:
    void SetUp() override
    {
        entitytest::StartEntityUnit();
        fView = summetest::NewSelectionView();
        // The services are replaced for the whole process, so the previous set is kept and
        // TearDown puts it back.
        fPrevious = SetKontoauszugDienste(Dienste());
    }
    void TearDown() override
    {
        SetKontoauszugDienste(fPrevious);
        // One test sets the flag by hand; left true, it would make a following test's run end with
        // -50.
        gHBCIOperationRunning = false;
        for (TEigenkonto* a : fAccounts)
            ReleaseEntity(a);
        fView->Free();
    }
    // Enters the new account in three places: fAccounts, which holds the reference to release, the
    // view's selection, which the command works on, and fBanks, which holds its scripted answers.
    // The pointer is returned so that a caller can still change fields.
    TEigenkonto* Account(const std::string& nummer, const Bank& bank)
    {
        auto* a = new TEigenkonto();
        a->IEigenkonto(0, nullptr);
        a->fZugangBLZ = 12030000;
        a->fBenutzerkennung = "kunde1";
        a->fKundenID = "kunde1";
        a->fHBCIVersion = 300;
        a->fZugangAdresse = "https://bank.example/fints";
        a->fKontoformat = kKontoFormatNational;
        a->fKontonummer = nummer;
        a->fBankKennung = "12030000";
        a->fBezeichnung = "Konto " + nummer;
        fAccounts.push_back(a);
        fView->selection.push_back(a);
        fBanks[a] = bank;
        return a;
    }
    KontoauszugDienste Dienste()
    {
        // Starts from the standard set and replaces members one at a time, so a service not
        // assigned below keeps its standard behaviour.
        KontoauszugDienste d = StandardKontoauszugDienste();
        // No statement-retrieval document in these runs.
        d.kernel.openAbrufDocument = [] {};
        d.kernel.executionMode = [] { return int16_t{0}; };
        d.kernel.kernelReset = [this](bool close) {
            calls.push_back(close ? "reset 1" : "reset 0");
            return 0;
        };
        d.kernel.kernelExecute = [this](int16_t) {
            calls.push_back("execute");
            // Captures the flag during execution, since after the run it is false again and could
            // no longer be checked.
            busy = gHBCIOperationRunning;
            return 0;
        };
        d.kernel.mapError = [](int32_t code) { return code; };
        d.kernel.jobCreate = [this](int32_t, const unsigned char*) {
            // The handle is just a non-null number that the functions here never dereference; the
            // + 1 keeps it from being null while calls is empty. With two entries in calls it is
            // 0x300.
            return reinterpret_cast<CHBCIJob*>(uintptr_t{0x100} * (calls.size() + 1));
        };
        d.kernel.jobAddUser = [](CHBCIJob*, int32_t, const unsigned char*, const unsigned char*, const unsigned char*,
                          int16_t, bool) { return 0; };
        d.parameter = [this](bool pdf, int32_t, int32_t, const unsigned char*, KontoauszugParameter& p) {
            // The answer belongs to the account last passed to jobErlaubt, which sets fCurrent.
            // The command therefore has to ask for permission before it asks for parameters, or it
            // gets another account's.
            p = pdf ? fBanks[fCurrent].pdf : fBanks[fCurrent].other;
            return 0;
        };
        d.addAbfrage = [this](CHBCIJob*, bool pdf, int32_t, const unsigned char* number, int32_t,
                              const unsigned char*, const unsigned char*, int32_t format, int32_t n, int32_t y) {
            // One order becomes one line, such as "HKEKP 1000001 format 0 7/2025": segment,
            // account number, format, then statement number and year, with 0/0 when none was
            // chosen.
            calls.push_back(std::string(pdf ? "HKEKP " : "HKEKA ") + Text(number) + " format " +
                            std::to_string(format) + " " + std::to_string(n) + "/" + std::to_string(y));
            return 0;
        };
        d.kernel.jobQueue = [](CHBCIJob*) { return 0; };
        d.kernel.jobErlaubt = [this](TEigenkonto* a, const char* segment) {
            fCurrent = a;
            return fBanks[a].segments.count(segment) > 0;
        };
        d.nichtErlaubt = [this](TEvtHandler*, const std::string& name) { alerts.push_back(name); };
        // Takes one entry of choices per dialog, in the order the dialogs come. An empty list or a
        // negative number is a cancel, while number 0 is an OK without a particular statement. The
        // year is passed on only if allowed: {4, 2025} without a year gives 4/0.
        d.auswahl = [this](TEvtHandler*, TEigenkonto* a, bool jahr, int32_t& n, int32_t& y) {
            calls.push_back("choice " + a->fKontonummer + (jahr ? " year" : ""));
            if (choices.empty())
                return false;
            auto [number, year] = choices.front();
            choices.erase(choices.begin());
            n = number;
            y = jahr ? year : 0;
            return number >= 0;
        };
        d.mt940Hinweis = [this](TEvtHandler*, TEigenkonto*, bool& nichtMehr) {
            calls.push_back("note");
            nichtMehr = noteDont;
            return noteOK;
        };
        // A key not stored yet is created as false by the map, so the MT940 note is shown until a
        // run stores true.
        d.preference = [this](const char* key) { return prefs[key]; };
        d.setPreference = [this](const char* key, bool value) { prefs[key] = value; };
        return d;
    }
    // Turns the outcome into one number: 0 if DoIt returns, otherwise the error of the failure it
    // threw. The command is freed on both paths, and each call builds a new one, so state carried
    // between runs lives in the fixture.
    int32_t Run()
    {
        TKontoauszugCommand* command = NewKontoauszugCommand(kKontoauszugCommandNumber, fView, nullptr);
        int32_t code = 0;
        try {
            command->DoIt();
        } catch (...) {
            code = CaughtFailure(std::current_exception()).error;
        }
        command->Free();
        return code;
    }

    summetest::TSelectionView* fView = nullptr;
    KontoauszugDienste fPrevious;
    std::vector<TEigenkonto*> fAccounts;
    std::map<TEigenkonto*, Bank> fBanks;
    TEigenkonto* fCurrent = nullptr;
    std::vector<std::string> calls, alerts;
    std::vector<std::pair<int32_t, int32_t>> choices; // number -1: cancel
    std::map<std::string, bool> prefs;
    bool noteOK = true, noteDont = false, busy = false;
};

// Builds parameters from a format list: P({1, 3}) gives anzahl 2 and the formats 1 and 3, and
// P({}) a bank that names no format. With number left false, the command shows no choice dialog.
KontoauszugParameter P(std::vector<int16_t> formats, bool number = false, bool year = false)
{
    KontoauszugParameter p;
    p.nummerErlaubt = number;
    p.jahrErlaubt = year;
    p.anzahl = static_cast<int16_t>(formats.size());
    for (size_t i = 0; i < formats.size() && i < 3; ++i)
        p.formate[i] = formats[i];
    return p;
}

// Format 3 is PDF and 1 is MT940 in HKEKA, while HKEKP is sent with format 0. In the second case
// HKEKP is allowed but lists nothing, so HKEKA is used and its 3 wins over its 1. In the third,
// HKEKP has a format but is not allowed, so its parameters do not count. Format 2 alone fits
// neither.
TEST_F(Kontoauszug, TheFormatAndOrderFollowTheBanksParameters)
{
    const struct {
        const char* what;
        Bank bank;
        std::vector<std::string> expected;
        int32_t result;
    } cases[] = {
        {"PDF preferred", {{"HKEKP", "HKEKA"}, P({1, 3}), P({1})}, {"HKEKP 1000001 format 0 0/0", "execute"}, 0},
        {"HKEKP without formats falls back", {{"HKEKP", "HKEKA"}, P({}), P({1, 3})},
         {"HKEKA 1000001 format 3 0/0", "execute"}, 0},
        {"only MT940: the note first", {{"HKEKA"}, P({3}), P({1})}, {"note", "HKEKA 1000001 format 1 0/0", "execute"}, 0},
        {"neither format", {{"HKEKA"}, P({}), P({2})}, {}, kKontoauszugKeinFormat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so the previous case's account has to leave both lists or
        // the next run would order for it as well. Its entry in fBanks may stay, because Account
        // overwrites the entry if the address comes back.
        for (TEigenkonto* a : fAccounts)
            ReleaseEntity(a);
        fAccounts.clear();
        fView->selection.clear();
        Account("1000001", c.bank);
        calls.clear();
        EXPECT_EQ(Run(), c.result);
        std::vector<std::string> got;
        // The resets are left out of the comparison to keep the expected lists short; the closing
        // one is checked separately, and it must come last even when the run fails.
        for (const std::string& call : calls)
            if (call.rfind("reset", 0) != 0)
                got.push_back(call);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(calls.back(), "reset 1");
        EXPECT_FALSE(gHBCIOperationRunning);
    }
}

TEST_F(Kontoauszug, TheMT940NoteCanBeSuppressedAndDeclined)
{
    // HKEKA with format 1 alone is the case in which the note appears, so the three runs below
    // differ only in the answer to it and the stored preference.
    Account("1000001", {{"HKEKA"}, P({}), P({1})});
    // Declined: the user's cancel, nothing executed.
    noteOK = false;
    EXPECT_EQ(Run(), -128);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "execute"), 0);
    // Accepted with the check box: the preference is stored.
    noteOK = true;
    noteDont = true;
    calls.clear();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(prefs[kKontoauszugNoMT940Alert]);
    // From now on no note.
    calls.clear();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "note"), 0);
}

// The accounts differ in what they allow: number and year, number without year, and no order at
// all. Choices are asked and orders added account by account, and a single execute follows at the
// end, which is why a late cancel can still stop everything.
TEST_F(Kontoauszug, ChoosingOneStatementAndCancellingTheSecondAccountsDialog)
{
    Account("1000001", {{"HKEKP"}, P({3}, true, true), P({})});
    Account("1000002", {{"HKEKP"}, P({3}, true, false), P({})});
    Account("1000003", {{}, P({}), P({})}); // neither order: alert and left out
    // The second pair has a year on purpose: account 1000002 does not allow one, so its order must
    // read 4/0 and not 4/2025.
    choices = {{7, 2025}, {4, 2025}};
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(alerts, (std::vector<std::string>{"Konto 1000003"}));
    const std::vector<std::string> expected = {"reset 0",       "choice 1000001 year", "HKEKP 1000001 format 0 7/2025",
                                               "choice 1000002", "HKEKP 1000002 format 0 4/0", "execute", "reset 1"};
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(busy);
    // A cancel in the second account's dialog: nothing is executed.
    calls.clear();
    alerts.clear();
    // The first account is answered normally, so its order has already been added when the second
    // dialog is cancelled. The run must still end with -128 and without an execute.
    choices = {{7, 2025}, {-1, 0}};
    EXPECT_EQ(Run(), -128);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "execute"), 0);
    EXPECT_FALSE(gHBCIOperationRunning);
    // Number not allowed: no dialog, the next new statements.
    for (TEigenkonto* a : fAccounts)
        fBanks[a].pdf.nummerErlaubt = false;
    calls.clear();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("choice", 0) == 0; }),
              0);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "HKEKP 1000001 format 0 0/0"), calls.end());
}

TEST_F(Kontoauszug, AnotherOnlineRunGivesMinus50BeforeAnything)
{
    Account("1000001", {{"HKEKP"}, P({3}), P({})});
    gHBCIOperationRunning = true;
    EXPECT_EQ(Run(), -50);
    // Not even the opening "reset 0" may be recorded, since a reset would disturb the run already
    // in progress.
    EXPECT_TRUE(calls.empty());
}

// The same command against the test bank, with the statement parameters
// of recorded banks (some edited, as each case says): the parameters are
// read from the kernel's bank data, the order is built by the kernel and
// checked by the bank on the wire.
class KontoauszugAtTheTestBank : public Kontoauszug {
protected:
    // Layers the bank's kernel over the scripted services: the parameters and the building of the
    // order go back to the standard functions, while the choice, the note and the preferences stay
    // scripted. That is why calls holds only dialogs in this class.
    void SetUp() override
    {
        Kontoauszug::SetUp();
        // Skipping comes after the base SetUp, because TearDown runs for a skipped test too and
        // needs the saved services and the view.
        if (!testbank::HBCITestBank::HaveRecordedData())
            GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
        fBankKernel.emplace();
        KontoauszugDienste d = GetKontoauszugDienste();
        fBankKernel->Install(d.kernel);
        const KontoauszugDienste standard = StandardKontoauszugDienste();
        d.parameter = standard.parameter;
        d.addAbfrage = standard.addAbfrage;
        SetKontoauszugDienste(d);
    }
    void TearDown() override
    {
        // The base class goes first: it puts the previous services back before the kernel that was
        // installed into them is destroyed.
        Kontoauszug::TearDown();
        fBankKernel.reset();
    }

    std::optional<onlinereporttest::TestBankKernel> fBankKernel;
};

// Names a parameter segment by file, segment code and version. With from set, that piece of its
// text is replaced by to before use; null leaves the segment as recorded.
struct Recorded {
    const char* file;
    const char* code;
    int version;
    const char* from = nullptr; // an edit of the recorded segment
    const char* to = nullptr;
};

// Each case loads recorded parameters, scripts what the bank should receive and then runs the
// command. An empty order means that nothing may reach the bank, whether because no format fits or
// because the user cancelled.
TEST_F(KontoauszugAtTheTestBank, TheOrderOnTheWireFollowsTheRecordedParameters)
{
    const struct {
        const char* what;
        std::vector<Recorded> parameters;
        std::set<std::string> allowed;                   // by the accounts' access
        std::vector<std::pair<int32_t, int32_t>> choices; // per account, number -1: cancel
        int accounts;
        // The order sent ("" for none) and its fields.
        std::string order;
        std::vector<std::pair<std::string, std::string>> values;
        std::vector<std::string> absent;
        // The order of entries matters: with MT940 the note comes before the choice of a
        // statement.
        std::vector<std::string> dialogs; // choices and notes, in order
        int32_t result;
    } cases[] = {
        {"PDF preferred, one statement chosen with its year",
         {{"phpfints-ksk-01-response.txt", "HIEKPS", 1}, {"phpfints-ksk-01-response.txt", "HIEKAS", 3}},
         {"HKEKP", "HKEKA"}, {{7, 2025}}, 1,
         "HKEKP",
         {{"HKEKP:0:3", "1"}, {"HKEKP:1:3", "1000001"}, {"HKEKP:1:6", "12030000"}, {"HKEKP:2", "7"}, {"HKEKP:3", "2025"}},
         {},
         {"choice 1000001 year"}, 0},
        {"number not allowed: no choice and no number",
         {{"phpfints-ksk-01-response.txt", "HIEKPS", 1, "+J:J:N'", "+N:J:N'"}},
         {"HKEKP"}, {}, 1,
         "HKEKP", {{"HKEKP:1:3", "1000001"}}, {"HKEKP:2", "HKEKP:3"}, {}, 0},
        {"HKEKP allowed but no PDF parameters: HKEKA in PDF",
         {{"phpfints-gls-01-response.txt", "HIEKAS", 5}},
         {"HKEKP", "HKEKA"}, {{0, 0}}, 1,
         "HKEKA", {{"HKEKA:1:1", "1000001"}, {"HKEKA:2", "3"}}, {"HKEKA:3"}, {"choice 1000001 year"}, 0},
        {"only MT940: the note first",
         {{"hbci4java-spk-neumarkt-01-response.txt", "HIEKAS", 3}},
         {"HKEKP", "HKEKA"}, {{0, 0}}, 1,
         "HKEKA", {{"HKEKA:0:3", "3"}, {"HKEKA:1:1", "1000001"}, {"HKEKA:2", "1"}}, {"HKEKA:3"},
         {"note", "choice 1000001 year"}, 0},
        {"neither format",
         {{"hbci4java-spk-neumarkt-01-response.txt", "HIEKAS", 3, ":1'", ":2'"}},
         {"HKEKA"}, {}, 1, "", {}, {}, {}, kKontoauszugKeinFormat},
        {"a cancel in the second account's dialog",
         {{"phpfints-ksk-01-response.txt", "HIEKPS", 1}},
         {"HKEKP"}, {{7, 2025}, {-1, 0}}, 2, "", {}, {}, {"choice 1000001 year", "choice 1000002 year"}, -128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The kernel object serves all the cases of this test, so parameters of the case before
        // would otherwise still be offered.
        fBankKernel->ClearParameters();
        bool recorded = true;
        for (const Recorded& r : c.parameters) {
            std::string segment = onlinereporttest::RecordedSegment(r.file, r.code, r.version);
            if (r.from != nullptr)
                segment = onlinereporttest::Edited(segment, r.from, r.to);
            // An empty segment, from the lookup or after the edit, marks the case as unusable. It
            // is reported as a failure and skipped, so the remaining cases still run.
            recorded = recorded && !segment.empty();
            if (!segment.empty())
                fBankKernel->AddParameter("12030000", segment);
        }
        if (!recorded) {
            ADD_FAILURE() << "a recorded parameter segment is missing or unedited";
            continue;
        }
        testbank::Script script(testbank::Transport::kTCP);
        // Without an order no dialog is scripted, so any contact with the bank would be a
        // deviation.
        if (!c.order.empty()) {
            testbank::Step& order = onlinereporttest::OneDialog(script, "12030000", {c.order});
            for (const auto& [path, value] : c.values)
                order.Value(path, value);
            for (const std::string& path : c.absent)
                order.Absent(path);
        }
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        for (TEigenkonto* a : fAccounts)
            ReleaseEntity(a);
        fAccounts.clear();
        fView->selection.clear();
        // The bank must be running first, because its URL replaces the address that Account fills
        // in. The two parameter sets stay empty: here the standard parameter service reads the
        // kernel's bank data and does not look at fBanks.
        for (int i = 1; i <= c.accounts; ++i)
            Account("100000" + std::to_string(i), {c.allowed, {}, {}})->fZugangAdresse = bank.URL();
        calls.clear();
        choices = c.choices;
        // A stored preference would suppress the note that the MT940 case expects.
        prefs.clear();
        EXPECT_EQ(Run(), c.result);
        bank.ExpectNoDeviation();
        EXPECT_EQ(calls, c.dialogs);
        // One order takes a dialog of three requests and one execution, and without an order both
        // counts are 0. The execution counter is then set back by hand, since the kernel object
        // lives on into the next case.
        EXPECT_EQ(bank.Requests().size(), c.order.empty() ? 0u : 3u);
        EXPECT_EQ(fBankKernel->executions, c.order.empty() ? 0 : 1);
        fBankKernel->executions = 0;
        EXPECT_FALSE(gHBCIOperationRunning);
    }
}

} // namespace kontoauszug_test
