// Whole dialogs of the kernel against the scripted test bank on loopback:
// jobs prepared as the kernel interface prepares them and run by the dialog
// controller on a dialog thread over the real TCP connection. The bank
// checks what the requests must hold and reports every deviation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "CHBCIDialogController.h"
#include "CHBCIJob.h"
#include "HBCIFakeHost.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCITestBank.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIJob.h"
#include "UHBCIText.h"

namespace {

using testbank::HBCITestBank;
using testbank::Script;
using testbank::Transport;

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
        ASSERT_TRUE(job.Prepare());
        job.PrepareDialogInitNachricht();
        job.SignAll();
        CHBCIDialogController controller({&job});
        controller.Run();
    }

    // The kernel's own hooks: errors of a message are filed with it.
    hbcitest::KernelWiringScope wiring{HBCIKernelHooks{}};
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
    CHBCIBPDListElementList::GetInstance().RemoveBank(280, bankCode, 220);
}

TEST_F(DialogEndToEnd, CancelDuringAReceiveEndsTheDialogWithTheCancelText)
{
    Script script(Transport::kTCP);
    script.Add("anonymous init, never answered").Segments({"HKIDN", "HKVVB"}).NewDialog().HoldAnswer();
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    CHBCIAnonymJob job(300, CStr255_AC(bank.URL().c_str()));
    job.SetAnonymUser(280, CKreditinstitutsCode("12030000"), 10);
    host.cancelAfter = 20; // asked while the receive waits
    PrepareAndRun(job);
    host.cancelAfter = -1;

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

} // namespace
