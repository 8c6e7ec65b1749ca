// The synchronisation before a run and the run itself against the scripted
// test bank, with the kernel composed as the program composes it: an access
// the kernel knows nothing of (no bank parameters, no user parameters, no
// system id) is synchronised once for all entries of the run, the status
// message comes once, and the SEPA connections the bank answers after the
// synchronisation reach the own accounts of the access: a recorded bank's
// anonymised answer (../shared/data/fints) gives its BIC but not its IBAN,
// whose check digits python3-stdnum refuses; a valid IBAN is taken. A bank
// that drops the connection before the first order leaves each entry
// one error line and none executed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "AusfuehrungTestKonten.h"
#include "TestBankZugang.h"
#include "BridgeViewEnvironment.h"
#include "CHBCIInternCertificateWhiteElementList.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCITestBank.h"
#include "MemoryZugangIDFile.h"
#include "PythonScripts.h"
#include "UDialog.h"
#include "UHBCI.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIKernel.h"
#include "UHBCIOutputHandler.h"
#include "UHBCIServices.h"
#include "UAusfuehrung.h"
#include "UHBCISync.h"
#include "UPassword.h"
#include "UStaticText.h"
#include "UWindow.h"
#include "ZentavoKernel.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace bridge_sync_test_bank_test {

namespace fs = std::filesystem;
using ausfuehrungtest::CountedAccount;
using ausfuehrungtest::NewCountedAccount;
using ausfuehrungtest::NewTestEntry;
using ausfuehrungtest::TestEntry;
using ausfuehrungtest::ZugangWerte;

using namespace bridgetestbank;

class SyncTestBank : public TestBankAccess {};

// python3-stdnum's verdict on an IBAN: "valid" or the reason it is not.
std::string StdnumVerdict(const std::string& iban)
{
    return RunPythonScript("import sys\nfrom stdnum import iban\ntry:\n    iban.validate(sys.stdin.read().strip())\n"
                           "    print('valid')\nexcept Exception as e:\n    print(type(e).__name__)\n",
                           iban + "\n");
}

TEST_F(SyncTestBank, AnAccessWithoutParametersIsSynchronisedOnceAndTakesTheRecordedBanksBIC)
{
    const std::string hispa = RecordedHISPA();
    if (hispa.empty())
        GTEST_SKIP() << "no HISPA in " << kRecording;
    testbank::Script script(testbank::Transport::kHTTPS);
    AddSynchronisationAndSepa(script, hispa);
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    // The recording is anonymised: its IBANs break the check digits.
    std::smatch found;
    ASSERT_TRUE(std::regex_search(hispa, found, std::regex(R"(J:([^:]*):INGDDEFFXXX:1234567890:)")));
    const std::string recordedIBAN = found[1].str();
    EXPECT_NE(StdnumVerdict(recordedIBAN), "valid\n");

    CountedAccount* giro = AddAccount("1234567890", bank.URL());
    CountedAccount* tagesgeld = AddAccount("1234567842", bank.URL());
    tagesgeld->fBIC = "INGDDEFFXXX"; // already what the bank answers
    InstallServices();
    ASSERT_EQ(HBCIBPDExists(300, 280, CStr255_AC(kBankCode).Pascal()), 0);

    PINAnswer answer;
    RunSynchronisationStep();

    bank.ExpectNoDeviation();
    EXPECT_EQ(fQuestions, 1);
    EXPECT_EQ(fStatusMessages.size(), 1u);
    EXPECT_GE(answer.pins, 1);
    EXPECT_NE(HBCIBPDExists(300, 280, CStr255_AC(kBankCode).Pascal()), 0);
    EXPECT_TRUE(fHandler->HasKundenSystemID(280, kBankCode, kUser));
    // The BIC reaches the account that lacked it, which is saved; the
    // refused IBAN is not taken; the other account, unchanged, is not saved.
    EXPECT_EQ(giro->fBIC, "INGDDEFFXXX");
    EXPECT_NE(giro->fIBAN, recordedIBAN);
    EXPECT_EQ(giro->fSaves, 1);
    EXPECT_EQ(tagesgeld->fSaves, 0);
}

TEST_F(SyncTestBank, AValidIBANOfTheBanksAnswerIsTakenAndSaved)
{
    // The IBANs of the two accounts as python3-stdnum computes them.
    const std::string ibans = RunPythonScript(
        "import sys\nfrom stdnum import iban\nfor n in sys.stdin.read().split():\n"
        "    bban = '50010517' + n.rjust(10, '0')\n"
        "    print(iban.format('DE' + iban.calc_check_digits('DE00' + bban) + bban).replace(' ', ''))\n",
        "1234567890 1234567842\n");
    std::vector<std::string> computed = ausfuehrungtest::SplitAt(ibans, '\n');
    ASSERT_GE(computed.size(), 2u);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(StdnumVerdict(computed[size_t(i)]), "valid\n") << computed[size_t(i)];
    const std::string hispa = "HISPA:0:1:HKSPA+J:" + computed[0] + ":INGDDEFFXXX:1234567890::280:" + kBankCode +
                              "+J:" + computed[1] + ":INGDDEFFXXX:1234567842::280:" + kBankCode;
    testbank::Script script(testbank::Transport::kHTTPS);
    AddSynchronisationAndSepa(script, hispa);
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    CountedAccount* giro = AddAccount("1234567890", bank.URL());
    CountedAccount* tagesgeld = AddAccount("1234567842", bank.URL());
    tagesgeld->fIBAN = computed[1];
    tagesgeld->fBIC = "INGDDEFFXXX";
    InstallServices();

    PINAnswer answer;
    RunSynchronisationStep();

    bank.ExpectNoDeviation();
    EXPECT_EQ(fStatusMessages.size(), 1u);
    EXPECT_EQ(giro->fIBAN, computed[0]);
    EXPECT_EQ(giro->fBIC, "INGDDEFFXXX");
    EXPECT_EQ(giro->fSaves, 1);
    EXPECT_EQ(tagesgeld->fSaves, 0);
}

// What the run tells its command.
class RecordingCommand : public AusfuehrungsCommand {
public:
    void AddFehler(TKontoeintrag* entry, const std::string& text, bool) override
    {
        errors.emplace_back(entry, text);
    }
    void SetEntryAusgefuehrt(TKontoeintrag* entry, const std::string&, const std::string&, DMYLongValue) override
    {
        executed.push_back(entry);
    }
    void BookSammelauftrag(const std::vector<TKontoeintrag*>& entries, const std::string&, uint32_t,
                           const std::string&, const std::string&, DMYLongValue) override
    {
        executed.insert(executed.end(), entries.begin(), entries.end());
    }
    void AddWindow(TWindow*) override {}
    std::vector<std::pair<TKontoeintrag*, std::string>> errors;
    std::vector<TKontoeintrag*> executed;
};

class TrustingExecution : public THBCIAusfuehrungsOutputHandler {
public:
    int32_t ShowCertificateTrustPanel(HBCICallbackRecord&) override { return 0; }
};

class EntriesOfOneAccount : public AusfuehrHierarchie {
public:
    void EachEntry(const std::function<void(TKontoeintrag*)>& action) override
    {
        for (const auto& list : lists)
            for (TKontoeintrag* entry : list)
                action(entry);
    }
    void EachKontoList(const std::function<void(const std::vector<TKontoeintrag*>&)>& action) override
    {
        for (const auto& list : lists)
            action(list);
    }
    std::vector<std::vector<TKontoeintrag*>> lists;
};

TEST_F(SyncTestBank, ABankThatDropsTheConnectionBeforeTheFirstOrderLeavesEachEntryOneErrorLineAndNoneExecuted)
{
    const std::string hispa = RecordedHISPA();
    if (hispa.empty())
        GTEST_SKIP() << "no HISPA in " << kRecording;
    testbank::Script script(testbank::Transport::kHTTPS);
    AddSynchronisationAndSepa(script, hispa);
    script.Add("order dialog, opening").NewDialog().Value("HKIDN:2", kUser).DropAfterRead();
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    CountedAccount* giro = AddAccount("1234567890", bank.URL());
    CountedAccount* tagesgeld = AddAccount("1234567842", bank.URL());
    for (CountedAccount* account : {giro, tagesgeld})
        account->fAbrufart = 6; // the balance
    InstallServices();
    AusfuehrungsDienste run = StandardAusfuehrungsDienste();
    run.registerCID = [](uint32_t, int16_t, int32_t) {};
    run.unregisterCID = [](uint32_t, int16_t) {};
    run.openAbrufDocument = [] {};
    run.executionMode = [] { return int16_t{0}; };
    run.today = [] { return DMYLongValue{20260115}; };
    run.preferenceShort = [](const char*) -> int16_t { return 0; };
    run.statusMessage = [](THBCIOutputHandler*, const std::string&) {};
    const AusfuehrungsDienste previous = SetAusfuehrungsDienste(run);

    EntriesOfOneAccount hierarchy;
    for (CountedAccount* account : {giro, tagesgeld}) {
        fEntries.push_back(NewTestEntry(account, 20));
        hierarchy.lists.push_back({fEntries.back()});
    }
    RecordingCommand command;
    auto* handler = new TrustingExecution();
    handler->InitAusfuehrungsOutputHandler(&command, false);
    {
        PINAnswer answer;
        handler->Execute(hierarchy);
    }
    handler->Free();
    SetAusfuehrungsDienste(previous);

    bank.ExpectNoDeviation();
    EXPECT_EQ(fStatusMessages.size(), 1u);
    EXPECT_TRUE(command.executed.empty());
    ASSERT_EQ(command.errors.size(), 2u);
    EXPECT_NE(command.errors[0].first, command.errors[1].first);
    for (const auto& [entry, text] : command.errors)
        EXPECT_FALSE(text.empty()) << text;
}

} // namespace bridge_sync_test_bank_test
