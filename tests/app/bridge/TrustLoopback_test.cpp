// The certificate question of a real connection: the kernel's TLS stream
// connects to openssl s_server on 127.0.0.1 presenting a self-signed
// certificate made by openssl req -x509, asks through the application's
// callback, and the output handler shows the toolkit's trust panel with the
// certificate's subject and the SHA-256 fingerprint openssl prints. The
// default button lets the connection through; the other refuses it. The
// panels are grabbed to the artefacts.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "BridgeViewEnvironment.h"
#include "CHBCICallback.h"
#include "CHBCIElement.h"
#include "CHBCIInternCertificateWhiteElementList.h"
#include "CSSLStream.h"
#include "HBCICryptSettings.h"
#include "HBCIKernelWiringTestSupport.h"
#include "LoopbackServers.h"
#include "ProgramOutput.h"
#include "TestFiles.h"
#include "UHBCI.h"
#include "UHBCIOutputHandler.h"
#include "TrustPanelAnswer.h"
#include "UHBCIZugangChanges.h"
#include "resources/ResourceManager.h"

namespace bridge_trust_loopback_test {

class TrustLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        bridgetest::StartBridgeViews();
        ASSERT_TRUE(bridgetest::MakeBridgeApplication());
        fFolder = fTemp.File("server");
        std::filesystem::create_directories(fFolder);
        // The server's key and certificate are made afresh for each test. The error output of
        // openssl is discarded, so a failure here first shows when the test finds no fingerprint.
        OutputOf("cd '" + fFolder +
                 "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout server.key -out server.pem -days 30 "
                 "-subj '/C=DE/O=Testbank/CN=localhost' 2>/dev/null");
        fOldFolder = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder(fTemp.File("kernel"));
        fWiring.emplace(hbcitest::HooksWithErrorLog());
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        // An earlier entry for the certificate would let the connection through without the panel
        // the test waits for. TearDown clears the list again for the tests that follow.
        CHBCIInternCertificateWhiteElementList::GetInstance().Clear();
        fPreviousProcedure = CHBCICallback::GetInstance().SetHostProcedure(&KernelCallback);
        fPreviousHandler = gHBCIOutputHandler;
        fHandler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
        fHandler->InitHBCIOutputHandler();
        gHBCIOutputHandler = fHandler;
    }
    void TearDown() override
    {
        // fHandler is set after the host procedure has been replaced, so a non-null handler also
        // means that fPreviousProcedure is there to put back.
        if (fHandler != nullptr) {
            gHBCIOutputHandler = fPreviousHandler;
            fHandler->Free();
            CHBCICallback::GetInstance().SetHostProcedure(fPreviousProcedure);
        }
        CHBCIInternCertificateWhiteElementList::GetInstance().Clear();
        FreeElementReadBuffer();
        // The optional lets SetUp build the wiring scope and TearDown end it at a chosen point,
        // before the old configuration folder is put back.
        fWiring.reset();
        HBCICryptSetConfigurationFolder(fOldFolder);
        bridgetest::FreeBridgeApplication();
    }

    // Connects to a fresh server while every panel is answered with the
    // button titled `press` and grabbed.
    int32_t ConnectPressing(const std::string& press)
    {
        // Port 0 lets the system choose a free port, which is learnt from the server's ACCEPT
        // line. stdbuf makes the output line-buffered; written to a pipe, that line could
        // otherwise sit in the buffer and the port would not be seen in time.
        loopback::ChildServer server({"/usr/bin/stdbuf", "-oL", "/usr/bin/openssl", "s_server", "-accept",
                                      "127.0.0.1:0", "-cert", fFolder + "/server.pem", "-key",
                                      fFolder + "/server.key", "-www"},
                                     "ACCEPT");
        EXPECT_GT(server.Port(), 0);
        // A new answer object for each connection starts the panel count afresh. It outlives the
        // call, so the test can read what the panel showed. The grabs are numbered
        // trust-loopback-1.png, then trust-loopback-2.png.
        fAnswer.emplace(press, "trust-loopback-" + std::to_string(++fGrabs) + ".png");
        std::unique_ptr<CSSLStream> stream(CSSLStream::Create(nullptr));
        int32_t code = 0;
        // A refused connection comes back as an exception whose error becomes the result; 0 means
        // connected. The stream is closed in both cases.
        try {
            stream->Connect(CStr255_AC("localhost:" + std::to_string(server.Port())), 443);
        } catch (const CException_AC& failure) {
            code = failure.GetError();
        }
        stream->Close();
        return code;
    }
    testfiles::TempFolder fTemp;
    std::string fFolder, fOldFolder;
    std::optional<hbcitest::KernelWiringScope> fWiring;
    HBCICallbackProc fPreviousProcedure = nullptr;
    THBCIOutputHandler* fPreviousHandler = nullptr;
    THBCIOutputHandler* fHandler = nullptr;
    std::optional<bridgetest::TrustPanelAnswer> fAnswer;
    int fGrabs = 0;
};

TEST_F(TrustLoopback, TheDefaultButtonConnectsAndTheOtherRefuses)
{
    std::string fingerprint = OutputOf("openssl x509 -in '" + fFolder + "/server.pem' -noout -fingerprint -sha256");
    ASSERT_NE(fingerprint.find('='), std::string::npos) << "openssl made no certificate";
    // The output is a label, an equals sign, the fingerprint and a newline. From "sha256
    // Fingerprint=AB:CD" with its newline the two steps leave "AB:CD", the form looked for in the
    // panel's labels.
    fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
    fingerprint.erase(fingerprint.find_last_not_of('\n') + 1);
    const std::string trust = res::GetIndString(kHBCIFilePrompts, kTrustPanelDefaultTitle);
    const std::string refuse = res::GetIndString(kHBCIFilePrompts, kTrustPanelAlternateTitle);

    // Refusing comes first, because a trusted certificate could be remembered and the next
    // connection might then ask nothing. The panel shown again in the second run also proves that
    // the refusal was not stored as trust.
    EXPECT_NE(ConnectPressing(refuse), 0) << "refused, the connection fails";
    EXPECT_EQ(fAnswer->panels, 1);
    EXPECT_TRUE(fAnswer->Shows("CN = localhost")) << testing::PrintToString(fAnswer->labels);
    EXPECT_TRUE(fAnswer->Shows(fingerprint)) << fingerprint;

    EXPECT_EQ(ConnectPressing(trust), 0);
    EXPECT_GE(fAnswer->panels, 1);
    EXPECT_TRUE(fAnswer->Shows(fingerprint));
}

} // namespace bridge_trust_loopback_test
