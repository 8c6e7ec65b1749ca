// A whole anonymous FinTS 3.0 dialog of a PIN/TAN access against the test
// bank over HTTPS: every message a Base64 POST body, the bank's parameters
// taken over from a recorded answer.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "CHBCIBPDListElementList.h"
#include "CHBCIDialogController.h"
#include "CHBCIJob.h"
#include "CHTTPSStream.h"
#include "HBCITestBank.h"
#include "NetTestSupport.h"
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

} // namespace

}  // namespace HBCIDialogEndToEndHTTPS_test
