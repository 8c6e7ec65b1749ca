// A statement order end to end over HTTPS against the scripted test bank,
// with the two-step medium the kernel makes for code 40 and the answers of
// a recorded bank (../shared/data/fints, phpfints-dkb-09 and -10): the
// bridge started as the program starts it, the PIN typed into its password
// dialog, the bank's challenge shown in the TAN dialog, the TAN typed there
// offscreen; the order is executed and neither the kernel's protocol nor the
// run's protocol window holds the TAN.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "../../VODARUR/pintan/RecordedTwoStepBank.h"
#include "BridgeViewEnvironment.h"
#include "CHBCIIntern2SchrittTANManuell.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CHBCIJob.h"
#include "CHBCIProtokollHandler.h"
#include "HBCIKernelWiringTestSupport.h"
#include "MemoryZugangIDFile.h"
#include "UDialog.h"
#include "UHBCI.h"
#include "UHBCIAntwortNachricht_test_support.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIKernel.h"
#include "UHBCIOutputHandler.h"
#include "UPassword.h"
#include "UProtokollHandler.h"
#include "UHBCIServices.h"
#include "UStaticText.h"
#include "UWindow.h"
#include "ZentavoKernel.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace bridge_tan_test_bank_test {

namespace fs = std::filesystem;
using namespace recordedtwostep;

// Both values go into the bank's script as well as into the dialogs, so what is typed matches what
// the bank expects. The test ends by searching the recorded protocol for these strings; a
// replacement must not occur there by chance, for instance inside a longer number.
constexpr const char* kPIN = "98765";
constexpr const char* kTAN = "777666";

// Answers the password and TAN dialogs as they come to the front, from a
// timer of the modal loop; other windows (the run's protocol) are left.
class DialogAnswers {
public:
    // The timer gets this object's address, which is why the class can't be copied. It has to be
    // installed before the call that opens a dialog, since that call only goes on once the dialog
    // is dismissed.
    DialogAnswers() { ui::InstallEventLoopTimer(0.02, 0.02, &Fire, this, &fTimer); }
    ~DialogAnswers() { ui::RemoveEventLoopTimer(fTimer); }
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    int pins = 0;
    int tans = 0;
    std::string challenge;

private:
    static void Fire(ui::EventLoopTimerRef, void* data)
    {
        auto* self = static_cast<DialogAnswers*>(data);
        TWindow* window = FindFrameworkWindow(ui::FrontWindow());
        auto* dialog = window ? dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG"))) : nullptr;
        // A dismissed dialog can still be in front on the next tick. Without the fDismissed check
        // it would be answered and counted again, and the test's exact count of one TAN dialog
        // would fail.
        if (dialog == nullptr || dialog->fDismissed)
            return;
        auto* pin = dynamic_cast<TStaticText*>(window->FindSubView(ui::FourCC("PSWD")));
        auto* tan = dynamic_cast<TStaticText*>(window->FindSubView(ui::FourCC("TAN ")));
        // The field decides which dialog this is: PSWD marks the password dialog, TAN the other. A
        // dialog with neither stays open and uncounted.
        if (pin != nullptr) {
            ++self->pins;
            pin->SetText(kPIN, false);
            dialog->Dismiss(ui::FourCC("OK  "));
        } else if (tan != nullptr) {
            ++self->tans;
            // The challenge is copied out before Dismiss, while the dialog's views are still there
            // to be read. Without a CHLL field the string keeps its former value, at first empty.
            if (auto* shown = dynamic_cast<TStaticText*>(window->FindSubView(ui::FourCC("CHLL"))))
                shown->GetText(self->challenge);
            tan->SetText(kTAN, false);
            dialog->Dismiss(ui::FourCC("OK  "));
        }
    }
    ui::EventLoopTimerRef fTimer = nullptr;
};

// The run's handler: the base's answers, the test bank's certificate
// trusted when the kernel asks (its white list does not know it yet).
class TTrustingHandler : public THBCIOutputHandler {
public:
    int32_t ShowCertificateTrustPanel(HBCICallbackRecord&) override
    {
        ++trustAsked;
        return 0;
    }
    int trustAsked = 0;
};

struct ProtokollCollector : hbcitest::ProtokollLineCollector {
    // Pieces are joined without a separator, so a PIN or TAN split over two calls is still found
    // as one string.
    void WriteCryptedBytes(std::span<const unsigned char> bytes) override { messages.append(bytes.begin(), bytes.end()); }
    std::string messages;
};

class BridgeTANTestBank : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip comes before anything is set up. TearDown still runs after a skip or a failed
        // assertion, so the members' initial values tell it which stages to leave alone.
        if (!testbank::HBCITestBank::HaveRecordedData())
            GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
        fResources = res::OpenResFile(zentavo_test_paths::AppResourceFile());
        ASSERT_GT(fResources, 0);
        fRoot = fs::temp_directory_path() / ("bridge-tan-" + std::to_string(getpid()));
        fs::remove_all(fRoot);
        fs::create_directories(fRoot / "SharedSupport" / "Bankkern");
        HBCIStartPlaces places;
        places.productFolder = (fRoot / "zentavo").string();
        places.versionFolder = (fRoot / "zentavo" / "Zentavo 9").string();
        places.installedFolder = (fRoot / "SharedSupport").string();
        places.retrievalProtocolFolder = (fRoot / "zentavo" / "Protokolle").string();
        places.programVersion = "9.1.4";
        ASSERT_TRUE(bridgetest::MakeBridgeApplication());
        fApplication = true;
        // The program's start registers the dialogs' classes.
        InitUPassword();
        InitBridgeViewClasses();
        bool alerted = false;
        InitUHBCIWith(places, [&](int16_t, const std::string&, int32_t) { alerted = true; });
        ASSERT_FALSE(alerted);
        ZentavoKernelComposition composition = ComposeZentavoKernel();
        AddZentavoBridgeKernelHooks(composition);
        ASSERT_TRUE(StartZentavoKernel(composition));
        fStarted = true;
        ASSERT_EQ(OpenUHBCISession(), 0);
        fPreviousFile = SetZugangIDFile(&fIdentifiers);
        SetHBCIDialogFactory(&NewTCPHBCIDialog);
        // The collecting writer is in place before the protocol is switched on, so that switching
        // it on sends nothing to the previous writer. TearDown switches off first and then puts
        // that writer back.
        fPreviousWriter = CHBCIProtokollHandler::GetInstance().SetWriter(&fProtokoll);
        CHBCIProtokollHandler::GetInstance().SetProtokollEnabled(true);
        fPreviousLeser = SetTAN2SchrittLeser(&GetTAN2SchrittBankLeser());
        ASSERT_TRUE(StoreRecordedParameters());
        fHandler = new TTrustingHandler();
        fHandler->InitHBCIOutputHandler();
        fPreviousHandler = gHBCIOutputHandler;
        gHBCIOutputHandler = fHandler;
    }
    void TearDown() override
    {
        if (fHandler != nullptr) {
            // The global goes back to the previous handler before this one is freed, so it is not
            // left pointing at a freed object.
            gHBCIOutputHandler = fPreviousHandler;
            fHandler->Free();
        }
        if (fStarted) {
            CHBCIProtokollHandler::GetInstance().SetProtokollEnabled(false);
            CHBCIProtokollHandler::GetInstance().SetWriter(fPreviousWriter);
            SetTAN2SchrittLeser(fPreviousLeser);
            SetZugangIDFile(fPreviousFile);
            CloseUHBCI();
            StopZentavoKernel();
        }
        if (fApplication)
            bridgetest::FreeBridgeApplication();
        if (fResources > 0)
            res::CloseResFile(fResources);
        fs::remove_all(fRoot);
    }

    int16_t fResources = 0;
    fs::path fRoot;
    bool fApplication = false;
    bool fStarted = false;
    bridgetest::MemoryZugangIDFile fIdentifiers;
    ZugangIDFile* fPreviousFile = nullptr;
    ProtokollCollector fProtokoll;
    CHBCIProtokollWriter* fPreviousWriter = nullptr;
    CHBCITAN2SchrittLeser* fPreviousLeser = nullptr;
    TTrustingHandler* fHandler = nullptr;
    THBCIOutputHandler* fPreviousHandler = nullptr;
};

TEST_F(BridgeTANTestBank, TheTANTypedIntoTheDialogExecutesTheOrderAndStaysOutOfTheProtocol)
{
    testbank::Script script(testbank::Transport::kHTTPS);
    ASSERT_TRUE(AddStatementOrderWithTANStep(script, kPIN, kTAN));
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    // The cast gives null if the registry holds another kind of medium for this access, and the
    // assertion then ends the test. The security function and the medium name are set before the
    // first dialog with the bank.
    auto* medium = dynamic_cast<CHBCIIntern2SchrittTANManuell*>(
        CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(pintantest::kCountry, kRecordedBank,
                                                                                 kRecordedUser, kZweiSchritt, 0));
    ASSERT_NE(medium, nullptr);
    medium->SetZweiSchrittSicherheitsfunktion(kPushTAN);
    medium->SetTANMediumName(CStr255_AC(kTANMediumName));

    // Synchronising may already ask for the PIN, so the answering timer starts first. It stays in
    // place until the test ends and serves the execution too.
    DialogAnswers answers;
    const CStr255_AC address(bank.URL().c_str());
    // gtest evaluates the streamed part only when the assertion fails; the lambda then turns the
    // collected lines into the failure message.
    ASSERT_EQ(HBCISynchronize(300, pintantest::kCountry, CStr255_AC("12030000"), kRecordedUser, kRecordedUser,
                              kZweiSchritt, address, false),
              0) << [&] {
        std::string all;
        for (const std::string& line : fProtokoll.lines)
            all += line + "\n";
        return all;
    }();
    CHBCIJob* job = HBCIJobCreate(300, address);
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(HBCIJobAddUser(job, pintantest::kCountry, CStr255_AC("12030000"), kRecordedUser, kRecordedUser,
                             kZweiSchritt, true),
              0);
    job->AddAuftragsSegment(new answer_test::TestOrder("HKKAZ", nullptr));
    ASSERT_EQ(HBCIJobQueue(job), 0);
    EXPECT_EQ(HBCIKernelExecute(0), 0);

    // A zero from the run is not taken as proof that the order went through: its own status is
    // checked, at position 1 for the one order added.
    EXPECT_EQ(job->GetAuftragsSegmentAt(1)->GetExecutionStatus(), HBCIExecutionStatus::kExecuted);
    // The PIN may be asked for more than once, as synchronisation and execution are separate
    // calls. The TAN belongs to the one order, so a second TAN dialog is a failure.
    EXPECT_GE(answers.pins, 1);
    EXPECT_EQ(answers.tans, 1);
    EXPECT_EQ(answers.challenge, kChallenge);
    bank.ExpectNoDeviation();

    // The TAN reached the bank but no protocol: not the kernel's, not the
    // lines of the run's window.
    std::string protokoll = fProtokoll.messages;
    // Message bytes and text lines go into one string, so that the two searches below cover both.
    for (const std::string& line : fProtokoll.lines)
        protokoll += line + "\n";
    EXPECT_EQ(protokoll.find(kTAN), std::string::npos);
    EXPECT_EQ(protokoll.find(kPIN), std::string::npos);
    EXPECT_GE(fHandler->trustAsked, 1);
    // The handler and its view may each be null; then there are no window lines to go through.
    if (THBCIProtokollHandler* run = fHandler->GetProtokollHandler())
        if (THBCIProtokollView* view = run->GetProtokollView())
            for (THBCIProtokollItem* item : view->AllItems())
                EXPECT_EQ(item->GetTextString().find(kTAN), std::string::npos) << item->GetTextString();
    EXPECT_EQ(HBCIKernelReset(false), 0);
}

} // namespace bridge_tan_test_bank_test
