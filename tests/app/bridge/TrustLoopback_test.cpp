// The certificate question of a real connection: the kernel's TLS stream
// connects to openssl s_server on 127.0.0.1 presenting a self-signed
// certificate made by openssl req -x509, asks through the application's
// callback, and the output handler shows the toolkit's trust panel with the
// certificate's subject and the SHA-256 fingerprint openssl prints. The
// default button lets the connection through; the other refuses it. The
// panels are grabbed to the artefacts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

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
        OutputOf("cd '" + fFolder +
                 "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout server.key -out server.pem -days 30 "
                 "-subj '/C=DE/O=Testbank/CN=localhost' 2>/dev/null");
        fOldFolder = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder(fTemp.File("kernel"));
        fWiring.emplace(hbcitest::HooksWithErrorLog());
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        CHBCIInternCertificateWhiteElementList::GetInstance().Clear();
        fPreviousProcedure = CHBCICallback::GetInstance().SetHostProcedure(&KernelCallback);
        fPreviousHandler = gHBCIOutputHandler;
        fHandler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
        fHandler->InitHBCIOutputHandler();
        gHBCIOutputHandler = fHandler;
    }
    void TearDown() override
    {
        if (fHandler != nullptr) {
            gHBCIOutputHandler = fPreviousHandler;
            fHandler->Free();
            CHBCICallback::GetInstance().SetHostProcedure(fPreviousProcedure);
        }
        CHBCIInternCertificateWhiteElementList::GetInstance().Clear();
        FreeElementReadBuffer();
        fWiring.reset();
        HBCICryptSetConfigurationFolder(fOldFolder);
        bridgetest::FreeBridgeApplication();
    }

    // Connects to a fresh server while a timer answers every panel with the
    // button titled `press`, noting what the panels showed.
    int32_t ConnectPressing(const std::string& press)
    {
        loopback::ChildServer server({"/usr/bin/stdbuf", "-oL", "/usr/bin/openssl", "s_server", "-accept",
                                      "127.0.0.1:0", "-cert", fFolder + "/server.pem", "-key",
                                      fFolder + "/server.key", "-www"},
                                     "ACCEPT");
        EXPECT_GT(server.Port(), 0);
        QTimer watch;
        watch.setInterval(20);
        QPointer<QWidget> answered;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* panel = QApplication::activeModalWidget();
            if (panel == nullptr || panel == answered || panel->objectName() != "TrustPanel" || !panel->isVisible())
                return;
            answered = panel;
            if (++fPanels == 1)
                SaveToolkitArtefact(panel->grab().toImage(), "trust-loopback-" + std::to_string(++fGrabs) + ".png");
            for (QLabel* label : panel->findChildren<QLabel*>())
                fLabels.push_back(label->text().remove('\n').toStdString());
            for (QPushButton* button : panel->findChildren<QPushButton*>())
                if (button->text().toStdString() == press) {
                    button->click();
                    return;
                }
            ADD_FAILURE() << "no button " << press;
        });
        watch.start();
        std::unique_ptr<CSSLStream> stream(CSSLStream::Create(nullptr));
        int32_t code = 0;
        try {
            stream->Connect(CStr255_AC("localhost:" + std::to_string(server.Port())), 443);
        } catch (const CException_AC& failure) {
            code = failure.GetError();
        }
        stream->Close();
        return code;
    }
    bool Shows(const std::string& text) const
    {
        for (const std::string& label : fLabels)
            if (label.find(text) != std::string::npos)
                return true;
        return false;
    }

    testfiles::TempFolder fTemp;
    std::string fFolder, fOldFolder;
    std::optional<hbcitest::KernelWiringScope> fWiring;
    HBCICallbackProc fPreviousProcedure = nullptr;
    THBCIOutputHandler* fPreviousHandler = nullptr;
    THBCIOutputHandler* fHandler = nullptr;
    std::vector<std::string> fLabels;
    int fPanels = 0;
    int fGrabs = 0;
};

TEST_F(TrustLoopback, TheDefaultButtonConnectsAndTheOtherRefuses)
{
    std::string fingerprint = OutputOf("openssl x509 -in '" + fFolder + "/server.pem' -noout -fingerprint -sha256");
    ASSERT_NE(fingerprint.find('='), std::string::npos) << "openssl made no certificate";
    fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
    fingerprint.erase(fingerprint.find_last_not_of('\n') + 1);
    const std::string trust = res::GetIndString(kHBCIFilePrompts, kTrustPanelDefaultTitle);
    const std::string refuse = res::GetIndString(kHBCIFilePrompts, kTrustPanelAlternateTitle);

    EXPECT_NE(ConnectPressing(refuse), 0) << "refused, the connection fails";
    EXPECT_EQ(fPanels, 1);
    EXPECT_TRUE(Shows("CN = localhost")) << testing::PrintToString(fLabels);
    EXPECT_TRUE(Shows(fingerprint)) << fingerprint;

    fPanels = 0;
    fLabels.clear();
    EXPECT_EQ(ConnectPressing(trust), 0);
    EXPECT_GE(fPanels, 1);
    EXPECT_TRUE(Shows(fingerprint));
}

} // namespace bridge_trust_loopback_test
