// The card media and the chip-card entries through a real smart-card daemon
// with our Python test cards (tests/cards/testcard.py): the host names the
// reader, a DDV card's bank record binds the access, the PIN goes to the
// card, and the card counts and signs; a purse card is read into the
// GeldKarte record and stored as a card alias. Run through tests/cards/pcscd_rig.sh; without the daemon, or
// under another reader name, the test skips with a message.
#include <gtest/gtest.h>

#include "../cards/DDVCardReader.h"
#include "../cards/PCSCRigSupport.h"
#include "PCSCRigMediaSupport.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "KernelEntry.h"
#include "UHBCIChipCardEntries.h"
#include "UHBCIInternDDVChipkarte.h"
#include "UHBCISCReaderHandler.h"

namespace {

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
    FakeHBCIHostScope<RigHost> host;
};

TEST_F(PCSCRigCardMedia, ADDVCardIsChosenVerifiedAndCountsThroughTheDaemon)
{
    CardProcess card(kPort0, "ddv_typ1");
    CHBCISCReaderHandler& handler = CHBCISCReaderHandler::GetInstance();
    CHBCISCReaderRegistry* previous = SetSCReaderRegistry(&handler);
    ASSERT_TRUE(RigCardSeen(handler));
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

// A card of its own needs a daemon of its own.
class PCSCRigGeldKarte : public PCSCRigCardMedia {};

TEST_F(PCSCRigGeldKarte, ThePurseIsReadAndTheCardStoredAsAlias)
{
    CardProcess card(kPort0, "geldkarte_purse");
    CHBCISCReaderHandler& handler = CHBCISCReaderHandler::GetInstance();
    CHBCISCReaderRegistry* previous = SetSCReaderRegistry(&handler);
    ASSERT_TRUE(RigCardSeen(handler));
    SetKernelStarted(true);
    GeldKarteRecord record;
    EXPECT_EQ(HBCIGeldKarteRead(&record), 0);
    EXPECT_EQ(double(record.kartennummer), 1234567890.0);
    EXPECT_EQ(record.waehrung.View(), "EUR");
    EXPECT_DOUBLE_EQ(double(record.betrag), 12.50);
    EXPECT_EQ(int32_t(record.bankleitzahl), 12345678);
    ASSERT_EQ(int16_t(record.anzahlLadeEintraege), 2);
    EXPECT_DOUBLE_EQ(double(record.ladeEintraege[1].betrag), 3.00);
    ASSERT_EQ(int16_t(record.anzahlAbbuchungsEintraege), 1);
    EXPECT_EQ(record.abbuchungsEintraege[0].terminal.View(), "01020304050607080910");

    const CStr255_AC reader(kReader0);
    int16_t type = 0;
    EXPECT_EQ(HBCIChipCardGetType(reader.Pascal(), Chipkarte::kGeldKarte, &type), 0);
    EXPECT_EQ(type, Chipkarte::kGeldKarte);
    const CStr255_AC bank("10020030");
    const CStr255_AC user("kunde");
    EXPECT_EQ(HBCIChipCardStoreAlias(280, bank.Pascal(), user.Pascal(), 10, reader.Pascal()), -32502);
    EXPECT_EQ(HBCIChipCardStoreAlias(280, bank.Pascal(), user.Pascal(), 100, reader.Pascal()), 0);
    const CHBCIInternSchluesselAliasSegment* entry = CHBCIInternSchluesselAliasList::GetInstance().FindAliasForProcedure(
        280, CKreditinstitutsCode("10020030"), CStr255_AC("kunde"), 100);
    ASSERT_NE(entry, nullptr);
    const CardAliasData alias = ParseCardAliasBlock(*entry->GetIdentity());
    EXPECT_EQ(alias.readerName.View(), kReader0);
    EXPECT_EQ(alias.identity.size(), 24u);
    SetKernelStarted(false);
    handler.Shutdown();
    SetSCReaderRegistry(previous);
}

} // namespace
