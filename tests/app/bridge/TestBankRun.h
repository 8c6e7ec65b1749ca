// A run of the order execution against the scripted test bank with the
// kernel composed as the program composes it: the bridge started in a
// fresh folder, one-step PIN/TAN accounts of one access that the kernel
// knows nothing of yet (so the run synchronises it first), the PIN typed
// into the password dialog, the test bank's certificate trusted, and the
// handler's lines, executed entries and collective bookings recorded.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../model/store/SchemaResourceFile.h"
#include "AusfuehrungTestKonten.h"
#include "BridgeTestAccounts.h"
#include "BridgeViewEnvironment.h"
#include "StoredOwnAccounts.h"
#include "CHBCIInternCertificateWhiteElementList.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCITestBank.h"
#include "MemoryZugangIDFile.h"
#include "UAusfuehrung.h"
#include "UDialog.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIKernel.h"
#include "UHBCIOutputHandler.h"
#include "UHBCIServices.h"
#include "UHBCISync.h"
#include "UPassword.h"
#include "UStaticText.h"
#include "UWindow.h"
#include "UCTreeDatabase.h"
#include "UKeyedStore.h"
#include "TestBankPINAnswer.h"
#include "ZentavoKernel.h"
#include "files/FileSpecs.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace testbankrun {

inline constexpr const char* kBankCode = "50010517";
// A user of its own: the kernel keeps what it learnt of other tests' users.
inline constexpr const char* kUser = "erika118";
inline constexpr const char* kPIN = "pin7Qx93k";
inline constexpr int16_t kPINTANEinSchritt = 32;

// Answers the password dialog whenever it comes to the front, with the
// access's PIN.
class PINAnswer : public testbankanswers::PINAnswer {
public:
    PINAnswer() : testbankanswers::PINAnswer(kPIN) {}
};

using testbankanswers::TrustingHandler;

class TrustingExecution : public THBCIAusfuehrungsOutputHandler {
public:
    int32_t ShowCertificateTrustPanel(HBCICallbackRecord&) override { return 0; }
};

// What the run tells its command.
class RecordingCommand : public AusfuehrungsCommand {
public:
    void AddFehler(TKontoeintrag* entry, const std::string& text, bool) override { errors.emplace_back(entry, text); }
    void SetEntryAusgefuehrt(TKontoeintrag* entry, const std::string&, const std::string&, DMYLongValue) override
    {
        executed.push_back(entry);
    }
    void BookSammelauftrag(const std::vector<TKontoeintrag*>& entries, const std::string&, uint32_t,
                           const std::string&, const std::string&, DMYLongValue) override
    {
        ++collectives;
        executed.insert(executed.end(), entries.begin(), entries.end());
    }
    void AddWindow(TWindow*) override {}
    std::vector<std::pair<TKontoeintrag*, std::string>> errors;
    std::vector<TKontoeintrag*> executed;
    int collectives = 0;
};

// The hierarchy of the run: lists of entries, one per own account.
class EntryLists : public AusfuehrHierarchie {
public:
    void EachEntry(const std::function<void(TKontoeintrag*)>& action) override
    {
        for (const auto& list : lists)
            for (TKontoeintrag* entry : list)
                action(entry);
    }
    void EachKontoList(const std::function<void(const std::vector<TKontoeintrag*>&)>& action) override
    {
        for (const auto& list : lists)
            action(list);
    }
    std::vector<std::vector<TKontoeintrag*>> lists;
};

class TestBankRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        fResources = res::OpenResFile(zentavo_test_paths::AppResourceFile());
        ASSERT_GT(fResources, 0);
        fRoot = std::filesystem::temp_directory_path() / ("bridge-run-" + std::to_string(getpid()));
        std::filesystem::remove_all(fRoot);
        std::filesystem::create_directories(fRoot / "SharedSupport" / "Bankkern");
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
        CHBCIInternCertificateWhiteElementList::GetInstance().Clear();
        fHandler = new TrustingHandler();
        fHandler->InitHBCIOutputHandler();
        fPreviousHandler = gHBCIOutputHandler;
        gHBCIOutputHandler = fHandler;
        // The kernel asks the program for the own accounts' IBAN and BIC,
        // which it finds among the stored accounts.
        fOwn.Open(fRoot);
    }
    void TearDown() override
    {
        fOwn.Close();
        for (ausfuehrungtest::TestEntry* entry : fEntries)
            ReleaseEntity(entry);
        for (ausfuehrungtest::CountedAccount* account : fAccounts)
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
            gHBCIReady = false;
        }
        if (fApplication)
            bridgetest::FreeBridgeApplication();
        if (fResources > 0)
            res::CloseResFile(fResources);
        std::filesystem::remove_all(fRoot);
    }

    // The synchronisation's question answered "synchronise"; the own
    // accounts the test's.
    void InstallSyncServices()
    {
        HBCISyncDienste d = StandardHBCISyncDienste();
        d.preferenceShort = [](const char*) -> int16_t { return kSyncNichtGefragt; };
        d.confirmDialog = [](THBCIOutputHandler*, const std::array<std::string, 5>&, int16_t, const char*,
                             int16_t) -> int16_t { return kSyncJa; };
        d.statusMessage = [](THBCIOutputHandler*, const std::string&) {};
        d.ownAccountCount = [this] { return static_cast<int16_t>(fAccounts.size()); };
        d.ownAccountAt = [this](int16_t position) -> TEigenkonto* {
            ausfuehrungtest::CountedAccount* account = fAccounts[size_t(position - 1)];
            account->Retain();
            return account;
        };
        fPreviousSync = SetHBCISyncDienste(std::move(d));
        fSyncInstalled = true;
    }

    ausfuehrungtest::CountedAccount* AddAccount(const std::string& number, const std::string& address)
    {
        ausfuehrungtest::ZugangWerte z;
        z.blz = std::stoi(kBankCode);
        z.user = kUser;
        z.kunde = kUser;
        z.verfahren = kPINTANEinSchritt;
        z.version = 300;
        z.adresse = address;
        ausfuehrungtest::CountedAccount* account = ausfuehrungtest::NewCountedAccount(z, number, std::stoi(kBankCode));
        fAccounts.push_back(account);
        fOwn.List(account);
        return account;
    }

    // The account as the program has it stored, with its IBAN and BIC.
    static void StoreAccount(ausfuehrungtest::CountedAccount* account)
    {
        bridgetest::StoredOwnAccounts::Store(account);
    }

    // The run's services as the program has them, with the dates of
    // `today` and no database for the id cache.
    static AusfuehrungsDienste RunServices(DMYLongValue today)
    {
        AusfuehrungsDienste run = StandardAusfuehrungsDienste();
        run.registerCID = [](uint32_t, int16_t, int32_t) {};
        run.unregisterCID = [](uint32_t, int16_t) {};
        run.openAbrufDocument = [] {};
        run.executionMode = [] { return int16_t{0}; };
        run.today = [today] { return today; };
        run.preferenceShort = [](const char*) -> int16_t { return 0; };
        run.statusMessage = [](THBCIOutputHandler*, const std::string&) {};
        return run;
    }

    // Runs the execution over the lists, the PIN answered.
    void Execute(EntryLists& hierarchy, RecordingCommand& command, DMYLongValue today)
    {
        const AusfuehrungsDienste previous = SetAusfuehrungsDienste(RunServices(today));
        auto* handler = new TrustingExecution();
        handler->InitAusfuehrungsOutputHandler(&command, false);
        {
            PINAnswer answer;
            handler->Execute(hierarchy);
        }
        handler->Free();
        SetAusfuehrungsDienste(previous);
    }

    int16_t fResources = 0;
    std::filesystem::path fRoot;
    bool fApplication = false;
    bool fStarted = false;
    bridgetest::MemoryZugangIDFile fIdentifiers;
    ZugangIDFile* fPreviousFile = nullptr;
    TrustingHandler* fHandler = nullptr;
    THBCIOutputHandler* fPreviousHandler = nullptr;
    HBCISyncDienste fPreviousSync;
    bool fSyncInstalled = false;
    std::vector<ausfuehrungtest::CountedAccount*> fAccounts;
    std::vector<ausfuehrungtest::TestEntry*> fEntries;
    bridgetest::StoredOwnAccounts fOwn;
};

} // namespace testbankrun
