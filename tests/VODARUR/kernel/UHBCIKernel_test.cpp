// The kernel session: initialise, open, reset, busy and close, the entries
// before open, the code mapping and error texts, the stores of the session
// and what open does with a bank-parameter store it cannot read.
#include "UHBCIKernel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "CHBCICallback.h"
#include "CHBCIInternLandsElementList.h"
#include "CHBCIInternCertificateWhiteElementList.h"
#include "CHBCIProtokollHandler.h"
#include "CHTTPSStream.h"
#include "HBCICryptSettings.h"
#include "HBCIKernelWiring.h"
#include "KernelEntry.h"
#include "UHBCIText.h"

namespace UHBCIKernel_test {

namespace {

namespace fs = std::filesystem;

// The host is a plain function pointer and cannot carry a fixture, so it records into this list,
// which SetUp empties for each test.
std::vector<int32_t> gKinds;
void RecordingHost(HBCICallbackRecord* record)
{
    gKinds.push_back(record->kind);
}

int Count(int32_t kind)
{
    return static_cast<int>(std::count(gKinds.begin(), gKinds.end(), kind));
}

// Takes the place of the UPD store and counts how often the kernel loads and saves it. Save clears
// the changed mark, so a test has to set it again to make another save due.
class FakeStore : public CHBCIKernelStore {
public:
    void SetFilePath(const std::string& p) override { path = p; }
    int32_t Load() override
    {
        ++loads;
        return 0;
    }
    bool IsChanged() const override { return changed; }
    int32_t Save() override
    {
        ++saves;
        changed = false;
        return 0;
    }
    std::string path;
    int loads = 0;
    int saves = 0;
    bool changed = false;
};

// Counters for the media hooks. gEjectAlert is no counter but the answer the close hook gives:
// true means a medium asks to be taken out.
int gCloseMedia = 0;
int gEndSessions = 0;
int gStopReaders = 0;
int gShutdown = 0;
bool gEjectAlert = false;
int gSWIFT = 0;

class KernelSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zentavo-kernel-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fRoot = pattern;
        for (const char* folder : {"config", "data", "shared", "protokolle"})
            fs::create_directories(fRoot / folder);
        // The configuration folder is shared by the whole process; it is remembered so that
        // TearDown can give it back to the tests that follow.
        fPreviousConfig = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder((fRoot / "config").string());
        gKinds.clear();
        gCloseMedia = gEndSessions = gStopReaders = gShutdown = gSWIFT = 0;
        gEjectAlert = false;
        HBCIKernelMediaHooks hooks;
        hooks.closeSecurityMedia = [] {
            ++gCloseMedia;
            return gEjectAlert;
        };
        hooks.endCardSessions = [] { ++gEndSessions; };
        hooks.stopReaders = [] { ++gStopReaders; };
        hooks.shutdownCardReaders = [] { ++gShutdown; };
        SetHBCIKernelMediaHooks(hooks);
        // The kernel gets the address of a fixture member, so TearDown has to empty the slot
        // before the fixture goes.
        SetHBCIKernelStore(HBCIKernelStoreSlot::kUPD, &fUPD);
    }
    void TearDown() override
    {
        // Closing comes first because it still calls the hooks, as the shutdown counter shows;
        // only then are wiring, store and hooks taken away. A test that has already closed the
        // kernel does no harm, since a second close does nothing. The folder goes last, when
        // nothing is left that works in it.
        HBCIKernelClose();
        StopHBCIKernelWiring();
        SetHBCIKernelStore(HBCIKernelStoreSlot::kUPD, nullptr);
        SetHBCIKernelMediaHooks({});
        CHBCIProtokollHandler::GetInstance().SetProtokollEnabled(false);
        CHBCIProtokollHandler::GetInstance().SetWriter(nullptr);
        CHBCICallback::GetInstance().SetHostProcedure(nullptr);
        HBCICryptSetConfigurationFolder(fPreviousConfig);
        fs::remove_all(fRoot);
    }

    // The defaults give a session with a recording host and no protocol. The path strings are
    // temporaries that last only until the call returns.
    int32_t Open(HBCICallbackProc host = &RecordingHost, bool protocol = false)
    {
        return HBCIKernelOpen(host, CStr255_AC("Zentavo"), CStr255_AC("1.0"), (fRoot / "data").c_str(),
                              (fRoot / "shared").c_str(), nullptr, (fRoot / "protokolle").c_str(), protocol);
    }

    // The store's file name comes from the text resources, so a test can put a file in the right
    // place before Open.
    std::string BPDPath() const
    {
        return (fRoot / "data" / std::string(GetHBCIText(9003, 4).View())).string();
    }

    fs::path fRoot;
    std::string fPreviousConfig;
    FakeStore fUPD;
};

TEST_F(KernelSessionTest, EntriesBeforeOpen)
{
    EXPECT_EQ(HBCIKernelReset(false), -32516);
    EXPECT_EQ(HBCIKernelReset(true), -32516);
    // The busy query has no error code and answers 0 when there is no session.
    EXPECT_EQ(HBCIKernelIsBusy(), 0);
    EXPECT_EQ(GetKernelState(), nullptr);
    HBCIKernelClose(); // nothing to close: touches nothing
    EXPECT_EQ(GetKernelState(), nullptr);
    EXPECT_EQ(gCloseMedia, 0);
}

TEST_F(KernelSessionTest, OpenInitialisesResetsAndCloses)
{
    ASSERT_EQ(Open(), 0);
    EXPECT_TRUE(IsHBCIKernelInitialized());
    EXPECT_TRUE(IsKernelStarted());
    ASSERT_NE(GetKernelState(), nullptr);
    EXPECT_EQ(GetKernelState()->productName.View(), "Zentavo");
    EXPECT_EQ(GetKernelState()->productVersion.View(), "1.0");
    EXPECT_TRUE(GetKernelState()->ready);
    EXPECT_EQ(CHBCICallback::GetInstance().GetHostProcedure(), &RecordingHost);
    // The stores are named after the texts in their folders and loaded.
    EXPECT_EQ(CHBCIBPDListElementList::GetInstance().GetFile().GetPath(), BPDPath());
    EXPECT_EQ(fUPD.path, (fRoot / "data" / std::string(GetHBCIText(9003, 5).View())).string());
    EXPECT_EQ(fUPD.loads, 1);
    // The transport's shared state: the white list in the shared-data folder
    // and the User-Agent from the product.
    EXPECT_EQ(CHBCIInternCertificateWhiteElementList::GetInstance().GetFile().GetPath(),
              (fRoot / "shared" / std::string(GetHBCIText(9003, 63).View())).string());
    EXPECT_EQ(GetHTTPUserAgent().View(), "Zentavo/1.0");

    // A run: busy until the reset; queued jobs go, created ones stay.
    GetKernelState()->createdJobs.Add(new CHBCIJob(300));
    GetKernelState()->queuedJobs.Add(new CHBCIJob(300));
    // Marks the state busy by hand, so the reset can be tested without a real run.
    SetKernelStateBusy();
    EXPECT_EQ(HBCIKernelIsBusy(), 1);
    // Makes a save due; the reset below has to write the store exactly once.
    fUPD.changed = true;
    EXPECT_EQ(HBCIKernelReset(false), 0);
    EXPECT_EQ(HBCIKernelIsBusy(), 0);
    EXPECT_EQ(GetKernelState()->queuedJobs.GetCount(), 0);
    EXPECT_EQ(GetKernelState()->createdJobs.GetCount(), 1);
    EXPECT_EQ(fUPD.saves, 1);
    // A reset with false leaves the media alone.
    EXPECT_EQ(gCloseMedia, 0);

    // Closing the media: the eject alert once when a medium asked for it.
    EXPECT_EQ(HBCIKernelReset(true), 0);
    EXPECT_EQ(Count(kHBCICallbackAlertUserShouldEjectMedium), 0);
    gEjectAlert = true;
    EXPECT_EQ(HBCIKernelReset(true), 0);
    EXPECT_EQ(gCloseMedia, 2);
    EXPECT_EQ(gEndSessions, 2);
    EXPECT_EQ(gStopReaders, 2);
    EXPECT_EQ(Count(kHBCICallbackAlertUserShouldEjectMedium), 1);

    HBCIKernelClose();
    EXPECT_EQ(GetKernelState(), nullptr);
    // The card readers are shut down by the close; the resets above only stop them.
    EXPECT_EQ(gShutdown, 1);
    EXPECT_EQ(HBCIKernelReset(false), -32516);
    EXPECT_EQ(HBCIKernelIsBusy(), 0);
}

TEST_F(KernelSessionTest, AFailedOpenLeavesTheKernelClosed)
{
    // Without a host procedure open answers 100, and no state may be left behind, or later calls
    // would take the session for started.
    EXPECT_EQ(Open(nullptr), 100);
    EXPECT_EQ(GetKernelState(), nullptr);
    EXPECT_EQ(HBCIKernelReset(false), -32516);
    // Closing after the failed open touches nothing that was never made.
    HBCIKernelClose();
    EXPECT_EQ(GetKernelState(), nullptr);
}

TEST_F(KernelSessionTest, ADamagedBankParameterFileIsKeptAsideAndReplaced)
{
    // A file that is no store file at all.
    const std::string damaged = "HNHBK:1:3+@12@not a store+'\x01\x02garbage";
    {
        // The inner block closes the stream, so the bytes are on disk before Open reads the file.
        std::ofstream out(BPDPath(), std::ios::binary);
        out << damaged;
    }
    ASSERT_EQ(Open(), 0);
    // The user was told once (by the load).
    EXPECT_EQ(Count(kHBCICallbackAlert), 1);
    // The damaged file is beside the store, as it was.
    std::vector<fs::path> kept;
    // Looks for the mark anywhere in the name, so the test does not depend on how the rest of it
    // is formed.
    for (const auto& entry : fs::directory_iterator(fRoot / "data"))
        if (entry.path().filename().string().find(".damaged") != std::string::npos)
            kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream in(kept[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
    // The store is written again: bank data fetched next are kept.
    CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
    store.SetChanged();
    EXPECT_EQ(store.Save(), 0);
    // A second list reads the file from disk, so the check does not rest on what the shared
    // instance holds in memory.
    CHBCIBPDListElementList check;
    check.SetFilePath(BPDPath());
    EXPECT_EQ(check.Load(), 0);
    // Still one alert: the file just written loads without a new one.
    EXPECT_EQ(Count(kHBCICallbackAlert), 1);
}

TEST_F(KernelSessionTest, OpenLoadsTheShippedCountryTableOnce)
{
    const fs::path shipped = ::zentavo_test_paths::CountryFile();
    const fs::path name = std::string(GetHBCIText(9003, 7).View());
    fs::copy_file(shipped, fRoot / "shared" / name);
    // The key material lies beside the table under the same name plus a suffix, so both files have
    // to be copied under the name the kernel looks for.
    fs::copy_file(shipped.string() + kHBCILandKeyMaterialSuffix,
                  fRoot / "shared" / (name.string() + kHBCILandKeyMaterialSuffix));
    // An earlier test of the process may have stopped the wiring.
    ASSERT_EQ(HBCIKernelInitialize(), 0);
    ASSERT_EQ(Open(), 0);
    const int16_t count = GetLandAnzahl();
    // A lower bound leaves room for a table that grows; the exact number is only compared with
    // itself below.
    EXPECT_GT(count, 240);
    EXPECT_EQ(GetLandNummer(CStr255_AC("DE")), 276);
    // An open over an open session reads the file afresh, adding nothing;
    // so does one after a close.
    ASSERT_EQ(Open(), 0);
    // If the second load added to the list without replacing it, the count would rise here.
    EXPECT_EQ(GetLandAnzahl(), count);
    HBCIKernelClose();
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(GetLandAnzahl(), count);
}

TEST_F(KernelSessionTest, ProtocolSwitch)
{
    ASSERT_EQ(Open(&RecordingHost, false), 0);
    EXPECT_FALSE(IsHBCIKernelProtocolOn());
    EXPECT_EQ(HBCIKernelReset(false), 0);
    EXPECT_TRUE(fs::is_empty(fRoot / "protokolle"));
    HBCIKernelClose();

    // Initialised again after the close, before the second session with the protocol switched on.
    ASSERT_EQ(HBCIKernelInitialize(), 0);
    ASSERT_EQ(Open(&RecordingHost, true), 0);
    EXPECT_TRUE(IsHBCIKernelProtocolOn());
    EXPECT_EQ(HBCIKernelReset(false), 0);
    // The same reset that left the folder empty with the protocol off has now written at least one
    // file.
    EXPECT_FALSE(fs::is_empty(fRoot / "protokolle"));
}

TEST(KernelMapping, CodesAndTexts)
{
    struct Case {
        int32_t code;
        int32_t mapped;
    };
    // -32000, -32001 and -32003 all become -50, so that mapping cannot be undone to a single code.
    // 100 and 400 get values of their own, and the way back is checked for 400 and 0.
    for (const Case c : {Case{0, 0}, Case{-32516, -32516}, Case{-32766, -32766}, Case{-32500, -32500},
                         Case{-32000, -50}, Case{-32001, -50}, Case{-32003, -50}, Case{100, -108}, Case{400, -128}}) {
        EXPECT_EQ(HBCIKernelMapError(c.code), c.mapped) << c.code;
    }
    EXPECT_EQ(HBCIKernelUnmapError(-128), 400);
    EXPECT_EQ(HBCIKernelUnmapError(0), 0);

    unsigned char text[256] = {};
    GetKernelErrorText(123457, text);
    // A code without a text still fills the buffer, with a fixed marker.
    EXPECT_EQ(CStr255_AC(text).View(), "???");
    GetKernelErrorText(-32516, text);
    EXPECT_NE(CStr255_AC(text).View(), "???");
    // The first byte holds the length and the characters follow, which is why the buffer has 256
    // bytes for up to 255 characters.
    EXPECT_GT(text[0], 0);
    GetKernelErrorText(-32516, nullptr); // nothing to fill
}

TEST(KernelSWIFT, FactoriesAreRegisteredOnce)
{
    // Only this registrar raises gSWIFT, so the count starts from 0 even without the fixture. The
    // second registration must not call it again.
    SetHBCISWIFTFactoryRegistrar([] { ++gSWIFT; });
    HBCIRegisterSWIFTFactories();
    HBCIRegisterSWIFTFactories();
    EXPECT_EQ(gSWIFT, 1);
    SetHBCISWIFTFactoryRegistrar(nullptr);
}

} // namespace

}  // namespace UHBCIKernel_test
