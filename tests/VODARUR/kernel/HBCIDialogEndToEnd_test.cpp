// Whole dialogs of the kernel against the scripted test bank on loopback:
// jobs prepared as the kernel interface prepares them and run by the dialog
// controller on a dialog thread over the real TCP connection. The bank
// checks what the requests must hold and reports every deviation.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "CHBCIDialogController.h"
#include "CHBCIJob.h"
#include "HBCIFakeHost.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCITestBank.h"
#include "UHBCIAntwortNachricht_test_support.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIJob.h"
#include "UHBCIText.h"

namespace HBCIDialogEndToEnd_test {

namespace {

using testbank::HBCITestBank;
using testbank::Script;
using testbank::Transport;

// Puts itself in as the kernel's host while it lives and gives the place back to the host before
// it, so nested records must go in the reverse order of their creation.
class HostRecord : public FakeHBCIHost {
public:
    HostRecord() { fPrevious = Install(this); }
    ~HostRecord() override { Install(fPrevious); }
    int32_t Rueckmeldung(const HBCIRueckmeldungRequest& request) override
    {
        codes.push_back(request.code);
        return 0;
    }
    HBCICancelAnswer CheckCancel() override
    {
        // While cancelAfter is -1 the count stays at rest. With cancelAfter 20 the questions 1 to
        // 20 get the default answer, and from the 21st on, when the count has passed 20, the
        // answer is the cancel.
        if (cancelAfter >= 0 && ++cancelCalls > cancelAfter)
            return {true, 400};
        return {};
    }
    std::vector<int32_t> codes;
    int cancelAfter = -1;
    int cancelCalls = 0;

private:
    FakeHBCIHost* fPrevious = nullptr;
};

class DialogEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each step here has its counterpart in TearDown, taken in reverse order, because buffer,
        // product name and factory are set outside the fixture and would reach into the tests that
        // follow.
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        SetHBCIProductIdentification(CStr255_AC("Zentavo"), CStr255_AC("1.0"));
        fPreviousFactory = SetHBCIDialogFactory(&NewTCPHBCIDialog);
    }
    void TearDown() override
    {
        SetHBCIDialogFactory(fPreviousFactory);
        SetHBCIProductIdentification(CStr255_AC(), CStr255_AC());
        FreeElementReadBuffer();
    }

    // What the kernel interface does with a job before and during a run.
    static void PrepareAndRun(CHBCIJob& job)
    {
        // A failed ASSERT leaves only this helper, not the test that called it; the checks after
        // PrepareAndRun still run, then on a job that was never carried out.
        ASSERT_TRUE(job.Prepare());
        job.PrepareDialogInitNachricht();
        job.SignAll();
        CHBCIDialogController controller({&job});
        controller.Run();
    }

    // The kernel's own hooks: errors of a message are filed with it.
    hbcitest::KernelWiringScope wiring{HBCIKernelHooks{}};
    // Declared after the wiring, so it is installed later and removed first; the hooks are still
    // in place when this host goes.
    HostRecord host;
    HBCIDialogFactory fPreviousFactory = nullptr;
};

TEST_F(DialogEndToEnd, AnonymousDialogOverTCPStoresTheBanksParameters)
{
    if (!HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "recorded bank answers not found in " << HBCITestBank::RecordedDataFolder();
    const std::filesystem::path script =
        std::filesystem::path(ZENTAVO_TEST_DATA_DIR) / "testbank" / "anonymous-dialog-hbci22-tcp.json";
    HBCITestBank bank(script, Transport::kTCP);
    ASSERT_TRUE(bank.Running());
    const CKreditinstitutsCode bankCode("76052080");

    CHBCIAnonymJob job(220, CStr255_AC(bank.URL().c_str()));
    job.SetAnonymUser(280, bankCode, 10);
    PrepareAndRun(job);

    EXPECT_EQ(job.GetErrorCode(), 0);
    EXPECT_TRUE(job.IsDialogInitOK(false));
    EXPECT_GT(CHBCIBPDListElementList::GetInstance().GetBPDVersion(280, bankCode, 220), 0);
    ASSERT_NE(job.GetDialogEndeNachricht(), nullptr);
    bank.ExpectNoDeviation();
    // The list outlives the test, so the entry is taken out again under the same three values it
    // was looked up by.
    CHBCIBPDListElementList::GetInstance().RemoveBank(280, bankCode, 220);
}

TEST_F(DialogEndToEnd, CancelDuringAReceiveEndsTheDialogWithTheCancelText)
{
    Script script(Transport::kTCP);
    // HoldAnswer lets the bank take the opening and stay silent, which keeps the kernel waiting in
    // the receive, where it asks the host about a cancel.
    script.Add("anonymous init, never answered").Segments({"HKIDN", "HKVVB"}).NewDialog().HoldAnswer();
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    CHBCIAnonymJob job(300, CStr255_AC(bank.URL().c_str()));
    job.SetAnonymUser(280, CKreditinstitutsCode("12030000"), 10);
    host.cancelAfter = 20; // asked while the receive waits
    PrepareAndRun(job);
    host.cancelAfter = -1;

    // A cancel is no error of the job: its code stays 0, and the notice is filed in the opening
    // message's own HIRMG instead. No dialog was opened, so there is no end message either.
    EXPECT_EQ(job.GetErrorCode(), 0);
    EXPECT_EQ(job.GetDialogEndeNachricht(), nullptr);
    const CHBCINachricht* init = job.GetDialogInitNachricht();
    ASSERT_NE(init, nullptr);
    ASSERT_NE(init->GetOwnHIRMG(), nullptr);
    ASSERT_GT(init->GetOwnHIRMG()->GetRueckmeldungCount(), 0);
    EXPECT_EQ(std::string(init->GetOwnHIRMG()->GetRueckmeldungAt(1)->GetText().View()),
              std::string(GetHBCIText(9002, 16).View()));
    bank.ExpectNoDeviation();
}


// An anonymous job with continuable orders (statement queries, say) of the
// given codes.
std::unique_ptr<CHBCIAnonymJob> OrderJob(const HBCITestBank& bank, std::vector<const char*> codes)
{
    auto job = std::make_unique<CHBCIAnonymJob>(300, CStr255_AC(bank.URL().c_str()));
    job->SetAnonymUser(280, CKreditinstitutsCode("12030000"), 10);
    for (const char* code : codes)
        job->AddAuftragsSegment(new answer_test::TestOrder(code, nullptr));
    return job;
}

// Gives text and code of the first return message the kernel itself filed with a message. Without
// one the text is empty and code is left as it was, so callers set it to 0 beforehand.
std::string OwnText(const CHBCINachricht& message, int32_t& code)
{
    const CHBCIRueckmeldungNachricht* hirmg = message.GetOwnHIRMG();
    if (hirmg == nullptr || hirmg->GetRueckmeldungCount() == 0)
        return std::string();
    code = hirmg->GetRueckmeldungAt(1)->GetCode();
    return std::string(hirmg->GetRueckmeldungAt(1)->GetText().View());
}

// Message 1 is the opening and message 2 the HKKAZ order, whose answer carries 9800. The HKSAL
// order is still turned into a message but does not go out, so the job holds two order messages
// while the bank has seen two requests, opening included.
TEST_F(DialogEndToEnd, BankEndingTheDialogStopsTheOrdersWithoutDialogEnd)
{
    Script script(Transport::kTCP);
    script.Add("init").Segments({"HKIDN", "HKVVB"}).NewDialog().GiveDialogId("D9800");
    script.Add("first order").Segments({"HKKAZ"}).MessageNumber(2).AddReturnCode(
        testbank::ReturnCode{"9800", "", {}, std::nullopt, ""});
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    auto job = OrderJob(bank, {"HKKAZ", "HKSAL"});
    PrepareAndRun(*job);

    ASSERT_EQ(job->GetNachrichtenCount(), 2);
    int32_t code = 0;
    // The message was made; the bank's end of the dialog kept it back.
    const std::string refused(GetHBCIText(9002, 36).View());
    // Text 36 has a placeholder that begins at '^'. What stands before it is kept and the bank's
    // return line is expected in its place, so the test holds no copy of the kernel's wording.
    EXPECT_EQ(OwnText(*job->GetNachrichtAt(2), code), refused.substr(0, refused.find('^')) + "9800 Dialog abgebrochen.");
    EXPECT_EQ(code, 9900);
    EXPECT_EQ(job->GetDialogEndeNachricht(), nullptr);
    EXPECT_EQ(bank.Requests().size(), 2U);
    bank.ExpectNoDeviation();
}

// The first three HKKAZ answers name a point to go on from, P1 to P3, and the following request
// must carry it. One order thus takes messages 2 to 5, and HKEND follows as number 6 with the
// dialog id from the opening.
TEST_F(DialogEndToEnd, ThreeContinuationsEachFollowTheirMessage)
{
    Script script(Transport::kTCP);
    script.Add("init").Segments({"HKIDN", "HKVVB"}).NewDialog().GiveDialogId("D3040");
    script.Add("order").Segments({"HKKAZ"}).MessageNumber(2).Continuation("HKKAZ", "P1");
    script.Add("continuation 1").Segments({"HKKAZ"}).MessageNumber(3).Continuation("HKKAZ", "P2");
    script.Add("continuation 2").Segments({"HKKAZ"}).MessageNumber(4).Continuation("HKKAZ", "P3");
    script.Add("continuation 3").Segments({"HKKAZ"}).MessageNumber(5);
    script.Add("end").Segments({"HKEND"}).MessageNumber(6).Value("HKEND:1", "D3040");
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    auto job = OrderJob(bank, {"HKKAZ"});
    PrepareAndRun(*job);

    const std::vector<std::string> requests = bank.Requests();
    ASSERT_EQ(requests.size(), 6U);
    EXPECT_NE(requests[2].find("P1"), std::string::npos);
    EXPECT_NE(requests[3].find("P2"), std::string::npos);
    EXPECT_NE(requests[4].find("P3"), std::string::npos);
    EXPECT_EQ(job->GetErrorCode(), 0);
    bank.ExpectNoDeviation();
}


struct LostAnswerCase {
    const char* name;
    bool processed;
    int32_t expectedCode;
};

class DialogEndToEndLostAnswer : public DialogEndToEnd, public ::testing::WithParamInterface<LostAnswerCase> {};

// The connection breaks within the answer to message 2, so the kernel cannot tell whether the
// order was carried out. It asks on a new connection with HKSYN, and HISYN returns the last
// message number the bank knows: 2 is the order itself and gives 9000, 1 is only the opening and
// gives 9900.
TEST_P(DialogEndToEndLostAnswer, MessageNumberSynchronisationOnANewConnectionDecidesTheCode)
{
    const LostAnswerCase& c = GetParam();
    Script script(Transport::kTCP);
    script.Add("init").Segments({"HKIDN", "HKVVB"}).NewDialog().GiveDialogId("DL");
    script.Add("order, answer lost").Segments({"HKKAZ"}).MessageNumber(2).DropWithinAnswer(20).Processed(c.processed);
    script.Add("synchronisation")
        .Segments({"HKIDN", "HKVVB", "HKSYN"})
        .NewDialog()
        .OnNewConnection()
        .Value("HKSYN:1", "1")
        .GiveDialogId("DS")
        .AnswerSegment(std::string("HISYN:5:4:HKSYN+SYS1+") + (c.processed ? "2" : "1"));
    // The synchronisation is a dialog of its own: its opening is message 1, its end message 2, and
    // it is closed with its own id DS, not DL.
    script.Add("synchronisation end").Segments({"HKEND"}).MessageNumber(2).Value("HKEND:1", "DS");
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    auto job = OrderJob(bank, {"HKKAZ"});
    PrepareAndRun(*job);

    int32_t code = 0;
    OwnText(*job->GetNachrichtAt(1), code);
    EXPECT_EQ(code, c.expectedCode);
    // The broken dialog DL is not ended; the HKEND the bank received belongs to the
    // synchronisation and is not the job's end message.
    EXPECT_EQ(job->GetDialogEndeNachricht(), nullptr);
    bank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(Recovery, DialogEndToEndLostAnswer,
                         ::testing::Values(LostAnswerCase{"Processed", true, 9000},
                                           LostAnswerCase{"NotProcessed", false, 9900}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FallbackCase {
    const char* name;
    int32_t hbciVersion;
    bool retried;
};

class DialogEndToEndFallback : public DialogEndToEnd, public ::testing::WithParamInterface<FallbackCase> {};

// The bank refuses the first HKVVB, sent in version 2, with 9210. Under 300 the kernel opens a
// second connection and repeats the opening with HKVVB version 3, which makes three requests with
// HKEND; under 220 it stops after the one request.
TEST_P(DialogEndToEndFallback, RefusedHKVVBIsRetriedOnANewConnectionOnlyUnderFinTS30)
{
    const FallbackCase& c = GetParam();
    Script script(Transport::kTCP);
    script.Add("init, HKVVB refused")
        .Segments({"HKIDN", "HKVVB"})
        .NewDialog()
        .HBCIVersion(c.hbciVersion)
        .Value("HKVVB:0:3", "2")
        .AddReturnCode(testbank::ReturnCode{"9210", "HKVVB", {}, std::nullopt, "1,3"});
    // In the 220 case nothing more is scripted, so a second attempt would be a request the bank
    // does not expect.
    if (c.retried) {
        script.Add("init again").Segments({"HKIDN", "HKVVB"}).NewDialog().OnNewConnection().Value("HKVVB:0:3", "3");
        script.Add("end").Segments({"HKEND"}).MessageNumber(2);
    }
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    const CKreditinstitutsCode bankCode("12030000");
    CHBCIAnonymJob job(c.hbciVersion, CStr255_AC(bank.URL().c_str()));
    job.SetAnonymUser(280, bankCode, 10);
    PrepareAndRun(job);

    EXPECT_EQ(bank.Requests().size(), c.retried ? 3U : 1U);
    if (c.retried) {
        EXPECT_EQ(CHBCIBPDListElementList::GetInstance().GetHBCIVersionInUse(280, bankCode, 300), 300);
    }
    bank.ExpectNoDeviation();
    CHBCIBPDListElementList::GetInstance().RemoveBank(280, bankCode, c.hbciVersion);
}

INSTANTIATE_TEST_SUITE_P(Versions, DialogEndToEndFallback,
                         ::testing::Values(FallbackCase{"FinTS30", 300, true}, FallbackCase{"HBCI22", 220, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace HBCIDialogEndToEnd_test
