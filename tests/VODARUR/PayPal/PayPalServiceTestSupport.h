// The loopback stand-in of the PayPal service (paypal_test_service.py)
// for the tests of whole runs: the fixture starts it with the test chains'
// certificates, points the four endpoints at it, writes its answer script
// and reads the requests it logged; the return messages of answers as
// comparable rows.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CHBCIDialogController.h"
#include "CHBCIProtokollHandler.h"
#include "CryptoTestTools.h"
#include "LoopbackServers.h"
#include "PayPalTestSupport.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIText.h"
#include "security/PasswordStore.h"

namespace paypaltest {

namespace fs = std::filesystem;

// An owned copy of a return message, so a row stays valid after the segment is gone and can be
// written as a literal in an expected list.
struct Rueckmeldung {
    int32_t code;
    std::string text;
    std::string parameter;
    bool operator==(const Rueckmeldung&) const = default;
};

// Lives in the namespace of the type so that GoogleTest finds it by argument lookup and prints
// readable rows when a comparison fails.
inline std::ostream& operator<<(std::ostream& out, const Rueckmeldung& r)
{
    return out << r.code << " \"" << r.text << "\" [" << r.parameter << "]";
}

inline std::vector<Rueckmeldung> ReturnMessagesOf(const CHBCIRueckmeldungBaseSegment& segment)
{
    std::vector<Rueckmeldung> all;
    // Positions count from 1 up to and including the count, here as in FindSegment.
    for (int32_t i = 1; i <= segment.GetRueckmeldungCount(); ++i) {
        const CHBCIRueckmeldung* rm = segment.GetRueckmeldungAt(i);
        all.push_back({rm->GetCode(), std::string(rm->GetText().View()), std::string(rm->GetParameterText().View())});
    }
    return all;
}

inline std::string Text(int16_t group, int16_t index)
{
    return std::string(GetHBCIText(group, index).View());
}

// Returns the first segment that is a Segment or derived from it, or null when the message has
// none. The result points at the message's own segment, not at a copy.
template <class Segment>
Segment* FindSegment(const CHBCINachricht& message)
{
    for (int32_t i = 1; i <= message.GetSegmentCount(); ++i)
        if (auto* found = dynamic_cast<Segment*>(message.GetSegmentAt(i)))
            return found;
    return nullptr;
}

inline const std::string kServiceScript = std::string(ZENTAVO_TEST_DATA_DIR) + "/../VODARUR/PayPal/paypal_test_service.py";

// A client certificate and key (PEM) for `cn`, issued by the test chains'
// root `issuer`; made once per process.
inline std::string ClientPEM(const std::string& issuer)
{
    // Keyed by issuer, so the openssl runs happen once for each root.
    static std::map<std::string, std::string> made;
    if (auto found = made.find(issuer); found != made.end())
        return found->second;
    const loopback::Chains& chains = loopback::Chains::Get();
    static testfiles::TempFolder folder;
    const std::string key = folder.File(issuer + "-client.key");
    const std::string csr = folder.File(issuer + "-client.csr");
    const std::string crt = folder.File(issuer + "-client.crt");
    // The second command signs the request written by the first, so it runs only if that one
    // succeeded.
    const bool ok =
        cryptotest::RunTool("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + key +
                            " -subj /CN=paypal-api-client -out " + csr) == 0 &&
        cryptotest::RunTool("openssl x509 -req -in " + csr + " -CA " + chains.Pem(issuer) + " -CAkey " +
                            chains.Key(issuer) + " -set_serial 4711 -days 30 -out " + crt) == 0;
    // Certificate and key are joined into one PEM text. An empty string means that a tool failed,
    // and it is kept like a success, so later calls do not try again.
    const std::string pem = ok ? loopback::ReadWholeFile(crt) + loopback::ReadWholeFile(key) : std::string();
    made[issuer] = pem;
    return pem;
}

class PayPalServiceTest : public PayPalKernelTest {
protected:
    void SetUp() override
    {
        PayPalKernelTest::SetUp();
        // A failed ASSERT in the base's SetUp only leaves that function, so it has to be checked
        // here before going on without a kernel.
        if (HasFatalFailure())
            return;
        const loopback::Chains& chains = loopback::Chains::Get();
        if (!chains.Ready())
            GTEST_SKIP() << "the test certificate chains could not be made";
        ::unsetenv("https_proxy");
        ::unsetenv("HTTPS_PROXY");
        // The dialog factory and the password store folder are global. Their former values are
        // kept for TearDown to put back.
        fPreviousFactory = SetHBCIDialogFactory(&NewTCPHBCIDialog);
        fPreviousStore = security::PasswordStoreFolder();
        security::SetPasswordStoreFolder(fFolder.File("store"));
        fs::create_directories(fFolder.File("store"));
        fScript = fFolder.File("script.json");
        fLog = fFolder.File("requests.jsonl");
        // Writes a default answer before the server is started with the path of this file. It
        // needs fScript to be set already.
        Script(R"([{"ack": "Success"}])");
        // The ports are read directly after this, so the server must have written its ports file
        // by the time it reports "ready:".
        fServer.emplace(std::vector<std::string>{"/usr/bin/python3", kServiceScript, chains.Pem("good"),
                                                 chains.Key("good"), chains.Pem("ca"), fScript, fLog,
                                                 fFolder.File("ports")},
                        "ready:");
        std::ifstream ports(fFolder.File("ports"));
        // Missing or unreadable numbers leave 0, which the two assertions catch.
        ports >> fSignaturePort >> fCertificatePort;
        ASSERT_GT(fSignaturePort, 0);
        ASSERT_GT(fCertificatePort, 0);
        // The live endpoints are redirected too, so a job made with live = true also ends at the
        // loopback server.
        for (bool live : {false, true}) {
            SetPayPalEndpoint(live, true, Url(fSignaturePort));
            SetPayPalEndpoint(live, false, Url(fCertificatePort));
        }
    }
    void TearDown() override
    {
        // TearDown also runs after a skip or failure in SetUp, so the server may never have been
        // created.
        if (fServer)
            fServer->Stop();
        // The former factory may itself have been null; in that case a created server is the sign
        // that the factory was replaced.
        if (fPreviousFactory != nullptr || fServer)
            SetHBCIDialogFactory(fPreviousFactory);
        if (fServer)
            security::SetPasswordStoreFolder(fPreviousStore);
        // Comes last because it closes the kernel, resets the endpoints and then searches the
        // captured output for credentials.
        PayPalKernelTest::TearDown();
    }

    static CStr255_AC Url(int port) { return CStr255_AC("https://127.0.0.1:" + std::to_string(port) + "/2.0/"); }

    // Replaces the whole script. The temporary stream closes at the end of the statement, so the
    // content is in the file when the call returns.
    void Script(const std::string& json) { std::ofstream(fScript, std::ios::trunc) << json; }

    // Expects one JSON document per line. A log that does not exist yet gives an empty list, while
    // a malformed line throws.
    std::vector<nlohmann::json> Logged() const
    {
        std::vector<nlohmann::json> entries;
        std::ifstream in(fLog);
        for (std::string line; std::getline(in, line);)
            entries.push_back(nlohmann::json::parse(line));
        return entries;
    }

    // Files the PEM bytes under the access's user in the store folder that SetUp placed inside the
    // test's own folder.
    void KeepCertificate(const Credentials& c, const std::string& pem)
    {
        security::PasswordItem item;
        item.service = kPayPalCertificateService;
        item.account = c.user;
        ASSERT_EQ(security::AddPassword(item, std::span<const uint8_t>(
                                                  reinterpret_cast<const uint8_t*>(pem.data()), pem.size())),
                  0);
    }

    // A new job of the access.
    CHBCIJob* NewJob(const Credentials& c, int32_t procedure = kPayPalSignatureProcedure, bool live = false)
    {
        CHBCIJob* job = HBCINewPayPalJob(live ? 1 : 0);
        EXPECT_NE(job, nullptr);
        EXPECT_EQ(HBCIAddPayPalUser(job, CStr255_AC(c.user).Pascal(), procedure), 0);
        return job;
    }

    // Runs the job to its end, as the kernel's controller does.
    CHBCIJob* RunJob(CHBCIJob* job)
    {
        // The job has to be prepared before the controller gets it. The protocol scope is declared
        // ahead of the controller and so outlasts it. The same job is returned, which allows
        // RunJob(NewJob(c)).
        EXPECT_TRUE(job->Prepare());
        const CHBCIProtokollScope scope(CHBCIProtokollHandler::GetInstance());
        CHBCIDialogController controller({job});
        controller.Run();
        return job;
    }

    // The protocol files of the runs so far, one after the other.
    std::string Protocol() const
    {
        // The order in which the files are visited is unspecified, so the result suits a search
        // for content but not a check of sequence.
        std::string protocol;
        for (const auto& entry : fs::recursive_directory_iterator(fFolder.File("protokolle")))
            if (entry.is_regular_file())
                protocol += loopback::ReadWholeFile(entry.path().string());
        return protocol;
    }

    // The HIRMS codes of the answer to the job's request `index`.
    static std::vector<int32_t> HIRMSCodes(CHBCIJob& job, int32_t index)
    {
        std::vector<int32_t> codes;
        // A missing request, a missing answer and an answer without HIRMS all give an empty list.
        // Only the first HIRMS segment is read.
        CHBCINachricht* message = job.GetNachrichtAt(index);
        CHBCIAntwortNachricht* answer = message != nullptr ? message->GetAntwortNachricht() : nullptr;
        if (answer == nullptr)
            return codes;
        if (const auto* hirms = FindSegment<CHBCIRueckmeldungSegment>(*answer))
            for (const Rueckmeldung& rm : ReturnMessagesOf(*hirms))
                codes.push_back(rm.code);
        return codes;
    }

    // Doubles as a marker of how far SetUp got, which TearDown uses to decide what to restore.
    std::optional<loopback::ChildServer> fServer;
    HBCIDialogFactory fPreviousFactory = nullptr;
    std::string fPreviousStore;
    std::string fScript;
    std::string fLog;
    int fSignaturePort = 0;
    int fCertificatePort = 0;
};


} // namespace paypaltest
