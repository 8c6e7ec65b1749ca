// The service's reader against a real smart-card daemon with a virtual
// reader entry (tests/cards/pcscd_rig.sh starts it in namespaces of its own;
// CTest runs these tests through it, once per reader name they need). Our
// test card connects to a virtual slot as an inserted card and closes as a
// removed one. Without the daemon, or under another reader name, a test
// skips with a message.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "CardTestSupport.h"
#include "HBCIFakeHost.h"
#include "PCSCTestSupport.h"
#include "UHBCISCReaderHandler.h"
#include "UHBCIText.h"

extern char** environ;

namespace {

constexpr const char* kPlainName = "Zentavo Virtuell";
constexpr const char* kReader0 = "Zentavo Virtuell 00 00";
constexpr const char* kReader1 = "Zentavo Virtuell 00 01";
// With its slot number the reader's name is 64 characters long.
constexpr const char* kLongName = "Zentavo Virtueller Kartenleser mit einem sehr langen Namen";
constexpr int kPort0 = 35963;

bool RigIsUp()
{
    return std::getenv("ZENTAVO_PCSC_RIG") != nullptr;
}

std::string RigReaderName()
{
    const char* value = std::getenv("ZENTAVO_RIG_READER");
    return value != nullptr ? value : "";
}

// One test card process connected to a virtual reader's port.
class CardProcess {
public:
    CardProcess(int port, const std::string& profile)
    {
        const std::string program = std::string(ZENTAVO_TEST_DATA_DIR) + "/../cards/testcard.py";
        const std::string portText = std::to_string(port);
        const std::string profilePath = std::string(ZENTAVO_TEST_DATA_DIR) + "/cards/" + profile + ".json";
        const char* argv[] = {"/usr/bin/python3", program.c_str(), "--port", portText.c_str(), "--profile",
                              profilePath.c_str(), nullptr};
        if (posix_spawn(&fPid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
            fPid = -1;
    }
    ~CardProcess() { Pull(); }
    CardProcess(const CardProcess&) = delete;
    CardProcess& operator=(const CardProcess&) = delete;

    void Pull()
    {
        if (fPid > 0) {
            kill(fPid, SIGTERM);
            waitpid(fPid, nullptr, 0);
            fPid = -1;
        }
    }
    bool Started() const { return fPid > 0; }

private:
    pid_t fPid = -1;
};

// Passes every call on to the daemon and records the thread that made it.
class RecordingService : public pcsc::Service {
public:
    pcsc::Service& real = pcsc::GetSystemService();
#define FORWARD(name, ...)                                                                                            \
    {                                                                                                                 \
        Note(#name);                                                                                                  \
        return real.name(__VA_ARGS__);                                                                                \
    }
    pcsc::Result EstablishContext(uint32_t scope, pcsc::Context* context) override
        FORWARD(EstablishContext, scope, context)
    pcsc::Result ReleaseContext(pcsc::Context context) override FORWARD(ReleaseContext, context)
    pcsc::Result ListReaders(pcsc::Context context, char* names, unsigned long* size) override
        FORWARD(ListReaders, context, names, size)
    pcsc::Result Connect(pcsc::Context context, const char* reader, uint32_t share, uint32_t protocols,
                         pcsc::Handle* handle, uint32_t* active) override
        FORWARD(Connect, context, reader, share, protocols, handle, active)
    pcsc::Result Reconnect(pcsc::Handle handle, uint32_t share, uint32_t protocols, uint32_t init,
                           uint32_t* active) override FORWARD(Reconnect, handle, share, protocols, init, active)
    pcsc::Result Disconnect(pcsc::Handle handle, uint32_t disposition) override
        FORWARD(Disconnect, handle, disposition)
    pcsc::Result Status(pcsc::Handle handle, char* name, unsigned long* nameLength, uint32_t* state,
                        uint32_t* protocol, uint8_t* atr, unsigned long* atrLength) override
        FORWARD(Status, handle, name, nameLength, state, protocol, atr, atrLength)
    pcsc::Result Transmit(pcsc::Handle handle, uint32_t protocol, const uint8_t* send, unsigned long sendLength,
                          uint8_t* receive, unsigned long* receiveLength) override
        FORWARD(Transmit, handle, protocol, send, sendLength, receive, receiveLength)
    pcsc::Result Control(pcsc::Handle handle, uint32_t code, const uint8_t* input, unsigned long inputLength,
                         uint8_t* output, unsigned long outputSize, unsigned long* returned) override
        FORWARD(Control, handle, code, input, inputLength, output, outputSize, returned)
    pcsc::Result GetAttrib(pcsc::Handle handle, uint32_t attribute, uint8_t* buffer, unsigned long* length) override
        FORWARD(GetAttrib, handle, attribute, buffer, length)
    pcsc::Result GetStatusChange(pcsc::Context context, uint32_t timeoutMs, pcsc::ReaderState* states,
                                 uint32_t count) override FORWARD(GetStatusChange, context, timeoutMs, states, count)
    pcsc::Result Cancel(pcsc::Context context) override FORWARD(Cancel, context)
#undef FORWARD

    std::vector<std::pair<std::string, std::string>> CallsAndThreads()
    {
        std::lock_guard lock(fMutex);
        return fCalls;
    }

private:
    void Note(const char* name)
    {
        char threadName[32] = {};
        pthread_getname_np(pthread_self(), threadName, sizeof threadName);
        std::lock_guard lock(fMutex);
        fCalls.emplace_back(name, threadName);
    }
    std::mutex fMutex;
    std::vector<std::pair<std::string, std::string>> fCalls;
};

class PCSCRig : public PCSCFixture<RecordingService> {
protected:
    // The reader name the test needs of the rig.
    virtual std::string Needs() const { return kPlainName; }
    void SetUp() override
    {
        if (!RigIsUp())
            GTEST_SKIP() << "no smart-card daemon with virtual readers: run through tests/cards/pcscd_rig.sh "
                            "(needs pcscd, vsmartcard-vpcd and unshare)";
        if (RigReaderName() != Needs())
            GTEST_SKIP() << "needs the virtual reader \"" << Needs() << "\", the rig has \"" << RigReaderName() << "\"";
        PCSCFixture::SetUp();
    }
    EventReader& Watched(const std::string& name)
    {
        EventReader& reader = NewReader(name);
        reader.SetCardPresent(false);
        registry.AddReader(reader.GetKeyName(), &reader);
        EXPECT_EQ(reader.StartEvents(), 0);
        return reader;
    }
};

TEST_F(PCSCRig, InsertionAndRemovalReachTheRightReader)
{
    EventReader& first = Watched(kReader0);
    EventReader& second = Watched(kReader1);
    CardProcess card(kPort0, "seccos");
    ASSERT_TRUE(card.Started());
    EXPECT_EQ(first.WaitForEvents(1), std::vector<uint16_t>{CHBCISCReader::kEventCardInserted});
    card.Pull();
    EXPECT_EQ(first.WaitForEvents(2),
              (std::vector<uint16_t>{CHBCISCReader::kEventCardInserted, CHBCISCReader::kEventCardRemoved}));
    EXPECT_TRUE(second.Events().empty());
}

TEST_F(PCSCRig, EveryCallOfAReaderRunsOnItsWorker)
{
    EventReader& reader = Watched(kReader0);
    CardProcess card(kPort0, "seccos");
    ASSERT_EQ(reader.WaitForEvents(1).size(), 1u);
    ASSERT_EQ(reader.ConnectReader(), 0);
    HBCISecByteBlock response;
    uint16_t sw = 0;
    const std::vector<uint8_t> selectMF = FromHex("00A4000C023F00");
    EXPECT_EQ(reader.Transmit(HBCISecByteBlock(selectMF.data(), static_cast<uint32_t>(selectMF.size())), response,
                              sw, true),
              0);
    EXPECT_EQ(sw, 0x9000);
    EXPECT_NE(reader.GetATR(), nullptr);
    reader.StopEvents();
    size_t checked = 0;
    for (const auto& [call, thread] : service.CallsAndThreads()) {
        if (call == "Connect" || call == "Status" || call == "Transmit" || call == "Disconnect") {
            EXPECT_EQ(thread, "zv.SCReader") << call;
            ++checked;
        }
        if (call == "GetStatusChange") {
            EXPECT_EQ(thread, "zv.SCardPoll");
        }
    }
    EXPECT_GE(checked, 4u);
}

class PCSCRigLongName : public PCSCRig {
protected:
    std::string Needs() const override { return kLongName; }
};

TEST_F(PCSCRigLongName, AFixedNameBufferFailsTheStatusOfALongReaderName)
{
    const std::string longName = std::string(kLongName) + " 00 00";
    ASSERT_EQ(longName.size(), 64u);
    EventReader& reader = Watched(longName);
    CardProcess card(kPort0, "seccos");
    ASSERT_EQ(reader.WaitForEvents(1).size(), 1u);
    ASSERT_EQ(reader.ConnectReader(), 0);
    // What a 52-byte name buffer gets from the daemon: no state, no ATR.
    char name[52];
    unsigned long nameLength = sizeof name;
    uint32_t state = 0;
    uint32_t protocol = 0;
    uint8_t atr[33];
    unsigned long atrLength = sizeof atr;
    EXPECT_EQ(pcsc::GetSystemService().Status(reader.GetCardHandle(), name, &nameLength, &state, &protocol, atr,
                                              &atrLength),
              pcsc::kInsufficientBuffer);
    // The reader asks without a name buffer and gets both.
    bool present = false;
    HBCISecByteBlock answer;
    EXPECT_EQ(reader.SCStatus(present, &answer), 0);
    EXPECT_TRUE(present);
    EXPECT_EQ(ToHex(answer), "3B8880015A454E5441564F3165");
}

struct SecoderCase {
    const char* profile;
    uint16_t version;
    uint16_t classes;
    uint16_t chipTAN;
};

class PCSCRigSecoder : public PCSCRig, public testing::WithParamInterface<SecoderCase> {};

TEST_P(PCSCRigSecoder, ACardPlayingASecoderAnswersTheBoxedInfoCommand)
{
    EventReader& reader = Watched(kReader0);
    CardProcess card(kPort0, GetParam().profile);
    ASSERT_EQ(reader.WaitForEvents(1).size(), 1u);
    reader.SetClassFlags(CHBCISCReader::kClass1 | CHBCISCReader::kClass2);
    EXPECT_EQ(reader.ReadSecoderInfo(), 0);
    EXPECT_TRUE(reader.IsSecoderPresent());
    EXPECT_TRUE(reader.HasSecoderBoxing());
    EXPECT_EQ(reader.GetSecoderVersion(), GetParam().version);
    EXPECT_EQ(reader.GetClassFlags(), GetParam().classes);
    EXPECT_EQ(reader.GetChipTANVersion(), GetParam().chipTAN);
}

INSTANTIATE_TEST_SUITE_P(PCSCRig, PCSCRigSecoder,
                         testing::Values(SecoderCase{"secoder_112", 112, 1 | 2 | 4, 0},
                                         SecoderCase{"secoder_120", 120, 1 | 2 | 8, 3}),
                         [](const testing::TestParamInfo<SecoderCase>& info) {
                             return std::string(info.param.profile);
                         });

class PCSCRigSecoderFamily : public PCSCRig {
protected:
    std::string Needs() const override { return std::string(GetHBCIText(9017, 1).View()); }
};

TEST_F(PCSCRigSecoderFamily, BothSlotsAreSecondaryAndOnlyInList32)
{
    CHBCISCReaderHandler handler;
    SetSCReaderRegistry(&handler);
    handler.RefreshReaders(false);
    const std::string secoder = Needs();
    CHBCISCReader& first = handler.GetReader(CStr255_AC((secoder + " 00 00").c_str()));
    CHBCISCReader& second = handler.GetReader(CStr255_AC((secoder + " 00 01").c_str()));
    EXPECT_TRUE(first.IsSecondaryInterface());
    EXPECT_TRUE(second.IsSecondaryInterface());
    std::vector<std::string> list32;
    for (const CStr255_AC& entry : handler.GetReaderList(32))
        list32.emplace_back(entry.View());
    EXPECT_NE(std::find(list32.begin(), list32.end(), std::string(first.GetSecondaryName().View())), list32.end());
    EXPECT_NE(std::find(list32.begin(), list32.end(), std::string(second.GetSecondaryName().View())), list32.end());
    for (uint16_t kind : {1, 2, 4, 8, 16}) {
        for (const CStr255_AC& entry : handler.GetReaderList(kind))
            EXPECT_EQ(entry.View().find(secoder), std::string_view::npos) << kind;
    }
    EXPECT_EQ(handler.GetReaders().size(), 2u);
    SetSCReaderRegistry(&registry);
}

} // namespace
