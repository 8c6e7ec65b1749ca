// The service's reader against a real smart-card daemon with a virtual
// reader entry (tests/cards/pcscd_rig.sh starts it in namespaces of its own;
// CTest runs these tests through it, once per reader name they need). Our
// test card connects to a virtual slot as an inserted card and closes as a
// removed one. Without the daemon, or under another reader name, a test
// skips with a message.
#include <gtest/gtest.h>

#include "CardTestSupport.h"
#include "HBCIFakeHost.h"
#include "PCSCRigSupport.h"
#include "PCSCTestSupport.h"
#include "UHBCISCReaderHandler.h"
#include "UHBCIText.h"

namespace {

// Drives the service's reader through insertion, commands and removal on virtual slots and
// compares events, calling threads, status and reader lists. Watched() gives a reader that is
// already waiting for events; a test then starts a card process and waits for the insertion before
// it talks to the card. Derived fixtures override Needs() to run under another reader name, so
// only the tests matching the rig's name run in one pass. The last test works without a card and
// with a reader registry of its own.
class PCSCRig : public PCSCFixture<RecordingService> {
protected:
    // The reader name the test needs of the rig.
    virtual std::string Needs() const { return kPlainName; }
    // Needs() is asked here and not in a constructor, where the call would not reach a derived
    // fixture's override.
    void SetUp() override
    {
        if (const std::string reason = RigSkipReason(Needs()); !reason.empty())
            GTEST_SKIP() << reason;
        PCSCFixture::SetUp();
    }
    // Called before the card process is built, so that the insertion happens while the reader is
    // being watched. The reference stays valid when further readers are made, since the fixture
    // holds each one by pointer.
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
    // WaitForEvents answers everything seen so far, so the insertion is counted again: the wait is
    // for two events in total, not for two more.
    EXPECT_EQ(first.WaitForEvents(2),
              (std::vector<uint16_t>{CHBCISCReader::kEventCardInserted, CHBCISCReader::kEventCardRemoved}));
    // Looked at only after both events reached the first reader, which gives a misdirected event
    // time to show up.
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
    // Selects the card's root file, 3F00; it serves as a harmless command that the card answers
    // with 9000.
    const std::vector<uint8_t> selectMF = FromHex("00A4000C023F00");
    EXPECT_EQ(reader.Transmit(HBCISecByteBlock(selectMF.data(), static_cast<uint32_t>(selectMF.size())), response,
                              sw, true),
              0);
    EXPECT_EQ(sw, 0x9000);
    EXPECT_NE(reader.GetATR(), nullptr);
    // Stopping comes before the list is taken, so calls made while stopping are checked as well.
    reader.StopEvents();
    size_t checked = 0;
    // Calls that talk to the card must come from the reader's worker, the waiting for changes from
    // the poll thread. Other calls, such as EstablishContext, are not checked.
    for (const auto& [call, thread] : service.CallsAndThreads()) {
        if (call == "Connect" || call == "Status" || call == "Transmit" || call == "Disconnect") {
            EXPECT_EQ(thread, "zv.SCReader") << call;
            ++checked;
        }
        if (call == "GetStatusChange") {
            EXPECT_EQ(thread, "zv.SCardPoll");
        }
    }
    // Keeps the test from passing on a list without any such calls, where the loop would compare
    // nothing.
    EXPECT_GE(checked, 4u);
}

class PCSCRigLongName : public PCSCRig {
protected:
    std::string Needs() const override { return kLongName; }
};

TEST_F(PCSCRigLongName, AFixedNameBufferFailsTheStatusOfALongReaderName)
{
    const std::string longName = std::string(kLongName) + " 00 00";
    // 58 characters of name and 6 of " 00 00" make 64, more than the 52-byte buffer below can
    // hold.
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
    // Uses the reader's open handle but goes straight to the system's service, past both the
    // reader and the recorder.
    EXPECT_EQ(pcsc::GetSystemService().Status(reader.GetCardHandle(), name, &nameLength, &state, &protocol, atr,
                                              &atrLength),
              pcsc::kInsufficientBuffer);
    // The reader asks without a name buffer and gets both.
    bool present = false;
    // Starts empty, so the 13 bytes compared below can only come from this status call.
    HBCISecByteBlock answer;
    EXPECT_EQ(reader.SCStatus(present, &answer), 0);
    EXPECT_TRUE(present);
    EXPECT_EQ(ToHex(answer), "3B8880015A454E5441564F3165");
}

// One card profile and what the reader must report after asking it. The profile is both the name
// of the JSON file and the name of the test, so it has to be unique and made of letters, digits
// and underscores.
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
    // Two classes are set before the command. The expected masks have three bits, 1 | 2 | 4 = 7
    // and 1 | 2 | 8 = 11, so ReadSecoderInfo has to keep these and add what the answer brings.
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
    // A local handler replaces the fixture's registry, so the reader lists hold just what this
    // refresh and the lookups below bring in.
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
    // List 32 carries the secondary names, so these are searched for and not the names used for
    // the lookup.
    EXPECT_NE(std::find(list32.begin(), list32.end(), std::string(first.GetSecondaryName().View())), list32.end());
    EXPECT_NE(std::find(list32.begin(), list32.end(), std::string(second.GetSecondaryName().View())), list32.end());
    // In the other lists the family name must not occur even as part of an entry, which covers
    // both slots and any added text.
    for (uint16_t kind : {1, 2, 4, 8, 16}) {
        for (const CStr255_AC& entry : handler.GetReaderList(kind))
            EXPECT_EQ(entry.View().find(secoder), std::string_view::npos) << kind;
    }
    // Exactly two readers means that the lookups by name did not add entries beyond the two slots.
    EXPECT_EQ(handler.GetReaders().size(), 2u);
    // The handler is destroyed at the end of the test, so the fixture's registry has to be back in
    // place before that.
    SetSCReaderRegistry(&registry);
}

} // namespace
