// The bank-key page of a new key file under HBCI 3.0 whose medium offers
// several profiles: a bank that refuses the keys for the chosen profile
// makes the page take the next profile of the assistant's list and ask
// again, without leaving the page; a bank that refuses every profile ends
// the page with the failure once the list is used up. The scripted test
// bank answers, its RDH side signing the keys it hands out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AssistentWindowTest.h"
#include "HBCITestBank.h"
#include "PythonScripts.h"
#include "RDHTestBankKeys.h"
#include "ui/FileDialogs.h"

namespace bank_key_profile_retry_test {

namespace fs = std::filesystem;

constexpr const char* kBank = "10020030";
constexpr const char* kPassword = "geheim123";
constexpr int16_t kRDH1 = 10;
constexpr uint32_t kKeysOverNetwork = ui::FourCC("KTCP");

class BankKeyProfileRetry : public assistenttest::AssistentWindowTest {
protected:
    void SetUp() override
    {
        AssistentWindowTest::SetUp();
        if (!PythonHasModule("cryptography"))
            GTEST_SKIP() << "python3-cryptography is not installed; the test bank's RDH side needs it";
        fFolder = fs::temp_directory_path() / ("bank-key-profile-retry-" + std::to_string(getpid()));
        fs::remove_all(fFolder);
        fs::create_directories(fFolder);
        ui::SetPutFileHook([this](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
            answer.path = (fFolder / ("key-" + std::to_string(++fFiles) + ".rdh")).string();
            return 0;
        });
    }
    void TearDown() override
    {
        ui::SetPutFileHook(nullptr);
        AssistentWindowTest::TearDown();
        fs::remove_all(fFolder);
    }
    // A new key file of `user` switched to the first of the profiles the
    // kernel offers for it under HBCI 3.0, the others left in `profiles`.
    void MakeKeyFile(const std::string& user, int32_t& procedure, assistkernel::ProfileList& profiles)
    {
        PanelSecret secret;
        secret.Assign(kPassword);
        {
            bridgetest::DialogSteps steps({}); // the kernel's removable-disk question
            ASSERT_EQ(assistkernel::CreateKeyFile(kBank, user, kRDH1, secret.Span()), 0);
        }
        ASSERT_EQ(assistkernel::GetSecurityProfiles(300, kBank, user, kRDH1, profiles, false, 0), 0);
        procedure = kRDH1;
        ASSERT_EQ(assistkernel::SelectNextProfile(300, kBank, user, procedure, profiles), 0);
    }
    // The bank's key pairs, made once a process.
    static const rdhtestbank::BankKeyPair& BankKey(char kind)
    {
        static const rdhtestbank::BankKeyPair signing(2048);
        static const rdhtestbank::BankKeyPair encryption(2048);
        return kind == 'S' ? signing : encryption;
    }
    // Next with the kernel's questions answered: the key hash confirmed,
    // the password given; other questions cancelled and noted.
    void NextAnswering()
    {
        std::vector<bridgetest::DialogSteps::Step> answers(12, [this](TWindow&, TDialogView& dialog) {
            if (dialog.FindSubView(ui::FourCC("HASH")) != nullptr) {
                ++fHashQuestions;
                dialog.Dismiss(ui::FourCC("OK  "));
                return;
            }
            if (auto* field = dynamic_cast<TStaticText*>(dialog.FindSubView(ui::FourCC("PSWD")))) {
                field->SetText(kPassword, false);
                dialog.Dismiss(ui::FourCC("OK  "));
                return;
            }
            std::string text;
            if (auto* shown = dynamic_cast<TStaticText*>(dialog.FindSubView(ui::FourCC("TEXT"))))
                shown->GetText(text);
            fOthers.push_back(text);
            dialog.Dismiss(ui::FourCC("CNCL"));
        });
        bridgetest::DialogSteps steps(answers);
        Click(kAssistentNext);
    }

    fs::path fFolder;
    int fFiles = 0;
    int fHashQuestions = 0;
    std::vector<std::string> fOthers;
};

// The anonymous key request the kernel sends for a profile ("RAH:10",
// "RDH:10"), in either of the two forms it tries; each refused by the bank.
void RefuseProfile(testbank::Script& script, const std::string& profile)
{
    for (const auto& order : {std::vector<std::string>{"HKIDN", "HKVVB", "HKISA", "HKISA"},
                              std::vector<std::string>{"HKIDN", "HKISA", "HKISA", "HKVVB"}})
        script.Add("refused " + profile).Segments(order).NewDialog().Signatures(0).Encrypted(false)
            .Value("HKISA:3", profile).ReplaceReturnCodes().AddReturnCode("9800").AddReturnCode("9210", "HKISA");
}

// The bank's public key of `kind` as HIISA segment `number` answering the
// request's segment `number` + 1, in the modes of RDH-10: PSS signatures,
// PKCS #1 v1.5 encryption.
std::string KeySegment(int number, char kind, const rdhtestbank::BankKeyPair& pair)
{
    auto binary = [](const HBCISecByteBlock& block) {
        return "@" + std::to_string(block.size()) + "@" +
               std::string(reinterpret_cast<const char*>(block.data()), block.size());
    };
    return "HIISA:" + std::to_string(number) + ":3:" + std::to_string(number + 1) + "+1+KEYS+1+224+280:" + kBank +
           ":" + kBank + ":" + kind + ":1:1+" + (kind == 'S' ? "6:19" : "5:18") + ":10:" + binary(pair.modulus) +
           ":12:" + binary(pair.exponent) + ":13";
}

TEST_F(BankKeyProfileRetry, ARefusedProfileMakesThePageAskAgainWithTheNextOne)
{
    struct Case {
        const char* user;
        std::vector<std::string> refused; // in the order the page tries them
        bool accepted;                     // the next profile's keys are handed out
        int16_t page;
        int32_t procedure;
        std::vector<int32_t> left;
    };
    for (const Case& c : {Case{"rita", {"RAH:10"}, true, 3353, 160, {152}},
                          Case{"rolf", {"RAH:10", "RDH:10", "RDH:2"}, false, kKontoAssistentFailure, 152, {}}}) {
        SCOPED_TRACE(c.user);
        int32_t procedure = 0;
        assistkernel::ProfileList profiles{};
        ASSERT_NO_FATAL_FAILURE(MakeKeyFile(c.user, procedure, profiles));
        ASSERT_EQ(procedure, 170);
        testbank::Script script(testbank::Transport::kTCP);
        script.BankKey('S', BankKey('S').privateDER).BankKey('V', BankKey('V').privateDER);
        for (const std::string& profile : c.refused)
            RefuseProfile(script, profile);
        if (c.accepted) {
            script.Add("keys").Segments({"HKIDN", "HKVVB", "HKISA", "HKISA"}).NewDialog().Signatures(0)
                .Encrypted(false).Value("HKISA:3", "RDH:10").GiveDialogId("KEYS").SignAnswer()
                .AnswerSegment(KeySegment(3, 'S', BankKey('S')))
                .AnswerSegment(KeySegment(4, 'V', BankKey('V')));
            script.AddDialogEnd("keys, end", 2);
        }
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());

        ASSERT_NO_FATAL_FAILURE(Start(3352, static_cast<int16_t>(procedure), c.user, [&] {
            fKonto->fServerAddress = bank.URL();
            fKonto->fProfiles = profiles;
            fKonto->fProfilesFetched = true;
        }));
        Choose(kKeysOverNetwork);
        NextAnswering();
        EXPECT_EQ(Current(), c.page);
        EXPECT_EQ(fKonto->fVerfahren, c.procedure);
        std::vector<int32_t> left;
        for (uint16_t i = 0; i < fKonto->fProfiles.count; ++i)
            left.push_back(fKonto->fProfiles.codes[i]);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(fHashQuestions, c.accepted ? 1 : 0);
        EXPECT_TRUE(fOthers.empty()) << fOthers.front();
        int32_t changed = -1;
        EXPECT_EQ(fKonto->GetNumValue("ChangedZugangBankKeyPanel", changed), c.accepted);
        if (c.accepted)
            EXPECT_EQ(changed, 3352);
        // Taken: the file now lacks only the customer's keys.
        EXPECT_EQ(assistkernel::CheckBankKeys(kBank, c.user, fKonto->fVerfahren), c.accepted ? -32506 : -32507);
        bank.ExpectNoDeviation();
        fKonto->Close(false);
        fKonto = nullptr;
        fHashQuestions = 0;
    }
}

} // namespace bank_key_profile_retry_test
