// A whole anonymous FinTS 3.0 dialog of a PIN/TAN access against the test
// bank over HTTPS: every message a Base64 POST body, the bank's parameters
// taken over from a recorded answer.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>

#include "CHBCIBPDListElementList.h"
#include "CHBCIDialogController.h"
#include "CHBCIJob.h"
#include "HBCITestBank.h"
#include "NetTestSupport.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIJob.h"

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

} // namespace
