// A whole anonymous FinTS 3.0 dialog of a PIN/TAN access against the test
// bank over HTTPS: every message a Base64 POST body, the bank's parameters
// taken over from a recorded answer.
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "CHBCIBPDListElementList.h"
#include "CHBCIDialogController.h"
#include "CHBCIJob.h"
#include "CHTTPSStream.h"
#include "HBCITestBank.h"
#include "NetTestSupport.h"
#include "UHBCIAntwortNachricht_test_support.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIJob.h"
#include "UHBCIText.h"

namespace HBCIDialogEndToEndHTTPS_test {

namespace {

using testbank::HBCITestBank;
using testbank::Script;
using testbank::Transport;

class DialogEndToEndHTTPS : public nettest::WiredNetTest {
protected:
    void SetUp() override
    {
        WiredNetTest::SetUp();
        ::unsetenv("https_proxy");
        ::unsetenv("HTTPS_PROXY");
        host.acceptCertificates = true;
        SetHBCIProductIdentification(CStr255_AC("Zentavo"), CStr255_AC("1.0"));
        fPreviousFactory = SetHBCIDialogFactory(&NewTCPHBCIDialog);
    }
    void TearDown() override
    {
        SetHBCIDialogFactory(fPreviousFactory);
        SetHBCIProductIdentification(CStr255_AC(), CStr255_AC());
        WiredNetTest::TearDown();
    }

    nettest::RecordingHost host;
    HBCIDialogFactory fPreviousFactory = nullptr;
};

TEST_F(DialogEndToEndHTTPS, AnonymousDialogPostsBase64BodiesAndStoresTheParameters)
{
    if (!HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "recorded bank answers not found in " << HBCITestBank::RecordedDataFolder();
    Script script(Transport::kHTTPS);
    script.Add("anonymous init")
        .Segments({"HKIDN", "HKVVB"})
        .NewDialog()
        .HBCIVersion(300)
        .Base64Body(true)
        .ContentType("application/octet-stream")
        .Encrypted(false)
        .Signatures(0)
        .Value("HKIDN:2", "9999999999")
        .Value("HKIDN:3", "0")
        .Value("HKIDN:4", "0")
        .Value("HKVVB:3", "1")
        .Value("HKVVB:4", "Zentavo")
        .Value("HKVVB:5", "1.0")
        .AnswerFile("phpfints-dkb-01-response.txt");
    script.Add("dialog end").Segments({"HKEND"}).MessageNumber(2).Base64Body(true);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    const CKreditinstitutsCode bankCode("12030000");

    CHBCIAnonymJob job(300, CStr255_AC(("https://localhost:" + std::to_string(bank.Port()) + "/").c_str()));
    job.SetAnonymUser(280, bankCode, 32);
    ASSERT_TRUE(job.Prepare());
    job.PrepareDialogInitNachricht();
    CHBCIDialogController controller({&job});
    controller.Run();

    EXPECT_EQ(job.GetErrorCode(), 0);
    EXPECT_TRUE(job.IsDialogInitOK(false));
    EXPECT_GT(CHBCIBPDListElementList::GetInstance().GetBPDVersion(280, bankCode, 300), 0);
    bank.ExpectNoDeviation();
    CHBCIBPDListElementList::GetInstance().RemoveBank(280, bankCode, 300);
}


// How the bank delivers its answer: chunked, after "100 Continue", or not
// at all but with an HTTP error whose body goes to the protocol log.
struct DeliveryCase {
    const char* name;
    int httpStatus;   // 0: the answer itself
    int chunkSize;    // 0: with Content-Length
    bool continue100;
    bool succeeds;
};

class DialogEndToEndDelivery : public DialogEndToEndHTTPS, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(DialogEndToEndDelivery, AnswerIsReadWhateverTheFramingAndHTTPErrorsFailTheDialog)
{
    const DeliveryCase& c = GetParam();
    Script script(Transport::kHTTPS);
    testbank::Step& init = script.Add("anonymous init").Segments({"HKIDN", "HKVVB"}).NewDialog();
    if (c.httpStatus != 0)
        init.HTTPStatus(c.httpStatus, "Interner Fehler");
    if (c.chunkSize != 0)
        init.Chunked(c.chunkSize);
    if (c.continue100)
        init.Continue100();
    if (c.succeeds)
        script.Add("dialog end").Segments({"HKEND"}).MessageNumber(2);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    CHBCIAnonymJob job(300, CStr255_AC(("https://localhost:" + std::to_string(bank.Port()) + "/").c_str()));
    job.SetAnonymUser(280, CKreditinstitutsCode("12030000"), 32);
    ASSERT_TRUE(job.Prepare());
    job.PrepareDialogInitNachricht();
    CHBCIDialogController controller({&job});
    controller.Run();

    if (c.succeeds) {
        EXPECT_EQ(job.GetErrorCode(), 0);
        EXPECT_NE(job.GetDialogEndeNachricht(), nullptr);
    } else {
        EXPECT_EQ(job.GetErrorCode(), MapHTTPStatus(c.httpStatus));
        EXPECT_EQ(job.GetDialogEndeNachricht(), nullptr);
    }
    bank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(Framing, DialogEndToEndDelivery,
                         ::testing::Values(DeliveryCase{"Chunked", 0, 16, false, true},
                                           DeliveryCase{"AfterContinue", 0, 0, true, true},
                                           DeliveryCase{"ServerError", 500, 0, false, false},
                                           DeliveryCase{"NotFound", 404, 0, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Holds the dialog at the status line of its end until the bank has reset
// the connection, so that the end finds it gone before writing a byte.
class WaitForResetHost : public nettest::RecordingHost {
public:
    explicit WaitForResetHost(const HBCITestBank& bank) : fBank(bank) { acceptCertificates = true; }
    int32_t Message(const HBCIMessageRequest& request) override
    {
        const std::string endLine(GetHBCIText(9003, 18).View());
        const std::string text(request.text.View());
        if (text.compare(0, endLine.find('^'), endLine, 0, endLine.find('^')) != 0)
            return 0;
        for (int tries = 0; tries < 3000 && !ResetDone(); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 0;
    }

private:
    bool ResetDone() const
    {
        for (const auto& event : fBank.Events())
            if (event.kind == "EVENT" && event.bytes == "reset after the answer")
                return true;
        return false;
    }
    const HBCITestBank& fBank;
};

// A connection lost before a byte of the next message went out: the message
// is sent once more on a new connection and the dialog goes on.
TEST_F(DialogEndToEndHTTPS, ConnectionLostBeforeWritingIsSentOnceMoreOnANewConnection)
{
    Script script(Transport::kHTTPS);
    script.Add("anonymous init").Segments({"HKIDN", "HKVVB"}).NewDialog().ResetAfterAnswer();
    script.Add("dialog end, sent again").Segments({"HKEND"}).MessageNumber(2).OnNewConnection();
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    WaitForResetHost waiting(bank);

    CHBCIAnonymJob job(300, CStr255_AC(("https://localhost:" + std::to_string(bank.Port()) + "/").c_str()));
    job.SetAnonymUser(280, CKreditinstitutsCode("12030000"), 32);
    ASSERT_TRUE(job.Prepare());
    job.PrepareDialogInitNachricht();
    CHBCIDialogController controller({&job});
    controller.Run();

    EXPECT_EQ(job.GetErrorCode(), 0);
    ASSERT_NE(job.GetDialogEndeNachricht(), nullptr);
    ASSERT_NE(job.GetDialogEndeNachricht()->GetAntwortNachricht(), nullptr);
    EXPECT_EQ(bank.Requests().size(), 2U); // the end reached the bank once
    bank.ExpectNoDeviation();
}

// An answer that declares far more than it sends: the read ends when the
// bank closes, with the connection's failure, and nothing more goes out.
TEST_F(DialogEndToEndHTTPS, DeclaredLengthBeyondTheBodyFailsWhenTheBankCloses)
{
    Script script(Transport::kHTTPS);
    script.Add("anonymous init").Segments({"HKIDN", "HKVVB"}).NewDialog().DeclaredContentLength(2000000000);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    CHBCIAnonymJob job(300, CStr255_AC(("https://localhost:" + std::to_string(bank.Port()) + "/").c_str()));
    job.SetAnonymUser(280, CKreditinstitutsCode("12030000"), 32);
    ASSERT_TRUE(job.Prepare());
    job.PrepareDialogInitNachricht();
    CHBCIDialogController controller({&job});
    controller.Run();

    EXPECT_EQ(job.GetErrorCode(), -32721); // an answer cut short
    EXPECT_FALSE(job.IsDialogInitOK(false));
    EXPECT_EQ(job.GetDialogEndeNachricht(), nullptr);
    EXPECT_EQ(bank.Requests().size(), 1U);
    bank.ExpectNoDeviation();
}

// A loopback port that nothing listens on: bound, so that no one else takes
// it while the test runs, but never listening.
class RefusingPort {
public:
    RefusingPort()
    {
        fSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fSocket >= 0 && ::bind(fSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            fPort = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (fSocket >= 0)
            ::close(fSocket);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int Port() const { return fPort; }

private:
    int fSocket = -1;
    int fPort = 0;
};

// A run that stops before the bank takes an order: every order of the job
// says why in its result (status and text as the kernel hands them out),
// in the connection's, the certificate's or the bank's own words, never
// that its message could not be made.
struct StoppedRunCase {
    const char* name;
    enum Stop { kNoServer, kCertificateDeclined, kPINRefused } stop;
    int32_t errorCode;   // the job's code afterwards
    const char* said;    // the bank's words every order repeats, or none
};

void PrintTo(const StoppedRunCase& c, std::ostream* out)
{
    *out << c.name;
}

class DialogEndToEndStoppedRun : public DialogEndToEndHTTPS, public ::testing::WithParamInterface<StoppedRunCase> {
protected:
    // The kernel's own hooks, as the program has them: errors of a message
    // are filed with it, and the host answers the questions.
    void SetUp() override
    {
        DialogEndToEndHTTPS::SetUp();
        HBCIKernelHooks hooks;
        hooks.hostProcedure = &FakeHBCIHost::Procedure;
        fWiring->Restart(hooks);
    }
};

TEST_P(DialogEndToEndStoppedRun, EveryOrderSaysWhyItWasNotSent)
{
    const StoppedRunCase& c = GetParam();
    Script script(Transport::kHTTPS);
    if (c.stop == StoppedRunCase::kPINRefused) {
        script.Add("opening, PIN refused")
            .Segments({"HKIDN", "HKVVB"})
            .NewDialog()
            .ReplaceReturnCodes()
            .AddReturnCode(testbank::ReturnCode{"9010", "", {}, std::string("Nachricht abgelehnt."), ""})
            .AddReturnCode(testbank::ReturnCode{"9340", "HKIDN", {}, std::string("PIN falsch."), ""});
    }
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    RefusingPort nobody;
    ASSERT_GT(nobody.Port(), 0);
    if (c.stop == StoppedRunCase::kCertificateDeclined) {
        // The user's "no" reaches the kernel as the host's cancel.
        host.acceptCertificates = false;
        host.refusal = 400;
    }
    const int port = c.stop == StoppedRunCase::kNoServer ? nobody.Port() : bank.Port();

    CHBCIAnonymJob job(300, CStr255_AC(("https://localhost:" + std::to_string(port) + "/").c_str()));
    job.SetAnonymUser(280, CKreditinstitutsCode("12030000"), 32);
    intptr_t id = 0;
    for (const char* code : {"HKKAZ", "HKSAL"}) {
        auto* order = new answer_test::TestOrder(code, nullptr);
        order->SetRefCon(reinterpret_cast<void*>(++id), true);
        job.AddAuftragsSegment(order);
    }
    ASSERT_TRUE(job.Prepare());
    job.PrepareDialogInitNachricht();
    CHBCIDialogController controller({&job});
    controller.Run();

    EXPECT_EQ(job.GetErrorCode(), c.errorCode);
    EXPECT_EQ(job.GetDialogEndeNachricht(), nullptr);
    const std::string notMade(GetHBCIText(9002, 17).View());
    std::string cause;
    if (c.said == nullptr) {
        CStr255_AC text = GetHBCIText(9002, 15);
        ReplacePlaceholder(text.Pascal(), GetHBCIErrorText(c.errorCode).Pascal(), "^0");
        cause = std::string(text.View());
    } else {
        const std::string refused(GetHBCIText(9002, 36).View());
        cause = refused.substr(0, refused.find('^')) + c.said;
    }
    for (intptr_t order = 1; order <= id; ++order) {
        SCOPED_TRACE(order);
        const CHBCIAuftragsSegment* segment = job.FindAuftragsSegment(reinterpret_cast<void*>(order), true, 1);
        ASSERT_NE(segment, nullptr);
        EXPECT_EQ(segment->GetExecutionStatus(), HBCIExecutionStatus::kFailed);
        const std::string text(segment->GetErrorText().View());
        EXPECT_NE(text.find(cause), std::string::npos) << text;
        EXPECT_EQ(text.find(notMade), std::string::npos) << text;
    }
    EXPECT_EQ(bank.Requests().size(), c.stop == StoppedRunCase::kPINRefused ? 1U : 0U);
    bank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(
    Causes, DialogEndToEndStoppedRun,
    ::testing::Values(StoppedRunCase{"ConnectionRefused", StoppedRunCase::kNoServer, 825, nullptr},
                      StoppedRunCase{"CertificateDeclined", StoppedRunCase::kCertificateDeclined, -32710, nullptr},
                      StoppedRunCase{"PINRefused", StoppedRunCase::kPINRefused, 0,
                                     "9340 PIN falsch. \xD0 9010 Nachricht abgelehnt."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace HBCIDialogEndToEndHTTPS_test
