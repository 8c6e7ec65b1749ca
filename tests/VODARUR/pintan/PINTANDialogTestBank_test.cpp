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

// The recorded bank and access.
const CKreditinstitutsCode kRecordedBank("12030000");
const CStr255_AC kRecordedUser("test@user");
constexpr int16_t kZweiSchritt = 40;
constexpr int32_t kPushTAN = 921;
constexpr const char* kPIN = "98765";
constexpr const char* kTAN = "777666";
constexpr const char* kReference = "4567-11-30-17.17.09.654321";
constexpr const char* kChallenge = "Bitte geben Sie die pushTAN ein.";

// The recorded segment with code `code` (the k-th, counting from 1) of a
// recorded message, its reference in the head pointed at request segment
// `requestCode` for the test bank to map; empty when missing.
std::string RecordedAnswerSegment(const std::string& file, const std::string& code, const std::string& requestCode,
                                  int occurrence = 1)
{
    const std::string all = loopback::ReadWholeFile(HBCITestBank::RecordedDataFolder() + "/" + file);
    size_t start = std::string::npos;
    for (size_t from = 0; occurrence > 0; --occurrence, from = start + 1) {
        start = all.find(code + ":", from);
        if (start == std::string::npos)
            return {};
    }
    const size_t end = all.find('\'', start);
    if (end == std::string::npos)
        return {};
    const std::string segment = all.substr(start, end - start);
    return std::regex_replace(segment, std::regex(R"(^([A-Z]+):\d+:(\d+):\d+\+)"), "$1:0:$2:" + requestCode + "+",
                              std::regex_constants::format_first_only);
}

// The whole kernel, as the program starts it, against the test bank.
class PINTANDialog : public hbcitest::WholeKernel<PINTANHostTest> {
protected:
    void SetUp() override
    {
        PINTANHostTest::SetUp();
        if (!HBCITestBank::HaveRecordedData())
            GTEST_SKIP() << "recorded bank answers not found in " << HBCITestBank::RecordedDataFolder();
        ASSERT_EQ(hbcitest::OpenKernelInFolder(fFolder.Path()), 0);
        fOpened = true;
        FakeHBCIHost::Install(&fPINTANHost);
        SetHBCIDialogFactory(&NewTCPHBCIDialog);
        fPreviousWriter = CHBCIProtokollHandler::GetInstance().SetWriter(&fProtokoll);
        CHBCIProtokollHandler::GetInstance().SetProtokollEnabled(true);
        fPreviousLeser = SetTAN2SchrittLeser(&GetTAN2SchrittBankLeser());
        StoreRecordedParameters();
        fPINTANHost.pins = {kPIN};
        fPINTANHost.tans = {kTAN};
    }
    void TearDown() override
    {
        if (fOpened) {
            CHBCIProtokollHandler::GetInstance().SetProtokollEnabled(false);
            CHBCIProtokollHandler::GetInstance().SetWriter(fPreviousWriter);
            SetTAN2SchrittLeser(fPreviousLeser);
            HBCIKernelClose();
            SetHBCIDialogFactory(nullptr);
        }
        PINTANHostTest::TearDown();
    }

    // The bank's HITANS version 6 as recorded, and PIN/TAN parameters that
    // put statements under TAN.
    void StoreRecordedParameters()
    {
        const std::string hitans = RecordedAnswerSegment("phpfints-dkb-01-response.txt", "HITANS", "0", 3) + "'";
        ASSERT_EQ(hitans.rfind("HITANS:0:6:", 0), 0u) << hitans;
        CRefCountingPtr_AC<CHBCIBPDTAN2SchrittSegment> parameters(new CHBCIBPDTAN2SchrittSegment(6, nullptr));
        TempHBCISecByteBlockStream in(hitans.data(), static_cast<int32_t>(hitans.size()), 256);
        parameters->Read(in);
        auto* entry = new CHBCIBPDListElement(kCountry, kRecordedBank, 300, 300);
        CHBCIBPDListElementList::GetInstance().Add(entry);
        entry->AddGeschaeftsVorfall(parameters.Get());
        entry->AddGeschaeftsVorfall(ReadPINTANParameters("HIPINS:4:1:3+1+1+0+5:6:6:::HKKAZ:J:HKTAN:N'").Get());
    }

    CHBCIIntern2SchrittTANManuell& Medium()
    {
        auto* medium = dynamic_cast<CHBCIIntern2SchrittTANManuell*>(
            CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(kCountry, kRecordedBank,
                                                                                     kRecordedUser, kZweiSchritt, 0));
        if (medium == nullptr)
            throw std::runtime_error("the registry made no two-step medium for code 40");
        return *medium;
    }

    // The protocol's lines and the messages it wrote.
    struct ProtokollCollector : hbcitest::ProtokollLineCollector {
        void WriteCryptedBytes(std::span<const unsigned char> bytes) override
        {
            messages.append(bytes.begin(), bytes.end());
        }
        std::string messages;
    };
    std::string Protokoll() const
    {
        std::string all = fProtokoll.messages;
        for (const std::string& line : fProtokoll.lines)
            all += line + "\n";
        return all;
    }

    // The synchronisation answered with 3920 and the system id, and the
    // opening of the order's dialog.
    static void AddSynchronisationAndOpening(Script& script)
    {
        const std::string hisyn = RecordedAnswerSegment("phpfints-dkb-03-response.txt", "HISYN", "HKSYN");
        const std::string allowed = RecordedAnswerSegment("phpfints-dkb-03-response.txt", "HIRMS", "HKVVB", 2);
        ASSERT_FALSE(hisyn.empty());
        ASSERT_NE(allowed.find("3920"), std::string::npos) << allowed;
        script.AddSynchronisation("synchronisation", 0)
            .Value("HNSHK:2", "921")
            .AnswerSegment(allowed)
            .AnswerSegment(hisyn)
            .GiveDialogId("SYNCDIALOG");
        script.AddDialogEnd("synchronisation, end", 2);
        script.Add("dialog init").NewDialog().GiveDialogId("ORDERDIALOG");
    }

    // The statement order as HKKAZ with HKTAN process 4, as HITANS fixes it
    // for the chosen procedure (version 6, the medium's name required).
    static testbank::Step& AddStatementOrder(Script& script)
    {
        return script.Add("statement order")
            .Segments({"HKKAZ", "HKTAN"})
            .NewDialog(false)
            .Value("HKTAN:0:3", "6")
            .Value("HKTAN:1", "4")
            .Value("HKTAN:2", "HKKAZ")
            .Value("HKTAN:11", "SomePhone1")
            .Value("HNSHK:2", "921");
    }

    // Synchronises, then runs a statement order; the order's job.
    CHBCIJob* SynchronizeAndRunStatementOrder(const HBCITestBank& bank)
    {
        CHBCIIntern2SchrittTANManuell& medium = Medium();
        medium.SetZweiSchrittSicherheitsfunktion(kPushTAN);
        medium.SetTANMediumName(CStr255_AC("SomePhone1"));
        const CStr255_AC address(bank.URL().c_str());
        EXPECT_EQ(HBCISynchronize(300, kCountry, CStr255_AC("12030000"), kRecordedUser, kRecordedUser, kZweiSchritt,
                                  address, false),
                  0);
        EXPECT_EQ(medium.GetKundenSystemID().View(), "FAKEKUNDENSYSTEMIDabcdefghij");
        CHBCIJob* job = HBCIJobCreate(300, address);
        if (job == nullptr ||
            HBCIJobAddUser(job, kCountry, CStr255_AC("12030000"), kRecordedUser, kRecordedUser, kZweiSchritt, true) !=
                0) {
            ADD_FAILURE() << "no job for the access";
            return nullptr;
        }
        job->AddAuftragsSegment(new answer_test::TestOrder("HKKAZ", nullptr));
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
    const std::string orderCodes = RecordedAnswerSegment("phpfints-dkb-09-response.txt", "HIRMS", "HKTAN");
    const std::string orderHITAN = RecordedAnswerSegment("phpfints-dkb-09-response.txt", "HITAN", "HKTAN");
    const std::string tanCodes = RecordedAnswerSegment("phpfints-dkb-10-response.txt", "HIRMS", "HKTAN");
    const std::string tanHITAN = RecordedAnswerSegment("phpfints-dkb-10-response.txt", "HITAN", "HKTAN");
    for (const std::string* seed : {&orderHITAN, &tanCodes, &tanHITAN})
        ASSERT_FALSE(seed->empty());
    ASSERT_NE(orderCodes.find("0030"), std::string::npos) << orderCodes;

    Script script(Transport::kHTTPS);
    AddSynchronisationAndOpening(script);
    AddStatementOrder(script).AnswerSegment(orderCodes).AnswerSegment(orderHITAN);
    script.Add("TAN step")
        .Segments({"HKTAN"})
        .NewDialog(false)
        .Value("HKTAN:0:3", "6")
        .Value("HKTAN:1", "2")
        .Value("HKTAN:2", "")
        .Value("HKTAN:5", kReference)
        .Value("HKTAN:6", "N")
        .Value("HNSHK:2", "921")
        .Value("HNSHA:3:1", kPIN)
        .Value("HNSHA:3:2", kTAN)
        .AnswerSegment(tanCodes)
        .AnswerSegment(tanHITAN);
    script.Add("order dialog, end").Segments({"HKEND"}).NewDialog(false).MessageNumber(4);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    CHBCIJob* job = SynchronizeAndRunStatementOrder(bank);
    ASSERT_NE(job, nullptr);
    // The bank's verdict on the TAN step is the order's.
    EXPECT_EQ(job->GetAuftragsSegmentAt(1)->GetExecutionStatus(), HBCIExecutionStatus::kExecuted);

    // The TAN came from the host as kind 27 with the bank's challenge.
    ASSERT_EQ(fPINTANHost.tanRequests.size(), 1u);
    EXPECT_EQ(fPINTANHost.tanRequests[0].kind, kHBCICallbackGetTAN);
    EXPECT_EQ(fPINTANHost.tanRequests[0].challenge, kChallenge);
    EXPECT_TRUE(fPINTANHost.tans.empty());

    // PIN and TAN went to the bank, but the protocol shows them only masked.
    const std::string protokoll = Protokoll();
    EXPECT_NE(fProtokoll.messages.find(std::string(CHBCIProtokollHandler::kMaskedPIN) + ":" +
                                       std::string(CHBCIProtokollHandler::kMaskedTAN)),
              std::string::npos);
    EXPECT_EQ(protokoll.find(kPIN), std::string::npos);
    EXPECT_EQ(protokoll.find(kTAN), std::string::npos);
    bank.ExpectNoDeviation();
    EXPECT_EQ(HBCIKernelReset(false), 0);
}

TEST_F(PINTANDialog, AStatementOrderTheBankLetsPassWith3076AsksNoTAN)
{
    const std::string orderCodes = RecordedAnswerSegment("phpfints-dkb-08-response.txt", "HIRMS", "HKKAZ");
    const std::string noSCA = RecordedAnswerSegment("phpfints-dkb-08-response.txt", "HIRMS", "HKTAN", 2);
    const std::string orderHITAN = RecordedAnswerSegment("phpfints-dkb-08-response.txt", "HITAN", "HKTAN");
    ASSERT_FALSE(orderCodes.empty());
    ASSERT_FALSE(orderHITAN.empty());
    ASSERT_NE(noSCA.find("3076"), std::string::npos) << noSCA;

    Script script(Transport::kHTTPS);
    AddSynchronisationAndOpening(script);
    AddStatementOrder(script).AnswerSegment(orderCodes).AnswerSegment(noSCA).AnswerSegment(orderHITAN);
    script.Add("order dialog, end").Segments({"HKEND"}).NewDialog(false).MessageNumber(3);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    CHBCIJob* job = SynchronizeAndRunStatementOrder(bank);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->GetAuftragsSegmentAt(1)->GetExecutionStatus(), HBCIExecutionStatus::kExecuted);
    EXPECT_TRUE(fPINTANHost.tanRequests.empty());
    EXPECT_EQ(fPINTANHost.tans.size(), 1u);
    bank.ExpectNoDeviation();
    EXPECT_EQ(HBCIKernelReset(false), 0);
}

} // namespace

}  // namespace PINTANDialogTestBank_test
