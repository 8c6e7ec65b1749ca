// Loopback servers and a scripted host for the transport tests: the chains
// made by make_test_chains.py, child servers (openssl s_server and our own
// net_test_server.py) on ports the system chooses, and a host that records
// every question the transport asks.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CHBCIElement.h"
#include "CHBCIInternCertificateWhiteElementList.h"
#include "CHBCITransportCallback.h"
#include "HBCICryptSettings.h"
#include "HBCIKernelWiringTestSupport.h"
#include "TestFiles.h"

extern char** environ;

namespace nettest {

using testfiles::TempFolder;

// This folder of the checkout, which holds the servers and the chain maker.
inline std::string SourceFolder() { return std::string(ZENTAVO_TEST_DATA_DIR) + "/../VODARUR/kernel"; }

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process whose standard output is read until it names its port;
// killed (by its own id) when this object dies.
class ChildServer {
public:
    // `portPrefix` is the text before the port on the line that names it.
    ChildServer(const std::vector<std::string>& argv, const std::string& portPrefix)
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&fPid, args[0], &actions, nullptr, args.data(), environ) != 0)
            fPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        fOut = ::fdopen(pipeFds[0], "r");
        char line[512];
        while (fOut != nullptr && std::fgets(line, sizeof line, fOut) != nullptr) {
            const std::string text(line);
            if (const std::size_t at = text.find(portPrefix); at != std::string::npos) {
                const std::string rest = text.substr(at + portPrefix.size());
                fPort = std::atoi(rest.substr(rest.rfind(':') == std::string::npos ? 0 : rest.rfind(':') + 1).c_str());
                break;
            }
        }
    }
    ~ChildServer()
    {
        if (fPid > 0) {
            ::kill(fPid, SIGTERM);
            ::waitpid(fPid, nullptr, 0);
        }
        if (fOut != nullptr)
            std::fclose(fOut);
    }
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    int Port() const { return fPort; }

private:
    pid_t fPid = -1;
    FILE* fOut = nullptr;
    int fPort = 0;
};

// The certificate chains, made once per test process in a folder of its own;
// the test CA becomes the only trust anchor (SSL_CERT_FILE).
class Chains {
public:
    static const Chains& Get()
    {
        static Chains chains;
        return chains;
    }
    std::string Pem(const std::string& name) const { return fFolder.File(name + ".pem"); }
    std::string Key(const std::string& name) const { return fFolder.File(name + ".key"); }
    std::string Crt(const std::string& name) const { return fFolder.File(name + ".crt"); }
    bool Ready() const { return fReady; }

private:
    Chains()
    {
        const std::string command = "/usr/bin/python3 " + SourceFolder() + "/make_test_chains.py " + fFolder.Path();
        fReady = std::system(command.c_str()) == 0;
        ::setenv("SSL_CERT_FILE", Pem("ca").c_str(), 1);
        ::setenv("SSL_CERT_DIR", fFolder.Path().c_str(), 1);
    }
    TempFolder fFolder;
    bool fReady = false;
};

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

// Records every question; answers as told.
class RecordingHost : public CHBCITransportHost {
public:
    struct TrustQuestion {
        int32_t trustResult;
        int32_t code;
        std::string title;
        std::string message;
    };
    RecordingHost() { fPrevious = CHBCITransportCallback::GetInstance().SetHost(this); }
    ~RecordingHost() override { CHBCITransportCallback::GetInstance().SetHost(fPrevious); }

    int32_t ShowCertificateTrustPanel(const CStr255_AC&, int32_t trustResult, const void*, int32_t code,
                                      const CStr255_AC& title, const CStr255_AC& message) override
    {
        questions.push_back({trustResult, code, std::string(title.View()), std::string(message.View())});
        return acceptCertificates ? 0 : (refusal != 0 ? refusal : code);
    }
    int32_t GetInternetPassword(const CStr255_AC& proxyHost, int16_t, int32_t protocol, int32_t,
                                CSecureStr255_AC& user, CSecureStr255_AC& password) override
    {
        passwordQuestions.push_back(std::string(proxyHost.View()) + "/" + std::to_string(protocol));
        if (proxyUser.empty())
            return -1;
        user = proxyUser.c_str();
        password = proxyPassword.c_str();
        return 0;
    }
    int32_t HTTPSRequestFeedback(int32_t kind, const CStr255_AC&, int32_t percent, int32_t length,
                                 const void* data) override
    {
        feedback.emplace_back(kind, percent);
        if (kind == HTTPSFeedbackKind::kDocument && data != nullptr)
            document.assign(static_cast<const char*>(data), static_cast<std::size_t>(length));
        return kind == feedbackFailKind ? feedbackFailAnswer : 0;
    }
    int32_t InsertSavedSecureText(const CStr255_AC& key, const CStr255_AC& name, const CSecureStr255_AC& value) override
    {
        saved[std::string(key.View()) + "/" + std::string(name.View())] = std::string(value.View());
        return 0;
    }
    int32_t GetSavedSecureText(const CStr255_AC& key, const CStr255_AC& name, CSecureStr255_AC& value) override
    {
        const auto found = saved.find(std::string(key.View()) + "/" + std::string(name.View()));
        if (found == saved.end())
            return -1;
        value = found->second.c_str();
        return 0;
    }
    int32_t DeleteSavedSecureText(const CStr255_AC& key, const CStr255_AC& name) override
    {
        saved.erase(std::string(key.View()) + "/" + std::string(name.View()));
        return 0;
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

private:
    CHBCITransportHost* fPrevious = nullptr;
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
