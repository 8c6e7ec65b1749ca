// The version page against the scripted test bank over TCP, answered with
// a recorded bank message whose parameter data list only the versions up to
// 2.2: 'bVER' lets the kernel try 3.0, then 2.2, and the popup then offers
// what the stored parameter data list; Next fetches the parameter data in an
// anonymous dialog that drops the stored ones first, stores them and the
// stage 20. Previous on the version, synchronisation and server pages sends
// nothing to a listening bank and stores no stage. The profile page of a new
// key file made by the kernel: one procedure is taken without the page
// unless the option key is held, several are offered, a failed procedure is
// left out of the next list, and an empty list fails the page with -32502.
// 'INFO' asks the bank-access data service on loopback: the section of the
// access's procedure fills the bank-code page or the server page, a missing
// section changes nothing, and a PIN/TAN access the service lists without
// signature loses it (41 becomes 40, 43 becomes 42).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AssistentWindowTest.h"
#include "CHBCIBPDListElementList.h"
#include "HBCITestBank.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIKernel.h"
#include "UDialog.h"
#include "UPopup.h"
#include "UWindow.h"
#include "ui/Events.h"
#include "ui/Views.h"
#include "CHBCIInternCertificateWhiteElementList.h"
#include "LoopbackServers.h"
#include "MemoryPreferences.h"
#include "PythonScripts.h"
#include "TestFiles.h"
#include "TrustPanelAnswer.h"
#include "UHBCIOutputHandler.h"
#include "UHBCIZugangChanges.h"
#include "UPreferences.h"
#include "USoftwareUpdate.h"
#include "UStaticText.h"
#include "resources/ResourceManager.h"
#include "UZentavoAssistentRDHDisk.h"
#include "UPassword.h"
#include "UToolbarWindow.h"
#include "ui/FileDialogs.h"
#include "ui/Menus.h"

namespace version_and_profile_pages_test {

namespace fs = std::filesystem;

// A recorded HBCI 2.2 answer whose parameter data list only 2.01 to 2.2,
// and the bank it is of.
constexpr const char* kBPDOnly22 = "hbci4java-spk-neumarkt-01-response.txt";
constexpr const char* kBankOnly22 = "76052080";
// A key-file access: its dialogs go over plain TCP.
constexpr int16_t kRDH1 = 10;
constexpr int32_t kNoBPDStored = -32503;
const std::vector<int32_t> kVersions = {201, 210, 220, 300};

// An anonymous opening in `version` answered by the recorded message, and
// its dialog end.
testbank::Step& AddAnonymousDialog(testbank::Script& script, const std::string& name, int32_t version)
{
    testbank::Step& init = script.AddAnonymousInit(name, kBankOnly22).HBCIVersion(version).AnswerFile(kBPDOnly22);
    script.AddDialogEnd(name + ", end", 2);
    return init;
}

class VersionPagesTestBank : public assistenttest::AssistentWindowTest {
protected:
    void SetUp() override
    {
        AssistentWindowTest::SetUp();
        if (!testbank::HBCITestBank::HaveRecordedData())
            GTEST_SKIP() << "recorded bank answers not found in " << testbank::HBCITestBank::RecordedDataFolder();
        fPreviousFactory = SetHBCIDialogFactory(&NewTCPHBCIDialog);
        fSetUp = true;
    }
    void TearDown() override
    {
        if (fSetUp) {
            if (fKonto != nullptr && IsAccountAssistantOpen())
                fKonto->Close(false);
            fKonto = nullptr;
            dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
            HBCIKernelReset(true);
            for (int32_t version : kVersions)
                CHBCIBPDListElementList::GetInstance().RemoveBank(280, CKreditinstitutsCode(kBankOnly22), version);
            SetHBCIDialogFactory(fPreviousFactory);
        }
        AssistentWindowTest::TearDown();
    }
    // The assistant on `page` for the key-file access "vera" of the
    // recording's bank at `address`, HBCI 3.0 chosen.
    void StartAt(int16_t page, const std::string& address, const std::string& user = "vera")
    {
        Start(page, kRDH1, user, [&] {
            fKonto->fBLZ = 76052080;
            fKonto->fServerAddress = address;
        });
    }
    TPopup* Popup() { return dynamic_cast<TPopup*>(Item(ui::FourCC("pVER"))); }
    // The versions the popup offers, and the one selected (0 for none).
    std::vector<int32_t> Offered()
    {
        std::vector<int32_t> offered;
        for (size_t i = 0; i < kVersions.size(); ++i)
            if (Popup()->IsItemEnabled(static_cast<int16_t>(i + 1)))
                offered.push_back(kVersions[i]);
        return offered;
    }
    int32_t Selected()
    {
        const int16_t item = Popup()->GetCurrentItem();
        return item >= 1 && item <= 4 ? kVersions[size_t(item - 1)] : 0;
    }
    // The stored parameter data's answer for each version: 1 listed, 0 not
    // listed, or the kernel's failure.
    std::vector<int32_t> StoredBPDVersions()
    {
        std::vector<int32_t> answers;
        for (int32_t version : kVersions) {
            bool supported = false;
            const int32_t result = assistkernel::BPDSupportsVersion(kBankOnly22, version, supported);
            answers.push_back(result != 0 ? result : supported ? 1 : 0);
        }
        return answers;
    }

    HBCIDialogFactory fPreviousFactory = nullptr;
    bool fSetUp = false;
};

TEST_F(VersionPagesTestBank, TheDetectButtonAsksTheBankAndNextStoresItsParameterData)
{
    testbank::Script script(testbank::Transport::kTCP);
    AddAnonymousDialog(script, "detect 3.0", 300);
    AddAnonymousDialog(script, "detect 2.2", 220);
    // Next drops the stored parameter data first: the opening announces
    // none.
    AddAnonymousDialog(script, "parameter data", 220).Value("HKVVB:1", "0");
    testbank::HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());

    ASSERT_NO_FATAL_FAILURE(StartAt(3351, bank.URL()));
    ASSERT_NE(Popup(), nullptr);
    ASSERT_EQ(StoredBPDVersions(), std::vector<int32_t>(4, kNoBPDStored));
    EXPECT_EQ(Offered(), kVersions) << "without parameter data every version is offered";
    EXPECT_EQ(Selected(), 300);

    {
        bridgetest::DialogSteps steps({});
        Click(ui::FourCC("bVER"));
        EXPECT_TRUE(steps.fAlerts.empty()) << testing::PrintToString(steps.fAlerts);
    }
    EXPECT_EQ(bank.Requests().size(), 4u) << "two anonymous dialogs, each opened and ended";
    EXPECT_EQ(fKonto->fHBCIVersion, 220);
    EXPECT_EQ(Offered(), (std::vector<int32_t>{201, 210, 220})) << "the versions the bank's parameter data list";
    EXPECT_EQ(Selected(), 220);
    EXPECT_EQ(StoredStage(), -1) << "the button stores no stage";

    Click(kAssistentNext);
    EXPECT_EQ(Current(), 3361);
    EXPECT_EQ(StoredStage(), 20);
    EXPECT_EQ(bank.Requests().size(), 6u);
    EXPECT_EQ(StoredBPDVersions(), (std::vector<int32_t>{1, 1, 1, 0})) << "the fetched parameter data are stored";
    bank.ExpectNoDeviation();
}

TEST_F(VersionPagesTestBank, ADetectionThatReachesNoBankShowsThePagesMessageAndKeepsTheVersion)
{
    ASSERT_NO_FATAL_FAILURE(StartAt(3351, "127.0.0.1:9"));
    {
        bridgetest::DialogSteps steps({});
        Click(ui::FourCC("bVER"));
        ASSERT_FALSE(steps.fAlerts.empty());
        // The page's message, up to its first non-ASCII character.
        std::string expected = res::GetIndString(kAssistentPanelAlert, 12);
        expected.erase(std::find_if(expected.begin(), expected.end(), [](char ch) { return (ch & 0x80) != 0; }),
                       expected.end());
        ASSERT_FALSE(expected.empty());
        EXPECT_NE(steps.fAlerts.back().find(expected), std::string::npos) << steps.fAlerts.back();
    }
    EXPECT_EQ(fKonto->fHBCIVersion, 300);
    EXPECT_EQ(Selected(), 300);
    EXPECT_EQ(Current(), 3351);
}

// Previous on the pages whose Next talks to the bank or stores the stage:
// a bank listens at the access's address and hears nothing.
TEST_F(VersionPagesTestBank, PreviousOnTheVersionSynchronisationAndServerPagesSendsNothingAndStoresNoStage)
{
    struct Case {
        int16_t page;
        const char* name;
    };
    const Case cases[] = {{3351, "version"},
                          {3340, "synchronisation at the end of the set-up"},
                          {3321, "synchronisation in the profile loop"},
                          {3425, "server address and version"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testbank::Script script(testbank::Transport::kTCP);
        testbank::HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        const std::string user = "vera" + std::to_string(c.page);
        Store(10, kRDH1, 76052080, user);
        ASSERT_NO_FATAL_FAILURE(StartAt(c.page, bank.URL(), user));
        ASSERT_TRUE(Item(kAssistentBack)->IsViewEnabled());
        Click(kAssistentBack);
        EXPECT_NE(Current(), c.page);
        EXPECT_EQ(StoredStage(), 10);
        EXPECT_TRUE(bank.Requests().empty());
        EXPECT_EQ(StoredBPDVersions(), std::vector<int32_t>(4, kNoBPDStored));
        bank.ExpectNoDeviation();
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
}

// The profile page of a new key file of bank 10020030, the file made by the
// kernel as the key-file page makes it. A file without keys serves 1.7,
// 1.6 and 1.5.2 under HBCI 3.0 and only RDH-1 under 2.2.
class KeyFileProfilePages : public assistenttest::AssistentWindowTest {
protected:
    void SetUp() override
    {
        AssistentWindowTest::SetUp();
        fFolder = fs::temp_directory_path() / ("key-file-profiles-" + std::to_string(getpid()));
        fs::remove_all(fFolder);
        fs::create_directories(fFolder);
        ui::SetPutFileHook([this](const ui::PutFileRequest&, ui::PutFileAnswer& answer) {
            answer.path = (fFolder / ("key-" + std::to_string(++fFiles) + ".rdh")).string();
            return 0;
        });
    }
    void TearDown() override
    {
        SetOptionKeySourceForTesting(nullptr);
        ui::SetPutFileHook(nullptr);
        AssistentWindowTest::TearDown();
        fs::remove_all(fFolder);
    }
    void MakeKeyFile(const std::string& user)
    {
        PanelSecret secret;
        secret.Assign("geheim123");
        bridgetest::DialogSteps steps({}); // the kernel's removable-disk question
        ASSERT_EQ(assistkernel::CreateKeyFile("10020030", user, kRDH1, secret.Span()), 0);
    }
    // From the new file's bank-code page to the profile choice, in
    // `version`, with the option key held or not; `setup` runs before the
    // first page is shown.
    void NextToTheProfiles(const std::string& user, int32_t version, bool optionKey,
                           const std::function<void()>& setup = nullptr)
    {
        ASSERT_NO_FATAL_FAILURE(Start(3325, kRDH1, user, [&] {
            fKonto->fHBCIVersion = version;
            if (setup)
                setup();
        }));
        FillBankCodePage(user, user);
        SetOptionKeySourceForTesting([optionKey] { return optionKey; });
        Click(kAssistentNext);
        SetOptionKeySourceForTesting(nullptr);
    }
    std::vector<int32_t> OfferedProfiles()
    {
        std::vector<int32_t> codes;
        for (uint16_t i = 0; i < fKonto->fProfiles.count; ++i)
            codes.push_back(fKonto->fProfiles.codes[i]);
        return codes;
    }
    int16_t PopupItems()
    {
        auto* popup = dynamic_cast<TPopup*>(Item(ui::FourCC("pPro")));
        return popup != nullptr && popup->fMenu != nullptr ? ui::CountMenuItems(popup->fMenu) : -1;
    }
    int32_t Number(std::string_view name)
    {
        int32_t value = -99;
        return fKonto->GetNumValue(name, value) ? value : -99;
    }

    fs::path fFolder;
    int fFiles = 0;
};

TEST_F(KeyFileProfilePages, OneProcedureIsTakenWithoutThePageUnlessTheOptionKeyIsHeld)
{
    struct Case {
        const char* user;
        int32_t version;
        bool optionKey;
        int16_t page;
        int32_t skipped;
        std::vector<int32_t> left;
        int16_t procedure;
    };
    const Case cases[] = {
        {"eins-a", 220, false, assistpanel::kDiskSetPIN, 1, {}, 10},
        {"eins-b", 220, true, 3326, 0, {10}, 10},
        {"drei-a", 300, false, 3326, 0, {170, 160, 152}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        ASSERT_NO_FATAL_FAILURE(MakeKeyFile(c.user));
        ASSERT_NO_FATAL_FAILURE(NextToTheProfiles(c.user, c.version, c.optionKey));
        EXPECT_EQ(Current(), c.page);
        EXPECT_EQ(StoredStage(), 10);
        EXPECT_TRUE(fKonto->fProfilesFetched);
        EXPECT_EQ(Number("skipprofilpanel"), c.skipped);
        EXPECT_EQ(OfferedProfiles(), c.left);
        EXPECT_EQ(fKonto->fVerfahren, c.procedure);
        if (c.page == 3326) {
            EXPECT_EQ(Number("showprofilpanel"), 1);
            EXPECT_EQ(PopupItems(), static_cast<int16_t>(c.left.size()));
        }
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
}

TEST_F(KeyFileProfilePages, TheFirstOfferedProcedureIsTakenOnNextAndTheMediumSwitched)
{
    ASSERT_NO_FATAL_FAILURE(MakeKeyFile("zwei-a"));
    ASSERT_NO_FATAL_FAILURE(NextToTheProfiles("zwei-a", 300, false));
    ASSERT_EQ(Current(), 3326);
    Click(kAssistentNext);
    EXPECT_EQ(Current(), assistpanel::kDiskSetPIN);
    EXPECT_EQ(fKonto->fVerfahren, 170);
    EXPECT_EQ(OfferedProfiles(), (std::vector<int32_t>{160, 152})) << "the rest stays for the loop";
}

// The procedure a failure page of the loop noted is not offered again; a
// list that has run empty fails the page, and the loop's failure page sends
// that failure to the general one.
TEST_F(KeyFileProfilePages, AFailedProcedureIsLeftOutAndAnEmptyListFailsWith32502)
{
    ASSERT_NO_FATAL_FAILURE(MakeKeyFile("zwei-b"));
    ASSERT_NO_FATAL_FAILURE(
        NextToTheProfiles("zwei-b", 300, false, [&] { fKonto->SetNumValue("failedverfahren", 170); }));
    EXPECT_EQ(Current(), 3326);
    EXPECT_EQ(OfferedProfiles(), (std::vector<int32_t>{160, 152}));
    EXPECT_EQ(PopupItems(), 2);
    EXPECT_EQ(Number("failedverfahren"), -99) << "the note is used once";
    fKonto->Close(false);
    fKonto = nullptr;
    dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();

    ASSERT_NO_FATAL_FAILURE(MakeKeyFile("leer-a"));
    ASSERT_NO_FATAL_FAILURE(NextToTheProfiles("leer-a", 300, false, [&] {
        fKonto->fProfilesFetched = true;
        fKonto->fProfiles = {};
    }));
    // Not -50: the loop's own failure page passes it to the general one.
    EXPECT_EQ(Current(), kKontoAssistentFailure);
    EXPECT_EQ(Number("failedverfahren"), -99) << "nothing is noted for the next list";
}

// Preferences that name the service's server.
class ServerPreferences : public bridgetest::TMemoryPreferences {
public:
    std::string GetString(std::string_view key, std::string_view fallback) override
    {
        return key == kPrefServerURL ? fServer : std::string(fallback);
    }
    std::string fServer;
};

// Closes the service's information sheet, which hangs on the assistant's
// window, whenever it shows; counts the sheets.
class InfoSheetAnswer {
public:
    explicit InfoSheetAnswer(TWindow* assistant) : fAssistant(assistant)
    {
        ui::InstallEventLoopTimer(0.02, 0.02, &Fire, this, &fTimer);
    }
    ~InfoSheetAnswer() { ui::RemoveEventLoopTimer(fTimer); }
    InfoSheetAnswer(const InfoSheetAnswer&) = delete;
    InfoSheetAnswer& operator=(const InfoSheetAnswer&) = delete;
    int fSheets = 0;

private:
    static void Fire(ui::EventLoopTimerRef, void* data)
    {
        auto* self = static_cast<InfoSheetAnswer*>(data);
        for (ui::WindowRef ref : ui::WindowListFrontToBack()) {
            TWindow* window = FindFrameworkWindow(ref);
            if (window == nullptr || window == self->fAssistant || window->FindSubView(ui::FourCC("TEXT")) == nullptr)
                continue;
            auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(ui::FourCC("DLOG")));
            if (dialog == nullptr || dialog->fDismissed)
                continue;
            ++self->fSheets;
            dialog->Dismiss(ui::FourCC("OK  "));
            return;
        }
    }
    TWindow* fAssistant;
    ui::EventLoopTimerRef fTimer = nullptr;
};

// The bank-access data service on loopback (HTTPS with the transport
// tests' chain, trusted once), its answers written by plistlib.
class BankAccessDataPages : public assistenttest::AssistentWindowTest {
protected:
    void SetUp() override
    {
        AssistentWindowTest::SetUp();
        const loopback::Chains& chains = loopback::Chains::Get();
        ASSERT_TRUE(chains.Ready());
        fs::create_directories(fTemp.File("served"));
        fServer.emplace(std::vector<std::string>{"/usr/bin/python3", "-u",
                                                 std::string(ZENTAVO_TEST_DATA_DIR) +
                                                     "/../app/bridge/update_test_server.py",
                                                 chains.Crt("good"), chains.Key("good"), fTemp.File("served"),
                                                 fTemp.File("requests.log")},
                        "PORT ");
        ASSERT_GT(fServer->Port(), 0);
        CHBCIInternCertificateWhiteElementList::GetInstance().Clear();
        fTrust.emplace(res::GetIndString(kHBCIFilePrompts, kTrustPanelDefaultTitle));
        fPreviousPreferences = gPreferences;
        fPreferences.fServer = "https://localhost:" + std::to_string(fServer->Port());
        gPreferences = &fPreferences;
    }
    void TearDown() override
    {
        if (fPreviousPreferences != nullptr || gPreferences == &fPreferences)
            gPreferences = fPreviousPreferences;
        CHBCIInternCertificateWhiteElementList::GetInstance().Clear();
        fTrust.reset();
        fServer.reset();
        AssistentWindowTest::TearDown();
    }
    // The service's answer for every bank code: `pin` and `rdh` are Python
    // dictionaries (empty: no such section).
    void Serve(const std::string& pin, const std::string& rdh)
    {
        const std::string path = fTemp.File("served") + "/cgi-bin/HBCIData.cgi";
        fs::create_directories(fs::path(path).parent_path());
        const std::string out = RunPythonScript("import plistlib, sys\npin = " + pin + "\nrdh = " + rdh +
                                                    "\nanswer = {}\nif pin: answer['PIN'] = pin\n"
                                                    "if rdh: answer['RDH'] = rdh\n"
                                                    "plistlib.dump(answer, open(sys.stdin.readline().strip(), 'wb'))\n"
                                                    "print('made')\n",
                                                path + "\n");
        ASSERT_NE(out.find("made"), std::string::npos) << out;
    }
    std::string Text(uint32_t id)
    {
        std::string text;
        if (auto* field = dynamic_cast<TStaticText*>(Item(id)))
            field->GetText(text);
        return text;
    }
    size_t Requests()
    {
        std::ifstream in(fTemp.File("requests.log"));
        size_t count = 0;
        for (std::string line; std::getline(in, line);)
            ++count;
        return count;
    }

    testfiles::TempFolder fTemp;
    std::optional<loopback::ChildServer> fServer;
    std::optional<bridgetest::TrustPanelAnswer> fTrust;
    TPreferences* fPreviousPreferences = nullptr;
    ServerPreferences fPreferences;
};

constexpr const char* kPINSection = "{'URL': 'https://fints.bank.example/', 'Version': 300, "
                                    "'Benutzerkennung': 'anmeldename', 'Kunden-ID': 'kunde7', 'BLZ': '10020030', "
                                    "'mitSignatur': False}";
constexpr const char* kRDHSection = "{'URL': 'hbci.bank.example', 'Version': 220, 'Benutzerkennung': 'knr', "
                                    "'Kunden-ID': '', 'BLZ': '10020030'}";

// 'INFO' on the bank-code page: the section of the access's procedure
// fills the fields and the version; without it nothing changes; a PIN/TAN
// access the bank does not sign for loses its signature.
TEST_F(BankAccessDataPages, TheBankCodePageTakesTheSectionOfItsProcedure)
{
    struct Case {
        const char* name;
        int16_t procedure;
        const char* pin;
        const char* rdh;
        bool filled;
        int16_t after;
    };
    const Case cases[] = {
        {"PIN/TAN without a PIN section", 43, "{}", kRDHSection, false, 43},
        {"43 without signature", 43, kPINSection, "{}", true, 42},
        {"41 without signature", 41, kPINSection, "{}", true, 40},
        {"40 stays", 40, kPINSection, "{}", true, 40},
        {"key file without an RDH section", 150, kPINSection, "{}", false, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Serve(c.pin, c.rdh));
        ASSERT_NO_FATAL_FAILURE(Start(3313, c.procedure));
        fKonto->fHBCIVersion = 220;
        FillBankCodePage("vorher", "vorher");
        const size_t before = Requests();
        {
            InfoSheetAnswer sheet(Window());
            Click(ui::FourCC("INFO"));
            EXPECT_EQ(sheet.fSheets, 1);
        }
        EXPECT_EQ(Requests(), before + 1) << "the service is asked";
        EXPECT_EQ(Text(ui::FourCC("BENU")), c.filled ? "anmeldename" : "vorher");
        EXPECT_EQ(Text(ui::FourCC("KDID")), c.filled ? "kunde7" : "vorher");
        EXPECT_EQ(Text(ui::FourCC("IP  ")), c.filled ? "https://fints.bank.example/" : "127.0.0.1:9");
        EXPECT_EQ(fKonto->fHBCIVersion, c.filled ? 300 : 220);
        EXPECT_EQ(fKonto->fVerfahren, c.after);
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
}

// 'INFO' on the page that changes the server address and version of an
// existing access: without the procedure's section nothing changes.
TEST_F(BankAccessDataPages, TheServerPageTakesAddressAndVersionOfItsProceduresSection)
{
    struct Case {
        const char* name;
        const char* pin;
        const char* rdh;
        const char* address;
        int16_t selected;
    };
    const Case cases[] = {
        {"no PIN section", "{}", kRDHSection, "127.0.0.1:9", 3},
        {"PIN section", kPINSection, kRDHSection, "https://fints.bank.example/", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Serve(c.pin, c.rdh));
        ASSERT_NO_FATAL_FAILURE(Start(3425, 42, "info-admin", [&] { fKonto->fHBCIVersion = 220; }));
        auto* popup = dynamic_cast<TPopup*>(Item(ui::FourCC("pVER")));
        ASSERT_NE(popup, nullptr);
        ASSERT_EQ(popup->GetCurrentItem(), 3);
        const size_t before = Requests();
        Click(ui::FourCC("INFO"));
        EXPECT_EQ(Requests(), before + 1);
        EXPECT_EQ(Text(ui::FourCC("IP  ")), c.address);
        EXPECT_EQ(popup->GetCurrentItem(), c.selected);
        EXPECT_EQ(fKonto->fVerfahren, 42);
        fKonto->Close(false);
        fKonto = nullptr;
        dynamic_cast<TApplication*>(gApplication)->PerformQueuedCommands();
    }
}

} // namespace version_and_profile_pages_test
