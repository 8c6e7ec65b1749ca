// The kernel's synchronisation and parameter-data entries end to end: an
// open kernel session whose dialogs go over TCP to the scripted test bank,
// answered with recorded bank messages where one fits.
#include <gtest/gtest.h>

#include <tuple>
#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "HBCITestBank.h"
#include "KernelTestSession.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIKernel.h"

namespace KernelParameterDataTestBank_test {

namespace {

using testbank::HBCITestBank;
using testbank::Script;
using testbank::Transport;

constexpr int32_t kRunFailed = -32003;
// A key-file access: its dialogs go over plain TCP.
constexpr int16_t kProcedure = 10;
// A recorded HBCI 2.2 answer whose BPD list only the versions 2.01 to 2.2.
constexpr const char* kBPDOnly22 = "hbci4java-spk-neumarkt-01-response.txt";
constexpr const char* kBankOnly22 = "76052080";
// A recorded FinTS 3.0 answer whose BPD list 3.0.
constexpr const char* kBPD300 = "hbci4java-spk-muldental-04-response.txt";
constexpr const char* kBank300 = "86050200";

class KernelAgainstTestBank : public kernel_test::KernelSession {
protected:
    void OpenForBank()
    {
        ASSERT_EQ(Open(), 0);
        SetHBCIDialogFactory(&NewTCPHBCIDialog);
    }
    void TearDown() override
    {
        for (const std::string& bank : fBanks)
            for (int32_t version : {300, 220, 210, 201})
                CHBCIBPDListElementList::GetInstance().RemoveBank(280, CKreditinstitutsCode(bank.c_str()), version);
        KernelSession::TearDown();
    }
    // The bank's parameters are forgotten after the test.
    CStr255_AC Bank(const std::string& code)
    {
        fBanks.push_back(code);
        return CStr255_AC(code.c_str());
    }

    std::vector<std::string> fBanks;
};

// An anonymous opening in `version` answered by `answerFile` (or by the
// return code alone), followed by the dialog end when the opening worked.
testbank::Step& AddAnonymousDialog(Script& script, const std::string& name, const std::string& bank,
                                   int32_t version, const std::string& answerFile, const std::string& code = "")
{
    testbank::Step& init = script.AddAnonymousInit(name, bank).HBCIVersion(version);
    if (!answerFile.empty())
        init.AnswerFile(answerFile);
    if (!code.empty())
        init.AddReturnCode(code);
    if (code.empty() || code[0] != '9')
        script.AddDialogEnd(name + ", end", 2);
    return init;
}

struct DetectCase {
    const char* name;
    const char* bank;
    // (version, answer file, return code) per anonymous dialog, in order.
    std::vector<std::tuple<int32_t, std::string, std::string>> dialogs;
    int32_t result;
    int32_t version;
};

class DetectVersionAgainstTestBank : public KernelAgainstTestBank,
                                     public ::testing::WithParamInterface<DetectCase> {};

TEST_P(DetectVersionAgainstTestBank, TriesVersionsInOrderAndSettlesOnOneTheBPDList)
{
    if (!HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "recorded bank answers not found in " << HBCITestBank::RecordedDataFolder();
    const DetectCase& c = GetParam();
    Script script(Transport::kTCP);
    for (const auto& [version, file, code] : c.dialogs)
        AddAnonymousDialog(script, "anonymous " + std::to_string(version), c.bank, version, file, code);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    OpenForBank();

    int32_t version = -1;
    EXPECT_EQ(HBCIKernelDetectHBCIVersion(280, Bank(c.bank), CStr255_AC(bank.URL().c_str()), kProcedure, &version),
              c.result);
    EXPECT_EQ(version, c.version);
    bank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(
    Banks, DetectVersionAgainstTestBank,
    ::testing::Values(
        DetectCase{"BPDListOnly22", kBankOnly22, {{300, kBPDOnly22, ""}, {220, kBPDOnly22, ""}}, 0, 220},
        DetectCase{"BPDList300", kBank300, {{300, kBPD300, ""}}, 0, 300},
        DetectCase{"RefusedUnder300", kBankOnly22, {{300, "", "9010"}, {220, kBPDOnly22, ""}}, 0, 220}),
    [](const auto& info) { return std::string(info.param.name); });

struct AnonymousBPDCase {
    const char* name;
    bool keepBPD;
    const char* answerFile;
    const char* code;
    int32_t result;
    bool bpdChanged;
};

class FetchBPDAgainstTestBank : public KernelAgainstTestBank,
                                public ::testing::WithParamInterface<AnonymousBPDCase> {};

TEST_P(FetchBPDAgainstTestBank, AnonymousOpeningFetchesTheBanksParameters)
{
    if (!HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "recorded bank answers not found in " << HBCITestBank::RecordedDataFolder();
    const AnonymousBPDCase& c = GetParam();
    Script script(Transport::kTCP);
    // Without stored parameters the opening announces BPD version 0.
    AddAnonymousDialog(script, "anonymous", kBankOnly22, 220, c.answerFile, c.code).Value("HKVVB:1", "0");
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    OpenForBank();

    bool changed = !c.bpdChanged;
    EXPECT_EQ(HBCIFetchBPDAnonymous(220, 280, Bank(kBankOnly22), kProcedure, c.keepBPD, &changed,
                                    CStr255_AC(bank.URL().c_str())),
              c.result);
    EXPECT_EQ(changed, c.bpdChanged);
    bank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FetchBPDAgainstTestBank,
    ::testing::Values(AnonymousBPDCase{"RecordedBPD", false, kBPDOnly22, "", 0, true},
                      AnonymousBPDCase{"AnonymousAccessRefused", false, "", "9955", 0, false},
                      AnonymousBPDCase{"OtherRefusal", false, "", "9010", kRunFailed, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace KernelParameterDataTestBank_test
