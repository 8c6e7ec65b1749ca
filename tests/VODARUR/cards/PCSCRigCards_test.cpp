// Card PINs and DDV applications through a real smart-card daemon with our
// Python test cards (tests/cards/testcard.py) and a fake host: the DDV PIN
// goes to the card as a format-2 block, the SECCOS password as characters,
// and a reader that passes CT-BCS commands on gets the data objects it
// needs. Run through tests/cards/pcscd_rig.sh; without the daemon, or under
// another reader name, a test skips with a message.
#include <gtest/gtest.h>

#include "DDVCardReader.h"
#include "PCSCRigSupport.h"
#include "PCSCTestSupport.h"
#include "UHBCISmartCardAppDDV.h"
#include "UHBCISmartCardAppSECCOS_MF.h"
#include "UHBCISmartCardPINDDV.h"
#include "UHBCISmartCardPIN_CSA_PW.h"
#include "UHBCISmartCardPINSmartTAN.h"
#include "KernelEntry.h"
#include "UHBCISCReaderHandler.h"
#include "UHBCIText.h"

namespace {

class PCSCRigCardTest : public PCSCFixture<RecordingService> {
protected:
    virtual std::string Needs() const { return kPlainName; }
    void SetUp() override
    {
        if (const std::string reason = RigSkipReason(Needs()); !reason.empty())
            GTEST_SKIP() << reason;
        PCSCFixture::SetUp();
    }
    // The reader of the first slot once the card is in it.
    EventReader& ReaderWithCard(CardProcess& card, const std::string& slot)
    {
        EventReader& reader = NewReader(slot);
        reader.SetCardPresent(false);
        registry.AddReader(reader.GetKeyName(), &reader);
        EXPECT_EQ(reader.StartEvents(), 0);
        EXPECT_TRUE(card.Started());
        EXPECT_EQ(reader.WaitForEvents(1).size(), 1u);
        return reader;
    }

    FakeHBCIHostScope<PINHost> pinHost;
};

class PCSCRigCards : public PCSCRigCardTest {};

TEST_F(PCSCRigCards, ADDVCardIsReadVerifiedAndSignsThroughTheDaemon)
{
    CardProcess card(kPort0, "ddv_typ1");
    EventReader& reader = ReaderWithCard(card, kReader0);
    reader.SetClassFlags(CHBCISCReader::kClass1);
    CHBCISmartCard& detected = reader.GetOrDetectCard();
    auto* app = dynamic_cast<CHBCISmartCardAppDDVTyp1*>(detected.FindApplicationOfType(Chipkarte::kDDVTyp1));
    ASSERT_NE(app, nullptr);

    CardBankVerbindung record;
    bool empty = true;
    app->ReadBankverbindung(1, record, empty);
    EXPECT_FALSE(empty);
    EXPECT_EQ(record.bankCode, 10020030);
    EXPECT_EQ(record.commService, 1);
    EXPECT_EQ(record.userID.View(), "kunde1");
    app->ReadBankverbindung(2, record, empty);
    EXPECT_TRUE(empty);
    EXPECT_EQ(CodeOf([&] { app->ReadBankverbindung(4, record, empty); }), -32561);

    // A wrong PIN first: the alert names the two tries left, and so does
    // the next prompt.
    pinHost.host.answers = {"99999", "12345"};
    app->GetPIN()->MakeVerified(1);
    EXPECT_TRUE(app->GetPIN()->IsVerified());
    EXPECT_EQ(pinHost.host.prompts, (std::vector<int16_t>{0, 2}));
    ASSERT_EQ(pinHost.host.alerts.size(), 1u);
    EXPECT_NE(pinHost.host.alerts[0].find('2'), std::string::npos);

    const std::vector<uint8_t> hash = FromHex("000102030405060708090A0B0C0D0E0F10111213");
    EXPECT_EQ(ToHex(*app->ComputeMAC(HBCISecByteBlock(hash.data(), 20))), "1122334455667788");
    EXPECT_EQ(app->GetSeqCounter(), 5);
    app->SetSeqCounter(6, false);
    app->SetSeqCounterCached(false);
    EXPECT_EQ(app->GetSeqCounter(), 6);
}

TEST_F(PCSCRigCards, ADMCardGivesItsMACAfterPutDataWithItsOwnClassByte)
{
    CardProcess card(kPort0, "ddv_typ0");
    EventReader& reader = ReaderWithCard(card, kReader0);
    reader.SetClassFlags(CHBCISCReader::kClass1);
    CHBCISmartCard& detected = reader.GetOrDetectCard();
    // The DM card serves a caller that asks for any DDV card.
    auto* app = dynamic_cast<CHBCISmartCardAppDDVTyp0*>(detected.FindApplicationOfType(Chipkarte::kDDVTyp1));
    ASSERT_NE(app, nullptr);
    const std::vector<uint8_t> hash = FromHex("000102030405060708090A0B0C0D0E0F10111213");
    EXPECT_EQ(ToHex(*app->ComputeMAC(HBCISecByteBlock(hash.data(), 20))), "A1A2A3A4A5A6A7A8");
    EXPECT_EQ(detected.GetCLA(), 0x00);
    EXPECT_EQ(app->GetSeqCounter(), 0x0100);
    // A card without bank records answers 6A 83 for the first: no room.
    CardBankVerbindung record;
    record.bankCode = 10020030;
    record.userID = CStr255_AC("kunde");
    EXPECT_EQ(CodeOf([&] { app->AddBankVerbindung(1, record); }), 100);
}

TEST_F(PCSCRigCards, TheTransportPINOfASECCOSCardIsChangedAsCharacters)
{
    CardProcess card(kPort0, "seccos_transport");
    EventReader& reader = ReaderWithCard(card, kReader0);
    reader.SetClassFlags(CHBCISCReader::kClass1);
    ASSERT_EQ(reader.ConnectReader(), 0);
    auto* seccos = new CHBCISmartCard();
    seccos->SetUnmanaged(true);
    reader.AttachCard(seccos);
    auto* pin = new CHBCISmartCardPIN_CSA_PW(*seccos);
    auto* mf = new CHBCISmartCardAppSECCOS_MF(*seccos, pin);
    mf->Init();
    pinHost.host.answers = {"12345", "654321", "654321", "654321"};
    pin->MakeVerified(1);
    EXPECT_TRUE(pin->IsVerified());
    const std::vector<std::string> alerts = {std::string(GetHBCIText(9003, 48).View()),
                                             std::string(GetHBCIText(9003, 50).View())};
    EXPECT_EQ(pinHost.host.alerts, alerts);
}

// The entries go through the process's own reader registry: a daemon and
// a process of their own.
class PCSCRigEntries : public PCSCRigCardTest {};

TEST_F(PCSCRigEntries, TheDDVEntriesReachTheCardInTheNamedReader)
{
    CardProcess card(kPort0, "ddv_typ1");
    EventReader& reader = ReaderWithCard(card, kReader0);
    reader.StopEvents();
    const CStr255_AC name(kReader0);
    CardBankVerbindung record;
    unsigned char empty = 1;
    SetKernelStarted(false);
    EXPECT_EQ(HBCIChipCardDDVReadBankverbindung(name.Pascal(), 1, &record, &empty), -32516);
    SetKernelStarted(true);
    // The application lists the readers first.
    CHBCISCReaderHandler& handler = CHBCISCReaderHandler::GetInstance();
    SetSCReaderRegistry(&handler);
    handler.RefreshReaders(false);
    EXPECT_EQ(HBCIChipCardDDVReadBankverbindung(name.Pascal(), 3, &record, &empty), 0);
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(record.userID.View(), "KUNDE2");
    EXPECT_EQ(HBCIChipCardDDVReadBankverbindung(name.Pascal(), 4, &record, nullptr), -32511);
    // Record 3 again under another user id: the PIN first, then the record.
    pinHost.host.answers = {"12345"};
    record.userID = CStr255_AC("kunde3");
    EXPECT_EQ(HBCIChipCardDDVUpdateBankverbindung(name.Pascal(), 3, record), 0);
    // The same bank access as record 1 is a duplicate.
    CardBankVerbindung first;
    EXPECT_EQ(HBCIChipCardDDVReadBankverbindung(name.Pascal(), 1, &first, &empty), 0);
    int16_t used = 0;
    EXPECT_EQ(HBCIChipCardDDVAddBankverbindung(name.Pascal(), first, &used), -32577);
    EXPECT_EQ(HBCIChipCardDDVDeleteBankverbindung(name.Pascal(), 3), 0);
    EXPECT_EQ(HBCIChipCardDDVAddBankverbindung(name.Pascal(), record, &used), 0);
    EXPECT_EQ(used, 2);
    handler.Shutdown();
    SetSCReaderRegistry(&registry);
    SetKernelStarted(false);
}

class PCSCRigPassthrough : public PCSCRigCardTest {
protected:
    std::string Needs() const override { return std::string(GetHBCIText(9005, 1).View()); }
};

TEST_F(PCSCRigPassthrough, AReaderThatPassesCTBCSOnTypesTheDDVPIN)
{
    CardProcess card(kPort0, "ddv_typ1");
    EventReader& reader = ReaderWithCard(card, Needs() + " 00 00");
    reader.DetermineReaderClass();
    ASSERT_TRUE(reader.HasCTBCSPassthrough());
    CHBCISmartCard& detected = reader.GetOrDetectCard();
    CHBCISmartCardPIN* pin = detected.GetPIN(CHBCISmartCardPINDDV::kType);
    ASSERT_NE(pin, nullptr);
    pin->MakeVerified(2);
    EXPECT_TRUE(pin->IsVerified());
    // Announced to the host and, the reader having no display, ended.
    EXPECT_EQ(pinHost.host.keypadModes, (std::vector<int16_t>{1, 2}));
    EXPECT_TRUE(pinHost.host.prompts.empty());
}

// A smartTAN card whose PIN1 is blocked: the PIN is asked for, with the
// tries the card reports after a wrong one, and changed on the card.
class PCSCRigSmartTAN : public PCSCRigCardTest {};

TEST_F(PCSCRigSmartTAN, ThePINIsVerifiedWithTheTriesLeftAndChangedOnTheCard)
{
    const MakerScope withPIN(CardAppRow::kTAN, MakeSmartTANApplication);
    CardProcess card(kPort0, "smarttan");
    EventReader& reader = ReaderWithCard(card, kReader0);
    reader.SetClassFlags(CHBCISCReader::kClass1);
    CHBCISmartCard* detected = nullptr;
    ASSERT_EQ(CodeOf([&] { detected = &reader.GetOrDetectCard(); }), 0);
    auto* pin = dynamic_cast<CHBCISmartCardPINSmartTAN*>(detected->GetPIN(CHBCISmartCardPINSmartTAN::kType));
    ASSERT_NE(pin, nullptr);

    pinHost.host.answers = {"11111", "12345"};
    EXPECT_EQ(CodeOf([&] { pin->MakeVerifiedForAccess(CHBCISCReader::kClass1, PINAccess{}); }), 0);
    EXPECT_TRUE(pin->IsVerified());
    EXPECT_FALSE(pin->IsPIN1Verified());
    EXPECT_EQ(pinHost.host.prompts, (std::vector<int16_t>{0, 2}));

    // The old PIN is asked for; the transport PIN check meets the blocked PIN1.
    pin->SetPIN1TempUnblockedState(true);
    pinHost.host.answers = {"12345"};
    EXPECT_EQ(CodeOf([&] {
                  pin->VerifyForAccess(CHBCISCReader::kClass1, PINAccess{}, true, CSecureStr255_AC("54321"));
              }),
              0);
    EXPECT_FALSE(pin->IsPIN1TempUnblocked());

    pin->SetVerified(false);
    pinHost.host.prompts.clear();
    pinHost.host.answers = {"12345", "54321"};
    EXPECT_EQ(CodeOf([&] { pin->MakeVerifiedForAccess(CHBCISCReader::kClass1, PINAccess{}); }), 0);
    EXPECT_TRUE(pin->IsVerified());
    EXPECT_EQ(pinHost.host.prompts.size(), 2u);
}

} // namespace
