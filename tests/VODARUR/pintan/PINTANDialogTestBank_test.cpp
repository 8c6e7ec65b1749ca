// PIN/TAN dialogs end to end over HTTPS against the scripted test bank, with
// the two-step medium the registry makes for code 40 and answers seeded from
// recorded bank messages (../shared/data/fints, phpfints-dkb-*): the
// synchronisation answered with 3920, a statement order answered with HKTAN
// process 4 and 0030, then the TAN step.
#include <gtest/gtest.h>

#include <regex>
#include <span>
#include <string>
#include <vector>

#include "CHBCIIntern2SchrittTANManuell.h"
#include "CHBCIJob.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCITAN2SchrittParameter.h"
#include "CHBCITAN2SchrittSegment.h"
#include "HBCISecByteBlockStream.h"
#include "HBCITestBank.h"
#include "KernelFolderTestSupport.h"
#include "PINTANTestHost.h"
#include "RecordedTwoStepBank.h"
#include "UHBCIAntwortNachricht_test_support.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIKernel.h"
#include "ZentavoKernelTestSupport.h"

namespace PINTANDialogTestBank_test {

namespace {

using namespace pintantest;
using testbank::HBCITestBank;
using testbank::Script;
using testbank::Transport;

using namespace recordedtwostep;
// The same two values feed the host's answers, the script's expectations and the search for leaked
// secrets in the protocol, so they must stay in step.
constexpr const char* kPIN = "98765";
constexpr const char* kTAN = "777666";

// The whole kernel, as the program starts it, against the test bank.
class PINTANDialog : public hbcitest::WholeKernel<PINTANHostTest> {
protected:
    // The skip comes before the kernel is opened. fOpened is then still false, and TearDown leaves
    // the singletons alone that this SetUp has not touched.
    void SetUp() override
    {
        PINTANHostTest::SetUp();
        if (!HBCITestBank::HaveRecordedData())
            GTEST_SKIP() << "recorded bank answers not found in " << HBCITestBank::RecordedDataFolder();
        ASSERT_EQ(hbcitest::OpenKernelInFolder(fFolder.Path()), 0);
        // Set right after the open succeeds, because a later ASSERT leaves SetUp early while gtest
        // still runs TearDown, which then has to close the kernel.
        fOpened = true;
        FakeHBCIHost::Install(&fPINTANHost);
        SetHBCIDialogFactory(&NewTCPHBCIDialog);
        // The handler is a singleton that outlives the test, while fProtokoll dies with the
        // fixture. The previous writer is kept so that TearDown can put it back.
        fPreviousWriter = CHBCIProtokollHandler::GetInstance().SetWriter(&fProtokoll);
        CHBCIProtokollHandler::GetInstance().SetProtokollEnabled(true);
        fPreviousLeser = SetTAN2SchrittLeser(&GetTAN2SchrittBankLeser());
        ASSERT_TRUE(recordedtwostep::StoreRecordedParameters());
        // One PIN and one TAN are queued for the whole test. What is left in tans afterwards tells
        // whether the order consumed the TAN.
        fPINTANHost.pins = {kPIN};
        fPINTANHost.tans = {kTAN};
    }
    void TearDown() override
    {
        // Logging is switched off and the collector detached first, then the kernel is closed, and
        // the dialog factory goes last, so it is still in place while the kernel shuts down.
        if (fOpened) {
            CHBCIProtokollHandler::GetInstance().SetProtokollEnabled(false);
            CHBCIProtokollHandler::GetInstance().SetWriter(fPreviousWriter);
            SetTAN2SchrittLeser(fPreviousLeser);
            HBCIKernelClose();
            SetHBCIDialogFactory(nullptr);
        }
        PINTANHostTest::TearDown();
    }

    CHBCIIntern2SchrittTANManuell& Medium()
    {
        // Throws instead of using ASSERT, which needs a function returning void. The exception
        // ends the test as a failure before a null reference could be formed.
        auto* medium = dynamic_cast<CHBCIIntern2SchrittTANManuell*>(
            CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(kCountry, kRecordedBank,
                                                                                     kRecordedUser, kZweiSchritt, 0));
        if (medium == nullptr)
            throw std::runtime_error("the registry made no two-step medium for code 40");
        return *medium;
    }

    // The protocol's lines and the messages it wrote.
    struct ProtokollCollector : hbcitest::ProtokollLineCollector {
        // Message bytes are appended without separators or line ends, so a PIN and TAN that stand
        // side by side in a message can be found as one string.
        void WriteCryptedBytes(std::span<const unsigned char> bytes) override
        {
            messages.append(bytes.begin(), bytes.end());
        }
        std::string messages;
    };
    std::string Protokoll() const
    {
        // Messages come first and the lines after them, not in the order of writing. That suffices
        // for searching, and a secret is found whichever way it was logged.
        std::string all = fProtokoll.messages;
        for (const std::string& line : fProtokoll.lines)
            all += line + "\n";
        return all;
    }

    // Synchronises, then runs a statement order; the order's job.
    CHBCIJob* SynchronizeAndRunStatementOrder(const HBCITestBank& bank)
    {
        // The function and medium name are set on the registry's medium before the
        // synchronisation. The system ID is read from this same object afterwards, so the check
        // also shows that the kernel worked with it.
        CHBCIIntern2SchrittTANManuell& medium = Medium();
        medium.SetZweiSchrittSicherheitsfunktion(kPushTAN);
        medium.SetTANMediumName(CStr255_AC(kTANMediumName));
        const CStr255_AC address(bank.URL().c_str());
        EXPECT_EQ(HBCISynchronize(300, kCountry, CStr255_AC("12030000"), kRecordedUser, kRecordedUser, kZweiSchritt,
                                  address, false),
                  0);
        EXPECT_EQ(medium.GetKundenSystemID().View(), "FAKEKUNDENSYSTEMIDabcdefghij");
        CHBCIJob* job = HBCIJobCreate(300, address);
        if (job == nullptr ||
            HBCIJobAddUser(job, kCountry, CStr255_AC("12030000"), kRecordedUser, kRecordedUser, kZweiSchritt, true) !=
                0) {
            // A function with a return value cannot use ASSERT, so the failure is recorded and
            // null returned. The callers stop on that null with their own ASSERT.
            ADD_FAILURE() << "no job for the access";
            return nullptr;
        }
        job->AddAuftragsSegment(new answer_test::TestOrder("HKKAZ", nullptr));
        // Queueing and executing are checked with EXPECT, so the job is returned even after an
        // error and the caller can still report its status.
        EXPECT_EQ(HBCIJobQueue(job), 0);
        EXPECT_EQ(HBCIKernelExecute(0), 0);
        return job;
    }

    ProtokollCollector fProtokoll;
    CHBCIProtokollWriter* fPreviousWriter = nullptr;
    CHBCITAN2SchrittLeser* fPreviousLeser = nullptr;
    bool fOpened = false;
};

TEST_F(PINTANDialog, SynchronisationThenAStatementOrderWithItsTANStep)
{
    Script script(Transport::kHTTPS);
    // The script receives the same PIN and TAN as the host's answers, and it is complete before
    // the bank is built from it.
    ASSERT_TRUE(AddStatementOrderWithTANStep(script, kPIN, kTAN));
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    CHBCIJob* job = SynchronizeAndRunStatementOrder(bank);
    // The order is read at position 1 although it is the first one added: positions count from 1.
    ASSERT_NE(job, nullptr);
    // The bank's verdict on the TAN step is the order's.
    EXPECT_EQ(job->GetAuftragsSegmentAt(1)->GetExecutionStatus(), HBCIExecutionStatus::kExecuted);

    // The TAN came from the host as kind 27 with the bank's challenge.
    ASSERT_EQ(fPINTANHost.tanRequests.size(), 1u);
    // The entry is read only after the ASSERT on the size, since indexing an empty vector would be
    // undefined.
    EXPECT_EQ(fPINTANHost.tanRequests[0].kind, kHBCICallbackGetTAN);
    EXPECT_EQ(fPINTANHost.tanRequests[0].challenge, kChallenge);
    EXPECT_TRUE(fPINTANHost.tans.empty());

    // PIN and TAN went to the bank, but the protocol shows them only masked.
    const std::string protokoll = Protokoll();
    // Finding the masked pair proves that the message with the secrets was logged at all. Without
    // it, the two searches below would also succeed on an empty protocol.
    EXPECT_NE(fProtokoll.messages.find(std::string(CHBCIProtokollHandler::kMaskedPIN) + ":" +
                                       std::string(CHBCIProtokollHandler::kMaskedTAN)),
              std::string::npos);
    EXPECT_EQ(protokoll.find(kPIN), std::string::npos);
    EXPECT_EQ(protokoll.find(kTAN), std::string::npos);
    // Checked after the run, so that a message that departs from the script fails the test even if
    // the order was reported as executed.
    bank.ExpectNoDeviation();
    EXPECT_EQ(HBCIKernelReset(false), 0);
}

TEST_F(PINTANDialog, AStatementOrderTheBankLetsPassWith3076AsksNoTAN)
{
    const std::string orderCodes = RecordedAnswerSegment("phpfints-dkb-08-response.txt", "HIRMS", "HKKAZ");
    // This segment must be the one that carries 3076. The ASSERT below stops the test if another
    // one was picked or none found, rather than letting the dialog fail later for an unclear
    // reason.
    const std::string noSCA = RecordedAnswerSegment("phpfints-dkb-08-response.txt", "HIRMS", "HKTAN", 2);
    const std::string orderHITAN = RecordedAnswerSegment("phpfints-dkb-08-response.txt", "HITAN", "HKTAN");
    ASSERT_FALSE(orderCodes.empty());
    ASSERT_FALSE(orderHITAN.empty());
    ASSERT_NE(noSCA.find("3076"), std::string::npos) << noSCA;

    Script script(Transport::kHTTPS);
    ASSERT_TRUE(AddSynchronisationAndOpening(script));
    AddStatementOrder(script).AnswerSegment(orderCodes).AnswerSegment(noSCA).AnswerSegment(orderHITAN);
    // The end belongs to the dialog already open: its opening is message 1, the order message 2
    // and HKEND message 3.
    script.Add("order dialog, end").Segments({"HKEND"}).NewDialog(false).MessageNumber(3);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    CHBCIJob* job = SynchronizeAndRunStatementOrder(bank);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->GetAuftragsSegmentAt(1)->GetExecutionStatus(), HBCIExecutionStatus::kExecuted);
    // Two views of the same rule: the host saw no request, and the TAN queued in SetUp is still
    // there.
    EXPECT_TRUE(fPINTANHost.tanRequests.empty());
    EXPECT_EQ(fPINTANHost.tans.size(), 1u);
    bank.ExpectNoDeviation();
    EXPECT_EQ(HBCIKernelReset(false), 0);
}

} // namespace

}  // namespace PINTANDialogTestBank_test
