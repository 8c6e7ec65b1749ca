// The card media and the chip-card entries through a real smart-card daemon
// with our Python test cards (tests/cards/testcard.py): the host names the
// reader, a DDV card's bank record binds the access, the PIN goes to the
// card, and the card counts and signs; a GD card binds the RDH card medium,
// whose signature openssl verifies; a purse card is read into the
// GeldKarte record and stored as a card alias. Run through tests/cards/pcscd_rig.sh; without the daemon, or
// under another reader name, the test skips with a message.
#include <gtest/gtest.h>

#include "../cards/DDVCardReader.h"
#include "../cards/GDCardSignatureCheck.h"
#include "../cards/PCSCRigSupport.h"
#include "PCSCRigMediaSupport.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "KernelEntry.h"
#include "UHBCIChipCardEntries.h"
#include "UHBCIInternDDVChipkarte.h"
#include "UHBCIInternRDHChipkarte.h"
#include "CHBCISignature.h"
#include "CryptoTestTools.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCICryptCommon.h"
#include "UHBCINachricht.h"
#include "UHBCISCReaderHandler.h"

namespace PCSCRigCardMedia_test {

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

// The GD card of the RDH medium, with a key of its own for record 1.
class PCSCRigRDHCard : public PCSCRigCardMedia {};

TEST_F(PCSCRigRDHCard, AGD23CardBindsItsRecordAndSignsAMessage)
{
    if (const std::string reason = gdcardtest::CardKeysSkipReason(); !reason.empty())
        GTEST_SKIP() << reason;
    cryptotest::TempFolder pool;
    const std::string key = pool.File("key1.pem");
    ASSERT_EQ(cryptotest::RunTool("openssl genrsa -out " + key + " 768"), 0);
    setenv("ZENTAVO_GD_KEY_POOL", pool.Path().c_str(), 1);
    CardProcess card(kPort0, "gd23_rdh");
    unsetenv("ZENTAVO_GD_KEY_POOL");
    CHBCISCReaderHandler& handler = CHBCISCReaderHandler::GetInstance();
    CHBCISCReaderRegistry* previous = SetSCReaderRegistry(&handler);
    ASSERT_TRUE(RigCardSeen(handler));
    handler.GetReader(CStr255_AC(kReader0)).SetClassFlags(CHBCISCReader::kClass1);

    // Record 1 holds user Kunde1 at bank 12345678; the access asks in
    // capitals.
    CRefCountingPtr_AC<CHBCIInternRDHChipkarte> medium(
        new CHBCIInternRDHChipkarte(280, CKreditinstitutsCode("12345678"), CStr255_AC("KUNDE1"), 11));
    host.host.answers = {"12345"};
    EXPECT_EQ(CodeOf([&] { medium->AssertAccessibleAndVerified(); }), 0);
    EXPECT_EQ(host.host.readerQuestions, 1);
    EXPECT_EQ(medium->GetRecordIndex(), 0);
    EXPECT_EQ(medium->GetKundenSystemID().View(), "Zusatz");
    EXPECT_EQ(medium->GetBankSignierSchluesselName().fUserID.GetValue().View(), "Beispielbank");
    const CHBCISchluesselName& name = medium->GetKundenSignierSchluesselName();
    EXPECT_EQ(name.fSchluesselNummer.GetValue(), 1);
    EXPECT_EQ(name.fSchluesselVersion.GetValue(), 2);
    EXPECT_EQ(medium->GetSignaturID().View(), "10");

    // The card being replaced is marked; the access no longer finds it, and
    // the user cancels the question for another card.
    host.host.answers = {"12345"};
    EXPECT_EQ(CodeOf([&] { medium->MarkBankverbindungOld(); }), 0);
    CRefCountingPtr_AC<CHBCIInternRDHChipkarte> again(
        new CHBCIInternRDHChipkarte(280, CKreditinstitutsCode("12345678"), CStr255_AC("KUNDE1"), 11));
    host.host.readersToName = 2;
    EXPECT_EQ(CodeOf([&] { again->MakeAccessible(); }), 400);

    {
        // A message signed by the card: its ISO 9796-1 signature of the
        // message hash with the card's key. (The kernel's wiring
        // for the message replaces the host: it comes last. The core alone
        // suffices for a bare message.)
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        ASSERT_TRUE(StartHBCIKernelWiring(hbcitest::HooksWithErrorLog()));
        struct Message : CHBCINachricht {
            using CHBCINachricht::CHBCINachricht;
        } message(220, nullptr);
        CHBCISignature signature(&message);
        const std::string head = "HNSHK:2:3+1+1+1+1::SYSID1+1+1:20261214:140000+1:999:1+6:10:16+280:12345678:KUNDE1:S:1:2'";
        std::string body = "HKIDN:3:2+280:12345678+KUNDE1+Zusatz+1'";
        auto* header = new CHBCISignatureHeader(4, nullptr);
        header->fHashalgorithmus.fAlgorithmus.SetValue(999);
        signature.SetSignatureHeader(header);
        signature.SetSignatureFooter(new CHBCISignatureFooter(2, nullptr));
        signature.SetHeaderBytes(new TempHBCISecByteBlockStream(head.data(), int32_t(head.size()), 256), 0,
                                 int32_t(head.size()), true);
        HBCIReadStream bodyStream(body.data(), int32_t(body.size()));
        EXPECT_EQ(CodeOf([&] { medium->SignNachricht(signature, bodyStream, 0, int32_t(body.size())); }), 0);
        const HBCISecByteBlock* value = signature.GetSignatureFooter()->fValidierungsresultat.GetBlock();
        ASSERT_NE(value, nullptr);
        const std::string signedBytes = head + body;
        const std::unique_ptr<HBCISecByteBlock> hash(HashBlock(
            HBCISecByteBlock(reinterpret_cast<const unsigned char*>(signedBytes.data()), uint32_t(signedBytes.size())),
            999));
        EXPECT_TRUE(gdcardtest::IsCardSignature(key, *hash, *value));
        StopHBCIKernelWiring();
    }

    handler.Shutdown();
    SetSCReaderRegistry(previous);
}

} // namespace

}  // namespace PCSCRigCardMedia_test
