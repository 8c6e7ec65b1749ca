// An access of the scripted test bank as the program uses it: the bridge
// started over scratch folders with the kernel composed as the program
// composes it, one-step PIN/TAN, the PIN typed into the password dialog
// offscreen, the bank's certificate trusted, and the synchronisation with
// its SEPA connections the bank answers first.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "AusfuehrungTestKonten.h"
#include "BridgeViewEnvironment.h"
#include "CHBCIInternCertificateWhiteElementList.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCITestBank.h"
#include "MemoryZugangIDFile.h"
#include "TestBankPINAnswer.h"
#include "UDialog.h"
#include "UHBCI.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIKernel.h"
#include "UHBCIOutputHandler.h"
#include "UHBCIServices.h"
#include "UHBCISync.h"
#include "UPassword.h"
#include "UStaticText.h"
#include "UWindow.h"
#include "ZentavoKernel.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace bridgetestbank {

namespace fs = std::filesystem;
using ausfuehrungtest::CountedAccount;
using ausfuehrungtest::NewCountedAccount;
using ausfuehrungtest::NewTestEntry;
using ausfuehrungtest::TestEntry;
using ausfuehrungtest::ZugangWerte;

inline constexpr const char* kRecording = "phpfints-ingdiba-04-response.txt";
inline constexpr const char* kBankCode = "50010517";
inline constexpr const char* kUser = "erika1";
inline constexpr const char* kPIN = "pin7Qx93k";
inline constexpr int16_t kPINTANEinSchritt = 32;

// Answers the password dialog whenever it comes to the front, with the
// access's PIN.
class PINAnswer : public testbankanswers::PINAnswer {
public:
    PINAnswer() : testbankanswers::PINAnswer(kPIN) {}
};

// The run's handler: the test bank's certificate trusted.
using testbankanswers::TrustingHandler;

// The recorded bank's SEPA connections, its head's reference pointed at the
// request's HKSPA.
inline std::string RecordedHISPA()
{
    const std::string all =
        loopback::ReadWholeFile(testbank::HBCITestBank::RecordedDataFolder() + "/" + kRecording);
    std::smatch found;
    if (!std::regex_search(all, found, std::regex(R"(HISPA:\d+:1:\d+\+([^']*))")))
        return {};
    return "HISPA:0:1:HKSPA+" + found[1].str();
}

// What a bank offers beyond the balance and the SEPA connections: its
// parameter segments, the orders' entries of the PIN/TAN parameters
// ("HKTUB:N") and of the accounts' allowed orders ("HKTUB:1").
struct FurtherOrders {
    std::vector<std::string> parameters;
    std::string pinTan;
    std::string allowed;
};

// Bank parameters for one-step PIN/TAN with the SEPA-connection order, the
// user's two accounts, the system id.
inline std::vector<std::string> SynchronisationAnswer(const FurtherOrders& further = {})
{
    std::vector<std::string> answer = {
        std::string("HIBPA:0:3:HKVVB+7+280:") + kBankCode + "+Testbank+1+1+300+0",
        "HISHV:0:3:HKVVB+J+PIN:1",
        "HIPINS:0:1:HKVVB+1+1+0+5:20:6:USERID:CUSTID:HKSAL:N:HKSPA:N" + further.pinTan,
        "HISALS:0:7:HKVVB+1+1+0",
        "HISPAS:0:1:HKVVB+1+1+0+J:J:N:urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.001.03",
        std::string("HIUPA:0:4:HKVVB+") + kUser + "+3+0",
        std::string("HIUPD:0:6:HKVVB+1234567890::280:") + kBankCode + "++" + kUser +
            "+1+EUR+Erika Mustermann++Girokonto++HKSAL:1+HKSPA:1" + further.allowed,
        std::string("HIUPD:0:6:HKVVB+1234567842::280:") + kBankCode + "++" + kUser +
            "+1+EUR+Erika Mustermann++Tagesgeld++HKSAL:1+HKSPA:1" + further.allowed,
        "HISYN:0:4:HKSYN+SYSTEMID4711",
    };
    answer.insert(answer.begin() + 5, further.parameters.begin(), further.parameters.end());
    return answer;
}

// The synchronisation in a dialog of its own, then the SEPA connections in
// another; nothing after them: a second synchronisation would be a
// deviation.
inline void AddSynchronisationAndSepa(testbank::Script& script, const std::string& hispa,
                                      const FurtherOrders& further = {})
{
    testbank::Step& sync = script.AddSynchronisation("synchronisation", 0).GiveDialogId("SYNC").Value("HKIDN:2", kUser);
    for (const std::string& segment : SynchronisationAnswer(further))
        sync.AnswerSegment(segment);
    script.Add("synchronisation, end").Segments({"HKEND"}).NewDialog(false);
    script.Add("SEPA connections, opening").NewDialog().GiveDialogId("SEPA").Value("HKIDN:2", kUser);
    script.Add("SEPA connections").Segments({"HKSPA"}).NewDialog(false).AnswerSegment(hispa);
    script.Add("SEPA connections, end").Segments({"HKEND"}).NewDialog(false);
}

class TestBankAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testbank::HBCITestBank::HaveRecordedData())
            GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
        fResources = res::OpenResFile(zentavo_test_paths::AppResourceFile());
        ASSERT_GT(fResources, 0);
        fRoot = fs::temp_directory_path() / ("bridge-sync-" + std::to_string(getpid()));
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
        // The test bank's certificate is trusted for these cases only.
        CHBCIInternCertificateWhiteElementList::GetInstance().Clear();
        fHandler = new TrustingHandler();
        fHandler->InitHBCIOutputHandler();
        fPreviousHandler = gHBCIOutputHandler;
        gHBCIOutputHandler = fHandler;
    }
    void TearDown() override
    {
        for (TestEntry* entry : fEntries)
            ReleaseEntity(entry);
        for (CountedAccount* account : fAccounts)
            account->Drop();
        if (fSyncInstalled)
            SetHBCISyncDienste(fPreviousSync);
        if (fHandler != nullptr) {
            gHBCIOutputHandler = fPreviousHandler;
            fHandler->Free();
        }
        if (fStarted) {
            CHBCIInternCertificateWhiteElementList::GetInstance().Clear();
            SetZugangIDFile(fPreviousFile);
            CloseUHBCI();
            StopZentavoKernel();
            // The media of the process outlive the kernel's stop: the next
            // case's access starts without the PIN this one typed.
            CHBCIInternSicherheitsMedienRegistry::GetProcessRegistry().RemoveAll();
            // Not ready until the next start, as before this one.
            gHBCIReady = false;
        }
        if (fApplication)
            bridgetest::FreeBridgeApplication();
        if (fResources > 0)
            res::CloseResFile(fResources);
        fs::remove_all(fRoot);
    }

    // The kernel's answers as the program has them; the question answered
    // "synchronise", the status messages counted, the own accounts the
    // test's.
    void InstallServices()
    {
        HBCISyncDienste d = StandardHBCISyncDienste();
        d.preferenceShort = [](const char*) -> int16_t { return kSyncNichtGefragt; };
        d.confirmDialog = [this](THBCIOutputHandler*, const std::array<std::string, 5>&, int16_t, const char*,
                                 int16_t) -> int16_t {
            ++fQuestions;
            return kSyncJa;
        };
        d.statusMessage = [this](THBCIOutputHandler*, const std::string& text) { fStatusMessages.push_back(text); };
        d.ownAccountCount = [this] { return static_cast<int16_t>(fAccounts.size()); };
        d.ownAccountAt = [this](int16_t position) -> TEigenkonto* {
            CountedAccount* account = fAccounts[size_t(position - 1)];
            account->Retain();
            return account;
        };
        fPreviousSync = SetHBCISyncDienste(std::move(d));
        fSyncInstalled = true;
    }

    CountedAccount* AddAccount(const std::string& number, const std::string& address)
    {
        ZugangWerte z;
        z.blz = std::stoi(kBankCode);
        z.user = kUser;
        z.kunde = kUser;
        z.verfahren = kPINTANEinSchritt;
        z.version = 300;
        z.adresse = address;
        CountedAccount* account = NewCountedAccount(z, number, std::stoi(kBankCode));
        fAccounts.push_back(account);
        return account;
    }

    // The run's walk over its entries: two entries of each account, the
    // access the same throughout.
    void RunSynchronisationStep()
    {
        TSyncContext context;
        context.handler = fHandler;
        for (CountedAccount* account : fAccounts)
            for (int i = 0; i < 2; ++i)
                fEntries.push_back(NewTestEntry(account, 1, 4));
        for (TestEntry* entry : fEntries)
            SyncEntryZugang(context, entry, false);
    }

    int16_t fResources = 0;
    fs::path fRoot;
    bool fApplication = false;
    bool fStarted = false;
    bridgetest::MemoryZugangIDFile fIdentifiers;
    ZugangIDFile* fPreviousFile = nullptr;
    TrustingHandler* fHandler = nullptr;
    THBCIOutputHandler* fPreviousHandler = nullptr;
    HBCISyncDienste fPreviousSync;
    bool fSyncInstalled = false;
    std::vector<CountedAccount*> fAccounts;
    std::vector<TestEntry*> fEntries;
    int fQuestions = 0;
    std::vector<std::string> fStatusMessages;
};

} // namespace bridgetestbank
