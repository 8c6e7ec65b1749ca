// Loopback servers and a scripted host for the transport tests: the chains
// made by make_test_chains.py, child servers (openssl s_server and our own
// net_test_server.py) on ports the system chooses, and a host that records
// every question the transport asks.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CHBCIElement.h"
#include "CHBCIInternCertificateWhiteElementList.h"
#include "HBCIFakeHost.h"
#include "HBCICryptSettings.h"
#include "HBCIKernelWiringTestSupport.h"
#include "LoopbackServers.h"
#include "TestFiles.h"

namespace nettest {

using testfiles::TempFolder;

// This folder of the checkout, which holds the servers and the chain maker.
inline std::string SourceFolder() { return loopback::KernelTestFolder(); }

using loopback::Chains;
using loopback::ChildServer;
using loopback::ReadWholeFile;

// openssl s_server presenting `name`'s chain on 127.0.0.1.
inline std::vector<std::string> OpenSSLServerArgs(const std::string& name, const std::vector<std::string>& extra = {})
{
    const Chains& chains = Chains::Get();
    // Line-buffered, so that the port line arrives while the server runs.
    std::vector<std::string> args = {"/usr/bin/stdbuf", "-oL",     "/usr/bin/openssl", "s_server",      "-accept",
                                     "127.0.0.1:0",     "-cert",   chains.Crt(name),   "-key",          chains.Key(name),
                                     "-www"};
    // The server's own security level would refuse to send a SHA-1 chain.
    if (name == "viasha1")
        args.insert(args.end(), {"-cert_chain", chains.Pem("sha1ca"), "-cipher", "DEFAULT@SECLEVEL=0"});
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Records every question of the transport; answers as told.
class RecordingHost : public FakeHBCIHost {
public:
    struct TrustQuestion {
        int32_t trustResult;
        int32_t code;
        std::string title;
        std::string message;
    };
    RecordingHost() { fPrevious = FakeHBCIHost::Install(this); }
    ~RecordingHost() override { FakeHBCIHost::Install(fPrevious); }

    int32_t Alert(const HBCIAlertRequest& request) override
    {
        alerts.emplace_back(request.text.View());
        return 0;
    }
    int32_t Other(HBCICallbackRecord& r) override
    {
        switch (r.kind) {
        case kHBCICallbackShowCertificateTrustPanel: {
            const HBCICallbackTrustPanelArgs& q = r.trustPanel;
            questions.push_back({q.trustResult, q.failureCode, std::string(CStr255_AC(q.title).View()),
                                 std::string(CStr255_AC(q.message).View())});
            return acceptCertificates ? 0 : (refusal != 0 ? refusal : q.failureCode);
        }
        case kHBCICallbackGetInternetPassword: {
            HBCICallbackInternetPasswordArgs& q = r.internetPassword;
            passwordQuestions.push_back(std::string(CStr255_AC(q.proxyHost).View()) + "/" + std::to_string(q.protocol));
            if (proxyUser.empty())
                return -1;
            CPascalStr_AC::AssignStdStringMax(q.user, proxyUser, 255);
            CPascalStr_AC::AssignStdStringMax(q.password, proxyPassword, 255);
            return 0;
        }
        case kHBCICallbackHTTPSRequestFeedback: {
            const HBCICallbackHTTPSFeedbackArgs& q = r.httpsFeedback;
            feedback.emplace_back(q.progressKind, q.percent);
            if (q.progressKind == 4 && q.data != nullptr)
                document.assign(static_cast<const char*>(q.data), static_cast<std::size_t>(q.length));
            return q.progressKind == feedbackFailKind ? feedbackFailAnswer : 0;
        }
        case kHBCICallbackInsertSavedSecureText:
            saved[Key(r)] = std::string(CStr255_AC(r.secureText.secret).View());
            return 0;
        case kHBCICallbackGetSavedSecureText: {
            const auto found = saved.find(Key(r));
            if (found == saved.end())
                return -1;
            CPascalStr_AC::AssignStdStringMax(r.secureText.secret, found->second, 255);
            return 0;
        }
        case kHBCICallbackDeleteSavedSecureText:
            saved.erase(Key(r));
            return 0;
        default:
            return 0;
        }
    }

    bool acceptCertificates = false;
    int32_t refusal = 0;
    std::string proxyUser;
    std::string proxyPassword;
    int32_t feedbackFailKind = 0;
    int32_t feedbackFailAnswer = 0;
    std::vector<TrustQuestion> questions;
    std::vector<std::string> passwordQuestions;
    std::vector<std::pair<int32_t, int32_t>> feedback;
    std::string document;
    std::map<std::string, std::string> saved;
    std::vector<std::string> alerts;

private:
    static std::string Key(const HBCICallbackRecord& r)
    {
        return std::string(CStr255_AC(r.secureText.savedKey1).View()) + "/" +
               std::string(CStr255_AC(r.secureText.savedKey2).View());
    }
    FakeHBCIHost* fPrevious = nullptr;
};

// The kernel started as for a run, with an installation of its own (its key
// material protects the white list's records) and an empty white list.
class WiredNetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fOldFolder = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder(fConfig.File("kernel"));
        fWiring.emplace(hbcitest::HooksWithErrorLog());
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        CHBCIInternCertificateWhiteElementList::GetInstance().Clear();
    }
    void TearDown() override
    {
        CHBCIInternCertificateWhiteElementList::GetInstance().Clear();
        FreeElementReadBuffer();
        fWiring.reset();
        HBCICryptSetConfigurationFolder(fOldFolder);
    }

    TempFolder fConfig;
    TempFolder fData;
    std::string fOldFolder;
    std::optional<hbcitest::KernelWiringScope> fWiring;
};

} // namespace nettest
