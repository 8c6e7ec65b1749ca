// A GD23 test card through a real smart-card daemon (tests/cards/
// pcscd_rig.sh): detected, its PIN verified and a signature made with a
// generated key that openssl verifies; on a reader that passes CT-BCS
// commands on, both PIN verifications are typed on the keypad. Without the
// daemon, or under another reader name, a test skips with a message.
#include <gtest/gtest.h>

#include "CryptoTestTools.h"
#include "DDVCardReader.h"
#include "GDCardSignatureCheck.h"
#include "KernelEntry.h"
#include "PCSCRigSupport.h"
#include "PCSCTestSupport.h"
#include "UHBCISCReaderHandler.h"
#include "UHBCISmartCardAppGD.h"
#include "UHBCISmartCardPINGD.h"
#include "UHBCIText.h"

namespace {

// Runs a generated GD23 card against readers of the daemon and checks what comes back from
// outside: openssl for the signature, the fake host for keypad and prompts, reread records for the
// bank entries. SetUp asks Needs() for a reader name, so the derived fixture changes the reader by
// overriding only that. Each test starts a card process, waits for its insertion event and only
// then lets the reader detect the card. The bank test swaps the fixture's registry for the
// process-wide handler and has to swap it back before it ends.
class PCSCRigGD : public PCSCFixture<RecordingService> {
protected:
    virtual std::string Needs() const { return kPlainName; }
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once, so on a skip the base fixture's SetUp does not
        // run and the test body is left out.
        if (const std::string reason = RigSkipReason(Needs()); !reason.empty())
            GTEST_SKIP() << reason;
        PCSCFixture::SetUp();
    }

    // The reader of the first slot once the card is in it.
    EventReader& ReaderWithCard(CardProcess& card)
    {
        EventReader& reader = NewReader(kReader0);
        // The caller has already spawned the card process, so the card may reach the slot before
        // or after this point. The reader starts out as empty, and the wait below expects exactly
        // one event.
        reader.SetCardPresent(false);
        registry.AddReader(reader.GetKeyName(), &reader);
        // EXPECT is used because the ASSERT macros need a function returning void, and this one
        // returns the reader.
        EXPECT_EQ(reader.StartEvents(), 0);
        EXPECT_TRUE(card.Started());
        EXPECT_EQ(reader.WaitForEvents(1).size(), 1u);
        return reader;
    }

    // Built after the base fixture's own host scope and destroyed before it, so the two scopes
    // nest.
    FakeHBCIHostScope<PINHost> pinHost;
};

TEST_F(PCSCRigGD, AGD23CardSignsWithAGeneratedKeyThroughTheDaemon)
{
    if (const std::string reason = gdcardtest::CardKeysSkipReason(); !reason.empty())
        GTEST_SKIP() << reason;
    // Declared before the card, so the folder is removed only after the card process has been
    // ended.
    cryptotest::TempFolder pool;
    const std::string key = pool.File("key1.pem");
    ASSERT_EQ(cryptotest::RunTool("openssl genrsa -out " + key + " 768"), 0);
    // The process copies the environment when it is spawned, so the variable has to be set before
    // the CardProcess is built. It is removed straight after, so that cards of later tests do not
    // inherit it.
    setenv("ZENTAVO_GD_KEY_POOL", pool.Path().c_str(), 1);
    CardProcess card(kPort0, "gd23");
    unsetenv("ZENTAVO_GD_KEY_POOL");
    EventReader& reader = ReaderWithCard(card);
    reader.SetClassFlags(CHBCISCReader::kClass1);

    CHBCISmartCard& detected = reader.GetOrDetectCard();
    auto* app = dynamic_cast<CHBCISmartCardAppGD23*>(detected.FindApplicationOfType(Chipkarte::kGD23));
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->GetCardVersion(), 0x23);
    EXPECT_EQ(app->GetCardNumber(), 1234567890u);
    pinHost.host.answers = {"12345"};
    app->GetPIN()->MakeVerified(CHBCISCReader::kClass1);
    EXPECT_TRUE(app->GetPIN()->IsVerified());

    const uint8_t kid = app->GetKeyID(0, 0, 0, false);
    app->GenerateKeyPair(1, 1, kid, 0x81, false, 0xFF, 'S', 0x10);
    const std::vector<uint8_t> bytes = FromHex("A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3");
    // The 20 bytes A0 to B3 are passed as a finished hash; the test itself hashes nothing.
    const HBCISecByteBlock hash(bytes.data(), 20);
    app->SetSignatureHash(0, hash, false);
    const std::unique_ptr<HBCISecByteBlock> signature = app->ComputeSignature();
    ASSERT_NE(signature, nullptr);
    // The check uses the key file made above, so it passes only if GenerateKeyPair made the card
    // sign with that very key.
    EXPECT_TRUE(gdcardtest::IsCardSignature(key, hash, *signature));
}

class PCSCRigGDPassthrough : public PCSCRigGD {
protected:
    std::string Needs() const override { return std::string(GetHBCIText(9005, 1).View()); }
};

TEST_F(PCSCRigGDPassthrough, BothVerificationsOfTheGDPINAreTypedOnTheKeypad)
{
    CardProcess card(kPort0, "gd23");
    // ReaderWithCard is tied to kReader0, so the same steps are repeated here for the other name,
    // with the slot number added to it.
    EventReader& reader = NewReader(Needs() + " 00 00");
    reader.SetCardPresent(false);
    registry.AddReader(reader.GetKeyName(), &reader);
    ASSERT_EQ(reader.StartEvents(), 0);
    ASSERT_TRUE(card.Started());
    ASSERT_EQ(reader.WaitForEvents(1).size(), 1u);
    // The class comes from the reader itself here, where the signature test sets it by hand.
    // Without passthrough the keypad checks below would mean nothing, hence the ASSERT.
    reader.DetermineReaderClass();
    ASSERT_TRUE(reader.HasCTBCSPassthrough());
    CHBCISmartCard& detected = reader.GetOrDetectCard();
    auto* pin = dynamic_cast<CHBCISmartCardPINGD23*>(detected.GetPIN(CHBCISmartCardPINGD23::kType));
    ASSERT_NE(pin, nullptr);
    pin->MakeVerified(CHBCISCReader::kClass2);
    EXPECT_TRUE(pin->IsVerified());
    // The second verification has a state of its own, which is why both IsVerified and
    // IsUpdatePINVerified are checked.
    pin->VerifyUpdatePIN(CHBCISCReader::kClass2, PINAccess{});
    EXPECT_TRUE(pin->IsUpdatePINVerified());
    // Announced to the host and, the reader having no display, ended; twice.
    EXPECT_EQ(pinHost.host.keypadModes, (std::vector<int16_t>{1, 2, 1, 2}));
    EXPECT_TRUE(pinHost.host.prompts.empty());
}

// The bank-connection entries go through the process's own reader registry:
// a daemon of their own.
class PCSCRigGDBank : public PCSCRigGD {};

TEST_F(PCSCRigGDBank, TheEntriesListAddChangeAndDeleteTheConnectionsOfTheCardInTheNamedReader)
{
    CardProcess card(kPort0, "gd23_bank");
    EventReader& reader = ReaderWithCard(card);
    // The fixture's reader served only to see the card arrive; its events end before the handler
    // looks up the same slot.
    reader.StopEvents();
    SetKernelStarted(true);
    CHBCISCReaderHandler& handler = CHBCISCReaderHandler::GetInstance();
    SetSCReaderRegistry(&handler);
    handler.RefreshReaders(false);
    const CStr255_AC name(kReader0);

    // The application's loop: 1, 2, ... until -32511.
    std::vector<std::string> users;
    CardBankVerbindung record;
    unsigned char empty = 0;
    int16_t n = 1;
    int32_t result = 0;
    // An empty record also answers 0 and only sets the flag, so gaps do not end the loop. Here n =
    // 1 to 5 answer 0, with 3 and 5 empty, and n = 6 ends it.
    while ((result = HBCIChipCardRDHReadBankverbindung(name.Pascal(), n, &record, &empty)) == 0) {
        users.push_back(empty != 0 ? "-" : std::string(record.userID.View()));
        ++n;
    }
    EXPECT_EQ(result, -32511);
    EXPECT_EQ(users, (std::vector<std::string>{"Kunde1", "user2", "-", "MEIER", "-"}));

    // Fields not assigned below keep what the loop left in the record.
    CardBankVerbindung added = record;
    added.countryCode = 280;
    added.bankCode = 50010060;
    added.userID = CStr255_AC("Neu");
    added.customerID = CStr255_AC("KD-9");
    added.commService = 3;
    int16_t used = 0;
    EXPECT_EQ(HBCIChipCardRDHAddBankverbindung(name.Pascal(), added, &used), 0);
    // Record 3 is the first gap; the add also fills record 5, the other gap, with the companion.
    EXPECT_EQ(used, 3);
    EXPECT_EQ(HBCIChipCardRDHReadBankverbindung(name.Pascal(), 5, &record, &empty), 0);
    EXPECT_EQ(record.commService, 99) << "the companion record";
    EXPECT_EQ(HBCIChipCardRDHReadBankverbindung(name.Pascal(), 3, &record, &empty), 0);
    EXPECT_EQ(record.customerID.View(), "KD-9");
    record.commAddress = CStr255_AC("neu.example.de");
    EXPECT_EQ(HBCIChipCardRDHUpdateBankverbindung(name.Pascal(), 3, record), 0);
    // All five records are in use by now, so adding the same connection again is refused.
    EXPECT_EQ(HBCIChipCardRDHAddBankverbindung(name.Pascal(), added, &used), -32577);
    EXPECT_EQ(HBCIChipCardRDHDeleteBankverbindung(name.Pascal(), 5), 0);
    EXPECT_EQ(HBCIChipCardRDHReadBankverbindung(name.Pascal(), 5, &record, &empty), 0);
    EXPECT_EQ(empty, 1);
    // The checks above are all EXPECTs, so this clean-up is reached even after one of them fails.
    handler.Shutdown();
    SetSCReaderRegistry(&registry);
    SetKernelStarted(false);
}

} // namespace
