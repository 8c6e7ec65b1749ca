// The bridge's start over scratch folders: the kernel's folders found and
// made, an earlier version's data taken over, the alerts of a folder that
// cannot be used, and the kernel's session opened on the whole kernel as
// the program composes it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "HBCITestBank.h"
#include "BridgeViewEnvironment.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "UHBCI.h"
#include "UnprivilegedRun.h"
#include "UHBCIKernel.h"
#include "UHBCIOutputHandler.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCISepaLastschriftWiderspruch.h"
#include "UProtokollHandler.h"
#include "ui/Alerts.h"
#include "ZentavoKernel.h"
#include "CHBCIBPDListElementList.h"
#include "resources/ResourceManager.h"

namespace bridge_start_test {

namespace fs = std::filesystem;

// One call of the alert callback, kept in the order of arrival. The start and the session's open
// report through callbacks with the same three values, so both can be checked with this type.
struct StartAlert {
    int16_t id;
    std::string folder;
    int32_t error;
};

// Each test gets its own empty root with the kernel's shared folder inside it and nothing else:
// the product, version and protocol folders are only named in fPlaces, so whichever of them a test
// needs beforehand it makes before calling Start.
class BridgeStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        fResources = res::OpenResFile(zentavo_test_paths::AppResourceFile());
        ASSERT_GT(fResources, 0) << zentavo_test_paths::AppResourceFile();
        // The process id keeps test programs that run side by side out of each other's folders. An
        // id can come round again, so whatever an earlier run left under the same name is removed
        // before the root is made.
        fRoot = fs::temp_directory_path() / ("bridge-start-" + std::to_string(getpid()));
        fs::remove_all(fRoot);
        fs::create_directories(fRoot);
        // Creating a folder applies the process's umask; setting the permissions afterwards opens
        // the root to every user whatever that mask is, which the run without privileges further
        // down relies on.
        fs::permissions(fRoot, fs::perms::all);
        fPlaces.productFolder = (fRoot / "zentavo").string();
        fPlaces.versionFolder = (fRoot / "zentavo" / "Zentavo 9").string();
        fPlaces.installedFolder = (fRoot / "SharedSupport").string();
        fPlaces.retrievalProtocolFolder = (fRoot / "zentavo" / "Protokolle").string();
        // Three parts on purpose: the opened session is expected to report only the first two,
        // 9.1.
        fPlaces.programVersion = "9.1.4";
        fs::create_directories(fRoot / "SharedSupport" / "Bankkern");
    }
    // Undone from the top down: the session closes before the kernel beneath it stops, and the
    // resource file and folders go last, while nothing uses them any more. Several tests close and
    // stop by themselves, so both calls must bear being made again here.
    void TearDown() override
    {
        CloseUHBCI();
        StopZentavoKernel();
        res::CloseResFile(fResources);
        fs::remove_all(fRoot);
    }
    // Runs the bridge's start with the fixture's places and returns the alerts raised during the
    // call. An empty result means the start had nothing to complain of; it does not open a
    // session, which remains a separate step. It may be called repeatedly within a test, after
    // fPlaces or the folders have changed.
    std::vector<StartAlert> Start()
    {
        std::vector<StartAlert> alerts;
        InitUHBCIWith(fPlaces, [&](int16_t id, const std::string& folder, int32_t error) {
            alerts.push_back({id, folder, error});
        });
        return alerts;
    }
    // Makes the missing parent folders first, since opening a stream for writing creates the file
    // but not its folders. An existing file is replaced.
    static void WriteFile(const fs::path& path, const std::string& contents)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }
    // A file that cannot be opened reads as an empty string, so a comparison with a text that is
    // not empty also fails when the file is missing.
    static std::string ReadFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    int16_t fResources = 0;
    fs::path fRoot;
    HBCIStartPlaces fPlaces;
};

TEST_F(BridgeStart, TheFoldersAreFoundAndTheSessionOpensOnTheComposedKernel)
{
    EXPECT_TRUE(Start().empty());
    EXPECT_TRUE(gHBCIReady);
    ASSERT_NE(gHBCIOutputHandler, nullptr);
    const HBCIKernelFolders& folders = GetHBCIKernelFolders();
    EXPECT_EQ(fs::path(folders.dataFolder), fRoot / "zentavo" / "Zentavo 9" / "Bankkern");
    EXPECT_TRUE(fs::is_directory(folders.dataFolder));
    EXPECT_EQ(fs::path(folders.sharedFolder), fRoot / "SharedSupport" / "Bankkern");
    // Without its own protocol folder the kernel writes no protocol.
    EXPECT_EQ(folders.protocolFolder, fPlaces.retrievalProtocolFolder);
    EXPECT_FALSE(folders.protocolOn);

    // The order all session tests keep: compose, add the bridge's hooks, start the kernel, then
    // open. The hooks have to be in the composition before the start receives it.
    ZentavoKernelComposition composition = ComposeZentavoKernel();
    AddZentavoBridgeKernelHooks(composition);
    ASSERT_TRUE(StartZentavoKernel(composition));
    EXPECT_EQ(OpenUHBCISession(), 0);
    EXPECT_TRUE(IsUHBCISessionOpen());
    // Opening a session that is already open counts as success and leaves it open.
    EXPECT_EQ(OpenUHBCISession(), 0);
    ASSERT_NE(GetKernelState(), nullptr);
    EXPECT_EQ(std::string(GetKernelState()->productName.View()), "Zentavo");
    EXPECT_EQ(std::string(GetKernelState()->productVersion.View()), "9.1");
    // One segment of each span of the kernel's families is registered.
    for (const char* code : {"HKTAN", "HKKAZ", "HKCAZ", "HKSPA", "HKCCS", "HKDSE", "HKCSL", "HKDDE", "HKUEB", "HKWPD"})
        EXPECT_NE(FindSegmentRegistration(code, 300), nullptr) << code;
    // A medium of every kind the program offers can be made.
    for (const int16_t procedure : {11, 20, 32, 33, 34, 35, 40, 41, 42, 43, 100}) {
        CHBCIInternSicherheitsMedium* medium = nullptr;
        // A throw is swallowed so that the medium stays null: the expectation below then names the
        // procedure that failed, and the loop goes on to the remaining ones.
        try {
            medium = NewSicherheitsMedium(280, CKreditinstitutsCode("12030000"), CStr255_AC("kennung"), procedure);
        } catch (...) {
        }
        EXPECT_NE(medium, nullptr) << procedure;
        // The medium is reference counted, so the test takes a reference and gives it up again
        // instead of deleting the object directly.
        if (medium != nullptr) {
            MRefCountable_AC::Retain(medium);
            MRefCountable_AC::Release(medium);
        }
    }
    // Closing takes down the kernel's state and the output handler along with the session, so
    // pointers obtained from either must not be used past this point.
    CloseUHBCI();
    EXPECT_FALSE(IsUHBCISessionOpen());
    EXPECT_EQ(GetKernelState(), nullptr);
    EXPECT_EQ(gHBCIOutputHandler, nullptr);
}

TEST_F(BridgeStart, AProtocolFolderOfItsOwnSwitchesTheKernelsProtocolOn)
{
    // The folder's presence is itself the switch, so it must be there before the start. Without it
    // the start falls back to the retrieval protocol folder and leaves the protocol off.
    fs::create_directories(fRoot / "zentavo" / "Zentavo 9" / "Bankkern-Protokolle");
    EXPECT_TRUE(Start().empty());
    EXPECT_EQ(fs::path(GetHBCIKernelFolders().protocolFolder), fRoot / "zentavo" / "Zentavo 9" / "Bankkern-Protokolle");
    EXPECT_TRUE(GetHBCIKernelFolders().protocolOn);
}

TEST_F(BridgeStart, ANewDataFolderTakesOverTheNewestEarlierVersion)
{
    // Each earlier version's file holds that version's own name, so the contents found afterwards
    // tell which one was taken. In the first row both Zentavo 8 and Zentavo 7 offer a file, and
    // reading "Zentavo 8" proves that the newer one won.
    const struct {
        const char* what;
        std::vector<const char*> versions;
        bool dataFolderExists;
        const char* expected; // the taken-over file's contents; null: none
    } cases[] = {
        {"8 before 7", {"Zentavo 8", "Zentavo 7"}, false, "Zentavo 8"},
        {"7 without 8", {"Zentavo 7", "Zentavo 6"}, false, "Zentavo 7"},
        {"6 alone", {"Zentavo 6"}, false, "Zentavo 6"},
        {"none", {}, false, nullptr},
        {"an existing data folder stays", {"Zentavo 8"}, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The start of the previous case has made the data folder, and an existing data folder is
        // left as it is; without this removal no later case would take anything over.
        fs::remove_all(fRoot / "zentavo");
        for (const char* version : c.versions) {
            WriteFile(fRoot / "zentavo" / version / "Bankkern" / "Zugangsdaten" / "Zugaenge.dat", version);
            WriteFile(fRoot / "zentavo" / version / "Bankkern" / "Anderes.dat", "bleibt");
        }
        // The folder is left empty: its mere existence must prevent the takeover, even with
        // nothing in it to lose.
        if (c.dataFolderExists)
            fs::create_directories(fRoot / "zentavo" / "Zentavo 9" / "Bankkern");
        EXPECT_TRUE(Start().empty());
        const fs::path taken = fRoot / "zentavo" / "Zentavo 9" / "Bankkern" / "Zugangsdaten" / "Zugaenge.dat";
        if (c.expected == nullptr) {
            EXPECT_FALSE(fs::exists(taken));
        } else {
            EXPECT_EQ(ReadFile(taken), c.expected);
        }
        // Holds for every row: only the access data is carried over, never the other files lying
        // beside it in the earlier data folder.
        EXPECT_FALSE(fs::exists(fRoot / "zentavo" / "Zentavo 9" / "Bankkern" / "Anderes.dat"));
    }
}

TEST_F(BridgeStart, FoldersThatCannotBeUsedAreShownAndLeaveTheKernelClosed)
{
    fs::remove_all(fRoot / "SharedSupport");
    std::vector<StartAlert> alerts = Start();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].id, kAlertHBCISharedFolderMissing);
    EXPECT_EQ(alerts[0].folder, "Bankkern");
    EXPECT_FALSE(gHBCIReady);
    // A start that failed leaves the bridge not ready, and the open then answers -1 without a
    // session.
    EXPECT_EQ(OpenUHBCISession(), -1);
    EXPECT_FALSE(IsUHBCISessionOpen());

    fs::create_directories(fRoot / "SharedSupport" / "Bankkern");
    fs::create_directories(fRoot / "zentavo" / "Zentavo 9" / "Bankkern");
    // Mode 0500 lets the owner list and enter the folder but create nothing in it, so the folder
    // is found and yet cannot be used.
    ASSERT_EQ(chmod((fRoot / "zentavo" / "Zentavo 9" / "Bankkern").c_str(), 0500), 0);
    // The superuser is not held back by permission bits, so this start has to run without
    // privileges. Its outcome comes back as text: a line for each alert with id, folder and error,
    // then whether the bridge is ready, then whether a session could be opened.
    const std::string report = testfolders::RunUnprivileged(fRoot, [&] {
        std::string lines;
        for (const StartAlert& alert : Start())
            lines += std::to_string(alert.id) + " " + alert.folder + " " + std::to_string(alert.error) + "\n";
        lines += gHBCIReady ? "ready\n" : "not ready\n";
        lines += OpenUHBCISession() == -1 ? "no kernel\n" : "kernel\n";
        return lines;
    });
    // Comparing the whole text also proves that there was exactly one alert.
    EXPECT_EQ(report, "3101 Bankkern -46\nnot ready\nno kernel\n");
}

// The kernel's folders reach it as whole paths up to the 1023 bytes its
// buffers hold with the terminating zero; a longer data folder is refused
// with the kernel's "file name too long" before the kernel opens, never
// handed over cut short.
TEST_F(BridgeStart, KernelFoldersPassWholeUpToTheirBufferAndLongerOnesAreRefused)
{
    const std::string name = "Bankkern";
    // A folder path of exactly `total` bytes below the test's root.
    const auto pathOfLength = [&](size_t total) {
        std::string path = fRoot.string() + "/lang";
        // Each round adds 151 bytes and stops once at most 201 are missing, which keeps every
        // folder name within the usual limit of 255 bytes. With 970 bytes missing, six rounds
        // leave 64, filled below by a slash and 63 letters. The total must not be smaller than the
        // starting path, because the unsigned difference would wrap round.
        while (total - path.size() > 201)
            path += "/" + std::string(150, 'd');
        size_t rest = total - path.size();
        // One missing byte has room for a slash but not for a name after it. Giving up the last
        // letter makes it two: "/lang" becomes "/lan/d", one byte longer as wanted.
        if (rest == 1) {
            path.pop_back();
            rest = 2;
        }
        if (rest >= 2)
            path += "/" + std::string(rest - 1, 'd');
        return path;
    };
    // The lengths lie on both sides of two borders: 255 is the most a length byte can count, and
    // 1023 plus the terminating zero fills the kernel's buffer exactly.
    const struct {
        size_t length;
        bool opens;
    } cases[] = {{255, true}, {256, true}, {1023, true}, {1024, false}, {1025, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // The start appends a slash and the folder name to the version folder, so those 9 bytes
        // are taken off: for 1023 the version folder has 1014 bytes, and 1014 + 1 + 8 gives 1023
        // again.
        fPlaces.versionFolder = pathOfLength(c.length - name.size() - 1);
        fs::create_directories(fPlaces.versionFolder);
        // Even the lengths to be refused pass the start without an alert; the refusal belongs to
        // the open.
        ASSERT_TRUE(Start().empty());
        const std::string data = GetHBCIKernelFolders().dataFolder;
        // Makes sure the case really tests its border; a data folder of another length would make
        // the results below meaningless.
        ASSERT_EQ(data.size(), c.length);
        ZentavoKernelComposition composition = ComposeZentavoKernel();
        AddZentavoBridgeKernelHooks(composition);
        ASSERT_TRUE(StartZentavoKernel(composition));
        std::vector<StartAlert> alerts;
        const int32_t opened = OpenUHBCISession([&](int16_t id, const std::string& folder, int32_t error) {
            alerts.push_back({id, folder, error});
        });
        if (c.opens) {
            EXPECT_EQ(opened, 0);
            EXPECT_TRUE(alerts.empty());
            // The kernel's own files lie in the folder as given, whole.
            const std::string bpd = CHBCIBPDListElementList::GetInstance().GetFile().GetPath();
            // The slash is part of the comparison, so a folder path cut short, or one that merely
            // begins the same way, does not match.
            EXPECT_EQ(bpd.substr(0, data.size() + 1), data + "/");
        } else {
            EXPECT_EQ(opened, HBCIKernelMapError(704));
            EXPECT_FALSE(IsUHBCISessionOpen());
            EXPECT_EQ(GetKernelState(), nullptr);
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].id, 0) << "the error alert, with the kernel's text for the code";
            EXPECT_EQ(alerts[0].error, opened);
            // The refused open also withdraws the readiness, so the bridge does not pass for
            // usable afterwards.
            EXPECT_FALSE(gHBCIReady);
        }
        // Each length needs a start, a kernel and a session of its own, so everything is taken
        // down before the next round.
        CloseUHBCI();
        StopZentavoKernel();
    }
}

// The start as the program makes it, then an anonymous dialog with the
// scripted test bank: the bank's return messages reach the protocol through
// the callback, and the kernel's protocol files are the user's alone.
TEST_F(BridgeStart, AnAnonymousDialogReachesTheProtocolThroughTheStartedBridge)
{
    using testbank::HBCITestBank;
    if (!HBCITestBank::HaveRecordedData())
        GTEST_SKIP() << "recorded bank answers not found in " << HBCITestBank::RecordedDataFolder();
    ASSERT_TRUE(bridgetest::MakeBridgeApplication());
    // Made before the start so that the protocol is on; otherwise there would be no protocol files
    // to examine at the end.
    fs::create_directories(fRoot / "zentavo" / "Zentavo 9" / "Bankkern-Protokolle");
    ASSERT_TRUE(Start().empty());
    ZentavoKernelComposition composition = ComposeZentavoKernel();
    AddZentavoBridgeKernelHooks(composition);
    ASSERT_TRUE(StartZentavoKernel(composition));
    ASSERT_EQ(OpenUHBCISession(), 0);

    testbank::Script script(testbank::Transport::kTCP);
    script.AddAnonymousInit("anonymous", "76052080")
        .HBCIVersion(220)
        .AnswerFile("hbci4java-spk-neumarkt-01-response.txt")
        .AddReturnCode("3920");
    script.AddDialogEnd("anonymous, end", 2);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    // Starts as false, so the true expected below can only come from the call.
    bool changed = false;
    CStr255_AC bankCode("76052080");
    CStr255_AC address(bank.URL().c_str());
    EXPECT_EQ(HBCIFetchBPDAnonymous(220, 280, bankCode.Pascal(), 10, false, &changed, address.Pascal()), 0);
    bank.ExpectNoDeviation();
    EXPECT_TRUE(changed);

    ASSERT_NE(gHBCIOutputHandler, nullptr);
    THBCIProtokollHandler* protokoll = gHBCIOutputHandler->GetProtokollHandler();
    ASSERT_NE(protokoll, nullptr);
    ASSERT_NE(protokoll->GetProtokollView(), nullptr);
    bool returnMessageSeen = false;
    // Searching backwards from position 0 can match only at the very beginning, so this asks
    // whether the item's text starts with the return code the script added to the bank's answer.
    for (THBCIProtokollItem* item : protokoll->GetProtokollView()->AllItems())
        if (item->GetTextString().rfind("3920", 0) == 0) {
            returnMessageSeen = true;
            EXPECT_EQ(item->Kind(), kProtokollWarnung);
        }
    EXPECT_TRUE(returnMessageSeen);

    CloseUHBCI();
    size_t protocolFiles = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fRoot / "zentavo" / "Zentavo 9" / "Bankkern-Protokolle"))
        if (entry.is_regular_file()) {
            ++protocolFiles;
            // The mask leaves only the read, write and execute bits, and these must equal 0600
            // exactly: any right for the group or others fails, and so does an execute bit for the
            // owner.
            EXPECT_EQ(entry.status().permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
                << entry.path();
        }
    // Without this count an empty folder would pass, since the loop would have checked nothing.
    EXPECT_GT(protocolFiles, 0u);
    bridgetest::FreeBridgeApplication();
}

// Every hook of the protocol core is set once the application's hooks are
// added to the composition; the ones no layer provides yet are named and
// must still be unset, so that one that lands is taken up here.
TEST(BridgeKernelHooks, EveryHookOfTheCoreIsSetWithTheApplications)
{
    // The composition is only built and inspected here; no kernel is started, so the test does
    // without the fixture's folders.
    ZentavoKernelComposition composition = ComposeZentavoKernel();
    AddZentavoBridgeKernelHooks(composition);
    const HBCIKernelHooks& h = composition.hbci;
    // The flag means "as it should be", not simply "not null": the host procedure must be the
    // bridge's own callback, and the protocol writer must still be null at this stage.
    const struct {
        const char* name;
        bool set;
    } hooks[] = {
        {"logWriter", h.logWriter != nullptr},
        {"elementErrorSink", h.elementErrorSink != nullptr},
        {"keyedDataProbe", h.keyedDataProbe != nullptr},
        {"segmentNachrichtLink", h.segmentNachrichtLink != nullptr},
        {"rueckmeldungNachrichtLink", h.rueckmeldungNachrichtLink != nullptr},
        {"hostProcedure", h.hostProcedure == &KernelCallback},
        {"sicherheitsMedien", h.sicherheitsMedien != nullptr},
        {"countryNameLookup", h.countryNameLookup != nullptr},
        {"kommunikationsAdresseReader", h.kommunikationsAdresseReader != nullptr},
        {"auftragsKurzBeschreibungFactory", h.auftragsKurzBeschreibungFactory != nullptr},
        {"pintanKeyAliasRemover", h.pintanKeyAliasRemover != nullptr},
        {"upperRegistrations", !h.upperRegistrations.empty()},
        // The kernel's open installs the protocol file itself.
        {"protokollWriter", h.protokollWriter == nullptr},
        {"jobRunner", h.jobRunner != nullptr},
        {"publicKeyRequestProbe", h.publicKeyRequestProbe != nullptr},
    };
    // A name in this set turns its row's expectation round. Once such a hook is provided, the test
    // fails until the name is taken out here.
    const std::set<std::string> notProvidedYet = {"jobRunner", "publicKeyRequestProbe"};
    for (const auto& hook : hooks) {
        if (notProvidedYet.count(hook.name) != 0)
            EXPECT_FALSE(hook.set) << hook.name << " is provided now: check it here";
        else
            EXPECT_TRUE(hook.set) << hook.name << " is not set";
    }
    EXPECT_EQ(std::size(hooks), 15u) << "a hook was added to the core's hooks";
    EXPECT_NE(composition.statements.hostCallback, nullptr);
    // Null means nothing is missing. The hooks listed above as not provided yet are unset at this
    // point, so their absence does not count as missing.
    EXPECT_EQ(MissingZentavoKernelHook(composition), nullptr);
}

TEST_F(BridgeStart, TheApplicationSetsEveryHookItProvides)
{
    ZentavoKernelComposition composition = ComposeZentavoKernel();
    AddZentavoBridgeKernelHooks(composition);
    const struct {
        const char* hook;
        bool set;
    } hooks[] = {
        {"hbci.hostProcedure", composition.hbci.hostProcedure == &KernelCallback},
        {"hbci.sicherheitsMedien", composition.hbci.sicherheitsMedien != nullptr},
        {"statements.hostCallback", composition.statements.hostCallback != nullptr},
        {"kernel.schluesselAliasStore", composition.kernel.schluesselAliasStore != nullptr},
        {"accountInfo.sepaTextFilter", composition.accountInfo.sepaTextFilter != nullptr},
    };
    // Expectations rather than assertions, so one run names every hook that is not set.
    for (const auto& h : hooks)
        EXPECT_TRUE(h.set) << h.hook << " is not set";
    EXPECT_EQ(MissingZentavoKernelHook(composition), nullptr);
    // The filter keeps what SEPA allows and drops the rest.
    const uint8_t text[] = "\x07" "a~b{c}d";
    // The filter takes a Pascal string: the first byte, 7, counts the characters of "a~b{c}d". The
    // literal is written in two pieces because the "a" would otherwise be read as a further hex
    // digit of the length byte.
    const CStr255_AC filtered = composition.accountInfo.sepaTextFilter(text);
    EXPECT_EQ(std::string(filtered.View()).find_first_of("~{}"), std::string::npos) << filtered.View();
}

TEST_F(BridgeStart, KeyAliasesOutliveTheSession)
{
    EXPECT_TRUE(Start().empty());
    ZentavoKernelComposition composition = ComposeZentavoKernel();
    AddZentavoBridgeKernelHooks(composition);
    ASSERT_TRUE(StartZentavoKernel(composition));
    ASSERT_EQ(OpenUHBCISession(), 0);
    // The list is a single object that stays in place when the session closes and the kernel
    // stops, so this reference serves the whole test, across both sessions.
    CHBCIInternSchluesselAliasList& aliases = CHBCIInternSchluesselAliasList::GetInstance();
    const CKreditinstitutsCode bank("12030000");
    {
        // The inner block ends the test's own reference to the entry before the session is closed.
        CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment> entry(
            new CHBCIInternSchluesselAliasSegment(280, bank, CStr255_AC("kennung"), 11, nullptr));
        aliases.AddAlias(entry.Get());
    }
    // Gives the later check its meaning: the mark must be set now for its absence after the close
    // to show that the list was written.
    ASSERT_TRUE(aliases.IsChanged());
    // The close writes the kernel's stored files.
    CloseUHBCI();
    StopZentavoKernel();
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(fRoot / "zentavo" / "Zentavo 9" / "Bankkern"))
        written.push_back(entry.path().filename());
    EXPECT_FALSE(aliases.IsChanged()) << "written at the close";
    EXPECT_FALSE(written.empty());

    // The next start reads them back.
    if (CHBCIInternSchluesselAliasSegment* found = aliases.FindAlias(280, bank, CStr255_AC("kennung"), 11))
        aliases.RemoveAlias(found);
    // The list survives in memory, so the entry was taken out by hand after the close. Were it
    // still there, finding it after the second open would prove nothing about the stored file.
    ASSERT_EQ(aliases.FindAlias(280, bank, CStr255_AC("kennung"), 11), nullptr);
    EXPECT_TRUE(Start().empty());
    // The second start gets a freshly built composition with the hooks added anew, just as a new
    // run of the program would.
    composition = ComposeZentavoKernel();
    AddZentavoBridgeKernelHooks(composition);
    ASSERT_TRUE(StartZentavoKernel(composition));
    ASSERT_EQ(OpenUHBCISession(), 0);
    EXPECT_NE(aliases.FindAlias(280, bank, CStr255_AC("kennung"), 11), nullptr);
    // The list is shared by the whole process, so the entry is removed again and later tests do
    // not meet it.
    if (CHBCIInternSchluesselAliasSegment* found = aliases.FindAlias(280, bank, CStr255_AC("kennung"), 11))
        aliases.RemoveAlias(found);
}

} // namespace bridge_start_test
