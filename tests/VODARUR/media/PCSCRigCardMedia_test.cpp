// The DDV card medium through a real smart-card daemon with our Python test
// card (tests/cards/testcard.py): the host names the reader, the card's bank
// record binds the access, the PIN goes to the card, and the card counts
// and signs. Run through tests/cards/pcscd_rig.sh; without the daemon, or
// under another reader name, the test skips with a message.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../cards/DDVCardReader.h"
#include "../cards/PCSCRigSupport.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "UHBCIInternDDVChipkarte.h"
#include "UHBCISCReaderHandler.h"

namespace {

// Answers the reader choice with the rig's first reader.
class RigHost : public PINHost {
public:
    int32_t Other(HBCICallbackRecord& r) override
    {
        if (r.kind == kHBCICallbackGetChipCard) {
            if (++readerQuestions > readersToName)
                return 400;
            const CStr255_AC name(kReader0);
            std::copy(name.Pascal(), name.Pascal() + name.Length() + 1, r.chipCard.chosenReader);
            return 0;
        }
        return PINHost::Other(r);
    }
    int readerQuestions = 0;
    int readersToName = 1;
};

class PCSCRigCardMedia : public testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string reason = RigSkipReason(kPlainName); !reason.empty())
            GTEST_SKIP() << reason;
    }
    void TearDown() override
    {
        CHBCIInternSchluesselAliasList& list = CHBCIInternSchluesselAliasList::GetInstance();
        while (list.GetCount() > 0)
            list.RemoveAlias(list.At(1));
    }
    // The daemon reports the card a moment after the card process started;
    // the registry is asked until it sees it (a bounded wait, no timing).
    static bool CardSeen(CHBCISCReaderHandler& handler)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            handler.RefreshReaders(false);
            if (CodeOf([&] { handler.GetReaderCard(CStr255_AC(kReader0)); }) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    FakeHBCIHostScope<RigHost> host;
};

TEST_F(PCSCRigCardMedia, ADDVCardIsChosenVerifiedAndCountsThroughTheDaemon)
{
    CardProcess card(kPort0, "ddv_typ1");
    CHBCISCReaderHandler& handler = CHBCISCReaderHandler::GetInstance();
    CHBCISCReaderRegistry* previous = SetSCReaderRegistry(&handler);
    ASSERT_TRUE(CardSeen(handler));
    CHBCISCReaderHandler::GetInstance().GetReader(CStr255_AC(kReader0)).SetClassFlags(CHBCISCReader::kClass1);

    // Record 3 of the card holds this access with service 2.
    CRefCountingPtr_AC<CHBCIInternDDVChipkarte> medium(
        new CHBCIInternDDVChipkarte(280, CKreditinstitutsCode("37040044"), CStr255_AC("kunde2"), 100));
    host.host.answers = {"12345"};
    CStr255_AC next;
    EXPECT_EQ(CodeOf([&] { next = medium->NextSequenceCounter(1); }), 0);
    EXPECT_EQ(next.View(), "6");
    EXPECT_EQ(host.host.readerQuestions, 1);
    EXPECT_TRUE(medium->IsAccessible());
    EXPECT_TRUE(medium->IsVerified());
    const std::vector<uint8_t> hash = FromHex("000102030405060708090A0B0C0D0E0F10111213");
    std::unique_ptr<HBCISecByteBlock> mac;
    EXPECT_EQ(CodeOf([&] { mac = medium->ComputeMAC(HBCISecByteBlock(hash.data(), 20)); }), 0);
    ASSERT_TRUE(mac);
    EXPECT_EQ(ToHex(*mac), "1122334455667788");

    // The card is now the access's alias: a second medium of the access
    // finds it among the open cards without asking.
    CRefCountingPtr_AC<CHBCIInternDDVChipkarte> again(
        new CHBCIInternDDVChipkarte(280, CKreditinstitutsCode("37040044"), CStr255_AC("kunde2"), 100));
    EXPECT_EQ(CodeOf([&] { again->MakeAccessible(); }), 0);
    EXPECT_EQ(host.host.readerQuestions, 1);
    // It took the card over from the first medium.
    EXPECT_FALSE(medium->IsAccessible());

    // A card without the access: the user is asked for another card and
    // cancels.
    CRefCountingPtr_AC<CHBCIInternDDVChipkarte> stranger(
        new CHBCIInternDDVChipkarte(280, CKreditinstitutsCode("10020030"), CStr255_AC("fremd"), 100));
    host.host.readersToName = 2;
    EXPECT_EQ(CodeOf([&] { stranger->MakeAccessible(); }), 400);
    EXPECT_EQ(host.host.readerQuestions, 3);
    EXPECT_FALSE(stranger->HasSmartCard());

    handler.Shutdown();
    SetSCReaderRegistry(previous);
}

} // namespace
